#include "audio/streams/tracks/LoopRemixStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/clips/AudClip.h"
#include "audio/engine/EngineError.h"
#include "audio/streams/tracks/Interfaces.h"

CLoopRemixStream::CLoopRemixStream(LONG id, IStreamOutput* output, LONG mixBits, IClipFrameSource& frames,
                                   const std::atomic<LONG>& sounding)
    : m_id(id), m_output(output), m_mixBits(mixBits == 64 ? 64 : 32), m_frames(frames), m_sounding(sounding) {}

CLoopRemixStream::~CLoopRemixStream() = default;

BOOL CLoopRemixStream::SetBufferSize(LONG frames) {
    try {
        m_buffer.assign(size_t(std::max<LONG>(frames, 1)) * 2 * size_t(m_mixBits / 8), 0);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    m_maxFrames = std::max<LONG>(frames, 1);
    return TRUE;
}

void CLoopRemixStream::ClearEvents() {
    m_clips.clear();
    m_resident.clear();
    m_length = 0;
    m_channels = 0;
    m_name.Empty();
    m_oneShot = FALSE;
    m_restartPending.store(FALSE);
    m_triggerPos.store(-1);
    m_finished.store(FALSE);
}

HRESULT CLoopRemixStream::SetEventList(std::vector<std::unique_ptr<CAudClip>> clips, BOOL oneShot) {
    if (clips.empty() || !clips.front()) return S_FALSE;
    ClearEvents();
    CAudClip& loop = *clips.front();
    const LONG length = loop.GetLength();
    const LONG channels = std::clamp<LONG>(loop.GetChannelCount(), 1, 2);
    if (length <= 0 || loop.GetChannelCount() > 2 || !loop.GetImp()) return EngineFail(E_FAIL);
    // A clip that is no loop yet becomes one as a whole.
    if (!loop.GetLoopEnabled()) {
        loop.SetLoopEnabled(TRUE);
        loop.SetLoopClip(TRUE);
        loop.SetLoopSourceLength(length);
    }
    try {
        m_resident.assign(size_t(length) * size_t(channels), 0.0f);
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    if (!m_frames.ReadClipFrames(loop.GetImp(), 0, length, m_resident.data())) {
        m_resident.clear();
        return EngineFail(E_FAIL);
    }
    m_clips = std::move(clips);
    m_length = length;
    m_channels = channels;
    m_name = kEventListName;
    m_oneShot = oneShot ? TRUE : FALSE;
    m_restartPending.store(m_oneShot);
    m_triggerPos.store(-1);
    return S_OK;
}

BOOL CLoopRemixStream::CollectFinished() {
    if (!m_finished.load(std::memory_order_acquire)) return FALSE;
    ClearEvents();
    return TRUE;
}

template <class T>
void CLoopRemixStream::Render(LONG position, LONG frames, T* out) {
    const LONG n = std::max<LONG>(m_sounding.load(std::memory_order_relaxed), 1);
    const double gain = std::sqrt(1.0 / double(n));
    LONG p = std::max<LONG>(position, 0);
    for (LONG done = 0; done < frames;) {
        LONG phase = 0;
        if (m_oneShot) {
            if (m_restartPending.exchange(FALSE)) m_triggerPos.store(p, std::memory_order_relaxed);
            // Played on from where it got to, whatever the timeline did meanwhile.
            phase = p - m_triggerPos.load(std::memory_order_relaxed);
            if (phase < 0 || phase >= m_length) {
                m_finished.store(TRUE, std::memory_order_release);
                return;
            }
        } else {
            phase = p % m_length;
        }
        const LONG chunk = std::min(frames - done, m_length - phase);
        const float* src = m_resident.data() + size_t(phase) * size_t(m_channels);
        T* dst = out + size_t(done) * 2;
        for (LONG i = 0; i < chunk; ++i, src += m_channels) {
            dst[2 * i] = T(src[0] * gain);
            dst[2 * i + 1] = T(src[m_channels - 1] * gain);
        }
        done += chunk;
        p += chunk;
    }
}

void CLoopRemixStream::RenderPart(LONG position, LONG frames, LONG offset, BOOL playing) {
    frames = std::clamp<LONG>(frames, 0, m_maxFrames - offset);
    if (frames <= 0) return;
    const size_t width = size_t(m_mixBits / 8) * 2;
    BYTE* out = m_buffer.data() + size_t(offset) * width;
    std::memset(out, 0, size_t(frames) * width);
    if (!playing || !m_enabled.load() || m_length <= 0 || m_finished.load(std::memory_order_acquire)) return;
    if (m_mixBits == 64)
        Render(position, frames, reinterpret_cast<double*>(out));
    else
        Render(position, frames, reinterpret_cast<float*>(out));
}

HRESULT CLoopRemixStream::Deliver(LONG frames, BOOL discontinuity) {
    if (!m_output) return S_OK;
    return m_output->DeliverBuffer(m_id, m_buffer.data(), std::min(frames, m_maxFrames), 2, discontinuity);
}
