// Decoding of one audio file into two channels of f32 PCM at the file's own rate. Blocks for
// the whole file; runs on threads that may block (the blocking pool, background analysis) and
// keeps no state between calls, so several decodes may run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "audio/shared_data.h"
#include "common/ref_counted.h"
#include "common/result.h"

namespace qv {

// The ways a decode fails; the error text of a failed decode is `decode_error_text`.
enum class AudioDecodeError : uint8_t {
  OpenFailed,        // detail: the system's message for opening the file
  DecoderFailed,     // detail: the decoder's own message
  NoDecodableTrack,  // no detail
  TooLong,           // detail: the file and the limit it passes
  OutOfMemory,       // detail: the file
};

// "Failed to open audio file: {}", "FFmpeg decode error: {}", "No decodable audio track found",
// "Audio file too long to decode: {}" or "Not enough memory to decode audio file: {}".
std::string decode_error_text(AudioDecodeError kind, std::string_view detail);

// How much decoded audio one file may give: a whole track is held in memory, so a small file
// that decodes to hours of high-rate audio would otherwise take all of it.
struct DecodeLimits {
  uint64_t max_seconds = 3 * 3600;
  uint64_t max_bytes = uint64_t{4} << 30;  // of both channels: 8 bytes a frame
};

// Decodes the whole file behind `path` (opened through the path itself, not a text of it).
// Mono is copied to both channels; of more channels the first two are kept. A file that ends
// early or is damaged part-way gives what was decoded up to there, as a success. Only regular
// files are read; a FIFO or a device is refused at once, without waiting. A track over the
// limits is refused before its buffers are made when its header says so, else as soon as its
// decoded length passes them; running out of memory is an error, never an exception.
Result<Ref<DecodedAudio>> decode_audio_file(const std::filesystem::path& path, const DecodeLimits& limits = {});

// The same decode stopped as soon as the first audio comes out: whether a file decodes at all
// (the whole decode fails the same way, or finds no frames either, for a file refused here)
// at the cost of its first packets. A file of damaged packets is still read to its end.
Result<Ref<DecodedAudio>> decode_audio_start(const std::filesystem::path& path, const DecodeLimits& limits = {});

// The extension the container probe is given as a hint: the text after the last "." of the
// file name, when the name is not ".." and that "." is not its first character; empty when
// there is none.
std::string probe_extension_hint(const std::filesystem::path& path);

}  // namespace qv
