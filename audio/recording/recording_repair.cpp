// Header repair of unfinished mix recordings: which files are the recorder's unfinished work,
// and the sizes they get. Start-up thread.
#include "audio/recording/recording_repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <vector>

#include "audio/recording/recording_lock.h"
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

bool is_chunk_id_byte(uint8_t b) { return b >= 0x20 && b <= 0x7E; }

// Whether the bytes after the header can all be audio: no RIFF chunk (an id of four printable
// characters, then its size) ends exactly where the file ends. The recorder writes frames only;
// a program that appended a chunk (tags, a LIST) without the sizes the header lacks leaves one
// there, and cutting the file to whole frames would count it as audio and cut its end. Read
// from the end, where such a chunk sits, so a file that has one costs a short read; a file
// without one is read once whole, and then repaired. Unsure after a failed read: not audio.
bool only_audio_after_header(int fd, uint64_t file_bytes) {
  constexpr uint64_t kChunkHeaderBytes = 8;
  constexpr uint64_t kBlockBytes = 1 << 20;
  if (file_bytes < kWavHeaderBytes + kChunkHeaderBytes) return true;
  std::vector<uint8_t> block(kBlockBytes + kChunkHeaderBytes);
  // Chunk headers may start anywhere in [kWavHeaderBytes, end), each block reading its last
  // header's 8 bytes whole.
  uint64_t end = file_bytes - kChunkHeaderBytes + 1;
  while (end > kWavHeaderBytes) {
    const uint64_t start = std::max<uint64_t>(kWavHeaderBytes, end > kBlockBytes ? end - kBlockBytes : 0);
    const size_t length = static_cast<size_t>(end - start + kChunkHeaderBytes - 1);
    if (::pread(fd, block.data(), length, static_cast<off_t>(start)) != static_cast<ssize_t>(length)) return false;
    for (uint64_t at = end; at-- > start;) {
      const uint8_t* header = block.data() + (at - start);
      if (!is_chunk_id_byte(header[0]) || !is_chunk_id_byte(header[1]) || !is_chunk_id_byte(header[2]) ||
          !is_chunk_id_byte(header[3])) {
        continue;
      }
      const uint64_t chunk_end = at + kChunkHeaderBytes + load_u32(header + 4);
      // Its pad byte, when the size is odd, may be there or not.
      if (chunk_end == file_bytes || (chunk_end % 2 == 1 && chunk_end + 1 == file_bytes)) return false;
    }
    end = start;
  }
  return true;
}

bool repair(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool repaired = false;
  struct stat st {};
  std::array<uint8_t, kWavHeaderBytes> h{};
  // A file its recorder still writes, in this program or in another sharing the folder, is
  // locked. The lock is tried only once the file shows more than a header, which its recorder
  // writes after locking it: a repair never holds the lock its recorder is about to take.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kWavHeaderBytes &&
      try_lock_recording_file(fd) && ::fstat(fd, &st) == 0 &&
      ::pread(fd, h.data(), h.size(), 0) == static_cast<ssize_t>(h.size()) && is_provisional_recorder_header(h)) {
    const uint64_t held = static_cast<uint64_t>(st.st_size) - kWavHeaderBytes;
    const uint64_t whole = held / kRecorderFrameBytes * kRecorderFrameBytes;
    // The recorder stops before its sizes would pass 32 bits; a longer file is not its work.
    const uint64_t limit = (0xFFFFFFFFull - kPlaceholderRiffSize) / kRecorderFrameBytes * kRecorderFrameBytes;
    if (whole > 0 && whole <= limit && only_audio_after_header(fd, static_cast<uint64_t>(st.st_size))) {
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
