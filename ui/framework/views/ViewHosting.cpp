/*
 * Puts application views into real MFC frames, finds and shows those frames, and closes them
 * again. CFrameworkLayoutHost passes the layout reader's requests on to the free functions: a view
 * is built through the document's template, then shown, given its position and recorded. Functions
 * that act on a window start from the view's CWnd face and look upward for an MDI child or another
 * frame. The template's frame and view classes and the g_appViews set are shared state, so the
 * order of steps around them matters.
 */
#include "ui/framework/views/ViewHosting.h"

#include "platform/gdi/Gdi.h"
#include "platform/mfc/DocTemplate.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/BaseAppFrame.h"
#include "ui/framework/views/BaseDocument.h"
#include "ui/framework/views/ChildFrame.h"

CWnd* AppViewWnd(CBaseAppView* view) { return dynamic_cast<CWnd*>(view); }

// Starts at the view's own window, so a view that is itself the child frame is found at once; a
// null view gives null.
CMDIChildWnd* GetViewChildFrame(CBaseAppView* view) {
    for (CWnd* w = AppViewWnd(view); w; w = w->GetParent()) {
        if (auto* child = dynamic_cast<CMDIChildWnd*>(w)) return child;
        if (dynamic_cast<CMDIFrameWnd*>(w)) return nullptr;
    }
    return nullptr;
}

void RestoreWindowPlacement(CBaseAppView* view, BOOL apply, const WINDOWPLACEMENT* wp) {
    if (!apply || !wp) return;
    WINDOWPLACEMENT p = *wp;
    // Kept while the view lay hidden (docked behind another tab): opened, it is seen.
    if (p.showCmd == SW_HIDE) p.showCmd = SW_SHOWNORMAL;
    RECT& n = p.rcNormalPosition;
    const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    // The virtual screen can start below zero: with vx -1920 and a width of 3840 the right edge is
    // 1920.
    const RECT screen{vx, vy, vx + GetSystemMetrics(SM_CXVIRTUALSCREEN), vy + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    RECT meet;
    if (CMDIChildWnd* child = GetViewChildFrame(view)) {
        RECT client{};
        if (CWnd* mdiClient = child->GetParent()) mdiClient->GetClientRect(&client);
        // Missing either area is enough for the move. With a client area of 1200 by 800,
        // {2000,100,2400,400} misses it and becomes {0,0,400,300}; a rectangle that overlaps both
        // areas by a corner stays.
        if (!IntersectRect(&meet, &n, &screen) || !IntersectRect(&meet, &n, &client))
            OffsetRect(&n, -n.left, -n.top);
        child->SetWindowPlacement(&p);
        return;
    }
    // A view that is its own frame places itself: the frame above an owned window is its
    // owner's, the main window, which a view's placement must never move or hide.
    CWnd* wnd = AppViewWnd(view);
    CWnd* frame = !wnd ? nullptr : wnd->IsFrameWnd() ? wnd : wnd->GetParentFrame();
    if (!frame || frame == AfxGetMainWnd()) return;
    if (!IntersectRect(&meet, &n, &screen)) OffsetRect(&n, -n.left, -n.top);
    frame->SetWindowPlacement(&p);
}

CBaseAppView* ActivateExistingView(CBaseAppView* view) {
    if (CMDIChildWnd* child = GetViewChildFrame(view)) {
        if (child->IsIconic())
            child->MDIRestore();
        else
            child->MDIActivate();
    }
    return view;
}

void ShowAppView(CBaseAppView* view, int how) {
    CWnd* main = AfxGetMainWnd();
    CMDIChildWnd* child = GetViewChildFrame(view);
    if (child && dynamic_cast<CMDIFrameWnd*>(main)) {
        switch (how) {
        case 1:
            child->MDIRestore();
            child->MDIActivate();
            break;
        case 2:
            child->ShowWindow(SW_SHOWMINIMIZED);
            child->MDIActivate();
            break;
        case 3:
            child->MDIRestore();
            child->MDIMaximize();
            break;
        default:
            child->MDIActivate();
        }
        return;
    }
    CWnd* wnd = AppViewWnd(view);
    CWnd* frame = wnd ? (dynamic_cast<CFrameWnd*>(wnd) ? wnd : wnd->GetParentFrame()) : nullptr;
    // 1, 2 and 3 equal SW_SHOWNORMAL, SW_SHOWMINIMIZED and SW_SHOWMAXIMIZED, so they pass straight
    // through; other values become SW_SHOW.
    if (frame) frame->ShowWindow(how >= 1 && how <= 3 ? how : SW_SHOW);
}

CBaseAppView* CreateFactoryView(CBaseAppViewFactory* factory, CBaseDocument* doc, const GUID* host) {
    if (!factory || !doc) return nullptr;
    CBaseAppView* existing = nullptr;
    if (factory->IsSingleInstance() && factory->LookupInstance(doc, &existing)) return ActivateExistingView(existing);
    CBaseDocTemplate* tpl = doc->GetDocTemplate();
    CDocument* document = doc->GetDocument();
    CRuntimeClass* frameClass = factory->GetFrameClass(host);
    // Tested before the swap, so a failure here leaves the template as it was.
    if (!tpl || !document || !frameClass) return nullptr;
    CRuntimeClass *oldFrame = nullptr, *oldView = nullptr;
    // The template is borrowed: its own classes go back below whether or not a frame was made. A
    // return added in between would leave it making this factory's frames.
    tpl->SwapFrameAndViewClass(frameClass, factory->GetViewClass(), &oldFrame, &oldView);
    CFrameWnd* frame = tpl->CreateNewFrame(document, nullptr);
    if (frame) {
        // Taken now because a frame destroyed during its initial update also deletes its C++
        // object; the handle can still be tested then, the pointer cannot be used.
        HWND hwnd = frame->GetSafeHwnd();
        tpl->InitialUpdateFrame(frame, document, FALSE);
        // Made hidden, the frame gave its views no initial update; they get it now, before they
        // are shown or handed a saved state.
        if (::IsWindow(hwnd)) frame->SendMessageToDescendants(WM_INITIALUPDATE, 0, 0, TRUE, TRUE);
        if (!::IsWindow(hwnd)) frame = nullptr;
    }
    tpl->SwapFrameAndViewClass(oldFrame, oldView, &oldFrame, &oldView);
    if (!frame) return nullptr;
    CWnd* face = frame->GetActiveView() ? static_cast<CWnd*>(frame->GetActiveView()) : frame;
    CBaseAppView* view = AppViewFromWnd(face);
    // The frame announces itself to its view.
    if (view && !view->GetHostFrame())
        if (auto* hostFrame = dynamic_cast<CBaseAppFrame*>(frame)) view->SetHostFrame(hostFrame);
    return view;
}

RECT BringOntoMonitor(const RECT& rect) {
    // A rectangle that touches a monitor, even in part, comes back unchanged.
    if (MonitorFromRect(&rect, MONITOR_DEFAULTTONULL)) return rect;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR nearest = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
    if (!nearest || !GetMonitorInfoW(nearest, &info)) return rect;
    return BringOnScreen(rect, {info.rcWork});
}

void CFrameworkLayoutHost::SetCurrentTrackIndex(LONG index) {
    m_doc->SetCurrentTrack(m_doc->TrackIndexToId(index), FALSE);
}

CBaseAppView* CFrameworkLayoutHost::CreateView(CBaseAppViewFactory* factory, const GUID* host) {
    return CreateFactoryView(factory, m_doc, host);
}

void CFrameworkLayoutHost::DiscardView(CBaseAppView* view) {
    CWnd* wnd = AppViewWnd(view);
    CWnd* frame = wnd ? (dynamic_cast<CFrameWnd*>(wnd) ? wnd : wnd->GetParentFrame()) : nullptr;
    if (frame) frame->DestroyWindow();
}

void CFrameworkLayoutHost::ShowRestoredView(CBaseAppView* view) {
    // 0 takes the plain activation branch, which leaves the size to the frame's own
    // RestorePosition on the next line.
    ShowAppView(view, 0);
    if (CBaseAppFrame* frame = view->GetHostFrame()) frame->RestorePosition();
    if (CMDIChildWnd* child = GetViewChildFrame(view)) m_doc->RecordRestoredFrame(child);
}

void CloseViewsForLayout(CBaseDocument* doc) {
    if (!doc) return;
    CDocument* document = doc->GetDocument();
    for (size_t i = g_appViews.size(); i-- > 0;) {
        // Closing one frame can take several views out of the set. If closing index 4 of 5 leaves
        // two views, 3 and 2 are passed over and the walk goes on at 1.
        if (i >= g_appViews.size()) continue;
        CBaseAppView* view = g_appViews[i];
        if (!view->CanCloseForLayout()) continue;
        CWnd* wnd = AppViewWnd(view);
        auto* main = dynamic_cast<CView*>(wnd);
        if (!main && wnd) {
            // A composite frame: its first view decides.
            if (auto* frame = dynamic_cast<CFrameWnd*>(wnd)) main = frame->GetActiveView();
        }
        if (!main || main->GetDocument() != document) continue;
        if (CBaseAppFrame* frame = view->GetHostFrame()) frame->CloseFrame();
    }
}
