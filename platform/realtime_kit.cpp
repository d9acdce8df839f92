// The RealtimeKit client over GIO. The service grants real-time scheduling only to processes
// whose RLIMIT_RTTIME is set no higher than its RTTimeUSecMax, so a thread that spins in
// real-time cannot lock up the desktop; the limit is lowered before asking.
#include "platform/realtime_kit.h"

#include <sys/resource.h>

#include <algorithm>
#include <optional>

#include "platform/dbus_bus.h"

namespace qv {
namespace {

constexpr const char* kService = "org.freedesktop.RealtimeKit1";
constexpr const char* kObject = "/org/freedesktop/RealtimeKit1";

// One integer property of the service, or none when the service (or the property) is not there.
std::optional<int64_t> integer_property(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kService, kObject, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kService, name),
      G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kDbusCallTimeoutMs, nullptr, nullptr);
  if (!reply) return std::nullopt;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  std::optional<int64_t> out;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) out = g_variant_get_int32(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) out = g_variant_get_int64(value);
  g_variant_unref(value);
  return out;
}

struct Limits {
  int64_t rttime_usec_max;
  int max_realtime_priority;
  int min_nice_level;
};

std::optional<Limits> service_limits(GDBusConnection* bus) {
  const auto rttime = integer_property(bus, "RTTimeUSecMax");
  const auto priority = integer_property(bus, "MaxRealtimePriority");
  const auto nice = integer_property(bus, "MinNiceLevel");
  if (!rttime || !priority || !nice || *rttime <= 0) return std::nullopt;
  return Limits{*rttime, static_cast<int>(*priority), static_cast<int>(*nice)};
}

// Lowers RLIMIT_RTTIME (soft and hard) to at most `usec_max`; a limit already that low stays.
bool limit_rttime(int64_t usec_max) {
  rlimit now{};
  if (::getrlimit(RLIMIT_RTTIME, &now) != 0) return false;
  const rlim_t wanted = std::min<rlim_t>(static_cast<rlim_t>(usec_max), now.rlim_max);
  if (now.rlim_cur <= wanted && now.rlim_max <= wanted) return true;
  const rlimit lowered{wanted, wanted};
  return ::setrlimit(RLIMIT_RTTIME, &lowered) == 0;
}

bool call(GDBusConnection* bus, const char* method, GVariant* args) {
  GVariant* reply = g_dbus_connection_call_sync(bus, kService, kObject, kService, method, args, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, kDbusCallTimeoutMs, nullptr, nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

}  // namespace

RealtimeKitGrant realtime_kit_raise_thread(pid_t thread_id, int priority, int nice) {
  GDBusConnection* bus = connect_bus(system_bus_address());
  if (!bus) return {};
  RealtimeKitGrant grant;
  if (const std::optional<Limits> limits = service_limits(bus)) {
    const auto id = static_cast<guint64>(thread_id);
    const int rt_priority = std::clamp(priority, 1, std::max(limits->max_realtime_priority, 1));
    const int nice_level = std::max(nice, limits->min_nice_level);
    if (limit_rttime(limits->rttime_usec_max) &&
        call(bus, "MakeThreadRealtime", g_variant_new("(tu)", id, static_cast<guint32>(rt_priority)))) {
      grant = {RealtimeKitGrant::Kind::Realtime, rt_priority};
    } else if (call(bus, "MakeThreadHighPriority", g_variant_new("(ti)", id, static_cast<gint32>(nice_level)))) {
      grant = {RealtimeKitGrant::Kind::HighPriority, nice_level};
    }
  }
  close_bus(bus);
  return grant;
}

}  // namespace qv
