// The MIDI clips as the play thread plays them: each clip's window and its MIDI events in project
// ticks, copied on the UI thread and published whole (the engine's grace-period scheme), so that
// the clip walk never reads a clip, its store or its cached times while an edit changes them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "model/Event.h"
#include "model/engine/ClipEffects.h"
#include "model/Track.h"
#include "platform/win/Types.h"

class CSeq;
class CStream;
class CTrack;

// Fixed-point ticks to whole ticks, halves up: the pump's rounding.
LONG PumpQueueTicks(LONGLONG fixed);

struct PumpPlayedEvent {
    LONG tick;       // the clip's event in rounded project ticks (no track offset)
    LONGLONG fixed;  // the same unrounded, in fixed-point ticks
    CEvent event;
};

// The played form of a run of the clip's stored events; once made never changed, and shared by
// every table in which those events stand as they were.
struct PumpPlayedChunk {
    std::vector<PumpPlayedEvent> events;  // MIDI events only, in time order
};

struct PumpPlayedChunkRef {
    std::shared_ptr<const PumpPlayedChunk> chunk;
    LONG storeFirst = 0, storeEnd = 0;  // the stored events it was made from
    LONGLONG contentEnd = 0;            // the latest end of its stored events, of any kind
    LONG lastTick = 0;                  // the latest tick of this chunk and those before it
    // Every event it was made from is timed in ticks, its end too: a tempo change moves none.
    bool tempoFree = false;
};

// A table's hold on a clip's MIDI-effects chain.
class PumpClipChainRef {
public:
    PumpClipChainRef() = default;
    explicit PumpClipChainRef(IClipMidiChain* chain) : m_chain(chain) {
        if (m_chain) m_chain->AddPlayRef();
    }
    PumpClipChainRef(const PumpClipChainRef& other) : PumpClipChainRef(other.m_chain) {}
    PumpClipChainRef& operator=(const PumpClipChainRef& other) {
        PumpClipChainRef held(other);
        std::swap(m_chain, held.m_chain);
        return *this;
    }
    ~PumpClipChainRef() {
        if (m_chain) m_chain->ReleasePlayRef();
    }
    IClipMidiChain* get() const { return m_chain; }

private:
    IClipMidiChain* m_chain = nullptr;
};

struct PumpPlayedClip {
    const CStream* clip = nullptr;
    uint64_t serial = 0;  // the clip's: its address may be another clip's by the next table
    CTrack* track = nullptr;
    LONG start = 0, end = 0;  // the clip's window in rounded project ticks
    LONGLONG endFixed = 0;    // its end unrounded
    bool contentPastWindow = false;
    // The clip's own MIDI effects, run before the track's; none when it has no chain.
    PumpClipChainRef midiChain;
    // The events in time order, chunk after chunk.
    std::vector<PumpPlayedChunkRef> chunks;
    // What the chunks were made from: the clip's origin, its count and its last edit (a store
    // that changes hands is an edit the clip logs).
    uint64_t origin = 0;
    LONG storeCount = 0;
    uint64_t edit = 0;

    // A place in the events; past the end when chunk == chunks.size().
    struct Cursor {
        size_t chunk = 0, index = 0;
    };
    // The first event at or after the tick.
    Cursor LowerBound(LONG tick) const;
    // The first event.
    Cursor Begin() const;
    const PumpPlayedEvent* At(const Cursor& at) const {
        return at.chunk < chunks.size() ? &chunks[at.chunk].chunk->events[at.index] : nullptr;
    }
    void Next(Cursor* at) const;
    size_t EventCount() const;
};

// A track of the project as the play thread walks them.
struct PumpPlayedTrack {
    CTrack* track = nullptr;
    LONG id = 0;
    LONG index = -1;  // its place in the project's order
    // The track's own patch as its setters left it, sent whole: the three change one at a time.
    LONG bank = -1, patch = -1, bankSelectMethod = 0;
    // Its mute automation held it muted at the project's now time when the table was made: read
    // here by the play thread, which never asks the mute group (its lock is the editing thread's).
    BOOL automationMuted = FALSE;
};

struct PumpPlayedClips {
    CSeq* project = nullptr;
    // The project's tracks in its order, and the same by id: the play thread walks these, never
    // the project's own lists, which an added or removed track reallocates.
    std::vector<PumpPlayedTrack> tracks;
    std::vector<PumpPlayedTrack> tracksById;
    const PumpPlayedTrack* FindTrack(LONG id) const;
    // The tempo map the times were worked out with (seconds-timed events move with it).
    const void* tempoMap = nullptr;
    uint64_t tempoEdition = 0;
    // The project's MIDI clips that play (not empty, not muted for the moment), by clip address;
    // a clip no edit touched is shared with the table before.
    std::vector<std::shared_ptr<const PumpPlayedClip>> clips;
    const PumpPlayedClip* Find(const CStream* clip) const;
    // The same only while the address still names the clip with that serial.
    const PumpPlayedClip* Find(const CStream* clip, uint64_t serial) const;
};

// Stored events per chunk, at least (up to twice): a one-event edit re-reads one chunk.
constexpr LONG kPumpPlayedChunkEvents = 256;

// UI thread: f(track, clip) for each clip of the project's tracks that can hold MIDI (not an
// audio or a shape clip).
template <class F>
void ForEachMidiClip(CSeq* project, F f);

// UI thread: the table of the project (null: none, or no memory). What `before` holds of events
// no edit changed since is shared, not read again.
std::unique_ptr<PumpPlayedClips> BuildPumpPlayedClips(CSeq* project, const PumpPlayedClips* before = nullptr);

// The table in force: built and published on the UI thread, read on the play thread inside a
// grace::CGraceRead.
class CPlayedClipsSlot final : public ITrackReaders {
public:
    CPlayedClipsSlot() = default;
    ~CPlayedClipsSlot();
    CPlayedClipsSlot(const CPlayedClipsSlot&) = delete;
    CPlayedClipsSlot& operator=(const CPlayedClipsSlot&) = delete;
    // UI thread: rebuilds the table when the project's content, its track set or its tempo map
    // moved on since the last build.
    // TRUE when a new table went in.
    BOOL Refresh(CSeq* project, BOOL force = FALSE);
    // Readers: inside a read section only.
    const PumpPlayedClips* Get() const { return m_table.load(std::memory_order_acquire); }
    // Editing thread, before the track is torn down: a table without it goes in, and this returns
    // once no reader can hold one that lists it.
    void ForgetTrack(CTrack* track) override;

private:
    std::atomic<PumpPlayedClips*> m_table{nullptr};
    // Every track a table of ours listed and that has not been torn down since: a retired table
    // may list one that left the project, so each stays told until it goes.
    std::set<CTrack*> m_listed;
    CSeq* m_project = nullptr;
    ULONG m_generation = 0;
    ULONG m_trackSet = 0;
    const void* m_tempoMap = nullptr;
    uint64_t m_tempoEdition = 0;
};

#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"

template <class F>
void ForEachMidiClip(CSeq* project, F f) {
    for (LONG t = 0, tracks = project ? project->GetTrackCount(FALSE) : 0; t < tracks; ++t) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(t, &track)) || !track) continue;
        for (LONG c = 0, clips = track->GetClipCount(); c < clips; ++c) {
            CStream* clip = track->GetClipAt(c);
            if (!clip) continue;
            const LONG kind = clip->GetStreamKind();
            if (kind == 1 || kind == 2) continue;  // audio and shape clips play no MIDI
            f(track, clip);
        }
    }
}
