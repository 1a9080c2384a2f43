/*
 * Gives the view-opening code its view of the main MDI frame's windows and supplies the rectangles
 * a docking frame falls back on. Searches go through ViewsInStackingOrder, so when several views
 * fit, the top-most MDI child wins. Both classes accept a null main frame and test it before use.
 * What they carry between calls is the freeze flag and the cascade position.
 */
#include "app/ViewHostServices.h"

#include <algorithm>

#include "app/FloatingFrame.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/View.h"
#include "platform/user/Window.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/ChildFrame.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

CDocument* HostViewDocument(CBaseAppView* view) {
    CWnd* wnd = AppViewWnd(view);
    // The view's window is either an MFC view itself or a frame, in which case the frame's active
    // view supplies the document.
    auto* main = dynamic_cast<CView*>(wnd);
    if (!main)
        if (auto* frame = dynamic_cast<CFrameWnd*>(wnd)) main = frame->GetActiveView();
    return main ? main->GetDocument() : nullptr;
}

}  // namespace

std::vector<CBaseAppView*> ViewsInStackingOrder(CMDIFrameWnd* main) {
    std::vector<CBaseAppView*> out;
    // GW_CHILD yields the top-most child and GW_HWNDNEXT steps down from it. With live views A, B,
    // C, where B's child frame lies above A's and C floats, the result is B, A, C.
    if (main && main->m_hWndMDIClient)
        for (HWND w = GetWindow(main->m_hWndMDIClient, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
            for (CBaseAppView* view : g_appViews)
                if (GetViewChildFrame(view) && GetViewChildFrame(view)->GetSafeHwnd() == w &&
                    std::find(out.begin(), out.end(), view) == out.end())
                    out.push_back(view);
    // Without a main frame the first pass adds nothing, and this one returns the whole live set.
    for (CBaseAppView* view : g_appViews)
        if (std::find(out.begin(), out.end(), view) == out.end()) out.push_back(view);
    return out;
}

CBaseAppView* CAppViewOpeningHost::CreateView(CBaseAppViewFactory* factory, CBaseDocument* doc) {
    return CreateFactoryView(factory, doc, nullptr);
}

CBaseAppView* CAppViewOpeningHost::FindUnlockedView(CBaseDocument* doc, int key) {
    if (!doc) return nullptr;
    for (CBaseAppView* view : ViewsInStackingOrder(m_main)) {
        CBaseAppFrame* frame = view->GetHostFrame();
        if (view->GetViewKey() == key && frame && !frame->GetLockState() && HostViewDocument(view) == doc->GetDocument())
            return view;
    }
    return nullptr;
}

CBaseAppView* CAppViewOpeningHost::FindOtherViewOfType(CBaseAppViewFactory* factory, CBaseAppView* except) {
    for (CBaseAppView* view : ViewsInStackingOrder(m_main))
        if (view != except && view->GetFactory() == factory) return view;
    return nullptr;
}

BOOL CAppViewOpeningHost::IsActiveChildMaximized() {
    BOOL maximized = FALSE;
    // MDIGetActive fills the flag while returning the child, so both must hold.
    return m_main && m_main->MDIGetActive(&maximized) && maximized;
}

void CAppViewOpeningHost::ShowView(CBaseAppView* view, int how) { ShowAppView(view, how); }

BOOL CAppViewOpeningHost::IsDockedFloatingFrame(CBaseAppFrame* frame) {
    auto* floating = dynamic_cast<CFloatingFrame*>(frame);
    return floating && floating->IsDocked();
}

void CAppViewOpeningHost::PostViewsChanged(int key) {
    // Posted, not sent: the handler runs later from the message loop.
    if (m_main && m_main->GetSafeHwnd()) m_main->PostMessage(ViewsChangedMessage(), 0, LPARAM(key));
}

void CAppViewOpeningHost::FreezeDrawing(BOOL freeze) {
    // The flag holds what LockWindowUpdate returned, so a refused lock is never released here.
    // Freezes are not counted: one unfreeze ends any number of them.
    if (freeze && !m_frozen && m_main && m_main->GetSafeHwnd()) {
        m_frozen = LockWindowUpdate(m_main->GetSafeHwnd());
    } else if (!freeze && m_frozen) {
        LockWindowUpdate(nullptr);
        m_frozen = FALSE;
    }
}

BOOL CAppDockingPlaces::IsRegisteredDockSite(const GUID& site) { return site == kMdiHostSiteId; }

RECT CAppDockingPlaces::GetDefaultFloatingRect() {
    if (!m_main || !m_main->m_hWndMDIClient) return DefaultFloatingRect(&m_cascade, nullptr, 0);
    RECT client;
    ::GetWindowRect(m_main->m_hWndMDIClient, &client);
    // The counter goes in by address, so it persists from one call to the next.
    return DefaultFloatingRect(&m_cascade, &client, GetSystemMetrics(SM_CYCAPTION));
}

std::vector<RECT> CAppDockingPlaces::GetWorkAreas() {
    std::vector<RECT> areas;
    MONITORINFO info{};
    // GetMonitorInfoW fails unless cbSize is set beforehand.
    info.cbSize = sizeof info;
    // Just the primary monitor is reported; the list stays empty if the query fails.
    if (HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY))
        if (GetMonitorInfoW(primary, &info)) areas.push_back(info.rcWork);
    return areas;
}
