// Integer samples are scaled by a power of two, so every conversion is exact up to the one
// rounding into f32; 32- and 64-bit integers are scaled in f64 and narrowed once.
#include "analysis/sample_convert.h"

#include <cstring>

namespace qv {
namespace {

template <class T>
T load(const uint8_t* p) {
  // Copied out byte by byte because a byte pointer promises no alignment for T, and reading
  // through a cast pointer would be undefined.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T, class F>
void convert(const uint8_t* data, size_t stride, size_t count, float* out, F to_float) {
  // The stride counts samples, so it becomes bytes here. For the right channel of interleaved s16
  // stereo, data starts two bytes in and stride is 2: step is 4, and the reads fall on bytes 2, 6
  // and 10 of the buffer.
  const size_t step = stride * sizeof(T);
  for (size_t i = 0; i < count; ++i) out[i] = to_float(load<T>(data + i * step));
}

}  // namespace

size_t bytes_per_sample(NativeSampleFormat format) {
  switch (format) {
    case NativeSampleFormat::U8: return 1;
    case NativeSampleFormat::S16: return 2;
    case NativeSampleFormat::S32: return 4;
    case NativeSampleFormat::F32: return 4;
    case NativeSampleFormat::S64: return 8;
    case NativeSampleFormat::F64: return 8;
  }
  // Reached only by a value outside the enumerators.
  return 1;
}

void convert_samples(NativeSampleFormat format, const uint8_t* data, size_t stride, size_t count,
                     float* out) {
  switch (format) {
    case NativeSampleFormat::U8:
      // The ends of the range are 0, which gives -1.0, and 255, which gives 127/128.
      convert<uint8_t>(data, stride, count, out,
                       [](uint8_t u) { return static_cast<float>(u) / 128.0f - 1.0f; });
      break;
    case NativeSampleFormat::S16:
      convert<int16_t>(data, stride, count, out, [](int16_t s) { return static_cast<float>(s) / 32768.0f; });
      break;
    case NativeSampleFormat::S32:
      convert<int32_t>(data, stride, count, out,
                       [](int32_t s) { return static_cast<float>(static_cast<double>(s) / 2147483648.0); });
      break;
    case NativeSampleFormat::S64:
      convert<int64_t>(data, stride, count, out, [](int64_t s) {
        return static_cast<float>(static_cast<double>(s) / 9223372036854775808.0);
      });
      break;
    case NativeSampleFormat::F32:
      // Float input is passed on unclamped, so samples beyond 1.0 in either direction keep their
      // value.
      convert<float>(data, stride, count, out, [](float f) { return f; });
      break;
    case NativeSampleFormat::F64:
      convert<double>(data, stride, count, out, [](double d) { return static_cast<float>(d); });
      break;
  }
}

}  // namespace qv
