/*
 * Manages one pane of stacked strips: it holds the strip windows in m_strips and asks the state
 * manager for their heights, flags and scroll position, both addressed through the pane's strip
 * kind. Two kinds of index are in use: a slot in m_strips, hidden strips included, and a position
 * among the shown strips, which is what m_topIndex holds. Two timers refresh the pane, a schedule
 * thread's through OnTimer and a window timer that draws meter samples. An edge drag runs from
 * BeginStripResize through the mouse handlers to DragStripEdgeTo, which stores the new height
 * before LayoutStrips places the windows.
 */
#include "app/views/strips/panes/TVBaseView.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

#include "app/FenwirthApp.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/TVStripBase.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/controls/TVControl.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "foundation/AutomationTypeLib.h"
#include "model/Seq.h"
#include "platform/com/ComPtr.h"
#include "foundation/WindowUtil.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/SplitterWnd.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/win/Resource.h"
#include "ui/framework/WindowClass.h"

IMPLEMENT_DYNAMIC(CTVBaseView, CView)

BEGIN_MESSAGE_MAP(CTVBaseView, CView)
    ON_WM_DESTROY()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    TALVO_MSG_ENTRY(WM_TIMER, if (static_cast<UINT_PTR>(wParam) == kStripMeterDrawTimer) self->DrawStripMeterSamples();
                    return 0;)
END_MESSAGE_MAP()

CTVBaseView::CTVBaseView() = default;

// The refresh stops first, because a tick may still be using the strips that DestroyStrips
// deletes. After OnDestroy the stop finds no cookie and does nothing.
CTVBaseView::~CTVBaseView() {
    StopStripRefresh();
    DestroyStrips();
}

// A non-zero cookie means running, so a second start returns S_OK and keeps the first thread and
// period. The members are set only once AddTimer has given a cookie, so a failed start leaves the
// pane stopped.
HRESULT CTVBaseView::StartStripRefresh(CScheduleThread* thread, UINT periodMs) {
    if (m_scheduleCookie) return S_OK;
    if (!thread || !thread->GetThreadHandle()) return E_UNEXPECTED;
    DWORD cookie = 0;
    if (!thread->AddTimer(this, RefreshPeriod(periodMs), &cookie, FALSE) || !cookie) return E_FAIL;
    m_scheduleThread = thread;
    m_scheduleCookie = cookie;
    // The window timer needs a window handle; the schedule timer does not.
    if (GetSafeHwnd()) SetTimer(kStripMeterDrawTimer, RefreshPeriod(periodMs), nullptr);
    return S_OK;
}

HRESULT CTVBaseView::StartStripRefresh() {
    const CFenwirthApp* app = GetFenwirthApp();
    // Without an application object the period falls back to 40.
    return StartStripRefresh(GetScheduleThread(), UINT(app ? app->Options().vuMeterPeriod : 40));
}

// The thread calls its clients under its own lock, so removing the timer waits for a tick in
// progress: none can run on into strips this pane destroys next.
BOOL CTVBaseView::AnyStripShowsMeters() const {
    return std::any_of(m_strips.begin(), m_strips.end(), [](CTVStripBase* s) { return s && s->GetMetersShown(); });
}

void CTVBaseView::ShowStripMeters(BOOL shown) {
    // The loop walks a copy, so a change to m_strips during ShowMeters cannot invalidate the
    // iteration.
    for (CTVStripBase* s : std::vector<CTVStripBase*>(m_strips))
        if (s && s->HasMeters()) s->ShowMeters(shown);
}

// Returns TRUE only when a refresh was running, which tells a caller whether there is one to start
// again. Clearing the cookie makes repeated calls harmless.
BOOL CTVBaseView::StopStripRefresh() {
    if (!m_scheduleCookie) return FALSE;
    if (m_scheduleThread) m_scheduleThread->RemoveTimer(m_scheduleCookie);
    if (GetSafeHwnd()) KillTimer(kStripMeterDrawTimer);
    m_scheduleCookie = 0;
    m_scheduleThread = nullptr;
    return TRUE;
}

// The window handle still exists during WM_DESTROY, so KillTimer can reach the window timer here;
// by the time of the destructor it may be gone.
void CTVBaseView::OnDestroy() {
    CView::OnDestroy();
    StopStripRefresh();
}

BOOL CTVBaseView::PreCreateWindow(CREATESTRUCT& cs) {
    cs.lpszClass = RegisterWindowClass(u"CTVBaseView", CS_DBLCLKS, nullptr, nullptr, nullptr);
    // Clipping the children keeps OnDraw's background fill from painting over the strip windows.
    cs.style |= WS_CLIPCHILDREN;
    return CView::PreCreateWindow(cs);
}

void CTVBaseView::OnDraw(CDC* pDC) {
    RECT rc;
    GetClientRect(&rc);
    rc.bottom += 3;
    pDC->FillSolidRect(&rc, StripScreenColor(96));
}

CScrollBar* CTVBaseView::RowScrollBar(UINT barId) const {
    // The bar is a child of the parent window, not of this pane. The result is null without a
    // parent, or when the control with that id is not a scroll bar.
    return dynamic_cast<CScrollBar*>(GetParent() ? GetParent()->GetDlgItem(int(barId)) : nullptr);
}

// The index counts shown strips. With clamp the step is limited so that the target stays within 0
// and the shown count: from position 4, index -3 asks for -7, is limited to -4 and lands on 0.
void CTVBaseView::ScrollRowTo(UINT barId, int index, BOOL clamp) {
    CScrollBar* bar = RowScrollBar(barId);
    const int current = bar ? bar->GetScrollPos() : m_topIndex;
    const int shown = GetStripCount(FALSE);
    const int by = clamp ? std::clamp(index - current, -current, shown - current) : index - current;
    if (by == 0) return;
    // The splitter calls back OnScrollBy, which sets the top index, and moves the other panes of
    // the row along. Without a splitter the index is set directly.
    if (auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent()))
        splitter->DoScrollBy(this, CSize(0, by), TRUE);
    else
        SetTopStripIndex(index);
}

// The position is kept twice, here and in the state manager for this strip kind; setting
// m_topIndex alone would let the two drift apart.
void CTVBaseView::StoreTopStrip(int index) {
    m_topIndex = index;
    if (m_stateManager) m_stateManager->SetTopIndex(GetStripKind(), index);
}

void CTVBaseView::SetRowScrollBar(UINT barId, BOOL page) {
    CScrollBar* bar = RowScrollBar(barId);
    if (!bar) return;
    const int count = GetStripCount(FALSE);
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_POS | (page ? SIF_PAGE : 0);
    si.nMin = 0;
    // Positions run from 0 to count - 1, so five shown strips give 0 to 4. A page of 1 leaves the
    // last position reachable; with one strip or none the range is empty and the page 0.
    si.nMax = std::max(0, count - 1);
    si.nPage = page && si.nMax > 0 ? 1 : 0;
    const int top = std::clamp(m_topIndex, 0, std::max(0, count - 1));
    si.nPos = top;
    bar->SetScrollInfo(&si, TRUE);
    // When strips have gone, the old top may lie past the end: a top of 7 with five shown becomes
    // 4, and the pane follows the bar.
    if (top != m_topIndex) SetTopStripIndex(top);
}

// Returns y pulled into the client area, so the caller can go on hit testing at the edge row while
// the pane scrolls. In a client 200 high, y = 230 scrolls one line down and returns 199.
int CTVBaseView::AutoScrollDrag(int y, CWnd* partner) {
    RECT client{};
    GetClientRect(&client);
    int scroll = 0;
    if (y < client.top) {
        scroll = SB_LINEUP;
        y = client.top;
    } else if (y >= client.bottom) {
        scroll = SB_LINEDOWN;
        y = client.bottom - 1;
    }
    // The low byte carries the horizontal scroll code and the high byte the vertical one; 0xFF
    // means no horizontal scroll.
    if (scroll && OnScroll(MAKEWORD(0xFF, scroll), 0, TRUE)) {
        if (partner && partner->GetSafeHwnd()) partner->UpdateWindow();
        UpdateWindow();
        WaitForDragDelay(m_hWnd, nullptr, 100);
    }
    return y;
}

// Moves a drag selection from the last row reached to this one, changing the rows between, and
// returns whether a row changed. With the anchor at 5 and the drag at 8, a jump to 3 first
// deselects 8, 7 and 6, then selects 5, 4 and 3. Rows out of range, or a drag without an anchor,
// change nothing.
BOOL CTVBaseView::WalkSelectDrag(int index) {
    if (index < 0 || index >= int(m_strips.size()) || m_dragCurrentIndex < 0 || m_anchorIndex < 0 ||
        index == m_dragCurrentIndex)
        return FALSE;
    BOOL changed = FALSE;
    // Towards the anchor the rows left behind go (the row reached stays as it is); on the anchor's
    // far side every row up to the one reached is taken.
    auto walk = [&](int from, int to) {
        if (to > from) {
            const BOOL select = m_anchorIndex <= from;
            // ApplyDragSelection stands before the "or", since the other order would skip the
            // remaining rows after the first change.
            for (int i = from, end = select ? to : to - 1; i <= end; ++i) changed = ApplyDragSelection(i, select) || changed;
        } else {
            const BOOL select = from <= m_anchorIndex;
            for (int i = from, end = select ? to : to + 1; i >= end; --i) changed = ApplyDragSelection(i, select) || changed;
        }
    };
    // Walked in one go, a jump from one side of the anchor to the other would let every row go.
    if ((m_dragCurrentIndex < m_anchorIndex) != (index < m_anchorIndex) && m_dragCurrentIndex != m_anchorIndex &&
        index != m_anchorIndex) {
        walk(m_dragCurrentIndex, m_anchorIndex);
        m_dragCurrentIndex = m_anchorIndex;
    }
    walk(m_dragCurrentIndex, index);
    m_dragCurrentIndex = index;
    return changed;
}

// The vertical size counts strips, not pixels, matching what ScrollRowTo passes to the splitter.
BOOL CTVBaseView::OnScrollBy(CSize size, BOOL) {
    SetTopStripIndex(m_topIndex + size.cy);
    return TRUE;
}

// All windows are destroyed before the first delete, so messages sent during destruction still
// find the other strip objects alive. The lock keeps OnTimer out, and the three remembered strips
// are cleared because they point into the list.
void CTVBaseView::DestroyStrips() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (CTVStripBase* s : m_strips)
        if (s && s->GetSafeHwnd()) s->DestroyWindow();
    for (CTVStripBase* s : m_strips) delete s;
    m_strips.clear();
    m_focusedStrip = m_pendingScrollStrip = m_dragStrip = nullptr;
}

void CTVBaseView::DrawStripMeterSamples() {
    for (CTVStripBase* s : m_strips)
        if (s) s->DrawMeterSamples();
}

// Called by the schedule thread, unlike the WM_TIMER entry of the message map. A tick that finds
// the lock taken is dropped, since waiting would hold up that thread, which calls its clients
// under its own lock; the next tick refreshes instead.
void CTVBaseView::OnTimer(DWORD) {
    std::unique_lock<std::recursive_mutex> hold(m_lock, std::try_to_lock);
    if (!hold.owns_lock()) return;
    RefreshVisibleStrips();
}

// Reports no strip as selected; with this answer EngageQuickGang stops at its selection test and
// returns FALSE.
BOOL CTVBaseView::IsStripSelected(int, int) { return FALSE; }

namespace {

// The project's automation document of the strip, or null.
ComPtr<fwauto::IAutomationDoc> AutomationOfStrip(CTVStripBase* strip) {
    ComPtr<fwauto::IAutomationDoc> doc;
    CFenwirthDoc* project = strip ? strip->GetProjectDocument() : nullptr;
    IUnknown* audio = project && project->GetSeq() ? project->GetSeq()->GetAudioDocumentInterface() : nullptr;
    if (audio) {
        audio->QueryInterface(fwauto::IID_IAutomationDoc, reinterpret_cast<void**>(&doc));
        // The interface arrives with a reference of its own, given back once the query has been
        // made; doc then holds its own.
        audio->Release();
    }
    return doc;
}

// The strip's control of the same kind, parameter and number as the given one, bound; or null.
CTVControl* MatchingControl(CTVStripBase* strip, const CTVControl& like) {
    for (CNWControl* c : strip->GetControls()) {
        auto* t = dynamic_cast<CTVControl*>(c);
        // The typeid comparison demands exactly the same class, where a dynamic_cast would also
        // accept a derived control.
        if (t && typeid(*t) == typeid(like) && t->GetWidgetConnection() && t->GetParameterGuid() == like.GetParameterGuid() &&
            t->GetOwnerGuid() == like.GetOwnerGuid() && t->GetTag() == like.GetTag() && t->IsEnabled())
            return t;
    }
    return nullptr;
}

}  // namespace

// Gangs the pressed control with the matching controls of the other selected strips. Strips
// without a match or a group are left out: with strips 2, 5 and 9 selected, 5 pressed and no match
// on 9, the groups of 2 and 5 are ganged and others receives that of 2. Returns TRUE only if the
// gang was engaged; others is untouched otherwise.
BOOL CTVBaseView::EngageQuickGang(int stripId, CNWControl* control, std::vector<IParamConnectionGroup*>* others) {
    auto* pressed = dynamic_cast<CTVControl*>(control);
    CTVStripBase* own = stripId == -1 ? nullptr : FindStrip(stripId);
    if (!pressed || !pressed->GetWidgetConnection() || !own) return FALSE;
    const auto selected = [&](CTVStripBase* s) {
        return IsStripSelected(s->GetStripId(), 0) || IsStripSelected(s->GetStripId(), 1);
    };
    // A strip outside the selection moves alone: the selection is what the user gangs.
    if (!selected(own)) return FALSE;
    std::vector<CTVStripBase*> chosen;
    for (CTVStripBase* s : m_strips)
        if (s && selected(s)) chosen.push_back(s);
    // Sorting by id makes the order of the groups independent of the order of the strips in the
    // pane.
    std::sort(chosen.begin(), chosen.end(),
              [](CTVStripBase* a, CTVStripBase* b) { return a->GetStripId() < b->GetStripId(); });
    std::vector<GUID> groups;
    std::vector<ComPtr<IParamConnectionGroup>> theirs;
    for (CTVStripBase* s : chosen) {
        CTVControl* c = s == own ? pressed : MatchingControl(s, *pressed);
        ComPtr<IParamConnectionGroup> group;
        GUID id = GUID_NULL;
        if (!c || c->GetWidgetConnection()->GetConnectionGroup(&group) != S_OK || !group || FAILED(group->GetID(&id)))
            continue;
        groups.push_back(id);
        if (s != own) theirs.push_back(group);
    }
    const ComPtr<fwauto::IAutomationDoc> automation = AutomationOfStrip(own);
    // A gang needs at least two groups, and a document to hold it.
    if (groups.size() < 2 || !automation) return FALSE;
    if (FAILED(automation->QuickGangEngage(groups.data(), int(groups.size())))) {
        // A part engagement gives its groups back to their own gangs.
        automation->QuickGangDisengage();
        return FALSE;
    }
    if (others)
        for (const ComPtr<IParamConnectionGroup>& g : theirs) {
            // Each pointer in others carries a reference that the caller must release; the ones in
            // theirs end with this call.
            g->AddRef();
            others->push_back(g.Get());
        }
    return TRUE;
}

void CTVBaseView::DisengageQuickGang(CTVStripBase* strip) {
    if (const ComPtr<fwauto::IAutomationDoc> automation = AutomationOfStrip(strip)) automation->QuickGangDisengage();
}

int CTVBaseView::GetStripCount(BOOL all) {
    if (!m_stateManager) return 0;
    return all ? m_stateManager->GetStripCount(GetStripKind()) : m_stateManager->GetVisibleStripCount(GetStripKind());
}

// An absolute index is a slot in m_strips; otherwise it counts shown strips and the state manager
// translates it. With slot 1 hidden, shown index 1 is slot 2. The result is null out of range and
// for an empty slot.
CTVStripBase* CTVBaseView::GetStripAt(int index, BOOL absolute) {
    if (!absolute) {
        int at = -1;
        if (!m_stateManager || m_stateManager->GetVisibleStripAt(GetStripKind(), index, nullptr, &at, nullptr, FALSE) != S_OK)
            return nullptr;
        index = at;
    }
    return index >= 0 && index < int(m_strips.size()) ? m_strips[size_t(index)] : nullptr;
}

// The index is written only when the strip is found, so callers must set it beforehand if they
// read it regardless.
CTVStripBase* CTVBaseView::FindStrip(int stripId, int* index) {
    for (size_t i = 0; i < m_strips.size(); ++i)
        if (m_strips[i] && m_strips[i]->GetStripId() == stripId) {
            if (index) *index = int(i);
            return m_strips[i];
        }
    return nullptr;
}

// Any non-zero flags count as hidden. With slot 1 of three hidden, the strip in slot 2 gives 1
// when hidden strips are skipped and 2 when they are not; the hidden strip itself gives -1 or 1.
int CTVBaseView::GetVisibleIndexOfStrip(CTVStripBase* strip, BOOL skipHidden) {
    if (!m_stateManager) return -1;
    int count = 0;
    for (size_t i = 0; i < m_strips.size(); ++i) {
        StripState s;
        if (m_stateManager->GetStripStateAt(GetStripKind(), int(i), &s) != S_OK) return -1;
        const bool hidden = s.flags != 0;
        if (m_strips[i] == strip) return skipHidden && hidden ? -1 : count;
        if (!skipHidden || !hidden) ++count;
    }
    return -1;
}

// Takes y in client coordinates and gives back a slot of m_strips, not a shown index. The search
// starts at the top shown strip and ends at the first empty slot.
BOOL CTVBaseView::HitTestStrip(int y, int* index, int* edge) {
    if (!m_stateManager || !index) return FALSE;
    int first = -1;
    if (m_stateManager->GetVisibleStripAt(GetStripKind(), m_topIndex, nullptr, &first, nullptr, FALSE) != S_OK) return FALSE;
    for (size_t i = size_t(first); i < m_strips.size(); ++i) {
        CTVStripBase* s = m_strips[i];
        if (!s) return FALSE;
        if (!s->IsWindowVisible()) continue;
        RECT r;
        s->GetWindowRect(&r);
        ScreenToClient(&r);
        if (y >= r.top && y < r.bottom) {
            *index = int(i);
            // Edge 2 is the band at the strip's top, half a minimum height deep, and 1 is the
            // rest. With a minimum height of 20 and a top at 100, y = 109 gives 2 and y = 110
            // gives 1.
            if (edge) *edge = y < r.top + CTVStateManager::GetMinStripHeight() / 2 ? 2 : 1;
            return TRUE;
        }
    }
    return FALSE;
}

void CTVBaseView::ScrollStripToTop(CTVStripBase* strip, BOOL rememberTop) {
    if (!m_stateManager) return;
    // The strip now at the top must be noted before the scrolling below moves m_topIndex.
    if (rememberTop) m_pendingScrollStrip = GetStripAt(m_topIndex, FALSE);
    const int n = GetVisibleIndexOfStrip(strip, TRUE);
    if (n < 0) return;
    ScrollToStrip(n);
    SetTopStripIndex(n);
}

// The old strip loses the focus before the new one gains it, and m_focusedStrip changes last, so
// code run from either call still sees the old strip there. Null just clears the focus.
void CTVBaseView::SetFocusedStrip(CTVStripBase* strip, BOOL notify) {
    if (strip == m_focusedStrip) return;
    if (m_focusedStrip) m_focusedStrip->SetStripFocus(FALSE, notify);
    if (strip) strip->SetStripFocus(TRUE, notify);
    m_focusedStrip = strip;
}

void CTVBaseView::SetArrowCursor() { ::SetCursor(LoadCursorW(nullptr, IDC_ARROW)); }

void CTVBaseView::SetDragCursor() {
    // The cursor is loaded on first use and kept; if loading fails the arrow is shown and the next
    // call tries again.
    if (!m_moveCursor) m_moveCursor = LoadCursorW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kMoveCursor));
    if (m_moveCursor) ::SetCursor(m_moveCursor);
    else SetArrowCursor();
}

BOOL CTVBaseView::SetResizeCursor(CTVStripBase* strip, int, int, BOOL topEdge) {
    if (m_strips.empty()) return FALSE;
    // The top edge of the first shown strip has no strip above it to resize, so it gets no sizing
    // cursor.
    if (topEdge && GetVisibleIndexOfStrip(strip, TRUE) == 0) return FALSE;
    ::SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
    return TRUE;
}

// ---- Heights ----

void CTVBaseView::BeginStripResize(CTVStripBase* strip, int x, int y, BOOL usePrevious) {
    // Starts an edge drag at a point in screen coordinates. With usePrevious the edge belongs to
    // the nearest shown strip above, whose height then changes; if there is none, no drag starts.
    if (!m_stateManager) return;
    CTVStripBase* previous = nullptr;
    int previousIndex = -1;
    for (size_t i = 0; i < m_strips.size(); ++i) {
        StripState s;
        if (m_stateManager->GetStripStateAt(GetStripKind(), int(i), &s) != S_OK) break;
        if (m_strips[i] == strip) {
            m_dragStrip = usePrevious ? previous : strip;
            m_dragIndex = usePrevious ? previousIndex : int(i);
            break;
        }
        if (s.flags == 0) {
            previous = m_strips[i];
            previousIndex = int(i);
        }
    }
    if (!m_dragStrip) return;
    // Capture keeps the mouse messages coming when the pointer leaves the pane. The press is
    // stored in client coordinates, the same as the points the mouse handlers receive.
    SetCapture();
    POINT pt{x, y};
    ScreenToClient(&pt);
    m_mouseMode = 3;
    m_dragY = pt.y;
    m_dragMoved = false;
    StripState s;
    m_dragHeight = m_stateManager->GetStripStateAt(GetStripKind(), m_dragIndex, &s) == S_OK ? s.height : 0;
    // The layout is pushed once, before the first move, so undoing takes back the whole drag and
    // not one motion step.
    m_stateManager->PushLayoutUndo();
}

// The strip's height follows the pointer's distance from the press, not a sum of steps: motion
// reports merged under load, or a last move within the press's slack, still leave the edge where
// the pointer is.
void CTVBaseView::DragStripEdgeTo(int y) {
    // The slack of two pixels holds only until the first real move. With a press at 100 on a strip
    // 60 high, y = 102 does nothing, 130 gives 90, and a return to 101 gives 61.
    if (!m_dragMoved && y >= m_dragY - 2 && y <= m_dragY + 2) return;
    m_dragMoved = true;
    RECT rc;
    GetClientRect(&rc);
    if (y >= rc.bottom) y = rc.bottom - 2;
    StripState s;
    if (m_stateManager->GetStripStateAt(GetStripKind(), m_dragIndex, &s) != S_OK) return;
    const int height = m_dragHeight + (y - m_dragY);
    if (height == s.height) return;
    if (m_stateManager->SetStripSize(GetStripKind(), m_dragIndex, height, kSizeUser, FALSE) != S_OK) return;
    RECT r;
    m_dragStrip->GetWindowRect(&r);
    ScreenToClient(&r);
    LayoutStrips(TRUE, r.top, FALSE, TRUE);
}

void CTVBaseView::OnMouseMove(UINT, CPoint point) {
    // If another window has taken the capture, moves no longer resize, although the mode stays set
    // until the button goes up.
    if (m_mouseMode != 3 || !m_stateManager || !m_dragStrip || GetCapture() != this) return;
    DragStripEdgeTo(point.y);
}

// Applies the release point as a last move, since the final motion report may not have arrived,
// then ends the drag.
void CTVBaseView::OnLButtonUp(UINT, CPoint point) {
    if (m_mouseMode != 3) return;
    if (m_stateManager && m_dragStrip && GetCapture() == this) DragStripEdgeTo(point.y);
    if (GetCapture() == this) ReleaseCapture();
    m_mouseMode = 0;
    // Shift is read at the release: held then, it gives the selected strips the dragged strip's
    // final size.
    if (m_dragStrip && (GetKeyState(VK_SHIFT) & 0x8000)) {
        ResizeSelectedStrips(m_dragStrip->GetCurrentSize(), m_dragStrip);
        LayoutStrips(TRUE, 0, FALSE, FALSE);
    }
    m_dragIndex = -1;
    m_dragStrip = nullptr;
}

// Switches between minimized and normal size. With usePrevious the target is the nearest shown
// strip above the given one, and nothing happens if there is none.
void CTVBaseView::ToggleStripSize(CTVStripBase* strip, BOOL usePrevious) {
    if (!m_stateManager) return;
    CTVStripBase* target = strip;
    if (usePrevious) {
        CTVStripBase* previous = nullptr;
        for (size_t i = 0; i < m_strips.size() && m_strips[i] != strip; ++i) {
            StripState s;
            if (m_stateManager->GetStripStateAt(GetStripKind(), int(i), &s) == S_OK && s.flags == 0) previous = m_strips[i];
        }
        target = previous;
    }
    if (!target) return;
    // One toggle is one step: the size-mode change inside joins the pending change opened here.
    const BOOL pending = m_stateManager->BeginPendingLayoutUndo() == S_OK;
    StripState s;
    const int height = m_stateManager->GetStripState(target->GetStripId(), &s) == S_OK ? s.height : 0;
    // Up to three pixels above the minimum still counts as minimized: with a minimum of 20, a
    // height of 23 goes to normal and 24 to minimized.
    if (height > CTVStateManager::GetMinStripHeight() + 3)
        target->SetSizeModeMinimized();
    else
        target->SetSizeModeNormal();
    // This runs before the commit, so the selected strips' changes fall within the same pending
    // step.
    if (GetKeyState(VK_SHIFT) & 0x8000) ResizeSelectedStrips(target->GetCurrentSize(), target);
    if (pending) m_stateManager->CommitPendingLayoutUndo();
    m_dragIndex = -1;
    m_dragStrip = nullptr;
    RECT r{};
    if (target->GetSafeHwnd()) {
        target->GetWindowRect(&r);
        ScreenToClient(&r);
    }
    LayoutStrips(TRUE, r.top, FALSE, FALSE);
}

// Turns the strip's size mode into a height and stores both: maximized takes the pane's client
// height, minimized the minimum, normal the strip's restore size, while user and expanded keep the
// stored height.
void CTVBaseView::ApplyStripSizeMode(CTVStripBase* strip) {
    if (!m_stateManager || !strip) return;
    // Inside a toggle the change is pending already and this joins it.
    const BOOL pending = m_stateManager->BeginPendingLayoutUndo() == S_OK;
    const int mode = strip->GetSizeMode();
    RECT rc;
    GetClientRect(&rc);
    StripState s;
    m_stateManager->GetStripState(strip->GetStripId(), &s);
    int height = 0;
    switch (mode) {
    case kSizeMaximized:
        ScrollStripToTop(strip, TRUE);
        height = rc.bottom - rc.top;
        break;
    case kSizeMinimized:
        height = CTVStateManager::GetMinStripHeight();
        break;
    case kSizeNormal:
        height = strip->GetRestoreSize().cy;
        break;
    case kSizeUser:
    case kSizeExpanded:
        height = s.height;
        break;
    default:
        break;
    }
    int index = -1;
    const HRESULT hr = m_stateManager->GetStripIndex(GetStripKind(), strip->GetStripId(), &index);
    const BOOL ok = SUCCEEDED(hr) && m_stateManager->SetStripSize(GetStripKind(), index, height, mode, FALSE) == S_OK;
    // Only the call that opened the pending change closes it. A refused size cancels it, so no
    // undo step is left for a layout that did not change.
    if (pending) {
        if (ok)
            m_stateManager->CommitPendingLayoutUndo();
        else
            m_stateManager->CancelPendingLayoutUndo();
    }
    LayoutStrips(TRUE, 0, mode != kSizeMaximized, FALSE);
}

// The width belongs to the strip kind, so it applies to all strips of the pane. A refused width
// cancels the pending undo step and leaves the strips as they are.
void CTVBaseView::SetStripNameWidth(int width) {
    if (!m_stateManager) return;
    m_stateManager->BeginPendingLayoutUndo();
    if (m_stateManager->SetKindNameWidth(GetStripKind(), width) == S_OK) {
        m_stateManager->CommitPendingLayoutUndo();
        ApplyStripNameWidth();
    } else {
        m_stateManager->CancelPendingLayoutUndo();
    }
}

void CTVBaseView::ApplyStripNameWidth() {
    // Without a state manager the strips are given -1.
    int width = -1;
    if (m_stateManager) m_stateManager->GetKindNameWidth(GetStripKind(), &width);
    for (CTVStripBase* s : m_strips)
        if (s) s->SetNameWidth(width);
}

// MIDI track strips have no meters: they keep the meter values they were made or loaded with.
void CTVBaseView::ChangeMeterValues(const MeterValues& values, void (*pass)(CTVStripBase*, const MeterValues&)) {
    // The values are stored before they are passed on, and are stored even when there is no strip
    // to take them. A null pass stores them only.
    StoreMeterValues(values);
    for (CTVStripBase* s : std::vector<CTVStripBase*>(m_strips))
        if (s && pass && s->GetStripKind() != kStripMidiTrack) pass(s, values);
}

void CTVBaseView::PassMeterSwitchB(BOOL on) {
    for (CTVStripBase* s : std::vector<CTVStripBase*>(m_strips))
        if (s) s->ShowRecordMeters(on, TRUE);
}

// This and the setters below read the whole set, change one value and store the set again, so the
// others survive. The lambdas capture nothing, because pass is a plain function pointer; the new
// value reaches them through the stored set.
void CTVBaseView::SetMeterDisplayFlags(DWORD flags) {
    MeterValues v = GetMeterValues();
    v.displayFlags = flags;
    ChangeMeterValues(v, [](CTVStripBase* s, const MeterValues& m) { s->SetMeterOptions(m.displayFlags); });
}

void CTVBaseView::SetMeterMode(DWORD mode) {
    MeterValues v = GetMeterValues();
    v.mode = mode;
    ChangeMeterValues(v, [](CTVStripBase* s, const MeterValues& m) { s->SetMeterModeWord(m.mode); });
}

void CTVBaseView::SetMeterScale(int scale) {
    // A scale outside 0 to 5 is ignored and the stored one stays.
    if (scale < 0 || scale > 5) return;
    MeterValues v = GetMeterValues();
    v.scale = scale;
    ChangeMeterValues(v, [](CTVStripBase* s, const MeterValues& m) { s->SetMeterRange(m.scale); });
}

void CTVBaseView::SetMeterThreeWay(LONG value) {
    if (value < 0 || value > 2) return;
    MeterValues v = GetMeterValues();
    v.threeWay = value;
    // No pass function is given: the value is stored, but the existing strips are not told.
    ChangeMeterValues(v, nullptr);
}

void CTVBaseView::SetMeterSide(int side) {
    // Any non-zero side is stored as 1.
    m_meterSide = side ? 1 : 0;
    RelayoutEachStrip([this](CTVStripBase* s) { s->SetMeterSide(m_meterSide); });
}

void CTVBaseView::RefreshStrips(int tabKind) {
    m_tabKind = tabKind;
    // The empty change leaves just the new layout and redraw of each strip.
    RelayoutEachStrip([](CTVStripBase*) {});
}

// The change reaches strips without a window too; only the layout and redraw need one.
void CTVBaseView::RelayoutEachStrip(const std::function<void(CTVStripBase*)>& change) {
    for (CTVStripBase* s : m_strips) {
        // The strips after an empty slot are not made yet; they take the values when they are.
        if (!s) break;
        change(s);
        if (!s->GetSafeHwnd()) continue;
        s->RecalcLayout();
        s->Invalidate();
    }
}
