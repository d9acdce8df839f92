// A fake RealtimeKit (org.freedesktop.RealtimeKit1) on a private bus: its three limits as
// properties, and MakeThreadRealtime / MakeThreadHighPriority recorded with the caller's
// RLIMIT_RTTIME at the moment of the call (the fake runs in the test's own process). It grants
// nothing for real; it can refuse real-time to show the fallback.
#pragma once

#include <sys/resource.h>

#include <mutex>
#include <string>
#include <vector>

#include "private_bus.h"

namespace qv::test {

// Stands in for the service that raises thread priorities, noting what was asked instead of doing
// it. GDBus sends property reads to on_get, which answers from the constants, and method calls to
// on_call, which records a line and then accepts or refuses. The test fetches the lines through
// calls(), under the mutex that on_call also takes.
class FakeRealtimeKit : public FakeBusService {
 public:
  static constexpr int64_t kRttimeUsecMax = 200000;
  static constexpr int32_t kMaxRealtimePriority = 8;  // below the render's 10: the client must ask within it
  static constexpr int32_t kMinNiceLevel = -15;

  FakeRealtimeKit(const std::string& bus_address, bool refuse_realtime) : refuse_realtime_(refuse_realtime) {
    static const GDBusInterfaceVTable vtable{&FakeRealtimeKit::on_call, &FakeRealtimeKit::on_get, nullptr, {}};
    start(bus_address, kXml, {{"/org/freedesktop/RealtimeKit1", 0, "org.freedesktop.RealtimeKit1"}}, &vtable, this);
  }
  // Stopping cannot wait for the base's destructor: by then mutex_ and calls_ are gone, and a late
  // call would still use them.
  ~FakeRealtimeKit() { stop(); }

  // "MakeThreadRealtime(thread,priority) rttime=soft/hard" or "MakeThreadHighPriority(thread,nice)
  // rttime=soft/hard", in order.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static constexpr const char* kXml =
      "<node><interface name='org.freedesktop.RealtimeKit1'>"
      "<method name='MakeThreadRealtime'><arg type='t' direction='in'/><arg type='u' direction='in'/></method>"
      "<method name='MakeThreadHighPriority'><arg type='t' direction='in'/><arg type='i' direction='in'/></method>"
      "<property name='RTTimeUSecMax' type='x' access='read'/>"
      "<property name='MaxRealtimePriority' type='i' access='read'/>"
      "<property name='MinNiceLevel' type='i' access='read'/>"
      "</interface></node>";

  static std::string rttime_now() {
    rlimit limit{};
    ::getrlimit(RLIMIT_RTTIME, &limit);
    // No limit is spelled out, since RLIM_INFINITY would otherwise print as a huge number: a soft
    // limit of 200000 without a hard one reads "200000/unlimited".
    auto text = [](rlim_t v) { return v == RLIM_INFINITY ? std::string("unlimited") : std::to_string(v); };
    return text(limit.rlim_cur) + "/" + text(limit.rlim_max);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakeRealtimeKit*>(self_ptr);
    std::lock_guard lock(self->mutex_);
    const bool realtime = std::string(method) == "MakeThreadRealtime";
    guint64 thread = 0;
    std::string level;
    if (realtime) {
      guint32 priority = 0;
      // The variables must have the exact widths of the format, as g_variant_get writes through
      // their addresses: "t" is 64 bits, "u" and "i" are 32. The nice level is read as signed, so
      // -15 is recorded as "-15".
      g_variant_get(params, "(tu)", &thread, &priority);
      level = std::to_string(priority);
    } else {
      gint32 nice = 0;
      g_variant_get(params, "(ti)", &thread, &nice);
      level = std::to_string(nice);
    }
    // Recorded before the refusal below, so a client that is refused and falls back leaves both
    // attempts in calls(), in order. The limit is read here, while the caller's request is still
    // unanswered.
    self->calls_.push_back(std::string(method) + "(" + std::to_string(thread) + "," + level + ") rttime=" + rttime_now());
    // Only real-time can be refused; a high-priority request succeeds whatever the flag says.
    if (realtime && self->refuse_realtime_) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied", "refused");
      return;
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                          gpointer) {
    const std::string property = name;
    if (property == "RTTimeUSecMax") return g_variant_new_int64(kRttimeUsecMax);
    if (property == "MaxRealtimePriority") return g_variant_new_int32(kMaxRealtimePriority);
    // What remains is MinNiceLevel, the third and last property in kXml. Each value's type has to
    // match its declaration there, "x" for int64 and "i" for int32.
    return g_variant_new_int32(kMinNiceLevel);
  }

  const bool refuse_realtime_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

}  // namespace qv::test
