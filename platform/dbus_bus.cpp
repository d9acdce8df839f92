// Bus addresses and private connections over GIO. Every step of a connection is bounded in
// time: a socket that takes the connection and never answers must not hold the thread that
// asked (the watchdog asks RealtimeKit for the render thread) for ever.
#include "platform/dbus_bus.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace qv {
namespace {

bool is_socket(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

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

namespace {

// Cancels `cancellable` unless disarmed within the call timeout. Any thread.
class CancelAfterTimeout {
 public:
  explicit CancelAfterTimeout(GCancellable* cancellable)
      : thread_([this, cancellable] {
          std::unique_lock lock(mutex_);
          if (!disarmed_.wait_for(lock, std::chrono::milliseconds(kDbusCallTimeoutMs), [this] { return done_; })) {
            g_cancellable_cancel(cancellable);
          }
        }) {}
  ~CancelAfterTimeout() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    disarmed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable disarmed_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

GDBusConnection* connect_bus(const std::optional<std::string>& address) {
  if (!address) return nullptr;
  GError* error = nullptr;
  // Connection and authentication, cancelled once the timeout passes. The bus's Hello is sent
  // here rather than by GIO, whose own Hello waits 25 s and cannot be cancelled.
  GCancellable* cancellable = g_cancellable_new();
  GDBusConnection* bus = nullptr;
  {
    CancelAfterTimeout timeout(cancellable);
    bus = g_dbus_connection_new_for_address_sync(address->c_str(), G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT,
                                                 nullptr, cancellable, &error);
  }
  g_object_unref(cancellable);
  if (error) g_clear_error(&error);
  if (!bus) return nullptr;
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  GVariant* hello = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "Hello", nullptr, G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, kDbusCallTimeoutMs, nullptr, &error);
  if (!hello) {
    if (error) g_error_free(error);
    close_bus(bus);
    return nullptr;
  }
  g_variant_unref(hello);
  return bus;
}

void close_bus(GDBusConnection* bus) {
  if (!bus) return;
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

}  // namespace qv
