// The main frame's share in docking views into the track windows: the views-changed notice
// brings the docked views' tabs up to date, and the docking switch docks or gives back the views
// of every open project.
#include <vector>

#include "app/MainFrame.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/FenwirthDocTemplate.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "platform/mfc/CmdTarget.h"

namespace {

// The track windows of the open projects, in document order.
std::vector<CTrackViewFrame*> OpenTrackWindows() {
    std::vector<CTrackViewFrame*> out;
    CFenwirthDocTemplate* docs = GetProjectDocTemplate();
    for (POSITION pos = docs ? docs->GetFirstDocPosition() : nullptr; pos;)
        if (CTrackViewFrame* frame = CTrackViewFrame::FromDocument(docs->GetNextDoc(pos))) out.push_back(frame);
    return out;
}

}  // namespace

// wParam: a docked frame to show (or 0); lParam: 0 a view went, 1 a view docked, else the view
// type whose docked view was asked for.
LRESULT CMainFrame::OnViewsChanged(WPARAM wParam, LPARAM lParam) {
    // Once closing is accepted the views are going; nothing is brought forward any more.
    if (m_closing) return 0;
    CTrackViewFrame* active = CTrackViewFrame::FromDocument(GetActiveProjectDoc());
    if (!wParam && lParam < 2) {
        // A docked view may be another project's than the active one's: every window looks.
        for (CTrackViewFrame* frame : OpenTrackWindows()) frame->RebuildDockTabs(lParam != 0, FALSE);
        if (lParam && active && MDIGetActive() != active) MDIActivate(active);
        return 1;
    }
    CWnd* frame = wParam ? CWnd::FromHandlePermanent(reinterpret_cast<HWND>(wParam)) : nullptr;
    for (CTrackViewFrame* track : OpenTrackWindows()) {
        const BOOL found = wParam ? track->SelectDockTabOfFrame(frame) : track->SelectDockTabOfView(int(lParam));
        if (found) break;
    }
    return 1;
}

LRESULT CMainFrame::OnSplitFocus(WPARAM, LPARAM) {
    if (CTrackViewFrame* active = m_closing ? nullptr : CTrackViewFrame::FromDocument(GetActiveProjectDoc()))
        active->OnSplitFocus(0, 0);
    return 0;
}

LRESULT CMainFrame::OnPostLoad(WPARAM, LPARAM) {
    if (m_closing) return 0;
    for (CTrackViewFrame* frame : OpenTrackWindows()) frame->DockPendingViews();
    return 0;
}

void CMainFrame::OnDockingSwitch() {
    const std::vector<CTrackViewFrame*> frames = OpenTrackWindows();
    BOOL anyDocked = FALSE;
    for (CTrackViewFrame* frame : frames) anyDocked |= frame->GetDockTabCount() >= 2;
    BOOL maximised = FALSE;
    CMDIChildWnd* child = MDIGetActive(&maximised);
    for (CTrackViewFrame* frame : frames) {
        if (anyDocked) frame->UndockAllViews();
        else frame->DockAllViews();
    }
    // Views coming back as MDI windows must not leave the maximised window restored.
    if (maximised && child && ::IsWindow(child->GetSafeHwnd())) MDIMaximize(child);
}

void CMainFrame::OnUpdateDockingSwitch(CCmdUI* ui) {
    BOOL anyDocked = FALSE;
    for (CTrackViewFrame* frame : OpenTrackWindows()) anyDocked |= frame->GetDockTabCount() >= 2;
    ui->Enable(TRUE);
    ui->SetCheck(anyDocked ? 1 : 0);
}
