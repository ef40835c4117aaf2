// SolveLog, a run's own lines, and the handler that passes the COIN solvers' messages to it.
#include "solve/solve_log.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

namespace velmor {

namespace {

// The log that takes this thread's std::cout text, and its unfinished line.
thread_local SolveLog* t_console_log = nullptr;
thread_local std::string t_console_text;

// Hands the complete lines of t_console_text to t_console_log.
void pass_console_lines() noexcept {
  try {
    size_t at = 0;
    for (size_t end; (end = t_console_text.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = t_console_text.substr(at, end - at);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (!line.empty()) t_console_log->line(line);
    }
    t_console_text.erase(0, at);
  } catch (...) {
    t_console_text.clear();  // a line lost for want of memory; the run goes on
  }
}

// std::cout's buffer: a thread with a log hands its text to the log, any
// other passes it to the buffer std::cout had. Unbuffered itself, so that
// threads share no state here; it never reports a failure, which would leave
// std::cout failed for the rest of the process.
class RoutedConsole : public std::streambuf {
 public:
  explicit RoutedConsole(std::streambuf* original) : original_(original) {}

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    xsputn(&ch, 1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (!t_console_log) return original_ ? original_->sputn(s, n) : n;
    try {
      t_console_text.append(s, static_cast<size_t>(n));
    } catch (...) {
      return n;
    }
    if (std::memchr(s, '\n', static_cast<size_t>(n))) pass_console_lines();
    return n;
  }
  int sync() override { return t_console_log || !original_ ? 0 : original_->pubsync(); }

 private:
  std::streambuf* original_;
};

void route_console() {
  // Made once and never freed: std::cout may be written to until the
  // process ends, after every destructor of ours has run.
  static RoutedConsole* const routed = [] {
    auto* r = new RoutedConsole(std::cout.rdbuf());
    std::cout.rdbuf(r);
    return r;
  }();
  (void)routed;
}

}  // namespace

SolveLog::SolveLog(std::shared_ptr<LogSink> sink) : sink_(std::move(sink)), outer_console_(t_console_log) {
  route_console();
  if (!outer_console_) t_console_text.clear();
  t_console_log = this;
}

SolveLog::~SolveLog() {
  if (!t_console_text.empty()) {  // an unfinished last line
    try {
      t_console_text += '\n';
    } catch (...) {
      t_console_text.clear();
    }
    pass_console_lines();
  }
  t_console_log = outer_console_;
}

void SolveLog::line(const std::string& text) { sink_->write_line(text, true); }

void SolveLog::linef(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buffer) {
    line(buffer);
    return;
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  va_start(args, format);
  std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  line(big.data());
}

LogMessageHandler::LogMessageHandler(SolveLog& log, int level) : log_(&log) {
  setLogLevel(level);
  setPrefix(false);
}

int LogMessageHandler::print() {
  // The buffer holds one message; drop the line ends the solvers add.
  std::string text = messageBuffer();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.empty()) return 0;
  if (scale_ != 1.0 || offset_ != 0.0)
    text = user_objective_text(currentSource(), currentMessage().externalNumber(), text, scale_, offset_);
  log_->line(text);
  return 0;
}

namespace {

// The forms of the engines' lines that show objective values, as far as
// they go: '#' an objective value, '@' another number, '*' any text (the
// least that lets the rest match), every other character itself. A line
// matches a form when it begins with it; what follows is kept as it is.
struct ObjectiveLine {
  const char* source;
  int number;  // -1: a free-text message (CBC's general and pump lines)
  const char* form;
};

constexpr ObjectiveLine kObjectiveLines[] = {
    {"Clp", 0, "Optimal - objective value #"},
    {"Clp", 1, "Primal infeasible - objective value #"},
    {"Clp", 2, "Dual infeasible - objective value #"},
    {"Clp", 3, "Stopped - objective value #"},
    {"Clp", 4, "Stopped due to errors - objective value #"},
    {"Clp", 5, "Stopped by event handler - objective value #"},
    {"Clp", 6, "@  Obj #"},
    {"Clp", 30, "@ infeas @, obj #"},
    {"Clp", 32, "* objective #"},
    {"Clp", 34, "Pass @ took @ iterations, objective #"},
    {"Clp", 35, "@ Primal # Dual #"},
    {"Clp", 46, "At end primal/dual infeasibilities @/@, complementarity gap @, objective #"},
    {"Coin", 511, "After Postsolve, objective #"},
    {"Cbc", 1, "Search completed - best objective #"},
    {"Cbc", 4, "Integer solution of #"},
    {"Cbc", 5, "Partial search - best objective # (best possible #)"},
    {"Cbc", 10, "After @ nodes, @ on tree, # best solution, best possible #"},
    {"Cbc", 12, "Integer solution of #"},
    {"Cbc", 13, "At root node, @ cuts changed objective from # to #"},
    {"Cbc", 15, "Node @ Obj #"},
    {"Cbc", 16, "Integer solution of #"},
    {"Cbc", 22, "On closer inspection objective value of # above cutoff of #"},
    {"Cbc", 24, "Integer solution of #"},
    {"Cbc", 33, "Integer solution of #"},
    {"Cbc", 37, "@ nodes, @ on tree, best # - possible #"},
    {"Cbc", 40, "@ nodes * on tree, best # - possible #"},
    {"Cbc", 42, "Possible objective of #"},
    {"Cbc", 43, "Possible objective of #"},
    {"Cbc", 46, "Root node pass @, @ rows, @ total tight cuts  -  objective #"},
    {"Cbc", 47, "Cutoff set to # - equivalent to best solution of #"},
    {"Cbc", 48, "Final check on integer solution of #"},
    {"Cbc", -1, "MIPStart provided solution with cost #"},
    {"Cbc", -1, "Continuous objective value is #"},
    {"Cbc", -1, "Pass @: suminf. @ (@) obj. #"},
    {"Cbc", -1, "Pass @: (@ seconds) suminf. @ (@) obj. #"},
    {"Cbc", -1, "Solution found of #"},
    {"Cbc", -1, "Intermediate solution found of #"},
    {"Cbc", -1, "Cleaned solution of #"},
    {"Cbc", -1, "Rounding solution of # is better than previous of #"},
    {"Cbc", -1, "After further testing solution no better than previous of #"},
    {"Cbc", -1, "Round again with cutoff of #"},
    {"Cbc", -1, "After @ seconds - Feasibility pump exiting with objective of #"},
    {"Cbc", -1, "Mini branch and bound improved solution from # to #"},
    {"Cbc", -1, "Freeing continuous variables gave a solution of #"},
};

constexpr int kCbcGeneral = 45, kCbcPump = 38, kCbcPumpDetail = 39;

// The number at text[at] (after blanks), its end in *end; false if none.
bool read_number(const std::string& text, size_t at, double* value, size_t* end) {
  while (at < text.size() && text[at] == ' ') ++at;
  if (at >= text.size()) return false;
  const char c = text[at];
  if (!(c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9'))) return false;
  char* stop = nullptr;
  *value = std::strtod(text.c_str() + at, &stop);
  if (stop == text.c_str() + at) return false;
  *end = static_cast<size_t>(stop - text.c_str());
  return true;
}

// scale * value + offset, printed to the place of the last digit `token`
// shows (so "-6.5" plus 100 gives "93.5" and "-3" plus 1e7 "9999997").
std::string mapped_number(const std::string& token, double value, double scale, double offset) {
  if (!std::isfinite(value) || std::fabs(value) >= 1e50) return token;
  const double mapped = scale * value + offset;
  char buffer[40];
  if (value == 0.0) {
    std::snprintf(buffer, sizeof buffer, "%.10g", mapped);
    return buffer;
  }
  int digits = 0;  // significant digits of the token
  bool leading = true;
  for (char c : token) {
    if (c == 'e' || c == 'E') break;
    if (c < '0' || c > '9') continue;
    if (leading && c == '0') continue;
    leading = false;
    ++digits;
  }
  const int last = static_cast<int>(std::floor(std::log10(std::fabs(value)))) - std::max(digits, 1) + 1;
  if (std::fabs(mapped) < 0.5 * std::pow(10.0, last)) return "0";
  const int wanted = static_cast<int>(std::floor(std::log10(std::fabs(mapped)))) - last + 1;
  std::snprintf(buffer, sizeof buffer, "%.*g", std::min(17, std::max(1, wanted)), mapped);
  return buffer;
}

// Matches form[f..] against text[t..]; on success appends the rewritten
// text to *out and returns true.
bool match_form(const char* form, const std::string& text, size_t t, double scale, double offset,
                std::string* out) {
  if (*form == '\0') {
    out->append(text, t, std::string::npos);
    return true;
  }
  if (*form == '*') {
    for (size_t u = t; u <= text.size(); ++u) {
      std::string rest;
      if (match_form(form + 1, text, u, scale, offset, &rest)) {
        out->append(text, t, u - t);
        *out += rest;
        return true;
      }
    }
    return false;
  }
  if (*form == '#' || *form == '@') {
    double value = 0;
    size_t end = 0;
    if (!read_number(text, t, &value, &end)) return false;
    std::string rest;
    if (!match_form(form + 1, text, end, scale, offset, &rest)) return false;
    if (*form == '@') {
      out->append(text, t, end - t);
    } else {
      size_t digits = t;
      while (text[digits] == ' ') ++digits;
      out->append(text, t, digits - t);
      *out += mapped_number(text.substr(digits, end - digits), value, scale, offset);
    }
    *out += rest;
    return true;
  }
  if (t >= text.size() || text[t] != *form) return false;
  *out += *form;
  return match_form(form + 1, text, t + 1, scale, offset, out);
}

}  // namespace

std::string user_objective_text(const std::string& source, int number, const std::string& text, double scale,
                                double offset) {
  const bool free_text =
      source == "Cbc" && (number == kCbcGeneral || number == kCbcPump || number == kCbcPumpDetail);
  for (const ObjectiveLine& line : kObjectiveLines) {
    if (source != line.source || (free_text ? line.number != -1 : line.number != number)) continue;
    std::string out;
    if (match_form(line.form, text, 0, scale, offset, &out)) return out;
  }
  return text;
}

std::string format_seconds(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, seconds < 10 ? "%.2fs" : "%.1fs", seconds);
  return buffer;
}

}  // namespace velmor
