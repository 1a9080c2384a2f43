// The track window's own commands of pane focus, strip visibility and level envelopes: the track
// or bus pane made the active one, the bus row's switch showing its state, only the selected
// tracks shown (the folders that hold them too) and fitted to the pane, every strip shown again,
// the kept heights let go (the visibility changes each one layout undo step), and volume or pan
// envelopes made for the current and the selected tracks.
#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "app/documents/FenwirthDoc.h"
#include "app/documents/TrackPropertyCommands.h"
#include "app/views/clips/ClipsEnvelopes.h"
#include "app/views/clips/ClipsMouseTools.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/console/ShowTracksDlg.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/frame/TrackViewStateRecord.h"
#include "app/views/track/panes/BusPane.h"
#include "app/views/track/panes/TrackView.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/UndoComposite.h"
#include "model/FolderTrack.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "platform/mfc/CmdTarget.h"
#include "platform/user/MessageBox.h"

namespace {
// Commands and their menu updates that work on the strips, through the document, its selection and
// the window's strip state manager, each looked up anew per call and tested for null. The
// visibility commands push a layout undo step before the first strip changes, alter the strips
// inside a batch, then repaint the panes and notify the views. The envelope command gathers its
// new streams into one undo group and shows them only after the commit. The layer, lane and clip
// display switches push no undo step; they mark the document modified instead. Update handlers ask
// the same helpers as the commands, so menu and action agree on their targets.
constexpr int kTrackStrips = 0, kBusStrips = 1;
// One bit of StripState::flags, so it is tested with & and cleared with ~ to leave the other bits
// alone: flags 5 become 4 when the strip is shown.
constexpr WORD kHiddenByUser = 1;
constexpr UINT kCreateEnvelopesName = 18314;

// Some strip of the kind is hidden by the user (a closed folder's members are not).
BOOL AnyStripHidden(CTVStateManager* m, int kind) {
    // The null test sits in the loop condition, so without a manager the answer is FALSE and the
    // menu update can call this untested.
    for (int i = 0; m && i < m->GetStripCount(kind); ++i) {
        StripState s;
        if (m->GetStripStateAt(kind, i, &s) == S_OK && (s.flags & kHiddenByUser)) return TRUE;
    }
    return FALSE;
}
}  // namespace

BOOL CTrackViewFrame::IsTrackViewActive() {
    CTrackView* tracks = GetTrackView();
    // Without the null test, a window with neither a track view nor an active view would compare
    // null with null and answer TRUE.
    return tracks && GetActiveView() == tracks;
}

void CTrackViewFrame::ActivateStripPane(int row) {
    // The splitter is asked for a pane only once it has a window; before that the call does
    // nothing.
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
    // ToggleBusRow would close an open row, so it is called only when the row is hidden. It has to
    // come before the pane is made active.
    if (!IsBusRowVisible()) ToggleBusRow();
    ActivateStripPane(kRowBuses);
}

void CTrackViewFrame::OnUpdateToggleBusRow(CCmdUI* ui) {
    ui->Enable(TRUE);
    ui->SetCheck(IsBusRowVisible() ? 1 : 0);
}

// Does the hiding for both commands below, which push the undo step before it and repaint after
// it. It only hides: a strip that is to stay is not touched. It reads the selection, so callers
// must clear that afterwards.
void CTrackViewFrame::ShowOnlySelectedTracks() {
    CTVStateManager* m = m_stateManager.get();
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!m || !selection || !seq) return;
    // Lives until the function returns, so every SetStripVisible below falls within the one batch.
    CTVStateManager::StripStateBatch batch(m);
    // The folders that hold a selected track stay.
    std::set<int> keptFolders;
    for (LONG id : selection->GetSelectedTracks()) {
        LONG folder = -1;
        // A track outside any folder adds nothing, and two tracks of one folder add it once, as
        // this is a set.
        if (seq->GetFolders() && seq->GetFolders()->FindFolderOfTrack(id, &folder) == S_OK && folder >= 0)
            keptFolders.insert(int(folder));
    }
    for (int i = 0; i < m->GetStripCount(kTrackStrips); ++i) {
        int id = -1;
        if (m->GetStripIdAt(kTrackStrips, i, &id) != S_OK) continue;
        const StripInfo* info = m->FindStripInfo(id);
        if (!info) continue;
        // Folders are judged by the set, tracks by the selection. With track 4 selected in folder
        // 9, strips 4 and 9 stay and track 5 of the same folder is hidden.
        const BOOL keep = info->isFolder ? keptFolders.count(id) != 0 : selection->IsTrackInSelection(id);
        if (!keep) m->SetStripVisible(id, FALSE);
    }
}

void CTrackViewFrame::OnShowOnlySelectedTracks() {
    CTVStateManager* m = m_stateManager.get();
    CFenwirthDoc* doc = GetProjectDocument();
    // The push comes last in the test, so it happens only when the work can follow, and before any
    // strip changes. If it fails, the layout stays as it was.
    if (!m || !doc || m->PushLayoutUndo() != S_OK) return;
    ShowOnlySelectedTracks();
    FitStripsToPanes(TRUE, FALSE);
    // Cleared only now, because the selection decided which strips stayed.
    if (CTrkEvtSelection* selection = doc->GetSelection()) selection->Clear();
    RefreshAllPanes();
    doc->NotifyViews(nullptr, 38, -1);
}

// As showing only the selected tracks, with the time axis showing the selection's range.
void CTrackViewFrame::OnShowAndZoomToSelection() {
    CTVStateManager* m = m_stateManager.get();
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    CXTimeRulerView* ruler = GetTimeRulerView();
    // doc needs no test of its own: a selection that is not null came from a document.
    if (!m || !selection || m->PushLayoutUndo() != S_OK) return;
    ShowOnlySelectedTracks();
    FitStripsToPanes(TRUE, FALSE);
    // Both ends are copied here because the selection is cleared further down.
    const LONGLONG from = selection->GetFrom(), thru = selection->GetThru();
    // An empty range (from 960 to 960, say) leaves the time axis alone; the strips are still
    // hidden and fitted.
    if (ruler && thru > from) {
        // Held only around ShowTimeRange. An early return put between the two calls would leave
        // the ruler held.
        ruler->HoldOrigin(TRUE);
        ShowTimeRange(from, thru, FALSE);
        ruler->HoldOrigin(FALSE);
    }
    selection->Clear();
    RefreshAllPanes();
    doc->NotifyViews(nullptr, 38, -1);
}

void CTrackViewFrame::OnUpdateShowOnlySelectedTracks(CCmdUI* ui) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    // With no track selected, ShowOnlySelectedTracks would find no strip to keep, and the commands
    // do not test for that themselves.
    ui->Enable(m_stateManager && selection && selection->HasSelectedTracks());
}

void CTrackViewFrame::OnShowAllStrips() {
    CTVStateManager* m = m_stateManager.get();
    if (!m || m->PushLayoutUndo() != S_OK) return;
    {
        // The inner braces end the batch before the panes are repainted.
        CTVStateManager::StripStateBatch batch(m);
        for (int kind : {kTrackStrips, kBusStrips})
            for (int i = 0; i < m->GetStripCount(kind); ++i) {
                int id = -1;
                StripState s;
                // The order matters: s is filled by GetStripState, so its flags may be read only
                // after that call succeeded. Strips not hidden by the user are passed over.
                if (m->GetStripIdAt(kind, i, &id) != S_OK || m->GetStripState(id, &s) != S_OK ||
                    !(s.flags & kHiddenByUser))
                    continue;
                if (kind == kTrackStrips) {
                    m->SetStripVisible(id, TRUE);
                } else {
                    // A bus strip is shown by writing its whole state back with the one bit
                    // cleared, so the rest of what was just read is kept.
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

// The current track and every selected one: the one that has the envelope already shows it, the
// others get theirs, all of them one undo step.
void CTrackViewFrame::CreateLevelEnvelopes(BOOL pan) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    CTrkEvtSelection* selection = doc ? doc->GetSelection() : nullptr;
    auto* clips = dynamic_cast<CClipsView*>(GetClipsView());
    if (!seq || !selection || !clips) return;
    // The group belongs to this function until ClipsToolCommit takes it. If no envelope is made,
    // it is destroyed here and no undo step is left.
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kCreateEnvelopesName));
    if (!group) return;
    // The clips view's own manager, which holds what is shown; the one made per track below only
    // lists that track's parameters.
    CEnvelopeManager& shown = clips->GetEnvelopeManager();
    std::vector<CStream*> made;
    const LONG current = doc->GetCurrentTrack();
    // Walking all tracks by index, rather than the selection, handles a current track that is also
    // selected only once.
    for (LONG i = 0, n = seq->GetTrackCount(FALSE); i < n; ++i) {
        CTrack* track = nullptr;
        if (FAILED(seq->GetTrack(i, &track)) || !track) continue;
        const LONG id = track->GetId();
        if (id != current && !selection->IsTrackInSelection(id)) continue;
        CEnvelopeManager parameters;
        parameters.CollectParameters(track);
        const BOOL audio = track->IsAudioTrack();
        const EnvelopeParam* level = nullptr;
        for (const EnvelopeParam& p : parameters.GetParameters()) {
            // Audio tracks are matched by parameter type alone. Other tracks need a controller
            // parameter with the right number, 7 for MIDI volume or 10 for pan. The loop does not
            // stop at a match, so the last one counts.
            const BOOL match = audio ? IsEqualGUID(p.parameterType, pan ? PARAM_TYPE_PAN : PARAM_TYPE_VOLUME)
                                     : IsEqualGUID(p.parameterType, PARAM_TYPE_CONTROLLER) &&
                                           p.parameterNumber == (pan ? 10u : 7u);
            if (match) level = &p;
        }
        if (!level) continue;
        // A track that has one shows it, and the others still get theirs.
        if (level->stream) {
            shown.SetShown(level->stream, TRUE);
            continue;
        }
        // The group is lent, not handed over, so the next track can add to it. A track whose
        // envelope could not be made is skipped.
        if (CStream* s = CEnvelopeManager::AddEnvelope(doc, track, *level, group.get())) made.push_back(s);
    }
    // The new envelopes are applied and shown only after a successful commit. group is empty after
    // the move and must not be used again.
    if (!made.empty() && ClipsToolCommit(doc, std::move(group)))
        for (CStream* s : made) {
            s->ApplyEnvelopeAtNow();
            shown.SetShown(s, TRUE);
        }
    // Needed even when nothing was made, since existing envelopes may have been switched to shown
    // in the loop.
    clips->Invalidate();
}

void CTrackViewFrame::OnCreateVolumeEnvelopes() { CreateLevelEnvelopes(FALSE); }

void CTrackViewFrame::OnCreatePanEnvelopes() { CreateLevelEnvelopes(TRUE); }

void CTrackViewFrame::OnUpdateCreateLevelEnvelopes(CCmdUI* ui) {
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    ui->Enable(seq && seq->GetTrackCount(FALSE) > 0);
}

namespace {
// Shared by all track windows. A modal dialog still dispatches messages, so the command could
// arrive again while one is open; the count turns it away.
int g_showTracksDialogs = 0;
}  // namespace

// Every track, folder and bus row in one list; the rows left unticked are hidden, as one layout
// undo step.
void CTrackViewFrame::OnShowTracksDialog() {
    CTVStateManager* m = m_stateManager.get();
    CFenwirthDoc* doc = GetProjectDocument();
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    if (!m || !seq || g_showTracksDialogs > 0) return;
    CFolderTrackColl* folders = seq->GetFolders();
    CProjectGraph* graph = doc->GetProjectGraph();
    std::vector<CStripInfo> rows;
    for (int kind : {kTrackStrips, kBusStrips})
        for (int i = 0; i < m->GetStripCount(kind); ++i) {
            int id = -1;
            StripState s;
            const StripInfo* info = nullptr;
            if (m->GetStripIdAt(kind, i, &id) != S_OK || m->GetStripState(id, &s) != S_OK ||
                !(info = m->FindStripInfo(id)))
                continue;
            CStripInfo row;
            row.key = id;
            row.shown = (s.flags & kHiddenByUser) ? FALSE : TRUE;
            // Buses are sorted out first, so isFolder is asked only of track strips.
            if (kind == kBusStrips) {
                row.kind = CStripInfo::kBus;
                if (graph) graph->Manager().GetBusName(id, &row.name);
            } else if (info->isFolder) {
                row.kind = CStripInfo::kFolder;
                if (folders) folders->GetFolderName(id, &row.name);
            } else if (CTrack* track = doc->GetTrack(id)) {
                row.kind = track->IsAudioTrack() ? CStripInfo::kTrack : CStripInfo::kMidiTrack;
                row.name = track->GetName();
                LONG folder = -1;
                if (folders && folders->FindFolderOfTrack(id, &folder) == S_OK) row.folder = int(folder);
            } else {
                // Strips without a track get no row, so a row's index is not its strip's index.
                // The key carries the id instead.
                continue;
            }
            rows.push_back(row);
        }
    // The dialog edits rows in place, and this copy shows what changed. The two are compared by
    // index, so the dialog must keep the number and order of the rows.
    const std::vector<CStripInfo> before = rows;
    ++g_showTracksDialogs;
    CShowTracksDlg dialog(&rows, doc, 0, 0, this);
    const INT_PTR answer = dialog.DoModal();
    --g_showTracksDialogs;
    if (answer != IDOK) return;
    bool changed = false;
    for (size_t i = 0; i < rows.size(); ++i) changed = changed || rows[i].shown != before[i].shown;
    // OK with nothing altered leaves no undo step behind.
    if (!changed || m->PushLayoutUndo() != S_OK) return;
    {
        CTVStateManager::StripStateBatch batch(m);
        for (size_t i = 0; i < rows.size(); ++i) {
            const CStripInfo& row = rows[i];
            if (row.shown == before[i].shown) continue;
            if (row.kind != CStripInfo::kBus) {
                m->SetStripVisible(row.key, row.shown);
                continue;
            }
            StripState s;
            // Read again after the dialog, so only the hidden bit is changed in the state as it is
            // now.
            if (m->GetStripState(row.key, &s) != S_OK) continue;
            // Flags 4 become 5 when the bus is hidden and 4 again when it is shown.
            s.flags = WORD(row.shown ? s.flags & ~kHiddenByUser : s.flags | kHiddenByUser);
            m->SetStripState(row.key, &s);
        }
    }
    RefreshAllPanes();
    doc->NotifyViews(nullptr, 38, -1);
}

// ---- Layers and clip display ----

namespace {
// The tracks the layers switch works on, and whether any of them shows its layers.
std::vector<CTrack*> LayerTargets(CFenwirthDoc* doc, BOOL* anyShown) {
    std::vector<CTrack*> tracks;
    *anyShown = FALSE;
    for (LONG id : CollectTrackTargets(doc, nullptr, nullptr))
        if (CTrack* t = doc->GetTrack(id)) {
            tracks.push_back(t);
            if (t->GetTag() != 0) *anyShown = TRUE;
        }
    return tracks;
}
}  // namespace

void CTrackViewFrame::OnToggleLayers() {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc) return;
    BOOL anyShown = FALSE;
    const std::vector<CTrack*> tracks = LayerTargets(doc, &anyShown);
    for (CTrack* t : tracks) {
        // One layer shown anywhere turns all of them off: tags 0, 1, 0 become 0, 0, 0, and the
        // next call makes them 1, 1, 1. anyShown was settled before the loop, so the order of
        // tracks does not matter.
        t->SetTag(anyShown ? 0 : 1);
        doc->NotifyViews(nullptr, 6, t->GetId());
    }
    if (!tracks.empty()) doc->SetModifiedFlag(TRUE);
}

void CTrackViewFrame::OnUpdateToggleLayers(CCmdUI* ui) {
    CFenwirthDoc* doc = GetProjectDocument();
    BOOL anyShown = FALSE;
    const BOOL some = doc && !LayerTargets(doc, &anyShown).empty();
    ui->Enable(some);
    ui->SetCheck(anyShown ? 1 : 0);
}

BOOL CTrackViewFrame::GetClipDisplayC() { return HeldStateRecord().clipDisplayC != 0; }

void CTrackViewFrame::OnToggleClipDisplayC() {
    TrackViewStateRecord& r = HeldStateRecord();
    // Kept in the held record, which FillStateRecord copies when the window's state is saved.
    r.clipDisplayC = r.clipDisplayC ? 0 : 1;
    if (CFenwirthDoc* doc = GetProjectDocument()) {
        doc->NotifyViews(nullptr, 6, -1);
        doc->SetModifiedFlag(TRUE);
    }
}

void CTrackViewFrame::OnUpdateClipDisplayC(CCmdUI* ui) {
    ui->Enable(GetProjectDocument() != nullptr);
    ui->SetCheck(GetClipDisplayC() ? 1 : 0);
}

namespace {
// The MIDI tracks the lane switch works on, and whether any of them shows its lanes.
std::vector<StripInfo*> MidiLaneTargets(CFenwirthDoc* doc, CTVStateManager* states, BOOL* anyShown) {
    *anyShown = FALSE;
    std::vector<StripInfo*> out;
    if (!doc || !states) return out;
    std::vector<LONG> ids;
    CTrkEvtSelection* sel = doc->GetSelection();
    for (LONG id : sel ? sel->GetSelectedTracks() : std::vector<LONG>{})
        if (CTrack* t = doc->GetTrack(id); t && !t->IsAudioTrack()) ids.push_back(id);
    // With no MIDI track selected, every MIDI track is a target. Otherwise the current track joins
    // if it is MIDI and not yet listed: 2 and 5 selected with 7 current gives 2, 5, 7. A duplicate
    // would do no more than set the same flag twice.
    if (ids.empty()) {
        for (LONG i = 0, n = doc->GetTrackCount(FALSE); i < n; ++i)
            if (CTrack* t = doc->GetTrackAt(i); t && !t->IsAudioTrack()) ids.push_back(t->GetId());
    } else if (CTrack* t = doc->GetTrack(doc->GetCurrentTrack()); t && !t->IsAudioTrack() &&
                                                                    std::find(ids.begin(), ids.end(), t->GetId()) == ids.end()) {
        ids.push_back(t->GetId());
    }
    for (LONG id : ids)
        if (StripInfo* info = states->FindStripInfo(int(id))) {
            // These point at the manager's own entries, so callers write through them at once and
            // do not keep them.
            out.push_back(info);
            if (info->expanded) *anyShown = TRUE;
        }
    return out;
}
}  // namespace

void CTrackViewFrame::OnToggleMidiLanes() {
    CFenwirthDoc* doc = GetProjectDocument();
    BOOL anyShown = FALSE;
    const std::vector<StripInfo*> targets = MidiLaneTargets(doc, GetStateManager(), &anyShown);
    if (targets.empty()) return;
    for (StripInfo* info : targets) info->expanded = anyShown ? FALSE : TRUE;
    // doc is not null here, because without a document the target list is empty and the function
    // has returned.
    doc->NotifyViews(nullptr, 6, -1);
    doc->SetModifiedFlag(TRUE);
}

void CTrackViewFrame::OnUpdateToggleMidiLanes(CCmdUI* ui) {
    BOOL anyShown = FALSE;
    const BOOL some = !MidiLaneTargets(GetProjectDocument(), GetStateManager(), &anyShown).empty();
    ui->Enable(some);
    ui->SetCheck(anyShown ? 1 : 0);
}

// The snap switch again, as its own command is.
void CTrackViewFrame::OnSnapAgain() { PostMessage(WM_COMMAND, kCmdSnap, 0); }
