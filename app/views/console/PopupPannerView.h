// The floating surround panner as a view of its own: one per project, in a small tool window of
// fixed size that never docks. Strips open it (OpenPopupPannerFor) and retarget it; its keys
// step through the pannable outputs and strips. Its placement travels in window layouts.
#pragma once

#include <memory>

#include "app/FloatingFrame.h"
#include "platform/mfc/View.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"

class CFenwirthDoc;
class CPopupPannerPolarWnd;

class CPopupPannerView : public CView, public CAppView {
    DECLARE_DYNCREATE(CPopupPannerView)
public:
    static constexpr int kViewCommand = 33012;
    CPopupPannerView();
    ~CPopupPannerView() override;

    void OnInitialUpdate() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* object) override;
    void OnDraw(CDC*) override {}
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;

    CBaseAppViewFactory* GetFactory() override;
    int GetViewCommandId() override { return kViewCommand; }
    void GetViewTitle(CString& title) override;
    BOOL LoadState(CFile* file, const GUID* blockType, DWORD size, int mode) override;
    BOOL SaveState(CFile* file, int mode) override;

    // What strips call: the panner pans that output of that strip from now on.
    void SetTarget(LONG strip, LONG stream);
    CPopupPannerPolarWnd* GetPanner() const { return m_panner.get(); }
    CFenwirthDoc* GetProjectDocument() const;

    int OnCreate(LPCREATESTRUCT lpcs);
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* dc);

protected:
    DECLARE_MESSAGE_MAP()

private:
    std::unique_ptr<CPopupPannerPolarWnd> m_panner;
};

class CPopupPannerViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return CPopupPannerView::kViewCommand; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    UINT GetFloatingResourceId() override { return 439; }
    void GetDefaultHost(GUID* out) override;
    UINT GetResourceId() override { return 439; }
    UINT GetNameStringId() override { return 18198; }
    UINT GetAltResourceId() override { return 440; }
};

CPopupPannerViewFactory& PopupPannerViewFactory();

class CPopupPannerFloatingFrame : public CFloatingFrame {
    DECLARE_DYNCREATE(CPopupPannerFloatingFrame)
public:
    CPopupPannerFloatingFrame();
    BOOL CanDock() override { return FALSE; }
    void OnGetMinMaxInfo(MINMAXINFO* info);
    // The panner's keys first (table 179), then the frame's own handling.
    BOOL PreTranslateMessage(MSG* msg) override;
    // The frame's outer size around the panner's fixed client area.
    static SIZE OuterSize();

protected:
    DECLARE_MESSAGE_MAP()

private:
    HACCEL m_accel = nullptr;
};

// Opens (or brings up) the document's panner and points it at that output of that strip (stream
// -1: the main output). FALSE when no panner could be opened.
BOOL OpenPopupPannerFor(CFenwirthDoc* doc, LONG strip, LONG stream);
