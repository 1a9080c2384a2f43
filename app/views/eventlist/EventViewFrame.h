// The event list's frames (an MDI child and a floating frame), the column header bar above the
// rows, and the factory that opens lists under the view command 32801.
#pragma once

#include "app/FloatingFrame.h"
#include "app/views/ViewFrameBar.h"
#include "platform/mfc/ControlBar.h"
#include "ui/framework/bars/FlatBar.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/ChildFrame.h"

class CEventView;

// The column titles, scrolled sideways with the list; one list line and two pixels high.
class CEventViewHeader : public CControlBar {
public:
    explicit CEventViewHeader(CEventView* view) : m_view(view) { m_bAutoDelete = TRUE; }
    BOOL Create(CWnd* parent, UINT id);
    void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}
    CSize CalcDynamicLayout(int nLength, DWORD dwMode) override;
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    // Cell c's box in the header's client pixels.
    RECT GetCellRect(int column, int clientRight) const;

protected:
    DECLARE_MESSAGE_MAP()

private:
    CEventView* m_view;
};

// What both frames carry around the list: the bar with its track menu, and the list's keys.
class CEventViewBars : public CViewFrameBar {
public:
    static constexpr UINT kToolbar = 563, kAccelerators = 509, kTracksMenu = 615, kPickTracks = 33217;

    CEventViewBars() : CViewFrameBar(kAccelerators, kTracksMenu, kPickTracks) {}
    // The bar and the column header made over the frame's list; FALSE when either cannot be.
    BOOL Create(CFrameWnd* frame);
};

// What both frames offer the list.
class CEventViewFrameHost {
public:
    virtual void InvalidateHeader() = 0;
    CEventViewBars& Bars() { return m_bars; }

protected:
    ~CEventViewFrameHost() = default;
    CEventViewBars m_bars;
};

class CEventViewMDIFrame : public CChildFrame, public CEventViewFrameHost {
    DECLARE_DYNCREATE(CEventViewMDIFrame)
public:
    CEventViewMDIFrame();
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;
    void RehostView(const RECT* at, BOOL dock) override;
    BOOL IsLockable() override { return TRUE; }
    void InvalidateHeader() override;
    BOOL OnEraseBkgnd(CDC* pDC);
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    DECLARE_MESSAGE_MAP()
};

class CEventViewFloatingFrame : public CFloatingFrame, public CEventViewFrameHost {
    DECLARE_DYNCREATE(CEventViewFloatingFrame)
public:
    CEventViewFloatingFrame();
    BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* context) override;
    BOOL IsLockable() override { return TRUE; }
    void InvalidateHeader() override;
    BOOL OnEraseBkgnd(CDC* pDC);
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    DECLARE_MESSAGE_MAP()
};

class CEventViewFactory : public CAppViewFactory {
public:
    static int GetViewKey() { return 32801; }
    void GetViewType(GUID* out) override;
    CRuntimeClass* GetFrameClass(const GUID* host) override;
    CRuntimeClass* GetViewClass() override;
    void GetDefaultHost(GUID* out) override;
    UINT GetResourceId() override { return 410; }
    UINT GetNameStringId() override { return 18009; }
    UINT GetAltResourceId() override { return 509; }
    BOOL IsSingleInstance() override { return FALSE; }
};

CEventViewFactory& EventViewFactory();
