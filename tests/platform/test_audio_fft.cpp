// The shared radix-2 FFT against a direct DFT of random input.
#include "platform/audio_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

TEST(AudioFft, MatchesDirectTransform)
{
    std::mt19937 rng(115);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (std::size_t n : {std::size_t(512), std::size_t(1024)}) {
        SCOPED_TRACE(n);
        std::vector<std::complex<float>> data(n);
        for (auto& v : data)
            v = {value(rng), value(rng)};
        std::vector<std::complex<double>> direct(n);
        for (std::size_t k = 0; k < n; ++k) {
            std::complex<double> sum;
            for (std::size_t t = 0; t < n; ++t)
                sum += std::complex<double>(data[t]) * std::polar(1.0, -2.0 * std::numbers::pi * double(k * t % n) / double(n));
            direct[k] = sum;
        }
        ASSERT_TRUE(korvel::fft_radix2(data.data(), n));
        double worst = 0.0;
        for (std::size_t k = 0; k < n; ++k)
            worst = std::max(worst, std::abs(std::complex<double>(data[k]) - direct[k]));
        EXPECT_LT(worst, 1e-4);
    }
}

TEST(AudioFft, RefusesSizesOtherThanPowersOfTwo)
{
    std::vector<std::complex<float>> data(12, {1.0f, 0.0f});
    for (std::size_t n : {std::size_t(0), std::size_t(3), std::size_t(12)}) {
        EXPECT_FALSE(korvel::fft_radix2(data.data(), n)) << n;
        EXPECT_EQ(data[0], std::complex<float>(1.0f, 0.0f));
    }
}
