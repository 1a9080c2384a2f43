/*
 * Spreads captured MIDI over the armed tracks in two phases. The first takes a snapshot of each
 * armed track's filter, then builds new takes for the tracks that hear an event, leaving the
 * captures as they are, so that a memory failure can be undone by destroying the new takes. The
 * second removes the events that went elsewhere, adds the new takes to the caller's list and
 * destroys emptied captures. When the only armed track already owns all the takes, the events are
 * just counted. CRecorderEventSources tells which rack synth an event came through and which one a
 * track plays, both as rack indexes that can be compared.
 */
#include "app/RecordDistribution.h"

#include <algorithm>
#include <new>

#include "midiplugins/synth/SynthRack.h"
#include "model/Event.h"
#include "model/RecordStreams.h"
#include "model/engine/ProjectServices.h"
#include "model/engine/SeqTrackServices.h"
#include "model/Seq.h"
#include "model/Strip.h"
#include "model/StripEchoRoute.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"

namespace {

// One armed MIDI track with its filter as read at the start; the same snapshot decides about all
// events of the call.
struct Recorder {
    CTrack* track;
    StripEchoRoute route;
    bool all;         // a track that listens to no input in particular hears everything
    LONG synth = -1;  // the rack entry its output plays
};

// synth: the rack entry the event came in through, -1 for none.
bool Hears(const Recorder& r, int port, int channel, LONG synth) {
    // The synth is tested before the filter, so it also binds a track that hears everything: an
    // event from rack entry 2 does not reach a track playing entry 0, even with all set.
    if (synth >= 0 && r.synth != synth) return false;
    return r.all || r.route.Passes(port, channel);
}

// Gives -1 when the track takes nothing from this port. A mask of 0x0204 has bits 2 and 9 set and
// gives channel 2.
int LowestChannel(const Recorder& r, int port, LONG synth) {
    if (synth >= 0 && r.synth != synth) return -1;
    if (r.all || r.route.passesAll) return 0;
    const WORD mask = r.route.FilterMask(port);
    for (int c = 0; c < 16; ++c)
        if ((mask >> c) & 1) return c;
    return -1;
}

// What one capture gives: the events it keeps and the takes made on the other tracks.
struct Spread {
    CStream* capture;
    // Indexes into the capture as it was before anything is removed.
    std::vector<LONG> leaving;  // ascending
    std::vector<CStream*> made;
};

// The captures need no repair, because nothing is taken from them until all allocations have
// succeeded.
void Undo(std::vector<Spread>& spreads) {
    for (Spread& s : spreads)
        for (CStream* made : s.made)
            if (made) CStream::Destroy(made);
}

}  // namespace

BOOL DistributeRecordedMidi(CSeq* project, std::vector<CStream*>* takes, LONG* unheard, IRecordedEventSources* sources) {
    // Set before the early returns, so the caller never reads an old count.
    if (unheard) *unheard = 0;
    if (!project || !takes || takes->empty()) return TRUE;
    std::vector<Recorder> recorders;
    std::vector<Spread> spreads;
    LONG notHeard = 0;
    try {
        for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
            CTrack* track = nullptr;
            if (FAILED(project->GetTrack(i, &track)) || !track || !track->GetStrip().GetRecordArm() ||
                track->IsAudioTrack())
                continue;
            Recorder r{track, {}, false};
            track->GetStrip().GetEchoSettings(&r.route);
            // A filter that names no input counts as no filter.
            r.all = !r.route.hasFilter || !r.route.hasAnyInput;
            if (sources) r.synth = sources->GetOutputSynth(track);
            recorders.push_back(r);
        }
        // One armed track with the takes: they are where they belong already.
        const bool settled = recorders.size() == 1 && std::all_of(takes->begin(), takes->end(), [&](CStream* t) {
                                 return t->GetTrack() == recorders[0].track;
                             });
        // With no track armed the takes stay as they are and unheard stays 0.
        if (recorders.empty()) return TRUE;
        if (settled) {
            // Still, what the track does not hear (its filter changed, or a track that heard it
            // was disarmed, during the pass) is counted.
            // Only kinds, channels and inputs are read: each record where it is stored.
            for (CStream* take : *takes)
                for (LONG i = 0; i < take->GetEventCount(); ++i) {
                    const CEvent& e = *take->GetEventAt(i);
                    const LONG synth = sources ? sources->GetSourceSynth(take, i) : -1;
                    // An event without a channel is judged by the lowest channel the track takes
                    // from its port. If there is none, the -1 counts it as not heard.
                    const int channel = e.IsChannelEvent() ? e.GetChannel() : LowestChannel(recorders[0], e.port, synth);
                    if (channel < 0 || !Hears(recorders[0], e.port, channel, synth)) ++notHeard;
                }
            if (unheard) *unheard = notHeard;
            return TRUE;
        }
        // The last capture first, as the takes were made.
        for (auto it = takes->rbegin(); it != takes->rend(); ++it) {
            CStream* capture = *it;
            CTrack* own = capture->GetTrack();
            // Takes on audio tracks or with audio in them are left alone; they stay in the list
            // and add nothing to the count.
            if (!own || own->IsAudioTrack() || capture->GetAudioEventCount() > 0) continue;
            // The list of made takes runs parallel to recorders, with null for a track that has
            // heard nothing yet.
            spreads.push_back({capture, {}, std::vector<CStream*>(recorders.size(), nullptr)});
            // This reference holds only for the current round: the next push_back may move the
            // elements.
            Spread& spread = spreads.back();
            ITimeConvert* conv = capture->GetAbsStart().PeekConverter();
            const LONGLONG start = capture->GetAbsStart().GetFixedTicks();
            const LONGLONG length = capture->GetAbsEnd().GetFixedTicks() - start;
            for (LONG i = 0; i < capture->GetEventCount(); ++i) {
                CEvent e;
                capture->GetAbsoluteEvent(&e, i);
                const LONG synth = sources ? sources->GetSourceSynth(capture, i) : -1;
                int channel = -1;
                if (e.IsChannelEvent()) {
                    channel = e.GetChannel();
                } else {
                    // The loop does not stop at the first match, so the last recorder wins: with
                    // lowest channels 0 and then 4, the event is treated as channel 4, and the
                    // first track gets it only if its filter also passes 4.
                    for (const Recorder& r : recorders)
                        if (const int lowest = LowestChannel(r, e.port, synth); lowest >= 0) channel = lowest;
                }
                bool heard = false, ownHears = false;
                for (size_t k = 0; channel >= 0 && k < recorders.size(); ++k) {
                    if (!Hears(recorders[k], e.port, channel, synth)) continue;
                    heard = true;
                    // The capture already lies on this track, so the event simply stays in it and
                    // no copy is made.
                    if (recorders[k].track == own) {
                        ownHears = true;
                        continue;
                    }
                    CStream*& into = spread.made[k];
                    // The take is made at the first event its track hears, so a track that hears
                    // nothing gets no empty take.
                    if (!into) {
                        into = CStream::Create(recorders[k].track, 0, CStream::kListedClip);
                        if (!into) throw std::bad_alloc();
                        into->SetPass(capture->GetPass());
                    }
                    if (!into->AppendEvent(e)) throw std::bad_alloc();
                }
                if (!heard) ++notHeard;
                // If the capture's track hears only channel 1 and another track only channel 2, an
                // event on 2 moves, one on 1 stays, and one on 5 stays and is counted. An event
                // both tracks hear is in both takes.
                if (heard && !ownHears) spread.leaving.push_back(i);
            }
            for (CStream* made : spread.made) {
                if (!made) continue;
                // The start set next is relative: for a capture starting at tick 960 and a take
                // whose absolute start is now 1200, it is -240.
                made->CommitEdit();
                // The start is kept from the origin, which the first event set.
                made->SetStart(CXTime(conv, start - made->GetAbsoluteStart().GetFixedTicks()));
                made->SetLength(CXTime(conv, length), 0);
                made->SetName(capture->GetName() ? capture->GetName() : u"");
            }
        }
        size_t added = 0;
        for (const Spread& s : spreads) added += size_t(std::count_if(s.made.begin(), s.made.end(), [](CStream* m) { return m; }));
        // The last step that may run out of memory. With the room reserved, the push_back calls
        // below cannot throw halfway through the changes.
        takes->reserve(takes->size() + added);
    } catch (const std::bad_alloc&) {
        Undo(spreads);
        return FALSE;
    }
    // From here on nothing runs short: the captures give up what went elsewhere.
    for (Spread& s : spreads) {
        // All indexes go in one call, since removing events one by one would shift those that
        // follow.
        if (!s.leaving.empty()) s.capture->RemoveEventsAt(s.leaving.data(), LONG(s.leaving.size()));
        for (CStream* made : s.made)
            if (made) {
                takes->push_back(made);
                made->GetTrack()->SortClips();
            }
        // A capture that had no events to begin with is destroyed here as well.
        if (s.capture->GetEventCount() == 0) {
            takes->erase(std::find(takes->begin(), takes->end(), s.capture));
            CStream::Destroy(s.capture);
        }
    }
    if (unheard) *unheard = notHeard;
    return TRUE;
}

// The event's port is matched by identity with the input port of each rack synth in turn, and the
// position found is the index. No recorder, no port, no rack or no match gives -1.
LONG CRecorderEventSources::GetSourceSynth(CStream* capture, LONG index) {
    const IMfxInputPort* port = m_record ? m_record->GetEventPort(capture, index) : nullptr;
    CSynthRack* rack = m_project && port ? m_project->GetSynthRack() : nullptr;
    int count = 0;
    if (!rack || FAILED(rack->GetSynthCount(&count))) return -1;
    for (int i = 0; i < count; ++i)
        if (rack->GetInputPort(i).Get() == port) return i;
    return -1;
}

LONG CRecorderEventSources::GetOutputSynth(CTrack* track) {
    ISeqTrackServices* ports = m_project ? m_project->GetServices().seqTracks : nullptr;
    if (!ports || !track) return -1;
    const LONG output = track->GetStrip().GetOutput();
    // The port is confirmed as a synth's before its index is asked for, so a hardware output gives
    // -1.
    return output >= 0 && ports->IsSynthPort(m_project, output) ? ports->GetSynthIndex(m_project, output) : -1;
}
