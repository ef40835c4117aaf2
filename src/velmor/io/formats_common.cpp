// What the file formats share: names in files, numbers read from files, rows
// from triplets, and the solution and MIP start files.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "io/formats.hpp"
#include "core/text_util.hpp"
#include "core/validate.hpp"

namespace velmor {

// Names are given in two passes so that an item's own name always wins over a generated one: every
// accepted name is claimed in `used` first, and only then do the refused items get prefix and
// index. For example, names {"C1", "", "C1"} with prefix "C" give item 0 "C1"; item 1 tries "C1",
// which is taken, and becomes "C1_"; item 2, whose name repeats item 0's, becomes "C2".
std::vector<std::string> file_names(const std::vector<ShortText>& names, size_t count, const std::string& prefix,
                                    bool (*valid)(std::string_view)) {
  std::vector<std::string> out(count);
  std::unordered_set<std::string> used;
  std::vector<size_t> replace;
  for (size_t i = 0; i < count; ++i) {
    // An empty `names` stands for a model with no names, so each item offers an empty view to
    // `valid`.
    const std::string_view name = names.empty() ? std::string_view() : names[i].view();
    if (valid(name) && used.emplace(name).second)
      out[i] = name;
    else
      replace.push_back(i);
  }
  for (size_t i : replace) {
    std::string name = prefix + std::to_string(i);
    while (!used.insert(name).second) name += '_';
    out[i] = name;
  }
  return out;
}

bool plain_name(std::string_view name) {
  if (name.empty()) return false;
  // Bytes are read as unsigned, so bytes of 128 and above, which make up UTF-8 sequences, pass;
  // space, control characters and DEL do not.
  for (unsigned char c : name)
    if (c <= ' ' || c == '\'' || c == '"' || c == 127) return false;
  return true;
}

void expect_utf8_name(std::string_view name) {
  if (!is_utf8(name)) format_error("name " + quoted(name) + " is not UTF-8 text");
}

double file_bound(std::string_view text) {
  double v = 0;
  if (!parse_double(text, v)) format_error(quoted(text) + " is not a number");
  // Any value at or beyond the limit is clamped to VLM_INFINITY, with its sign kept, and this
  // includes parsed infinities.
  if (v >= VLM_INFINITY) return VLM_INFINITY;
  if (v <= -VLM_INFINITY) return -VLM_INFINITY;
  return v;
}

double file_coef(std::string_view text) {
  double v = 0;
  if (!parse_double(text, v)) format_error(quoted(text) + " is not a number");
  if (!std::isfinite(v)) format_error(quoted(text) + " is not a finite number");
  return v;
}

int file_int(std::string_view text) {
  int v = 0;
  if (!parse_int(text, v)) format_error(quoted(text) + " is not an integer (of at most 10 digits)");
  return v;
}

void fill_rows_from_triplets(Rows& rows, Triplets& triplets) {
  // Bucketed by row (a counting sort, in file order within each row), then
  // each row sorted by column where the file did not list it so already.
  const size_t nrows = rows.lin.size();
  // Counting sort: start[r + 1] first counts row r's entries, and the prefix sums then make
  // start[r] the first slot of row r. For example, entries in rows 1, 0, 1 with two rows give {0,
  // 1, 2} and then {0, 1, 3}: row 0 takes slot 0, and row 1 takes slots 1 and 2. Row indices must
  // lie in [0, nrows).
  std::vector<size_t> start(nrows + 1, 0);
  for (const auto& t : triplets) ++start[static_cast<size_t>(t.first.first) + 1];
  for (size_t i = 0; i < nrows; ++i) start[i + 1] += start[i];
  std::vector<Entry> ordered(triplets.size());
  {
    // Each row has a cursor that advances as its entries are placed, so entries keep file order
    // within their row.
    std::vector<size_t> next(start.begin(), start.end() - 1);
    for (const auto& t : triplets) ordered[next[static_cast<size_t>(t.first.first)]++] = {t.first.second, t.second};
  }
  // Swapping with an empty temporary releases the triplets' memory, which clear() would keep.
  Triplets().swap(triplets);  // consumed
  const auto by_index = [](const Entry& a, const Entry& b) { return a.index < b.index; };
  for (size_t i = 0; i < nrows; ++i) {
    const auto first = ordered.begin() + static_cast<std::ptrdiff_t>(start[i]);
    const auto last = ordered.begin() + static_cast<std::ptrdiff_t>(start[i + 1]);
    // Checking first keeps rows already in column order linear. The stable sort keeps repeated
    // columns in file order, so their sum is taken in that order.
    if (!std::is_sorted(first, last, by_index)) std::stable_sort(first, last, by_index);
    SparseVector& row = rows.lin[i];
    row.reserve(static_cast<size_t>(last - first));
    for (auto k = first; k != last;) {
      const int index = k->index;
      double sum = 0;
      // Entries repeating a column are summed into one. A zero sum is still kept as an entry.
      for (; k != last && k->index == index; ++k) sum += k->value;
      if (!std::isfinite(sum))
        format_error("the coefficients of row " + std::to_string(i) + " at column " + std::to_string(index) +
                     " sum to an infinite value");
      row.push_back({index, sum});
    }
  }
}

void finish_read_model(ModelData& d, Triplets& row_terms, Triplets& quad_terms) {
  const int ncols = d.cols.size();
  fill_rows_from_triplets(d.rows, row_terms);
  add_quad_terms(d.quad, quad_terms, [](double sum) {
    expect_format(std::isfinite(sum), "the quadratic objective's terms of a pair of columns sum to an infinite value");
  });
  for (size_t k = 0; k < d.sos.size(); ++k) {
    std::vector<int> sorted = d.sos[k].members;
    // A sorted copy finds repeats, while the set keeps its members in their own order.
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
      format_error("SOS set " + std::to_string(k) + " lists a column twice");
  }
  for (Indicator& g : d.indicators) {
    // An index out of range is refused here, before cols.type is read with it.
    if (!(g.binvar >= 0 && g.binvar < ncols && d.cols.type[static_cast<size_t>(g.binvar)] == VLM_BINARY))
      format_error("the variable of indicator constraint " + quoted(g.name.view()) + " is not binary");
    SparseVector& lin = g.lin;
    std::stable_sort(lin.begin(), lin.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
    // Compaction happens in place: `out` never passes `k`, so every write lands on an entry
    // already summed.
    size_t out = 0;
    for (size_t k = 0; k < lin.size();) {
      const int index = lin[k].index;
      double sum = 0;
      for (; k < lin.size() && lin[k].index == index; ++k) sum += lin[k].value;
      expect_format(std::isfinite(sum), "an indicator constraint's coefficients of a column sum to an infinite value");
      lin[out++] = {index, sum};
    }
    lin.resize(out);
  }
}

std::string write_sol(const VLMmodel& m) {
  const Solution& s = m.solution;
  if (!s.has_primal) refuse(VLM_ERROR_NO_SOLN);
  const ModelData& d = m.data;
  // A solution from before the model's columns changed has a different length and cannot be
  // written.
  if (s.x.size() != static_cast<size_t>(d.cols.size())) refuse(VLM_ERROR_DATA_NOT_AVAILABLE);
  // write_sol, write_mst and read_mst all build names with the same call, so the names a written
  // file holds are the ones read_mst looks up.
  const std::vector<std::string> names = file_names(d.cols.name, d.cols.lb.size(), "C", plain_name);
  std::string out = "# Solution for model " + d.name + "\n";
  out += "# Objective value = " + format_double(s.primal_obj) + "\n";
  for (size_t j = 0; j < names.size(); ++j) out += names[j] + " " + format_double(s.x[j]) + "\n";
  return out;
}

std::string write_mst(const ModelData& d) {
  const std::vector<std::string> names = file_names(d.cols.name, d.cols.lb.size(), "C", plain_name);
  std::string out = "# MIP start\n";
  for (size_t j = 0; j < names.size(); ++j)
    if (d.cols.start_at(j) != VLM_UNDEFINED) out += names[j] + " " + format_double(d.cols.start_at(j)) + "\n";
  return out;
}

void read_mst(const FileText& file, ModelData& d) {
  const std::string& text = file.text;
  const std::vector<std::string> names = file_names(d.cols.name, d.cols.lb.size(), "C", plain_name);
  std::unordered_map<std::string, size_t> index;
  for (size_t j = 0; j < names.size(); ++j) index.emplace(names[j], j);
  // The new start begins with every variable undefined and replaces the model's start only after
  // the whole file has been read. A refused file therefore leaves the start as it was, and
  // variables not listed end with no start.
  std::vector<double> start(names.size(), VLM_UNDEFINED);
  LineReader lines(text);
  std::string_view line;
  try {
    while (lines.next(line)) {
      const auto tokens = split_blanks(strip_comment(line));
      if (tokens.empty()) continue;
      expect_format(tokens.size() == 2, "a line of a MIP start is \"name value\"");
      const auto it = index.find(std::string(tokens[0]));
      if (it == index.end()) format_error(quoted(tokens[0]) + " is not a variable of the model");
      // A variable listed twice keeps its last value.
      start[it->second] = file_coef(tokens[1]);
    }
  } catch (...) {
    // Every failure inside the loop, whatever its type, is refused as a MIP start error at the
    // line the reader is on.
    refuse_at_line("MIP start", file, lines.where());
  }
  d.cols.start.swap(start);
}

}  // namespace velmor
