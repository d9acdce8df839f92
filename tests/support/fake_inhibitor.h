// A private D-Bus session bus (dbus-daemon started by the test) with a fake inhibitor service
// on it: the screen saver's Inhibit/UnInhibit and logind's Inhibit, which hands out one end of
// a pipe so the test sees when the lock is released. The service runs its own GLib main loop
// on a thread of the test; the test thread reads what it recorded.
#pragma once

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "pulse_server.h"
#include "temp_dir.h"

namespace qv::test {

class PrivateSessionBus {
 public:
  static bool available() { return command_on_path("dbus-daemon"); }

  PrivateSessionBus() {
    const std::filesystem::path out = dir_.path() / "address";
    spawn(daemon_, {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
          ChildOptions{{}, out, dir_.path() / "stderr", 0});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = read_text_file(out);
      if (const size_t end = text.find('\n'); end != std::string::npos) {
        address_ = text.substr(0, end);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  const std::string& address() const { return address_; }
  bool started() const { return !address_.empty(); }

 private:
  TempDir dir_;
  Child daemon_;
  std::string address_;
};

// Points the program's keep-awake at `address` for both buses (empty: a bus that is not there),
// and restores the environment afterwards.
class BusEnvironment {
 public:
  explicit BusEnvironment(const std::string& address) {
    const std::string target = address.empty() ? "unix:path=/nonexistent/quorvane-test-bus" : address;
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"}) {
      const char* old = std::getenv(name);
      saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      ::setenv(name, target.c_str(), 1);
    }
  }
  ~BusEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class FakeInhibitor {
 public:
  explicit FakeInhibitor(const std::string& bus_address) {
    std::promise<bool> ready;
    std::future<bool> registered = ready.get_future();
    thread_ = std::thread([this, bus_address, &ready] { run(bus_address, ready); });
    ok_ = registered.wait_for(std::chrono::seconds(10)) == std::future_status::ready && registered.get();
  }
  ~FakeInhibitor() {
    // Queued on the service's own context, so a quit before its loop runs is not lost.
    if (ok_) {
      g_main_context_invoke(
          context_,
          [](gpointer loop) {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
          },
          loop_);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : lock_ends_) ::close(fd);
  }

  bool started() const { return ok_; }

  // "Inhibit(who,why)", "UnInhibit(cookie)" and "login1.Inhibit(what,who,why,mode)", in order.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // How many logind locks handed out are still held by their receiver.
  int logind_locks_held() {
    std::lock_guard lock(mutex_);
    int held = 0;
    for (int fd : lock_ends_) {
      pollfd p{fd, POLLIN, 0};
      // The writer's end closing shows as hang-up on the reading end we kept.
      if (::poll(&p, 1, 0) == 0 || !(p.revents & POLLHUP)) ++held;
    }
    return held;
  }

 private:
  static constexpr const char* kXml =
      "<node>"
      "<interface name='org.freedesktop.ScreenSaver'>"
      "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='u' direction='out'/></method>"
      "<method name='UnInhibit'><arg type='u' direction='in'/></method>"
      "</interface>"
      "<interface name='org.freedesktop.login1.Manager'>"
      "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='h' direction='out'/></method>"
      "</interface>"
      "</node>";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self_ptr) {
    auto* self = static_cast<FakeInhibitor*>(self_ptr);
    std::lock_guard lock(self->mutex_);
    const std::string iface = interface;
    if (iface == "org.freedesktop.ScreenSaver" && std::string(method) == "Inhibit") {
      const gchar *who = nullptr, *why = nullptr;
      g_variant_get(params, "(&s&s)", &who, &why);
      self->calls_.push_back(std::string("Inhibit(") + who + "," + why + ")");
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++self->next_cookie_));
    } else if (iface == "org.freedesktop.ScreenSaver") {
      guint32 cookie = 0;
      g_variant_get(params, "(u)", &cookie);
      self->calls_.push_back("UnInhibit(" + std::to_string(cookie) + ")");
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      const gchar *what = nullptr, *who = nullptr, *why = nullptr, *mode = nullptr;
      g_variant_get(params, "(&s&s&s&s)", &what, &who, &why, &mode);
      self->calls_.push_back(std::string("login1.Inhibit(") + what + "," + who + "," + why + "," + mode + ")");
      int ends[2];
      if (::pipe(ends) != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.test.Failed", "pipe");
        return;
      }
      self->lock_ends_.push_back(ends[0]);
      GUnixFDList* list = g_unix_fd_list_new();
      const gint index = g_unix_fd_list_append(list, ends[1], nullptr);
      ::close(ends[1]);
      g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), list);
      g_object_unref(list);
    }
  }

  bool own(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;
  }

  void run(const std::string& address, std::promise<bool>& ready) {
    GMainContext* context = g_main_context_new();
    context_ = context;
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    bool ok = bus != nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable{&FakeInhibitor::on_call, nullptr, nullptr, {}};
    std::vector<guint> objects;
    if (ok) {
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      objects.push_back(g_dbus_connection_register_object(bus, "/org/freedesktop/ScreenSaver", node->interfaces[0],
                                                          &vtable, this, nullptr, nullptr));
      objects.push_back(g_dbus_connection_register_object(bus, "/org/freedesktop/login1", node->interfaces[1], &vtable,
                                                          this, nullptr, nullptr));
      ok = objects[0] != 0 && objects[1] != 0 && own(bus, "org.freedesktop.ScreenSaver") &&
           own(bus, "org.freedesktop.login1");
    }
    ready.set_value(ok);
    if (ok) g_main_loop_run(loop_);
    for (guint id : objects) {
      if (id) g_dbus_connection_unregister_object(bus, id);
    }
    g_dbus_node_info_unref(node);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
    g_main_loop_unref(loop_);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool ok_ = false;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<int> lock_ends_;
  guint32 next_cookie_ = 0;
};

}  // namespace qv::test
