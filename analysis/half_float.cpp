// Scalar and F16C binary16 conversions. The F16C forms are compiled for that instruction set
// alone (target attribute) and only reached after the run-time probe.
#include "analysis/half_float.h"

#include <immintrin.h>

#include <bit>

namespace qv {

static_assert(std::endian::native == std::endian::little, "the stem cache stores halves in memory order");

uint16_t f32_to_f16_scalar(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t magnitude = bits & 0x7FFFFFFFu;

  if (magnitude >= 0x7F800000u) {
    if (magnitude == 0x7F800000u) return sign | 0x7C00u;
    // Quiet bit set, top ten payload bits kept.
    return static_cast<uint16_t>(sign | 0x7E00u | ((magnitude >> 13) & 0x3FFu));
  }
  // 65520 is halfway between the largest half (65504) and the next step: it rounds up to infinity.
  if (magnitude >= 0x477FF000u) return sign | 0x7C00u;

  if (magnitude < 0x38800000u) {
    // Below 2^-14: a half subnormal in units of 2^-24. 2^-25 and below round to zero
    // (2^-25 itself is a tie and zero is even).
    if (magnitude <= 0x33000000u) return sign;
    const uint32_t exponent = magnitude >> 23;
    const uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
    const uint32_t shift = 126u - exponent;  // 14..24 for exponents 112..102
    uint32_t q = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1u);
    const uint32_t half = 1u << (shift - 1u);
    if (rest > half || (rest == half && (q & 1u))) ++q;  // may carry into the smallest normal
    return static_cast<uint16_t>(sign | q);
  }

  const uint32_t exponent = (magnitude >> 23) - 112u;
  const uint32_t mantissa = magnitude & 0x7FFFFFu;
  uint32_t h = (exponent << 10) | (mantissa >> 13);
  const uint32_t rest = mantissa & 0x1FFFu;
  if (rest > 0x1000u || (rest == 0x1000u && (h & 1u))) ++h;  // a carry moves into the exponent
  return static_cast<uint16_t>(sign | h);
}

float f16_to_f32_scalar(uint16_t half) {
  const uint32_t sign = (static_cast<uint32_t>(half) & 0x8000u) << 16;
  const uint32_t exponent = (half >> 10) & 0x1Fu;
  uint32_t mantissa = half & 0x3FFu;
  uint32_t bits = 0;
  if (exponent == 0x1Fu) {
    bits = mantissa == 0 ? (sign | 0x7F800000u) : (sign | 0x7FC00000u | (mantissa << 13));
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // Subnormal half: normalise by hand so the result does not depend on the FPU's modes.
    uint32_t e = 113;
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --e;
    }
    bits = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
  }
  return std::bit_cast<float>(bits);
}

bool cpu_has_f16c() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
  }();
  return has;
}

__attribute__((target("avx,f16c"))) void f32_to_f16_f16c(const float* in, uint16_t* out, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i h = _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), h);
  }
  for (; i < count; ++i) out[i] = f32_to_f16_scalar(in[i]);
}

__attribute__((target("avx,f16c"))) void f16_to_f32_f16c(const uint16_t* in, float* out, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm256_storeu_ps(out + i, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))));
  }
  for (; i < count; ++i) out[i] = f16_to_f32_scalar(in[i]);
}

namespace {

__attribute__((target("avx,f16c"))) void pairs_to_f16_f16c(const float* left, const float* right, uint16_t* out,
                                                          size_t frames) {
  size_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    const __m128i l = _mm256_cvtps_ph(_mm256_loadu_ps(left + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m128i r = _mm256_cvtps_ph(_mm256_loadu_ps(right + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(l, r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 8), _mm_unpackhi_epi16(l, r));
  }
  for (; i < frames; ++i) {
    out[2 * i] = f32_to_f16_scalar(left[i]);
    out[2 * i + 1] = f32_to_f16_scalar(right[i]);
  }
}

__attribute__((target("avx,f16c"))) void f16_to_pairs_f16c(const uint16_t* in, float* left, float* right,
                                                          size_t frames) {
  // Shuffle that gathers the even halves (left) into the low 8 bytes and the odd (right) into the high.
  const __m128i split = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  size_t i = 0;
  for (; i + 8 <= frames; i += 8) {
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i)), split);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 8)), split);
    _mm256_storeu_ps(left + i, _mm256_cvtph_ps(_mm_unpacklo_epi64(a, b)));
    _mm256_storeu_ps(right + i, _mm256_cvtph_ps(_mm_unpackhi_epi64(a, b)));
  }
  for (; i < frames; ++i) {
    left[i] = f16_to_f32_scalar(in[2 * i]);
    right[i] = f16_to_f32_scalar(in[2 * i + 1]);
  }
}

}  // namespace

// Single values take the scalar form, which the vector form matches bit for bit; a lone value
// is not worth a vector lane.
uint16_t f32_to_f16(float value) { return f32_to_f16_scalar(value); }

float f16_to_f32(uint16_t half) { return f16_to_f32_scalar(half); }

void f32_pairs_to_f16(const float* left, const float* right, uint16_t* out, size_t frames, bool use_f16c) {
  if (use_f16c && cpu_has_f16c()) {
    pairs_to_f16_f16c(left, right, out, frames);
    return;
  }
  for (size_t i = 0; i < frames; ++i) {
    out[2 * i] = f32_to_f16_scalar(left[i]);
    out[2 * i + 1] = f32_to_f16_scalar(right[i]);
  }
}

void f16_to_f32_pairs(const uint16_t* in, float* left, float* right, size_t frames, bool use_f16c) {
  if (use_f16c && cpu_has_f16c()) {
    f16_to_pairs_f16c(in, left, right, frames);
    return;
  }
  for (size_t i = 0; i < frames; ++i) {
    left[i] = f16_to_f32_scalar(in[2 * i]);
    right[i] = f16_to_f32_scalar(in[2 * i + 1]);
  }
}

void f32_pairs_to_f16(const float* left, const float* right, uint16_t* out, size_t frames) {
  f32_pairs_to_f16(left, right, out, frames, true);
}

void f16_to_f32_pairs(const uint16_t* in, float* left, float* right, size_t frames) {
  f16_to_f32_pairs(in, left, right, frames, true);
}

}  // namespace qv
