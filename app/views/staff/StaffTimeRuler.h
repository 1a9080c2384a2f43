// The staff frame's time ruler, between its bar and the notation: flags of the markers, the loop,
// the From and Thru points and the now time in its upper band, the laid-out measures' numbers
// and beats and the selected time in its lower one. A press or a drag there edits them: the
// upper band moves a flag (Ctrl: copies a marker, or adds one), the lower band sets the now time
// or selects time on the shown tracks. User-interface thread only.
#pragma once

#include "platform/mfc/ControlBar.h"

class CFenwirthDoc;
class CSeq;
class CStaffView;

class CFrameWnd;

class CStaffTimeRulerWnd : public CControlBar {
public:
    static constexpr UINT kId = 0xE901;
    // What a press has taken: a pressed item turns into its drag once moved 3 pixels.
    enum DragMode : int {
        kNone = 0, kNowPressed, kNowDragged, kMarkerPressed, kMarkerDragged, kLoopPressed, kLoopDragged,
        kRangePressed, kRangeDragged
    };

    CStaffTimeRulerWnd() { m_bAutoDelete = TRUE; }
    void SetView(CStaffView* view) { m_view = view; }
    CStaffView* GetView() const { return m_view; }
    BOOL Create(CWnd* parent);
    // Both bands with the system's borders, from the application font's line height.
    static int Height();
    static int UpperHeight();
    int GetDragMode() const { return m_mode; }
    BOOL IsSelecting() const { return m_selecting; }
    // Repaints what lies between two times' flags.
    void InvalidateRange(LONG a, LONG b);

    void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}
    CSize CalcDynamicLayout(int nLength, DWORD dwMode) override;
    BOOL PreTranslateMessage(MSG* msg) override;

    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    LRESULT OnGetDlgCodeFor(WPARAM key, LPARAM message);
    void OnCancelMode();
    void OnCaptureChanged(CWnd* other);
    void OnTimer(UINT_PTR id);

protected:
    DECLARE_MESSAGE_MAP()

private:
    CFenwirthDoc* Document() const;
    CSeq* Project() const;
    BOOL Playing() const;
    BOOL Recording() const;
    int XOfTime(LONG ticks) const;
    LONG TimeOfX(int x) const;
    int UsableWidth() const;
    BOOL HitNow(int x) const;
    LONG HitMarker(int x) const;
    int HitLoop(int x) const;
    int HitRange(int x) const;
    void DrawMeasures(HDC dc, const RECT& client, const RECT& clip) const;
    void InvertSelection(HDC dc) const;
    void DrawDragLine(int x);
    void SelectTime(LONG from, LONG thru);
    void SelectSection(LONG t);
    void MoveNearerEnd(LONG t);
    void SetNowTime(LONG ticks);
    BOOL AutoScroll(int x);
    // Ends any drag: its line gone, the capture, the pointer's confinement and the timer released.
    void EndDrag();

    static constexpr UINT_PTR kScrollTimer = 0x5354;
    static constexpr UINT kScrollDelayMs = 100;

    CStaffView* m_view = nullptr;
    int m_mode = kNone;
    LONG m_selStart = 0, m_selEnd = 0;  // under the press and under the pointer
    BOOL m_selecting = FALSE;
    BOOL m_maySelect = FALSE;  // a drag of this press selects time
    int m_pressX = 0;
    LONG m_pressTime = 0;
    LONG m_grabbedMarker = -1;
    int m_grabbedPoint = 0;  // 1 the loop start or From, 2 the loop end or Thru
    int m_lineX = 0;
    BOOL m_lineShown = FALSE;
    BOOL m_confined = FALSE;
    BOOL m_ending = FALSE;
};

// The ruler over the frame's staff view, under its bar; FALSE when either is missing.
BOOL CreateStaffTimeRuler(CFrameWnd* frame);
// The frame's ruler, or null.
CStaffTimeRulerWnd* StaffTimeRulerOf(CWnd* frame);
