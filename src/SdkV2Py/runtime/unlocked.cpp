// The interpreter's exit as the module's threads see it: the exit hook, BridgeEntry, InLibrary, interpreter_closed.
#include "runtime/unlocked.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "runtime/args.hpp"
#include "runtime/errors.hpp"
#include "runtime/function.hpp"
#include "runtime/state.hpp"

namespace velmorpy {

namespace {

std::atomic<bool> exiting{false};
// The thread that runs the exit hook, and so the finalisation after it.
std::atomic<unsigned long> exiting_thread{0};

// Whether the exit hook is in atexit's list. CPython empties the list once
// the exit functions ran, also when Python code runs them early.
bool hook_registered = false;

// Threads inside the callback bridge, and the unlocked calls inside the
// library (all of them, and those that began before the exit hook ran); the
// waits for them wake on `left`.
std::mutex exit_mutex;
std::condition_variable left;
int bridge_threads = 0;
int library_calls = 0;
int library_calls_before_exit = 0;

// Waits (with exit_mutex, not the interpreter lock) for at most the exit's
// wait until `done` (called with exit_mutex held) holds.
template <class Done>
void wait_for_exit(Done done) {
  std::unique_lock<std::mutex> lock(exit_mutex);
  left.wait_for(lock, std::chrono::milliseconds(kExitWaitMilliseconds), done);
}

// The runtime's last exit function (Py_AtExit), after finalisation: the
// threads coming back from the library park on the way (ReleasedLock), so
// none is inside it when the process exits, unless one does not come back.
void wait_for_library_calls() { wait_for_exit([] { return library_calls == 0; }); }

// atexit hook: closes the interpreter to other threads (their unlocked calls
// are asked to stop), then waits (lock released) for those inside the bridge
// and for the calls made before: a turn running Python code ends, one
// waiting for a lock sees the interpreter closed and leaves, a call stops
// at the library's next question. The wait is bounded: a callback that never
// returns, or a phase of a solve that asks nothing, must not keep the
// process alive.
// Run by the runtime's own finalisation (a sub-interpreter that imported the
// module, ended with it), it waits for nothing: no other thread runs Python
// code any more, and this one must keep the lock.
// The interpreter's exit calls the hook with no Python frame left on its
// thread. Called from Python code (atexit._run_exitfuncs(), as test runners
// and embedding programs do), the hook is not the exit: the program goes on,
// and its threads must go on solving, so nothing is closed; the list the hook
// was in is emptied after the run, so the next solve registers it again.
PyObject* close_interpreter(PyObject*, const Args&) {
  if (!_Py_IsFinalizing() && PyEval_GetFrame()) {
    hook_registered = false;
    Py_RETURN_NONE;
  }
  exiting_thread = PyThread_get_thread_ident();
  exiting = true;
  if (_Py_IsFinalizing()) Py_RETURN_NONE;
  const auto all_left = [] { return bridge_threads == 0 && library_calls_before_exit == 0; };
  {
    std::lock_guard<std::mutex> lock(exit_mutex);
    if (all_left()) Py_RETURN_NONE;
  }
  ReleasedLock unlocked;
  wait_for_exit(all_left);
  Py_RETURN_NONE;
}

const FunctionDef kExitHook = {"_close_interpreter", "", close_interpreter, Kind::Function, nullptr, __LINE__};

}  // namespace

bool exit_has_begun() noexcept { return exiting.load() || _Py_IsFinalizing(); }

bool interpreter_closed() noexcept {
  if (!exiting.load() && !_Py_IsFinalizing()) return false;
  return PyThread_get_thread_ident() != exiting_thread.load();
}

BridgeEntry::BridgeEntry() noexcept {
  std::lock_guard<std::mutex> lock(exit_mutex);
  ++bridge_threads;
}

BridgeEntry::~BridgeEntry() {
  {
    std::lock_guard<std::mutex> lock(exit_mutex);
    --bridge_threads;
  }
  left.notify_all();
}

InLibrary::InLibrary() noexcept {
  std::lock_guard<std::mutex> lock(exit_mutex);
  ++library_calls;
  before_exit_ = !exiting.load();
  if (before_exit_) ++library_calls_before_exit;
}

InLibrary::~InLibrary() {
  {
    std::lock_guard<std::mutex> lock(exit_mutex);
    --library_calls;
    if (before_exit_) --library_calls_before_exit;
  }
  left.notify_all();
}

namespace {

// Unlocked calls on this thread whose interrupt polls run signal handlers,
// and the exception one of the handlers raised (touched with the lock held).
thread_local int watched_calls = 0;
thread_local PyObject* kept_interrupt = nullptr;

}  // namespace

int interrupt_poll() noexcept {
  if (interpreter_closed()) return 1;
  if (watched_calls == 0) return 0;
  if (kept_interrupt) return 1;
  if (exit_has_begun()) return 0;
  const PyGILState_STATE gil = PyGILState_Ensure();
  int stop = 0;
  if (!PyErr_Occurred() && PyErr_CheckSignals() < 0) {
    kept_interrupt = fetch_exception().release();
    stop = 1;
  }
  PyGILState_Release(gil);
  return stop;
}

bool keep_interrupt() noexcept {
  if (watched_calls == 0) return false;
  Ref exc = fetch_exception();
  if (!kept_interrupt) kept_interrupt = exc.release();
  return true;
}

InterruptWatch::InterruptWatch() noexcept : armed_(_PyOS_IsMainThread() != 0) {
  if (armed_) ++watched_calls;
}

InterruptWatch::~InterruptWatch() {
  if (armed_) --watched_calls;
}

void InterruptWatch::raise_kept() {
  if (!kept_interrupt) return;
  Ref exc = Ref::steal(kept_interrupt);
  kept_interrupt = nullptr;
  restore_exception(std::move(exc));
  throw PyErrAlreadySet{};
}

void register_exit_hook() {
  if (hook_registered || _Py_IsFinalizing()) return;  // a failed start-up runs its phases again
  Ref hook = make_function(kExitHook, nullptr, nullptr, nullptr, __FILE__);
  Ref atexit = take(PyImport_ImportModule("atexit"));
  take(PyObject_CallMethod(atexit.get(), "register", "O", hook.get()));
  hook_registered = true;
  static bool last_wait_registered = false;  // the runtime's list is not emptied early
  if (!last_wait_registered && Py_AtExit(wait_for_library_calls) == 0) last_wait_registered = true;
}

}  // namespace velmorpy
