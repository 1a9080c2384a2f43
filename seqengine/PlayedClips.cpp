#include "seqengine/PlayedClips.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <new>

#include "platform/win/GracePeriod.h"
#include "model/ClipObject.h"
#include "model/SeqEffectsBin.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/XTime.h"

LONG PumpQueueTicks(LONGLONG fixed) { return static_cast<LONG>((fixed + 0x8000) >> 16); }

PumpPlayedClip::Cursor PumpPlayedClip::LowerBound(LONG tick) const {
    // The first chunk reaching the tick holds the event: lastTick runs on through empty chunks,
    // so the first to reach it is never empty.
    const auto at = std::partition_point(chunks.begin(), chunks.end(),
                                         [tick](const PumpPlayedChunkRef& c) { return c.lastTick < tick; });
    Cursor cursor;
    cursor.chunk = static_cast<size_t>(at - chunks.begin());
    if (at == chunks.end()) return cursor;
    const std::vector<PumpPlayedEvent>& events = at->chunk->events;
    cursor.index = static_cast<size_t>(
        std::lower_bound(events.begin(), events.end(), tick,
                         [](const PumpPlayedEvent& e, LONG t) { return e.tick < t; }) -
        events.begin());
    return cursor;
}

PumpPlayedClip::Cursor PumpPlayedClip::Begin() const {
    Cursor at;
    while (at.chunk < chunks.size() && chunks[at.chunk].chunk->events.empty()) ++at.chunk;
    return at;
}

void PumpPlayedClip::Next(Cursor* at) const {
    if (at->chunk >= chunks.size()) return;
    if (++at->index < chunks[at->chunk].chunk->events.size()) return;
    at->index = 0;
    while (++at->chunk < chunks.size() && chunks[at->chunk].chunk->events.empty()) {
    }
}

size_t PumpPlayedClip::EventCount() const {
    size_t n = 0;
    for (const PumpPlayedChunkRef& c : chunks) n += c.chunk->events.size();
    return n;
}

namespace {

const std::shared_ptr<const PumpPlayedClip>* FindShared(const PumpPlayedClips& table, const CStream* clip) {
    auto at = std::lower_bound(table.clips.begin(), table.clips.end(), clip,
                               [](const std::shared_ptr<const PumpPlayedClip>& c, const CStream* s) {
                                   return std::less<const CStream*>()(c->clip, s);
                               });
    return at != table.clips.end() && (*at)->clip == clip ? &*at : nullptr;
}

}  // namespace

const PumpPlayedTrack* PumpPlayedClips::FindTrack(LONG id) const {
    auto at = std::lower_bound(tracksById.begin(), tracksById.end(), id,
                               [](const PumpPlayedTrack& t, LONG i) { return t.id < i; });
    return at != tracksById.end() && at->id == id ? &*at : nullptr;
}

const PumpPlayedClip* PumpPlayedClips::Find(const CStream* clip) const {
    const std::shared_ptr<const PumpPlayedClip>* at = FindShared(*this, clip);
    return at ? at->get() : nullptr;
}

const PumpPlayedClip* PumpPlayedClips::Find(const CStream* clip, uint64_t serial) const {
    const PumpPlayedClip* played = Find(clip);
    return played && played->serial == serial ? played : nullptr;
}

namespace {

uint64_t OriginOf(CStream* clip) { return clip->GetAbsoluteStart().GetRaw(); }

// The played form of stored events first .. end, in time order (throws bad_alloc).
PumpPlayedChunkRef MakeChunk(CStream* clip, LONG first, LONG end) {
    // The count apart from the events: the counts of a clip's chunks, made together, lie
    // together, and a publish that shares every chunk but one touches a few lines, not a page
    // per chunk.
    std::shared_ptr<PumpPlayedChunk> chunk(new PumpPlayedChunk);
    chunk->events.reserve(static_cast<size_t>(end - first));
    const CXTime& origin = clip->GetAbsoluteStart();
    ITimeConvert* conv = origin.PeekConverter();
    // A tick-timed event of a clip whose origin is in ticks lies at the sum of the two: no
    // conversion (each takes the converter's count twice) for the common case.
    const bool musicalOrigin = origin.IsMusical() != FALSE;
    const LONGLONG originFixed = musicalOrigin ? origin.GetFixedTicks() : 0;
    LONGLONG contentEnd = std::numeric_limits<LONGLONG>::min();
    bool tempoFree = true;
    for (LONG i = first; i < end; ++i) {
        LONGLONG fixed = 0;
        const CEvent* ev = clip->GetEventAt(i);
        if (!ev) continue;
        if (musicalOrigin && ev->GetKind() != EventKind::SHAPE && ev->IsMusicalTime())
            fixed = originFixed + ev->GetFixedTicks();
        else
            clip->GetEventAt(i, &fixed);
        // As the clip works out its content's end (a note's length is whole ticks; other MIDI
        // events have none).
        const BYTE kind = ev->GetKind();
        LONGLONG length = 0;
        if (!ev->IsMusicalTime()) tempoFree = false;
        if (kind == EventKind::NOTE || kind == EventKind::HAIRPIN) {
            length = static_cast<LONGLONG>(ev->duration) * xtime::kFixedPerTick;
        } else if (kind == EventKind::WAVE || kind == EventKind::SHAPE) {
            tempoFree = false;  // a length that may run in seconds
            const CXTime at(conv, fixed);
            CXTime span;
            ev->GetDurationTime(&span, conv, FALSE);
            length = span.GetFixedTicks(&at);
        }
        contentEnd = std::max(contentEnd, fixed + length);
        if (clip->GetEventClass(i) == 0) chunk->events.push_back(PumpPlayedEvent{PumpQueueTicks(fixed), fixed, *ev});
    }
    // Seconds-timed events can round out of order; the walk's search needs the order.
    auto byTick = [](const PumpPlayedEvent& a, const PumpPlayedEvent& b) { return a.tick < b.tick; };
    if (!std::is_sorted(chunk->events.begin(), chunk->events.end(), byTick))
        std::stable_sort(chunk->events.begin(), chunk->events.end(), byTick);
    PumpPlayedChunkRef ref;
    ref.chunk = std::move(chunk);
    ref.storeFirst = first;
    ref.storeEnd = end;
    ref.contentEnd = contentEnd;
    ref.tempoFree = tempoFree;
    return ref;
}

// Even chunks of kPumpPlayedChunkEvents up to twice that (fewer only when the span is), so that a
// re-read span just over the size makes one chunk, not one and a crumb.
void MakeChunks(CStream* clip, LONG first, LONG end, std::vector<PumpPlayedChunkRef>* out) {
    const LONG span = end - first;
    if (span <= 0) return;
    const LONG n = std::max<LONG>(1, span / kPumpPlayedChunkEvents);
    for (LONG k = 0; k < n; ++k)
        out->push_back(MakeChunk(clip, first + static_cast<LONG>(static_cast<LONGLONG>(span) * k / n),
                                 first + static_cast<LONG>(static_cast<LONGLONG>(span) * (k + 1) / n)));
}

// Sets each chunk's running last tick; false when one chunk's events start before the last of
// those before it.
bool ChainChunks(std::vector<PumpPlayedChunkRef>* chunks) {
    LONG last = std::numeric_limits<LONG>::min();
    for (PumpPlayedChunkRef& c : *chunks) {
        const std::vector<PumpPlayedEvent>& events = c.chunk->events;
        if (!events.empty()) {
            if (events.front().tick < last) return false;
            last = events.back().tick;
        }
        c.lastTick = last;
    }
    return true;
}

// A run of the clip's stored events as they stand: an earlier chunk still good, or to be read.
struct Piece {
    LONG first, end;
    const PumpPlayedChunkRef* kept;
};

// The edits since `before` applied to its chunks, oldest first: each edit's span, and every chunk
// it reaches, becomes one run to read; the chunks after it move by what it added or took away.
// FALSE when the edits are no longer known.
bool PiecesSince(CStream* clip, const PumpPlayedClip& before, std::vector<Piece>* pieces) {
    pieces->clear();
    for (const PumpPlayedChunkRef& c : before.chunks) pieces->push_back(Piece{c.storeFirst, c.storeEnd, &c});
    LONG count = before.storeCount;
    std::vector<Piece> next;
    const BOOL known = clip->EventEdits().Since(before.edit, [&](LONG first, LONG tail, LONG after) {
        const LONG oldEnd = std::max(first, count - tail);  // the span before the edit
        const LONG shift = after - count;
        Piece changed{first, std::max(first, after - tail), nullptr};
        next.clear();
        bool placed = false;
        for (const Piece& p : *pieces) {
            if (p.end <= first && !(p.end == first && !p.kept)) {
                next.push_back(p);
            } else if (p.first >= oldEnd && !(p.first == oldEnd && !p.kept)) {
                if (!placed) next.push_back(changed), placed = true;
                next.push_back(Piece{p.first + shift, p.end + shift, p.kept});
            } else {
                changed.first = std::min(changed.first, p.first);
                changed.end = std::max(changed.end, p.end + shift);
            }
        }
        if (!placed) next.push_back(changed);
        pieces->clear();
        for (const Piece& p : next)
            if (p.end > p.first) pieces->push_back(p);
        count = after;
    });
    if (!known || count != clip->GetEventCount()) return false;
    // Whole and in order from 0 to the count.
    LONG at = 0;
    for (const Piece& p : *pieces) {
        if (p.first != at) return false;
        at = p.end;
    }
    return at == count;
}

// The clip's MIDI-effects chain when it has one.
IClipMidiChain* MidiChainOf(CStream* stream) {
    IClip* object = nullptr;
    if (FAILED(stream->GetClip(&object)) || !object) return nullptr;
    auto* clip = dynamic_cast<CClip*>(object);
    CSeqEffectsBin* effects = clip ? clip->GetEffects() : nullptr;
    object->Release();  // the stream keeps it
    return effects && effects->GetKind() == 2 ? effects->GetMidiChain() : nullptr;
}

// The clip's origin in ticks stays where it is when the tempo changes.
bool TempoFreeOrigin(CStream* clip) { return clip->GetAbsoluteStart().IsMusical() != FALSE; }

// The chunks of the clip's events as they stand, sharing those of `before` that no edit since
// touched (after a tempo change, only those timed in ticks).
void MakeClipChunks(CStream* clip, const PumpPlayedClip* before, bool tempoMoved,
                    std::vector<PumpPlayedChunkRef>* out) {
    const LONG count = clip->GetEventCount();
    std::vector<Piece> pieces;
    // The events' times follow the clip's origin, which moves without an edit of them.
    const bool sinceBefore = before && before->origin == OriginOf(clip) && (!tempoMoved || TempoFreeOrigin(clip)) &&
                             PiecesSince(clip, *before, &pieces);
    if (sinceBefore) {
        for (const Piece& p : pieces) {
            if (!p.kept || (tempoMoved && !p.kept->tempoFree)) {
                MakeChunks(clip, p.first, p.end, out);
                continue;
            }
            PumpPlayedChunkRef c = *p.kept;
            c.storeFirst = p.first;
            c.storeEnd = p.end;
            out->push_back(std::move(c));
        }
    } else {
        MakeChunks(clip, 0, count, out);
    }
    if (ChainChunks(out)) return;
    // Out of order across chunks: the same events as one chunk, sorted whole.
    auto whole = std::make_shared<PumpPlayedChunk>();
    PumpPlayedChunkRef ref;
    ref.storeEnd = count;
    ref.contentEnd = std::numeric_limits<LONGLONG>::min();
    ref.tempoFree = true;
    for (const PumpPlayedChunkRef& c : *out) {
        whole->events.insert(whole->events.end(), c.chunk->events.begin(), c.chunk->events.end());
        ref.contentEnd = std::max(ref.contentEnd, c.contentEnd);
        ref.tempoFree = ref.tempoFree && c.tempoFree;
    }
    std::stable_sort(whole->events.begin(), whole->events.end(),
                     [](const PumpPlayedEvent& a, const PumpPlayedEvent& b) { return a.tick < b.tick; });
    ref.chunk = std::move(whole);
    out->assign(1, std::move(ref));
    ChainChunks(out);
}

// Whether the clip's content reaches past its window, from the chunks' ends: the clip's own
// answer walks every event after each edit.
bool ContentPastWindow(CStream* clip, const PumpPlayedClip& played) {
    if (!clip->GetStart().IsMusical()) return clip->IsContentPastWindow() != FALSE;
    LONGLONG end = clip->GetAbsoluteStart().GetFixedTicks();
    for (const PumpPlayedChunkRef& c : played.chunks) end = std::max(end, c.contentEnd);
    return end > clip->GetAbsEnd().GetFixedTicks();
}

}  // namespace

std::unique_ptr<PumpPlayedClips> BuildPumpPlayedClips(CSeq* project, const PumpPlayedClips* before) {
    if (!project) return nullptr;
    try {
        auto table = std::make_unique<PumpPlayedClips>();
        table->project = project;
        const CTempoMap* tempo = project->GetTempoMap();
        table->tempoMap = tempo;
        table->tempoEdition = tempo ? tempo->GetEdition() : 0;
        // Times worked out under another tempo map are read again, except those in ticks.
        if (before && before->project != project) before = nullptr;
        const bool tempoMoved =
            before && (before->tempoMap != table->tempoMap || before->tempoEdition != table->tempoEdition);
        const LONG trackCount = project->GetTrackCount(FALSE);
        table->tracks.reserve(static_cast<size_t>(std::max<LONG>(0, trackCount)));
        CXTime now;
        project->GetNowTime(&now);  // a start publishes from where it starts
        for (LONG t = 0; t < trackCount; ++t) {
            CTrack* track = nullptr;
            if (FAILED(project->GetTrack(t, &track)) || !track) continue;
            CStrip& strip = track->GetStrip();
            table->tracks.push_back(PumpPlayedTrack{track, track->GetId(), track->GetIndex(), strip.GetBank(),
                                                    strip.GetPatch(), strip.GetBankSelectMethod(),
                                                    strip.IsMuteAutomationOn(now)});
        }
        table->tracksById = table->tracks;
        std::sort(table->tracksById.begin(), table->tracksById.end(),
                  [](const PumpPlayedTrack& a, const PumpPlayedTrack& b) { return a.id < b.id; });
        ForEachMidiClip(project, [&](CTrack* track, CStream* clip) {
            if (clip->GetEventCount() == 0 || clip->TestClipFlags(kClipFlagTempMute)) return;
            auto played = std::make_shared<PumpPlayedClip>();
            played->clip = clip;
            played->serial = clip->GetSerial();
            played->track = track;
            played->start = PumpQueueTicks(clip->GetAbsStart().GetFixedTicks());
            played->endFixed = clip->GetAbsEnd().GetFixedTicks();
            played->end = PumpQueueTicks(played->endFixed);
            played->storeCount = clip->GetEventCount();
            played->edit = clip->EventEdits().Last();
            played->origin = OriginOf(clip);
            played->midiChain = PumpClipChainRef(MidiChainOf(clip));
            const std::shared_ptr<const PumpPlayedClip>* shared = before ? FindShared(*before, clip) : nullptr;
            // Another clip at a freed one's address shares nothing with it.
            if (shared && (*shared)->serial != played->serial) shared = nullptr;
            const PumpPlayedClip* was = shared ? shared->get() : nullptr;
            const bool tempoKept =
                !tempoMoved || (was && TempoFreeOrigin(clip) &&
                                std::all_of(was->chunks.begin(), was->chunks.end(),
                                            [](const PumpPlayedChunkRef& c) { return c.tempoFree; }));
            if (was && tempoKept && was->edit == played->edit && was->origin == played->origin &&
                was->track == track && was->midiChain.get() == played->midiChain.get() &&
                was->start == played->start && was->endFixed == played->endFixed &&
                was->contentPastWindow == ContentPastWindow(clip, *was)) {
                table->clips.push_back(*shared);  // untouched since: shared whole
                return;
            }
            MakeClipChunks(clip, was, tempoMoved, &played->chunks);
            played->contentPastWindow = ContentPastWindow(clip, *played);
            table->clips.push_back(std::move(played));
        });
        std::sort(table->clips.begin(), table->clips.end(),
                  [](const std::shared_ptr<const PumpPlayedClip>& a, const std::shared_ptr<const PumpPlayedClip>& b) {
                      return std::less<const CStream*>()(a->clip, b->clip);
                  });
        return table;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CPlayedClipsSlot::~CPlayedClipsSlot() {
    grace::Publish(m_table, static_cast<PumpPlayedClips*>(nullptr));
    for (CTrack* track : m_listed) track->RemoveReaders(this);
}

void CPlayedClipsSlot::ForgetTrack(CTrack* track) {
    m_listed.erase(track);
    const PumpPlayedClips* current = m_table.load(std::memory_order_acquire);
    auto listed = [track](const PumpPlayedTrack& t) { return t.track == track; };
    if (current && std::any_of(current->tracks.begin(), current->tracks.end(), listed)) {
        PumpPlayedClips* next = nullptr;
        try {
            auto copy = std::make_unique<PumpPlayedClips>(*current);
            std::erase_if(copy->tracks, listed);
            std::erase_if(copy->tracksById, listed);
            std::erase_if(copy->clips,
                          [track](const std::shared_ptr<const PumpPlayedClip>& c) { return c->track == track; });
            next = copy.release();
        } catch (const std::bad_alloc&) {
            // No room for the copy: nothing plays until the next refresh builds one.
        }
        grace::Publish(m_table, next);
    }
    // A reader may still be inside with this table or an older one that lists the track.
    grace::Synchronize();
}

BOOL CPlayedClipsSlot::Refresh(CSeq* project, BOOL force) {
    // Read before the build: an edit made while it runs moves it again for the next refresh.
    const ULONG generation = project ? project->ClipEnvelopeGeneration() : 0;
    const ULONG trackSet = project ? project->TrackSetGeneration() : 0;
    const CTempoMap* tempo = project ? project->GetTempoMap() : nullptr;
    const uint64_t tempoEdition = tempo ? tempo->GetEdition() : 0;
    if (!force && project == m_project && generation == m_generation && trackSet == m_trackSet && tempo == m_tempoMap &&
        tempoEdition == m_tempoEdition && m_table.load())
        return FALSE;
    // The table in force is the editing thread's own to read: only it publishes or frees one.
    std::unique_ptr<PumpPlayedClips> next = BuildPumpPlayedClips(project, m_table.load(std::memory_order_acquire));
    if (project && !next) return FALSE;  // no memory: the table before stays
    // Each track it lists tells us before it is torn down, from before a reader can see it.
    if (next)
        for (const PumpPlayedTrack& t : next->tracks) {
            if (m_listed.count(t.track)) continue;
            try {
                m_listed.insert(t.track);
                t.track->AddReaders(this);
            } catch (const std::bad_alloc&) {
                m_listed.erase(t.track);
                return FALSE;  // the table before stays
            }
        }
    m_project = project;
    m_generation = generation;
    m_trackSet = trackSet;
    m_tempoMap = tempo;
    m_tempoEdition = tempoEdition;
    grace::Publish(m_table, next.release());
    return TRUE;
}
