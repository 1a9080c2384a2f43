// The overview window: the project's clips in miniature (the navigator view) in a window of its
// own, an MDI child or a floating frame. The frame logic (COverviewViewFrame) is a mix-in of both
// frame classes: it keeps the window's placements, the view's scale and row mode in the layouts,
// sends the track commands of its menu to the project's track window, and moves the view between
// hosts. One per project.
#pragma once

#include "app/FloatingFrame.h"
#include "platform/mfc/String.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CBaseDocument;
class CCmdUI;
class CFenwirthDoc;
class CFrameWnd;
class CMiniClipsView;
class CTrackViewFrame;

class COverviewViewFrame : public CAppView {
public:
    static constexpr int kViewCommand = 33278;
    static constexpr DWORD kRecordBytes = 108;
    static constexpr UINT kFirstScale = 33942, kLastScale = 33947, kFirstMode = 33990, kLastMode = 33992;

    explicit COverviewViewFrame(CFrameWnd* owner);
    COverviewViewFrame(const COverviewViewFrame&) = delete;
    COverviewViewFrame& operator=(const COverviewViewFrame&) = delete;

    CMiniClipsView* GetOverview() const { return m_view; }
    CFenwirthDoc* GetProjectDocument() const;
    // The project's track window, or null while it has none.
    CTrackViewFrame* GetTrackViewFrame() const;

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return kViewCommand; }
    void GetViewTitle(CString& title) override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;

    // The pane the framework made, taken as the overview; FALSE when it is not one.
    BOOL TakeClient();
    // The frame's commands: the track commands go to the track window, the scales and row modes to
    // the view. TRUE when handled.
    BOOL RouteCommand(UINT id, int code, void* extra);
    // Where the frame was last placed while not docked (zero until a save or load).
    static RECT RememberedUndockedRect();

protected:
    void OnCreated();
    void OnDestroying();
    CFrameWnd* m_owner;
    CMiniClipsView* m_view = nullptr;

private:
    CBaseDocument* GetBaseDocument() const;
    void UpdateCommand(UINT id, CCmdUI* ui);
    void RestorePlacement(const WINDOWPLACEMENT& wp);
};

class COverviewMDIFrame : public CChildFrame, public COverviewViewFrame {
    DECLARE_DYNCREATE(COverviewMDIFrame)
public:
    COverviewMDIFrame();
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
    void OnUpdateFrameTitle(BOOL addToTitle) override;
    void RehostView(const RECT* at, BOOL dock) override;
    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();

protected:
    DECLARE_MESSAGE_MAP()
};

class COverviewFloatingFrame : public CFloatingFrame, public COverviewViewFrame {
    DECLARE_DYNCREATE(COverviewFloatingFrame)
public:
    COverviewFloatingFrame();
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;
    BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override;
    void OnUpdateFrameTitle(BOOL addToTitle) override;
    // Into the MDI area at the window's place; a docked frame takes the place it had undocked.
    void Dock(const GUID* site, int how) override;
    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();

protected:
    DECLARE_MESSAGE_MAP()
};

class COverviewViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return COverviewViewFrame::kViewCommand; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    UINT GetFloatingResourceId() override { return 2270; }
    void GetDefaultHost(GUID* out) override;
    UINT GetResourceId() override { return 2270; }
    UINT GetNameStringId() override { return 17672; }
    UINT GetAltResourceId() override { return 996; }
    BOOL IsSingleInstance() override { return TRUE; }
    // Its own blocks and the one-placement blocks of older layouts, whatever their size.
    BOOL SupportsStateBlock(const GUID* type, DWORD size) override;
};

COverviewViewFactory& OverviewViewFactory();
