// An audio plug-in applied offline to the selected audio of the selected clips, from the Process
// menu's audio effects: the plug-in runs over the clips' selected ranges in a graph of its own and
// the clips take in the new audio only once all of it was written, so a failure or a cancel leaves
// them as they were; undo and redo swap the clips' duplicates, as for the other audio commands.
// Or the selected audio is mixed down through the plug-in into a new clip on a track of the
// user's, the range taken out of the source clips when he asks.
#pragma once

#include <memory>

#include "app/documents/AudioProcessCommands.h"

class CAudClip;
struct IBaseFilter;

class CCmdAudAMFilter final : public CCmdAud {
public:
    // The plug-in is held for the command's life; id is its Process menu command.
    CCmdAudAMFilter(std::shared_ptr<AudioProcessRun> run, IBaseFilter* plugIn, UINT id);
    ~CCmdAudAMFilter() override;
    CCmdAudAMFilter(const CCmdAudAMFilter&) = delete;
    CCmdAudAMFilter& operator=(const CCmdAudAMFilter&) = delete;
    UINT GetCommandId() override { return m_id; }
    // The plug-in's dialog runs a trial of the setup on the selection.
    BOOL CanAudition() override { return TRUE; }
    IBaseFilter* GetPlugIn() const { return m_plugIn; }
    // 0: the processed audio as one channel, 1: as two; -1 (at first): as wide as the widest clip.
    void SetMixMode(LONG mode) { m_mixMode = mode; }
    // Mix mode 2: the new clip goes to the track at that index (one past the last, or any index
    // that is no audio track, makes a new audio track), at the selection's start.
    void SetNewClips(LONG trackIndex, BOOL removeSource) {
        m_targetTrack = trackIndex;
        m_removeSource = removeSource;
    }

protected:
    BOOL ProcessWorkTrack() override;

private:
    BOOL PlaceNewClip(CAudClip* clip);
    IBaseFilter* m_plugIn;
    UINT m_id;
    LONG m_mixMode = -1;
    LONG m_targetTrack = -1;
    BOOL m_removeSource = FALSE;
};
