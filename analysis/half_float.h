// IEEE 754 binary16 conversions for the stem cache file. The block conversions use the F16C
// instructions when the processor has them (probed once at run time) and otherwise scalar code
// that gives the same bits. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

// Round to nearest, ties to even; overflow to infinity, underflow through subnormals to a
// signed zero; a NaN stays a quiet NaN with the top ten bits of its payload.
uint16_t f32_to_f16(float value);
// Exact; a NaN becomes a quiet NaN with its payload moved to the top of the f32 payload.
float f16_to_f32(uint16_t half);

// The portable forms of the two conversions above (the F16C forms must match them bit for bit).
uint16_t f32_to_f16_scalar(float value);
float f16_to_f32_scalar(uint16_t half);

bool cpu_has_f16c();

// Frames of two channels to interleaved halves (left, right, left, ...), and back.
// `use_f16c` false forces the scalar code (tests and benchmarks compare the two).
void f32_pairs_to_f16(const float* left, const float* right, uint16_t* out, size_t frames, bool use_f16c);
void f16_to_f32_pairs(const uint16_t* in, float* left, float* right, size_t frames, bool use_f16c);
// The same with the processor's best form.
void f32_pairs_to_f16(const float* left, const float* right, uint16_t* out, size_t frames);
void f16_to_f32_pairs(const uint16_t* in, float* left, float* right, size_t frames);

// F16C forms of single-value runs (8 at a time), for the exhaustive agreement tests.
// Only call when cpu_has_f16c().
void f32_to_f16_f16c(const float* in, uint16_t* out, size_t count);
void f16_to_f32_f16c(const uint16_t* in, float* out, size_t count);

}  // namespace qv
