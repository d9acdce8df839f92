// A bus socket that takes the connection and never answers: each platform call that uses the
// bus gives up after its timeout instead of holding its thread (the watchdog's, for real-time
// priority) for ever. Test thread and one worker per call.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "platform/dbus_bus.h"
#include "platform/keep_awake.h"
#include "platform/realtime_kit.h"
#include "private_bus.h"
#include "temp_dir.h"

namespace qv {
namespace {

// A listening socket that is never accepted from: the kernel completes each connection, and
// no byte ever comes back.
class SilentSocket {
 public:
  explicit SilentSocket(const std::filesystem::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 16) == 0;
  }
  ~SilentSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool listening() const { return listening_; }
  std::string address() const { return "unix:path=" + path_.string(); }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool listening_ = false;
};

// Runs `call` on a thread of its own; whether it returned within a generous ceiling.
template <class F>
bool returns(F call) {
  auto done = std::async(std::launch::async, std::move(call));
  return done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

TEST(DbusBus, ASocketThatNeverAnswersIsGivenUpOn) {
  test::TempDir dir;
  SilentSocket silent(dir.path() / "bus");
  ASSERT_TRUE(silent.listening());
  test::BusEnvironment env(silent.address());

  GDBusConnection* bus = reinterpret_cast<GDBusConnection*>(1);
  ASSERT_TRUE(returns([&] { bus = connect_bus(system_bus_address()); }));
  EXPECT_EQ(bus, nullptr);

  RealtimeKitGrant grant{RealtimeKitGrant::Kind::Realtime, 1};
  ASSERT_TRUE(returns([&] { grant = realtime_kit_raise_thread(static_cast<pid_t>(::syscall(SYS_gettid)), 10, -10); }));
  EXPECT_EQ(grant.kind, RealtimeKitGrant::Kind::None);

  ASSERT_TRUE(returns([] { set_keep_awake(true); }));
  EXPECT_FALSE(keep_awake_held());
  set_keep_awake(false);
}

}  // namespace
}  // namespace qv
