// Free variables of the standard form solved from a constraint and
// substituted, and the formulation's point rebuilt from the reduced one's.
#include "sdp/free_elimination.hpp"

#include <algorithm>
#include <cmath>

#include "sdp/sdp_ipm.hpp"

namespace velmor {
namespace sdp {

namespace {

// A pivot's coefficient is at least this share of the largest one of the
// free variable (threshold pivoting); among those, the constraint with the
// fewest nonzeros is taken, as its data fills the others'.
constexpr double kPivotShare = 0.5;

bool by_position(const std::pair<int, double>& a, const std::pair<int, double>& b) { return a.first < b.first; }

// Sorted by position, repeated positions summed.
void normalise(PackedMatrix& m) {
  // Strictly increasing positions (sorted, with no two neighbours equal) mean there is nothing to
  // sum, so the matrix is left as it is.
  if (std::is_sorted(m.ind.begin(), m.ind.end()) &&
      std::adjacent_find(m.ind.begin(), m.ind.end()) == m.ind.end())
    return;
  std::vector<std::pair<int, double>> e;
  for (size_t p = 0; p < m.ind.size(); ++p) e.emplace_back(m.ind[p], m.val[p]);
  // A stable sort keeps repeated positions in their input order, so their values are summed in
  // that order; a sum that comes to zero is kept here, unlike in add_scaled.
  std::stable_sort(e.begin(), e.end(), by_position);
  m.ind.clear();
  m.val.clear();
  for (const auto& pv : e) {
    if (!m.ind.empty() && m.ind.back() == pv.first) {
      m.val.back() += pv.second;
    } else {
      m.ind.push_back(pv.first);
      m.val.push_back(pv.second);
    }
  }
}

void normalise(SparseVector& v) {
  // Same scheme as the packed matrix: a stable sort by index, then runs of equal indices are
  // summed into one entry, including sums of zero.
  std::stable_sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
  SparseVector out;
  for (const Entry& e : v) {
    if (!out.empty() && out.back().index == e.index)
      out.back().value += e.value;
    else
      out.push_back(e);
  }
  v = std::move(out);
}

// dst += alpha src, both sorted; entries that cancel exactly are dropped.
void add_scaled(PackedMatrix& dst, double alpha, const PackedMatrix& src) {
  // The result starts from dst's vari, and only ind and val are moved back, so dst keeps its vari.
  // Example: dst {0:1, 2:3}, src {2:-1.5, 5:1}, alpha 2 gives {0:1, 5:2}, because position 2
  // cancels to 0 and is dropped.
  PackedMatrix out{dst.vari, {}, {}};
  out.ind.reserve(dst.ind.size() + src.ind.size());
  out.val.reserve(dst.ind.size() + src.ind.size());
  size_t i = 0, j = 0;
  while (i < dst.ind.size() || j < src.ind.size()) {
    int at;
    double v;
    // dst's entry is taken when src is exhausted or dst's position is smaller, src's entry when
    // the reverse holds, and both are combined on equal positions.
    if (j == src.ind.size() || (i < dst.ind.size() && dst.ind[i] < src.ind[j])) {
      at = dst.ind[i];
      v = dst.val[i++];
    } else if (i == dst.ind.size() || src.ind[j] < dst.ind[i]) {
      at = src.ind[j];
      v = alpha * src.val[j++];
    } else {
      at = dst.ind[i];
      v = dst.val[i++] + alpha * src.val[j++];
    }
    if (v != 0.0) {
      out.ind.push_back(at);
      out.val.push_back(v);
    }
  }
  dst.ind = std::move(out.ind);
  dst.val = std::move(out.val);
}

// dst += alpha src without the entries of `skip_a` and `skip_b` (both
// dropped from dst), both sorted.
void add_scaled(SparseVector& dst, double alpha, const SparseVector& src, int skip_a, int skip_b) {
  SparseVector out;
  out.reserve(dst.size() + src.size());
  size_t i = 0, j = 0;
  while (i < dst.size() || j < src.size()) {
    Entry e;
    if (j == src.size() || (i < dst.size() && dst[i].index < src[j].index)) {
      e = dst[i++];
    } else if (i == dst.size() || src[j].index < dst[i].index) {
      e = {src[j].index, alpha * src[j].value};
      ++j;
    } else {
      e = {dst[i].index, dst[i].value + alpha * src[j].value};
      ++i, ++j;
    }
    // The skipped indices are dropped from dst as well, which is how the free pair's own entries
    // leave the other constraints once t is substituted.
    if (e.value != 0.0 && e.index != skip_a && e.index != skip_b) out.push_back(e);
  }
  dst = std::move(out);
}

double coefficient(const SparseVector& terms, int index) {
  // Binary search, so the terms must be sorted by index; an absent index reads as coefficient 0.
  const auto it = std::lower_bound(terms.begin(), terms.end(), index,
                                   [](const Entry& e, int i) { return e.index < i; });
  return it != terms.end() && it->index == index ? it->value : 0.0;
}

// <M, X> for M and X in DSDP's packed lower triangle.
double packed_inner(const PackedMatrix& m, const double* x) {
  double sum = 0.0;
  for (size_t p = 0; p < m.ind.size(); ++p) {
    const long long at = m.ind[p];
    // Position at = row(row+1)/2 + col; the row comes from the quadratic formula and is then
    // corrected for rounding. Example at = 4: (sqrt(33) - 1)/2 = 2.37 gives row 2, col 1, off the
    // diagonal; at = 5 is row 2's diagonal.
    long long row = static_cast<long long>((std::sqrt(8.0 * static_cast<double>(at) + 1.0) - 1.0) / 2.0);
    while (row * (row + 1) / 2 > at) --row;
    while ((row + 1) * (row + 2) / 2 <= at) ++row;
    const bool diagonal = at == row * (row + 1) / 2 + row;
    // Each off-diagonal entry stands for two entries of the symmetric matrix, hence the weight 2.
    sum += (diagonal ? 1.0 : 2.0) * m.val[p] * x[at];
  }
  return sum;
}

// The formulation as it is being reduced, by its original numbers.
struct Work {
  std::vector<double> b;
  std::vector<SparseVector> terms;              // per constraint, sorted
  std::vector<double> cost;                     // per linear variable
  // Slots are indexed like DSDP's vari: 0 the objective, k + 1 constraint k.
  std::vector<std::vector<PackedMatrix>> mats;  // [block][vari], vari 0 the objective
  std::vector<bool> alive;                      // per constraint
  std::vector<bool> taken;                      // per linear variable: eliminated
  double constant = 0.0;                        // the objective's, in DSDP's units

  explicit Work(const Formulation& f)
      : b(f.b), terms(f.lp_terms), cost(f.lp_cost), alive(f.b.size(), true), taken(f.lp_cost.size(), false) {
    for (SparseVector& t : terms) normalise(t);
    for (const Block& block : f.blocks) {
      // Each PackedMatrix is sorted before being merged into its vari's slot, because add_scaled
      // needs sorted input; several matrices with the same vari in one block end up summed.
      std::vector<PackedMatrix> by_vari(f.b.size() + 1);
      for (size_t k = 0; k < by_vari.size(); ++k) by_vari[k].vari = static_cast<int>(k);
      for (const PackedMatrix& pm : block.mats) add_scaled(by_vari[static_cast<size_t>(pm.vari)], 1.0, [&] {
          PackedMatrix sorted = pm;
          normalise(sorted);
          return sorted;
        }());
      mats.push_back(std::move(by_vari));
    }
  }
  // The fill measure for the pivot choice counts constraint k's linear terms plus its matrix
  // entries in every block.
  size_t nonzeros(int k) const {
    size_t n = terms[static_cast<size_t>(k)].size();
    for (const auto& block : mats) n += block[static_cast<size_t>(k) + 1].ind.size();
    return n;
  }
};

// Takes out the free variable (pos, neg): false when no constraint holds it
// (or its parts are not each other's opposites, as a pair must be).
bool eliminate(Work& w, int pos, int neg, Elimination& e) {
  const size_t up = static_cast<size_t>(pos), un = static_cast<size_t>(neg);
  // Every early return comes before w is changed, so a pair that cannot be taken leaves the work
  // untouched.
  if (w.cost[un] != -w.cost[up]) return false;
  std::vector<std::pair<int, double>> col;
  double largest = 0.0;
  for (size_t k = 0; k < w.b.size(); ++k) {
    // Dead constraints have already been used as pivots, and their data is cleared.
    if (!w.alive[k]) continue;
    const double a = coefficient(w.terms[k], pos);
    if (coefficient(w.terms[k], neg) != -a) return false;
    if (a == 0.0) continue;
    col.emplace_back(static_cast<int>(k), a);
    largest = std::max(largest, std::fabs(a));
  }
  int r = -1;
  size_t fewest = 0;
  double coef = 0.0;
  for (const auto& ka : col) {
    // Example with coefficients 4, -3 and 1: the largest is 4 and the threshold is 2, so only 4
    // and -3 compete. The one with fewer nonzeros wins, and a tie goes to the larger magnitude.
    // The largest coefficient always passes, so r < 0 only when col is empty.
    if (std::fabs(ka.second) < kPivotShare * largest) continue;
    const size_t nnz = w.nonzeros(ka.first);
    if (r < 0 || nnz < fewest || (nnz == fewest && std::fabs(ka.second) > std::fabs(coef))) {
      r = ka.first;
      fewest = nnz;
      coef = ka.second;
    }
  }
  if (r < 0) return false;
  const size_t ur = static_cast<size_t>(r);
  // The pivot row is copied as it stands now, because its data is cleared below and restore needs
  // it.
  Elimination::Pivot p{r, pos, neg, coef, w.b[ur], w.cost[up], {}, {}, {}};
  for (const Entry& t : w.terms[ur])
    if (t.index != pos && t.index != neg) p.terms.push_back(t);
  for (size_t j = 0; j < w.mats.size(); ++j)
    if (!w.mats[j][ur + 1].ind.empty()) p.mats.emplace_back(static_cast<int>(j), w.mats[j][ur + 1]);
  for (const auto& ka : col) {
    if (ka.first == r) continue;
    p.column.push_back(ka);
    const size_t k = static_cast<size_t>(ka.first);
    // Subtracting factor times row r zeroes t in row k. Example: a_kt = -3 and coef = 4 give
    // factor -0.75, so b_k grows by 0.75 b_r.
    const double factor = ka.second / coef;
    w.b[k] -= factor * p.rhs;
    add_scaled(w.terms[k], -factor, p.terms, pos, neg);
    for (const auto& jm : p.mats) add_scaled(w.mats[static_cast<size_t>(jm.first)][k + 1], -factor, jm.second);
  }
  // The objective c_t t (the pair's costs are opposites) becomes g b_r minus g times the row's
  // other terms and matrices.
  const double g = p.cost / coef;  // the objective's multiple of the constraint
  if (g != 0.0) {
    w.constant += g * p.rhs;
    for (const Entry& t : p.terms) w.cost[static_cast<size_t>(t.index)] -= g * t.value;
    for (const auto& jm : p.mats) add_scaled(w.mats[static_cast<size_t>(jm.first)][0], -g, jm.second);
  }
  // After substitution, constraint r and the pair appear nowhere else. Zeroing their costs and
  // marking them taken removes them from the reduced program, and the cleared slots keep their
  // vari as r + 1.
  w.alive[ur] = false;
  w.taken[up] = w.taken[un] = true;
  w.cost[up] = w.cost[un] = 0.0;
  w.terms[ur].clear();
  for (auto& block : w.mats) block[ur + 1] = PackedMatrix{r + 1, {}, {}};
  e.pivots.push_back(std::move(p));
  return true;
}

// The reduced formulation from what is left. A linear variable left in no
// constraint is dropped (its value 0) unless its cost is negative.
void build_reduced(const Formulation& f, const Work& w, Elimination& e) {
  Formulation& h = e.reduced;
  h.sense = f.sense;
  h.obj_scale = f.obj_scale;
  h.obj_max = f.obj_max;
  // The constant gathered in DSDP's units is converted by obj_scale into the offset.
  h.offset = f.offset + f.obj_scale * w.constant;
  h.block_of_var = f.block_of_var;
  std::vector<int> used(w.cost.size(), 0);
  for (size_t k = 0; k < w.b.size(); ++k)
    if (w.alive[k])
      for (const Entry& t : w.terms[k]) ++used[static_cast<size_t>(t.index)];
  std::vector<int> lp_new(w.cost.size(), -1);
  for (size_t l = 0; l < w.cost.size(); ++l)
    if (!w.taken[l] && (used[l] > 0 || w.cost[l] < 0.0)) {
      lp_new[l] = h.add_lp(w.cost[l]);
      e.lp_of.push_back(static_cast<int>(l));
    }
  std::vector<int> vari_new(w.b.size() + 1, -1);
  vari_new[0] = 0;
  for (size_t k = 0; k < w.b.size(); ++k) {
    if (!w.alive[k]) continue;
    const int nk = h.add_con(w.b[k]);
    e.con_of.push_back(static_cast<int>(k));
    vari_new[k + 1] = nk + 1;
    SparseVector& terms = h.lp_terms[static_cast<size_t>(nk)];
    for (const Entry& t : w.terms[k]) terms.push_back({lp_new[static_cast<size_t>(t.index)], t.value});
  }
  // The placeholder's -1 entries in con_of and lp_of make restore skip it.
  if (h.num_cons() == 0) {  // DSDP needs a constraint; t = 1 with t >= 0 changes nothing
    const int k = h.add_con(1.0);
    h.lp_terms[static_cast<size_t>(k)] = {{h.add_lp(0.0), 1.0}};
    e.con_of.push_back(-1);
    e.lp_of.push_back(-1);
  }
  for (size_t j = 0; j < f.blocks.size(); ++j) {
    Block block{f.blocks[j].var, f.blocks[j].dim, {}};
    for (size_t v = 0; v < w.mats[j].size(); ++v) {
      const PackedMatrix& pm = w.mats[j][v];
      // Slots of dead constraints have vari_new -1, and empty slots are skipped; the objective
      // keeps vari 0.
      if (pm.ind.empty() || vari_new[v] < 0) continue;
      block.mats.push_back(PackedMatrix{vari_new[v], pm.ind, pm.val});
    }
    h.blocks.push_back(std::move(block));
  }
  pack_linear_cone(h);
}

}  // namespace

// Pairs are tried in free_pairs' order. Each one sees the substitutions of those before it, and a
// pair that fails is simply skipped. With no pivot taken, reduced is left unbuilt.
Elimination eliminate_free(const Formulation& f) {
  Elimination e;
  const std::vector<std::pair<int, int>> pairs = free_pairs(f);
  if (pairs.empty()) return e;
  Work w(f);
  for (const auto& pair : pairs) eliminate(w, pair.first, pair.second, e);
  if (e.pivots.empty()) return e;
  build_reduced(f, w, e);
  return e;
}

void restore(const Formulation& f, const Elimination& e, const std::vector<const double*>& blocks,
             std::vector<double>& s, std::vector<double>& y) {
  std::vector<double> s_full(static_cast<size_t>(f.num_lp()), 0.0), y_full(static_cast<size_t>(f.num_cons()), 0.0);
  // Both loops are bounded by the shorter of the two lengths. Formulation variables and
  // constraints with no reduced counterpart start at 0, except the eliminated ones filled below.
  for (size_t i = 0; i < e.lp_of.size() && i < s.size(); ++i)
    if (e.lp_of[i] >= 0) s_full[static_cast<size_t>(e.lp_of[i])] = s[i];
  for (size_t i = 0; i < e.con_of.size() && i < y.size(); ++i)
    if (e.con_of[i] >= 0) y_full[static_cast<size_t>(e.con_of[i])] = y[i];
  // Pivots are undone from the last one taken. A pivot's row and column can mention variables and
  // constraints pivoted later, and those values are then already restored.
  for (auto p = e.pivots.rbegin(); p != e.pivots.rend(); ++p) {
    double rest = p->rhs;
    // blocks[j] is block j's packed X; the reduced program keeps the formulation's block order, so
    // the pivot's block indices apply directly.
    for (const auto& jm : p->mats) rest -= packed_inner(jm.second, blocks[static_cast<size_t>(jm.first)]);
    for (const Entry& t : p->terms) rest -= t.value * s_full[static_cast<size_t>(t.index)];
    const double t = rest / p->coef;
    // t is split into its positive and negative parts. Example: t = -2.5 gives pos 0 and neg 2.5.
    s_full[static_cast<size_t>(p->pos)] = std::max(t, 0.0);
    s_full[static_cast<size_t>(p->neg)] = std::max(-t, 0.0);
    double dual = p->cost;
    for (const auto& ka : p->column) dual -= ka.second * y_full[static_cast<size_t>(ka.first)];
    // This is t's dual equation solved for y_r, using the multipliers of the other constraints
    // that held t.
    y_full[static_cast<size_t>(p->con)] = dual / p->coef;
  }
  s = std::move(s_full);
  y = std::move(y_full);
}

}  // namespace sdp
}  // namespace velmor
