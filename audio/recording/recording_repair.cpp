// Header repair of unfinished mix recordings. Start-up thread.
#include "audio/recording/recording_repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <system_error>

#include "common/little_endian.h"
#include "common/wav_header.h"

namespace qv {
namespace {

// What the recorder writes: 24-bit stereo integer PCM, so 6 bytes a frame.
constexpr uint16_t kRecorderChannels = 2;
constexpr uint16_t kRecorderBits = 24;
constexpr uint32_t kRecorderFrameBytes = kRecorderChannels * kRecorderBits / 8;
// The RIFF size of the provisional header: the header's own bytes after the size field.
constexpr uint32_t kPlaceholderRiffSize = 36;

uint32_t load_u32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}

bool is_recording_name(const std::string& name) {
  return name.starts_with("Quorvane_Mix_") && name.ends_with(".wav");
}

// Whether the header is the recorder's provisional one, byte for byte but for the sample rate:
// its own "fmt " chunk, "data" straight after it, and both sizes still the placeholders. A file
// that a tag editor or another program has touched since differs in one of these, and is left
// alone: its chunks after "data" are not audio, and its sizes are someone else's.
bool is_provisional_recorder_header(const std::array<uint8_t, kWavHeaderBytes>& h) {
  const uint32_t rate = load_u32(h.data() + 24);
  if (rate == 0 || rate > 0xFFFFFFFFu / kRecorderFrameBytes) return false;
  return h == pcm_wav_header(rate, kRecorderChannels, kRecorderBits, 0);
}

bool repair(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool repaired = false;
  struct stat st {};
  std::array<uint8_t, kWavHeaderBytes> h{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kWavHeaderBytes &&
      ::pread(fd, h.data(), h.size(), 0) == static_cast<ssize_t>(h.size()) && is_provisional_recorder_header(h)) {
    const uint64_t held = static_cast<uint64_t>(st.st_size) - kWavHeaderBytes;
    const uint64_t whole = held / kRecorderFrameBytes * kRecorderFrameBytes;
    // The recorder stops before its sizes would pass 32 bits; a longer file is not its work.
    const uint64_t limit = (0xFFFFFFFFull - kPlaceholderRiffSize) / kRecorderFrameBytes * kRecorderFrameBytes;
    if (whole > 0 && whole <= limit) {
      std::array<uint8_t, 4> riff_size{};
      std::array<uint8_t, 4> data_size{};
      store_le<uint32_t>(riff_size.data(), static_cast<uint32_t>(kPlaceholderRiffSize + whole));
      store_le<uint32_t>(data_size.data(), static_cast<uint32_t>(whole));
      // Only the torn last frame goes, never more.
      const bool cut = whole == held || ::ftruncate(fd, static_cast<off_t>(kWavHeaderBytes + whole)) == 0;
      repaired = cut && ::pwrite(fd, riff_size.data(), 4, 4) == 4 && ::pwrite(fd, data_size.data(), 4, 40) == 4 &&
                 ::fsync(fd) == 0;
    }
  }
  ::close(fd);
  return repaired;
}

}  // namespace

std::vector<std::filesystem::path> repair_unfinished_recordings(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> repaired;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (is_recording_name(it->path().filename().string()) && repair(it->path())) repaired.push_back(it->path());
  }
  return repaired;
}

}  // namespace qv
