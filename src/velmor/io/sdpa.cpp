// SDPA sparse files (.dat-s): semidefinite programs as SDPA states them.
//
// The file holds m, the number of blocks, the block sizes, the vector c and
// the entries "matno blkno i j value" of the symmetric block-diagonal
// matrices F0 .. Fm (upper triangle; an entry (i, j) stands for (j, i) as
// well). Its problem is min c'x over sum x_k F_k - F0 positive semidefinite;
// the model read is that problem's dual, which holds the matrices as they
// stand: maximise <F0, Y> subject to <F_k, Y> = c_k (k = 1 .. m), Y positive
// semidefinite. Each block of positive size n is a semidefinite variable of
// order n; a block of negative size -n is diagonal: n nonnegative columns.
// Row k is the equality with c_k, and its dual value the file's x_k; the
// optimum is the one both problems share, with the sign SDPA gives it.
//
// Leading lines that start with '"' or '*' are comments. Text after m and
// after the number of blocks on their lines is ignored. The block sizes are
// the next line, c the one after it, as the format's description (SDPLIB's
// README) has them: each line holds exactly its count of numbers, with the
// punctuation ",(){}" as blanks; text after them that is not a number (as in
// "{2, 3} = bLOCKsTRUCT") is ignored. A line of c that is short, or long, is
// refused: with c allowed to go on over the next line, one value too few, or
// m one too large, would take the first number of the first entry as c's
// last and lose that entry. Every entry line holds the five numbers of one
// entry. Entries at a position given twice: the later one counts. The format
// has no names.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/text_util.hpp"
#include "io/formats.hpp"

namespace velmor {

namespace {

// One entry of a matrix F_mat, within block `blk`, at (lo, hi), lo <= hi.
struct SdpaEntry {
  int mat, blk, lo, hi;
  double value;
};

// The steps of read_sdpa: the comments, the counts, the block sizes, c, the
// entries (each position once), then the model: columns of the diagonal
// blocks, semidefinite variables and the rows.
class SdpaReader {
 public:
  explicit SdpaReader(const std::string& text) : text_(text), lines_(text) {}

  ModelData read() {
    counts();
    block_sizes();
    objective_vector();
    entries();
    lines_done_ = true;
    last_entries_only();
    model();
    return std::move(d_);
  }

  // Where a failure of read() lies (refuse_at_line).
  size_t where() const { return lines_done_ ? kWholeFile : lines_.where(); }

 private:
  // The next line that is neither blank nor a comment.
  std::string_view first_line() {
    std::string_view line;
    while (lines_.next(line))
      if (!blank_line(line) && !sdpa_comment_line(line, true)) return line;
    format_error("the file ends before its counts, block sizes and c");
  }

  // A count at the start of its line. The rest of the text lists that many
  // numbers, each a character and a separator at least, so that nothing is
  // reserved beyond what the text can hold.
  int leading_count(std::string_view line, const char* what) const {
    const std::string_view t = trim(line);
    size_t end = 0;
    while (end < t.size() && ((t[end] >= '0' && t[end] <= '9') || (end == 0 && t[end] == '+'))) ++end;
    if (end == 0) format_error(std::string("the line does not start with ") + what);
    // A number that goes on as a fraction or an exponent ("2.5") is no count.
    const auto goes_on = [&](size_t k) {
      const char c = t[k], before = t[k - 1];
      return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' ||
             ((c == '+' || c == '-') && (before == 'e' || before == 'E'));
    };
    while (end < t.size() && goes_on(end)) ++end;
    const int n = file_int(t.substr(0, end));
    if (n < 1) format_error(std::string(what) + " is less than 1");
    if (static_cast<size_t>(n) > (lines_.remaining() + 1) / 2)
      format_error(std::string(what) + " " + std::to_string(n) + " is more than the rest of the file can list");
    return n;
  }

  void counts() {
    m_ = leading_count(first_line(), "m, the number of constraint matrices,");
    nblocks_ = leading_count(first_line(), "the number of blocks");
  }

  // The `count` numbers of the next line that is not blank (',', '(', ')',
  // '{' and '}' count as blanks); text after them that is not a number is
  // ignored. `what` names them in a reason, `counted` their count.
  template <class T, class Parse>
  std::vector<T> numbers(size_t count, const char* what, const char* counted, Parse parse) {
    std::vector<T> out;
    out.reserve(count);  // count was checked against the bytes left
    std::string_view line;
    do {
      if (!lines_.next(line)) format_error(std::string("the file ends before ") + what);
    } while (trim(line).empty());
    std::string cleaned(line);
    for (char& ch : cleaned)
      if (ch == ',' || ch == '(' || ch == ')' || ch == '{' || ch == '}') ch = ' ';
    const std::vector<std::string_view> tokens = split_blanks(cleaned);
    const size_t have = count_numbers(tokens);
    if (have != count)
      format_error(std::string(what) + " holds " + std::to_string(have) + (have == 1 ? " number" : " numbers") +
                   " on its line, not " + counted + " " + std::to_string(count) + " (the format has them on one line)");
    for (size_t k = 0; k < count; ++k) out.push_back(parse(tokens[k]));
    return out;
  }

  // The numbers that start `tokens`.
  static size_t count_numbers(const std::vector<std::string_view>& tokens) {
    size_t n = 0;
    double probe;
    while (n < tokens.size() && parse_double(tokens[n], probe)) ++n;
    return n;
  }

  void block_sizes() {
    sizes_ = numbers<int>(static_cast<size_t>(nblocks_), "the block sizes", "the number of blocks,",
                          [](std::string_view t) { return file_int(t); });
    // Diagonal blocks become columns: their count is bounded by the file.
    long long diagonal = 0;
    for (int size : sizes_) {
      expect_format(size != 0, "a block size is 0");
      if (!(size >= -INT_MAX && size <= kMaxPsdDim))
        format_error("block size " + std::to_string(size) + " is beyond the largest order, " +
                     std::to_string(kMaxPsdDim));
      if (size < 0) diagonal += -static_cast<long long>(size);
    }
    expect_format(diagonal <= std::min<long long>(static_cast<long long>(text_.size()), INT_MAX),
                  "the diagonal blocks hold more entries than the file can list");
    // Each block's first column, or its semidefinite variable.
    int columns = 0, psd = 0;
    for (int size : sizes_) {
      first_.push_back(size < 0 ? columns : psd++);
      if (size < 0) columns += -size;
    }
    columns_ = columns;
  }

  void objective_vector() {
    // c_k is the side of an equality row: finite.
    c_ = numbers<double>(static_cast<size_t>(m_), "c", "m =", [](std::string_view t) {
      const double v = file_coef(t);
      if (!(std::fabs(v) < VLM_INFINITY)) format_error("c's value " + quoted(t) + " is infinite");
      return v;
    });
  }

  void entries() {
    std::string_view line;
    while (lines_.next(line)) {
      const std::vector<std::string_view> f = split_blanks(line);
      if (f.empty()) continue;
      if (f.size() != 5)
        format_error("an entry is five numbers, \"matno blkno i j value\"; the line holds " +
                     std::to_string(f.size()) + " fields");
      const int mat = file_int(f[0]), blk = file_int(f[1]), i = file_int(f[2]), j = file_int(f[3]);
      if (!(mat >= 0 && mat <= m_))
        format_error("matrix " + std::to_string(mat) + " is not one of F0 .. F" + std::to_string(m_));
      if (!(blk >= 1 && blk <= nblocks_))
        format_error("block " + std::to_string(blk) + " is not one of 1 .. " + std::to_string(nblocks_));
      const int size = sizes_[static_cast<size_t>(blk - 1)];
      const int order = size < 0 ? -size : size;
      if (!(i >= 1 && i <= order && j >= 1 && j <= order))
        format_error("position (" + std::to_string(i) + ", " + std::to_string(j) + ") is outside block " +
                     std::to_string(blk) + ", of order " + std::to_string(order));
      expect_format(size > 0 || i == j, "an entry of a diagonal block is off its diagonal");
      entries_.push_back({mat, blk - 1, std::min(i, j) - 1, std::max(i, j) - 1, file_coef(f[4])});
    }
  }

  // Sorted by matrix, block and position; of entries at one position the
  // file's last, and no zeros.
  void last_entries_only() {
    const auto key = [](const SdpaEntry& e) { return std::make_tuple(e.mat, e.blk, e.lo, e.hi); };
    std::stable_sort(entries_.begin(), entries_.end(),
                     [&](const SdpaEntry& a, const SdpaEntry& b) { return key(a) < key(b); });
    size_t out = 0;
    for (size_t k = 0; k < entries_.size(); ++k) {
      if (k + 1 < entries_.size() && key(entries_[k + 1]) == key(entries_[k])) continue;
      if (entries_[k].value != 0.0) entries_[out++] = entries_[k];
    }
    entries_.resize(out);
  }

  void model() {
    d_.sense = VLM_MAXIMIZE;
    Columns& c = d_.cols;
    c.lb.assign(static_cast<size_t>(columns_), 0.0);
    c.ub.assign(static_cast<size_t>(columns_), VLM_INFINITY);
    c.obj.assign(static_cast<size_t>(columns_), 0.0);
    c.type.assign(static_cast<size_t>(columns_), VLM_CONTINUOUS);
    for (int size : sizes_)
      if (size > 0) d_.psd_vars.push_back({size, {}, {}});
    Rows& r = d_.rows;
    const size_t m = static_cast<size_t>(m_);
    r.lb = c_;
    r.ub = c_;
    r.name.assign(m, ShortText());
    r.lin.assign(m, SparseVector());
    r.psd.assign(m, std::vector<PsdTerm>());
    r.is_psd.assign(m, 0);
    // One run of entries for each (matrix, block).
    for (size_t k = 0; k < entries_.size();) {
      const int mat = entries_[k].mat, blk = entries_[k].blk;
      size_t end = k;
      while (end < entries_.size() && entries_[end].mat == mat && entries_[end].blk == blk) ++end;
      block_entries(mat, blk, k, end);
      k = end;
    }
  }

  // The entries [from, to) of block `blk` of F_mat into the objective or row mat - 1.
  void block_entries(int mat, int blk, size_t from, size_t to) {
    const int size = sizes_[static_cast<size_t>(blk)];
    const int first = first_[static_cast<size_t>(blk)];
    const size_t row = static_cast<size_t>(mat - 1);
    if (size < 0) {
      for (size_t k = from; k < to; ++k) {
        const int col = first + entries_[k].lo;
        if (mat == 0)
          d_.cols.obj[static_cast<size_t>(col)] = entries_[k].value;
        else
          d_.rows.lin[row].push_back({col, entries_[k].value});
      }
      return;
    }
    std::vector<int> pos;
    std::vector<double> val;
    for (size_t k = from; k < to; ++k) {
      pos.push_back(entries_[k].hi * size + entries_[k].lo);
      val.push_back(entries_[k].value);
    }
    SymMatrix coef = sym_from_handoff(size, static_cast<long long>(pos.size()), pos.data(), val.data());
    if (mat == 0) {
      d_.psd_vars[static_cast<size_t>(first)].obj = std::move(coef);
    } else {
      d_.rows.psd[row].push_back({first, std::move(coef)});
      d_.rows.is_psd[row] = 1;
    }
  }

  const std::string& text_;
  LineReader lines_;
  bool lines_done_ = false;  // the lines are read: a failure is the model's
  int m_ = 0, nblocks_ = 0, columns_ = 0;
  std::vector<int> sizes_;
  std::vector<int> first_;  // per block: its first column (diagonal) or its semidefinite variable
  std::vector<double> c_;
  std::vector<SdpaEntry> entries_;
  ModelData d_;
};

}  // namespace

bool sdpa_comment_line(std::string_view head, bool leading) {
  return leading && !head.empty() && (head[0] == '"' || head[0] == '*');
}

ModelData read_sdpa(const FileText& file) {
  SdpaReader reader(file.text);
  try {
    return reader.read();
  } catch (...) {
    refuse_at_line("SDPA", file, reader.where());
  }
}

}  // namespace velmor
