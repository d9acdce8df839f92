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

// The three ways a decode fails; the error text of a failed decode is `decode_error_text`.
enum class AudioDecodeError : uint8_t {
  OpenFailed,        // detail: the system's message for opening the file
  DecoderFailed,     // detail: the decoder's own message
  NoDecodableTrack,  // no detail
};

// "Failed to open audio file: {}", "FFmpeg decode error: {}" or "No decodable audio track found".
std::string decode_error_text(AudioDecodeError kind, std::string_view detail);

// Decodes the whole file behind `path` (opened through the path itself, not a text of it).
// Mono is copied to both channels; of more channels the first two are kept. A file that ends
// early or is damaged part-way gives what was decoded up to there, as a success.
Result<Ref<DecodedAudio>> decode_audio_file(const std::filesystem::path& path);

// The extension the container probe is given as a hint: the text after the last "." of the
// file name, when the name is not ".." and that "." is not its first character; empty when
// there is none.
std::string probe_extension_hint(const std::filesystem::path& path);

}  // namespace qv
