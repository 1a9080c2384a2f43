// The video view: the picture of the project's video in step with the transport. The view owns
// no graph: it borrows the renderer's window of its project's video graph from the program's
// video player, makes it its child and places it by its sizing mode on a black or white ground.
// When the now time moves while the video is not running it shows the frame at that time. One
// per project, in an MDI child or a floating frame.
#pragma once

#include "app/FloatingFrame.h"
#include "foundation/props/TimeHost.h"
#include "platform/mfc/String.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CAudDocument;
class CFenwirthDoc;
class CProgramVideo;
class CVideoPlayer;
struct IBasicVideo;
struct IVideoWindow;

// Sent by the video player's graph to the renderer window's owner when it tears the graph down.
constexpr UINT WM_VIDEO_DETACH = 0x8075;

class CVideoView : public CView, public CAppView, private ITimePropertyHostProvider {
    DECLARE_DYNCREATE(CVideoView)
public:
    enum SizingMode { kNativeSize = 0, kStretch = 1, kKeepAspect = 2, kIntegerZoom = 3, kFullScreen = 4 };
    // The read-out band's time: none, measure:beat:tick, SMPTE, the video's frame number.
    enum TimeFormat { kNoReadout = 0, kMbtReadout = 1, kSmpteReadout = 2, kFrameReadout = 3 };

    CVideoView();
    ~CVideoView() override;

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC* pDC) override;

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 32904; }
    void GetViewTitle(CString& title) override;
    // The view's settings and its frame's place, kept in the project and the layouts.
    BOOL SaveState(CFile* file, int mode) override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;

    // The open video view of a project document.
    static BOOL FindForDocument(CFenwirthDoc* document, CVideoView** view);
    // S_FALSE without a video file; E_NOINTERFACE without the renderer's faces.
    HRESULT AttachVideo(CAudDocument* document);
    HRESULT DetachVideo();
    // Modes outside 0 to 4 act as 0; full screen (4) only while attached.
    void SetSizingMode(int mode);
    void SetTimeFormat(int format);
    int GetTimeFormat() const { return m_timeFormat; }
    // 1 -> 2 -> 3 -> 1; never to no read-out.
    void CycleTimeFormat();
    int GetReadoutHeight() const { return m_bandHeight; }
    // The read-out drawn at once for the time, through a window DC (the scrub tool's, whose
    // painting skips it).
    void RedrawReadout(LONG ticks, CAudDocument* document);
    // The frame number the read-out shows at media time t (100-ns) of a video of trimmed length
    // L and frames frames: past the end it goes on at the average rate, else the graph's
    // position (0 when there is none).
    static LONGLONG ReadoutFrameNumber(LONGLONG t, LONGLONG length, LONG frames, const LONGLONG* position);
    int GetSizingMode() const { return m_sizingMode; }
    BOOL IsAttached() const { return m_attached; }

    // The window size a sizing mode gives a w × h picture in a cx × cy area (negative sides
    // count as 0); FALSE for a mode that places nothing.
    static BOOL SizeForMode(int mode, LONG w, LONG h, int cx, int cy, LONG* width, LONG* height);
    // The media time the now time (100-ns units) seeks to: the middle of the frame showing then,
    // at r frames a second; FALSE for a rate of 0 or less.
    static BOOL FrameSeekTarget(double seconds, double r, LONGLONG* target);

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT nType, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);
    LRESULT OnVideoDetach(WPARAM, LPARAM);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    BOOL PreTranslateMessage(MSG* msg) override;
    // The accelerators' commands, as the menu's.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Moves the picture by n frames from the start of the one showing, within the video, and
    // the now time with it; only while the video is not running or scrubbed.
    void StepFrames(int n);

protected:
    DECLARE_MESSAGE_MAP()

private:
    CFenwirthDoc* GetProjectDocument() const;
    CAudDocument* EngineDocument() const;
    static CProgramVideo* ProgramVideo();
    static CVideoPlayer* Player();
    void RecalcLayout();
    void LayoutVideo(int x, int y, int cx, int cy);
    void LayoutInClient();
    // Shows the frame at the project's now time (ticks) while the transport does not play.
    void CueAtNow(LONG ticks);
    // Menu 574 at the point (client), its items enabled and checked as the view stands.
    void ShowContextMenu(CPoint point);
    BOOL OnContextCommand(UINT id);
    BOOL CanStep();
    void SetBackground(int background);
    ITimePropertyHost* GetTimePropertyHost() override;
    void CreateReadoutFont();
    void ChooseReadoutFont();
    void DrawReadout(HDC target, LONG ticks, CAudDocument* document);
    CString ReadoutText(LONG ticks, CAudDocument* document);
    void InvalidateReadout(BOOL erase);
    // Full screen ends: the last windowed mode comes back.
    void EndFullScreen();

    BOOL m_attached = FALSE;
    int m_sizingMode = kNativeSize;
    int m_background = 0;  // 0 black, 1 white
    int m_skipCount = 5;    // frames of a skip
    IVideoWindow* m_window = nullptr;
    IBasicVideo* m_basic = nullptr;
    LONG m_lastWidth = 0, m_lastHeight = 0;
    int m_timeFormat = kMbtReadout;
    int m_windowedMode = kNativeSize;
    CString m_fontFace;
    int m_fontSize = 0;
    COLORREF m_fontColor = 0;
    HFONT m_font = nullptr;
    int m_textWidth = 0;
    int m_bandHeight = 0;
    int m_pageIndex = 0;
    HACCEL m_accel = nullptr;
    BOOL m_minimized = FALSE;
    BOOL m_layoutPending = TRUE;
};

class CVideoViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return 32904; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetResourceId() override { return 551; }
    UINT GetNameStringId() override { return 18173; }
    UINT GetAltResourceId() override { return 550; }
};

CVideoViewFactory& VideoViewFactory();

class CVideoViewMDIFrame : public CChildFrame {
    DECLARE_DYNCREATE(CVideoViewMDIFrame)
public:
    CVideoViewMDIFrame();
    void RehostView(const RECT* at, BOOL dock) override;
};

class CVideoViewFloatingFrame : public CFloatingFrame {
    DECLARE_DYNCREATE(CVideoViewFloatingFrame)
public:
    CVideoViewFloatingFrame();
};
