// The host's interrupt poll (VLMsetinterruptpoll): the long loops of the
// library ask it whether to stop, on the thread that made the call, at most
// once every kInterval of wall-clock time, so that a host can end a solve or
// a read at its user's request (Ctrl-C) without a thread of its own.
#pragma once
#include <chrono>
#include <cstdint>
#include <thread>

namespace velmor {

class InterruptPoll {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kInterval = std::chrono::milliseconds(50);

  // Asks on the calling thread only.
  InterruptPoll() : owner_(std::this_thread::get_id()) {}

  // True once the host answered "stop"; the host is asked when kInterval has
  // passed since the last question (and at the first call), never from
  // another thread than the owner.
  bool requested();
  // The same for a loop over many short items: the clock is read every
  // kStride calls only.
  bool requested_every_stride() { return (++calls_ & (kStride - 1)) == 0 && requested(); }
  // Whether the host answered "stop" (asks nothing).
  bool stopped() const { return stop_; }

 private:
  static constexpr std::uint32_t kStride = 1024;
  std::thread::id owner_;
  Clock::time_point next_{};
  std::uint32_t calls_ = 0;
  bool stop_ = false;
};

// VLM_ERROR_ABORT_CTRL_C as a refusal once the host asks to stop (a reader's
// line loop).
void refuse_when_interrupted(InterruptPoll& poll);

}  // namespace velmor
