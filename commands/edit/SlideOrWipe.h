// Room made for a paste on a set of tracks: a wipe removes the clips, events and envelope nodes
// inside From..Thru (an audio clip over a boundary is cut there, a MIDI clip loses only what lies
// inside, an envelope segment over a boundary is cut there), a slide moves everything from From on
// later by the slide amount (a MIDI clip over From keeps its start and its later events move; an
// audio clip or envelope segment over From is cut there and its later part moves). One undo step of
// the paste that runs it. Also the cutting routines that the clip commands share.
#pragma once

#include <set>

#include "commands/FenwCommand.h"
#include "model/XTime.h"

class CDuperSwapper;
class CSeq;
class CStream;

// A time (fixed-point ticks) in the domain of the clip's window, so that a clip held in seconds
// is cut and moved on whole samples.
CXTime ClipWindowTime(CStream* clip, LONGLONG fixed);

// The envelope segment at index cut at the time (fixed-point ticks), strictly inside it: the part
// before stays at index, ending with the value the segment has there; the part from it on follows
// at index + 1. FALSE, nothing changed, for an index outside the stream, an event that is no
// segment or a time not inside it; FALSE also when the later part could not be stored.
BOOL SplitEventAt(CStream* stream, LONG index, LONGLONG time);
// The segment of the envelope that the time falls inside, if any, cut there. FALSE only when a cut
// was due and failed.
BOOL SplitEnvelopeAt(CStream* envelope, LONGLONG time);

// An audio clip cut in two: the clip keeps what plays before headEnd, a new clip of the record
// (over a private copy of the audio) what plays from tailStart on, and each keeps its share of the
// clip's envelopes; the audio between goes. headEnd == tailStart splits the clip without loss.
// The new clip, or null when a step fails.
CStream* SplitAudioClipAt(CDuperSwapper* record, CStream* clip, LONGLONG headEnd, LONGLONG tailStart);

class CCmdSlideOrWipe final : public CFenwCommand {
public:
    // slideBy 0 wipes; times in fixed-point ticks.
    CCmdSlideOrWipe(LONGLONG from, LONGLONG thru, LONGLONG slideBy, BOOL eventsAndClips)
        : m_from(from), m_thru(thru), m_slideBy(slideBy), m_eventsAndClips(eventsAndClips) {}
    // The command has no menu item of its own.
    UINT GetCommandId() override { return static_cast<UINT>(-1); }
    BOOL HasCustomSnapshot() override { return TRUE; }
    BOOL CanAudition() override { return FALSE; }
    // FALSE without memory.
    BOOL AddTrack(LONG id);
    const std::set<LONG>& GetTracks() const { return m_tracks; }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    BOOL OnStream(CStream* clip);
    BOOL WipeAudioClip(CStream* clip, LONGLONG start, LONGLONG end);

    LONGLONG m_from;
    LONGLONG m_thru;
    LONGLONG m_slideBy;
    BOOL m_eventsAndClips;
    std::set<LONG> m_tracks;
};
