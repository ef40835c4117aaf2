// The library's own primal-dual interior point method for small semidefinite
// programs, in the standard form of standard_form.hpp: dense matrices on
// Eigen, the HKM direction with Mehrotra's predictor and corrector, from an
// infeasible start. It takes a free column (a pair pos/neg of the
// formulation) as one free variable, so that the dual keeps its equation
// a'y = c as an equation rather than as two inequalities with no interior
// between them, where DSDP stalls; and it finishes the small problems DSDP
// leaves short of the tolerances. It only offers points: the status is
// decided on the model from them, as for DSDP's.
#pragma once
#include <functional>
#include <utility>
#include <vector>

#include "sdp/standard_form.hpp"

namespace velmor {
namespace sdp {

// A point of the standard form: s per linear variable (a free column's value
// split over its pair), X per block in DSDP's packed lower triangle, y per
// constraint.
struct IpmPoint {
  std::vector<double> s;
  std::vector<std::vector<double>> x;
  std::vector<double> y;
  int its = 0;
  bool made = false;  // false when no iteration succeeded
};

// The linear variables that stand for one free variable, as (pos, neg):
// the two parts of each free column, and two nonnegative variables whose
// costs and coefficients are each other's opposites (a free column the file
// or the user wrote as a difference). Kept apart, both parts grow together
// and the primal equations are lost to cancellation.
std::vector<std::pair<int, int>> free_pairs(const Formulation& f);

// Whether the formulation is small enough for the dense method (an
// iteration of at most about 1e9 floating point operations, 1e10 with free
// variables, where DSDP's dual has no interior).
bool ipm_fits(const Formulation& f);

// The floating point operations of an iteration, about (its setup takes
// about as many): a product with Z^-1 per constraint and block, and the
// Schur matrix over the constraints' nonzeros.
double ipm_cost(const Formulation& f);

// Runs the method for at most max_its iterations, stopping before an
// iteration once `out_of_time(seconds)` says that one of the longest
// iteration's length would end past the limit, and returns the point of least
// infeasibility and gap met. Throws only std::bad_alloc.
IpmPoint solve_ipm(const Formulation& f, int max_its, const std::function<bool(double)>& out_of_time);

// Whether y is dual feasible up to r: C - sum_k y_k A_k + r I positive
// definite and c_l - a_l'y + r >= 0 for each linear variable, in the
// formulation's units (r as DSDP's r).
bool dual_within(const Formulation& f, const std::vector<double>& y, double r);

}  // namespace sdp
}  // namespace velmor
