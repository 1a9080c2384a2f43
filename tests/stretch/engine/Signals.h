#pragma once
// Test signals the stretch engine's tests share.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "stretch/engine/Fft.h"

namespace stretchtest {

inline std::vector<float> Sine(double freq, double rate, int count, double amp = 0.5) {
    std::vector<float> v(count);
    for (int i = 0; i < count; ++i) v[i] = static_cast<float>(amp * std::sin(2 * M_PI * freq * i / rate));
    return v;
}

inline double Rms(const float* v, int count) {
    double s = 0;
    for (int i = 0; i < count; ++i) s += static_cast<double>(v[i]) * v[i];
    return std::sqrt(s / count);
}

// The strongest bin of the samples' spectrum in Hz (Hann-weighted, parabolic refinement).
inline double PeakHz(const float* v, int count, double rate) {
    int n = 1;
    while (n * 2 <= count) n *= 2;
    stretch::CFft fft;
    EXPECT_EQ(fft.SetSize(n), 0);
    std::vector<float> x(2 * n, 0.0f);
    for (int i = 0; i < n; ++i) x[2 * i] = v[i] * static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * i / n));
    fft.Forward(x.data());
    auto mag = [&](int k) { return std::hypot(x[2 * k], x[2 * k + 1]); };
    int best = 1;
    for (int k = 1; k < n / 2; ++k)
        if (mag(k) > mag(best)) best = k;
    const double a = std::log(mag(best - 1)), b = std::log(mag(best)), c = std::log(mag(best + 1));
    return (best + 0.5 * (a - c) / (a - 2 * b + c)) * rate / n;
}

}  // namespace stretchtest
