#include "app/param_watch.h"

#include <bit>
#include <chrono>
#include <thread>

#include "common/thread_name.h"

namespace qv {

bool ParamWatch::changed(const ParamBlock& block) {
  bool any = false;
  for (size_t i = 0; i < kParamBlockSize; ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(block.get(i));
    if (bits == seen_[i]) continue;
    seen_[i] = bits;
    any = true;
  }
  return any;
}

bool start_param_watch(const AppHandle& app, std::shared_ptr<const ParamBlock> params) {
  std::thread thread;
  const bool started = start_named_thread(thread, "quorvane-param-watch", [app, params] {
    // A quarter second: a fader moved elsewhere shows on every page well within a second, and a
    // fader moving all the time costs a page no more than four reads a second.
    constexpr auto kPeriod = std::chrono::milliseconds(250);
    ParamWatch watch(*params);
    for (;;) {
      std::this_thread::sleep_for(kPeriod);
      if (watch.changed(*params)) app.emit(kParamsChangedEvent, "null");
    }
  });
  if (started) thread.detach();
  return started;
}

}  // namespace qv
