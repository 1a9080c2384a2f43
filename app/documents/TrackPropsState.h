// What the track properties dialog and the track sources page change on a track, taken as a
// whole, and the undo step that puts one such state back and forth on each changed track.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "commands/UndoAction.h"
#include "platform/mfc/String.h"

class CFenwirthDoc;
class CTrack;
struct IStripInputFilter;

struct TrackPropsState {
    BOOL audio = FALSE;
    LONG output = 0;        // a MIDI track's port
    LONG destination = -2;  // the bus an audio track's main output plays to (-1 none, -2 unknown)
    LONG channel = -1, bank = -1, patch = -1, method = 0;
    LONG keyOffset = 0, velocityOffset = 0, timeOffset = 0;
    LONG input = -1;
    CString name;
    std::shared_ptr<IStripInputFilter> filter;  // a copy; null for a track without one
    // The device ids of the inputs the project's engine had open at the capture: the filters'
    // masks are compared over them.
    std::vector<LONG> inputIds;
    LONG colourPreset = -1;
    DWORD colour1 = 0xFFFFFFFF, colour2 = 0xFFFFFFFF;
};

TrackPropsState CaptureTrackProps(CFenwirthDoc* doc, CTrack* track);
// Sets every value that differs from what the track has now.
void ApplyTrackProps(CFenwirthDoc* doc, CTrack* track, const TrackPropsState& state);
BOOL SameTrackProps(const TrackPropsState& a, const TrackPropsState& b);
// A track that plays audio, records from an input or has no MIDI port puts a project whose play
// state is still unset (0) on the audio clock (3), unless the transport plays now. Marks the
// document modified when it does; returns whether the state moved.
BOOL ClaimAudioPlayState(CFenwirthDoc* doc, const TrackPropsState& state, BOOL playing);

// Already done when made: undo gives each track its state before, redo the one after.
class CCmdTrackPropsChange : public CUndoAction {
public:
    CCmdTrackPropsChange(CFenwirthDoc* doc, UINT nameId) : m_document(doc), m_nameId(nameId) { m_state = kDone; }
    void Add(LONG trackId, TrackPropsState before, TrackPropsState after);
    BOOL IsEmpty() const { return m_changes.empty() && m_playState.first == m_playState.second; }
    // The project's play state moved with the change: undo and redo move it too.
    void SetPlayStates(LONG before, LONG after) { m_playState = {before, after}; }

    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

private:
    void Apply(BOOL after);

    CFenwirthDoc* m_document;
    UINT m_nameId;
    std::map<LONG, std::pair<TrackPropsState, TrackPropsState>> m_changes;
    std::pair<LONG, LONG> m_playState{0, 0};
};
