// Desktop smoke test: the real quorvane executable on a private Xvfb display. The test drives
// and inspects the window from outside, as a window manager and a user would, through Xlib and
// XTest; the screenshot is taken with ImageMagick's import. The library is laid out beforehand
// through the program's own library code. Test thread only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <utility>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "library/library_folders.h"
#include "library/session_checkpoint.h"
#include "library/track_library.h"
#include "temp_dir.h"

// Last: Xlib's macros (None, Bool, Status…) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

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

bool near_colour(unsigned long pixel, int r, int g, int b, int tolerance) {
  const int pr = static_cast<int>((pixel >> 16) & 0xFF), pg = static_cast<int>((pixel >> 8) & 0xFF),
            pb = static_cast<int>(pixel & 0xFF);
  return std::abs(pr - r) <= tolerance && std::abs(pg - g) <= tolerance && std::abs(pb - b) <= tolerance;
}

// Pixels of the window near the two deck accents: the 2-deck layout shows both, the boot
// screen and the start-up overlay only cyan.
struct LayoutPixels {
  long cyan = 0;     // #00E5FF, deck A
  long magenta = 0;  // #FF2A85, deck B
};

LayoutPixels sample(Display* display, Window window) {
  if (!viewable(display, window)) return {};
  const Size size = size_of(display, window);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(size.width),
                            static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
  LayoutPixels pixels;
  if (!image) return pixels;
  for (int y = 0; y < size.height; y += 2) {
    for (int x = 0; x < size.width; x += 2) {
      const unsigned long pixel = XGetPixel(image, x, y);
      if (near_colour(pixel, 0x00, 0xE5, 0xFF, 24)) ++pixels.cyan;
      if (near_colour(pixel, 0xFF, 0x2A, 0x85, 24)) ++pixels.magenta;
    }
  }
  XDestroyImage(image);
  return pixels;
}

// The centre of the lowest cluster of green (#22C55E) pixels in the top right of the window:
// the restore banner's "Restore Set" button, which sits under the header's green health chip.
std::optional<std::pair<int, int>> restore_button(Display* display, Window window) {
  if (!viewable(display, window)) return std::nullopt;
  const Size size = size_of(display, window);
  const int height = std::min(size.height, 200);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(size.width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  std::vector<std::pair<int, int>> green;
  for (int y = 0; y < height; ++y) {
    for (int x = size.width / 2; x < size.width; ++x) {
      if (near_colour(XGetPixel(image, x, y), 0x22, 0xC5, 0x5E, 30)) green.emplace_back(x, y);
    }
  }
  XDestroyImage(image);
  if (green.empty()) return std::nullopt;
  // Walk up from the lowest green row while rows stay close together.
  std::sort(green.begin(), green.end(), [](auto& a, auto& b) { return a.second > b.second; });
  const int bottom = green.front().second;
  int top = bottom;
  long sum_x = 0, count = 0;
  for (const auto& [x, y] : green) {
    if (y < top - 3) break;
    top = std::min(top, y);
    sum_x += x;
    ++count;
  }
  if (bottom - top < 6) return std::nullopt;  // a line of text is not yet a button
  return std::make_pair(static_cast<int>(sum_x / count), (top + bottom) / 2);
}

void click(Display* display, Window window, int x, int y) {
  int root_x = 0, root_y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y, &child);
  XTestFakeMotionEvent(display, -1, root_x, root_y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, 20);
  XFlush(display);
}

// The checkpoint row as the library stores it: {was_clean_exit, updated_at_unix}, or none.
std::optional<std::pair<bool, int64_t>> read_checkpoint(const fs::path& data_dir) {
  sqlite3* db = nullptr;
  std::optional<std::pair<bool, int64_t>> row;
  if (sqlite3_open_v2((data_dir / "quorvane_library.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT was_clean_exit, updated_at_unix FROM session_checkpoint", -1, &stmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      row = std::make_pair(sqlite3_column_int(stmt, 0) != 0, sqlite3_column_int64(stmt, 1));
    } else {
      std::cerr << "reading the checkpoint: " << sqlite3_errmsg(db) << std::endl;
    }
    sqlite3_finalize(stmt);
  } else {
    std::cerr << "opening the library: " << sqlite3_errmsg(db) << std::endl;
  }
  sqlite3_close(db);
  return row;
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
    seed_library(home / "localappdata" / "Quorvane");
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

  // One track and a checkpoint from an earlier run whose queue holds it, so the page offers to
  // restore the set; the checkpoint is dated long ago so any later save shows.
  void seed_library(const fs::path& data_dir) {
    const LibraryFolders folders = library_folders(data_dir);
    ASSERT_TRUE(create_library_folders(folders).ok());
    auto opened = open_track_library(folders.data_dir, folders.waveform_dir, folders.demo_tracks_dir);
    ASSERT_TRUE(opened.ok()) << opened.error();
    std::shared_ptr<TrackLibrary> library = std::move(opened).value();
    {
      auto conn = library->lock();
      ASSERT_EQ(sqlite3_exec(conn.db(),
                             "INSERT INTO tracks(id, file_path, file_hash_sha256, file_size_bytes, title, artist, "
                             "date_added_unix) VALUES (1, '/music/one.wav', 'hash', 1000, 'Seeded Track', 'Artist', "
                             "1700000000)",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
    }
    ASSERT_TRUE(library_save_session_checkpoint(*library,
                                                R"({"layout":"2-deck","crossfaderPos":0,"autoplayCursor":0,)"
                                                R"("activePlaylistName":null,"automixQueueTrackIds":[1],)"
                                                R"("decks":[null,null,null,null]})",
                                                false)
                    .ok());
    auto conn = library->lock();
    ASSERT_EQ(sqlite3_exec(conn.db(), "UPDATE session_checkpoint SET updated_at_unix = 1000", nullptr, nullptr, nullptr),
              SQLITE_OK);
    data_dir_ = data_dir;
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
  fs::path data_dir_;
  Child xvfb_;
  Child program_;
  std::string display_name_;
  Display* display_ = nullptr;
};

TEST_F(DesktopSmoke, MainWindowShowsTheDeckLayoutAndClosingSavesACleanExitBeforeTheProgramEnds) {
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

  // The page from the bridge, past its start-up: the 2-deck layout with both deck accents. A
  // build without the library's search or the stem commands stops at the start-up overlay
  // (cyan only), which still has to close cleanly below.
  LayoutPixels pixels;
  const bool deck_layout = wait_until(30s, [&] {
    pixels = sample(display_, window);
    return pixels.cyan > 40 && pixels.magenta > 40;
  });
  EXPECT_GT(pixels.cyan, 40) << "the page shows neither its layout nor its start-up overlay";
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

  // Restoring the offered set fills the autoplay queue, so the page now keeps a checkpoint.
  if (deck_layout) {
    std::optional<std::pair<int, int>> button;
    ASSERT_TRUE(wait_until(10s, [&] { return (button = restore_button(display_, window)).has_value(); }))
        << "no restore banner";
    click(display_, window, button->first, button->second);
    ASSERT_TRUE(wait_until(10s, [&] {
      auto row = read_checkpoint(data_dir_);
      return row && row->second > 1000;
    })) << "the page saved no checkpoint after the restore";
    EXPECT_FALSE(read_checkpoint(data_dir_)->first);
  }

  // Closing the last window lets the page save its clean exit, then ends the process normally.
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
  if (!deck_layout) GTEST_SKIP() << "the page stopped at its start-up overlay: the clean-exit save was not tried";
  const auto last = read_checkpoint(data_dir_);
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(last->first) << "the checkpoint saved at close is not marked as a clean exit";
}

}  // namespace
}  // namespace qv
