// The in-place radix-2 FFT shared by the sound meters.
#pragma once

#include <complex>
#include <cstddef>

namespace korvel {

// Forward transform (kernel e^(-2 pi i k n / N)) of `n` values in natural
// order, in place; `n` is a power of two. Returns false, leaving the data
// untouched, for any other size.
bool fft_radix2(std::complex<float>* data, std::size_t n);

} // namespace korvel
