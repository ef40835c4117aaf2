// CLP's side of the solvers: loading a model, its parameters and run limits, the feasibility
// and direction LPs, and the tests of a point on the solver form.
#include "lp/clp_model.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <ClpDualRowDantzig.hpp>
#include <ClpDualRowSteepest.hpp>
#include <ClpLinearObjective.hpp>
#include <ClpPrimalColumnDantzig.hpp>
#include <ClpPrimalColumnSteepest.hpp>
#include <ClpSolve.hpp>
#include <CoinFinite.hpp>

#include "solve/point_check.hpp"

namespace velmor {

void drop_quadratic_objective(ClpSimplex& simplex) {
  ClpLinearObjective linear(simplex.objective(), simplex.numberColumns());
  simplex.setObjective(&linear);
}

void load_clp(const SolverModel& sm, ClpSimplex& simplex, bool with_objective) {
  const int n = sm.num_cols(), m = sm.num_rows();
  // CLP reads a null objective as zero.
  simplex.loadProblem(n, m, sm.col_start.data(), sm.row_index.data(), sm.value.data(), sm.col_lb.data(),
                      sm.col_ub.data(), with_objective ? sm.obj.data() : nullptr, sm.row_lb.data(),
                      sm.row_ub.data());
  if (with_objective && sm.has_quad())
    simplex.loadQuadraticObjective(n, sm.h_start.data(), sm.h_index.data(), sm.h_value.data());
  simplex.setOptimizationDirection(1.0);
}

void apply_simplex_params(const ParamValues& params, ClpSimplex& simplex) {
  simplex.setPrimalTolerance(params.get(kSpxPrimalTolerance));
  simplex.setDualTolerance(params.get(kSpxDualTolerance));
  simplex.setMaximumIterations(params.get_int(kSpxMaxIterations));
  // -1 leaves CLP's choice; 0 Dantzig, 1 partial, 2 devex, 3 steepest edge.
  switch (params.get_int(kSpxPrimalPricing)) {
    case 0: {
      ClpPrimalColumnDantzig p;
      simplex.setPrimalColumnPivotAlgorithm(p);
      break;
    }
    case 1: {
      ClpPrimalColumnSteepest p(4);
      simplex.setPrimalColumnPivotAlgorithm(p);
      break;
    }
    case 2: {
      ClpPrimalColumnSteepest p(0);
      simplex.setPrimalColumnPivotAlgorithm(p);
      break;
    }
    case 3: {
      ClpPrimalColumnSteepest p(1);
      simplex.setPrimalColumnPivotAlgorithm(p);
      break;
    }
    default: break;
  }
  switch (params.get_int(kSpxDualPricing)) {
    case 0: {
      ClpDualRowDantzig p;
      simplex.setDualRowPivotAlgorithm(p);
      break;
    }
    case 1: {
      ClpDualRowSteepest p(2);
      simplex.setDualRowPivotAlgorithm(p);
      break;
    }
    case 2: {
      ClpDualRowSteepest p(0);
      simplex.setDualRowPivotAlgorithm(p);
      break;
    }
    case 3: {
      ClpDualRowSteepest p(1);
      simplex.setDualRowPivotAlgorithm(p);
      break;
    }
    default: break;
  }
}

int ClpRunHandler::event(Event which) {
  RunControl& run = *state_->run;
  switch (which) {
    case presolveStart:
      state_->presolve_start = run.elapsed();
      return -1;
    case presolveBeforeSolve:
      if (state_->presolve_start >= 0) state_->presolve_end = run.elapsed();
      return -1;
    case presolveAfterFirstSolve:
      // After a barrier that ran off, CLP cleans up the postsolved point by
      // a simplex run from it (values of 1e14 and more), which has ended the
      // process in an assertion of its dual simplex (resetFakeBounds). The
      // run starts from a slack basis instead and stops at its first
      // iteration; the model is then solved again from the start
      // (clp_solver.cpp).
      if (state_->diverged && model_) model_->allSlackBasis(true);
      return -1;
    case endOfIteration:
      if (!model_) {  // the barrier's copy of the handler
        if (++state_->ipm_iters >= state_->ipm_limit) {
          run.stop(VLM_ERROR_ABORT_ITERATION_LIMIT);
          return 0;
        }
      }
      return run.should_stop() || state_->diverged ? 0 : -1;
    default:
      return -1;
  }
}

namespace {

// Whether a value of the simplex's point (columns and rows) is beyond
// QuadraticGuard::kRunaway or not a number.
bool runs_off(ClpSimplex* model) {
  const double* s = model->solutionRegion();
  if (!s) return false;
  const int n = model->numberColumns() + model->numberRows();
  for (int i = 0; i < n; ++i)
    if (!(std::fabs(s[i]) <= QuadraticGuard::kRunaway)) return true;
  return false;
}

}  // namespace

double GuardedQuadraticObjective::reducedGradient(ClpSimplex* model, double* region, bool use_feasible_costs) {
  QuadraticGuard& g = *guard_;
  if (model->numberIterations() != g.last_iterations) {
    g.last_iterations = model->numberIterations();
    g.idle_calls = 0;
  }
  ++g.idle_calls;
  // A stop takes effect only once the run has called here a few times
  // without an iteration: CLP's start-up calls here too and asserts that
  // nothing changed its status (the event handler stops iterating runs).
  if (g.idle_calls > QuadraticGuard::kStartupCalls && g.run && g.run->should_stop()) {
    model->setProblemStatus(5);
  } else if (g.idle_calls > QuadraticGuard::kIdleCalls || runs_off(model)) {
    g.tripped = true;
    model->setProblemStatus(3);
  }
  return ClpQuadraticObjective::reducedGradient(model, region, use_feasible_costs);
}

ClpObjective* GuardedQuadraticObjective::subsetClone(int number_columns, const int* which_columns) const {
  std::unique_ptr<ClpObjective> plain(ClpQuadraticObjective::subsetClone(number_columns, which_columns));
  return new GuardedQuadraticObjective(static_cast<const ClpQuadraticObjective&>(*plain), guard_);
}

void guard_quadratic_objective(ClpSimplex& simplex, QuadraticGuard* guard) {
  auto* quadratic = dynamic_cast<ClpQuadraticObjective*>(simplex.objectiveAsObject());
  if (!quadratic) return;
  GuardedQuadraticObjective guarded(*quadratic, guard);
  simplex.setObjective(&guarded);
}

namespace {

// A pair of finite bounds, or of row sides, with the lower one above the
// upper beyond the tolerance is a contradiction of its own.
bool crossed(double lb, double ub, double tol) {
  return lb > -COIN_DBL_MAX && ub < COIN_DBL_MAX && lb - ub > tol * std::max({1.0, std::fabs(lb), std::fabs(ub)});
}

}  // namespace

bool has_long_line(const SolverModel& sm) {
  const std::int64_t n = sm.num_cols(), m = sm.num_rows();
  std::vector<std::int64_t> row_length(static_cast<size_t>(m), 0);
  for (std::int64_t j = 0; j < n; ++j) {
    const std::int64_t begin = sm.col_start[static_cast<size_t>(j)], end = sm.col_start[static_cast<size_t>(j) + 1];
    if (end - begin > kLongLine) return true;
    for (std::int64_t k = begin; k < end; ++k)
      if (++row_length[static_cast<size_t>(sm.row_index[static_cast<size_t>(k)])] > kLongLine) return true;
  }
  return false;
}

void primal_solve_under(const SolverModel& sm, RunControl& run, ClpSimplex& simplex) {
  if (run.remaining() < COIN_DBL_MAX) simplex.setMaximumWallSeconds(run.remaining());
  ClpRunState state{&run};
  ClpRunHandler handler(&state);
  simplex.passInEventHandler(&handler);
  ClpSolve options;
  options.setSpecialOption(2, 1);  // no SIGINT handler
  options.setSolveType(ClpSolve::usePrimal);
  options.setPresolveType(has_long_line(sm) ? ClpSolve::presolveOff : ClpSolve::presolveOn);
  simplex.initialSolve(options);
}

int has_feasible_point(const SolverModel& sm, RunControl& run) {
  constexpr double kTolerance = 1e-6;
  const int n = sm.num_cols(), m = sm.num_rows();
  for (int j = 0; j < n; ++j)
    if (crossed(sm.col_lb[static_cast<size_t>(j)], sm.col_ub[static_cast<size_t>(j)], kTolerance)) return 0;
  for (int i = 0; i < m; ++i)
    if (crossed(sm.row_lb[static_cast<size_t>(i)], sm.row_ub[static_cast<size_t>(i)], kTolerance)) return 0;
  ClpSimplex simplex;
  simplex.setLogLevel(0);
  load_clp(sm, simplex, false);
  // The elastic columns: +1 in a row with a lower side, -1 with an upper side.
  std::vector<CoinBigIndex> start(1, 0);
  std::vector<int> index;
  std::vector<double> value;
  auto add = [&](int row, double a) {
    index.push_back(row);
    value.push_back(a);
    start.push_back(static_cast<CoinBigIndex>(index.size()));
  };
  for (int i = 0; i < m; ++i) {
    if (sm.row_lb[static_cast<size_t>(i)] > -COIN_DBL_MAX) add(i, 1.0);
    if (sm.row_ub[static_cast<size_t>(i)] < COIN_DBL_MAX) add(i, -1.0);
  }
  const int elastic = static_cast<int>(index.size());
  const std::vector<double> lower(index.size(), 0.0), upper(index.size(), COIN_DBL_MAX), cost(index.size(), 1.0);
  simplex.addColumns(elastic, lower.data(), upper.data(), cost.data(), start.data(), index.data(), value.data());
  primal_solve_under(sm, run, simplex);
  // Whatever CLP's status, only the evidence counts.
  if (is_feasible(sm, simplex.primalColumnSolution(), kTolerance, false, 0)) return 1;
  const double* y = simplex.dualRowSolution();
  if (is_infeasibility_certificate(QpData::from_model(sm), std::vector<double>(y, y + m))) return 0;
  return -1;
}

int improving_direction(const SolverModel& sm, RunControl& run, std::vector<double>* ray) {
  // The relaxation's own columns and rows (its objective linear), each side
  // at infinity left open and each finite one at 0, the columns within
  // [-1, 1].
  ModelData dir = linear_model_of(sm);
  const int n = sm.num_cols(), m = sm.num_rows();
  const auto infinite = [](double v) { return std::fabs(v) >= COIN_DBL_MAX; };
  for (int j = 0; j < n; ++j) {
    const size_t k = static_cast<size_t>(j);
    dir.cols.lb[k] = infinite(sm.col_lb[k]) ? -1.0 : 0.0;
    dir.cols.ub[k] = infinite(sm.col_ub[k]) ? 1.0 : 0.0;
  }
  for (int i = 0; i < m; ++i) {
    const size_t k = static_cast<size_t>(i);
    dir.rows.lb[k] = infinite(sm.row_lb[k]) ? -VLM_INFINITY : 0.0;
    dir.rows.ub[k] = infinite(sm.row_ub[k]) ? VLM_INFINITY : 0.0;
  }
  const QpData qp = QpData::from_model(sm);
  const auto solved = [&](const ModelData& lp_model) {
    const SolverModel dsm = build_solver_model(lp_model, run.params);
    const RunOutcome lp = solve_with_clp(lp_model, dsm, run);
    if (lp.code != VLM_OKAY || lp.solution.status != VLM_STATUS_OPTIMAL) return -1;
    const std::vector<double>& d = lp.solution.x;
    if (is_unbounded_direction(qp, d)) {
      if (!direction_holds_to_rounding(qp, d)) return -1;
      if (ray) *ray = d;
      return 1;
    }
    return lp.solution.primal_obj > -1e-9 ? 0 : -1;
  };
  if (!sm.has_quad()) return solved(dir);
  // A convex quadratic part falls without bound only along directions d
  // with d'Hd = 0, that is Hd = 0: a row of H each (from its upper
  // triangle), as it stands and each row scaled by a power of two to a
  // largest entry near 1 (CLP's absolute tolerance then holds it as tightly
  // on every row). Each has certified directions the other missed on rows
  // and columns scaled by powers of two; 0 only where both find none.
  std::vector<SparseVector> h(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j)
    for (int e = sm.h_start[static_cast<size_t>(j)]; e < sm.h_start[static_cast<size_t>(j) + 1]; ++e) {
      const int r = sm.h_index[static_cast<size_t>(e)];
      const double v = sm.h_value[static_cast<size_t>(e)];
      h[static_cast<size_t>(r)].push_back({j, v});
      if (r != j) h[static_cast<size_t>(j)].push_back({r, v});
    }
  for (SparseVector& row : h)
    std::sort(row.begin(), row.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
  int found = 0;
  for (bool scaled : {false, true}) {
    ModelData flat = dir;
    for (SparseVector row : h) {
      double largest = 0;
      for (const Entry& e : row) largest = std::max(largest, std::fabs(e.value));
      if (largest == 0) continue;
      if (scaled)
        for (Entry& e : row) e.value = std::ldexp(e.value, -std::ilogb(largest));
      flat.rows.lin.push_back(std::move(row));
      flat.rows.lb.push_back(0.0);
      flat.rows.ub.push_back(0.0);
      flat.rows.psd.emplace_back();
      flat.rows.is_psd.push_back(0);
    }
    const int r = solved(flat);
    if (r == 1) return 1;
    if (r < 0) found = -1;
  }
  return found;
}

ModelData linear_model_of(const SolverModel& sm) {
  ModelData lp = model_of(sm);
  lp.quad.clear();
  std::fill(lp.cols.type.begin(), lp.cols.type.end(), VLM_CONTINUOUS);
  return lp;
}

RunOutcome relaxation_by_lp_road(const ModelData& data, const SolverModel& sm, RunControl& run) {
  if (data.cols.size() == sm.num_cols()) return solve_with_clp(data, sm, run);
  const ModelData lp = linear_model_of(sm);
  return solve_with_clp(lp, build_solver_model(lp, run.params), run);
}

double proved_relaxation(const ModelData& data, const SolverModel& sm, RunControl& run, std::vector<double>& x) {
  RunOutcome lp = relaxation_by_lp_road(data, sm, run);
  Solution& r = lp.solution;
  if (lp.code != VLM_OKAY || r.status != VLM_STATUS_OPTIMAL || !r.has_primal ||
      static_cast<int>(r.x.size()) != sm.num_cols())
    return -COIN_DBL_MAX;
  x = std::move(r.x);
  return sm.min_objective(x.data());
}

bool direction_holds_to_rounding(const QpData& qp, const std::vector<double>& d_in) {
  constexpr double kRelative = 1e-9;
  // Entries within the certificate's own tolerance of |d| are its noise
  // (a component of 1e-8 along a bounded column with a curvature of its
  // own), left out here.
  constexpr double kNoise = 1e-7;
  const size_t n = static_cast<size_t>(qp.n), m = static_cast<size_t>(qp.m);
  const double scale = norm_inf(d_in);
  if (d_in.size() != n || !(scale > 0) || !std::isfinite(scale)) return false;
  std::vector<double> d(n);
  for (size_t j = 0; j < n; ++j) d[j] = std::fabs(d_in[j]) <= kNoise * scale ? 0.0 : d_in[j] / scale;
  double cd = 0, cd_terms = 0;
  for (size_t j = 0; j < n; ++j) {
    cd += qp.c[j] * d[j];
    cd_terms += std::fabs(qp.c[j] * d[j]);
    if ((finite_bound(qp.col_lb[j]) && d[j] < 0) || (finite_bound(qp.col_ub[j]) && d[j] > 0)) return false;
  }
  if (!(cd < -kRelative * cd_terms)) return false;
  std::vector<double> ad(m, 0.0), ad_terms(m, 0.0);
  for (size_t j = 0; j < n; ++j)
    for (int k = qp.a_start[j]; k < qp.a_start[j + 1]; ++k) {
      const size_t i = static_cast<size_t>(qp.a_index[static_cast<size_t>(k)]);
      ad[i] += qp.a_value[static_cast<size_t>(k)] * d[j];
      ad_terms[i] += std::fabs(qp.a_value[static_cast<size_t>(k)] * d[j]);
    }
  for (size_t i = 0; i < m; ++i) {
    const double tol = kRelative * ad_terms[i];
    if ((finite_bound(qp.row_lb[i]) && ad[i] < -tol) || (finite_bound(qp.row_ub[i]) && ad[i] > tol)) return false;
  }
  // d'Hd and the sum of |d_i h_ij d_j| over the triangle's entries.
  double dhd = 0, dhd_terms = 0;
  for (size_t j = 0; j + 1 < qp.h_start.size(); ++j)
    for (int k = qp.h_start[j]; k < qp.h_start[j + 1]; ++k) {
      const size_t i = static_cast<size_t>(qp.h_index[static_cast<size_t>(k)]);
      const double t = (i == j ? 1.0 : 2.0) * qp.h_value[static_cast<size_t>(k)] * d[i] * d[j];
      dhd += t;
      dhd_terms += std::fabs(t);
    }
  return dhd <= kRelative * dhd_terms;
}

int basis_code(ClpSimplex::Status status) {
  switch (status) {
    case ClpSimplex::basic: return VLM_BASIS_BASIC;
    case ClpSimplex::atLowerBound: return VLM_BASIS_LOWER;
    case ClpSimplex::atUpperBound: return VLM_BASIS_UPPER;
    case ClpSimplex::isFixed: return VLM_BASIS_FIXED;
    default: return VLM_BASIS_SUPERBASIC;  // free or superbasic
  }
}

namespace {

// The CLP status of a basis code for a column or row within [lb, ub]: a
// nonbasic one at its upper bound when the code says so and that bound is
// finite, else at its lower bound when that one is, else free.
ClpSimplex::Status clp_status(int code, double lb, double ub) {
  const bool lower = lb > -COIN_DBL_MAX, upper = ub < COIN_DBL_MAX;
  if (code == VLM_BASIS_BASIC) return ClpSimplex::basic;
  if (upper && (code == VLM_BASIS_UPPER || !lower)) return ClpSimplex::atUpperBound;
  return lower ? ClpSimplex::atLowerBound : ClpSimplex::isFree;
}

}  // namespace

void set_start_basis(const SolverModel& sm, const StartBasis& basis, ClpSimplex& simplex) {
  simplex.createStatus();
  for (int j = 0; j < sm.num_cols(); ++j) {
    const size_t k = static_cast<size_t>(j);
    simplex.setColumnStatus(j, clp_status(basis.cols[k], sm.col_lb[k], sm.col_ub[k]));
  }
  for (int i = 0; i < sm.num_rows(); ++i) {
    const size_t k = static_cast<size_t>(i);
    simplex.setRowStatus(i, clp_status(basis.rows[k], sm.row_lb[k], sm.row_ub[k]));
  }
}

namespace {

bool within(double v, double lb, double ub, double tol) {
  if (lb > -COIN_DBL_MAX && v < lb - tol * std::max(1.0, std::fabs(lb))) return false;
  if (ub < COIN_DBL_MAX && v > ub + tol * std::max(1.0, std::fabs(ub))) return false;
  return true;
}

std::vector<double> activities(const SolverModel& sm, const double* x) {
  std::vector<double> a(static_cast<size_t>(sm.num_rows()), 0.0);
  for (int j = 0; j < sm.num_cols(); ++j) {
    if (x[j] == 0) continue;
    for (int k = sm.col_start[static_cast<size_t>(j)]; k < sm.col_start[static_cast<size_t>(j) + 1]; ++k)
      a[static_cast<size_t>(sm.row_index[static_cast<size_t>(k)])] += sm.value[static_cast<size_t>(k)] * x[j];
  }
  return a;
}

}  // namespace

bool is_feasible(const SolverModel& sm, const double* x, double tol, bool integral, double int_tol) {
  for (int j = 0; j < sm.num_cols(); ++j) {
    const size_t k = static_cast<size_t>(j);
    if (!std::isfinite(x[j]) || !within(x[j], sm.col_lb[k], sm.col_ub[k], tol)) return false;
    if (integral && sm.is_int[k] && std::fabs(x[j] - std::round(x[j])) > int_tol) return false;
  }
  const std::vector<double> a = activities(sm, x);
  for (int i = 0; i < sm.num_rows(); ++i) {
    const size_t k = static_cast<size_t>(i);
    if (!within(a[k], sm.row_lb[k], sm.row_ub[k], tol)) return false;
  }
  if (integral) {
    for (const SolverSos& s : sm.sos) {
      int first = -1, last = -1;
      for (size_t k = 0; k < s.members.size(); ++k)
        if (std::fabs(x[s.members[k]]) > int_tol) {
          if (first < 0) first = static_cast<int>(k);
          last = static_cast<int>(k);
        }
      if (first >= 0 && last - first + 1 > s.type) return false;
    }
  }
  return true;
}

namespace {

// lp_proof of the multipliers y, whose largest magnitude is y_max.
LpProof proof_of(const QpData& qp, const double* x, const double* y, double y_max) {
  LpProof r;
  const size_t n = static_cast<size_t>(qp.n), m = static_cast<size_t>(qp.m);
  std::vector<double> act(m, 0.0), act_terms(m, 0.0);
  double cx = 0, loss = 0;
  bool endless = false;
  struct Term {
    double mult, room;  // room < 0: the side is broken
  };
  std::vector<Term> terms;
  // The multiplier `mult` of a column or a row at v within [l, u], v
  // computed to `v_rounding`; a side it leaves unpriced broken by more than
  // `off_by` sets `off`.
  auto travel = [&](double mult, double rounding, double v, double v_rounding, double l, double u,
                    double off_by) {
    if (std::fabs(mult) <= rounding && ((finite_bound(l) && l - v > off_by) || (finite_bound(u) && v - u > off_by)))
      r.off = true;
    if (std::fabs(mult) <= rounding) return;
    const double side = mult > 0 ? l : u;
    if (!finite_bound(side)) {
      endless = true;
      r.worst = std::max(r.worst, std::fabs(mult));
      return;
    }
    const double room = mult > 0 ? v - side : side - v;
    if (room > 0 || -room > v_rounding) {
      loss += std::fabs(mult) * std::fabs(room);
      terms.push_back({std::fabs(mult), room});
    }
  };
  std::vector<double> d(n);
  std::vector<double> d_terms(n);
  for (size_t j = 0; j < n; ++j) {
    double aty = 0, terms = std::fabs(qp.c[j]);
    for (int k = qp.a_start[j]; k < qp.a_start[j + 1]; ++k) {
      const size_t i = static_cast<size_t>(qp.a_index[static_cast<size_t>(k)]);
      const double a = qp.a_value[static_cast<size_t>(k)];
      act[i] += a * x[j];
      act_terms[i] += std::fabs(a * x[j]);
      aty += a * y[i];
      terms += std::fabs(a * y[i]);
    }
    cx += qp.c[j] * x[j];
    d[j] = qp.c[j] - aty;
    d_terms[j] = terms;
  }
  for (size_t j = 0; j < n; ++j) {
    const double bound = std::max(finite_bound(qp.col_lb[j]) ? std::fabs(qp.col_lb[j]) : 0.0,
                                  finite_bound(qp.col_ub[j]) ? std::fabs(qp.col_ub[j]) : 0.0);
    travel(d[j], kProofRounding * d_terms[j], x[j], kProofRounding * bound, qp.col_lb[j], qp.col_ub[j],
           kOffSides * std::max(1.0, bound));
  }
  for (size_t i = 0; i < m; ++i)
    travel(y[i], kProofRounding * y_max, act[i], kProofRounding * act_terms[i], qp.row_lb[i], qp.row_ub[i],
           kOffSides * std::max(1.0, act_terms[i]));
  r.gap = endless ? 1e300 : loss / std::max(1.0, std::fabs(cx));
  if (!endless) {
    // The terms of a thousandth of a millionth of the objective or more.
    const double significant = 1e-9 * std::max(1.0, std::fabs(cx));
    r.worst = 0;
    for (const Term& t : terms) {
      if (t.mult * std::fabs(t.room) < significant) continue;
      if (t.room > 0) r.worst = r.worst > 0 ? std::min(r.worst, t.mult) : t.mult;
      r.broken = r.broken || t.room < 0;
    }
  }
  return r;
}

}  // namespace

LpProof lp_proof(const QpData& qp, const double* x, const double* y) {
  const size_t n = static_cast<size_t>(qp.n), m = static_cast<size_t>(qp.m);
  for (size_t j = 0; j < n; ++j)
    if (!std::isfinite(x[j])) return LpProof();
  double y_max = 0;
  for (size_t i = 0; i < m; ++i) {
    if (!std::isfinite(y[i])) return LpProof();
    y_max = std::max(y_max, std::fabs(y[i]));
  }
  const LpProof as_given = proof_of(qp, x, y, y_max);
  if (as_given.gap <= 1e-9) return as_given;
  // The row multipliers within the rounding of the largest count as zero on
  // their rows; their products with a column's entries still reach its
  // reduced cost, where a column that only meets such rows (no cost of its
  // own) is left with a multiplier of that noise on its infinite side (1e-12
  // to 3e-9 on a flow network whose optimum CLP found exactly). Any
  // multipliers prove a bound, so the same ones with that noise set to zero
  // are tried as well, and the better proof counts.
  std::vector<double> cleaned(y, y + m);
  bool noise = false;
  for (double& v : cleaned)
    if (v != 0 && std::fabs(v) <= kProofRounding * y_max) v = 0, noise = true;
  if (!noise) return as_given;
  const LpProof without_noise = proof_of(qp, x, cleaned.data(), y_max);
  return without_noise.gap < as_given.gap ? without_noise : as_given;
}

double min_dual_objective(const SolverModel& sm, const double* x, const double* y, const double* d) {
  auto infinite = [](double bound) { return !(std::fabs(bound) < COIN_DBL_MAX); };
  // The activities only where a row multiplier prices an infinite side (the
  // rows of a large model are otherwise not multiplied out again).
  bool at_infinity = false;
  for (int i = 0; i < sm.num_rows() && !at_infinity; ++i) {
    const size_t k = static_cast<size_t>(i);
    at_infinity = (y[i] > 0 && infinite(sm.row_lb[k])) || (y[i] < 0 && infinite(sm.row_ub[k]));
  }
  const std::vector<double> a = at_infinity ? activities(sm, x) : std::vector<double>();
  double v = 0;
  auto priced = [&](double mult, double lb, double ub, double at) {
    const double bound = mult > 0 ? lb : ub;
    return mult * (infinite(bound) ? at : bound);
  };
  for (int i = 0; i < sm.num_rows(); ++i) {
    const size_t k = static_cast<size_t>(i);
    if (y[i] != 0) v += priced(y[i], sm.row_lb[k], sm.row_ub[k], at_infinity ? a[k] : 0.0);
  }
  for (int j = 0; j < sm.num_cols(); ++j) {
    const size_t k = static_cast<size_t>(j);
    if (d[j] != 0) v += priced(d[j], sm.col_lb[k], sm.col_ub[k], x[j]);
  }
  for (int j = 0; j + 1 < static_cast<int>(sm.h_start.size()); ++j)
    for (int k = sm.h_start[static_cast<size_t>(j)]; k < sm.h_start[static_cast<size_t>(j) + 1]; ++k) {
      const int i = sm.h_index[static_cast<size_t>(k)];
      const double h = sm.h_value[static_cast<size_t>(k)];
      v -= (i == j ? 0.5 : 1.0) * h * x[i] * x[j];
    }
  return v;
}

}  // namespace velmor
