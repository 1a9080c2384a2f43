/*
 * Carries project events, window by window, from the published clip tables to the play blocks and
 * to the synths. GatherClip and the Deliver methods fill a track's "in" queue, ProcessTracks runs
 * effects, routing and synth delivery on it and hands it over to the "out" queue, and
 * FillPlayBlock drains "out" into a block in tick order, so they have to run in that order for a
 * window. Live input takes a path of its own through EchoInputFrom, which works on m_liveA and
 * m_liveB under m_echoLock. Queue pairs travel as whole map nodes: the UI thread makes and frees
 * them, the play thread takes spares and gives back discarded ones. Tables published by edits are
 * read inside a CGraceRead, which keeps what they point to alive.
 */
#include "seqengine/PumpQueues.h"

#include "seqengine/ProjectLoop.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>

#include "platform/win/GracePeriod.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/EventPatch.h"
#include "model/MeterMap.h"
#include "model/MidiArith.h"
#include "model/PitchSnapper.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Strip.h"
#include "model/TempoMap.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "seqengine/MidiConvert.h"
#include "seqengine/MidiDataQueue.h"

namespace {

// Velocity moved by a velocity envelope's value v (0..1) and kept within 1..127.
int EnvelopeVelocity(int velocity, const double* v) {
    // A null v means no envelope and an offset of 0, but the clamp still runs, so a stored
    // velocity of 0 comes out as 1. With v = 0.75 the offset is 63: a velocity of 100 becomes 163
    // and is held at 127.
    const int offset = v ? PumpEnvelopeVelocityOffset(*v) : 0;
    return std::clamp(velocity + offset, 1, 127);
}

}  // namespace

// The key of a clip note moved by a pitch shift and a transpose, folded into 0..127 the way
// playback folds every moved key.
int PumpShiftedKey(int key, int shift, int transpose) {
    // The sum is widened to long long before shift and transpose are added, so extreme values of
    // either cannot overflow an int on the way to the fold.
    return FoldKey(static_cast<long long>(key % 128) + shift + transpose, KeyFold::kPlayback);
}

int PumpEnvelopeVelocity(int velocity, const double* envelopeValue) { return EnvelopeVelocity(velocity, envelopeValue); }

// Rounded to the nearest, halves away from 0, so that cuts are as deep as lifts are high.
int PumpEnvelopeVelocityOffset(double envelopeValue) {
    // 0.5 leaves the velocity alone and the ends give -126 and +126, the whole distance between 1
    // and 127. So 1.0 lifts even velocity 1 to 127, 0.0 cuts 127 to 1, and 0.25 gives -63.
    return static_cast<int>(std::lround((envelopeValue - 0.5) * 2.0 * 126.0));
}

// The live queues and the echo batch are made once here and reused for all echoed input. The
// object owns them until its destructor.
CPumpQueues::CPumpQueues(const PumpServices& services)
    : m_services(services),
      m_liveA(new CMidiDataQueue(128)),
      m_liveB(new CMidiDataQueue(128)),
      m_echoEntries(new SeqDelayedMsg[kEchoBatch]) {}

// A queue pair sits in just one of three places, the map, the discarded ring or the spare ring,
// and each is emptied here. TrackPair holds plain pointers, so dropping a map node alone would not
// free its queues.
CPumpQueues::~CPumpQueues() {
    for (auto& [id, pair] : m_tracks) {
        delete pair.in;
        delete pair.out;
    }
    FreeDiscardedQueues();
    for (TrackNode node; m_spares.Pop(node);) FreeTrackNode(node);
    m_liveA->Release();
    m_liveB->Release();
    delete[] m_echoEntries;
}

// Finds the track's pair, or adds one from a spare node, or from the heap when no spare waits.
// TRUE does not promise queues: for a track that is not published both pointers stay null, so a
// caller has to test the pointer too. FALSE means memory ran out.
BOOL CPumpQueues::EnsureTrackQueues(LONG trackId, CPumpEventQueue** in, CPumpEventQueue** out) {
    if (in) *in = nullptr;
    if (out) *out = nullptr;
    {
        // The tracks as the last edit published them: the editing thread may be adding one now.
        grace::CGraceRead reading;
        // An unpublished track is no failure; reporting one would make callers that stop on FALSE
        // give up on the other tracks.
        if (!PublishedTrack(trackId)) return TRUE;
    }
    auto it = m_tracks.find(trackId);
    if (it == m_tracks.end()) {
        if (TrackNode spare = TakeSpareQueues()) {
            // Spares are made under key 0. A node taken out of a map may have its key changed, and
            // inserting it allocates nothing, which spares the play thread a trip to the heap.
            spare.key() = trackId;
            it = m_tracks.insert(std::move(spare)).position;
            if (in) *in = it->second.in;
            if (out) *out = it->second.out;
            return TRUE;
        }
        TrackPair pair;
        pair.in = new (std::nothrow) CPumpEventQueue(CPumpEventQueue::kDefaultCapacity);
        // The second queue is tried only when the first was made, so on failure there is at most
        // pair.in to free.
        pair.out = pair.in ? new (std::nothrow) CPumpEventQueue(CPumpEventQueue::kDefaultCapacity) : nullptr;
        if (!pair.in || !pair.out) {
            delete pair.in;
            return FALSE;
        }
        try {
            // The map stores copies of the two pointers. If the node cannot be allocated the local
            // pair is still the owner, and both queues are freed in the handler.
            it = m_tracks.emplace(trackId, pair).first;
        } catch (const std::bad_alloc&) {
            delete pair.in;
            delete pair.out;
            return FALSE;
        }
    }
    if (in) *in = it->second.in;
    if (out) *out = it->second.out;
    return TRUE;
}

// Makes a queue pair already wrapped in a map node, for the spare ring. Returns an empty handle
// when memory runs out at any of the three allocations, with whatever was made before freed again.
CPumpQueues::TrackNode CPumpQueues::MakeTrackNode() {
    TrackPair pair;
    pair.in = new (std::nothrow) CPumpEventQueue(CPumpEventQueue::kDefaultCapacity);
    pair.out = pair.in ? new (std::nothrow) CPumpEventQueue(CPumpEventQueue::kDefaultCapacity) : nullptr;
    if (!pair.in || !pair.out) {
        delete pair.in;
        return TrackNode();
    }
    try {
        // A map node cannot be built on its own, so a one-element map is filled and its node taken
        // out. The key 0 is a placeholder that EnsureTrackQueues overwrites.
        std::map<LONG, TrackPair> one;
        one.emplace(0, pair);
        return one.extract(one.begin());
    } catch (const std::bad_alloc&) {
        delete pair.in;
        delete pair.out;
        return TrackNode();
    }
}

// The handle would free the node but not the queues behind its plain pointers, so they are deleted
// first. The handle is left empty, which makes a second call harmless.
void CPumpQueues::FreeTrackNode(TrackNode& node) {
    if (!node) return;
    delete node.mapped().in;
    delete node.mapped().out;
    node = TrackNode();
}

// Makes one spare pair for each published track that has not been counted yet. m_stockedIds lasts
// between calls, so a refresh that adds one track adds one spare and not a whole set again.
void CPumpQueues::StockSpareQueues(const PumpPlayedClips* table) {
    if (!table) return;
    // Track ids are told apart only within a project, so a change of project starts the list
    // afresh; otherwise a new project's track with an old id would get no spare.
    if (table->project != m_stockedProject) {
        m_stockedIds.clear();
        m_stockedProject = table->project;
    }
    for (const PumpPlayedTrack& played : table->tracksById) {
        if (m_stockedIds.count(played.id)) continue;
        // Ids not reached stay out of m_stockedIds, so the next refresh tries them again.
        if (m_spares.Full()) return;  // the play thread makes its own
        TrackNode node = MakeTrackNode();
        if (!node) return;
        try {
            // The id is noted before the node is handed over: if the insert throws, the node is
            // still held here and can be freed.
            m_stockedIds.insert(played.id);
        } catch (const std::bad_alloc&) {
            FreeTrackNode(node);
            return;
        }
        if (!m_spares.Push(std::move(node))) FreeTrackNode(node);
    }
}

// The handle comes back empty when no spare waits, and EnsureTrackQueues then allocates a pair
// itself.
CPumpQueues::TrackNode CPumpQueues::TakeSpareQueues() {
    TrackNode node;
    m_spares.Pop(node);
    return node;
}

int CPumpQueues::GetSpareQueueCount() const {
    return static_cast<int>(m_spares.Size());
}

// Runs on the UI thread. Discarded pairs are freed first, on every call, so they do not pile up
// while the clip table stays unchanged and Refresh returns FALSE.
BOOL CPumpQueues::RefreshPlayedClips(CSeq* project, BOOL force) {
    FreeDiscardedQueues();
    if (!m_playedClips.Refresh(project, force)) return FALSE;
    // The table just published is the UI thread's own to read.
    StockSpareQueues(m_playedClips.Get());
    return TRUE;
}

// Makes queues for every published track that is not archived. It stops at the first one that runs
// out of memory and returns FALSE; pairs made before that stay in the map.
BOOL CPumpQueues::EnsureAllTrackQueues() {
    if (!Project()) return FALSE;
    // Held over the whole loop because played.track is followed here. EnsureTrackQueues opens a
    // read of its own inside this one, so reads have to nest.
    grace::CGraceRead reading;
    const PumpPlayedClips* table = PlayedClipsFor(Project());
    if (!table) return FALSE;
    for (const PumpPlayedTrack& played : table->tracks) {
        if (played.track->GetStrip().IsArchived()) continue;
        if (!EnsureTrackQueues(played.id, nullptr, nullptr)) return FALSE;
    }
    return TRUE;
}

// Empties the queues but keeps the pairs, their storage and their automated mute state, unlike
// DiscardAll, which gives the pairs up.
void CPumpQueues::Reset() {
    for (auto& [id, pair] : m_tracks) {
        pair.in->Clear();
        pair.out->Clear();
    }
    m_effectScratch.Clear();
}

void CPumpQueues::DiscardAll() {
    // Handed over, not freed: freeing is the UI thread's.
    for (auto it = m_tracks.begin(); it != m_tracks.end();) {
        // With the ring full the pair stays in the map, emptied, so none of its events can play
        // later; a later call can hand it over.
        if (m_discarded.Full()) {
            it->second.in->Clear();
            it->second.out->Clear();
            ++it;
            continue;
        }
        // The next position is taken first, because once extracted the node is no longer part of
        // the map and cannot be stepped from.
        const auto next = std::next(it);
        m_discarded.Push(m_tracks.extract(it));
        it = next;
    }
    m_effectScratch.Clear();
}

// Takes nodes until the ring is empty. Freeing goes through FreeTrackNode, as the handle alone
// would leave the queues behind.
void CPumpQueues::FreeDiscardedQueues() {
    for (TrackNode node; m_discarded.Pop(node);) FreeTrackNode(node);
}

// Idle means that no synth has been fed since Start cleared the flag, no output queue holds an
// event and no system exclusive waits. The "in" queues are not looked at. Without a pending sink
// that part counts as empty.
BOOL CPumpQueues::IsIdle() {
    if (m_synthFed) return FALSE;
    for (auto& [id, pair] : m_tracks)
        if (!pair.out->IsEmpty()) return FALSE;
    return !m_services.pendingSysx || m_services.pendingSysx->IsEmpty();
}

// Clears what the last run left before any plug-in hears of the new one, so the clip mutes passed
// on by NotifyTransport come from the published state and not from an old automated one.
void CPumpQueues::Start(LONG tick, DWORD flags) {
    m_synthFed = FALSE;
    // Bit 2 starts the record of the last synth tick afresh at -1. Without it the value carries
    // over, and NoteSynthTicks can only raise it.
    if (flags & 2) m_lastSynthTick.store(-1, std::memory_order_release);
    // -1 stands for "no state record met yet"; until one comes, the state published with the track
    // counts.
    for (auto& [id, pair] : m_tracks) pair.automatedMute = -1;
    EnsureAllTrackQueues();  // a track whose queues cannot be made gets them when it is met
    NotifyTransport(0, tick, 0, flags);
}

// Raises the last tick at which a synth still has something to play. Notes count to their end, and
// the shift is taken off again to get back to project ticks: a note at 1000 sent with a shift of
// 3840 has time 4840, and with duration 480 it gives 4840 + 480 - 3840 = 1480.
void CPumpQueues::NoteSynthTicks(const CPumpEventQueue& events, LONG shift) {
    LONG last = m_lastSynthTick.load(std::memory_order_relaxed);
    for (int i = 0; i < events.GetCount(); ++i) {
        const MfxEvent& e = events.At(i).event;
        const LONG end = (e.kind == kMfxNote ? e.time + LONG(e.Dword(3)) : e.time) - shift;
        last = std::max(last, end);
    }
    m_lastSynthTick.store(last, std::memory_order_release);
}

// Tells the plug-ins of the project first. With bit 1 of the flags, each clip that has its own
// effect chain is then told as well, provided its track is published, not archived and has an
// output.
void CPumpQueues::NotifyTransport(int kind, LONG startTick, LONG stopTick, DWORD flags) {
    IPumpPlugIns* plugIns = m_services.plugIns;
    if (!plugIns || !Project()) return;
    plugIns->NotifyTransport(Project(), kind, startTick, stopTick, flags);
    if (!(flags & 1)) return;
    // The clips' own chains, as the last edit published them.
    grace::CGraceRead reading;
    const PumpPlayedClips* table = PlayedClipsFor(Project());
    if (!table) return;
    for (const std::shared_ptr<const PumpPlayedClip>& clip : table->clips) {
        IClipMidiChain* chain = clip->midiChain.get();
        if (!chain || !clip->track) continue;
        // The track is looked up in the same table, because its mute has to come from the
        // published entry that PlayedMuteBits takes.
        const PumpPlayedTrack* track = table->FindTrack(clip->track->GetId());
        if (!track || track->track->GetStrip().IsArchived()) continue;
        const LONG port = track->track->GetStrip().GetOutput();
        if (port < 0) continue;
        plugIns->NotifyClipTransport(Project(), chain, port, PlayedMuteBits(*track) ? TRUE : FALSE, kind, startTick,
                                     stopTick);
    }
}

// The two results are written only when a loop is in force, so callers set them beforehand. A loop
// whose ends fall on the same tick after conversion, or run backwards, counts as no loop.
BOOL CPumpQueues::IsLooping(CSeq* project, LONG* loopStart, LONG* loopEnd) {
    LONGLONG from = 0, to = 0;
    if (!GetProjectLoopInForce(project, &from, &to)) return FALSE;
    *loopStart = PumpQueueTicks(from);
    *loopEnd = PumpQueueTicks(to);
    return *loopEnd > *loopStart;
}

// Builds a new envelope table only when the project or its envelope generation differs from the
// last build, so it can be called often at little cost. FALSE also stands for "nothing to do".
BOOL CPumpQueues::RefreshClipEnvelopes(CSeq* project) {
    // Read before the build: an edit made while it runs moves it again for the next pass.
    const ULONG generation = project ? project->ClipEnvelopeGeneration() : 0;
    // The flag marks that a build has happened at all; without it a first call whose project and
    // generation match the members' starting values could leave no table published.
    if (m_clipEnvelopesMade && project == m_clipEnvelopeProject && generation == m_clipEnvelopeGeneration)
        return FALSE;
    m_clipEnvelopesMade = true;
    m_clipEnvelopeProject = project;
    m_clipEnvelopeGeneration = generation;
    return m_clipEnvelopes.Publish(BuildPumpClipEnvelopeTable(project));
}

// Puts the clip's events for the window from..to, with to left out, into its track's queue. FALSE
// means an event at or past the window's end was met, so the clip has more to give later. TRUE
// means the clip is done, or cannot be played at all. The clip pointer is used only as a key
// together with serial; what is read is the published copy.
BOOL CPumpQueues::GatherClip(const CStream* clip, uint64_t serial, LONG from, LONG to) {
    // The clip as its last edit published it: the editing thread may be changing it now.
    grace::CGraceRead reading;
    const PumpPlayedClips* table = clip ? PlayedClipsFor(Project()) : nullptr;
    const PumpPlayedClip* played = table ? table->Find(clip, serial) : nullptr;
    CTrack* track = played ? played->track : nullptr;
    CSeq* project = table ? table->project : nullptr;
    if (!track || !project) return TRUE;
    LONG loopStart = 0, loopEnd = 0;
    const BOOL looping = IsLooping(project, &loopStart, &loopEnd);
    // The clip's envelopes from the table in force, held for the walk.
    const CSwappedTable<PumpClipEnvelopeTable>::Reader live(m_clipEnvelopes);
    // Envelopes set for a render go first, but only if they were built for this project; otherwise
    // the live table is used. The live reader is held either way until the method returns.
    const PumpClipEnvelopeTable* envelopes = m_renderEnvelopes.load(std::memory_order_acquire);
    if (!envelopes || envelopes->project != project) envelopes = live.get();
    CPumpEnvelopeReader velocityReader, muteReader;
    if (envelopes && envelopes->project == project)
        if (const PumpClipEnvelopes* entry = envelopes->Find(played->serial)) {
            const PumpEnvelopeSegment* segments = envelopes->segments.data();
            // The readers point into the table's shared segment array by first index and count, so
            // the table has to outlive them.
            velocityReader = CPumpEnvelopeReader(segments + entry->velocityFirst, entry->velocityCount);
            muteReader = CPumpEnvelopeReader(segments + entry->muteFirst, entry->muteCount);
        }
    // An envelope without segments becomes a null pointer, so the loop below tests just the
    // pointer.
    IPumpEnvelope* velocityEnvelope = velocityReader.IsEmpty() ? nullptr : &velocityReader;
    IPumpEnvelope* muteEnvelope = muteReader.IsEmpty() ? nullptr : &muteReader;

    CPumpEventQueue* trackIn = nullptr;
    if (!EnsureTrackQueues(track->GetId(), &trackIn, nullptr)) return TRUE;
    // A clip with its own effects gathers apart; what they give joins the track's queue when the
    // walk ends, however it ends.
    IClipMidiChain* chain = played->midiChain.get();
    IPumpPlugIns* plugIns = chain ? m_services.plugIns : nullptr;
    // Events go straight to the track's queue unless the clip has its own chain and there are
    // plug-ins to run it.
    CPumpEventQueue* in = plugIns ? &m_clipScratch : trackIn;
    // The destructor runs at every return below, also when the walk added nothing, so the chain
    // sees each window and can give out events it held back. "last" is the window's final tick
    // itself, hence to - 1.
    struct ClipStage {
        IPumpPlugIns* plugIns;
        CSeq* project;
        IClipMidiChain* chain;
        LONG from, last;
        CPumpEventQueue* gathered;
        CPumpEventQueue* track;
        ~ClipStage() {
            if (!plugIns) return;
            // If the chain could not be run, the gathered events join the track as they are rather
            // than being lost.
            if (!plugIns->ProcessClipEffects(project, chain, from, last, gathered, track))
                for (int k = 0; k < gathered->GetCount(); ++k) track->Add(gathered->At(k));
            gathered->Clear();
        }
    } stage{plugIns, project, chain, from, to - 1, &m_clipScratch, trackIn};
    if (plugIns) m_clipScratch.Clear();
    CStrip& strip = track->GetStrip();
    const LONG output = strip.GetOutput();
    // A track without an output has a negative number, which would wrap in a BYTE, so its events
    // carry port 0.
    const BYTE port = static_cast<BYTE>(output < 0 ? 0 : output);
    const LONG forced = strip.GetChannel();
    const LONG offset = strip.GetTimeOffset();
    const DWORD scale = CPitchSnapper::PlayWordOf(track);
    // From here on clip bounds and events are compared in shifted ticks. With an offset of 240, a
    // clip starting at 960 has streamStart 1200; a window from 1200 is looked up from 960 in the
    // clip, and the event found there plays at 1200.
    const LONG streamStart = played->start + offset;
    const LONG streamEnd = played->end + offset;

    // From the window's start at the earliest; nothing when the first event left lies at or past
    // its end.
    PumpPlayedClip::Cursor at = played->LowerBound(std::max<LONG>(std::max<LONG>(0, from - offset), played->start));
    const PumpPlayedEvent* first = played->At(at);
    if (first && first->fixed >= played->endFixed) return TRUE;
    // The mute is worked out only when the first system exclusive or MCI event turns up, then kept
    // for the walk. Other events are not held back for the track's mute here.
    BYTE muteBits = 0;
    bool muteKnown = false;
    for (; const PumpPlayedEvent* item = played->At(at); played->Next(&at)) {
        const CEvent* source = &item->event;
        const LONG tick = item->tick + offset;
        // The walk ends at the first event past the window and relies on the clip's events being
        // in time order.
        if (tick >= to) return FALSE;
        if (tick < streamStart || tick > streamEnd) continue;
        // The last tick of a clip whose window ends at its content (events at the song's end)
        // plays; a window cut short of the content keeps what lies at its end out.
        if (tick == streamEnd && played->contentPastWindow) continue;

        const BYTE kind = source->GetKind();
        if (kind == EventKind::MCI || kind == EventKind::SYSX || kind == EventKind::SYSX_BANK2) {
            if (!muteKnown) {
                const PumpPlayedTrack* listed = table->FindTrack(track->GetId());
                // The strip answers alone, with no automated mute, when the track itself is not
                // listed in the table.
                muteBits = listed ? PlayedMuteBits(*listed) : strip.MuteStateBitsWith(FALSE);
                muteKnown = true;
            }
            if (muteBits) continue;
            // The bank as its last edit published it: the editing thread may be changing it now.
            if (kind != EventKind::MCI && in &&
                project->ReadPlayedSysxBank(static_cast<SHORT>(source->value16), [&](const CSeq::PlayedSysxBank* bank) {
                    // A bank that is missing, empty or longer than the slot's 16 bytes makes the
                    // callback return false, and the event then goes to the pending sink instead.
                    // One that fits rides in the queue, through the effects, in order with the
                    // notes.
                    if (!bank || bank->bytes.empty() || bank->bytes.size() > PumpSlot::kSysxBytes) return false;
                    PumpSlot slot;
                    slot.event.time = std::max<LONG>(0, tick);
                    slot.event.port = port;
                    slot.event.kind = kMfxSysx;
                    slot.sysxLength = static_cast<BYTE>(bank->bytes.size());
                    std::copy(bank->bytes.begin(), bank->bytes.end(), slot.sysx);
                    in->Add(slot);
                    return true;
                }))
                continue;
            IPendingSysxSink* pending = m_services.pendingSysx;
            const BOOL taken = !pending ? FALSE
                               : kind == EventKind::MCI ? pending->AddMciCommand(tick, *source)
                                                        : pending->AddBank(tick, source->value16);
            // Counts events that had no sink to go to as well as those the sink turned down.
            if (!taken) ++m_counts.refusedSysx;
            continue;
        }

        // The published event is shared with other readers, so all changes are made to a copy.
        CEvent copy(*source);
        copy.SetTicks(std::max<LONG>(0, tick));
        // The mute envelope is read one tick after the event, and a value above 0.5 drops it;
        // exactly 0.5 lets it play. This applies to every kind that gets this far, not just notes.
        if (muteEnvelope && muteEnvelope->ValueAt(tick + 1) > 0.5) continue;
        // A negative forced channel means that events keep their own.
        if (forced >= 0 && copy.IsChannelEvent()) copy.SetChannel(static_cast<BYTE>(forced));
        if (copy.GetKind() == EventKind::NOTE) {
            copy.SetKey(PumpShiftedKey(copy.data1 & 0x7F, 0, 0));
            // Snap to scale plays what the track's scale allows, before the key offset moves it.
            LONG key = copy.GetKey();
            if (scale && CPitchSnapper::SnapKeyByWord(scale, &key)) copy.SetKey(key);
            LONG duration = static_cast<LONG>(copy.GetDurationTicks());
            LONG noteEnd = tick + duration;
            // A note running over the loop end is cut there: with the loop end at 3840, a note at
            // 3600 of length 480 would end at 4080 and is cut to 240. noteEnd is moved along,
            // because the next cut is worked out from it.
            if (looping && tick < loopEnd && noteEnd > loopEnd) {
                duration = loopEnd - tick;
                noteEnd = loopEnd;
            }
            if (streamEnd < noteEnd) {
                // Leaves streamEnd - tick. Going on with the note cut to 240 at 3600, a clip end
                // of 3800 gives 240 + (3800 - 3840) = 200. A note on the clip's very last tick
                // would get 0, so it keeps its length.
                const LONG cut = duration + (streamEnd - noteEnd);
                if (cut > 0) duration = cut;
            }
            copy.SetDuration(static_cast<DWORD>(std::max<LONG>(0, duration)));
            double v = 0;
            const double* value = nullptr;
            if (velocityEnvelope) {
                v = velocityEnvelope->ValueAt(tick);
                value = &v;
            }
            // Runs without an envelope too, because it also keeps the velocity at 1 or more: in
            // MIDI a note-on with velocity 0 is a note-off.
            copy.data2 = static_cast<BYTE>(EnvelopeVelocity(copy.data2 & 0x7F, value));
        }
        if (in) in->AddEvent(copy, port);
        copy.ReleasePayload();
    }
    return TRUE;
}

// Takes each track's gathered events through effects, port stamp, router and synth, then to the
// output queue, for the window from..to with to left out. pumpPosition is the running time that
// belongs to from. A pair whose track is no longer published skips the middle steps but is still
// handed over.
void CPumpQueues::ProcessTracks(LONG from, LONG to, LONGLONG pumpPosition, BOOL looping) {
    if (!Project()) return;
    BOOL clipped = FALSE;
    LONG loopStart = 0, loopEnd = 0;
    // Only a window cut at the loop end sets clipped. The checks on single events below depend on
    // it: in an uncut window, records that effects place outside it are passed on.
    if (looping && IsLooping(Project(), &loopStart, &loopEnd) && to > loopEnd) {
        to = loopEnd;
        clipped = TRUE;
    }
    IPumpPorts* ports = m_services.ports;
    IPumpPlugIns* plugIns = m_services.plugIns;
    // The tracks as the last edit published them: the editing thread may be adding one now.
    grace::CGraceRead reading;
    const PumpPlayedClips* table = PlayedClipsFor(Project());
    for (auto& [id, pair] : m_tracks) {
        const PumpPlayedTrack* played = table ? table->FindTrack(id) : nullptr;
        CTrack* track = played ? played->track : nullptr;
        const LONG trackIndex = played ? played->index : -1;
        const BOOL exists = track != nullptr;
        if (exists && track->GetStrip().IsArchived()) continue;
        const LONG port = exists ? track->GetStrip().GetOutput() : -1;
        if (exists && port >= 0) {
            const LONG effects = plugIns ? plugIns->GetTrackEffectCount(Project(), id) : 0;
            const BOOL synth = ports && ports->IsSynthPort(Project(), port);
            const int before = pair.in->GetCount();
            if (effects > 0) {
                m_effectScratch.Clear();
                // Called even with an empty queue, so effects can give out what they held back. On
                // success the result is swapped in rather than copied; on failure the track's
                // events go on unprocessed.
                if (plugIns->ProcessTrackEffects(Project(), id, from, to - 1, pair.in, &m_effectScratch)) {
                    pair.in->SwapStorage(m_effectScratch);
                    m_effectScratch.Clear();
                }
            }
            const BOOL router = !synth && ports && ports->IsRouterPort(Project(), port);
            // Has to come after the effects, which may add records with another port. State
            // records are left out by StampPort, since their port field holds mute bits.
            if (effects > 0 || synth || router) pair.in->StampPort(static_cast<BYTE>(port));
            // A router's output goes to its destinations: hardware ones through the output queue,
            // synth ones straight to their synths.
            IPumpRouters* routers = m_services.routers;
            if (router && routers && routers->RouteEvents(Project(), port, from, to - 1, pair.in))
                RouteConnectionToSynths(*pair.in, port, from, pumpPosition, trackIndex);
            // The automated mute follows the track's state records at their ticks: the first and
            // the last state the window's records leave it in.
            int first = -1, after = -1;
            for (int k = 0; k < pair.in->GetCount(); ++k) {
                const MfxEvent& e = pair.in->At(k).event;
                // A cut window's records beyond the loop end must not change the mute, as playback
                // jumps back before reaching them.
                if (e.kind != kMfxTwoState || (clipped && (e.time < from || e.time >= to))) continue;
                after = (e.port & CStrip::kMuteAutomation) ? 1 : 0;
                if (first < 0) first = after;
            }
            // On a track that does not feed a synth the state is just remembered here, for
            // PlayedMuteBits; nothing is held back from its queue.
            if (!synth && after >= 0) pair.automatedMute = after;
            if (synth) {
                const LONG index = ports->GetSynthIndex(Project(), port);
                // A muted track's events stay out of the synth, as the core keeps them from a port.
                // Before the first state record, the state as published with the track.
                BYTE mute = PlayedMuteBits(*played);
                int automated = pair.automatedMute;
                // If the window's first record switches the mute off, for example, the track is
                // taken to have been muted before it: 1 - 0 = 1.
                if (automated < 0 && first >= 0) automated = 1 - first;  // records alternate: before one, the other state
                if (automated < 0) automated = (mute & CStrip::kMuteAutomation) ? 1 : 0;
                // The state for the next window is stored now, since the local copy changes with
                // each record during delivery below.
                pair.automatedMute = after >= 0 ? after : automated;
                // Automation is followed record by record below, so its bit is taken out; any
                // other mute bit keeps the whole window from the synth.
                mute = static_cast<BYTE>(mute & ~CStrip::kMuteAutomation);
                if (!mute && plugIns && plugIns->HasSynth(Project(), index)) {
                    if (pair.in->GetCount() > before) m_synthFed = TRUE;
                    // What the synth gets goes through the scratch queue, so the track's own
                    // events keep their project ticks for the hand-over below.
                    m_effectScratch.Clear();
                    // A synth that wants running time gets ticks that do not jump back at a loop:
                    // with from = 960 and pumpPosition = 8640, each event moves by 7680.
                    const LONG shift = plugIns->SynthWantsRunningTime(Project(), index)
                                           ? static_cast<LONG>(pumpPosition - from) : 0;
                    for (int k = 0; k < pair.in->GetCount(); ++k) {
                        PumpSlot slot = pair.in->At(k);
                        if (clipped && (slot.event.time < from || slot.event.time >= to)) continue;
                        if (slot.event.kind == kMfxTwoState) {  // the track's state, not the synth's
                            // Takes effect from this place in the queue on. Equal times keep their
                            // order, so a note queued before the record at the same tick still
                            // follows the old state.
                            automated = (slot.event.port & CStrip::kMuteAutomation) ? 1 : 0;
                            continue;
                        }
                        if (automated) continue;
                        slot.event.time += shift;
                        m_effectScratch.Add(slot);
                    }
                    if (plugIns->DeliverToSynth(Project(), index, m_effectScratch, trackIndex))
                        NoteSynthTicks(m_effectScratch, shift);
                    m_effectScratch.Clear();
                }
            }
        }
        // The output queue holds no system exclusive between passes (it leaves below), so only
        // what is handed over now can bring any: with none, the queue is not walked again (a
        // chain's look-ahead keeps many records waiting there).
        bool sysx = false;
        for (int k = 0; !sysx && k < pair.in->GetCount(); ++k) sysx = pair.in->At(k).event.kind == kMfxSysx;
        // Hand-over: when the output queue is empty the two queues change storage.
        if (pair.out->IsEmpty()) {
            // The usual case costs one swap however many events there are. Otherwise Add sorts the
            // new events in among those still waiting.
            pair.out->SwapStorage(*pair.in);
        } else {
            for (int k = 0; k < pair.in->GetCount(); ++k) pair.out->Add(pair.in->At(k));
        }
        pair.in->Clear();
        // System exclusive leaves the queue for the pending list.
        for (int k = 0; sysx && k < pair.out->GetCount();) {
            PumpSlot& slot = pair.out->At(k);
            // k moves on only past records that stay; after RemoveAt the next record has taken
            // this place.
            if (slot.event.kind != kMfxSysx) {
                ++k;
                continue;
            }
            // Messages of a muted track, or of one no longer published, are dropped without being
            // counted as refused.
            const BYTE mute = exists ? PlayedMuteBits(*played) : 0;
            if (exists && !mute) {
                IPendingSysxSink* pending = m_services.pendingSysx;
                if (!pending || !pending->AddMessage(slot.event.time, slot.event.port, slot.sysx, slot.sysxLength))
                    ++m_counts.refusedSysx;
            }
            pair.out->RemoveAt(k);
        }
    }
}

// Returns FALSE and leaves the count alone when the block is full. Callers here do not test it, so
// room has to be checked before they write. The entries show to the block's reader only once
// FillPlayBlock stores writeIndex.
BOOL CPumpQueues::PutEntry(SeqPlayBuffer* block, int* written, LONG tick, DWORD kindMsg, HMIDIOUT out, DWORD extra,
                           WORD track) {
    if (*written >= SeqPlayBuffer::kEntries) return FALSE;
    SeqPlayEntry& e = block->entries[*written];
    e.tick = static_cast<DWORD>(tick);
    e.kindMsg = kindMsg;
    e.out = out;
    e.duration = extra;
    e.trackId = track;
    ++*written;
    return TRUE;
}

// The most entries WriteSlot can write for a record. A patch may need bank select messages before
// its program change, up to three in all, and the fields must be set as in WriteSlot for the two
// to agree. Records that end up writing nothing still count as 1.
int CPumpQueues::EntriesFor(const PumpSlot& slot) {
    if (slot.event.kind != kMfxPatch) return 1;
    CEvent patch(static_cast<BYTE>(EventKind::PATCH | (slot.event.channel & 0x0F)));
    SetPatchFields(patch, slot.event.Byte(0), slot.event.Byte(1), static_cast<SHORT>(slot.event.Word(2)));
    DWORD messages[3];
    return std::max(1, PatchMessages(patch, slot.event.channel & 0x0F, messages));
}

// Turns one record into block entries at tick t, which can lie after the record's own time when it
// is late.
void CPumpQueues::WriteSlot(SeqPlayBuffer* block, int* written, LONG t, const PumpSlot& slot, WORD trackIndex) {
    const MfxEvent& e = slot.event;
    HMIDIOUT out = nullptr;
    // The kinds from kMfxTwoState up to kMfxAny are not sent to a device and need no output. Any
    // other record without an open one is counted and dropped.
    if (e.kind < kMfxTwoState || e.kind >= kMfxAny) {
        out = m_services.ports ? m_services.ports->GetHardwareOutput(Project(), e.port) : nullptr;
        if (!out) {
            ++m_counts.unroutedEvents;
            return;
        }
    }
    const DWORD ch = e.channel & 0x0F;
    // Packs status, first and second data byte from the low byte up, each data byte cut to 7 bits.
    // Key 60 at velocity 100 on channel nibble 2 gives 0x643C92.
    auto shortMsg = [&](DWORD status, DWORD d1, DWORD d2, DWORD extra) {
        PutEntry(block, written, t, SeqPlayKindMsg(kPlayShortMsg, status | (d1 & 0x7F) << 8 | (d2 & 0x7F) << 16), out,
                 extra, trackIndex);
    };
    switch (e.kind) {
    // The duration travels in the note-on's own entry, so no note-off is written here.
    case kMfxNote: shortMsg(0x90 | ch, e.Byte(0), e.Byte(1), e.Dword(3)); break;
    case kMfxKeyAftertouch: shortMsg(0xA0 | ch, e.Byte(0), e.Byte(1), 0); break;
    case kMfxController: shortMsg(0xB0 | ch, e.Byte(0), e.Byte(1), 0); break;
    case kMfxChannelAftertouch: shortMsg(0xD0 | ch, e.Byte(1), 0, 0); break;
    case kMfxWheel: {
        // The value is signed around 0. Adding 8192 does not change the low seven bits, so only
        // the high part needs it: 0 gives 0 and 64, the centre, and -1 gives 127 and 63.
        const int v = static_cast<SHORT>(e.Word(0));
        shortMsg(0xE0 | ch, static_cast<DWORD>(v) & 0x7F, static_cast<DWORD>((v + 8192) >> 7), 0);
        break;
    }
    case kMfxPatch: {
        CEvent patch(static_cast<BYTE>(EventKind::PATCH | ch));
        SetPatchFields(patch, e.Byte(0), e.Byte(1), static_cast<SHORT>(e.Word(2)));
        DWORD messages[3];
        const int n = PatchMessages(patch, static_cast<int>(ch), messages);
        for (int k = 0; k < n; ++k)
            PutEntry(block, written, t, SeqPlayKindMsg(kPlayShortMsg, messages[k]), out, 0, trackIndex);
        break;
    }
    case kMfxRpn:
    case kMfxNrpn:
        // The channel sits above word 2 in the message, and word 0 goes into the field that holds
        // a note's duration.
        PutEntry(block, written, t, SeqPlayKindMsg(e.kind == kMfxRpn ? kPlayRpn : kPlayNrpn, ch << 16 | e.Word(2)), out,
                 e.Word(0), trackIndex);
        break;
    case kMfxTwoState:
        // The bits cleared, the bits set; the core finds the track's record by the entry's word.
        PutEntry(block, written, t, SeqPlayKindMsg(kPlayMute, e.channel | static_cast<DWORD>(e.port) << 8), nullptr,
                 trackIndex, trackIndex);
        break;
    case kMfxAny:
        PutEntry(block, written, t, SeqPlayKindMsg(kPlayShortMsg, e.Dword(0)), out, 0, trackIndex);
        break;
    default: break;  // consumed without an entry
    }
}

// Writes at most one tempo and one meter entry per call, matching the room FillPlayBlock counts. A
// second entry that is already due waits for the next tick walked. Both cursors have to be set
// before the first call.
void CPumpQueues::WriteTempoMeter(SeqPlayBuffer* block, int* written, LONG t, const CTempoMap::CPlayed* tempo) {
    CMeterMap* meter = Project()->GetMeterMap();
    if (tempo && m_tempoCursor < tempo->GetCount() && tempo->GetEntry(m_tempoCursor).tick <= t) {
        PutEntry(block, written, t, SeqPlayKindMsg(kPlayTempo, static_cast<DWORD>(tempo->GetEntry(m_tempoCursor).tempo)),
                 nullptr, 0, 0);
        ++m_tempoCursor;
    }
    MeterEntry played;
    if (meter && meter->GetPlayedEntry(m_meterCursor, &played)) {
        const MeterEntry* m = &played;
        if (m->tick <= t) {
            // At 960 ticks to the quarter, 40 ticks are one MIDI clock. A 4/4 bar with 960 ticks
            // to the beat gives 24 in the low byte and 4 in the next, 0x0418.
            const DWORD word = static_cast<DWORD>(m->ticksPerBeat / 40 & 0xFF) | static_cast<DWORD>(m->beats & 0xFF) << 8;
            PutEntry(block, written, t, SeqPlayKindMsg(kPlayMeter, word), nullptr, 0, 0);
            ++m_meterCursor;
        }
    }
}

// Adds to the block from its writeIndex on, going only to ticks that have something due, and
// returns the number of entries added. When space runs short it moves block->endTick back, so the
// caller has to read that again to know where the next block starts.
int CPumpQueues::FillPlayBlock(SeqPlayBuffer* block, BOOL rebuild) {
    if (!block || !Project()) return 0;
    // The tracks as the last edit published them, alive while their queues are read out.
    grace::CGraceRead reading;
    // The tempo map as one version for the whole block, however often an edit publishes meanwhile.
    std::optional<CTempoMap::CPlayed> tempoPlayed;
    if (const CTempoMap* map = Project()->GetTempoMap()) tempoPlayed.emplace(map->GetPlayed());
    const CTempoMap::CPlayed* tempo = tempoPlayed ? &*tempoPlayed : nullptr;
    CMeterMap* meter = Project()->GetMeterMap();
    ISeqCore* core = m_services.core;
    const LONG start = block->startTick;
    // A block that ends at the loop end holds the loop's last tick as well.
    const LONG limit = block->endTick + (block->word2 ? 1 : 0);
    LONG t = start;
    int written = block->writeIndex.load(std::memory_order_relaxed);
    const int first = written;

    // A fresh start sets tempo and meter on the core directly; a loop wrap writes them into the
    // block as entries, so they take effect in their place among the events. In any other block
    // the cursors carry on from the one before.
    if (block->word1 || (rebuild && !block->wrap)) {
        if (tempo && tempo->GetCount() > 0) {
            m_tempoCursor = tempo->FindEntryAtTicks(t);
            const TempoEntry& e = tempo->GetEntry(m_tempoCursor);
            if (core) {
                core->SetPulsesPerQuarter(960);
                core->SetTempo(static_cast<DWORD>(e.tempo));
                // Microseconds from the start of the song to the block's start.
                const double perTick = static_cast<double>(MicrosPerQuarter(e.tempo)) / 960.0;
                // Time up to the tempo entry plus the ticks since it, rounded. An entry at tick
                // 3840 with micros 2000000 and 500000 to the quarter gives 2250000 for t = 4320.
                core->SetStartOffset(static_cast<DWORD>(e.micros + perTick * (t - e.tick) + 0.5));
            }
            // Steps past the entry in force, or the loop below would write it a second time.
            ++m_tempoCursor;
        }
        MeterEntry played;
        if (meter && meter->GetPlayedCount() > 0) {
            m_meterCursor = meter->FindPlayedEntryAtTicks(t);
            const MeterEntry* m = meter->GetPlayedEntry(m_meterCursor, &played) ? &played : nullptr;
            if (core && m) {
                core->SetMetronomeBeatsPerMeasure(m->beats);
                core->SetMetronomeClocksPerBeat(m->ticksPerBeat / 40);
            }
            ++m_meterCursor;
        }
    } else if (block->wrap) {
        // Playback has gone back to the loop start, so both cursors are sought again instead of
        // moving on.
        m_tempoCursor = tempo && tempo->GetCount() > 0 ? tempo->FindEntryAtTicks(t) : 0;
        m_meterCursor = meter && meter->GetPlayedCount() > 0 ? meter->FindPlayedEntryAtTicks(t) : 0;
        if (tempo && tempo->GetCount() > 0) {
            PutEntry(block, &written, t, SeqPlayKindMsg(kPlayTempo, static_cast<DWORD>(tempo->GetEntry(m_tempoCursor).tempo)),
                     nullptr, 0, 0);
            ++m_tempoCursor;
        }
        MeterEntry played;
        if (meter && meter->GetPlayedCount() > 0) {
            const MeterEntry* m = meter->GetPlayedEntry(m_meterCursor, &played) ? &played : nullptr;
            if (m)
                PutEntry(block, &written, t,
                         SeqPlayKindMsg(kPlayMeter, static_cast<DWORD>(m->ticksPerBeat / 40 & 0xFF) |
                                                        static_cast<DWORD>(m->beats & 0xFF) << 8),
                         nullptr, 0, 0);
            ++m_meterCursor;
        }
    }

    for (;;) {
        const bool firstTick = t == start;
        // Room for everything due at t, or the block ends before t.
        int need = 0;
        if (tempo && m_tempoCursor < tempo->GetCount() && tempo->GetEntry(m_tempoCursor).tick <= t) ++need;
        MeterEntry played;
        if (meter && meter->GetPlayedEntry(m_meterCursor, &played) && played.tick <= t) ++need;
        for (auto& [id, pair] : m_tracks) {
            CPumpEventQueue* out = pair.out;
            for (int k = 0; k < out->GetCount(); ++k) {
                const LONG time = out->At(k).event.time;
                // The queue is sorted by time, so nothing after this record can be due.
                if (time > t) break;
                if (time < t && !firstTick) continue;
                need += EntriesFor(out->At(k));
            }
        }
        // The whole tick is put off, so events that belong together stay in one block. If this
        // call has written nothing yet it goes on anyway: putting the tick off again could repeat
        // for ever.
        if (need > 0 && written + need > SeqPlayBuffer::kEntries && written > first) {
            m_counts.deferredEntries += static_cast<DWORD>(need);
            block->endTick = t;
            block->word2 = 0;  // it no longer reaches the loop end
            break;
        }

        // Becomes the earliest tick at which anything still waits, so empty stretches are skipped
        // in one step.
        LONG next = std::numeric_limits<LONG>::max();
        bool more = false;
        WriteTempoMeter(block, &written, t, tempo);
        if (tempo && m_tempoCursor < tempo->GetCount()) {
            next = std::min(next, tempo->GetEntry(m_tempoCursor).tick);
            more = true;
        }
        if (meter && meter->GetPlayedEntry(m_meterCursor, &played)) {
            next = std::min(next, played.tick);
            more = true;
        }
        bool full = false;
        for (auto& [id, pair] : m_tracks) {
            CPumpEventQueue* out = pair.out;
            const PumpPlayedTrack* played = PublishedTrack(id);
            // Events of a track that is not published stay in its queue untouched.
            if (!played) continue;
            const WORD index = static_cast<WORD>(played->index);
            // Counts the records used up, so they leave the queue in one RemoveFront rather than
            // one by one.
            int taken = 0;
            for (; taken < out->GetCount(); ++taken) {
                const PumpSlot& slot = out->At(taken);
                if (slot.event.time > t) {
                    next = std::min(next, slot.event.time);
                    more = true;
                    break;
                }
                // Late output of an effect plays at the block's first tick rather than never.
                if (slot.event.time < t && !firstTick) continue;
                if (slot.event.time < t) ++m_counts.lateEvents;
                if (written + EntriesFor(slot) > SeqPlayBuffer::kEntries) {
                    // One tick holds more than a whole block: the rest goes a tick later.
                    full = true;
                    break;
                }
                WriteSlot(block, &written, t, slot, index);
            }
            out->RemoveFront(taken);
            if (full) break;
        }
        if (full) {
            m_counts.deferredEntries += 1;
            // What is left stays queued and is let in as late output on the next block's first
            // tick: a block overfull at 960 ends at 961, and the next one, starting there, takes
            // the remaining events of 960.
            block->endTick = t + 1;
            block->word2 = 0;
            break;
        }
        if (more && next < limit) {
            // At least one tick forward, because a tempo or meter entry still waiting may lie at
            // or before t and would otherwise hold the loop in place.
            t = std::max(next, t + 1);
            continue;
        }
        break;
    }
    // The release store comes last, so a reader that sees the new index also sees the entries
    // before it.
    block->writeIndex.store(static_cast<WORD>(written), std::memory_order_release);
    return written - first;
}

// Drops each track's output earlier than "before" and keeps what lies exactly on it. The queues
// are sorted, so the records to drop are always at the front.
void CPumpQueues::DiscardDueOutput(LONG before) {
    for (auto& [id, pair] : m_tracks) {
        int due = 0;
        while (due < pair.out->GetCount() && pair.out->At(due).event.time < before) ++due;
        pair.out->RemoveFront(due);
    }
}

// Queues a single event for the track at a tick the caller has already worked out; the track's
// time offset is not added. A missing track or queue gives TRUE, as there is nothing to deliver
// to, and otherwise the result is that of AddEvent.
BOOL CPumpQueues::DeliverEvent(CTrack* track, LONG tick, const CEvent& event) {
    if (!track) return TRUE;
    CPumpEventQueue* in = nullptr;
    if (!EnsureTrackQueues(track->GetId(), &in, nullptr)) return TRUE;
    if (!in) return TRUE;
    const LONG output = track->GetStrip().GetOutput();
    const LONG forced = track->GetStrip().GetChannel();
    CEvent copy(event);
    copy.SetTicks(tick);
    if (forced >= 0 && copy.IsChannelEvent()) {
        // On a track without an output, controllers 91 and 94 keep their own channel; everything
        // else on a channel takes the forced one.
        const BOOL keep = output < 0 && copy.GetKind() == EventKind::CONTROL &&
                          (copy.GetCtrlNum() == 91 || copy.GetCtrlNum() == 94);
        if (!keep) copy.SetChannel(static_cast<BYTE>(forced));
    }
    const BOOL added = in->AddEvent(copy, static_cast<BYTE>(output < 0 ? 0 : output));
    copy.ReleasePayload();
    return added;
}

// The automated state that playback has reached takes the place of the published one once it is
// known, that is 0 or 1. The strip then joins it with its other mute bits; 0 means the track
// sounds.
BYTE CPumpQueues::PlayedMuteBits(const PumpPlayedTrack& played) {
    BOOL automated = played.automationMuted;
    const auto at = m_tracks.find(played.id);
    if (at != m_tracks.end() && at->second.automatedMute >= 0) automated = at->second.automatedMute ? TRUE : FALSE;
    return played.track->GetStrip().MuteStateBitsWith(automated);
}

// Sends the track's patch and bank, if it has a patch in 0..127 and a fixed channel. The channel
// is or'ed into the status byte, so one outside 0..15 would change the kind of event. With nothing
// to send the answer is TRUE.
BOOL CPumpQueues::DeliverPatch(const PumpPlayedTrack& played, LONG tick) {
    const LONG channel = played.track->GetStrip().GetChannel();
    if (played.patch < 0 || played.patch > 127 || channel < 0 || channel > 15) return TRUE;
    CEvent patch(static_cast<BYTE>(EventKind::PATCH | channel));
    SetPatchFields(patch, static_cast<int>(played.patch), static_cast<int>(played.bankSelectMethod),
                   static_cast<int>(played.bank));
    return DeliverEvent(played.track, tick, patch);
}

// Queues a mute change as a state record whose port holds the bits to set and whose channel holds
// the bits to clear. ProcessTracks reads the port to follow the mute, and WriteSlot packs both
// into one entry for the core.
BOOL CPumpQueues::DeliverMuteState(CTrack* track, LONG tick, BOOL on) {
    CPumpEventQueue* in = nullptr;
    if (!track || !EnsureTrackQueues(track->GetId(), &in, nullptr) || !in) return TRUE;
    MfxEvent e;
    e.time = tick;
    e.kind = kMfxTwoState;
    e.port = on ? CStrip::kMuteAutomation : 0;     // the bits set
    e.channel = on ? 0 : CStrip::kMuteAutomation;  // the bits cleared
    e.SetDword(0, static_cast<DWORD>(track->GetId()));
    return in->Add(e);
}

void SetDataQueuePort(CMidiDataQueue* queue, BYTE port) {
    if (queue) queue->StampPort(port);
}

void SwapDataQueues(CMidiDataQueue* a, CMidiDataQueue* b) {
    if (a && b && a != b) a->SwapStorage(*b);
}

// ---- Live input echo --------------------------------------------------------------------------------

namespace {

// Holds the spin lock for the life of a scope, so every return gives it back. It cannot be copied,
// since a second holder would release the lock twice.
class EchoLockHolder {
public:
    explicit EchoLockHolder(CSpinLock& lock) : m_lock(lock) { m_lock.Acquire(); }
    ~EchoLockHolder() { m_lock.Release(); }
    EchoLockHolder(const EchoLockHolder&) = delete;
    EchoLockHolder& operator=(const EchoLockHolder&) = delete;

private:
    CSpinLock& m_lock;
};

}  // namespace

// Copies the router's output to each synth among its destinations, picking records by the port
// that RouteEvents left in them. The source is not changed, so hardware destinations still get
// theirs through the output queue. The caller has to have checked m_services.routers. Returns how
// many records the synths took.
int CPumpQueues::RouteConnectionToSynths(const CPumpEventQueue& source, LONG routerPort, LONG from,
                                         LONGLONG pumpPosition, LONG trackIndex) {
    IPumpPorts* ports = m_services.ports;
    IPumpPlugIns* plugIns = m_services.plugIns;
    if (!ports || !plugIns) return 0;
    // The count is capped at the size of m_routerPorts, in case the router reports more ports than
    // fit.
    const int listed = std::min(kRouterPorts, m_services.routers->GetRouterPorts(Project(), routerPort, m_routerPorts,
                                                                               kRouterPorts));
    const LONG shift = static_cast<LONG>(pumpPosition - from);
    int routed = 0;
    for (int i = 0; i < listed; ++i) {
        const LONG port = m_routerPorts[i];
        if (!ports->IsSynthPort(Project(), port)) continue;
        m_routingScratch.Clear();
        for (int k = 0; k < source.GetCount(); ++k) {
            PumpSlot slot = source.At(k);
            // Kinds from 11 up are control records, whose port field is not a destination.
            if (slot.event.kind >= 11 || slot.event.port != port) continue;
            slot.event.time += shift;
            m_routingScratch.Add(slot);
        }
        const LONG index = ports->GetSynthIndex(Project(), port);
        if (m_routingScratch.IsEmpty() || !plugIns->HasSynth(Project(), index)) continue;
        if (plugIns->DeliverToSynth(Project(), index, m_routingScratch, trackIndex)) {
            routed += m_routingScratch.GetCount();
            NoteSynthTicks(m_routingScratch, shift);
        }
    }
    m_routingScratch.Clear();
    return routed;
}

// The live counterpart of RouteConnectionToSynths, with its own port list and no time shift. It
// uses m_liveB as scratch, so source must be another queue. EchoInputToTrack compares the returned
// count with the queue's to see whether anything is left for hardware.
int CPumpQueues::RouteInputToSynths(CMidiDataQueue* source, LONG routerPort, LONG trackIndex) {
    IPumpPorts* ports = m_services.ports;
    IPumpPlugIns* plugIns = m_services.plugIns;
    if (!ports || !plugIns) return 0;
    const int listed = std::min(kRouterPorts, m_services.routers->GetRouterPorts(Project(), routerPort,
                                                                               m_liveRouterPorts, kRouterPorts));
    int routed = 0;
    for (int i = 0; i < listed; ++i) {
        const LONG port = m_liveRouterPorts[i];
        if (!ports->IsSynthPort(Project(), port)) continue;
        const LONG index = ports->GetSynthIndex(Project(), port);
        if (!plugIns->HasSynth(Project(), index) || !plugIns->SynthAcceptsLiveInput(Project(), index)) continue;
        m_liveB->Clear();
        for (int k = 0; k < source->Count(); ++k)
            if (source->Item(k)->port == port) m_liveB->AddMessage(source->Item(k)->time, source->Item(k)->message, source->Item(k)->port);
        if (m_liveB->Count() > 0 && plugIns->DeliverLiveInput(Project(), index, m_liveB, trackIndex))
            routed += m_liveB->Count();
    }
    m_liveB->Clear();
    return routed;
}

// Copies each track's echo settings into a table, so echoing reads no strip while messages come
// in. Tracks that cannot be fetched are left out, so a place in the table is not a track index;
// each entry carries its own.
std::unique_ptr<PumpEchoTable> BuildPumpEchoTable(CSeq* project) {
    if (!project) return nullptr;
    auto table = std::make_unique<PumpEchoTable>();
    table->project = project;
    const LONG count = project->GetTrackCount(FALSE);
    table->tracks.reserve(static_cast<size_t>(std::max<LONG>(0, count)));
    for (LONG i = 0; i < count; ++i) {
        CTrack* track = nullptr;
        if (FAILED(project->GetTrack(i, &track)) || !track) continue;
        PumpEchoTrack entry;
        entry.trackIndex = track->GetIndex();
        track->GetStrip().GetEchoSettings(&entry.route);
        table->tracks.push_back(entry);
    }
    return table;
}

// Echoes a batch of input to every track in the echo table, one call at a time under the lock. A
// pending request to release held notes is carried out when the next note-off comes in, and is
// dropped if no note is held.
HRESULT CPumpQueues::EchoInputFrom(CMidiDataQueue* messages, LONG inputTick, BOOL fromPlugIn) {
    EchoLockHolder hold(m_echoLock);
    CSeq* project = Project();
    if (!project) return E_UNEXPECTED;
    if (m_heldCount == 0) m_releaseHeld.store(FALSE);
    const BOOL releasing = m_releaseHeld.load();
    BOOL released = FALSE;
    const CSwappedTable<PumpEchoTable>::Reader table(m_echoTable);
    // A table built for another project is passed over, so its track ids are never used on this
    // one.
    if (table && table->project == project)
        for (const PumpEchoTrack& track : table->tracks)
            EchoInputToTrack(track, messages, inputTick, fromPlugIn, &released);
    if (releasing && released) {
        // Cleared only after all tracks are done: each builds its note-offs from these bits, and
        // clearing them earlier would leave the later tracks' notes sounding.
        for (WORD& bits : m_held) bits = 0;
        m_heldCount = 0;
        m_releaseHeld.store(FALSE);
    }
    return S_OK;
}

// Filters and rechannels the input for one track, runs its effects and sends the result to a
// synth, a router or hardware. Returns 1 when the track or its port is not served here and 0 when
// the input has been dealt with, even if nothing was left to send.
int CPumpQueues::EchoInputToTrack(const PumpEchoTrack& track, CMidiDataQueue* messages, LONG inputTick,
                                  BOOL fromPlugIn, BOOL* released) {
    const StripEchoRoute& route = track.route;
    const LONG port = route.output;
    if (port < 0) return 1;
    IPumpEchoHost* echo = m_services.echo;
    IPumpPorts* ports = m_services.ports;
    IPumpPlugIns* plugIns = m_services.plugIns;
    const BOOL releasing = m_releaseHeld.load();
    BOOL currentEcho = FALSE;
    // A track with its echo off takes part only under the always-echo setting, while it is the
    // current track. During a release the others are let in too, so a track that was current when
    // a note began can still get its note-off.
    if (!route.inputEcho) {
        const BOOL current = echo && echo->GetCurrentTrackId() == route.trackId;
        if (!(echo && echo->IsAlwaysEchoCurrentTrack() && (current || releasing))) return 1;
        currentEcho = TRUE;
    }
    const LONG effects = plugIns ? plugIns->GetTrackEffectCount(Project(), route.trackId) : 0;
    const BOOL hardware = ports && ports->IsHardwarePort(Project(), port);
    const BOOL toAll = echo && echo->IsEchoPlugInInputToAllTracks();
    if (hardware && effects == 0 && !(fromPlugIn && toAll)) return 1;

    const LONG forced = route.channel;
    const BOOL passesNothing = !route.hasAnyInput;
    m_liveA->Clear();
    const int n = messages ? messages->Count() : 0;
    for (int i = 0; i < n; ++i) {
        const MfxData2* m = messages->Item(i);
        DWORD message = m->message;
        const BYTE status = static_cast<BYTE>(message);
        if (status < 0x80 || status >= 0xF0) continue;  // channel messages only
        const LONG channel = status & 0x0F;
        const LONG outChannel = forced >= 0 ? forced : channel;
        const BYTE kind = status & 0xF0;
        const BYTE key = static_cast<BYTE>(message >> 8 & 0x7F);
        const BYTE velocity = static_cast<BYTE>(message >> 16 & 0x7F);
        if (kind == 0x90 && velocity > 0) {
            // Each key has one bit per output channel, and m_heldCount is the number of bits set,
            // so a repeated note-on must not count twice.
            if (!(m_held[key] >> outChannel & 1)) ++m_heldCount;
            m_held[key] |= static_cast<WORD>(1u << outChannel);
        } else if (kind == 0x80 || kind == 0x90) {
            // A note-on with velocity 0 is a note-off in MIDI and lands here as well.
            if (releasing) {
                *released = TRUE;
                // Every held note is ended with a velocity 0 note-on: key 60 on channel nibble 1
                // becomes 0x3C91. The bits stay set for the tracks that follow.
                for (int k = 0; k < 128; ++k)
                    for (int c = 0; c < 16; ++c)
                        if (m_held[k] >> c & 1) m_liveA->AddMessage(0, static_cast<DWORD>(0x90 | c | k << 8), 0);
            } else if (m_held[key] >> outChannel & 1) {
                m_held[key] &= static_cast<WORD>(~(1u << outChannel));
                --m_heldCount;
            }
        }
        if (forced >= 0) message = (message & ~0x0Fu) | static_cast<DWORD>(forced);
        // The filter is asked about the channel and port the message came in on, not the forced
        // channel. A current track with no input of its own takes everything.
        if ((currentEcho && passesNothing) || (route.hasFilter && route.Passes(m->port, channel)))
            m_liveA->AddMessage(m->time, message, m->port);
    }

    if (effects > 0 && plugIns) {
        m_liveB->Clear();
        // When the effects cannot be run, m_liveA still holds the filtered input and that is sent
        // on.
        if (plugIns->ProcessTrackInput(Project(), route.trackId, m_liveA, m_liveB)) {
            SwapDataQueues(m_liveA, m_liveB);
            m_liveB->Clear();
        }
    }
    if (m_liveA->Count() == 0) return 0;
    // Has to follow the filter, which needs the input port that this overwrites.
    SetDataQueuePort(m_liveA, static_cast<BYTE>(port));

    if (ports && ports->IsSynthPort(Project(), port)) {
        const LONG index = ports->GetSynthIndex(Project(), port);
        if (plugIns && plugIns->HasSynth(Project(), index) && (!fromPlugIn || toAll) &&
            plugIns->SynthAcceptsLiveInput(Project(), index))
            plugIns->DeliverLiveInput(Project(), index, m_liveA, track.trackIndex);
        return 0;
    }

    // A router's input operation and its destinations; what reaches synths is done.
    const BOOL router = ports && ports->IsRouterPort(Project(), port);
    IPumpRouters* routers = m_services.routers;
    if (router && routers && routers->RouteInput(Project(), port, m_liveA)) {
        if (m_liveA->Count() == 0) return 0;
        // If the synths took as many messages as there are, none is left for hardware.
        if (RouteInputToSynths(m_liveA, port, track.trackIndex) == m_liveA->Count()) return 0;
    }

    // Hardware and router ports: delayed sends through the core, in batches of a full table so
    // that a long burst (its note-offs included) is played whole.
    HMIDIOUT own = router || !ports ? nullptr : ports->GetHardwareOutput(Project(), port);
    // A router's outputs are looked up for each message below, so only a plain port can fail here.
    if (!router && !own) return 1;
    ISeqCore* core = m_services.core;
    CTempoMap* tempo = Project()->GetTempoMap();
    // Every delay from one version of the map: an edit meanwhile cannot pair its times with older ones.
    // A message at the input's own tick goes out at once under any map, so the map (which a tempo
    // edit has just written on another core) is read only when a message lies later.
    std::optional<grace::CGraceRead> reading;
    std::optional<CTempoMap::CPlayed> played;
    LONG inputMs = 0;
    const WORD trackIndex = static_cast<WORD>(track.trackIndex);
    int filled = 0;
    for (int i = 0; i < m_liveA->Count(); ++i) {
        const MfxData2* m = m_liveA->Item(i);
        HMIDIOUT out = router ? ports->GetHardwareOutput(Project(), m->port) : own;
        if (!out) continue;
        SeqDelayedMsg& d = m_echoEntries[filled++];
        LONG ms = inputMs;
        if (tempo && static_cast<LONG>(m->time) != inputTick) {
            if (!played) {
                // Opened at the first message that needs the map and kept until the method
                // returns, as played belongs to that version.
                reading.emplace();
                played.emplace(tempo->GetPlayed());
                inputMs = tempo->TicksToSamples(*played, inputTick, 1000);
            }
            ms = tempo->TicksToSamples(*played, static_cast<LONG>(m->time), 1000);
        }
        // Times are in milliseconds. At 500000 microseconds to the quarter, input at tick 960 is
        // 500 and a message at 1440 is 750, so it waits 250. Messages at the input's tick or
        // before it get 1, the shortest delay used.
        d.remaining = std::max<LONG>(1, ms - inputMs);
        d.kindMsg = SeqPlayKindMsg(kPlayShortMsg, m->message);
        d.out = out;
        d.word = 0;
        d.shortWord = trackIndex;
        if (filled == kEchoBatch) {
            // The table is refilled from the start right after this, so the core has to be done
            // with the entries when the call returns.
            if (core) core->ScheduleShortMsgs(filled, m_echoEntries);
            filled = 0;
        }
    }
    if (filled && core) core->ScheduleShortMsgs(filled, m_echoEntries);
    return 0;
}
