// Keep-awake over GIO D-Bus. The screen saver's inhibitor is a cookie tied to our connection,
// so that connection stays open while it is held; logind's is a file descriptor whose closing
// releases it. Bus addresses come from the environment or the usual sockets, never from an
// autolaunched bus.
#include "platform/keep_awake.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

namespace qv {
namespace {

constexpr int kCallTimeoutMs = 2000;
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

bool is_socket(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

std::optional<std::string> session_bus_address() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    const std::string socket = std::string(run) + "/bus";
    if (is_socket(socket)) return "unix:path=" + socket;
  }
  return std::nullopt;
}

std::optional<std::string> system_bus_address() {
  if (const char* a = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); a && *a) return a;
  const std::string socket = "/run/dbus/system_bus_socket";
  if (is_socket(socket)) return "unix:path=" + socket;
  return std::nullopt;
}

// A private connection to the bus at `address`, or null.
GDBusConnection* connect(const std::optional<std::string>& address) {
  if (!address) return nullptr;
  GError* error = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error) g_error_free(error);
  if (bus) g_dbus_connection_set_exit_on_close(bus, FALSE);
  return bus;
}

void take_screen_saver(Inhibitors& in) {
  GDBusConnection* bus = connect(session_bus_address());
  if (!bus) return;
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit",
      g_variant_new("(ss)", kWho, kWhy), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  if (!reply) {
    g_error_free(error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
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
      "UnInhibit", g_variant_new("(u)", in.screen_saver_cookie), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
      nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  // Closing the connection releases the cookie as well where UnInhibit failed.
  g_dbus_connection_close_sync(in.screen_saver_bus, nullptr, nullptr);
  g_object_unref(in.screen_saver_bus);
  in.screen_saver_bus = nullptr;
  in.screen_saver_cookie = 0;
}

void take_logind(Inhibitors& in) {
  GDBusConnection* bus = connect(system_bus_address());
  if (!bus) return;
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
      bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
      g_variant_new("(ssss)", "idle:sleep", kWho, kWhy, "block"), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &fds, nullptr, nullptr);
  if (reply) {
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    // The lock lives in the descriptor, not in the connection: the connection may go.
    if (fds && index >= 0 && index < g_unix_fd_list_get_length(fds)) in.logind_fd = g_unix_fd_list_get(fds, index, nullptr);
  }
  if (fds) g_object_unref(fds);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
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
