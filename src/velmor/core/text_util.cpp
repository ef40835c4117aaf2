// Small text helpers: numbers written and read exactly, case-blind name look-up, line splitting.
#include "core/text_util.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>

#include "core/api_guard.hpp"

namespace velmor {

// The file and line are added later by refuse_at_line in the reader's caller.
void format_error(std::string cause) { refuse(VLM_ERROR_FORMAT_ERROR, std::move(cause)); }

namespace {

// The length of the UTF-8 character that starts `text` at `at` (1 to 4), or 0
// where its bytes are not one: a stray continuation byte, a sequence cut short,
// an overlong form, a surrogate or a code point beyond U+10FFFF.
size_t utf8_length(std::string_view text, size_t at) {
  // byte() does no bounds check; byte(1) and beyond are read only after the length test on the
  // line below passes.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
  const unsigned char c = byte(0);
  if (c < 0x80) return 1;
  size_t n;
  // The second-byte range is narrowed per lead byte. E0 needs A0..BF (no overlong forms), ED
  // allows 80..9F (no surrogates), F0 needs 90..BF, and F4 allows 80..8F (nothing beyond
  // U+10FFFF). For example, E0 80 80 fails because 80 < A0.
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // The || short-circuits, so a sequence cut short at the end of the text returns 0 before any
  // byte past the end is read.
  if (text.size() - at < n || byte(1) < lo || byte(1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
  return n;
}

// Appends the character of `text` at `at` (its bytes, or "\xNN" for a byte
// that is not UTF-8); returns the bytes it took.
size_t append_char(std::string& out, std::string_view text, size_t at) {
  static const char kHex[] = "0123456789abcdef";
  const size_t n = utf8_length(text, at);
  if (n > 0) {
    out.append(text.data() + at, n);
    return n;
  }
  // A lone byte C3 at the end of the text is cut short and is written as "\xc3", taking one byte.
  const unsigned char c = static_cast<unsigned char>(text[at]);
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 15];
  return 1;
}

}  // namespace

std::string quoted(std::string_view token) {
  // The limit counts characters, not bytes: a '?' or a whole UTF-8 sequence each counts once.
  constexpr size_t kMost = 40;
  std::string out = "\"";
  size_t at = 0;
  for (size_t count = 0; at < token.size() && count < kMost; ++count) {
    const unsigned char c = static_cast<unsigned char>(token[at]);
    if (c < ' ' || c == 127) {
      out += '?';
      ++at;
    } else {
      at += append_char(out, token, at);
    }
  }
  // A 45-character ASCII token gives its first 40 characters followed by "...".
  if (at < token.size()) out += "...";
  return out + "\"";
}

bool is_utf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    const size_t n = utf8_length(text, at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::string escape_non_utf8(std::string_view text) {
  std::string out;
  // Invalid bytes grow fourfold, so the reserve is only a lower bound.
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) at += append_char(out, text, at);
  return out;
}

void refuse_at_line(std::string_view what, const FileText& file, size_t at) {
  const std::string_view text = file.text;
  try {
    // Rethrows the exception being handled; the function must be called from inside a catch
    // handler.
    throw;
  } catch (Refusal& r) {
    // Refusals with other codes, and exceptions of other types, pass through unchanged.
    if (r.code != VLM_ERROR_FORMAT_ERROR) throw;
    std::string out = "Invalid or unsupported file format: ";
    // An empty cause still yields a readable message.
    const std::string cause = r.text.empty() ? "the file does not read as that format" : std::move(r.text);
    if (at == kWholeFile) {
      out += "the " + std::string(what) + " file: ";
    } else {
      // Lines are counted only here, once a read failed.
      const size_t upto = at == kAtEnd || at > text.size() ? text.size() : at;
      const auto end = text.begin() + static_cast<std::ptrdiff_t>(upto);
      size_t line = 1 + static_cast<size_t>(std::count(text.begin(), end, '\n'));
      for (const TextGap& g : file.gaps)
        if (g.at <= upto) line += g.lines;
      if (at == kAtEnd) {
        // For "a\nb\n", the count is 3, which becomes 2: the last real line.
        if (line > 1 && !text.empty() && text.back() == '\n') --line;  // the last line's own break
        out += "at the end of the " + std::string(what) + " file (line " + std::to_string(line) + "): ";
      } else {
        out += "line " + std::to_string(line) + " of the " + std::string(what) + " file: ";
      }
    }
    // The whole message is escaped because the cause may quote raw bytes of the file.
    refuse(VLM_ERROR_FORMAT_ERROR, escape_non_utf8(out + cause));
  }
}

std::string format_double(double value) {
  char buf[40];
  // Tries 15, 16, then 17 significant digits. 17 always reads back exactly for a double, so buf
  // ends holding a text that round-trips. 0.1 stops at 15 as "0.1".
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, value);
    if (std::strtod(buf, nullptr) == value) break;
  }
  return buf;
}

bool parse_double(std::string_view text, double& value) {
  // The 400-byte cap keeps the token plus its terminator within buf.
  if (text.empty() || text.size() > 400) return false;
  size_t at = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') negative = text[at++] == '-';
  // "-Infinity" sets negative, and rest is "infinity", giving -HUGE_VAL. The size test rejects
  // anything longer, such as "infinityx".
  const std::string rest = lower(text.substr(at, std::min<size_t>(text.size() - at, 9)));
  if (text.size() - at <= 8 && (rest == "inf" || rest == "infinity")) {
    value = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  // strtod also reads "nan" and hexadecimal forms; only decimal numbers pass.
  for (size_t k = at; k < text.size(); ++k) {
    const char q = text[k];
    // Letters other than e/E are refused, so "nan" and "0x1p3" fail here.
    if (!((q >= '0' && q <= '9') || q == '.' || q == 'e' || q == 'E' || q == '+' || q == '-')) return false;
  }
  char buf[402];
  text.copy(buf, text.size());
  // A string_view need not be NUL-terminated, so strtod gets a terminated copy.
  buf[text.size()] = '\0';
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(buf, &end);
  // The number must use the whole token: "1e" stops at 'e', and "." reads nothing.
  if (end != buf + text.size() || end == buf) return false;
  value = v;  // an overflow reads as +-HUGE_VAL, which callers treat as infinite
  return true;
}

bool parse_int(std::string_view text, int& value) {
  if (text.empty() || text.size() > 40) return false;
  std::string s(text);
  for (size_t i = 0; i < s.size(); ++i)
    if (!((s[i] >= '0' && s[i] <= '9') || (i == 0 && (s[i] == '+' || s[i] == '-')))) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  // "2147483648" parses as a long long but exceeds INT_MAX, so it is refused.
  if (errno || end != s.c_str() + s.size() || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

// Bytes at or above 0x80 are left as they are.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string name_key(std::string_view name) {
  std::string out = lower(name);
  for (char& c : out)
    if (c == '/') c = '_';
  return out;
}

namespace {

// A character as name_key writes it.
char key_char(char c) {
  // Matches name_key byte for byte, so compare_key equals comparing against name_key(name) without
  // building a string.
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return c == '/' ? '_' : c;
}

// <0, 0, >0 as the key `key` sorts before, equals or sorts after the name `name`.
int compare_key(const std::string& key, const char* name) {
  size_t k = 0;
  for (; k < key.size() && name[k]; ++k) {
    // Both sides compare as unsigned bytes, matching how std::string orders the sorted keys, so
    // the binary search stays consistent.
    const unsigned char a = static_cast<unsigned char>(key[k]), b = static_cast<unsigned char>(key_char(name[k]));
    if (a != b) return a < b ? -1 : 1;
  }
  // When the key is longer than the name, it sorts after; when the name is longer, the key sorts
  // before.
  if (k < key.size()) return 1;
  return name[k] ? -1 : 0;
}

}  // namespace

NameTable::NameTable(const std::vector<const char*>& names) {
  // Names sharing a key leave several entries, and find may return any one of them.
  for (size_t i = 0; i < names.size(); ++i) keys_.emplace_back(name_key(names[i]), static_cast<int>(i));
  std::sort(keys_.begin(), keys_.end());
}

int NameTable::find(const char* name) const {
  if (!name) return -1;
  size_t lo = 0, hi = keys_.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const int c = compare_key(keys_[mid].first, name);
    if (c == 0) return keys_[mid].second;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return -1;
}

std::string_view strip_comment(std::string_view line) {
  // The first '#' anywhere ends the line, even one inside a token.
  const size_t hash = line.find('#');
  return hash == std::string_view::npos ? line : line.substr(0, hash);
}

bool hash_comment_line(std::string_view head, bool) {
  // The `leading` flag is ignored: a "#" line is skipped wherever it stands.
  const size_t first = head.find_first_not_of(" \t\r");
  return first != std::string_view::npos && head[first] == '#';
}

std::vector<std::string_view> split_blanks(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
    // Only non-empty runs are kept; '\n' is not treated as a separator.
    if (j > i) out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

// Unlike split_blanks, '\n' is trimmed too.
std::string_view trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r' || text[b] == '\n')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r' || text[e - 1] == '\n')) --e;
  return text.substr(b, e - b);
}

}  // namespace velmor
