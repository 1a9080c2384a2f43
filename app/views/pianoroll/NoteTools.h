// The note grid's mouse tools. The select tool picks notes (a click, Shift to add, a rubber band
// drawn with exclusive-or), drags the picked notes in time and pitch (Ctrl at the release copies
// them) and lets Delete remove the dragged notes; the draw tool puts a note of the frame's step
// length where it is pressed and stretches it while dragged, moves a note it presses in time (near
// its start) or pitch (its body) and resizes it by either end, or with erase mode (the switch, or Alt
// inverting it) removes the notes it passes; with Ctrl pressed on empty space, while the controller
// pane is hidden, it draws a velocity line: every note of the current track whose start the line
// passes takes the velocity of the pointer's height in the grid. A gesture becomes one undo step at the release;
// Escape, a lost capture or a tool change ends it with nothing written. User-interface thread.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "app/views/pianoroll/NoteToolHost.h"
#include "app/views/tools/Tool.h"

class CStream;
class CTrack;
class CTrkEvtSelection;
class CUndoComposite;

// The group filed in the selection's undo history; refused or empty, it is taken back.
BOOL FileUndoGroup(CTrkEvtSelection* selection, std::unique_ptr<CUndoComposite> group);
// After the events of equal time: the index the stream's order gives a new event at these ticks.
LONG EventInsertIndex(CStream* stream, LONG ticks);
// The MIDI clip of the track holding the time from, else a clip of its own made over from..to as
// part of the group's step; null when there can be none (an audio track, no memory).
CStream* ClipForNewNotesIn(CTrack* track, CTrkEvtSelection* selection, LONG from, LONG to, CUndoComposite* group);

// The notes removed as one undo step (from the highest index down in each clip); FALSE, the
// project as it was, when one cannot be.
BOOL DeleteNotesUndoable(INoteToolHost* grid, std::vector<NoteRef> notes);

class CNoteTool;

// A grid's press given to its tool (the second of a double click too), refused with a beep while
// the grid cannot edit.
void PressTool(CNoteTool* tool, CWnd* grid, BOOL canEdit, UINT flags, POINT point, BOOL second);
// The tool's cursor over a grid's client area (its own, else the arrow); FALSE elsewhere.
BOOL ShowToolCursor(CNoteTool* tool, UINT hitTest);
// Ctrl down or up during a gesture: the tool copies or moves.
void CopyKeyToTool(CNoteTool* tool, CWnd* grid, UINT key, UINT repeat, BOOL down);
// Whether a drag shows outlines of its notes at the places they left ("PRVShowGhostEvents" of the
// program's settings, default on, read once).
BOOL ShowsGhostEvents();
// A hit the drag moved, resized or transposed: its place before the drag differs from its place now.
BOOL HitLeftItsPlace(const CEventHit& hit);

// A move of the pointer during a drag of the tool: outside the grid's client area the grid scrolls
// a step toward it (in what the tool lets scroll) and the tool's feedback follows.
void AutoScrollToward(CNoteTool* tool, INoteToolHost* grid, int x, int y);

class CNoteTool : public CEventTool {
public:
    enum DragState { kIdle = 0, kPending = 1, kDragging = 2, kBand = 3, kDrawing = 4, kErasing = 5, kVelocityLine = 6 };

    CNoteTool(INoteToolHost* grid, HCURSOR cursor, int toolId) : CEventTool(cursor, toolId), m_grid(grid) {}

    // The working copies the grid paints over the stored notes while a gesture runs, and whether
    // the stored copies of the hits are hidden meanwhile (a move, not a copy).
    virtual BOOL HidesHitNotes() const { return m_nDragState == kDragging && !m_copy; }
    BOOL IsGestureUnderWay() const { return m_nDragState != kIdle; }
    void OnLButtonDblClk(CWnd* window, UINT flags, int x, int y) override;
    // Escape, a lost capture, a tool change: the gesture ends, nothing is written.
    void CancelGesture(CWnd* window);
    // Delete during a gesture: each dragged note removed as its own undo step; FALSE when the
    // gesture drags no notes.
    virtual BOOL DeleteDragged(CWnd* window) { return FALSE; }
    // Notes the gesture lays that are not in the track yet, at their absolute times; null for none.
    virtual const std::vector<CEvent>* GetPaintedNotes() const { return nullptr; }
    // The time of a line the gesture shows across the grid; FALSE for none.
    virtual BOOL GetLineTicks(LONG* ticks) const { return FALSE; }

    // Writes the working copies back as one undo step (copy: the originals stay). S_OK, S_FALSE
    // when nothing changed, E_FAIL with the project as it was.
    HRESULT CommitDrag(BOOL copy, UINT nameId);
    // CommitDrag; refused, a beep and the grid painted from the project again.
    void CommitOrBeep(BOOL copy, UINT nameId);

protected:
    // The dragged notes removed, each as an undo step of its own (keep: none removed), and the
    // drag ended; FALSE when no notes are dragged.
    BOOL DeleteDraggedNotes(CWnd* window, BOOL keep);
    // CommitDrag's write-back when no note moves in time.
    HRESULT CommitInPlace(CTrkEvtSelection* sel, std::unique_ptr<CUndoComposite> group);

    // Sounds what the gesture changed: note-offs of the last sounded keys, note-ons of the new.
    void AuditionWorking(BOOL all);
    void EndAudition();

    // The hits follow the pointer from the press point: in time, by rows or both, every note
    // kept on the grid's rows and at or after the start.
    void MoveWorking(int x, int y, BOOL allowTime = TRUE, BOOL allowPitch = TRUE);

    INoteToolHost* m_grid;
    BOOL m_copy = FALSE;
    int m_anchorKey = 0;
    // Keys sounding for the audition: (track, key) with the velocity that started them.
    std::vector<std::pair<LONG, CEvent>> m_sounding;
};

class CNoteToolSelect final : public CNoteTool {
public:
    explicit CNoteToolSelect(INoteToolHost* grid);

    void OnLButtonDown(CWnd* window, UINT flags, int x, int y) override;
    void OnMouseMove(CWnd* window, UINT flags, int x, int y) override;
    void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override;
    void OnCancelMode(CWnd* window) override;
    void OnCopyKeyChanged(CWnd* window, BOOL copyKeyDown) override;
    void DrawFeedback(CWnd* window) override;
    void OnViewScrolled(CWnd* window, int dx, int dy) override;
    BOOL DeleteDragged(CWnd* window) override;
    // While a zoom band is drawn: both axes, then pitch only, then time only, and round again.
    void OnRButtonDown(CWnd* window, UINT flags, int x, int y) override;

    const RECT& GetBand() const { return m_band; }

private:
    RECT m_band{0, 0, 0, 0};
    BOOL m_bandShown = FALSE;
    enum { kZoomBoth = 0, kZoomPitch = 1, kZoomTime = 2 };
    int m_zoomAxes = kZoomBoth;
};

class CNoteToolDraw final : public CNoteTool {
public:
    explicit CNoteToolDraw(INoteToolHost* grid);
    ~CNoteToolDraw() override;

    void OnLButtonDown(CWnd* window, UINT flags, int x, int y) override;
    void OnMouseMove(CWnd* window, UINT flags, int x, int y) override;
    void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override;
    void OnCancelMode(CWnd* window) override;
    BOOL DeleteDragged(CWnd* window) override;
    BOOL HidesHitNotes() const override { return m_nDragState == kDragging; }

    // Where a press on a note takes hold of it, by its thirds and sixths: the start edge, near the
    // start (time only), the body (pitch only), the end (length).
    enum Grip { kNoGrip = 0, kStartEdge = 1, kNearStart = 2, kBody = 3, kEnd = 4 };
    static int GripAt(const RECT& note, int x);

    // The note being drawn (none while idle or erasing).
    BOOL HasNewNote() const { return m_nDragState == kDrawing; }
    const CEvent& GetNewNote() const { return m_newNote; }
    LONG GetNewNoteTrack() const { return m_track; }

    // The velocity of a pointer at y in a grid of this height: the top 127, the bottom 1.
    static int VelocityAt(int y, int top, int bottom);

private:
    // The line from where it last ended to x: the current track's notes it passes take the
    // velocity of y.
    void DrawVelocityLine(int x, int y);
    // The current track's notes starting before hi and ending no earlier than a quarter before lo.
    void AddNotesInRange(LONG lo, LONG hi);
    void EraseAt(int x, int y);
    // Every note under the path from the sweep's last point to this one, so a fast sweep whose
    // moves arrive far apart still takes each note it passed over.
    void EraseAlong(int x, int y);
    void FinishErase();
    void ResizeWorking(int x);
    void DragWorking(int x, int y);

    int m_grip = kNoGrip;  // of the note pressed, while an existing note is dragged

    CEvent m_newNote;
    LONG m_track = -1;
    LONGLONG m_startTicks = 0;
    int m_lastLineX = -1;
    POINT m_lastErase{-1, -1};
    std::unique_ptr<CUndoComposite> m_eraseGroup;
};
