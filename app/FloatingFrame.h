// The frame a view floats in: a captioned pop-up owned by the main window, whose system menu
// docks the view back into the MDI area or into the project's track-view host window, re-makes it
// floating, and locks it. Each view type that floats derives its own frame class from it.
#pragma once

#include "app/LockViewButton.h"
#include "platform/mfc/FrameWnd.h"
#include "ui/framework/views/BaseAppFrame.h"

class CBaseAppView;
class CTrackViewFrame;
class CBaseAppViewFactory;

// System-menu items of the floating frames (432, 464 and 480 as in the MDI child frames).
constexpr UINT kSysFloatDockToMdi = 448;

// Host-list id of the MDI area.
extern const GUID kMdiHostSiteId;

// Alt with a letter in a top-level window without a menu bar of its own (a floating frame, a
// floating bar's frame) opens the main window's menu; TRUE when the key was taken.
BOOL OpenMainMenuFromKey(HWND window, const MSG* msg);

// Lockable view types, by their view command ids.
BOOL IsLockableViewCommand(int viewCommandId);

class CFloatingFrame : public CFrameWnd, public CBaseAppDockingFrame {
    DECLARE_DYNCREATE(CFloatingFrame)
public:
    explicit CFloatingFrame(BOOL canDockIntoHost = TRUE);

    // Re-makes the view in the factory's frame for `host` at `rect`, carrying its state across.
    // The new frame is made before this one goes, so a frame that cannot be made keeps the view.
    virtual BOOL RehostView(const RECT* rect, const GUID* host);
    virtual void ShowFrame();
    virtual void DockIntoHost(CWnd* host, BOOL notify);
    // The window holding the project's track view; null while there is none.
    virtual CWnd* GetHostWindow();
    // The track window of the view's project; null.
    CTrackViewFrame* GetTrackWindow();
    virtual void OnFrameMoved(const RECT& rect);
    virtual BOOL IsDocked() { return m_docked; }
    virtual BOOL FloatsOnUndock() { return FALSE; }
    virtual BOOL CanDockIntoHost() { return m_canDockIntoHost; }
    virtual void SuppressDocking(BOOL suppress) { m_floating = suppress ? TRUE : FALSE; }
    virtual void ReparentToHost(CWnd* host);
    // The close, dock-or-undock and lock items, for the menu of a frame docked in a track window.
    virtual void BuildSystemMenu(CMenu* menu);
    // Docked and a child of its host window.
    BOOL IsEmbedded();
    // A docked frame's window made a child of host (already there: nothing).
    void EmbedInHost(CWnd* host, int how);
    // Undocked from a track window, such a frame floats again instead of going to the MDI area.
    BOOL PrefersFloating() { return FloatsOnUndock(); }
    // Where the frame stood before it docked into its host; null when it came docked.
    const WINDOWPLACEMENT* GetUndockedPlacement() const { return m_hasUndocked ? &m_undocked : nullptr; }
    // Into the MDI area at rect (the MDI client's coordinates).
    BOOL DockToMdiAt(const RECT& rect);

    BOOL IsFloating() override { return m_docked ? FALSE : m_floating; }
    BOOL CanFloat() override { return TRUE; }
    BOOL CanDock() override { return TRUE; }
    BOOL IsLockable() override;
    void Float(const RECT* rect) override;
    void Dock(const GUID* site, int how) override;
    void GetWindowPlacement(WINDOWPLACEMENT* out) override;
    void SetWindowPlacement(const WINDOWPLACEMENT* wp) override;
    void CloseFrame() override;
    // Applies the stored placement, brought to (0, 0) when no monitor shows it.
    void RestorePosition() override;
    void ActivateFrame() override {}
    BOOL LoadState(CFile* file) override;
    void SetLocked(int lock) override;

    BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                   CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnUpdateFrameTitle(BOOL bAddToTitle) override;
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
    // A pending dock (the floating flag cleared) docks at the next move; a docked frame that goes
    // tells the main window.
    void OnWindowPosChanged(WINDOWPOS* pos);
    // A caption drag let go over the project's track window's dock area docks the view there.
    LRESULT OnExitSizeMove(WPARAM, LPARAM);
    void OnDestroy();
    // The focus's comings and goings told to the track window (docked) or the main window.
    void OnSetFocus(CWnd* pOldWnd);
    void OnKillFocus(CWnd* pNewWnd);
    // The caption's lock button (for lockable views while floating).
    LRESULT OnNcHitTest(CPoint point);
    void OnNcPaint();
    BOOL OnNcActivate(BOOL bActive);
    void OnNcLButtonDown(UINT nHitTest, CPoint point);
    LRESULT OnNcLButtonUpMessage(WPARAM wParam, LPARAM lParam);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    CLockViewButton& LockButton() { return m_lockButton; }

    // Moves the view into the factory's frame for `host` (the MDI host for docking): new frame
    // first, this one last. FALSE when nothing moved.
    BOOL MoveViewToHost(CBaseAppViewFactory* factory, const RECT* rect, const GUID* host);

    // The view this frame holds; null.
    CBaseAppView* GetAppView();

protected:
    using CFrameWnd::ActivateFrame;
    using CFrameWnd::GetWindowPlacement;
    DECLARE_MESSAGE_MAP()

private:
    BOOL HasLockButton() { return IsLockable() && !m_docked; }
    // Ends a press of the lock button; over it, the lock state turns over.
    void EndLockPress(BOOL over);

    BOOL m_docked = FALSE;
    BOOL m_canDockIntoHost;
    CLockViewButton m_lockButton{this, 3};
    BOOL m_capturing = FALSE;
    WINDOWPLACEMENT m_undocked{};
    BOOL m_hasUndocked = FALSE;
};

// A rectangle (screen coordinates) in the MDI client's coordinates when a 6 by 6 square around its
// top-left or top-right corner lies inside the client; else moved to (10, 10) keeping its size.
// Unchanged when the main window has no MDI client.
RECT ClampRectToMDIClient(const RECT& rect);

// Posts or sends the views-changed message to the main window.
UINT ViewsChangedMessage();
// A docked frame took the focus: to its track window.
UINT FocusBusTabMessage();
// The focus moved: the track windows' pane focus frames are redrawn.
UINT SplitFocusMessage();

// Where a view that opens in an MDI child or a floating frame last stood in each kind, as its
// saved state carries them.
struct FramePlacements {
    WINDOWPLACEMENT mdi{}, floating{};
    // The placement of the kind of frame `view` is in, taken from that frame now; TRUE when it
    // is a floating frame that floats.
    BOOL Remember(CWnd* view);
    // The placement kept for the kind of frame `view` is in.
    const WINDOWPLACEMENT& ForFrameOf(CWnd* view) const;
    // A placement with a rectangle to give a frame.
    static BOOL IsSet(const WINDOWPLACEMENT& wp);
};

// The placement of the frame of view (a window of it) taken now into docked or undocked, by
// whether that frame is a floating frame in the dock; TRUE when it is.
BOOL RememberDockPlacement(CWnd* view, CBaseAppFrame* host, WINDOWPLACEMENT* undocked, WINDOWPLACEMENT* docked);
