// Convex quadratic objectives with a discrete part: branch-and-bound over
// CLP's quadratic simplex, since neither CBC nor CLP searches such models.
//
// Nodes are taken best bound first; until the first incumbent is found the
// deepest node goes first instead, so that a solution turns up early. Each
// node stores only its bound changes from the root and shares its parent's
// final basis and point, from which its own relaxation starts. Branching:
// the most fractional integer column (down: x <= floor, up: x >= ceil),
// else the first violated SOS, split at the weighted mean position of its
// non-zero members. A node whose relaxation is unbounded branches on an SOS
// set its bounds do not yet settle; with every set settled, the search
// ends unbounded where the node's ray and a point in it are shown
// (settled_unbounded), and drops a node without a point.
//
// Limits: MaxTime, MIP/MaxNodes, MIP/MaxSols, MIP/MaxStallingNodes; the
// search ends when the gap falls within MIP/GapAbs or MIP/GapRel; MIP/Cutoff
// prunes nodes worse than it; MIP/IntegerTolerance judges integrality;
// MIP/ObjectiveTolerance is the least improvement a new incumbent must make
// (no more than the gap asked for); MIP/SolutionPoolSize solutions are kept.
//
// Relaxations are solved to loose tolerances, so a node's own value (the
// objective at its point) may lie above its optimum: a node is bounded by
// the dual objective of its multipliers (QpCheck: the objective less the
// complementarity sum), and one whose value would prune it while that
// bound does not is solved again at tight tolerances first. Each
// candidate's continuous part is the QP optimum at its integer point (and
// its SOS members at 0): the relaxation with those fixed, solved at tight
// tolerances (`polish`); its value is the candidate's.
//
// Integer columns boxed far from the origin (beyond kFarColumn) are searched
// translated by an integer vector t, the middles of their boxes rounded:
// x = y + t, with the rows' sides moved exactly and the objective's linear
// part c + H t, so that the relaxations and their tolerances work on small
// numbers (at 1e7 a relative 1e-6 is whole steps of an integer row). A model
// whose translation would not be exact is searched as given. Candidates are
// kept in the model's columns (y + t), and a callback sees those columns
// only: its points, node relaxations, bounds and objective values are
// translated back at each turn, and its cuts and solutions forward. Each candidate must also meet every row of
// integer columns exactly on its lattice (IntegerRowCheck); a relaxation
// whose integral point breaks one is numerical trouble, and its node is
// dropped.
//
// A registered callback gets the same turns as on CBC (callback.hpp):
// MIPSTART once after the root relaxation; MIPNODE at every node whose
// relaxation is solved, repeated while the callback adds cuts that the
// relaxation violates (at most kCutPasses times a node); MIPSOL for every new
// incumbent, before it is taken. Its cuts become rows of the relaxation for
// the rest of the search, so every later relaxation, and so every incumbent,
// satisfies them; a candidate that violates a cut of its MIPSOL turn is
// refused (a node's is solved again, under the new rows). Its solutions,
// completed and checked by the session, are offered like ours; a branching
// request picks the column and the child explored first.
#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <numeric>
#include <queue>
#include <system_error>
#include <thread>
#include <vector>

#include <CoinFinite.hpp>

#include "mip/callback.hpp"
#include "mip/mip_verdicts.hpp"
#include "mip/integer_rays.hpp"
#include "lp/clp_model.hpp"
#include "qp/qp_ipm.hpp"
#include "solve/engine_guards.hpp"

namespace velmor {

namespace {

struct BoundChange {
  int col;
  double lb, ub;
};

struct WarmStart {
  std::vector<unsigned char> status;  // columns then rows
  std::vector<double> x;
};

struct Node {
  double bound;  // the parent's relaxation value, minimised sense
  int depth;
  std::vector<BoundChange> changes;
  std::shared_ptr<const WarmStart> warm;
  long long seq = 0;  // order of creation: among equals, the earlier first
};

constexpr int kCutPasses = 20;
// Integer columns whose box's middle lies farther from 0 than this are
// translated.
constexpr double kFarColumn = 1000.0;

bool finite(double b) { return std::fabs(b) < COIN_DBL_MAX; }

// `sm` with its far columns translated by t (see above): an integer column
// boxed far from 0 by the middle of its box, another column far from 0 at
// `point` (the root relaxation's, where given) by that value rounded.
// False, leaving `moved` and `t` unset, when no column is far or a row's side
// would not move exactly.
bool translate_far_columns(const SolverModel& sm, const double* point, SolverModel& moved, std::vector<double>& t) {
  const size_t n = static_cast<size_t>(sm.num_cols());
  std::vector<char> in_sos(n, 0);
  for (const SolverSos& s : sm.sos)
    for (int j : s.members) in_sos[static_cast<size_t>(j)] = 1;
  std::vector<double> shift(n, 0.0);
  bool any = false;
  for (size_t j = 0; j < n; ++j) {
    if (in_sos[j]) continue;
    const bool boxed = finite(sm.col_lb[j]) && finite(sm.col_ub[j]);
    double mid = 0.0;
    if (sm.is_int[j] && boxed)
      mid = std::nearbyint(sm.col_lb[j] / 2 + sm.col_ub[j] / 2);
    else if (point && std::isfinite(point[j]))
      mid = std::nearbyint(point[j]);
    if (std::fabs(mid) <= kFarColumn || std::fabs(mid) > kExactIntegers) continue;
    // A continuous column's bounds must move exactly too.
    double lb = sm.col_lb[j], ub = sm.col_ub[j];
    if (!sm.is_int[j] && ((finite(lb) && !add_exact_product(lb, -1.0, mid)) ||
                          (finite(ub) && !add_exact_product(ub, -1.0, mid))))
      continue;
    shift[j] = mid;
    any = true;
  }
  if (!any) return false;
  SolverModel m = sm;
  for (size_t j = 0; j < n; ++j) {
    if (shift[j] == 0.0) continue;
    // Integer bounds less an integer below 2^53 are exact, and so are
    // continuous ones (checked above).
    const auto inward = [&](double b, bool lower) { return !sm.is_int[j] ? b : lower ? std::ceil(b) : std::floor(b); };
    if (finite(sm.col_lb[j])) m.col_lb[j] = inward(sm.col_lb[j], true) - shift[j];
    if (finite(sm.col_ub[j])) m.col_ub[j] = inward(sm.col_ub[j], false) - shift[j];
  }
  std::vector<double> row_shift(static_cast<size_t>(sm.num_rows()), 0.0);
  for (size_t j = 0; j < n; ++j) {
    if (shift[j] == 0.0) continue;
    for (int e = sm.col_start[j]; e < sm.col_start[j + 1]; ++e)
      if (!add_exact_product(row_shift[static_cast<size_t>(sm.row_index[static_cast<size_t>(e)])],
                             sm.value[static_cast<size_t>(e)], shift[j]))
        return false;
  }
  for (size_t i = 0; i < row_shift.size(); ++i) {
    if (row_shift[i] == 0.0) continue;
    if (finite(m.row_lb[i]) && !add_exact_product(m.row_lb[i], -1.0, row_shift[i])) return false;
    if (finite(m.row_ub[i]) && !add_exact_product(m.row_ub[i], -1.0, row_shift[i])) return false;
  }
  // f(y + t) = f(t) + (c + H t)'y + y'Hy / 2; f(t) joins the constant (in
  // the user's sense), for the log and the gaps.
  std::vector<long double> gradient(sm.obj.begin(), sm.obj.end());
  long double value = 0;
  for (size_t j = 0; j < n; ++j) value += static_cast<long double>(sm.obj[j]) * shift[j];
  for (size_t j = 0; j + 1 < sm.h_start.size(); ++j)
    for (int k = sm.h_start[j]; k < sm.h_start[j + 1]; ++k) {
      const size_t i = static_cast<size_t>(sm.h_index[static_cast<size_t>(k)]);
      const long double h = sm.h_value[static_cast<size_t>(k)];
      gradient[i] += h * shift[j];
      if (i != j) gradient[j] += h * shift[i];
      value += (i == j ? 0.5L : 1.0L) * h * shift[i] * shift[j];
    }
  for (size_t j = 0; j < n; ++j) m.obj[j] = static_cast<double>(gradient[j]);
  m.obj_const = static_cast<double>(sm.obj_const + sm.sense * value);
  moved = std::move(m);
  t = std::move(shift);
  return true;
}

class Search {
 public:
  // `sm`: the model searched; `original`: the model as the solver takes it,
  // `sm` with its columns translated by `shift` (empty for none).
  Search(const ModelData& data, const SolverModel& sm, const SolverModel& original, std::vector<double> shift,
         RunControl& run, CallbackSession* session, SolverModel* unbounded_node)
      : data_(data), sm_(sm), original_(original), shift_(std::move(shift)), integer_rows_(sm), run_(run),
        p_(run.params), messages_(run.log, 0), session_(session), unbounded_node_(unbounded_node),
        value_shift_(sm.sense * (sm.obj_const - original.obj_const)) {
    lp_.passInMessageHandler(&messages_);
    load_clp(sm, lp_);
    guard_.run = &run;
    guard_quadratic_objective(lp_, &guard_);
    apply_simplex_params(p_, lp_);
    state_.run = &run;
    state_.ipm_limit = INT_MAX;
    handler_ = std::make_unique<ClpRunHandler>(&state_);
    lp_.passInEventHandler(handler_.get());
    int_tol_ = p_.get(kMipIntegerTolerance);
    // Relaxations are accepted at the IPM tolerances or 1e-6, whichever is
    // looser: their values bound the search, whose own gap is far wider.
    relaxation_tol_ = {std::max(1e-6, p_.get(kIpmPrimalTolerance)), std::max(1e-6, p_.get(kIpmDualTolerance)),
                       std::max(1e-6, p_.get(kIpmGapTolerance))};
    // Candidates and the nodes near the incumbent: the objective to about
    // 1e-12 of its size where the interior point method gets there.
    tight_tol_ = {std::min(1e-9, p_.get(kIpmPrimalTolerance)), std::min(1e-9, p_.get(kIpmDualTolerance)), 1e-10,
                  /*objective_scaled=*/true};
    const double cutoff = p_.get(kMipCutoff);
    cutoff_ = std::fabs(cutoff) < VLM_INFINITY ? sm.sense * (cutoff - sm.obj_const) : COIN_DBL_MAX;
    copied_.resize(static_cast<size_t>(sm.num_cols()));
    std::iota(copied_.begin(), copied_.end(), 0);
    for (const auto& [col, copy] : sm.sos_copies) copied_[static_cast<size_t>(copy)] = col;
  }

  // Asks the search to stop at its root, the point in `*far_root` (the
  // model's columns), when the root relaxation puts a column the search has
  // not translated far from 0 and a translation by that point would take it.
  void watch_root(std::vector<double>* far_root) { far_root_ = far_root; }

  RunOutcome run() {
    RunOutcome out;
    const double t0 = run_.elapsed();
    search();
    if (far_root_ && !far_root_->empty()) return out;  // searched again, translated
    out.stats.available = true;
    out.stats.spx_iters = iterations_;
    out.stats.ipm_iters = interior_iters_;
    out.stats.solver_time = run_.elapsed() - t0;
    finish(out.solution);
    release_open_nodes();
    return out;
  }

 private:
  // Frees the open nodes. Each holds its path's bound changes, so a search
  // stopped deep along a ray leaves many and long ones (freeing them took
  // 0.54 s after MaxTime): beyond kFreeInPlace changes they are freed on a
  // thread of their own, and the run ends without waiting.
  static constexpr size_t kFreeInPlace = 1000000;
  void release_open_nodes() {
    size_t changes = 0;
    for (const Node& n : open_.nodes()) changes += n.changes.size();
    auto nodes = std::make_unique<std::vector<Node>>(open_.take());
    open_ = Queue(Worse{this});
    if (changes <= kFreeInPlace) return;
    try {
      std::thread([list = nodes.get()] { delete list; }).detach();
      nodes.release();
    } catch (const std::system_error&) {
      // (no thread: freed here)
    }
  }

  struct Worse {  // priority: lower bound first; before the first incumbent, deeper first
    const Search* s;
    bool operator()(const Node& a, const Node& b) const {
      if (!s->have_incumbent_ && a.depth != b.depth) return a.depth < b.depth;
      if (a.bound != b.bound) return a.bound > b.bound;
      return a.seq > b.seq;
    }
  };

  // Solves the relaxation under the node's bounds: 0 solved, 1 infeasible,
  // 2 unbounded, 3 stopped or failed.
  int solve_node(const Node& node) {
    std::copy(sm_.col_lb.begin(), sm_.col_lb.end(), lp_.columnLower());
    std::copy(sm_.col_ub.begin(), sm_.col_ub.end(), lp_.columnUpper());
    for (const BoundChange& c : node.changes) {
      lp_.columnLower()[c.col] = c.lb;
      lp_.columnUpper()[c.col] = c.ub;
    }
    if (node.warm) {
      std::copy(node.warm->status.begin(), node.warm->status.end(), lp_.statusArray());
      std::copy(node.warm->x.begin(), node.warm->x.end(), lp_.primalColumnSolution());
      // Rows the callback's cuts added since the warm start was taken.
      const int rows_then = static_cast<int>(node.warm->status.size()) - sm_.num_cols();
      for (int i = rows_then; i < lp_.numberRows(); ++i) lp_.setRowStatus(i, ClpSimplex::basic);
    }
    return resolve();
  }

  // Solves the relaxation as it stands, from the current basis; on 0 the
  // node's point and reduced costs are in x_ and rc_.
  int resolve() {
    const int status = primal();
    if (run_.should_stop()) return 3;
    if (status == 0 && take_clp_point(lp_)) return 0;
    if (status == 0 && !sm_.has_quad() && linear_by_dual_simplex()) return 0;
    if (status == 2 && lp_.numberPrimalInfeasibilities() == 0) return 2;
    // CLP's quadratic primal gave up (status 10: it saw itself loop), was
    // stopped by the guard, or claims an optimum its multipliers do not
    // confirm: the linear problem decides feasibility, and a feasible
    // relaxation is solved by the interior point method.
    if (linear_relaxation_infeasible()) return 1;
    if (run_.should_stop()) return 3;
    return interior();
  }

  // One run of CLP's quadratic primal from the current basis and point. A
  // node's start is its parent's point, which the node's bounds (or new cut
  // rows) make infeasible; CLP's quadratic primal looks for a feasible point
  // first (on the linear problem) only when the model's status says it has
  // none, and otherwise loops on the infeasible start: status -1 says so.
  int primal() {
    guard_.reset();
    // A relaxation that takes more pivots than this is left to the interior
    // point method: CLP's quadratic primal has been seen to cycle with
    // pivots (which the guard does not count) on such models.
    lp_.setMaximumIterations(std::max(1000, 5 * (lp_.numberColumns() + lp_.numberRows())));
    lp_.setProblemStatus(-1);
    lp_.primal();
    iterations_ += lp_.numberIterations();
    return guard_.tripped ? 3 : lp_.status();
  }

  // A fresh model of the relaxation's linear problem under the objective
  // `obj`, with the run's simplex parameters and `handler`.
  void load_linear(ClpSimplex& lp, const double* obj, ClpRunHandler& handler) {
    lp.setLogLevel(0);
    lp.loadProblem(*lp_.matrix(), lp_.columnLower(), lp_.columnUpper(), obj, lp_.rowLower(), lp_.rowUpper());
    apply_simplex_params(p_, lp);
    lp.passInEventHandler(&handler);
  }

  // The point of `lp` (lp_, or a copy of its linear problem), when it and
  // its multipliers pass the check.
  bool take_clp_point(ClpSimplex& lp) {
    const QpData qp = QpData::from_clp(lp, sm_.h_start, sm_.h_index, sm_.h_value);
    const QpCheck check = check_qp_point(qp, lp.primalColumnSolution(), lp.dualRowSolution());
    if (!relaxation_tol_.met(check)) return false;
    x_.assign(lp.primalColumnSolution(), lp.primalColumnSolution() + lp.numberColumns());
    rc_.assign(lp.dualColumnSolution(), lp.dualColumnSolution() + lp.numberColumns());
    take_bound(check);
    return true;
  }

  // A linear relaxation whose optimum by CLP's primal fails the check,
  // solved afresh by its dual simplex; its basis becomes the node's. (The
  // interior point method's optimum lies within its tolerances of the
  // relaxation's: on a translated far model up to 3.9 above it, which
  // pruned the node of the optimum 2 below the incumbent.)
  bool linear_by_dual_simplex() {
    ClpSimplex dual;
    ClpRunHandler handler(&state_);
    load_linear(dual, lp_.objective(), handler);
    dual.dual();
    iterations_ += dual.numberIterations();
    if (dual.status() != 0 || !take_clp_point(dual)) return false;
    const int all = lp_.numberColumns() + lp_.numberRows();
    std::copy(dual.statusArray(), dual.statusArray() + all, lp_.statusArray());
    std::copy(x_.begin(), x_.end(), lp_.primalColumnSolution());
    return true;
  }

  // The relaxation by the interior point method: 0 solved, 1 infeasible,
  // 2 unbounded, 3 failed or stopped.
  int interior() {
    const QpData qp = QpData::from_clp(lp_, sm_.h_start, sm_.h_index, sm_.h_value);
    QpResult r = solve_qp_ipm(qp, relaxation_tol_, run_, p_.get_int(kIpmMaxIterations), false);
    ++interior_runs_;
    interior_iters_ += r.iterations;
    if (r.status == QpResult::kInfeasible) return 1;
    if (r.status == QpResult::kUnbounded) return 2;
    if (r.status != QpResult::kOptimal) return 3;
    x_ = std::move(r.x);
    rc_ = qp.reduced_gradient(x_.data(), r.y.data());
    take_bound(r.check);
    return 0;
  }

  // The bound the last relaxation's point and multipliers prove: their dual
  // objective, where they are dual feasible to tight_tol_. Beyond it a
  // multiplier of the wrong sign on an infinite side hides how far the
  // optimum lies below: a residual of 1e-6 on a free column whose Hessian
  // entry is 3e-11 leaves it 3e4 units from its optimum, the objective
  // 0.017 above it.
  void take_bound(const QpCheck& check) {
    sharp_ = check.objective_dual <= tight_tol_.dual;
    lower_ = sharp_ ? check.objective - check.complementarity : -COIN_DBL_MAX;
  }

  // The relaxation as it stands (a node's, solved) again by the interior
  // point method at tight tolerances: its point replaces x_ where it meets
  // them, and its dual objective raises lower_ where it meets the
  // relaxation's.
  void tighten() {
    const QpData qp = QpData::from_clp(lp_, sm_.h_start, sm_.h_index, sm_.h_value);
    QpResult r = solve_qp_ipm(qp, tight_tol_, run_, p_.get_int(kIpmMaxIterations), false);
    ++interior_runs_;
    interior_iters_ += r.iterations;
    if (r.x.empty() || !relaxation_tol_.met(r.check) || r.check.objective_dual > tight_tol_.dual) return;
    sharp_ = true;
    lower_ = std::max(lower_, r.check.objective - r.check.complementarity);
    x_ = std::move(r.x);
    rc_ = qp.reduced_gradient(x_.data(), r.y.data());
  }

  // The QP optimum at the integer point of x (solver columns): the
  // relaxation's rows (cut rows included) over the model's bounds, with the
  // integer columns fixed at x rounded and the SOS members x puts at 0 fixed
  // there, solved by the interior point method at tight tolerances. True,
  // with its point (clipped to the bounds) in `out` and its value in
  // `value`, where it is lower than x's, or meets the tight tolerances while
  // x breaks a side by more than they allow (x broke an equality row by
  // 3e-8 of its terms and was valued 24087.4992 where its integer point's
  // optimum is 24087.5). A point x that keeps its sides and is no worse
  // stays as it is (a column at a bound or a row's side of 1e17 keeps that
  // value exactly).
  bool polish(const double* x, std::vector<double>& out, double& value) {
    QpData qp = QpData::from_clp(lp_, sm_.h_start, sm_.h_index, sm_.h_value);
    // The tight gap is judged against the user's objective: on a translated
    // model the fixed columns' part of the searched one is far larger (1e-10
    // of its 5.4e7 let the point stop 2.8e-4 from the optimum of 0).
    qp.constant = sm_.sense * sm_.obj_const;
    for (size_t j = 0; j < static_cast<size_t>(sm_.num_cols()); ++j) {
      qp.col_lb[j] = sm_.col_lb[j];
      qp.col_ub[j] = sm_.col_ub[j];
      if (sm_.is_int[j]) qp.col_lb[j] = qp.col_ub[j] = std::round(x[j]);
    }
    for (const SolverSos& s : sm_.sos)
      for (int j : s.members)
        if (std::fabs(x[j]) <= int_tol_) qp.col_lb[static_cast<size_t>(j)] = qp.col_ub[static_cast<size_t>(j)] = 0.0;
    QpResult r = solve_qp_ipm(qp, tight_tol_, run_, p_.get_int(kIpmMaxIterations), false);
    ++interior_runs_;
    interior_iters_ += r.iterations;
    if (r.x.empty() || !relaxation_tol_.met(r.check)) return false;
    for (size_t j = 0; j < r.x.size(); ++j) r.x[j] = std::min(std::max(r.x[j], qp.col_lb[j]), qp.col_ub[j]);
    const double polished = qp.objective(r.x.data());
    if (!(polished < value)) {
      // x as it is recorded, its integers rounded: their fractions are not
      // sides it breaks (a fraction of 3.5e-7 had the polished point taken,
      // 2.8e-4 worse than x).
      std::vector<double> rounded(x, x + qp.n);
      for (size_t j = 0; j < rounded.size(); ++j)
        if (sm_.is_int[j]) rounded[j] = qp.col_lb[j];
      const std::vector<double> no_multipliers(static_cast<size_t>(qp.m), 0.0);
      if (r.status != QpResult::kOptimal ||
          check_qp_point(qp, rounded.data(), no_multipliers.data()).primal <= tight_tol_.primal)
        return false;
    }
    out = std::move(r.x);
    value = polished;
    return true;
  }

  // Whether the relaxation's bounds and rows admit no point: a fresh model
  // with a zero objective decides. (A copy of the quadratic model, even with
  // its objective made linear, carries the state a failed quadratic run
  // left, from which CLP's linear primal has been seen to call a feasible
  // model infeasible.)
  bool linear_relaxation_infeasible() {
    ClpSimplex plain;
    const std::vector<double> zero(static_cast<size_t>(lp_.numberColumns()), 0.0);
    ClpRunHandler handler(&state_);
    load_linear(plain, zero.data(), handler);
    plain.primal();
    iterations_ += plain.numberIterations();
    return plain.status() == 1;
  }

  // The search's lower bound while `node_bound` is being processed; once an
  // incumbent exists the queue is ordered by bound, so its top is the least.
  double current_bound(double node_bound) const {
    return open_.empty() ? node_bound : std::min(node_bound, open_.top().bound);
  }

  // The least bound among the open nodes and `b`, read in place: a copy of
  // the queue (each node's bound changes, as long as its depth) cost more
  // than a callback's turn, and after a search stopped deep along a ray ran
  // 0.3 s past MaxTime.
  double least_open_bound(double b) const {
    for (const Node& n : open_.nodes()) b = std::min(b, n.bound);
    return b;
  }

  // How much better than the incumbent a node's bound or a candidate must
  // be: MIP/ObjectiveTolerance, and no more than the gap asked for.
  double margin() const {
    const double user = std::fabs(sm_.sense * incumbent_ + sm_.obj_const);
    return std::min(p_.get(kMipObjectiveTolerance), std::max(p_.get(kMipGapAbs), p_.get(kMipGapRel) * user));
  }

  bool gap_closed(double bound) const {
    if (!have_incumbent_) return false;
    const double gap = incumbent_ - bound;
    const double user = std::fabs(sm_.sense * incumbent_ + sm_.obj_const);
    return gap <= p_.get(kMipGapAbs) || gap / std::max(1e-10, user) <= p_.get(kMipGapRel);
  }

  void record(const double* x, double value) {
    std::vector<double> sol(x, x + sm_.num_cols());
    for (int j = 0; j < sm_.num_cols(); ++j)
      if (sm_.is_int[static_cast<size_t>(j)]) sol[static_cast<size_t>(j)] = std::round(sol[static_cast<size_t>(j)]);
    for (size_t j = 0; j < shift_.size(); ++j) sol[j] += shift_[j];  // the model's columns
    pool_.insert(std::upper_bound(pool_.begin(), pool_.end(), value,
                                  [](double v, const std::pair<double, std::vector<double>>& e) { return v < e.first; }),
                 {value, std::move(sol)});
    if (static_cast<int>(pool_.size()) > p_.get_int(kMipSolutionPoolSize)) pool_.pop_back();
    ++solutions_;
    if (!have_incumbent_ || value < incumbent_ - margin()) {
      const bool first = !have_incumbent_;
      have_incumbent_ = true;
      incumbent_ = value;
      last_improvement_ = nodes_;
      run_.log.linef("%9d nodes %8zu open  incumbent %-16.10g %s", nodes_, open_.size(), sm_.sense * value + sm_.obj_const,
                     format_seconds(run_.elapsed()).c_str());
      if (first) {
        // The queue was ordered by depth: reorder it by bound.
        open_ = Queue(Worse{this}, open_.take());
      }
    }
  }

  // A candidate solution x (solver columns, objective value). With a
  // callback, a new incumbent's MIPSOL turn comes first; a candidate that
  // violates a cut (its turn's cuts become rows) is refused: false.
  bool offer(const double* x, double value) {
    std::vector<double> polished;
    if (polish(x, polished, value)) x = polished.data();
    if (have_incumbent_ && value >= incumbent_ - margin()) return true;  // no better once polished
    if (session_) {
      TurnData t;
      fill_search(t, value, 0);
      std::vector<double> at;
      const double* xm = model_point(x, at);
      const bool take =
          session_->candidate_turn(t, xm, model_value(value), have_incumbent_ ? pool_.front().second.data() : nullptr,
                                   [this](TurnData& turn) { session_->turn(turn); });
      add_cut_rows();
      if (!take) return false;
      session_->new_incumbent(xm, model_value(value));
    }
    record(x, value);
    if (session_) take_solutions();  // proposed in the turn
    return true;
  }

  // ---- callback turns ----------------------------------------------------------------
  // The callback sees the model's columns and objective: a point of the
  // search's columns y is y + shift_ there, a minimised value v is
  // v + value_shift_.

  // y (the search's columns) in the model's columns: y itself, or y + shift_
  // in `buffer`.
  const double* model_point(const double* y, std::vector<double>& buffer) const {
    if (shift_.empty()) return y;
    buffer.assign(y, y + sm_.num_cols());
    for (size_t j = 0; j < buffer.size(); ++j)
      if (finite(buffer[j])) buffer[j] += shift_[j];
    return buffer.data();
  }

  // A minimised value of the searched objective on the model's (the
  // stand-ins beyond 1e299 for none kept).
  double model_value(double v) const { return std::fabs(v) < 1e299 ? v + value_shift_ : v; }

  // The least bound of the open nodes and the node being processed.
  double global_bound(double node_bound) const {
    return least_open_bound(node_bound);
  }

  void fill_search(TurnData& t, double node_bound, int depth) const {
    if (have_incumbent_) {
      t.incumbent = pool_.front().second.data();  // (the model's columns)
      t.incumbent_min = model_value(incumbent_);
    }
    t.bound_min = model_value(global_bound(node_bound));
    t.nodes = nodes_;
    t.solutions = solutions_;
    t.cuts_applied = cut_rows_;
    t.open_nodes = static_cast<int>(open_.size());
    t.node_id = nodes_;
    t.depth = depth;
  }

  void fill_relaxation(TurnData& t, double value) {
    t.has_relaxation = true;
    t.relaxation_min = model_value(value);
    t.x = model_point(x_.data(), turn_x_);
    t.reduced_cost = rc_.data();
    t.col_lb = model_point(lp_.columnLower(), turn_lb_);
    t.col_ub = model_point(lp_.columnUpper(), turn_ub_);
  }

  void take_solutions() {
    for (CheckedSolution& c : session_->take_solutions()) {
      for (size_t j = 0; j < shift_.size(); ++j) c.x[j] -= shift_[j];
      const double value = c.min_value - value_shift_;
      if (!have_incumbent_ || value < incumbent_ - margin()) offer(c.x.data(), value);
    }
  }

  // The stored cuts not yet rows of the relaxation become rows.
  void add_cut_rows() {
    for (; cut_rows_ < static_cast<int>(session_->cuts().size()); ++cut_rows_) {
      const StoredCut& c = session_->cuts()[static_cast<size_t>(cut_rows_)];
      std::vector<int> idx;
      std::vector<double> val;
      // The row's activity at shift_, by which its sides move: exactly where
      // the sums are (as the model's rows move; a cut that copies a row
      // then keeps its sides), else to long double precision.
      double exact = 0;
      long double moved = 0;
      bool is_exact = true;
      for (const Entry& e : c.row) {
        idx.push_back(e.index), val.push_back(e.value);
        const double t = shift_.empty() ? 0.0 : shift_[static_cast<size_t>(e.index)];
        if (t == 0.0) continue;
        moved += static_cast<long double>(e.value) * t;
        is_exact = is_exact && add_exact_product(exact, e.value, t);
      }
      const auto side = [&](double b) {
        if (!finite(b)) return b;
        double v = b;
        return is_exact && add_exact_product(v, -1.0, exact) ? v : static_cast<double>(b - moved);
      };
      if (repeats_row(c.row, side(c.lb), side(c.ub))) continue;
      lp_.addRow(static_cast<int>(idx.size()), idx.data(), val.data(), side(c.lb), side(c.ub));
      lp_.setRowStatus(lp_.numberRows() - 1, ClpSimplex::basic);
    }
  }

  // Whether a cut (`row` between the searched model's sides lb and ub)
  // repeats a row of the model without tightening it: as a row of the
  // relaxation it only leaves its multipliers undetermined (the interior
  // point method stalled at a row and its copy, and the search ended
  // incomplete).
  bool repeats_row(const SparseVector& row, double lb, double ub) {
    if (by_row_.empty()) {
      by_row_.resize(static_cast<size_t>(sm_.num_rows()));
      for (size_t j = 0; j + 1 < sm_.col_start.size(); ++j)
        for (int e = sm_.col_start[j]; e < sm_.col_start[j + 1]; ++e)
          by_row_[static_cast<size_t>(sm_.row_index[static_cast<size_t>(e)])].push_back(
              {static_cast<int>(j), sm_.value[static_cast<size_t>(e)]});
    }
    const auto same = [](const Entry& a, const Entry& b) { return a.index == b.index && a.value == b.value; };
    for (size_t i = 0; i < by_row_.size(); ++i)
      if (sm_.row_lb[i] >= lb && sm_.row_ub[i] <= ub && by_row_[i].size() == row.size() &&
          std::equal(row.begin(), row.end(), by_row_[i].begin(), same))
        return true;
    return false;
  }

  // The callback's turns at a node whose relaxation is solved. Returns the
  // node's state afterwards: 0 solved (the relaxation and `value` current),
  // 1 infeasible under the callback's cuts, 3 stopped or failed.
  int node_turns(Node& node, double& value, BranchRequest& branch) {
    if (!session_->started()) {
      TurnData t;
      t.where = VLM_CB_MIPSTART;
      fill_search(t, value, node.depth);
      fill_relaxation(t, value);
      session_->turn(t);
      take_solutions();
    }
    for (int pass = 0; pass < kCutPasses && !session_->stopped(); ++pass) {
      const size_t before = session_->cuts().size();
      TurnData t;
      t.where = VLM_CB_MIPNODE;
      fill_search(t, node.bound, node.depth);
      fill_relaxation(t, value);
      session_->turn(t);
      if (t.branch.col >= 0) branch = t.branch;
      take_solutions();
      if (session_->cuts().size() == before) break;
      add_cut_rows();
      bool violated = false;
      std::vector<double> at;
      const double* xm = model_point(x_.data(), at);
      for (size_t k = before; k < session_->cuts().size(); ++k)
        if (CallbackSession::violation(session_->cuts()[k], xm) > kCheckTolerance) violated = true;
      if (!violated) break;
      const int result = resolve();
      if (result != 0) return result == 3 ? 3 : 1;  // cuts only shrink the relaxation: never unbounded
      value = sm_.min_objective(x_.data());
      node.bound = std::max(node.bound, lower_);
    }
    return session_->stopped() ? 3 : 0;
  }

  // The model as the solver takes it (`original_`, the model's columns)
  // under the node's bounds.
  SolverModel node_model(const Node& node) const {
    SolverModel m = original_;
    for (const BoundChange& c : node.changes) {
      const double t = shift_.empty() ? 0.0 : shift_[static_cast<size_t>(c.col)];
      m.col_lb[static_cast<size_t>(c.col)] = c.lb + t;
      m.col_ub[static_cast<size_t>(c.col)] = c.ub + t;
    }
    return m;
  }

  // A node whose relaxation CLP calls unbounded, every SOS set settled by
  // its bounds: its points with integral integer columns are points of the
  // model (settled_part_point), and (its data rational) it holds points of
  // the model with objectives as low as one likes exactly when it holds one
  // and its relaxation has an improving direction. CLP's status shows
  // neither: a relaxation unbounded while its integer columns have no point
  // (2y + x = 1 with x at 0) is no ray of the model. So the node, the
  // callback's cuts as its rows, is put to improving_direction and searched
  // for a point: 1 when both are shown (the point, the model's columns, in
  // unbounded_point_), 0 when the node holds no point, -1 when neither is
  // shown (the node is dropped).
  int settled_unbounded(const Node& node) {
    ModelData nd = model_of(node_model(node));
    if (session_)
      for (const StoredCut& c : session_->cuts()) {
        nd.rows.lin.push_back(c.row);
        nd.rows.lb.push_back(c.lb <= -COIN_DBL_MAX ? -VLM_INFINITY : c.lb);
        nd.rows.ub.push_back(c.ub >= COIN_DBL_MAX ? VLM_INFINITY : c.ub);
        nd.rows.psd.emplace_back();
        nd.rows.is_psd.push_back(0);
      }
    const SolverModel nsm = build_solver_model(nd, p_);
    run_.log.line("A node's relaxation is unbounded with every SOS set settled by its bounds: its recession cone "
                  "and a search for a point of it decide");
    const int direction = IntegerRays(nsm).improving(run_);
    if (direction != 1) {
      if (direction == 0)
        run_.log.line("The node's relaxation has no improving direction: the node is dropped, the search incomplete");
      return -1;
    }
    const int feasible = settled_part_point(data_, std::move(nd), run_, &unbounded_point_);
    if (feasible == 0) run_.log.line("The node holds no point of the model: it is dropped");
    return feasible;
  }

  // Whether the root relaxation's point (x_) puts a column the search has
  // not translated farther from 0 than kFarColumn, where a translation by
  // that point takes more columns than the search's: the point then goes
  // to *far_root_.
  bool far_at_root() {
    std::vector<double> point = x_;
    bool far = false;
    for (size_t j = 0; j < point.size(); ++j) {
      const double t = shift_.empty() ? 0.0 : shift_[j];
      far = far || (t == 0.0 && std::fabs(point[j]) > kFarColumn);
      point[j] += t;
    }
    if (!far) return false;
    SolverModel moved;
    std::vector<double> shift;
    const auto count = [](const std::vector<double>& v) { return std::count_if(v.begin(), v.end(), [](double t) { return t != 0.0; }); };
    if (!translate_far_columns(original_, point.data(), moved, shift) || count(shift) <= count(shift_)) return false;
    *far_root_ = std::move(point);
    return true;
  }

  // Whether a linear root relaxation (x_, checked to relative tolerances)
  // lies above the relaxation's optimum as the LP road proves it: a first
  // search's then goes to *far_root_ (that optimum's point), as
  // far_at_root's does; elsewhere the search's bounds prove nothing and it
  // is incomplete. (A root at -20.64 near 0 passed the check, reduced costs
  // of 1e-6 that 5.8e6 out made the optimum -24, and the search bounded by
  // it ended at -20, "optimal"; translated, the far copy of an SOS member
  // kept the root there.)
  bool root_short_of_relaxation() {
    if (original_.has_quad() || lp_.numberRows() != original_.num_rows()) return false;  // (a callback's cuts raise it)
    std::vector<double> point, x = x_;
    for (size_t j = 0; j < shift_.size() && j < x.size(); ++j) x[j] += shift_[j];
    const double proved = proved_relaxation(data_, original_, run_, point);
    const double root = original_.min_objective(x.data());
    if (proved <= -COIN_DBL_MAX || proved >= root - 1e-6 * std::max(1.0, std::fabs(root))) return false;
    SolverModel moved;
    std::vector<double> shift;
    if (!far_root_ || !shift_.empty() || !translate_far_columns(original_, point.data(), moved, shift)) {
      run_.log.linef("The root relaxation's value %.10g lies above the relaxation's optimum %.10g as the LP road "
                     "proves it: the search's bounds prove nothing",
                     original_.sense * root + original_.obj_const, original_.sense * proved + original_.obj_const);
      incomplete_ = true;
      return false;
    }
    *far_root_ = std::move(point);
    return true;
  }

  // A column or SOS to branch on; false when the relaxation's point is
  // integral and satisfies every SOS.
  bool branch(const Node& node, const double* x, std::vector<Node>& children, const BranchRequest& request) {
    int best = -1;
    double best_score = 1.0;
    if (request.col >= 0) {
      const double frac = x[request.col] - std::floor(x[request.col]);
      if (frac > int_tol_ && frac < 1 - int_tol_) {
        const double lb = bound_of(node, request.col, true), ub = bound_of(node, request.col, false);
        Node down = child(node, {{request.col, lb, std::floor(x[request.col])}});
        Node up = child(node, {{request.col, std::ceil(x[request.col]), ub}});
        if (request.way > 0) std::swap(down, up);  // the first child is explored first
        children.push_back(std::move(down));
        children.push_back(std::move(up));
        return true;
      }
    }
    for (int j = 0; j < sm_.num_cols(); ++j) {
      if (!sm_.is_int[static_cast<size_t>(j)]) continue;
      const double frac = x[j] - std::floor(x[j]);
      if (frac <= int_tol_ || frac >= 1 - int_tol_) continue;
      const double score = std::fabs(frac - 0.5);
      if (score < best_score) best_score = score, best = j;
    }
    if (best >= 0) {
      const double lb = bound_of(node, best, true), ub = bound_of(node, best, false);
      children.push_back(child(node, {{best, lb, std::floor(x[best])}}));
      children.push_back(child(node, {{best, std::ceil(x[best]), ub}}));
      return true;
    }
    for (const SolverSos& s : sm_.sos) {
      int first = -1, last = -1;
      double weight_sum = 0, total = 0;
      for (size_t k = 0; k < s.members.size(); ++k) {
        const double v = std::fabs(x[s.members[k]]);
        if (v <= int_tol_) continue;
        if (first < 0) first = static_cast<int>(k);
        last = static_cast<int>(k);
        weight_sum += v * s.weights[k];
        total += v;
      }
      if (first < 0 || last - first + 1 <= s.type) continue;
      const double mean = weight_sum / total;
      // Split position r: first <= r < last for SOS1, first < r < last for SOS2.
      int r = first;
      while (r + 1 < last && s.weights[static_cast<size_t>(r) + 1] <= mean) ++r;
      if (s.type == 2 && r == first) r = first + 1;
      split_sos(node, s, r, children);
      return true;
    }
    return false;
  }

  // Branches at the node just solved (its point x_, value `value`); false
  // where its point is integral and keeps every SOS set (a leaf). An
  // integral point is the node's optimum only as far as the node's bound
  // shows: the relaxation's tolerances are relative to the objective's
  // terms, which its constant may cancel (a point 16 above its node's bound
  // at -3.1e7, a user's -5455.5 where an integer point of the node gave
  // -5460). Where the two lie further apart than the precision of the sums,
  // the relaxation is solved again at tight tolerances and its point
  // decides; one that still leaves them apart leaves the search incomplete.
  bool split(Node& node, double& value, std::vector<Node>& children, const BranchRequest& request) {
    if (branch(node, x_.data(), children, request)) return true;
    const auto settled = [&] {
      return value - node.bound <= gap_tolerance(p_, sm_.sense * value + sm_.obj_const, value);
    };
    if (!sharp_ || settled()) return false;
    tighten();
    value = sm_.min_objective(x_.data());
    node.bound = std::max(node.bound, lower_);
    if (branch(node, x_.data(), children, request)) return true;
    if (!settled()) {
      if (!incomplete_) run_.log.line("A relaxation's integral point lies above its bound: the search is incomplete");
      incomplete_ = true;
    }
    return false;
  }

  // Whether the node's bounds keep members of an SOS set (or the columns
  // their copies stand for) away from 0 over more positions than the set
  // allows: its relaxation may hold points, the model holds none there
  // (integer branching under such a node, along a column without a bound,
  // would never end).
  bool sos_without_point(const Node& node) const {
    for (const SolverSos& s : sm_.sos) {
      int first = -1, last = -1;
      for (size_t k = 0; k < s.members.size(); ++k) {
        const int col = copied_[static_cast<size_t>(s.members[k])];
        const double t = shift_.empty() ? 0.0 : shift_[static_cast<size_t>(col)];
        if (bound_of(node, col, true) + t <= 0 && bound_of(node, col, false) + t >= 0) continue;
        if (first < 0) first = static_cast<int>(k);
        last = static_cast<int>(k);
      }
      if (first >= 0 && last - first + 1 > s.type) return true;
    }
    return false;
  }

  // Branches on the first SOS set whose members the node's bounds leave
  // free to be non-zero over more positions than the set allows (two
  // adjacent for SOS2, one for SOS1), split at the middle of those
  // positions; false when every set is settled by the bounds.
  bool branch_open_sos(const Node& node, std::vector<Node>& children) const {
    for (const SolverSos& s : sm_.sos) {
      int first = -1, last = -1;
      for (size_t k = 0; k < s.members.size(); ++k) {
        const int col = s.members[k];
        if (bound_of(node, col, true) == 0 && bound_of(node, col, false) == 0) continue;
        if (first < 0) first = static_cast<int>(k);
        last = static_cast<int>(k);
      }
      if (first < 0 || last - first + 1 <= s.type) continue;
      int r = first + (last - first - 1) / 2;  // first <= r < last
      if (s.type == 2) r = std::max(r, first + 1);  // first < r < last
      split_sos(node, s, r, children);
      return true;
    }
    return false;
  }

  // The two children of a split of SOS set `s` at position r: the left one
  // zeroes the members after r, the right one those up to r (SOS1) or
  // before r (SOS2). A child that would zero a member its bounds keep away
  // from 0 holds no point and is left out.
  void split_sos(const Node& node, const SolverSos& s, int r, std::vector<Node>& children) const {
    std::vector<BoundChange> left, right;
    bool left_ok = true, right_ok = true;
    for (int k = 0; k < static_cast<int>(s.members.size()); ++k) {
      const bool zero_left = k > r;
      const bool zero_right = s.type == 1 ? k <= r : k < r;
      if (zero_left) left_ok &= fix_zero(node, s.members[static_cast<size_t>(k)], left);
      if (zero_right) right_ok &= fix_zero(node, s.members[static_cast<size_t>(k)], right);
    }
    if (left_ok) children.push_back(child(node, left));
    if (right_ok) children.push_back(child(node, right));
  }

  double bound_of(const Node& node, int col, bool lower) const {
    double v = lower ? sm_.col_lb[static_cast<size_t>(col)] : sm_.col_ub[static_cast<size_t>(col)];
    for (const BoundChange& c : node.changes)
      if (c.col == col) v = lower ? c.lb : c.ub;
    return v;
  }

  bool fix_zero(const Node& node, int col, std::vector<BoundChange>& changes) const {
    if (bound_of(node, col, true) > 0 || bound_of(node, col, false) < 0) return false;
    changes.push_back({col, 0.0, 0.0});
    return true;
  }

  Node child(const Node& parent, const std::vector<BoundChange>& extra) const {
    Node c{parent.bound, parent.depth + 1, parent.changes, nullptr, 0};
    for (const BoundChange& e : extra) {
      auto it = std::find_if(c.changes.begin(), c.changes.end(), [&](const BoundChange& b) { return b.col == e.col; });
      if (it != c.changes.end())
        *it = e;
      else
        c.changes.push_back(e);
    }
    return c;
  }

  // Whether the node just solved (its point x_, value `value`) may hold a
  // point better than the cutoff and the incumbent: its bound decides, and
  // where its value would prune it and its bound would not, the relaxation
  // is solved again at tight tolerances first.
  bool bounded_below_limit(Node& node, double& value) {
    const auto limit = [this] { return std::min(cutoff_, have_incumbent_ ? incumbent_ - margin() : COIN_DBL_MAX); };
    if (node.bound >= limit()) return false;
    if (value < limit()) return true;
    tighten();
    value = sm_.min_objective(x_.data());
    node.bound = std::max(node.bound, lower_);
    return node.bound < limit();
  }

  // The node just solved, a leaf (split): its point is offered as a
  // candidate.
  void take_leaf(Node& node, double value) {
    if (!sharp_) {
      if (!incomplete_) run_.log.line("A relaxation's integral point is not proved its optimum: the search is incomplete");
      incomplete_ = true;
    }
    const std::vector<double> point(x_.begin(), x_.begin() + sm_.num_cols());  // rows added by a turn move x_
    const int broken = integer_rows_.first_broken(point.data());
    if (broken >= 0) {
      // The relaxation's tolerances let its integral point miss a row of
      // integers by a step or more: numerical trouble.
      if (!incomplete_)
        run_.log.linef("Row %d: a relaxation's integral point misses it on its lattice; the node is dropped", broken);
      incomplete_ = true;
      return;
    }
    const int rows = lp_.numberRows();
    if (offer(point.data(), value)) return;
    if (lp_.numberRows() == rows) {
      // No new row: solved again, the node would give the same point.
      if (!incomplete_)
        run_.log.line("The callback's cuts refuse a relaxation's point that meets them as its rows: the node is "
                      "dropped");
      incomplete_ = true;
      return;
    }
    node.seq = seq_++;
    open_.push(std::move(node));  // solved again, under the cuts that refused its point
  }

  void search() {
    open_.push(Node{-COIN_DBL_MAX, 0, {}, nullptr, seq_++});
    const int max_nodes = p_.get_int(kMipMaxNodes), max_sols = p_.get_int(kMipMaxSols);
    const int stall = p_.get_int(kMipMaxStallingNodes);
    while (!open_.empty()) {
      if (run_.should_stop()) return;
      if (nodes_ >= max_nodes) return run_.stop(VLM_ERROR_ABORT_NODE_LIMIT);
      if (stall >= 0 && nodes_ - last_improvement_ >= stall && nodes_ > 0)
        return run_.stop(VLM_ERROR_ABORT_STALLING_NODE_LIMIT);
      Node node = open_.top();
      open_.pop();
      if (have_incumbent_ && node.bound >= incumbent_ - margin()) continue;
      if (node.bound >= cutoff_) continue;
      if (sos_without_point(node)) continue;
      if (gap_closed(current_bound(node.bound))) {
        open_.push(std::move(node));
        return;
      }
      ++nodes_;
      const int result = solve_node(node);
      if (result == 3) {
        if (run_.should_stop()) {
          open_.push(std::move(node));
          return;
        }
        incomplete_ = true;  // numerical trouble: the node is dropped
        continue;
      }
      if (result == 1) continue;
      if (result == 0 && nodes_ == 1 && root_short_of_relaxation()) return;
      if (result == 0 && nodes_ == 1 && far_root_ && far_at_root()) return;
      if (result == 2) {
        // An unbounded relaxation proves nothing while an SOS set still
        // lets more members be non-zero than it allows: the search
        // branches on it, the children each allowing fewer.
        std::vector<Node> children;
        if (!branch_open_sos(node, children)) {
          const int unbounded = settled_unbounded(node);
          if (unbounded == 0) continue;  // no point of the model in the node
          if (unbounded < 0) {
            incomplete_ = true;
            continue;
          }
          unbounded_ = true;
          if (unbounded_node_) *unbounded_node_ = node_model(node);
          return;
        }
        for (Node& c : children) {
          c.seq = seq_++;
          open_.push(std::move(c));
        }
        continue;
      }
      double value = sm_.min_objective(x_.data());
      node.bound = std::max(node.bound, lower_);
      BranchRequest request;
      if (session_) {
        const int state = node_turns(node, value, request);
        if (state == 3) {
          if (run_.should_stop()) {
            open_.push(std::move(node));
            return;
          }
          incomplete_ = true;  // numerical trouble: the node is dropped
          continue;
        }
        if (state != 0) continue;
      }
      if (!bounded_below_limit(node, value)) continue;
      if (!sharp_) {
        // Its point may lie far from the relaxation's optimum, an integral
        // one too: solved again at tight tolerances.
        tighten();
        value = sm_.min_objective(x_.data());
        node.bound = std::max(node.bound, lower_);
      }
      std::vector<Node> children;
      if (!split(node, value, children, request)) {
        take_leaf(node, value);
        if (solutions_ >= max_sols) return run_.stop(VLM_ERROR_ABORT_SOLUTION_LIMIT);
        continue;
      }
      auto warm = std::make_shared<WarmStart>();
      const unsigned char* status = lp_.statusArray();
      warm->status.assign(status, status + sm_.num_cols() + lp_.numberRows());
      warm->x.assign(x_.begin(), x_.begin() + sm_.num_cols());
      for (Node& c : children) {
        c.bound = node.bound;
        c.warm = warm;
        c.seq = seq_++;
        open_.push(std::move(c));
      }
    }
  }

  void finish(Solution& s) {
    const bool stopped = run_.stopped_by() != 0 || incomplete_;
    if (unbounded_) {
      // (The point of the node is no answer: it goes to the checks of the
      // verdict, which report none.)
      s.status = VLM_STATUS_UNBOUNDED;
      set_primal(data_, unbounded_point_.data(), s);
      return;
    }
    if (!have_incumbent_) {
      if (stopped)
        s.status = VLM_STATUS_UNKNOWN;
      else if (cutoff_ < COIN_DBL_MAX)
        s.status = VLM_STATUS_UNKNOWN, run_.log.line("No solution better than MIP/Cutoff exists");
      else
        s.status = VLM_STATUS_INFEASIBLE;
      return;
    }
    s.status = stopped ? VLM_STATUS_SUB_OPTIMAL : VLM_STATUS_OPTIMAL;
    set_primal(data_, pool_.front().second.data(), s);
    for (const auto& e : pool_) s.pool.emplace_back(e.second.begin(), e.second.begin() + sm_.user_cols);
    s.sol_count = static_cast<int>(s.pool.size());
    const double bound = least_open_bound(incumbent_);
    const double user_bound = sm_.sense * bound + sm_.obj_const;
    s.gap_abs = std::fabs(s.primal_obj - user_bound);
    s.gap_rel = s.gap_abs / std::max(1e-10, std::fabs(s.primal_obj));
    s.has_gap = true;
    run_.log.linef("Branch-and-bound: %d nodes, %d solutions, %d simplex iterations", nodes_, solutions_, iterations_);
    if (interior_runs_ > 0)
      run_.log.linef("%d relaxations solved by the interior point method", interior_runs_);
  }

  // The open nodes, their container readable in place.
  class Queue : public std::priority_queue<Node, std::vector<Node>, Worse> {
   public:
    using std::priority_queue<Node, std::vector<Node>, Worse>::priority_queue;
    const std::vector<Node>& nodes() const { return c; }
    std::vector<Node> take() { return std::move(c); }
  };

  const ModelData& data_;
  const SolverModel& sm_;
  const SolverModel& original_;
  const std::vector<double> shift_;
  const IntegerRowCheck integer_rows_;
  RunControl& run_;
  const ParamValues& p_;
  LogMessageHandler messages_;
  CallbackSession* session_;
  SolverModel* unbounded_node_;
  const double value_shift_;  // the model's minimised objective less the searched one
  std::vector<double> turn_x_, turn_lb_, turn_ub_;  // a turn's relaxation in the model's columns
  std::vector<SparseVector> by_row_;                // sm_'s rows, made at the first cut (repeats_row)
  ClpSimplex lp_;
  ClpRunState state_{};
  QuadraticGuard guard_;
  std::vector<double> x_, rc_;  // the point and reduced costs of the last relaxation solved
  int interior_runs_ = 0, interior_iters_ = 0;
  QpTolerances relaxation_tol_, tight_tol_;
  double lower_ = -COIN_DBL_MAX;  // the bound of the last relaxation solved (take_bound)
  bool sharp_ = false;
  std::unique_ptr<ClpRunHandler> handler_;
  std::vector<double>* far_root_ = nullptr;
  double int_tol_ = 1e-6, cutoff_ = COIN_DBL_MAX;
  Queue open_{Worse{this}};
  bool have_incumbent_ = false, unbounded_ = false, incomplete_ = false;
  double incumbent_ = COIN_DBL_MAX;
  int nodes_ = 0, solutions_ = 0, last_improvement_ = 0, iterations_ = 0, cut_rows_ = 0;
  long long seq_ = 0;
  std::vector<std::pair<double, std::vector<double>>> pool_;  // best first, solver columns
  std::vector<double> unbounded_point_;  // a point of the model in the node that ended the search unbounded
  std::vector<int> copied_;              // each column, or for an SOS member's copy the column it stands for
};

}  // namespace

RunOutcome solve_miqp(const ModelData& data, const SolverModel& sm, RunControl& run, CallbackSession* session,
                      SolverModel* unbounded_node) {
  log_reformulation(sm, run.log);
  run.log.line("Solving MIQP by branch-and-bound over CLP");
  SolverModel moved;
  std::vector<double> shift;
  const bool translated = translate_far_columns(sm, nullptr, moved, shift);
  const auto log_translation = [&run](const std::vector<double>& t) {
    const long long far = std::count_if(t.begin(), t.end(), [](double v) { return v != 0.0; });
    run.log.linef("%lld column%s far from 0 searched translated by an integer vector", far, far == 1 ? "" : "s");
  };
  if (translated) log_translation(shift);
  // A column without a box may lie far at the optimum too (one the
  // objective ties to far integers): the root relaxation says where, and
  // the search starts again translated by its point.
  std::vector<double> far_root;
  {
    Search search(data, translated ? moved : sm, sm, shift, run, session, unbounded_node);
    search.watch_root(&far_root);  // (before the callback's first turn)
    RunOutcome out = search.run();
    if (far_root.empty()) return out;
  }
  translate_far_columns(sm, far_root.data(), moved, shift);  // (far_at_root made sure it translates)
  log_translation(shift);
  Search search(data, moved, sm, std::move(shift), run, session, unbounded_node);
  return search.run();
}

}  // namespace velmor
