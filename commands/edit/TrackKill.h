// Delete Track: the selected tracks (a track owning a selected clip counts), or with none selected
// the current track, leave the project with their clips; one undo step brings them back at their
// places. The reserved track stays.
#pragma once

#include <vector>

#include "commands/FenwCommand.h"

class CTrack;

enum : UINT { kCmdTrackKill = 32930 };

class CCmdTrackKill final : public CFenwCommand {
public:
    explicit CCmdTrackKill(LONG currentTrack = -1) : m_currentTrack(currentTrack) {}
    UINT GetCommandId() override { return kCmdTrackKill; }
    // The tracks are registered whole here: nothing of them is duplicated clip by clip.
    BOOL HasCustomSnapshot() override { return TRUE; }
    // The ids the last Prepare chose, in track order.
    const std::vector<LONG>& GetTargets() const { return m_targets; }
    // The track deleted when none is selected.
    LONG GetCurrentTrack() const { return m_currentTrack; }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    LONG m_currentTrack;
    std::vector<LONG> m_targets;
    // The duplicates of the tracks that go.
    std::vector<CTrack*> m_tracks;
};
