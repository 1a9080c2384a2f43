// The mouse tools of the event editors. An editor (the host) owns one current tool and forwards
// its mouse, timer and cursor input to it; the tool changes events or the selection, draws its
// transient exclusive-or feedback and tells the host what to repaint. CTool keeps the state of a
// press (buttons, the modifiers at its start, the press and last points); CEventTool adds the list
// of events the gesture touches, each with its unchanged and its working copy. The cursors every
// tool may show are loaded once, with the first tool, and released with the last.
// User-interface thread only.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "model/Event.h"
#include "platform/win/Types.h"

class CStream;
class CWnd;

class CTool {
public:
    // The cursors the tools share.
    enum SharedCursor {
        kMove,            // dragging without the control key
        kCopy,            // dragging with the control key
        kDraw,            // the draw tools' own
        kErase,           // erase mode
        kScrub,           // the scrub tool's own
        kBrush,           // the pattern brush's own
        kSizeVertical,    // the system north-south sizing cursor
        kSizeHorizontal,  // the system west-east sizing cursor
        kZoom,            // select tool in zoom mode
        kVelocity,        // draw tool over a note's upper band
        kEdge,            // draw tool over a note's start or end edge
        kPointerInScale,  // select tool over a note of a pitch-snapped track
        kSizeInScale,     // vertical sizing on a pitch-snapped track
        kDrawInScale,     // draw tool over empty space on a pitch-snapped track
        kSharedCursorCount
    };
    // The mouse-message flags the press keeps and the virtual key of Alt.
    static constexpr DWORD kShiftFlag = 0x0004, kCtrlFlag = 0x0008, kAltKeyDown = 0x8000;

    // The own cursor may be null: the tool then shows none of its own.
    CTool(HCURSOR cursor, int toolId);
    virtual ~CTool();
    CTool(const CTool&) = delete;
    CTool& operator=(const CTool&) = delete;

    // Null or the own cursor: back to the own one (override off); any other: shown, override on.
    virtual void SetCursor(HCURSOR cursor);
    // Puts the pointer where it is, so the window under it asks for its cursor again.
    virtual void RefreshCursor();
    virtual void OnLButtonDown(CWnd* window, UINT flags, int x, int y);
    virtual void OnRButtonDown(CWnd* window, UINT flags, int x, int y);
    // Sets the left flag; the press point stays as it was.
    virtual void OnLButtonDblClk(CWnd* window, UINT flags, int x, int y);
    virtual void OnMouseMove(CWnd* window, UINT flags, int x, int y);
    // Hides the drag tip, clears the modifiers and the left flag, releases the window's capture and
    // forgets the press point; the last point stays.
    virtual void OnLButtonUp(CWnd* window, UINT flags, int x, int y);
    virtual void OnRButtonUp(CWnd* window, UINT flags, int x, int y);
    // Capture lost or the gesture cancelled: buttons and modifiers cleared, the press point kept.
    virtual void OnCancelMode(CWnd* window);
    virtual void OnCopyKeyChanged(CWnd* window, BOOL copyKeyDown);
    virtual void OnHoverRefresh(CWnd* window, UINT what);
    virtual void OnTimer(CWnd* window, UINT_PTR timerId);
    // Exclusive-or feedback drawn as a toggle: twice leaves the screen as it was.
    virtual void DrawFeedback(CWnd* window);
    // After the host's auto-scroll attempt, by the pixels the content moved (0 when it did not).
    virtual void OnViewScrolled(CWnd* window, int dx, int dy);
    virtual BOOL CanAutoScroll(BOOL* horizontal, BOOL* vertical);
    virtual BOOL HasCursorOverride() const { return m_bCursorOverride; }

    // Only the first button of a press takes the modifiers.
    void CaptureModifiers(UINT flags);
    int GetToolId() const { return m_nToolId; }
    HCURSOR GetOwnCursor() const { return m_hCursor; }
    BOOL IsButtonDown() const { return m_bLButtonDown || m_bRButtonDown; }

    // A shared cursor (null when it could not be loaded, or while no tool exists).
    static HCURSOR GetSharedCursor(SharedCursor which);
    // Tools alive; the table is loaded while it is above 0.
    static int GetInstanceCount();
    // Releases the window's capture when it holds it.
    static void ReleaseCaptureOf(CWnd* window);

    HCURSOR m_hCursor;
    DWORD m_dwCtrl = 0;
    DWORD m_dwShift = 0;
    DWORD m_dwAlt = 0;
    int m_nToolId;
    BOOL m_bLButtonDown = FALSE;
    BOOL m_bRButtonDown = FALSE;
    BOOL m_bCursorOverride = FALSE;
    POINT m_ptDown{-1, -1};
    POINT m_ptLast{-1, -1};

protected:
    void ClearModifiers() { m_dwCtrl = m_dwShift = m_dwAlt = 0; }
};

// An event the gesture touches: its copy as it was and the copy the gesture works on.
struct CEventHit {
    CEvent evBefore;
    CEvent evWorking;
    CStream* pStream = nullptr;
    int nIndex = -1;
};

class CEventTool : public CTool {
public:
    using CTool::CTool;

    BOOL IsActive() const { return m_bActive; }
    // Empties the hit list, then the base release. Subclasses commit first and end with this.
    void OnLButtonUp(CWnd* window, UINT flags, int x, int y) override;
    // Once per (stream, index) for a gesture: a second add keeps the first copy.
    void AddHit(CStream* stream, int index, const CEvent& event);
    void ClearHits();
    BOOL HasHit(CStream* stream, int index) const { return m_hitKeys.count({stream, index}) != 0; }

    int m_nDragState = 0;
    LONGLONG m_tAnchor = 0;
    bool m_bActive = false;
    std::vector<CEventHit> m_hits;
    std::set<std::pair<CStream*, int>> m_hitKeys;
};
