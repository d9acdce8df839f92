// The file decoder on FFmpeg: our own byte stream over an open file descriptor (so a path is
// never read as a URL and no demuxer can open further files), the first audio stream, a packet
// loop that skips damaged packets, a drain at the end, and the split into two f32 channels.
#include "analysis/audio_decoder.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "analysis/sample_convert.h"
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

std::string av_error_text(int code) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, buf, sizeof buf);
  return buf;
}

Error decoder_failed(int code) {
  return make_error(decode_error_text(AudioDecodeError::DecoderFailed, av_error_text(code)));
}

// Damaged files make FFmpeg log per packet; its log would be the only noise on standard error.
void quiet_ffmpeg_log() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// ---- the byte stream over an open file

struct FileStream {
  int fd = -1;
  ~FileStream() {
    if (fd >= 0) ::close(fd);
  }
};

int read_packet(void* opaque, uint8_t* buf, int size) {
  auto* file = static_cast<FileStream*>(opaque);
  for (;;) {
    const ssize_t n = ::read(file->fd, buf, static_cast<size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    if (errno != EINTR) return AVERROR(errno);
  }
}

int64_t seek_stream(void* opaque, int64_t offset, int whence) {
  auto* file = static_cast<FileStream*>(opaque);
  whence &= ~AVSEEK_FORCE;
  if (whence == AVSEEK_SIZE) {
    struct stat st {};
    if (::fstat(file->fd, &st) != 0) return AVERROR(errno);
    return st.st_size;
  }
  const off_t pos = ::lseek(file->fd, static_cast<off_t>(offset), whence);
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

// Appends converted samples; growth past the reservation doubles, as the vector would.
void append_samples(std::vector<float>& v, const float* samples, size_t count) {
  if (v.size() + count > v.capacity()) reserve_track(v, std::max(v.size() + count, 2 * v.capacity()));
  v.insert(v.end(), samples, samples + count);
}

// Scratch for one decoded buffer's two kept channels, reused for every packet of a file: the
// samples are converted where they stay in cache and then appended, so each byte of the track
// buffers is written once.
struct ConvertScratch {
  std::vector<float> left;
  std::vector<float> right;
};

// Appends one decoded buffer. The split follows the buffer's own channel count (a stream may
// change it, and headers may declare it wrongly): one channel goes to both sides, otherwise
// the first two channels are kept.
void append_frame(const AVFrame& frame, ConvertScratch& scratch, DecodedAudio& audio) {
  const int channels = frame.ch_layout.nb_channels;
  if (channels <= 0 || frame.nb_samples <= 0) return;
  NativeSampleFormat format{};
  bool planar = false;
  if (!native_format(frame.format, format, planar)) return;
  const size_t count = static_cast<size_t>(frame.nb_samples);
  const size_t width = bytes_per_sample(format);
  const int right_channel = channels == 1 ? 0 : 1;

  if (scratch.left.size() < count) {
    scratch.left.resize(count);
    scratch.right.resize(count);
  }
  if (planar) {
    convert_samples(format, frame.extended_data[0], 1, count, scratch.left.data());
    convert_samples(format, frame.extended_data[right_channel], 1, count, scratch.right.data());
  } else {
    const uint8_t* data = frame.extended_data[0];
    const size_t stride = static_cast<size_t>(channels);
    convert_samples(format, data, stride, count, scratch.left.data());
    convert_samples(format, data + static_cast<size_t>(right_channel) * width, stride, count, scratch.right.data());
  }
  append_samples(audio.left, scratch.left.data(), count);
  append_samples(audio.right, scratch.right.data(), count);
}

// Takes every frame the decoder has ready. Returns false when decoding must stop: an error
// that is not damaged data in one packet.
bool receive_frames(AVCodecContext* codec, AVFrame* frame, ConvertScratch& scratch, DecodedAudio& audio) {
  for (;;) {
    const int r = avcodec_receive_frame(codec, frame);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r == AVERROR_INVALIDDATA) continue;
    if (r < 0) return false;
    append_frame(*frame, scratch, audio);
    av_frame_unref(frame);
  }
}

uint64_t reserve_frames(const AVStream& stream, uint32_t sample_rate) {
  uint64_t frames = uint64_t{sample_rate} * kDefaultReserveSeconds;
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0 && stream.time_base.num > 0 &&
      stream.time_base.den > 0) {
    const int64_t declared =
        av_rescale_q(stream.duration, stream.time_base, AVRational{1, static_cast<int>(sample_rate)});
    if (declared > 0) frames = static_cast<uint64_t>(declared);
  }
  return std::min(frames, kMaxReserveFrames);
}

}  // namespace

std::string decode_error_text(AudioDecodeError kind, std::string_view detail) {
  switch (kind) {
    case AudioDecodeError::OpenFailed: return "Failed to open audio file: " + std::string(detail);
    case AudioDecodeError::DecoderFailed: return "FFmpeg decode error: " + std::string(detail);
    case AudioDecodeError::NoDecodableTrack: return "No decodable audio track found";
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

Result<Ref<DecodedAudio>> decode_audio_file(const std::filesystem::path& path) {
  quiet_ffmpeg_log();

  FileStream file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) return make_error(decode_error_text(AudioDecodeError::OpenFailed, std::strerror(errno)));
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) {
    return make_error(decode_error_text(AudioDecodeError::OpenFailed, std::strerror(errno)));
  }
  if (S_ISDIR(st.st_mode)) {
    return make_error(decode_error_text(AudioDecodeError::OpenFailed, std::strerror(EISDIR)));
  }

  IoContext io;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kReadBufferBytes));
  if (!buffer) return decoder_failed(AVERROR(ENOMEM));
  io.io = avio_alloc_context(buffer, kReadBufferBytes, 0, &file, read_packet, nullptr, seek_stream);
  if (!io.io) {
    av_free(buffer);
    return decoder_failed(AVERROR(ENOMEM));
  }

  FormatContext format;
  format.ctx = avformat_alloc_context();
  if (!format.ctx) return decoder_failed(AVERROR(ENOMEM));
  format.ctx->pb = io.io;
  format.ctx->io_open = refuse_nested_open;
  // The probe sees the extension only through the name it is given.
  const std::string hint = probe_extension_hint(path);
  const std::string probe_name = hint.empty() ? std::string() : "track." + hint;
  if (const int r = avformat_open_input(&format.ctx, probe_name.c_str(), nullptr, nullptr); r < 0) {
    return decoder_failed(r);  // avformat_open_input freed the context on failure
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

  const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!decoder) return decoder_failed(AVERROR_DECODER_NOT_FOUND);
  CodecContext codec;
  codec.ctx = avcodec_alloc_context3(decoder);
  if (!codec.ctx) return decoder_failed(AVERROR(ENOMEM));
  if (const int r = avcodec_parameters_to_context(codec.ctx, stream->codecpar); r < 0) return decoder_failed(r);
  codec.ctx->pkt_timebase = stream->time_base;
  if (const int r = avcodec_open2(codec.ctx, decoder, nullptr); r < 0) return decoder_failed(r);

  Ref<DecodedAudio> audio = make_ref<DecodedAudio>();
  audio->sample_rate = sample_rate;
  const uint64_t reserve = reserve_frames(*stream, sample_rate);
  reserve_track(audio->left, reserve);
  reserve_track(audio->right, reserve);
  ConvertScratch scratch;

  Packet packet;
  Frame frame;
  if (!packet.pkt || !frame.frame) return decoder_failed(AVERROR(ENOMEM));

  // Any read error, the end of the file included, ends the track where it stands.
  while (av_read_frame(format.ctx, packet.pkt) >= 0) {
    if (packet.pkt->stream_index != stream->index) {
      av_packet_unref(packet.pkt);
      continue;
    }
    int r = avcodec_send_packet(codec.ctx, packet.pkt);
    if (r == AVERROR(EAGAIN)) {
      // Never expected after taking every frame, but the packet must not be lost if it happens.
      if (!receive_frames(codec.ctx, frame.frame, scratch, *audio)) break;
      r = avcodec_send_packet(codec.ctx, packet.pkt);
    }
    av_packet_unref(packet.pkt);
    if (r == AVERROR_INVALIDDATA) continue;  // a damaged packet is skipped
    if (r < 0) break;
    if (!receive_frames(codec.ctx, frame.frame, scratch, *audio)) break;
  }
  // The decoder may still hold frames (delay, frame threads); the end of the track is in them.
  if (avcodec_send_packet(codec.ctx, nullptr) >= 0) receive_frames(codec.ctx, frame.frame, scratch, *audio);

  audio->frames = std::min(audio->left.size(), audio->right.size());
  // A header that promised far more than the file held must not keep that memory.
  if (audio->left.capacity() - audio->left.size() > audio->left.size() / 8) {
    audio->left.shrink_to_fit();
    audio->right.shrink_to_fit();
  }
  return audio;
}

}  // namespace qv
