// Every model with a discrete part takes the same steps, whichever search
// answers it: CBC's own driver, the callback engine on CBC, or our
// branch-and-bound (mip/miqp.cpp) for quadratic objectives and SOS sets CBC
// cannot take, with or without a callback.
//  1. Far columns are searched translated to values near 0, where the
//     searches' tolerances work, each once by the search that takes them
//     (the MIQP search's translate_far_columns, CBC's shift in
//     run_cbc_translated); integer bounds beyond 2^52 take
//     solve_far_integers before any search. A callback sees the model's own
//     columns throughout: the searches translate at its turns.
//  2. The search, whose gaps (MIP/GapAbs, MIP/GapRel) are measured on the
//     objective as stated, its constant included, not on a translated one.
//  3. Rays: the model's lines (directions that keep every row, SOS set and
//     the objective) are pinned before a search without a callback
//     (IntegerRays::pin_lines, search_and_check), and an unbounded
//     relaxation is decided by the check of the verdict (step 4's UNBOUNDED
//     rule: a point of the model and an improving direction).
//  4. The verdict is checked on the model as given, the callback's cuts as
//     rows (mip_verdicts.hpp), and an optimum the checks leave unproved is
//     measured against the relaxation's (settle_by_relaxation).
// A run the callback stopped ends after step 2, with what the search had.
#include "mip/discrete_road.hpp"

#include "mip/callback.hpp"
#include "mip/cbc_solver.hpp"
#include "mip/integer_rays.hpp"
#include "solve/engine_guards.hpp"

namespace velmor {

namespace {

bool by_cbc(const SolverModel& sm) { return !sm.has_quad() && !has_sos_member_beyond_cbc(sm); }

// Step 2 on the road the model's parts pick; `session` null: no callback.
RoadSearch search(const ModelData& d, const SolverModel& sm, RunControl& run, CallbackSession* session) {
  if (by_cbc(sm)) return session ? RoadSearch{solve_cbc_with_callback(*session, d, sm, run), nullptr, nullptr}
                                 : search_with_cbc(d, sm, run);
  if (!sm.has_quad())
    run.log.line("An SOS member may be negative, which CBC's SOS sets do not take: solving by our own "
                 "branch-and-bound");
  return RoadSearch{solve_miqp(d, sm, run, session), nullptr, nullptr};
}

// Step 4 for the search `s` of `sm`; `session`: the callback's, where
// there is one.
RunOutcome checked(const ModelData& d, const SolverModel& sm, RunControl& run, RoadSearch s,
                   const CallbackSession* session) {
  // (confirmed_callback_outcome settles on the model with the callback's cuts.)
  if (session) return confirmed_callback_outcome(d, sm, run, std::move(s.out), session->cuts(), by_cbc(sm));
  RunOutcome out = confirmed_mip_outcome(d, sm, run, std::move(s.out), s.second, true, s.recheck);
  settle_by_relaxation(d, sm, run, out);
  return out;
}

// `sm` (built from `d`) with the bounds `pinned` gives the columns it
// pinned (IntegerRays::pin_lines), its rows' sides as round_integer_rows
// left them; the others keep sm's (a semi-continuous column's there is 0).
SolverModel pinned_solver_model(const SolverModel& sm, const ModelData& d, const ModelData& pinned) {
  SolverModel psm = sm;
  for (size_t j = 0; j < static_cast<size_t>(pinned.cols.size()); ++j)
    if (pinned.cols.lb[j] != d.cols.lb[j] || pinned.cols.ub[j] != d.cols.ub[j])
      psm.col_lb[j] = pinned.cols.lb[j], psm.col_ub[j] = pinned.cols.ub[j];
  return psm;
}

// A callback's cuts need not keep the lines pinned: where one does not, the
// verdict of the pinned model's search is not the model's (but for
// UNBOUNDED, whose point and direction are the model's too): an optimum
// stays a point, INFEASIBLE proves nothing.
void answer_for_pinned_only(const std::vector<StoredCut>& cuts, const std::vector<std::vector<double>>& lines,
                            RunControl& run, RunOutcome& out) {
  for (const StoredCut& c : cuts)
    for (const std::vector<double>& line : lines)
      if (!line_keeps_row(c.row, line)) {
        Solution& s = out.solution;
        run.log.line("A cut of the callback does not keep a line pinned: the search answers for the pinned model");
        if (s.status == VLM_STATUS_OPTIMAL) s.status = VLM_STATUS_SUB_OPTIMAL, s.has_gap = false;
        if (s.status == VLM_STATUS_INFEASIBLE || s.status == VLM_STATUS_INF_OR_UBD) s = Solution();
        return;
      }
}

}  // namespace

RunOutcome search_and_check(const ModelData& d, const SolverModel& sm, RunControl& run) {
  // Lines of the model pinned first.
  ModelData pinned;
  if (IntegerRays(sm).pin_lines(d, run, pinned) == 0) return checked(d, sm, run, search(d, sm, run, nullptr), nullptr);
  const SolverModel psm = pinned_solver_model(sm, d, pinned);
  return checked(pinned, psm, run, search(pinned, psm, run, nullptr), nullptr);
}

RunOutcome solve_discrete(VLMmodel& m, const SolverModel& sm, RunControl& run, int& callback_answer) {
  const ModelData& d = m.data;
  if (!sm.has_quad() && integer_bound_beyond_rounding(sm)) return solve_far_integers(d, run, m.callback != nullptr);
  if (!m.callback) return search_and_check(d, sm, run);
  ModelData pinned;
  std::vector<std::vector<double>> lines;
  const bool pin = IntegerRays(sm).pin_lines(d, run, pinned, &lines) > 0;
  const SolverModel psm = pin ? pinned_solver_model(sm, d, pinned) : SolverModel();
  const ModelData& sd = pin ? pinned : d;
  const SolverModel& ssm = pin ? psm : sm;
  CallbackSession session(m, sd, ssm, run);
  RoadSearch s = search(sd, ssm, run, &session);
  callback_answer = session.answer();
  if (callback_answer != 0) return std::move(s.out);
  RunOutcome out = checked(sd, ssm, run, std::move(s), &session);
  if (pin) answer_for_pinned_only(session.cuts(), lines, run, out);
  return out;
}

}  // namespace velmor
