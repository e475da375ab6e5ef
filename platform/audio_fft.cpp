#include "platform/audio_fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace korvel {

bool fft_radix2(std::complex<float>* data, std::size_t n)
{
    if (n == 0 || (n & (n - 1)) != 0)
        return false;
    // Bit-reversed order first.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (std::size_t size = 2; size <= n; size <<= 1) {
        std::size_t const half = size / 2;
        double const angle = -2.0 * std::numbers::pi / double(size);
        for (std::size_t k = 0; k < half; ++k) {
            // Each twiddle from the double angle, so that the error does
            // not grow along the butterflies.
            std::complex<float> const w(float(std::cos(angle * double(k))), float(std::sin(angle * double(k))));
            for (std::size_t start = 0; start < n; start += size) {
                std::complex<float> const t = w * data[start + k + half];
                std::complex<float> const u = data[start + k];
                data[start + k] = u + t;
                data[start + k + half] = u - t;
            }
        }
    }
    return true;
}

} // namespace korvel
