// Small text helpers shared by the file formats and the parameter files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/interrupt.hpp"

namespace velmor {

// Shortest decimal text that reads back as exactly `value` ("0.1", "3",
// "1e+20"); NaN and infinities are not written by the library.
std::string format_double(double value);

// Whole-token number parsing: the full text must be a number. parse_double
// accepts "inf"/"infinity" with a sign (any case) and refuses NaN.
bool parse_double(std::string_view text, double& value);
bool parse_int(std::string_view text, int& value);

// ASCII lower case.
std::string lower(std::string_view text);
// The key under which names are matched: lower case, "/" as "_".
std::string name_key(std::string_view name);

// Where a reader of a text blames what it could not read: the offset of a
// byte of the text (on that byte's line), kAtEnd (the text ended before what
// it needs) or kWholeFile (the model the lines make, no line of its own).
constexpr size_t kAtEnd = SIZE_MAX - 1, kWholeFile = SIZE_MAX;

// Refuses with VLM_ERROR_FORMAT_ERROR and `cause` (what was wrong, in a few
// words) as its text; the reader's caller adds the file and the line
// (refuse_at_line).
[[noreturn]] void format_error(std::string cause);
// `token` for a reason's text, in quotes: at most 40 characters, control
// characters as '?', bytes that are not UTF-8 as "\xNN".
std::string quoted(std::string_view token);
// `text` with every byte that is not part of a UTF-8 character as "\xNN":
// a reason's text is UTF-8 whatever bytes a file held.
std::string escape_non_utf8(std::string_view text);
// `text` is UTF-8 throughout (no stray continuation byte, sequence cut
// short, overlong form, surrogate or code point beyond U+10FFFF).
bool is_utf8(std::string_view text);

// A file's text as its reader reads it (read_file). Runs of lines that the
// reader skips whole (blank and comment lines) after the first line are left
// out of `text` when they are longer than a few bytes, so that what a file
// holds beyond its model costs no memory; `gaps` keeps their line counts, in
// order of `at`, where they stood in `text` (the start of the line after
// them), so that refusals name the file's own lines.
struct TextGap {
  size_t at;     // offset in `text`
  size_t lines;  // lines left out there
};
struct FileText {
  std::string text;
  std::vector<TextGap> gaps;
};

// Which lines a format's reader skips whole besides the blank ones: true only
// for a line its reader skips wherever it stands. `head` is the line's start
// (all of it up to kCommentHead bytes, without its line break); `leading` is
// true while no line before it was anything but blank or a comment. Asked
// only of lines whose first character that is not a blank is a
// comment_start, one of the comment characters of every format.
using CommentLine = bool (*)(std::string_view head, bool leading);
constexpr size_t kCommentHead = 256;
inline bool comment_start(char c) { return c == '*' || c == '#' || c == '"' || c == '\\'; }
// Where the first character of `line` that is not a blank (' ', '\t', '\r')
// stands, or the line's size.
inline size_t first_non_blank(std::string_view line) {
  size_t at = 0;
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
  return at;
}
// A line of blanks alone, which every reader skips.
inline bool blank_line(std::string_view line) { return first_non_blank(line) == line.size(); }

// In a handler of what reading `file` as a `what` file ("MPS") threw: throws
// a format refusal again as "Invalid or unsupported file format: line N of
// the MPS file: <cause>", N the file's line of `at`, an offset in file.text
// (see kAtEnd, kWholeFile), and anything else as it is. Bytes of the file
// that are not UTF-8 are escaped (escape_non_utf8).
[[noreturn]] void refuse_at_line(std::string_view what, const FileText& file, size_t at);

// The lines of a text, one at a time, without their line break ("\n" or
// "\r\n"); the last line needs none. The host's interrupt ends the reading
// (refuse_when_interrupted).
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool next(std::string_view& line) {
    refuse_when_interrupted(interrupt_);
    if (pos_ >= text_.size()) {
      start_ = kAtEnd;
      return false;
    }
    start_ = pos_;
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }
  // Bytes after the line last read: no count that the rest of the text
  // lists item by item can exceed it.
  size_t remaining() const { return pos_ < text_.size() ? text_.size() - pos_ : 0; }
  // Where the line last read starts, or kAtEnd once next() found none (for
  // refuse_at_line).
  size_t where() const { return start_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  size_t start_ = 0;
  InterruptPoll interrupt_;
};

// The line up to its first "#" (comments of parameter and start files).
std::string_view strip_comment(std::string_view line);
// A line that strip_comment leaves blank (a CommentLine).
bool hash_comment_line(std::string_view head, bool leading);

// A fixed list of names, looked up as name_key matches them (case-insensitive,
// "/" and "_" alike) by a binary search over the keys, without allocation.
class NameTable {
 public:
  explicit NameTable(const std::vector<const char*>& names);
  // The position of `name` in the list, or -1 (also for null).
  int find(const char* name) const;

 private:
  std::vector<std::pair<std::string, int>> keys_;  // sorted
};

// Splits on blanks and tabs.
std::vector<std::string_view> split_blanks(std::string_view line);
std::string_view trim(std::string_view text);

}  // namespace velmor
