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

std::string read_plain(const std::string& path) {
  File f = open_for_reading(path);
  std::string out;
  // A regular file's size, when it tells one, saves the copies of growing.
  if (std::fseek(f.get(), 0, SEEK_END) == 0) {
    const long size = std::ftell(f.get());
    if (size > 0) out.reserve(static_cast<size_t>(size));
    std::rewind(f.get());
  } else {
    std::clearerr(f.get());  // a pipe or a FIFO: read as it comes
  }
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
  if (std::ferror(f.get())) cannot_read(path, system_reason(errno, "a read failed"));
  return out;
}

// The text a compressed file expands to, gathered piece by piece as the
// decompressor writes it. Each piece is a mapping of its own, given back to
// the system as soon as the whole text is copied out of it into a string of
// the exact size: the pieces and the text never hold much more than the text
// (a string grown by doubling held up to twice as much). Each piece is
// checked as it comes, so that what is no text file (a NUL byte, a line
// longer than any file holds) is refused at its line before the rest is
// expanded: a small file of zeros expands without bound.
class Expansion {
 public:
  static constexpr size_t kPiece = size_t{1} << 20;
  static constexpr size_t kLongestLine = size_t{64} << 20;

  // `what` names the file's format in a refusal ("MPS", refuse_at_line).
  explicit Expansion(std::string_view what) : what_(what) {}
  Expansion(const Expansion&) = delete;
  Expansion& operator=(const Expansion&) = delete;
  ~Expansion() {
    for (const Piece& p : pieces_) unmap(p);
  }

  // Where the decompressor writes next; `room` is set to the bytes free there.
  char* room(size_t& room) {
    if (pieces_.empty() || pieces_.back().used == kPiece) add_piece();
    Piece& p = pieces_.back();
    room = kPiece - p.used;
    return p.data + p.used;
  }

  // `n` bytes were written at room().
  void wrote(size_t n) {
    Piece& p = pieces_.back();
    const char* const fresh = p.data + p.used;
    p.used += n;
    const size_t start = size_;
    size_ += n;
    if (const void* nul = std::memchr(fresh, '\0', n))
      refuse_at(start + static_cast<size_t>(static_cast<const char*>(nul) - fresh),
                "a NUL byte, which no text file holds");
    for (const char* at = fresh + n; at > fresh; --at)
      if (at[-1] == '\n') {
        line_start_ = start + static_cast<size_t>(at - fresh);
        break;
      }
    if (size_ - line_start_ > kLongestLine)
      refuse_at(line_start_, "a line longer than " + std::to_string(kLongestLine >> 20) + " MiB");
    // A large file takes seconds to expand (bzip2: about 30 MB a second),
    // before any line loop runs: the host's interrupt ends it here too.
    if (interrupt_.requested()) refuse(VLM_ERROR_ABORT_CTRL_C);
  }

  // The whole text; the pieces are given back.
  std::string text() {
    std::string out;
    out.reserve(size_);
    for (Piece& p : pieces_) {
      out.append(p.data, p.used);
      unmap(p);
      p = Piece{};
    }
    pieces_.clear();
    size_ = 0;
    return out;
  }

 private:
  struct Piece {
    char* data = nullptr;
    size_t used = 0;
  };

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
    const std::string so_far = text();
    const size_t from = so_far.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t line = from == std::string::npos || at == 0 ? 0 : from + 1;
    const size_t end = std::min(so_far.find('\n', line), so_far.size());
    try {
      format_error(cause + ": " + quoted(std::string_view(so_far).substr(line, end - line)));
    } catch (...) {
      refuse_at_line(what_, so_far, at);
    }
  }

  std::string what_;
  std::vector<Piece> pieces_;
  size_t size_ = 0;
  size_t line_start_ = 0;  // where the last line written so far starts
  InterruptPoll interrupt_;
};

// gzip: every member of the file to its end, each checked by its trailer
// (CRC-32 and length). zlib's gzread treats a stream that stops short as the
// end of a file still being written and leaves it to gzclose to tell: such a
// file is refused, not read as its prefix. A file that does not start as
// gzip is read as it stands, as zlib does.
std::string read_gz(const std::string& path, std::string_view what) {
  File probe = open_for_reading(path);  // the reason a file cannot be opened
  probe.reset();
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) cannot_read(path, system_reason(errno, "it cannot be opened"));
  Expansion out(what);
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
  return out.text();
}

// bzip2: every stream of the file (as pbzip2 writes them, one after
// another), each to its end marker and checked by its CRC. Bytes after the
// last stream that do not start another are ignored, as bunzip2 does.
std::string read_bz2(const std::string& path, std::string_view what) {
  File f = open_for_reading(path);
  Expansion out(what);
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
      if (!first && failed == BZ_DATA_ERROR_MAGIC) return out.text();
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
        return out.text();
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

std::string read_file(const std::string& path, std::string_view what) {
  const FileKind kind = file_kind(path);
  if (kind.compression == "gz") return read_gz(path, what);
  if (kind.compression == "bz2") return read_bz2(path, what);
  return read_plain(path);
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
