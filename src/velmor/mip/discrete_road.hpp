// The one road of every model with a discrete part (discrete_road.cpp).
#pragma once
#include "mip/mip_verdicts.hpp"
#include "solve/solve.hpp"

namespace velmor {

// A search as a road makes it, before its verdict is checked: its outcome,
// and the searches of another way that the check may make (null: none).
struct RoadSearch {
  RunOutcome out;
  MipSearch second, recheck;
};

// CBC's own driver, on the model translated near 0 where its root is coarse
// (run_cbc_translated), with the searches that check it (cbc_solver.cpp).
RoadSearch search_with_cbc(const ModelData& data, const SolverModel& sm, RunControl& run);

// Steps 2 to 4 of the road, without a callback, for `sm` built from `d`.
RunOutcome search_and_check(const ModelData& d, const SolverModel& sm, RunControl& run);

// Solves a model with a discrete part (`sm`, built from `m`'s data) on its
// road. `callback_answer`: the callback's non-zero answer that stopped the
// run, else left 0.
RunOutcome solve_discrete(VLMmodel& m, const SolverModel& sm, RunControl& run, int& callback_answer);

}  // namespace velmor
