// The checks behind the verdicts of models with a discrete part (see
// mip_verdicts.hpp): the check of a point on the model as given, the
// settling of a point that misses it, feasibility on evidence, and the
// confirmation of an engine's outcome.
#include "mip/mip_verdicts.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <CoinFinite.hpp>

#include "mip/cbc_solver.hpp"
#include "mip/integer_rays.hpp"
#include "lp/clp_model.hpp"
#include "solve/point_check.hpp"

namespace velmor {

namespace {

// A side missed by more than the tolerance, relative to max(1, |side|, scale).
bool misses(double v, double lb, double ub, double scale) {
  const double tol = kMipFeasibilityTolerance;
  if (lb > -VLM_INFINITY && lb - v > tol * std::max({1.0, std::fabs(lb), scale})) return true;
  if (ub < VLM_INFINITY && v - ub > tol * std::max({1.0, std::fabs(ub), scale})) return true;
  return false;
}

// lin . x and its largest term.
std::pair<double, double> activity(const SparseVector& lin, const double* x) {
  double sum = 0, largest = 0;
  for (const Entry& e : lin) {
    const double t = e.value * x[e.index];
    sum += t;
    largest = std::max(largest, std::fabs(t));
  }
  return {sum, largest};
}

bool row_holds(const SparseVector& lin, double lb, double ub, const double* x) {
  const auto [v, largest] = activity(lin, x);
  return !misses(v, lb, ub, largest);
}

std::pair<double, double> indicator_sides(const Indicator& ind) {
  return {ind.sense == VLM_LESS_EQUAL ? -VLM_INFINITY : ind.rhs, ind.sense == VLM_GREATER_EQUAL ? VLM_INFINITY : ind.rhs};
}

bool column_holds(const ModelData& d, size_t j, double v, double int_tol) {
  const char t = d.cols.type[j];
  double lb = d.cols.lb[j], ub = d.cols.ub[j];
  if (!std::isfinite(v)) return false;
  if ((t == VLM_SEMICONT || t == VLM_SEMIINT) && std::fabs(v) <= int_tol) return true;
  if (t == VLM_BINARY) lb = std::max(lb, 0.0), ub = std::min(ub, 1.0);
  if (misses(v, lb, ub, 0.0)) return false;
  const bool integral = t == VLM_BINARY || t == VLM_INTEGER || t == VLM_SEMIINT;
  return !integral || std::fabs(v - std::round(v)) <= int_tol;
}

// The members of an SOS set in the order of their weights.
std::vector<int> by_weight(const Sos& s) {
  std::vector<size_t> order(s.members.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return s.weights[a] < s.weights[b]; });
  std::vector<int> out;
  for (size_t k : order) out.push_back(s.members[k]);
  return out;
}

bool sos_holds(const Sos& s, const double* x, double int_tol) {
  int first = -1, last = -1, k = 0;
  for (int c : by_weight(s)) {
    if (std::fabs(x[c]) > int_tol) {
      if (first < 0) first = k;
      last = k;
    }
    ++k;
  }
  return first < 0 || last - first + 1 <= s.type;
}

double int_tolerance(const RunControl& run) { return run.params.get(kMipIntegerTolerance); }

// The relaxation: no integrality, no SOS set, no quadratic objective (what
// feasibility depends on).
SolverModel relaxation_of(const SolverModel& sm) {
  SolverModel r = sm;
  std::fill(r.is_int.begin(), r.is_int.end(), 0);
  r.sos.clear();
  r.h_start.clear();
  r.h_index.clear();
  r.h_value.clear();
  return r;
}

// Whether a semi-continuous or semi-integer column at v is settled at 0
// rather than in its range [lb, ub]: at 0 within the integrality tolerance,
// or nearer 0 than the range (a search takes its off state within the
// tolerance of its switch, which leaves v a few times that tolerance away
// from 0 when the range's bound is large).
bool settles_off(double v, double lb, double ub, double int_tol) {
  if (std::fabs(v) <= int_tol) return true;
  const double to_range = v < lb ? lb - v : (v > ub ? v - ub : 0.0);
  return std::fabs(v) < to_range;
}

// The model's discrete part fixed at x (see settled_point), or, with
// `keep_integers`, the piece of the model x lies in: the same, but integer
// columns other than binaries left free (and continuous); false when x
// cannot be settled so (an SOS member at 0 whose bounds exclude 0).
bool fix_discrete_part(const ModelData& d, const double* x, double int_tol, bool keep_integers, ModelData& f) {
  f = d;
  const size_t n = static_cast<size_t>(d.cols.size());
  for (size_t j = 0; j < n; ++j) {
    const char t = d.cols.type[j];
    double& lb = f.cols.lb[j];
    double& ub = f.cols.ub[j];
    if (t == VLM_BINARY) lb = std::max(lb, 0.0), ub = std::min(ub, 1.0);
    const bool semi = t == VLM_SEMICONT || t == VLM_SEMIINT;
    if (semi && settles_off(x[j], lb, ub, int_tol)) {
      lb = ub = 0.0;
    } else if (keep_integers && t != VLM_BINARY) {
      // left as it is
    } else if (t != VLM_CONTINUOUS && t != VLM_SEMICONT) {
      const double v = std::min(std::max(std::round(x[j]), std::ceil(lb - int_tol)), std::floor(ub + int_tol));
      lb = ub = v;
    }
    f.cols.type[j] = VLM_CONTINUOUS;
  }
  for (const Sos& s : d.sos)
    for (int c : s.members) {
      if (std::fabs(x[c]) > int_tol) continue;
      double& lb = f.cols.lb[static_cast<size_t>(c)];
      double& ub = f.cols.ub[static_cast<size_t>(c)];
      if (lb > 0 || ub < 0) return false;
      lb = ub = 0.0;
    }
  f.sos.clear();
  for (const Indicator& ind : d.indicators) {
    if (f.cols.lb[static_cast<size_t>(ind.binvar)] != ind.binval) continue;
    const auto [lb, ub] = indicator_sides(ind);
    f.rows.lb.push_back(lb);
    f.rows.ub.push_back(ub);
    f.rows.lin.push_back(ind.lin);
    if (!f.rows.name.empty()) f.rows.name.emplace_back();
    f.rows.psd.emplace_back();
    f.rows.is_psd.push_back(0);
  }
  f.indicators.clear();
  return true;
}

// x (a point of the model) with its integer columns at their integers,
// where the point so made meets the model too. (An engine's point lies
// within its integrality tolerance: 1e-7 off on columns of 1e7 gave an
// objective of 0.99999897 for an integer point's 1.)
void snap_integer_columns(const ModelData& d, double int_tol, std::vector<double>& x) {
  std::vector<double> y = x;
  bool moved = false;
  for (size_t j = 0; j < y.size() && j < static_cast<size_t>(d.cols.size()); ++j) {
    const char t = d.cols.type[j];
    if (t != VLM_BINARY && t != VLM_INTEGER && t != VLM_SEMIINT) continue;
    const double r = std::round(y[j]);
    if (r != y[j] && std::fabs(r - y[j]) <= int_tol) y[j] = r, moved = true;
  }
  if (moved && meets_mip_model(d, y.data(), int_tol)) x = std::move(y);
}

// The points of `s` that meet the model, best first, their integer columns
// at their integers where they can be; `best_failed` tells whether the
// first one did not meet it.
void keep_points_that_hold(const ModelData& d, double int_tol, Solution& s, bool& best_failed) {
  best_failed = false;
  if (!s.has_primal) return;
  if (s.pool.empty()) s.pool.push_back(s.x);
  std::vector<std::vector<double>> kept;
  for (size_t k = 0; k < s.pool.size(); ++k) {
    if (meets_mip_model(d, s.pool[k].data(), int_tol)) {
      snap_integer_columns(d, int_tol, s.pool[k]);
      kept.push_back(std::move(s.pool[k]));
    } else if (k == 0) {
      best_failed = true;
    }
  }
  s.pool = std::move(kept);
}

// Makes s's primal part the first point of its pool (or none).
void take_first_point(const ModelData& d, Solution& s) {
  if (s.pool.empty()) {
    s.has_primal = false;
    s.x.clear();
    s.row_activity.clear();
    s.sol_count = 0;
    s.has_gap = false;
    return;
  }
  set_primal(d, s.pool.front().data(), s);
  s.sol_count = static_cast<int>(s.pool.size());
}

// Whether the relaxation of the piece of the model that x (a point of the
// model) lies in has an improving direction (see fix_discrete_part): that
// piece is then a feasible model of integer columns and rows only whose
// relaxation is unbounded, so it is unbounded itself, and with it the model.
bool piece_unbounded(const ModelData& d, const double* x, RunControl& run) {
  ModelData piece;
  if (!fix_discrete_part(d, x, int_tolerance(run), true, piece)) return false;
  const SolverModel psm = build_solver_model(piece, run.params);
  return !psm.has_impossible_side() && IntegerRays(psm).improving(run) == 1;
}

// A model with SOS sets whose relaxation is unbounded while the piece of
// `point` is not, searched by our own branch-and-bound, which branches on an
// SOS set wherever a relaxation is unbounded (miqp.cpp): its optimum, where
// no point found is better, goes into `s` (true); so does UNBOUNDED where
// the node it ended at, its SOS sets settled by its bounds (so that its
// relaxation is the model's relaxation there), holds a point of the model
// and has an improving direction of its own. Else a better point it found
// replaces `point`.
bool searched_by_pieces(const ModelData& d, const SolverModel& sm, RunControl& run, std::vector<double>& point,
                        Solution& s) {
  run.log.line("The relaxation is unbounded, the piece of the model with the point found is not: "
               "a branch-and-bound that branches on SOS sets where a relaxation is unbounded searches the model");
  SolverModel node;
  RunOutcome own = solve_miqp(d, sm, run, nullptr, &node);
  if (own.code != VLM_OKAY) return false;
  Solution& o = own.solution;
  if ((o.status == VLM_STATUS_UNBOUNDED || o.status == VLM_STATUS_INF_OR_UBD) && node.num_cols() > 0) {
    if (IntegerRays(node).improving(run) != 1 || mip_feasibility(d, node, run) != 1) return false;
    run.log.line("A node with every SOS set settled holds a point of the model and its relaxation is unbounded: "
                 "the model is unbounded");
    s = Solution();
    s.status = VLM_STATUS_UNBOUNDED;
    return true;
  }
  bool best_failed = false;
  keep_points_that_hold(d, int_tolerance(run), o, best_failed);
  take_first_point(d, o);
  if (!o.has_primal) return false;
  const double found = sm.sense * user_objective(d, o.x.data()), ours = sm.sense * user_objective(d, point.data());
  if (o.status == VLM_STATUS_OPTIMAL && !best_failed && found <= ours + 1e-9 * std::max(1.0, std::fabs(ours))) {
    s = std::move(o);
    return true;
  }
  if (found < ours) point = o.x;
  return false;
}

// The members of SOS set `s` that the bounds of `part` leave free to be
// non-zero: the first and last such positions (-1, -1 for none).
std::pair<int, int> open_positions(const SolverModel& part, const SolverSos& s) {
  int first = -1, last = -1;
  for (size_t k = 0; k < s.members.size(); ++k) {
    const size_t c = static_cast<size_t>(s.members[k]);
    if (part.col_lb[c] == 0 && part.col_ub[c] == 0) continue;
    if (first < 0) first = static_cast<int>(k);
    last = static_cast<int>(k);
  }
  return {first, last};
}

// Whether a part of the model whose bounds settle every SOS set (so that
// each point of its relaxation keeps them) has an improving direction and a
// point: 1 when one is found, 0 when no such part has a direction (the
// model is bounded where it is feasible), -1 when neither is shown within
// kSosParts parts. The parts are made as our own search splits a set (at
// the middle of its open positions, the members after it at 0 in one part,
// those before it in the other), first on a set whose open members the
// part's direction moves; a part without a direction is left, and a settled
// one with a direction is searched for a point.
constexpr int kSosParts = 256;
int ray_in_sos_parts(const ModelData& d, const SolverModel& sm, RunControl& run) {
  std::vector<SolverModel> open{sm};
  bool unknown = false;
  for (int parts = 0; !open.empty(); ++parts) {
    if (parts >= kSosParts || run.should_stop()) return -1;
    SolverModel part = std::move(open.back());
    open.pop_back();
    std::vector<double> ray;
    const int direction = IntegerRays(part).improving(run, &ray);
    if (direction != 1) {
      unknown = unknown || direction < 0;
      continue;
    }
    const SolverSos* split = nullptr;
    std::pair<int, int> at;
    for (const SolverSos& s : part.sos) {
      const std::pair<int, int> p = open_positions(part, s);
      if (p.first < 0 || p.second - p.first + 1 <= s.type) continue;
      bool moved = false;
      for (int k = p.first; k <= p.second; ++k)
        moved = moved || std::fabs(ray[static_cast<size_t>(s.members[static_cast<size_t>(k)])]) > 1e-9;
      if (!split || moved) split = &s, at = p;
      if (moved) break;
    }
    if (!split) {
      const int found = settled_part_point(d, model_of(part), run);
      if (found == 1) return 1;
      unknown = unknown || found < 0;
      continue;
    }
    int r = at.first + (at.second - at.first - 1) / 2;  // first <= r < last
    if (split->type == 2) r = std::max(r, at.first + 1);  // first < r < last
    for (const bool after : {true, false}) {
      SolverModel child = part;
      bool holds = true;
      for (int k = 0; k < static_cast<int>(split->members.size()); ++k) {
        const bool zero = after ? k > r : (split->type == 1 ? k <= r : k < r);
        const size_t c = static_cast<size_t>(split->members[static_cast<size_t>(k)]);
        if (!zero) continue;
        holds = holds && child.col_lb[c] <= 0 && child.col_ub[c] >= 0;
        child.col_lb[c] = child.col_ub[c] = 0.0;
      }
      if (holds) open.push_back(std::move(child));
    }
  }
  return unknown ? -1 : 0;
}

// The verdict on a model whose relaxation has a direction along which the
// objective falls without bound: a model of integer columns and rows is
// then unbounded exactly when it is feasible (its data are rational). SOS
// sets (indicators and semi-continuous columns among them) are no part of
// the relaxation: there the piece of the model a point lies in, or a part
// whose bounds settle every set (ray_in_sos_parts), must be unbounded.
// `point`: a point of the model, or empty. False, with `s` as it was, where
// `bounded_stands` and the parts show the model bounded.
bool decide_unbounded(const ModelData& d, const SolverModel& sm, RunControl& run, std::vector<double> point,
                      Solution& s, int relaxation = kRelaxationNotKnown, bool bounded_stands = false) {
  const int feasible = !point.empty() ? 1 : mip_feasibility(d, sm, run, &point, relaxation);
  const bool by_parts = feasible == 1 && !sm.sos.empty() && !piece_unbounded(d, point.data(), run);
  const int ray = by_parts ? ray_in_sos_parts(d, sm, run) : 1;
  if (ray == 0) run.log.line("No part of the model that keeps its SOS sets has a ray: the model is bounded");
  if (ray == 0 && bounded_stands) return false;
  if (ray == 1 && by_parts) run.log.line("A part of the model that keeps its SOS sets has a ray and a point");
  s = Solution();
  if (ray != 1) {
    if (searched_by_pieces(d, sm, run, point, s)) return true;
    run.log.line("No verdict: the best point found is kept");
    s.pool.push_back(std::move(point));
    take_first_point(d, s);
    s.status = VLM_STATUS_SUB_OPTIMAL;
    return true;
  }
  s.status = feasible == 1 ? VLM_STATUS_UNBOUNDED : feasible == 0 ? VLM_STATUS_INFEASIBLE : VLM_STATUS_INF_OR_UBD;
  return true;
}

// CGL's preprocessing bounds free columns of its own accord (at about
// 1e10), and a search of the bounded model finds an "optimum" of an
// unbounded one; a confirming search from a relaxation unbounded below may
// end without a point. So where the relaxation can be unbounded (a column
// unbounded on a side), its directions decide an OPTIMAL first: whether one
// made the verdict (in `s`).
bool unbounded_beside_optimum(const ModelData& d, const SolverModel& sm, RunControl& run, Solution& s) {
  if (sm.has_quad() || !s.has_primal || !sm.has_infinite_bound() || IntegerRays(sm).improving(run) != 1) return false;
  run.log.line("The relaxation has a direction along which the objective falls: the point found decides the verdict");
  return decide_unbounded(d, sm, run, s.x, s, kRelaxationNotKnown, true);
}

// The second search's outcome, counting the first one's work too.
RunOutcome searched_again(const RunOutcome& first, const MipSearch& second, double cutoff, double work) {
  RunOutcome again = second(cutoff, work);
  again.stats.spx_iters += first.stats.spx_iters;
  again.stats.nodes += first.stats.nodes;
  again.stats.work += first.stats.work;
  again.stats.presolve_time += first.stats.presolve_time;
  again.stats.solver_time += first.stats.solver_time;
  return again;
}

// The work (RunStats::work) a second search may do to confirm an optimum,
// and to confirm infeasibility, after a first search of `first` work: a
// share of it or a floor, the larger. On 40,000 models of bench/mip_sweep.py
// every second search that disproved a first search's optimum found its
// better point within 10, every one that disproved an infeasibility within
// 6, and every infeasibility check that ended did so within 1,844; the
// floors leave room for a hundred times and ten times that.
constexpr double kConfirmShare = 0.05, kConfirmFloor = 1000;
constexpr double kInfeasibleShare = 1.0, kInfeasibleFloor = 20000;

// The floor of a model of m + n rows and columns beyond kConfirmFloorSize
// shrinks in proportion (an iteration's cost grows with them: on nw04 of
// MIPLIB, 87,518 of them, the whole floor took 0.76 s).
constexpr double kConfirmFloorSize = 2000;
double confirm_floor(const SolverModel& sm) {
  const double size = static_cast<double>(sm.num_rows()) + static_cast<double>(sm.num_cols());
  return kConfirmFloor * std::min(1.0, kConfirmFloorSize / std::max(1.0, size));
}

double first_search_work(const RunOutcome& out) { return static_cast<double>(out.stats.work); }

// Why a search's own end is no proof for the model as given, or null where
// it is one: a coarse root (RunOutcome::coarse), or bounds of its own.
const char* unsound_end(const RunOutcome& out) {
  if (out.coarse) return "its values lie where CBC's absolute tolerances are finer than the precision of its sums";
  if (out.stand_ins) return "its answer may rest on stand-in bounds, which the model does not imply";
  return nullptr;
}

// An optimum that nothing proves: the point is kept, its optimality unknown.
void unproved_optimum(RunControl& run, const char* what, const char* why, Solution& s) {
  run.log.linef("%s proves nothing (%s): the point found is kept, its optimality unknown", what, why);
  s.status = VLM_STATUS_SUB_OPTIMAL;
  s.has_gap = false;
}

// The minimised objective of x (model columns), without the constant.
double engine_objective(const ModelData& d, const SolverModel& sm, const std::vector<double>& x) {
  return sm.sense * (user_objective(d, x.data()) - sm.obj_const);
}

// The cutoff below an optimum of `user` (its value as stated) that a
// search must beat to disprove it (minimised, without the constant).
double disproving_cutoff(const SolverModel& sm, const ParamValues& p, double user) {
  const double z = sm.sense * (user - sm.obj_const);
  return z - gap_tolerance(p, user, z);
}

// The points of a search's pool below `cutoff`, each that misses the model
// settled where it can be (settled_point); `reached` tells whether any of
// them lies below it, met or not. A search's point that misses the model
// and claims a better objective than an optimum is no evidence either way
// until it is made into a point of the model (six free integer columns near
// 6.7e5: CBC's point of -1 missed a row by 5e-6, its rounding met it).
std::vector<std::vector<double>> points_below(const ModelData& d, const SolverModel& sm, RunControl& run,
                                              const Solution& found, double cutoff, bool& reached) {
  reached = false;
  std::vector<std::vector<double>> out;
  std::vector<std::vector<double>> candidates = found.pool;
  if (found.has_primal) candidates.push_back(found.x);
  for (const std::vector<double>& x : candidates) {
    if (!(engine_objective(d, sm, x) < cutoff)) continue;
    reached = true;
    std::vector<double> p =
        meets_mip_model(d, x.data(), int_tolerance(run)) ? x : settled_point(d, run.params, x.data(), run);
    if (!p.empty() && engine_objective(d, sm, p) < cutoff) out.push_back(std::move(p));
  }
  std::stable_sort(out.begin(), out.end(), [&](const std::vector<double>& a, const std::vector<double>& b) {
    return engine_objective(d, sm, a) < engine_objective(d, sm, b);
  });
  return out;
}

// Whether a second search's root relaxation lies at or above `cutoff` where
// the first search's (`first_root`) lay below it: the second search relaxes
// the first one's model (no stand-ins, no preprocessing), so its root is
// one CLP did not solve to its optimum (far from the origin it has stopped
// at -5.66 where the first search's root, within stand-ins, had -9.02,
// under a cutoff of -7), and its end at the cutoff proves nothing.
bool root_short_of(RunControl& run, double first_root, const RunOutcome& check, double cutoff) {
  const double root_tol = 1e-9 * std::max(1.0, std::fabs(cutoff));
  if (!(first_root > -COIN_DBL_MAX && first_root < cutoff - root_tol && check.root_bound >= cutoff - root_tol))
    return false;
  run.log.linef("The second search's root relaxation has the value %.10g, the first search's %.10g", check.root_bound,
                first_root);
  return true;
}

// Puts x first in the pool of `a` (its size kept) and makes it a's point.
void put_first(const ModelData& d, RunControl& run, Solution& a, std::vector<double> x) {
  a.pool.insert(a.pool.begin(), std::move(x));
  if (static_cast<int>(a.pool.size()) > run.params.get_int(kMipSolutionPoolSize)) a.pool.pop_back();
  take_first_point(d, a);
}

// Makes `x`, a point of the model better than the answer in `out`, the
// answer: SUB_OPTIMAL with x first in the pool, unless `search` with a
// cutoff below x ends without a point, soundly (as a second search confirms
// an optimum): x is then OPTIMAL.
void take_better_point(const ModelData& d, const SolverModel& sm, RunControl& run, RunOutcome& out,
                       std::vector<double> x, const MipSearch& search) {
  Solution& a = out.solution;
  put_first(d, run, a, std::move(x));
  a.status = VLM_STATUS_SUB_OPTIMAL;
  a.has_gap = false;
  if (!search || run.should_stop()) return;
  const double cutoff = disproving_cutoff(sm, run.params, a.primal_obj);
  RunOutcome check = search(cutoff, std::max(confirm_floor(sm), kConfirmShare * first_search_work(out)));
  out.stats.spx_iters += check.stats.spx_iters;
  out.stats.nodes += check.stats.nodes;
  out.stats.work += check.stats.work;
  const bool ended = check.code == VLM_OKAY && check.solution.status == VLM_STATUS_INFEASIBLE && !run.stopped_by();
  if (ended && !unsound_end(check) && !root_short_of(run, out.root_bound, check, cutoff)) {
    if (unbounded_beside_optimum(d, sm, run, a)) return;
    run.log.line("The point confirmed as the optimum by a search with a cutoff below it");
    a.status = VLM_STATUS_OPTIMAL;
    return;
  }
  bool reached = false;
  std::vector<std::vector<double>> below = points_below(d, sm, run, check.solution, cutoff, reached);
  if (!below.empty()) {
    run.log.linef("The search with a cutoff below it found a better point (objective %.10g)",
                  user_objective(d, below.front().data()));
    put_first(d, run, a, std::move(below.front()));
  }
  run.log.line("No search proves the point optimal: the best point found is kept, its optimality unknown");
}

// The answer of a search made again after a first one whose best point
// (of objective `claimed`, as stated) missed the model: where that objective
// is better than the answer's by more than the gap tolerances, the answer
// does not stand on the search made again alone. The point made of it
// (`made`, empty where it could not be) is the answer where it is better
// (take_better_point); else an OPTIMAL stands only where `search` with a
// cutoff below it ends without a point, soundly, and an INFEASIBLE only on
// the relaxation's Farkas certificate (a search that reached a point is no
// proof that none exists: the model's feasibility is unknown then).
// UNBOUNDED and INF_OR_UBD have their own evidence.
void answer_beaten(const ModelData& d, const SolverModel& sm, RunControl& run, RunOutcome& out, double claimed,
                   std::vector<double> made, const MipSearch& search) {
  Solution& a = out.solution;
  if (a.status == VLM_STATUS_UNBOUNDED || a.status == VLM_STATUS_INF_OR_UBD) return;
  const double answer = a.has_primal ? disproving_cutoff(sm, run.params, a.primal_obj) : COIN_DBL_MAX;
  if (!(sm.sense * (claimed - sm.obj_const) < answer)) return;
  if (!made.empty() && engine_objective(d, sm, made) < answer) {
    run.log.linef("The first point that missed the model, made into a point of it (objective %.10g), is better than "
                  "the answer of the search made again",
                  user_objective(d, made.data()));
    take_better_point(d, sm, run, out, std::move(made), search);
    return;
  }
  if (a.status == VLM_STATUS_INFEASIBLE && has_feasible_point(relaxation_of(sm), run) != 0) {
    run.log.line("A search reached a point, one that misses the model as given, and the relaxation has no Farkas "
                 "certificate: the model's feasibility is unknown");
    a = Solution();
    return;
  }
  if (a.status != VLM_STATUS_OPTIMAL) return;
  run.log.linef("A search reached the objective %.10g, better than the optimum found, with a point that misses the "
                "model as given",
                claimed);
  std::vector<double> x = a.x;
  a.pool.erase(a.pool.begin());
  take_better_point(d, sm, run, out, std::move(x), search);
}

// Whether the relaxation's optimum, its discrete part fixed (settled_point),
// is a point of the model better than the optimum in `out` by more than the
// gap tolerances: it is then the answer (take_better_point). Asked of models
// with SOS sets (indicators and semi-continuous columns among them), whose
// branches CBC has searched wrong beside far columns: indicators over free
// columns 3e5 out stopped at -160001 beside a bound of -160008, a search
// with a cutoff below it found nothing in 2 nodes, and the relaxation's
// optimum with its binaries fixed was a point at -160008.
bool better_by_relaxation(const ModelData& d, const SolverModel& sm, RunControl& run, RunOutcome& out,
                          const MipSearch& search) {
  if (sm.sos.empty() || sm.has_quad() || run.should_stop()) return false;
  std::vector<double> x;
  if (proved_relaxation(d, sm, run, x) <= -COIN_DBL_MAX) return false;
  std::vector<double> made = settled_point(d, run.params, x.data(), run);
  const double cutoff = disproving_cutoff(sm, run.params, out.solution.primal_obj);
  if (made.empty() || !(engine_objective(d, sm, made) < cutoff)) return false;
  run.log.linef("The relaxation's optimum, its discrete part fixed, is a better point of the model (objective "
                "%.10g): the searches' optimum is wrong",
                user_objective(d, made.data()));
  take_better_point(d, sm, run, out, std::move(made), search);
  return true;
}

// An OPTIMAL of the first search, checked by the second one (see the header).
RunOutcome confirmed_optimum(const ModelData& d, const SolverModel& sm, RunControl& run, RunOutcome out,
                             const MipSearch& second, const MipSearch& recheck) {
  const Solution& s = out.solution;
  const double cutoff = disproving_cutoff(sm, run.params, s.primal_obj);
  RunOutcome check = second(cutoff, std::max(confirm_floor(sm), kConfirmShare * first_search_work(out)));
  bool reached = false;
  const std::vector<std::vector<double>> below = points_below(d, sm, run, check.solution, cutoff, reached);
  if (!below.empty()) {
    const std::vector<double>& x = below.front();
    if (!recheck) {
      // The optimum checked was itself a search's to its end after a
      // first search was disproved: two searches are wrong, and the best
      // point found stands alone unless a search proves it.
      run.log.linef("A search of the first search's way found a better point (objective %.10g): the search to "
                    "the end was wrong too",
                    user_objective(d, x.data()));
      take_better_point(d, sm, run, out, x, second);
      return out;
    }
    run.log.linef("A second search found a better point (objective %.10g): the first search's optimum is "
                  "wrong; the second search goes on to the end",
                  user_objective(d, x.data()));
    RunOutcome again =
        confirmed_mip_outcome(d, sm, run, searched_again(out, second, COIN_DBL_MAX, COIN_DBL_MAX), recheck);
    // That search may end worse than the point it found on the way (its
    // cut generators have cut off an optimum): the point is kept, and no
    // verdict stands on a search it disproves.
    Solution& a = again.solution;
    const double found = engine_objective(d, sm, x);
    if (again.code == VLM_OKAY && a.status != VLM_STATUS_UNBOUNDED &&
        (!a.has_primal || sm.sense * (a.primal_obj - sm.obj_const) > found + 1e-9 * std::max(1.0, std::fabs(found)))) {
      run.log.line("The search to the end ended worse than the point it found");
      take_better_point(d, sm, run, again, x, second);
    }
    return again;
  }
  out.stats.spx_iters += check.stats.spx_iters;
  out.stats.nodes += check.stats.nodes;
  out.stats.work += check.stats.work;
  if (reached) {
    // A better objective whose point misses the model and cannot be made
    // into one: the search is no proof, and the first search's optimum is
    // in doubt.
    run.log.line("A second search reached a better objective with a point that misses the model as given: the "
                 "first search's point is kept, its optimality unknown");
    out.solution.status = VLM_STATUS_SUB_OPTIMAL;
    out.solution.has_gap = false;
    return out;
  }
  const bool ended = check.code == VLM_OKAY && check.solution.status == VLM_STATUS_INFEASIBLE;
  if (!recheck) {
    // The recheck of a search to the end: its own end sound and the
    // recheck's too where it ended; one that ran out of its budget leaves
    // the search to the end as it stands, as a second search does.
    const char* why = unsound_end(out) ? unsound_end(out) : ended ? unsound_end(check) : nullptr;
    if (why)
      unproved_optimum(run, "The search to the end", why, out.solution);
    else
      run.log.line(ended ? "The search to the end confirmed by a search of the first search's way"
                         : "A search of the first search's way found no better point within its budget");
    return out;
  }
  const char* unsound = ended ? unsound_end(check) : unsound_end(out);
  if (ended && !unsound && root_short_of(run, out.root_bound, check, cutoff))
    unsound = "its root relaxation was not solved to its optimum";
  if (run.stopped_by()) {
    // The check ran into the run's own limit: the answer stands as it was,
    // where the first search's end is sound.
    if (unsound_end(out)) unproved_optimum(run, "The first search's end", unsound_end(out), out.solution);
    return out;
  }
  if (ended && !unsound && better_by_relaxation(d, sm, run, out, second)) return out;
  if (ended && !unsound)
    run.log.line("Optimum confirmed by a second search");
  else if (ended)
    unproved_optimum(run, "The second search's end without a better point", unsound, out.solution);
  else if (unsound)
    unproved_optimum(run, "A second search could not confirm the optimum within its budget; the first search's end",
                     unsound, out.solution);
  else
    run.log.line("A second search found no better point within its budget: the optimum is the first search's");
  return out;
}

}  // namespace

double gap_tolerance(const ParamValues& p, double user, double engine) {
  return std::max({p.get(kMipGapAbs) < VLM_INFINITY ? p.get(kMipGapAbs) : 0.0,
                   p.get(kMipGapRel) < VLM_INFINITY ? p.get(kMipGapRel) * std::fabs(user) : 0.0,
                   1e-9 * std::max({1.0, std::fabs(user), std::fabs(engine)})});
}

bool meets_mip_model(const ModelData& d, const double* x, double int_tol) {
  const size_t n = static_cast<size_t>(d.cols.size());
  for (size_t j = 0; j < n; ++j)
    if (!column_holds(d, j, x[j], int_tol)) return false;
  for (size_t i = 0; i < static_cast<size_t>(d.rows.size()); ++i)
    if (!row_holds(d.rows.lin[i], d.rows.lb[i], d.rows.ub[i], x)) return false;
  // A row of integer columns moves in whole steps: its side is met on its
  // lattice, not within a tolerance relative to the side's size (which at
  // 2^51 is whole steps).
  if (IntegerRowCheck(d).first_broken(x) >= 0) return false;
  for (const Sos& s : d.sos)
    if (!sos_holds(s, x, int_tol)) return false;
  for (const Indicator& ind : d.indicators) {
    if (std::fabs(x[ind.binvar] - ind.binval) > int_tol) continue;
    const auto [lb, ub] = indicator_sides(ind);
    if (!row_holds(ind.lin, lb, ub, x)) return false;
  }
  return true;
}

std::vector<double> settled_point(const ModelData& d, const ParamValues& params, const double* x, RunControl& run) {
  const double int_tol = params.get(kMipIntegerTolerance);
  ModelData fixed;
  if (!fix_discrete_part(d, x, int_tol, false, fixed)) return {};
  const SolverModel fsm = build_solver_model(fixed, params);
  if (fsm.has_impossible_side()) return {};
  const RunOutcome out = fsm.has_quad() ? solve_qp(fixed, fsm, run) : solve_with_clp(fixed, fsm, run);
  const Solution& s = out.solution;
  if (out.code != VLM_OKAY || !s.has_primal || !meets_mip_model(d, s.x.data(), int_tol)) return {};
  return s.x;
}

int mip_feasibility(const ModelData& d, const SolverModel& sm, RunControl& run, std::vector<double>* point,
                    int relaxation) {
  if (relaxation == kRelaxationNotKnown) relaxation = has_feasible_point(relaxation_of(sm), run);
  if (relaxation == 0) {
    run.log.line("The relaxation is infeasible (a Farkas certificate)");
    return 0;
  }
  if (relaxation < 0 && run.should_stop()) return -1;
  SolverModel zero = sm;
  std::fill(zero.obj.begin(), zero.obj.end(), 0.0);
  // (run_cbc searches a zero objective under a cost of its own, its first
  // point final: see feasibility_cost_column.)
  zero.h_start.clear();
  zero.h_index.clear();
  zero.h_value.clear();
  run.log.line("Searching for a point of the model, without an objective");
  CbcSearch search;
  search.second = true;
  std::vector<double> shift;
  const RunOutcome out =
      has_sos_member_beyond_cbc(zero) || !zero.sos.empty() ? solve_miqp(d, zero, run) : run_cbc_translated(d, zero, run, search, shift);
  if (out.code != VLM_OKAY) return -1;
  const Solution& s = out.solution;
  const double int_tol = int_tolerance(run);
  std::vector<std::vector<double>> candidates = s.pool;
  if (s.has_primal) candidates.push_back(s.x);
  for (const std::vector<double>& x : candidates) {
    std::vector<double> p = meets_mip_model(d, x.data(), int_tol) ? x : settled_point(d, run.params, x.data(), run);
    if (p.empty()) continue;
    if (point) *point = std::move(p);
    return 1;
  }
  return s.status == VLM_STATUS_INFEASIBLE && !unsound_end(out) ? 0 : -1;
}

int settled_part_point(const ModelData& d, ModelData part, RunControl& run, std::vector<double>* point) {
  part.quad.clear();
  std::fill(part.cols.obj.begin(), part.cols.obj.end(), 0.0);
  std::vector<double> x;
  const int feasible = mip_feasibility(part, build_solver_model(part, run.params), run, &x);
  if (feasible != 1) return feasible;
  x.resize(static_cast<size_t>(d.cols.size()));
  if (!meets_mip_model(d, x.data(), int_tolerance(run))) return -1;
  if (point) *point = std::move(x);
  return 1;
}

RunOutcome confirmed_mip_outcome(const ModelData& d, const SolverModel& sm, RunControl& run, RunOutcome out,
                                 const MipSearch& second, bool ask_feasibility, const MipSearch& recheck) {
  if (out.code != VLM_OKAY) return out;
  Solution& s = out.solution;
  const double int_tol = int_tolerance(run);
  const double claimed = s.primal_obj;
  bool best_failed = false;
  keep_points_that_hold(d, int_tol, s, best_failed);
  if (best_failed) run.log.line("The engine's best point misses the model as given");
  if ((best_failed || out.doubtful) && second) {
    // (Without a recheck, `second` is the recheck of a search to the end.)
    // The point that missed, made into a point of the model where it can
    // be, disproves an answer it beats (see answer_beaten).
    std::vector<double> made;
    if (best_failed && s.has_primal) made = settled_point(d, run.params, s.x.data(), run);
    run.log.line(recheck ? "Searching again without the first search's preprocessing"
                         : "Searching again the first search's way");
    RunOutcome again =
        confirmed_mip_outcome(d, sm, run, searched_again(out, second, COIN_DBL_MAX, COIN_DBL_MAX), recheck);
    if (best_failed && again.code == VLM_OKAY) answer_beaten(d, sm, run, again, claimed, std::move(made), second);
    return again;
  }
  if (best_failed && s.has_primal) {
    std::vector<double> settled = settled_point(d, run.params, s.x.data(), run);
    if (!settled.empty()) s.pool.insert(s.pool.begin(), std::move(settled));
  }
  take_first_point(d, s);
  if (out.coarse && s.has_primal) {
    // A coarse search's point lies up to its tolerances off the lattice,
    // which its costs turn into an objective 1e-5 off: settled, it lies on it.
    std::vector<double> settled = settled_point(d, run.params, s.x.data(), run);
    const double tol = 1e-9 * std::max(1.0, std::fabs(s.primal_obj));
    if (!settled.empty() && sm.sense * (user_objective(d, settled.data()) - s.primal_obj) <= tol) {
      s.pool.front() = std::move(settled);
      take_first_point(d, s);
    }
  }
  if (best_failed || out.doubtful) {
    // A point that had to be dropped or settled is no proof of optimality,
    // unless it is as good as the one the search's bound was measured
    // against; an objective the engine changed in its postprocessing leaves
    // that bound in doubt, so only the same value stands then.
    const double gain = sm.sense * (claimed - s.primal_obj), tol = 1e-9 * std::max(1.0, std::fabs(claimed));
    const bool stands = s.has_primal && (out.doubtful ? std::fabs(gain) <= tol : gain >= -tol);
    if ((s.status == VLM_STATUS_OPTIMAL || s.status == VLM_STATUS_SUB_OPTIMAL) && !stands) {
      s.status = s.has_primal ? VLM_STATUS_SUB_OPTIMAL : VLM_STATUS_UNKNOWN;
      s.has_gap = false;
    }
  }

  switch (s.status) {
    case VLM_STATUS_OPTIMAL:
      if (unbounded_beside_optimum(d, sm, run, s)) return out;
      if (second) return confirmed_optimum(d, sm, run, std::move(out), second, recheck);
      if (const char* why = unsound_end(out)) unproved_optimum(run, "The search's end", why, s);
      return out;
    case VLM_STATUS_INFEASIBLE: {
      const int relaxation = has_feasible_point(relaxation_of(sm), run);
      if (relaxation == 0) {
        run.log.line("Infeasible: the relaxation has a Farkas certificate");
        return out;
      }
      // CBC's searches, with or without preprocessing, have called feasible
      // models whose relaxation is unbounded infeasible: there a search
      // without the objective decides.
      if (!sm.has_quad() && IntegerRays(sm).improving(run) == 1) {
        run.log.line("The relaxation is unbounded: a search without the objective decides the verdict");
        decide_unbounded(d, sm, run, {}, s, relaxation);
        return out;
      }
      if (second) {
        run.log.line("The relaxation is feasible: a second search checks the infeasibility");
        RunOutcome again = searched_again(out, second, COIN_DBL_MAX,
                                          std::max(kInfeasibleFloor, kInfeasibleShare * first_search_work(out)));
        if (again.code == VLM_OKAY && again.solution.status == VLM_STATUS_INFEASIBLE && unsound_end(again)) {
          run.log.linef("The second search's end without a point proves nothing (%s): the model's feasibility is "
                        "unknown", unsound_end(again));
          again.solution = Solution();
          return again;
        }
        if (again.code != VLM_OKAY || again.solution.status == VLM_STATUS_INFEASIBLE) return again;
        if (!again.solution.has_primal) {
          run.log.line("The second search ended without a verdict: the model's feasibility is unknown");
          again.solution = Solution();
          return again;
        }
        run.log.line("The second search found a point: the first search's infeasibility is wrong");
        return confirmed_mip_outcome(d, sm, run, std::move(again), recheck);
      }
      if (!ask_feasibility) {
        if (const char* why = unsound_end(out)) {
          run.log.linef("The search's end without a point proves nothing (%s): the model's feasibility is unknown",
                        why);
          s = Solution();
        }
        return out;
      }
      std::vector<double> point;
      const int feasible = mip_feasibility(d, sm, run, &point, relaxation);
      if (feasible == 0) return out;
      s = Solution();
      if (feasible == 1) {
        run.log.line("The search called a feasible model infeasible: the point found is kept, its optimality unknown");
        s.pool.push_back(std::move(point));
        take_first_point(d, s);
        s.status = VLM_STATUS_SUB_OPTIMAL;
      }
      return out;
    }
    case VLM_STATUS_UNBOUNDED:
    case VLM_STATUS_INF_OR_UBD: {
      const int relaxation = has_feasible_point(relaxation_of(sm), run);
      if (relaxation == 0) {
        s = Solution();
        s.status = VLM_STATUS_INFEASIBLE;
        return out;
      }
      // (With a quadratic objective the direction keeps it flat: the search's
      // own verdict stood on CLP's status alone.)
      const int direction = IntegerRays(sm).improving(run);
      if (direction != 1) {
        if (direction == 0 && second) {
          run.log.line(recheck ? "The relaxation is bounded: searching again without the first search's preprocessing"
                               : "The relaxation is bounded: searching again the first search's way");
          return confirmed_mip_outcome(d, sm, run, searched_again(out, second, COIN_DBL_MAX, COIN_DBL_MAX), recheck);
        }
        s = Solution();  // no evidence either way
        return out;
      }
      decide_unbounded(d, sm, run, s.has_primal ? s.x : std::vector<double>(), s, relaxation);
      return out;
    }
    default: return out;
  }
}

RunOutcome confirmed_callback_outcome(const ModelData& d, const SolverModel& sm, RunControl& run, RunOutcome out,
                                      const std::vector<StoredCut>& cuts, bool cbc) {
  if (out.code != VLM_OKAY) return out;
  ModelData with_cuts = d;
  Rows& r = with_cuts.rows;
  for (const StoredCut& c : cuts) {
    r.lb.push_back(c.lb <= -COIN_DBL_MAX ? -VLM_INFINITY : c.lb);
    r.ub.push_back(c.ub >= COIN_DBL_MAX ? VLM_INFINITY : c.ub);
    r.lin.push_back(c.row);
    if (!r.name.empty()) r.name.emplace_back();
    r.psd.emplace_back();
    r.is_psd.push_back(0);
  }
  if (!cuts.empty()) run.log.linef("The model searched has the callback's %zu cuts as rows", cuts.size());
  // (Its cuts tighten the model: a second search's root may be greater.)
  if (!cuts.empty()) out.root_bound = -COIN_DBL_MAX;
  SolverModel searched = cuts.empty() ? sm : build_solver_model(with_cuts, run.params);
  // The cuts' sides too: rows of the model searched, which they may leave
  // without an integer point (taken where the search found none).
  const IntegerRows lattice = cuts.empty() ? IntegerRows() : round_integer_rows(searched);
  if (!lattice.proof.empty() && !out.solution.has_primal) {
    log_rows_without_integer_point(with_cuts, lattice, run.log);
    out.solution = Solution();
    out.solution.status = VLM_STATUS_INFEASIBLE;
    return out;
  }
  MipSearch second, recheck;
  // Where the search's root was coarse, the second searches run translated
  // to values near 0 (CbcSearch::shift).
  std::vector<double> shift;
  if (cbc && out.coarse) far_translation(searched, out.root_point, shift);
  if (cbc && !has_sos_member_beyond_cbc(searched)) {
    const auto search = [&](bool second_way, double cutoff, double work) {
      CbcSearch s;
      s.second = second_way;
      s.recheck = !second_way;
      s.cutoff = cutoff;
      s.work = work;
      return run_cbc_translated(with_cuts, searched, run, s, shift);
    };
    second = [=](double cutoff, double work) { return search(true, cutoff, work); };
    recheck = [=](double cutoff, double work) { return search(false, cutoff, work); };
  }
  RunOutcome checked = confirmed_mip_outcome(with_cuts, searched, run, std::move(out), second, true, recheck);
  settle_by_relaxation(with_cuts, searched, run, checked);
  Solution& s = checked.solution;
  if (s.has_primal) set_primal(d, s.x.data(), s);
  return checked;
}

}  // namespace velmor
