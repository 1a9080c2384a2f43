// The remote-control view: one line for each of the project's remote-control assignments, the
// parameter it moves and the MIDI message that moves it. The list is read again whenever the
// project's views are told of a change and when the view is activated, so an assignment made or
// removed from a control's menu shows at once. One per project, in an MDI child; a project saved
// with it showing opens it again.
#pragma once

#include "platform/mfc/Controls.h"
#include "platform/mfc/String.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CDocument;
class CMidiInConnection;
class CSeq;

// The line the view shows for an assignment of the project; empty for a connection of another
// kind.
CString DescribeRemoteAssignment(CSeq* project, CMidiInConnection* connection);

class CRemoteControlView : public CView, public CAppView {
    DECLARE_DYNCREATE(CRemoteControlView)
public:
    CRemoteControlView();

    void OnDraw(CDC*) override {}
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnActivateView(BOOL activate, CView* activated, CView* deactivated) override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return 65000; }
    void GetViewTitle(CString& title) override;
    void RefreshContents() override { Fill(); }
    // Only where its frame stands: a project saved with the view showing opens it again.
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;

    CSeq* GetProject() const;
    // The assignments into the list, the selected line kept where it still is.
    void Fill();

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT nType, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnSetFocus(CWnd* old);

protected:
    DECLARE_MESSAGE_MAP()

private:
    CListBox m_list;
    int m_charWidth = 8, m_charHeight = 16;
};

// Every open remote-control view of the document reads its list again.
void RefreshRemoteControlViews(CDocument* document);

class CRemoteControlViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return 65000; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetResourceId() override { return 65002; }
    UINT GetNameStringId() override { return 65004; }
    UINT GetAltResourceId() override { return 65003; }
};

CRemoteControlViewFactory& RemoteControlViewFactory();

class CRemoteControlFrame : public CChildFrame {
    DECLARE_DYNCREATE(CRemoteControlFrame)
public:
    CRemoteControlFrame();
};
