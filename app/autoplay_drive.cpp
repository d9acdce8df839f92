// The autoplay drive's holder and its signs of life.
#include "app/autoplay_drive.h"

namespace qv {

bool AutoplayDrive::ask(const std::string& page, Ask ask) {
  if (page.empty()) return false;
  const int64_t now = now_ms_();
  std::lock_guard lock(mutex_);
  if (ask == Ask::Release) {
    // A release from a page that has already lost the drive leaves the current holder in place.
    if (holder_ == page) holder_.clear();
    return false;
  }
  // A holder last heard at 1000 counts as silent from 4000 on. An unheld drive is never silent, so
  // Takeover fails there and only Beat or Handed can claim it.
  const bool silent = !holder_.empty() && now - heard_ms_ >= kSilentHolderMs;
  const bool granted = ask == Ask::Handed || silent ||
                       (ask == Ask::Beat && (holder_.empty() || holder_ == page));
  if (!granted) return false;
  holder_ = page;
  heard_ms_ = now;
  return true;
}

std::string AutoplayDrive::holder() const {
  std::lock_guard lock(mutex_);
  return holder_;
}

}  // namespace qv
