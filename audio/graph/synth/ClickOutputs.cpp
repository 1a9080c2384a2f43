#include "audio/graph/synth/ClickOutputs.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "midiplugins/host/MetronomeClickVoice.h"

void CClickOutputs::SetPlayer(ILoopDeckRender* player) {
    if (player) player->AddRef();
    ILoopDeckRender* old = m_player.exchange(player);
    // A pass that took the one before may still render it.
    while (m_inside.load() != 0) std::this_thread::yield();
    if (old) old->Release();
}

HRESULT CClickOutputs::SetBufferSize(LONG frames) {
    const HRESULT hr = m_synths ? m_synths->SetBufferSize(frames) : S_OK;
    if (frames > m_capacity) {
        try {
            m_frames.assign(size_t(frames) * 2, 0.0f);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        m_capacity = frames;
    }
    return hr;
}

HRESULT CClickOutputs::StreamSynths(LONGLONG position, LONG frames, BOOL playing) {
    const HRESULT hr = m_synths ? m_synths->StreamSynths(position, frames, playing) : S_OK;
    RenderClick(position, frames, playing);
    return hr;
}

HRESULT CClickOutputs::StreamCountIn(LONGLONG position, LONG frames) {
    const HRESULT hr = m_synths ? m_synths->StreamCountIn(position, frames) : S_OK;
    RenderClick(position, frames, TRUE);
    return hr;
}

void CClickOutputs::RenderClick(LONGLONG position, LONG frames, BOOL playing) {
    m_rendered.store(0);
    m_inside.fetch_add(1);
    ILoopDeckRender* player = m_player.load();
    if (player && playing && !m_silenced.load() && frames > 0 && frames <= m_capacity) {
        std::memset(m_frames.data(), 0, size_t(frames) * 2 * sizeof(float));
        if (player->RenderMetronome(position, frames, m_frames.data()) == S_OK) {
            m_rendered.store(frames);
            m_sounded.fetch_add(1, std::memory_order_relaxed);
        }
    }
    m_inside.fetch_sub(1);
}

LONG CClickOutputs::ReadOutput(LONG output, LONG offset, LONG frames, float* out) {
    if (output != kClickOutput) return m_synths ? m_synths->ReadOutput(output, offset, frames, out) : 0;
    const LONG rendered = m_rendered.load();
    if (!out || offset < 0 || frames <= 0 || offset + frames > rendered) return 0;
    std::memcpy(out, m_frames.data() + size_t(offset) * 2, size_t(frames) * 2 * sizeof(float));
    return 2;
}
