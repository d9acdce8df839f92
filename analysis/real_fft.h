// A real-to-complex FFT of one power-of-two size over FFmpeg's transform library, with its own
// aligned buffers. One object per thread: transforming writes its buffers.
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

struct AVTXContext;

namespace qv {

class RealFft {
 public:
  explicit RealFft(size_t size);  // a power of two from 16 on
  ~RealFft();
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;

  size_t size() const { return size_; }
  bool ok() const { return context_ != nullptr; }
  // Fill with `size()` samples, then transform: bins 0 to size()/2, unscaled.
  std::span<float> input() { return {input_, size_}; }
  std::span<const std::complex<float>> transform();

 private:
  size_t size_;
  AVTXContext* context_ = nullptr;
  void (*function_)(AVTXContext*, void*, void*, std::ptrdiff_t) = nullptr;
  float* input_ = nullptr;
  std::complex<float>* output_ = nullptr;
};

// The periodic Hann window of `n` points that the readings taper each stretch with before its
// transform, so a note's energy stays in the bins around it.
std::vector<float> hann(size_t n);

}  // namespace qv
