/*
 * Wraps the soft synths' output source and adds the metronome click as one more output. Each
 * streaming call runs the synths first, then renders the click into a stereo buffer that
 * ReadOutput copies from until the next pass. SetBufferSize must have made room before a pass can
 * render, and a counter of running passes lets SetNode wait until the old node is no longer in
 * use.
 */
#include "audio/graph/synth/ClickOutputs.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "audio/dxframework/graph/DxFilterCapsule.h"
#include "audio/graph/synth/NodeRender.h"

CClickOutputs::~CClickOutputs() {
    // Waits for running passes, which may still be using the silent sample released next.
    SetNode(nullptr);
    synthnode::ReleaseSilence(m_silence);
}

void CClickOutputs::SetNode(CDxFilterCapsule* node) {
    m_node.store(node);
    // A pass that took the one before may still render it.
    while (m_inside.load() != 0) std::this_thread::yield();
}

// The click's buffers only grow. The new sample replaces the old one only once both allocations
// have succeeded, and a failure of the synths is still reported after the click's buffers are
// made.
HRESULT CClickOutputs::SetBufferSize(LONG frames) {
    const HRESULT hr = m_synths ? m_synths->SetBufferSize(frames) : S_OK;
    if (frames > m_capacity) {
        // Nothing streams now (the caller's word): the samples before can go.
        CAudMemAllocator* silence = nullptr;
        const HRESULT made = synthnode::MakeSilence(u"ClickOutputs.Silence", frames, &silence);
        if (FAILED(made)) return made;
        try {
            m_frames.assign(size_t(frames) * 2, 0.0f);
        } catch (const std::bad_alloc&) {
            synthnode::ReleaseSilence(silence);
            return E_OUTOFMEMORY;
        }
        synthnode::ReleaseSilence(m_silence);
        m_silence = silence;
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
    // Cleared first, so that a skipped or failed pass reads as no click instead of the previous
    // buffer's.
    m_rendered.store(0);
    // Must come before the node is loaded: a pass that gets the old node is then already counted
    // when SetNode checks.
    m_inside.fetch_add(1);
    CDxFilterCapsule* node = m_node.load();
    DWORD rate = 0;
    if (node && playing && !m_silenced.load() && frames > 0 && frames <= m_capacity && m_silence &&
        SUCCEEDED(node->GetSampleRate(&rate)) && rate > 0) {
        const LONGLONG stamp = synthnode::FrameStamp(position, LONG(rate));
        LONG channels = 0;
        if (SUCCEEDED(synthnode::PushSilence(m_silence, node, frames, &stamp)))
            channels = synthnode::ReadOutput(node, 0, frames, m_frames.data());
        // Going forward would overwrite samples not yet read. With 3 frames, sample 2 goes to 4
        // and 5, then 1 to 2 and 3, then 0 to 0 and 1.
        if (channels == 1)  // the one channel on both sides, from the end back
            for (LONG f = frames - 1; f >= 0; --f) m_frames[size_t(f) * 2] = m_frames[size_t(f) * 2 + 1] = m_frames[size_t(f)];
        if (channels > 0) {
            m_rendered.store(frames);
            const float* v = m_frames.data();
            if (std::any_of(v, v + size_t(frames) * 2, [](float x) { return x != 0.0f; }))
                m_sounded.fetch_add(1, std::memory_order_relaxed);
        }
    }
    m_inside.fetch_sub(1);
}

// Returns the channel count, 2 for the click, or 0 with nothing copied. A range is never cut
// short: with 512 frames rendered, offset 256 allows 256 frames, but 257 gives 0.
LONG CClickOutputs::ReadOutput(LONG output, LONG offset, LONG frames, float* out) {
    if (output != kClickOutput) return m_synths ? m_synths->ReadOutput(output, offset, frames, out) : 0;
    const LONG rendered = m_rendered.load();
    if (!out || offset < 0 || frames <= 0 || offset + frames > rendered) return 0;
    std::memcpy(out, m_frames.data() + size_t(offset) * 2, size_t(frames) * 2 * sizeof(float));
    return 2;
}
