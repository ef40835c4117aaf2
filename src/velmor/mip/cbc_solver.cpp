// Linear models with a discrete part, solved by CBC's standard driver
// (CbcMain0/CbcMain1: preprocessing, cuts, heuristics, threads), entered
// without its SIGINT handler. The driver keeps state in file-static
// variables, so only one CBC run is in it at a time (cbc_entry).
//
// The model reaches CBC always minimised (SolverModel), so every objective
// and bound CBC reports, also inside its events, is sense * the user's
// objective without the constant. Results are read after the driver put the
// solutions back into the model's own columns (preprocessing renumbers
// them); objectives are recomputed from the solutions.
//
// Parameters: MaxTime (elapsed time), MIP/MaxNodes, MIP/MaxSols,
// MIP/GapAbs, MIP/GapRel, MIP/Cutoff, MIP/IntegerTolerance,
// MIP/ObjectiveTolerance (the least improvement of a new incumbent),
// MIP/SolutionPoolSize, NumThreads, Presolve (0: no preprocessing, no LP
// presolve), SPX/PrimalTolerance, SPX/DualTolerance, MIP/LevelCuts,
// MIP/LevelProbing, MIP/LevelHeurs, MIP/LevelStrong, MIP/LevelSubmip,
// MIP/RootParallelism, MIP/AutoConfiguration map onto the driver's options
// when they differ from their defaults (see driver_args for the few always
// passed; models with SOS sets are never preprocessed); Method chooses the
// simplex of the root relaxation; MIP/MaxStallingNodes is counted by our
// event handler. Features that crash in Debian's CBC 2.10 are changed on
// the way (a log line says so where a setting is concerned): the restart
// before the root node (-strategy 2; cbc_stage), parallel root passes
// (driver_args), pseudo-cost branching and probing on models with SOS sets
// (cbc_stage, driver_args), OsiClp's crunch (cbc_stage); a MIP start names
// no columns (pass_mip_start). Every verdict is checked (mip_verdicts.hpp),
// which may take a second search (CbcSearch).
#include "mip/cbc_solver.hpp"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <CbcEventHandler.hpp>
#include <CbcModel.hpp>
#include <CbcSOS.hpp>
#include <CbcSolver.hpp>
#include <CbcTree.hpp>
#include <ClpSimplex.hpp>
#include <ClpSolve.hpp>
#include <CoinFinite.hpp>
#include <CoinPackedMatrix.hpp>
#include <CoinWarmStart.hpp>
#include <OsiClpSolverInterface.hpp>

#include "mip/discrete_road.hpp"
#include "mip/integer_rays.hpp"
#include "mip/mip_verdicts.hpp"
#include "lp/clp_model.hpp"
#include "core/text_util.hpp"
#include "solve/qp_data.hpp"
#include "solve/engine_guards.hpp"

class CglPreProcess;

// The driver's argument reader and preprocessing keep these globals (CBC's
// own); a paused run puts them back before it goes on.
extern int CbcOrClpRead_mode;
extern int CbcOrClpEnvironmentIndex;
extern FILE* CbcOrClpReadCommand;
extern CglPreProcess* cbcPreProcessPointer;

namespace velmor {

namespace {

std::mutex cbc_entry;

// The run inside CbcMain1, for its stage callback (which takes no user
// data). Written and read only under cbc_entry.
struct StageState {
  RunControl* run = nullptr;
  CbcHooks* hooks = nullptr;
  int columns = 0;  // of the model handed to the driver
  bool sos = false;  // the model has SOS sets
  bool unprocessed = false;  // the search goes without CGL's preprocessing
  double after_root = -1, after_preprocess = -1;
  CbcRootBasis* keep_root = nullptr;  // a first search's root basis goes here
  CbcModel* searched = nullptr;  // the model the search runs on, from just before it starts
  // The searched model's counts, read after its search (the driver does not
  // copy them back to the model it was given where it preprocessed it).
  int nodes = -1, iterations = -1, strong_iterations = -1;
  // The root relaxation's numbers (note_root): the model the search was
  // given, whether it is coarse and its point then, and whether the search
  // stops there to start again translated (CbcSearch::may_translate).
  const SolverModel* sm = nullptr;
  const SolverModel* searched_model = nullptr;  // sm, translated by `shift`
  const std::vector<double>* shift = nullptr;  // CbcSearch::shift
  bool root_solved = false;  // the root relaxation was solved to an optimum
  double root_value = 0;  // its value
  bool stand_ins = false;  // the search has stand-in bounds
  bool may_translate = false;
  bool coarse = false;
  bool root_unproven = false;  // the root's multipliers do not prove its optimum
  double magnitude = 0;  // coarse_at's, at the root
  std::vector<double> root_point;
  bool abandon = false;
  bool impossible = false;  // a column side no point meets reached the search (impossible_side_guard)
};
StageState* current_stage = nullptr;

// Beyond this magnitude of a value or a term a_ij x_j at the root
// relaxation's point, with an integer column kTranslateFrom or more from 0,
// CBC's absolute tolerances (primal 1e-7, integrality 1e-6) ask more of
// CLP's solves than their relative precision gives: a node's "infeasible"
// there has cut off optima 2e7 from the origin, and models with terms of
// 2e7 were searched wrong where the same models translated to values near
// 0 were searched right; so were six free integer columns near 6e5 (both
// searches ended at 25 beside an optimum of 24). (Large continuous values
// beside integer columns near 0, as in mod011 of MIPLIB, terms of 3e6, have
// not been seen wrong.)
// The gap (lp_proof's, relative to max(1, |c'x|)) within which a root
// relaxation's optimum counts as proved, as an LP's does.
constexpr double kRootProof = 1e-6;
constexpr double kCoarseMagnitude = 1e5;
constexpr double kTranslateFrom = 1000;

// Whether the point x of `sm` is coarse: a value or term a_ij x_j beyond
// kCoarseMagnitude and an integer column kTranslateFrom or more from 0.
// Columns `skip` marks are left out. Its magnitude goes in `magnitude`.
bool coarse_at(const SolverModel& sm, const double* x, const std::vector<char>& skip, double& magnitude) {
  magnitude = 0;
  bool far_integer = false;
  for (int j = 0; j < sm.num_cols(); ++j) {
    const size_t k = static_cast<size_t>(j);
    if (!skip.empty() && skip[k]) continue;
    magnitude = std::max(magnitude, std::fabs(x[k]));
    far_integer = far_integer || (sm.is_int[k] && std::fabs(x[k]) >= kTranslateFrom);
    for (int e = sm.col_start[k]; e < sm.col_start[k + 1]; ++e)
      magnitude = std::max(magnitude, std::fabs(sm.value[static_cast<size_t>(e)] * x[k]));
  }
  return magnitude > kCoarseMagnitude && far_integer;
}

// The root relaxation of the model as given (before any preprocessing):
// whether it is coarse, and whether the search then stops to start again
// translated. A nonbasic column away from its bounds (a free column, or one
// bounded on one side, that CLP's dual simplex put at a bound of its own,
// 1e10 from the other) holds no value of the model's: it is left out, and
// not translated.
void note_root(CbcModel& model, StageState& st) {
  auto* solver = dynamic_cast<OsiClpSolverInterface*>(model.solver());
  if (!solver || model.getNumCols() != st.columns || !solver->isProvenOptimal()) return;
  st.root_solved = true;
  st.root_value = solver->getObjValue();
  // CLP's optimum is one its multipliers prove (lp_proof): a free column
  // nonbasic at a reduced cost within CLP's tolerance has left the root's
  // optimum far along it unseen, and the search's bound with it.
  const QpData qp = QpData::from_clp(*solver->getModelPtr(), {}, {}, {});
  st.root_unproven = lp_proof(qp, solver->getColSolution(), solver->getRowPrice()).gap > kRootProof;
  // Within stand-in bounds the root's far values are the stand-ins' (a
  // column at one, and the columns it puts far): the searches after it,
  // without them, measure their own roots.
  if (st.stand_ins) return;
  const SolverModel& sm = *st.searched_model;
  const double* x = solver->getColSolution();
  std::vector<int> cstat(static_cast<size_t>(st.columns)), rstat(static_cast<size_t>(solver->getNumRows()));
  solver->getBasisStatus(cstat.data(), rstat.data());
  std::vector<char> skip(static_cast<size_t>(st.columns), 0);
  for (size_t j = 0; j < skip.size(); ++j) {
    const auto at = [&](double b) { return std::fabs(b) < COIN_DBL_MAX && std::fabs(x[j] - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
    skip[j] = cstat[j] != 1 && !at(sm.col_lb[j]) && !at(sm.col_ub[j]) && x[j] != 0;
  }
  if (!coarse_at(sm, x, skip, st.magnitude)) return;
  st.coarse = true;
  st.root_point.assign(x, x + st.columns);
  for (size_t j = 0; j < st.root_point.size(); ++j) {
    if (skip[j]) st.root_point[j] = 0;
    if (st.shift) st.root_point[j] += (*st.shift)[j];
  }
  // (A translation from a point within stand-in bounds, or from columns
  // that a column at CLP's bound of its own put far, may leave the root far
  // still: the search is then made again from this root, or untranslated
  // where this root lies near the origin.)
  std::vector<double> shift;
  const bool far = far_translation(*st.sm, st.root_point, shift);
  st.abandon = st.may_translate && (far ? !st.shift || shift != *st.shift : st.shift != nullptr);
}

constexpr unsigned kNoCrunch = 2048;  // OsiClpSolverInterface's special options
constexpr unsigned kKeepWorkRegions = 1;

// CGL's preprocessing has fixed a free integer column at -infinity (a lower
// bound at +infinity, or bounds that cross), and its postprocessing has
// fixed one at a solution's value out there: CLP asserts on such a column
// (ClpNonLinearCost, ClpSimplexPrimal) and ends the process. Such sides are
// looked for on their face before the search and after it, before the
// postprocessing: found, they are put at a finite point, the search stops
// at once, its solutions are dropped, and the search proves nothing
// (StageState::impossible; run_cbc).
void impossible_side_guard(CbcModel& model, StageState& st, bool after_search) {
  OsiSolverInterface* solver = model.solver();
  if (!solver) return;
  const int n = solver->getNumCols();
  bool found = false;
  if (!after_search) {
    const double* lb = solver->getColLower();
    const double* ub = solver->getColUpper();
    for (int j = 0; j < n; ++j) {
      if (!(lb[j] >= COIN_DBL_MAX || ub[j] <= -COIN_DBL_MAX || lb[j] > ub[j] + 1e-6 * std::max(1.0, std::fabs(ub[j]))))
        continue;
      found = true;
      const double at = std::isfinite(ub[j]) && std::fabs(ub[j]) < 1e15 ? ub[j] : 0.0;
      solver->setColLower(j, at);
      solver->setColUpper(j, at);
    }
    if (found) model.setMaximumNodes(0);
  } else if (const double* x = model.bestSolution()) {
    for (int j = 0; j < n && !found; ++j) found = !(std::fabs(x[j]) < 1e20);
    if (found) model.deleteSolutions();
  }
  if (found && !st.impossible) {
    st.impossible = true;
    st.run->log.line(after_search ? "The search's best solution has a value at infinity, which CGL's postprocessing "
                                    "would fix a column at: the search proves nothing"
                                  : "CGL's preprocessing left a column side no point meets: the search proves nothing");
  }
}

int cbc_stage(CbcModel* model, int where_from) {
  StageState& st = *current_stage;
  switch (where_from) {
    case 1:
      st.after_root = st.run->elapsed();
      if (st.keep_root) st.keep_root->basis.reset(model->solver()->getWarmStart());
      note_root(*model, st);
      break;
    case 2:
      st.after_preprocess = st.run->elapsed();
      impossible_side_guard(*model, st, false);
      break;
    case 3:
      impossible_side_guard(*model, st, false);
      st.searched = model;
      if (st.hooks) st.hooks->before_search(*model);
      // CBC's restart on a reduced model before the root (-strategy 2,
      // CbcModel::saveModel) deletes the solver copy that branchAndBound goes
      // on to use and delete again: the restart after the root, CBC's
      // default, takes its place.
      if (model->specialOptions() & 32768) {
        model->setSpecialOptions((model->specialOptions() & ~32768) | 512);
        st.run->log.line("MIP/AutoConfiguration: CBC's restart on a reduced model is tried after the root "
                         "instead of before it");
      }
      // CBC's pseudo-cost branching (chooseDynamicBranch) reads the node it
      // branches on after it has let go of it, when strong branching fixed a
      // column and the choice is made again once a solution exists or many
      // nodes are done: with SOS sets that happens within a few thousand
      // nodes. Their searches branch by strong branching alone
      // (chooseBranch), as CBC does for objects its pseudo costs cannot take.
      if (st.sos) model->setNumberBeforeTrust(0);
      // OsiClp's crunched copies of a node's LP (its crunch, and the hot
      // start of strong branching, markHotStart) check their row map
      // against the larger of the LP's row and column counts, and its marker
      // of a row with two active columns is 2: on an LP of at most two rows
      // and two columns a row left behind by the crunch fails that check,
      // whatever the bounds. Such searches (cuts only add rows) go without
      // either. Every search without preprocessing goes without the crunch
      // too: each assertion met so far was met there, and such searches are
      // the callback road's, the confirming ones and small models'.
      // Elsewhere both stay, as in CBC's own runs (without the crunch
      // enigma's search took fifteen times as long).
      if (auto* clp = dynamic_cast<OsiClpSolverInterface*>(model->solver())) {
        const bool tiny = clp->getNumRows() <= 2 && clp->getNumCols() <= 2;
        // (So does a search of integer columns unbounded on a side: a dive's
        // crunched LP along their ray ended the process in ClpNonLinearCost.)
        const bool ray = st.sm && st.sm->has_unbounded_integer();
        if (tiny || st.unprocessed || ray)
          clp->setSpecialOptions((clp->specialOptions() | kNoCrunch) & ~kKeepWorkRegions);
        if (tiny) {
          model->setNumberStrong(0);
          model->setNumberBeforeTrust(0);
        }
      }
      break;
    case 4:
      impossible_side_guard(*model, st, true);
      st.nodes = model->getNodeCount();
      st.iterations = model->getIterationCount();
      st.strong_iterations = model->numberStrongIterations();
      // After the search, the driver copies the searched model's extra
      // solutions into the original model sized by the original column count
      // (reading past their end when preprocessing removed columns) before it
      // maps them back properly. Then only the incumbent is kept, which the
      // driver maps back itself.
      if (model->getNumCols() != st.columns)
        while (model->numberSavedSolutions() > 1) model->deleteSavedSolution(model->numberSavedSolutions() - 1);
      break;
    default: break;
  }
  return 0;
}

// A search's work (RunStats::work) from its counts: a node costs at least
// its own bookkeeping where its relaxation takes no pivot.
long long search_work(long long nodes, long long iterations, long long strong_iterations) {
  return nodes + iterations + strong_iterations;
}
long long work_done(CbcModel& model) {
  return search_work(model.getNodeCount(), model.getIterationCount(), model.numberStrongIterations());
}

// Shared by the event handler and CBC's copies of it.
struct CbcRunState {
  RunControl* run;
  const SolverModel* sm;
  int stall_limit;  // MIP/MaxStallingNodes; -1 for none
  CbcHooks* hooks;
  double work_budget;  // CbcSearch::work
  const CbcModel* const* searched = nullptr;  // StageState::searched
  const bool* abandon = nullptr;  // StageState::abandon
  // Where the searched objective lacks the user's constant, CBC's relative
  // gap (a ratio of its own objective) is none, and the handler keeps its
  // absolute gap at MIP/GapRel times the user's objective at the incumbent
  // (MIP/GapAbs at least): -1.59e9 within 1e-7 is 159, where the user's
  // -3.48e6 asks for 0.35.
  bool user_gap = false;
  std::mutex mutex;
  bool budget_spent = false;  // the search was stopped for its own budget
  int last_improvement_node = 0;
  double incumbent = COIN_DBL_MAX;
  double next_progress = 5.0;  // run clock of the next progress line
  double last_line = -1e9;
};

std::string user_value(const CbcRunState& st, double min_value) {
  if (std::fabs(min_value) >= 1e50) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", st.sm->sense * min_value + st.sm->obj_const);
  return buf;
}

// The relative gap as MIPGap reads it: of the incumbent's value as stated.
std::string gap_text(const CbcRunState& st, double incumbent, double bound) {
  if (std::fabs(incumbent) >= 1e50 || std::fabs(bound) >= 1e50) return "-";
  char buf[32];
  const double user = st.sm->sense * incumbent + st.sm->obj_const;
  std::snprintf(buf, sizeof buf, "%.2f%%", 100.0 * std::fabs(incumbent - bound) / std::max(1e-10, std::fabs(user)));
  return buf;
}

// CBC hears a stop between its nodes and at its own clock's checks only;
// its preprocessing, heuristics and root cuts go on for seconds in between,
// with LP solves. Once the host's interrupt stopped the run, those LPs stop
// at their next iteration and the search's clock reads past its limit, so
// that the driver winds down as at its time limit. The run's status then
// comes from the stop (take_verdict), never from what CBC concludes from a
// stopped LP.
class CbcLpInterrupt : public ClpEventHandler {
 public:
  explicit CbcLpInterrupt(RunControl* run) : run_(run) {}
  int event(Event which) override {
    if (which != endOfIteration || !run_->should_stop() || run_->stopped_by() != VLM_ERROR_ABORT_CTRL_C) return -1;
    if (current_stage && current_stage->searched) current_stage->searched->setMaximumSeconds(0.0);
    return 0;
  }
  ClpEventHandler* clone() const override { return new CbcLpInterrupt(*this); }

 private:
  RunControl* run_;
};

class CbcRunHandler : public CbcEventHandler {
 public:
  explicit CbcRunHandler(CbcRunState* state) : state_(state) {}
  CbcEventHandler* clone() const override { return new CbcRunHandler(*this); }

  CbcAction event(CbcEvent which) override {
    const CbcAction own = limits(which);
    if (own == stop || !state_->hooks) return own;
    const int hook = state_->hooks->on_event(*model_, which);
    return hook == noAction ? own : static_cast<CbcAction>(hook);
  }
  // Events that come with data (heuristics' passes and sub-searches) are
  // answered the same way; the data is left as it is.
  CbcAction event(CbcEvent which, void*) override { return event(which); }

 private:
  // The run's limits, stalling count and progress lines. A line is written
  // after the state's mutex is released: the log's line sink may wait for
  // its host, and another search thread may want the mutex meanwhile.
  CbcAction limits(CbcEvent which) {
    std::string line;
    const CbcAction action = limits(which, line);
    if (!line.empty()) state_->run->log.line(line);
    return action;
  }

  CbcAction limits(CbcEvent which, std::string& line) {
    CbcRunState& st = *state_;
    RunControl& run = *st.run;
    switch (which) {
      case solution:
      case heuristicSolution: {
        std::lock_guard<std::mutex> lock(st.mutex);
        const double value = model_->getMinimizationObjValue();
        keep_user_gap(value);
        if (value < st.incumbent) {
          st.incumbent = value;
          st.last_improvement_node = model_->getNodeCount();
          const double now = run.elapsed();
          if (now - st.last_line >= 1.0) line = progress(now, "new incumbent");
        }
        return noAction;
      }
      case node:
      case treeStatus: {
        if (run.should_stop() || (st.abandon && *st.abandon)) return stop;
        std::lock_guard<std::mutex> lock(st.mutex);
        if (static_cast<double>(work_done(*model_)) >= st.work_budget) {
          // (A heuristic's sub-search counts its work apart: stopped, it
          // leaves the search going on, which may yet end complete.)
          if (st.searched && *st.searched == model_) st.budget_spent = true;
          return stop;
        }
        keep_user_gap(model_->getMinimizationObjValue());
        if (st.stall_limit >= 0 && model_->getNodeCount() - st.last_improvement_node >= st.stall_limit) {
          run.stop(VLM_ERROR_ABORT_STALLING_NODE_LIMIT);
          return stop;
        }
        const double now = run.elapsed();
        if (now >= st.next_progress) {
          line = progress(now, "");
          st.next_progress = now + 5.0;
        }
        return noAction;
      }
      default: return noAction;
    }
  }

  // The searched model's absolute gap for an incumbent of `value` (see
  // CbcRunState::user_gap; a heuristic's sub-search keeps its own); called
  // with the state's mutex held.
  void keep_user_gap(double value) {
    const CbcRunState& st = *state_;
    if (!st.user_gap || model_->parentModel() || std::fabs(value) >= 1e50) return;
    const ParamValues& p = st.run->params;
    const double user = st.sm->sense * value + st.sm->obj_const;
    model_->setAllowableGap(std::max(p.get(kMipGapAbs), p.get(kMipGapRel) * std::fabs(user)));
  }

  // A progress line; called with the state's mutex held.
  std::string progress(double now, const char* note) {
    CbcRunState& st = *state_;
    const double bound = model_->getBestPossibleObjValue();
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "%9d nodes %8d open  incumbent %-16s bound %-16s gap %-8s %s %s",
                  model_->getNodeCount(), model_->tree() ? model_->tree()->size() : 0,
                  user_value(st, st.incumbent).c_str(), user_value(st, bound).c_str(),
                  gap_text(st, st.incumbent, bound).c_str(), format_seconds(now).c_str(), note);
    st.last_line = now;
    return buffer;
  }
  CbcRunState* state_;
};

// The most the driver's -threads takes as a count of threads.
constexpr int kMaxCbcThreads = 99;
// The most root passes a run makes: they run one after another (see
// driver_args), each taking about as long as the root node itself.
constexpr int kMaxRootPasses = 8;
// The most integer columns of a model searched without sub-MIP heuristics
// (Args::sub_searches).
constexpr int kFewIntegers = 8;

class Args {
 public:
  Args() { add("velmor"); }
  void add(std::string a) { items_.push_back(std::move(a)); }
  void add(const char* option, const std::string& value) {
    add(option);
    add(value);
  }
  void add_number(const char* option, double value) { add(option, format_double(value)); }
  std::vector<const char*> argv() const {
    std::vector<const char*> out;
    for (const std::string& s : items_) out.push_back(s.c_str());
    return out;
  }

 private:
  std::vector<std::string> items_;
};

// Whether parameter `id` differs from its default: only then is CBC told,
// so that parameters left alone leave CBC's own choices in force (its
// tolerances of 1e-7, and an objective increment it derives from the
// objective's coefficients, which a fixed one replaces).
bool user_set(const ParamValues& p, int id) { return p.get(id) != param_info(id).def; }

// Whether CGL's preprocessing fails on `sm` (see driver_args).
bool beyond_preprocessing(const SolverModel& sm, const CbcSearch& search) {
  return !sm.sos.empty() || sm.has_value_beyond_probing() || search.relaxation_beyond_probing;
}

// Whether a first search of `sm` goes without CGL's preprocessing: with
// Presolve 0, and where CGL fails.
bool cbc_first_search_unprocessed(const SolverModel& sm, const ParamValues& p, const CbcSearch& search) {
  return p.get_int(kPresolve) == 0 || beyond_preprocessing(sm, search);
}

// Whether this search goes without CGL's preprocessing: a plain search (a
// callback's), a second search, or a first one CGL cannot take (a recheck
// is preprocessed wherever CGL can take the model).
bool searched_unprocessed(const SolverModel& sm, const ParamValues& p, bool plain, const CbcSearch& search) {
  return plain || search.second ||
         (search.recheck ? beyond_preprocessing(sm, search) : cbc_first_search_unprocessed(sm, p, search));
}

// A first search without CGL's preprocessing gives each integer column
// unbounded on a side a stand-in bound there, as the preprocessing gives
// such columns bounds of its own: without one CBC's cut generators derive
// nothing from the column's rows, and its probing and strong branching do
// not take it (driver_args), so that a search over such columns has branched
// for ever where the same model with preprocessing ended in four nodes. The
// stand-in is 10^4 times the model's own scale (its largest coefficient, and
// the least power of ten that no bound, side or value the rows imply
// exceeds: SolverModel::has_value_beyond), up to kIntegerStandIn; a model
// whose scale is beyond a ten-thousandth of that gets none. (The search's
// optimum may then lie at a stand-in, where the model has an integral
// direction along which the objective does not change.) The verdict is
// checked on the model's own bounds as the preprocessed search's is: the
// relaxation's directions, and the second searches, which go without
// stand-ins. Not with SOS sets (indicators among them), which CGL does not
// preprocess either: there an indicator model the callback road had solved
// at its root branched to MaxTime. The stand-in, or 0 for none.
double stand_in_bound(const SolverModel& sm, const ParamValues& p, bool plain, const CbcSearch& search) {
  if (search.second || !searched_unprocessed(sm, p, plain, search) || !sm.has_unbounded_integer() || !sm.sos.empty())
    return 0;
  constexpr double kReach = 1e4;
  double scale = 1;
  for (double a : sm.value) scale = std::max(scale, std::fabs(a));
  if (scale > kIntegerStandIn / kReach) return 0;
  // The least power of ten from the scale up that nothing exceeds, by
  // bisection (each test propagates the rows' bounds).
  int low = 0, high = static_cast<int>(std::lround(std::log10(kIntegerStandIn / kReach)));
  while (std::pow(10.0, low) < scale) ++low;
  if (sm.has_value_beyond(std::pow(10.0, high))) return 0;
  while (low < high) {
    const int mid = (low + high) / 2;
    if (sm.has_value_beyond(std::pow(10.0, mid)))
      low = mid + 1;
    else
      high = mid;
  }
  return kReach * std::pow(10.0, high);
}

// The search's cutoff (minimised sense, without the objective's constant):
// its own and MIP/Cutoff's, the smaller.
double search_cutoff(const SolverModel& sm, const ParamValues& p, const CbcSearch& search) {
  const double user_cutoff = p.get(kMipCutoff);
  return std::min(search.cutoff,
                  std::fabs(user_cutoff) < VLM_INFINITY ? sm.sense * (user_cutoff - sm.obj_const) : COIN_DBL_MAX);
}

// CBC's search of an objective that is zero everywhere has failed CLP's
// assertion (lowerValue <= upperValue) in a node's resolve, on an
// infeasible model of integers and an indicator without preprocessing;
// under a cost on one column bounded on both sides, which keeps every
// relaxation bounded, it has not. Under a zero objective every point is
// optimal, so the search may go under that cost as long as its first point
// is final (the gaps, driver_args) and nothing else reads its objective: no
// callback, and no cutoff that some point could fail (a cutoff above 0
// every point beats; one at or below 0 ends the search at its root). The
// column given the cost, or -1 where the search keeps its objective.
int feasibility_cost_column(const SolverModel& sm, const ParamValues& p, const CbcSearch& search,
                            const CbcHooks* hooks) {
  if (hooks || sm.has_quad() || search_cutoff(sm, p, search) <= 0) return -1;
  if (std::any_of(sm.obj.begin(), sm.obj.end(), [](double c) { return c != 0; })) return -1;
  for (int j = 0; j < sm.num_cols(); ++j) {
    const size_t k = static_cast<size_t>(j);
    if (sm.col_lb[k] > -COIN_DBL_MAX && sm.col_ub[k] < COIN_DBL_MAX) return j;
  }
  return -1;
}

// The driver's options for the run's parameters. Beyond the parameters the
// user set, the driver is told what the library's results depend on: the
// gaps (MIP/GapAbs and MIP/GapRel are the documented stopping rule, where
// CBC's own is to close the gap entirely), the size of the solution pool
// (Xn, SolCount), a quiet log, and no preprocessing where CGL fails. Each
// step adds its options in the order the driver's line in the log lists them.
class DriverArgs {
 public:
  DriverArgs(const SolverModel& sm, RunControl& run, bool plain, const CbcSearch& search, bool first_point_final,
             bool stand_ins, bool user_gap)
      : sm_(sm),
        run_(run),
        p_(run.params),
        plain_(plain),
        search_(search),
        first_point_final_(first_point_final),
        unbounded_integer_(sm.has_unbounded_integer() && !stand_ins),
        user_gap_(user_gap) {}

  Args build() {
    a_.add("-log", "0");
    time_limit();
    limits_and_tolerances();
    threads();
    preprocessing_and_cuts();
    heuristics();
    branching();
    sub_searches();
    root_passes();
    if (p_.get_int(kMipAutoConfiguration) == 1) a_.add("-strategy", "2");
    a_.add("-solve");
    a_.add("-quit");
    return std::move(a_);
  }

 private:
  // The driver's limit is the run's wall clock (a search's own budget is
  // counted in work by the event handler).
  void time_limit() {
    if (run_.remaining() < COIN_DBL_MAX) {
      a_.add("-timeMode", "elapsed");
      a_.add_number("-seconds", run_.remaining());
    }
  }

  // The limits on nodes and solutions, the pool's size, the gaps, the
  // tolerances the user set and the cutoff.
  void limits_and_tolerances() {
    const ParamValues& p = p_;
    if (p.get_int(kMipMaxNodes) < INT_MAX) a_.add("-maxNodes", std::to_string(p.get_int(kMipMaxNodes)));
    if (p.get_int(kMipMaxSols) < INT_MAX)
      a_.add("-maxSolutions", std::to_string(std::max(1, p.get_int(kMipMaxSols))));
    a_.add("-maxSavedSolutions", std::to_string(p.get_int(kMipSolutionPoolSize)));
    // CBC's ratio is of its own objective, which lacks the constant (the
    // model's, or a translated search's): there the relative gap is measured
    // by the event handler on the user's objective (CbcRunState::user_gap),
    // and the driver is given none.
    const double gap_abs = p.get(kMipGapAbs), gap_rel = user_gap_ ? 0.0 : p.get(kMipGapRel);
    a_.add_number("-allowableGap", first_point_final_ || gap_abs >= VLM_INFINITY ? 1e100 : gap_abs);
    a_.add_number("-ratioGap", first_point_final_ || gap_rel >= VLM_INFINITY ? 1e100 : gap_rel);
    if (user_set(p, kMipIntegerTolerance)) a_.add_number("-integerTolerance", p.get(kMipIntegerTolerance));
    if (user_set(p, kMipObjectiveTolerance)) a_.add_number("-increment", p.get(kMipObjectiveTolerance));
    if (user_set(p, kSpxPrimalTolerance)) a_.add_number("-primalTolerance", p.get(kSpxPrimalTolerance));
    if (user_set(p, kSpxDualTolerance)) a_.add_number("-dualTolerance", p.get(kSpxDualTolerance));
    const double cutoff = search_cutoff(sm_, p, search_);
    if (cutoff < COIN_DBL_MAX && !first_point_final_) a_.add_number("-cutoff", cutoff);
  }

  // The driver reads -threads as 100 * mode + count: more than 99 threads
  // would switch to another threading mode.
  void threads() {
    const int threads = std::min(p_.get_int(kNumThreads), kMaxCbcThreads);
    if (!plain_ && threads > 1) a_.add("-threads", std::to_string(threads));
    if (!plain_ && p_.get_int(kNumThreads) > kMaxCbcThreads)
      run_.log.linef("NumThreads: CBC's search runs on %d threads", kMaxCbcThreads);
  }

  // CGL's preprocessing aborts the process (a failed assertion) when a pass
  // removes columns of a model with SOS sets, as when one of them is fixed:
  // models with SOS (indicators and semi-continuous variables among them)
  // go without it.
  // CGL's probing (a cut generator, and a pass of the preprocessing) asserts
  // on values beyond 2^53 (SolverModel::has_value_beyond_probing), and on
  // models with SOS sets it tightens a member's lower bound above 0, on
  // which CBC's check of a solution stops the process (an assertion in
  // CbcSOS::feasibleRegion), and on free integer columns along a ray of
  // the relaxation (relaxation_beyond_probing). Searching without
  // preprocessing, it has asserted (up > down in CglProbing::probe) on
  // integer columns unbounded on a side, which the preprocessing would have
  // bounded.
  void preprocessing_and_cuts() {
    const SolverModel& sm = sm_;
    const CbcSearch& search = search_;
    const bool unprocessed = plain_ || cbc_first_search_unprocessed(sm, p_, search);
    const bool without = searched_unprocessed(sm, p_, plain_, search);
    const bool no_probing = !sm.sos.empty() || sm.has_value_beyond_probing() || (without && unbounded_integer_);
    if (without) a_.add("-preprocess", "off");
    // -999: no search inside CLP, whatever the model's size: a plain search
    // passes every node through the cut generators, and a search with a
    // budget counts every node (CLP's own branch-and-bound gives no events:
    // a confirming search of three free integers went on there for a
    // million nodes past its budget).
    if (plain_ || search.work < COIN_DBL_MAX) a_.add("-depthMiniBab", "-999");
    // (A second search that starts from the first one's root basis solves
    // its root without CLP's presolve, which would not keep the basis.)
    if ((p_.get_int(kPresolve) == 0 && !search.recheck) || (search.second && search.root && search.root->basis))
      a_.add("-presolve", "off");
    static const char* const kLevels[] = {"off", "root", "on", "forceOn"};
    // A second search after a first one without preprocessing goes without
    // cut generators too, and so does a confirming one (CbcSearch).
    const int cuts = search.second && (unprocessed || search.cutoff < COIN_DBL_MAX) ? 0 : p_.get_int(kMipLevelCuts);
    if (cuts >= 0) a_.add("-cutsOnOff", kLevels[cuts]);
    const int probing = p_.get_int(kMipLevelProbing);
    if (no_probing || cuts == 0)
      a_.add("-probingCuts", "off");
    else if (probing >= 0)
      a_.add("-probingCuts", kLevels[probing]);
  }

  // A search for a solution better than a cutoff is there to prove that
  // none exists (mip_verdicts.cpp): it goes without heuristics, whose
  // sub-searches keep to no time limit.
  void heuristics() {
    const int heurs = search_.cutoff < COIN_DBL_MAX ? 0 : p_.get_int(kMipLevelHeurs);
    if (heurs == 0) a_.add("-heuristicsOnOff", "off");
    if (heurs == 3) {
      a_.add("-Vnd", "on");
      a_.add("-proximitySearch", "on");
    }
  }

  // Strong branching works on a crunched copy of the node's LP (OsiClp's
  // markHotStart): in searches without preprocessing of models with an
  // integer column unbounded on a side, as in the tiny ones (cbc_stage),
  // the search branches on pseudo-costs alone.
  // A confirming search (a cutoff, a budget) branches on pseudo-costs alone
  // too: strong branching at its root did work no node event could stop
  // (10teams of MIPLIB: 7,000 iterations, a seventh of the solve).
  void branching() {
    static const int kStrong[] = {0, 2, 5, 20};
    const int strong = p_.get_int(kMipLevelStrong);
    const bool confirming = search_.second && search_.cutoff < COIN_DBL_MAX;
    if ((searched_unprocessed(sm_, p_, plain_, search_) && unbounded_integer_) || confirming) {
      a_.add("-strongBranching", "0");
      a_.add("-trustPseudoCosts", "0");
    } else if (strong >= 0) {
      a_.add("-strongBranching", std::to_string(kStrong[strong]));
    }
  }

  // The heuristics that search a sub-MIP. CGL's preprocessing of such a
  // sub-MIP hands CLP's crunch a model it may have reduced to two rows and
  // two columns, whose row map fails the crunch's assertion (the same as a
  // node's, cbc_stage); on a model of few integer columns RINS's sub-MIP,
  // its agreeing columns fixed, is that small (6 columns, 5 integer, ended
  // the process there). Such models go without sub-MIP searches, which
  // their own search outpaces anyway.
  void sub_searches() {
    const int submip = few_integers() ? 0 : p_.get_int(kMipLevelSubmip);
    if (submip == 0 && p_.get_int(kMipLevelSubmip) != 0)
      run_.log.line("Few integer columns: CBC's sub-MIP heuristics (RINS, RENS, DINS) are off");
    if (submip == 0) {
      a_.add("-Rins", "off");
      a_.add("-Rens", "off");
      a_.add("-Dins", "off");
    } else if (submip == 3) {
      a_.add("-Rens", "on");
      a_.add("-Dins", "on");
    }
  }

  bool few_integers() const {
    int integers = 0;
    for (char i : sm_.is_int) integers += i != 0;
    return integers <= kFewIntegers;
  }

  // -multipleRootPasses 100 * threads + passes. The passes run on copies of
  // the model that share its message handler (and their solvers the
  // solver's), which builds one message at a time: on threads of their own
  // they would build messages in it at once. So they run one after another.
  // The passes after the first start their root from CLP's all-slack basis,
  // where on a model with a column unbounded on a side CLP's primal simplex
  // has taken an entering column at its lower bound whose reduced cost was
  // not negative (an assertion in ClpPrimalColumnSteepest ended the process:
  // eight integer columns, seven of them unbounded on a side). Such
  // a model makes one root pass.
  void root_passes() {
    const int roots = std::min(p_.get_int(kMipRootParallelism), kMaxRootPasses);
    if (!plain_ && roots > 1 && sm_.has_infinite_bound()) {
      run_.log.line("MIP/RootParallelism: one root pass, as a column is unbounded on a side");
    } else if (!plain_ && roots > 1) {
      a_.add("-multipleRootPasses", std::to_string(100 + roots));
      run_.log.linef("MIP/RootParallelism: CBC's %d root passes%s run one after another", roots,
                     p_.get_int(kMipRootParallelism) > roots ? " (the most it makes)" : "");
    }
  }

  const SolverModel& sm_;
  RunControl& run_;
  const ParamValues& p_;
  const bool plain_;
  const CbcSearch& search_;
  const bool first_point_final_;
  const bool unbounded_integer_;  // an integer column the search sees unbounded on a side
  const bool user_gap_;  // the relative gap is the event handler's (CbcRunState::user_gap)
  Args a_;
};

Args driver_args(const SolverModel& sm, RunControl& run, bool plain, const CbcSearch& search, bool first_point_final,
                 bool stand_ins, bool user_gap) {
  return DriverArgs(sm, run, plain, search, first_point_final, stand_ins, user_gap).build();
}


int limit_of(int secondary) {
  switch (secondary) {
    case 3: return VLM_ERROR_ABORT_NODE_LIMIT;
    case 4: return VLM_ERROR_ABORT_TIME_LIMIT;
    case 6: return VLM_ERROR_ABORT_SOLUTION_LIMIT;
    case 8: return VLM_ERROR_ABORT_ITERATION_LIMIT;
    default: return 0;
  }
}

// The Start values the user set (a MIP start), by column name, as CBC's
// driver takes them: it fixes the integer columns among them, solves for
// the rest and keeps the result when it is feasible. The names are the
// solver's default ones: naming columns gives the solver names without row
// names, and CLP's presolve, which the driver runs on the model after the
// search, then copies row names from past the end of their empty list.
// In a translated search (`shift` not null) the start is translated too.
void pass_mip_start(const ModelData& data, OsiSolverInterface& solver, CbcModel& model,
                    const std::vector<double>* shift) {
  std::vector<std::pair<std::string, double>> start;
  const int n = data.cols.size();
  for (int j = 0; j < n; ++j) {
    const double v = data.cols.start_at(static_cast<size_t>(j));
    if (v == VLM_UNDEFINED) continue;
    start.emplace_back(solver.getColName(j), shift ? v - (*shift)[static_cast<size_t>(j)] : v);
  }
  if (!start.empty()) model.setMIPStart(start);
}

// CGL's probing, searching without preprocessing, has cut the optimum off
// a model with a range row (lb < a.x < ub, both finite: -1 <= 5a - 2d <= 3
// over integers a, d in [0, 1] became a = d = 1), where the same row as two
// one-sided rows was searched right. CBC gets range rows so: a side the
// column bounds imply is dropped (0 <= x + y <= 1 over binaries is
// x + y <= 1); where both sides can bind, the row keeps its lower side and a
// copy after the model's rows takes the upper one.
void split_range_rows(const SolverModel& sm, OsiSolverInterface& solver) {
  const int m = sm.num_rows();
  std::vector<int> ranges;
  for (int i = 0; i < m; ++i) {
    const double lb = sm.row_lb[static_cast<size_t>(i)], ub = sm.row_ub[static_cast<size_t>(i)];
    if (lb > -COIN_DBL_MAX && ub < COIN_DBL_MAX && lb < ub) ranges.push_back(i);
  }
  if (ranges.empty()) return;
  const CoinPackedMatrix by_row(*solver.getMatrixByRow());
  for (int i : ranges) {
    const CoinShallowPackedVector row = by_row.getVector(i);
    // The row's least and greatest activity over the column bounds.
    double least = 0, greatest = 0;
    for (int k = 0; k < row.getNumElements(); ++k) {
      const size_t j = static_cast<size_t>(row.getIndices()[k]);
      const double a = row.getElements()[k], lo = sm.col_lb[j], up = sm.col_ub[j];
      const double at_lo = lo > -COIN_DBL_MAX ? a * lo : (a > 0 ? -COIN_DBL_MAX : COIN_DBL_MAX);
      const double at_up = up < COIN_DBL_MAX ? a * up : (a > 0 ? COIN_DBL_MAX : -COIN_DBL_MAX);
      const double low = std::min(at_lo, at_up), high = std::max(at_lo, at_up);
      least = least <= -COIN_DBL_MAX || low <= -COIN_DBL_MAX ? -COIN_DBL_MAX : least + low;
      greatest = greatest >= COIN_DBL_MAX || high >= COIN_DBL_MAX ? COIN_DBL_MAX : greatest + high;
    }
    const double lb = sm.row_lb[static_cast<size_t>(i)], ub = sm.row_ub[static_cast<size_t>(i)];
    if (least >= lb) {
      solver.setRowLower(i, -COIN_DBL_MAX);
    } else if (greatest <= ub) {
      solver.setRowUpper(i, COIN_DBL_MAX);
    } else {
      solver.addRow(row.getNumElements(), row.getIndices(), row.getElements(), -COIN_DBL_MAX, ub);
      solver.setRowUpper(i, COIN_DBL_MAX);
    }
  }
}

// CLP's solves under the search take the run's log and set no SIGINT handler.
void prepare_solver(LogMessageHandler& messages, OsiClpSolverInterface& solver) {
  solver.passInMessageHandler(&messages);
  ClpSolve options;
  options.setSpecialOption(2, 1);  // no SIGINT handler in CLP's solves either
  solver.setSolveOptions(options);
}

// The model in the solver, under objective `obj`, with its integer columns
// (with a stand-in bound of `stand_in` on an infinite side, where it is not
// 0: stand_in_bound) and its range rows split.
void load_model(const SolverModel& sm, const std::vector<double>& obj, double stand_in, OsiClpSolverInterface& solver) {
  const int n = sm.num_cols();
  solver.loadProblem(n, sm.num_rows(), sm.col_start.data(), sm.row_index.data(), sm.value.data(), sm.col_lb.data(),
                     sm.col_ub.data(), obj.data(), sm.row_lb.data(), sm.row_ub.data());
  for (int j = 0; j < n; ++j) {
    const size_t k = static_cast<size_t>(j);
    if (!sm.is_int[k]) continue;
    solver.setInteger(j);
    if (stand_in > 0 && sm.col_lb[k] <= -COIN_DBL_MAX) solver.setColLower(j, -stand_in);
    if (stand_in > 0 && sm.col_ub[k] >= COIN_DBL_MAX) solver.setColUpper(j, stand_in);
  }
  split_range_rows(sm, solver);
}

// CGL's probing bounds an integer column free on both sides on one side
// only (at 1.2e10, on the side its relaxation's value lies within 1e10 of),
// so that a ray of the relaxation along such columns stays open; the values
// it then takes from CLP's point out along the ray run past 2^53, where it
// asserts (up > down in CglProbing::probe, in the preprocessing's pass) and
// ends the process. Whether `sm` has such columns and its relaxation (under
// objective `obj`), solved by CLP as the driver solves it, has no proved
// optimum (infeasibility aside), or one with such a column beyond 2^50
// (CGL's presolve may move it further). (An optimum its multipliers do not
// prove, lp_proof, is no sign: a root stopped 3.5e12 out was preprocessed
// and searched right.) A model without such columns costs nothing here.
bool relaxation_beyond_probing(const SolverModel& sm, const std::vector<double>& obj, RunControl& run) {
  const auto free_integer = [&](size_t j) {
    return sm.is_int[j] && sm.col_lb[j] <= -COIN_DBL_MAX && sm.col_ub[j] >= COIN_DBL_MAX;
  };
  bool any = false;
  for (size_t j = 0; j < sm.is_int.size() && !any; ++j) any = free_integer(j);
  if (!any) return false;
  LogMessageHandler messages(run.log, 0);
  messages.setLogLevel(0);
  OsiClpSolverInterface solver;
  prepare_solver(messages, solver);
  load_model(sm, obj, 0, solver);
  if (run.remaining() < COIN_DBL_MAX) solver.getModelPtr()->setMaximumWallSeconds(run.remaining());
  solver.initialSolve();
  if (solver.isProvenPrimalInfeasible()) return false;
  if (!solver.isProvenOptimal()) return true;
  const double* x = solver.getColSolution();
  for (size_t j = 0; j < sm.is_int.size(); ++j)
    if (free_integer(j) && !(std::fabs(x[j]) <= kRoundableIntegers / 4)) return true;
  // A ray too flat for CLP's tolerances (c'd = 1 along entries up to 1.2e7)
  // leaves it an "optimum" whose free columns probing runs out along.
  if (sm.has_quad()) return false;
  SolverModel costed = sm;
  costed.obj = obj;
  return IntegerRays(costed).improving(run) == 1;
}

// The model's SOS sets as CBC's objects.
void add_sos_sets(const SolverModel& sm, CbcModel& model) {
  if (sm.sos.empty()) return;
  std::vector<CbcObject*> sets;
  for (size_t k = 0; k < sm.sos.size(); ++k) {
    const SolverSos& s = sm.sos[k];
    sets.push_back(new CbcSOS(&model, static_cast<int>(s.members.size()), s.members.data(), s.weights.data(),
                              static_cast<int>(k), s.type));
  }
  model.addObjects(static_cast<int>(sets.size()), sets.data());
  for (CbcObject* o : sets) delete o;
}

// The driver's options in the log, without -solve -quit.
void log_options(RunControl& run, const std::vector<const char*>& argv) {
  std::string options;
  for (size_t k = 1; k + 2 < argv.size(); ++k) options += std::string(" ") + argv[k];  // without -solve -quit
  run.log.line("Solving MIP with CBC, options" + options);
}

// Where the search starts: a first search keeps its root's basis for a
// second one, which starts from it.
// The root relaxation: Method 0 asks for the primal simplex, 1 and 2 for
// the dual simplex, -1 leaves the choice to CLP, as CBC's own driver does,
// but in a second search that starts from the first one's root basis:
// there it is the dual simplex (CLP's primal simplex, started from a
// basis, ignored it). (The dual simplex at every root took a facility location model of
// 12,000 columns from 17,811 iterations down to 1,667, but its other
// vertex sent the searches after it other ways: two to three times as
// long on bell5, gesa2, nw04 and 10teams, and on a bin-packing model into
// a heuristic's preprocessing that ran far past MaxTime.)
void set_root_start(const ParamValues& p, const CbcSearch& search, CbcModel& model, StageState& stage) {
  if (search.root && !search.second) stage.keep_root = search.root;
  if (search.root && search.second && search.root->basis) model.solver()->setWarmStart(search.root->basis.get());
  const int method = p.get_int(kMethod);
  const bool from_basis = search.second && search.root && search.root->basis;
  if (method >= 0 || from_basis)
    model.solver()->setHintParam(OsiDoDualInInitial, method != 0, OsiHintDo);
}

// The driver's run, one at a time (cbc_entry), with the MIP start.
void run_driver(const ModelData& data, CbcModel& model, StageState& stage, std::vector<const char*>& argv,
                const std::vector<double>* shift) {
  std::unique_lock<std::mutex> lock(cbc_entry);
  current_stage = &stage;
  CbcSolverUsefulData driver;  // useSignalHandler_ false: Ctrl-C stays the host's
  driver.noPrinting_ = true;
  CbcMain0(model, driver);
  pass_mip_start(data, *model.solver(), model, shift);
  try {
    CbcMain1(static_cast<int>(argv.size()), argv.data(), model, cbc_stage, driver);
  } catch (...) {
    current_stage = nullptr;
    throw;
  }
  current_stage = nullptr;
}

// The search's iterations and times, the preprocessing's apart.
void take_statistics(CbcModel& model, const StageState& stage, double t0, double t1, RunStats& stats) {
  stats.available = true;
  const bool searched = stage.nodes >= 0;
  stats.spx_iters = searched ? stage.iterations : model.getIterationCount();
  stats.nodes = searched ? stage.nodes : model.getNodeCount();
  stats.work = searched ? search_work(stage.nodes, stage.iterations, stage.strong_iterations) : work_done(model);
  if (stage.after_root >= 0 && stage.after_preprocess >= stage.after_root)
    stats.presolve_time = stage.after_preprocess - stage.after_root;
  stats.solver_time = std::max(0.0, t1 - t0 - stats.presolve_time);
}

// The solutions CBC found, in the model's columns.
std::vector<std::vector<double>> found_solutions(CbcModel& model, int n) {
  std::vector<std::vector<double>> found;
  const int saved = model.numberSavedSolutions();
  for (int k = 0; k < saved; ++k)
    if (const double* x = model.savedSolution(k)) found.emplace_back(x, x + n);
  if (found.empty() && model.bestSolution()) found.emplace_back(model.bestSolution(), model.bestSolution() + n);
  return found;
}

// The pool: the solutions found in the user's columns, best first, each
// once. The index in `found` of the best one (0 when none is found).
size_t fill_pool(const ModelData& data, const SolverModel& sm, const ParamValues& p,
                 const std::vector<std::vector<double>>& found, Solution& s) {
  std::vector<std::pair<double, size_t>> order;
  for (size_t k = 0; k < found.size(); ++k) order.emplace_back(sm.sense * user_objective(data, found[k].data()), k);
  std::stable_sort(order.begin(), order.end());
  for (const auto& o : order) {
    const std::vector<double>& x = found[o.second];
    const std::vector<double> user(x.begin(), x.begin() + sm.user_cols);
    if (std::find(s.pool.begin(), s.pool.end(), user) != s.pool.end()) continue;
    if (static_cast<int>(s.pool.size()) >= p.get_int(kMipSolutionPoolSize)) break;
    s.pool.push_back(user);
  }
  return order.empty() ? 0 : order.front().second;
}

// The status from CBC's and the run's, and the limit that stopped the run.
// `budget_spent`: the search's own budget (CbcSearch::work) stopped it,
// which is no limit of the run.
void take_verdict(RunControl& run, CbcModel& model, bool budget_spent, Solution& s) {
  const ParamValues& p = run.params;
  const bool have = !s.pool.empty();
  const int status = model.status(), secondary = model.secondaryStatus();
  int limit = run.stopped_by();
  if (!limit && status == 1 && !budget_spent) limit = limit_of(secondary);
  if (!limit && status == 1 && run.time_up()) limit = VLM_ERROR_ABORT_TIME_LIMIT;
  // The driver, stopped by its time limit inside the root's preprocessing or
  // cut generation, can call a feasible model infeasible ("Cut generators
  // found to be infeasible"): a run that ends without a solution after the
  // time limit counts as stopped by it, whatever the driver says.
  if (!limit && s.pool.empty() && run.time_up()) limit = VLM_ERROR_ABORT_TIME_LIMIT;
  if (limit) run.stop(limit);
  const bool cutoff_given = std::fabs(p.get(kMipCutoff)) < VLM_INFINITY;
  if (limit || budget_spent || status == 1 || status == 5) {
    s.status = have ? VLM_STATUS_SUB_OPTIMAL : VLM_STATUS_UNKNOWN;
  } else if (secondary == 7 || model.isContinuousUnbounded()) {
    const int st = have ? VLM_STATUS_UNBOUNDED : VLM_STATUS_INF_OR_UBD;
    s = Solution();
    s.status = st;
  } else if (have) {
    s.status = VLM_STATUS_OPTIMAL;
  } else {
    // A complete search without a solution: infeasible, unless a cutoff
    // may have removed every solution.
    s.status = cutoff_given ? VLM_STATUS_UNKNOWN : VLM_STATUS_INFEASIBLE;
    if (cutoff_given) run.log.line("No solution better than MIP/Cutoff exists");
  }
}

// The gaps of a solution against CBC's bound.
void take_gaps(const SolverModel& sm, RunControl& run, CbcModel& model, int costed, Solution& s) {
  // (Under a zero objective the bound is 0, whatever the search's cost.)
  const double bound = costed >= 0 ? 0.0
                       : s.status == VLM_STATUS_OPTIMAL && !run.stopped_by()
                           ? std::min(model.getBestPossibleObjValue(), sm.sense * (s.primal_obj - sm.obj_const))
                           : model.getBestPossibleObjValue();
  if (std::fabs(bound) < 1e50) {
    const double user_bound = sm.sense * bound + sm.obj_const;
    s.gap_abs = std::fabs(s.primal_obj - user_bound);
    s.gap_rel = s.gap_abs / std::max(1e-10, std::fabs(s.primal_obj));
  } else {
    s.gap_abs = s.gap_rel = VLM_INFINITY;
  }
  s.has_gap = true;
}

// Whether a search within stand-in bounds of `stand_in` may owe its answer
// to them: it found no point, or its best one (in the searched model's
// columns) lies a tenth of the way to a stand-in or further on a column
// that has one and a cost. (Optima beyond the stand-ins were found with
// points at 0.999 of them; a point well inside them, or out along columns
// without a cost, where a model has an integral direction the objective
// does not see, is taken as the first search's, as a point whose
// confirmation ran out of its budget is.)
bool leans_on_stand_ins(const SolverModel& sm, double stand_in, const std::vector<std::vector<double>>& found) {
  if (found.empty()) return true;
  const auto value = [&](const std::vector<double>& x) { return sm.min_objective(x.data()); };
  const std::vector<double>& x = *std::min_element(
      found.begin(), found.end(), [&](const std::vector<double>& a, const std::vector<double>& b) { return value(a) < value(b); });
  for (size_t j = 0; j < x.size() && j < sm.is_int.size(); ++j) {
    if (!sm.is_int[j] || sm.obj[j] == 0) continue;
    if (sm.col_lb[j] <= -COIN_DBL_MAX && x[j] <= -0.1 * stand_in) return true;
    if (sm.col_ub[j] >= COIN_DBL_MAX && x[j] >= 0.1 * stand_in) return true;
  }
  return false;
}

// c . shift, the translated model's objective less the model's.
double shift_cost(const SolverModel& sm, const std::vector<double>& shift) {
  double cost = 0;
  for (size_t j = 0; j < shift.size(); ++j) cost += sm.obj[j] * shift[j];
  return cost;
}

// `value` less `moved`, for a lower bound or side (`out` -1) or an upper one
// (+1), on the outer side of the exact difference: the difference rounded
// out where it is not a double. A side is its number rounded to a double
// (-10799999999.9 stands 3.8e-7 above the decimal, and a range row's only
// integer activity lay there); near 0 that rounding is beyond CBC's
// absolute tolerances, so a moved side goes out by a unit in the last place
// of the given one as well. The model searched then holds each point of the
// model; each point found is checked on the model as given.
bool moved_out(double& value, double moved, int out, bool side) {
  double sum = 0, err = 0;
  if (moved == 0 || !two_sum(value, -moved, sum, err)) return moved == 0;
  const double far = out * COIN_DBL_MAX;
  if (err * out > 0) sum = std::nextafter(sum, far);
  if (side && value != 0) sum += out * std::ldexp(1.0, std::ilogb(value) - 52);
  value = sum;
  return std::isfinite(sum);
}

// `sm` with x = shift + y: bounds and sides less the shift's share (its
// share of a row exact, add_exact_product; the differences rounded out,
// moved_out), the objective's constant plus the shift's cost, the sides of
// integer rows rounded to their lattice again (round_integer_rows). False
// where a row's share is not exact or the lattice leaves no point; the
// model then stays as it is.
bool translated_model(const SolverModel& sm, const std::vector<double>& shift, SolverModel& out) {
  const int n = sm.num_cols(), m = sm.num_rows();
  if (static_cast<int>(shift.size()) != n) return false;
  out = sm;
  const auto finite = [](double v) { return std::fabs(v) < COIN_DBL_MAX; };
  std::vector<double> offset(static_cast<size_t>(m), 0.0);  // sum_j a_ij shift_j
  for (int j = 0; j < n; ++j) {
    const size_t k = static_cast<size_t>(j);
    const double t = shift[k];
    if (t == 0) continue;
    if ((finite(out.col_lb[k]) && !moved_out(out.col_lb[k], t, -1, false)) ||
        (finite(out.col_ub[k]) && !moved_out(out.col_ub[k], t, 1, false)))
      return false;
    for (int e = sm.col_start[k]; e < sm.col_start[k + 1]; ++e) {
      double& o = offset[static_cast<size_t>(sm.row_index[static_cast<size_t>(e)])];
      if (!add_exact_product(o, sm.value[static_cast<size_t>(e)], t)) return false;
    }
  }
  for (int i = 0; i < m; ++i) {
    const size_t k = static_cast<size_t>(i);
    if ((finite(out.row_lb[k]) && !moved_out(out.row_lb[k], offset[k], -1, true)) ||
        (finite(out.row_ub[k]) && !moved_out(out.row_ub[k], offset[k], 1, true)))
      return false;
  }
  out.obj_const = sm.obj_const + sm.sense * shift_cost(sm, shift);
  // A side over integer columns carries the rounding of its own size
  // (5.7e-7 at 1.7e10), beyond CBC's absolute tolerances once translated
  // near 0: the translated sides go back on their lattice.
  return round_integer_rows(out).proof.empty();
}

}  // namespace

bool far_translation(const SolverModel& sm, const std::vector<double>& point, std::vector<double>& shift) {
  const int n = sm.num_cols();
  shift.clear();
  if (sm.has_quad() || static_cast<int>(point.size()) != n) return false;
  // An SOS set's members stay where they are: the set is about their 0.
  std::vector<char> member(static_cast<size_t>(n), 0);
  for (const SolverSos& set : sm.sos)
    for (int c : set.members) member[static_cast<size_t>(c)] = 1;
  std::vector<double> t(static_cast<size_t>(n), 0.0);
  bool moved = false;
  for (size_t j = 0; j < t.size(); ++j) {
    const double v = point[j];
    if (member[j] || !(std::fabs(v) >= kTranslateFrom && std::fabs(v) < kExactIntegers)) continue;
    t[j] = std::round(v);
    moved = true;
  }
  SolverModel translated;
  if (!moved || !translated_model(sm, t, translated)) return false;
  shift = std::move(t);
  return true;
}

// One CBC search, in its steps: the model in CLP and CBC; the driver's
// options; its run; the pool of solutions found; the status; the gaps.
RunOutcome run_cbc(const ModelData& data, const SolverModel& sm, RunControl& run, CbcHooks* hooks,
                   const CbcSearch& search) {
  RunOutcome out;
  if ((search.second || search.recheck) && run.out_of_time()) {
    // Past MaxTime (or once told to stop) a second search (or a recheck)
    // would only load the model and solve its root (seconds on a large one)
    // before the driver stops it: it ends at once, as stopped by the limit.
    run.stop(VLM_ERROR_ABORT_TIME_LIMIT);
    out.solution.status = VLM_STATUS_UNKNOWN;
    return out;
  }
  const ParamValues& p = run.params;
  const bool plain = hooks && hooks->needs_plain_search();
  const int n = sm.num_cols();
  log_reformulation(sm, run.log);
  // A translated search runs on `esm` (its cutoff moved by the shift's
  // cost) and maps its points back to the model's columns.
  SolverModel translated;
  const std::vector<double>* shift = search.shift && !hooks && translated_model(sm, *search.shift, translated)
                                         ? search.shift : nullptr;
  const SolverModel& esm = shift ? translated : sm;
  const double moved_cost = shift ? shift_cost(sm, *shift) : 0.0;
  CbcSearch own = search;
  if (shift && own.cutoff < COIN_DBL_MAX) own.cutoff -= moved_cost;
  if (shift) {
    int moved = 0;
    for (double t : *shift) moved += t != 0;
    run.log.linef("The search runs on the model translated by its root relaxation's point, rounded, in %d "
                  "columns (values near 0); its points are mapped back", moved);
  }

  LogMessageHandler messages(run.log, 0);
  OsiClpSolverInterface solver;
  prepare_solver(messages, solver);
  const int costed = feasibility_cost_column(esm, p, own, hooks);
  if (costed < 0) messages.show_user_objective(esm.sense, esm.obj_const);
  std::vector<double> obj = esm.obj;
  if (costed >= 0) obj[static_cast<size_t>(costed)] = 1;
  // (Asked for second searches too, which go without cut generators after
  // a first search without preprocessing.)
  const bool preprocessed = !searched_unprocessed(esm, p, plain, own);
  if (!plain && !beyond_preprocessing(esm, own) && (own.recheck || p.get_int(kPresolve) != 0) &&
      relaxation_beyond_probing(esm, obj, run)) {
    own.relaxation_beyond_probing = true;
    if (preprocessed)
      run.log.line("The relaxation has no optimum within CGL's reach along integer columns free on both sides, "
                   "where its probing fails: the search goes without CGL's preprocessing");
  }
  const double stand_in = stand_in_bound(esm, p, plain, own);
  if (stand_in > 0)
    run.log.linef("Integer columns unbounded on a side are searched within stand-in bounds of %g, as CBC's "
                  "preprocessing would bound them", stand_in);
  load_model(esm, obj, stand_in, solver);
  CbcLpInterrupt lp_interrupt(&run);
  solver.getModelPtr()->passInEventHandler(&lp_interrupt);

  CbcModel model(solver);
  model.passInMessageHandler(&messages);
  add_sos_sets(esm, model);
  CbcRunState state{&run, &esm, p.get_int(kMipMaxStallingNodes), hooks, own.work};
  CbcRunHandler handler(&state);
  model.passInEventHandler(&handler);

  state.user_gap = costed < 0 && esm.obj_const != 0 && p.get(kMipGapRel) < VLM_INFINITY;
  const Args args = driver_args(esm, run, plain, own, costed >= 0, stand_in > 0, state.user_gap);
  std::vector<const char*> argv = args.argv();
  log_options(run, argv);
  StageState stage{&run, hooks, model.getNumCols(), !sm.sos.empty(), searched_unprocessed(esm, p, plain, own)};
  stage.sm = &sm;
  stage.searched_model = &esm;
  stage.stand_ins = stand_in > 0;
  stage.shift = shift;
  stage.may_translate = search.may_translate && !hooks;
  state.searched = &stage.searched;
  state.abandon = &stage.abandon;
  set_root_start(p, own, model, stage);
  const double t0 = run.elapsed();
  run_driver(data, model, stage, argv, shift);
  const double t1 = run.elapsed();
  take_statistics(model, stage, t0, t1, out.stats);
  const bool budget_spent = state.budget_spent && !run.out_of_time();
  run.log.linef("CBC's search: %lld nodes, %d simplex iterations, work %lld, %s%s", out.stats.nodes,
                out.stats.spx_iters, out.stats.work, format_seconds(t1 - t0).c_str(),
                budget_spent ? ", its budget spent" : "");

  out.coarse = stage.coarse;
  out.root_unproven = stage.root_unproven;
  out.root_unsolved = !stage.root_solved;
  if (stage.root_solved && costed < 0) out.root_bound = stage.root_value + moved_cost;  // (the driver gives no stage where it finds the root infeasible)
  out.root_point = std::move(stage.root_point);
  if (stage.coarse || shift)
    run.log.linef("The root relaxation's values and terms a_ij x_j reach %.3g%s", stage.magnitude,
                  stage.coarse ? ": CBC's absolute tolerances are finer there than the precision of its sums" : "");
  std::vector<std::vector<double>> found = found_solutions(model, n);
  out.stand_ins = stand_in > 0 && leans_on_stand_ins(esm, stand_in, found);
  // Mapped back, an integer column's value near an integer is that integer
  // (its distance from it, the engine's noise, would grow to the shift's
  // rounding error).
  if (shift)
    for (std::vector<double>& x : found)
      for (size_t j = 0; j < x.size(); ++j) {
        if (esm.is_int[j] && std::fabs(x[j] - std::round(x[j])) <= p.get(kMipIntegerTolerance)) x[j] = std::round(x[j]);
        x[j] += (*shift)[j];
      }
  Solution& s = out.solution;
  const size_t best = fill_pool(data, sm, p, found, s);
  const bool have = !s.pool.empty();
  if (have && stage.after_preprocess >= 0) {
    // CBC's value of its best solution is that of the preprocessed model;
    // mapped back, the point should have it too.
    const double engine = model.getMinimizationObjValue();
    const double mapped =
        quadratic_objective(obj, sm.h_start, sm.h_index, sm.h_value, found[best].data()) - moved_cost;
    out.doubtful = !(std::fabs(engine - mapped) <= 1e-6 * std::max(1.0, std::fabs(mapped)));
    if (out.doubtful) run.log.line("The engine's objective changed when its point was mapped back to the model");
  }
  if (have) {
    set_primal(data, found[best].data(), s);
    s.sol_count = static_cast<int>(s.pool.size());
  }

  if (model.status() == 2) {
    out.code = VLM_ERROR_SIMPLEX_NUMERIC;
    if (hooks) hooks->after_search(out);
    return out;
  }
  take_verdict(run, model, budget_spent, s);
  if (s.has_primal) take_gaps(esm, run, model, costed, s);
  if (stage.impossible) {
    s = Solution();
    out.doubtful = true;  // (a second search, where there is one, goes another way)
  }
  if (hooks) hooks->after_search(out);
  return out;
}

namespace {

// The relaxation of `sm` by CLP's primal simplex: its optimum, its value
// in `value` (minimised, without the constant); where it has none, a point
// under a zero objective (`value` then -COIN_DBL_MAX); empty where neither.
// An optimum its multipliers do not prove (lp_proof), or none (CLP's primal
// simplex has ended in errors at 3e7 from the origin), is the LP road's
// (solve_with_clp), which goes on from there: CLP's primal simplex has
// stopped a root 3.5e12 out at a value 1.3e6 above the optimum of 4, which
// would have confirmed a cutoff between the two. An optimum the LP road
// cannot prove either bounds nothing (`value` -COIN_DBL_MAX).
std::vector<double> relaxation_point(const ModelData& data, const SolverModel& sm, RunControl& run, double& value) {
  LogMessageHandler messages(run.log, 0);
  for (bool costed : {true, false}) {
    OsiClpSolverInterface solver;
    prepare_solver(messages, solver);
    solver.messageHandler()->setLogLevel(0);
    load_model(sm, costed ? sm.obj : std::vector<double>(sm.obj.size(), 0.0), 0, solver);
    solver.setHintParam(OsiDoDualInInitial, false, OsiHintDo);
    solver.initialSolve();
    const double* x = solver.getColSolution();
    if (costed && (!solver.isProvenOptimal() ||
                   lp_proof(QpData::from_clp(*solver.getModelPtr(), {}, {}, {}), x, solver.getRowPrice()).gap >
                       kRootProof)) {
      const RunOutcome lp = relaxation_by_lp_road(data, sm, run);
      const Solution& s = lp.solution;
      if (lp.code != VLM_OKAY || !s.has_primal || static_cast<int>(s.x.size()) != sm.num_cols()) continue;
      value = s.status == VLM_STATUS_OPTIMAL ? sm.min_objective(s.x.data()) : -COIN_DBL_MAX;
      return s.x;
    }
    if (!solver.isProvenOptimal()) continue;
    value = costed ? solver.getObjValue() : -COIN_DBL_MAX;
    return std::vector<double>(x, x + sm.num_cols());
  }
  return {};
}

// A search without a point that ended at a root relaxation it did not
// solve ("The LP relaxation is infeasible or too expensive", under a
// cutoff or not) where CLP's own solve of the relaxation has a point
// better than the cutoff: CBC's end proves nothing (`out.coarse`), and
// where that point's values or terms lie beyond kCoarseMagnitude its
// translation goes in `shift` (true), far integer columns or not: CLP's
// dual simplex has called the relaxation of a semi-integer column beside
// continuous columns at 3e7 infeasible, 1.9e-7 over its tolerance. (SOS
// sets do not enter the root relaxation.)
bool translation_past_unsolved_root(const ModelData& data, const SolverModel& sm, RunControl& run,
                                    const CbcSearch& search, RunOutcome& out, std::vector<double>& shift) {
  // (A root above the cutoff where the first search's root, of a model
  // this one relaxes, lies below it, is one CLP did not solve either.)
  const bool contradicted = search.cutoff < COIN_DBL_MAX && search.root_at_most < search.cutoff &&
                            out.root_bound >= search.cutoff;
  if (!(out.root_unsolved || contradicted) || out.solution.has_primal || sm.has_quad()) return false;
  double value = 0;
  const std::vector<double> point = relaxation_point(data, sm, run, value);
  if (point.empty() || (search.cutoff < COIN_DBL_MAX && value >= search.cutoff)) return false;
  double magnitude = 0;
  coarse_at(sm, point.data(), {}, magnitude);
  run.log.linef("CBC's root relaxation ended without an optimum where CLP's own solve finds a point%s, with values "
                "and terms reaching %.3g: the search's end proves nothing",
                search.cutoff < COIN_DBL_MAX ? " better than the cutoff" : "", magnitude);
  out.coarse = true;
  return magnitude > kCoarseMagnitude && far_translation(sm, point, shift);
}

// The least value (minimised, without the constant) the relaxation of `sm`
// has, as its multipliers prove it: CLP's optimum less the room they leave
// (lp_proof) and the rounding of its sum; -COIN_DBL_MAX where there is no
// such proof.
double proved_relaxation_bound(const SolverModel& sm, RunControl& run) {
  LogMessageHandler messages(run.log, 0);
  OsiClpSolverInterface solver;
  prepare_solver(messages, solver);
  solver.messageHandler()->setLogLevel(0);
  load_model(sm, sm.obj, 0, solver);
  solver.initialSolve();
  if (!solver.isProvenOptimal()) return -COIN_DBL_MAX;
  const double* x = solver.getColSolution();
  const QpData qp = QpData::from_clp(*solver.getModelPtr(), {}, {}, {});
  const LpProof proof = lp_proof(qp, x, solver.getRowPrice());
  if (proof.broken || !(proof.gap < 1e300)) return -COIN_DBL_MAX;
  double value = 0, terms = 0;
  for (int j = 0; j < sm.num_cols(); ++j) {
    value += sm.obj[static_cast<size_t>(j)] * x[j];
    terms += std::fabs(sm.obj[static_cast<size_t>(j)] * x[j]);
  }
  return value - proof.gap * std::max(1.0, std::fabs(value)) - kProofRounding * terms;
}

// A search that ended without a point below its cutoff where its root was
// coarse (RunOutcome::coarse) stands all the same where the relaxation's
// proved bound lies at or above the cutoff: no point of the model lies
// below it, whatever CBC's tolerances did. (A cutoff within the gap of the
// objective as stated lies closer to an optimum than CLP's dual limit,
// which had ended such roots before they were measured.)
void settle_cutoff_by_relaxation(const SolverModel& sm, RunControl& run, const CbcSearch& search, RunOutcome& out) {
  if (!out.coarse || out.code != VLM_OKAY || search.cutoff >= COIN_DBL_MAX ||
      out.solution.status != VLM_STATUS_INFEASIBLE || out.solution.has_primal)
    return;
  const double bound = proved_relaxation_bound(sm, run);
  if (!(bound >= search.cutoff)) return;
  run.log.linef("The relaxation's proved bound %.10g lies above the cutoff: the search's end stands",
                sm.sense * bound + sm.obj_const);
  out.coarse = false;
}

// Whether the relaxation's proved optimum (out.root_bound, less the room
// lp_proof grants it; none where it is `rigorous`, a proved bound) settles a
// search's end by itself: no point lies below a cutoff at or under it, and
// a point found within the gap tolerances of it is an optimum. CBC's own
// tolerances and bounds then do not matter.
bool settled_by_bound(const ModelData& data, const SolverModel& sm, RunControl& run, const CbcSearch& search,
                      const RunOutcome& out, bool rigorous = false) {
  const double bound = out.root_bound;
  const double slack = rigorous ? 0.0 : 1e-6 * std::max(1.0, std::fabs(bound));  // lp_proof's gap
  const Solution& s = out.solution;
  const bool settled =
      search.cutoff < COIN_DBL_MAX
          ? bound - slack >= search.cutoff
          : s.has_primal && s.x.size() == static_cast<size_t>(data.cols.size()) &&
                sm.sense * (s.primal_obj - sm.obj_const) <=
                    bound - slack + gap_tolerance(run.params, sm.sense * bound + sm.obj_const, bound) &&
                meets_mip_model(data, s.x.data(), run.params.get(kMipIntegerTolerance));
  if (settled)
    run.log.linef("The relaxation's proved optimum %.10g settles the search's end", sm.sense * bound + sm.obj_const);
  return settled;
}

// A search whose root optimum CBC's multipliers do not prove, measured
// against the relaxation's optimum the LP road proves (out.root_bound
// becomes it, or -COIN_DBL_MAX where there is none). Where that settles the
// search's end, the end stands. Else, where the proved optimum lies far and
// the search's bound may rest on a root short of it (the search was not
// translated, its root lay above that optimum, or its translation lies far
// from it), the search's end proves nothing and its translation is the
// proved optimum's, not the root's own point: a root stopped 3.5e12 out at
// 1.3e6, where the optimum of 4 lay at 1e7, and translated searches' roots
// stopped at the same vertex.
void check_unproven_root(const ModelData& data, const SolverModel& sm, RunControl& run, const CbcSearch& search,
                         const std::vector<double>& shift, RunOutcome& out) {
  std::vector<double> x;
  const double engine_root = out.root_bound;
  out.root_bound = proved_relaxation(data, sm, run, x);
  if (out.root_bound <= -COIN_DBL_MAX) return;
  if (settled_by_bound(data, sm, run, search, out)) {
    out.coarse = false;
    out.stand_ins = false;
    return;
  }
  double magnitude = 0, from_shift = 0;
  if (!coarse_at(sm, x.data(), {}, magnitude)) return;
  const double bound = out.root_bound;
  const bool short_of = engine_root > bound + 1e-6 * std::max(1.0, std::fabs(bound)) +
                                          gap_tolerance(run.params, sm.sense * bound + sm.obj_const, bound);
  bool far_from_shift = shift.empty();
  if (!far_from_shift) {
    std::vector<double> y = x;
    for (size_t j = 0; j < y.size(); ++j) y[j] -= shift[j];
    far_from_shift = coarse_at(sm, y.data(), {}, from_shift);
  }
  if (!short_of && !far_from_shift) return;
  run.log.linef("CBC's root relaxation stopped where its multipliers do not prove an optimum, and the "
                "relaxation's optimum reaches %.3g: the search's end proves nothing", magnitude);
  out.coarse = true;
  out.root_point = std::move(x);
}

// The work of the searches before a search counted in its statistics.
void count_searches_before(const RunStats& before, RunStats& stats) {
  stats.spx_iters += before.spx_iters;
  stats.nodes += before.nodes;
  stats.work += before.work;
  stats.presolve_time += before.presolve_time;
  stats.solver_time += before.solver_time;
}

// CLP has called node relaxations of a translated search's SOS branches
// infeasible 2.1e-6 off their points (an indicator's slack set beside far
// columns), where the search of the model as given found the optimum: a
// translated search of a model with SOS sets that ends infeasible is made
// again on the model as given. A point it finds stands; its own end without
// one proves nothing (RunOutcome::coarse: it was made where a root was
// coarse, and it has called a feasible model infeasible on the cut
// callback's road), unless the relaxation's proved bound lies at its cutoff
// or above.
RunOutcome untranslated_past_sos_end(const ModelData& data, const SolverModel& sm, RunControl& run,
                                     const CbcSearch& search, RunOutcome out) {
  if (sm.sos.empty() || !search.shift || out.code != VLM_OKAY || out.solution.has_primal ||
      out.solution.status != VLM_STATUS_INFEASIBLE || run.should_stop())
    return out;
  run.log.line("The translated search of a model with SOS sets ended infeasible: the search is made again on the "
               "model as given");
  CbcSearch as_given = search;
  as_given.shift = nullptr;
  as_given.may_translate = false;
  RunOutcome again = run_cbc(data, sm, run, nullptr, as_given);
  count_searches_before(out.stats, again.stats);
  if (again.code == VLM_OKAY && !again.solution.has_primal) again.coarse = true;
  settle_cutoff_by_relaxation(sm, run, as_given, again);
  return again;
}

// The least value of the relaxation of `sm` that its multipliers prove
// (proved_relaxation_bound), the larger of that on `sm` and that on `sm`
// translated near 0 by `x` rounded (far_translation: a relaxation of the
// model's translation, its sides moved out), where the rounding of the sums
// of a far point (1e-11 of terms of 1e10) is small.
double rigorous_relaxation_bound(const SolverModel& sm, RunControl& run, const std::vector<double>& x) {
  double bound = proved_relaxation_bound(sm, run);
  std::vector<double> shift;
  SolverModel moved;
  if (!far_translation(sm, x, shift) || !translated_model(sm, shift, moved)) return bound;
  const double near = proved_relaxation_bound(moved, run);
  if (near <= -COIN_DBL_MAX) return bound;
  double cost = 0, terms = std::fabs(near);
  for (size_t j = 0; j < shift.size(); ++j) {
    cost += sm.obj[j] * shift[j];
    terms += std::fabs(sm.obj[j] * shift[j]);
  }
  // (The error of n + 1 additions, each within an epsilon of the terms.)
  const double far = near + cost - static_cast<double>(shift.size() + 2) * DBL_EPSILON * (terms + std::fabs(cost));
  return std::max(bound, far);
}

// Whether the relaxation's optimum (`lp_bound`, the LP road's, with its room;
// `rigorous`, its multipliers' proof, without) settles `measured`'s point.
bool point_at_bound(const ModelData& data, const SolverModel& sm, RunControl& run, RunOutcome& measured,
                    double lp_bound, double rigorous) {
  measured.root_bound = lp_bound;
  if (settled_by_bound(data, sm, run, CbcSearch(), measured)) return true;
  measured.root_bound = rigorous;
  return rigorous > -COIN_DBL_MAX && settled_by_bound(data, sm, run, CbcSearch(), measured, true);
}

// A point of a model with SOS sets (indicators and semi-continuous columns
// among them) that CBC's searches left unproved, put to our own
// branch-and-bound, whose bounds are its multipliers' (miqp.cpp): its
// optimum, checked (confirmed_mip_outcome), proves the point optimal where
// the point is no worse by more than the gap tolerances, and is the answer
// where it is better. (Far models with SOS sets ended SUB_OPTIMAL at their
// optimum one time in five: CBC's translated search left the far members
// where they are, and its end was searched again on the model as given,
// where it proves nothing.)
constexpr double kOwnSearchNodes = 200;
bool settled_by_own_search(const ModelData& data, const SolverModel& sm, RunControl& run, RunOutcome& out) {
  if (sm.sos.empty() || has_sos_member_beyond_cbc(sm) || run.should_stop()) return false;  // (searched so already)
  run.log.linef("The point's optimality is unknown: our own branch-and-bound searches the model (%g nodes at most)",
                kOwnSearchNodes);
  // Within a budget of nodes of its own (and the run's time left): its end
  // there is no limit of the run.
  ParamValues budget = run.params;
  budget.set(kMipMaxNodes, std::min(run.params.get(kMipMaxNodes), kOwnSearchNodes));
  budget.set(kMaxTime, std::min(run.params.get(kMaxTime), std::max(0.0, run.remaining())));
  RunControl own_run(budget, run.log);
  RunOutcome own = confirmed_mip_outcome(data, sm, own_run, solve_miqp(data, sm, own_run), nullptr);
  count_searches_before(out.stats, own.stats);
  out.stats = own.stats;
  const Solution& o = own.solution;
  if (own.code != VLM_OKAY || o.status != VLM_STATUS_OPTIMAL || !o.has_primal || own_run.stopped_by()) return false;
  Solution& s = out.solution;
  const double found = sm.sense * (o.primal_obj - sm.obj_const), ours = sm.sense * (s.primal_obj - sm.obj_const);
  const double tol = gap_tolerance(run.params, o.primal_obj, found);
  if (ours > found + tol) {
    run.log.linef("Our own search found a better point (objective %.10g), its optimum", o.primal_obj);
    s = o;
    return true;
  }
  run.log.linef("Our own search's optimum %.10g proves the point optimal", o.primal_obj);
  s.status = VLM_STATUS_OPTIMAL;
  s.gap_abs = std::max(0.0, ours - found + (o.has_gap ? o.gap_abs : 0.0));
  s.gap_rel = s.gap_abs / std::max(1e-10, std::fabs(s.primal_obj));
  s.has_gap = true;
  return true;
}

}  // namespace

void settle_by_relaxation(const ModelData& data, const SolverModel& sm, RunControl& run, RunOutcome& out) {
  Solution& s = out.solution;
  if (out.code != VLM_OKAY || s.status != VLM_STATUS_SUB_OPTIMAL || !s.has_primal || sm.has_quad() ||
      run.should_stop())
    return;
  std::vector<double> x;
  RunOutcome measured = out;
  const double lp_bound = proved_relaxation(data, sm, run, x);
  if (lp_bound <= -COIN_DBL_MAX) return;
  // (The LP road's optimum less a millionth of it is no bound for a
  // relative gap of 1e-7: the multipliers' own proof is.)
  const double rigorous = rigorous_relaxation_bound(sm, run, x);
  if (!point_at_bound(data, sm, run, measured, lp_bound, rigorous)) {
    // The relaxation's optimum with its discrete part fixed (settled_point)
    // may be a point of the model at the bound, one the searches missed:
    // indicators over free columns 3e5 out, where CBC's searches stopped 7
    // above their own bound of -160008 and a check with a cutoff found
    // nothing in 2 nodes.
    std::vector<double> made = settled_point(data, run.params, x.data(), run);
    if (made.empty()) {
      settled_by_own_search(data, sm, run, out);
      return;
    }
    Solution& t = measured.solution;
    t.pool.insert(t.pool.begin(), made);
    if (static_cast<int>(t.pool.size()) > run.params.get_int(kMipSolutionPoolSize)) t.pool.pop_back();
    set_primal(data, made.data(), t);
    t.sol_count = static_cast<int>(t.pool.size());
    if (!point_at_bound(data, sm, run, measured, lp_bound, rigorous)) {
      settled_by_own_search(data, sm, run, out);
      return;
    }
    run.log.linef("The relaxation's optimum, its discrete part fixed, is a point of the model (objective %.10g)",
                  t.primal_obj);
    s = std::move(t);
  }
  s.status = VLM_STATUS_OPTIMAL;
  s.gap_abs = std::max(0.0, sm.sense * (s.primal_obj - sm.obj_const) - measured.root_bound);
  s.gap_rel = s.gap_abs / std::max(1e-10, std::fabs(s.primal_obj));
  s.has_gap = true;
}

namespace {

// A search that started again set aside the point of its earlier round: where
// the last round ends without one, a point that meets the model as given
// stands (unproved, SUB_OPTIMAL) against the last round's verdict. (A far
// model's search translated near 0 ended INFEASIBLE after its first round,
// stopped at a coarse root, had found a point of it.)
void keep_earlier_point(const ModelData& data, RunControl& run, const Solution& earlier, RunOutcome& out) {
  if (out.code != VLM_OKAY || out.solution.has_primal || !earlier.has_primal ||
      !meets_mip_model(data, earlier.x.data(), run.params.get(kMipIntegerTolerance)))
    return;
  run.log.line("A point found before the search started again meets the model: it stands, unproved");
  out.solution = earlier;
  out.solution.status = VLM_STATUS_SUB_OPTIMAL;
}

}  // namespace

RunOutcome run_cbc_translated(const ModelData& data, const SolverModel& sm, RunControl& run, CbcSearch search,
                              std::vector<double>& shift) {
  constexpr int kTranslations = 3;  // searches that may stop at their root to start again
  RunStats before;
  Solution earlier;
  for (int round = 0;; ++round) {
    search.shift = shift.empty() ? nullptr : &shift;
    search.may_translate = round < kTranslations;
    RunOutcome out = run_cbc(data, sm, run, nullptr, search);
    count_searches_before(before, out.stats);
    std::vector<double> moved;
    if (out.code == VLM_OKAY && out.root_unproven) check_unproven_root(data, sm, run, search, shift, out);
    settle_cutoff_by_relaxation(sm, run, search, out);
    // (A coarse root near the origin of the model's own columns: the
    // search is made again untranslated.)
    const bool again = out.code == VLM_OKAY &&
                       (out.coarse ? far_translation(sm, out.root_point, moved) || !shift.empty()
                                   : translation_past_unsolved_root(data, sm, run, search, out, moved));
    if (!search.may_translate || !again || moved == shift) {
      RunOutcome last = untranslated_past_sos_end(data, sm, run, search, std::move(out));
      keep_earlier_point(data, run, earlier, last);
      return last;
    }
    if (out.solution.has_primal &&
        (!earlier.has_primal || sm.sense * (out.solution.primal_obj - earlier.primal_obj) < 0))
      earlier = out.solution;
    run.log.line(moved.empty() ? "The search starts again on the model as given"
                               : "The search starts again on the model translated to values near 0");
    shift = std::move(moved);
    before = out.stats;
  }
}

struct CbcEntryPause::Saved {
  StageState* stage;
  int read_mode, environment_index;
  FILE* read_command;
  CglPreProcess* preprocess;
};

CbcEntryPause::CbcEntryPause()
    : saved_(new Saved{current_stage, CbcOrClpRead_mode, CbcOrClpEnvironmentIndex, CbcOrClpReadCommand,
                       cbcPreProcessPointer}) {
  cbc_entry.unlock();
}

CbcEntryPause::~CbcEntryPause() {
  cbc_entry.lock();
  current_stage = saved_->stage;
  CbcOrClpRead_mode = saved_->read_mode;
  CbcOrClpEnvironmentIndex = saved_->environment_index;
  CbcOrClpReadCommand = saved_->read_command;
  cbcPreProcessPointer = saved_->preprocess;
  delete saved_;
}

RoadSearch search_with_cbc(const ModelData& data, const SolverModel& sm, RunControl& run) {
  // What the checking searches share with the first: its root's basis, the
  // translation once a search's root is coarse (run_cbc_translated), and
  // the first root's bound (RunOutcome::root_bound).
  struct Shared {
    CbcRootBasis root;
    std::vector<double> shift;
    double first_root = -COIN_DBL_MAX;
  };
  const auto shared = std::make_shared<Shared>();
  const auto search = [shared, &data, &sm, &run](bool second_way, double cutoff, double work) {
    CbcSearch s;
    s.second = second_way;
    s.recheck = !second_way;
    s.cutoff = cutoff;
    s.work = work;
    s.root = second_way ? &shared->root : nullptr;
    s.root_at_most = shared->first_root;
    return run_cbc_translated(data, sm, run, s, shared->shift);
  };
  RoadSearch out;
  out.second = [search](double cutoff, double work) { return search(true, cutoff, work); };
  out.recheck = [search](double cutoff, double work) { return search(false, cutoff, work); };
  CbcSearch first;
  first.root = &shared->root;
  out.out = run_cbc_translated(data, sm, run, first, shared->shift);
  shared->first_root = out.out.root_bound;
  return out;
}

}  // namespace velmor
