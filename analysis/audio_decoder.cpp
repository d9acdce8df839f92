// The file decoder on FFmpeg: our own byte stream over the descriptor of a regular file (so a
// path is never read as a URL and no demuxer can open further files), the first audio stream, a
// packet loop that skips damaged packets, a drain at the end, and the split into two f32
// channels, within the limits on decoded audio.
#include "analysis/audio_decoder.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "analysis/sample_convert.h"
#include "common/bounded_file_read.h"
#include "common/json.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace qv {
namespace {

constexpr int kReadBufferBytes = 64 * 1024;
constexpr uint32_t kDefaultSampleRate = 44100;
constexpr uint64_t kDefaultReserveSeconds = 180;
// The header's frame count only sizes a reservation, and a header can say anything: beyond
// this (about 12.7 minutes at 44.1 kHz, 128 MiB per channel) the vectors simply grow.
constexpr uint64_t kMaxReserveFrames = uint64_t{1} << 25;
// Codecs hand out whole blocks, and the last one may run past the declared length (AAC's final
// 1024-sample block, a Vorbis long block): the reservation covers it, or those few frames would
// copy the whole track into a buffer twice the size.
constexpr uint64_t kReserveSlackSeconds = 1;
constexpr uint64_t kBytesPerFrame = 2 * sizeof(float);

std::string av_error_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

Error decoder_failed(int code) {
  return make_error(decode_error_text(AudioDecodeError::DecoderFailed, av_error_text(code)));
}

Error out_of_memory(const std::filesystem::path& path) {
  return make_error(decode_error_text(AudioDecodeError::OutOfMemory, path.native()));
}

// FFmpeg's allocation failures are reported as the file's, like our own.
Error ffmpeg_failed(int code, const std::filesystem::path& path) {
  return code == AVERROR(ENOMEM) ? out_of_memory(path) : decoder_failed(code);
}

// "3 hours or 4 GiB of decoded audio", for the limits in force.
std::string limits_text(const DecodeLimits& limits) {
  const uint64_t s = limits.max_seconds;
  const std::string time = s % 3600 == 0 ? std::to_string(s / 3600) + (s == 3600 ? " hour" : " hours")
                                         : std::to_string(s) + (s == 1 ? " second" : " seconds");
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  const std::string size = limits.max_bytes % kGiB == 0 && limits.max_bytes != 0
                               ? std::to_string(limits.max_bytes / kGiB) + " GiB"
                               : size_cap_text(limits.max_bytes);
  return time + " or " + size + " of decoded audio";
}

// "1:02:03" for an hour, two minutes and three seconds.
std::string clock_text(uint64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
  return text;
}

// The most frames a track at `sample_rate` may decode to.
uint64_t max_track_frames(const DecodeLimits& limits, uint32_t sample_rate) {
  return std::min(limits.max_seconds * sample_rate, limits.max_bytes / kBytesPerFrame);
}

// Damaged files make FFmpeg log per packet; its log would be the only noise on standard error.
void quiet_ffmpeg_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// ---- the byte stream over an open file

int read_packet(void* opaque, uint8_t* buf, int size) {
  const auto* file = static_cast<const RegularFile*>(opaque);
  for (;;) {
    const ssize_t n = ::read(file->fd(), buf, static_cast<size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

int64_t seek_stream(void* opaque, int64_t offset, int whence) {
  const auto* file = static_cast<const RegularFile*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) {
    struct stat st {};
    if (::fstat(file->fd(), &st) != 0) return AVERROR(errno);
    return st.st_size;
  }
  const off_t pos = ::lseek(file->fd(), static_cast<off_t>(offset), whence);
  return pos < 0 ? AVERROR(errno) : pos;
}

// Demuxers that follow references to other resources (playlists, concatenation lists) get
// nothing: a track is exactly the bytes of its own file.
int refuse_nested_open(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
  return AVERROR(EPERM);
}

// ---- owners of the FFmpeg objects

struct IoContext {
  AVIOContext* io = nullptr;
  ~IoContext() {
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
};
struct FormatContext {
  AVFormatContext* ctx = nullptr;
  ~FormatContext() { avformat_close_input(&ctx); }
};
struct CodecContext {
  AVCodecContext* ctx = nullptr;
  ~CodecContext() { avcodec_free_context(&ctx); }
};
struct Packet {
  AVPacket* pkt = av_packet_alloc();
  ~Packet() { av_packet_free(&pkt); }
};
struct Frame {
  AVFrame* frame = av_frame_alloc();
  ~Frame() { av_frame_free(&frame); }
};

bool native_format(int format, NativeSampleFormat& out, bool& planar) {
  switch (format) {
    case AV_SAMPLE_FMT_U8: out = NativeSampleFormat::U8; planar = false; return true;
    case AV_SAMPLE_FMT_S16: out = NativeSampleFormat::S16; planar = false; return true;
    case AV_SAMPLE_FMT_S32: out = NativeSampleFormat::S32; planar = false; return true;
    case AV_SAMPLE_FMT_S64: out = NativeSampleFormat::S64; planar = false; return true;
    case AV_SAMPLE_FMT_FLT: out = NativeSampleFormat::F32; planar = false; return true;
    case AV_SAMPLE_FMT_DBL: out = NativeSampleFormat::F64; planar = false; return true;
    case AV_SAMPLE_FMT_U8P: out = NativeSampleFormat::U8; planar = true; return true;
    case AV_SAMPLE_FMT_S16P: out = NativeSampleFormat::S16; planar = true; return true;
    case AV_SAMPLE_FMT_S32P: out = NativeSampleFormat::S32; planar = true; return true;
    case AV_SAMPLE_FMT_S64P: out = NativeSampleFormat::S64; planar = true; return true;
    case AV_SAMPLE_FMT_FLTP: out = NativeSampleFormat::F32; planar = true; return true;
    case AV_SAMPLE_FMT_DBLP: out = NativeSampleFormat::F64; planar = true; return true;
    default: return false;
  }
}

// Track buffers are large (about 53 MB per channel for five minutes) and written once, front
// to back. Faulting them in one 4 KiB page at a time costs more than decoding on some kernels;
// transparent huge pages, where the system offers them on request, take a 512th of the faults.
// Only the whole 2 MiB pages inside the buffer are advised; failure changes nothing.
void advise_huge_pages(std::vector<float>& v) {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(v.data());
  const uintptr_t end = begin + v.capacity() * sizeof(float);
  const uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t last = end & ~(kHugePage - 1);
  if (v.data() != nullptr && last > first) {
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
}

void reserve_track(std::vector<float>& v, size_t frames) {
  v.reserve(frames);
  advise_huge_pages(v);
}

// Appends converted samples; growth past the reservation doubles, as the vector would, but
// never past `max_frames`, which the caller has checked the new size against.
void append_samples(std::vector<float>& v, const float* samples, size_t count, uint64_t max_frames) {
  if (v.size() + count > v.capacity()) {
    reserve_track(v, std::max(v.size() + count, std::min<size_t>(2 * v.capacity(), max_frames)));
  }
  v.insert(v.end(), samples, samples + count);
}

// How the packet loop goes on after a step.
enum class Flow : uint8_t {
  Continue,
  EndOfTrack,   // the end, or an error that ends the track where it stands
  OverLimit,    // the next buffer would take the track past its limits
  OutOfMemory,  // FFmpeg could not allocate
};

// Where the decoded buffers go: the track, and a scratch for one buffer's two kept channels,
// reused for every packet of a file. The samples are converted where they stay in cache and
// then appended, so each byte of the track buffers is written once.
struct TrackSink {
  DecodedAudio& audio;
  uint64_t max_frames = 0;
  std::vector<float> scratch_left;
  std::vector<float> scratch_right;
};

// Appends one decoded buffer. The split follows the buffer's own channel count (a stream may
// change it, and headers may declare it wrongly): one channel goes to both sides, otherwise
// the first two channels are kept.
Flow append_frame(const AVFrame& frame, TrackSink& sink) {
  const int channels = frame.ch_layout.nb_channels;
  if (channels <= 0 || frame.nb_samples <= 0) return Flow::Continue;
  NativeSampleFormat format{};
  bool planar = false;
  if (!native_format(frame.format, format, planar)) return Flow::Continue;
  const size_t count = static_cast<size_t>(frame.nb_samples);
  if (sink.audio.left.size() + count > sink.max_frames) return Flow::OverLimit;
  const size_t width = bytes_per_sample(format);
  const int right_channel = channels == 1 ? 0 : 1;
  std::vector<float>& left = sink.scratch_left;
  std::vector<float>& right = sink.scratch_right;

  if (left.size() < count) {
    left.resize(count);
    right.resize(count);
  }
  if (planar) {
    convert_samples(format, frame.extended_data[0], 1, count, left.data());
    convert_samples(format, frame.extended_data[right_channel], 1, count, right.data());
  } else {
    const uint8_t* data = frame.extended_data[0];
    const size_t stride = static_cast<size_t>(channels);
    convert_samples(format, data, stride, count, left.data());
    convert_samples(format, data + static_cast<size_t>(right_channel) * width, stride, count, right.data());
  }
  append_samples(sink.audio.left, left.data(), count, sink.max_frames);
  append_samples(sink.audio.right, right.data(), count, sink.max_frames);
  return Flow::Continue;
}

// The flow after an FFmpeg error other than damaged data in one packet.
Flow flow_after_error(int code) { return code == AVERROR(ENOMEM) ? Flow::OutOfMemory : Flow::EndOfTrack; }

// Takes every frame the decoder has ready.
Flow receive_frames(AVCodecContext* codec, AVFrame* frame, TrackSink& sink) {
  for (;;) {
    const int r = avcodec_receive_frame(codec, frame);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return Flow::Continue;
    if (r == AVERROR_INVALIDDATA) continue;
    if (r < 0) return flow_after_error(r);
    const Flow flow = append_frame(*frame, sink);
    av_frame_unref(frame);
    if (flow != Flow::Continue) return flow;
  }
}

// The track's length in frames as its header states it; 0 when it states none.
uint64_t declared_frames(const AVStream& stream, uint32_t sample_rate) {
  if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0 || stream.time_base.num <= 0 ||
      stream.time_base.den <= 0) {
    return 0;
  }
  const int64_t frames = av_rescale_q(stream.duration, stream.time_base, AVRational{1, static_cast<int>(sample_rate)});
  return frames > 0 ? static_cast<uint64_t>(frames) : 0;
}

uint64_t reserve_frames(uint64_t declared, uint32_t sample_rate) {
  const uint64_t frames =
      declared > 0 ? declared + kReserveSlackSeconds * sample_rate : uint64_t{sample_rate} * kDefaultReserveSeconds;
  return std::min(frames, kMaxReserveFrames);
}

Error too_long(const std::filesystem::path& path, const std::string& what, const DecodeLimits& limits) {
  return make_error(decode_error_text(AudioDecodeError::TooLong, path.native() + " " + what + limits_text(limits)));
}

// How much of the file a decode reads.
enum class Extent : uint8_t { WholeTrack, FirstAudio };

Result<Ref<DecodedAudio>> decode_file(const std::filesystem::path& path, const DecodeLimits& limits, Extent extent);

// A whole track is one allocation per channel, made on threads that decode one file among
// many: when memory runs out it fails that file (its buffers already released by the unwind).
Result<Ref<DecodedAudio>> decode_or_refuse(const std::filesystem::path& path, const DecodeLimits& limits,
                                           Extent extent) {
  try {
    return decode_file(path, limits, extent);
  } catch (const std::bad_alloc&) {
    return out_of_memory(path);
  }
}

}  // namespace

std::string decode_error_text(AudioDecodeError kind, std::string_view detail) {
  switch (kind) {
    case AudioDecodeError::OpenFailed: return "Failed to open audio file: " + std::string(detail);
    case AudioDecodeError::DecoderFailed: return "FFmpeg decode error: " + std::string(detail);
    case AudioDecodeError::NoDecodableTrack: return "No decodable audio track found";
    case AudioDecodeError::TooLong: return "Audio file too long to decode: " + std::string(detail);
    case AudioDecodeError::OutOfMemory: return "Not enough memory to decode audio file: " + std::string(detail);
  }
  return {};
}

std::string probe_extension_hint(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name == "..") return {};
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  std::string ext = name.substr(dot + 1);
  if (!json::is_valid_utf8(ext)) return {};
  return ext;
}

Result<Ref<DecodedAudio>> decode_audio_file(const std::filesystem::path& path, const DecodeLimits& limits) {
  return decode_or_refuse(path, limits, Extent::WholeTrack);
}

Result<Ref<DecodedAudio>> decode_audio_start(const std::filesystem::path& path, const DecodeLimits& limits) {
  return decode_or_refuse(path, limits, Extent::FirstAudio);
}

namespace {

Result<Ref<DecodedAudio>> decode_file(const std::filesystem::path& path, const DecodeLimits& limits, Extent extent) {
  quiet_ffmpeg_log();

  // A FIFO or a device named like a track would block the thread or never end.
  Result<RegularFile> file = RegularFile::open(path);
  if (!file) return make_error(decode_error_text(AudioDecodeError::OpenFailed, file.error()));

  IoContext io;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
  if (!buffer) return out_of_memory(path);
  io.io = avio_alloc_context(buffer, kReadBufferBytes, 0, &file.value(), read_packet, nullptr, seek_stream);
  if (!io.io) {
    av_free(buffer);
    return out_of_memory(path);
  }

  FormatContext format;
  format.ctx = avformat_alloc_context();
  if (!format.ctx) return out_of_memory(path);
  format.ctx->pb = io.io;
  format.ctx->io_open = refuse_nested_open;
  // The probe sees the extension only through the name it is given.
  const std::string hint = probe_extension_hint(path);
  const std::string probe_name = hint.empty() ? std::string() : "track." + hint;
  if (const int r = avformat_open_input(&format.ctx, probe_name.c_str(), nullptr, nullptr); r < 0) {
    return ffmpeg_failed(r, path);  // avformat_open_input freed the context on failure
  }
  // Raw streams (ADTS, some Matroska tracks) only state their rate and layout in the first
  // packets; without this look-ahead they would be reported at the default rate.
  avformat_find_stream_info(format.ctx, nullptr);

  // Only audio streams: cover art and video tracks are streams too.
  const AVStream* stream = nullptr;
  for (unsigned i = 0; i < format.ctx->nb_streams; ++i) {
    const AVStream* s = format.ctx->streams[i];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && s->codecpar->codec_id != AV_CODEC_ID_NONE) {
      stream = s;
      break;
    }
  }
  if (!stream) return make_error(decode_error_text(AudioDecodeError::NoDecodableTrack, {}));

  const uint32_t sample_rate =
      stream->codecpar->sample_rate > 0 ? static_cast<uint32_t>(stream->codecpar->sample_rate) : kDefaultSampleRate;
  const uint64_t max_frames = max_track_frames(limits, sample_rate);
  const uint64_t declared = declared_frames(*stream, sample_rate);
  // A length guessed from the bit rate is no statement of the file's; the decoded length is
  // checked against the limits in any case.
  if (declared > max_frames && format.ctx->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
    const uint64_t seconds = (declared + sample_rate - 1) / sample_rate;
    return too_long(path,
                    "declares " + clock_text(seconds) + " of audio at " + std::to_string(sample_rate) +
                        " Hz, over the limit of ",
                    limits);
  }

  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder) return decoder_failed(AVERROR_DECODER_NOT_FOUND);
  CodecContext codec;
  codec.ctx = avcodec_alloc_context3(decoder);
  if (!codec.ctx) return out_of_memory(path);
  if (const int r = avcodec_parameters_to_context(codec.ctx, stream->codecpar); r < 0) return ffmpeg_failed(r, path);
  codec.ctx->pkt_timebase = stream->time_base;
  if (const int r = avcodec_open2(codec.ctx, decoder, nullptr); r < 0) return ffmpeg_failed(r, path);

  Ref<DecodedAudio> audio = make_ref<DecodedAudio>();
  audio->sample_rate = sample_rate;
  // The first audio is one codec block: a track's worth of buffers would be reserved for nothing.
  const uint64_t reserve =
      extent == Extent::FirstAudio ? 0 : std::min(reserve_frames(declared, sample_rate), max_frames);
  reserve_track(audio->left, reserve);
  reserve_track(audio->right, reserve);
  TrackSink sink{*audio, max_frames, {}, {}};

  Packet packet;
  Frame frame;
  if (!packet.pkt || !frame.frame) return out_of_memory(path);

  // Any read error but a failed allocation, the end of the file included, ends the track where
  // it stands.
  Flow flow = Flow::Continue;
  while (flow == Flow::Continue) {
    if (const int r = av_read_frame(format.ctx, packet.pkt); r < 0) {
      flow = flow_after_error(r);
      break;
    }
    if (packet.pkt->stream_index != stream->index) {
      av_packet_unref(packet.pkt);
      continue;
    }
    int r = avcodec_send_packet(codec.ctx, packet.pkt);
    if (r == AVERROR(EAGAIN)) {
      // Never expected after taking every frame, but the packet must not be lost if it happens.
      flow = receive_frames(codec.ctx, frame.frame, sink);
      if (flow == Flow::Continue) r = avcodec_send_packet(codec.ctx, packet.pkt);
    }
    av_packet_unref(packet.pkt);
    if (flow != Flow::Continue) break;
    if (r == AVERROR_INVALIDDATA) continue;  // a damaged packet is skipped
    if (r < 0) {
      flow = flow_after_error(r);
      break;
    }
    flow = receive_frames(codec.ctx, frame.frame, sink);
    if (extent == Extent::FirstAudio && !audio->left.empty()) break;
  }
  // The decoder may still hold frames (delay, frame threads); the end of the track is in them.
  if (flow == Flow::EndOfTrack && avcodec_send_packet(codec.ctx, nullptr) >= 0) {
    flow = receive_frames(codec.ctx, frame.frame, sink);
  }
  if (flow == Flow::OverLimit) return too_long(path, "decodes past the limit of ", limits);
  if (flow == Flow::OutOfMemory) return out_of_memory(path);

  audio->frames = std::min(audio->left.size(), audio->right.size());
  // A header that promised far more than the file held must not keep that memory.
  if (audio->left.capacity() - audio->left.size() > audio->left.size() / 8) {
    audio->left.shrink_to_fit();
    audio->right.shrink_to_fit();
  }
  return audio;
}

}  // namespace

}  // namespace qv
