// What the note tools ask of the grid they work in: the notes under a point or in a rectangle, the
// rows they sit on, time under x and its snapping, where a new note goes, and the edit notices.
// Rows count from the top; a grid maps each row to one key (the note grid's row r is key 127 - r,
// the drum grid's rows follow its drum map), so that a note dragged by rows lands on a row's key.
// User-interface thread.
#pragma once

#include <vector>

#include "platform/win/Types.h"

class CEvent;
class CFenwirthDoc;
class CStream;
class CTrack;
class CTrkEvtSelection;
class CUndoComposite;
class CWnd;

// A note of a shown track: its clip, its index there and the track.
struct NoteRef {
    CStream* stream = nullptr;
    LONG index = -1;
    LONG track = -1;
};

struct INoteToolHost {
    // The window the tool draws its feedback in and repaints.
    virtual CWnd* GetToolWindow() = 0;
    virtual CFenwirthDoc* GetProjectDocument() const = 0;
    virtual CTrkEvtSelection* GetSelection() = 0;
    virtual CTrack* GetTrack(LONG id) = 0;
    // The track new notes go to.
    virtual LONG GetCurrentTrack() = 0;

    // The topmost editable note under the point.
    virtual BOOL HitTestNote(int x, int y, NoteRef* out) = 0;
    virtual void NotesInRect(const RECT& rect, std::vector<NoteRef>* out) = 0;
    virtual void SelectedNotes(std::vector<NoteRef>* out) = 0;
    // Where a note is drawn (and grabbed).
    virtual RECT NoteRect(LONGLONG startTicks, LONG duration, int key) = 0;
    virtual LONG TicksToClientX(LONGLONG ticks) = 0;

    // The key of the row under y, and the grid's rows.
    virtual int YToKey(LONG y) = 0;
    virtual int GetKeyRowCount() = 0;
    virtual int KeyToRow(int key) = 0;
    virtual int RowToKey(int row) = 0;

    virtual LONG ClientXToTicks(LONG x) = 0;
    virtual LONG SnapDown(LONG ticks) = 0;
    virtual LONG SnapDelta(LONG ticks) = 0;
    virtual LONG GetSnapTicks() = 0;
    // The length of a drawn note.
    virtual LONG GetStepTicks() = 0;
    virtual int GetNewNoteVelocity() = 0;
    virtual int GetNewNoteChannel() = 0;
    // A note the draw tool made or edited: new notes take its velocity, channel and length.
    virtual void RememberNewNote(const CEvent& note) = 0;
    // The select tool's band zooms instead of selecting.
    virtual BOOL IsZoomMode() = 0;
    virtual void ZoomToBand(const RECT& band) = 0;
    virtual CStream* ClipForNewNote(LONG track, LONG ticks) = 0;
    // The MIDI clip whose window holds from; where none does, a new clip over from..to whose
    // making is the group's next step, so that an undo of the group takes it out again. Null when
    // no clip can be had.
    virtual CStream* ClipForNewNotes(LONG track, LONG from, LONG to, CUndoComposite* group) = 0;
    virtual void TrackClips(LONG track, std::vector<CStream*>* out) = 0;
    // The clips whose notes the scrub line sounds, each with its track: the drawn, not excluded
    // tracks the grid shows.
    virtual void SoundingClips(std::vector<CStream*>* clips, std::vector<LONG>* tracks) = 0;
    virtual BOOL IsEraseMode() = 0;
    // Velocities are edited in the grid itself.
    virtual BOOL IsUpperBandEnabled() = 0;
    // A click moves the now time; TRUE when it moved.
    virtual BOOL LocateAt(LONG x) = 0;
    // A drag's scroll: a step toward the signs of dx and dy, the drag delay after it when the grid
    // moved. How far the contents moved, in pixels (0, 0 when they did not).
    virtual POINT ScrollToolStep(int dx, int dy) = 0;

    // After an edit: the document's views hear of the track's change.
    virtual void NotifyChanged(LONG track) = 0;
    // While the tool writes, the grid's notices of its own edits leave the gesture alone.
    virtual void BeginToolEdit() = 0;
    virtual void EndToolEdit() = 0;

protected:
    ~INoteToolHost() = default;
};

// The tool's own edit, as the grid hears of it.
class CToolEditScope {
public:
    explicit CToolEditScope(INoteToolHost* grid) : m_grid(grid) {
        if (m_grid) m_grid->BeginToolEdit();
    }
    ~CToolEditScope() {
        if (m_grid) m_grid->EndToolEdit();
    }
    CToolEditScope(const CToolEditScope&) = delete;
    CToolEditScope& operator=(const CToolEditScope&) = delete;

private:
    INoteToolHost* m_grid;
};

// Whether a document hint says the tracks' contents changed under a gesture.
BOOL IsTrackChangeHint(LPARAM hint);
