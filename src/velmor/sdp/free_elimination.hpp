// Free variables taken out of the standard form before DSDP. With a free
// variable t (a pair pos/neg of free_pairs) DSDP's dual has the equation
// a'y = c_t and no interior, and on programs past the dense method's size it
// ends without an answer. Each free variable is instead solved from one of
// its constraints, t = (b_r - <A_r, X> - a_r'.s) / a_rt, and substituted into
// the other constraints and the objective (whose constant takes the part
// c_t b_r / a_rt); the reduced program has no free variable, the same X and
// the same multipliers on the constraints kept. From its point the
// formulation's is rebuilt exactly: t from its constraint, and the
// constraint's multiplier from t's dual equation, y_r = (c_t - sum a_kt y_k) / a_rt.
#pragma once
#include <utility>
#include <vector>

#include "sdp/standard_form.hpp"

namespace velmor {
namespace sdp {

struct Elimination {
  // One free variable solved from constraint `con` as it stood then.
  struct Pivot {
    int con, pos, neg;
    double coef;  // t's coefficient in `con`
    double rhs;
    double cost;  // t's cost
    std::vector<std::pair<int, double>> column;  // t's other constraints and coefficients
    std::vector<std::pair<int, PackedMatrix>> mats;  // (block, the constraint's matrix there)
    SparseVector terms;  // the constraint's other linear terms
  };
  std::vector<Pivot> pivots;  // in the order taken
  Formulation reduced;        // what DSDP solves; its blocks are the formulation's, in order
  std::vector<int> con_of;    // per reduced constraint, the formulation's (-1: none)
  std::vector<int> lp_of;     // per reduced linear variable, the formulation's

  bool empty() const { return pivots.empty(); }
};

// The formulation without its free variables; empty (nothing taken out) when
// it has none or none is held by a constraint.
Elimination eliminate_free(const Formulation& f);

// The formulation's linear variables and multipliers from the reduced
// program's `s` and `y`, given the blocks' X (packed, as DSDP keeps them).
void restore(const Formulation& f, const Elimination& e, const std::vector<const double*>& blocks,
             std::vector<double>& s, std::vector<double>& y);

}  // namespace sdp
}  // namespace velmor
