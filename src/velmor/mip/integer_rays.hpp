// The relaxation's improving directions, made exact. A model's rows and
// columns (rational data) have an improving direction d exactly when they
// have a rational one, so an integral one: with an integer point x of the
// model, x + t d (t = 1, 2, ...) are integer points along which the
// objective falls without end. The direction LP (improving_direction) has a
// direction's value c'd in CLP's absolute tolerances, and misses those that
// a few large entries carry: over six free integer columns, d with entries
// up to 31680 and c'd = 1 gave the box LP an optimum of -1/31680, which no
// check of rounded sums can tell from 0, and a MIP with such a ray was
// reported OPTIMAL. IntegerRays takes the vertex of an LP of the cone
// (c'd = -1, no box) and solves the rows and bounds active there exactly:
// in integers, over rows whose coefficients a power of two makes integers.
// A direction so found is checked exactly on every bound and row side that
// is finite (a row with non-integral coefficients, where d moves it, against
// the rounding of its sum) and c'd < 0 against the rounding of its sum.
#pragma once
#include <vector>

#include "solve/solve.hpp"

namespace velmor {

class IntegerRays {
 public:
  explicit IntegerRays(const SolverModel& sm) : sm_(sm) {}

  // Whether the relaxation of the model (integrality and SOS sets aside) has
  // an improving direction: improving_direction's answer, or, where that is
  // not 1 and the objective is linear, 1 with an exact integral direction
  // (in `ray`, where given) when the cone's vertex gives one. Its 0 stands
  // otherwise: no direction is claimed where none is proved.
  int improving(RunControl& run, std::vector<double>* ray = nullptr) const;

  // The model's lines: integral directions d along which every row with a
  // finite side, the objective and the SOS sets stay as they are (A d = 0,
  // c'd = 0, d only on integer or continuous columns of `d` free on both
  // sides, in no SOS set and without a quadratic term). An integer point
  // moved by a whole multiple of d is an integer point of the same
  // objective, so a line is pinned without changing the model's optimum,
  // feasibility or unboundedness: an integer column k with d_k != 0 kept in
  // [0, |d_k| - 1] (the smallest such |d_k|), or, where d moves no integer
  // column, a continuous one at 0; then the lines left, in turn (only where
  // the relaxation has no improving direction, `improving`). Returns
  // the number of columns pinned, their bounds set in `pinned` (a copy of
  // `data`; untouched where 0). A search along a line of cost 0 over free
  // integer columns otherwise branches without end (an SOS2 set beside two
  // free integers on such a line ended UNKNOWN at every MaxTime). The lines
  // pinned, over `data`'s columns, go to `lines_pinned` where given.
  int pin_lines(const ModelData& data, RunControl& run, ModelData& pinned,
                std::vector<std::vector<double>>* lines_pinned = nullptr) const;

  // The exact integral direction whose active rows and bounds are those of
  // `vertex`, a direction of the relaxation's cone found by an LP, where they
  // leave one line and that direction passes the exact checks; false else.
  bool exact_direction(const std::vector<double>& vertex, std::vector<double>& ray) const;

 private:
  // A vertex of {d in the cone, c'd = -1}, empty where CLP finds none.
  std::vector<double> cone_vertex(RunControl& run) const;

  const SolverModel& sm_;
};

// Whether `row` (a callback's cut) keeps `line` (pin_lines'), exactly: a
// row that does not may tell points along the line apart, and a search of
// the pinned model then answers for that model only.
bool line_keeps_row(const SparseVector& row, const std::vector<double>& line);

}  // namespace velmor
