// Conversion of decoded samples in the decoder's native formats to full-scale f32, used by the
// decoder on the thread that decodes. Integer formats map their middle code to 0.0 and never
// reach +1.0: u8 128 gives 0.0, s16 -32768 gives -1.0, 32767 gives 32767/32768.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// The sample formats the decoder hands out. 24-bit audio arrives as S32 with the sample in the
// upper 24 bits, so s/2^31 equals the 24-bit rule s24/2^23 exactly.
enum class NativeSampleFormat : uint8_t { U8, S16, S32, S64, F32, F64 };

size_t bytes_per_sample(NativeSampleFormat format);

// Converts `count` samples read `stride` samples apart (1 for a planar channel, the channel
// count for interleaved data) from `data` into `out`.
void convert_samples(NativeSampleFormat format, const uint8_t* data, size_t stride, size_t count,
                     float* out);

}  // namespace qv
