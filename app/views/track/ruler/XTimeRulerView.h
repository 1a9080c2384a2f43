// The track window's time ruler: the pane over the clips pane that owns the horizontal scale of
// its column. It keeps the zoom and the origin (the time at x = 0), converts time and pixels for
// every pane of the column, zooms in, out and to a range, scrolls the column's bar and hands the
// origin on to the clips pane. It draws its scale (measures and beats, samples or time code), the
// selected time, the now line and the flags of the markers, the now marker and the loop; its mouse
// sets the now time, selects time and moves the flags. User-interface thread only.
//
// The punch range is the project's record range, From to Thru; its flags show while it is not
// empty.
#pragma once

#include "app/views/track/ruler/TimeRulerScale.h"
#include "platform/mfc/View.h"

class CCmdUI;
class CFont;
class CMarkerMap;
class CFenwirthDoc;
class CSeq;
class CTrackViewFrame;

// The project's end by its clips' windows, fixed ticks (0 without a project).
LONGLONG ProjectEndTime(CSeq* seq);
// The punch range is set: From before Thru.
BOOL PunchRangeSet(const CSeq* seq);

class CXTimeRulerView : public CView {
    DECLARE_DYNCREATE(CXTimeRulerView)
public:
    static constexpr UINT kCmdZoomIn = 32940, kCmdZoomOut = 32941, kZoomFaderId = 33125;
    // The scale shown: measures and beats, samples, SMPTE time code.
    static constexpr UINT kCmdMusicalScale = 32831, kCmdSmpteScale = 32832, kCmdSampleScale = 32833;
    static constexpr UINT kCmdTrackViewOptions = 32791, kCmdPlay = 32797;
    static constexpr UINT kContextMenu = 160;
    // The punch range (the project's From and Thru) set to the selected time.
    static constexpr UINT kCmdPunchToSelection = 34743;
    enum : int { kDisplayMusical = 0, kDisplaySamples = 1, kDisplaySmpte = 2 };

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
    // The average character width of the program's font: the reach of a flag.
    int GetCharWidth() const;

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
    // The same on whole ticks; the frame's layout keeps its zoom.
    void ZoomToTickRange(LONG start, LONG end);
    // The audio samples one pixel spans at t, by the tempo there (1 without a project).
    float SamplesPerPixelAt(LONGLONG t) const;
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
    // Times snap to the clips pane's grid (none while its snap is off).
    LONGLONG SnapTime(LONGLONG t);
    BOOL IsSnapOn();

    int GetDisplayMode() const { return m_displayMode; }
    void SetDisplayMode(int mode);
    void OnDisplayMode(UINT id);
    void OnUpdateDisplayMode(CCmdUI* cmd);
    void OnTrackViewOptions();

    // The flags under a client point of the flag band (the loop's sets which end).
    BOOL HitTestNowMarker(CPoint point);
    BOOL HitTestMarker(CPoint point);
    BOOL HitTestLoopFlag(CPoint point);
    BOOL HitTestPunchFlag(CPoint point);
    // A marker at t: a copy of the dragged one, else a new musical marker named in the marker
    // dialog (the next automatic name while the transport runs); one undo step.
    void AddMarkerAt(LONGLONG t);
    void MoveMarkerTo(LONGLONG t);
    void DeleteMarker(LONG index);
    void MoveLoopEnd(LONGLONG t);
    // The grabbed end of the punch range to t (the other one along when passed); one undo step.
    void MovePunchEnd(LONGLONG t);
    void OnPunchToSelection();
    void OnUpdatePunchToSelection(CCmdUI* cmd);
    void SelectTimeRangeOnTracks(LONGLONG from, LONGLONG thru);

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnHScroll(UINT code, UINT pos, class CScrollBar* bar);
    void OnUpdateZoomIn(CCmdUI* cmd);
    void OnUpdateZoomOut(CCmdUI* cmd);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnSetFocus(CWnd* pOldWnd);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnContextMenu(CWnd* wnd, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    LRESULT OnGetDlgCodeFor(WPARAM key, LPARAM message);
    // The scroll bar's range follows the project's end once the updates of an edit are in.
    void ScheduleScrollBar();
    LRESULT OnScheduledScrollBar(WPARAM, LPARAM);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    void OnCancelMode();
    BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT message);

protected:
    DECLARE_MESSAGE_MAP()

private:
    static HFONT FontHandle(CFont* font);
    CSeq* GetProject() const;
    void ScrollToOrigin(LONGLONG from, LONGLONG to);
    // Every pane of the column to the whole-tick origin, the ruler repainted.
    void ScrollColumnTo(LONG ticks);
    void DrawMusicalScale(HDC dc, CSeq* seq, const RECT& clip);
    void DrawTick(HDC dc, LONG x, LONG top, LONG bottom);
    void DrawSampleScale(HDC dc, CSeq* seq, const RECT& clip);
    void DrawSmpteScale(HDC dc, CSeq* seq, const RECT& clip);
    // Where the sample and time-code scales put their last ticks and label: crowded ones are left
    // out.
    struct TickSpacing {
        LONG lastTick = -100, lastMajor = -100, lastLabel = -100;
    };
    // A major (full) or minor (short) tick at x unless it crowds the one before; TRUE when drawn.
    BOOL DrawScaleTick(HDC dc, TickSpacing* last, LONG x, BOOL major, int labelWidth);
    // The label at x unless it crowds the one before.
    void DrawScaleLabel(HDC dc, TickSpacing* last, LONG x, const char* text, int labelWidth);
    void DrawNowLine(HDC dc, LONGLONG t);
    void DrawFlag(HDC dc, LONG x, COLORREF colour, const RECT& clip, BOOL mirrored, BOOL filled);
    void DrawNowMarker(HDC dc, CSeq* seq, const RECT& clip);
    void DrawMarkers(HDC dc, CSeq* seq, const RECT& clip);
    void DrawLoopFlags(HDC dc, CSeq* seq, const RECT& clip);
    void DrawPunchFlags(HDC dc, CSeq* seq, const RECT& clip);
    // A range's flags: the start's pointing right, the end's mirrored.
    void DrawRangeFlags(HDC dc, LONGLONG start, LONGLONG end, COLORREF colour, const RECT& clip, BOOL filled);
    void CreateTickPens();

    CMarkerMap* GetMarkers() const;
    BOOL TransportRunning() const;
    BOOL TransportRecording() const;
    // The time at a client x, not snapped; the band of a y (0 flags, 1 scale).
    LONGLONG TimeAtX(LONG x) const { return m_origin + PixelToTime(x); }
    // A hit test's time: only in the flag band and the visible range.
    BOOL FlagBandTime(CPoint point, LONGLONG* t) const;
    void SelectRegionAt(LONGLONG t);
    void DrawDragLine(LONG x);
    void InvertDragRange(BOOL snap);
    void InvalidateFlagBand();
    void CycleDragTarget(CPoint point);
    void SetDragCursor();
    void EditMarkerAt(LONGLONG t);
    void EndDrag();

    rulerscale::Scale m_scale;
    LONGLONG m_origin = 0;
    LONGLONG m_now = 0;
    int m_holdOriginCount = 0;
    int m_inSetNowTime = 0;
    int m_lineScale = 1;
    float m_followLeft = 0.1f, m_followRight = 0.1f;
    HPEN m_nowPen = nullptr, m_tickDarkPen = nullptr, m_tickLightPen = nullptr;
    int m_displayMode = kDisplayMusical;
    // The mouse: 0 none, 1 selecting time, 2/3 the now-marker flag pressed/dragged, 4/5 a marker
    // (or a new one), 6/7 a loop flag, 8/9 a punch flag.
    int m_dragState = 0;
    bool m_scrollBarPosted = false;
    LONGLONG m_dragRange[2] = {0, 0};
    LONG m_dragX = 0, m_pressX = -1;
    LONG m_markerIndex = -1;
    int m_rangeEnd = 0;
    CPoint m_pressPoint{-1, -1};
};
