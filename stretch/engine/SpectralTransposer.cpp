/*
 * Stretches each channel to twice its length by doubling bin phases, which moves a component at
 * offset t from the frame's centre to 2t. Init sizes the buffers and must succeed first; Process
 * then windows a frame, transforms it, doubles the phases, transforms back and adds the result to
 * the channel's accumulator, whose front it hands out. One spectrum buffer serves the channels in
 * turn, while the accumulators carry the overlap from call to call.
 */
#include "stretch/engine/SpectralTransposer.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "stretch/engine/FormantShifter.h"

namespace stretch {

int CSpectralTransposer::Init(float sampleRate, int channels) {
    if (channels < 1 || !(sampleRate > 0.0f)) return -4;
    const float rs = sampleRate / 44100.0f;
    m_channels = channels;
    m_L2 = RoundToPowerOfTwo(static_cast<int>(rs * 4096));
    m_K = RoundToPowerOfTwo(static_cast<int>(rs * 16384));
    m_ramp = m_K / 64;
    m_calls = 0;
    if (m_fft.SetSize(m_K) != 0) return -1;
    try {
        m_spectrum.Zero(2 * static_cast<size_t>(m_K));
        std::vector<ZeroedBuffer<float>> accumulator(channels);
        for (auto& a : accumulator) a.Zero(2 * static_cast<size_t>(m_K));
        // Swapped in last, so a failed first Init leaves the accumulators empty and Process
        // answers -4.
        m_accumulator.swap(accumulator);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

int CSpectralTransposer::Process(float** channels, int* outputFrames, int* consumed) {
    if (outputFrames) *outputFrames = 0;
    if (consumed) *consumed = 0;
    if (!channels || !outputFrames || !consumed || m_accumulator.empty()) return -4;
    for (int c = 0; c < m_channels; ++c)
        if (!channels[c]) return -4;
    const bool first = m_calls == 0;
    const int L2 = m_L2, K = m_K, half = L2 / 2, out = L2 / 4;
    const double twoPi = 2.0 * M_PI;
    float* x = m_spectrum.data();
    for (int c = 0; c < m_channels; ++c) {
        const float* in = channels[c];
        std::fill(m_spectrum.begin(), m_spectrum.end(), 0.0f);
        // The frame's second half at the transform's start, its first half at its end, so that
        // the frame is centred on index 0; the input goes into the imaginary parts.
        for (int j = 0; j < half; ++j) {
            x[2 * j + 1] = in[half + j] * static_cast<float>(0.5 - 0.5 * std::cos(twoPi * (half + j) / L2));
            const float w = first ? 1.0f : static_cast<float>(0.5 - 0.5 * std::cos(twoPi * j / L2));
            x[2 * (K - half + j) + 1] = in[j] * w;
        }
        // On the first call the real parts stay at 0, so the overlap-add contributes nothing and
        // the first L2 / 4 output frames are silent.
        if (!first) {
            m_fft.Forward(x);
            for (int k = 0; k < K; ++k) {
                const float re = x[2 * k], im = x[2 * k + 1];
                const double mag = std::hypot(re, im);
                // For re = 0 the sign of im does not matter: pi / 2 and -pi / 2 double to the same
                // angle.
                const double p = re == 0.0f ? M_PI / 2 : std::atan2(im, re);
                const double q = std::fmod(2.0 * p, twoPi);
                x[2 * k] = static_cast<float>(mag * std::cos(q));
                x[2 * k + 1] = static_cast<float>(mag * std::sin(q));
            }
            m_fft.Inverse(x);
        }
        float* acc = m_accumulator[c].data();
        for (int j = 0; j < L2; ++j) {
            // Input order: the end of the transform, then its start.
            const int at = j < half ? K - half + j : j - half;
            float ramp = 1.0f;
            if (j < m_ramp) ramp = static_cast<float>(j) / m_ramp;
            else if (j >= L2 - m_ramp) ramp = static_cast<float>(L2 - j) / m_ramp;
            // Input held in the imaginary parts gives each bin an extra quarter turn; doubled,
            // that becomes a half turn, which the negative weight undoes.
            acc[j] += -0.495f * x[2 * at] * ramp;
        }
        std::copy(acc, acc + out, channels[c]);
        std::copy(acc + out, acc + 2 * K, acc);
        std::fill(acc + 2 * K - out, acc + 2 * K, 0.0f);
    }
    ++m_calls;
    *outputFrames = out;
    *consumed = L2 / 8;
    return 0;
}

}  // namespace stretch
