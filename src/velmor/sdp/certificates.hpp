// Certificates behind the verdicts of a semidefinite run: a ray along which
// the objective improves without end (UNBOUNDED, with a feasible point), and
// row multipliers that prove no point exists (INFEASIBLE). Each is checked on
// the model as given, relative to the size of the data and of the
// certificate, never taken from an engine's word.
#pragma once
#include <vector>

#include "model/model.hpp"
#include "sdp/standard_form.hpp"

namespace velmor {
namespace sdp {

// <M, X> for a symmetric M and a full dim * dim row-major X.
double inner(const SymMatrix& m, const std::vector<double>& x, int dim);

// A direction in the model's space: a move per column and a symmetric
// matrix per semidefinite variable (dim * dim, row-major).
struct Direction {
  std::vector<double> x;
  std::vector<std::vector<double>> psd;
};

// Whether `dir` is a ray of the model along which its objective improves:
// every matrix PSD, every column moving away from its finite bounds only,
// every row's activity moving away from its finite sides only, and the
// objective improving, each measured against the direction's size and the
// data (certificates.cpp says how far a condition may be missed).
bool ray_holds(const ModelData& d, const Direction& dir);

// Whether row multipliers `pi` (one per row) prove the model infeasible:
// pi_i > 0 only on rows with a finite lower side and < 0 only on rows with
// a finite upper one, -sum pi_i A_ij PSD for each semidefinite variable,
// and the bound the multipliers and the columns' bounds give, sum pi_i side_i
// + sum d_j bound_j with d = -sum pi_i a_i (the column's bound on d_j's
// side), positive: every point would make sum pi_i row_i both at least that
// bound and at most 0.
bool farkas_holds(const ModelData& d, const std::vector<double>& pi);

// The program whose optimum is the model's most improving ray, normalised:
// min (the model's objective without its constant) over directions D of the
// semidefinite variables and dx of the columns, with D PSD, dx moving away
// from each finite bound (0 on a column bounded on both sides), each row's
// activity moving away from its finite sides (0 on a row finite on both),
// and sum trace D + sum |dx| = 1, a free column's move split in two
// nonnegative columns to measure it. It is bounded, and its dual has an
// interior. `pos` and `neg` give each model column's columns in it (neg -1
// where none).
struct RayProgram {
  ModelData data;
  std::vector<int> pos, neg;
};
RayProgram ray_program(const ModelData& d);

// The model's direction a direction of the ray program stands for.
Direction model_direction(const RayProgram& rp, const Direction& dir);

// The direction a point of the standard form stands for in the model's
// space, its columns without their shifts: s per linear variable, X per
// block in DSDP's packed lower triangle.
Direction direction_of(const ModelData& d, const Formulation& f, const std::vector<double>& s,
                       const std::vector<const double*>& blocks);

// The row multipliers y of the standard form's constraints stand for, in the
// model's units (0 on rows with no constraint).
std::vector<double> row_multipliers(const ModelData& d, const Formulation& f, const std::vector<double>& y);

}  // namespace sdp
}  // namespace velmor
