// Whole-file input and output, with gzip and bzip2 chosen by the file name.
#pragma once
#include <string>
#include <string_view>

#include "core/text_util.hpp"

namespace velmor {

// "model.mps.gz" -> format "mps", compression "gz"; suffixes in lower case.
// The format is "" when the name has no suffix.
struct FileKind {
  std::string format;
  std::string compression;  // "", "gz" or "bz2"
};
FileKind file_kind(const std::string& path);

// The text of `path` as its reader reads it, decompressed when the name ends
// in .gz or .bz2: every stream of the file, each read to its end and checked.
// Refuses with VLM_ERROR_FILE_READ_ERROR, with the reason (a stream cut short
// among them). The file is read a piece at a time, and runs of blank lines
// and of lines that `comment` tells are comments of the format are left out
// as they come (FileText), so that memory goes with the lines the reader
// reads: a file of a few lines and a gigabyte of blank ones reads in a few
// megabytes. A compressed file is refused at the first line that no text
// file holds (a NUL byte, a line of more than 64 MiB) as a `what` file
// ("MPS", refuse_at_line) before the rest is expanded.
FileText read_file(const std::string& path, std::string_view what, CommentLine comment);

// Replaces `path` by `text`, compressed when the name ends in .gz or .bz2.
// Refuses with VLM_ERROR_FILE_WRITE_ERROR.
void write_file(const std::string& path, const std::string& text);

}  // namespace velmor
