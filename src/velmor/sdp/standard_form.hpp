// The standard form of a semidefinite program, as the interior point methods
// take it (DSDP's primal form, and the library's own method in sdp_ipm), and
// the way back to the model's columns, rows and duals.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "core/validate.hpp"
#include "model/model.hpp"

namespace velmor {
namespace sdp {

// How a model column is rebuilt from DSDP's linear variables s:
// x = shift + s[pos] - s[neg], an index -1 standing for no term.
struct ColumnMap {
  double shift = 0.0;
  int pos = -1;
  int neg = -1;
};

// One data matrix of a semidefinite block: `vari` 0 is the objective, k + 1
// constraint k; entries at DSDP's packed lower-triangle positions
// row * (row + 1) / 2 + col.
struct PackedMatrix {
  int vari;
  std::vector<int> ind;
  std::vector<double> val;
};

struct Block {
  int var;  // the model's semidefinite variable
  int dim;
  std::vector<PackedMatrix> mats;
};

// DSDP's primal problem  min <C, X> + cost.s  s.t.  <A_k, X> + lp_terms[k].s = b[k],
// X PSD, s >= 0, and the way back to the model. DSDP keeps pointers into the
// arrays, so the formulation outlives the DSDP object.
//
// DSDP bounds its y by 1e7 and reads larger ones as a sign of infeasibility,
// so the data is scaled: each model row is divided by its largest
// coefficient, the objective by its largest one. X and s keep their values;
// y and DSDP's objectives are converted back by dual() and objective().
struct Formulation {
  std::vector<double> b;
  std::vector<double> con_scale;  // per constraint: what its row was divided by
  std::vector<SparseVector> lp_terms;  // per constraint: linear variable, coefficient
  std::vector<double> lp_cost;
  std::vector<Block> blocks;
  std::vector<int> block_of_var;  // per semidefinite variable, -1 when it appears nowhere
  std::vector<ColumnMap> cols;
  std::vector<int> row_con;  // per row: its constraint, -1 for a row with two free sides
  double sense = 1.0;        // the minimised objective is sense * (the model's objective)
  double offset = 0.0;       // its constant part, left out of DSDP's objective
  double obj_scale = 1.0;    // what the rest was divided by
  double obj_max = 0.0;      // the largest objective coefficient in the model's units
  std::string infeasible;    // non-empty when the bounds alone are contradictory: why

  // The linear cone in DSDP's column form: column 0 the costs, column k + 1
  // the coefficients of constraint k.
  std::vector<int> lp_beg, lp_ind;
  std::vector<double> lp_val;

  int num_lp() const { return static_cast<int>(lp_cost.size()); }
  int num_cons() const { return static_cast<int>(b.size()); }

  int add_lp(double cost) {
    check_growth(num_lp(), 1);
    lp_cost.push_back(cost);
    return num_lp() - 1;
  }
  // A constraint with right-hand side rhs / scale, its terms to be divided
  // by scale.
  int add_con(double rhs, double scale = 1.0) {
    check_growth(num_cons(), 2);  // DSDP numbers its constraints from 1
    b.push_back(rhs / scale);
    con_scale.push_back(scale);
    lp_terms.emplace_back();
    return num_cons() - 1;
  }

  // A value of DSDP's objective as a value of the model's objective.
  double objective(double dsdp_value) const { return sense * (obj_scale * dsdp_value + offset); }
  // The model's dual of constraint k.
  double dual(int k, const std::vector<double>& y) const {
    const size_t kk = static_cast<size_t>(k);
    return sense * obj_scale * y[kk] / con_scale[kk];
  }
};

// DSDP's packed lower-triangle position of (row, col), col <= row.
int packed_index(int row, int col);

// The dim x dim symmetric matrix (row-major, in `full`) of DSDP's packed
// lower triangle `packed`.
void unpack_symmetric(const double* packed, int dim, std::vector<double>& full);

// Whether value lies within [lb, ub] up to tol relative to each bound.
bool within(double value, double lb, double ub, double tol);

// Fills the linear cone's columns (lp_beg, lp_ind, lp_val) from the costs and
// each constraint's terms.
void pack_linear_cone(Formulation& f);

// Builds the standard form of the model. `tol` decides whether a row left
// without terms (all its columns fixed) holds. Without `scaled`, rows and
// objective keep their coefficients.
Formulation formulate(const ModelData& d, double tol, bool scaled);

}  // namespace sdp
}  // namespace velmor
