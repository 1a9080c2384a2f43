// The track window's own commands of pane focus and strip visibility: the track or bus pane made
// the active one, the bus row's switch showing its state, only the selected tracks shown (the
// folders that hold them too) and fitted to the pane, every strip shown again, and the kept
// heights let go. The visibility changes are each one layout undo step.
#include <set>

#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/BusPane.h"
#include "app/views/track/panes/TrackView.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "platform/mfc/CmdTarget.h"

namespace {
constexpr int kTrackStrips = 0, kBusStrips = 1;
constexpr WORD kHiddenByUser = 1;

// Some strip of the kind is hidden by the user (a closed folder's members are not).
BOOL AnyStripHidden(CTVStateManager* m, int kind) {
    for (int i = 0; m && i < m->GetStripCount(kind); ++i) {
        StripState s;
        if (m->GetStripStateAt(kind, i, &s) == S_OK && (s.flags & kHiddenByUser)) return TRUE;
    }
    return FALSE;
}
}  // namespace

BOOL CTrackViewFrame::IsTrackViewActive() {
    CTrackView* tracks = GetTrackView();
    return tracks && GetActiveView() == tracks;
}

void CTrackViewFrame::ActivateStripPane(int row) {
    CWnd* pane = m_wndSplitter.GetSafeHwnd() ? m_wndSplitter.GetPane(row, 0) : nullptr;
    if (!pane) return;
    RememberFocusPane(row, 0);
    m_wndSplitter.SetActivePane(row, 0, pane);
}

void CTrackViewFrame::OnActivateTrackPane() {
    if (!IsTrackViewActive()) ActivateStripPane(kRowTracks);
}

void CTrackViewFrame::OnActivateBusPane() {
    CMainsView* buses = GetBusView();
    if (!buses || GetActiveView() == buses) return;
    if (!IsBusRowVisible()) ToggleBusRow();
    ActivateStripPane(kRowBuses);
}

void CTrackViewFrame::OnUpdateToggleBusRow(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(IsBusRowVisible() ? 1 : 0);
}

void CTrackViewFrame::ShowOnlySelectedTracks() {
    CTVStateManager* m = m_stateManager.get();
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!m || !selection || !seq) return;
    CTVStateManager::StripStateBatch batch(m);
    // The folders that hold a selected track stay.
    std::set<int> keptFolders;
    for (LONG id : selection->GetSelectedTracks()) {
        LONG folder = -1;
        if (seq->GetFolders() && seq->GetFolders()->FindFolderOfTrack(id, &folder) == S_OK && folder >= 0)
            keptFolders.insert(int(folder));
    }
    for (int i = 0; i < m->GetStripCount(kTrackStrips); ++i) {
        int id = -1;
        if (m->GetStripIdAt(kTrackStrips, i, &id) != S_OK) continue;
        const StripInfo* info = m->FindStripInfo(id);
        if (!info) continue;
        const BOOL keep = info->isFolder ? keptFolders.count(id) != 0 : selection->IsTrackInSelection(id);
        if (!keep) m->SetStripVisible(id, FALSE);
    }
}

void CTrackViewFrame::OnShowOnlySelectedTracks() {
    CTVStateManager* m = m_stateManager.get();
    CFenwirthDoc* doc = GetProjectDocument();
    if (!m || !doc || m->PushLayoutUndo() != S_OK) return;
    ShowOnlySelectedTracks();
    FitStripsToPanes(TRUE, FALSE);
    if (CTrkEvtSelection* selection = doc->GetSelection()) selection->Clear();
    RefreshAllPanes();
    doc->NotifyViews(nullptr, 38, -1);
}

void CTrackViewFrame::OnUpdateShowOnlySelectedTracks(CCmdUI* ui) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    ui->Enable(m_stateManager && selection && selection->HasSelectedTracks());
}

void CTrackViewFrame::OnShowAllStrips() {
    CTVStateManager* m = m_stateManager.get();
    if (!m || m->PushLayoutUndo() != S_OK) return;
    {
        CTVStateManager::StripStateBatch batch(m);
        for (int kind : {kTrackStrips, kBusStrips})
            for (int i = 0; i < m->GetStripCount(kind); ++i) {
                int id = -1;
                StripState s;
                if (m->GetStripIdAt(kind, i, &id) != S_OK || m->GetStripState(id, &s) != S_OK ||
                    !(s.flags & kHiddenByUser))
                    continue;
                if (kind == kTrackStrips) {
                    m->SetStripVisible(id, TRUE);
                } else {
                    s.flags = WORD(s.flags & ~kHiddenByUser);
                    m->SetStripState(id, &s);
                }
            }
    }
    RefreshAllPanes();
    if (CFenwirthDoc* doc = GetProjectDocument()) doc->NotifyViews(nullptr, 38, -1);
}

void CTrackViewFrame::OnUpdateShowAllStrips(CCmdUI* ui) {
    CTVStateManager* m = m_stateManager.get();
    ui->Enable(AnyStripHidden(m, kTrackStrips) || AnyStripHidden(m, kBusStrips));
}

void CTrackViewFrame::OnClearKeptHeights() {
    CTVStateManager* m = m_stateManager.get();
    if (!m) return;
    for (int kind : {kTrackStrips, kBusStrips})
        for (int i = 0; i < m->GetStripCount(kind); ++i) {
            int id = -1;
            if (m->GetStripIdAt(kind, i, &id) != S_OK) continue;
            if (StripInfo* info = m->FindStripInfo(id)) info->sizeLock = 0;
        }
    if (CFenwirthDoc* doc = GetProjectDocument()) {
        doc->NotifyViews(nullptr, 6, -1);
        doc->NotifyViews(nullptr, 7, -1);
    }
}
