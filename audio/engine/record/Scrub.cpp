#include "audio/engine/record/Scrub.h"

#include "audio/engine/EngineError.h"
#include "audio/engine/record/DriftCorrection.h"

HRESULT CScrub::SetScrubMode(BOOL on, LONG position) {
    if (on) {
        m_active = TRUE;
        m_target = position;
        m_transport.StopAll();
        m_transport.StartAt(position);
        m_transport.RestartDevices();
        m_transport.SetStreamsScrubMode(1);
    } else {
        m_transport.SetStreamsScrubMode(0);
        m_active = FALSE;
        m_transport.StopAll();
        m_transport.AfterScrub();
    }
    return S_OK;
}

HRESULT CScrub::ScrubTo(LONG position) {
    if (!m_active) return EngineFail(E_FAIL);
    if (!m_transport.CanRender()) {
        SetScrubMode(FALSE, position);
        SetScrubMode(TRUE, position);
    } else if (m_transport.GetRenderState() != 2) {
        SetScrubMode(TRUE, position);
    } else {
        m_target = position;
    }
    return S_OK;
}

LONG CScrub::GetAdjustment(LONG n, LONGLONG outputPosition, LONG sampleRate) {
    return ScrubAdjustment(m_target, outputPosition, sampleRate, n, &m_rate);
}

void ScrubDeliver(const float* in, LONG frames, LONG channels, float* out, LONG bufferFrames, double rate,
                  LONGLONG* devicePosition) {
    const bool back = rate < 0;
    for (LONG i = 0; i < bufferFrames; ++i) {
        const LONG k = back ? bufferFrames - 1 - i : i;
        for (LONG c = 0; c < channels; ++c) {
            float v = 0;
            if (frames == 1) {
                v = in[c];
            } else if (frames > 1) {
                // The buffer's first and last frames meet the taken frames' first and last.
                const double x = bufferFrames > 1 ? double(k) * double(frames - 1) / double(bufferFrames - 1) : 0.0;
                const LONG j = LONG(x);
                const double f = x - double(j);
                const float a = in[size_t(j) * size_t(channels) + size_t(c)];
                const float b = j + 1 < frames ? in[size_t(j + 1) * size_t(channels) + size_t(c)] : a;
                v = float(double(a) + (double(b) - double(a)) * f);
            }
            out[size_t(i) * size_t(channels) + size_t(c)] = v;
        }
    }
    if (devicePosition) *devicePosition += back ? -LONGLONG(bufferFrames) : LONGLONG(bufferFrames);
}
