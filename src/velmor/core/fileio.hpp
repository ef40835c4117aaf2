// Whole-file input and output, with gzip and bzip2 chosen by the file name.
#pragma once
#include <string>
#include <string_view>

namespace velmor {

// "model.mps.gz" -> format "mps", compression "gz"; suffixes in lower case.
// The format is "" when the name has no suffix.
struct FileKind {
  std::string format;
  std::string compression;  // "", "gz" or "bz2"
};
FileKind file_kind(const std::string& path);

// The whole content of `path`, decompressed when the name ends in .gz or
// .bz2: every stream of the file, each read to its end and checked. Refuses
// with VLM_ERROR_FILE_READ_ERROR, with the reason (a stream cut short among
// them). A compressed file is expanded a piece at a time into a text of its
// exact size, and refused at the first line that no text file holds (a NUL
// byte, a line of more than 64 MiB) as a `what` file ("MPS", refuse_at_line)
// before the rest is expanded.
std::string read_file(const std::string& path, std::string_view what);

// Replaces `path` by `text`, compressed when the name ends in .gz or .bz2.
// Refuses with VLM_ERROR_FILE_WRITE_ERROR.
void write_file(const std::string& path, const std::string& text);

}  // namespace velmor
