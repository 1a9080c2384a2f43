// The MDI child frame of every MDI-hosted view: float, dock and lock items in its system menu,
// and moving its view into a frame of another host.
#pragma once

#include "platform/mfc/MdiFrame.h"
#include "platform/win/Registry.h"
#include "ui/framework/views/BaseAppFrame.h"

class CBaseAppView;
class CBaseAppViewFactory;
class CView;

// System-menu items of the child frames.
constexpr UINT kSysFloatView = 464;
constexpr UINT kSysDockView = 432;
constexpr UINT kSysLockView = 480;

// The application view of a window: itself, its parent, its parent frame, or the first direct
// child that is one; null.
CBaseAppView* AppViewFromWnd(CWnd* wnd);
// A frame holding an application view takes the small icon of its factory's resource id and the
// factory's second resource id as its help id.
void ApplyViewFrameResources(CFrameWnd* frame);

class CChildFrame : public CMDIChildWnd, public CBaseAppMDIFrame {
    DECLARE_DYNAMIC(CChildFrame)
public:
    CChildFrame(BOOL canFloat, BOOL canDock);

    BOOL CanFloat() override { return m_canFloat; }
    BOOL CanDock() override { return m_canDock; }
    void GetWindowPlacement(WINDOWPLACEMENT* out) override;
    void CloseFrame() override;
    void ActivateFrame() override;
    void SetLocked(int lock) override;
    BOOL LoadState(CFile* file) override;

    BOOL LoadFrame(UINT nIDResource, DWORD dwDefaultStyle = WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                   CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr) override;
    void OnSysCommand(UINT nID, LPARAM lParam);
    // With FWS_ADDTOTITLE the frame's text is its view's title, made from the document's.
    void OnUpdateFrameTitle(BOOL bAddToTitle) override;

    // Per-view frames that can float override this and call MoveViewToHost.
    virtual void RehostView(const RECT* at, BOOL dock);
    // Makes and shows the factory's frame for `host` with a new view of the document first, and
    // only then closes this frame, so a frame that cannot be made keeps the view where it was.
    // The new view gets the old one's state; it also becomes the type's default (when appKey is
    // given). FALSE when nothing moved.
    BOOL MoveViewToHost(CBaseAppViewFactory* factory, const RECT* at, const GUID* host, BOOL dock, HKEY appKey);

protected:
    using CMDIChildWnd::ActivateFrame;
    using CMDIChildWnd::GetWindowPlacement;
    DECLARE_MESSAGE_MAP()

private:
    BOOL m_canFloat;
    BOOL m_canDock;
};
