// A fake inhibitor service on a private bus: the screen saver's Inhibit/UnInhibit and logind's
// Inhibit, which hands out one end of a pipe so the test sees when the lock is released.
#pragma once

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "private_bus.h"

namespace qv::test {

// Answers inhibit requests on a test's bus and keeps a record of them. GDBus hands each method
// call to on_call, which writes it down and then replies with a cookie or with the write end of a
// new pipe. The test reads the results through calls() and logind_locks_held(), and one mutex
// guards the state that both sides share.
class FakeInhibitor : public FakeBusService {
 public:
  explicit FakeInhibitor(const std::string& bus_address) {
    static const GDBusInterfaceVTable vtable{&FakeInhibitor::on_call, nullptr, nullptr, {}};
    start(bus_address, kXml,
          {{"/org/freedesktop/ScreenSaver", 0, "org.freedesktop.ScreenSaver"},
           {"/org/freedesktop/login1", 1, "org.freedesktop.login1"}},
          &vtable, this);
  }
  ~FakeInhibitor() {
    // Must come before the closes and before the members are destroyed: a call handled later would
    // still reach mutex_ and lock_ends_ through the raw `this` given to start().
    stop();
    for (int fd : lock_ends_) ::close(fd);
  }

  // "Inhibit(who,why)", "UnInhibit(cookie)" and "login1.Inhibit(what,who,why,mode)", in order.
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // How many logind locks handed out are still held by their receiver.
  int logind_locks_held() {
    std::lock_guard lock(mutex_);
    int held = 0;
    // Read ends stay in the list after a release, so each query polls them afresh, without
    // waiting. The fake writes nothing to the pipes. With two locks handed out and one of them
    // closed, the closed one reports POLLHUP and the answer is 1.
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
      // Incremented before it is sent, so the first caller gets 1 and the second 2; a later
      // "UnInhibit(2)" can be matched to its request.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++self->next_cookie_));
    } else if (iface == "org.freedesktop.ScreenSaver") {
      guint32 cookie = 0;
      g_variant_get(params, "(u)", &cookie);
      self->calls_.push_back("UnInhibit(" + std::to_string(cookie) + ")");
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      // The only method of kXml left for this branch is logind's Inhibit. It is recorded before
      // the pipe is made, so a request that fails below still shows in calls().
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
      // The list keeps its own duplicate of the write end, so ours has to be closed too, or the
      // lock would look held after the receiver let go. The reply's "h" is an index into this
      // list, not a descriptor number.
      const gint index = g_unix_fd_list_append(list, ends[1], nullptr);
      ::close(ends[1]);
      g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), list);
      g_object_unref(list);
    }
  }

  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<int> lock_ends_;
  guint32 next_cookie_ = 0;
};

}  // namespace qv::test
