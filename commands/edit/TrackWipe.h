// Wipe Track: every clip of the selected tracks (or, with none selected, of the current track)
// leaves the project, the tracks themselves staying; one undo step brings the clips back.
#pragma once

#include <vector>

#include "commands/FenwCommand.h"

class CStream;

enum : UINT { kCmdTrackWipe = 32931 };

class CCmdTrackWipe final : public CFenwCommand {
public:
    explicit CCmdTrackWipe(LONG currentTrack = -1) : m_currentTrack(currentTrack) {}
    UINT GetCommandId() override { return kCmdTrackWipe; }
    // The item's text where the track pane's menu alone holds it.
    CString GetName() override;

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    LONG m_currentTrack;
    // The duplicates of the clips that go.
    std::vector<CStream*> m_clips;
};
