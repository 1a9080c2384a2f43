#include "audio/graph/synth/SynthOutputs.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "audio/dxframework/graph/DxFilterCapsule.h"
#include "audio/graph/synth/NodeRender.h"
#include "audio/streams/AudMemAllocator.h"
#include "midiplugins/synth/BuiltInSynth.h"
#include "midiplugins/synth/SynthRack.h"
#include "model/TempoMap.h"
#include "model/engine/MfxSoftSynth.h"

namespace {

// The queue's dispatch shown to a synth's own soft-synth face with the buffer's tick range, not
// the dispatch's (which starts at tick 0, so that records that came late are taken too).
class CBufferEventsReceiver final : public IMfxEventReceiver {
public:
    CBufferEventsReceiver(IMfxSoftSynth* synth, LONG fromTicks, LONG toTicks)
        : m_synth(synth), m_from(fromTicks), m_to(toTicks) {}
    STDMETHODIMP ProcessEvents(LONG, LONG, DWORD tag, IMfxEventQueue* queue) override {
        return m_synth->ProcessEvents(m_from, m_to, tag, queue);
    }

private:
    IMfxSoftSynth* m_synth;
    LONG m_from, m_to;
};

// A synth without our window face hears its queue's events up to the buffer's end through its
// ProcessEvents, before the buffer is rendered; what was shown leaves the queue.
void DispatchBuffer(IMfxSoftSynth* synth, CMidiEventQueue* queue, LONG fromTicks, LONG toTicks) {
    if (!synth || !queue || toTicks <= fromTicks) return;
    CBufferEventsReceiver receiver(synth, fromTicks, toTicks);
    auto* q = static_cast<IMfxEventQueue3*>(queue);
    q->DispatchRange(&receiver, 0, static_cast<LONGLONG>(toTicks) << 16, FALSE);
    q->RemoveDispatched(FALSE);
}

// Takes the records of a dispatch and does nothing with them.
class CDroppingReceiver final : public IMfxEventReceiver {
public:
    STDMETHODIMP ProcessEvents(LONG, LONG, DWORD, IMfxEventQueue*) override { return S_OK; }
};

// A synth that renders nothing of this buffer: its queue's records up to the buffer's end
// leave it unheard, as they would have sounded into nothing. Left there, they would pile up
// for the rest of the song and all come at once when the synth is heard again.
void DropBuffer(CMidiEventQueue* queue, LONG fromTicks, LONG toTicks) {
    if (!queue || toTicks <= fromTicks) return;
    CDroppingReceiver receiver;
    auto* q = static_cast<IMfxEventQueue3*>(queue);
    q->DispatchRange(&receiver, 0, static_cast<LONGLONG>(toTicks) << 16, TRUE);
    q->RemoveDispatched(FALSE);
}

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
    if (CSynthRack* rack = m_rack.load(std::memory_order_acquire)) rack->SetRenderRoom(nullptr);
    synthnode::ReleaseSilence(m_silence);
    for (CAudMemAllocator* a : m_oldSilence) synthnode::ReleaseSilence(a);
}

HRESULT CSynthOutputs::MakeSilence(LONG frames) {
    CAudMemAllocator* made = nullptr;
    HRESULT hr = synthnode::MakeSilence(u"SynthOutputs.Silence", frames, &made);
    if (FAILED(hr)) return hr;
    if (m_silence) {
        try {
            m_oldSilence.push_back(m_silence);
        } catch (const std::bad_alloc&) {
            synthnode::ReleaseSilence(made);
            return E_OUTOFMEMORY;
        }
    }
    m_silence = made;
    return S_OK;
}

bool CSynthOutputs::Grow(size_t synths, size_t slots, LONG frames) {
    try {
        auto room = std::make_unique<Room>();
        room->synths.resize(synths);
        room->taken.reset(new std::atomic<bool>[synths]);
        room->slots.resize(slots);
        room->kept.assign(slots * size_t(frames) * 2, 0.0f);
        room->frames = frames;
        for (size_t i = 0; i < slots; ++i) room->slots[i].data = room->kept.data() + i * size_t(frames) * 2;
        m_rooms.push_back(std::move(room));
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_room.store(m_rooms.back().get(), std::memory_order_release);
    return true;
}

HRESULT CSynthOutputs::Init() {
    std::lock_guard<std::mutex> lock(m_roomLock);
    if (m_silence) return S_OK;
    if (!m_room.load(std::memory_order_relaxed) &&
        !Grow(std::max<size_t>(8, m_wanted[0]), std::max<size_t>(16, m_wanted[1]), kDefaultFrames))
        return E_OUTOFMEMORY;
    return MakeSilence(m_room.load(std::memory_order_relaxed)->frames);
}

void CSynthOutputs::MakeRoom(int synths, int outputs) {
    std::lock_guard<std::mutex> lock(m_roomLock);
    const Room* room = m_room.load(std::memory_order_relaxed);
    if (!room) {  // made by Init, this large
        m_wanted[0] = std::max(m_wanted[0], size_t(std::max(synths, 0)));
        m_wanted[1] = std::max(m_wanted[1], size_t(std::max(outputs, 0)));
        return;
    }
    if (room->synths.size() >= size_t(synths) && room->slots.size() >= size_t(outputs)) return;
    // Twice what is asked, so that a rack that grows one synth at a time is rarely given more.
    Grow(std::max(room->synths.size(), size_t(synths) * 2), std::max(room->slots.size(), size_t(outputs) * 2),
         room->frames);
}

HRESULT CSynthOutputs::SetBufferSize(LONG frames) {
    if (frames <= 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_roomLock);
    const Room* room = m_room.load(std::memory_order_relaxed);
    if (!room || frames <= room->frames) return S_OK;
    // Nothing streams now (the caller's word): the rooms before can go.
    while (m_passes.load(std::memory_order_seq_cst) > 0) std::this_thread::yield();
    if (m_silence) {
        const HRESULT hr = MakeSilence(frames);
        if (FAILED(hr)) return hr;
    }
    if (!Grow(room->synths.size(), room->slots.size(), frames)) return E_OUTOFMEMORY;
    m_published.store(0, std::memory_order_release);
    m_passRoom.store(nullptr, std::memory_order_release);
    Room* kept = m_room.load(std::memory_order_relaxed);
    for (auto& r : m_rooms)
        if (r.get() != kept) r.reset();
    std::erase(m_rooms, nullptr);
    return S_OK;
}

void CSynthOutputs::SetRack(CSynthRack* rack) {
    CSynthRack* before = m_rack.load(std::memory_order_acquire);
    if (before && before != rack) before->SetRenderRoom(nullptr);
    if (rack && rack != before) rack->SetRenderRoom(this);
    m_rack.store(rack, std::memory_order_seq_cst);
    // A pass that began before the change may still hold the rack before it: waited for here,
    // on the interface thread (a pass is one render of each synth).
    while (m_passes.load(std::memory_order_seq_cst) > 0) std::this_thread::yield();
    if (!rack) m_published.store(0, std::memory_order_release);
}

void CSynthOutputs::SetScheduler(CMixSchedule* scheduler) {
    m_scheduler.store(scheduler, std::memory_order_seq_cst);
    while (m_passes.load(std::memory_order_seq_cst) > 0) std::this_thread::yield();
}

void CSynthOutputs::SetTimeline(ISynthTimeline* timeline) {
    m_timeline.store(timeline, std::memory_order_seq_cst);
    while (m_passes.load(std::memory_order_seq_cst) > 0) std::this_thread::yield();
}

void CSynthOutputs::ReleaseRack(CSynthRack* rack) {
    if (rack && m_rack.load(std::memory_order_acquire) == rack) SetRack(nullptr);
}

void CSynthOutputs::ReleaseWindows(Room& room) {
    for (LONG i = 0; i < m_synthCount; ++i) {
        Synth& s = room.synths[size_t(i)];
        if (s.window) s.window->Release();
        if (s.softSynth) s.softSynth->Release();
        s.window = nullptr;
        s.softSynth = nullptr;
    }
}

HRESULT CSynthOutputs::StreamSynths(LONGLONG position, LONG frames, BOOL playing) {
    struct Passing {
        explicit Passing(std::atomic<LONG>& count) : n(count) { n.fetch_add(1, std::memory_order_seq_cst); }
        ~Passing() { n.fetch_sub(1, std::memory_order_seq_cst); }
        std::atomic<LONG>& n;
    } passing(m_passes);
    m_published.store(0, std::memory_order_release);
    Room* room = m_room.load(std::memory_order_acquire);
    CSynthRack* rack = m_rack.load(std::memory_order_seq_cst);
    if (frames <= 0 || !room || frames > room->frames || !m_silence || !rack) return S_OK;
    // One pass at a time: only another streaming thread's pass is waited for, never an edit.
    while (m_holding.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    // Taken again inside: another thread's pass may have seen a later room.
    m_passRoom.store(m_room.load(std::memory_order_acquire), std::memory_order_release);
    m_passFrames = frames;
    m_fromTicks = m_toTicks = 0;
    ISynthTimeline* timeline = m_timeline.load(std::memory_order_seq_cst);
    if (playing && timeline && position >= 0) {
        m_fromTicks = timeline->FrameToTicks(position);
        m_toTicks = timeline->FrameToTicks(position + frames);
    }
    const HRESULT hr = rack->ReadPlaying(&CSynthOutputs::Pass, this);
    m_holding.store(false, std::memory_order_release);
    return hr;
}

HRESULT CSynthOutputs::Pass(void* self, const CSynthRack::PlayingEntry* entries, int count, int) {
    auto* me = static_cast<CSynthOutputs*>(self);
    Room& room = *me->m_passRoom.load(std::memory_order_relaxed);
    const LONG frames = me->m_passFrames;
    me->m_synthCount = 0;
    me->m_slotCount = 0;
    // The rack made room for its list before publishing it; a room made without memory plays
    // what it can hold.
    for (int i = 0; i < count && size_t(me->m_synthCount) < room.synths.size(); ++i) {
        const CSynthRack::PlayingEntry& p = entries[i];
        if (p.windowOnly) {
            // An effects bin renders this synth in its chain, later in the buffer.
            me->GiveWindow(p);
            continue;
        }
        Synth& s = room.synths[size_t(me->m_synthCount++)];
        s.node = p.node;
        s.window = nullptr;
        s.softSynth = nullptr;
        s.queue = p.queue.Get();
        // A synth that plays queued events by the tick range of its sample gets the pass's range;
        // any other soft synth is shown the range's events through its own face.
        if (s.queue && p.plugIn && me->m_toTicks > me->m_fromTicks &&
            FAILED(p.plugIn->QueryInterface(IID_ISoftSynthWindow, reinterpret_cast<void**>(&s.window)))) {
            s.window = nullptr;
            if (FAILED(p.plugIn->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&s.softSynth))))
                s.softSynth = nullptr;
        }
        s.firstId = p.firstId;
        s.outputs = p.outputs;
        s.flags = p.flags;
        s.firstSlot = me->m_slotCount;
        s.slots = 0;
        for (int o = 0; o < p.outputs && o < 64 && size_t(me->m_slotCount) < room.slots.size(); ++o) {
            if (!(p.flags & (uint64_t{1} << o))) continue;
            Slot& slot = room.slots[size_t(me->m_slotCount++)];
            slot.id = p.firstId - o;
            slot.channels = 0;
            slot.frames = 0;
            ++s.slots;
        }
    }
    HRESULT first = S_OK;
    bool posted = false;
    // Read once: the interface thread waits for this pass before it lets go of the schedule.
    CMixSchedule* scheduler = me->m_scheduler.load(std::memory_order_seq_cst);
    if (++me->m_passSerial == 0) me->m_passSerial = 1;
    const DWORD words[5] = {DWORD(frames), me->m_passSerial, 0, 0, 0};
    for (LONG i = 0; i < me->m_synthCount; ++i) room.taken[size_t(i)].store(false, std::memory_order_relaxed);
    me->m_jobFailure.store(S_OK, std::memory_order_relaxed);
    me->m_openPass.store(me->m_passSerial, std::memory_order_seq_cst);
    for (LONG i = 0; i < me->m_synthCount; ++i) {
        // A synth whose job cannot be posted renders here.
        if (scheduler && me->m_synthCount > 1 && scheduler->PostSynthJob(DWORD(i), nullptr, words) == S_OK) {
            posted = true;
            continue;
        }
        room.taken[size_t(i)].store(true, std::memory_order_relaxed);
        const HRESULT hr = me->Render(room, room.synths[size_t(i)], frames);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    if (posted) {
        const HRESULT hr = scheduler->HelpUntilIdle();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        // An abort or a drain can leave jobs unrun: their synths render here, and the jobs, should
        // they run later, find their pass closed. The pass ends once no job is inside a render.
        for (LONG i = 0; i < me->m_synthCount; ++i) {
            if (room.taken[size_t(i)].exchange(true, std::memory_order_acq_rel)) continue;
            const HRESULT r = me->Render(room, room.synths[size_t(i)], frames);
            if (FAILED(r) && SUCCEEDED(first)) first = r;
        }
    }
    me->m_openPass.store(0, std::memory_order_seq_cst);
    while (me->m_inJobs.load(std::memory_order_seq_cst) > 0) std::this_thread::yield();
    const HRESULT failed = me->m_jobFailure.load(std::memory_order_relaxed);
    if (FAILED(failed) && SUCCEEDED(first)) first = failed;
    me->ReleaseWindows(room);
    me->m_published.store(me->m_slotCount, std::memory_order_release);
    return first;
}

void CSynthOutputs::GiveWindow(const CSynthRack::PlayingEntry& p) {
    if (!p.queue || !p.plugIn || m_toTicks <= m_fromTicks) return;
    ISoftSynthWindow* window = nullptr;
    if (SUCCEEDED(p.plugIn->QueryInterface(IID_ISoftSynthWindow, reinterpret_cast<void**>(&window))) && window) {
        window->SetRenderWindow(static_cast<IMfxEventQueue3*>(p.queue.Get()), m_fromTicks, m_toTicks);
        window->Release();  // the rack's entry holds the plug-in
        return;
    }
    // The bin renders it later in this buffer: its events are shown to it now.
    IMfxSoftSynth* synth = nullptr;
    if (FAILED(p.plugIn->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&synth))) || !synth) return;
    DispatchBuffer(synth, p.queue.Get(), m_fromTicks, m_toTicks);
    synth->Release();
}

HRESULT CSynthOutputs::StreamSynth(DWORD first, IUnknown*, const DWORD words[5], BOOL) {
    if (!words) return E_INVALIDARG;
    struct InJob {
        explicit InJob(std::atomic<LONG>& count) : n(count) { n.fetch_add(1, std::memory_order_seq_cst); }
        ~InJob() { n.fetch_sub(1, std::memory_order_seq_cst); }
        std::atomic<LONG>& n;
    } inJob(m_inJobs);
    // A job of a pass that has ended does nothing: its synth was rendered by the pass.
    if (words[1] == 0 || m_openPass.load(std::memory_order_seq_cst) != words[1]) return S_OK;
    Room* room = m_passRoom.load(std::memory_order_acquire);
    if (!room || LONG(first) >= m_synthCount) return E_INVALIDARG;
    if (room->taken[first].exchange(true, std::memory_order_acq_rel)) return S_OK;
    m_jobRenders.fetch_add(1, std::memory_order_relaxed);
    // A failure goes to the pass, not the schedule, which would stop helping with jobs still out.
    const HRESULT hr = Render(*room, room->synths[first], LONG(words[0]));
    HRESULT none = S_OK;
    if (FAILED(hr)) m_jobFailure.compare_exchange_strong(none, hr, std::memory_order_relaxed);
    return S_OK;
}
HRESULT CSynthOutputs::Render(Room& room, const Synth& synth, LONG frames) {
    m_renders.fetch_add(1, std::memory_order_relaxed);
    // With every output switched off the node's streams are off too, and its synth never runs;
    // a synth with neither face takes no events either.
    const uint64_t all = synth.outputs >= 64 ? ~uint64_t{0} : (uint64_t{1} << std::max(synth.outputs, 0)) - 1;
    if (!(synth.flags & all) || (!synth.window && !synth.softSynth)) DropBuffer(synth.queue, m_fromTicks, m_toTicks);
    else if (synth.window) synth.window->SetRenderWindow(static_cast<IMfxEventQueue3*>(synth.queue), m_fromTicks, m_toTicks);
    else DispatchBuffer(synth.softSynth, synth.queue, m_fromTicks, m_toTicks);
    const HRESULT pushed = synthnode::PushSilence(m_silence, synth.node, frames, nullptr);
    LONG at = synth.firstSlot;
    for (int o = 0; o < synth.outputs && o < 64 && at < synth.firstSlot + synth.slots; ++o) {
        if (!(synth.flags & (uint64_t{1} << o))) continue;
        Slot& slot = room.slots[size_t(at++)];
        if (FAILED(pushed)) continue;
        const LONG channels = synthnode::ReadOutput(synth.node, o, frames, slot.data);
        if (channels == 0) continue;
        slot.channels = channels;
        slot.frames = frames;
    }
    return FAILED(pushed) ? pushed : S_OK;
}

LONG CSynthOutputs::ReadOutput(LONG output, LONG offset, LONG frames, float* out) {
    if (output > -2 || offset < 0 || frames <= 0 || !out) return 0;
    const LONG count = m_published.load(std::memory_order_acquire);
    const Room* room = m_passRoom.load(std::memory_order_acquire);
    if (!room) return 0;
    for (LONG i = 0; i < count; ++i) {
        const Slot& slot = room->slots[size_t(i)];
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
