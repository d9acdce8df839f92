/*
 * Wraps one forward real transform around two buffers that live as long as the object: the
 * constructor allocates them with the context, and transform() reads one and overwrites the other,
 * so a returned span holds its bins only until the next call.
 */
#include "analysis/real_fft.h"

#include <cmath>
#include <numbers>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/tx.h>
}

namespace qv {

RealFft::RealFft(size_t size) : size_(size) {
  // The transform library wants its arrays aligned for its vector code: av_malloc does that.
  input_ = static_cast<float*>(av_malloc(size * sizeof(float)));
  output_ = static_cast<std::complex<float>*>(av_malloc((size / 2 + 1) * sizeof(std::complex<float>)));
  const float scale = 1.0f;
  av_tx_fn function = nullptr;
  if (input_ && output_ && av_tx_init(&context_, &function, AV_TX_FLOAT_RDFT, 0, static_cast<int>(size), &scale, 0) == 0) {
    function_ = function;
  } else {
    // A null context is the one mark of failure: ok() and transform() both test it, and the
    // destructor accepts it.
    context_ = nullptr;
  }
  if (input_) {
    for (size_t i = 0; i < size; ++i) input_[i] = 0.0f;
  }
}

RealFft::~RealFft() {
  av_tx_uninit(&context_);
  av_free(input_);
  av_free(output_);
}

std::span<const std::complex<float>> RealFft::transform() {
  if (!context_) return {};
  // std::complex<float> has AVComplexFloat's layout (re, im).
  function_(context_, output_, input_, sizeof(float));
  return {output_, size_ / 2 + 1};
}

std::vector<float> hann(size_t n) {
  std::vector<float> window(n);
  for (size_t i = 0; i < n; ++i) {
    // Divided by n, not n - 1: n = 4 gives 0, 0.5, 1, 0.5.
    window[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
  }
  return window;
}

}  // namespace qv
