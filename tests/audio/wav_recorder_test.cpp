#include "audio/recording/wav_recorder.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "audio/recording/recording_repair.h"
#include "audio/render_state.h"
#include "child_process.h"
#include "common/wav_header.h"
#include "temp_dir.h"

namespace qv {
namespace {

std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(WavRecorder, PacksClampedSamplesAsLittleEndian24Bit) {
  const std::pair<float, int32_t> cases[] = {
      {1.2f, 8388607}, {-1.2f, -8388607}, {0.0f, 0}, {0.5f, 4194303}, {-0.5f, -4194303},
      {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 8388607},
  };
  for (auto [in, out] : cases) EXPECT_EQ(pcm24_from_sample(in), out) << in;
}

TEST(WavRecorder, FileCarriesTheRendersRateAndSizesThatMatchItsLength) {
  test::TempDir dir;
  auto created = WavRecorder::create(dir.path() / "mix.wav", 44100);
  ASSERT_TRUE(created.ok()) << created.error();
  WavRecorder* w = *created;
  w->begin(48000);  // the render's real rate wins over the requested one
  const float frames[] = {1.2f, -1.2f, 0.0f, 0.5f};
  w->append(frames, 2);
  w->finish();
  WavRecorder::wait_all_finished();

  const auto b = read_bytes(dir.path() / "mix.wav");
  ASSERT_EQ(b.size(), 44u + 12u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(u32_at(b, 4), b.size() - 8);
  EXPECT_EQ(u32_at(b, 24), 48000u);
  EXPECT_EQ(u32_at(b, 28), 48000u * 6);
  EXPECT_EQ(b[34], 24);
  EXPECT_EQ(u32_at(b, 40), b.size() - 44);
  const std::vector<uint8_t> first_frame(b.begin() + 44, b.begin() + 50);
  EXPECT_EQ(first_frame, (std::vector<uint8_t>{0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80}));
}

TEST(WavRecorder, NeverReplacesAnExistingFile) {
  test::TempDir dir;
  std::ofstream(dir.path() / "mix.wav") << "an earlier recording";
  auto created = WavRecorder::create(dir.path() / "mix.wav", 48000);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ((*created)->path(), dir.path() / "mix_1.wav");
  (*created)->finish();
  WavRecorder::wait_all_finished();
  EXPECT_EQ(read_bytes(dir.path() / "mix.wav").size(), 20u);
  EXPECT_EQ(read_bytes(dir.path() / "mix_1.wav").size(), 44u);
}

TEST(WavRecorder, StartAndStopThroughTheRenderLeaveACompleteFile) {
  test::TempDir dir;
  auto [producer, consumer] = RezoreCommandRing::make();
  auto [twriter, treader] = TelemetryBuffer::make();
  RenderState state = rezore_new(48000, 2, make_param_block(), std::move(consumer), std::move(twriter));
  ASSERT_TRUE(producer.push(make_start_recording_command(*WavRecorder::create(dir.path() / "a.wav", 48000))));
  rezore_render(state, nullptr, 0);
  EXPECT_EQ(state.params->global(GlobalParam::RecordingActive), 1.0f);

  // A second start finishes the first writer before taking the new one.
  ASSERT_TRUE(producer.push(make_start_recording_command(*WavRecorder::create(dir.path() / "b.wav", 48000))));
  RezoreCommand stop;
  stop.kind = static_cast<uint8_t>(RezoreCommandKind::StopRecording);
  ASSERT_TRUE(producer.push(stop));
  rezore_render(state, nullptr, 0);
  EXPECT_EQ(state.params->global(GlobalParam::RecordingActive), 0.0f);
  EXPECT_FALSE(state.recorder);
  WavRecorder::wait_all_finished();
  for (const char* name : {"a.wav", "b.wav"}) {
    const auto b = read_bytes(dir.path() / name);
    ASSERT_EQ(b.size(), 44u) << name;
    EXPECT_EQ(u32_at(b, 4), 36u);
    EXPECT_EQ(u32_at(b, 40), 0u);
  }
}

void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
}

void append_u32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void append_chunk(std::vector<uint8_t>& b, const char* id, const std::string& body) {
  b.insert(b.end(), id, id + 4);
  append_u32(b, static_cast<uint32_t>(body.size()));
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) b.push_back(0);
}

// `held` bytes of audio, recognisable by position.
std::vector<uint8_t> audio_bytes(size_t held) {
  std::vector<uint8_t> b(held);
  for (size_t i = 0; i < held; ++i) b[i] = static_cast<uint8_t>(i * 7);
  return b;
}

// A file as the recorder leaves it: the header says `said` bytes of audio, `held` follow.
std::vector<uint8_t> recording_bytes(uint64_t said, size_t held, uint32_t rate = 48000) {
  const auto header = pcm_wav_header(rate, 2, 24, said);
  std::vector<uint8_t> b(header.begin(), header.end());
  const std::vector<uint8_t> audio = audio_bytes(held);
  b.insert(b.end(), audio.begin(), audio.end());
  return b;
}

// A finished recording that a tag editor has since given a title and an artist after its audio,
// with the RIFF size counting the new chunk.
std::vector<uint8_t> tagged_recording(size_t held) {
  std::vector<uint8_t> b = recording_bytes(held, held);
  std::vector<uint8_t> list;
  append_chunk(list, "INAM", "Friday set");
  append_chunk(list, "IART", "DJ Someone");
  append_chunk(b, "LIST", "INFO" + std::string(list.begin(), list.end()));
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return b;
}

// An unfinished recording that another program gave a title after what it held, leaving the
// provisional header as it was. Its LIST chunk's 32 bytes are 2 past whole frames.
std::vector<uint8_t> unfinished_then_tagged(size_t held) {
  std::vector<uint8_t> b = recording_bytes(0, held);
  std::vector<uint8_t> list;
  append_chunk(list, "INAM", "Friday set!");
  append_chunk(b, "LIST", "INFO" + std::string(list.begin(), list.end()));
  return b;
}

// A WAV of another writer: a "fact" chunk before "data", sizes consistent.
std::vector<uint8_t> extra_chunk_wav(size_t held) {
  std::vector<uint8_t> b;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  append_u32(b, 0);
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  const auto header = pcm_wav_header(48000, 2, 24, 0);
  b.insert(b.end(), header.begin() + 12, header.begin() + 36);  // its "fmt " chunk
  append_chunk(b, "fact", std::string(4, '\0'));
  append_chunk(b, "data", std::string(held, 'a'));
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return b;
}

// The recorder's header with one 16-bit field at `at` replaced.
std::vector<uint8_t> with_u16(std::vector<uint8_t> b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
  return b;
}

TEST(RecordingRepair, MendsOnlyWhatTheRecorderLeftUnfinishedAndNeverTouchesAFinishedFile) {
  test::TempDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Finished, or not the recorder's: each must stay byte for byte as it is.
  const Case kept[] = {
      {"Quorvane_Mix_10.wav", recording_bytes(1200, 1200)},              // complete
      {"Quorvane_Mix_11.wav", recording_bytes(0, 0)},                    // nothing was recorded
      {"Quorvane_Mix_12.wav", tagged_recording(1200)},                   // tagged after it was finished
      {"Quorvane_Mix_14.wav", extra_chunk_wav(1200)},                    // another writer's chunk layout
      {"Quorvane_Mix_15.wav", with_u16(recording_bytes(0, 192000), 32, 65535)},  // odd block align
      {"Quorvane_Mix_16.wav", with_u16(recording_bytes(0, 1200), 22, 1)},        // mono
      {"Quorvane_Mix_17.wav", with_u16(recording_bytes(0, 1200), 34, 16)},       // 16-bit
      {"Quorvane_Mix_18.wav", recording_bytes(600, 1200)},               // a size that is not the placeholder
      {"Quorvane_Mix_19.wav", recording_bytes(6000, 1200)},              // says more than it holds
      {"Quorvane_Mix_20.wav", std::vector<uint8_t>(100, 'x')},           // not a WAV at all
      {"Quorvane_Mix_22.wav", unfinished_then_tagged(1200)},             // a chunk after its audio
      {"Quorvane_Mix_23.wav", unfinished_then_tagged(0)},                // a chunk and no audio
      {"Other_1.wav", recording_bytes(0, 1200)},                         // not a recording's name
  };
  // Unfinished: the provisional header, then what was recorded before the kill.
  struct Mended {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t data_after;
  };
  const Mended mended[] = {
      {"Quorvane_Mix_1.wav", recording_bytes(0, 861120 + 3), 861120},  // a torn last frame
      {"Quorvane_Mix_2_1.wav", recording_bytes(0, 1200), 1200},       // whole frames only
      {"Quorvane_Mix_3.wav", recording_bytes(0, 6 + 5, 44100), 6},    // any rate the render had
  };
  for (const Case& c : kept) write_bytes(dir.path() / c.name, c.bytes);
  for (const Mended& c : mended) write_bytes(dir.path() / c.name, c.bytes);
  std::filesystem::create_symlink(dir.path() / "Other_1.wav", dir.path() / "Quorvane_Mix_21.wav");

  const std::vector<std::filesystem::path> repaired = repair_unfinished_recordings(dir.path());
  EXPECT_EQ(repaired.size(), std::size(mended));
  for (const Case& c : kept) EXPECT_EQ(read_bytes(dir.path() / c.name), c.bytes) << c.name;
  for (const Mended& c : mended) {
    const auto b = read_bytes(dir.path() / c.name);
    ASSERT_EQ(b.size(), 44 + c.data_after) << c.name;
    EXPECT_EQ(u32_at(b, 40), c.data_after) << c.name;
    EXPECT_EQ(u32_at(b, 4), 36 + c.data_after) << c.name;
    // The audio itself is untouched.
    EXPECT_TRUE(std::equal(b.begin() + 44, b.end(), c.bytes.begin() + 44)) << c.name;
  }
  EXPECT_TRUE(repair_unfinished_recordings(dir.path() / "missing").empty());
}

// A second program sharing the recordings folder starts while the first records: its repair
// leaves the recording alone. Once the recording's process is killed, nothing holds the file,
// and the repair gives it the sizes it shows. The recorder runs in a child process.
TEST(RecordingRepair, LeavesARecordingItsRecorderHoldsAndMendsItOnceItsProcessIsKilled) {
  test::TempDir dir;
  const std::filesystem::path path = dir.path() / "Quorvane_Mix_1.wav";
  constexpr uint32_t kFrames = 1000;
  constexpr uint32_t kAudioBytes = 6 * kFrames;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  test::Child recorder;
  recorder.pid = ::fork();
  ASSERT_GE(recorder.pid, 0);
  if (recorder.pid == 0) {
    // Records, says so once its frames are in the file, and waits to be killed.
    ::close(ready[0]);
    Result<WavRecorder*> created = WavRecorder::create(path, 48000);
    if (!created.ok()) ::_exit(1);
    const std::vector<float> frames(2 * kFrames, 0.25f);
    (*created)->append(frames.data(), kFrames);
    struct stat st {};
    while (::stat(path.c_str(), &st) != 0 || st.st_size < 44 + kAudioBytes) ::usleep(1000);
    const char written = 1;
    if (::write(ready[1], &written, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  pollfd started{ready[0], POLLIN, 0};
  char written = 0;
  const bool recording = ::poll(&started, 1, 30000) == 1 && ::read(ready[0], &written, 1) == 1;
  ::close(ready[0]);
  ASSERT_TRUE(recording) << "the recording did not start";

  EXPECT_TRUE(repair_unfinished_recordings(dir.path()).empty());
  const std::vector<uint8_t> held = read_bytes(path);
  ASSERT_EQ(held.size(), 44u + kAudioBytes);
  EXPECT_EQ(u32_at(held, 4), 36u);  // still the placeholders
  EXPECT_EQ(u32_at(held, 40), 0u);

  recorder.end();  // killed, as in a crash
  EXPECT_EQ(repair_unfinished_recordings(dir.path()), std::vector<std::filesystem::path>{path});
  const std::vector<uint8_t> mended = read_bytes(path);
  ASSERT_EQ(mended.size(), held.size());
  EXPECT_EQ(u32_at(mended, 4), 36u + kAudioBytes);
  EXPECT_EQ(u32_at(mended, 40), kAudioBytes);
  EXPECT_TRUE(std::equal(mended.begin() + 44, mended.end(), held.begin() + 44));
}

}  // namespace
}  // namespace qv
