// Spectral view of a played steady tone: where its peak lies (to a small fraction of a hertz)
// and how much of its energy lies outside a band around it. Shared by the key-lock tests and
// the stretcher comparison benchmark; one thread, plain double arithmetic.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace qv::test {

// In-place radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> w_len(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0, 0.0);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= w_len;
      }
    }
  }
}

struct ToneSpectrum {
  double peak_hz = 0.0;          // where the Hann-windowed spectrum peaks near the tone
  double out_of_band_db = 0.0;   // energy outside peak ± band, relative to all of it
  double rms = 0.0;              // of the whole excerpt
};

inline double hann(size_t i, size_t count) {
  return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(count));
}

// Magnitude of the Hann-windowed spectrum of x at `hz` (not normalised).
inline double windowed_magnitude(const float* x, size_t count, double rate, double hz) {
  const double w = 2.0 * std::numbers::pi * hz / rate;
  const std::complex<double> step(std::cos(w), -std::sin(w));
  std::complex<double> rot(1.0, 0.0);
  std::complex<double> sum(0.0, 0.0);
  for (size_t i = 0; i < count; ++i) {
    sum += rot * (static_cast<double>(x[i]) * hann(i, count));
    rot *= step;
    if (i % 4096 == 4095) rot /= std::abs(rot);  // keeps the rotation on the unit circle
  }
  return std::abs(sum);
}

// Measures `count` samples of a tone expected within `search_lo_hz`..`search_hi_hz`.
inline ToneSpectrum measure_tone_bands(const float* x, size_t count, double rate, double search_lo_hz,
                                          double search_hi_hz, double band_hz) {
  ToneSpectrum m;
  size_t size = 1;
  while (size < 2 * count) size <<= 1;
  std::vector<std::complex<double>> bins(size);
  double sum_sq = 0.0;
  for (size_t i = 0; i < count; ++i) {
    sum_sq += static_cast<double>(x[i]) * x[i];
    bins[i] = static_cast<double>(x[i]) * hann(i, count);
  }
  m.rms = std::sqrt(sum_sq / static_cast<double>(count));
  fft(bins);
  const double bin_hz = rate / static_cast<double>(size);
  size_t best = 0;
  for (size_t k = 0; k <= size / 2; ++k) {
    const double hz = static_cast<double>(k) * bin_hz;
    if (hz >= search_lo_hz && hz <= search_hi_hz && std::norm(bins[k]) > std::norm(bins[best])) best = k;
  }
  // Golden-section search of the continuous spectrum between the neighbouring bins.
  double lo = (static_cast<double>(best) - 1.0) * bin_hz;
  double hi = (static_cast<double>(best) + 1.0) * bin_hz;
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  double c = hi - g * (hi - lo);
  double d = lo + g * (hi - lo);
  double fc = windowed_magnitude(x, count, rate, c);
  double fd = windowed_magnitude(x, count, rate, d);
  for (int it = 0; it < 40; ++it) {
    if (fc > fd) {
      hi = d;
      d = c;
      fd = fc;
      c = hi - g * (hi - lo);
      fc = windowed_magnitude(x, count, rate, c);
    } else {
      lo = c;
      c = d;
      fc = fd;
      d = lo + g * (hi - lo);
      fd = windowed_magnitude(x, count, rate, d);
    }
  }
  m.peak_hz = (lo + hi) / 2.0;

  double total = 0.0;
  double in_band = 0.0;
  for (size_t k = 0; k <= size / 2; ++k) {
    const double e = std::norm(bins[k]);
    total += e;
    if (std::abs(static_cast<double>(k) * bin_hz - m.peak_hz) <= band_hz) in_band += e;
  }
  const double outside = std::max(total - in_band, 1e-300);
  m.out_of_band_db = total > 0.0 ? 10.0 * std::log10(outside / total) : 0.0;
  return m;
}

inline double cents(double hz, double reference_hz) { return 1200.0 * std::log2(hz / reference_hz); }

}  // namespace qv::test
