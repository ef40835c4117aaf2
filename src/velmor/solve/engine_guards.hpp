// Models that reach a state an engine's assertion guards, kept from it.
#pragma once
#include "solve/solve.hpp"

namespace velmor {

// CBC and CGL take an integer column's value v as integral when it equals
// floor(v + 0.5). Between 2^52 and 2^53 every double is an integer but
// v + 0.5 is a tie that rounds to the even neighbour, so an odd v reads as
// 1 away from its nearest integer: CBC branches on it (both children keep
// v: CbcSimpleInteger asserts when the column is fixed there) and CGL's
// postprocessing counts it twice (an assertion in CglPreProcess). Below
// 2^52, v + 0.5 is exact; from 2^53 on every double is even.
constexpr double kRoundableIntegers = 4503599627370496.0;  // 2^52

// sum += a * b when the product and the sum are exact in doubles (an
// error-free product by fma, an error-free sum); false, `sum` unchanged,
// otherwise. The exact translation of a row's side by a column's shift.
bool add_exact_product(double& sum, double a, double b);

// Whether an integer column of `sm` has a finite bound beyond 2^52 (a
// semi-integer column's range at infinity or empty leaves it at 0 there).
bool integer_bound_beyond_rounding(const SolverModel& sm);

// A linear model with such columns on CBC's road: each of them is
// translated by an integer t (the middle of its box, else its finite
// bound), so that CBC's search sees values within 2^52, and its answer is
// mapped back (x + t) and checked on the model as given. A model whose
// translation is not exact, or whose parts a translation would change
// (SOS sets, indicators, semi-continuous columns, a callback, which sees
// the model's own columns), is refused with VLM_ERROR_SIMPLEX_NUMERIC and
// a reason.
RunOutcome solve_far_integers(const ModelData& d, RunControl& run, bool callback);

}  // namespace velmor
