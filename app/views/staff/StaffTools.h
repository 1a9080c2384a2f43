// The staff view's mouse tools. The select tool picks notes by click and band and drags them in
// time and pitch; the draw tool puts a note of the entry duration on the line or space pressed,
// sounding the key while the button is held, and drags a note it is pressed on as the select
// tool does; the erase tool removes every note the pointer passes over while the left button is
// down, one undo step each. User-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/views/tools/Tool.h"
#include "model/Event.h"

class CStaffView;
class CStream;
class CTrack;
class CTrkEvtSelection;

class CStaffTool : public CEventTool {
public:
    static constexpr int kSelectTool = 32810, kScrubTool = 32812, kEraseTool = 32813, kDrawTool = 32814;

    CStaffTool(CStaffView* view, HCURSOR cursor, int toolId) : CEventTool(cursor, toolId), m_view(view) {}
    // The drag of notes the tool runs, if it drags any.
    virtual class CStaffDragger* Dragger() { return nullptr; }
    // The pointer's picture over a point of the view while no button is down (null: the arrow).
    virtual HCURSOR CursorAt(POINT p) { return GetOwnCursor(); }
    // The view painted afresh under the feedback shown: it is drawn again on the new picture.
    virtual void RepaintFeedback(HDC dc) {}

protected:
    CStaffView* m_view;
};

// Picking and dragging notes: a press on a note selects it (Ctrl or Shift adds it; a Ctrl-click
// without a drag on a selected one drops it), a press elsewhere starts a band. The drag begins
// after 300 ms or 3 pixels and moves the selected notes by the grid in time and by staff steps
// (semitones once the right button was pressed during it); Ctrl at the release copies. One undo
// step for each drop.
class CStaffDragger {
public:
    enum State { kIdle = 0, kPending = 1, kDragging = 2, kBand = 3 };
    static constexpr UINT_PTR kDragTimer = 1;

    explicit CStaffDragger(CStaffView* view) : m_view(view) {}
    ~CStaffDragger();

    // A press: TRUE when it was taken (on a note, or anywhere with bands allowed).
    BOOL Press(CWnd* window, UINT flags, int x, int y, BOOL bands);
    void Move(CWnd* window, UINT flags, int x, int y);
    void Release(CWnd* window, UINT flags, int x, int y);
    // Ends a gesture with nothing changed.
    void Cancel(CWnd* window);
    // The drag ends by deleting the selection rather than dropping it.
    void DeleteInstead(CWnd* window);
    void Timer(CWnd* window, UINT_PTR id);
    // Moves by semitones from now on.
    void BeginChromatic() { m_chromatic = TRUE; }
    State GetState() const { return m_state; }
    BOOL IsDropValid() const { return m_valid; }
    void RepaintFeedback(HDC dc) const;

private:
    void BeginDrag(CWnd* window);
    // The deltas at a point; FALSE when the drop there would leave the keys or time.
    BOOL DeltasAt(int x, int y, LONG* ticks, int* steps) const;
    void SelectBand(UINT flags);
    void ToggleFeedback(CWnd* window);
    void End(CWnd* window);
    struct Picked;
    // The picked notes clip by clip, each clip's notes one action that make(clip, first, last)
    // gives, filed as one undo step named nameId; FALSE, the failure reported and the project as
    // it was, when one cannot be made or filed.
    template <class Make>
    BOOL FileByClip(std::vector<Picked> picked, UINT nameId, Make make);

    struct Picked {
        CStream* clip;
        LONG index;
        LONG ticks;
        int key;
        int staff;
    };
    CStaffView* m_view;
    State m_state = kIdle;
    POINT m_press{}, m_point{};
    int m_pressStaff = -1;
    LONG m_pressTicks = 0;
    BOOL m_wasSelected = FALSE, m_valid = TRUE, m_chromatic = FALSE, m_timer = FALSE;
    CStream* m_pressClip = nullptr;
    LONG m_pressIndex = -1;
    RECT m_feedback{};
    BOOL m_feedbackShown = FALSE;
    std::vector<Picked> m_picked;  // the selection as the drag began
};

class CStaffToolSelect final : public CStaffTool {
public:
    explicit CStaffToolSelect(CStaffView* view) : CStaffTool(view, nullptr, kSelectTool), m_drag(view) {}

    void OnLButtonDown(CWnd* window, UINT flags, int x, int y) override;
    void OnRButtonDown(CWnd* window, UINT flags, int x, int y) override;
    void OnMouseMove(CWnd* window, UINT flags, int x, int y) override;
    void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override;
    void OnCancelMode(CWnd* window) override;
    void OnTimer(CWnd* window, UINT_PTR timerId) override;
    CStaffDragger* Dragger() override { return &m_drag; }
    void RepaintFeedback(HDC dc) override { m_drag.RepaintFeedback(dc); }

private:
    CStaffDragger m_drag;
};

class CStaffToolDraw final : public CStaffTool {
public:
    explicit CStaffToolDraw(CStaffView* view);
    ~CStaffToolDraw() override;

    void OnLButtonDown(CWnd* window, UINT flags, int x, int y) override;
    void OnMouseMove(CWnd* window, UINT flags, int x, int y) override;
    void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override;
    void OnRButtonDown(CWnd* window, UINT flags, int x, int y) override;
    void OnCancelMode(CWnd* window) override;
    void OnTimer(CWnd* window, UINT_PTR timerId) override;
    CStaffDragger* Dragger() override { return &m_drag; }
    // The arrow over a note (to grab it), the pen over a line or space, no-drop elsewhere.
    HCURSOR CursorAt(POINT p) override;
    void RepaintFeedback(HDC dc) override;

private:
    // The ghost of the note the release would enter, drawn inverted (twice leaves the pixels);
    // none for a staff of -1.
    void ShowGhost(CWnd* window, int staff, LONG ticks, int y);
    // New events of the track in the clip at their time (one made when there is none), one
    // undo step.
    void InsertEvents(CTrack* track, CTrkEvtSelection* sel, const std::vector<CEvent>& events, LONG trackId);
    // A box for the text of the expression at ticks (a new one when there is none), in the band
    // under the staff: Enter takes it, an emptied one is removed, Escape changes nothing; Tab and
    // the right arrow at the text's end go on to the track's next expression, Shift+Tab and the
    // left arrow at its start back to the one before.
    void EditExpressions(CWnd* window, int staff, LONG ticks);
    // The lyric editor in a box under the note at ticks on the staff; space, hyphen, Tab and the
    // right arrow go on to the next note, Shift+Tab and the left arrow back, Enter ends.
    void EditLyrics(CWnd* window, int staff, LONG ticks);
    // The key sounding for the place under the pointer: a note-off for the last, a note-on for
    // the new (none: -1).
    void Sound(LONG track, int key);

    LONG m_soundTrack = -1;
    int m_soundKey = -1;
    RECT m_ghost{};
    bool m_ghostShown = false;
    CStaffDragger m_drag;  // a press on a note drags it
};

class CStaffToolErase final : public CStaffTool {
public:
    explicit CStaffToolErase(CStaffView* view);

    void OnLButtonDown(CWnd* window, UINT flags, int x, int y) override;
    void OnMouseMove(CWnd* window, UINT flags, int x, int y) override;
    void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override;
};

// While the left button is held a line follows the pointer across the page and every note of the
// shown tracks that the line is on sounds on its track's output, silenced when the line leaves
// it; the release, or the view losing the mouse, silences every note still sounding. Edits
// nothing.
class CStaffToolScrub final : public CStaffTool {
public:
    explicit CStaffToolScrub(CStaffView* view);
    ~CStaffToolScrub() override;

    void OnLButtonDown(CWnd* window, UINT flags, int x, int y) override;
    void OnMouseMove(CWnd* window, UINT flags, int x, int y) override;
    void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override;
    void OnCancelMode(CWnd* window) override;
    void OnTimer(CWnd* window, UINT_PTR timerId) override;
    void RepaintFeedback(HDC dc) override;

    static constexpr UINT_PTR kScrollTimer = 2;
    static constexpr UINT kScrollMs = 100;

private:
    // The line at x (INT32_MIN: gone): note-offs for the notes it left, note-ons for those it
    // entered.
    void ScrubTo(CWnd* window, int x);
    void ToggleLine(CWnd* window);
    // The pointer held outside the view scrolls it a step toward the pointer, and goes on every
    // 100 ms while it stays there; the line follows at the edge.
    void Follow(CWnd* window, int x, int y);
    void StopScrolling(CWnd* window);

    struct Sounding {
        LONG track;
        int channel, key;
    };
    std::vector<Sounding> m_sounding;
    int m_lineX = INT32_MIN;
    BOOL m_scrolling = FALSE;
};

// The tool of a command (32810, 32812, 32813, 32814); null for any other.
std::unique_ptr<CStaffTool> MakeStaffTool(CStaffView* view, int toolId);
