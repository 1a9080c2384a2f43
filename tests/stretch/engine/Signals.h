#pragma once
// Test signals the stretch engine's tests share.
#include <cmath>
#include <vector>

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

}  // namespace stretchtest
