// Conic benchmark format (CBF, version 3) for semidefinite models.
//
// A row lb <= a.x + sum <C, X> <= ub is written as a.x + sum <C, X> + b in a
// cone: L+ (b = -lb), L- (b = -ub), L= (b = -lb) or F (free); a ranged row as
// its lower half in place and its upper half after the model's rows. A
// variable goes into the cone its bounds give (F, L+, L-, L=); bounds the
// cone does not express become rows after those. Symmetric coefficient
// matrices are written as their lower triangles, which the format reads as
// symmetric. Integer and binary variables are listed as integers, a binary
// with the range [0, 1] it is solved with (its bounds cut to it). The format
// has no names (the model's name travels in a comment), no quadratic
// objective, SOS, indicator or semi-continuous variables: models with those
// are refused.
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "io/formats.hpp"
#include "core/text_util.hpp"

namespace velmor {

namespace {

constexpr const char* kNameComment = "# Problem name: ";

enum class Cone { Free, NonNeg, NonPos, Zero };

const char* cone_text(Cone c) {
  switch (c) {
    case Cone::Free: return "F";
    case Cone::NonNeg: return "L+";
    case Cone::NonPos: return "L-";
    default: return "L=";
  }
}

// Consecutive runs of equal cones, as the VAR and CON headers list them.
std::string cone_runs(const std::vector<Cone>& cones) {
  std::vector<std::pair<Cone, size_t>> runs;
  for (Cone c : cones)
    if (!runs.empty() && runs.back().first == c)
      ++runs.back().second;
    else
      runs.emplace_back(c, 1);
  std::string out = std::to_string(cones.size()) + " " + std::to_string(runs.size()) + "\n";
  for (const auto& r : runs) out += std::string(cone_text(r.first)) + " " + std::to_string(r.second) + "\n";
  return out;
}

struct CbfRow {
  Cone cone;
  double b;
  const SparseVector* lin;              // null for a bound row
  const std::vector<PsdTerm>* psd;      // null when none
  int var = -1;                         // the variable of a bound row
};

// The steps of write_cbf: the model's rows and bounds as conic rows
// (conic_rows), then the file's sections: the header with the cones of the
// variables and rows, the objective's coordinates and the rows'.
class CbfWriter {
 public:
  explicit CbfWriter(const ModelData& d) : d_(d) {}

  std::string write() {
    conic_rows();
    header();
    objective();
    row_coordinates();
    return std::move(out_);
  }

 private:
  void conic_rows() {
    const Rows& r = d_.rows;
    std::vector<CbfRow> extra;
    for (int i = 0; i < r.size(); ++i) {
      const size_t k = static_cast<size_t>(i);
      const double lb = r.lb[k], ub = r.ub[k];
      const bool lo = lb > -VLM_INFINITY, up = ub < VLM_INFINITY;
      const std::vector<PsdTerm>* psd = r.psd[k].empty() ? nullptr : &r.psd[k];
      if (lo && up && lb == ub) {
        rows_.push_back({Cone::Zero, 0.0 - lb, &r.lin[k], psd});
      } else if (lo) {
        rows_.push_back({Cone::NonNeg, 0.0 - lb, &r.lin[k], psd});
        if (up) extra.push_back({Cone::NonPos, 0.0 - ub, &r.lin[k], psd});
      } else if (up) {
        rows_.push_back({Cone::NonPos, 0.0 - ub, &r.lin[k], psd});
      } else {
        rows_.push_back({Cone::Free, 0.0, &r.lin[k], psd});
      }
    }
    variable_cones(extra);
    rows_.insert(rows_.end(), extra.begin(), extra.end());
  }

  // Each variable's cone, and rows for the bounds its cone does not express.
  void variable_cones(std::vector<CbfRow>& extra) {
    const Columns& c = d_.cols;
    for (int j = 0; j < c.size(); ++j) {
      double lb = c.lb[static_cast<size_t>(j)], ub = c.ub[static_cast<size_t>(j)];
      if (c.type[static_cast<size_t>(j)] == VLM_BINARY) lb = std::max(lb, 0.0), ub = std::min(ub, 1.0);
      Cone cone = Cone::Free;
      if (lb == 0.0)
        cone = ub == 0.0 ? Cone::Zero : Cone::NonNeg;
      else if (ub == 0.0 && lb <= -VLM_INFINITY)
        cone = Cone::NonPos;
      var_cones_.push_back(cone);
      const double implied_lb = cone == Cone::NonNeg || cone == Cone::Zero ? 0.0 : -VLM_INFINITY;
      const double implied_ub = cone == Cone::NonPos || cone == Cone::Zero ? 0.0 : VLM_INFINITY;
      if (lb != implied_lb) extra.push_back({Cone::NonNeg, 0.0 - lb, nullptr, nullptr, j});
      if (ub != implied_ub) extra.push_back({Cone::NonPos, 0.0 - ub, nullptr, nullptr, j});
    }
  }

  // The name, version, sense, PSDVAR, VAR, INT and CON.
  void header() {
    const Columns& c = d_.cols;
    std::string name = d_.name;
    for (char& ch : name)
      if (ch == '\n' || ch == '\r') ch = ' ';
    out_ = kNameComment + name + "\nVER\n3\n\n";
    out_ += d_.sense == VLM_MAXIMIZE ? "OBJSENSE\nMAX\n\n" : "OBJSENSE\nMIN\n\n";
    if (!d_.psd_vars.empty()) {
      out_ += "PSDVAR\n" + std::to_string(d_.psd_vars.size()) + "\n";
      for (const PsdVariable& v : d_.psd_vars) out_ += std::to_string(v.dim) + "\n";
      out_ += "\n";
    }
    out_ += "VAR\n" + cone_runs(var_cones_) + "\n";
    std::vector<int> ints;
    for (int j = 0; j < c.size(); ++j)
      if (c.type[static_cast<size_t>(j)] != VLM_CONTINUOUS) ints.push_back(j);
    if (!ints.empty()) {
      out_ += "INT\n" + std::to_string(ints.size()) + "\n";
      for (int j : ints) out_ += std::to_string(j) + "\n";
      out_ += "\n";
    }
    if (!rows_.empty()) {
      std::vector<Cone> cones;
      for (const CbfRow& row : rows_) cones.push_back(row.cone);
      out_ += "CON\n" + cone_runs(cones) + "\n";
    }
  }

  // A section of `count` coordinate lines, none when the count is 0.
  void section(const char* key, size_t count, const std::string& body) {
    if (count) out_ += std::string(key) + "\n" + std::to_string(count) + "\n" + body + "\n";
  }

  // OBJFCOORD, OBJACOORD and OBJBCOORD.
  void objective() {
    const Columns& c = d_.cols;
    std::string body;
    size_t count = 0;
    for (size_t j = 0; j < d_.psd_vars.size(); ++j)
      for (const SymEntry& e : d_.psd_vars[j].obj.lower) {
        body += std::to_string(j) + " " + std::to_string(e.row) + " " + std::to_string(e.col) + " " +
                format_double(e.value) + "\n";
        ++count;
      }
    section("OBJFCOORD", count, body);
    body.clear(), count = 0;
    for (int j = 0; j < c.size(); ++j)
      if (c.obj[static_cast<size_t>(j)] != 0.0) {
        body += std::to_string(j) + " " + format_double(c.obj[static_cast<size_t>(j)]) + "\n";
        ++count;
      }
    section("OBJACOORD", count, body);
    if (d_.obj_const != 0.0) out_ += "OBJBCOORD\n" + format_double(d_.obj_const) + "\n\n";
  }

  // FCOORD, ACOORD and BCOORD.
  void row_coordinates() {
    std::string body;
    size_t count = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (!rows_[i].psd) continue;
      for (const PsdTerm& t : *rows_[i].psd)
        for (const SymEntry& e : t.coef.lower) {
          body += std::to_string(i) + " " + std::to_string(t.var) + " " + std::to_string(e.row) + " " +
                  std::to_string(e.col) + " " + format_double(e.value) + "\n";
          ++count;
        }
    }
    section("FCOORD", count, body);
    body.clear(), count = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (rows_[i].lin) {
        for (const Entry& e : *rows_[i].lin) {
          body += std::to_string(i) + " " + std::to_string(e.index) + " " + format_double(e.value) + "\n";
          ++count;
        }
      } else {
        body += std::to_string(i) + " " + std::to_string(rows_[i].var) + " 1\n";
        ++count;
      }
    }
    section("ACOORD", count, body);
    body.clear(), count = 0;
    for (size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].b != 0.0) {
        body += std::to_string(i) + " " + format_double(rows_[i].b) + "\n";
        ++count;
      }
    section("BCOORD", count, body);
  }

  const ModelData& d_;
  std::vector<CbfRow> rows_;  // the model's rows, then rows for ranges and bounds
  std::vector<Cone> var_cones_;
  std::string out_;
};

}  // namespace

std::string write_cbf(const ModelData& d) {
  const char* lacks = !d.quad.empty()         ? "CBF has no quadratic objective (an .lp or .mps file keeps it)"
                      : !d.sos.empty()        ? "CBF has no SOS constraints (an .lp or .mps file keeps them)"
                      : !d.indicators.empty() ? "CBF has no indicator constraints (an .lp file keeps them)"
                                              : nullptr;
  for (char t : d.cols.type)
    if (!lacks && (t == VLM_SEMICONT || t == VLM_SEMIINT))
      lacks = "CBF has no semi-continuous or semi-integer variables (an .lp or .mps file keeps them)";
  if (lacks) refuse(VLM_ERROR_FORMAT_ERROR, std::string("Invalid or unsupported file format: ") + lacks);
  return CbfWriter(d).write();
}

namespace {

// The lines of a CBF file without comments and blank lines.
class CbfLines {
 public:
  explicit CbfLines(const std::string& text) : lines_(text) {}
  bool next(std::vector<std::string_view>& tokens) {
    std::string_view line;
    while (lines_.next(line)) {
      if (cbf_comment_line(line, false)) continue;
      tokens = split_blanks(line);
      if (!tokens.empty()) return true;
    }
    return false;
  }
  // The next line, which must hold `count` fields; `what` says what it is.
  std::vector<std::string_view> expect(size_t count, const char* what) {
    std::vector<std::string_view> tokens;
    if (!next(tokens)) format_error(std::string("the file ends before ") + what);
    if (tokens.size() != count)
      format_error(std::string(what) + " is " + std::to_string(count) + (count == 1 ? " field" : " fields") +
                   "; the line holds " + std::to_string(tokens.size()));
    return tokens;
  }
  // A count read from the file: at most `limit`, and never more than the
  // bytes that follow, so that what is reserved for it is bounded by the
  // file (a count in a tiny file can reserve nothing large). `runs`: the
  // count is of scalars that cone lines list in runs ("F 1000" lists 1000 in
  // 7 bytes), which may be up to kScalarsInRuns whatever the file's size.
  int count(std::string_view text, long long limit, bool runs = false) const {
    constexpr size_t kScalarsInRuns = size_t{1} << 20;
    const int n = file_int(text);
    if (n < 0 || n > limit) format_error("count " + std::to_string(n) + " is out of range (0 .. " +
                                         std::to_string(limit) + ")");
    if (static_cast<size_t>(n) > std::max(lines_.remaining(), runs ? kScalarsInRuns : 0))
      format_error("count " + std::to_string(n) + " is more than the rest of the file can list");
    return n;
  }
  // Where the line last read lies (refuse_at_line).
  size_t where() const { return lines_.where(); }

 private:
  LineReader lines_;
};

std::vector<Cone> read_cones(CbfLines& in) {
  const auto head = in.expect(2, "a cone header (the number of scalars and of cones)");
  const int n = in.count(head[0], INT_MAX, true), runs = in.count(head[1], n);
  std::vector<Cone> cones;
  cones.reserve(static_cast<size_t>(n));
  for (int k = 0; k < runs; ++k) {
    const auto run = in.expect(2, "a cone (its kind and its number of scalars)");
    Cone cone;
    if (run[0] == "F")
      cone = Cone::Free;
    else if (run[0] == "L+")
      cone = Cone::NonNeg;
    else if (run[0] == "L-")
      cone = Cone::NonPos;
    else if (run[0] == "L=")
      cone = Cone::Zero;
    else
      // Quadratic, exponential and power cones are not models of ours.
      format_error("cone " + quoted(run[0]) + " is not one of F, L+, L- and L=");
    const int len = file_int(run[1]);  // within n, which the file's size bounded
    expect_format(len >= 0 && len <= n - static_cast<long long>(cones.size()),
                  "the cones hold more scalars than the header's count");
    cones.insert(cones.end(), static_cast<size_t>(len), cone);
  }
  expect_format(cones.size() == static_cast<size_t>(n), "the cones hold fewer scalars than the header's count");
  return cones;
}

// The steps of read_cbf: the name from the first comment, then each keyword's
// section in file order (keyword), then the columns from the variables' cones
// and integers, the rows from theirs, and the semidefinite coordinates.
class CbfReader {
 public:
  explicit CbfReader(const std::string& text) : text_(text), in_(text) {}

  // Where a failure of read() lies (refuse_at_line).
  size_t where() const { return whole_ ? kWholeFile : in_.where(); }

  ModelData read() {
    name();
    std::vector<std::string_view> tok;
    while (in_.next(tok)) {
      expect_format(tok.size() == 1, "a keyword (VER, VAR, CON, ...) stands alone on its line");
      keyword(std::string(tok[0]));
    }
    expect_format(have_version_, "the file has no VER section");
    expect_format(have_vars_, "the file has no VAR section");
    whole_ = true;  // the lines are read
    columns();
    rows();
    semidefinite_coordinates();
    return std::move(d_);
  }

 private:
  void name() {
    if (text_.compare(0, std::string(kNameComment).size(), kNameComment) != 0) return;
    const size_t end = text_.find('\n');
    d_.name = text_.substr(std::string(kNameComment).size(),
                           (end == std::string::npos ? text_.size() : end) - std::string(kNameComment).size());
    if (!d_.name.empty() && d_.name.back() == '\r') d_.name.pop_back();
    expect_utf8_name(d_.name);
  }

  void keyword(const std::string& key) {
    if (key == "VER") {
      const int v = file_int(in_.expect(1, "the version")[0]);
      expect_format(v >= 1 && v <= 3, "the version is not 1, 2 or 3");
      have_version_ = true;
    } else if (key == "OBJSENSE") {
      const std::string s(in_.expect(1, "the objective sense")[0]);
      expect_format(s == "MIN" || s == "MAX", "the objective sense is not MIN or MAX");
      d_.sense = s == "MAX" ? VLM_MAXIMIZE : VLM_MINIMIZE;
    } else if (key == "PSDVAR") {
      const int n = in_.count(in_.expect(1, "the number of semidefinite variables")[0], INT_MAX);
      for (int k = 0; k < n; ++k) {
        const int dim = file_int(in_.expect(1, "a semidefinite variable's order")[0]);
        if (!(dim >= 1 && dim <= kMaxPsdDim))
          format_error("order " + std::to_string(dim) + " is not within 1 .. " + std::to_string(kMaxPsdDim));
        d_.psd_vars.push_back({dim, {}, {}});
      }
    } else if (key == "VAR") {
      expect_format(!have_vars_, "a second VAR section");
      var_cones_ = read_cones(in_);
      have_vars_ = true;
    } else if (key == "INT") {
      const int n = in_.count(in_.expect(1, "the number of integer variables")[0], INT_MAX);
      for (int k = 0; k < n; ++k) {
        const int j = file_int(in_.expect(1, "an integer variable's index")[0]);
        if (have_vars_ && !(j >= 0 && static_cast<size_t>(j) < var_cones_.size())) no_variable(j);
        ints_.push_back(j);
      }
    } else if (key == "CON") {
      expect_format(!have_rows_, "a second CON section");
      row_cones_ = read_cones(in_);
      have_rows_ = true;
      b_.assign(row_cones_.size(), 0.0);
    } else if (key == "PSDCON" || key == "HCOORD" || key == "DCOORD" || key == "POWCONES" || key == "POW*CONES") {
      // Semidefinite cones over affine matrices and power cones: none of ours.
      expect_format(file_int(in_.expect(1, "the section's count")[0]) == 0,
                    "PSDCON, HCOORD, DCOORD and power cones are not read (only their empty sections)");
    } else if (key == "OBJFCOORD" || key == "FCOORD") {
      fcoord(key == "OBJFCOORD");
    } else if (key == "OBJACOORD") {
      objacoord();
    } else if (key == "OBJBCOORD") {
      d_.obj_const = file_coef(in_.expect(1, "the objective's constant")[0]);
    } else if (key == "ACOORD") {
      acoord();
    } else if (key == "BCOORD") {
      bcoord();
    } else {
      format_error(quoted(key) + " is not a keyword of the format");
    }
  }

  [[noreturn]] static void no_variable(int j) { format_error("variable " + std::to_string(j) + " is not in VAR"); }
  [[noreturn]] static void no_row(int i) { format_error("row " + std::to_string(i) + " is not in CON"); }

  // Coordinates of the semidefinite variables' coefficient matrices, in the
  // objective or in the rows.
  void fcoord(bool objective) {
    const int n = in_.count(in_.expect(1, "the number of entries")[0], INT_MAX);
    for (int k = 0; k < n; ++k) {
      const auto e = in_.expect(objective ? 4 : 5, objective ? "an OBJFCOORD entry (variable, row, column, value)"
                                                            : "an FCOORD entry (row, variable, row, column, value)");
      const size_t o = objective ? 0 : 1;
      const int row = objective ? -1 : file_int(e[0]);
      const int var = file_int(e[o]), r = file_int(e[o + 1]), c = file_int(e[o + 2]);
      if (!(var >= 0 && static_cast<size_t>(var) < d_.psd_vars.size()))
        format_error("semidefinite variable " + std::to_string(var) + " is not in PSDVAR");
      const int dim = d_.psd_vars[static_cast<size_t>(var)].dim;
      if (!(r >= 0 && r < dim && c >= 0 && c < dim))
        format_error("position (" + std::to_string(r) + ", " + std::to_string(c) +
                     ") is outside the semidefinite variable, of order " + std::to_string(dim));
      if (!(objective || (row >= 0 && static_cast<size_t>(row) < row_cones_.size()))) no_row(row);
      auto& entry = fentries_[{row, var}];
      entry.first.push_back(r * dim + c);
      entry.second.push_back(file_coef(e[o + 3]));
    }
  }

  void objacoord() {
    expect_format(have_vars_, "OBJACOORD before VAR");
    const int n = in_.count(in_.expect(1, "the number of entries")[0], INT_MAX);
    for (int k = 0; k < n; ++k) {
      const auto e = in_.expect(2, "an OBJACOORD entry (variable, value)");
      const int j = file_int(e[0]);
      if (!(j >= 0 && static_cast<size_t>(j) < var_cones_.size())) no_variable(j);
      d_.cols.obj.resize(var_cones_.size(), 0.0);
      d_.cols.obj[static_cast<size_t>(j)] += file_coef(e[1]);
    }
  }

  void acoord() {
    const int n = in_.count(in_.expect(1, "the number of entries")[0], INT_MAX);
    for (int k = 0; k < n; ++k) {
      const auto e = in_.expect(3, "an ACOORD entry (row, variable, value)");
      const int i = file_int(e[0]), j = file_int(e[1]);
      if (!(i >= 0 && static_cast<size_t>(i) < row_cones_.size())) no_row(i);
      if (!(j >= 0 && static_cast<size_t>(j) < var_cones_.size())) no_variable(j);
      triplets_.push_back({{i, j}, file_coef(e[2])});
    }
  }

  void bcoord() {
    const int n = in_.count(in_.expect(1, "the number of entries")[0], INT_MAX);
    for (int k = 0; k < n; ++k) {
      const auto e = in_.expect(2, "a BCOORD entry (row, value)");
      const int i = file_int(e[0]);
      if (!(i >= 0 && static_cast<size_t>(i) < b_.size())) no_row(i);
      b_[static_cast<size_t>(i)] += file_coef(e[1]);
    }
  }

  // The columns: bounds from their cones, INT's integers.
  void columns() {
    Columns& c = d_.cols;
    const size_t n = var_cones_.size();
    c.obj.resize(n, 0.0);
    for (Cone cone : var_cones_) {
      c.lb.push_back(cone == Cone::NonNeg || cone == Cone::Zero ? 0.0 : -VLM_INFINITY);
      c.ub.push_back(cone == Cone::NonPos || cone == Cone::Zero ? 0.0 : VLM_INFINITY);
    }
    c.type.assign(n, VLM_CONTINUOUS);
    c.name.assign(n, ShortText());
    c.start.assign(n, VLM_UNDEFINED);
    for (int j : ints_) {
      if (!(j >= 0 && static_cast<size_t>(j) < n)) no_variable(j);
      c.type[static_cast<size_t>(j)] = VLM_INTEGER;
    }
  }

  // The rows: sides from their cones and constants, then the linear entries.
  void rows() {
    Rows& r = d_.rows;
    const size_t m = row_cones_.size();
    r.name.assign(m, ShortText());
    r.lin.assign(m, SparseVector());
    r.psd.assign(m, std::vector<PsdTerm>());
    r.is_psd.assign(m, 0);
    for (size_t i = 0; i < m; ++i) {
      if (!std::isfinite(b_[i]))
        format_error("the constants of row " + std::to_string(i) + " sum to an infinite value");
      const double rhs = 0.0 - b_[i];
      const Cone cone = row_cones_[i];
      r.lb.push_back(cone == Cone::NonNeg || cone == Cone::Zero ? rhs : -VLM_INFINITY);
      r.ub.push_back(cone == Cone::NonPos || cone == Cone::Zero ? rhs : VLM_INFINITY);
      if (r.lb.back() <= -VLM_INFINITY) r.lb.back() = -VLM_INFINITY;
      if (r.ub.back() >= VLM_INFINITY) r.ub.back() = VLM_INFINITY;
    }
    fill_rows_from_triplets(r, triplets_);
  }

  // The semidefinite variables' matrices in the objective and the rows.
  void semidefinite_coordinates() {
    Rows& r = d_.rows;
    for (auto& f : fentries_) {
      const int row = f.first.first, var = f.first.second;
      const int dim = d_.psd_vars[static_cast<size_t>(var)].dim;
      SymMatrix m2 = sym_from_handoff(dim, static_cast<long long>(f.second.first.size()), f.second.first.data(),
                                      f.second.second.data());
      if (row < 0) {
        d_.psd_vars[static_cast<size_t>(var)].obj = std::move(m2);
      } else {
        r.psd[static_cast<size_t>(row)].push_back({var, std::move(m2)});  // the map walks vars in order
        r.is_psd[static_cast<size_t>(row)] = 1;
      }
    }
  }

  const std::string& text_;
  CbfLines in_;
  bool whole_ = false;  // the lines are read: a failure is the model's
  ModelData d_;
  std::vector<Cone> var_cones_, row_cones_;
  bool have_vars_ = false, have_rows_ = false, have_version_ = false;
  std::vector<int> ints_;
  std::vector<double> b_;
  Triplets triplets_;
  // (row, psd var) -> positions and values in file order; row -1 is the objective.
  std::map<std::pair<int, int>, std::pair<std::vector<int>, std::vector<double>>> fentries_;
};

}  // namespace

bool cbf_comment_line(std::string_view head, bool) { return !head.empty() && head[0] == '#'; }

ModelData read_cbf(const FileText& file) {
  CbfReader reader(file.text);
  try {
    return reader.read();
  } catch (...) {
    refuse_at_line("CBF", file, reader.where());
  }
}

}  // namespace velmor
