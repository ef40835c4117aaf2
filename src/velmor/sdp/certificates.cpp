// Checks of the certificates behind INFEASIBLE and UNBOUNDED on the model as
// given.
#include "sdp/certificates.hpp"

#include <algorithm>
#include <cmath>

#include <Eigen/Core>
#include <Eigen/Cholesky>

namespace velmor {
namespace sdp {

namespace {

constexpr double kInf = VLM_INFINITY;

// A certificate holds when what it proves (its gain, relative to the data
// and its own size) is at least kCertGain and at least kCertRatio times the
// worst violation of its conditions (its slack, relative the same way), which
// is at most kCertSlack. A false ray of a bounded program, or false
// multipliers of a feasible one, violate their conditions by about what they
// pretend to prove divided by the size of the program's own duals or point:
// they pass only where those are 1e4 times the data's.
constexpr double kCertGain = 1e-6;
constexpr double kCertRatio = 1e4;
constexpr double kCertSlack = 1e-6;

double allowed_slack(double gain) {
  if (!(gain >= kCertGain)) return -1.0;
  return std::min(kCertSlack, gain / kCertRatio);
}

// Whether a full dim * dim row-major symmetric matrix plus `shift` times the
// identity is positive definite.
bool psd_within(const std::vector<double>& full, int dim, double shift) {
  if (dim == 0) return true;
  Eigen::MatrixXd m = Eigen::Map<const Eigen::MatrixXd>(full.data(), dim, dim);
  m.diagonal().array() += shift;
  return Eigen::LLT<Eigen::MatrixXd, Eigen::Lower>(m).info() == Eigen::Success;
}

// The sum of the magnitudes of m's entries, both triangles.
double abs_sum(const SymMatrix& m) {
  double s = 0.0;
  for (const SymEntry& e : m.lower) s += (e.row == e.col ? 1.0 : 2.0) * std::fabs(e.value);
  return s;
}

// The largest magnitude among the coefficients of row i.
double row_max(const ModelData& d, size_t i) {
  double big = 0.0;
  for (const Entry& e : d.rows.lin[i]) big = std::max(big, std::fabs(e.value));
  for (const PsdTerm& t : d.rows.psd[i])
    for (const SymEntry& e : t.coef.lower) big = std::max(big, std::fabs(e.value));
  return big;
}

}  // namespace

double inner(const SymMatrix& m, const std::vector<double>& x, int dim) {
  double sum = 0.0;
  for (const SymEntry& e : m.lower) {
    const size_t rc = static_cast<size_t>(e.row) * dim + e.col, cr = static_cast<size_t>(e.col) * dim + e.row;
    sum += e.row == e.col ? e.value * x[rc] : e.value * (x[rc] + x[cr]);
  }
  return sum;
}

bool ray_holds(const ModelData& d, const Direction& dir) {
  double size = 0.0;
  for (double v : dir.x) size = std::max(size, std::fabs(v));
  for (const std::vector<double>& p : dir.psd)
    for (double v : p) size = std::max(size, std::fabs(v));
  if (!(size > 0.0) || !std::isfinite(size)) return false;
  // The gain: the minimised objective's fall along the direction.
  double obj = 0.0, norm = 0.0;
  for (size_t j = 0; j < dir.x.size(); ++j) {
    obj += d.cols.obj[j] * dir.x[j];
    norm += std::fabs(d.cols.obj[j]);
  }
  for (size_t j = 0; j < dir.psd.size(); ++j) {
    obj += inner(d.psd_vars[j].obj, dir.psd[j], d.psd_vars[j].dim);
    norm += abs_sum(d.psd_vars[j].obj);
  }
  if (norm == 0.0) return false;
  const double sense = d.sense == VLM_MAXIMIZE ? -1.0 : 1.0;
  const double slack = allowed_slack(-sense * obj / (size * norm));
  if (slack < 0.0) return false;
  for (size_t j = 0; j < dir.x.size(); ++j) {
    const double v = dir.x[j] / size;
    if ((d.cols.lb[j] > -kInf && v < -slack) || (d.cols.ub[j] < kInf && v > slack)) return false;
  }
  for (size_t i = 0; i < d.rows.lb.size(); ++i) {
    const double lb = d.rows.lb[i], ub = d.rows.ub[i];
    if (lb <= -kInf && ub >= kInf) continue;
    double act = 0.0, rnorm = 0.0;
    for (const Entry& e : d.rows.lin[i]) {
      act += e.value * dir.x[static_cast<size_t>(e.index)];
      rnorm += std::fabs(e.value);
    }
    for (const PsdTerm& t : d.rows.psd[i]) {
      const size_t v = static_cast<size_t>(t.var);
      act += inner(t.coef, dir.psd[v], d.psd_vars[v].dim);
      rnorm += abs_sum(t.coef);
    }
    if (rnorm == 0.0) continue;
    act /= size * rnorm;
    if ((lb > -kInf && act < -slack) || (ub < kInf && act > slack)) return false;
  }
  for (size_t j = 0; j < dir.psd.size(); ++j)
    if (!psd_within(dir.psd[j], d.psd_vars[j].dim, slack * size)) return false;
  return true;
}

bool farkas_holds(const ModelData& d, const std::vector<double>& pi_in) {
  const size_t nrows = d.rows.lb.size(), ncols = d.cols.lb.size();
  // Each multiplier against its row's largest coefficient, the largest
  // product made 1. The reach is the size of a point the data asks for: the
  // largest side over its row's largest coefficient, the largest finite
  // bound.
  std::vector<double> big(nrows, 0.0);
  double size = 0.0, reach = 0.0;
  for (size_t i = 0; i < nrows; ++i) {
    big[i] = row_max(d, i);
    size = std::max(size, std::fabs(pi_in[i]) * big[i]);
    if (big[i] == 0.0) continue;
    for (const double side : {d.rows.lb[i], d.rows.ub[i]})
      if (std::fabs(side) < kInf) reach = std::max(reach, std::fabs(side) / big[i]);
  }
  for (size_t j = 0; j < ncols; ++j)
    for (const double b : {d.cols.lb[j], d.cols.ub[j]})
      if (std::fabs(b) < kInf) reach = std::max(reach, std::fabs(b));
  if (!(size > 0.0) || !std::isfinite(size) || !(reach > 0.0)) return false;
  std::vector<double> pi(nrows, 0.0);
  double wrong_sign = 0.0, bound = 0.0, bound_scale = 0.0;
  for (size_t i = 0; i < nrows; ++i) {
    const double p = pi_in[i] / size;
    if (p == 0.0) continue;
    const double side = p > 0.0 ? d.rows.lb[i] : d.rows.ub[i];
    if (std::fabs(side) >= kInf) {
      wrong_sign = std::max(wrong_sign, std::fabs(p) * big[i]);
      continue;
    }
    pi[i] = p;
    bound += p * side;
    bound_scale += std::fabs(p * side);
  }
  // d = -sum pi_i a_i: on a column's finite bound it adds to the bound,
  // towards an infinite one it is a violation.
  std::vector<double> dcol(ncols, 0.0);
  for (size_t i = 0; i < nrows; ++i) {
    if (pi[i] == 0.0) continue;
    for (const Entry& e : d.rows.lin[i]) dcol[static_cast<size_t>(e.index)] -= pi[i] * e.value;
  }
  double unbounded_side = 0.0;
  for (size_t j = 0; j < ncols; ++j) {
    const double v = dcol[j];
    if (v == 0.0) continue;
    const double b = v > 0.0 ? d.cols.lb[j] : d.cols.ub[j];
    if (std::fabs(b) >= kInf) {
      unbounded_side = std::max(unbounded_side, std::fabs(v));
      continue;
    }
    bound += v * b;
    bound_scale += std::fabs(v * b);
  }
  // With -sum pi_i A_ij + eps I PSD and the violations below eps, a point
  // needs a size of bound / eps: the bound must hold against its own
  // cancellation, and eps stay kCertRatio times below what a point of the
  // data's reach would make of it.
  if (!(bound > 0.0) || bound < kCertGain * bound_scale) return false;
  const double slack = allowed_slack(bound / reach);
  if (slack < 0.0 || wrong_sign > slack || unbounded_side > slack) return false;
  for (size_t j = 0; j < d.psd_vars.size(); ++j) {
    const int dim = d.psd_vars[j].dim;
    std::vector<double> s(static_cast<size_t>(dim) * dim, 0.0);
    bool any = false;
    for (size_t i = 0; i < nrows; ++i) {
      if (pi[i] == 0.0) continue;
      for (const PsdTerm& t : d.rows.psd[i]) {
        if (static_cast<size_t>(t.var) != j) continue;
        any = true;
        for (const SymEntry& e : t.coef.lower) {
          s[static_cast<size_t>(e.row) * dim + e.col] -= pi[i] * e.value;
          if (e.row != e.col) s[static_cast<size_t>(e.col) * dim + e.row] -= pi[i] * e.value;
        }
      }
    }
    if (any && !psd_within(s, dim, slack)) return false;
  }
  return true;
}

RayProgram ray_program(const ModelData& d) {
  RayProgram rp;
  ModelData& r = rp.data;
  r.sense = d.sense;
  r.psd_vars = d.psd_vars;
  const size_t ncols = d.cols.lb.size();
  SparseVector norm;  // the normalisation's column terms
  const auto add_col = [&](double lb, double ub, double obj) {
    r.cols.lb.push_back(lb);
    r.cols.ub.push_back(ub);
    r.cols.obj.push_back(obj);
    r.cols.type.push_back(VLM_CONTINUOUS);
    return static_cast<int>(r.cols.lb.size()) - 1;
  };
  rp.pos.assign(ncols, -1);
  rp.neg.assign(ncols, -1);
  for (size_t j = 0; j < ncols; ++j) {
    const double lb = d.cols.lb[j], ub = d.cols.ub[j], c = d.cols.obj[j];
    if (lb > -kInf && ub < kInf) {
      rp.pos[j] = add_col(0.0, 0.0, c);
    } else if (lb > -kInf) {
      rp.pos[j] = add_col(0.0, kInf, c);
      norm.push_back({rp.pos[j], 1.0});
    } else if (ub < kInf) {
      rp.pos[j] = add_col(-kInf, 0.0, c);
      norm.push_back({rp.pos[j], -1.0});
    } else {
      rp.pos[j] = add_col(0.0, kInf, c);
      rp.neg[j] = add_col(0.0, kInf, -c);
      norm.push_back({rp.pos[j], 1.0});
      norm.push_back({rp.neg[j], 1.0});
    }
  }
  const size_t nrows = d.rows.lb.size();
  for (size_t i = 0; i < nrows; ++i) {
    const double lb = d.rows.lb[i], ub = d.rows.ub[i];
    if (lb <= -kInf && ub >= kInf) continue;
    SparseVector lin;
    for (const Entry& e : d.rows.lin[i]) {
      const size_t j = static_cast<size_t>(e.index);
      lin.push_back({rp.pos[j], e.value});
      if (rp.neg[j] >= 0) lin.push_back({rp.neg[j], -e.value});
    }
    std::sort(lin.begin(), lin.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
    r.rows.lb.push_back(lb > -kInf ? 0.0 : -kInf);
    r.rows.ub.push_back(ub < kInf ? 0.0 : kInf);
    r.rows.lin.push_back(std::move(lin));
    r.rows.psd.push_back(d.rows.psd[i]);
    r.rows.is_psd.push_back(d.rows.is_psd[i]);
  }
  std::vector<PsdTerm> traces;
  for (size_t v = 0; v < d.psd_vars.size(); ++v) {
    PsdTerm t{static_cast<int>(v), {}};
    for (int k = 0; k < d.psd_vars[v].dim; ++k) t.coef.lower.push_back({k, k, 1.0});
    traces.push_back(std::move(t));
  }
  r.rows.lb.push_back(1.0);
  r.rows.ub.push_back(1.0);
  r.rows.lin.push_back(std::move(norm));
  r.rows.is_psd.push_back(traces.empty() ? 0 : 1);
  r.rows.psd.push_back(std::move(traces));
  return rp;
}

ModelData elastic_program(const ModelData& d) {
  ModelData e;
  e.sense = VLM_MINIMIZE;
  e.cols = d.cols;
  e.cols.name.clear();
  e.cols.start.clear();
  std::fill(e.cols.obj.begin(), e.cols.obj.end(), 0.0);
  e.rows.lb = d.rows.lb;
  e.rows.ub = d.rows.ub;
  e.rows.lin = d.rows.lin;
  e.rows.psd = d.rows.psd;
  e.rows.is_psd = d.rows.is_psd;
  e.psd_vars = d.psd_vars;
  for (PsdVariable& v : e.psd_vars) v.obj.lower.clear();
  for (size_t i = 0; i < e.rows.lb.size(); ++i) {
    const double big = row_max(d, i);
    if (big == 0.0) continue;
    for (const double sign : {1.0, -1.0}) {
      if ((sign > 0.0 ? e.rows.lb[i] : e.rows.ub[i]) == (sign > 0.0 ? -kInf : kInf)) continue;
      e.cols.lb.push_back(0.0);
      e.cols.ub.push_back(kInf);
      e.cols.obj.push_back(1.0);
      e.cols.type.push_back(VLM_CONTINUOUS);
      e.rows.lin[i].push_back({e.cols.size() - 1, sign * big});
    }
  }
  return e;
}

Direction model_direction(const RayProgram& rp, const Direction& dir) {
  Direction out;
  out.x.assign(rp.pos.size(), 0.0);
  for (size_t j = 0; j < rp.pos.size(); ++j) {
    out.x[j] = dir.x[static_cast<size_t>(rp.pos[j])];
    if (rp.neg[j] >= 0) out.x[j] -= dir.x[static_cast<size_t>(rp.neg[j])];
  }
  out.psd = dir.psd;
  return out;
}

Direction direction_of(const ModelData& d, const Formulation& f, const std::vector<double>& s,
                       const std::vector<const double*>& blocks) {
  Direction dir;
  dir.x.assign(d.cols.lb.size(), 0.0);
  for (size_t j = 0; j < dir.x.size(); ++j) {
    const ColumnMap& cm = f.cols[j];
    if (cm.pos >= 0) dir.x[j] += s[static_cast<size_t>(cm.pos)];
    if (cm.neg >= 0) dir.x[j] -= s[static_cast<size_t>(cm.neg)];
  }
  dir.psd.resize(d.psd_vars.size());
  for (size_t j = 0; j < d.psd_vars.size(); ++j) {
    const int dim = d.psd_vars[j].dim;
    std::vector<double>& full = dir.psd[j];
    full.assign(static_cast<size_t>(dim) * dim, 0.0);
    const int block = f.block_of_var[j];
    if (block < 0) continue;
    unpack_symmetric(blocks[static_cast<size_t>(block)], dim, full);
  }
  return dir;
}

std::vector<double> row_multipliers(const ModelData& d, const Formulation& f, const std::vector<double>& y) {
  std::vector<double> pi(d.rows.lb.size(), 0.0);
  for (size_t i = 0; i < pi.size(); ++i) {
    const int k = f.row_con[i];
    if (k >= 0) pi[i] = y[static_cast<size_t>(k)] / f.con_scale[static_cast<size_t>(k)];
  }
  return pi;
}

}  // namespace sdp
}  // namespace velmor
