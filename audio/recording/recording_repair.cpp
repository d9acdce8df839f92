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

uint32_t load_u32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
         (static_cast<uint32_t>(at[3]) << 24);
}
uint16_t load_u16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }

bool is_recording_name(const std::string& name) {
  return name.starts_with("Quorvane_Mix_") && name.ends_with(".wav");
}

// Block align of a header in the recorder's own layout (RIFF, a 16-byte PCM "fmt ", then
// "data" at 36); 0 for anything else.
uint16_t recorder_block_align(const std::array<uint8_t, kWavHeaderBytes>& h) {
  if (std::memcmp(h.data(), "RIFF", 4) != 0 || std::memcmp(h.data() + 8, "WAVEfmt ", 8) != 0) return 0;
  if (load_u32(h.data() + 16) != 16 || load_u16(h.data() + 20) != 1) return 0;
  if (std::memcmp(h.data() + 36, "data", 4) != 0) return 0;
  return load_u16(h.data() + 32);
}

bool repair(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool repaired = false;
  struct stat st {};
  std::array<uint8_t, kWavHeaderBytes> h{};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= kWavHeaderBytes &&
      ::pread(fd, h.data(), h.size(), 0) == static_cast<ssize_t>(h.size())) {
    const uint16_t block_align = recorder_block_align(h);
    const uint64_t held = static_cast<uint64_t>(st.st_size) - kWavHeaderBytes;
    // The 32-bit RIFF size bounds the audio a header can describe.
    const uint64_t limit = (0xFFFFFFFFull - 36) / (block_align ? block_align : 1) * (block_align ? block_align : 1);
    const uint64_t whole = block_align ? std::min(held / block_align * block_align, limit) : 0;
    if (block_align != 0 && load_u32(h.data() + 40) < whole) {
      std::array<uint8_t, 4> riff_size{};
      std::array<uint8_t, 4> data_size{};
      store_le<uint32_t>(riff_size.data(), static_cast<uint32_t>(36 + whole));
      store_le<uint32_t>(data_size.data(), static_cast<uint32_t>(whole));
      if (held < limit) (void)::ftruncate(fd, static_cast<off_t>(kWavHeaderBytes + whole));
      repaired = ::pwrite(fd, riff_size.data(), 4, 4) == 4 && ::pwrite(fd, data_size.data(), 4, 40) == 4 &&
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
