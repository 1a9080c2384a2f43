// The outputs of a project's soft synths as the track streams hear them. Once a buffer the audio
// source has every playing synth render: its node is given one silent sample of the buffer's
// length, which its synth answers with as many rendered frames on each output, and the frames of
// the outputs that are switched on are kept for the buffer. A track whose input is a synth output
// (ids -2, -3, ...) then reads those frames, so a synth heard by several tracks renders once, and
// a synth no track hears renders all the same. Each synth hears its queue's events of the
// buffer's tick range: ours through its window face, any other through its soft-synth face's
// ProcessEvents before it renders. A synth an effects bin hosts is only given those events here:
// the bin's node renders it in its chain. With a mix schedule each synth renders as a job of its
// own. Streaming threads: no allocation after warm-up, and no waiting on the interface
// thread: the synths render on through its edits of the rack, from the list of playing synths
// the rack published last. Room for every synth, output and frame is made on the interface
// thread before the audio thread can need it (the rack tells it, and so does the buffer size).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win/Types.h"

#include "audio/graph/scheduler/MixSchedule.h"
#include "audio/streams/tracks/Interfaces.h"
#include "foundation/SwapSlot.h"
#include "midiplugins/synth/SynthRack.h"

class CAudMemAllocator;
class CDxFilterCapsule;
class CMidiEventQueue;
class CTempoMap;
struct IMfxSoftSynth;
struct ISoftSynthWindow;

// Where the timeline's frames lie in the project's ticks, so that the synths play the events
// queued for them in the buffer they fall in. Streaming threads: no allocation, no lock.
struct ISynthTimeline {
    virtual LONG FrameToTicks(LONGLONG frame) = 0;

protected:
    ~ISynthTimeline() = default;
};

// The project's tempo map as that timeline (at the map's own sample rate); it must outlive this.
// The rendering threads read a copy of the map, never the map being edited.
class CTempoMapSynthTimeline final : public ISynthTimeline {
public:
    explicit CTempoMapSynthTimeline(const CTempoMap& tempo);
    ~CTempoMapSynthTimeline();
    CTempoMapSynthTimeline(const CTempoMapSynthTimeline&) = delete;
    CTempoMapSynthTimeline& operator=(const CTempoMapSynthTimeline&) = delete;
    // Editing thread, after the map changed: a copy of it as it stands now is read from here on
    // (the copy before is freed once no rendering thread is inside it). Without memory the
    // copy before stays.
    void Refresh();
    const CTempoMap& Map() const { return m_tempo; }
    LONG FrameToTicks(LONGLONG frame) override;

private:
    const CTempoMap& m_tempo;
    CSwapSlot<CTempoMap> m_copy;
};

class CSynthOutputs final : public ISynthOutputSource, public IMixSynthRender, public ISynthRenderRoom {
public:
    CSynthOutputs();
    ~CSynthOutputs();
    CSynthOutputs(const CSynthOutputs&) = delete;
    CSynthOutputs& operator=(const CSynthOutputs&) = delete;

    // The frames a buffer may have until the buffer size is set.
    static constexpr LONG kDefaultFrames = 8192;

    // The allocator of the silent samples and the room of the kept frames, made on the
    // interface thread.
    HRESULT Init();
    // The rack whose synths are heard (null: none), from the interface thread: returns once no
    // streaming thread renders the one before, so that may then be destroyed.
    void SetRack(CSynthRack* rack);
    // Lets go of the rack when it is the one heard (it is about to be destroyed).
    void ReleaseRack(CSynthRack* rack);
    // The mix schedule whose threads render the synths (null: the calling thread renders them);
    // its synth routine must be this object. From the interface thread: returns once no pass
    // uses the one before, so that may then be destroyed.
    void SetScheduler(CMixSchedule* scheduler);
    // The project's timeline (null: none, the synths hear only their ports), from the interface
    // thread: returns once no streaming thread uses the one before.
    void SetTimeline(ISynthTimeline* timeline);

    // ---- ISynthOutputSource
    HRESULT SetBufferSize(LONG frames) override;
    HRESULT StreamSynths(LONGLONG position, LONG frames, BOOL playing) override;
    // No synth plays the timeline during a count-in.
    HRESULT StreamCountIn(LONGLONG position, LONG frames) override { return StreamSynths(position, frames, FALSE); }
    BOOL SoundsDuringCountIn(LONG) override { return FALSE; }
    LONG ReadOutput(LONG output, LONG offset, LONG frames, float* out) override;

    // ---- IMixSynthRender: the synth job of this buffer's render (first: the synth's place in
    // the pass, words[0]: the frames).
    HRESULT StreamSynth(DWORD first, IUnknown* object, const DWORD words[5], BOOL flag) override;

    // ---- ISynthRenderRoom (the rack, on the interface thread)
    void MakeRoom(int synths, int outputs) override;

    // Synths rendered since the object was made (for tests and meters), and those of them that
    // ran as jobs of the mix schedule.
    LONG RenderCount() const { return m_renders.load(std::memory_order_relaxed); }
    LONG JobRenderCount() const { return m_jobRenders.load(std::memory_order_relaxed); }

private:
    struct Synth {
        CDxFilterCapsule* node = nullptr;
        int firstId = 0;
        int outputs = 0;
        uint64_t flags = 0;
        LONG firstSlot = 0;  // its switched-on outputs' slots follow one another
        LONG slots = 0;
        ISoftSynthWindow* window = nullptr;  // held for the pass
        IMfxSoftSynth* softSynth = nullptr;  // held for the pass, for a synth without a window face
        CMidiEventQueue* queue = nullptr;
    };
    struct Slot {
        LONG id = 0;
        LONG channels = 0;  // 0: nothing rendered
        LONG frames = 0;
        float* data = nullptr;
    };
    // What one pass renders into. A room, once the passes may read it, is never changed: a
    // larger one is put in its place, and those before stay until nothing streams.
    struct Room {
        std::vector<Synth> synths;
        std::vector<Slot> slots;
        std::vector<float> kept;  // each slot's frames, stereo
        // Per synth, whether this pass's render of it was taken (by a job or the pass itself).
        std::unique_ptr<std::atomic<bool>[]> taken;
        LONG frames = 0;
    };
    // A room for that many synths, outputs and frames, in place of the one there; false
    // without memory (the one there stays).
    bool Grow(size_t synths, size_t slots, LONG frames);
    static HRESULT Pass(void* self, const CSynthRack::PlayingEntry* entries, int count, int outputs);
    // A synth rendered elsewhere (in an effects bin) is given this pass's tick range of its queue.
    void GiveWindow(const CSynthRack::PlayingEntry& entry);
    void ReleaseWindows(Room& room);
    HRESULT Render(Room& room, const Synth& synth, LONG frames);
    // The silent samples' allocator for buffers of that many frames.
    HRESULT MakeSilence(LONG frames);

    std::atomic<CSynthRack*> m_rack{nullptr};
    CAudMemAllocator* m_silence = nullptr;
    std::vector<CAudMemAllocator*> m_oldSilence;  // a node may still hold one of their samples
    std::atomic<CMixSchedule*> m_scheduler{nullptr};
    std::atomic<ISynthTimeline*> m_timeline{nullptr};
    // This pass's tick range; from == to: the synths get no window.
    LONG m_fromTicks = 0, m_toTicks = 0;
    LONG m_passFrames = 0;
    std::atomic<bool> m_holding{false};
    std::atomic<LONG> m_passes{0};  // streaming threads inside StreamSynths
    std::atomic<LONG> m_renders{0};
    std::atomic<LONG> m_jobRenders{0};
    // The pass whose synth jobs may render (0: none), the jobs inside StreamSynth, and the first
    // failure of a job's render this pass.
    std::atomic<DWORD> m_openPass{0};
    DWORD m_passSerial = 0;
    std::atomic<LONG> m_inJobs{0};
    std::atomic<HRESULT> m_jobFailure{S_OK};
    std::mutex m_roomLock;  // the interface thread's, never the passes'
    std::vector<std::unique_ptr<Room>> m_rooms;
    size_t m_wanted[2] = {0, 0};  // synths and outputs asked for before Init
    std::atomic<Room*> m_room{nullptr};      // the one the next pass takes
    std::atomic<Room*> m_passRoom{nullptr};  // the one the last pass rendered into
    LONG m_synthCount = 0;
    LONG m_slotCount = 0;
    // The slots of the last pass, for the reads that follow it.
    std::atomic<LONG> m_published{0};
};
