// Which page drives autoplay, as the program sees it. The driving page says it is alive every
// half second. A page whose browser hands it the driver lock (a start, or the holder's page went)
// drives at once; a waiting page takes the drive over only from a holder not heard from for
// kSilentHolderMs (a frozen or starved page), which when it runs again hears that it drives no
// more. Any thread (the commands run on the event loop).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace qv {

class AutoplayDrive {
 public:
  // How long the holder may stay silent before another page may take the drive.
  static constexpr int64_t kSilentHolderMs = 3000;

  using Clock = std::function<int64_t()>;  // milliseconds, steady
  explicit AutoplayDrive(Clock now_ms = steady_ms) : now_ms_(std::move(now_ms)) {}

  enum class Ask { Beat, Handed, Takeover, Release };

  // `page` asks as `ask`: Beat is the holder's sign of life (it keeps or takes a drive nobody
  // else holds alive), Handed a claim the page's browser backs (it gave the page the driver
  // lock), Takeover a waiting page's claim on a silent holder's drive, Release gives the drive
  // up. Answers whether `page` drives now.
  bool ask(const std::string& page, Ask ask);

  // The page that drives (empty: nobody does).
  std::string holder() const;

 private:
  static int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  Clock now_ms_;
  mutable std::mutex mutex_;
  std::string holder_;
  int64_t heard_ms_ = 0;
};

}  // namespace qv
