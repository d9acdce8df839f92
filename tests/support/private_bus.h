// A private D-Bus bus (dbus-daemon started by the test) that the program is pointed at for both
// its session and its system bus, and a fake service on it run by its own GLib main loop on a
// thread of the test; the test thread reads what the service recorded.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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

// Points the program's D-Bus calls at `address` for both buses (empty: a bus that is not there),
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

// A service on the private bus: its objects answer from `vtable` with the derived fake as user
// data. The derived fake calls start() in its constructor and stop() in its destructor.
class FakeBusService {
 public:
  bool started() const { return ok_; }

 protected:
  // One object of the introspection XML's interface `interface_index`, under a bus name.
  struct Exported {
    const char* path;
    int interface_index;
    const char* bus_name;
  };

  void start(const std::string& address, const char* xml, std::vector<Exported> exported,
             const GDBusInterfaceVTable* vtable, void* user_data) {
    std::promise<bool> ready;
    std::future<bool> registered = ready.get_future();
    thread_ = std::thread([=, this, &ready] { run(address, xml, exported, vtable, user_data, ready); });
    ok_ = registered.wait_for(std::chrono::seconds(30)) == std::future_status::ready && registered.get();
  }

  void stop() {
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
  }

 private:
  static bool own(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == 1;
  }

  void run(const std::string& address, const char* xml, const std::vector<Exported>& exported,
           const GDBusInterfaceVTable* vtable, void* user_data, std::promise<bool>& ready) {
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
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    std::vector<guint> objects;
    if (ok) {
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      for (const Exported& e : exported) {
        const guint id = g_dbus_connection_register_object(bus, e.path, node->interfaces[e.interface_index], vtable,
                                                           user_data, nullptr, nullptr);
        objects.push_back(id);
        ok = ok && id != 0 && own(bus, e.bus_name);
      }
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
};

}  // namespace qv::test
