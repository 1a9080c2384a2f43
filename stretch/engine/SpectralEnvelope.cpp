/*
 * Estimates the smooth outline of a magnitude spectrum and reshapes the spectrum by moving that
 * outline. SmoothSpectrum transforms the magnitudes, keeps a windowed stretch around the centre
 * and transforms back; WarpByEnvelope scales the bins by the ratio of the moved outline to the
 * present one.
 */
#include "stretch/engine/SpectralEnvelope.h"

#include <algorithm>
#include <cmath>

#include "stretch/engine/AnalysisWindow.h"
#include "stretch/engine/Fft.h"

namespace stretch {

void SmoothSpectrum(int count, float* v, const CBlackmanHarrisWindow& lifter, float* work) {
    const int half = count / 2;
    for (int i = 0; i < count; ++i) {
        // v[i] x (cos i pi, sin i pi) centres the cepstrum on count / 2.
        work[2 * i] = i < half ? ((i & 1) ? -v[i] : v[i]) : 0.0f;
        work[2 * i + 1] = 0.0f;
    }
    // Dropping the imaginary parts below splits the other entries between i and count - i; entry 0
    // has no mirror, so it is halved to match.
    work[0] *= 0.5f;
    ComplexFftRadix2(work, +1, count);
    const int d = lifter.Count() / 2;
    for (int i = 0; i < count; ++i) {
        if (i >= half - d && i <= half + d) work[2 * i] = lifter.ValueAt(i + d - half) * work[2 * i] / half;
        else work[2 * i] = 0.0f;
        work[2 * i + 1] = 0.0f;
    }
    ComplexFftRadix2(work, -1, count);
    for (int i = 0; i < half; ++i) v[i] = 2.0f * std::hypot(work[2 * i], work[2 * i + 1]);
}

void WarpByEnvelope(float* mags, const float* envelope, float* warped, int half, double scale) {
    const double r = 1.0 / scale;
    // At scale 0.5 and half 512, top is 256: bin 100 reads envelope[200], while bins from 256 on
    // would read past the end and get a target of 0.
    const int top = std::min(half, static_cast<int>(half * scale));
    for (int i = 0; i < half; ++i) {
        if (i >= top) {
            warped[i] = 0.0f;
            continue;
        }
        const double x = i * r;
        const int k = static_cast<int>(x);
        const double f = x - k;
        const float a = envelope[std::min(k, half - 1)];
        const float b = envelope[std::min(k + 1, half - 1)];
        warped[i] = static_cast<float>(a * (1.0 - f) + b * f);
    }
    for (int i = 0; i < half; ++i) {
        double g = envelope[i] > 0.0f ? warped[i] / envelope[i] : 1.0;
        if (g > 16.0) g = 16.0;
        mags[i] = static_cast<float>(mags[i] * g);
    }
}

}  // namespace stretch
