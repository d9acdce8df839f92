// Desktop smoke test: the real quorvane executable on a private Xvfb display. The test drives
// and inspects the window from outside, as a window manager would, through Xlib; the screenshot
// is taken with ImageMagick's import. Test thread only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

// Last: Xlib's macros (None, Bool, Status…) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kTitle = "Quorvane Pro x64 v1.0.6 — DJ, Stems 2.0 & Video Workstation";

// A child process started with fork/exec and ended by its own id.
struct Child {
  pid_t pid = -1;
  // Exit status once it ended, from reap().
  std::optional<int> status;

  bool reap(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!status && std::chrono::steady_clock::now() < deadline) {
      int raw = 0;
      if (waitpid(pid, &raw, WNOHANG) == pid) status = raw;
      else std::this_thread::sleep_for(20ms);
    }
    return status.has_value();
  }
  void end() {
    if (pid <= 0 || status) return;
    kill(pid, SIGTERM);
    if (!reap(3000ms)) {
      kill(pid, SIGKILL);
      reap(3000ms);
    }
  }
};

Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, int keep_fd,
            const fs::path& output) {
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    // The child ends with the test even when the test process dies without its TearDown.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    for (const std::string& assignment : extra_env) putenv(const_cast<char*>(assignment.c_str()));
    if (!output.empty()) {
      const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
    }
    for (int fd = 3; fd < 256; ++fd) {
      if (fd != keep_fd) close(fd);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  return child;
}

bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

std::string utf8_title(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  std::string title;
  if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) XFree(data);
  return title;
}

struct Size {
  int width = 0;
  int height = 0;
  bool operator==(const Size&) const = default;
};

bool viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// An X error (a window that changed under the test) fails the check that caused it, not the process.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

Size size_of(Display* display, Window window) {
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  return {attributes.width, attributes.height};
}

// Share of the window's pixels near each colour of the boot screen.
struct BootScreenPixels {
  double background = 0;  // #0F0F23
  long cyan = 0;          // #00E5FF: the heading and the start of the bar
};

BootScreenPixels sample(Display* display, Window window) {
  if (!viewable(display, window)) return {};
  const Size size = size_of(display, window);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(size.width),
                            static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
  BootScreenPixels pixels;
  if (!image) return pixels;
  const auto near = [](unsigned long pixel, int r, int g, int b) {
    const int pr = static_cast<int>((pixel >> 16) & 0xFF), pg = static_cast<int>((pixel >> 8) & 0xFF),
              pb = static_cast<int>(pixel & 0xFF);
    return std::abs(pr - r) <= 24 && std::abs(pg - g) <= 24 && std::abs(pb - b) <= 24;
  };
  long background = 0, total = 0;
  for (int y = 0; y < size.height; y += 2) {
    for (int x = 0; x < size.width; x += 2) {
      const unsigned long pixel = XGetPixel(image, x, y);
      ++total;
      if (near(pixel, 0x0F, 0x0F, 0x23)) ++background;
      if (near(pixel, 0x00, 0xE5, 0xFF)) ++pixels.cyan;
    }
  }
  XDestroyImage(image);
  pixels.background = total ? static_cast<double>(background) / static_cast<double>(total) : 0;
  return pixels;
}

class DesktopSmoke : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb")) << "Xvfb is missing: run scripts/install-deps";
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    xvfb_ = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", "1600x1000x24",
                   "-nolisten", "tcp"},
                  {}, pipe_fds[1], dir_.path() / "xvfb.log");
    close(pipe_fds[1]);
    std::string number;
    char c = 0;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipe_fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_name_ = ":" + number;
    display_ = XOpenDisplay(display_name_.c_str());
    ASSERT_NE(display_, nullptr);
    XSetErrorHandler(ignore_x_error);

    const fs::path home = dir_.path();
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    program_ = spawn({QV_QUORVANE_EXE},
                     {"DISPLAY=" + display_name_, "LOCALAPPDATA=" + (home / "localappdata").string(),
                      "XDG_DATA_HOME=" + (home / "data").string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
                      "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                      "QUORVANE_PORT=0"},
                     -1, home / "quorvane.log");
  }

  void TearDown() override {
    program_.end();
    if (display_) XCloseDisplay(display_);
    xvfb_.end();
    if (HasFailure()) {
      std::ifstream log(dir_.path() / "quorvane.log");
      std::cerr << "quorvane's output:\n" << log.rdbuf() << '\n';
    }
  }

  // The top-level window that carries the main window's title, or 0.
  Window find_main_window() {
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        if (utf8_title(display_, children[i]) == kTitle) found = children[i];
      }
      if (children) XFree(children);
    }
    return found;
  }

  test::TempDir dir_;
  Child xvfb_;
  Child program_;
  std::string display_name_;
  Display* display_ = nullptr;
};

TEST_F(DesktopSmoke, MainWindowHasItsTitleSizeAndMinimumShowsTheBootScreenAndClosesTheProgram) {
  Window window = 0;
  ASSERT_TRUE(wait_until(20s, [&] { return (window = find_main_window()) != 0 && viewable(display_, window); }))
      << "no window titled " << kTitle << " on the screen";
  EXPECT_EQ(utf8_title(display_, window), kTitle);
  EXPECT_TRUE(wait_until(5s, [&] { return size_of(display_, window) == Size{1200, 740}; }));

  // The minimum size the window announces to a window manager.
  XSizeHints hints{};
  const bool announced = wait_until(5s, [&] {
    long supplied = 0;
    return XGetWMNormalHints(display_, window, &hints, &supplied) && (hints.flags & PMinSize);
  });
  EXPECT_TRUE(announced);
  EXPECT_EQ((Size{hints.min_width, hints.min_height}), (Size{960, 600}));

  // The page from the bridge: the dark boot screen with its cyan heading and bar.
  BootScreenPixels pixels;
  EXPECT_TRUE(wait_until(20s, [&] {
    pixels = sample(display_, window);
    return pixels.background > 0.8 && pixels.cyan > 40;
  })) << "background share " << pixels.background << ", cyan pixels " << pixels.cyan;
  const fs::path shot = fs::path(QV_ARTIFACT_DIR) / "desktop-main-window.png";
  fs::create_directories(shot.parent_path());
  std::ostringstream window_id;
  window_id << "0x" << std::hex << window;
  Child import = spawn({"/usr/bin/import", "-display", display_name_, "-window", window_id.str(), shot.string()}, {},
                       -1, dir_.path() / "import.log");
  ASSERT_TRUE(import.reap(20000ms));
  EXPECT_EQ(*import.status, 0);
  EXPECT_TRUE(fs::exists(shot));
  std::cout << "screenshot of the main window: " << shot.string() << std::endl;

  // Shrinking from outside, as a user dragging the border would: the window holds its minimum.
  XResizeWindow(display_, window, 400, 300);
  XSync(display_, False);
  EXPECT_TRUE(wait_until(5s, [&] { return size_of(display_, window) == Size{960, 600}; }))
      << size_of(display_, window).width << "x" << size_of(display_, window).height;
  std::this_thread::sleep_for(300ms);
  const Size settled = size_of(display_, window);
  EXPECT_GE(settled.width, 960);
  EXPECT_GE(settled.height, 600);

  // Closing the last window ends the process, normally.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &close);
  XFlush(display_);
  ASSERT_TRUE(program_.reap(10000ms)) << "the program did not end with its last window";
  EXPECT_TRUE(WIFEXITED(*program_.status));
  EXPECT_EQ(WEXITSTATUS(*program_.status), 0);
}

}  // namespace
}  // namespace qv
