/*
 * Keeps one strip window per bus in m_strips, in the row order the state manager gives, and turns
 * mouse, key, menu and document events into selection, scrolling and bus edits. Edits go to the
 * document, and the strips follow when its hints come back through OnUpdate, which calls
 * SyncStripsWithBuses to match strips to buses and then RecalcLayout to place them. Presses run
 * through m_mouseMode: a selecting drag or a strip move starts with the capture taken and ends on
 * release or cancel. Saved layout bytes wait in m_layoutBlock until InitialLayout applies them,
 * since strip data can be loaded only once the strips exist. The recursive m_lock guards the strip
 * array while it is rebuilt, shortened or walked for meters.
 */
#include "app/views/track/panes/BusPane.h"
#include "platform/mfc/SplitterWnd.h"

#include <algorithm>
#include <cstdlib>

#include "app/EditGuards.h"
#include "app/AppTransport.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/BusStripEdits.h"
#include "app/views/strips/TVBusStrip.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/panes/BusDataPane.h"
#include "app/views/track/frame/TrackFrameSplitters.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "audio/graph/topology/TopologyManager.h"
#include "foundation/WindowUtil.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/MemFile.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/MessageBox.h"
#include "platform/user/OleDragDrop.h"
#include "platform/win/Resource.h"
#include "ui/framework/KeptKeys.h"

IMPLEMENT_DYNCREATE(CMainsView, CTVBaseView)

BEGIN_MESSAGE_MAP(CMainsView, CTVBaseView)
    ON_WM_SIZE()
    ON_WM_CONTEXTMENU()
    ON_WM_RBUTTONUP()
    ON_WM_KEYDOWN()
    ON_MESSAGE(WM_GETDLGCODE, &CMainsView::OnGetDlgCodeFor)
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_CANCELMODE()
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_DROPFILES()
    ON_COMMAND(kCmdInsertBus, &CMainsView::OnInsertBus)
    ON_COMMAND(kCmdInsertSurroundBus, &CMainsView::OnInsertSurroundBus)
    ON_COMMAND(kCmdDeleteBus, &CMainsView::OnDeleteBus)
    ON_COMMAND(kCmdHideBus, &CMainsView::OnHideBus)
END_MESSAGE_MAP()

CMainsView::CMainsView() = default;

CMainsView::~CMainsView() = default;

// Null when there is no document or it is of another class, so callers test the result before use.
CFenwirthDoc* CMainsView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

// Bus edits ask this first and refuse while something records. With no document a null sequence is
// passed on, and a null transport counts as not recording.
BOOL CMainsView::IsRecordingNow() const {
    CFenwirthDoc* doc = GetProjectDocument();
    CAppTransport* transport = GetEditGuardTransport(doc ? doc->GetSeq() : nullptr);
    return transport && transport->IsRecordingAnything() ? TRUE : FALSE;
}

// ---- Strips ----

CTVStripBase* CMainsView::CreateBusStrip(int busId) {
    // Null when the state manager, the topology or the bus object is absent; SyncStripsWithBuses
    // turns that into a failed sync. The returned strip belongs to the caller, which must put it
    // in m_strips or hand it to DestroyStrip.
    CFenwirthDoc* doc = GetProjectDocument();
    CTopologyManager* t = BusTopologyOf(doc);
    if (!m_stateManager || !t || !t->BusObject(busId)) return nullptr;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto* strip = new CTVAudioBusStrip(busId, this, doc, t->IsBusSurround(busId) == S_OK);
    // The window starts with zero width and without WS_VISIBLE, so a new strip stays unseen until
    // RecalcLayout gives it its size and place.
    if (!strip->Create(nullptr, nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                       RECT{0, 0, 0, CTVStateManager::GetMinStripHeight()}, this, 0)) {
        delete strip;
        return nullptr;
    }
    // Peak labels, record meters and meter options are pane-wide, so a strip made after they were
    // switched takes the present values here.
    strip->SetPeakLabelShown(m_peakLabels);
    strip->ShowRecordMeters(m_settings.meterSwitchB != 0, FALSE);
    // A bus added later meters as the pane's meter options say, not with the strip's own defaults.
    strip->SetMeterSide(GetMeterSide());
    strip->TakeMeterSettings(m_settings.displayFlags, m_settings.meterScale, m_settings.meterMode);
    return strip;
}

void CMainsView::ToggleMeterSwitchB() {
    m_settings.meterSwitchB = m_settings.meterSwitchB ? 0 : 1;
    PassMeterSwitchB(m_settings.meterSwitchB != 0);
    UpdateStripRefresh();
}

void CMainsView::SetPeakLabelsShown(BOOL on) {
    // Stored as well as passed on, because CreateBusStrip reads the field for strips made later.
    m_peakLabels = on ? TRUE : FALSE;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (CTVStripBase* s : m_strips)
            if (auto* bus = dynamic_cast<CTVBusStrip*>(s)) bus->SetPeakLabelShown(m_peakLabels);
    }
    UpdateStripRefresh();
}

// Every bus strip shows its meter unless its own Show Meters is off (it then samples nothing):
// the tick runs for the meters as well as for the peak labels.
void CMainsView::UpdateStripRefresh() { StartStripRefresh(); }

void CMainsView::OnStripMuteOrSoloChanged(CTVStripBase*) {
    auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    if (CMainsDataView* data = frame ? frame->GetMainsDataView() : nullptr; data && data->GetSafeHwnd()) data->Invalidate(FALSE);
}

void CMainsView::OnStripMetersShown(CTVStripBase*) {
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame())) frame->RefreshHeaderBar();
}

void CMainsView::OnStripPeakChanged(CTVStripBase* strip) {
    auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
    if (CMainsDataView* data = frame && strip ? frame->GetMainsDataView() : nullptr) data->InvalidatePeakLabel(strip->GetStripId());
}

// Clears the pointers that may still name the strip before it is deleted, or a later key press or
// drag would use freed memory. It does not touch m_strips: the caller must take the strip out of
// the array itself.
void CMainsView::DestroyStrip(CTVStripBase* strip) {
    if (strip == m_focusedStrip) m_focusedStrip = nullptr;
    if (strip == m_dragStrip) m_dragStrip = nullptr;
    if (strip == m_pendingScrollStrip) m_pendingScrollStrip = nullptr;
    if (strip->GetSafeHwnd()) strip->DestroyWindow();
    delete strip;
}

// Matches the strip array to the buses by id, so a strip whose bus remains keeps its window and
// state. For example, strips 5, 8, 9 against buses 5, 9, 12: 5 and 9 are reused, 12 is made, 8 is
// destroyed and 12 becomes the current strip. On failure m_strips is left as it was.
HRESULT CMainsView::SyncStripsWithBuses() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_stateManager || !GetProjectDocument()) return E_FAIL;
    m_stateManager->SyncStripStates(1);
    const int n = m_stateManager->GetStripCount(1);
    // This strip may be deleted below, so from here on the pointer is only compared with the new
    // array and not followed.
    CTVStripBase* current = m_focusedStrip;
    // The copy in old is a working list: a strip that is reused has its entry set to null, so what
    // remains non-null after the loop belongs to buses that are gone.
    std::vector<CTVStripBase*> rows(size_t(std::max(0, n)), nullptr), old = m_strips;
    CTVStripBase* firstMade = nullptr;
    HRESULT result = S_OK;
    for (int i = 0; i < n && result == S_OK; ++i) {
        int id = -1;
        if (FAILED(result = m_stateManager->GetStripIdAt(1, i, &id))) break;
        auto kept = std::find_if(old.begin(), old.end(), [&](CTVStripBase* s) { return s && s->GetStripId() == id; });
        if (kept != old.end()) {
            rows[size_t(i)] = *kept;
            *kept = nullptr;
            continue;
        }
        rows[size_t(i)] = CreateBusStrip(id);
        if (!rows[size_t(i)]) result = E_FAIL;
        if (!firstMade) firstMade = rows[size_t(i)];
    }
    if (result != S_OK) {
        // The old strips stay; what was made for the new array goes.
        for (CTVStripBase* s : rows)
            if (s && std::find(m_strips.begin(), m_strips.end(), s) == m_strips.end()) DestroyStrip(s);
        // A failed sync leaves the pane without a current strip, so insert commands then pass
        // position -1 and Delete does nothing.
        m_focusedStrip = nullptr;
        return result;
    }
    // Reached only when the whole new array was built, so no old strip is lost to a sync that
    // fails halfway.
    for (CTVStripBase* s : old)
        if (s) DestroyStrip(s);
    m_strips = rows;
    m_stripsReady = TRUE;
    ApplyStripNameWidth();
    // The current strip is chosen in this order: the first newly made one, the earlier current one
    // if it survived, then the top one. An added bus thus becomes the target of the next command.
    CTVStripBase* next = nullptr;
    if (!m_strips.empty()) {
        if (firstMade)
            next = firstMade;
        else if (current && std::find(m_strips.begin(), m_strips.end(), current) != m_strips.end())
            next = current;
        else
            next = m_strips.front();
    }
    // Emptied first so SetFocusedStrip starts from no current strip, even when the choice is the
    // strip that was current before.
    m_focusedStrip = nullptr;
    SetFocusedStrip(next, FALSE);
    RecalcLayout(FALSE, FALSE);
    return S_OK;
}

// The row index comes from the state manager, and the strip array can be shorter between hint 19
// and the next sync. The id check at the end keeps a shifted row from giving another bus's strip;
// null is returned instead.
CTVStripBase* CMainsView::FindStripOfBus(int busId) {
    int index = -1;
    if (!m_stateManager || FAILED(m_stateManager->GetStripIndex(1, busId, &index))) return nullptr;
    if (index < 0 || index >= int(m_strips.size())) return nullptr;
    CTVStripBase* s = m_strips[size_t(index)];
    return s && s->GetStripId() == busId ? s : nullptr;
}

// An id of -1 reaches every strip; another value reaches only the strip with that bus id, and
// nothing happens if no strip has it.
void CMainsView::NotifyStrips(int hint, int id) {
    for (CTVStripBase* s : m_strips)
        if (s && (id == -1 || s->GetStripId() == id)) s->OnUpdateHint(hint);
}

BOOL CMainsView::IsStripSelected(int stripId, int kind) {
    // A kind of 0 is never reported as selected, matching the press and click handlers, which
    // ignore it.
    CFenwirthDoc* doc = GetProjectDocument();
    return kind != 0 && doc && doc->IsBusSelected(stripId);
}

// Prepares a selecting drag and, with Shift, selects the range from the anchor. It must run before
// OnStripClicked for the same press, since that method reads m_mouseMode to decide whether a Ctrl
// press can go on as a drag.
void CMainsView::OnStripMouseDown(CTVStripBase* strip, UINT flags, int screenX, int screenY, int kind) {
    CFenwirthDoc* doc = GetProjectDocument();
    int index = -1;
    if (!strip || !doc || !m_stateManager || kind == 0 || !FindStrip(strip->GetStripId(), &index)) return;
    POINT pt{screenX, screenY};
    ScreenToClient(&pt);
    // The row under the mouse wins over the strip's own index when the hit test finds one.
    if (int hit = -1; HitTestStrip(pt.y, &hit, nullptr)) index = hit;
    // The range needs an anchor that is still a valid row and still selected; otherwise Shift
    // merely adds the clicked strip in OnStripClicked.
    if ((flags & MK_SHIFT) && m_anchorIndex >= 0 && m_anchorIndex < int(m_strips.size()) && m_strips[size_t(m_anchorIndex)] &&
        doc->IsBusSelected(m_strips[size_t(m_anchorIndex)]->GetStripId())) {
        // The range works in both directions and replaces the selection. With the anchor at row 5
        // and a press on row 2, lo is 2 and hi is 5: rows 2 to 5 are selected and the others
        // deselected, as are hidden rows inside the range.
        const int lo = std::min(m_anchorIndex, index), hi = std::max(m_anchorIndex, index);
        for (int i = 0; i < int(m_strips.size()); ++i) {
            StripState state;
            if (!m_strips[size_t(i)] || m_stateManager->GetStripStateAt(1, i, &state) != S_OK) break;
            const LONG id = m_strips[size_t(i)]->GetStripId();
            if (state.flags == 0 && i >= lo && i <= hi) doc->SelectBus(id);
            else doc->DeselectBus(id);
        }
    }
    m_mouseMode = kMouseSelecting;
    m_ctrlDrag = FALSE;
    // The anchor outlives the drag, because EndSelectDrag leaves it alone, so a later Shift press
    // can extend from this row.
    m_anchorIndex = m_dragCurrentIndex = index;
    SetCapture();
}

// Applies the press to the document's bus selection: Ctrl flips the strip, Shift adds it, and a
// plain press selects it alone. Ctrl is tested first, so it wins when both keys are held.
void CMainsView::OnStripClicked(CTVStripBase* strip, UINT flags, int kind) {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!strip || !doc || kind == 0 || std::find(m_strips.begin(), m_strips.end(), strip) == m_strips.end()) return;
    const LONG id = strip->GetStripId();
    if (flags & MK_CONTROL) {
        if (doc->IsBusSelected(id)) doc->DeselectBus(id);
        else doc->SelectBus(id);
        // The state read back after the flip is what ApplyDragSelection gives to the strips the
        // drag passes: if Ctrl deselected this one, the drag deselects the others too.
        m_paintTarget = doc->IsBusSelected(id);
        m_ctrlDrag = m_mouseMode == kMouseSelecting;
    } else if (flags & MK_SHIFT) {
        doc->SelectBus(id);
    } else {
        // Must be read before the selection is cleared. With buses 4 and 7 selected, a click on 4
        // leaves 4 alone; a second click finds it the only one and leaves nothing selected.
        const BOOL only = doc->IsBusSelected(id) && !doc->HasOtherSelectedBus(id);
        doc->ClearBusSelection();
        if (!only) doc->SelectBus(id);
    }
    RepaintSelectionMarks();
    doc->NotifySelectionChanged(nullptr);
}

// Returns TRUE only if the document's selection was changed. A hidden strip, a row outside the
// array or a strip already in the wanted state gives FALSE.
BOOL CMainsView::ApplyDragSelection(int index, BOOL select) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTVStripBase* s = index >= 0 && index < int(m_strips.size()) ? m_strips[size_t(index)] : nullptr;
    StripState state;
    if (!doc || !s || !m_stateManager || m_stateManager->GetStripStateAt(1, index, &state) != S_OK || state.flags != 0)
        return FALSE;
    // After a Ctrl press the requested state is overridden by the one that press produced.
    if (m_ctrlDrag) select = m_paintTarget;
    const LONG id = s->GetStripId();
    // Both sides are reduced to true or false before comparing, since two nonzero BOOL values need
    // not be equal.
    if ((doc->IsBusSelected(id) != FALSE) == (select != FALSE)) return FALSE;
    if (select) doc->SelectBus(id);
    else doc->DeselectBus(id);
    return TRUE;
}

void CMainsView::RepaintSelectionMarks() {
    for (CTVStripBase* s : m_strips)
        if (s && s->GetSafeHwnd()) {
            s->InvalidateRect(&s->GetTitleBand(), FALSE);
            s->UpdateWindow();
        }
}

void CMainsView::EndSelectDrag() {
    m_mouseMode = 0;
    m_ctrlDrag = FALSE;
    // Capture is released only if this pane still has it, so a window that has taken it meanwhile
    // keeps it.
    if (GetCapture() == this) ReleaseCapture();
}

int CMainsView::GetCurrentStripIndex() const {
    for (size_t i = 0; i < m_strips.size(); ++i)
        if (m_strips[i] && m_strips[i] == m_focusedStrip) return int(i);
    return -1;
}

// ---- Layout ----

void CMainsView::RecalcLayout(BOOL, BOOL updateNow) {
    if (!GetSafeHwnd()) return;
    if (m_strips.empty() || !m_stateManager) {
        Invalidate();
        UpdateScrollBar();
        return;
    }
    RECT rc;
    GetClientRect(&rc);
    const int width = rc.right - rc.left;
    if (width < 2) return;
    // Starts past the last row, so if the lookup finds no visible strip and leaves it unset, all
    // strips are hidden instead of being placed wrongly.
    int first = int(m_strips.size());
    m_stateManager->GetVisibleStripAt(1, m_topIndex, nullptr, &first, nullptr, FALSE);
    int top = 0;
    for (size_t i = 0; i < m_strips.size(); ++i) {
        CTVStripBase* s = m_strips[i];
        StripState state;
        if (!s || m_stateManager->GetStripStateAt(1, int(i), &state) != S_OK) break;
        // Hidden and scrolled-out strips get their size too, so they already have the right width
        // and height when they come into view.
        s->SetSizeState(SIZE{width, state.height}, int(state.sizeMode));
        // Nonzero flags mark a strip hidden by the user; rows before first are scrolled out.
        // Neither adds to top, so the next shown strip closes the gap.
        if (int(i) < first || state.flags != 0) {
            s->SetWindowPos(nullptr, 0, 0, width, state.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW | SWP_NOMOVE);
            continue;
        }
        s->SetWindowPos(nullptr, 0, top, width, state.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        if (updateNow) s->UpdateWindow();
        top += state.height;
    }
    // Only the area below the last placed strip needs erasing here; the strips are child windows
    // that paint themselves.
    RECT below = rc;
    below.top = std::min(int(rc.bottom), top);
    InvalidateRect(&below, TRUE);
    // The bus data pane beside the strips draws its rows where they now are.
    if (auto* splitter = dynamic_cast<CSplitterWnd*>(GetParent()))
        for (int r = 0; r < splitter->GetRowCount(); ++r)
            if (splitter->GetPane(r, 0) == this)
                if (CWnd* data = splitter->GetPane(r, 1)) data->Invalidate(FALSE);
    if (updateNow) UpdateWindow();
    UpdateScrollBar();
}

void CMainsView::LayoutStrips(BOOL, int, BOOL, BOOL updateNow) { RecalcLayout(FALSE, updateNow); }

void CMainsView::OnSize(UINT nType, int cx, int cy) {
    CTVBaseView::OnSize(nType, cx, cy);
    RecalcLayout(FALSE, FALSE);
}

// The line under the last shown strip.
void CMainsView::OnDraw(CDC* pDC) {
    CTVBaseView::OnDraw(pDC);
    // Walks from the end to find the last visible strip. The line is drawn only if room remains
    // under it, and the break ends the search after that strip in either case.
    for (auto it = m_strips.rbegin(); it != m_strips.rend(); ++it) {
        CTVStripBase* s = *it;
        if (!s || !s->IsWindowVisible()) continue;
        RECT r;
        s->GetWindowRect(&r);
        ScreenToClient(&r);
        RECT client;
        GetClientRect(&client);
        if (r.bottom < client.bottom) {
            CGdiObject* old = pDC->SelectStockObject(BLACK_PEN);
            pDC->MoveTo(r.left, r.bottom);
            pDC->LineTo(r.right, r.bottom);
            pDC->SelectObject(old);
        }
        break;
    }
}

// ---- Scrolling: in strips, never in pixels ----

BOOL CMainsView::OnScroll(UINT code, UINT pos, BOOL doScroll) {
    // The vertical code is in the high byte, the horizontal one in the low byte. OnKeyDown fills
    // the low byte with 0xFF to say there is no horizontal scroll.
    const UINT vertical = HIBYTE(code);
    if (vertical > SB_ENDSCROLL) return FALSE;
    // This is -1 with no strips, which is why the page-down and bottom cases raise it to 0.
    const int limit = GetStripCount(FALSE) - 1;
    int top = m_topIndex;
    switch (vertical) {
    case SB_LINEUP: if (top > 0) --top; break;
    case SB_LINEDOWN: if (top < limit) ++top; break;
    case SB_PAGEUP: top = std::max(0, top - 1); break;
    case SB_PAGEDOWN: top = std::min(std::max(0, limit), top + 1); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: top = int(pos); break;
    case SB_TOP: top = 0; break;
    case SB_BOTTOM: top = std::max(0, limit); break;
    default: break;
    }
    const BOOL moved = top != m_topIndex;
    // With doScroll FALSE the old position is stored again, so such a call reports that a scroll
    // is possible without moving the top strip.
    SetTopStripIndex(doScroll ? top : m_topIndex);
    if (!moved) return FALSE;
    RecalcLayout(FALSE, FALSE);
    if (doScroll) {
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        m_pendingScrollStrip = nullptr;
        UpdateScrollBar();
    }
    return TRUE;
}

// Thumb tracking beyond the last shown strip is taken as it is.
void CMainsView::ScrollToStrip(int index) { ScrollRowTo(kScrollBarId, index, FALSE); }

void CMainsView::SetTopStripIndex(int index) { StoreTopStrip(index); }

void CMainsView::UpdateScrollBar() { SetRowScrollBar(kScrollBarId, FALSE); }

// ---- Buses ----

BOOL CMainsView::InsertBusAt(BOOL surround, LONG position) {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc || IsRecordingNow()) return FALSE;
    // Both kinds count against the limit, and both are told so.
    if (!WarnAtBusLimit(doc)) return FALSE;
    LONG id = -1;
    if (FAILED(doc->InsertBus(&id, kPlainBusKind, position, surround ? 3 : 1)) || id < 0) return FALSE;
    // The strip is not made here: the hint leads the views to bring themselves up to date with the
    // new bus.
    doc->NotifyViews(nullptr, kHintBusInserted, id);
    return TRUE;
}

// Deletes the bus of the current strip, unless recording is on. The strip itself goes when
// OnUpdate handles the removal hint.
BOOL CMainsView::DeleteCurrentBus() {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc || !m_focusedStrip || IsRecordingNow()) return FALSE;
    // The id is taken before the pointer is dropped, because the strip can be destroyed while
    // DeleteBus runs. If the delete fails, the pane is left without a current strip.
    const LONG id = m_focusedStrip->GetStripId();
    m_focusedStrip = nullptr;
    const HRESULT hr = doc->DeleteBus(id);
    if (FAILED(hr)) {
        CString text;
        text.Format(u"0x%08X", unsigned(hr));
        AfxMessageBox(text, MB_ICONEXCLAMATION);
        return FALSE;
    }
    return TRUE;
}

void CMainsView::ToggleStripShown(CTVStripBase* strip) {
    if (!strip || !m_stateManager) return;
    StripState state;
    // Both the strip's state and the start of the undo step must succeed before anything changes,
    // so a change of visibility is not made without its undo.
    if (m_stateManager->GetStripState(strip->GetStripId(), &state) != S_OK ||
        FAILED(m_stateManager->BeginPendingLayoutUndo()))
        return;
    // Nonzero flags mean hidden, so the test passes TRUE for a hidden strip and FALSE for a shown
    // one, which flips it.
    m_stateManager->SetStripVisible(strip->GetStripId(), state.flags != 0);
    m_stateManager->CommitPendingLayoutUndo();
    RecalcLayout(FALSE, FALSE);
}

// ---- Hints ----

void CMainsView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    if (!m_stateManager) return;
    // The hint's number travels in the object argument; its meaning depends on the hint, as the
    // cases below show.
    const int value = int(CFenwirthDoc::HintValue(object));
    switch (int(hint)) {
    // The value names the strip concerned (a bus id), -1 every strip; a track's key names none.
    case 5:
    case 7:
    case 18:
    case 22:
    case 41: NotifyStrips(int(hint), value); break;
    case 30: NotifyStrips(30, -1); break;
    // Peaks reset for one strip (a bus id; a track's key names no bus) or for all (-1).
    case 36: NotifyStrips(36, value); break;
    case 9: {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        NotifyStrips(9, -1);
        break;
    }
    case 15:
    case 26: Invalidate(); NotifyStrips(int(hint), -1); break;
    case 19: {
        // The bus goes away: its strip goes at once, and its place in the selection.
        if (CFenwirthDoc* doc = GetProjectDocument()) doc->DeselectBus(value);
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (size_t i = 0; i < m_strips.size(); ++i)
            if (m_strips[i] && m_strips[i]->GetStripId() == value) {
                CTVStripBase* s = m_strips[i];
                // Out of the array first, then destroyed, so m_strips holds no pointer to a
                // deleted strip at any point.
                m_strips.erase(m_strips.begin() + std::ptrdiff_t(i));
                DestroyStrip(s);
                break;
            }
        // The rows follow with hint 21, once the graph has let the bus go.
        break;
    }
    // These hints mean the set or order of buses may have changed. The strips are matched again
    // first, and then all of them, new ones included, are told with hint 21 whichever of the three
    // arrived.
    case 21:
    case 34:
    case 20:
        SyncStripsWithBuses();
        Invalidate();
        NotifyStrips(21, -1);
        break;
    default: break;
    }
}

void CMainsView::OnInitialUpdate() {
    CTVBaseView::OnInitialUpdate();
    ::DragAcceptFiles(m_hWnd, TRUE);
    InitialLayout();
    UpdateStripRefresh();
}

// Runs the saved layout against the project's buses. It needs a document with a sequence, and
// LoadStateBlock must have filled m_layoutBlock before if saved settings are to appear; an empty
// buffer just gives strips with the present settings.
void CMainsView::InitialLayout() {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc || !doc->GetSeq()) return;
    m_layoutApplied = FALSE;
    LoadLayout(m_layoutBlock);
    RecalcLayout(FALSE, FALSE);
    // The first strip becomes current only if the sync has not already chosen one.
    if (!m_strips.empty() && !m_focusedStrip) SetFocusedStrip(m_strips.front(), FALSE);
    m_layoutApplied = TRUE;
}

void CMainsView::RefreshVisibleStrips() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The lock is held for the walk so that no strip is removed by another thread while its meters
    // are read.
    for (CTVStripBase* s : m_strips)
        if (s) s->RefreshMeters();
}

// ---- Mouse, keys, menu ----

void CMainsView::OnSetFocus(CWnd* old) {
    CTVBaseView::OnSetFocus(old);
    // Row 3, column 0 is this pane's own place in the frame's splitter.
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame())) frame->RememberFocusPane(3, 0);
    CTrackFrameSplitterWnd::PaneFocusMoved(this);
}

void CMainsView::OnKillFocus(CWnd* next) {
    CTVBaseView::OnKillFocus(next);
    CTrackFrameSplitterWnd::PaneFocusMoved(this);
}

void CMainsView::OnDropFiles(HANDLE drop) {
    // The frame takes over the drop handle; with no such frame it is released here, or its memory
    // would leak.
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame())) frame->DropFiles(static_cast<HDROP>(drop), m_hWnd);
    else DragFinish(static_cast<HDROP>(drop));
}

void CMainsView::OnContextMenu(CWnd*, CPoint point) {
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kContextMenu));
    HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
    if (!popup) {
        if (menu) ::DestroyMenu(menu);
        return;
    }
    ::DeleteMenu(popup, kCmdDeleteBus, MF_BYCOMMAND);
    // Appending is greyed during recording to agree with InsertBusAt, which would refuse it.
    if (IsRecordingNow())
        for (UINT id : {kCmdAppendBus, kCmdAppendSurroundBus}) ::EnableMenuItem(popup, id, MF_BYCOMMAND | MF_GRAYED);
    // Windows sends (-1, -1) when the menu is opened from the keyboard; the menu then opens at the
    // pane's top left corner.
    if (point.x == -1 && point.y == -1) {
        point = CPoint(0, 0);
        ClientToScreen(&point);
    }
    // TPM_RETURNCMD returns the chosen id instead of posting it, or 0 when the menu is dismissed.
    // The two append ids have no entry in the message map, so they are handled directly below;
    // other choices go through WM_COMMAND.
    const UINT chosen =
        UINT(::TrackPopupMenu(popup, TPM_RIGHTBUTTON | TPM_RETURNCMD, point.x, point.y, 0, GetSafeHwnd(), nullptr));
    ::DestroyMenu(menu);
    if (chosen == kCmdAppendBus || chosen == kCmdAppendSurroundBus)
        InsertBusAt(chosen == kCmdAppendSurroundBus, -1);
    else if (chosen)
        SendMessage(WM_COMMAND, chosen, 0);
}

void CMainsView::OnRButtonUp(UINT nFlags, CPoint point) {
    // During a drag the release is swallowed. The default handling would turn it into a context
    // menu request and open the menu in the middle of the drag.
    if (GetCapture() == this) return;
    CTVBaseView::OnRButtonUp(nFlags, point);
}

// Home and End scroll the pane to its first and last buses; Delete deletes the focused bus.
LRESULT CMainsView::OnGetDlgCodeFor(WPARAM, LPARAM message) {
    return AnswerKeptKeys(message, {VK_HOME, VK_END, VK_DELETE});
}

void CMainsView::OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags) {
    // Ignored as a delete while the pane holds the mouse, so a bus cannot vanish under a drag that
    // still refers to its row.
    if (nChar == VK_DELETE && GetCapture() != this && m_focusedStrip) {
        DeleteCurrentBus();
        return;
    }
    if (nChar == VK_UP || nChar == VK_DOWN) {
        const int at = GetCurrentStripIndex();
        const int next = at + (nChar == VK_UP ? -1 : 1);
        // At the first or last strip, or without a current one, the arrow does nothing but is
        // still consumed.
        if (at >= 0 && next >= 0 && next < int(m_strips.size())) SetFocusedStrip(m_strips[size_t(next)], TRUE);
        return;
    }
    if (nChar == VK_PRIOR || nChar == VK_NEXT) {
        OnScroll(MAKEWORD(0xFF, nChar == VK_PRIOR ? SB_PAGEUP : SB_PAGEDOWN), 0, TRUE);
        return;
    }
    if (nChar == VK_HOME || nChar == VK_END) {
        OnScroll(MAKEWORD(0xFF, nChar == VK_HOME ? SB_TOP : SB_BOTTOM), 0, TRUE);
        return;
    }
    CTVBaseView::OnKeyDown(nChar, nRepCnt, nFlags);
}

// Only records the press and takes the capture. It becomes a move in OnMouseMove once the mouse
// has gone far enough, so a simple click does not reorder buses.
void CMainsView::BeginStripDrag(CTVStripBase*, int screenX, int screenY) {
    POINT pt{screenX, screenY};
    ScreenToClient(&pt);
    m_pressPoint = pt;
    m_mouseMode = kMousePressed;
    SetCapture();
}

int CMainsView::HitTestStripIndex(int y) {
    int index = -1;
    return HitTestStrip(y, &index, nullptr) ? index : -1;
}

void CMainsView::SetDropHighlight(int index) {
    // Sets or clears the marker on every strip, so moving it needs no memory of the previous row,
    // and -1 clears them all.
    for (int i = 0; i < int(m_strips.size()); ++i)
        if (CTVStripBase* s = m_strips[size_t(i)]) s->SetDropMarker(i == index ? 2 : 0);
}

void CMainsView::OnMouseMove(UINT nFlags, CPoint point) {
    if (m_mouseMode == kMouseSelecting) {
        // The mouse taken away without a release ends the drag.
        if (GetCapture() != this) {
            EndSelectDrag();
            return;
        }
        // AutoScrollDrag may change the vertical position used for the hit test. The repaint and
        // the selection notice follow only if the walk reports a change.
        auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame());
        int index = -1;
        if (HitTestStrip(AutoScrollDrag(point.y, frame ? frame->GetMainsDataView() : nullptr), &index, nullptr) &&
            WalkSelectDrag(index)) {
            RepaintSelectionMarks();
            if (CFenwirthDoc* doc = GetProjectDocument()) doc->NotifySelectionChanged(nullptr);
        }
        return;
    }
    if (m_mouseMode == kMousePressed && GetCapture() == this) {
        // A move starts at 3 pixels on either axis. From a press at (50, 100), (52, 102) is still
        // a press, while (53, 100) begins the drag.
        if (std::abs(point.x - m_pressPoint.x) < 3 && std::abs(point.y - m_pressPoint.y) < 3) return;
        // The source is the row under the original press, not under the present position, which
        // may already be over a neighbouring strip.
        m_dragSource = HitTestStripIndex(m_pressPoint.y);
        if (m_dragSource == -1) return;
        m_mouseMode = kMouseMoving;
    }
    if (m_mouseMode != kMouseMoving) {
        CTVBaseView::OnMouseMove(nFlags, point);
        return;
    }
    // The pane holds the mouse, so no strip sets the cursor on the way.
    SetDragCursor();
    const int target = HitTestStripIndex(AutoScrollDrag(point.y, nullptr));
    // Over its own row the marker is cleared, since a drop there moves nothing.
    SetDropHighlight(target == m_dragSource ? -1 : target);
}

void CMainsView::OnLButtonUp(UINT nFlags, CPoint point) {
    if (m_mouseMode == kMouseSelecting) {
        EndSelectDrag();
        return;
    }
    if (m_mouseMode != kMousePressed && m_mouseMode != kMouseMoving) {
        CTVBaseView::OnLButtonUp(nFlags, point);
        return;
    }
    if (GetCapture() == this) ReleaseCapture();
    ClipCursor(nullptr);
    m_pressPoint = POINT{-1, -1};
    const BOOL moving = m_mouseMode == kMouseMoving;
    m_mouseMode = 0;
    // The drag's fields are reset before the bus is moved, so messages handled during the move or
    // its error box find no drag in progress; the source row lives on in this copy.
    const int source = m_dragSource;
    m_dragSource = -1;
    if (!moving) return;
    SetDropHighlight(-1);
    SetArrowCursor();
    const int target = source >= 0 ? HitTestStripIndex(point.y) : -1;
    CFenwirthDoc* doc = GetProjectDocument();
    // A release outside the strips or on the source row ends the drag without a document change.
    if (target < 0 || target == source || !doc) return;
    const HRESULT hr = doc->MoveBus(kPlainBusKind, source, target);
    if (FAILED(hr)) {
        CString text;
        text.Format(u"0x%08X", unsigned(hr));
        AfxMessageBox(text, MB_ICONEXCLAMATION);
    }
}

void CMainsView::OnCancelMode() {
    // EndSelectDrag sets the mode to 0, so the next test is then false and only one of the two
    // clean-ups runs.
    if (m_mouseMode == kMouseSelecting) EndSelectDrag();
    if (m_mouseMode == kMousePressed || m_mouseMode == kMouseMoving) {
        if (GetCapture() == this) ReleaseCapture();
        if (m_mouseMode == kMouseMoving) SetArrowCursor();
        SetDropHighlight(-1);
        m_mouseMode = 0;
        m_dragSource = -1;
        m_pressPoint = POINT{-1, -1};
    }
    CTVBaseView::OnCancelMode();
}

// ---- The layout block ----

BOOL CMainsView::SaveStateBlock(CFile* file, BOOL empty) {
    if (!file) return FALSE;
    BusPaneSettings settings = m_settings;
    settings.busStripSetting = m_stateManager ? settings.busStripSetting : -1;
    settings.meterVariant = DWORD(GetMeterSide());
    std::vector<std::pair<DWORD, std::vector<BYTE>>> strips;
    if (!empty && m_stateManager)
        for (CTVStripBase* s : m_strips) {
            if (!dynamic_cast<CTVBusStrip*>(s)) continue;
            CMemFile mem;
            std::vector<BYTE> bytes;
            if (s->SaveStripState(&mem, m_stateManager)) {
                bytes.resize(size_t(mem.GetLength()));
                mem.SeekToBegin();
                // A short read empties the bytes but the strip still gets its entry; LoadLayout
                // skips entries of length 0, so that strip keeps its defaults.
                if (!bytes.empty() && mem.Read(bytes.data(), UINT(bytes.size())) != bytes.size()) bytes.clear();
            }
            strips.push_back({DWORD(s->GetStripId()), std::move(bytes)});
        }
    const std::vector<BYTE> block = BusPaneBlockBytes(settings, strips);
    file->SeekToEnd();
    file->Write(block.data(), UINT(block.size()));
    return m_stateManager != nullptr;
}

// Only stores the bytes; LoadLayout applies them later. TRUE means the block was recognised and
// passed, even if its contents were not taken, so the caller can read on from there.
BOOL CMainsView::LoadStateBlock(CFile* file, int) {
    if (!file) return FALSE;
    const ULONGLONG start = file->GetPosition();
    BYTE head[20] = {};
    const UINT got = file->Read(head, sizeof head);
    ULONGLONG extent = 0;
    const BusPaneFrame frame = FrameBusPaneBlock(head, got, file->GetLength() - start, &extent);
    if (frame == BusPaneFrame::kNone) {
        // Back to the start, so that another reader can try the same bytes.
        file->Seek(LONGLONG(start), CFile::begin);
        return FALSE;
    }
    // Moves past the block before looking at its kind, so a recognised one that is not used still
    // leaves the file at what follows it.
    file->Seek(LONGLONG(start + extent), CFile::begin);
    if (frame != BusPaneFrame::kBlock) return TRUE;
    std::vector<BYTE> block(static_cast<size_t>(extent));
    file->Seek(LONGLONG(start), CFile::begin);
    // A truncated block leaves the earlier m_layoutBlock in place, because the new bytes are moved
    // in only after a full read.
    if (file->Read(block.data(), UINT(block.size())) != block.size()) {
        file->SeekToEnd();
        return TRUE;
    }
    m_layoutBlock = std::move(block);
    return TRUE;
}

void CMainsView::LoadLayout(const std::vector<BYTE>& buffer) {
    // Must come first: the entries are matched by bus id to existing strips, and strips are needed
    // even when the buffer is empty or cannot be parsed.
    SyncStripsWithBuses();
    BusPaneBlock block;
    // Parsing starts from the present settings and works on a copy, so m_settings is unchanged if
    // the block is rejected.
    block.settings = m_settings;
    if (buffer.empty() || !m_stateManager || !ParseBusPaneBlock(buffer.data(), buffer.size(), &block)) return;
    m_settings = block.settings;
    SetMeterSide(m_settings.meterVariant ? 1 : 0);
    // The pane's scale first, so a strip whose own data carries a range keeps that one.
    SetMeterScale(m_settings.meterScale);
    for (const BusPaneEntry& e : block.entries) {
        CTVStripBase* strip = FindStripOfBus(int(e.busId));
        // Entries for buses no longer in the project are skipped without stopping the rest.
        if (!strip || e.length == 0) continue;
        // The strip reads from its own bytes only: a short or damaged block cannot reach the next.
        CMemFile own(const_cast<BYTE*>(buffer.data() + e.offset), UINT(e.length));
        strip->LoadStripState(&own, m_stateManager);
    }
    SetMeterMode(m_settings.meterMode);
    SetMeterDisplayFlags(m_settings.displayFlags);
    PassMeterSwitchB(m_settings.meterSwitchB != 0);
    RecalcLayout(FALSE, FALSE);
}
