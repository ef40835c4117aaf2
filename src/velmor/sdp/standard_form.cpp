// The standard form of a semidefinite program: columns shifted onto
// nonnegative linear variables, rows made equations with slacks, the data
// scaled.
#include "sdp/standard_form.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/validate.hpp"

namespace velmor {
namespace sdp {

int packed_index(int row, int col) {
  const long long p = static_cast<long long>(row) * (row + 1) / 2 + col;
  if (p > INT_MAX) refuse(VLM_ERROR_INVALID_ARGUMENT);
  return static_cast<int>(p);
}

void unpack_symmetric(const double* packed, int dim, std::vector<double>& full) {
  full.assign(static_cast<size_t>(dim) * dim, 0.0);
  for (int r = 0; r < dim; ++r)
    for (int c = 0; c <= r; ++c) {
      const double v = packed[packed_index(r, c)];
      full[static_cast<size_t>(r) * dim + c] = v;
      full[static_cast<size_t>(c) * dim + r] = v;
    }
}

namespace {

constexpr double kInf = VLM_INFINITY;

void add_matrix(Formulation& f, const ModelData& d, int var, int vari, const SymMatrix& m, double scale) {
  if (m.lower.empty()) return;
  int& block = f.block_of_var[static_cast<size_t>(var)];
  if (block < 0) {
    block = static_cast<int>(f.blocks.size());
    f.blocks.push_back({var, d.psd_vars[static_cast<size_t>(var)].dim, {}});
  }
  PackedMatrix pm{vari, {}, {}};
  pm.ind.reserve(m.lower.size());
  pm.val.reserve(m.lower.size());
  for (const SymEntry& e : m.lower) {  // row-major lower entries: packed positions ascend
    pm.ind.push_back(packed_index(e.row, e.col));
    pm.val.push_back(scale * e.value);
  }
  f.blocks[static_cast<size_t>(block)].mats.push_back(std::move(pm));
}

// A constraint s + t = width on the slack s of a range or box, t a new
// linear variable.
void add_width(Formulation& f, int s, double width) {
  const int k = f.add_con(width);
  const int t = f.add_lp(0.0);
  f.lp_terms[static_cast<size_t>(k)] = {{s, 1.0}, {t, 1.0}};
}

}  // namespace

bool within(double value, double lb, double ub, double tol) {
  return value >= lb - tol * (1.0 + std::fabs(lb)) && value <= ub + tol * (1.0 + std::fabs(ub));
}

namespace {

// Boxed columns and ranged rows: (slack, width) for the constraints that
// close them, added after the rows.
using Widths = std::vector<std::pair<int, double>>;

// Each column as a shift and DSDP's linear variables (ColumnMap). False,
// with `f.infeasible` set, when a column's bounds cross.
bool map_columns(Formulation& f, const ModelData& d, Widths& widths) {
  const Columns& cols = d.cols;
  for (int j = 0; j < cols.size(); ++j) {
    const size_t jj = static_cast<size_t>(j);
    const double lb = cols.lb[jj], ub = cols.ub[jj], c = f.sense * cols.obj[jj];
    ColumnMap& cm = f.cols[jj];
    if (lb > ub) {
      f.infeasible = "the bounds of column " + std::to_string(j) + " cross";
      return false;
    }
    if (lb == ub) {
      cm.shift = lb;
    } else if (lb > -kInf) {
      cm.shift = lb;
      cm.pos = f.add_lp(c);
      if (ub < kInf) widths.emplace_back(cm.pos, ub - lb);
    } else if (ub < kInf) {
      cm.shift = ub;
      cm.neg = f.add_lp(-c);
    } else {
      // DSDP's dual then has an equation, so no interior: slower, still accurate.
      cm.pos = f.add_lp(c);
      cm.neg = f.add_lp(-c);
    }
    f.offset += c * cm.shift;
  }
  return true;
}

// Row i as a constraint on DSDP's variables, scaled by its largest
// coefficient when `scaled`; none for a free row or one without terms that
// holds (within `tol`). False, with `f.infeasible` set, when the row's
// bounds cross or a row without terms is violated.
bool add_row(Formulation& f, const ModelData& d, int i, double tol, bool scaled, Widths& widths) {
  const Rows& rows = d.rows;
  const size_t ii = static_cast<size_t>(i);
  const double lb = rows.lb[ii], ub = rows.ub[ii];
  if (lb > ub) {
    f.infeasible = "the bounds of row " + std::to_string(i) + " cross";
    return false;
  }
  if (lb <= -kInf && ub >= kInf) return true;
  double constant = 0.0;
  SparseVector terms;
  for (const Entry& e : rows.lin[ii]) {
    if (e.value == 0.0) continue;
    const ColumnMap& cm = f.cols[static_cast<size_t>(e.index)];
    constant += e.value * cm.shift;
    if (cm.pos >= 0) terms.push_back({cm.pos, e.value});
    if (cm.neg >= 0) terms.push_back({cm.neg, -e.value});
  }
  double scale = 0.0;
  for (const Entry& e : terms) scale = std::max(scale, std::fabs(e.value));
  for (const PsdTerm& t : rows.psd[ii])
    for (const SymEntry& e : t.coef.lower) scale = std::max(scale, std::fabs(e.value));
  if (scale != 0.0 && !scaled) scale = 1.0;
  if (scale == 0.0) {
    if (!within(constant, lb, ub, tol)) {
      f.infeasible = "row " + std::to_string(i) + " has no free terms and is violated";
      return false;
    }
    return true;
  }
  const int k = f.add_con((lb > -kInf ? lb : ub) - constant, scale);
  f.row_con[ii] = k;
  for (const PsdTerm& t : rows.psd[ii]) add_matrix(f, d, t.var, k + 1, t.coef, 1.0 / scale);
  for (Entry& e : terms) e.value /= scale;
  if (lb != ub) {
    const int s = f.add_lp(0.0);  // in the row's own units
    if (lb > -kInf) {
      terms.push_back({s, -1.0 / scale});
      if (ub < kInf) widths.emplace_back(s, ub - lb);
    } else {
      terms.push_back({s, 1.0 / scale});
    }
  }
  std::sort(terms.begin(), terms.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
  f.lp_terms[static_cast<size_t>(k)] = std::move(terms);
  return true;
}

// The objective, scaled by its largest coefficient when `scaled`.
void scale_objective(Formulation& f, const ModelData& d, bool scaled) {
  f.obj_scale = 0.0;
  for (const double c : f.lp_cost) f.obj_scale = std::max(f.obj_scale, std::fabs(c));
  for (const PsdVariable& v : d.psd_vars)
    for (const SymEntry& e : v.obj.lower) f.obj_scale = std::max(f.obj_scale, std::fabs(e.value));
  f.obj_max = f.obj_scale;
  if (f.obj_scale == 0.0 || !scaled) f.obj_scale = 1.0;
  for (double& c : f.lp_cost) c /= f.obj_scale;
  for (size_t j = 0; j < d.psd_vars.size(); ++j)
    add_matrix(f, d, static_cast<int>(j), 0, d.psd_vars[j].obj, f.sense / f.obj_scale);
}


}  // namespace

void pack_linear_cone(Formulation& f) {
  if (f.num_lp() == 0) return;
  f.lp_beg.reserve(static_cast<size_t>(f.num_cons()) + 2);
  f.lp_beg.push_back(0);
  for (int s = 0; s < f.num_lp(); ++s) {
    const double c = f.lp_cost[static_cast<size_t>(s)];
    if (c == 0.0) continue;
    f.lp_ind.push_back(s);
    f.lp_val.push_back(c);
  }
  f.lp_beg.push_back(static_cast<int>(f.lp_ind.size()));
  for (const SparseVector& terms : f.lp_terms) {
    check_growth(static_cast<long long>(f.lp_ind.size()), static_cast<long long>(terms.size()));
    for (const Entry& e : terms) {
      f.lp_ind.push_back(e.index);
      f.lp_val.push_back(e.value);
    }
    f.lp_beg.push_back(static_cast<int>(f.lp_ind.size()));
  }
}

Formulation formulate(const ModelData& d, double tol, bool scaled) {
  Formulation f;
  f.sense = d.sense == VLM_MAXIMIZE ? -1.0 : 1.0;
  f.cols.resize(static_cast<size_t>(d.cols.size()));
  f.row_con.assign(static_cast<size_t>(d.rows.size()), -1);
  f.block_of_var.assign(d.psd_vars.size(), -1);
  f.offset = f.sense * d.obj_const;
  Widths widths;
  if (!map_columns(f, d, widths)) return f;
  for (int i = 0; i < d.rows.size(); ++i)
    if (!add_row(f, d, i, tol, scaled, widths)) return f;
  for (const auto& w : widths) add_width(f, w.first, w.second);
  // DSDP needs a constraint; t = 1 with t >= 0 changes nothing.
  if (f.num_cons() == 0) {
    const int k = f.add_con(1.0);
    f.lp_terms[static_cast<size_t>(k)] = {{f.add_lp(0.0), 1.0}};
  }
  scale_objective(f, d, scaled);
  pack_linear_cone(f);
  return f;
}

}  // namespace sdp
}  // namespace velmor
