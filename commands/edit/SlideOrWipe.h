// Room made for a paste on a set of tracks: a wipe removes the clips and events inside From..Thru
// (a clip that straddles a boundary loses only what lies inside), a slide moves everything from
// From on later by the slide amount (a MIDI clip that straddles From keeps its start and its later
// events move). One undo step of the paste that runs it.
#pragma once

#include <set>

#include "commands/FenwCommand.h"

class CSeq;
class CStream;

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

    LONGLONG m_from;
    LONGLONG m_thru;
    LONGLONG m_slideBy;
    BOOL m_eventsAndClips;
    std::set<LONG> m_tracks;
};
