// Whole-file reading and writing, plain or compressed (gzip, bzip2) by the file name.
#include "core/fileio.hpp"

#include <bzlib.h>
#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "core/api_guard.hpp"
#include "core/interrupt.hpp"
#include "core/text_util.hpp"
#include "velmor.h"

namespace velmor {

namespace {

std::string suffix_of(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return lower(name.substr(dot + 1));
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Refuses the read of `path` with `why` (after "Unable to read file ").
[[noreturn]] void cannot_read(const std::string& path, const std::string& why) {
  refuse(VLM_ERROR_FILE_READ_ERROR, "Unable to read file " + path + ": " + why);
}

// Why the last call of the C library failed (errno), or `otherwise`.
std::string system_reason(int error, const char* otherwise) {
  return error ? std::generic_category().message(error) : std::string(otherwise);
}

File open_for_reading(const std::string& path) {
  errno = 0;
  File f(std::fopen(path.c_str(), "rb"));
  if (!f) cannot_read(path, system_reason(errno, "it cannot be opened"));
  return f;
}

// The text of a file as its reader reads it (FileText), gathered as the file
// is read: the reading loop writes a piece at room() and tells wrote(). Each
// line goes into the text as it comes; a line after the first that is blank
// or a comment of the format joins a run of such lines, which is dropped, its
// line count kept as a gap, once it holds more than kShortRun bytes. The text
// of a plain file goes into a string of the file's size; that of a compressed
// one, whose size is not known, lies in pieces of kPiece bytes, each a mapping
// of its own, copied at the end into a string of the exact size and given back
// one by one: memory holds little more than the lines kept (a string grown by
// doubling held up to twice as much). A compressed file's lines are checked as they come, so that
// what is no text file (a NUL byte, a line longer than any file holds) is
// refused at its line before the rest is expanded: a small file of zeros
// expands without bound.
class KeptText {
 public:
  static constexpr size_t kPiece = size_t{1} << 20;
  static constexpr size_t kLongestLine = size_t{64} << 20;
  // Runs of skipped lines up to this many bytes stay in the text, where the
  // reader skips them: their gap would cost about as much.
  static constexpr size_t kShortRun = 64;

  // `what` names the file's format in a refusal ("MPS", refuse_at_line);
  // `checked` refuses NUL bytes and overlong lines (compressed files). The
  // text of a file whose size is known (`size`, not 0) goes into one string
  // of that capacity instead of pieces: no more is kept than the file holds,
  // and the pages of what is dropped are never touched.
  KeptText(std::string_view what, CommentLine comment, bool checked, size_t size = 0)
      : what_(what), comment_(comment), checked_(checked), flat_(size > 0), buffer_(new char[kPiece]) {
    whole_.reserve(size);
  }
  KeptText(const KeptText&) = delete;
  KeptText& operator=(const KeptText&) = delete;
  ~KeptText() {
    for (const Piece& p : pieces_) unmap(p);
  }

  // Where the file's reading loop writes next; `room` is set to the bytes free there.
  char* room(size_t& room) {
    room = kPiece;
    return buffer_.get();
  }

  // `n` bytes were written at room(). They join the text as they stand,
  // but for the runs of lines dropped among them.
  void wrote(size_t n) {
    const char* const end = buffer_.get() + n;
    pending_ = pos_ = buffer_.get();
    // A piece with a NUL byte goes line by line through take(), which refuses it.
    nul_free_ = !checked_ || !std::memchr(pos_, '\0', n);
    while (pos_ < end) {
      if (run_dropped_ && line_length_ == 0 && *pos_ == '\n') {
        // Empty lines in a dropped run: only counted (nothing is pending).
        const char* after = pos_;
        while (after < end && *after == '\n') ++after;
        run_lines_ += static_cast<size_t>(after - pos_);
        lines_ += static_cast<size_t>(after - pos_);
        pending_ = pos_ = after;
        continue;
      }
      const char* const at = pos_;
      const void* const nl = std::memchr(at, '\n', static_cast<size_t>(end - at));
      pos_ = nl ? static_cast<const char*>(nl) + 1 : end;
      if (nl && line_length_ == 0 && run_lines_ == 0 && kept_line(at, static_cast<const char*>(nl))) continue;
      take(at, nl != nullptr);
    }
    flush();
    // A large file takes seconds to read (bzip2: about 30 MB a second),
    // before any line loop runs: the host's interrupt ends it here too.
    if (interrupt_.requested()) refuse(VLM_ERROR_ABORT_CTRL_C);
  }

  // The text, once the whole file is written; the pieces are given back.
  FileText finish() {
    if (line_length_ > 0) end_line();  // the last line, without its line break
    close_run();
    return text();
  }

 private:
  struct Piece {
    char* data = nullptr;
  };

  // Most lines: whole in the buffer at [at, nl), no run of skipped lines
  // before them, and kept, as their first character that is not a blank
  // starts no comment (nor are they blank). Counts such a line and returns
  // true; anything else is left to take().
  bool kept_line(const char* at, const char* nl) {
    const std::string_view line(at, static_cast<size_t>(nl - at));
    const size_t first = first_non_blank(line);
    if (first == line.size() || comment_start(line[first])) return false;
    if (!nul_free_) return false;
    leading_ = false;
    ++lines_;
    line_start_ = size();
    return true;
  }

  // The bytes [at, pos_) of the line being read; `ends`: the last is its
  // line break.
  void take(const char* at, bool ends) {
    const size_t content = static_cast<size_t>(pos_ - at) - (ends ? 1 : 0);
    if (blank_) {
      const size_t first = first_non_blank(std::string_view(at, content));
      if (first < content) {
        blank_ = false;
        may_be_comment_ = comment_start(at[first]);
      }
    }
    line_length_ += content;
    if (checked_) {
      if (const void* nul = std::memchr(at, '\0', content))
        refuse_at(size() - static_cast<size_t>(pos_ - static_cast<const char*>(nul)),
                  "a NUL byte, which no text file holds");
      if (line_length_ > kLongestLine)
        refuse_at(line_start_, "a line longer than " + std::to_string(kLongestLine >> 20) + " MiB");
    }
    if (ends) end_line();
  }

  // The line from line_start_ is whole: kept, or its run's.
  void end_line() {
    const bool skipped = blank_ || (may_be_comment_ && comment_(head(), leading_));
    leading_ = leading_ && skipped;
    if (skipped && lines_ > 0) {
      if (run_lines_ == 0) run_start_ = line_start_;
      ++run_lines_;
      if (run_dropped_ || size() - run_start_ > kShortRun) {
        truncate(run_start_);
        run_dropped_ = true;
      }
    } else {
      close_run();
    }
    ++lines_;
    line_start_ = size();
    line_length_ = 0;
    blank_ = true;
    may_be_comment_ = false;
  }

  // Ends the run of skipped lines before the line being read.
  void close_run() {
    if (run_dropped_) gaps_.push_back({run_start_, run_lines_});
    run_lines_ = 0;
    run_dropped_ = false;
  }

  // The start of the line being read, up to kCommentHead bytes.
  std::string_view head() {
    const size_t n = std::min(line_length_, kCommentHead);
    if (n == 0) return {};
    if (line_start_ >= size_) return std::string_view(pending_ + (line_start_ - size_), n);
    flush();
    if (flat_) return std::string_view(whole_.data() + line_start_, n);
    const size_t first = line_start_ / kPiece, offset = line_start_ % kPiece;
    if (offset + n <= kPiece) return std::string_view(pieces_[first].data + offset, n);
    head_.assign(pieces_[first].data + offset, kPiece - offset);
    head_.append(pieces_[first + 1].data, n - head_.size());
    return head_;
  }

  // The bytes of the text: those in the pieces and those pending.
  size_t size() const { return size_ + static_cast<size_t>(pos_ - pending_); }

  // Moves the pending bytes into the pieces.
  void flush() {
    append(pending_, static_cast<size_t>(pos_ - pending_));
    pending_ = pos_;
  }

  void append(const char* from, size_t n) {
    if (flat_) {
      whole_.append(from, n);
      size_ += n;
      return;
    }
    while (n > 0) {
      const size_t k = size_ / kPiece, offset = size_ % kPiece;
      if (k == pieces_.size()) add_piece();
      const size_t part = std::min(n, kPiece - offset);
      std::memcpy(pieces_[k].data + offset, from, part);
      size_ += part, from += part, n -= part;
    }
  }

  // Drops the text after its first `size` bytes; one piece past its end is
  // kept for what comes next.
  void truncate(size_t size) {
    if (size >= size_) {
      append(pending_, size - size_);
      pending_ = pos_;
      return;
    }
    pending_ = pos_;
    size_ = size;
    if (flat_) whole_.resize(size);
    while (pieces_.size() > size / kPiece + 2) {
      unmap(pieces_.back());
      pieces_.pop_back();
    }
  }

  FileText text() {
    FileText out;
    out.gaps.swap(gaps_);
    if (flat_) {
      out.text.swap(whole_);
      size_ = 0;
      return out;
    }
    out.text.reserve(size_);
    for (size_t k = 0; k < pieces_.size(); ++k) {
      if (k * kPiece < size_) out.text.append(pieces_[k].data, std::min(kPiece, size_ - k * kPiece));
      unmap(pieces_[k]);
      pieces_[k] = Piece{};
    }
    pieces_.clear();
    size_ = 0;
    return out;
  }

  void add_piece() {
    pieces_.emplace_back();  // first, so that a mapping made is never lost
    void* mem = mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
      pieces_.pop_back();
      throw std::bad_alloc();
    }
    pieces_.back().data = static_cast<char*>(mem);
  }
  static void unmap(const Piece& p) {
    if (p.data) munmap(p.data, kPiece);
  }

  // Refuses the text at its byte `at` for `cause`, quoting the start of the
  // line (refuse_at_line counts the lines).
  [[noreturn]] void refuse_at(size_t at, const std::string& cause) {
    flush();
    close_run();
    const FileText so_far = text();
    const std::string& t = so_far.text;
    const size_t from = t.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t line = from == std::string::npos || at == 0 ? 0 : from + 1;
    const size_t end = std::min(t.find('\n', line), t.size());
    try {
      format_error(cause + ": " + quoted(std::string_view(t).substr(line, end - line)));
    } catch (...) {
      refuse_at_line(what_, so_far, at);
    }
  }

  std::string what_;
  CommentLine comment_;
  bool checked_;
  bool flat_;  // the text goes into whole_, not pieces
  bool nul_free_ = true;  // the bytes written last hold no NUL byte, or need not
  std::string whole_;
  std::unique_ptr<char[]> buffer_;  // where the reading loop writes
  std::vector<Piece> pieces_;
  size_t size_ = 0;                 // the bytes of the text in the pieces
  // Bytes of the buffer that follow those of the pieces in the text, and
  // where the bytes the lines have been read to end.
  const char* pending_ = nullptr;
  const char* pos_ = nullptr;
  std::vector<TextGap> gaps_;
  // The line being read: where it starts in the text, its bytes so far
  // (without its line break), and whether they are all blanks.
  size_t line_start_ = 0, line_length_ = 0;
  bool blank_ = true;
  bool may_be_comment_ = false;  // its first character not a blank is a comment_start
  std::string head_;  // head() of a line across two pieces
  size_t lines_ = 0;  // lines read
  bool leading_ = true;
  // The run of skipped lines before the line being read: where it starts,
  // its lines, and whether it is dropped from the text.
  size_t run_start_ = 0, run_lines_ = 0;
  bool run_dropped_ = false;
  InterruptPoll interrupt_;
};

FileText read_plain(const std::string& path, std::string_view what, CommentLine comment) {
  File f = open_for_reading(path);
  // A regular file's size, when it tells one, saves the copies of pieces.
  long size = 0;
  if (std::fseek(f.get(), 0, SEEK_END) == 0) {
    size = std::max(std::ftell(f.get()), 0L);
    std::rewind(f.get());
  } else {
    std::clearerr(f.get());  // a pipe or a FIFO: read as it comes
  }
  KeptText out(what, comment, false, static_cast<size_t>(size));
  for (;;) {
    size_t room = 0;
    char* at = out.room(room);
    const size_t n = std::fread(at, 1, room, f.get());
    if (n == 0) break;
    out.wrote(n);
  }
  if (std::ferror(f.get())) cannot_read(path, system_reason(errno, "a read failed"));
  return out.finish();
}

// gzip: every member of the file to its end, each checked by its trailer
// (CRC-32 and length). zlib's gzread treats a stream that stops short as the
// end of a file still being written and leaves it to gzclose to tell: such a
// file is refused, not read as its prefix. A file that does not start as
// gzip is read as it stands, as zlib does.
FileText read_gz(const std::string& path, std::string_view what, CommentLine comment) {
  File probe = open_for_reading(path);  // the reason a file cannot be opened
  probe.reset();
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) cannot_read(path, system_reason(errno, "it cannot be opened"));
  KeptText out(what, comment, true);
  int n;
  try {
    for (;;) {
      size_t room = 0;
      char* at = out.room(room);
      if ((n = gzread(f, at, static_cast<unsigned>(room))) <= 0) break;
      out.wrote(static_cast<size_t>(n));
    }
  } catch (...) {
    gzclose(f);
    throw;
  }
  int code = Z_OK;
  const char* message = gzerror(f, &code);
  std::string why;
  if (n < 0 && code == Z_ERRNO)
    why = system_reason(errno, "a read failed");
  else if (n < 0 && code == Z_DATA_ERROR)
    why = std::string("the gzip stream is damaged (") + (message ? message : "bad data") + ")";
  else if (n < 0)
    why = message && *message ? message : "the gzip stream does not read";
  const int closed = gzclose(f);
  if (why.empty() && closed == Z_BUF_ERROR)
    why = "the gzip stream ends before its end (the file is cut short)";
  else if (why.empty() && closed != Z_OK)
    why = "the gzip stream does not read to its end";
  if (!why.empty()) cannot_read(path, why);
  return out.finish();
}

// bzip2: every stream of the file (as pbzip2 writes them, one after
// another), each to its end marker and checked by its CRC. Bytes after the
// last stream that do not start another are ignored, as bunzip2 does.
FileText read_bz2(const std::string& path, std::string_view what, CommentLine comment) {
  File f = open_for_reading(path);
  KeptText out(what, comment, true);
  std::vector<char> unused;  // read from the file past the end of a stream
  for (bool first = true;; first = false) {
    int err = BZ_OK;
    BZFILE* b = BZ2_bzReadOpen(&err, f.get(), 0, 0, unused.empty() ? nullptr : unused.data(),
                               static_cast<int>(unused.size()));
    if (err != BZ_OK) cannot_read(path, "the bzip2 stream cannot be opened");
    bool ended = false;
    try {
      while (err == BZ_OK) {
        size_t room = 0;
        char* at = out.room(room);
        const int n = BZ2_bzRead(&err, b, at, static_cast<int>(room));
        if (err == BZ_OK || err == BZ_STREAM_END) out.wrote(static_cast<size_t>(n));
      }
      ended = err == BZ_STREAM_END;
      if (ended) {
        void* rest = nullptr;
        int count = 0;
        BZ2_bzReadGetUnused(&err, b, &rest, &count);
        if (err != BZ_OK) count = 0;
        unused.assign(static_cast<char*>(rest), static_cast<char*>(rest) + count);
      }
    } catch (...) {
      BZ2_bzReadClose(&err, b);
      throw;
    }
    const int failed = err;
    BZ2_bzReadClose(&err, b);
    if (!ended) {
      // The first bytes of a further stream that are not bzip2: the end.
      if (!first && failed == BZ_DATA_ERROR_MAGIC) return out.finish();
      cannot_read(path, failed == BZ_UNEXPECTED_EOF ? "the bzip2 stream ends before its end (the file is cut short)"
                        : failed == BZ_DATA_ERROR_MAGIC ? "the file is not bzip2-compressed"
                        : failed == BZ_DATA_ERROR       ? "the bzip2 stream is damaged (its data or CRC is wrong)"
                        : failed == BZ_IO_ERROR         ? system_reason(errno, "a read failed")
                                                        : "the bzip2 stream does not read to its end");
    }
    if (unused.empty()) {
      const int c = std::fgetc(f.get());
      if (c == EOF) {
        if (std::ferror(f.get())) cannot_read(path, system_reason(errno, "a read failed"));
        return out.finish();
      }
      unused.push_back(static_cast<char>(c));
    }
  }
}

void write_plain(const std::string& path, const std::string& text) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) refuse(VLM_ERROR_FILE_WRITE_ERROR);
  if (std::fwrite(text.data(), 1, text.size(), f.get()) != text.size()) refuse(VLM_ERROR_FILE_WRITE_ERROR);
  if (std::fclose(f.release()) != 0) refuse(VLM_ERROR_FILE_WRITE_ERROR);
}

void write_gz(const std::string& path, const std::string& text) {
  gzFile f = gzopen(path.c_str(), "wb");
  if (!f) refuse(VLM_ERROR_FILE_WRITE_ERROR);
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(text.size() - done, 1u << 20));
    ok = gzwrite(f, text.data() + done, chunk) == static_cast<int>(chunk);
    done += chunk;
  }
  if (gzclose(f) != Z_OK || !ok) refuse(VLM_ERROR_FILE_WRITE_ERROR);
}

void write_bz2(const std::string& path, const std::string& text) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) refuse(VLM_ERROR_FILE_WRITE_ERROR);
  int err = BZ_OK;
  BZFILE* b = BZ2_bzWriteOpen(&err, f.get(), 9, 0, 0);
  if (err != BZ_OK) refuse(VLM_ERROR_FILE_WRITE_ERROR);
  for (size_t done = 0; err == BZ_OK && done < text.size();) {
    const int chunk = static_cast<int>(std::min<size_t>(text.size() - done, 1u << 20));
    BZ2_bzWrite(&err, b, const_cast<char*>(text.data() + done), chunk);
    done += static_cast<size_t>(chunk);
  }
  const bool ok = err == BZ_OK;
  BZ2_bzWriteClose(&err, b, ok ? 0 : 1, nullptr, nullptr);
  if (!ok || err != BZ_OK) refuse(VLM_ERROR_FILE_WRITE_ERROR);
  if (std::fclose(f.release()) != 0) refuse(VLM_ERROR_FILE_WRITE_ERROR);
}

}  // namespace

FileKind file_kind(const std::string& path) {
  FileKind kind;
  std::string name = path;
  std::string s = suffix_of(name);
  if (s == "gz" || s == "bz2") {
    kind.compression = s;
    name.resize(name.size() - s.size() - 1);
    s = suffix_of(name);
  }
  kind.format = s;
  return kind;
}

FileText read_file(const std::string& path, std::string_view what, CommentLine comment) {
  const FileKind kind = file_kind(path);
  if (kind.compression == "gz") return read_gz(path, what, comment);
  if (kind.compression == "bz2") return read_bz2(path, what, comment);
  return read_plain(path, what, comment);
}

void write_file(const std::string& path, const std::string& text) {
  const FileKind kind = file_kind(path);
  if (kind.compression == "gz")
    write_gz(path, text);
  else if (kind.compression == "bz2")
    write_bz2(path, text);
  else
    write_plain(path, text);
}

}  // namespace velmor
