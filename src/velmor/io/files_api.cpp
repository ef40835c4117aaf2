// Reading and writing files by suffix: models (.mps, .qps, .lp, .cbf; .dat-s
// read only), solutions (.sol), bases (.bas), parameters (.prm) and MIP starts
// (.mst), each optionally compressed (.gz, .bz2).
#include <string>
#include <vector>

#include "core/fileio.hpp"
#include "io/formats.hpp"
#include "model/model.hpp"

using velmor::refuse;
using velmor::with_model;

namespace {

bool is_model_format(const std::string& format) {
  return format == "mps" || format == "qps" || format == "lp" || format == "cbf" || format == "dat-s";
}

// The name of a file's format in a refusal of its text (refuse_at_line).
const char* text_name(const std::string& format) {
  if (format == "mps" || format == "qps") return "MPS";
  if (format == "lp") return "LP";
  if (format == "dat-s") return "SDPA";
  if (format == "cbf") return "CBF";
  if (format == "prm") return "parameter";
  if (format == "mst") return "MIP start";
  return "basis";
}

// The comment lines of a file's format, which read_file need not keep.
velmor::CommentLine comment_lines(const std::string& format) {
  if (format == "mps" || format == "qps" || format == "bas") return velmor::mps_comment_line;
  if (format == "lp") return velmor::lp_comment_line;
  if (format == "dat-s") return velmor::sdpa_comment_line;
  if (format == "cbf") return velmor::cbf_comment_line;
  return velmor::hash_comment_line;  // parameter and MIP start files
}

velmor::FileText read_text(const std::string& filename, const velmor::FileKind& kind) {
  return velmor::read_file(filename, text_name(kind.format), comment_lines(kind.format));
}

velmor::ModelData parse_model(const std::string& format, const velmor::FileText& file,
                              std::vector<std::string>& notes) {
  if (format == "mps" || format == "qps") return velmor::read_mps(file, notes);
  if (format == "lp") return velmor::read_lp(file);
  if (format == "dat-s") return velmor::read_sdpa(file);
  return velmor::read_cbf(file);
}

}  // namespace

extern "C" {

int VLMreadmodel(VLMenv* env, const char* filename, VLMmodel** model) {
  if (!env || !filename || !model) return VLM_ERROR_INVALID_ARGUMENT;
  return velmor::api_call([&] {
    const velmor::FileKind kind = velmor::file_kind(filename);
    if (!is_model_format(kind.format)) refuse(VLM_ERROR_FORMAT_ERROR);
    const velmor::FileText file = read_text(filename, kind);
    auto m = velmor::make_model(*env);
    std::vector<std::string> notes;
    m->data = parse_model(kind.format, file, notes);
    for (const std::string& note : notes) m->env->log->write_line(note, true);
    *model = m.release();
    return VLM_OKAY;
  });
}

int VLMread(VLMmodel* model, const char* filename) {
  return with_model(model, [&](VLMmodel& m) {
    if (!filename) refuse(VLM_ERROR_INVALID_ARGUMENT);
    velmor::check_writable(m);
    const velmor::FileKind kind = velmor::file_kind(filename);
    // Model files make new models (VLMreadmodel): the caller's item handles
    // would not follow a model replaced under them.
    if (kind.format == "prm") {
      velmor::parse_param_file(read_text(filename, kind), m.env->params);
    } else if (kind.format == "mst") {
      velmor::read_mst(read_text(filename, kind), m.data);
    } else if (kind.format == "bas") {
      m.data.start_basis = velmor::read_basis(read_text(filename, kind), m.data);
    } else {
      refuse(VLM_ERROR_FORMAT_ERROR);
    }
    return VLM_OKAY;
  });
}

int VLMwrite(VLMmodel* model, const char* filename) {
  return with_model(model, [&](VLMmodel& m) {
    if (!filename) refuse(VLM_ERROR_INVALID_ARGUMENT);
    const velmor::FileKind kind = velmor::file_kind(filename);
    std::string text;
    if (kind.format == "mps" || kind.format == "qps")
      text = velmor::write_mps(m.data);
    else if (kind.format == "lp")
      text = velmor::write_lp(m.data);
    else if (kind.format == "cbf")
      text = velmor::write_cbf(m.data);
    else if (kind.format == "sol")
      text = velmor::write_sol(m);
    else if (kind.format == "bas")
      text = velmor::write_basis(m);
    else if (kind.format == "prm")
      text = velmor::format_param_file(m.env->params);
    else if (kind.format == "mst")
      text = velmor::write_mst(m.data);
    else
      refuse(VLM_ERROR_FORMAT_ERROR);
    velmor::write_file(filename, text);
    return VLM_OKAY;
  });
}

}  // extern "C"
