// The branch-and-cut run on CBC, with the slots through which a callback
// engine joins it.
#pragma once
#include <memory>
#include <vector>

#include <CoinFinite.hpp>

#include "solve/solve.hpp"

class CbcModel;
class CoinWarmStart;

namespace velmor {

// What an engine adds to a CBC run. The run calls these on its own thread,
// while it holds CBC's entry lock.
class CbcHooks {
 public:
  virtual ~CbcHooks() = default;
  // True when the search must run on one thread and on the model as given
  // (no preprocessing, no restarts on a reduced model, no search inside CLP),
  // so that column numbers stay the model's own and every node passes
  // through the cut generators.
  virtual bool needs_plain_search() const { return false; }
  // Called on the branch-and-cut model just before the search starts: the
  // place to add cut generators, heuristics or a feasibility checker. CBC
  // copies what is added.
  virtual void before_search(CbcModel& model) = 0;
  // Every event of the run's event handler (a CbcEventHandler::CbcEvent) on
  // `model`: the search's own model or the sub-search of a heuristic. The
  // answer is a CbcEventHandler::CbcAction (-1: no action); a stop of the
  // run's limits takes precedence.
  virtual int on_event(CbcModel& model, int event) = 0;
  // Called with the outcome once the run is over.
  virtual void after_search(RunOutcome& out) = 0;
};

// While it exists, the running CBC gives up its entry lock, so that the
// thread may run other models (a callback's own solves among them); the
// driver's state is put back when the lock is taken again. Only for the
// thread of a run with hooks, during the search.
class CbcEntryPause {
 public:
  CbcEntryPause();
  ~CbcEntryPause();
  CbcEntryPause(const CbcEntryPause&) = delete;
  CbcEntryPause& operator=(const CbcEntryPause&) = delete;

 private:
  struct Saved;
  Saved* saved_;
};

// The basis of the root relaxation of a first search, from which a second
// search of the same model starts (on models whose relaxation takes long,
// solving it again cost the second search most of its time).
struct CbcRootBasis {
  std::shared_ptr<CoinWarmStart> basis;
};

// How a run searches. The first search is CBC's own (preprocessing, probing
// and the other cut generators, as the parameters say). A second search,
// which checks the first one's verdict (mip_verdicts.hpp), goes another way
// so that the two do not share a fault: without preprocessing, and without
// cut generators too where the first search had no preprocessing or where
// it looks for a solution better than a cutoff. Such a confirming search
// has a budget in work, and CBC's cut passes at the root do work it cannot
// stop (on p0201 of MIPLIB 4,270 simplex iterations, 0.8 s, before the
// first node); without them its nodes are cheap and each one counts. A
// search with a budget also keeps every node in CBC's own loop (none in
// CLP's branch-and-bound, which gives no events).
struct CbcSearch {
  bool second = false;
  // A search of the first search's way that checks a second search run to
  // its end (mip_verdicts.hpp): preprocessed wherever CGL can take the
  // model, whatever Presolve says, so that it goes another way than the
  // second search's and has no stand-in bounds.
  bool recheck = false;
  // Only solutions better than this count (minimised sense, without the
  // objective's constant); a complete search without one then ends
  // INFEASIBLE.
  double cutoff = COIN_DBL_MAX;
  // A budget of the search's own in work (RunStats::work), counted the same
  // on any machine, loaded or not, under the sanitizer or not; MaxTime still
  // bounds it. Spending it is no limit of the run (the status is then
  // UNKNOWN, or SUB_OPTIMAL with a point).
  double work = COIN_DBL_MAX;
  // A first search keeps its root basis here; a second one starts from it.
  CbcRootBasis* root = nullptr;
  // Where given, the search runs on the model translated by this vector
  // (x = shift + y: far_translation) and maps its points back.
  const std::vector<double>* shift = nullptr;
  // A first search that is started again translated where its root is
  // coarse (RunOutcome::coarse) and a translation exists: it stops there.
  bool may_translate = false;
  // The root relaxation's value of a search of a model this one relaxes
  // (RunOutcome::root_bound of the first search, for a second one): this
  // search's root cannot lie above it.
  double root_at_most = -COIN_DBL_MAX;
  // Set by run_cbc where the model's relaxation lies where CGL's probing
  // cannot go (free integer columns along a ray): the search goes without
  // CGL's preprocessing.
  bool relaxation_beyond_probing = false;
};

// The integer translation that takes `point` (of sm's columns: a root
// relaxation's) near 0, the origin of a model CBC searches with its
// absolute tolerances: each column at 1,000 or more from 0 moves by its
// value rounded, but for the members of SOS sets. True where a column moves and the translated model's
// bounds and sides are exact (an error-free sum each; else the rows would
// lose what the translation is for).
bool far_translation(const SolverModel& sm, const std::vector<double>& point, std::vector<double>& shift);

// A point whose optimality the checked searches left unknown (SUB_OPTIMAL:
// their ends proved nothing, coarse, or the engine's point missed the model)
// measured against the relaxation's optimum the LP road proves (hidden
// columns included), and against the bound its multipliers prove on the
// model translated near 0: within the gap tolerances of either, the point is
// an optimum. Else the relaxation's optimum with its discrete part fixed
// (settled_point) is tried as a point at that bound, and a model with SOS
// sets is put to our own branch-and-bound within 200 nodes, whose optimum
// proves the point or replaces it. (One in ten far models with indicators,
// semi-continuous columns or SOS sets ended so at its optimum.)
void settle_by_relaxation(const ModelData& data, const SolverModel& sm, RunControl& run, RunOutcome& out);

// The most a first search without CGL's preprocessing gives an integer
// column as a bound on a side where it has none (cbc_solver.cpp,
// stand_in_bound).
constexpr double kIntegerStandIn = 1e10;

// Runs CBC on `sm`; `hooks` may be null.
RunOutcome run_cbc(const ModelData& data, const SolverModel& sm, RunControl& run, CbcHooks* hooks,
                   const CbcSearch& search = CbcSearch());

// run_cbc without hooks, translated by `shift` where it is not empty; else a
// search whose root is coarse stops there and, where far_translation gives
// one, is made again translated, and `shift` keeps that translation for the
// searches after it.
RunOutcome run_cbc_translated(const ModelData& data, const SolverModel& sm, RunControl& run, CbcSearch search,
                              std::vector<double>& shift);

}  // namespace velmor
