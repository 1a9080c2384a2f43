// The track window's time ruler: the pane over the clips pane that owns the horizontal scale of
// its column. It keeps the zoom and the origin (the time at x = 0), converts time and pixels for
// every pane of the column, zooms in, out and to a range, scrolls the column's bar and hands the
// origin on to the clips pane; it draws measures and beats, the selected time and the now line.
// User-interface thread only.
#pragma once

#include "app/views/track/ruler/TimeRulerScale.h"
#include "platform/mfc/View.h"

class CCmdUI;
class CFenwirthDoc;
class CSeq;
class CTrackViewFrame;

// The project's end: the latest window end of any clip, fixed ticks (0 for an empty project).
LONGLONG ProjectEndTime(CSeq* seq);

class CXTimeRulerView : public CView {
    DECLARE_DYNCREATE(CXTimeRulerView)
public:
    static constexpr UINT kCmdZoomIn = 32940, kCmdZoomOut = 32941, kZoomFaderId = 33125;

    CXTimeRulerView();
    ~CXTimeRulerView() override;

    CFenwirthDoc* GetProjectDocument() const;
    CTrackViewFrame* GetTrackViewFrame() const;
    const rulerscale::Scale& GetScale() const { return m_scale; }
    float GetZoom() const { return m_scale.GetZoom(); }
    LONGLONG GetOrigin() const { return m_origin; }
    LONGLONG GetNow() const { return m_now; }
    LONG GetClientWidth() const;
    // The height of each of the two bands: the flags above, the scale below.
    int GetBandHeight() const;

    LONG TimeToPixel(LONGLONG t) const { return m_scale.TimeToPixel(t); }
    LONGLONG TimeToPixel64(LONGLONG t) const { return m_scale.TimeToPixel64(t); }
    LONGLONG PixelToTime(LONG x) const { return m_scale.PixelToTime(x); }
    LONG TicksToPixel(LONG ticks) const { return m_scale.TicksToPixel(ticks); }
    LONG PixelToTicks(LONG* out, LONG x) const;
    // The time moved to the nearest sample boundary of the project.
    LONGLONG RoundToSample(LONGLONG t);

    // Stores the zoom; nothing is moved or redrawn.
    void SetZoom(float zoom);
    // A zoom inside the limits: the now time stays in the middle when it was in view (unless the
    // origin is held), and the column follows.
    void SetZoomKeepNow(float zoom);
    // A zoom that keeps the origin (the clips pane's own zoom gestures).
    void SetZoomKeepOrigin(float zoom);
    void ZoomToRange(LONGLONG start, LONGLONG end);
    void CenterOnTime(LONGLONG t);
    void ZoomIn();
    void ZoomOut();
    // Raised around the frame's own zoom changes: zooming then keeps the origin.
    void HoldOrigin(BOOL hold) { m_holdOriginCount += hold ? 1 : -1; }
    // The column shows the range from its start at the present zoom (the frame's fit chose the
    // zoom for it).
    void SetVisibleRange(LONGLONG from, LONGLONG to);
    // The zoom of the frame's current layout (after a layout undo or redo) becomes the ruler's,
    // the now time kept in the middle when it was in view.
    void ApplyLayoutZoom();
    // The zoom and origin go with the frame's current layout.
    void StoreLayoutZoom();

    // The column's horizontal scroll step on origin: TRUE when the code moves it (moved only with
    // doScroll). Every pane of the column scrolls through this one rule.
    BOOL ApplyScroll(UINT code, UINT pos, BOOL doScroll, LONGLONG* origin);
    BOOL OnScroll(UINT code, UINT pos, BOOL doScroll = TRUE) override;
    void UpdateScrollBar();
    // The zoom fader, the column's bar and the other panes take the origin and the zoom.
    void SyncOrigin(LONGLONG origin);
    void InvalidatePanes();

    void MoveNowLine(LONGLONG t);
    // Sets the project's now time from a view.
    void SetNowTime(LONGLONG t);

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnHScroll(UINT code, UINT pos, class CScrollBar* bar);
    void OnUpdateZoomIn(CCmdUI* cmd);
    void OnUpdateZoomOut(CCmdUI* cmd);

protected:
    DECLARE_MESSAGE_MAP()

private:
    CSeq* GetProject() const;
    void ScrollToOrigin(LONGLONG from, LONGLONG to);
    void DrawMusicalScale(HDC dc, CSeq* seq, const RECT& clip);
    void DrawTick(HDC dc, LONG x, LONG top, LONG bottom);
    void DrawNowLine(HDC dc, LONGLONG t);
    void CreateTickPens();

    rulerscale::Scale m_scale;
    LONGLONG m_origin = 0;
    LONGLONG m_now = 0;
    int m_holdOriginCount = 0;
    int m_inSetNowTime = 0;
    int m_lineScale = 1;
    float m_followLeft = 0.1f, m_followRight = 0.1f;
    HPEN m_nowPen = nullptr, m_tickDarkPen = nullptr, m_tickLightPen = nullptr;
};
