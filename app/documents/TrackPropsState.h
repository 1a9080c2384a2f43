// What the track properties dialog and the track sources page change on a track, taken as a
// whole, and the undo step that puts one such state back and forth on each changed track.
#pragma once

#include <map>
#include <memory>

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
    LONG colourPreset = -1;
    DWORD colour1 = 0xFFFFFFFF, colour2 = 0xFFFFFFFF;
};

TrackPropsState CaptureTrackProps(CFenwirthDoc* doc, CTrack* track);
// Sets every value that differs from what the track has now.
void ApplyTrackProps(CFenwirthDoc* doc, CTrack* track, const TrackPropsState& state);
BOOL SameTrackProps(const TrackPropsState& a, const TrackPropsState& b);

// Already done when made: undo gives each track its state before, redo the one after.
class CCmdTrackPropsChange : public CUndoAction {
public:
    CCmdTrackPropsChange(CFenwirthDoc* doc, UINT nameId) : m_document(doc), m_nameId(nameId) { m_state = kDone; }
    void Add(LONG trackId, TrackPropsState before, TrackPropsState after);
    BOOL IsEmpty() const { return m_changes.empty(); }

    CString GetName() override;
    BOOL Undo() override;
    BOOL Redo() override;

private:
    void Apply(BOOL after);

    CFenwirthDoc* m_document;
    UINT m_nameId;
    std::map<LONG, std::pair<TrackPropsState, TrackPropsState>> m_changes;
};
