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

struct Limits {
  int64_t rttime_usec_max;
  int max_realtime_priority;
  int min_nice_level;
};

// One integer of the service's property dictionary; its type varies between service versions.
std::optional<int64_t> integer_in(GVariant* properties, const char* name) {
  GVariant* value = g_variant_lookup_value(properties, name, nullptr);
  if (!value) return std::nullopt;
  std::optional<int64_t> out;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) out = g_variant_get_int32(value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) out = g_variant_get_int64(value);
  g_variant_unref(value);
  return out;
}

// The service's limits in one round trip, or none when the service (or a limit) is not there.
std::optional<Limits> service_limits(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kService, kObject, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", kService),
      G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kDbusCallTimeoutMs, nullptr, nullptr);
  if (!reply) return std::nullopt;
  GVariant* properties = g_variant_get_child_value(reply, 0);
  const auto rttime = integer_in(properties, "RTTimeUSecMax");
  const auto priority = integer_in(properties, "MaxRealtimePriority");
  const auto nice = integer_in(properties, "MinNiceLevel");
  g_variant_unref(properties);
  g_variant_unref(reply);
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
