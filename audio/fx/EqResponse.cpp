/*
 * Turns band settings into biquad coefficients and uses them twice: to work out the curve to draw
 * and to filter the audio. DesignEqBiquad is the shared first step; ComputeEqResponse and
 * CEqFilter::SetBands both skip disabled bands and stop at the first design that fails. Process
 * does nothing until SetBands has stored a band, and it carries each channel's past samples from
 * one call to the next until Reset clears them.
 */
#include "audio/fx/EqResponse.h"

#include <algorithm>
#include <cmath>

#include "platform/win/Errors.h"

HRESULT DesignEqBiquad(const EqBandRecord& band, double rate, EqBiquad* out) {
    if (!out) return E_POINTER;
    if (band.type > kEqHighPass) return E_UNEXPECTED;
    // Written as a negated comparison so that a NaN rate is refused too.
    if (!(rate > 0)) return E_INVALIDARG;
    constexpr double kTwoPi = 6.283185307179586;
    const double nyquist = rate / 2;
    double f = std::isfinite(band.frequency) ? double(band.frequency) : nyquist;
    // The upper limit keeps 1 - x below from reaching 0: at 48000 Hz a 30000 Hz corner is designed
    // at 23976 Hz, where x is 0.999.
    f = std::clamp(f, 1.0, nyquist * 0.999);
    const double q = std::isfinite(band.q) && band.q > 1e-3f ? double(band.q) : 1e-3;
    const double gain = std::isfinite(band.gain) ? double(band.gain) : 0.0;
    // The square root of the linear gain, since the peak reaches A * A at its centre: +6 dB gives
    // A = 1.413 and a factor of 1.995.
    const double A = std::pow(10.0, gain * 0.025);
    const double w0 = kTwoPi * f / rate, s0 = std::sin(w0), c0 = std::cos(w0);
    const double x = 2 * f / rate;
    const double alpha = s0 / q * (0.81 + 0.187 * (1 + x) / (1 - x));
    // A steep slope with a large gain makes the radicand negative, hence the floor at 0: at 24 dB
    // and q = 2, A is 3.981 and the difference is 8.42 - 8.89.
    const double beta = std::sqrt(std::max(0.0, (A * A + 1) / q - (A - 1) * (A - 1)));
    double b0, b1, b2, a0, a1, a2;
    switch (band.type) {
    case kEqPeak:
        b0 = 1 + alpha * A, b1 = -2 * c0, b2 = 1 - alpha * A;
        a0 = 1 + alpha / A, a1 = -2 * c0, a2 = 1 - alpha / A;
        break;
    case kEqLowShelf:
        b0 = A * ((A + 1) - (A - 1) * c0 + beta * s0), b1 = 2 * A * ((A - 1) - (A + 1) * c0),
        b2 = A * ((A + 1) - (A - 1) * c0 - beta * s0);
        a0 = (A + 1) + (A - 1) * c0 + beta * s0, a1 = -2 * ((A - 1) + (A + 1) * c0), a2 = (A + 1) + (A - 1) * c0 - beta * s0;
        break;
    case kEqHighShelf:
        b0 = A * ((A + 1) + (A - 1) * c0 + beta * s0), b1 = -2 * A * ((A - 1) + (A + 1) * c0),
        b2 = A * ((A + 1) + (A - 1) * c0 - beta * s0);
        a0 = (A + 1) - (A - 1) * c0 + beta * s0, a1 = 2 * ((A - 1) - (A + 1) * c0), a2 = (A + 1) - (A - 1) * c0 - beta * s0;
        break;
    case kEqLowPass:
        b0 = (1 - c0) / 2, b1 = 1 - c0, b2 = (1 - c0) / 2;
        a0 = 1 + alpha, a1 = -2 * c0, a2 = 1 - alpha;
        break;
    default:
        b0 = (1 + c0) / 2, b1 = -(1 + c0), b2 = (1 + c0) / 2;
        a0 = 1 + alpha, a1 = -2 * c0, a2 = 1 - alpha;
        break;
    }
    if (!(std::fabs(a0) > 1e-12)) return E_UNEXPECTED;
    *out = EqBiquad{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
    return S_OK;
}

HRESULT ComputeEqResponse(const EqBandRecord* bands, size_t bandCount, double rate, float* dB, int count, float* maxAbs) {
    if (!dB || !maxAbs || (bandCount && !bands)) return E_POINTER;
    EqBiquad designed[16];
    size_t used = 0;
    for (size_t i = 0; i < bandCount; ++i) {
        if (!bands[i].enabled) continue;
        if (used == 16) return E_INVALIDARG;
        const HRESULT hr = DesignEqBiquad(bands[i], rate, &designed[used]);
        if (FAILED(hr)) return hr;
        ++used;
    }
    *maxAbs = 6.0f;
    if (count <= 0) return S_OK;
    constexpr double kTwoPi = 6.283185307179586;
    // Four points give a step of 10, so 20, 200, 2000 and 20000 Hz; a single point stays at 20 Hz
    // and avoids dividing by 0.
    const double step = count > 1 ? std::pow(10.0, 3.0 / double(count - 1)) : 1.0;
    double f = 20.0;
    for (int k = 0; k < count; ++k, f *= step) {
        const double w = std::min(kTwoPi * f / rate, kTwoPi);
        const double cw = std::cos(w), sw = std::sin(w), c2 = std::cos(2 * w), s2 = std::sin(2 * w);
        double sum = 0;
        for (size_t i = 0; i < used; ++i) {
            const EqBiquad& b = designed[i];
            // Numerator and denominator both leave out the minus sign of the sine terms; that
            // conjugates both and leaves the magnitude unchanged.
            const double nr = b.b0 + b.b1 * cw + b.b2 * c2, ni = b.b1 * sw + b.b2 * s2;
            const double dr = 1 + b.a1 * cw + b.a2 * c2, di = b.a1 * sw + b.a2 * s2;
            const double den = dr * dr + di * di, num = nr * nr + ni * ni;
            const double h = den > 0 ? std::sqrt(num / den) : 0.0;
            // The logarithm is taken only of a positive, finite magnitude; otherwise a fixed term
            // keeps the sum finite.
            sum += h > 0 && std::isfinite(h) ? std::log10(h) : -240.0;
        }
        dB[k] = float(20 * sum);
        *maxAbs = std::max(*maxAbs, std::fabs(dB[k]));
    }
    return S_OK;
}

HRESULT CEqFilter::SetBands(const EqBandRecord* bands, size_t count, double rate) {
    EqBiquad next[kMaxBands];
    int n = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!bands[i].enabled) continue;
        if (n == kMaxBands) return E_INVALIDARG;
        const HRESULT hr = DesignEqBiquad(bands[i], rate, &next[n]);
        if (FAILED(hr)) return hr;
        ++n;
    }
    // Copied only after every design succeeded, which is what keeps the old bands on failure.
    std::copy(next, next + n, m_bands);
    // With the same number of bands the sample history survives, so changing a setting does not
    // restart the filter from silence.
    if (n != m_count) Reset();
    m_count = n;
    return S_OK;
}

void CEqFilter::Reset() {
    for (auto& band : m_state)
        for (auto& channel : band) std::fill(std::begin(channel), std::end(channel), 0.0);
}

template <class T>
void CEqFilter::Process(T* frames, DWORD frameCount, DWORD channels) {
    // Channels past the second are left as they are, but the stride below still counts them.
    const DWORD kept = std::min<DWORD>(channels, kMaxChannels);
    for (int b = 0; b < m_count; ++b) {
        const EqBiquad& q = m_bands[b];
        for (DWORD c = 0; c < kept; ++c) {
            double* s = m_state[b][c];
            for (DWORD f = 0; f < frameCount; ++f) {
                T& v = frames[size_t(f) * channels + c];
                const double x = double(v);
                const double y = q.b0 * x + q.b1 * s[0] + q.b2 * s[1] - q.a1 * s[2] - q.a2 * s[3];
                // Older samples move before the newer ones overwrite them; the reverse order would
                // lose the one-sample delay.
                s[1] = s[0];
                s[0] = x;
                s[3] = s[2];
                s[2] = y;
                v = T(y);
            }
        }
    }
}

// The template's body is in this source, so a sample type used elsewhere needs its instantiation
// here.
template void CEqFilter::Process<float>(float*, DWORD, DWORD);
template void CEqFilter::Process<double>(double*, DWORD, DWORD);
