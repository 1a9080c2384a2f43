/*
 * Scrubs by restarting the transport or, while it runs, only moving the target, from which
 * GetAdjustment derives the next buffer's frame correction and the rate.
 */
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
        // Going through off first runs AfterScrub, so the output source forgets what it stretched
        // before streaming starts again; the off call ignores the position.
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
    StretchFrames(in, frames, channels, out, bufferFrames, back);
    // Counts the buffer's frames, not those taken: 200 frames stretched to a 512-frame buffer at
    // rate -0.4 move the position by -512. A rate of 0 counts as forward.
    if (devicePosition) *devicePosition += back ? -LONGLONG(bufferFrames) : LONGLONG(bufferFrames);
}
