#include "app/documents/FenwirthDoc.h"
#include "app/GlobalOptionsCommand.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/MainFrame.h"
#include "app/StepRecordBar.h"

#include "app/TransportCommands.h"

#include "app/documents/AudioEngineErrors.h"
#include "app/documents/ClipAudioStretch.h"

#include "app/WindowLayouts.h"
#include "app/icons/IconManager.h"
#include "app/documents/TemplateConnections.h"
#include "platform/mfc/MdiFrame.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "app/AudioEngineOpen.h"
#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/ProjectAudioEvents.h"
#include "app/FenwirthApp.h"
#include "app/HardwareSwitch.h"
#include "app/MissingAudio.h"
#include "app/ProjectEngineObjects.h"
#include "audio/graph/project/ProjectGraph.h"
#include "app/documents/FenwirthDocTemplate.h"
#include "app/documents/FileProblems.h"
#include "app/documents/ProjectFileParts.h"
#include "app/documents/ProjectLoopFiles.h"
#include "audio/clips/ClipComposition.h"
#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "model/SeqEngineObjects.h"
#include "model/Track.h"
#include "platform/com/Guid.h"
#include "platform/mfc/File.h"
#include "platform/mfc/MirrorFile.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Display.h"
#include "platform/user/MessageBox.h"
#include "platform/win/File.h"
#include "platform/win/Text.h"
#include "projectfiles/ProjectOpen.h"
#include "projectfiles/ProjectSave.h"
#include "seqengine/MidiDevices.h"

IMPLEMENT_DYNAMIC(CFenwirthDoc, CDocument)
IMPLEMENT_DYNCREATE(CFenwirthMFCDoc, CFenwirthDoc)

namespace {

// The extension of files that add tracks to the open project, and what opening one alone says.
constexpr UINT kTracksFileExtension = 18362, kTracksFileNotAProject = 18364, kMidiFileHoldsNoAudio = 18456,
              kTooManyTracksText = 17089;
// A file's record of its MIDI tracks' connections, or of its track icons, that could not be read.
constexpr UINT kUnreadConnectionsText = 27740, kUnreadIconsText = 27741;

std::map<CSeq*, CFenwirthDoc*>& OpenDocs() {
    static auto* docs = new std::map<CSeq*, CFenwirthDoc*>;
    return *docs;
}

// The reader gives 2 for any failure it has no code of its own for, which is also its code for a
// file of an unknown kind: a native project that fails is told as a damaged one, with the error.
CString DamagedProjectText(LONG code, HRESULT error) {
    CString text;
    if (code != 2 || !text.LoadString(CSeqFileException::StringIdForCode(1))) return CString();
    if (FAILED(error)) {
        CString detail;
        detail.Format(u" (error 0x%08X)", static_cast<unsigned>(error));
        text += detail;
    }
    return text;
}

bool EndsWithNoCase(const CString& s, const WCHAR* ext) {
    const int n = lstrlenW(ext);
    return s.GetLength() >= n && lstrcmpiW(s.GetString() + s.GetLength() - n, ext) == 0;
}

}  // namespace

unsigned long long ProjectIdSeed(const char* tag, CFile* file, unsigned long long start) {
    unsigned long long seed = GuidSeedOf(tag, std::strlen(tag), start);
    if (file) {
        const ULONGLONG at = file->GetPosition();
        const ULONGLONG length = file->GetLength();
        seed = GuidSeedOf(&length, sizeof length, seed);
        file->SeekToBegin();
        std::vector<BYTE> head(1u << 20);
        const UINT got = file->Read(head.data(), static_cast<UINT>(head.size()));
        seed = GuidSeedOf(head.data(), got, seed);
        file->Seek(static_cast<LONGLONG>(at), CFile::begin);
    }
    // The documents are opened and saved on the window thread, but the count is cheap to guard.
    static std::mutex lock;
    static std::map<unsigned long long, unsigned long long> uses;
    std::lock_guard<std::mutex> hold(lock);
    const unsigned long long use = uses[seed]++;
    return GuidSeedOf(&use, sizeof use, seed);
}

CFenwirthDoc::~CFenwirthDoc() {
    // The hardware switch forgets the document before its project goes.
    if (CHardwareSwitch* hardware = GetFenwirthApp() ? GetFenwirthApp()->HardwareSwitch() : nullptr)
        hardware->OnDocumentClosing(this);
    if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
        if (CStepRecordBar* bar = frame->GetStepRecordBar()) bar->OnDocGone(this);
    CloseProject();
}

CFenwirthDoc* CFenwirthDoc::FromSeq(CSeq* project) {
    auto it = OpenDocs().find(project);
    return it == OpenDocs().end() ? nullptr : it->second;
}

int CFenwirthDoc::GetOpenCount() { return static_cast<int>(OpenDocs().size()); }

void CFenwirthDoc::TakeAllPendingModified() {
    for (auto& [project, doc] : OpenDocs()) doc->TakePendingModified();
}

void CFenwirthDoc::RetitleChangedProjects() {
    for (auto& [project, doc] : OpenDocs()) {
        const BOOL modified = doc->IsModified();
        if (modified == doc->m_titledModified) continue;
        doc->m_titledModified = modified;
        doc->UpdateFrameTitles();
    }
}

void CFenwirthDoc::RebindMidiOutputs() {
    std::set<CSeqPerProjectHost*> refreshed;
    for (auto& [seq, doc] : OpenDocs()) {
        if (!seq) continue;
        // Projects that share a host are refreshed once.
        if (CSeqPerProjectHost* host = seq->GetPerProjectHost(); host && refreshed.insert(host).second)
            host->NotifyPortsChanged();
        CSeqPortList ports = CSeqPortList::OfProject(seq);
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* track = nullptr;
            if (FAILED(seq->GetTrack(i, &track)) || !track || track->IsAudioTrack()) continue;
            const GUID id = track->GetStrip().GetSynthClassId();
            if (id == GUID{}) continue;
            // A device that is gone leaves the track where it was.
            int port = -1;
            if (ports.FindOutputById(id, nullptr, &port) && port != track->GetStrip().GetOutput()) track->SetOutput(port);
        }
    }
}

BOOL IsProjectPathOpen(const CString& path) {
    if (path.IsEmpty()) return FALSE;
    for (auto& [seq, doc] : OpenDocs())
        if (doc && doc->GetPathName().CompareNoCase(path.GetString()) == 0) return TRUE;
    return FALSE;
}

void NotifyAllProjectDocs(LONG hint, LONG value) {
    std::vector<CFenwirthDoc*> docs;
    if (CFenwirthDocTemplate* t = GetProjectDocTemplate()) {
        for (POSITION pos = t->GetFirstDocPosition(); pos;) {
            CDocument* d = t->GetNextDoc(pos);
            if (d && d->IsKindOf(RUNTIME_CLASS(CFenwirthDoc))) docs.push_back(static_cast<CFenwirthDoc*>(d));
        }
    } else {
        for (auto& [seq, doc] : OpenDocs()) docs.push_back(doc);
    }
    for (CFenwirthDoc* d : docs) d->NotifyViews(nullptr, hint, value);
}

CFenwirthDoc* FindDocByAudioDocument(CAudDocument* audioDoc) {
    if (!audioDoc) return nullptr;
    for (auto& [seq, doc] : OpenDocs())
        if (seq && seq->GetAudioDocument() == audioDoc) return doc;
    return nullptr;
}

CTrack* CFenwirthDoc::GetTrack(LONG id) {
    CTrack* t = nullptr;
    return m_seq && SUCCEEDED(m_seq->GetTrackById(id, &t)) ? t : nullptr;
}

CTrack* CFenwirthDoc::GetTrackAt(LONG index) {
    CTrack* t = nullptr;
    return m_seq && SUCCEEDED(m_seq->GetTrack(index, &t)) ? t : nullptr;
}

LONG CFenwirthDoc::GetTrackCount(BOOL withReserved) { return m_seq ? m_seq->GetTrackCount(withReserved) : 0; }
BOOL CFenwirthDoc::HasTrack(LONG id) { return m_seq ? m_seq->HasTrackId(id) : FALSE; }
CTrack* CFenwirthDoc::GetReservedTrack() { return GetTrack(CSeq::kSystemTrackId); }

void CFenwirthDoc::AdoptProject(CSeq* project) {
    CloseProject();
    m_seq = project;
    m_currentTrack = -1;
    if (m_seq) {
        OpenDocs()[m_seq] = this;
        m_selection = std::make_unique<CTrkEvtSelection>(m_seq, &m_undo, this);
    }
    // In the program the steps an edit replaces are freed in its idle pass, not inside the edit.
    m_undo.SetFreeingLater(GetFenwirthApp() ? TRUE : FALSE);
}

void CFenwirthDoc::FreeAllSetAsideUndo() {
    for (auto& [project, doc] : OpenDocs()) doc->m_undo.FreeSetAside();
}

void CFenwirthDoc::CloseProject() {
    if (!m_seq) return;
    // The history's commands point into this project.
    m_undo.Clear();
    // The selection listens to the project's clips.
    m_selection.reset();
    OpenDocs().erase(m_seq);
    IProjectEngineObjects* e = m_seq->GetServices().engineObjects;
    if (e->GetEngineSeq() == m_seq) e->SetEngineSeq(nullptr);
    // The transport names the project it last played until a command chooses another: a stop
    // or rewind after this close would reach the freed project.
    if (CAppTransport* transport = GetEditGuardTransport(m_seq); transport && transport->GetProject() == m_seq)
        transport->SetProject(nullptr);
    CSeq::Close(m_seq);
    m_seq = nullptr;
}

void CFenwirthDoc::SetCurrentTrack(LONG trackId, BOOL notify) {
    if (!m_seq || trackId == CSeq::kSystemTrackId || trackId == m_currentTrack || !m_seq->HasTrackId(trackId)) return;
    m_currentTrack = trackId;
    if (notify) NotifyViews(nullptr, 23, -1);
    // MIDI input echoes through the current MIDI track.
    FollowEchoTrack(trackId);
}

void CFenwirthDoc::FollowEchoTrack(LONG trackId) {
    CTransportCommands* transport = ProgramTransport();
    CTrack* track = m_seq && m_seq->HasTrackId(trackId) ? GetTrack(trackId) : nullptr;
    if (!transport || !track || track->IsAudioTrack()) return;
    if (m_seq->GetServices().engineObjects->GetEngineSeq() != m_seq) return;
    if (transport->GetEchoCurrentTrack() == trackId) return;
    transport->SetEchoCurrentTrack(trackId);
    // The old echo track's lamp and the new one's.
    NotifyViews(nullptr, 18, -1);
}

BOOL CFenwirthDoc::IsEchoTrack(LONG trackId) {
    CTransportCommands* transport = ProgramTransport();
    if (!transport) return trackId == m_currentTrack;
    return m_seq && m_seq->GetServices().engineObjects->GetEngineSeq() == m_seq && transport->GetEchoCurrentTrack() == trackId;
}

LONG CFenwirthDoc::TrackIndexToId(LONG index) { return m_seq ? m_seq->TrackIndexToId(index) : -1; }
LONG CFenwirthDoc::TrackIdToIndex(LONG trackId) { return m_seq ? m_seq->TrackIdToIndex(trackId) : -1; }

CBaseDocTemplate* CFenwirthDoc::GetDocTemplate() {
    CDocTemplate* t = CDocument::GetDocTemplate();
    return t && t->IsKindOf(RUNTIME_CLASS(CBaseDocTemplate)) ? static_cast<CBaseDocTemplate*>(t) : nullptr;
}

void CFenwirthDoc::NotifyViews(CView* sender, LONG hint, LONG value) {
    UpdateAllViews(sender, hint, HintObject(value));
}

void CFenwirthDoc::SetModifiedFlag(BOOL modified) {
    if (std::this_thread::get_id() != m_owner) {
        if (modified) m_pendingModified.store(true, std::memory_order_release);
        return;
    }
    if (!modified) m_pendingModified.store(false, std::memory_order_relaxed);
    CDocument::SetModifiedFlag(modified);
    m_modifications = modified ? m_modifications + 1 : 0;
    if (modified) ++m_modifiedSets;
    // A save holds every change so far: the auto-save counts from here.
    else {
        m_autoSavedAt = m_modifiedSets + m_undo.GetAddedCount();
        m_undoAddedWhenClean = m_undo.GetAddedCount();
    }
}

// A document the framework makes takes the program's services and audio engine; none without a
// program.
CFenwirthMFCDoc::CFenwirthMFCDoc()
    : CFenwirthMFCDoc(GetFenwirthApp() ? GetFenwirthApp()->GetProjectServices() : AbsentProjectServices(),
                      GetFenwirthApp() ? GetFenwirthApp()->GetAudioEngine() : nullptr) {}

CFenwirthMFCDoc::CFenwirthMFCDoc(const ProjectServices& services, CAppAudioEngine* audio,
                                 CAudDocument* (*engineDocument)(CAudDocument*))
    : m_services(CompleteProjectServices(services)),
      m_audio(audio),
      m_engineDocument(engineDocument ? engineDocument : &CProjectEngineObjects::EngineDocument),
      // Without a screen nobody could answer the unpack dialogs: their presets are taken.
      m_showUnpackDialogs(std::strcmp(Display().Name(), "headless") != 0) {
    AdoptProject(NewProject());
}

CFenwirthMFCDoc::~CFenwirthMFCDoc() {
    DropLoopFiles();
    // The quick gang goes with the document that made it; the others stay with the project's
    // automation document.
    if (GetQuickGang()) {
        IUnknown* automation = GetSeq() ? GetSeq()->GetAudioDocumentInterface() : nullptr;
        DropQuickGang(automation);
        if (automation) automation->Release();
    }
    ReleaseAllGangs();
    CloseProject();
}

void CFenwirthMFCDoc::DropLoopFiles() {
    // Found again through the project: the engine document it was made for may be gone.
    CSeq* project = GetSeq();
    if (m_loopFiles && project && project->GetAudioDocument())
        CProjectLoopFiles::HandTo(m_engineDocument(project->GetAudioDocument()), nullptr);
    m_loopFiles.reset();
}

CSeq* CFenwirthMFCDoc::NewProject() {
    // The clips of the project before go after it.
    DropLoopFiles();
    CloseProject();
    m_fileParts.reset();
    m_audioEvents.reset();
    m_clips.reset();
    ProjectServices services = m_services;
    if (CFileRefTable* refs = m_audio ? m_audio->FileRefs() : nullptr) {
        // Where the program shows windows, a missing audio file is asked about.
        m_clips =
            std::make_unique<CClipComposition>(*refs, m_showUnpackDialogs ? MissingFileHandler() : nullptr, m_audio);
        m_fileParts = std::make_unique<CProjectFileParts>(*m_clips, m_engineDocument);
        services.fileParts = m_fileParts.get();
        m_audioEvents = std::make_unique<CProjectAudioEvents>(m_clips->Events(), m_engineDocument, m_clips.get(), refs);
        services.audioEvents = m_audioEvents.get();
        if (!m_clipStretch) m_clipStretch = std::make_unique<CProjectClipStretch>(*this);
        services.clipStretch = m_clipStretch.get();
    }
    CSeq* project = CSeq::CreateProject(services, nullptr, FALSE, 0);
    if (project) {
        project->SetReady(TRUE);
        // The document's project is wired to the engines: its tracks get their connections (the
        // controller groups that keep each track's volume, pan and sends in the file).
        project->SetLive(TRUE);
        // Loop tracks given a file by name import it as a loop through the project's clips.
        CAudDocument* engine =
            m_clips && project->GetAudioDocument() ? m_engineDocument(project->GetAudioDocument()) : nullptr;
        if (engine) {
            m_loopFiles = std::make_unique<CProjectLoopFiles>(*m_audio->FileRefs(), m_clips->Documents(), *engine);
            if (!CProjectLoopFiles::HandTo(engine, m_loopFiles.get())) m_loopFiles.reset();
        }
    }
    return project;
}

ProjectServices CFenwirthMFCDoc::SideProjectServices() const {
    ProjectServices services = m_services;
    if (m_fileParts) services.fileParts = m_fileParts.get();
    if (m_audioEvents) services.audioEvents = m_audioEvents.get();
    if (m_clipStretch) services.clipStretch = m_clipStretch.get();
    return services;
}

void CFenwirthMFCDoc::OnCloseDocument() {
    // The step record bar lets go of its clip while the project still holds it.
    if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
        if (CStepRecordBar* bar = frame->GetStepRecordBar()) bar->OnDocClosing(this);
    if (CTrackViewFrame* track = CTrackViewFrame::FromDocument(this)) track->EndDocking();
    CFenwirthDoc::OnCloseDocument();
}

void CFenwirthMFCDoc::DeleteContents() {
    if (m_iconManager) m_iconManager->Clear();
    CloseProject();
    AdoptProject(NewProject());
}

BOOL CFenwirthMFCDoc::InitEmptyProject() {
    if (!m_seq) return FALSE;
    if (!m_seq->HasTrackId(CSeq::kSystemTrackId) && !CTrack::Create(m_seq, CSeq::kSystemTrackId, 0, TRUE))
        return FALSE;
    // The mains' parameters, as a loaded project gets them: it then saves as it opens again.
    if (CProjectGraph* graph = GetProjectGraph(); graph && FAILED(graph->BindMainsAutomation())) return FALSE;
    SetModifiedFlag(FALSE);
    return TRUE;
}

BOOL CFenwirthMFCDoc::OnNewDocument() {
    if (!CDocument::OnNewDocument()) return FALSE;
    m_idSeed = ProjectIdSeed("new", nullptr, 0);
    CGuidSeedScope ids(m_idSeed);
    if (!m_seq || !InitEmptyProject()) {
        AfxMessageBox(u"A new project could not be made: the project's engine objects are not available.",
                      MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    StampFileInfo();
    UpdateFileStats(m_seq, &m_statsStamp, FALSE, FALSE);
    ApplyDefaultSurroundConfig();
    // What a new project records is what the user last chose on the MIDI page.
    m_seq->m_inputProps.CopyFrom(DefaultInputProps());
    // A new project starts with the default gangs.
    SyncProjectGangs(0, TRUE);
    SetModifiedFlag(FALSE);
    SetDocumentReady(TRUE);
    return TRUE;
}

void CFenwirthMFCDoc::SyncProjectGangs(LONG fileFormat, BOOL makeOutputGangs) {
    if (IUnknown* automation = m_seq ? m_seq->GetAudioDocumentInterface() : nullptr) {
        SyncGangs(automation, fileFormat, makeOutputGangs);
        automation->Release();
    }
}

BOOL CFenwirthMFCDoc::OnOpenDocument(LPCWSTR path) {
    CFile file;
    CFileException fe;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite, &fe)) {
        ReportSaveLoadException(path, fe.m_cause, FALSE, 0);
        return FALSE;
    }
    // What the load makes, the same for the same bytes: a song converted twice saves the same.
    m_idSeed = ProjectIdSeed("load", &file, 0);
    CGuidSeedScope ids(m_idSeed);
    // A file that says it holds nothing but gives bytes (or an error) when read, as the system's
    // own /proc files do, is no empty project: it is refused before anything of the open one goes.
    if (file.GetLength() == 0) {
        BYTE probe = 0;
        if (file.Read(&probe, 1) != 0 || file.Failed()) {
            ReportSaveLoadException(path, CFileException::invalidFile, FALSE, 0);
            return FALSE;
        }
        file.SeekToBegin();
    }
    DeleteContents();
    if (!m_seq) {
        ReportSaveLoadException(path, CFileException::genericException, FALSE, 0);
        return FALSE;
    }
    m_bundleUnpack = m_omfUnpack = m_unpackAudio = FALSE;
    m_omfBitDepth = 16;
    m_projectFolder.Empty();
    m_perProjectAudioFolder.Empty();
    m_unpackedFrom.Empty();
    m_unpackedProjectPath.Empty();
    if (file.GetLength() != 0 && !ChooseUnpacking(path)) return FALSE;
    CFenwirthApp* app = GetFenwirthApp();
    const BOOL perProject = app && app->Options().allowPerProjectAudio;
    if (file.GetLength() == 0) {
        // An empty file is an empty project under its path.
        m_lastFileResult = 22;
        InitEmptyProject();
        UpdateFileStats(m_seq, &m_statsStamp, FALSE, FALSE);
        SetModifiedFlag(FALSE);
        return TRUE;
    }
    // The engine opens a project's wave files only for the document it plays: the project being
    // read becomes that one (as it does once opened) unless the engine is busy with another.
    if (!m_services.engineObjects->IsSequencerBusy()) m_services.engineObjects->SetEngineSeq(m_seq);
    LONG probe = 22;
    const BOOL native = DetectProjectFormat(&file, &probe) == ProjectFormat::Native;
    // The chosen audio folder is the project's before its clips are read, unless the bundle's
    // audio is unpacked into it after the load.
    const BOOL unpacking = perProject && (m_bundleUnpack || m_omfUnpack) && !m_perProjectAudioFolder.IsEmpty();
    if (unpacking && !m_unpackAudio && m_seq->GetAudioDocument())
        m_seq->GetServices().fileParts->SetAudioDataFolder(m_seq, m_perProjectAudioFolder);
    const LONG foundBefore = MissingFileHandler()->FoundCount();
    SetSeqLastError(S_OK);  // what the load leaves there tells its failure apart
    ProjectReadOptions read;
    read.unpackBundle = unpacking && m_bundleUnpack && m_unpackAudio;
    read.omfBitDepth = m_omfBitDepth;
    m_lastFileResult = m_seq->LoadFile(&file, path, m_openingTemplate, read);
    if (m_lastFileResult >= 9 && unpacking && m_bundleUnpack && m_unpackAudio) UnpackBundleAudio();
    if (m_lastFileResult < 9) {
        const LONG code = m_lastFileResult;
        const LONG type = FileTypeForPath(path);
        CString message = native ? DamagedProjectText(code, GetSeqLastError()) : CString();
        if (code == 1 && GetSeqLastError() == kSeqTooManyTracks) message.LoadString(kTooManyTracksText);
        DeleteContents();
        // A file of the kind that adds tracks to a project says so and nothing else.
        CString tracksExtension;
        if (code == 2 && tracksExtension.LoadString(kTracksFileExtension) && EndsWithNoCase(CString(path), tracksExtension.GetString())) {
            CString text;
            text.LoadString(kTracksFileNotAProject);
            AfxMessageBox(text, MB_OK);
            return FALSE;
        }
        CString text;
        text.Format(u"Could not open %s: %s", path, CSeqFileException(code, message).GetErrorMessage().GetString());
        const CString missing = type == kFileTypeNative ? MissingNativeParts() : CString();
        if (!missing.IsEmpty()) {
            CString reason;
            reason.Format(u" (the native project file needs %s)", missing.GetString());
            text += reason;
        }
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    FinishLoad();
    // Audio found in another place: the project names it there once saved.
    if (MissingFileHandler()->FoundCount() != foundBefore) SetModifiedFlag(TRUE);
    if (perProject && (m_bundleUnpack || m_omfUnpack)) {
        SetUnpackValues(m_pendingUnpackValues[0], m_pendingUnpackValues[1]);
        // The unpacked project is saved in its own folder, never over the file it came from.
        if (!m_unpackedProjectPath.IsEmpty()) {
            SetPathName(m_unpackedProjectPath, FALSE);
            m_unpackedFrom = path;
            SetModifiedFlag(TRUE);
        }
    }
    // A file of another kind takes the user's default drum map when the option says so.
    if (app && !native && app->Options().nonTalvoDefaultDrumMap)
        ApplyDefaultDrumMap(app->GetUserPathFolder(kDrumMapFolder));
    return TRUE;
}

void CFenwirthMFCDoc::SayUnreadRecord(UINT textId) {
    CString text;
    text.LoadString(textId);
    // A document opened with no program around it is told by the box itself.
    if (CFenwirthApp* app = GetFenwirthApp()) app->WarningBox(text.GetString(), 0);
    else AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

void CFenwirthMFCDoc::FinishLoad() {
    ReportFileProblems(m_seq);
    if (CSeqBagSet* bags = m_seq->GetBagSet()) {
        // Control layouts of an old console view: never carried on.
        bags->Remove(u"Console View Control Configs", TRUE);
        // Legacy console groups become gangs of the automation server. Without one the record
        // stays for a later open, but a damaged one is dropped instead of being read past its end.
        IUnknown* automation = m_seq->GetAudioDocumentInterface();
        const HRESULT imported = ImportConsoleViewGroups(m_seq, automation);
        if (automation) automation->Release();
        CSeqBag* groups = nullptr;
        std::vector<LegacyGang> gangs;
        if (imported == E_POINTER && bags->Find(u"Console View Groups", &groups) && groups &&
            FAILED(ParseConsoleViewGroups(groups->GetData(), groups->GetSize(), &gangs)))
            bags->Remove(u"Console View Groups", TRUE);
    }
    // The track icons kept in the project. A bag that cannot be read stays as it is until the
    // library holds icons of its own again.
    m_iconBagUnread = FALSE;
    if (CSeqBagSet* bags = m_seq->GetBagSet()) {
        CSeqBag* bag = nullptr;
        const BOOL hasBag = bags->Find(CIconManager::kBagName, &bag) || bags->Find(CIconManager::kLegacyBagName, &bag);
        if (hasBag || m_iconManager) {
            if (CIconManager* icons = GetIconManager()) {
                if (icons->Load(m_seq, FALSE) == E_FAIL) m_iconBagUnread = TRUE;
                NotifyViews(nullptr, 41, -1);
            }
        }
    }
    if (m_iconBagUnread) SayUnreadRecord(kUnreadIconsText);
    // A track template opened as a project: the MIDI tracks get the connections it carries aside.
    // A record that cannot be read makes none, is said so, and is saved again as it came.
    if (MakeOpenedConnections(m_seq) == E_INVALIDARG) SayUnreadRecord(kUnreadConnectionsText);
    // The gangs the project brought are listed for the gang menus, with the quick gang (which no
    // file holds); a project file is of the current format, so one without gangs gets no default
    // ones. Output gangs it lacks are made when the console shows its outputs, not here: made at
    // every opening, with new identifiers each time, they would make two openings of one file
    // save differently.
    SyncProjectGangs(kCurrentGangFormat, FALSE);
    if (!m_seq->HasTrackId(CSeq::kSystemTrackId)) CTrack::Create(m_seq, CSeq::kSystemTrackId, 0, TRUE);
    // The clips read with the tracks reach the engine's tracks once the load is over.
    if (CAudDocument* audio = m_seq->GetAudioDocument()) m_services.engineObjects->FinishDocumentSetup(audio);
    UpdateFileStats(m_seq, &m_statsStamp, FALSE, FALSE);
    SetModifiedFlag(FALSE);
    SetDocumentReady(TRUE);
}

CString CFenwirthMFCDoc::MissingNativeParts() const {
    if (m_fileParts) {
        return m_fileParts->MissingParts(m_seq);
    }
    if (IsAbsentFileParts(m_services.fileParts))
        return u"the engine's parts of the file, which this program has only while its audio engine is set up";
    return CString();
}

LONG CFenwirthMFCDoc::FileTypeOfExtension(LPCWSTR path, LONG current) {
    CString p = path ? path : u"";
    if (EndsWithNoCase(p, u".mid") || EndsWithNoCase(p, u".midi") || EndsWithNoCase(p, u".smf"))
        return current == kFileTypeSmf0 || current == kFileTypeRiffMidi0 ? kFileTypeSmf0 : kFileTypeSmf1;
    if (EndsWithNoCase(p, u".rmi"))
        return current == kFileTypeSmf0 || current == kFileTypeRiffMidi0 ? kFileTypeRiffMidi0 : kFileTypeRiffMidi1;
    if (EndsWithNoCase(p, u".tvp")) return kFileTypeNative;
    return -1;
}

LONG CFenwirthMFCDoc::FileTypeForPath(LPCWSTR path) const {
    if (m_saveFileType >= 0) return m_saveFileType;
    // A name of another kind (a template, a project saved under its old song's name) keeps the
    // native project; a batch save refuses such names before it starts.
    const LONG type = FileTypeOfExtension(path, m_seq ? m_seq->GetFileType() : kFileTypeNative);
    return type >= 0 ? type : kFileTypeNative;
}

BOOL CFenwirthMFCDoc::OnSaveDocument(LPCWSTR path) {
    if (!m_seq || !path || !*path) return FALSE;
    // An identifier first made for a save (kept by the project after it) repeats when the same
    // project is saved in another run.
    CGuidSeedScope ids(ProjectIdSeed("save", nullptr, m_idSeed));
    if (FileTypeForPath(path) == kFileTypeNative) {
        // A body that cannot be written whole is not written at all: say what it lacks, touch
        // nothing.
        const CString missing = MissingNativeParts();
        if (!missing.IsEmpty()) {
            m_lastFileResult = 5;
            CString text;
            text.Format(u"Could not save %s: the native project file needs %s. Save as a MIDI file (.mid) instead.",
                        path, missing.GetString());
            AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
    }
    // A MIDI file keeps no audio: the user is told before the project's clips are left out, and
    // may keep them by saving as a project file instead.
    if (FileTypeForPath(path) != kFileTypeNative && m_seq->HasAudioEvents()) {
        CString format, text;
        format.LoadString(kMidiFileHoldsNoAudio);
        text.Format(format.GetString(), path);
        if (AfxMessageBox(text, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
            m_lastFileResult = 5;
            return FALSE;
        }
    }
    // The open views' layout goes into the project, where the next open finds it. Saved where
    // the program shows no windows, the project keeps the layout it had.
    CFenwirthApp* app = GetFenwirthApp();
    auto* main = app ? dynamic_cast<CMDIFrameWnd*>(app->m_pMainWnd) : nullptr;
    if (FileTypeForPath(path) == kFileTypeNative && main && main->m_hWndMDIClient)
        SaveProjectLayout(this, main->m_hWndMDIClient);
    // The track icons go into the project's bag (a project that never had any stays without one).
    if (FileTypeForPath(path) == kFileTypeNative && m_iconManager && m_seq->GetBagSet()) {
        CSeqBag* bag = nullptr;
        const BOOL hasBag = m_seq->GetBagSet()->Find(CIconManager::kBagName, &bag);
        if (m_iconManager->HasAssignments() || (hasBag && !m_iconBagUnread)) {
            if (SUCCEEDED(m_iconManager->Save(m_seq))) m_iconBagUnread = FALSE;
            NotifyViews(nullptr, 41, -1);
        }
    }
    // A project opened from a track template keeps its record of connections up to date.
    if (FileTypeForPath(path) == kFileTypeNative) RefreshConnectionRecord(m_seq);
    // With "PauseDuringSave" the project the engines play stops for the save and plays on after.
    const BOOL pause = app && app->GetIniInt(u"PauseDuringSave", 0) != 0 &&
                       m_services.engineObjects->GetEngineSeq() == m_seq;
    CTransportStopForEdit stop(pause ? m_seq : nullptr);
    int cause = 0;
    m_lastFileResult = WriteWholeFile(path, FileTypeForPath(path), TRUE, &cause);
    if (m_lastFileResult != 22) {
        // A plug-in that stopped the save is named, with its answer.
        if (const CString plugIn = TakePlugInSaveFaultText(m_seq); !plugIn.IsEmpty()) {
            CString text = u"Could not save ";
            text += path;
            text += u".\n";
            text += plugIn;
            AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
        } else {
            ReportSaveLoadException(path, cause, TRUE, 0);
        }
        return FALSE;
    }
    m_renderedFiles.MarkSaved();
    SetModifiedFlag(FALSE);
    return TRUE;
}

LONG CFenwirthMFCDoc::WriteWholeFile(LPCWSTR path, LONG fileType, BOOL updateStats, int* cause) {
    // Written beside the target and put in its place only when every byte is on the disk.
    CMirrorFile file;
    CFileException fe;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite, &fe)) {
        *cause = fe.m_cause;
        return 5;
    }
    if (updateStats) UpdateFileStats(m_seq, &m_statsStamp, FALSE, FALSE);
    const LONG type = m_seq->GetFileType();
    m_seq->SetFileType(fileType);
    LONG result = m_seq->SaveFile(&file);
    m_seq->SetFileType(type);
    if (result != 22 || file.Failed() || !file.Close()) {
        *cause = file.Failed() ? file.GetLastCause() : CFileException::genericException;
        file.Abort();
        if (result == 22) result = 5;
    }
    return result;
}

CString CFenwirthMFCDoc::AutoSavePath(LPCWSTR projectPath) {
    CString path = projectPath ? projectPath : u"";
    if (path.IsEmpty()) return path;
    const int slash = path.ReverseFind(u'/');
    const int dot = path.ReverseFind(u'.');
    if (dot > slash + 1) path = path.Left(dot);
    return path + u".autosave.tvp";
}

void CFenwirthMFCDoc::AutoSaveIfDue(int minutes, int changes, ULONGLONG nowMs) {
    const LONG changesNow = m_modifiedSets + m_undo.GetAddedCount(), pending = changesNow - m_autoSavedAt;
    if (pending <= 0 || !m_seq || GetPathName().IsEmpty()) {
        m_autoSavePendingSince = 0;
        return;
    }
    if (!m_autoSavePendingSince) m_autoSavePendingSince = nowMs;
    const BOOL byTime = minutes > 0 && nowMs - m_autoSavePendingSince >= ULONGLONG(minutes) * 60000u;
    const BOOL byCount = changes > 0 && pending >= changes;
    if (!byTime && !byCount) return;
    // A project that cannot be written whole as a native file gets no copy (asking from a timer
    // would interrupt the user); it is tried again at the next change.
    m_autoSavedAt = changesNow;
    m_autoSavePendingSince = 0;
    if (!MissingNativeParts().IsEmpty()) return;
    CGuidSeedScope ids(ProjectIdSeed("save", nullptr, m_idSeed));
    int cause = 0;
    if (WriteWholeFile(AutoSavePath(GetPathName()), kFileTypeNative, FALSE, &cause) == 22) m_renderedFiles.MarkSaved();
}

BOOL CFenwirthMFCDoc::DoFileSave() { return CDocument::DoFileSave(); }

void CFenwirthMFCDoc::SetPathName(LPCWSTR path, BOOL addToMRU) {
    // The framework names the document after the file it opened; an unpacked project keeps the
    // path in its own folder.
    if (!m_unpackedFrom.IsEmpty()) {
        const CString from = m_unpackedFrom;
        m_unpackedFrom.Empty();
        if (path && from == path) return;
    }
    CDocument::SetPathName(path, addToMRU);
    if (!m_seq) return;
    const CString p = path ? path : u"";
    CString name = p.Mid(std::max(p.ReverseFind(u'\\'), p.ReverseFind(u'/')) + 1);
    const int dot = name.ReverseFind(u'.');
    if (dot > 0) name = name.Left(dot);
    m_seq->SetAudioDocumentName(name.GetString());
}
