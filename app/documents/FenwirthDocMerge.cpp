// Merging a project file into the document's project, and writing a track template.
#include "app/AppText.h"
#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/FenwirthApp.h"
#include "app/TrackTemplateDlgs.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/FileProblems.h"
#include "app/documents/MergeCommand.h"
#include "app/documents/TemplateConnections.h"
#include "app/documents/TrackIconCommands.h"
#include "app/documents/TrackTemplateOptions.h"
#include "app/icons/IconManager.h"
#include "app/views/track/panes/TrackView.h"
#include "audio/engine/AudDocument.h"
#include "audio/graph/project/ProjectGraph.h"
#include "commands/WaitCursor.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "model/SeqEngineObjects.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MirrorFile.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "projectfiles/ProjectOpen.h"

namespace {
constexpr UINT kMergeUndoName = 34102, kExportFailed = 27735;
constexpr LONG kMaxMenuTracks = 2047;
// The track view rebuilds its tracks; the panes' rows follow the new tracks.
constexpr LONG kHintTracksChanged = 13, kHintRows = 20, kMergeHintRouting = 22;

struct MergeEngineParts {
    CAudDocument* engine = nullptr;
    CTopologyManager* graph = nullptr;
};
MergeEngineParts MergeEngineOf(CAudDocument* (*engineDocument)(CAudDocument*), CSeq* project) {
    MergeEngineParts parts;
    parts.engine = engineDocument && project ? engineDocument(project->GetAudioDocument()) : nullptr;
    // A document of an engine that has closed has no graph to build in.
    if (parts.engine && parts.engine->IsEngineGone()) parts.engine = nullptr;
    auto* graph = parts.engine ? dynamic_cast<CProjectGraph*>(parts.engine->GetGraph()) : nullptr;
    parts.graph = graph ? &graph->Manager() : nullptr;
    return parts;
}

void SetMergeEngines(MergeRequest* request, CAudDocument* (*engineDocument)(CAudDocument*), CSeq* source,
                     CSeq* target) {
    const MergeEngineParts from = MergeEngineOf(engineDocument, source), to = MergeEngineOf(engineDocument, target);
    request->sourceGraph = from.graph;
    request->sourceEngine = from.engine;
    request->targetGraph = to.graph;
    request->targetEngine = to.engine;
}

// Each copy's source id with the copy's id, the tracks' and the buses' (the two may share ids).
std::multimap<LONG, LONG> CopiesOf(const MergedCopies& copies) {
    std::multimap<LONG, LONG> all(copies.tracks.begin(), copies.tracks.end());
    all.insert(copies.buses.begin(), copies.buses.end());
    return all;
}

// The icons of the copied tracks and buses, under their copies' ids, into the project's bag;
// S_FALSE when none of them has any.
HRESULT SaveCopiedIcons(const CIconManager& library, const MergedCopies& copies, CSeq* project) {
    CIconManager::State state;
    for (const auto& [from, to] : CopiesOf(copies)) {
        const CIconManager::State one = library.Capture({from});
        const auto kinds = one.tracks.find(from);
        if (kinds == one.tracks.end() || kinds->second.empty()) continue;
        state.tracks[to] = kinds->second;
        state.icons.insert(one.icons.begin(), one.icons.end());
    }
    if (state.tracks.empty()) return S_FALSE;
    CIconManager side{CIconManager::Settings{}};
    side.RestoreState(state);
    return side.Save(project);
}

}  // namespace

BOOL CFenwirthMFCDoc::MergeIconsOf(CSeq* source, const MergedCopies& copies, CUndoComposite* group) {
    CSeqBagSet* bags = source ? source->GetBagSet() : nullptr;
    CSeqBag* bag = nullptr;
    const std::multimap<LONG, LONG> copied = CopiesOf(copies);
    if (copied.empty() || !bags || !bags->Find(CIconManager::kBagName, &bag) || !bag) return TRUE;
    std::vector<LONG> targets;
    for (const auto& pair : copied) targets.push_back(pair.second);
    HRESULT loaded = S_OK;
    auto icons = std::make_unique<CTrackIconUndoAction>(CString());
    // The library gives the template's pictures ids it has free; the tracks are the copies.
    const BOOL changed = icons->DoChange(this, targets, [&](CIconManager* library) {
        std::multimap<LONG, LONG> remap = copied;
        library->SetTrackIdRemap(&remap);
        loaded = library->Load(source, TRUE);
        library->SetTrackIdRemap(nullptr);
        return loaded == S_OK ? 1 : 0;
    });
    if (FAILED(loaded)) return FALSE;
    return !changed || group->Add(std::move(icons));
}

LONG CFenwirthMFCDoc::MergeFile(LONG position, LPCWSTR path) {
    return MergeFileWith(position, path, LoadTrackTemplateImportSettings());
}

LONG CFenwirthMFCDoc::MergeFileWith(LONG position, LPCWSTR path, const TrackTemplateOptions& options,
                                    const CString* drumMapFolder) {
    if (!m_seq || !path || !*path) return 1;
    // A playing or recording transport stops for the merge and starts again where it stopped,
    // with the merged tracks, on every way out.
    CTransportStopForEdit stop(m_seq);
    CSeq* fresh = CSeq::CreateProject(SideProjectServices(), nullptr, FALSE, 0);
    if (!fresh) return 1;
    fresh->SetReady(TRUE);
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite)) {
        CSeq::Close(fresh);
        return 1;
    }
    const LONG result = fresh->LoadFile(&file, path, FALSE);
    file.Close();
    ReportFileProblems(fresh);
    if (result != 22) {
        CSeq::Close(fresh);
        return 1;
    }
    MergeRequest request;
    request.position = position;
    request.options = options;
    if (drumMapFolder) request.drumMapFolder = *drumMapFolder;
    else if (CFenwirthApp* app = GetFenwirthApp()) request.drumMapFolder = app->GetUserPathFolder(kDrumMapFolder);
    SetMergeEngines(&request, m_engineDocument, fresh, m_seq);
    MergedCopies copies;
    request.copiedTracks = &copies.tracks;
    request.copiedBuses = &copies.buses;
    auto group = std::make_unique<CUndoComposite>(kMergeUndoName);
    // The command owns the loaded project from here on.
    if (!group->Add(CreateCmdMergeSeq(fresh, m_seq, request))) return 1;
    // Icons or connections that cannot be read refuse the whole template.
    if (!MergeIconsOf(fresh, copies, group.get()) ||
        FAILED(MergeTemplateConnections(fresh, copies.tracks, m_seq, this, group.get()))) {
        group->Revert();
        return 1;
    }
    if (!FileUndo(std::move(group))) return 1;
    NotifyViews(nullptr, kHintBusesChanged, -1);
    NotifyViews(nullptr, kMergeHintRouting, -1);
    NotifyViews(nullptr, kHintTracksChanged, -1);
    NotifyViews(nullptr, kHintRows, -1);
    SetModifiedFlag(TRUE);
    return 0;
}

HRESULT CFenwirthMFCDoc::ExportTrackTemplate(LPCWSTR path) {
    if (!m_seq || !path || !*path) return E_INVALIDARG;
    const std::set<LONG> chosen = CurrentAndSelectedTracks();
    MergeRequest request;
    std::vector<LONG> ids;
    if (FAILED(m_seq->GetTrackIds(&ids, FALSE))) return E_FAIL;
    for (LONG id : ids)
        if (chosen.count(id)) request.tracks.push_back(id);
    if (request.tracks.empty()) return S_FALSE;
    CTransportStopForEdit stop(m_seq);
    CSeq* fresh = CSeq::CreateProject(SideProjectServices(), nullptr, FALSE, 0);
    if (!fresh) return E_OUTOFMEMORY;
    fresh->SetReady(TRUE);
    // Live, as the document's project is: the copied MIDI tracks get their connections, and the
    // template keeps the values their groups hold (the automated mute among them) as a project
    // file does. The side project is not the engine's, so nothing is sent to the ports.
    fresh->SetLive(TRUE);
    // Everything the tracks need to sound the same, into a project that has nothing to match.
    request.options.useTrackColors = TRUE;
    request.options.useTrackFolders = TRUE;
    request.options.useExistingBus = FALSE;
    request.withClips = FALSE;
    request.onlyWhatTracksUse = TRUE;
    request.ownsSource = FALSE;
    MergedCopies copies;
    request.copiedTracks = &copies.tracks;
    request.copiedBuses = &copies.buses;
    SetMergeEngines(&request, m_engineDocument, m_seq, fresh);
    HRESULT hr = S_OK;
    if (!CreateCmdMergeSeq(m_seq, fresh, request, &hr) ||
        (m_iconManager && FAILED(hr = SaveCopiedIcons(*m_iconManager, copies, fresh))) ||
        FAILED(hr = SaveCopiedConnections(m_seq, copies.tracks, fresh))) {
        CSeq::Close(fresh);
        return FAILED(hr) ? hr : E_FAIL;
    }
    // Written beside the target and put in its place only when every byte is on the disk, so
    // an older, longer template keeps no tail and a failed write leaves it whole.
    CMirrorFile file;
    CFileException fe;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite, &fe)) {
        CSeq::Close(fresh);
        return E_ACCESSDENIED;
    }
    fresh->SetFileType(kFileTypeNative);
    const LONG written = fresh->SaveFile(&file);
    CSeq::Close(fresh);
    if (written != 22 || file.Failed() || !file.Close()) {
        file.Abort();
        return E_FAIL;
    }
    return S_OK;
}

void CFenwirthMFCDoc::OnExportTrackTemplate() {
    if (CurrentAndSelectedTracks().empty()) return;
    CExportTrackTemplateDlg dialog;
    if (dialog.DoModal() != IDOK) return;
    const CString path = dialog.GetPathName();
    if (CFenwirthApp* app = GetFenwirthApp()) app->SetUserPathCurrent(kTrackTplFolder, path);
    // A failure leaves any older file of that name as it was.
    if (FAILED(ExportTrackTemplate(path.GetString()))) {
        CString text;
        text.Format(LoadAppText(kExportFailed).GetString(), path.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    }
}

void CFenwirthMFCDoc::OnUpdateExportTrackTemplate(CCmdUI* ui) {
    ui->Enable(m_seq != nullptr && !m_auditioning && !CurrentAndSelectedTracks().empty());
}

void CFenwirthMFCDoc::OnImportTrackTemplate() { ImportTrackTemplateWithDialog(this, -1); }

void CFenwirthMFCDoc::OnInsertMenuTrack(UINT id) {
    CAppTransport* transport = GetEditGuardTransport(m_seq);
    if (!m_seq || (transport && transport->IsRecordingAnything())) return;
    InsertNewTrack(-1, id == 33445);
}

void CFenwirthMFCDoc::OnInsertMenuTracks() {
    CAppTransport* transport = GetEditGuardTransport(m_seq);
    if (!m_seq || (transport && transport->IsRecordingAnything())) return;
    InsertTracksWithDialog(this, AfxGetMainWnd());
}

void CFenwirthMFCDoc::OnUpdateInsertMenuTrack(CCmdUI* ui) {
    CAppTransport* transport = GetEditGuardTransport(m_seq);
    ui->Enable(m_seq != nullptr && !m_auditioning && !(transport && transport->IsRecordingAnything()) &&
               GetTrackCount(FALSE) < kMaxMenuTracks);
}

void CFenwirthMFCDoc::OnInsertTrackTemplate(UINT id) {
    const CString path = TrackTemplateMenuFile(id);
    if (path.IsEmpty() || !m_seq) return;
    CWaitCursorScope wait;
    if (MergeFile(-1, path.GetString()) != 0) SayTracksNotAdded(path.GetString());
}

void CFenwirthMFCDoc::OnUpdateInsertTrackTemplate(CCmdUI* ui) {
    ui->Enable(m_seq != nullptr && !m_auditioning && !TrackTemplateMenuFile(ui->m_nID).IsEmpty());
}

void CFenwirthMFCDoc::OnImportTrackTemplateOptions() { ImportTrackTemplateWithOptions(this, -1); }

void CFenwirthMFCDoc::OnUpdateImportTrackTemplate(CCmdUI* ui) { ui->Enable(m_seq != nullptr && !m_auditioning); }
