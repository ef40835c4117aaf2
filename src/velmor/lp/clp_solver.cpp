// Linear models without integers, solved by CLP. (Quadratic objectives go
// to qp_solver.cpp.)
//
// Method: -1 lets the library choose (dual simplex), 0 primal simplex, 1
// dual simplex, 2 barrier (with crossover to a basic solution unless
// SolutionTarget is 1). A model with a row or a column of more than
// kLongLine entries goes to the interior point method of qp_ipm.hpp
// instead for Method -1 and 2, and is solved without CLP's presolve by the
// simplex methods. A starting basis of the model (read from a .bas file)
// that fits it starts the first run of a simplex method, without CLP's
// presolve, which would not keep it; the barrier does without it.
//
// CLP's verdicts are checked on the model as given. An optimum must keep
// clear of the stand-in bounds CLP puts on infinite ones, meet the rows and
// bounds and, unless it is a barrier point without crossover, have
// multipliers that prove it (optimum_measure, lp_proof); one whose point
// holds but whose multipliers do not goes on by primal simplex from its
// basis at finer tolerances (prove); one that fails is solved again by the
// other simplex method, and when the new optimum fails too, cleaned up from
// its basis without scaling (clean_up); one that fails even then is
// SUB_OPTIMAL with the best point met that meets the rows and bounds, or
// gives no verdict (UNKNOWN) without one, unless the primal simplex from
// the start, the interior point method or a run on the model scaled by
// powers of two finds an optimum lp_proof proves (solve_with_clp). A primal
// simplex or barrier that
// fails, or a barrier whose objective runs off, is solved again by dual
// simplex. Unboundedness stands once a point meets the model as given and
// a checked direction is found. Infeasibility stands on a Farkas
// certificate: CLP's ray, or else the elastic problem of
// has_feasible_point, which may find a point instead (the model is then
// solved again by primal simplex). Where neither tells, INF_OR_UBD stands on
// a checked direction alone; otherwise there is no verdict.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ClpSimplex.hpp>
#include <ClpSolve.hpp>
#include <CoinFinite.hpp>

#include "lp/clp_model.hpp"
#include "solve/point_check.hpp"

namespace velmor {

namespace {

struct RaySink {
  double* p;
  ~RaySink() { delete[] p; }
};

// Method as run, for the log and the statistics.
enum class Algorithm { Primal, Dual, Barrier, BarrierNoCrossover };

const char* algorithm_name(Algorithm a) {
  switch (a) {
    case Algorithm::Primal: return "primal simplex";
    case Algorithm::Dual: return "dual simplex";
    case Algorithm::Barrier: return "barrier with crossover";
    default: return "barrier";
  }
}

Algorithm choose_algorithm(const ParamValues& p) {
  switch (p.get_int(kMethod)) {
    case 0: return Algorithm::Primal;
    case 2: return p.get_int(kSolutionTarget) == 1 ? Algorithm::BarrierNoCrossover : Algorithm::Barrier;
    default: return Algorithm::Dual;
  }
}

ClpSolve solve_options(const SolverModel& sm, Algorithm algorithm, const ParamValues& p, bool long_lines) {
  ClpSolve options;
  options.setSpecialOption(2, 1);  // no SIGINT handler: Ctrl-C belongs to the host program
  const bool crash = p.get_int(kSpxCrashStart) == 1;
  switch (algorithm) {
    case Algorithm::Dual:
      options.setSolveType(ClpSolve::useDual);
      if (crash) options.setSpecialOption(0, 1);
      break;
    case Algorithm::Primal:
      if (p.get_int(kSpxColumnGeneration) == 1 && !sm.has_quad()) {
        options.setSolveType(ClpSolve::usePrimalorSprint);
        options.setSpecialOption(1, 3);  // sprint: solve on growing column subsets
      } else {
        options.setSolveType(ClpSolve::usePrimal);
        if (crash) options.setSpecialOption(1, 1);
      }
      break;
    case Algorithm::Barrier: options.setSolveType(ClpSolve::useBarrier); break;
    case Algorithm::BarrierNoCrossover: options.setSolveType(ClpSolve::useBarrierNoCross); break;
  }
  options.setPresolveType(p.get_int(kPresolve) == 0 || long_lines ? ClpSolve::presolveOff : ClpSolve::presolveOn);
  if (p.get_int(kMipAllowDualPresolve) == 0) options.setDoDual(false);
  return options;
}

// Runs initialSolve, keeping a dual simplex run to the dual. Unless told that
// the dual was asked for (more special option 8192), CLP's dual simplex
// started by initialSolve may hand the model over to its primal simplex when
// it judges the primal better suited. CLP's own automatic choice of the dual
// sets the option, and so does a run here that asked for the dual: on larger
// LPs the hand-over took 1.3 to 1.9 times the iterations (greenbea, 80bau3b,
// d2q06c of the netlib set).
void initial_solve(ClpSimplex& simplex, ClpSolve& options) {
  constexpr int kDualOnly = 8192;
  const int more = simplex.moreSpecialOptions() & ~kDualOnly;
  simplex.setMoreSpecialOptions(options.getSolveType() == ClpSolve::useDual ? more | kDualOnly : more);
  simplex.initialSolve(options);
}

// Whether x puts a column with an infinite bound at CLP's stand-in bound
// for it: its dual simplex and barrier bound such a column at `bound` (CLP's
// dual bound, 1e10 unless CLP raised it) from its finite bound (lb + 1e10
// for a column with lb = -8, which a test of x > 1e10 let pass), a free one
// at `bound` from 0, and have called unbounded models optimal there. A
// column within a millionth of `bound` of that place counts. (A point
// farther out, or a free column elsewhere, is left to lp_proof: the
// multipliers of a model without optimum prove no point. Columns scaled by
// 2^30 have optima beyond 1e10.)
bool at_stand_in_bound(const SolverModel& sm, const double* x, double bound) {
  const double near = 1e-6 * bound;
  for (double b : {1e10, bound}) {
    for (int j = 0; j < sm.num_cols(); ++j) {
      const size_t k = static_cast<size_t>(j);
      const double lb = sm.col_lb[k], ub = sm.col_ub[k];
      const bool up = ub >= COIN_DBL_MAX, down = lb <= -COIN_DBL_MAX;
      const double from = up && down ? std::fabs(x[j]) : up ? x[j] - lb : down ? ub - x[j] : 0.0;
      if ((up || down) && std::fabs(from - b) <= near) return true;
    }
  }
  return false;
}

bool is_barrier(Algorithm a) { return a == Algorithm::Barrier || a == Algorithm::BarrierNoCrossover; }

// CLP stopped on errors (not on a limit, the run's stop or a verdict).
bool failed(const ClpSimplex& simplex) {
  const int status = simplex.status();
  return status != 0 && status != 1 && status != 2 && status != 3 && status != 5;
}

constexpr double kOptimumCheck = 1e-6;

// CLP's optimum measured on the model as given (optimum_measure).
struct OptimumMeasure {
  bool stand_in = false;  // a column with an infinite bound lies at CLP's stand-in bound (at_stand_in_bound)
  bool interior = false;  // a barrier point without crossover: rows and bounds alone count
  bool feasible = false;  // meets the rows and bounds (is_feasible, for an interior point)
  QpCheck c;              // check_qp_point of the point and CLP's row multipliers
  LpProof proof;          // lp_proof of the same
  // The point meets the rows and bounds and its multipliers their signs,
  // to kOptimumCheck in the measures of check_qp_point.
  bool signs_hold() const { return c.primal <= kOptimumCheck && c.dual <= kOptimumCheck; }
  // The multipliers prove the optimum: lp_proof's gap takes the place of
  // check_qp_point's complementarity sum, which is the same sum over the
  // finite sides but counts, too, multipliers within the rounding of their
  // own computation (a basic column's 1e-12 over a box of 2e9 failed an
  // optimum found exactly).
  // A point off its sides (LpProof::off) proves nothing either: where the
  // broken row carries no multiplier, nothing bounds how far the objective
  // lies below the optimum (a row scaled by 2^30 broken by 2.7e-9 of its
  // terms gave 19.99996 where the optimum is 20).
  bool holds() const {
    if (stand_in) return false;
    if (interior) return feasible;
    return signs_hold() && proof.gap <= kOptimumCheck && !proof.off;
  }
  // The point meets the rows and bounds but its multipliers leave the
  // objective room to fall: CLP stopped within its tolerances, short of the
  // optimum.
  bool unproved() const {
    return !stand_in && !interior && c.primal <= kOptimumCheck &&
           (c.dual > kOptimumCheck || proof.gap > kOptimumCheck || proof.off);
  }
};

// Whether CLP's optimum holds on the model as given: no column with an
// infinite bound lies far out on that side, where the stand-in bounds of
// CLP's barrier and dual simplex lie (both have called unbounded models
// optimal there), and, unless `interior` (a barrier point without
// crossover), the point meets the rows and bounds and the multipliers price
// only finite sides and only sides the point meets, each to kOptimumCheck in
// the measures of check_qp_point (CLP's primal simplex has called an
// unbounded model optimal at a point where a column with an infinite bound
// had a reduced cost of the wrong sign).
OptimumMeasure optimum_measure(const SolverModel& sm, const QpData& qp, const ClpSimplex& simplex, bool interior) {
  OptimumMeasure m;
  const double* x = simplex.primalColumnSolution();
  m.stand_in = at_stand_in_bound(sm, x, simplex.dualBound());
  m.interior = interior;
  m.c = check_qp_point(qp, x, simplex.dualRowSolution());
  if (!interior) m.proof = lp_proof(qp, x, simplex.dualRowSolution());
  m.feasible = interior ? is_feasible(sm, x, kOptimumCheck, false, 0) : m.c.primal <= kOptimumCheck;
  return m;
}

// What failed, for the log.
std::string failed_measures(const OptimumMeasure& m) {
  char text[160];
  if (m.stand_in) return "a column with an infinite bound lies at CLP's stand-in bound";
  if (m.interior) return "the point breaks a row or a bound";
  if (m.unproved()) {
    if (m.proof.gap >= 1e300)
      std::snprintf(text, sizeof text, "a multiplier of %.2g prices an infinite side", m.proof.worst);
    else if (m.proof.gap <= kOptimumCheck && m.proof.off)
      return "the point breaks a side its multipliers leave unpriced";
    else
      std::snprintf(text, sizeof text, "the multipliers leave a gap of %.2g", m.proof.gap);
    return text;
  }
  std::snprintf(text, sizeof text, "primal %.2g, dual %.2g, gap %.2g", m.c.primal, m.c.dual, m.c.gap);
  return text;
}

// The size of objective the barrier's iterates may reach on this model
// before the run counts as diverged: far beyond any objective a point of
// the model's scale gives, and never beyond 1e15 (CLP's barrier has ended
// the process in a failed assertion on a two-column unbounded model whose
// objective had reached 1.3e14).
double divergence_limit(const SolverModel& sm) {
  double c = 0, b = 1;
  for (double v : sm.obj) c = std::max(c, std::fabs(v));
  for (const auto* side : {&sm.col_lb, &sm.col_ub, &sm.row_lb, &sm.row_ub})
    for (double v : *side)
      if (std::fabs(v) < COIN_DBL_MAX) b = std::max(b, std::fabs(v));
  const double size = static_cast<double>(sm.num_cols()) + static_cast<double>(sm.num_rows());
  return std::min(1e15, 1e6 * size * (1 + c * b));
}

// The run's log, which also watches the barrier's iterations: on a model
// without optimum CLP's barrier lets its objectives run off, and has been
// seen to end the process in a failed assertion once they did. A primal or
// dual objective beyond `limit` (divergence_limit) marks the run diverged,
// which the event handler stops.
class LpMessageHandler : public LogMessageHandler {
 public:
  LpMessageHandler(SolveLog& log, ClpRunState* state, double limit)
      : LogMessageHandler(log, 1), state_(state), limit_(limit) {}
  int print() override {
    constexpr int kBarrierIteration = 35;  // CLP_BARRIER_ITERATION: iteration, primal, dual, ...
    if (currentMessage().externalNumber() == kBarrierIteration && currentSource() == "Clp" &&
        numberDoubleFields() >= 2 && (std::fabs(doubleValue(0)) > limit_ || std::fabs(doubleValue(1)) > limit_))
      state_->diverged = true;
    return LogMessageHandler::print();
  }
  CoinMessageHandler* clone() const override { return new LpMessageHandler(*this); }

 private:
  ClpRunState* state_;
  double limit_;
};

// Whether CLP's infeasibility ray proves the model infeasible. The ray
// holds row multipliers of the opposite sign to the certificate's (whose
// positive entries price lower sides).
bool ray_proves_infeasibility(const QpData& qp, const ClpSimplex& simplex) {
  RaySink ray{simplex.infeasibilityRay()};
  if (!ray.p) return false;
  std::vector<double> y(static_cast<size_t>(qp.m));
  for (size_t i = 0; i < y.size(); ++i) y[i] = -ray.p[i];
  return is_infeasibility_certificate(qp, y);
}

// An optimum that failed its check: its point, multipliers and measures.
struct UnconfirmedPoint {
  std::vector<double> x, y;
  QpCheck c;
};

// Keeps the point of `simplex` when it meets the rows and bounds better
// than the one kept (a point at CLP's stand-in bounds is never kept).
void keep_better(std::optional<UnconfirmedPoint>& kept, const SolverModel& sm, const ClpSimplex& simplex,
                 const OptimumMeasure& m) {
  if (m.stand_in || (kept && kept->c.primal <= m.c.primal)) return;
  const double* x = simplex.primalColumnSolution();
  const double* y = simplex.dualRowSolution();
  kept = UnconfirmedPoint{std::vector<double>(x, x + sm.num_cols()), std::vector<double>(y, y + sm.num_rows()), m.c};
}

// Cleans up an optimum that failed its check twice: from CLP's basis, without
// presolve and without scaling, at a tenth of the check's tolerance. CLP
// applies its tolerances to the scaled model, so that a column scaled by s
// may break its bound by s times the primal tolerance on the model as
// given (perold of the netlib set: 1.5e-5 at SPX/PrimalTolerance 1e-6, in
// both simplex methods). The dual simplex takes a point that breaks only
// rows or bounds, the primal simplex any other.
void clean_up(ClpSimplex& simplex, const OptimumMeasure& m, const ParamValues& p, RunControl& run) {
  constexpr double kCleanTolerance = kOptimumCheck / 10;
  const bool dual = !m.stand_in && (m.interior || (m.c.primal > kOptimumCheck && m.c.dual <= kOptimumCheck &&
                                                   m.c.gap <= kOptimumCheck));
  simplex.scaling(0);
  simplex.setPrimalTolerance(std::min(p.get(kSpxPrimalTolerance), kCleanTolerance));
  simplex.setDualTolerance(std::min(p.get(kSpxDualTolerance), kCleanTolerance));
  if (run.remaining() < COIN_DBL_MAX) simplex.setMaximumWallSeconds(run.remaining());
  if (dual)
    simplex.dual();
  else
    simplex.primal();
  // Each CLP run counts its own iterations.
  run.log.linef("Cleanup by %s simplex: %d iterations", dual ? "dual" : "primal", simplex.numberIterations());
}

// One LP solve by CLP (solve_with_clp), in its steps: the first run; a run
// again by the dual simplex when the first diverged or failed; the check of
// its optimum, with a run by the other simplex method when it fails; the
// proof of an infeasibility; the check of an optimum found again, with the
// cleanup; then the answer, from the checked verdict or the best point met.
class LpRun {
 public:
  // `method`, when given, in place of the one Method asks for.
  LpRun(const ModelData& data, const SolverModel& sm, RunControl& run, bool long_lines, const StartBasis* start,
        std::optional<Algorithm> method = std::nullopt)
      : data_(data),
        sm_(sm),
        start_(start),
        run_(run),
        p_(run.params),
        long_lines_(long_lines),
        algorithm_(method ? *method : choose_algorithm(p_)),
        ran_(algorithm_),
        state_{&run, p_.get_int(kIpmMaxIterations)},
        messages_(run.log, &state_, divergence_limit(sm)),
        handler_(&state_) {
    messages_.show_user_objective(sm.sense, sm.obj_const);
  }

  RunOutcome solve() {
    run_.log.linef("Solving LP with CLP (%s)", algorithm_name(algorithm_));
    if (long_lines_ && p_.get_int(kPresolve) != 0)
      run_.log.linef("Rows or columns of more than %lld entries: without CLP's presolve",
                     static_cast<long long>(kLongLine));
    load();
    const double t0 = run_.elapsed();
    first_run();
    if (simplex_.status() == 0) check_first_optimum();
    settle_infeasibility();
    if (simplex_.status() == 0 && !checked_) check_again();
    take_statistics(t0, run_.elapsed());
    // An optimum that fails its check after the cleanup, or a cleanup that
    // ends otherwise than optimal or unbounded, gives no verdict: the best
    // point met that meets the rows and bounds is handed out as SUB_OPTIMAL,
    // with its multipliers when they fit it.
    if (unconfirmed_ && !checked_ && simplex_.status() != 2)
      take_unconfirmed();
    else if (simplex_.status() == 0 && !checked_)
      run_.log.line("No optimum that passes the check, nor a point kept: no verdict");
    else
      take_verdict();
    return std::move(out_);
  }

 private:
  // The model as the checks read it, made when the first check needs it.
  const QpData& qp() {
    if (!qp_data_) qp_data_ = QpData::from_model(sm_);
    return *qp_data_;
  }

  // The model, the parameters and the handlers in CLP.
  void load() {
    simplex_.passInMessageHandler(&messages_);
    load_clp(sm_, simplex_);
    apply_simplex_params(p_, simplex_);
    if (is_barrier(algorithm_)) {
      // CLP hands the model's tolerances to its barrier; the crossover that
      // follows works to the same ones.
      simplex_.setPrimalTolerance(p_.get(kIpmPrimalTolerance));
      simplex_.setDualTolerance(p_.get(kIpmDualTolerance));
    }
    if (run_.remaining() < COIN_DBL_MAX) simplex_.setMaximumWallSeconds(run_.remaining());
    simplex_.passInEventHandler(&handler_);
    take_start_basis();
  }

  // The model's starting basis, where it fits the model and a simplex
  // method runs.
  void take_start_basis() {
    if (!start_ || start_->empty()) return;
    if (start_->cols.size() != static_cast<size_t>(sm_.num_cols()) ||
        start_->rows.size() != static_cast<size_t>(sm_.num_rows())) {
      run_.log.line("The starting basis does not fit the model's columns and rows: not used");
    } else if (is_barrier(algorithm_)) {
      run_.log.line("The barrier takes no starting basis: not used");
    } else {
      set_start_basis(sm_, *start_, simplex_);
      from_basis_ = true;
    }
  }

  // The run by the method asked for, and a run by the dual simplex when the
  // barrier's objective ran off or the method failed.
  void first_run() {
    if (from_basis_) {
      // From the starting basis, without CLP's presolve, which would not keep it.
      run_.log.linef("Starting the %s from the model's starting basis", algorithm_name(algorithm_));
      if (algorithm_ == Algorithm::Primal)
        simplex_.primal(0);
      else
        simplex_.dual(0);
    } else {
      ClpSolve options = solve_options(sm_, algorithm_, p_, long_lines_);
      initial_solve(simplex_, options);
    }
    if (state_.diverged && !run_.stopped_by()) {
      solve_again(Algorithm::Dual, "The barrier's objective runs off without bound");
    } else if (algorithm_ != Algorithm::Dual && failed(simplex_) && !run_.stopped_by()) {
      solve_again(Algorithm::Dual, is_barrier(algorithm_) ? "The barrier failed" : "The primal simplex failed");
    }
  }

  void solve_again(Algorithm again, const std::string& why) {
    run_.log.linef("%s: solving again by %s", why.c_str(), algorithm_name(again));
    state_.diverged = false;
    checked_ = false;
    solved_iterations_ = -1;
    load_clp(sm_, simplex_);
    apply_simplex_params(p_, simplex_);
    if (run_.remaining() < COIN_DBL_MAX) simplex_.setMaximumWallSeconds(run_.remaining());
    ClpSolve o = solve_options(sm_, again, p_, long_lines_);
    if (again == Algorithm::Primal) o.setPresolveType(ClpSolve::presolveOff);
    initial_solve(simplex_, o);
    ran_ = again;
  }

  // CLP's optimum measured on the model as given; one that fails is solved
  // again by the other simplex method.
  void check_first_optimum() {
    OptimumMeasure first = optimum_measure(sm_, qp(), simplex_, ran_ == Algorithm::BarrierNoCrossover);
    prove(first);
    checked_ = first.holds();
    if (!checked_ && simplex_.status() == 0 && first.c.primal <= kOptimumCheck)
      keep_better(unconfirmed_, sm_, simplex_, first);
    if (!checked_)
      solve_again(ran_ == Algorithm::Dual ? Algorithm::Primal : Algorithm::Dual,
                  "CLP's optimum fails the check on the model as given (" + failed_measures(first) + ")");
  }

  // CLP's dual simplex may call a feasible but unbounded model infeasible
  // (with infinite bounds it has been seen to stop at once so): an
  // infeasibility stands when CLP's ray is a Farkas certificate on the model
  // as given, or else when has_feasible_point proves it; a point found
  // instead has the model solved again by primal simplex.
  void settle_infeasibility() {
    if (simplex_.status() == 1) {
      decide_feasibility();
      if (feasible_ == 1) solve_again(Algorithm::Primal, "The model is feasible after all");
    } else if (failed(simplex_) && !run_.stopped_by()) {
      // Both simplex methods may give up on an infeasible model.
      feasible_ = has_feasible_point(sm_, run_);
    }
  }

  // Feasibility on a certificate: CLP's ray where it is one, else the
  // elastic problem (has_feasible_point).
  void decide_feasibility() {
    if (ray_proves_infeasibility(qp(), simplex_)) {
      feasible_ = 0;
    } else {
      run_.log.line("CLP's infeasibility ray is no certificate: deciding feasibility on the elastic problem");
      feasible_ = has_feasible_point(sm_, run_);
    }
  }

  // An optimum found again after a check failed must pass the check too.
  // One that fails again is cleaned up (clean_up); the best point that
  // failed is kept for an answer short of optimal.
  void check_again() {
    const bool interior = ran_ == Algorithm::BarrierNoCrossover;
    OptimumMeasure again = optimum_measure(sm_, qp(), simplex_, interior);
    if (again.unproved()) {
      keep_better(unconfirmed_, sm_, simplex_, again);
      prove(again);
      if (simplex_.status() != 0) return;
    }
    checked_ = again.holds();
    if (checked_) return;
    keep_better(unconfirmed_, sm_, simplex_, again);
    run_.log.linef("CLP's optimum fails the check on the model as given again (%s): cleaning it up from its basis",
                   failed_measures(again).c_str());
    solved_iterations_ = simplex_.numberIterations();
    clean_up(simplex_, again, p_, run_);
    if (simplex_.status() != 0) return;
    OptimumMeasure cleaned = optimum_measure(sm_, qp(), simplex_, false);
    if (cleaned.unproved()) {
      keep_better(unconfirmed_, sm_, simplex_, cleaned);
      prove(cleaned);
      if (simplex_.status() != 0) return;
    }
    checked_ = cleaned.holds();
    if (!checked_) {
      keep_better(unconfirmed_, sm_, simplex_, cleaned);
      run_.log.linef("The cleaned-up optimum fails the check too (%s)", failed_measures(cleaned).c_str());
    }
  }

  // An optimum that meets every check but the proof (lp_proof): CLP stopped
  // within its dual tolerance, absolute and on its scaled model, while a
  // multiplier still leaves the objective room to fall (a free column
  // nonbasic at -5e-8 with the optimum 6e7 units along it), or the point
  // breaks sides by what its multipliers price, or beyond the rounding of
  // their terms (LpProof::off). The primal simplex goes on
  // from its basis at a dual tolerance 1e-4 of lp_proof's `worst` (not below
  // 1e-12), and at a primal tolerance of 1e-9 where sides are broken, first
  // on CLP's scaled model and then, if that leaves it unproved, without
  // scaling; `m` is measured again after each run.
  void prove(OptimumMeasure& m) {
    constexpr double kFinest = 1e-12, kBrokenSides = 1e-9;
    for (int round = 0; round < 2 && m.unproved() && simplex_.status() == 0 && !run_.stopped_by(); ++round) {
      run_.log.linef("CLP's optimum is not proved (%s): going on by primal simplex from its basis",
                     failed_measures(m).c_str());
      solved_iterations_ = std::max(0, solved_iterations_) + simplex_.numberIterations();
      if (round == 1) simplex_.scaling(0);
      // CLP's primal simplex leaves a free column that is nonbasic at a
      // nonzero reduced cost where it is (it reports such dual
      // infeasibilities apart); marked superbasic it is priced in.
      for (int j = 0; j < sm_.num_cols(); ++j)
        if (simplex_.getColumnStatus(j) == ClpSimplex::isFree && simplex_.dualColumnSolution()[j] != 0)
          simplex_.setColumnStatus(j, ClpSimplex::superBasic);
      if (m.proof.worst > 0)
        simplex_.setDualTolerance(std::clamp(m.proof.worst / 1e4, kFinest, std::max(kFinest, simplex_.dualTolerance())));
      if (m.proof.broken || m.proof.off) simplex_.setPrimalTolerance(std::min(simplex_.primalTolerance(), kBrokenSides));
      if (run_.remaining() < COIN_DBL_MAX) simplex_.setMaximumWallSeconds(run_.remaining());
      simplex_.primal();
      run_.log.linef("Primal simplex at dual tolerance %.2g: %d iterations", simplex_.dualTolerance(),
                     simplex_.numberIterations());
      if (simplex_.status() != 0) return;
      m = optimum_measure(sm_, qp(), simplex_, false);
    }
  }

  void take_statistics(double t0, double t1) {
    RunStats& stats = out_.stats;
    stats.available = true;
    stats.ipm_iters = state_.ipm_iters;
    // CLP counts a barrier's iterations with its crossover's; a run solved
    // again counts the last run's alone, with its cleanup's.
    stats.spx_iters = ran_ == Algorithm::BarrierNoCrossover ? 0
                      : ran_ == Algorithm::Barrier ? std::max(0, simplex_.numberIterations() - state_.ipm_iters)
                                                   : simplex_.numberIterations() + std::max(0, solved_iterations_);
    stats.presolve_time = state_.presolve_end >= 0 ? state_.presolve_end - state_.presolve_start : 0.0;
    stats.solver_time = std::max(0.0, t1 - t0 - stats.presolve_time);
  }

  // The multipliers of CLP's point, in the model's sense.
  void take_duals() {
    const int n = sm_.num_cols(), m = sm_.num_rows();
    const double sense = sm_.sense;
    const double* x = simplex_.primalColumnSolution();
    const double* y = simplex_.dualRowSolution();
    const double* d = simplex_.dualColumnSolution();
    Solution& s = out_.solution;
    s.row_dual.resize(static_cast<size_t>(m));
    s.reduced_cost.resize(static_cast<size_t>(n));
    for (int i = 0; i < m; ++i) s.row_dual[static_cast<size_t>(i)] = sense * y[i];
    for (int j = 0; j < n; ++j) s.reduced_cost[static_cast<size_t>(j)] = sense * d[j];
    s.dual_obj = sense * min_dual_objective(sm_, x, y, d) + sm_.obj_const;
    s.has_dual = true;
  }

  void take_basis() {
    const int n = sm_.num_cols(), m = sm_.num_rows();
    Solution& s = out_.solution;
    s.col_basis.resize(static_cast<size_t>(n));
    s.row_basis.resize(static_cast<size_t>(m));
    for (int j = 0; j < n; ++j) s.col_basis[static_cast<size_t>(j)] = basis_code(simplex_.getColumnStatus(j));
    for (int i = 0; i < m; ++i) s.row_basis[static_cast<size_t>(i)] = basis_code(simplex_.getRowStatus(i));
    s.has_basis = true;
  }

  // The best point met that failed its check: SUB_OPTIMAL when it meets the
  // rows and bounds, with its multipliers when they fit it.
  void take_unconfirmed() {
    const int after = simplex_.status();
    const UnconfirmedPoint& u = *unconfirmed_;
    if ((after == 3 || after == 5) && !run_.stopped_by())
      run_.stop(run_.time_up() ? VLM_ERROR_ABORT_TIME_LIMIT : VLM_ERROR_ABORT_ITERATION_LIMIT);
    if (u.c.primal > kOptimumCheck) {
      run_.log.line("No point that meets the model as given: no verdict");
      return;
    }
    run_.log.line("The point meets the rows and bounds but its optimality is not confirmed: sub-optimal");
    const int n = sm_.num_cols(), m = sm_.num_rows();
    const double sense = sm_.sense;
    Solution& s = out_.solution;
    s.status = VLM_STATUS_SUB_OPTIMAL;
    s.sol_count = 1;
    set_primal(data_, u.x.data(), s);
    if (u.c.dual <= kOptimumCheck) {
      const std::vector<double> d = qp().reduced_gradient(u.x.data(), u.y.data());
      s.row_dual.resize(static_cast<size_t>(m));
      s.reduced_cost.resize(static_cast<size_t>(n));
      for (int i = 0; i < m; ++i) s.row_dual[static_cast<size_t>(i)] = sense * u.y[static_cast<size_t>(i)];
      for (int j = 0; j < n; ++j) s.reduced_cost[static_cast<size_t>(j)] = sense * d[static_cast<size_t>(j)];
      s.dual_obj = sense * min_dual_objective(sm_, u.x.data(), u.y.data(), d.data()) + sm_.obj_const;
      s.has_dual = true;
    }
  }

  // The answer from CLP's last status and the checks made on it.
  void take_verdict() {
    const double* x = simplex_.primalColumnSolution();
    Solution& s = out_.solution;
    switch (simplex_.status()) {
      case 0:
        s.status = VLM_STATUS_OPTIMAL;
        s.sol_count = 1;
        set_primal(data_, x, s);
        take_duals();
        if (ran_ != Algorithm::BarrierNoCrossover) take_basis();
        break;
      case 1: {
        // (A cleanup may end infeasible after the infeasibility was settled.)
        if (feasible_ == -2) decide_feasibility();
        if (feasible_ == 1) {  // the primal simplex contradicts the feasibility run
          out_.code = VLM_ERROR_SIMPLEX_NUMERIC;
          break;
        }
        if (feasible_ == -1) {  // neither a point nor a certificate
          take_no_optimum();
          break;
        }
        s.status = VLM_STATUS_INFEASIBLE;
        s.has_dual_ray = true;
        break;
      }
      case 2: take_unboundedness(); break;
      case 3:
      case 5: {
        if (!run_.stopped_by())
          run_.stop(run_.time_up() ? VLM_ERROR_ABORT_TIME_LIMIT : VLM_ERROR_ABORT_ITERATION_LIMIT);
        if (is_feasible(sm_, x, 1e-6, false, 0)) {
          s.status = VLM_STATUS_SUB_OPTIMAL;
          s.sol_count = 1;
          set_primal(data_, x, s);
        }
        break;
      }
      default:
        if (feasible_ == 0) {
          run_.log.line("CLP gave up, yet the model is proved infeasible");
          s.status = VLM_STATUS_INFEASIBLE;
          s.has_dual_ray = true;
          break;
        }
        out_.code = is_barrier(ran_) ? VLM_ERROR_INTERIOR_NUMERIC : VLM_ERROR_SIMPLEX_NUMERIC;
        break;
    }
  }

  // Unbounded once a point meets the model as given (CLP's own count of
  // infeasibilities has been seen to be zero on an infeasible model) and a
  // direction of the recession cone along which the objective falls is
  // found and checked (CLP's status is no proof, nor its ray: on a simple
  // model it was (5e10, 1)).
  void take_unboundedness() {
    Solution& s = out_.solution;
    const int feasible =
        is_feasible(sm_, simplex_.primalColumnSolution(), 1e-6, false, 0) ? 1 : has_feasible_point(sm_, run_);
    const int direction = feasible == 1 ? improving_direction(sm_, run_) : -1;
    if (feasible == 1 && direction != 1) {
      run_.log.line(direction == 0 ? "CLP called an LP with an optimum unbounded: no verdict"
                                   : "No direction of the LP's unboundedness was found: no verdict");
    } else if (feasible == 1) {
      s.status = VLM_STATUS_UNBOUNDED;
      s.has_primal_ray = true;  // the checked direction
    } else if (feasible == 0) {
      s.status = VLM_STATUS_INFEASIBLE;
      s.has_dual_ray = true;
    } else {
      take_no_optimum();
    }
  }

  // Feasibility undecided (the run stopped, or CLP gave up on the elastic
  // problem): INF_OR_UBD stands on a checked direction along which the
  // objective falls (improving_direction), which leaves the model no
  // optimum whether it has a point or not; without one there is no verdict
  // (an LP scaled by 2^+-30 whose optimum is 13 was called INF_OR_UBD).
  void take_no_optimum() {
    if (run_.stopped_by()) return;
    if (improving_direction(sm_, run_) == 1)
      out_.solution.status = VLM_STATUS_INF_OR_UBD;
    else if (!run_.stopped_by())
      run_.log.line("Neither a point nor a certificate of infeasibility or unboundedness was found: no verdict");
  }

  const ModelData& data_;
  const SolverModel& sm_;
  const StartBasis* start_;  // null or the model's starting basis
  bool from_basis_ = false;  // the first run starts from it
  RunControl& run_;
  const ParamValues& p_;
  const bool long_lines_;
  const Algorithm algorithm_;  // the method asked for
  Algorithm ran_;              // the method of the last run
  ClpRunState state_;
  LpMessageHandler messages_;
  std::optional<QpData> qp_data_;
  ClpSimplex simplex_;
  ClpRunHandler handler_;
  bool checked_ = false;  // CLP's optimum holds on the model as given
  int feasible_ = -2;     // -2 not asked, 0 proved infeasible, else has_feasible_point's answer
  std::optional<UnconfirmedPoint> unconfirmed_;
  int solved_iterations_ = -1;  // the iterations of the run cleaned up, -1 without a cleanup
  RunOutcome out_;
};

}  // namespace

namespace {

// Whether an answer of CLP's road is a verdict: an optimum, an
// infeasibility or an unboundedness, or the run's stop.
bool is_verdict(const RunOutcome& out, const RunControl& run) {
  const int status = out.solution.status;
  return run.stopped_by() ||
         (out.code == VLM_OKAY &&
          (status == VLM_STATUS_OPTIMAL || status == VLM_STATUS_INFEASIBLE || status == VLM_STATUS_UNBOUNDED));
}

// Whether `out` is an optimum whose point and multipliers lp_proof proves
// on `sm` (whose columns must be the model's own).
bool proved_optimum(const ModelData& data, const SolverModel& sm, const RunOutcome& out) {
  const Solution& s = out.solution;
  const std::int64_t n = sm.num_cols(), m = sm.num_rows();
  if (out.code != VLM_OKAY || s.status != VLM_STATUS_OPTIMAL || !s.has_dual || sm.has_quad() ||
      static_cast<std::int64_t>(data.cols.size()) != n || static_cast<std::int64_t>(s.x.size()) != n ||
      static_cast<std::int64_t>(s.row_dual.size()) != m)
    return false;
  std::vector<double> y(s.row_dual.size());
  for (size_t i = 0; i < y.size(); ++i) y[i] = sm.sense * s.row_dual[i];
  const QpData qp = QpData::from_model(sm);
  const LpProof proof = lp_proof(qp, s.x.data(), y.data());
  return proof.gap <= kOptimumCheck && !proof.off && check_qp_point(qp, s.x.data(), y.data()).primal <= kOptimumCheck;
}

// Rows and columns scaled by powers of two (exact, barring overflow and
// subnormals, which are refused): row i by 2^row[i], column j's values by
// 2^col[j] (x_j = 2^col[j] x'_j), each the negated middle of the exponents
// of its entries after the other side's scaling, over a few passes
// (geometric scaling rounded to powers of two).
struct PowerScaling {
  std::vector<int> row, col;

  explicit PowerScaling(const SolverModel& sm)
      : row(static_cast<size_t>(sm.num_rows()), 0), col(static_cast<size_t>(sm.num_cols()), 0) {
    constexpr int kPasses = 4;
    const size_t m = row.size(), n = col.size();
    std::vector<int> lo(m), hi(m);
    for (int pass = 0; pass < kPasses; ++pass) {
      std::fill(lo.begin(), lo.end(), INT32_MAX);
      std::fill(hi.begin(), hi.end(), INT32_MIN);
      for (size_t j = 0; j < n; ++j)
        for_entries(sm, j, [&](size_t i, int e) {
          lo[i] = std::min(lo[i], e + col[j]);
          hi[i] = std::max(hi[i], e + col[j]);
        });
      for (size_t i = 0; i < m; ++i) row[i] = lo[i] <= hi[i] ? -middle(lo[i], hi[i]) : 0;
      for (size_t j = 0; j < n; ++j) {
        int clo = INT32_MAX, chi = INT32_MIN;
        for_entries(sm, j, [&](size_t i, int e) {
          clo = std::min(clo, e + row[i]);
          chi = std::max(chi, e + row[i]);
        });
        col[j] = clo <= chi ? -middle(clo, chi) : 0;
      }
    }
  }

  // The scaled model; false where a value would not be exact.
  bool apply(const SolverModel& sm, SolverModel& scaled) const {
    scaled = sm;
    bool exact = true;
    const auto put = [&exact](double& v, int k) {
      if (std::fabs(v) >= COIN_DBL_MAX || v == 0.0) return;
      const double w = std::ldexp(v, k);
      exact = exact && std::isfinite(w) && std::fabs(w) >= DBL_MIN && std::ldexp(w, -k) == v;
      v = w;
    };
    for (size_t j = 0; j < col.size(); ++j) {
      put(scaled.col_lb[j], -col[j]);
      put(scaled.col_ub[j], -col[j]);
      put(scaled.obj[j], col[j]);
      for (int e = sm.col_start[j]; e < sm.col_start[j + 1]; ++e) {
        const size_t i = static_cast<size_t>(sm.row_index[static_cast<size_t>(e)]);
        put(scaled.value[static_cast<size_t>(e)], row[i] + col[j]);
      }
    }
    for (size_t i = 0; i < row.size(); ++i) {
      put(scaled.row_lb[i], row[i]);
      put(scaled.row_ub[i], row[i]);
    }
    return exact;
  }

 private:
  // Binary exponent of each nonzero entry of column j, with its row.
  template <class F>
  static void for_entries(const SolverModel& sm, size_t j, F f) {
    for (int e = sm.col_start[j]; e < sm.col_start[j + 1]; ++e) {
      const double a = sm.value[static_cast<size_t>(e)];
      if (a != 0.0) f(static_cast<size_t>(sm.row_index[static_cast<size_t>(e)]), std::ilogb(a));
    }
  }
  static int middle(int lo, int hi) { return static_cast<int>(std::floor((static_cast<double>(lo) + hi) / 2)); }
};

// The LP solved on its rows and columns scaled by powers of two, its optimum
// mapped back exactly (x_j = 2^col[j] x'_j, y_i = 2^row[i] y'_i, d_j =
// 2^-col[j] d'_j) and taken only where lp_proof proves it on the model as
// given. CLP's own scaling is not exact, and on rows and columns scaled by
// 2^+-30 its runs, checked on the model as given, all failed (an LP whose
// optimum is 13 was left without a verdict).
std::optional<RunOutcome> solve_rescaled(const ModelData& data, const SolverModel& sm, RunControl& run) {
  const PowerScaling scaling(sm);
  SolverModel scaled;
  if (!scaling.apply(sm, scaled)) return std::nullopt;
  run.log.line("Solving the LP again on its rows and columns scaled by powers of two");
  RunOutcome out = LpRun(data, scaled, run, has_long_line(scaled), nullptr).solve();
  const Solution& r = out.solution;
  const size_t n = static_cast<size_t>(sm.num_cols()), m = static_cast<size_t>(sm.num_rows());
  if (out.code != VLM_OKAY || r.status != VLM_STATUS_OPTIMAL || !r.has_dual || r.x.size() != n ||
      r.row_dual.size() != m || r.reduced_cost.size() != n)
    return std::nullopt;
  std::vector<double> x(n), y(m), d(n);
  for (size_t j = 0; j < n; ++j) {
    x[j] = std::ldexp(r.x[j], scaling.col[j]);
    d[j] = std::ldexp(sm.sense * r.reduced_cost[j], -scaling.col[j]);
  }
  for (size_t i = 0; i < m; ++i) y[i] = std::ldexp(sm.sense * r.row_dual[i], scaling.row[i]);
  RunOutcome mapped;
  mapped.stats = out.stats;
  Solution& s = mapped.solution;
  s.status = VLM_STATUS_OPTIMAL;
  s.sol_count = 1;
  set_primal(data, x.data(), s);
  s.row_dual.resize(m);
  s.reduced_cost.resize(n);
  for (size_t i = 0; i < m; ++i) s.row_dual[i] = sm.sense * y[i];
  for (size_t j = 0; j < n; ++j) s.reduced_cost[j] = sm.sense * d[j];
  s.dual_obj = sm.sense * min_dual_objective(sm, x.data(), y.data(), d.data()) + sm.obj_const;
  s.has_dual = true;
  s.col_basis = r.col_basis;
  s.row_basis = r.row_basis;
  s.has_basis = r.has_basis;
  if (!proved_optimum(data, sm, mapped)) {
    run.log.line("The rescaled LP's optimum is not proved on the model as given");
    return std::nullopt;
  }
  return mapped;
}

}  // namespace

RunOutcome solve_with_clp(const ModelData& data, const SolverModel& sm, RunControl& run, const StartBasis* start) {
  const ParamValues& p = run.params;
  // On rows or columns of more than kLongLine entries, CLP's presolve and
  // factorisation take time that grows with the square of their length
  // between two polls of the run's limits, and its barrier's normal
  // equations hold a dense block for each long column: the library's own
  // interior point method (its augmented system keeps such lines last in
  // the order) solves the model unless a simplex method was asked for,
  // which then runs without CLP's presolve.
  const bool long_lines = has_long_line(sm);
  if (long_lines && p.get_int(kMethod) != 0 && p.get_int(kMethod) != 1) {
    run.log.linef("Rows or columns of more than %lld entries: solving by the interior point method",
                  static_cast<long long>(kLongLine));
    return solve_qp(data, sm, run);
  }
  RunOutcome out = LpRun(data, sm, run, long_lines, start).solve();
  if (is_verdict(out, run)) return out;
  // CLP gave no verdict (its points failed the checks, or it could not tell
  // feasibility): the primal simplex from the start (the dual simplex where
  // the primal was asked for), and then the library's interior point method
  // solve the model again; an optimum of either is taken where lp_proof
  // proves it, and otherwise CLP's first answer stands. (Entries of 1e-13
  // beside entries of 1 have left the barrier and the dual simplex without
  // an answer on LPs the primal simplex solves, and the primal simplex has
  // called a far vertex infeasible; the interior point method's own
  // verdicts, checked to tolerances of their own, have been wrong on rows
  // and columns scaled by 2^+-30.)
  auto take = [&](RunOutcome& again) {
    again.stats.spx_iters += out.stats.spx_iters;
    again.stats.ipm_iters += out.stats.ipm_iters;
    again.stats.solver_time += out.stats.solver_time;
    return std::move(again);
  };
  {
    const Algorithm other = choose_algorithm(p) == Algorithm::Primal ? Algorithm::Dual : Algorithm::Primal;
    run.log.linef("CLP gives no verdict: solving again by %s from the start", algorithm_name(other));
    RunOutcome again = LpRun(data, sm, run, long_lines, nullptr, other).solve();
    if (!run.stopped_by() && proved_optimum(data, sm, again)) return take(again);
    out.stats.spx_iters += again.stats.spx_iters;
  }
  if (run.stopped_by()) return out;
  run.log.line("CLP gives no verdict: solving again by the interior point method");
  RunOutcome again = solve_qp(data, sm, run);
  if (!run.stopped_by() && proved_optimum(data, sm, again)) return take(again);
  out.stats.ipm_iters += again.stats.ipm_iters;
  if (run.stopped_by()) return out;
  if (std::optional<RunOutcome> rescaled = solve_rescaled(data, sm, run)) return take(*rescaled);
  run.log.line("No optimum proved: CLP's answer stands");
  return out;
}

}  // namespace velmor
