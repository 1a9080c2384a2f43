#pragma once
// Float arctangent, sine and cosine without branches, so that loops over a spectrum's bins
// vectorise; each within about a float step of the exact value.
#include <cmath>

// A loop's function built twice, for 256-bit vectors and for the base set, the one the processor
// runs chosen at load; without fused multiply-adds both compute the same values.
#if defined(__x86_64__) && defined(__GNUC__)
#define STRETCH_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define STRETCH_WIDE_CLONES
#endif

namespace stretch {

// The angle of (x, y) in [-pi, pi], with the signs of zeros as std::atan2 treats them.
inline float FastAtan2(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float hi = ax > ay ? ax : ay;
    const float lo = ax > ay ? ay : ax;
    const float ratio = lo / hi;  // divided every time, so that a loop over bins has no branch
    const float a = hi == 0.0f ? 0.0f : ratio;  // NaN goes through
    const float s = a * a;
    // atan(a) for 0 <= a <= 1 within 2e-8 (a polynomial in a^2 of degree 8).
    float p = 0.0028662257f;
    p = p * s - 0.0161657367f;
    p = p * s + 0.0429096138f;
    p = p * s - 0.0752896400f;
    p = p * s + 0.1065626393f;
    p = p * s - 0.1420889944f;
    p = p * s + 0.1999355085f;
    p = p * s - 0.3333314528f;
    float r = a + a * s * p;
    // pi / 2 and pi each as a float and the rest, so that only the result is rounded.
    // Both sides of each choice are worked out, so that the choices are selections.
    const float fromHalfPi = 1.57079637f - (r + 4.37113883e-8f);
    r = ay > ax ? fromHalfPi : r;
    const float fromPi = 3.14159274f - (r + 8.74227766e-8f);
    r = std::signbit(x) ? fromPi : r;
    return std::copysign(r, y);
}

// sin and cos of x: the nearest multiple q of pi/2 taken off in three parts short enough that
// each product with q is exact (|x| below 8192), then polynomials on [-pi/4, pi/4] and the
// quadrant's swap and signs.
inline void FastSinCos(float x, float* sine, float* cosine) {
    const float shift = 12582912.0f;  // 1.5 x 2^23: adding it rounds to an integer
    const float qf = (x * 0.636619772368f + shift) - shift;
    const int q = static_cast<int>(qf);
    const float r = ((x - qf * 1.5703125f) - qf * 4.837512969970703125e-4f) - qf * 7.54978995489188216e-8f;
    const float z = r * r;
    const float sr = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;
    const float cr = ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z -
                     0.5f * z + 1.0f;
    const bool swap = (q & 1) != 0;
    const float s = swap ? cr : sr;
    const float c = swap ? sr : cr;
    *sine = (q & 2) ? -s : s;
    *cosine = ((q + 1) & 2) ? -c : c;
}

}  // namespace stretch
