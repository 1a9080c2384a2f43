// The loop construction view: one audio clip of the selection, its waveform laid end to end slice
// by slice, the loop's slice markers, a horizontal ruler of beats or samples with the markers'
// handles, and an amplitude ruler. It follows the selection and, across undo and redo, its clip
// by the clip's id; with no clip it shows nothing. Any number may be open, in MDI children or
// floating frames.
#pragma once

#include <memory>
#include <vector>

#include "app/FloatingFrame.h"
#include "app/views/loopcon/LoopConstrBars.h"
#include "app/views/loopcon/LoopPreview.h"
#include "app/views/loopcon/LCVZoomInfo.h"
#include "app/views/loopcon/LoopViewState.h"
#include "audio/clips/PeakBuffer.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/View.h"
#include "platform/mfc/Wnd.h"
#include "ui/framework/ChkBit.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CAudClip;
class CCmdUI;
class CFenwirthDoc;
class CLoopConstrView;
class CStream;
class CZoomFader;
class CStreamLoopRemix;
class CTrkEvtSelection;

// The clip the view shows for a selection: its first selected clip that holds audio; null for none.
CStream* FirstSelectedAudioClip(CTrkEvtSelection* selection);

// The pane and the two rulers: each paints, off screen, through the view.
class CLCVChildWnd : public CWnd {
public:
    explicit CLCVChildWnd(CLoopConstrView* view) : m_view(view) {}
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }

protected:
    virtual void Paint(CDC* dc, const RECT& client) = 0;
    CLoopConstrView* m_view;
    DECLARE_MESSAGE_MAP()
};

class CLoopConstrPaneWnd : public CLCVChildWnd {
public:
    using CLCVChildWnd::CLCVChildWnd;
    // A click picks the slice under it; the view drags markers and lane handles.
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnCaptureChanged(CWnd* other);
    // The hovered handle's value label goes with the pointer.
    void OnMouseLeave();
    // The preview's menu.
    void OnRButtonDown(UINT flags, CPoint point);

protected:
    void Paint(CDC* dc, const RECT& client) override;
    DECLARE_MESSAGE_MAP()
};

class CLCVHorizRulerWnd : public CLCVChildWnd {
public:
    using CLCVChildWnd::CLCVChildWnd;
    // The lower half switches between beats and samples; the band above adds markers. A marker's
    // handle in the band drags the marker.
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCaptureChanged(CWnd* other);

protected:
    void Paint(CDC* dc, const RECT& client) override;
    DECLARE_MESSAGE_MAP()
};

class CLCVVertRulerWnd : public CLCVChildWnd {
public:
    using CLCVChildWnd::CLCVChildWnd;
    // A drag up or down spreads or gathers the waveform; a double click puts it back at 1.
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnCaptureChanged(CWnd* other);
    // The scale's menu: percent, decibels or a factor.
    void OnRButtonDown(UINT flags, CPoint point);

protected:
    void Paint(CDC* dc, const RECT& client) override;
    DECLARE_MESSAGE_MAP()

private:
    BOOL m_dragging = FALSE;
    int m_lastY = 0;
};

// The bottom row's corner: dragged, it sizes the view's frame.
class CLCVSizeBox : public CWnd {
public:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnCaptureChanged(CWnd* other);

protected:
    DECLARE_MESSAGE_MAP()

private:
    BOOL m_dragging = FALSE;
    POINT m_press{};  // screen
    SIZE m_frameSize{};
};

class CLoopConstrView : public CView, public CAppView {
    DECLARE_DYNCREATE(CLoopConstrView)
public:
    enum RulerMode : LONG { kRulerBeats = 0, kRulerSamples = 2 };
    // Show or hide the gain, pan and pitch lanes.
    static constexpr UINT kCmdShowGain = 33982, kCmdShowPan = 33983, kCmdShowPitch = 33984;
    static constexpr UINT kCmdBeatMode = 33585, kCmdTempoMode = 33586, kCmdResetMarkers = 33484,
                          kCmdPreviousSlice = 33922, kCmdNextSlice = 33923;
    static constexpr UINT kCmdZoomIn = 32940, kCmdZoomOut = 32941;
    static constexpr UINT kCmdNormalTool = 32810, kCmdMarkerTool = 33483;
    // The preview: start or stop the whole clip, stop, play a clicked slice, loop what plays.
    static constexpr UINT kCmdPreview = 33485, kCmdPreviewToggle = 33811, kCmdStopPreview = 33482,
                          kCmdPreviewOnClick = 33909, kCmdPreviewLoop = 33911;
    static constexpr UINT kPreviewMenu = 684;
    // The amplitude ruler's scales: 0 percent, 1 decibels (the default), 2 a factor of full scale;
    // any other counts sample values.
    static constexpr UINT kCmdScalePercent = 33247, kCmdScaleDecibels = 33248, kCmdScaleFactor = 33249;
    static constexpr UINT kScalePercentText = 18066, kScaleDecibelsText = 18065, kScaleFactorText = 18192;
    static constexpr UINT_PTR kPlayTimer = 1, kPeaksTimer = 2;

    CLoopConstrView();
    ~CLoopConstrView() override;

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* dc) override;
    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 33434; }
    void GetViewTitle(CString& title) override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;
    // What the view keeps of its state block (the zoom and ruler mode are its own).
    const LoopViewState& GetState() const { return m_state; }
    void RefreshContents() override {
        PickClip();
        RefreshAll();
    }

    CFenwirthDoc* GetProjectDocument() const;
    CStream* GetShownStream() const { return m_stream; }
    CStreamLoopRemix* GetLoop() const;
    const CLCVZoomInfo& Zoom() const { return m_zoom; }
    LONG GetRulerMode() const { return m_rulerMode; }
    void SetRulerMode(LONG mode);
    // Fixed-point ticks per sample of the shown clip (its loop's scale when it loops).
    double FixedTicksPerSample() const;
    LONG GetClipLength() const { return m_clipLength; }
    const LoopViewMetrics& Metrics() const { return m_metrics; }
    // The pane's child-window rectangle inside the view.
    RECT PaneRect() const;
    // The first selected clip with events; none when the selection has none.
    void PickClip();
    void RefreshAll();

    void PaintPane(CDC* dc, const RECT& client);
    void PaintHorizRuler(CDC* dc, const RECT& client);
    void PaintVertRuler(CDC* dc, const RECT& client);

    void ToggleLane(UINT id);
    void OnUpdateLane(CCmdUI* ui);
    // The selected slice of the loop, -1 for none.
    LONG GetSelectedSlice() const { return m_selectedSlice; }
    void SelectSlice(LONG slice);
    // The slice whose material lies under the pane's x; -1 for none.
    LONG SliceAtPixel(int x) const;
    void OnBeatMode();
    void OnTempoMode();
    void OnUpdateBeatMode(CCmdUI* ui);
    void OnUpdateTempoMode(CCmdUI* ui);
    void OnResetMarkers();
    void OnUpdateLoopCommand(CCmdUI* ui);
    void OnStepSlice(UINT id);
    // The bottom row: the scroll bar moves the pane's left edge, the buttons halve or double the
    // samples a pixel shows.
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnZoom(UINT id);
    // Scrolls so that the sample is at the pane's left edge (as far as the clip allows).
    void ScrollTo(LONG origin);

    // Mouse editing in the pane (its client points): a marker moved, a lane handle dragged.
    void PaneButtonDown(CPoint point);
    // A press in the ruler's marker band.
    void BandButtonDown(CPoint point);
    void OnToolNormal();
    void OnToolMarker();
    void OnUpdateTool(CCmdUI* ui);
    void PaneMouseMove(CPoint point);
    void PaneButtonUp(CPoint point);
    void PaneDoubleClick(CPoint point);
    // The capture went elsewhere mid-drag: the slice's value from before the drag comes back.
    void CancelDrag();
    // The pointer left the pane: no value label.
    void PaneMouseLeave();
    // In the ruler's marker band: a marker added at x, or a switched-off one at x restored.
    void BandDoubleClick(int x);
    // The marker whose line lies within [x - before, x + after]; -1 for none.
    LONG MarkerAtPixel(int x, int before, int after) const;
    // Plays the whole clip or loop (slice < 0) or the slice, repeating when loop is set; a slice
    // started by a click (oneShot) stops after its length unless it loops.
    HRESULT StartPreview(LONG slice, BOOL loop, BOOL oneShot);
    // Whether a preview was playing.
    BOOL StopPreview();
    BOOL IsPreviewing() const { return m_preview.IsPlaying(); }
    const CLoopPreview& Preview() const { return m_preview; }
    // The slices a grid and sensitivity would give, shown without an undo step (the loop's stored
    // values stay); EndSlicingPreview cuts the clip by the stored values again.
    void PreviewSlicing(LONG grid, LONG sensitivity);
    void EndSlicingPreview();
    BOOL IsSlicingPreviewed() const { return m_slicingPreview; }
    // The bus the preview plays through (-1: the main output).
    void SetPreviewBus(LONG busId);
    LONG GetPreviewBus() const { return m_previewBus; }
    // The ids of the buses a preview can play through, as the bus box lists them: the project's
    // buses, then the outputs'.
    std::vector<LONG> PreviewBusIds() const;
    void OnPreview();
    void OnStopPreview();
    void OnPreviewOnClick();
    void OnPreviewLoop();
    void OnUpdatePreview(CCmdUI* ui);
    void OnUpdateStopPreview(CCmdUI* ui);
    void OnUpdatePreviewOnClick(CCmdUI* ui);
    void OnUpdatePreviewLoop(CCmdUI* ui);
    void ShowPreviewMenu(CPoint point);
    // Timer 1: the one-shot's end and the play line; timer 2: peaks still being built.
    void OnTimer(UINT_PTR id);
    // The play line at the preview's (or the project's) position; force repaints the pane first.
    void UpdatePlayPosition(BOOL force);
    // The play line's column (-1: none drawn).
    int GetPlayColumn() const { return m_playColumn; }
    // The samples a pixel shows (the zoom's limits hold).
    void SetSamplesPerPixel(float zoom);
    // The zoom fader's id; it zooms about the pane's middle as the buttons do.
    static constexpr UINT kZoomFaderId = 33125;
    void OnZoomFader();
    // The waveform's height against the lane's, 1 to 128.
    static constexpr float kMinVerticalZoom = 1.0f, kMaxVerticalZoom = 128.0f, kVerticalZoomPerPixel = 0.42333335f;
    float GetVerticalZoom() const { return m_verticalZoom; }
    LONG GetVertScaleMode() const { return m_vertScaleMode; }
    // The scale menu at a point of the amplitude ruler; the choice sets the mode.
    void ShowVertScaleMenu(CPoint point);
    void SetVerticalZoom(float zoom);
    // A paint met peaks still being built (timer 2 paints again).
    BOOL ArePeaksPending() const { return m_peaksPending; }
    // Pane repaints asked by the timers (an idle tick asks none).
    ULONGLONG TimerRepaints() const { return m_timerRepaints; }
    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }

protected:
    DECLARE_MESSAGE_MAP()

private:
    // An audio event of the material as drawn: its audio and where it starts on the display.
    struct Piece {
        const CAudClip* audio;
        LONG displayStart;
        LONG length;
    };
    std::vector<Piece> Material() const;
    void DrawWaveform(HDC dc, const Piece& piece, const RECT& pane);
    void DrawSliceMarkers(HDC dc, const RECT& pane);
    void DrawLanes(HDC dc, const RECT& pane);
    void DrawMarkerHandles(HDC dc, const RECT& band);
    // The clip of the given id in the project's tracks, audio first found; null when gone.
    CStream* FindClipById(const GUID& id) const;
    void UpdateLength();
    // The frame's bars show the clip's values.
    void UpdateToolbarFields();
    // The scroll bar shows the origin within what the zoom leaves to scroll.
    void UpdateScrollBar();

    CStream* m_stream = nullptr;
    LONG m_selectedSlice = -1;
    enum class Drag { kNone, kGain, kPan, kPitch, kMarker, kToggle, kStartEdge, kEndEdge };
    // 0 the normal tool, 1 the marker tool (a click removes or switches off a marker).
    LONG m_toolMode = 0;
    // A marker pressed: dragged with the normal tool, removed or switched off with the marker tool.
    void PressMarker(LONG marker, int x, CWnd* capture);
    struct DragState {
        Drag kind = Drag::kNone;
        LONG slice = -1;
        double startValue = 0;
        LONG marker = -1;
        int pressX = 0, markerX = 0, grab = 0, x = 0;
        // An edge drag's window as it stands, absolute fixed-point ticks, and the one it started from.
        LONGLONG windowStart = 0, windowEnd = 0, startFrom = 0, endFrom = 0;
    } m_drag;
    // A plain clip's window, absolute fixed-point ticks (an edge drag's while one runs); FALSE
    // for a loop or no clip.
    BOOL ClipWindowTicks(LONGLONG* start, LONGLONG* end) const;
    LONGLONG ContentStartTicks() const;
    // The display sample of a musical time of the clip, and back.
    LONG TicksToSample(LONGLONG ticks) const;
    LONGLONG SampleToTicks(LONG sample) const;
    // The window edge under the pane's point: kStartEdge, kEndEdge or kNone.
    Drag EdgeAtPoint(CPoint point) const;
    // An edge drag's window with the dragged edge at the pane's x, kept apart from the other edge.
    void MoveDraggedEdge(int x);
    void DrawClipWindow(HDC dc, const RECT& pane);
    // The value label: of the lane dragged, or of the handle under the pointer (kNone: none).
    Drag m_labelLane = Drag::kNone;
    LONG m_labelSlice = -1;
    CPoint m_labelAt;
    // The lane handle of the slice under the pane's point; kNone for none.
    Drag HandleAtPoint(CPoint point, LONG* slice) const;
    void ShowLabel(Drag lane, LONG slice, CPoint at);
    void DrawValueLabel(HDC dc, const RECT& pane);
    // The value a lane drag shows at the pane's y.
    double LaneValue(Drag lane, int y) const;
    void SetLiveValue(Drag lane, LONG slice, double value);
    // The loop's end in marker units.
    LONGLONG LoopEndPosition() const;
    // Whether the shown loop was in beat mode when last drawn; -1 for a clip not drawn yet.
    LONG m_boundBeatMode = -1;
    LONG m_clipLength = 0;
    LONG m_rulerMode = kRulerSamples;
    CLCVZoomInfo m_zoom;
    LoopViewMetrics m_metrics;
    CPeakBuffer m_peaks;
    CLoopConstrPaneWnd m_pane{this};
    CLCVHorizRulerWnd m_hruler{this};
    CLCVVertRulerWnd m_vruler{this};
    CScrollBar m_hscroll;
    CChkBit m_zoomIn{CChkBit::kBitmapMode}, m_zoomOut{CChkBit::kBitmapMode};
    std::unique_ptr<CZoomFader> m_zoomFader;
    CLCVSizeBox m_sizeBox;
    float m_verticalZoom = 1.0f;
    LONG m_vertScaleMode = 1;  // not saved with the view
    // Zooms about the pane's middle; FALSE when the zoom was already there.
    BOOL ZoomAboutMiddle(float zoom);
    void SyncZoomFader();
    BOOL m_painting = FALSE;
    LoopViewState m_state;
    // The preview, what it plays (-1 the whole clip) and the play line.
    CLoopPreview m_preview;
    LONG m_previewSlice = -1;
    LONG m_previewBus = -1;
    BOOL m_clickPreview = FALSE;
    BOOL m_previewLoop = FALSE;
    LONG m_sliceStart = 0, m_sliceLength = 0;
    int m_playColumn = -1;
    ULONGLONG m_playUpdates = 0, m_timerRepaints = 0;
    BOOL m_playLineIdle = TRUE;
    BOOL m_slicingPreview = FALSE;
    BOOL m_peaksPending = FALSE;
    // The clip cut as grid and sensitivity say; the stored values are put back after.
    void CutSlices(LONG grid, LONG sensitivity);
    void RepaintSlices();
    void XorPlayLine(HDC dc, int x, const RECT& pane) const;
    // The engine's copies of what a preview plays; empty for none.
    std::vector<std::unique_ptr<CAudClip>> PreviewClips(LONG slice, BOOL* oneShot) const;
};

class CLoopConstrViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return 33434; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetResourceId() override { return 682; }
    UINT GetAltResourceId() override { return 683; }
    UINT GetNameStringId() override { return 18292; }
    BOOL SupportsStateBlock(const GUID* type, DWORD size) override;
};

CLoopConstrViewFactory& LoopConstrViewFactory();

class CLoopConstrViewMDIFrame : public CChildFrame, public CLoopConstrViewFrame {
    DECLARE_DYNCREATE(CLoopConstrViewMDIFrame)
public:
    CLoopConstrViewMDIFrame();
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;
    void RehostView(const RECT* at, BOOL dock) override;
};

class CLoopConstrViewFloatingFrame : public CFloatingFrame, public CLoopConstrViewFrame {
    DECLARE_DYNCREATE(CLoopConstrViewFloatingFrame)
public:
    CLoopConstrViewFloatingFrame();
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;
};
