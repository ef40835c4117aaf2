// Integer columns whose bounds lie beyond 2^52, translated before CBC's
// search (engine_guards.hpp).
#include "solve/engine_guards.hpp"

#include <cmath>
#include <vector>

#include <CoinFinite.hpp>

#include "core/api_guard.hpp"
#include "mip/discrete_road.hpp"

namespace velmor {

namespace {

bool integer_type(char t) { return t == VLM_BINARY || t == VLM_INTEGER || t == VLM_SEMIINT; }
bool finite_bound(double b) { return std::fabs(b) < VLM_INFINITY; }
bool beyond_rounding(double b) { return finite_bound(b) && std::fabs(b) > kRoundableIntegers; }

// The translation of column j: an integer that puts its box within 2^52 of
// 0 (its middle, else its finite bound); 0 for a column within 2^52.
double translation(double lb, double ub) {
  // Example: lb = 6e15 and ub = 7e15 are both beyond 2^52, so t = nearbyint(3e15 + 3.5e15) =
  // 6.5e15 and the box becomes [-5e14, 5e14]. Halving each bound before adding keeps the sum from
  // overflowing near the largest doubles. With only lb finite, t = ceil(lb), which moves that
  // bound to 0.
  if (!beyond_rounding(lb) && !beyond_rounding(ub)) return 0.0;
  if (finite_bound(lb) && finite_bound(ub)) return std::nearbyint(lb / 2 + ub / 2);
  return finite_bound(lb) ? std::ceil(lb) : std::floor(ub);
}

[[noreturn]] void refuse_far_integers(SolveLog& log, const char* why) {
  log.linef("An integer variable's bound lies beyond 2^52, where CBC cannot round its values exactly, and %s", why);
  refuse(VLM_ERROR_SIMPLEX_NUMERIC,
         "An integer variable's bound lies beyond 2^52, where CBC cannot round its values exactly, and the model "
         "cannot be moved nearer to 0 for its search");
}

void shift(std::vector<double>& x, const std::vector<double>& t) {
  for (size_t j = 0; j < t.size() && j < x.size(); ++j) x[j] += t[j];
}

}  // namespace

// fma(a, b, -p) is the rounding error of the product, and the two_sum term below is the rounding
// error of the sum; either being nonzero means the result is inexact. Example: sum = 1 and p =
// 2^53 give s = 2^53 and an error of 1, so this returns false.
bool add_exact_product(double& sum, double a, double b) {
  const double p = a * b;
  if (!std::isfinite(p) || std::fma(a, b, -p) != 0.0) return false;
  const double s = sum + p, bs = s - sum;
  if ((sum - (s - bs)) + (p - bs) != 0.0) return false;
  sum = s;
  return true;
}

bool integer_bound_beyond_rounding(const SolverModel& sm) {
  // A SolverModel marks infinity with COIN_DBL_MAX, whereas the model data tested by finite_bound
  // uses VLM_INFINITY.
  const auto beyond = [](double b) { return std::fabs(b) < COIN_DBL_MAX && std::fabs(b) > kRoundableIntegers; };
  for (size_t j = 0; j < static_cast<size_t>(sm.num_cols()); ++j)
    if (sm.is_int[j] && (beyond(sm.col_lb[j]) || beyond(sm.col_ub[j]))) return true;
  return false;
}

RunOutcome solve_far_integers(const ModelData& d, RunControl& run, bool callback) {
  SolveLog& log = run.log;
  if (callback) refuse_far_integers(log, "a callback sees the model's own values");
  if (!d.sos.empty() || !d.indicators.empty() || !d.quad.empty())
    refuse_far_integers(log, "its SOS sets, indicators or quadratic terms keep it from being translated");
  const size_t n = static_cast<size_t>(d.cols.size());
  // The moved copy is what gets searched; d stays as given, so the answer can be mapped back to it
  // and checked against it.
  ModelData moved = d;
  std::vector<double> t(n, 0.0);
  int count = 0;
  for (size_t j = 0; j < n; ++j) {
    const char type = d.cols.type[j];
    if (type == VLM_SEMICONT || type == VLM_SEMIINT)
      refuse_far_integers(log, "its semi-continuous columns keep it from being translated");
    if (!integer_type(type)) continue;
    t[j] = translation(d.cols.lb[j], d.cols.ub[j]);
    if (t[j] == 0.0) continue;
    ++count;
    // Integer bounds and t are integers below 2^53: their differences are exact.
    if (finite_bound(d.cols.lb[j])) moved.cols.lb[j] = std::ceil(d.cols.lb[j]) - t[j];
    if (finite_bound(d.cols.ub[j])) moved.cols.ub[j] = std::floor(d.cols.ub[j]) - t[j];
    // The start point is shifted too, so it lies in the same translated space as the bounds.
    if (!moved.cols.start.empty() && moved.cols.start[j] != VLM_UNDEFINED) moved.cols.start[j] -= t[j];
    // c(x' + t) = c x' + c t, so adding c t to the constant keeps every objective value equal to
    // the model's own.
    if (!add_exact_product(moved.obj_const, d.cols.obj[j], t[j]))
      refuse_far_integers(log, "its objective's constant would not be exact once it is translated");
  }
  // For a row, a.(x' + t) in [lb, ub] means a.x' in [lb - a.t, ub - a.t]; s gathers a.t exactly,
  // and each finite side is lowered by it.
  for (size_t i = 0; i < static_cast<size_t>(d.rows.size()); ++i) {
    double s = 0.0;
    for (const Entry& e : d.rows.lin[i])
      if (t[static_cast<size_t>(e.index)] != 0.0 && !add_exact_product(s, e.value, t[static_cast<size_t>(e.index)]))
        refuse_far_integers(log, "its rows' sides would not be exact once it is translated");
    if (s == 0.0) continue;
    for (double* side : {&moved.rows.lb[i], &moved.rows.ub[i]})
      if (finite_bound(*side) && !add_exact_product(*side, -1.0, s))
        refuse_far_integers(log, "its rows' sides would not be exact once it is translated");
  }
  log.linef("%d integer column%s with bounds beyond 2^52 translated to within 2^52 of 0 for CBC's search", count,
            count == 1 ? "" : "s");

  SolverModel sm = build_solver_model(moved, run.params);
  const IntegerRows lattice = round_integer_rows(sm);
  RunOutcome out;
  // A non-empty proof from round_integer_rows ends the run as infeasible, before CBC's search
  // starts.
  if (!lattice.proof.empty()) {
    log_rows_without_integer_point(moved, lattice, log);
    out.solution.status = VLM_STATUS_INFEASIBLE;
    return out;
  }
  out = search_and_check(moved, sm, run);
  Solution& s = out.solution;
  // Without a primal point there is nothing to map back or check.
  if (!s.has_primal) return out;
  // Back to the model's columns: x + t is exact for integers below 2^53.
  shift(s.x, t);
  for (std::vector<double>& p : s.pool) shift(p, t);
  // set_primal fills s.x from the pointer it is given, so it reads from a copy rather than from
  // s.x itself.
  const std::vector<double> x = s.x;
  set_primal(d, x.data(), s);
  // primal_obj is now in the model's own objective, so the relative gap is taken again; the 1e-10
  // floor keeps a zero objective from dividing by zero.
  if (s.has_gap) s.gap_rel = s.gap_abs / std::max(1e-10, std::fabs(s.primal_obj));
  // A point that fails the model as given, at the integer tolerance, is replaced by an empty
  // solution with status unknown.
  if (!meets_mip_model(d, x.data(), run.params.get(kMipIntegerTolerance))) {
    log.line("The translated search's point does not meet the model as given: no solution");
    Solution none;
    none.status = VLM_STATUS_UNKNOWN;
    s = std::move(none);
  }
  return out;
}

}  // namespace velmor
