// Keep-awake over GIO D-Bus. The screen saver's inhibitor is a cookie tied to our connection,
// so that connection stays open while it is held; logind's is a file descriptor whose closing
// releases it. Bus addresses come from the environment or the usual sockets, never from an
// autolaunched bus.
#include "platform/keep_awake.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <mutex>

#include "platform/dbus_bus.h"

namespace qv {
namespace {

constexpr const char* kWho = "Quorvane";
constexpr const char* kWhy = "Booth lock is on";

struct Inhibitors {
  std::mutex mutex;
  GDBusConnection* screen_saver_bus = nullptr;  // holds the cookie's connection open
  uint32_t screen_saver_cookie = 0;
  int logind_fd = -1;
};

Inhibitors& inhibitors() {
  static Inhibitors* i = new Inhibitors;  // never destroyed: the process's end releases the inhibitors
  return *i;
}

void take_screen_saver(Inhibitors& in) {
  GDBusConnection* bus = connect_bus(session_bus_address());
  if (!bus) return;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit",
      g_variant_new("(ss)", kWho, kWhy), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kDbusCallTimeoutMs, nullptr, &error);
  if (!reply) {
    g_error_free(error);
    close_bus(bus);
    return;
  }
  g_variant_get(reply, "(u)", &in.screen_saver_cookie);
  g_variant_unref(reply);
  in.screen_saver_bus = bus;
}

void release_screen_saver(Inhibitors& in) {
  if (!in.screen_saver_bus) return;
  GVariant* reply = g_dbus_connection_call_sync(
      in.screen_saver_bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
      "UnInhibit", g_variant_new("(u)", in.screen_saver_cookie), nullptr, G_DBUS_CALL_FLAGS_NONE, kDbusCallTimeoutMs,
      nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  // Closing the connection releases the cookie as well where UnInhibit failed.
  close_bus(in.screen_saver_bus);
  in.screen_saver_bus = nullptr;
  in.screen_saver_cookie = 0;
}

void take_logind(Inhibitors& in) {
  GDBusConnection* bus = connect_bus(system_bus_address());
  if (!bus) return;
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "idle:sleep", kWho, kWhy, "block"), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
      kDbusCallTimeoutMs, nullptr, &fds, nullptr, nullptr);
  if (reply) {
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    // The lock lives in the descriptor, not in the connection: the connection may go.
    if (fds && index >= 0 && index < g_unix_fd_list_get_length(fds)) in.logind_fd = g_unix_fd_list_get(fds, index, nullptr);
  }
  if (fds) g_object_unref(fds);
  close_bus(bus);
}

void release_logind(Inhibitors& in) {
  if (in.logind_fd < 0) return;
  ::close(in.logind_fd);
  in.logind_fd = -1;
}

}  // namespace

void set_keep_awake(bool on) {
  Inhibitors& in = inhibitors();
  std::lock_guard lock(in.mutex);
  if (on) {
    if (!in.screen_saver_bus) take_screen_saver(in);
    if (in.logind_fd < 0) take_logind(in);
  } else {
    release_screen_saver(in);
    release_logind(in);
  }
}

bool keep_awake_held() {
  Inhibitors& in = inhibitors();
  std::lock_guard lock(in.mutex);
  return in.screen_saver_bus != nullptr || in.logind_fd >= 0;
}

}  // namespace qv
