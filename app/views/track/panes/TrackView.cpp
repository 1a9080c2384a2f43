/*
 * Keeps one child window per row of the project's track and folder order and stacks them in a
 * column that scrolls by whole rows. m_strips runs parallel to the state manager's rows for pane
 * 0: index i means the same row in both, and a nonzero flags value there hides the row. Document
 * changes arrive as hints in OnUpdate, which passes them to the strips, rebuilds the array through
 * SyncStripsWithTracks or reloads the layout. RecalcLayout then places the windows from the top
 * row down and records the shown range that RefreshVisibleStrips uses. m_lock is held while the
 * array is replaced and while meters are refreshed.
 */
#include "app/views/track/panes/TrackView.h"

#include <algorithm>

#include "app/MainFrame.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVFolderTrackStrip.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/strips/TVAudioTrackStrip.h"
#include "app/views/strips/TVMidiTrackStrip.h"
#include "app/views/strips/TVTrackStrip.h"
#include "app/views/track/frame/TrackFrameSplitters.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/Dc.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/OleDragDrop.h"
#include "platform/win/Resource.h"
#include "ui/framework/BaseApp.h"
#include "ui/framework/KeptKeys.h"

IMPLEMENT_DYNCREATE(CTrackView, CTVBaseView)

BEGIN_MESSAGE_MAP(CTrackView, CTVBaseView)
    ON_WM_SETFOCUS()
    ON_WM_KILLFOCUS()
    ON_WM_SIZE()
    ON_WM_CONTEXTMENU()
    ON_WM_RBUTTONUP()
    ON_WM_KEYDOWN()
    ON_MESSAGE(WM_GETDLGCODE, &CTrackView::OnGetDlgCodeFor)
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONUP()
    ON_WM_CANCELMODE()
    ON_WM_DROPFILES()
    ON_COMMAND(kCmdDeleteTracks, &CTrackView::OnDeleteTracks)
    ON_UPDATE_COMMAND_UI(kCmdDeleteTracks, &CTrackView::OnUpdateDeleteTracks)
    ON_COMMAND(kCmdInsertAudioTrack, &CTrackView::OnInsertAudioTrack)
    ON_UPDATE_COMMAND_UI(kCmdInsertAudioTrack, &CTrackView::OnUpdateInsertAudioTrack)
    ON_COMMAND(kCmdInsertMidiTrack, &CTrackView::OnInsertMidiTrack)
    ON_UPDATE_COMMAND_UI(kCmdInsertMidiTrack, &CTrackView::OnUpdateInsertMidiTrack)
    ON_COMMAND(kCmdInsertTracks, &CTrackView::OnInsertTracks)
    ON_COMMAND(kCmdHideTracks, &CTrackView::OnHideTracks)
    ON_UPDATE_COMMAND_UI(kCmdHideTracks, &CTrackView::OnUpdateHideTracks)
    ON_COMMAND_RANGE(kCmdCurrentStripTaller, kCmdStripsShrink, &CTrackView::OnStripHeights)
    ON_COMMAND_RANGE(kCmdFocusedStripShorter, kCmdFocusedStripTaller, &CTrackView::OnStripHeights)
END_MESSAGE_MAP()

CTrackView::CTrackView() {
    // The setting is stored in the negative: a missing entry reads as 0 and turns the number on.
    // With an application object of another class the member keeps its default.
    if (auto* app = dynamic_cast<CBaseApp*>(AfxGetApp()))
        m_showNumberWithIcon = app->GetIniInt(u"HideTrackNumForIcon", 0) == 0;
}

CTrackView::~CTrackView() = default;

// Home and End are the pane's first and last rows, not the project's start and end; Delete
// deletes over the selected tracks' time range only.
LRESULT CTrackView::OnGetDlgCodeFor(WPARAM, LPARAM message) {
    return AnswerKeptKeys(message, {VK_HOME, VK_END, VK_DELETE});
}

CFenwirthDoc* CTrackView::GetProjectDocument() const { return dynamic_cast<CFenwirthDoc*>(m_pDocument); }

// ---- Strips ----

CTVStripBase* CTrackView::CreateTrackStrip(int kind, int trackId) {
    // Kind 0 makes an audio strip, 1 and 2 a MIDI strip. The caller receives a bare pointer and
    // owns it; null means a bad kind or a window that could not be created.
    if (kind < 0 || kind > 2) return nullptr;
    CTVStripBase* strip = kind == 0 ? static_cast<CTVStripBase*>(new CTVAudioTrackStrip(trackId, this, GetProjectDocument()))
                                    : new CTVMidiTrackStrip(trackId, this, GetProjectDocument());
    // The window starts empty and without WS_VISIBLE; RecalcLayout later gives it its size and
    // shows it.
    if (!strip->Create(nullptr, nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, RECT{0, 0, 0, 0}, this, 0)) {
        delete strip;
        return nullptr;
    }
    strip->ShowRecordMeters(m_settings.meterSwitchB != 0, FALSE);
    if (auto* audio = dynamic_cast<CTVAudioTrackStrip*>(strip)) {
        // A track made after the meter options changed meters as they say, not with the strip's
        // own defaults; its input meters take the audio group's values.
        audio->SetMeterSide(GetMeterSide());
        audio->SetInputMeterRange(m_settings.audioMeterScale);
        audio->SetInputMeterMode(m_settings.audioMeterMode);
        audio->SetInputMeterOptions(m_settings.audioMeterFlags);
        audio->TakeMeterSettings(m_settings.meterFlags, m_settings.meterScale, m_settings.meterMode);
    }
    return strip;
}

CTVStripBase* CTrackView::CreateFolderStrip(int folderId) {
    // Ownership and failure work as in CreateTrackStrip: the caller owns the strip, and a strip
    // without a window is deleted here.
    auto* strip = new CTVFolderTrackStrip(folderId, this, GetProjectDocument());
    if (!strip->Create(nullptr, nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, RECT{0, 0, 0, 0}, this, 0)) {
        delete strip;
        return nullptr;
    }
    // The pane's meter values from the start, as a load ends by giving them: a folder strip then
    // saves what it reopens with.
    strip->ShowRecordMeters(m_settings.meterSwitchB != 0, FALSE);
    strip->TakeMeterSettings(m_settings.meterFlags, m_settings.meterScale, m_settings.meterMode);
    return strip;
}

// Brings m_strips in line with the project's order, reusing the windows of rows that still exist.
// The new array is built on the side and takes the old one's place only when each row succeeded;
// on failure m_strips stays as it was and the error is returned.
HRESULT CTrackView::SyncStripsWithTracks() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    if (!m_stateManager || !folders) return E_FAIL;
    // The row states have to be synced before they are counted, as n sizes the new array and
    // drives the walk through the folder collection.
    m_stateManager->SyncStripStates(0);
    const int n = m_stateManager->GetStripCount(0);
    std::vector<CTVStripBase*> rows(size_t(std::max(0, n)), nullptr);
    // This copy tracks what is left over: a reused strip's entry is set to null, so after the loop
    // the remaining pointers are the strips whose rows are gone.
    std::vector<CTVStripBase*> old = m_strips;
    HRESULT result = S_OK;
    for (int i = 0; i < n && result == S_OK; ++i) {
        LONG id = -1;
        BOOL isFolder = FALSE;
        if (FAILED(folders->GetFolderIdAt(i, &id, &isFolder))) {
            result = E_UNEXPECTED;
            break;
        }
        // Id and kind must both match, so a folder row cannot take over a track's window that
        // carries the same number.
        auto kept = std::find_if(old.begin(), old.end(), [&](CTVStripBase* s) {
            return s && s->GetStripId() == int(id) && (s->GetStripKind() == kStripFolder) == (isFolder != FALSE);
        });
        if (kept != old.end()) {
            rows[size_t(i)] = *kept;
            *kept = nullptr;
            continue;
        }
        if (isFolder) {
            rows[size_t(i)] = CreateFolderStrip(int(id));
        } else {
            CTrack* track = doc->GetTrack(id);
            if (!track) {
                result = E_UNEXPECTED;
                break;
            }
            rows[size_t(i)] = CreateTrackStrip(track->IsAudioTrack() ? 0 : 1, int(id));
        }
        if (!rows[size_t(i)]) result = E_FAIL;
    }
    // What is not kept goes: the leftovers, or on a failure the strips made for it (the old
    // array stays as it was).
    auto destroy = [&](CTVStripBase* strip) {
        // The cached pointers are cleared before the strip is deleted, or focus, drag and pending
        // scroll would point at freed memory.
        if (strip == m_focusedStrip) m_focusedStrip = nullptr;
        if (strip == m_dragStrip) m_dragStrip = nullptr;
        if (strip == m_pendingScrollStrip) m_pendingScrollStrip = nullptr;
        if (strip->GetSafeHwnd()) strip->DestroyWindow();
        delete strip;
    };
    // After a failure the new array mixes reused and newly made strips. With old strips A and B
    // and a new order A, X, Y where Y fails, it holds A, X and null: A is found in m_strips and
    // stays, X is destroyed.
    if (result != S_OK) {
        for (CTVStripBase* strip : rows)
            if (strip && std::find(m_strips.begin(), m_strips.end(), strip) == m_strips.end()) destroy(strip);
    } else {
        for (CTVStripBase* strip : old)
            if (strip) destroy(strip);
    }
    if (result != S_OK) return result;
    m_strips = rows;
    m_stripsReady = TRUE;
    ApplyStripNameWidth();
    ApplyFolderStates();
    const LONG current = doc->GetCurrentTrack();
    // A valid current track keeps its place and its strip takes the focus. Otherwise the first row
    // not hidden supplies the current track.
    if (current != CTrack::kSystemTrackId && doc->GetTrack(current)) {
        SetFocusedStrip(FindCurrentTrackStrip(), FALSE);
    } else {
        for (int i = 0; i < n; ++i) {
            StripState s;
            if (m_stateManager->GetStripStateAt(0, i, &s) != S_OK || s.flags) continue;
            CTVStripBase* first = m_strips[size_t(i)];
            if (first && first->IsTrackStrip()) {
                doc->SetCurrentTrack(first->GetStripId(), TRUE);
            } else if (auto* folder = dynamic_cast<CTVFolderTrackStrip*>(first)) {
                // A folder row hands the choice to its first member.
                LONG member = -1, at = -1;
                if (CFolderTrack* f = folder->GetFolder(); f && f->GetFirstTrack(&member, &at) == S_OK && doc->GetTrack(member))
                    doc->SetCurrentTrack(member, TRUE);
            }
            // The search ends at the first shown row, even if that is an empty folder that offers
            // no track.
            break;
        }
    }
    // Scroll bar and layout come last, as they depend on the new array and on the folder states
    // applied above.
    UpdateScrollBar();
    RecalcLayout(FALSE, FALSE, FALSE, FALSE);
    GrowNewInlineRolls();
    return S_OK;
}

// The folder strips' own open flags are the source here; they are copied to the model's folders
// and to the state manager, which hides or shows the members.
void CTrackView::ApplyFolderStates() {
    if (!m_stateManager) return;
    CTVStateManager::StripStateBatch batch(m_stateManager);
    // Rows in no folder are shown in any case.
    m_stateManager->SyncStripStates(0);
    for (CTVStripBase* s : m_strips)
        if (auto* folder = dynamic_cast<CTVFolderTrackStrip*>(s)) {
            if (CFolderTrack* f = folder->GetFolder()) f->SetOpen(folder->IsOpen());
            m_stateManager->SetFolderOpen(folder->GetStripId(), folder->IsOpen());
        }
}

void CTrackView::OnToggleFolder(int folderId, BOOL open) {
    if (!m_stateManager) return;
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrack* folder = nullptr;
    if (!seq || !seq->GetFolders() || FAILED(seq->GetFolders()->GetFolderById(folderId, &folder)) || !folder) return;
    // Model and state manager are both updated before the layout, because RecalcLayout reads the
    // row states to decide which strips to show. An unknown folder id changes nothing.
    folder->SetOpen(open);
    m_stateManager->SetFolderOpen(folderId, open);
    RecalcLayout(TRUE, 0, FALSE, FALSE);
    // The line under the last strip moves with it.
    Invalidate();
}

void CTrackView::RevealTrack(int trackId) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!seq || !seq->GetFolders() || !m_stateManager) return;
    LONG folderId = -1;
    // A track inside a folder needs its folder shown and open first. The strip's flag is set along
    // with the model, since ApplyFolderStates later copies from the strip.
    if (seq->GetFolders()->FindFolderOfTrack(trackId, &folderId) == S_OK) {
        m_stateManager->SetStripVisible(int(folderId), TRUE);
        if (auto* folder = dynamic_cast<CTVFolderTrackStrip*>(FindStrip(int(folderId)))) {
            folder->SetOpenFlag(TRUE);
            folder->Invalidate();
        }
        OnToggleFolder(int(folderId), TRUE);
    }
    m_stateManager->SetStripVisible(trackId, TRUE);
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame()))
        frame->RefreshAllPanes();
    else
        RecalcLayout(TRUE, 0, FALSE, FALSE);
    // This has to follow the visibility changes: EnsureStripVisible returns at once for a row
    // whose state is still hidden.
    EnsureStripVisible(trackId);
}

// An id of -1 reaches all strips. Hints 5 and 20 go to all of them too, whatever id came with
// them.
void CTrackView::NotifyStrips(int hint, int id) {
    for (CTVStripBase* s : m_strips)
        if (s && (id == -1 || s->GetStripId() == id || hint == 5 || hint == 20)) s->OnUpdateHint(hint);
}

int CTrackView::VisibleIndexOf(int row) {
    // Turns a row index into a position among shown rows, the unit in which the column scrolls.
    // With rows 1 and 2 hidden, row 4 gives 2, for rows 0 and 3 above it. A row out of range gives
    // 0.
    if (!m_stateManager || row < 0 || row >= int(m_strips.size())) return 0;
    int count = 0;
    for (int i = 0; i < row; ++i) {
        StripState s;
        if (m_stateManager->GetStripStateAt(0, i, &s) == S_OK && s.flags == 0) ++count;
    }
    return count;
}

// Folder strips are passed over, so a folder whose id equals the current track's is not returned
// by mistake.
CTVStripBase* CTrackView::FindCurrentTrackStrip() {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc) return nullptr;
    const LONG current = doc->GetCurrentTrack();
    for (CTVStripBase* s : m_strips)
        if (s && s->IsTrackStrip() && s->GetStripId() == int(current)) return s;
    return nullptr;
}

void CTrackView::InvalidateRowStrip(int rowId) {
    if (CTVStripBase* s = FindStrip(rowId); s && s->GetSafeHwnd()) s->Invalidate();
}

void CTrackView::RefreshFolderStrips(int hint, int id) {
    for (CTVStripBase* s : m_strips)
        if (s && s->GetStripKind() == kStripFolder && (id == -1 || s->GetStripId() == id)) {
            s->OnUpdateHint(hint);
            if (s->GetSafeHwnd()) s->Invalidate();
        }
}

// Appends the track ids in row order, leaving out folders, tracks that cannot be found and ids
// already in the list. What the caller put in ids stays; FALSE means there was no order to read.
BOOL CTrackView::CollectAllTrackIds(std::vector<LONG>& ids) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    if (!folders) return FALSE;
    std::vector<LONG> order;
    if (FAILED(folders->GetOrder(&order))) return FALSE;
    for (size_t i = 0; i < order.size(); ++i) {
        LONG id = -1;
        BOOL isFolder = FALSE;
        if (FAILED(folders->GetFolderIdAt(int(i), &id, &isFolder)) || isFolder) continue;
        if (doc->GetTrack(id) && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return TRUE;
}

// The current track comes first, then with all set the selected ones in row order. If track 7 is
// current and 3, 7 and 9 are selected, the result is 7, 3, 9. TRUE can come with an empty list.
BOOL CTrackView::CollectEditTracks(BOOL all, std::vector<LONG>& ids) {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc || !doc->GetSeq()) return FALSE;
    auto add = [&](LONG id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    };
    const LONG current = doc->GetCurrentTrack();
    if (current != CTrack::kSystemTrackId && doc->GetTrack(current)) add(current);
    if (all)
        for (CTVStripBase* s : m_strips)
            if (s && s->IsTrackStrip() && s->GetStripId() != int(current) && IsStripSelected(s->GetStripId(), 0))
                add(LONG(s->GetStripId()));
    return TRUE;
}

void CTrackView::EnsureStripVisible(int rowId) {
    if (!m_stateManager || !GetSafeHwnd()) return;
    int row = -1;
    CTVStripBase* strip = FindStrip(rowId, &row);
    StripState state;
    if (!strip || m_stateManager->GetStripStateAt(0, row, &state) != S_OK || state.flags != 0) return;
    const int own = VisibleIndexOf(row);
    auto* bar = dynamic_cast<CScrollBar*>(GetParent() ? GetParent()->GetDlgItem(kScrollBarId) : nullptr);
    // Positions count shown rows only. Clamping to the row's own position handles a row above the
    // top: it becomes the top itself.
    int top = std::clamp(bar ? bar->GetScrollPos() : m_topIndex, 0, own);
    RECT rc;
    GetClientRect(&rc);
    // The bottom of the row when the pane shows from top on: the heights of the shown rows
    // from top down to the row.
    auto bottomFrom = [&](int from) {
        // Sums the heights of the shown rows from position from through the target. With four
        // shown rows of 100 pixels and a pane of 250, the last row ends at 400 from top 0, 300
        // from 1 and 200 from 2, so the loop settles on 2. A row taller than the pane ends up at
        // the top.
        int y = 0, shown = 0;
        for (int i = 0; i <= row; ++i) {
            StripState s;
            if (m_stateManager->GetStripStateAt(0, i, &s) != S_OK || s.flags != 0) continue;
            if (shown++ >= from) y += s.height;
        }
        return y;
    };
    // A row above the top comes in at the top; one below comes up until its bottom is in sight.
    if (own >= top)
        while (top < own && bottomFrom(top) > rc.bottom) ++top;
    ScrollToStrip(top);
    RecalcLayout(TRUE, 0, FALSE, FALSE);
}

void CTrackView::RebuildStrips() {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc || !doc->GetSeq()) return;
    // The flag is down while the stored block is loaded and laid out, and goes up only once
    // strips, layout and scroll bar agree.
    m_layoutApplied = FALSE;
    LoadLayout(m_layoutBlock);
    RecalcLayout(FALSE, 0, FALSE, FALSE);
    UpdateScrollBar();
    m_layoutApplied = TRUE;
}

// ---- Layout ----

void CTrackView::RecalcLayout(BOOL invalidateClips, int clipsTop, BOOL, BOOL updateNow) {
    if (!GetSafeHwnd()) return;
    if (m_strips.empty()) {
        Invalidate();
        return;
    }
    if (!m_stateManager) return;
    RECT rc;
    GetClientRect(&rc);
    const int width = rc.right - rc.left;
    // Starting at the strip count means that, if no shown row is found for m_topIndex, the loop
    // treats the rows as lying above the top and hides them.
    int first = int(m_strips.size());
    m_stateManager->GetVisibleStripAt(0, m_topIndex, nullptr, &first, nullptr, FALSE);
    int top = 0;
    int shownEnd = first;
    for (size_t i = 0; i < m_strips.size(); ++i) {
        CTVStripBase* s = m_strips[i];
        if (!s) break;
        StripState state;
        if (m_stateManager->GetStripStateAt(0, int(i), &state) != S_OK) break;
        s->SetSizeState(SIZE{width, state.height}, int(state.sizeMode));
        // A member hidden or shown again changes its folder's hidden count.
        if (auto* folder = dynamic_cast<CTVFolderTrackStrip*>(s)) folder->UpdateFolderSummary();
        if (int(i) < first || state.flags != 0) {
            // Rows scrolled off or hidden still take the current width and height, but they add
            // nothing to top, so the next shown row closes the gap.
            s->SetWindowPos(nullptr, 0, 0, width, state.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW | SWP_NOMOVE);
            continue;
        }
        // A strip partly in view counts as shown. In a pane of 250 pixels, rows of 100 at 0, 100
        // and 200 are shown and the one at 300 is hidden.
        if (top < rc.bottom) {
            s->SetWindowPos(nullptr, 0, top, width, state.height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
            if (updateNow) s->UpdateWindow();
            shownEnd = int(i) + 1;
        } else {
            s->ShowWindow(SW_HIDE);
        }
        top += state.height;
    }
    m_shownFirst = first;
    m_shownEnd = shownEnd;
    RECT below = rc;
    // The area below the last strip is repainted, since strips may have left it. When the rows
    // fill the pane the minimum makes this rectangle empty.
    below.top = std::min(int(rc.bottom), top);
    InvalidateRect(&below, TRUE);
    if (updateNow) UpdateWindow();
    if (invalidateClips && m_clipsView && m_clipsView->GetSafeHwnd()) {
        RECT clips;
        m_clipsView->GetClientRect(&clips);
        clips.top = clipsTop;
        m_clipsView->InvalidateRect(&clips, TRUE);
    }
    UpdateScrollBar();
}

void CTrackView::LayoutStrips(BOOL recalc, int clipsTop, BOOL keepPendingVisible, BOOL updateNow) {
    RecalcLayout(recalc, clipsTop, keepPendingVisible, updateNow);
    if (keepPendingVisible && m_pendingScrollStrip) {
        CTVStripBase* back = m_pendingScrollStrip;
        // The pending strip is cleared before scrolling, so a layout run from inside that scroll
        // does not start the same scroll again.
        m_pendingScrollStrip = nullptr;
        ScrollStripToTop(back, FALSE);
        RecalcLayout(TRUE, 0, FALSE, FALSE);
    }
}

// Gives the other selected track strips the same height. The source is left out, and only the
// states change: the windows follow at the next RecalcLayout.
void CTrackView::ResizeSelectedStrips(SIZE size, CTVStripBase* source) {
    if (!m_stateManager) return;
    for (size_t i = 0; i < m_strips.size(); ++i) {
        CTVStripBase* s = m_strips[i];
        if (s && s != source && s->IsTrackStrip() && IsStripSelected(s->GetStripId(), 0))
            m_stateManager->SetStripSize(0, int(i), size.cy, kSizeUser, FALSE);
    }
}

void CTrackView::OnSize(UINT nType, int cx, int cy) {
    CTVBaseView::OnSize(nType, cx, cy);
    RecalcLayout(FALSE, 0, FALSE, FALSE);
}

// ---- Scrolling: in rows, never in pixels ----

BOOL CTrackView::OnScroll(UINT code, UINT pos, BOOL doScroll) {
    // The high byte carries the vertical code and 0xFF there means no vertical scroll, so a purely
    // horizontal request is turned down.
    const UINT vertical = HIBYTE(code);
    if (vertical == 0xFF || vertical > SB_ENDSCROLL) return FALSE;
    const int limit = GetStripCount(FALSE) - 1;
    int top = m_topIndex;
    switch (vertical) {
    case SB_LINEUP:
        if (top > 0) --top;
        break;
    case SB_LINEDOWN:
        if (top < limit) ++top;
        break;
    // A page moves by one row, the same as a line.
    case SB_PAGEUP:
        top = std::max(0, top - 1);
        break;
    case SB_PAGEDOWN:
        top = std::min(std::max(0, limit), top + 1);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
        SCROLLINFO si{};
        si.cbSize = sizeof si;
        auto* bar = dynamic_cast<CScrollBar*>(GetParent() ? GetParent()->GetDlgItem(kScrollBarId) : nullptr);
        int at = int(pos);
        // The position in the scroll message has only 16 bits; the bar's own tracking position is
        // preferred when it can be read.
        if (bar && bar->GetScrollInfo(&si, SIF_TRACKPOS)) at = si.nTrackPos;
        if (at < 0 || at > limit) return FALSE;
        top = at;
        break;
    }
    case SB_TOP:
        top = 0;
        break;
    case SB_BOTTOM:
        top = std::max(0, limit);
        break;
    default:
        break;
    }
    // The comparison must come before SetTopStripIndex, which stores the new top.
    const BOOL moved = top != m_topIndex;
    SetTopStripIndex(top);
    if (!moved) return FALSE;
    RecalcLayout(TRUE, 0, FALSE, FALSE);
    if (doScroll) {
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        // An explicit scroll overrides a scroll still waiting from LayoutStrips, which would
        // otherwise pull the column back later.
        m_pendingScrollStrip = nullptr;
        UpdateScrollBar();
    }
    return TRUE;
}

void CTrackView::ScrollToStrip(int index) { ScrollRowTo(kScrollBarId, index, TRUE); }

void CTrackView::SetTopStripIndex(int index) { StoreTopStrip(index); }

void CTrackView::UpdateScrollBar() { SetRowScrollBar(kScrollBarId, TRUE); }

// ---- Drawing and hints ----

void CTrackView::OnDraw(CDC* pDC) {
    CTVBaseView::OnDraw(pDC);
    if (!m_stateManager) return;
    // Walks up from the end to the last row that is not hidden and draws the closing line under
    // it. If that strip's window is not showing, the rows run past the foot and no line is needed;
    // the same holds if it ends at or below the pane's bottom edge.
    for (int i = int(m_strips.size()) - 1; i >= 0; --i) {
        StripState s;
        if (m_stateManager->GetStripStateAt(0, i, &s) != S_OK || s.flags != 0) continue;
        CTVStripBase* strip = m_strips[size_t(i)];
        if (!strip || !strip->IsWindowVisible()) return;
        RECT r, rc;
        strip->GetWindowRect(&r);
        ScreenToClient(&r);
        GetClientRect(&rc);
        if (r.bottom < rc.bottom) {
            CGdiObject* old = pDC->SelectStockObject(BLACK_PEN);
            pDC->MoveTo(r.left, r.bottom);
            pDC->LineTo(r.right, r.bottom);
            if (old) pDC->SelectObject(old);
        }
        return;
    }
}

void CTrackView::OnDropFiles(HANDLE drop) {
    // The drop handle goes to the frame if there is one; otherwise DragFinish releases it here.
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame())) frame->DropFiles(static_cast<HDROP>(drop), m_hWnd);
    else DragFinish(static_cast<HDROP>(drop));
}

void CTrackView::OnInitialUpdate() {
    CTVBaseView::OnInitialUpdate();
    ::DragAcceptFiles(m_hWnd, TRUE);
    // The strips must exist before the frame is told of the reset and before the meter refresh
    // starts.
    RebuildStrips();
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame())) frame->OnProjectReset();
    if (m_settings.meterSwitchA || m_settings.meterSwitchB || m_settings.audioMetersOn) StartStripRefresh();
}

void CTrackView::RefreshVisibleStrips() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The range dates from the last layout and the array may have shrunk since, so both ends are
    // limited: a stored end of 6 with 4 strips becomes 4. The lock keeps strips from being deleted
    // during the loop.
    const size_t end = std::min(m_strips.size(), size_t(std::max(0, m_shownEnd.load())));
    for (size_t i = size_t(std::max(0, m_shownFirst.load())); i < end; ++i) {
        CTVStripBase* s = m_strips[i];
        if (!s || s->GetStripKind() == kStripMidiTrack) continue;
        s->RefreshMeters();
    }
}

void CTrackView::OnUpdate(CView*, LPARAM hint, CObject* object) {
    if (!m_stateManager) return;
    const int value = int(CFenwirthDoc::HintValue(object));
    switch (int(hint)) {
    case 5:
    case 6:
    case 8:
    case 10:
    case 11:
    case 18:
    case 22:
    case 24:
    case 25:
    case 28:
    case 30:
    case 36:
    case 38:
    case 41:
        NotifyStrips(int(hint), value);
        break;
    case 13:
        // The number boxes show the selection.
        for (CTVStripBase* s : m_strips)
            if (s && s->IsTrackStrip() && s->GetSafeHwnd()) s->Invalidate();
        RefreshFolderStrips(13, -1);
        break;
    // Focus moves to the new current track's strip before the strips hear of the change.
    case 23:
        SetFocusedStrip(FindCurrentTrackStrip(), FALSE);
        NotifyStrips(23, value);
        break;
    case 33:
        if (CWnd* main = AfxGetMainWnd()) main->SendMessage(CMainFrame::kDrumMapManagerMessage, 0, 33);
        break;
    case 9: {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        NotifyStrips(9, value);
        break;
    }
    // Both hints mean the set or order of rows may differ, so the array is rebuilt first and the
    // strips then get hint 20, new ones included.
    case 19:
    case 20:
        SyncStripsWithTracks();
        Invalidate();
        NotifyStrips(20, -1);
        break;
    case 26:
        Invalidate();
        NotifyStrips(26, -1);
        break;
    case 34:
        RebuildStrips();
        if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame())) frame->OnProjectReset();
        break;
    // The panes are refreshed only when the lanes were closed before; a repeated hint for an
    // expanded row costs nothing.
    case kHintTakeLanes:
        // This window's own lanes state: its clips pane splits the track's row by its lanes.
        if (StripInfo* info = m_stateManager->FindStripInfo(value); info && !info->expanded) {
            info->expanded = TRUE;
            if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame())) frame->RefreshAllPanes();
        }
        break;
    case 40:
        RevealTrack(value);
        break;
    default:
        break;
    }
}

BOOL CTrackView::AnyStripShowsInputMeters() const {
    return std::any_of(GetStrips().begin(), GetStrips().end(), [](CTVStripBase* s) {
        auto* audio = dynamic_cast<CTVAudioTrackStrip*>(s);
        return audio && audio->GetInputMeterSettings().shown;
    });
}

void CTrackView::ShowStripInputMeters(BOOL shown) {
    // The loop runs over a copy of the list, so it keeps its place if a call changes m_strips.
    for (CTVStripBase* s : std::vector<CTVStripBase*>(GetStrips()))
        if (auto* audio = dynamic_cast<CTVAudioTrackStrip*>(s)) audio->ShowInputMeters(shown);
}

void CTrackView::ToggleMeterSwitchB() {
    m_settings.meterSwitchB = m_settings.meterSwitchB ? 0 : 1;
    PassMeterSwitchB(m_settings.meterSwitchB != 0);
    // Refreshing is started only when the switch goes on; switching off just passes the new state
    // to the strips.
    if (m_settings.meterSwitchB) StartStripRefresh();
}

void CTrackView::SetAudioMeterDisplayFlags(DWORD flags) {
    // The value is kept in the settings as well as sent out, because CreateTrackStrip gives it to
    // audio strips made later.
    m_settings.audioMeterFlags = flags;
    for (CTVStripBase* s : std::vector<CTVStripBase*>(GetStrips()))
        if (auto* audio = dynamic_cast<CTVAudioTrackStrip*>(s)) audio->SetInputMeterOptions(flags);
}

void CTrackView::SetAudioMeterMode(DWORD mode) {
    m_settings.audioMeterMode = mode;
    for (CTVStripBase* s : std::vector<CTVStripBase*>(GetStrips()))
        if (auto* audio = dynamic_cast<CTVAudioTrackStrip*>(s)) audio->SetInputMeterMode(mode);
}

void CTrackView::SetAudioMeterScale(int scale) {
    // A scale outside 0 to 5 is ignored, leaving settings and strips as they were.
    if (scale < 0 || scale > 5) return;
    m_settings.audioMeterScale = scale;
    for (CTVStripBase* s : std::vector<CTVStripBase*>(GetStrips()))
        if (auto* audio = dynamic_cast<CTVAudioTrackStrip*>(s)) audio->SetInputMeterRange(scale);
}

void CTrackView::OnSetFocus(CWnd* old) {
    CTVBaseView::OnSetFocus(old);
    if (auto* frame = dynamic_cast<CTrackViewFrame*>(GetParentFrame())) frame->RememberFocusPane(2, 0);
    CTrackFrameSplitterWnd::PaneFocusMoved(this);
}

void CTrackView::OnKillFocus(CWnd* next) {
    CTVBaseView::OnKillFocus(next);
    CTrackFrameSplitterWnd::PaneFocusMoved(this);
}

void CTrackView::OnRButtonUp(UINT nFlags, CPoint point) {
    // A release while the view holds the capture belongs to a drag. Passing it on could lead to
    // default handling, which turns a right release into a context menu request.
    if (GetCapture() == this) return;
    CTVBaseView::OnRButtonUp(nFlags, point);
}

void CTrackView::OnContextMenu(CWnd*, CPoint point) {
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kContextMenu));
    if (!menu) return;
    // The track templates' submenu would take the place of item 34102; until the template
    // library exists the item stays as it is.
    if (HMENU popup = ::GetSubMenu(menu, 0)) {
        CTrackViewFrame::BuildFolderChoices(popup, GetProjectDocument());
        // The keyboard's menu key sends -1, -1 instead of a position, so the menu opens at the
        // view's top left corner.
        if (point.x == -1 && point.y == -1) {
            point = CPoint(0, 0);
            ClientToScreen(&point);
        }
        // The main window owns the popup, so the chosen command arrives there and takes the usual
        // command routing; the view itself steps in if there is no main window.
        CWnd* main = AfxGetMainWnd();
        ::TrackPopupMenu(popup, TPM_RIGHTBUTTON, point.x, point.y, 0, main ? main->GetSafeHwnd() : GetSafeHwnd(), nullptr);
    }
    ::DestroyMenu(menu);
}
