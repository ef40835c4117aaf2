// Semidefinite programs solved with DSDP: the standard form handed to DSDP,
// the run under DSDP's lock, and the solution read back in the model's terms.
#include "sdp/sdp_solver.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <unordered_set>
#include <vector>

#include <Eigen/Cholesky>
#include <Eigen/Core>

// dsdpbasictypes.h declares DSDPSetConvergenceFlag without C linkage.
extern "C" {
#include "dsdpbasictypes.h"
}
#include "dsdp5.h"
#include "dsdpdatamat_impl.h"
#include "core/interrupt.hpp"
#include "core/params.hpp"
#include "core/validate.hpp"
#include "linalg/work_poll.hpp"
#include "sdp/certificates.hpp"
#include "sdp/free_elimination.hpp"
#include "sdp/sdp_ipm.hpp"
#include "sdp/standard_form.hpp"

// DSDP's sparse data matrix in its packed format, and the SDP cone's entry
// for a data matrix given by its table of operations: what
// SDPConeSetASparseVecMat does in two steps (DSDP's sdpconesetup.c), public
// functions of DSDP's library that its installed headers leave out.
extern "C" {
int DSDPGetVechMat(int n, int ishift, double alpha, const int ind[], const double val[], int nnz,
                   struct DSDPDataMat_Ops** ops, void** data);
int SDPConeAddDataMatrix(SDPCone cone, int blockj, int vari, int n, char format, struct DSDPDataMat_Ops* ops,
                         void* data);
}

namespace velmor {

namespace {

using namespace sdp;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// ---- DSDP's messages -----------------------------------------------------------
//
// DSDP prints its messages with printf and its relatives. The library links a
// private copy of DSDP's static library in which those calls are renamed to
// the velmor_dsdp_* functions at the end of this file (dsdp_output.syms
// lists them): text for standard output or standard error lands in the
// collector of the thread that runs DSDP, and the run writes it to the
// model's log. Outside a run (no collector) the text is dropped.

thread_local std::string* t_dsdp_text = nullptr;

void collect(const char* text, size_t n) noexcept {
  if (!t_dsdp_text) return;
  try {
    t_dsdp_text->append(text, n);
  } catch (...) {
    // A message lost for want of memory; the run goes on.
  }
}

int collect_format(const char* format, va_list args) noexcept {
  char buf[512];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  if (n >= 0 && static_cast<size_t>(n) < sizeof buf) {
    collect(buf, static_cast<size_t>(n));
  } else if (n > 0) {
    try {
      std::string big(static_cast<size_t>(n) + 1, '\0');
      std::vsnprintf(&big[0], big.size(), format, again);
      collect(big.data(), static_cast<size_t>(n));
    } catch (...) {
    }
  }
  va_end(again);
  return n;
}

bool is_console(std::FILE* stream) { return stream == stdout || stream == stderr; }

// DSDP keeps process-wide state (its output stream, message buffers, memory
// and event counters), so one run at a time uses it.
std::mutex& dsdp_lock() {
  static std::mutex lock;
  return lock;
}

// ---- the clock inside DSDP's iterations ------------------------------------------
//
// DSDP calls its monitor between iterations only, and one iteration of a large
// program (a Schur matrix of thousands of rows, a block of order thousands)
// can take minutes, as can its setup and the primal matrix made once it
// stopped. Inside all of these it goes over the data matrices one at a time
// through their table of operations (DSDPDataMat_Ops): the run hands DSDP its
// own sparse matrices with a table whose operations look at the clock (a
// WorkPoll) before doing the work. Once the deadline has passed they fail, and
// DSDP unwinds with an error, which the run reads as the time limit. The
// product v'Av, called for every pair of rows in the Schur matrix, goes to
// DSDP's operation directly: the other operations of the same loops look
// often enough.

constexpr int kClockStopped = 1;  // what an operation returns once the deadline has passed

class DsdpWatch {
 public:
  // Checks every so many operations: one on a matrix is at least a pass
  // over its nonzeros or a vector of the block's order.
  static constexpr std::int64_t kEvery = 16;

  // Matrices made by DSDPGetVechMat go through `ops()`, which forwards to
  // DSDP's table `inner`.
  void adopt(const DSDPDataMat_Ops* inner);
  DSDPDataMat_Ops* ops() { return &ops_; }
  const DSDPDataMat_Ops* inner() const { return inner_; }
  bool adopted(const DSDPDataMat_Ops* inner) const { return inner_ == inner; }

  // From now on the operations fail once `deadline` has passed (never with
  // Clock::time_point::max()) or `interrupt` (if given) asks to stop.
  void arm(Clock::time_point deadline, InterruptPoll* interrupt = nullptr) {
    poll_ = WorkPoll([deadline, interrupt] { return Clock::now() >= deadline || (interrupt && interrupt->requested()); },
                     kEvery);
    unlimited_ = deadline == Clock::time_point::max() && !interrupt;
  }
  // Whether the next operation (of `work` units: 1 for a pass over a
  // matrix, kEvery for a factorisation) is to fail.
  bool expired(std::int64_t work = 1) {
    if (unlimited_) return false;
    return poll_.after(work);
  }
  // Whether the deadline has passed, asked at once.
  bool passed() {
    if (unlimited_) return false;
    return poll_.now();
  }
  // Whether the deadline was found passed since the last arm().
  bool fired() const { return poll_.stopped(); }

 private:
  DSDPDataMat_Ops ops_{};
  const DSDPDataMat_Ops* inner_ = nullptr;
  WorkPoll poll_{nullptr, kEvery};
  bool unlimited_ = true;
};

// The watch of the run on this thread (DSDP runs on its caller's thread).
thread_local DsdpWatch* t_watch = nullptr;

// DSDP's own loops that go over no data matrix (the solves with its sparse
// factor of the dual matrix, a column of the inverse each, for the Schur
// matrix's right-hand side; the factorisations of the dual and Schur
// matrices) can run for seconds inside one iteration of a large program. Its
// calls to these (linked through the __wrap_ functions at the end of this
// file) look at the watch too, and once it has fired they leave the DSDP call
// under way at once, back to the watched_step that made it: DSDP is C, and
// what the call left half done is not read again, only destroyed.
thread_local std::jmp_buf* t_escape = nullptr;

// The blocks DSDP holds in the run on this thread (DsdpRun), and whether the
// clock stopped a call of it (left at once, or failed by a refused
// operation, whose error paths free nothing): what that call held and never
// linked into DSDP's objects is freed with the run.
struct DsdpBlocks {
  std::unordered_set<void*> held;
  bool stopped = false;
};
thread_local DsdpBlocks* t_blocks = nullptr;

void escape_when_stopped() noexcept {
  DsdpWatch* watch = t_watch;
  if (t_escape && watch && watch->expired()) {
    std::longjmp(*t_escape, 1);
  }
}

void* held_block(void* block) noexcept {
  DsdpBlocks* blocks = t_blocks;
  if (block && blocks) {
    try {
      blocks->held.insert(block);
    } catch (...) {  // (untracked: at worst left to the process, as before)
    }
  }
  return block;
}

// An operation of the table that looks at the clock before forwarding to
// DSDP's own.
// `work` counts the operation in the watch's units (DsdpWatch::expired).
template <typename Fn, Fn DSDPDataMat_Ops::*field, int work>
struct Watched;

template <typename... Args, int (*DSDPDataMat_Ops::*field)(void*, Args...), int work>
struct Watched<int (*)(void*, Args...), field, work> {
  static int call(void* data, Args... args) noexcept {
    DsdpWatch* watch = t_watch;
    if (!watch) return kClockStopped;  // outside a run: not called
    if (watch->expired(work)) return kClockStopped;
    return (watch->inner()->*field)(data, args...);
  }
};

#define VELMOR_WATCHED_WORK(name, work) \
  (ops_.name = inner->name ? &Watched<decltype(ops_.name), &DSDPDataMat_Ops::name, work>::call : nullptr)
#define VELMOR_WATCHED(name) VELMOR_WATCHED_WORK(name, 1)

void DsdpWatch::adopt(const DSDPDataMat_Ops* inner) {
  inner_ = inner;
  ops_ = *inner;
  VELMOR_WATCHED(mataddallmultiple);
  VELMOR_WATCHED(matdot);
  VELMOR_WATCHED(matgetrank);
  VELMOR_WATCHED(matgeteig);
  VELMOR_WATCHED(mataddrowmultiple);
  VELMOR_WATCHED(matmultiply);
  // A factorisation (an eigendecomposition of the matrix) costs as much as
  // many passes over it: the clock is read before each.
  VELMOR_WATCHED_WORK(matfactor1, kEvery);
  VELMOR_WATCHED_WORK(matfactor2, kEvery);
  VELMOR_WATCHED(matfnorm2);
  VELMOR_WATCHED(matrownz);
  VELMOR_WATCHED(matnnz);
}

#undef VELMOR_WATCHED
#undef VELMOR_WATCHED_WORK


// ---- the run -------------------------------------------------------------------------

// One use of DSDP: holds DSDP's lock, collects DSDP's messages on this thread
// and owns the DSDP object, destroyed before the lock is released.
class DsdpRun {
 public:
  DsdpRun(LogSink& log, DsdpWatch& watch) : guard_(dsdp_lock()), log_(log) {
    t_dsdp_text = &text_;
    t_watch = &watch;
    t_blocks = &blocks_;
  }
  ~DsdpRun() {
    if (solver) DSDPDestroy(solver);
    t_blocks = nullptr;
    if (blocks_.stopped)
      for (void* block : blocks_.held) std::free(block);
    t_watch = nullptr;
    t_dsdp_text = nullptr;
    pass_messages();
  }
  DsdpRun(const DsdpRun&) = delete;
  DsdpRun& operator=(const DsdpRun&) = delete;

  // Writes the messages DSDP produced so far to the log, a line each.
  void pass_messages() noexcept {
    if (muted_) text_.clear();
    try {
      size_t at = 0;
      while (at < text_.size()) {
        size_t end = text_.find('\n', at);
        if (end == std::string::npos) end = text_.size();
        std::string line = text_.substr(at, end - at);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) log_.write_line("DSDP: " + line, true);
        at = end + 1;
      }
    } catch (...) {
    }
    text_.clear();
  }

  // Refuses with `code` when a DSDP call failed.
  void check(int info, int code) {
    if (info != 0) {
      pass_messages();
      refuse(code);
    }
  }

  // Drops what DSDP printed since `mark` (a size of the text collected),
  // and all it prints from now on: the trail of error lines of a call the
  // clock stopped, and its complaints about the state that left.
  void mute_since(size_t mark) noexcept {
    if (mark < text_.size()) text_.resize(mark);
    pass_messages();
    muted_ = true;
  }
  size_t message_mark() const noexcept { return text_.size(); }

  DSDP solver = nullptr;

 private:
  std::lock_guard<std::mutex> guard_;
  LogSink& log_;
  std::string text_;
  bool muted_ = false;
  DsdpBlocks blocks_;
};

// The clock of a run. MaxTime counts from `start`; the watch stops DSDP
// inside its calls at `deadline`, and the monitor (DSDP calls it before every
// iteration) stops it between iterations: at the deadline, or earlier when
// the iteration about to start would end past it, judged by the one before.
struct Progress {
  Clock::time_point start;
  Clock::time_point last_line;
  double max_time;
  const Formulation* f;
  LogSink* log;
  Clock::time_point deadline = Clock::time_point::max();
  DsdpWatch watch;
  Clock::time_point last_call;  // the monitor's previous call in this DSDP run
  double last_span = 0.0;       // seconds between its last two calls (the first from DSDPSolve)
  double longest_span = 0.0;    // the longest of those in this DSDP run
  bool time_limit = false;
  InterruptPoll interrupt;  // the host's interrupt stops the run as the time limit does

  Progress(Clock::time_point start_, double max_time_, LogSink* log_)
      : start(start_), last_line(start_), max_time(max_time_), f(nullptr), log(log_) {
    // Beyond about 30 years, MaxTime is no limit (and steady_clock's range is kept).
    if (max_time_ < 1e9) deadline = start_ + seconds(std::max(max_time_, 0.0));
  }
  bool limited() const { return deadline != Clock::time_point::max(); }
  // Seconds from now to the deadline (negative once past it).
  double left() const {
    return limited() ? std::chrono::duration<double>(deadline - Clock::now()).count() : HUGE_VAL;
  }
  // A new DSDP run starts its solve now.
  void solve_starts() {
    last_call = Clock::now();
    last_span = longest_span = 0.0;
  }
};

int monitor_iteration(DSDP dsdp, void* ctx) noexcept {
  Progress& p = *static_cast<Progress*>(ctx);
  try {
    const Clock::time_point now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - p.start).count();
    p.last_span = std::chrono::duration<double>(now - p.last_call).count();
    p.longest_span = std::max(p.longest_span, p.last_span);
    p.last_call = now;
    if (now - p.last_line >= std::chrono::seconds(1)) {
      int its = 0;
      double pp = 0.0, dd = 0.0;
      DSDPGetIts(dsdp, &its);
      DSDPGetPPObjective(dsdp, &pp);
      DSDPGetDDObjective(dsdp, &dd);
      char line[160];
      std::snprintf(line, sizeof line, "Iteration %d: primal objective %.8e, dual objective %.8e, %.1f s", its,
                    p.f->objective(pp), p.f->objective(dd), elapsed);
      p.log->write_line(line, true);
      p.last_line = now;
    }
    if (now >= p.deadline || (p.limited() && elapsed + p.last_span > p.max_time) || p.interrupt.requested()) {
      p.time_limit = true;
      DSDPSetConvergenceFlag(dsdp, DSDP_USER_TERMINATION);
    }
  } catch (...) {
  }
  return 0;
}

const char* reason_text(DSDPTerminationReason reason, bool time_limit) {
  if (time_limit) return "time limit";
  switch (reason) {
    case DSDP_CONVERGED: return "converged";
    case DSDP_MAX_IT: return "iteration limit";
    case DSDP_SMALL_STEPS: return "steps too short";
    case DSDP_INDEFINITE_SCHUR_MATRIX: return "indefinite Schur matrix";
    case DSDP_NUMERICAL_ERROR: return "numerical error";
    case DSDP_INFEASIBLE_START: return "infeasible start";
    case DSDP_UPPERBOUND: return "dual objective bound reached";
    default: return "stopped";
  }
}

const char* status_text(int status) {
  switch (status) {
    case VLM_STATUS_OPTIMAL: return "OPTIMAL";
    case VLM_STATUS_INFEASIBLE: return "INFEASIBLE";
    case VLM_STATUS_UNBOUNDED: return "UNBOUNDED";
    case VLM_STATUS_INF_OR_UBD: return "INF_OR_UBD";
    case VLM_STATUS_SUB_OPTIMAL: return "SUB_OPTIMAL";
    default: return "UNKNOWN";
  }
}

std::string format_line(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// DSDP's X of block `block` in packed form, or null when DSDP has none of
// the expected size.
const double* block_x(SDPCone cone, int block, int dim) {
  double* packed = nullptr;
  int n = 0;
  if (SDPConeGetXArray(cone, block, &packed, &n) != 0) return nullptr;
  if (static_cast<long long>(n) != static_cast<long long>(dim) * (dim + 1) / 2) return nullptr;
  return packed;
}

// Whether DSDP holds an X of the expected size for every block.
bool x_available(SDPCone cone, const Formulation& f) {
  for (size_t bj = 0; bj < f.blocks.size(); ++bj)
    if (!block_x(cone, static_cast<int>(bj), f.blocks[bj].dim)) return false;
  return true;
}

// The point DSDP ended on, in the model's terms: column values, matrices,
// objective, row activities.
void read_primal(const ModelData& d, const Formulation& f, const std::vector<double>& s,
                 const std::vector<const double*>& blocks, Solution& sol) {
  const size_t ncols = static_cast<size_t>(d.cols.size());
  sol.x.assign(ncols, 0.0);
  for (size_t j = 0; j < ncols; ++j) {
    const ColumnMap& cm = f.cols[j];
    double v = cm.shift;
    if (cm.pos >= 0) v += s[static_cast<size_t>(cm.pos)];
    if (cm.neg >= 0) v -= s[static_cast<size_t>(cm.neg)];
    sol.x[j] = v;
  }
  sol.psd_x.assign(d.psd_vars.size(), {});
  for (size_t j = 0; j < d.psd_vars.size(); ++j) {
    const int dim = d.psd_vars[j].dim;
    std::vector<double>& full = sol.psd_x[j];
    full.assign(static_cast<size_t>(dim) * dim, 0.0);  // a matrix in no row and not in the objective: 0
    const int block = f.block_of_var[j];
    if (block < 0) continue;
    unpack_symmetric(blocks[static_cast<size_t>(block)], dim, full);
  }
  double obj = d.obj_const;
  for (size_t j = 0; j < ncols; ++j) obj += d.cols.obj[j] * sol.x[j];
  for (size_t j = 0; j < d.psd_vars.size(); ++j) obj += inner(d.psd_vars[j].obj, sol.psd_x[j], d.psd_vars[j].dim);
  sol.primal_obj = obj;
  const size_t nrows = static_cast<size_t>(d.rows.size());
  sol.row_activity.assign(nrows, 0.0);
  for (size_t i = 0; i < nrows; ++i) {
    double a = 0.0;
    for (const Entry& e : d.rows.lin[i]) a += e.value * sol.x[static_cast<size_t>(e.index)];
    for (const PsdTerm& t : d.rows.psd[i])
      a += inner(t.coef, sol.psd_x[static_cast<size_t>(t.var)], d.psd_vars[static_cast<size_t>(t.var)].dim);
    sol.row_activity[i] = a;
  }
  sol.has_primal = true;
  sol.sol_count = 1;
}

// Whether the point of `sol` is feasible up to `tol`: row activities and
// column values within their bounds relative to each bound, and every
// matrix X with X + tol (1 + its largest entry) I positive definite.
bool primal_holds(const ModelData& d, const Solution& sol, double tol) {
  for (size_t i = 0; i < sol.row_activity.size(); ++i)
    if (!within(sol.row_activity[i], d.rows.lb[i], d.rows.ub[i], tol)) return false;
  for (size_t j = 0; j < sol.x.size(); ++j)
    if (!within(sol.x[j], d.cols.lb[j], d.cols.ub[j], tol)) return false;
  for (size_t j = 0; j < sol.psd_x.size(); ++j) {
    const int dim = d.psd_vars[j].dim;
    const std::vector<double>& full = sol.psd_x[j];
    double largest = 0.0;
    for (double v : full) largest = std::max(largest, std::fabs(v));
    Eigen::MatrixXd x = Eigen::Map<const Eigen::MatrixXd>(full.data(), dim, dim);
    x.diagonal().array() += tol * (1.0 + largest);
    if (Eigen::LLT<Eigen::MatrixXd, Eigen::Lower>(x).info() != Eigen::Success) return false;
  }
  return true;
}

// Row duals and reduced costs from DSDP's y, in the model's sense.
void read_dual(const ModelData& d, const Formulation& f, const std::vector<double>& y, double dd,
               Solution& sol) {
  const size_t nrows = static_cast<size_t>(d.rows.size());
  sol.row_dual.assign(nrows, 0.0);
  sol.reduced_cost = d.cols.obj;
  for (size_t i = 0; i < nrows; ++i) {
    const int k = f.row_con[i];
    if (k < 0) continue;
    const double dual = f.dual(k, y);
    sol.row_dual[i] = dual;
    for (const Entry& e : d.rows.lin[i]) sol.reduced_cost[static_cast<size_t>(e.index)] -= dual * e.value;
  }
  sol.dual_obj = f.objective(dd);
  sol.has_dual = true;
}

struct Cones {
  SDPCone sdp = nullptr;  // null without semidefinite blocks
  LPCone lp = nullptr;    // null without linear variables
};

// The tolerances of a semidefinite run. IPM/GapTolerance,
// IPM/PrimalTolerance and IPM/DualTolerance left at their defaults (chosen
// for the barrier of linear and quadratic programs) stand for kSdpTolerance
// here, the accuracy DSDP reaches reliably; set otherwise, they hold as
// given. A point is OPTIMAL when it meets all three, as measured on the
// model (evaluate); SUB_OPTIMAL when it is feasible to kSdpLooseTolerance
// (or the requested tolerance, when looser).
constexpr double kSdpTolerance = 1e-6;
constexpr double kSdpLooseTolerance = 1e-5;
constexpr double kDsdpPrimalTolerance = 1e-4;  // DSDP's own default

struct Tolerances {
  double gap, primal, dual;
};

double sdp_tolerance(const ParamValues& params, int id) {
  const double value = params.get(id);
  return value == param_info(id).def ? kSdpTolerance : value;
}

Tolerances sdp_tolerances(const ParamValues& params) {
  return {sdp_tolerance(params, kIpmGapTolerance), sdp_tolerance(params, kIpmPrimalTolerance),
          sdp_tolerance(params, kIpmDualTolerance)};
}

// Matrix `pm` of block j as SDPConeSetASparseVecMat would set it, its
// operations looking at the clock (DsdpWatch).
void add_data_matrix(DsdpRun& run, SDPCone cone, int j, int dim, const PackedMatrix& pm, DsdpWatch& watch) {
  struct DSDPDataMat_Ops* ops = nullptr;
  void* data = nullptr;
  run.check(SDPConeRemoveDataMatrix(cone, j, pm.vari), VLM_ERROR_ERROR);
  run.check(DSDPGetVechMat(dim, 0, 1.0, pm.ind.data(), pm.val.data(), static_cast<int>(pm.ind.size()), &ops, &data),
            VLM_ERROR_ERROR);
  if (!ops) refuse(VLM_ERROR_ERROR);
  if (!watch.inner()) watch.adopt(ops);
  // DSDPGetVechMat gives its one table to all its matrices; another would go unwatched.
  const int info = SDPConeAddDataMatrix(cone, j, pm.vari, dim, 'P', watch.adopted(ops) ? watch.ops() : ops, data);
  if (info != 0) {
    ops->matdestroy(data);  // the cone did not take it
    run.check(info, VLM_ERROR_ERROR);
  }
}

// Hands the formulation and the parameters to DSDP.
Cones load(DsdpRun& run, const Formulation& f, const Tolerances& tol, double gap_factor, int max_its,
           Progress& progress) {
  run.check(DSDPCreate(f.num_cons(), &run.solver), VLM_ERROR_ERROR);
  DSDP dsdp = run.solver;
  Cones cones;
  if (!f.blocks.empty()) {
    run.check(DSDPCreateSDPCone(dsdp, static_cast<int>(f.blocks.size()), &cones.sdp), VLM_ERROR_ERROR);
    for (size_t bj = 0; bj < f.blocks.size(); ++bj) {
      const Block& block = f.blocks[bj];
      const int j = static_cast<int>(bj);
      run.check(SDPConeSetBlockSize(cones.sdp, j, block.dim), VLM_ERROR_ERROR);
      run.check(SDPConeSetSparsity(cones.sdp, j, static_cast<int>(block.mats.size())), VLM_ERROR_ERROR);
      for (const PackedMatrix& pm : block.mats) add_data_matrix(run, cones.sdp, j, block.dim, pm, progress.watch);
    }
  }
  if (f.num_lp() > 0) {
    run.check(DSDPCreateLPCone(dsdp, &cones.lp), VLM_ERROR_ERROR);
    run.check(LPConeSetData(cones.lp, f.num_lp(), f.lp_beg.data(), f.lp_ind.data(), f.lp_val.data()),
              VLM_ERROR_ERROR);
  }
  for (int k = 0; k < f.num_cons(); ++k)
    run.check(DSDPSetDualObjective(dsdp, k + 1, f.b[static_cast<size_t>(k)]), VLM_ERROR_ERROR);
  run.check(DSDPSetMaxIts(dsdp, max_its), VLM_ERROR_ERROR);
  run.check(DSDPSetGapTolerance(dsdp, tol.gap * gap_factor), VLM_ERROR_ERROR);
  // DSDP's own measure of the primal infeasibility stops it; ours decides
  // the status (evaluate), so DSDP's is never tighter than its default.
  run.check(DSDPSetPTolerance(dsdp, std::max(tol.primal, kDsdpPrimalTolerance)), VLM_ERROR_ERROR);
  run.check(DSDPSetRTolerance(dsdp, tol.dual), VLM_ERROR_ERROR);
  run.check(DSDPSetMonitor(dsdp, monitor_iteration, &progress), VLM_ERROR_ERROR);
  return cones;
}

// What DSDP reports once it stopped.
struct Outcome {
  DSDPTerminationReason reason = CONTINUE_ITERATING;  // why the iterations stopped
  bool x_trouble = false;  // DSDPComputeX could not make an accurate primal point
  bool no_point = false;   // stopped by the clock before a point was made: nothing to read
  int its = 0;
  double r = 0.0;        // DSDP's dual infeasibility, 0 for a feasible y
  std::vector<double> y, s;
};

// The share of MaxTime (at least kXGraceFloor seconds) that the primal
// point may take past the limit: DSDPComputeX makes it from the last
// iterates, at the cost of about an iteration (a factorisation of each
// block's dual matrix and products with its inverse).
constexpr double kXGraceShare = 0.05;
constexpr double kXGraceFloor = 0.2;

// Calls `step` (a stage of DSDP that goes over the data) with the watch armed
// at `deadline`: true when it ended, false when the clock stopped it (its
// messages then dropped, the run marked stopped by the time limit, and what
// DSDP holds not to be read: a stage that went on past a refused operation
// may have worked on a part of the data); refuses with `code` when it failed
// otherwise.
template <typename Step>
bool watched_step(DsdpRun& run, Progress& progress, Clock::time_point deadline, int code, Step step,
                  InterruptPoll* interrupt) {
  const size_t mark = run.message_mark();
  progress.watch.arm(deadline, interrupt);
  std::jmp_buf escape;
  volatile int info = kClockStopped;
  if (setjmp(escape) == 0) {  // nothing between here and DSDP's frames has a destructor
    t_escape = &escape;
    info = step();
  }
  t_escape = nullptr;
  const bool fired = progress.watch.fired();
  progress.watch.arm(Clock::time_point::max());
  if (fired) {
    if (t_blocks) t_blocks->stopped = true;
    run.mute_since(mark);
    progress.time_limit = true;
    return false;
  }
  run.check(info, code);
  return true;
}

// Sets DSDP up and runs it. With MaxTime, the clock stops the setup and the
// iterations at the limit (`out.no_point` then), and the primal
// point is made afterwards only if an iteration's time still fits before
// the limit and its grace; otherwise the run ends without a point.
Outcome iterate(DsdpRun& run, const Cones& cones, const Formulation& f, Progress& progress, RunStats& stats) {
  DSDP dsdp = run.solver;
  Outcome out;
  const Clock::time_point solve_start = Clock::now();
  const auto elapsed_here = [&] { stats.solver_time += seconds_since(solve_start); };
  if (!watched_step(run, progress, progress.deadline, VLM_ERROR_ERROR, [&] { return DSDPSetup(dsdp); },
                    &progress.interrupt)) {
    elapsed_here();
    out.reason = DSDP_USER_TERMINATION;
    out.no_point = true;
    return out;
  }
  progress.solve_starts();
  const bool solved =
      watched_step(run, progress, progress.deadline, VLM_ERROR_INTERIOR_NUMERIC, [&] { return DSDPSolve(dsdp); },
                   &progress.interrupt);
  run.check(DSDPGetIts(dsdp, &out.its), VLM_ERROR_ERROR);
  if (!solved) {  // stopped inside an iteration: its point is half made
    elapsed_here();
    out.reason = DSDP_USER_TERMINATION;
    out.no_point = true;
    return out;
  }
  run.check(DSDPStopReason(dsdp, &out.reason), VLM_ERROR_ERROR);
  Clock::time_point x_deadline = Clock::time_point::max();
  if (progress.limited()) {
    const double grace = std::max(kXGraceFloor, kXGraceShare * progress.max_time);
    x_deadline = progress.deadline + seconds(grace);
    if (progress.left() + grace < progress.longest_span) {
      elapsed_here();
      progress.time_limit = true;
      out.no_point = true;
      return out;
    }
  }
  if (progress.interrupt.stopped()) {  // as a limit reached now, with the least grace
    if (progress.longest_span > kXGraceFloor) {
      elapsed_here();
      out.no_point = true;
      return out;
    }
    x_deadline = std::min(x_deadline, Clock::now() + seconds(kXGraceFloor));
  }
  if (!watched_step(run, progress, x_deadline, VLM_ERROR_INTERIOR_NUMERIC, [&] { return DSDPComputeX(dsdp); },
                    nullptr)) {
    elapsed_here();
    out.no_point = true;
    return out;
  }
  elapsed_here();
  // DSDPComputeX reports a primal point it could not make as a numerical error.
  DSDPTerminationReason after_x = out.reason;
  run.check(DSDPStopReason(dsdp, &after_x), VLM_ERROR_ERROR);
  out.x_trouble = after_x == DSDP_NUMERICAL_ERROR && out.reason != DSDP_NUMERICAL_ERROR;
  run.check(DSDPGetR(dsdp, &out.r), VLM_ERROR_ERROR);
  out.y.assign(static_cast<size_t>(f.num_cons()), 0.0);
  run.check(DSDPGetY(dsdp, out.y.data(), f.num_cons()), VLM_ERROR_ERROR);
  if (cones.lp) {
    double* xs = nullptr;
    int n = 0;
    run.check(LPConeGetXArray(cones.lp, &xs, &n), VLM_ERROR_ERROR);
    if (n != f.num_lp() || !xs) refuse(VLM_ERROR_INTERIOR_NUMERIC);
    out.s.assign(xs, xs + n);
  }
  return out;
}

// What one attempt produced: the status and solution it stands for, and
// how good its point is, to choose among attempts.
struct Candidate {
  Solution sol;
  int rank = 0;  // 4 definitive (OPTIMAL, INFEASIBLE, ...), 2 feasible with duals, 1 feasible, 0 nothing
  double gap = HUGE_VAL;  // relative duality gap, for rank 2
  int its = 0;            // iterations of the dense method that made it
  bool ray = false;       // its point runs along an improving ray of the model
  bool feasible = false;  // a point of another program showed the model feasible
};

// A point of the standard form: linear variables, X per block (packed), y,
// and the engine's own measure of y's distance from dual feasibility (0
// when it has none).
struct StandardPoint {
  const std::vector<double>& s;
  const std::vector<const double*>& blocks;
  const std::vector<double>& y;
  double r;
};

// The status a point stands for, measured on the model: OPTIMAL when its
// primal holds, its dual is feasible and the gap closed to the tolerances,
// SUB_OPTIMAL when its primal holds to the loose tolerance, else nothing.
Candidate measure_point(const ModelData& d, const Formulation& f, const StandardPoint& p, const Tolerances& tol) {
  Candidate c;
  Solution& sol = c.sol;
  const double loose_primal = std::max(tol.primal, kSdpLooseTolerance);
  const double loose_dual = std::max(tol.dual, kSdpLooseTolerance);
  if (!std::all_of(p.s.begin(), p.s.end(), [&](double v) { return v >= -loose_primal; })) return c;
  read_primal(d, f, p.s, p.blocks, sol);
  if (!primal_holds(d, sol, loose_primal)) return Candidate();
  // y is dual feasible to a tolerance when the dual matrix plus that
  // multiple of the identity is PSD, as measured on the data (and as the
  // engine has it, r in the formulation's scaled units); b.y is the dual
  // objective.
  const double to_scaled = (1.0 + f.obj_max) / f.obj_scale;
  const auto dual_holds = [&](double t) { return p.r <= t * to_scaled && dual_within(f, p.y, t * to_scaled); };
  if (dual_holds(loose_dual)) {
    double dd = 0.0;
    for (size_t k = 0; k < f.b.size(); ++k) dd += f.b[k] * p.y[k];
    read_dual(d, f, p.y, dd, sol);
    c.gap = std::fabs(sol.primal_obj - sol.dual_obj) / std::max({1.0, std::fabs(sol.primal_obj), std::fabs(sol.dual_obj)});
  }
  if (sol.has_dual && c.gap <= tol.gap && dual_holds(tol.dual) && primal_holds(d, sol, tol.primal)) {
    sol.status = VLM_STATUS_OPTIMAL;
    c.rank = 4;
  } else {
    sol.status = VLM_STATUS_SUB_OPTIMAL;
    c.rank = sol.has_dual ? 2 : 1;
  }
  return c;
}

// The status a point of an engine stands for on the model: that of the
// point itself (measure_point) when OPTIMAL; else INFEASIBLE when its y,
// as row multipliers, prove no point exists, or UNBOUNDED when the point
// holds and is far enough along a ray of the model (X and s grow along an
// improving ray when the dual is infeasible) for its direction to prove the
// objective improves without end. A point too far out for its rows to hold
// still marks its ray, which makes the run UNBOUNDED once another point
// holds. The engines' own verdicts (DSDP's solution type) are not taken: a
// large optimal X or y reads to DSDP as a ray.
Candidate measure(const ModelData& d, const Formulation& f, const StandardPoint& p, const Tolerances& tol) {
  Candidate c = measure_point(d, f, p, tol);
  if (c.rank == 4) return c;
  Candidate verdict;
  verdict.its = c.its;
  verdict.rank = 4;
  if (farkas_holds(d, row_multipliers(d, f, p.y))) {
    verdict.sol.status = VLM_STATUS_INFEASIBLE;
    return verdict;
  }
  c.ray = ray_holds(d, direction_of(d, f, p.s, p.blocks));
  if (c.ray && c.rank >= 1) {
    verdict.sol.status = VLM_STATUS_UNBOUNDED;
    return verdict;
  }
  return c;
}

// The status DSDP's outcome means for the model, and the solution that goes
// with it: the point it stopped on measured on the model itself. DSDP's own
// stopping test and its X need not agree (X is made from the last iterates
// once the run is over, and after a stall it can be far from feasible, or
// feasible while DSDP reports trouble).
Candidate evaluate(const ModelData& d, const Formulation& f, const Outcome& out, SDPCone cone,
                   const Tolerances& tol) {
  if (out.no_point || !x_available(cone, f)) return Candidate();
  std::vector<const double*> blocks;
  for (size_t bj = 0; bj < f.blocks.size(); ++bj) blocks.push_back(block_x(cone, static_cast<int>(bj), f.blocks[bj].dim));
  return measure(d, f, {out.s, blocks, out.y, out.r}, tol);
}

// Whether `a` is a better result than `b`.
bool better(const Candidate& a, const Candidate& b) {
  if (a.rank != b.rank) return a.rank > b.rank;
  return a.gap < b.gap;
}

// The best result of the attempts so far, and what they showed together: a
// ray of one and a feasible point of another make the program UNBOUNDED.
struct Results {
  Candidate best;
  bool have = false;
  bool ray = false, feasible = false;

  void add(Candidate&& c) {
    ray = ray || c.ray;
    feasible = feasible || c.feasible || c.sol.has_primal;
    if (!have || better(c, best)) best = std::move(c);
    have = true;
    if (best.rank < 4 && ray && feasible) unbounded();
  }
  void unbounded() {
    best = Candidate();
    best.sol.status = VLM_STATUS_UNBOUNDED;
    best.rank = 4;
  }
  bool settled() const { return have && best.rank == 4; }
};

// The attempts of a run, in order, each made only when the ones before it
// ended without an OPTIMAL point (or a verdict of infeasibility) before a
// limit, on the iterations they left: DSDP on the scaled data (which keeps
// its y within its bounds when coefficients or optima are large) aiming a
// hundred times beyond the gap asked for, which well-conditioned problems
// reach at little cost; then at the gap asked for, so that a problem on
// which DSDP stalls near the optimum stops before the stall; then on the data
// as given, which often gives the more accurate X on well-scaled but
// degenerate problems.
struct Attempt {
  bool scaled;
  double gap_factor;  // DSDP's gap tolerance over the requested one
};
constexpr Attempt kAttempts[] = {{true, 0.01}, {true, 1.0}, {false, 1.0}};

// DSDP squares its data (norms, step lengths): data as given with a larger
// magnitude overflows to infinity, on which its initial step search never
// ends. The scaled attempts divide it down; the attempt on the data as given
// is left out for such data.
constexpr double kLargestUnscaled = 1e100;

double largest_magnitude(const Formulation& f) {
  double m = 0.0;
  for (const double v : f.b) m = std::max(m, std::fabs(v));
  for (const double v : f.lp_cost) m = std::max(m, std::fabs(v));
  for (const double v : f.lp_val) m = std::max(m, std::fabs(v));
  for (const Block& b : f.blocks)
    for (const PackedMatrix& pm : b.mats)
      for (const double v : pm.val) m = std::max(m, std::fabs(v));
  return m;
}

// The library's own interior point method (sdp_ipm) on the scaled form of a
// small program, its point measured on the model as DSDP's are: it keeps a
// free column as one free variable, where DSDP's dual has an equation and no
// interior, and finishes small programs on which DSDP stalls.
constexpr double kSecondsPerFlop = 2e-9;
constexpr int kDenseIterations = 100;  // at most, kept from DSDP's first run for the dense method

// The dense method on `f` within MaxTime, its time and iterations counted.
IpmPoint run_dense(const Formulation& f, Progress& progress, int max_its, RunStats& stats) {
  const Clock::time_point t0 = Clock::now();
  bool stopped = false;
  const auto out_of_time = [&](double next) {
    stopped = (progress.limited() && progress.left() < next) || progress.interrupt.requested();
    return stopped;
  };
  IpmPoint p = solve_ipm(f, max_its, out_of_time);
  stats.solver_time += seconds_since(t0);
  stats.ipm_iters += p.its;
  if (stopped) progress.time_limit = true;
  return p;
}

// Whether the dense method fits `f` within what is left of MaxTime and the
// iterations.
bool dense_fits(const Formulation& f, const Progress& progress, int its_left) {
  return ipm_fits(f) && !progress.time_limit && its_left > 0 &&
         progress.left() > 2.0 * kSecondsPerFlop * ipm_cost(f);
}

Candidate ipm_attempt(const ModelData& d, const Formulation& f, const Tolerances& tol, Progress& progress,
                      int max_its, RunStats& stats) {
  const Clock::time_point t0 = Clock::now();
  const IpmPoint p = run_dense(f, progress, max_its, stats);
  Candidate c;
  c.its = p.its;
  if (p.made) {
    std::vector<const double*> blocks;
    for (const std::vector<double>& x : p.x) blocks.push_back(x.data());
    c = measure(d, f, {p.s, blocks, p.y, 0.0}, tol);
  }
  progress.log->write_line(format_line("Interior point method on the dense form: %d iterations in %.2f s%s: %s",
                                       p.its, seconds_since(t0), progress.time_limit ? " (time limit)" : "",
                                       status_text(c.sol.status)),
                           true);
  return c;
}

// Whether the model has an improving ray, found by the dense method on its
// ray program (certificates.hpp) and checked on the model: for a program
// with a feasible point that the attempts left without a verdict (DSDP's X
// stops at its bound, where a ray and a far optimum look alike).
bool ray_search(const ModelData& d, const Tolerances& tol, Progress& progress, int& its_left, RunStats& stats) {
  const RayProgram rp = ray_program(d);
  const Formulation f = formulate(rp.data, tol.primal, true);
  if (!f.infeasible.empty() || !dense_fits(f, progress, its_left)) return false;
  const Clock::time_point t0 = Clock::now();
  const IpmPoint p = run_dense(f, progress, its_left, stats);
  its_left -= p.its;
  bool found = false;
  if (p.made) {
    std::vector<const double*> blocks;
    for (const std::vector<double>& x : p.x) blocks.push_back(x.data());
    found = ray_holds(d, model_direction(rp, direction_of(rp.data, f, p.s, blocks)));
  }
  progress.log->write_line(format_line("Search for an improving ray: %d iterations in %.2f s: %s", p.its,
                                       seconds_since(t0), found ? "found" : "none"),
                           true);
  return found;
}

// The dense method on the model's elastic program (certificates.hpp), for
// a program the attempts left without a feasible point or a verdict: its
// point, measured on the model, is feasible, or its row duals prove the rows
// contradictory.
Candidate feasibility_search(const ModelData& d, const Tolerances& tol, Progress& progress, int& its_left,
                             RunStats& stats) {
  const ModelData elastic = elastic_program(d);
  const Formulation f = formulate(elastic, tol.primal, true);
  if (!f.infeasible.empty() || !dense_fits(f, progress, its_left)) return Candidate();
  const Clock::time_point t0 = Clock::now();
  const IpmPoint p = run_dense(f, progress, its_left, stats);
  its_left -= p.its;
  Candidate out;
  if (p.made) {
    std::vector<const double*> blocks;
    for (const std::vector<double>& x : p.x) blocks.push_back(x.data());
    std::vector<double> pi = row_multipliers(elastic, f, p.y);
    if (farkas_holds(d, pi)) {
      out.sol.status = VLM_STATUS_INFEASIBLE;
      out.rank = 4;
    } else {
      Solution sol;
      read_primal(d, f, p.s, blocks, sol);
      out.feasible = primal_holds(d, sol, std::max(tol.primal, kSdpLooseTolerance));
    }
  }
  progress.log->write_line(format_line("Search for a feasible point: %d iterations in %.2f s: %s", p.its,
                                       seconds_since(t0),
                                       out.rank == 4 ? "none exists" : out.feasible ? "found" : "none found"),
                           true);
  return out;
}

int run_sdp(VLMmodel& model) {
  const Clock::time_point start = Clock::now();
  const ModelData& d = model.data;
  const ParamValues& params = model.env->params;
  LogSink& log = *model.env->log;

  int max_dim = 0;
  for (const PsdVariable& v : d.psd_vars) max_dim = std::max(max_dim, v.dim);
  log.write_line(format_line("Semidefinite program: %d rows (%d semidefinite), %d columns, %d psd variables%s",
                             d.rows.size(), d.num_psd_rows(), d.cols.size(), static_cast<int>(d.psd_vars.size()),
                             max_dim > 0 ? format_line(" (largest order %d)", max_dim).c_str() : ""),
                 true);

  const Tolerances tol = sdp_tolerances(params);
  RunStats stats;
  stats.available = true;
  Progress progress(start, params.get(kMaxTime), &log);
  int its_left = params.get_int(kIpmMaxIterations);
  Results results;
  bool limit_reached = false;  // an iteration limit ended the attempts
  int first_error = VLM_OKAY;
  for (const Attempt& attempt : kAttempts) {
    const bool scaled = attempt.scaled;
    const Formulation f = formulate(d, tol.primal, scaled);
    if (!f.infeasible.empty()) {
      Solution sol;
      sol.status = VLM_STATUS_INFEASIBLE;
      stats.total_time = seconds_since(start);
      log.write_line("Infeasible: " + f.infeasible, true);
      log.write_line("Status INFEASIBLE", true);
      model.solution = std::move(sol);
      model.stats = stats;
      return VLM_OKAY;
    }
    if (!scaled && largest_magnitude(f) > kLargestUnscaled) {
      log.write_line("Not trying again on the data as given: its magnitudes are beyond DSDP's arithmetic", true);
      break;
    }
    if (&attempt == kAttempts)
      log.write_line(format_line("Standard form for DSDP: %d constraints, %d semidefinite blocks, %d linear variables",
                                 f.num_cons(), static_cast<int>(f.blocks.size()), f.num_lp()),
                     true);
    else
      log.write_line(format_line("Trying again at gap tolerance %g%s", tol.gap * attempt.gap_factor,
                                 scaled ? "" : " on the data as given, without scaling"),
                     true);
    progress.f = &f;
    // A small program goes to the dense method once, where DSDP's first run
    // leaves it without a conclusion, or before that run when it has free
    // variables (DSDP's dual has no interior then); DSDP's first run leaves
    // it iterations. It starts only while its setup and an iteration fit
    // before MaxTime (at a modest kSecondsPerFlop).
    const bool dense = &attempt == kAttempts && ipm_fits(f);
    const bool dense_first = dense && !free_pairs(f).empty();
    const int reserve = dense && !dense_first ? std::min(its_left / 2, kDenseIterations) : 0;
    const auto try_dense = [&] {
      if (results.settled() || !dense_fits(f, progress, its_left)) return;
      Candidate ic = ipm_attempt(d, f, tol, progress, its_left, stats);
      its_left -= ic.its;
      results.add(std::move(ic));
    };
    if (dense_first) {
      try_dense();
      if (results.settled() || progress.time_limit || its_left <= 0) break;
    }
    // DSDP solves the program with its free variables taken out (its dual
    // then has an interior), and the point is made whole again before it
    // is measured.
    const Elimination elim = eliminate_free(f);
    const Formulation& g = elim.empty() ? f : elim.reduced;
    if (!elim.empty() && &attempt == kAttempts)
      log.write_line(format_line("Free variables solved from %d constraints: %d constraints left for DSDP",
                                 static_cast<int>(elim.pivots.size()), g.num_cons()),
                     true);
    progress.f = &g;
    Outcome out;
    Candidate c;
    const int rc = api_call([&] {
      DsdpRun run(log, progress.watch);
      const Cones cones = load(run, g, tol, attempt.gap_factor, its_left - reserve, progress);
      out = iterate(run, cones, g, progress, stats);
      if (!elim.empty() && !out.no_point && x_available(cones.sdp, g)) {
        std::vector<const double*> blocks;
        for (size_t bj = 0; bj < g.blocks.size(); ++bj)
          blocks.push_back(block_x(cones.sdp, static_cast<int>(bj), g.blocks[bj].dim));
        restore(f, elim, blocks, out.s, out.y);
      }
      c = evaluate(d, f, out, cones.sdp, tol);  // reads X while DSDP holds it
      return VLM_OKAY;
    });
    progress.f = &f;
    if (rc == VLM_ERROR_NOMEMORY) return rc;
    if (rc != VLM_OKAY) {
      log.write_line(format_line("DSDP stopped with error %d", rc), true);
      if (first_error == VLM_OKAY) first_error = rc;
    } else {
      stats.ipm_iters += out.its;
      its_left -= out.its;
      log.write_line(format_line("DSDP finished after %d iterations in %.2f s (%s%s): %s", out.its,
                                 seconds_since(start), reason_text(out.reason, progress.time_limit),
                                 out.x_trouble ? "; no accurate primal point" : "", status_text(c.sol.status)),
                     true);
      results.add(std::move(c));
    }
    if (dense && !dense_first) try_dense();
    if (results.settled()) break;
    if (rc != VLM_OKAY) continue;
    if (progress.time_limit || out.reason == DSDP_MAX_IT || its_left <= 0) {
      limit_reached = true;
      break;
    }
  }
  if (!results.have) return first_error;  // the earlier results stay
  if (!results.settled() && !results.feasible && !limit_reached)
    results.add(feasibility_search(d, tol, progress, its_left, stats));
  if (!results.settled() && results.feasible && !limit_reached && ray_search(d, tol, progress, its_left, stats))
    results.unbounded();
  Solution& sol = results.best.sol;
  if (sol.status == VLM_STATUS_UNKNOWN) sol = Solution();
  stats.total_time = seconds_since(start);
  std::string summary = std::string("Status ") + status_text(sol.status);
  if (sol.has_primal) summary += format_line(", primal objective %.10g", sol.primal_obj);
  if (sol.has_dual) summary += format_line(", dual objective %.10g", sol.dual_obj);
  log.write_line(summary, true);
  model.solution = std::move(sol);
  model.stats = stats;
  return progress.interrupt.stopped() ? VLM_ERROR_ABORT_CTRL_C : VLM_OKAY;
}

}  // namespace

bool has_semidefinite_part(const ModelData& data) {
  return !data.psd_vars.empty() || data.num_psd_rows() > 0;
}

int sdp_support(const ModelData& data) {
  if (data.has_discrete() || !data.quad.empty()) return VLM_ERROR_ABORT_SOLVER_NOT_AVAILABLE;
  return VLM_OKAY;
}

int solve_sdp(VLMmodel& model) {
  const int support = sdp_support(model.data);
  if (support != VLM_OKAY) return support;
  return api_call([&] { return run_sdp(model); });
}

}  // namespace velmor

// DSDP's output functions, renamed in its objects (dsdp_output.syms). They
// take the place of the C library's functions of the same names without the
// prefix, and behave the same for streams other than the console.
extern "C" {

int velmor_dsdp_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = velmor::collect_format(format, args);
  va_end(args);
  return n;
}

int velmor_dsdp_fprintf(std::FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = velmor::is_console(stream) ? velmor::collect_format(format, args) : std::vfprintf(stream, format, args);
  va_end(args);
  return n;
}

int velmor_dsdp_puts(const char* text) {
  velmor::collect(text, std::strlen(text));
  velmor::collect("\n", 1);
  return 1;
}

int velmor_dsdp_putchar(int c) {
  const char ch = static_cast<char>(c);
  velmor::collect(&ch, 1);
  return static_cast<unsigned char>(ch);
}

int velmor_dsdp_fputs(const char* text, std::FILE* stream) {
  if (!velmor::is_console(stream)) return std::fputs(text, stream);
  velmor::collect(text, std::strlen(text));
  return 1;
}

int velmor_dsdp_fputc(int c, std::FILE* stream) {
  if (!velmor::is_console(stream)) return std::fputc(c, stream);
  const char ch = static_cast<char>(c);
  velmor::collect(&ch, 1);
  return static_cast<unsigned char>(ch);
}

// DSDP's calloc. The first pass over a fresh block of memory is slow (its
// pages are made then), and for DSDP's largest (the dense Schur matrix, the
// dual and primal matrices of a large block) it can take seconds, inside one
// call of the first iteration. Blocks of kTouchedCalloc bytes or more are
// therefore gone over here, in the setup, a slice at a time while the run's
// clock allows: the rest of a block is left to its first use, which a run
// stopped by the clock never makes. The block is always given whole (DSDP's
// paths after a failed allocation are not all safe).
void* velmor_dsdp_malloc(size_t size) { return velmor::held_block(std::malloc(size)); }

void velmor_dsdp_free(void* block) {
  if (block && velmor::t_blocks) velmor::t_blocks->held.erase(block);
  std::free(block);
}

void* velmor_dsdp_calloc(size_t count, size_t size) {
  constexpr size_t kTouchedCalloc = size_t{16} << 20;
  constexpr size_t kSlice = size_t{1} << 20;
  char* block = static_cast<char*>(velmor::held_block(std::calloc(count, size)));
  velmor::DsdpWatch* watch = velmor::t_watch;
  if (!block || !watch || size == 0 || count < kTouchedCalloc / size) return block;
  const size_t bytes = count * size;  // calloc checked the product
  for (size_t at = 0; at < bytes && !watch->passed(); at += kSlice)
    std::memset(block + at, 0, std::min(kSlice, bytes - at));
  return block;
}

// DSDP's calls from one of its objects into another, renamed by the linker
// (--wrap): they leave the run at the deadline (escape_when_stopped).
struct chfac;
void __real_ChlSolve(chfac* sf, double* b, double* x);
int __real_ChlFact(chfac* sf, int* iw, double* rw, int mode);
void __real_dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void __real_dpptrf_(const char* uplo, const int* n, double* ap, int* info);

void __wrap_ChlSolve(chfac* sf, double* b, double* x) {
  velmor::escape_when_stopped();
  __real_ChlSolve(sf, b, x);
}

int __wrap_ChlFact(chfac* sf, int* iw, double* rw, int mode) {
  velmor::escape_when_stopped();
  return __real_ChlFact(sf, iw, rw, mode);
}

void __wrap_dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info) {
  velmor::escape_when_stopped();
  __real_dpotrf_(uplo, n, a, lda, info);
}

void __wrap_dpptrf_(const char* uplo, const int* n, double* ap, int* info) {
  velmor::escape_when_stopped();
  __real_dpptrf_(uplo, n, ap, info);
}

size_t velmor_dsdp_fwrite(const void* data, size_t size, size_t count, std::FILE* stream) {
  if (!velmor::is_console(stream)) return std::fwrite(data, size, count, stream);
  velmor::collect(static_cast<const char*>(data), size * count);
  return count;
}

int velmor_dsdp_fflush(std::FILE* stream) {
  if (velmor::is_console(stream)) return 0;
  return std::fflush(stream);
}

}  // extern "C"

