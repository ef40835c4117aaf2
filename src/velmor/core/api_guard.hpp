// Every extern "C" entry point runs its body through api_call(), so no C++
// exception leaves the library: a refusal becomes its own code, allocation
// failures VLM_ERROR_NOMEMORY, anything else VLM_ERROR_ERROR. A refusal may
// carry a text of its own, the reason, which VLMexplainerror gives for that
// code until the thread's next entry point call.
#pragma once
#include <new>
#include <string>
#include <utility>

#include "velmor.h"

namespace velmor {

// Thrown by validation code anywhere below an entry point to refuse the call
// with `code`. Entry points validate before they change anything, so a refusal
// never leaves a half-made change behind.
struct Refusal {
  int code;
  std::string text;  // the whole explanation; empty: the code's own
};

[[noreturn]] inline void refuse(int code) { throw Refusal{code, std::string()}; }
// Refuses with `code` and `text`, the whole explanation (the code's own text,
// then why: "Unable to read file: ...").
[[noreturn]] inline void refuse(int code, std::string text) { throw Refusal{code, std::move(text)}; }

// The refusal that ended the calling thread's last entry point call, when it
// carried a text; cleared as every entry point call starts.
struct RefusalText {
  int code = VLM_OKAY;
  std::string text;
};
inline thread_local RefusalText last_refusal;

// A reason composed as the call runs (a size, a count), for the code the
// call is to return: VLMexplainerror gives it as a refusal's text.
inline void give_reason(int code, std::string text) { last_refusal = {code, std::move(text)}; }

template <class F>
int api_call(F&& body) noexcept {
  RefusalText& last = last_refusal;
  last.code = VLM_OKAY;
  last.text.clear();
  try {
    return body();
  } catch (Refusal& r) {
    if (!r.text.empty()) {
      last.code = r.code;
      last.text.swap(r.text);
    }
    return r.code;
  } catch (const std::bad_alloc&) {
    return VLM_ERROR_NOMEMORY;
  } catch (...) {
    return VLM_ERROR_ERROR;
  }
}

}  // namespace velmor
