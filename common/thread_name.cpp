// Linux thread naming: pthread_setname_np accepts 16 bytes including the terminator.
#include "common/thread_name.h"

#include <pthread.h>

#include <array>
#include <system_error>
#include <utility>

namespace qv {
namespace {

struct ShortForm {
  std::string_view full_prefix;  // full name, or its prefix when the name ends in a number or id
  std::string_view short_prefix;
  bool keeps_suffix;  // the deck number survives; a model id does not fit
};

constexpr std::array<ShortForm, 14> kShortForms{{
    {"quorvane-audio-gc", "qv-audio-gc", false},
    {"quorvane-audio-watchdog", "qv-audio-wdog", false},
    {"quorvane-headless-audio", "qv-headless", false},
    {"quorvane-telemetry-emitter", "qv-telemetry", false},
    {"quorvane-startup-init", "qv-startup", false},
    {"quorvane-stem-deck-", "qv-stem-deck-", true},
    {"quorvane-model-dl-", "qv-model-dl", false},
    {"quorvane-bg-import-analysis", "qv-bg-import", false},
    {"quorvane-bg-playlist-analysis", "qv-bg-playlist", false},
    {"quorvane-recorder", "qv-recorder", false},
    {"quorvane-bridge-parse", "qv-bridge-parse", false},
    {"quorvane-signals", "qv-signals", false},
    {"quorvane-starter-pack-", "qv-starter-", true},
    {"quorvane-jack-probe", "qv-jack-probe", false},
}};

constexpr size_t kMaxOsName = 15;

thread_local std::string t_full_name;

}  // namespace

std::string short_thread_name(std::string_view full_name) {
  for (const ShortForm& form : kShortForms) {
    const bool prefix_only = form.full_prefix.back() == '-';
    if (prefix_only ? full_name.starts_with(form.full_prefix) : full_name == form.full_prefix) {
      std::string out(form.short_prefix);
      if (form.keeps_suffix) out += full_name.substr(form.full_prefix.size());
      return out.substr(0, kMaxOsName);
    }
  }
  return std::string(full_name.substr(0, kMaxOsName));
}

void name_current_thread(std::string_view full_name) {
  t_full_name = std::string(full_name);
  pthread_setname_np(pthread_self(), short_thread_name(full_name).c_str());
}

const std::string& current_thread_name() { return t_full_name; }

bool start_named_thread(std::thread& out, std::string full_name, std::function<void()> body) {
  try {
    const std::string os_name = short_thread_name(full_name);
    out = std::thread([name = std::move(full_name), body = std::move(body)] {
      name_current_thread(name);
      body();
    });
    // Named from this side too, so the thread carries its name as soon as this returns: whoever
    // looks for it by name (a watchdog, a test waiting for it to end) cannot miss it while it starts.
    // A thread that already ended is not an error.
    pthread_setname_np(out.native_handle(), os_name.c_str());
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace qv
