// The relaxation's improving directions, made exact (see integer_rays.hpp).
#include "mip/integer_rays.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <ClpSimplex.hpp>
#include <ClpSolve.hpp>
#include <CoinFinite.hpp>

#include "lp/clp_model.hpp"

namespace velmor {

namespace {

using Int = __int128;

// Models up to this many columns and rows are looked at (the exact step is
// dense: columns squared times active lines).
constexpr int kMaxColumns = 400, kMaxRows = 4000;
// A row's coefficients are made integers by one power of two up to this.
constexpr int kMaxScale = 40;
// Integers the exact step keeps: products of two stay within __int128, and
// the direction's entries, returned as doubles, are exact.
constexpr double kExactLimit = 9007199254740992.0;  // 2^53
// Entries and row activities of the LP's vertex within these of its largest
// entry (of the row's largest term) are zero there, tried in turn.
constexpr double kActive[] = {1e-10, 1e-8, 1e-6};

bool infinite(double v) { return std::fabs(v) >= COIN_DBL_MAX; }

Int magnitude(Int v) { return v < 0 ? -v : v; }

Int gcd(Int a, Int b) {
  a = magnitude(a), b = magnitude(b);
  while (b != 0) {
    const Int r = a % b;
    a = b, b = r;
  }
  return a;
}

// a * b - c * d, false on overflow.
bool cross(Int a, Int b, Int c, Int d, Int& out) {
  Int ab = 0, cd = 0;
  return !__builtin_mul_overflow(a, b, &ab) && !__builtin_mul_overflow(c, d, &cd) &&
         !__builtin_sub_overflow(ab, cd, &out);
}

// The row's coefficients times the least power of two (up to 2^kMaxScale)
// that makes each an integer within 2^53; false where none does.
bool integer_row(const std::vector<double>& row, std::vector<Int>& out) {
  int scale = 0;
  for (double a : row) {
    if (a == 0) continue;
    int k = scale;
    while (k <= kMaxScale && std::ldexp(a, k) != std::floor(std::ldexp(a, k))) ++k;
    if (k > kMaxScale) return false;
    scale = k;
  }
  out.assign(row.size(), 0);
  for (size_t j = 0; j < row.size(); ++j) {
    const double w = std::ldexp(row[j], scale);
    if (std::fabs(w) > kExactLimit) return false;
    out[j] = static_cast<Int>(static_cast<long long>(w));
  }
  return true;
}

// Divides the entries by their greatest common divisor.
void reduce(std::vector<Int>& v) {
  Int g = 0;
  for (Int a : v) g = gcd(g, a);
  if (g > 1)
    for (Int& a : v) a /= g;
}

// An integral vector of the null space of `rows` (n columns), primitive;
// false where that space is {0}, or on overflow. Gauss-Jordan elimination in
// integers, each row kept divided by its entries' divisor; the first column
// without a pivot carries the vector, the others without one are 0. `line`:
// whether the space is a line (rank n - 1).
bool null_vector(std::vector<std::vector<Int>> rows, size_t n, std::vector<Int>& d, bool& line) {
  std::vector<size_t> pivot_col;
  size_t rank = 0;
  for (size_t col = 0; col < n && rank < rows.size(); ++col) {
    size_t p = rank;
    while (p < rows.size() && rows[p][col] == 0) ++p;
    if (p == rows.size()) continue;
    std::swap(rows[rank], rows[p]);
    const std::vector<Int>& piv = rows[rank];
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i == rank || rows[i][col] == 0) continue;
      const Int g = gcd(piv[col], rows[i][col]);
      const Int a = piv[col] / g, b = rows[i][col] / g;
      for (size_t j = 0; j < n; ++j)
        if (!cross(a, rows[i][j], b, piv[j], rows[i][j])) return false;
      reduce(rows[i]);
    }
    pivot_col.push_back(col);
    ++rank;
  }
  if (rank >= n) return false;
  line = rank + 1 == n;
  size_t free_col = 0;
  while (free_col < rank && pivot_col[free_col] == free_col) ++free_col;
  // p_k d_{pivot k} + e_k d_free = 0: d_free a common multiple of each
  // p_k / gcd(p_k, e_k).
  Int scale = 1;
  for (size_t k = 0; k < rank; ++k) {
    const Int p = rows[k][pivot_col[k]], e = rows[k][free_col];
    const Int need = magnitude(p / gcd(p, e));
    if (__builtin_mul_overflow(scale / gcd(scale, need), need, &scale)) return false;
  }
  d.assign(n, 0);
  d[free_col] = scale;
  for (size_t k = 0; k < rank; ++k) {
    const Int p = rows[k][pivot_col[k]], e = rows[k][free_col], g = gcd(p, e);
    if (__builtin_mul_overflow(-(e / g), scale / (p / g), &d[pivot_col[k]])) return false;
  }
  reduce(d);
  return true;
}

// The integral generator of the null space of `rows` where it is a line.
bool null_line(std::vector<std::vector<Int>> rows, size_t n, std::vector<Int>& d) {
  bool line = false;
  return null_vector(std::move(rows), n, d, line) && line;
}

// The rows of `sm` as dense rows of doubles.
std::vector<std::vector<double>> dense_rows(const SolverModel& sm) {
  const size_t n = static_cast<size_t>(sm.num_cols());
  std::vector<std::vector<double>> rows(static_cast<size_t>(sm.num_rows()), std::vector<double>(n, 0.0));
  for (size_t j = 0; j < n; ++j)
    for (int k = sm.col_start[j]; k < sm.col_start[j + 1]; ++k)
      rows[static_cast<size_t>(sm.row_index[static_cast<size_t>(k)])][j] += sm.value[static_cast<size_t>(k)];
  return rows;
}

// The sign of sum a_j d_j (d exact integers as doubles) where the rounding
// of the sum cannot change it: -1, 0 (an empty sum), 1; 2 where it can.
int sign_of_sum(const std::vector<std::pair<double, double>>& terms) {
  double sum = 0, size = 0;
  for (const auto& [a, v] : terms) {
    sum += a * v;
    size += std::fabs(a * v);
  }
  if (size == 0) return 0;
  const double bound = 2.0 * static_cast<double>(terms.size() + 1) * DBL_EPSILON * size;
  return sum > bound ? 1 : sum < -bound ? -1 : 2;
}

}  // namespace

bool IntegerRays::exact_direction(const std::vector<double>& vertex, std::vector<double>& ray) const {
  const size_t n = static_cast<size_t>(sm_.num_cols()), m = static_cast<size_t>(sm_.num_rows());
  double largest = 0;
  for (double v : vertex) largest = std::max(largest, std::fabs(v));
  if (vertex.size() != n || !(largest > 0) || !std::isfinite(largest)) return false;
  const std::vector<std::vector<double>> rows = dense_rows(sm_);
  std::vector<std::vector<Int>> exact_rows(m);
  std::vector<char> exact(m, 0);
  for (size_t i = 0; i < m; ++i) exact[i] = integer_row(rows[i], exact_rows[i]);
  // The lines active at the vertex (bounds at 0, rows with a finite side at
  // 0), each to a tolerance in turn: CLP's vertex is off by its rounding
  // (5e-9 of its entries along a ray of entries from 1 to 6.75e6).
  std::vector<Int> d;
  bool found = false;
  for (const double tol : kActive) {
    std::vector<std::vector<Int>> active;
    bool usable = true;
    for (size_t i = 0; i < m && usable; ++i) {
      if (infinite(sm_.row_lb[i]) && infinite(sm_.row_ub[i])) continue;
      double act = 0, terms = 0;
      for (size_t j = 0; j < n; ++j) {
        act += rows[i][j] * vertex[j];
        terms = std::max(terms, std::fabs(rows[i][j] * vertex[j]));
      }
      if (terms > 0 && std::fabs(act) > tol * terms) continue;
      usable = exact[i];
      active.push_back(exact_rows[i]);
    }
    for (size_t j = 0; j < n; ++j) {
      const bool fixed = !infinite(sm_.col_lb[j]) && !infinite(sm_.col_ub[j]);
      if (!fixed && std::fabs(vertex[j]) > tol * largest) continue;
      active.emplace_back(n, 0);
      active.back()[j] = 1;
    }
    found = usable && null_line(std::move(active), n, d);
    if (found) break;
  }
  if (!found) return false;
  // The direction the vertex points along, its entries exact as doubles.
  std::vector<std::pair<double, double>> along;
  for (size_t j = 0; j < n; ++j) {
    if (magnitude(d[j]) > static_cast<Int>(kExactLimit)) return false;
    along.emplace_back(static_cast<double>(static_cast<long long>(d[j])), vertex[j]);
  }
  const int orientation = sign_of_sum(along);
  if (orientation != 1 && orientation != -1) return false;
  ray.assign(n, 0.0);
  for (size_t j = 0; j < n; ++j) ray[j] = orientation * along[j].first;
  // Every finite side, checked exactly.
  for (size_t j = 0; j < n; ++j)
    if ((!infinite(sm_.col_lb[j]) && ray[j] < 0) || (!infinite(sm_.col_ub[j]) && ray[j] > 0)) return false;
  for (size_t i = 0; i < m; ++i) {
    const bool lower = !infinite(sm_.row_lb[i]), upper = !infinite(sm_.row_ub[i]);
    if (!lower && !upper) continue;
    int sign = 0;
    if (exact[i]) {
      Int sum = 0;
      for (size_t j = 0; j < n; ++j) {
        Int t = 0;
        if (__builtin_mul_overflow(exact_rows[i][j], static_cast<Int>(static_cast<long long>(ray[j])), &t) ||
            __builtin_add_overflow(sum, t, &sum))
          return false;
      }
      sign = sum > 0 ? 1 : sum < 0 ? -1 : 0;
    } else {
      std::vector<std::pair<double, double>> terms;
      for (size_t j = 0; j < n; ++j) terms.emplace_back(rows[i][j], ray[j]);
      sign = sign_of_sum(terms);
    }
    if (sign == 2 || (lower && sign < 0) || (upper && sign > 0)) return false;
  }
  std::vector<std::pair<double, double>> cost;
  for (size_t j = 0; j < n; ++j) cost.emplace_back(sm_.obj[j], ray[j]);
  return sign_of_sum(cost) == -1;
}

int IntegerRays::pin_lines(const ModelData& data, RunControl& run, ModelData& pinned,
                           std::vector<std::vector<double>>* lines_pinned) const {
  const size_t n = static_cast<size_t>(sm_.num_cols()), m = static_cast<size_t>(sm_.num_rows());
  if (sm_.num_cols() > kMaxColumns || sm_.num_rows() > kMaxRows) return 0;
  // (Without an objective CBC's search costs a bounded column of its own
  // choice, and a pinned column beside a free one has left it a relaxation
  // it called unbounded: a search for a point goes as it was.)
  if (std::all_of(sm_.obj.begin(), sm_.obj.end(), [](double c) { return c == 0; })) return 0;
  // The columns a line may move (the others stay at 0 along it).
  std::vector<char> moves(n, 0);
  for (size_t j = 0; j < n && j < static_cast<size_t>(data.cols.size()); ++j) {
    const char t = data.cols.type[j];
    moves[j] = (t == VLM_CONTINUOUS || t == VLM_INTEGER) && infinite(sm_.col_lb[j]) && infinite(sm_.col_ub[j]);
  }
  for (const SolverSos& s : sm_.sos)
    for (int c : s.members) moves[static_cast<size_t>(c)] = 0;
  for (size_t j = 0; j + 1 < sm_.h_start.size(); ++j)
    for (int k = sm_.h_start[j]; k < sm_.h_start[j + 1]; ++k)
      moves[j] = moves[static_cast<size_t>(sm_.h_index[static_cast<size_t>(k)])] = 0;
  std::vector<size_t> cols;
  for (size_t j = 0; j < n; ++j)
    if (moves[j]) cols.push_back(j);
  if (cols.empty()) return 0;
  // A d = 0 on every row with a finite side and c'd = 0, over those columns.
  std::vector<std::vector<double>> lines = dense_rows(sm_);
  for (size_t i = 0; i < m; ++i)
    if (infinite(sm_.row_lb[i]) && infinite(sm_.row_ub[i])) lines[i].assign(n, 0.0);
  lines.push_back(sm_.obj);
  std::vector<std::vector<Int>> rows;
  for (const std::vector<double>& line : lines) {
    std::vector<double> part;
    for (size_t j : cols) part.push_back(line[j]);
    if (std::all_of(part.begin(), part.end(), [](double a) { return a == 0; })) continue;
    std::vector<Int> exact;
    if (!integer_row(part, exact)) return 0;
    rows.push_back(std::move(exact));
  }
  pinned = data;
  int count = 0;
  std::vector<Int> d;
  bool line = false;
  while (count < static_cast<int>(cols.size()) && null_vector(rows, cols.size(), d, line)) {
    size_t pin = cols.size();
    for (size_t k = 0; k < cols.size(); ++k) {
      if (d[k] == 0) continue;
      const bool integer = data.cols.type[cols[k]] == VLM_INTEGER;
      const bool best_integer = pin < cols.size() && data.cols.type[cols[pin]] == VLM_INTEGER;
      if (pin == cols.size() || (integer && (!best_integer || magnitude(d[k]) < magnitude(d[pin])))) pin = k;
    }
    // (An integer column is pinned wherever d moves one: a continuous one
    // only where it moves none.)
    const size_t j = cols[pin];
    const bool integer = data.cols.type[j] == VLM_INTEGER;
    if (std::any_of(d.begin(), d.end(), [](Int v) { return magnitude(v) > static_cast<Int>(kExactLimit); })) break;
    if (lines_pinned) {
      lines_pinned->emplace_back(static_cast<size_t>(data.cols.size()), 0.0);
      for (size_t k = 0; k < cols.size(); ++k)
        lines_pinned->back()[cols[k]] = static_cast<double>(static_cast<long long>(d[k]));
    }
    pinned.cols.lb[j] = 0.0;
    pinned.cols.ub[j] = integer ? static_cast<double>(static_cast<long long>(magnitude(d[pin]))) - 1.0 : 0.0;
    rows.emplace_back(cols.size(), 0);
    rows.back()[pin] = 1;
    ++count;
  }
  // (Where the relaxation has an improving direction the lines decide
  // nothing, and the searches of an unbounded relaxation go as they were.)
  if (count == 0 || improving(run) == 1) return 0;
  run.log.linef("%d column%s free on both sides pinned along lines that keep every row, bound, SOS set and the "
                  "objective: every point of the model moves along them into the pinned range at the same objective",
                  count, count == 1 ? "" : "s");
  return count;
}

bool line_keeps_row(const SparseVector& row, const std::vector<double>& line) {
  std::vector<double> coefficients;
  std::vector<double> along;
  for (const Entry& e : row) {
    if (static_cast<size_t>(e.index) >= line.size() || line[static_cast<size_t>(e.index)] == 0) continue;
    coefficients.push_back(e.value);
    along.push_back(line[static_cast<size_t>(e.index)]);
  }
  std::vector<Int> exact;
  if (!integer_row(coefficients, exact)) return false;
  Int sum = 0;
  for (size_t k = 0; k < exact.size(); ++k) {
    Int t = 0;
    if (__builtin_mul_overflow(exact[k], static_cast<Int>(static_cast<long long>(along[k])), &t) ||
        __builtin_add_overflow(sum, t, &sum))
      return false;
  }
  return sum == 0;
}

std::vector<double> IntegerRays::cone_vertex(RunControl& run) const {
  const int n = sm_.num_cols(), m = sm_.num_rows();
  SolverModel cone = sm_;
  cone.h_start.clear(), cone.h_index.clear(), cone.h_value.clear();
  for (size_t j = 0; j < static_cast<size_t>(n); ++j) {
    cone.col_lb[j] = infinite(sm_.col_lb[j]) ? -COIN_DBL_MAX : 0.0;
    cone.col_ub[j] = infinite(sm_.col_ub[j]) ? COIN_DBL_MAX : 0.0;
  }
  for (size_t i = 0; i < static_cast<size_t>(m); ++i) {
    cone.row_lb[i] = infinite(sm_.row_lb[i]) ? -COIN_DBL_MAX : 0.0;
    cone.row_ub[i] = infinite(sm_.row_ub[i]) ? COIN_DBL_MAX : 0.0;
  }
  ClpSimplex simplex;
  simplex.setLogLevel(0);
  load_clp(cone, simplex, false);
  std::vector<int> index;
  std::vector<double> value;
  for (int j = 0; j < n; ++j)
    if (sm_.obj[static_cast<size_t>(j)] != 0) index.push_back(j), value.push_back(sm_.obj[static_cast<size_t>(j)]);
  if (index.empty()) return {};
  simplex.addRow(static_cast<int>(index.size()), index.data(), value.data(), -1.0, -1.0);
  primal_solve_under(cone, run, simplex);
  if (simplex.status() != 0) return {};
  const double* x = simplex.primalColumnSolution();
  return std::vector<double>(x, x + n);
}

int IntegerRays::improving(RunControl& run, std::vector<double>* ray) const {
  const int found = improving_direction(sm_, run, ray);
  if (found == 1 || sm_.has_quad() || !sm_.has_infinite_bound() || sm_.num_cols() > kMaxColumns ||
      sm_.num_rows() > kMaxRows || run.should_stop())
    return found;
  const std::vector<double> vertex = cone_vertex(run);
  std::vector<double> exact;
  if (vertex.empty() || !exact_direction(vertex, exact)) return found;
  double largest = 0;
  for (double v : exact) largest = std::max(largest, std::fabs(v));
  run.log.linef("The relaxation has an improving direction, exact and integral (its largest entry %.0f), where the "
                "direction LP's tolerances miss it",
                largest);
  if (ray) *ray = std::move(exact);
  return 1;
}

}  // namespace velmor
