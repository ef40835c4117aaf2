// The host's interrupt poll and VLMsetinterruptpoll.
#include "core/interrupt.hpp"

#include <atomic>

#include "core/api_guard.hpp"

namespace velmor {

namespace {

// Shared by every InterruptPoll and loaded relaxed; while it is null, requested() asks no one and
// answers false unless a stop was already seen.
std::atomic<VLMinterruptpoll> host_poll{nullptr};

}  // namespace

bool InterruptPoll::requested() {
  if (std::this_thread::get_id() != owner_) return false;
  if (stop_) return true;
  const VLMinterruptpoll poll = host_poll.load(std::memory_order_relaxed);
  if (!poll) return false;
  const Clock::time_point now = Clock::now();
  // next_ starts at the clock's epoch, so the first call asks; after that the host is asked at
  // most once each kInterval.
  if (now < next_) return false;
  next_ = now + kInterval;
  stop_ = poll() != 0;
  return stop_;
}

void refuse_when_interrupted(InterruptPoll& poll) {
  if (poll.requested_every_stride()) refuse(VLM_ERROR_ABORT_CTRL_C);
}

}  // namespace velmor

extern "C" int VLMsetinterruptpoll(VLMinterruptpoll poll) {
  velmor::host_poll.store(poll);
  return VLM_OKAY;
}
