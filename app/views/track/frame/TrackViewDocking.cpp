// Views docked into the track window's bus row: each docked frame becomes a child of the pane
// splitter and gets a tab in the strip under the bus data pane; while its tab is selected it
// covers that pane. Tab 0 is the bus data pane itself.
#include <algorithm>
#include <cstring>

#include "app/FloatingFrame.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/track/frame/DockTabStrip.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/BusDataPane.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/panes/TrackView.h"
#include "ui/framework/ChkBit.h"
#include "ui/framework/views/LayoutFormat.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/mfc/Document.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Menu.h"
#include "platform/user/Message.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/ChildFrame.h"

namespace {

constexpr UINT kBusTabText = 27736;
// The bus data pane's maximise button, last of the window's embedded buttons.
constexpr int kBusDataMaximiseButton = 7;
constexpr UINT kMediaBrowserTabText = 17376;

// Null when w is null or some other kind of frame. Callers here count on that and pass a lookup
// result straight in, so one null test covers both an unknown tab and a window that isn't a
// floating frame.
CFloatingFrame* AsFloating(CWnd* w) { return dynamic_cast<CFloatingFrame*>(w); }

// Gives the frame a view sits in. One frame can hold several views, so walking the document's
// views may yield the same frame more than once; the callers that collect frames filter out
// repeats themselves.
CWnd* FrameOfView(CView* view) { return view ? view->GetParentFrame() : nullptr; }

// The frame's active view's application view.
CBaseAppView* AppViewOfFrame(CWnd* frame) {
    // A frame window may be asked through its active view or directly: without an active view, or
    // when the window isn't a CFrameWnd at all, the window itself goes to AppViewFromWnd. A null
    // frame passes through as null.
    auto* f = dynamic_cast<CFrameWnd*>(frame);
    CWnd* face = f && f->GetActiveView() ? static_cast<CWnd*>(f->GetActiveView()) : frame;
    return AppViewFromWnd(face);
}

// The literal stands in when the string resource can't be loaded, so tab 0 is not left blank.
CString BusTabText() {
    CString text;
    if (!text.LoadString(kBusTabText)) text = u"Buses";
    return text;
}

}  // namespace

// Finds the track window through the document's own view list: the first view whose parent frame
// is a CTrackViewFrame decides. Returns null for a null document or one without a track window.
CTrackViewFrame* CTrackViewFrame::FromDocument(CDocument* doc) {
    if (!doc) return nullptr;
    for (POSITION pos = doc->GetFirstViewPosition(); pos;) {
        CView* view = doc->GetNextView(pos);
        if (auto* frame = dynamic_cast<CTrackViewFrame*>(view ? view->GetParentFrame() : nullptr)) return frame;
    }
    return nullptr;
}

// The track view is a pane of the splitter, so its parent is the window that docked frames are put
// into. Null until the panes exist.
CWnd* CTrackViewFrame::GetDockHostWindow() {
    CTrackView* tracks = GetTrackView();
    return tracks ? tracks->GetParent() : nullptr;
}

// Counts tabs, not docked views: with docked views present the bus tab is counted too, so two
// docked views give 3. It is 0 when the strip has no window yet or nothing is docked, because
// RebuildDockTabs adds the bus tab only along with a first docked view.
int CTrackViewFrame::GetDockTabCount() const {
    return m_tabDocked && m_tabDocked->GetSafeHwnd() ? m_tabDocked->GetItemCount() : 0;
}

// Every use of a docked frame goes through this test. Keys run from 1 to the map's size without
// gaps, so tab 0 finds no record and gives null, which callers read as "the bus data pane". A
// record can outlive its window until the next rebuild; IsWindow catches that, and
// FromHandlePermanent accepts only a window that already has a permanent object. The placement is
// written only on success.
CWnd* CTrackViewFrame::LookupDockedView(int tab, WINDOWPLACEMENT* placement) {
    if (tab < 0 || tab > int(m_mapDocked.size())) return nullptr;
    auto it = m_mapDocked.find(tab);
    if (it == m_mapDocked.end() || !it->second.holder || !::IsWindow(it->second.window)) return nullptr;
    CWnd* frame = CWnd::FromHandlePermanent(it->second.window);
    if (!frame) return nullptr;
    if (placement) *placement = it->second.placement;
    return frame;
}

// Null while tab 0 is selected, since the bus data pane has no record in the map.
CView* CTrackViewFrame::GetDockedActiveView() {
    auto* frame = dynamic_cast<CFrameWnd*>(LookupDockedView(m_nDockTab));
    return frame ? frame->GetActiveView() : nullptr;
}

// Hides every docked frame but the one asked for. Tab 0 matches no key, so passing 0 hides them
// all and leaves the bus data pane uncovered. SW_SHOWNA shows the frame without activating it;
// moving the focus is left to OnDockTabChanged.
void CTrackViewFrame::ShowDockedView(int tab) {
    if (tab < 0 || tab > int(m_mapDocked.size())) return;
    for (auto& [key, record] : m_mapDocked) {
        if (!::IsWindow(record.window)) continue;
        if (key != tab) ::ShowWindow(record.window, SW_HIDE);
        else if (!::IsWindowVisible(record.window)) ::ShowWindow(record.window, SW_SHOWNA);
    }
}

// Makes the docked frame a child of the pane splitter. Tab 0 or a stale record finds no floating
// frame, and nothing happens.
void CTrackViewFrame::EmbedDockedView(int tab) {
    if (tab > int(m_mapDocked.size())) return;
    if (CFloatingFrame* floating = AsFloating(LookupDockedView(tab))) floating->EmbedInHost(&m_wndSplitter, 0);
}

void CTrackViewFrame::EmbedAllDockedViews() {
    for (int tab = 1; tab <= int(m_mapDocked.size()); ++tab) EmbedDockedView(tab);
}

// Brings windows in line with the strip's current tab. It compares the new tab with m_nPrevDockTab
// and writes that member last; setting it earlier would make each change look like no change. From
// tab 0 to tab 2, the bus data pane is hidden, frame 2 is embedded and focused, ShowDockedView(2)
// hides the other frames, and 2 is then remembered as previous.
void CTrackViewFrame::OnDockTabChanged() {
    if (!m_bDockingActive || !m_tabDocked) return;
    CMainsDataView* data = GetMainsDataView();
    // An empty strip means nothing is docked, so the bus data pane must be brought back in case a
    // docked view had hidden it.
    if (GetDockTabCount() == 0) {
        m_wndSplitter.SetDockedViewShown(FALSE);
        m_wndSplitter.RecalcLayout();
        if (data && !data->IsWindowVisible()) data->ShowWindow(SW_SHOW);
        return;
    }
    // GetCurSel gives -1 when no tab is selected; that counts as the bus tab.
    const int sel = std::max(0, m_tabDocked->GetCurSel());
    m_wndSplitter.SetDockedViewShown(sel != 0);
    m_nDockTab = sel;
    CWnd* frame = LookupDockedView(sel);
    if (data) {
        // A previous tab of -1, as left by a rebuild or by undocking everything, also lands here.
        // It differs from every real tab, so the selected pane is set up afresh.
        if (sel != m_nPrevDockTab) {
            if (m_nPrevDockTab == 0) data->ShowWindow(SW_HIDE);
            if (sel == 0) {
                data->ShowWindow(SW_SHOW);
                data->SetFocus();
            } else if (frame) {
                EmbedDockedView(sel);
                frame->SetFocus();
            }
        } else if (sel == 0 && !data->IsWindowVisible()) {
            data->ShowWindow(SW_SHOW);
            data->SetFocus();
        }
    }
    // Called even when the tab didn't change, because a rebuild may have brought in frames that
    // are visible but not selected.
    ShowDockedView(sel);
    m_wndSplitter.RecalcLayout();
    m_nPrevDockTab = sel;
}

// The strip's own notification. The window switch comes first, since the choice below reads the
// m_nDockTab it sets.
void CTrackViewFrame::OnDockTabSelChange() {
    OnDockTabChanged();
    if (m_nDockTab == 0) OnActivateBusPane();
    else ActivateMainsDataView();
}

// Returns TRUE only if the bus data pane was the active one already. When it has to be activated
// here the result is FALSE, so FALSE doesn't mean failure. The pane is remembered first, so that a
// later OnSetFocus returns to it.
BOOL CTrackViewFrame::ActivateMainsDataView() {
    if (m_wndSplitter.GetSafeHwnd()) {
        int row = -1, col = -1;
        if (m_wndSplitter.GetActivePane(&row, &col) && row == kRowBuses && col == 1) return TRUE;
        if (CWnd* pane = m_wndSplitter.GetPane(kRowBuses, 1)) {
            RememberFocusPane(kRowBuses, 1);
            m_wndSplitter.SetActivePane(kRowBuses, 1, pane);
        }
    }
    return FALSE;
}

// Selects a tab from code. Setting the strip's selection sends no change notification, so
// OnDockTabChanged is called by hand, after SetCurSel because it reads the selection back from the
// strip.
void CTrackViewFrame::SelectDockTab(int tab) {
    if (!m_bDockingActive || !m_tabDocked || tab < 0 || tab >= GetDockTabCount()) return;
    m_nDockTab = tab;
    m_tabDocked->SetCurSel(tab);
    m_tabDocked->PublishTabs();
    OnDockTabChanged();
}

// Titles come from each view, with the frame's window text as a fallback when the view gives none.
// The loop stops at the shorter of map and strip, as the two can differ in length while tabs are
// being changed.
void CTrackViewFrame::RefreshDockTabTitles() {
    if (!m_tabDocked) return;
    CFenwirthDoc* doc = GetProjectDocument();
    const CString project = doc ? doc->GetTitle() : CString();
    for (int tab = 1; tab <= int(m_mapDocked.size()) && tab < GetDockTabCount(); ++tab) {
        CFloatingFrame* floating = AsFloating(LookupDockedView(tab));
        if (!floating) continue;
        CString label;
        if (CBaseAppView* view = AppViewOfFrame(floating)) {
            label = project;
            view->GetViewTitle(label);
        }
        if (label.IsEmpty()) floating->GetWindowText(label);
        // This one frame class is known by its run-time class name and gets a fixed resource text
        // instead of its own title.
        if (floating->GetRuntimeClass() &&
            std::strcmp(floating->GetRuntimeClass()->m_lpszClassName, "CExplorerViewFloatingFrame") == 0)
            label.LoadString(kMediaBrowserTabText);
        label = DockTabLabel(label, project);
        // Only a label that really changed is written back.
        if (m_tabDocked->GetTabText(tab) != label) m_tabDocked->SetTabText(tab, label);
    }
}

// Discards strip and map and builds both again from the document's view list, so tab numbers
// follow that list and may change with each rebuild. selectLast picks the newest tab and opens a
// hidden bus row; includeFloating also takes embedded frames that still report themselves as
// floating. No tab number held elsewhere should be trusted across this call.
void CTrackViewFrame::RebuildDockTabs(BOOL selectLast, BOOL includeFloating) {
    if (!m_bDockingActive || !m_tabDocked) return;
    m_tabDocked->DeleteAllItems();
    m_mapDocked.clear();
    CDocument* doc = m_stateManager ? dynamic_cast<CDocument*>(m_stateManager->GetDocument()) : nullptr;
    std::vector<CWnd*> met;
    for (POSITION pos = doc ? doc->GetFirstViewPosition() : nullptr; pos;) {
        CWnd* frame = FrameOfView(doc->GetNextView(pos));
        CFloatingFrame* floating = AsFloating(frame);
        if (!floating || !floating->IsEmbedded() || (floating->IsFloating() && !includeFloating)) continue;
        // The bus tab is added just before the first docked view. With nothing docked the strip
        // stays empty, which OnDockTabChanged takes as its sign to restore the plain bus row.
        if (m_tabDocked->GetItemCount() == 0) m_tabDocked->InsertItem(0, BusTabText());
        if (std::find(met.begin(), met.end(), frame) != met.end()) continue;
        met.push_back(frame);
        DockedViewRecord record;
        record.holder = AppViewOfFrame(frame);
        // The placement from before docking is what UndockView goes back to. A frame without one
        // gives its present placement, and length must be set before GetWindowPlacement is called.
        if (const WINDOWPLACEMENT* before = floating->GetUndockedPlacement()) record.placement = *before;
        else {
            record.placement.length = sizeof record.placement;
            floating->GetWindowPlacement(&record.placement);
        }
        record.window = frame->GetSafeHwnd();
        // Numbering by map size keeps the keys at 1, 2, 3 without gaps, which the loops and range
        // checks in these methods depend on. The tab goes in blank and gets its label below, once
        // all records exist.
        const int tab = int(m_mapDocked.size()) + 1;
        m_mapDocked[tab] = record;
        m_tabDocked->InsertItem(tab, u"");
    }
    RefreshDockTabTitles();
    const int docked = int(m_mapDocked.size());
    // While a layout is being restored the last tab isn't forced, so that the saved tab can still
    // win.
    if (selectLast && !m_restoringDockTab) m_nDockTab = GetDockTabCount() - 1;
    // Brings the selection back into range after views have gone: with tab 3 selected and two
    // views left it becomes 2, and with none left it becomes 0. A previous tab that no longer
    // exists becomes -1, which makes OnDockTabChanged treat the selection as new.
    m_nDockTab = std::clamp(m_nDockTab, 0, docked);
    if (m_nPrevDockTab > docked) m_nPrevDockTab = -1;
    if (GetDockTabCount() > 0) m_tabDocked->SetCurSel(m_nDockTab);
    m_tabDocked->PublishTabs();
    if (selectLast && !IsBusRowVisible()) ToggleBusRow();
    // Frames must be children of the splitter before OnDockTabChanged shows one of them and lays
    // the row out.
    EmbedAllDockedViews();
    OnDockTabChanged();
    // Last, because it selects through SelectDockTab and needs the finished strip. SelectDockTab
    // doesn't rebuild, so this can't loop back.
    ApplySavedDockTab();
}

// Brings forward the tab whose view has this key, activates the track window if another MDI child
// is active, and opens the bus row. FALSE tells the caller that no docked view has the key.
// ToggleBusRow flips the row, hence the visibility test before it.
BOOL CTrackViewFrame::SelectDockTabOfView(int viewKey) {
    for (int tab = 1; tab <= int(m_mapDocked.size()); ++tab) {
        CBaseAppView* view = AppViewOfFrame(LookupDockedView(tab));
        if (!view || view->GetViewKey() != viewKey) continue;
        SelectDockTab(tab);
        RefreshDockTabTitles();
        if (auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd()); main && main->MDIGetActive() != this)
            main->MDIActivate(this);
        if (!IsBusRowVisible()) ToggleBusRow();
        return TRUE;
    }
    return FALSE;
}

// The same by frame window, for a caller that has the frame rather than a key. When the track
// window had to be activated, its track view also becomes the active view.
BOOL CTrackViewFrame::SelectDockTabOfFrame(CWnd* frame) {
    if (m_mapDocked.empty() || !frame) return FALSE;
    for (int tab = 1; tab <= int(m_mapDocked.size()); ++tab) {
        if (LookupDockedView(tab) != frame) continue;
        SelectDockTab(tab);
        if (auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd()); main && main->MDIGetActive() != this) {
            main->MDIActivate(this);
            if (CTrackView* tracks = GetTrackView()) SetActiveView(tracks);
        }
        if (!IsBusRowVisible()) ToggleBusRow();
        return TRUE;
    }
    return FALSE;
}

// A saved tab waits until its view is back in the strip; then it is taken once.
void CTrackViewFrame::ApplySavedDockTab() {
    // With two docked views the strip has three tabs, 0 to 2, so a saved 3 goes on waiting; a
    // third docked view makes the count 4 and the 3 is taken. The member is cleared before the tab
    // is selected, so it is used once.
    if (m_nSavedDockTab < 0 || m_mapDocked.empty() || m_nSavedDockTab >= GetDockTabCount()) return;
    const int tab = m_nSavedDockTab;
    m_nSavedDockTab = -1;
    SelectDockTab(tab);
}

// The flag has to be set first: RebuildDockTabs, OnDockTabChanged and SelectDockTab all return at
// once without it.
void CTrackViewFrame::EnableDocking() {
    m_bDockingActive = TRUE;
    if (!IsBusRowVisible()) ToggleBusRow();
    if (m_tabDocked) m_tabDocked->ShowWindow(SW_SHOW);
    RebuildDockTabs(TRUE, TRUE);
    OnDockTabChanged();
}

void CTrackViewFrame::DockAllViews() {
    CDocument* doc = m_stateManager ? dynamic_cast<CDocument*>(m_stateManager->GetDocument()) : nullptr;
    // Handles are gathered before any message is sent, because docking moves views and destroys
    // frames, which would upset a walk over the document's view list. IsWindow then skips a frame
    // that went away while an earlier one was docked.
    std::vector<HWND> frames;
    for (POSITION pos = doc ? doc->GetFirstViewPosition() : nullptr; pos;) {
        CWnd* frame = FrameOfView(doc->GetNextView(pos));
        if (!frame || frame == this || std::find(frames.begin(), frames.end(), frame->GetSafeHwnd()) != frames.end())
            continue;
        auto* child = dynamic_cast<CChildFrame*>(frame);
        CFloatingFrame* floating = AsFloating(frame);
        // MDI children that can dock, and floating frames that can go into the track window.
        if ((child && child->CanFloat() && child->CanDock()) ||
            (floating && floating->CanDockIntoHost() && !floating->IsDocked()))
            frames.push_back(frame->GetSafeHwnd());
    }
    // Each moves its view into a floating frame that docks here (the old frame goes).
    for (HWND frame : frames)
        if (::IsWindow(frame)) ::SendMessageW(frame, WM_SYSCOMMAND, kSysDockView, LPARAM(-1));
    EnableDocking();
}

void CTrackViewFrame::DockPendingViews() {
    CWnd* host = GetDockHostWindow();
    CDocument* doc = m_stateManager ? dynamic_cast<CDocument*>(m_stateManager->GetDocument()) : nullptr;
    // Without a visible host nothing can dock now. The restore flag is dropped, but a saved tab is
    // kept for a later rebuild.
    if (!m_bDockingActive || !host || !host->IsWindowVisible() || !doc) {
        m_restoringDockTab = FALSE;
        return;
    }
    // Collected first and docked afterwards, so the view list isn't walked while docking changes
    // it. Frames the user left floating are passed over.
    std::vector<CFloatingFrame*> pending;
    for (POSITION pos = doc->GetFirstViewPosition(); pos;)
        if (CFloatingFrame* floating = AsFloating(FrameOfView(doc->GetNextView(pos))))
            if (floating->CanDockIntoHost() && !floating->IsDocked() && !floating->IsFloating() &&
                std::find(pending.begin(), pending.end(), floating) == pending.end())
                pending.push_back(floating);
    for (CFloatingFrame* floating : pending) floating->DockIntoHost(host, FALSE);
    if (!pending.empty()) RebuildDockTabs(FALSE, FALSE);
    // The layout's views are all back: a saved tab none of them came back for is dropped.
    m_restoringDockTab = FALSE;
    m_nSavedDockTab = -1;
}

// Sends one docked view back out, to a floating frame if it prefers that, else to an MDI child
// near its old position. A view without a factory stays where it is. The map isn't changed here.
void CTrackViewFrame::UndockView(int tab) {
    if (tab > int(m_mapDocked.size())) return;
    WINDOWPLACEMENT placement{};
    CFloatingFrame* floating = AsFloating(LookupDockedView(tab, &placement));
    CBaseAppView* view = floating ? AppViewOfFrame(floating) : nullptr;
    if (!view || !view->GetFactory()) return;
    // A copy, so fitting it to the MDI area leaves the record's placement alone.
    RECT r = placement.rcNormalPosition;
    if (floating->PrefersFloating()) {
        floating->RehostView(&r, &layout::kFloatingHost);
        return;
    }
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    if (main && main->m_hWndMDIClient) {
        ::MapWindowPoints(nullptr, main->m_hWndMDIClient, reinterpret_cast<POINT*>(&r), 2);
        RECT client{};
        ::GetClientRect(main->m_hWndMDIClient, &client);
        RECT meet{};
        // The rectangle is moved only when no part of it would show; a partly visible one keeps
        // its place. With a client area 1000 wide and a window from 1200 to 1500, the right-hand
        // case shifts it by -500, to 700 through 1000, with its size kept.
        if (!::IntersectRect(&meet, &r, &client)) {
            if (r.left < client.left) ::OffsetRect(&r, client.left - r.left, 0);
            else if (r.right > client.right) ::OffsetRect(&r, client.right - r.right, 0);
            if (r.top < client.top) ::OffsetRect(&r, 0, client.top - r.top);
            else if (r.bottom > client.bottom) ::OffsetRect(&r, 0, client.bottom - r.bottom);
        }
    }
    floating->DockToMdiAt(r);
}

void CTrackViewFrame::UndockAllViews() {
    // With the flag off, a RebuildDockTabs or OnDockTabChanged reached while views leave returns
    // at once. The map therefore keeps its numbering until the loop has gone through every tab; it
    // is emptied afterwards.
    m_bDockingActive = FALSE;
    const int count = int(m_mapDocked.size());
    for (int tab = 1; tab <= count; ++tab) UndockView(tab);
    m_bDockingActive = TRUE;
    if (m_tabDocked) {
        m_tabDocked->DeleteAllItems();
        m_tabDocked->PublishTabs();
        m_tabDocked->ShowWindow(SW_HIDE);
    }
    m_mapDocked.clear();
    m_nDockTab = 0;
    m_nPrevDockTab = -1;
    if (CMainsDataView* data = GetMainsDataView(); data && !data->IsWindowVisible()) data->ShowWindow(SW_SHOW);
    m_wndSplitter.SetDockedViewShown(FALSE);
    m_wndSplitter.RecalcLayout();
}

// The dragged rectangle must be in screen coordinates, since it is compared with GetWindowRect.
// Any overlap with the bus data pane counts as a hit.
BOOL CTrackViewFrame::HitTestDropArea(const RECT* dragged) {
    CMainsDataView* data = GetMainsDataView();
    if (!dragged || !m_bDockingActive || !IsBusRowVisible() || !data || !data->GetSafeHwnd() || !IsWindowVisible())
        return FALSE;
    RECT area{}, meet{};
    data->GetWindowRect(&area);
    return IntersectRect(&meet, &area, dragged);
}

// Shares the scroll bar's space under the bus data pane between the maximise button, the tabs and
// the bar. area is that bar's rectangle in splitter coordinates, and its height h also serves as
// the side of the square button.
void CTrackViewFrame::LayoutDockTabBar(CWnd* splitter, RECT area) {
    CWnd* button = m_buttons[kBusDataMaximiseButton] ? m_buttons[kBusDataMaximiseButton].get() : nullptr;
    CMainsDataView* data = GetMainsDataView();
    if (!m_tabDocked || !m_tabDocked->GetSafeHwnd() || !splitter) return;
    const int h = area.bottom - area.top;
    if (!m_bDockingActive) {
        if (button && button->IsWindowVisible()) {
            button->ShowWindow(SW_HIDE);
            m_tabDocked->ShowWindow(SW_HIDE);
            if (data) data->Invalidate();
        }
        return;
    }
    // One tab would be the bus tab alone, which offers no choice, so strip and button go away. A
    // docked frame that is still selected is hidden too, or it would stay on screen over a closed
    // row.
    if (!IsBusRowVisible() || GetDockTabCount() <= 1) {
        m_tabDocked->ShowWindow(SW_HIDE);
        if (button) button->ShowWindow(SW_HIDE);
        if (m_nDockTab != 0)
            if (CWnd* frame = LookupDockedView(m_nDockTab)) frame->ShowWindow(SW_HIDE);
        if (data) data->Invalidate();
        return;
    }
    if (m_nDockTab != 0) {
        if (CWnd* frame = LookupDockedView(m_nDockTab); frame && data) {
            // The pane's screen rectangle is turned into splitter coordinates because the docked
            // frame is the splitter's child. Leaving out SWP_NOZORDER with a null insert-after
            // puts the frame on top of its siblings.
            RECT pane{};
            data->GetWindowRect(&pane);
            splitter->ScreenToClient(&pane);
            // Over the bus data pane, in front of it.
            frame->SetWindowPos(nullptr, pane.left, pane.top, pane.right - pane.left, pane.bottom - pane.top,
                                SWP_NOACTIVATE | SWP_SHOWWINDOW);
        }
    }
    m_tabDocked->SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(0, std::max(1, h)));
    // On the bus tab the scroll bar is still needed, so button and tabs take at most three
    // quarters. With an area 800 wide, h of 17 and tabs 300 wide, width is 317, below the limit of
    // 600: the button takes 17, the tabs 300, and the bar starts at 317 with its right edge
    // unmoved. On a docked view's tab the strip takes the whole width.
    int width = m_tabDocked->TabsWidth() + h;
    const int areaWidth = area.right - area.left;
    CWnd* bar = splitter->GetDlgItem(0xEA01);
    if (m_nDockTab == 0) {
        width = std::min(width, areaWidth * 3 / 4);
        if (bar) {
            RECT b{};
            bar->GetWindowRect(&b);
            splitter->ScreenToClient(&b);
            bar->SetWindowPos(nullptr, area.left + width, b.top, std::max(0, int(b.right - (area.left + width))),
                              b.bottom - b.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        if (button) button->SetWindowPos(nullptr, area.left, area.top, h, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        m_tabDocked->SetWindowPos(nullptr, area.left + h, area.top, std::max(0, width - h), h,
                                  SWP_NOACTIVATE | SWP_SHOWWINDOW);
    } else {
        if (button) button->SetWindowPos(nullptr, area.left, area.top, h, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        m_tabDocked->SetWindowPos(nullptr, area.left + h, area.top, std::max(0, areaWidth - h), h,
                                  SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    const int sel = m_tabDocked->GetCurSel();
    // Sets the strip's selection right only when the change is between the bus pane and a docked
    // view, in either direction.
    if (sel != m_nDockTab && (m_nDockTab == 0 ? m_nPrevDockTab != 0 : m_nPrevDockTab == 0)) m_tabDocked->SetCurSel(m_nDockTab);
    m_tabDocked->ShowWindow(SW_SHOW);
    m_tabDocked->PublishTabs();
    if (button) button->Invalidate();
    if (m_nDockTab == 0 && data) data->Invalidate();
}

LRESULT CTrackViewFrame::OnDockTabContextMenu(WPARAM, LPARAM lParam) {
    if (!m_tabDocked || !m_tabDocked->GetSafeHwnd()) return 0;
    // Screen coordinates, taken as signed: a monitor to the left of or above the main one gives
    // negative values.
    POINT at{SHORT(LOWORD(lParam)), SHORT(HIWORD(lParam))};
    RECT strip{};
    m_tabDocked->GetWindowRect(&strip);
    if (!::PtInRect(&strip, at)) return 0;
    POINT client = at;
    m_tabDocked->ScreenToClient(&client);
    const int tab = m_tabDocked->HitTab(client);
    // Tab 0 and a miss give no frame and so no menu; the bus data pane can't be undocked.
    CFloatingFrame* floating = tab > 0 ? AsFloating(LookupDockedView(tab)) : nullptr;
    if (!floating) return 0;
    CMenu menu;
    if (!menu.CreatePopupMenu()) return 0;
    floating->BuildSystemMenu(&menu);
    HMENU m = menu.GetSafeHmenu();
    // Runs from the end, so removing an item doesn't shift the positions still to be visited.
    // Windows uses the low four bits of system command ids itself, hence the mask. Separators have
    // id 0 and go too, along with sizing and moving, which make no sense for a frame fitted into a
    // pane.
    for (int i = ::GetMenuItemCount(m) - 1; i >= 0; --i) {
        const UINT id = ::GetMenuItemID(m, i) & 0xFFF0;
        if (id == 0 || id == SC_SIZE || id == SC_MOVE || id == SC_MINIMIZE || id == SC_MAXIMIZE || id == SC_RESTORE)
            ::RemoveMenu(m, UINT(i), MF_BYPOSITION);
    }
    ::EnableMenuItem(m, kSysFloatDockToMdi, MF_BYCOMMAND | MF_ENABLED);
    // TPM_RETURNCMD hands the choice back instead of sending it. It is then posted, so the
    // command, which may undock the frame, runs only after this handler and its menu are finished.
    const UINT chosen =
        UINT(::TrackPopupMenu(m, TPM_RETURNCMD | TPM_VERTICAL, at.x, at.y, 0, floating->GetSafeHwnd(), nullptr));
    if (chosen && ::IsWindow(floating->GetSafeHwnd())) floating->PostMessage(WM_SYSCOMMAND, chosen, 0);
    return 0;
}

// Judged by the sizes alone, with no flag: a column or row dragged down to zero counts as
// maximised as well.
BOOL CTrackViewFrame::IsBusDataMaximised() {
    if (!m_wndSplitter.GetSafeHwnd()) return FALSE;
    int strips = 0, tracks = 0, min = 0;
    m_wndSplitter.GetColumnInfo(0, strips, min);
    m_wndSplitter.GetRowInfo(kRowTracks, tracks, min);
    return strips == 0 || tracks == 0;
}

// Gives the bus data pane the whole pane area, or undoes that. Column and row totals stay the same
// both ways. With columns 200 and 600 and rows 300 and 200, maximising stores 600 and 200 and sets
// 0, 800, 0, 500; the next call works back to 200, 600, 300 and 200. If nothing was stored for the
// rows, the buses get 45 percent of 500, which is 225.
void CTrackViewFrame::OnMaximiseBusData() {
    if (!m_wndSplitter.GetSafeHwnd()) return;
    int strips = 0, stripsMin = 0, times = 0, timesMin = 0, tracks = 0, tracksMin = 0, buses = 0, busesMin = 0;
    m_wndSplitter.GetColumnInfo(0, strips, stripsMin);
    m_wndSplitter.GetColumnInfo(1, times, timesMin);
    m_wndSplitter.GetRowInfo(kRowTracks, tracks, tracksMin);
    m_wndSplitter.GetRowInfo(kRowBuses, buses, busesMin);
    const int width = strips + times, height = tracks + buses;
    if (strips == 0 || tracks == 0) {
        // Back as it was. Nothing remembered (the window came maximised from a saved layout, or
        // was dragged so): the strips get their usual column and the buses their usual share.
        const int strip = m_cxStripColumnSaved > 0 ? m_cxStripColumnSaved : width / 4;
        const int time = std::clamp(m_cxTimeColumnSaved > 0 ? m_cxTimeColumnSaved : width - strip, 0, width);
        const int bus = std::clamp(m_cyBusRowSaved > 0 ? m_cyBusRowSaved : MulDiv(height, 45, 100), 0, height);
        m_wndSplitter.SetColumnInfo(0, width - time, stripsMin);
        m_wndSplitter.SetColumnInfo(1, time, timesMin);
        m_wndSplitter.SetRowInfo(kRowTracks, height - bus, tracksMin);
        m_wndSplitter.SetRowInfo(kRowBuses, bus, busesMin);
    } else {
        // ToggleBusRow uses this same saved bus height, so each of the two commands can bring back
        // a height the other stored.
        m_cyBusRowSaved = buses;
        m_cxTimeColumnSaved = times;
        m_wndSplitter.SetColumnInfo(0, 0, stripsMin);
        m_wndSplitter.SetColumnInfo(1, width, timesMin);
        m_wndSplitter.SetRowInfo(kRowTracks, 0, tracksMin);
        m_wndSplitter.SetRowInfo(kRowBuses, height, busesMin);
        ActivateMainsDataView();
    }
    // The info setters only store sizes; nothing moves until the layout is recalculated.
    m_wndSplitter.RecalcLayout();
}

void CTrackViewFrame::OnUpdateMaximiseBusData(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(IsBusDataMaximised() ? 1 : 0);
}

LRESULT CTrackViewFrame::OnFocusBusTab(WPARAM, LPARAM) {
    ActivateMainsDataView();
    return 0;
}

// Wraps around: with four tabs, going back from tab 0 selects tab 3, and OnNextDockTab goes from 3
// to 0.
void CTrackViewFrame::OnPrevDockTab() {
    const int n = GetDockTabCount();
    if (n > 0) SelectDockTab(m_nDockTab <= 0 ? n - 1 : m_nDockTab - 1);
}

void CTrackViewFrame::OnNextDockTab() {
    const int n = GetDockTabCount();
    if (n > 0) SelectDockTab(m_nDockTab >= n - 1 ? 0 : m_nDockTab + 1);
}

void CTrackViewFrame::OnUpdateDockTabStep(CCmdUI* ui) { ui->Enable(m_bDockingActive && GetDockTabCount() > 1); }
