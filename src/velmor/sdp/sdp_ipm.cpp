// A dense primal-dual interior point method for small semidefinite programs
// (HKM direction, Mehrotra's predictor and corrector, infeasible start).
#include "sdp/sdp_ipm.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <Eigen/LU>
#include <Eigen/QR>
#include <Eigen/SparseCore>

namespace velmor {
namespace sdp {

namespace {

using Eigen::MatrixXd;
using Eigen::VectorXd;

constexpr double kTarget = 1e-10;      // relative infeasibilities and gap aimed at
constexpr double kStepFraction = 0.97;  // of the largest step that keeps the point interior
constexpr double kCostLimit = 1e9;      // floating point operations of an iteration
// With free variables DSDP's dual has no interior, and the method is worth
// its cost on larger programs too (an order-200 block with 800 sparse
// constraints costs about 7e9).
constexpr double kFreeCostLimit = 1e10;
// The independent rows are found from the rows themselves up to this many
// floating point operations of their factorisation, beyond it from their
// Gram matrix.
constexpr double kRowQrLimit = 1e9;
constexpr int kRefinements = 3;         // of each direction, at most

// The formulation as dense matrices: per block the objective's matrix and
// each constraint's (index 0 the objective, k + 1 constraint k); the linear
// variables split into the nonnegative ones and the free columns.
struct Dense {
  int m = 0;
  VectorXd b;
  std::vector<std::vector<MatrixXd>> a;
  // per block, constraint k's matrix as its nonzero entries (both triangles)
  std::vector<std::vector<std::vector<Eigen::Triplet<double>>>> entries;
  MatrixXd al, au;  // constraint coefficients, m rows: nonnegative / free variables
  VectorXd cl, cu;
  std::vector<int> lin;                  // formulation index of each nonnegative variable
  std::vector<int> free_pos, free_neg;   // formulation pair of each free variable
  std::vector<int> con;                  // formulation constraint of each row kept
};


// Constraints that depend on the others (a row repeated, or a sum of
// others) leave the Schur matrix singular: only an independent set is kept,
// the others' multipliers 0. Should a dropped one not hold where the kept
// ones do, the point's rows, measured on the model, show it.
// The Gram matrix of the constraints' coefficients, from their nonzeros.
MatrixXd row_gram(const Dense& D) {
  Eigen::Index width = D.al.cols() + D.au.cols();
  std::vector<Eigen::Triplet<double>> nz;
  for (size_t j = 0; j < D.a.size(); ++j) {
    const Eigen::Index n = D.a[j][0].rows();
    for (int k = 0; k < D.m; ++k)
      for (const auto& t : D.entries[j][static_cast<size_t>(k)]) nz.emplace_back(width + t.col() * n + t.row(), k, t.value());
    width += n * n;
  }
  for (int k = 0; k < D.m; ++k) {
    for (Eigen::Index l = 0; l < D.al.cols(); ++l)
      if (D.al(k, l) != 0.0) nz.emplace_back(l, k, D.al(k, l));
    for (Eigen::Index u = 0; u < D.au.cols(); ++u)
      if (D.au(k, u) != 0.0) nz.emplace_back(D.al.cols() + u, k, D.au(k, u));
  }
  Eigen::SparseMatrix<double> rows_t(width, D.m);
  rows_t.setFromTriplets(nz.begin(), nz.end());
  const Eigen::SparseMatrix<double> gram = rows_t.transpose() * rows_t;
  return MatrixXd(gram);
}

void keep_independent_rows(Dense& D) {
  Eigen::Index width = D.al.cols() + D.au.cols();
  for (const auto& mats : D.a) width += mats[0].size();
  std::vector<int> kept;
  if (2.0 * static_cast<double>(width) * D.m * D.m > kRowQrLimit) {
    // The Gram matrix has the rows' rank, and a rank-revealing factorisation
    // of it picks an independent set as one of the rows would.
    Eigen::ColPivHouseholderQR<MatrixXd> qr(row_gram(D));
    const Eigen::Index rank = qr.rank();
    if (rank == D.m) return;
    for (Eigen::Index i = 0; i < rank; ++i) kept.push_back(static_cast<int>(qr.colsPermutation().indices()[i]));
  } else {
    MatrixXd rows_t(width, D.m);  // each constraint's coefficients as a column
    for (int k = 0; k < D.m; ++k) {
      Eigen::Index at = 0;
      for (const auto& mats : D.a) {
        const MatrixXd& a = mats[static_cast<size_t>(k) + 1];
        rows_t.col(k).segment(at, a.size()) = Eigen::Map<const VectorXd>(a.data(), a.size());
        at += a.size();
      }
      rows_t.col(k).segment(at, D.al.cols()) = D.al.row(k).transpose();
      rows_t.col(k).tail(D.au.cols()) = D.au.row(k).transpose();
    }
    Eigen::ColPivHouseholderQR<MatrixXd> qr(rows_t);
    const Eigen::Index rank = qr.rank();
    if (rank == D.m) return;
    for (Eigen::Index i = 0; i < rank; ++i) kept.push_back(static_cast<int>(qr.colsPermutation().indices()[i]));
  }
  const Eigen::Index rank = static_cast<Eigen::Index>(kept.size());
  std::sort(kept.begin(), kept.end());
  VectorXd b(rank);
  MatrixXd al(rank, D.al.cols()), au(rank, D.au.cols());
  for (Eigen::Index i = 0; i < rank; ++i) {
    const int k = kept[static_cast<size_t>(i)];
    b[i] = D.b[k];
    al.row(i) = D.al.row(k);
    au.row(i) = D.au.row(k);
  }
  for (auto& mats : D.a) {
    std::vector<MatrixXd> keep{mats[0]};
    for (const int k : kept) keep.push_back(mats[static_cast<size_t>(k) + 1]);
    mats = std::move(keep);
  }
  for (auto& block : D.entries) {
    std::vector<std::vector<Eigen::Triplet<double>>> keep;
    for (const int k : kept) keep.push_back(std::move(block[static_cast<size_t>(k)]));
    block = std::move(keep);
  }
  std::vector<int> con;
  for (const int k : kept) con.push_back(D.con[static_cast<size_t>(k)]);
  D.m = static_cast<int>(rank);
  D.b = std::move(b);
  D.al = std::move(al);
  D.au = std::move(au);
  D.con = std::move(con);
}

// Free variables whose columns depend on the others' leave the bordered
// Schur matrix singular: they are held at 0, the others standing in for
// them. Should that change the problem (a cost the others do not match),
// the dual point misses their equations, which the measure of the point
// on the whole formulation (dual_within) sees.
void keep_independent_free(Dense& D) {
  const Eigen::Index nu = D.au.cols();
  if (nu == 0) return;
  Eigen::ColPivHouseholderQR<MatrixXd> qr(D.au);
  const Eigen::Index rank = qr.rank();
  if (rank == nu) return;
  std::vector<Eigen::Index> kept;
  for (Eigen::Index i = 0; i < rank; ++i) kept.push_back(qr.colsPermutation().indices()[i]);
  std::sort(kept.begin(), kept.end());
  MatrixXd au(D.m, rank);
  VectorXd cu(rank);
  std::vector<int> pos, neg;
  for (Eigen::Index i = 0; i < rank; ++i) {
    const Eigen::Index c = kept[static_cast<size_t>(i)];
    au.col(i) = D.au.col(c);
    cu[i] = D.cu[c];
    pos.push_back(D.free_pos[static_cast<size_t>(c)]);
    neg.push_back(D.free_neg[static_cast<size_t>(c)]);
  }
  D.au = std::move(au);
  D.cu = std::move(cu);
  D.free_pos = std::move(pos);
  D.free_neg = std::move(neg);
}

Dense densify(const Formulation& f) {
  Dense D;
  D.m = f.num_cons();
  D.b = Eigen::Map<const VectorXd>(f.b.data(), D.m);
  for (int k = 0; k < D.m; ++k) D.con.push_back(k);
  std::vector<int> role(static_cast<size_t>(f.num_lp()), -1);  // -1 nonnegative, else free variable
  for (const std::pair<int, int>& pair : free_pairs(f)) {
    role[static_cast<size_t>(pair.first)] = static_cast<int>(D.free_pos.size());
    role[static_cast<size_t>(pair.second)] = static_cast<int>(D.free_pos.size());
    D.free_pos.push_back(pair.first);
    D.free_neg.push_back(pair.second);
  }
  std::vector<int> lin_of(role.size(), -1);
  for (size_t l = 0; l < role.size(); ++l)
    if (role[l] < 0) {
      lin_of[l] = static_cast<int>(D.lin.size());
      D.lin.push_back(static_cast<int>(l));
    }
  const int nl = static_cast<int>(D.lin.size()), nu = static_cast<int>(D.free_pos.size());
  D.al = MatrixXd::Zero(D.m, nl);
  D.au = MatrixXd::Zero(D.m, nu);
  D.cl = VectorXd::Zero(nl);
  D.cu = VectorXd::Zero(nu);
  for (int l = 0; l < nl; ++l) D.cl[l] = f.lp_cost[static_cast<size_t>(D.lin[static_cast<size_t>(l)])];
  for (int u = 0; u < nu; ++u) D.cu[u] = f.lp_cost[static_cast<size_t>(D.free_pos[static_cast<size_t>(u)])];
  for (int k = 0; k < D.m; ++k)
    for (const Entry& e : f.lp_terms[static_cast<size_t>(k)]) {
      const size_t l = static_cast<size_t>(e.index);
      if (role[l] < 0)
        D.al(k, lin_of[l]) += e.value;
      else if (static_cast<int>(l) == D.free_pos[static_cast<size_t>(role[l])])
        D.au(k, role[l]) += e.value;  // the pair's neg part holds the same with the opposite sign
    }
  for (const Block& block : f.blocks) {
    const int n = block.dim;
    std::vector<std::pair<int, int>> where;  // packed position -> (row, col)
    for (int r = 0; r < n; ++r)
      for (int c = 0; c <= r; ++c) where.emplace_back(r, c);
    std::vector<MatrixXd> mats(static_cast<size_t>(D.m) + 1, MatrixXd::Zero(n, n));
    for (const PackedMatrix& pm : block.mats) {
      MatrixXd& a = mats[static_cast<size_t>(pm.vari)];
      for (size_t p = 0; p < pm.ind.size(); ++p) {
        const auto rc = where[static_cast<size_t>(pm.ind[p])];
        a(rc.first, rc.second) += pm.val[p];
        if (rc.first != rc.second) a(rc.second, rc.first) += pm.val[p];
      }
    }
    std::vector<std::vector<Eigen::Triplet<double>>> entries(static_cast<size_t>(D.m));
    for (int k = 0; k < D.m; ++k) {
      const MatrixXd& a = mats[static_cast<size_t>(k) + 1];
      for (Eigen::Index c = 0; c < n; ++c)
        for (Eigen::Index r = 0; r < n; ++r)
          if (a(r, c) != 0.0) entries[static_cast<size_t>(k)].emplace_back(static_cast<int>(r), static_cast<int>(c), a(r, c));
    }
    D.a.push_back(std::move(mats));
    D.entries.push_back(std::move(entries));
  }
  keep_independent_rows(D);
  keep_independent_free(D);
  return D;
}

// A primal-dual point: X, Z per block; x, z for the nonnegative variables;
// u the free ones; y the constraints' multipliers.
struct State {
  std::vector<MatrixXd> X, Z;
  VectorXd x, z, u, y;
};

struct Direction {
  std::vector<MatrixXd> dX, dZ;
  VectorXd dx, dz, du, dy;
};

struct Residuals {
  VectorXd rp;
  std::vector<MatrixXd> rd;
  VectorXd rdl, rdu;
  double err = 0.0;  // the largest of the relative infeasibilities and gap
};

// sum_k y_k A_kj for block j.
MatrixXd adjoint(const Dense& D, size_t j, const VectorXd& y) {
  MatrixXd s = MatrixXd::Zero(D.a[j][0].rows(), D.a[j][0].cols());
  for (int k = 0; k < D.m; ++k)
    if (y[k] != 0.0) s += y[k] * D.a[j][static_cast<size_t>(k) + 1];
  return s;
}

// A(X) + al x + au u.
VectorXd apply(const Dense& D, const std::vector<MatrixXd>& X, const VectorXd& x, const VectorXd& u) {
  VectorXd r = D.al * x + D.au * u;
  for (size_t j = 0; j < D.a.size(); ++j)
    for (int k = 0; k < D.m; ++k) r[k] += D.a[j][static_cast<size_t>(k) + 1].cwiseProduct(X[j]).sum();
  return r;
}

double c_norm(const Dense& D) {
  double s = D.cl.squaredNorm() + D.cu.squaredNorm();
  for (const auto& mats : D.a) s += mats[0].squaredNorm();
  return std::sqrt(s);
}

Residuals residuals(const Dense& D, const State& st, double cnorm) {
  Residuals R;
  R.rp = D.b - apply(D, st.X, st.x, st.u);
  double dual_sq = 0.0, pobj = D.cl.dot(st.x) + D.cu.dot(st.u);
  for (size_t j = 0; j < D.a.size(); ++j) {
    R.rd.push_back(D.a[j][0] - st.Z[j] - adjoint(D, j, st.y));
    dual_sq += R.rd.back().squaredNorm();
    pobj += D.a[j][0].cwiseProduct(st.X[j]).sum();
  }
  R.rdl = D.cl - st.z - D.al.transpose() * st.y;
  R.rdu = D.cu - D.au.transpose() * st.y;
  dual_sq += R.rdl.squaredNorm() + R.rdu.squaredNorm();
  const double dobj = D.b.dot(st.y);
  R.err = std::max({R.rp.norm() / (1.0 + D.b.norm()), std::sqrt(dual_sq) / (1.0 + cnorm),
                    std::fabs(pobj - dobj) / (1.0 + std::fabs(pobj) + std::fabs(dobj))});
  return R;
}

double complementarity(const State& st) {
  double s = st.x.dot(st.z);
  for (size_t j = 0; j < st.X.size(); ++j) s += st.X[j].cwiseProduct(st.Z[j]).sum();
  return s;
}

// The infeasible start of SDPT3's kind: multiples of the identity sized by
// the data, y and u zero.
State start(const Dense& D) {
  State st;
  for (const auto& mats : D.a) {
    const double n = static_cast<double>(mats[0].rows());
    double xi = std::max(10.0, std::sqrt(n)), eta = std::max({10.0, std::sqrt(n), mats[0].norm()});
    for (int k = 0; k < D.m; ++k) {
      const double an = mats[static_cast<size_t>(k) + 1].norm();
      xi = std::max(xi, n * (1.0 + std::fabs(D.b[k])) / (1.0 + an));
      eta = std::max(eta, an);
    }
    st.X.push_back(xi * MatrixXd::Identity(mats[0].rows(), mats[0].cols()));
    st.Z.push_back(eta * MatrixXd::Identity(mats[0].rows(), mats[0].cols()));
  }
  double xi = 10.0, eta = std::max(10.0, D.cl.lpNorm<Eigen::Infinity>());
  for (int k = 0; k < D.m; ++k) {
    const double an = D.al.row(k).norm();
    xi = std::max(xi, (1.0 + std::fabs(D.b[k])) / (1.0 + an));
    eta = std::max(eta, an);
  }
  st.x = VectorXd::Constant(D.al.cols(), xi);
  st.z = VectorXd::Constant(D.al.cols(), eta);
  st.u = VectorXd::Zero(D.au.cols());
  st.y = VectorXd::Zero(D.m);
  return st;
}

// The largest step along d that keeps X + step d PSD (infinity when any does).
double max_step(const MatrixXd& X, const MatrixXd& d) {
  const Eigen::LLT<MatrixXd> llt(X);
  if (llt.info() != Eigen::Success) return 0.0;
  const MatrixXd l_inv_d = llt.matrixL().solve(d);
  const MatrixXd w = llt.matrixL().solve(l_inv_d.transpose());
  const double lmin = Eigen::SelfAdjointEigenSolver<MatrixXd>(w, Eigen::EigenvaluesOnly).eigenvalues().minCoeff();
  return lmin < 0.0 ? -1.0 / lmin : std::numeric_limits<double>::infinity();
}

double max_step(const VectorXd& x, const VectorXd& d) {
  double a = std::numeric_limits<double>::infinity();
  for (Eigen::Index i = 0; i < x.size(); ++i)
    if (d[i] < 0.0) a = std::min(a, -x[i] / d[i]);
  return a;
}

struct Steps {
  double primal, dual;
};

Steps max_steps(const State& st, const Direction& d) {
  Steps s{max_step(st.x, d.dx), max_step(st.z, d.dz)};
  for (size_t j = 0; j < st.X.size(); ++j) {
    s.primal = std::min(s.primal, max_step(st.X[j], d.dX[j]));
    s.dual = std::min(s.dual, max_step(st.Z[j], d.dZ[j]));
  }
  return s;
}

// The system of an iteration: Z^-1 per block, the Schur matrix with the
// free variables' columns bordered on, factorised.
struct Newton {
  std::vector<MatrixXd> z_inv;
  Eigen::PartialPivLU<MatrixXd> lu;
};

bool factor(const Dense& D, const State& st, Newton& nw) {
  const int m = D.m, nu = static_cast<int>(D.au.cols());
  MatrixXd K = MatrixXd::Zero(m + nu, m + nu);
  nw.z_inv.clear();
  for (size_t j = 0; j < D.a.size(); ++j) {
    const Eigen::LLT<MatrixXd> llt(st.Z[j]);
    if (llt.info() != Eigen::Success) return false;
    nw.z_inv.push_back(llt.solve(MatrixXd::Identity(st.Z[j].rows(), st.Z[j].cols())));
    // M_kl = tr(A_k Z^-1 A_l X), over A_k's nonzeros: with G' = X A_l Z^-1
    // (the transpose of Z^-1 A_l X), M_kl = sum A_k(r, c) G'(r, c).
    const MatrixXd& x = st.X[j];
    const Eigen::Index n = x.rows();
    for (int l = 0; l < m; ++l) {
      const auto& al = D.entries[j][static_cast<size_t>(l)];
      if (al.empty()) continue;
      MatrixXd xa = MatrixXd::Zero(n, n);  // X A_l
      for (const auto& t : al) xa.col(t.col()) += t.value() * x.col(t.row());
      const MatrixXd gt = xa * nw.z_inv[j];
      for (int k = 0; k < m; ++k) {
        double sum = 0.0;
        for (const auto& t : D.entries[j][static_cast<size_t>(k)]) sum += t.value() * gt(t.row(), t.col());
        K(k, l) += sum;
      }
    }
  }
  const VectorXd ratio = st.x.cwiseQuotient(st.z);
  K.topLeftCorner(m, m) += D.al * ratio.asDiagonal() * D.al.transpose();
  K.topLeftCorner(m, m) = 0.5 * (K.topLeftCorner(m, m) + K.topLeftCorner(m, m).transpose()).eval();
  K.topRightCorner(m, nu) = D.au;
  K.bottomLeftCorner(nu, m) = D.au.transpose();

  nw.lu.compute(K);
  return K.allFinite();
}

// The direction for the multipliers' part `sol` (dy, then du).
void fill_direction(const Dense& D, const State& st, const Residuals& R, const Newton& nw,
                    const std::vector<MatrixXd>& H, const VectorXd& hl, const VectorXd& sol, Direction& d) {
  const int m = D.m, nu = static_cast<int>(D.au.cols());
  d.dy = sol.head(m);
  d.du = sol.tail(nu);
  d.dX.clear();
  d.dZ.clear();
  for (size_t j = 0; j < st.X.size(); ++j) {
    const MatrixXd aty = adjoint(D, j, d.dy);
    d.dZ.push_back(R.rd[j] - aty);
    MatrixXd dx = H[j] + nw.z_inv[j] * aty * st.X[j];
    d.dX.push_back(0.5 * (dx + dx.transpose()));
  }
  d.dz = R.rdl - D.al.transpose() * d.dy;
  d.dx = hl + st.x.cwiseProduct(D.al.transpose() * d.dy).cwiseQuotient(st.z);
}

// The direction towards the point of complementarity target `target`
// (sigma mu), with the corrector's second-order terms of `pred` when given.
bool direction(const Dense& D, const State& st, const Residuals& R, const Newton& nw, double target,
               const Direction* pred, Direction& d) {
  const int m = D.m, nu = static_cast<int>(D.au.cols());
  std::vector<MatrixXd> H;
  for (size_t j = 0; j < st.X.size(); ++j) {
    const MatrixXd& zi = nw.z_inv[j];
    MatrixXd h = target * zi - st.X[j] - zi * R.rd[j] * st.X[j];
    if (pred) h -= zi * pred->dZ[j] * pred->dX[j];
    H.push_back(std::move(h));
  }
  VectorXd hl = (VectorXd::Constant(st.x.size(), target) - st.x.cwiseProduct(st.z)).cwiseQuotient(st.z) -
                st.x.cwiseProduct(R.rdl).cwiseQuotient(st.z);
  if (pred) hl -= pred->dz.cwiseProduct(pred->dx).cwiseQuotient(st.z);
  VectorXd rhs(m + nu);
  rhs.head(m) = R.rp - apply(D, H, hl, VectorXd::Zero(nu));
  rhs.tail(nu) = R.rdu;
  VectorXd sol = nw.lu.solve(rhs);
  // The Schur matrix is ill-conditioned near the optimum: the direction is
  // refined on the residual of the equations it must meet (A(dX) + al dx +
  // au du = rp, au'dy = rdu) while that falls.
  double last = HUGE_VAL;
  for (int refine = 0;; ++refine) {
    if (!sol.allFinite()) return false;
    fill_direction(D, st, R, nw, H, hl, sol, d);
    VectorXd res(m + nu);
    res.head(m) = R.rp - apply(D, d.dX, d.dx, d.du);
    res.tail(nu) = R.rdu - D.au.transpose() * d.dy;
    const double size = res.norm();
    if (refine == kRefinements || size >= 0.5 * last || size <= 1e-14 * (1.0 + rhs.norm())) break;
    last = size;
    sol += nw.lu.solve(res);
  }
  return d.dx.allFinite() && d.dz.allFinite() && d.du.allFinite();
}

void take_step(State& st, const Direction& d, const Steps& a) {
  for (size_t j = 0; j < st.X.size(); ++j) {
    st.X[j] += a.primal * d.dX[j];
    st.X[j] = 0.5 * (st.X[j] + st.X[j].transpose()).eval();
    st.Z[j] += a.dual * d.dZ[j];
    st.Z[j] = 0.5 * (st.Z[j] + st.Z[j].transpose()).eval();
  }
  st.x += a.primal * d.dx;
  st.u += a.primal * d.du;
  st.z += a.dual * d.dz;
  st.y += a.dual * d.dy;
}

IpmPoint point_of(const Formulation& f, const Dense& D, const State& st) {
  IpmPoint p;
  p.s.assign(static_cast<size_t>(f.num_lp()), 0.0);
  for (size_t l = 0; l < D.lin.size(); ++l) p.s[static_cast<size_t>(D.lin[l])] = st.x[static_cast<Eigen::Index>(l)];
  for (size_t u = 0; u < D.free_pos.size(); ++u) {
    const double v = st.u[static_cast<Eigen::Index>(u)];
    p.s[static_cast<size_t>(D.free_pos[u])] = std::max(v, 0.0);
    p.s[static_cast<size_t>(D.free_neg[u])] = std::max(-v, 0.0);
  }
  for (const MatrixXd& X : st.X) {
    std::vector<double> packed;
    for (Eigen::Index r = 0; r < X.rows(); ++r)
      for (Eigen::Index c = 0; c <= r; ++c) packed.push_back(X(r, c));
    p.x.push_back(std::move(packed));
  }
  p.y.assign(static_cast<size_t>(f.num_cons()), 0.0);
  for (size_t k = 0; k < D.con.size(); ++k) p.y[static_cast<size_t>(D.con[k])] = st.y[static_cast<Eigen::Index>(k)];
  p.made = true;
  return p;
}

}  // namespace

std::vector<std::pair<int, int>> free_pairs(const Formulation& f) {
  std::vector<std::pair<int, int>> pairs;
  std::vector<bool> taken(static_cast<size_t>(f.num_lp()), false);
  for (const ColumnMap& cm : f.cols)
    if (cm.pos >= 0 && cm.neg >= 0) {
      pairs.emplace_back(cm.pos, cm.neg);
      taken[static_cast<size_t>(cm.pos)] = taken[static_cast<size_t>(cm.neg)] = true;
    }
  // each variable's column: its cost, then (constraint, coefficient) in order
  std::vector<std::vector<std::pair<int, double>>> cols(static_cast<size_t>(f.num_lp()));
  for (int l = 0; l < f.num_lp(); ++l) cols[static_cast<size_t>(l)].emplace_back(-1, f.lp_cost[static_cast<size_t>(l)]);
  for (int k = 0; k < f.num_cons(); ++k)
    for (const Entry& e : f.lp_terms[static_cast<size_t>(k)])
      if (e.value != 0.0) cols[static_cast<size_t>(e.index)].emplace_back(k, e.value);
  std::map<std::vector<std::pair<int, double>>, int> seen;
  for (int l = 0; l < f.num_lp(); ++l) {
    if (taken[static_cast<size_t>(l)] || cols[static_cast<size_t>(l)].size() < 2) continue;
    std::vector<std::pair<int, double>> negated = cols[static_cast<size_t>(l)];
    for (auto& e : negated) e.second = -e.second + 0.0;
    const auto it = seen.find(negated);
    if (it != seen.end() && !taken[static_cast<size_t>(it->second)]) {
      pairs.emplace_back(it->second, l);
      taken[static_cast<size_t>(it->second)] = taken[static_cast<size_t>(l)] = true;
      seen.erase(it);
    } else {
      auto key = cols[static_cast<size_t>(l)];
      for (auto& e : key) e.second += 0.0;  // -0 as 0
      seen.emplace(std::move(key), l);
    }
  }
  return pairs;
}

double ipm_cost(const Formulation& f) {
  const double m = f.num_cons(), nl = f.num_lp();
  double cost = m * m * m + m * m * nl;
  for (const Block& b : f.blocks) {
    const double n = b.dim;
    double nonzeros = 0.0;  // of the constraints' matrices, both triangles
    for (const PackedMatrix& pm : b.mats)
      if (pm.vari > 0) nonzeros += 2.0 * static_cast<double>(pm.ind.size());
    cost += m * n * n * n + m * std::min(nonzeros, m * n * n) + m * n * n;
  }
  return cost;
}

bool ipm_fits(const Formulation& f) {
  const double cost = ipm_cost(f);
  return cost <= kCostLimit || (cost <= kFreeCostLimit && !free_pairs(f).empty());
}

IpmPoint solve_ipm(const Formulation& f, int max_its, const std::function<bool(double)>& out_of_time) {
  const Dense D = densify(f);
  const double cnorm = c_norm(D);
  const double order = static_cast<double>(D.al.cols()) + [&] {
    double n = 0.0;
    for (const auto& mats : D.a) n += static_cast<double>(mats[0].rows());
    return n;
  }();
  State st = start(D);
  IpmPoint best;
  double best_err = HUGE_VAL;
  int short_steps = 0;
  double longest = 0.0;  // seconds of the longest iteration so far
  for (int it = 0; it <= max_its; ++it) {
    const Residuals R = residuals(D, st, cnorm);
    if (!std::isfinite(R.err)) break;
    if (R.err < best_err) {
      best_err = R.err;
      best = point_of(f, D, st);
      best.its = it;
    }
    if (R.err <= kTarget || it == max_its || out_of_time(longest)) break;
    const auto began = std::chrono::steady_clock::now();
    const double mu = order > 0.0 ? complementarity(st) / order : 0.0;
    Newton nw;
    Direction pred, corr;
    if (!factor(D, st, nw) || !direction(D, st, R, nw, 0.0, nullptr, pred)) break;
    const Steps ap = max_steps(st, pred);
    State trial = st;
    take_step(trial, pred, {std::min(1.0, ap.primal), std::min(1.0, ap.dual)});
    const double mu_aff = order > 0.0 ? complementarity(trial) / order : 0.0;
    const double sigma = mu > 0.0 ? std::min(1.0, std::pow(std::max(mu_aff, 0.0) / mu, 3)) : 0.0;
    if (!direction(D, st, R, nw, sigma * mu, &pred, corr)) break;
    const Steps a = max_steps(st, corr);
    const Steps step{std::min(1.0, kStepFraction * a.primal), std::min(1.0, kStepFraction * a.dual)};
    short_steps = std::max(step.primal, step.dual) < 1e-6 ? short_steps + 1 : 0;
    if (short_steps >= 3) break;
    take_step(st, corr, step);
    longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  }
  return best;
}

bool dual_within(const Formulation& f, const std::vector<double>& y, double r) {
  std::vector<double> slack(f.lp_cost);
  for (int k = 0; k < f.num_cons(); ++k)
    for (const Entry& e : f.lp_terms[static_cast<size_t>(k)])
      slack[static_cast<size_t>(e.index)] -= y[static_cast<size_t>(k)] * e.value;
  for (const double v : slack)
    if (v < -r) return false;
  for (const Block& block : f.blocks) {
    const int n = block.dim;
    std::vector<std::pair<int, int>> where;  // packed position -> (row, col)
    for (int row = 0; row < n; ++row)
      for (int col = 0; col <= row; ++col) where.emplace_back(row, col);
    MatrixXd s = MatrixXd::Zero(n, n);
    for (const PackedMatrix& pm : block.mats) {
      const double w = pm.vari == 0 ? 1.0 : -y[static_cast<size_t>(pm.vari) - 1];
      for (size_t p = 0; p < pm.ind.size(); ++p) {
        const auto rc = where[static_cast<size_t>(pm.ind[p])];
        s(rc.first, rc.second) += w * pm.val[p];  // the lower triangle is all Cholesky reads
      }
    }
    s.diagonal().array() += r;
    if (Eigen::LLT<MatrixXd, Eigen::Lower>(s).info() != Eigen::Success) return false;
  }
  return true;
}

}  // namespace sdp
}  // namespace velmor
