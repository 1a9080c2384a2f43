#include "audio/graph/synth/SynthOutputs.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "audio/dxframework/graph/DxFilterCapsule.h"
#include "audio/engine/Silence.h"
#include "audio/streams/AudMemAllocator.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/TempoMap.h"

namespace {

IMemAllocator* AsAllocator(CAudMemAllocator* a) { return static_cast<IMemAllocator*>(static_cast<CBaseAllocator*>(a)); }

}  // namespace

CTempoMapSynthTimeline::CTempoMapSynthTimeline(const CTempoMap& tempo)
    : m_tempo(tempo), m_copy(tempo.Clone(tempo.GetTimeServer())) {}

CTempoMapSynthTimeline::~CTempoMapSynthTimeline() {
    if (CTempoMap* copy = m_copy.Get()) DestroyTempoMap(copy);
}

void CTempoMapSynthTimeline::Refresh() {
    CTempoMap* next = m_tempo.Clone(m_tempo.GetTimeServer());
    if (!next) return;
    if (CTempoMap* old = m_copy.Exchange(next)) DestroyTempoMap(old);
}

LONG CTempoMapSynthTimeline::FrameToTicks(LONGLONG frame) {
    // Only a copy that could not be made at the start is missing; none is ever taken away.
    if (!m_copy.Get()) return 0;
    return m_copy.Read([frame](const CTempoMap& map) {
        LONG ticks = 0;
        map.SamplesToTicks(&ticks, frame, 0);
        return ticks;
    });
}

CSynthOutputs::CSynthOutputs() = default;

CSynthOutputs::~CSynthOutputs() {
    if (m_silence) AsAllocator(m_silence)->Release();
}

HRESULT CSynthOutputs::Init() {
    if (m_silence) return S_OK;
    try {
        m_kept.assign(size_t(kMaxOutputs) * size_t(kMaxFrames) * 2, 0.0f);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (LONG i = 0; i < kMaxOutputs; ++i) m_slots[size_t(i)].data = m_kept.data() + size_t(i) * size_t(kMaxFrames) * 2;
    HRESULT hr = CAudMemAllocator::Create(u"SynthOutputs.Silence", &m_silence);
    if (FAILED(hr)) return hr;
    // One sample is in a node at a time; with a mix schedule one for each thread rendering.
    ALLOCATOR_PROPERTIES wanted{8, LONG(kMaxFrames * 2 * sizeof(double)), 1, 0}, actual{};
    hr = AsAllocator(m_silence)->SetProperties(&wanted, &actual);
    if (SUCCEEDED(hr)) hr = AsAllocator(m_silence)->Commit();
    if (FAILED(hr)) {
        AsAllocator(m_silence)->Release();
        m_silence = nullptr;
    }
    return hr;
}

void CSynthOutputs::SetRack(CSynthRack* rack) {
    m_rack.store(rack, std::memory_order_seq_cst);
    // A pass that began before the change may still hold the rack before it: waited for here,
    // on the interface thread (a pass is one render of each synth).
    while (m_passes.load(std::memory_order_seq_cst) > 0) std::this_thread::yield();
    if (!rack) m_published.store(0, std::memory_order_release);
}

void CSynthOutputs::SetTimeline(ISynthTimeline* timeline) {
    m_timeline.store(timeline, std::memory_order_seq_cst);
    while (m_passes.load(std::memory_order_seq_cst) > 0) std::this_thread::yield();
}

void CSynthOutputs::ReleaseRack(CSynthRack* rack) {
    if (rack && m_rack.load(std::memory_order_acquire) == rack) SetRack(nullptr);
}

bool CSynthOutputs::Enter(CSynthRack* rack) {
    // One pass at a time: only another streaming thread's pass is waited for; the rack is only
    // tried, and the pump, which reads it beside us, never keeps us out.
    while (m_holding.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    if (rack->TryLockForRender()) return true;
    m_holding.store(false, std::memory_order_release);
    return false;
}

void CSynthOutputs::Leave(CSynthRack* rack) {
    rack->UnlockForRender();
    m_holding.store(false, std::memory_order_release);
}

void CSynthOutputs::Collect(void* self, CDxFilterCapsule* node, int firstId, int outputs, uint64_t flags,
                            IUnknown* plugIn, CMidiEventQueue* queue) {
    auto* me = static_cast<CSynthOutputs*>(self);
    if (me->m_synthCount >= kMaxSynths) return;
    Synth& s = me->m_synths[size_t(me->m_synthCount++)];
    s.node = node;
    s.window = nullptr;
    s.queue = queue;
    // A synth that plays queued events by the tick range of its sample gets the pass's range.
    if (queue && plugIn && me->m_toTicks > me->m_fromTicks &&
        FAILED(plugIn->QueryInterface(IID_ISoftSynthWindow, reinterpret_cast<void**>(&s.window))))
        s.window = nullptr;
    s.firstId = firstId;
    s.outputs = outputs;
    s.flags = flags;
    s.firstSlot = me->m_slotCount;
    s.slots = 0;
    for (int o = 0; o < outputs && o < 64 && me->m_slotCount < kMaxOutputs; ++o) {
        if (!(flags & (uint64_t{1} << o))) continue;
        Slot& slot = me->m_slots[size_t(me->m_slotCount++)];
        slot.id = firstId - o;
        slot.channels = 0;
        slot.frames = 0;
        ++s.slots;
    }
}

void CSynthOutputs::ReleaseWindows() {
    for (LONG i = 0; i < m_synthCount; ++i) {
        Synth& s = m_synths[size_t(i)];
        if (s.window) s.window->Release();
        s.window = nullptr;
    }
}

HRESULT CSynthOutputs::StreamSynths(LONGLONG position, LONG frames, BOOL playing) {
    if (frames <= 0 || frames > kMaxFrames || !m_silence) {
        m_published.store(0, std::memory_order_release);
        return S_OK;
    }
    struct Pass {
        explicit Pass(std::atomic<LONG>& count) : n(count) { n.fetch_add(1, std::memory_order_seq_cst); }
        ~Pass() { n.fetch_sub(1, std::memory_order_seq_cst); }
        std::atomic<LONG>& n;
    } passing(m_passes);
    m_published.store(0, std::memory_order_release);
    CSynthRack* rack = m_rack.load(std::memory_order_seq_cst);
    if (!rack || !Enter(rack)) return S_OK;
    m_synthCount = 0;
    m_slotCount = 0;
    m_fromTicks = m_toTicks = 0;
    ISynthTimeline* timeline = m_timeline.load(std::memory_order_seq_cst);
    if (playing && timeline && position >= 0) {
        m_fromTicks = timeline->FrameToTicks(position);
        m_toTicks = timeline->FrameToTicks(position + frames);
    }
    rack->ForEachPlayingSynth(&CSynthOutputs::Collect, this);
    HRESULT first = S_OK;
    bool posted = false;
    const DWORD words[5] = {DWORD(frames), 0, 0, 0, 0};
    for (LONG i = 0; i < m_synthCount; ++i) {
        // A synth whose job cannot be posted renders here.
        if (m_scheduler && m_synthCount > 1 && m_scheduler->PostSynthJob(DWORD(i), nullptr, words) == S_OK) {
            posted = true;
            continue;
        }
        const HRESULT hr = Render(m_synths[size_t(i)], frames);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    if (posted) {
        const HRESULT hr = m_scheduler->HelpUntilIdle();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    ReleaseWindows();
    m_published.store(m_slotCount, std::memory_order_release);
    Leave(rack);
    return first;
}

HRESULT CSynthOutputs::StreamSynth(DWORD first, IUnknown*, const DWORD words[5], BOOL) {
    if (LONG(first) >= m_synthCount || !words) return E_INVALIDARG;
    return Render(m_synths[first], LONG(words[0]));
}

HRESULT CSynthOutputs::Push(CDxFilterCapsule* node, LONG frames) {
    IMediaSample* sample = nullptr;
    HRESULT hr = AsAllocator(m_silence)->GetBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr) || !sample) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    DWORD channels = 2;
    node->GetInputStreamChannels(0, &channels);
    const LONG length = LONG(frames * channels * MixSampleBytes());
    BYTE* data = nullptr;
    if (length > sample->GetSize() || FAILED(sample->GetPointer(&data)) || !data) {
        sample->Release();
        return E_FAIL;
    }
    std::memset(data, 0, size_t(length));
    sample->SetActualDataLength(length);
    sample->SetTime(nullptr, nullptr);
    sample->SetDiscontinuity(FALSE);
    hr = node->ProcessInput(0, sample);
    sample->Release();
    return hr;
}

HRESULT CSynthOutputs::Render(const Synth& synth, LONG frames) {
    m_renders.fetch_add(1, std::memory_order_relaxed);
    if (synth.window) synth.window->SetRenderWindow(static_cast<IMfxEventQueue3*>(synth.queue), m_fromTicks, m_toTicks);
    const HRESULT pushed = Push(synth.node, frames);
    LONG at = synth.firstSlot;
    for (int o = 0; o < synth.outputs && o < 64 && at < synth.firstSlot + synth.slots; ++o) {
        if (!(synth.flags & (uint64_t{1} << o))) continue;
        Slot& slot = m_slots[size_t(at++)];
        IMediaSample* sample = nullptr;
        if (FAILED(pushed) || synth.node->ProcessOutput(o, &sample) != S_OK || !sample) continue;
        DWORD c = 2;
        synth.node->GetOutputStreamChannels(o, &c);
        BYTE* data = nullptr;
        if ((c == 1 || c == 2) && SUCCEEDED(sample->GetPointer(&data)) && data) {
            const LONG have = std::min<LONG>(frames, sample->GetActualDataLength() / LONG(c * MixSampleBytes()));
            const LONG values = std::max<LONG>(have, 0) * LONG(c);
            if (MixSampleBits() == 64) {
                const auto* d = reinterpret_cast<const double*>(data);
                for (LONG i = 0; i < values; ++i) slot.data[i] = float(d[i]);
            } else {
                std::memcpy(slot.data, data, size_t(values) * sizeof(float));
            }
            std::fill(slot.data + values, slot.data + frames * LONG(c), 0.0f);
            slot.channels = LONG(c);
            slot.frames = frames;
        }
        sample->Release();
    }
    return FAILED(pushed) ? pushed : S_OK;
}

LONG CSynthOutputs::ReadOutput(LONG output, LONG offset, LONG frames, float* out) {
    if (output > -2 || offset < 0 || frames <= 0 || !out) return 0;
    const LONG count = m_published.load(std::memory_order_acquire);
    for (LONG i = 0; i < count; ++i) {
        const Slot& slot = m_slots[size_t(i)];
        if (slot.id != output) continue;
        if (slot.channels == 0) return 0;
        const LONG have = std::clamp<LONG>(slot.frames - offset, 0, frames);
        const float* from = slot.data + size_t(offset) * size_t(slot.channels);
        std::copy(from, from + have * slot.channels, out);
        std::fill(out + have * slot.channels, out + frames * slot.channels, 0.0f);
        return slot.channels;
    }
    return 0;
}
