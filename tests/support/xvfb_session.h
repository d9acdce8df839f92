// A private Xvfb display for the desktop tests, and the quorvane executable started on it with a
// data folder of its own. The tests look at windows from outside, as a window manager and a user
// would, through Xlib; screenshots are taken with ImageMagick's import. Test thread only.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

// Last: Xlib's macros (None, Bool, Status…) would break headers included after it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qv::test {

inline constexpr const char* kMainWindowTitle = "Quorvane Pro x64 v1.0.6 — DJ, Stems 2.0 & Video Workstation";

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The longest a window, a page's first paint or a reaction to the window manager may take. On a
// machine whose cores are all busy, WebKit's first paint alone has taken over 20 s; a wait that
// is met still ends at once.
inline constexpr std::chrono::seconds kScreenWait{60};

// Whether an X pixel (0xRRGGBB) is within `tolerance` of (r, g, b) in each channel.
inline bool near_colour(unsigned long pixel, int r, int g, int b, int tolerance) {
  const int pr = static_cast<int>((pixel >> 16) & 0xFF), pg = static_cast<int>((pixel >> 8) & 0xFF),
            pb = static_cast<int>(pixel & 0xFF);
  return std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance && std::abs(pb - b) <= tolerance;
}

inline bool wait_until(std::chrono::milliseconds limit, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

class XvfbSession {
 public:
  // Starts Xvfb on a free display number and connects to it; ok() says whether it worked.
  explicit XvfbSession(const std::filesystem::path& work_dir) : dir_(work_dir) {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) {
      std::cerr << "Xvfb is missing: run scripts/install-deps\n";
      return;
    }
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return;
    spawn(xvfb_,
          {"/usr/bin/Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", "1600x1000x24", "-nolisten",
           "tcp"},
          ChildOptions{{}, dir_ / "xvfb.log", dir_ / "xvfb.log", 0, pipe_fds[1]});
    ::close(pipe_fds[1]);
    std::string number;
    char c = 0;
    while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipe_fds[0]);
    if (number.empty()) return;
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (display_) XSetErrorHandler(ignore_x_error);
  }
  ~XvfbSession() {
    program_.end();
    if (display_) XCloseDisplay(display_);
    xvfb_.end();
  }
  XvfbSession(const XvfbSession&) = delete;
  XvfbSession& operator=(const XvfbSession&) = delete;

  bool ok() const { return display_ != nullptr; }
  Display* display() const { return display_; }
  const std::string& name() const { return name_; }

  // Starts quorvane on this display with everything it keeps under the work folder: the data
  // folder is <work>/localappdata/Quorvane. `extra_env` adds NAME=value entries.
  Child& start_program(const std::vector<std::string>& extra_env = {}) {
    const std::filesystem::path runtime = dir_ / "runtime";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::vector<std::string> env{"DISPLAY=" + name_,
                                 "LOCALAPPDATA=" + (dir_ / "localappdata").string(),
                                 "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                 "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
                                 "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                                 "XDG_RUNTIME_DIR=" + runtime.string(),
                                 "QUORVANE_PORT=0"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    spawn(program_, {QV_QUORVANE_EXE}, ChildOptions{env, log_path(), log_path()});
    return program_;
  }
  Child& program() { return program_; }
  std::filesystem::path log_path() const { return dir_ / "quorvane.log"; }
  std::string program_log() const { return read_text_file(log_path()); }

  // The top-level window with this title (_NET_WM_NAME), or 0.
  Window find_window(const std::string& title) const {
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        if (title_of(children[i]) == title) found = children[i];
      }
      if (children) XFree(children);
    }
    return found;
  }

  std::string title_of(Window window) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    std::string title;
    if (XGetWindowProperty(display_, window, name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      title.assign(reinterpret_cast<char*>(data), count);
    }
    if (data) XFree(data);
    return title;
  }

  bool viewable(Window window) const {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
  }

  // Whether the window shows about (r, g, b) at (x, y): each channel within 24 of it.
  bool shows(Window window, int x, int y, int r, int g, int b) const {
    if (!viewable(window)) return false;
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const bool matches = near_colour(XGetPixel(image, 0, 0), r, g, b, 24);
    XDestroyImage(image);
    return matches;
  }

  WindowSize size_of(Window window) const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    return {attributes.width, attributes.height};
  }

  // The minimum size the window announces to a window manager, once it has announced one.
  std::optional<WindowSize> min_size(Window window, std::chrono::milliseconds limit) const {
    XSizeHints hints{};
    const bool announced = wait_until(limit, [&] {
      long supplied = 0;
      return XGetWMNormalHints(display_, window, &hints, &supplied) && (hints.flags & PMinSize);
    });
    if (!announced) return std::nullopt;
    return WindowSize{hints.min_width, hints.min_height};
  }

  // Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
  void ask_to_close(Window window) const {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &close);
    XFlush(display_);
  }

  // Writes a PNG of the window to QV_ARTIFACT_DIR/<file_name> and prints its path; whether it worked.
  bool screenshot(Window window, const std::string& file_name) const {
    const std::filesystem::path shot = std::filesystem::path(QV_ARTIFACT_DIR) / file_name;
    std::filesystem::create_directories(shot.parent_path());
    std::ostringstream window_id;
    window_id << "0x" << std::hex << window;
    Child import;
    spawn(import, {"/usr/bin/import", "-display", name_, "-window", window_id.str(), shot.string()},
          ChildOptions{{}, dir_ / "import.log", dir_ / "import.log"});
    if (!import.reap(std::chrono::seconds(20)) || !WIFEXITED(*import.status) || WEXITSTATUS(*import.status) != 0) {
      return false;
    }
    std::cout << "screenshot: " << shot.string() << std::endl;
    return std::filesystem::exists(shot);
  }

 private:
  // An X error (a window that changed under the test) fails the check that caused it, not the process.
  static int ignore_x_error(Display*, XErrorEvent*) { return 0; }

  std::filesystem::path dir_;
  Child xvfb_;
  Child program_;
  std::string name_;
  Display* display_ = nullptr;
};

}  // namespace qv::test
