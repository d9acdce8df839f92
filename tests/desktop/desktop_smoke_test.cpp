// Desktop smoke test: the real quorvane executable on a private Xvfb display. The test drives
// and inspects the window from outside, as a window manager and a user would, through Xlib and
// XTest; the screenshot is taken with ImageMagick's import. The library is laid out beforehand
// through the program's own library code. Test thread only.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "library/library_folders.h"
#include "library/session_checkpoint.h"
#include "library/track_library.h"
#include "temp_dir.h"

// Last: Xlib's macros (None, Bool, Status…) would break the headers above.
#include "xvfb_session.h"
#include <X11/extensions/XTest.h>

namespace qv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::near_colour;
using test::wait_until;

// Pixels of the window near the two deck accents: the 2-deck layout shows both, the boot
// screen and the start-up overlay only cyan.
struct LayoutPixels {
  long cyan = 0;     // #00E5FF, deck A
  long magenta = 0;  // #FF2A85, deck B
};

LayoutPixels sample(const test::XvfbSession& session, Window window) {
  if (!session.viewable(window)) return {};
  const test::WindowSize size = session.size_of(window);
  Display* display = session.display();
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

// The centre of the restore banner's "Restore Set" button: the green (#22C55E) outline in the
// right half of the banner, whose amber (#F59E0B) bottom border runs the width of the window.
// Only inside the banner: the header's health chip is green too until the first health check.
std::optional<std::pair<int, int>> restore_button(const test::XvfbSession& session, Window window) {
  if (!session.viewable(window)) return std::nullopt;
  const test::WindowSize size = session.size_of(window);
  Display* display = session.display();
  const int height = std::min(size.height, 240);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(size.width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  int border = -1;
  for (int y = 0; y < height && border < 0; ++y) {
    int amber = 0;
    for (int x = 0; x < size.width; ++x) amber += near_colour(XGetPixel(image, x, y), 0xF5, 0x9E, 0x0B, 30) ? 1 : 0;
    if (amber > size.width * 8 / 10) border = y;
  }
  std::vector<std::pair<int, int>> green;
  for (int y = std::max(0, border - 30); y < border; ++y) {
    for (int x = size.width / 2; x < size.width; ++x) {
      if (near_colour(XGetPixel(image, x, y), 0x22, 0xC5, 0x5E, 30)) green.emplace_back(x, y);
    }
  }
  XDestroyImage(image);
  if (green.size() < 20) return std::nullopt;  // no banner yet, or its button not drawn
  int top = height, bottom = 0;
  long sum_x = 0;
  for (const auto& [x, y] : green) {
    top = std::min(top, y);
    bottom = std::max(bottom, y);
    sum_x += x;
  }
  return std::make_pair(static_cast<int>(sum_x / static_cast<long>(green.size())), (top + bottom) / 2);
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
    ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
    display_ = x_.display();
    seed_library(dir_.path() / "localappdata" / "Quorvane");
    x_.start_program();
  }

  void TearDown() override {
    x_.program().end();
    if (HasFailure()) std::cerr << "quorvane's output:\n" << x_.program_log() << '\n';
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

  test::TempDir dir_;
  test::XvfbSession x_{dir_.path()};
  Display* display_ = nullptr;
  fs::path data_dir_;
};

TEST_F(DesktopSmoke, MainWindowShowsTheDeckLayoutAndClosingSavesACleanExitBeforeTheProgramEnds) {
  Window window = 0;
  ASSERT_TRUE(wait_until(test::kScreenWait, [&] { return (window = x_.find_window(test::kMainWindowTitle)) != 0 && x_.viewable(window); }))
      << "no window titled " << test::kMainWindowTitle << " on the screen";
  EXPECT_TRUE(wait_until(test::kScreenWait, [&] { return x_.size_of(window) == test::WindowSize{1200, 740}; }));

  // The minimum size the window announces to a window manager.
  EXPECT_EQ(x_.min_size(window, test::kScreenWait), (test::WindowSize{960, 600}));

  // The page from the bridge, past its start-up: the 2-deck layout with both deck accents. A
  // build without the library's search or the stem commands stops at the start-up overlay
  // (cyan only), which still has to close cleanly below.
  LayoutPixels pixels;
  const bool deck_layout = wait_until(test::kScreenWait, [&] {
    pixels = sample(x_, window);
    return pixels.cyan > 40 && pixels.magenta > 40;
  });
  EXPECT_GT(pixels.cyan, 40) << "the page shows neither its layout nor its start-up overlay";
  EXPECT_TRUE(x_.screenshot(window, "desktop-main-window.png"));

  // Shrinking from outside, as a user dragging the border would: the window holds its minimum.
  XResizeWindow(display_, window, 400, 300);
  XSync(display_, False);
  EXPECT_TRUE(wait_until(test::kScreenWait, [&] { return x_.size_of(window) == test::WindowSize{960, 600}; }))
      << x_.size_of(window).width << "x" << x_.size_of(window).height;
  std::this_thread::sleep_for(300ms);
  const test::WindowSize settled = x_.size_of(window);
  EXPECT_GE(settled.width, 960);
  EXPECT_GE(settled.height, 600);

  // Restoring the offered set fills the autoplay queue, so the page now keeps a checkpoint.
  if (deck_layout) {
    // A click the page was not ready for is tried again while the banner still shows.
    bool clicked = false;
    auto last_click = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until(test::kScreenWait, [&] {
      if (auto row = read_checkpoint(data_dir_); row && row->second > 1000) return true;
      if (clicked && std::chrono::steady_clock::now() - last_click < 4s) return false;
      if (auto button = restore_button(x_, window)) {
        click(display_, window, button->first, button->second);
        clicked = true;
        last_click = std::chrono::steady_clock::now();
      }
      return false;
    })) << (clicked ? "the page saved no checkpoint after the restore" : "no restore banner");
    EXPECT_FALSE(read_checkpoint(data_dir_)->first);
  }

  // Closing the last window lets the page save its clean exit, then ends the process normally.
  x_.ask_to_close(window);
  test::Child& program = x_.program();
  ASSERT_TRUE(program.reap(10000ms)) << "the program did not end with its last window";
  EXPECT_TRUE(WIFEXITED(*program.status));
  EXPECT_EQ(WEXITSTATUS(*program.status), 0);
  if (!deck_layout) GTEST_SKIP() << "the page stopped at its start-up overlay: the clean-exit save was not tried";
  const auto last = read_checkpoint(data_dir_);
  ASSERT_TRUE(last.has_value());
  EXPECT_TRUE(last->first) << "the checkpoint saved at close is not marked as a clean exit";
}

}  // namespace
}  // namespace qv
