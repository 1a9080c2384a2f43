// The console manager's show-strips dialog: the rows filled from the project's track and folder
// order and the graph's buses, shown in the dialog, and on OK each strip shown or hidden.
#include "app/views/console/MixerManager.h"

#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/console/ShowTracksDlg.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/user/Dialog.h"

// Passes one vector of rows through three steps: FillStripRows fills it, the dialog edits it in
// place through its address, and ApplyStripRows writes it back by key. Track and folder rows come
// first, then the buses. A failure in any step ends the run with its HRESULT, and the rows a
// failed fill leaves behind may be incomplete, so they must not be applied.
HRESULT CMixerManager::FillStripRows(CFenwirthDoc* doc, std::vector<CStripInfo>* rows) const {
    if (!doc || !rows) return E_POINTER;
    CSeq* seq = doc->GetSeq();
    CFolderTrackColl* folders = seq ? seq->GetFolders() : nullptr;
    if (!folders) return E_UNEXPECTED;
    rows->clear();
    const LONG count = folders->GetItemCount();
    for (LONG i = 0; i < count; ++i) {
        LONG key = -1;
        BOOL isFolder = FALSE;
        HRESULT hr = folders->GetFolderIdAt(i, &key, &isFolder);
        if (FAILED(hr)) return hr;
        CStripInfo row;
        row.key = int(key);
        if (isFolder) {
            row.kind = CStripInfo::kFolder;
            folders->GetFolderName(key, &row.name);
            // The folder's tracks may not have been read yet, so the flag starts off and the pass
            // after this loop raises it.
            row.shown = FALSE;
            rows->push_back(row);
            continue;
        }
        CTrack* track = doc->GetTrack(key);
        if (!track) return E_UNEXPECTED;
        row.kind = track->IsAudioTrack() ? CStripInfo::kTrack : CStripInfo::kMidiTrack;
        row.name = track->GetName();
        if (FAILED(hr = IsStripShown(int(key), &row.shown))) return hr;
        LONG folder = -1;
        // Tested against S_OK and not with SUCCEEDED, so another success code leaves row.folder at
        // its default.
        if (folders->FindFolderOfTrack(key, &folder) == S_OK) row.folder = int(folder);
        rows->push_back(row);
    }
    // A folder counts as shown while any of its tracks is.
    for (CStripInfo& f : *rows)
        if (f.kind == CStripInfo::kFolder)
            for (const CStripInfo& t : *rows)
                if (t.folder == f.key && t.kind != CStripInfo::kFolder && t.shown) f.shown = TRUE;
    CProjectGraph* graph = doc->GetProjectGraph();
    // Without a graph there are no buses to list, and the track rows alone count as a full result.
    if (!graph) return S_OK;
    CTopologyManager& topology = graph->Manager();
    LONG buses = 0;
    std::vector<LONG> ids;
    HRESULT hr = topology.GetBusCount(&buses, kPlainBusKind);
    if (SUCCEEDED(hr) && buses > 0) hr = topology.GetBusIdList(kPlainBusKind, &ids, buses);
    if (FAILED(hr)) return hr;
    for (LONG id : ids) {
        CStripInfo row;
        row.kind = CStripInfo::kBus;
        row.key = int(id);
        topology.GetBusName(id, &row.name);
        if (FAILED(hr = IsStripShown(int(id), &row.shown))) return hr;
        rows->push_back(row);
    }
    return S_OK;
}

HRESULT CMixerManager::ApplyStripRows(const std::vector<CStripInfo>& rows) {
    // Lives until the method returns, so it spans the whole loop and the early failure return as
    // well.
    CSuspend hold(*this);
    for (const CStripInfo& row : rows) {
        if (row.kind < CStripInfo::kTrack || row.kind > 4) continue;
        const HRESULT hr = SetStripShown(row.key, row.shown);
        // Strips set before the failing row keep their new state.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CMixerManager::ShowStripsDialog(CFenwirthDoc* doc) {
    std::vector<CStripInfo> rows;
    HRESULT hr = FillStripRows(doc, &rows);
    if (FAILED(hr)) return hr;
    CShowTracksDlg dialog(&rows, doc, 0, 0);
    // S_FALSE lets a caller tell a cancelled dialog from an applied one; the edited rows are
    // dropped and no strip is touched.
    if (dialog.DoModal() != IDOK) return S_FALSE;
    hr = ApplyStripRows(rows);
    if (SUCCEEDED(hr)) doc->SetModifiedFlag(TRUE);
    return hr;
}
