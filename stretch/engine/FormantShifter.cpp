/*
 * Process hands out one finished sample for each one it stores, and once a hop RunFrame slides the
 * buffers, weights the last F samples, warps them if asked and adds them to m_acc. Envelope and
 * Warp share m_spectrum as scratch, so the envelope has to be finished before Warp fills it again.
 * A sample leaves F samples after it came in.
 */
#include "stretch/engine/FormantShifter.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "stretch/engine/SpectralEnvelope.h"

namespace stretch {

int RoundToPowerOfTwo(double x) {
    if (!(x >= 1.0)) return 1;
    // Rounding the exponent puts the switch at sqrt(2) times a power: 2229 (48000 Hz) gives 2048,
    // 3000 gives 4096. The cap keeps the shift within int.
    const int e = static_cast<int>(std::log2(x) + 0.5);
    return 1 << std::min(e, 30);
}

int CFormantShifter::Init(float sampleRate) {
    if (!(sampleRate > 0.0f)) return -4;
    const float rs = sampleRate / 44100.0f;
    m_F = RoundToPowerOfTwo(static_cast<int>(rs * 2048));
    m_hop = m_F / 2;
    if (int rc = m_fft.SetSize(m_F)) return rc;
    if (!m_window.Build(m_F)) return -1;
    try {
        m_input.Zero(2 * m_F);
        m_acc.Zero(2 * m_F);
        m_frame.Zero(2 * m_F);
        m_weighted.Zero(4 * m_F);
        m_spectrum.Zero(2 * m_F);
        m_envelope.Zero(2 * m_F);
        m_warped.Zero(2 * m_F);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // Starting at a hop's last place makes the very first sample complete a frame.
    m_counter = m_F / 2 - 1;
    m_frames = 0;
    return 0;
}

void CFormantShifter::Process(const float* in, float* out, float scale, int count) {
    if (m_F == 0) return;
    for (int i = 0; i < count; ++i) {
        const float x = in[i];
        // The input was read above, so this write may land in the same buffer.
        out[i] = m_acc[m_counter];
        m_input[m_counter] = x;
        if (m_counter + 1 < m_hop) {
            ++m_counter;
            continue;
        }
        RunFrame(scale);
        m_counter = 0;
    }
}

void CFormantShifter::RunFrame(float scale) {
    const int F = m_F, b = m_hop;
    std::copy(m_frame.begin() + b, m_frame.begin() + F, m_frame.begin());
    std::copy(m_acc.begin() + b, m_acc.begin() + F, m_acc.begin());
    std::fill(m_acc.begin() + (F - b), m_acc.begin() + F, 0.0f);
    std::copy(m_input.begin(), m_input.begin() + b, m_frame.begin() + (F - b));
    const float* w = m_window.Table();
    for (int k = 0; k < F; ++k) m_weighted[k] = (m_frames == 0 && k <= F / 2) ? m_frame[k] : m_frame[k] * w[k];
    if (scale != 1.0f && scale > 0.0f) Warp(scale);
    const int d = F / 16;
    // Linear fades over F/16 samples (128 of 2048) at both ends, since a warped frame need not end
    // near 0 and would click where frames overlap.
    for (int k = 0; k < F; ++k) {
        if (k <= d) m_weighted[k] *= static_cast<float>(k) / d;
        else if (k > F - d) m_weighted[k] *= static_cast<float>(F - k) / d;
        m_acc[k] += m_weighted[k] / 2;
    }
    ++m_frames;
}

void CFormantShifter::Envelope(int lifter) {
    const int F = m_F, half = F / 2;
    float* x = m_spectrum.data();
    for (int k = 0; k < F; ++k) {
        x[2 * k] = m_weighted[k];
        x[2 * k + 1] = 0.0f;
    }
    m_fft.Forward(x);
    for (int i = 0; i < F; ++i) {
        // Flipping the odd bins' signs moves the inverse transform's origin to F/2, so the smooth
        // part of the spectrum gathers around the middle.
        const float m = i < half ? std::hypot(x[2 * i], x[2 * i + 1]) : 0.0f;
        x[2 * i] = (i & 1) ? -m : m;
        x[2 * i + 1] = 0.0f;
    }
    x[0] *= 0.5f;
    m_fft.Inverse(x);
    // Hann lifter, 1 at F/2 and 0 from d places away: for F = 2048, d is 170 in detailed mode and
    // 64 otherwise.
    const int d = lifter / 2;
    for (int i = 0; i < F; ++i) {
        if (d > 0 && i >= half - d && i <= half + d)
            x[2 * i] *= static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * (i + d - half) / (2.0 * d)));
        else x[2 * i] = 0.0f;
        x[2 * i + 1] = 0.0f;
    }
    m_fft.Forward(x);
    for (int i = 0; i < half; ++i) m_envelope[i] = 2.0f * std::hypot(x[2 * i], x[2 * i + 1]);
}

void CFormantShifter::Warp(float scale) {
    const int F = m_F, half = F / 2;
    Envelope(m_mode == kDetailed ? F / 6 : F / 16);
    float* x = m_spectrum.data();
    for (int k = 0; k < F; ++k) {
        x[2 * k] = m_weighted[k];
        x[2 * k + 1] = 0.0f;
    }
    m_fft.Forward(x);
    // Gains from the warped envelope, applied to the complex bins so that phases stay.
    float* gains = m_warped.data() + half;
    std::fill(gains, gains + half, 1.0f);
    WarpByEnvelope(gains, m_envelope.data(), m_warped.data(), half, scale);
    for (int i = 0; i < half; ++i) {
        x[2 * i] *= gains[i];
        x[2 * i + 1] *= gains[i];
    }
    // With the upper half cleared, the real part of the inverse is half the frame, provided bin 0,
    // which has no mirror partner, is halved too; the 2 below restores it.
    x[0] *= 0.5f;
    x[1] *= 0.5f;
    std::fill(x + F, x + 2 * F, 0.0f);
    m_fft.Inverse(x);
    const float r = 1.0f / scale;
    for (int k = 0; k < F; ++k) m_weighted[k] = 2.0f * r * x[2 * k];
}

}  // namespace stretch
