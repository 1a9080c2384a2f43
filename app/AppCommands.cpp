// New project, open, the open-document path, help, warning boxes, and what a later instance
// hands this one.
#include <algorithm>
#include <cstdarg>
#include <chrono>
#include <thread>

#include "app/AppText.h"
#include "app/AccessibilityWnd.h"
#include "app/AppRegKey.h"
#include <cstdio>

#include "app/FenwirthApp.h"
#include "app/macro/EvlAppHost.h"
#include "app/macro/EvlEditor.h"
#include "app/FileOpenDlg.h"
#include "app/HardwareSwitch.h"
#include "app/SoundFontManager.h"
#include "app/SplashWnd.h"
#include "app/MainFrame.h"
#include "app/TransportCommands.h"
#include "app/ViewHostServices.h"
#include "app/WindowLayouts.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/FenwirthDocTemplate.h"
#include "app/views/panel/PanelFile.h"
#include "app/views/track/ruler/MarkerPickDlg.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/SeqFileParts.h"
#include "seqengine/SeqEngineStart.h"
#include "platform/win/Debug.h"
#include "platform/win/Module.h"
#include "ui/framework/dialogs/AboutDlg.h"
#include "ui/framework/views/ViewHosting.h"
#include "ui/framework/views/ViewOpening.h"
#include "ui/framework/views/WindowLayout.h"
#include "platform/mfc/CommandLineInfo.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/RecentFileList.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/win/File.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

namespace {

constexpr UINT kNewFromTemplateCommand = 32947;
constexpr UINT kFirstRecentFile = 57616;
constexpr UINT kControlPanelView = 32877;
// Resource strings of the new-project dialog's entries and of the template files' names.
constexpr UINT kMacroEntry = 16464, kPlayListEntry = 16465, kControlPanelEntry = 16466, kNoProjectForPanel = 16467;
constexpr UINT kNoProjectForPanelFile = 16468;
constexpr UINT kDefaultTemplateTitle = 16643, kTemplateExtension = 16715, kProjectExtension = 17457;
constexpr UINT kDefaultTemplateFile = 17465, kProgramTemplateFile = 16717;
// Files of tracks, merged into the active project.
constexpr UINT kTracksFileExtension = 18362;

bool IsFile(const CString& path) {
    const DWORD attributes = GetFileAttributesW(path.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

CString ProgramFolder() {
    WCHAR module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    CString own = module;
    const int slash = std::max(own.ReverseFind(u'\\'), own.ReverseFind(u'/'));
    return slash > 0 ? own.Left(slash) : CString(u".");
}

}  // namespace

CString NewProjectTemplatePath(const CString& name, const CString& templateFolder, const CString& programFolder) {
    const CString folder = WithSeparator(templateFolder);
    const CString defaultTitle = LoadAppText(kDefaultTemplateTitle), templateExtension = LoadAppText(kTemplateExtension);
    if (!name.IsEmpty() && name.CompareNoCase(defaultTitle) != 0) {
        const CString project = ReplaceProjectExtension(folder + name, LoadAppText(kProjectExtension), TRUE);
        return IsFile(project) ? project : ReplaceProjectExtension(folder + name, templateExtension, TRUE);
    }
    const CString path = folder + LoadAppText(kDefaultTemplateFile);
    if (IsFile(path)) return path;
    return ReplaceProjectExtension(WithSeparator(programFolder) + defaultTitle, templateExtension, TRUE);
}

CMainFrame* CFenwirthApp::GetMainFrame() const {
    return m_pMainWnd && m_pMainWnd->IsKindOf(RUNTIME_CLASS(CMainFrame)) ? static_cast<CMainFrame*>(m_pMainWnd) : nullptr;
}

CMainFrame* GetMainFrame() {
    CFenwirthApp* app = GetFenwirthApp();
    return app ? app->GetMainFrame() : nullptr;
}

BEGIN_MESSAGE_MAP(CFenwirthApp, CBaseApp)
    ON_COMMAND(32834, &CFenwirthApp::OnNothing)
    ON_COMMAND(57600, &CFenwirthApp::OnFileNew)
    ON_COMMAND(57601, &CFenwirthApp::OnFileOpen)
    ON_COMMAND(57606, &CFenwirthApp::OnFilePrintSetup)
    ON_COMMAND(57665, &CFenwirthApp::OnAppExit)
    ON_COMMAND(57664, &CFenwirthApp::OnAppAbout)
    ON_UPDATE_COMMAND_UI(57600, &CFenwirthApp::OnUpdateFileCommand)
    ON_UPDATE_COMMAND_UI(57601, &CFenwirthApp::OnUpdateFileCommand)
    ON_COMMAND(kNewFromTemplateCommand, &CFenwirthApp::OnNewFromTemplate)
    ON_UPDATE_COMMAND_UI(kNewFromTemplateCommand, &CFenwirthApp::OnUpdateFileCommand)
    ON_UPDATE_COMMAND_UI(kFirstRecentFile, &CFenwirthApp::OnUpdateRecentFiles)
END_MESSAGE_MAP()

void CFenwirthApp::OnAppAbout() {
    class Transport final : public IAboutTransport {
    public:
        explicit Transport(CTransportCommands* commands) : m_commands(commands) {}
        BOOL IsTransportRunning() const override { return m_commands && m_commands->IsPlaying(); }

    private:
        CTransportCommands* m_commands;
    } transport(m_transportCommands);
    CAboutDlg about(m_pMainWnd, transport);
    about.DoModal();
}

void CFenwirthApp::OnAppExit() {
    if (m_pMainWnd && m_pMainWnd->m_hWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}

BOOL CFenwirthApp::AreFileCommandsBlocked() {
    return CFenwirthDocTemplate::GetSingleDocMode() && m_projectServices.engineObjects &&
           m_projectServices.engineObjects->IsSequencerBusy();
}

void CFenwirthApp::OnUpdateFileCommand(CCmdUI* ui) { ui->Enable(!AreFileCommandsBlocked()); }

void CFenwirthApp::OnUpdateRecentFiles(CCmdUI* ui) {
    OnUpdateRecentFileMenu(ui);
    if (!AreFileCommandsBlocked()) return;
    if (!m_pRecentFileList || !ui->m_pMenu) {
        ui->Enable(FALSE);
        return;
    }
    for (int i = 0; i < m_pRecentFileList->GetSize(); ++i)
        ui->m_pMenu->EnableMenuItem(kFirstRecentFile + static_cast<UINT>(i), MF_BYCOMMAND | MF_GRAYED);
}

BOOL CFenwirthApp::PickMarkerTime(LONGLONG* outTime, CWnd* owner) {
    CMainFrame* frame = GetMainFrame();
    CFenwirthDoc* doc = frame ? frame->GetActiveProjectDoc() : nullptr;
    LONGLONG fixed = 0;
    if (!outTime || !doc || !PickTimeFromMarkers(doc, owner ? owner : frame, &fixed)) return FALSE;
    *outTime = FixedToWholeTicks(fixed);
    return TRUE;
}

void CFenwirthApp::SetPlayListActive(BOOL active) {
    active = active ? TRUE : FALSE;
    if (active == m_playListActive) return;
    m_playListActive = active;
    if (active) {
        m_savedPerProjectAudio = m_options.allowPerProjectAudio;
        m_options.allowPerProjectAudio = FALSE;
    } else {
        m_options.allowPerProjectAudio = m_savedPerProjectAudio;
    }
}

BOOL CFenwirthApp::IsActiveChildMaximized() const {
    CMainFrame* f = GetMainFrame();
    if (!f) return FALSE;
    BOOL maximized = FALSE;
    f->MDIGetActive(&maximized);
    return maximized;
}

void CFenwirthApp::SetStatusText(const WCHAR* format, ...) {
    CMainFrame* f = GetMainFrame();
    if (!f) return;
    if (!format) {
        f->SetStatusText(nullptr);
        return;
    }
    va_list args;
    va_start(args, format);
    CString text;
    text.FormatV(format, args);
    va_end(args);
    f->SetStatusText(text);
}

BOOL CFenwirthApp::AnnounceText(const WCHAR* text) { return AnnounceAccessibleText(text, m_options.accessibilityMode); }

void CFenwirthApp::OnFileNew() {
    CFenwirthDocTemplate* t = m_projectTemplate ? m_projectTemplate : GetProjectDocTemplate();
    if (!t) return;
    CDocument* doc = t->OpenDocumentFile(nullptr);
    if (!doc || !doc->IsKindOf(RUNTIME_CLASS(CFenwirthMFCDoc))) return;
    auto* project = static_cast<CFenwirthMFCDoc*>(doc);
    // The start-up macro runs on the first project, before the template opens; the main window
    // shows first, so that what it asks or reports comes over the program.
    if (StartUpMacroPending() && m_pMainWnd && !m_pMainWnd->IsWindowVisible()) ApplyMainWindowPlacement();
    if (RunStartUpMacroOnce(project)) Trace("Command", "RunNewProjectMacro", "done");
    // The user's default template, else the program's own; without either the new document
    // stays the empty default project its OnNewDocument made.
    for (const CString& path : {WithSeparator(GetUserPathFolder(kTplFolder)) + LoadAppText(kDefaultTemplateFile),
                                WithSeparator(ProgramFolder()) + LoadAppText(kProgramTemplateFile)}) {
        if (!IsFile(path)) continue;
        project->OpenFromTemplate(path.GetString());
        return;
    }
}

void CFenwirthApp::OpenNewMacro() {
    if (m_macroTemplate) m_macroTemplate->OpenDocumentFile(nullptr);
}

void CFenwirthApp::OnNewFromTemplate() {
    const CString templateFolder = GetUserPathFolder(kTplFolder);
    NewProjectChoice choice;
    if (m_neighbours->ChooseNewProject(WithSeparator(templateFolder).GetString(), &choice) != S_OK) return;
    const CString name = choice.name.c_str();
    if (name == LoadAppText(kPlayListEntry)) {
        Neighbour("Command", AppStep::NewPlayList);
        return;
    }
    if (name == LoadAppText(kMacroEntry)) {
        OpenNewMacro();
        return;
    }
    if (name == LoadAppText(kControlPanelEntry)) {
        CMainFrame* main = GetMainFrame();
        CDocument* active = main ? main->GetActiveDocument() : nullptr;
        if (!active || !active->IsKindOf(RUNTIME_CLASS(CFenwirthMFCDoc))) {
            WarningBoxById(kNoProjectForPanel, 0);
            return;
        }
        CAppViewOpeningHost host(main);
        OpenView(static_cast<CFenwirthMFCDoc*>(active), kControlPanelView, TRUE, m_viewRegistry, &host, GetAppRegistryKey());
        return;
    }
    const CString path = NewProjectTemplatePath(name, templateFolder, ProgramFolder());
    CFenwirthDocTemplate* t = m_projectTemplate ? m_projectTemplate : GetProjectDocTemplate();
    CDocument* made = t ? t->OpenDocumentFile(nullptr) : nullptr;
    if (!made || !made->IsKindOf(RUNTIME_CLASS(CFenwirthMFCDoc))) return;
    auto* doc = static_cast<CFenwirthMFCDoc*>(made);
    if (!doc->OpenFromTemplate(path.GetString())) return;
    doc->StampFileVersion();
    if (m_options.allowPerProjectAudio && choice.perProjectFolder && !choice.projectFolder.empty()) {
        CSeq* project = doc->GetSeq();
        if (project && !choice.audioFolder.empty())
            project->GetServices().fileParts->SetAudioDataFolder(project, CString(choice.audioFolder.c_str()));
        doc->SetUnpackValues(choice.values[0], choice.values[1]);
        if (!choice.projectPath.empty()) doc->SetPathName(choice.projectPath.c_str(), FALSE);
        doc->RestartFileStats();
    }
}

void CFenwirthApp::OnFileOpen() {
    CFileOpenDlg dialog;
    if (dialog.DoModal() != IDOK) return;
    const CString name = dialog.GetPathName();
    SetUserPathCurrent(CFileOpenDlg::FolderKindRecord(CFileOpenDlg::LastFolderKind()), name);
    // A panel file opens into the active project beside its views.
    if (IsPanelFilePath(name)) {
        CMainFrame* main = GetMainFrame();
        CDocument* active = main ? main->GetActiveDocument() : nullptr;
        if (!active || !active->IsKindOf(RUNTIME_CLASS(CFenwirthMFCDoc))) {
            WarningBoxById(kNoProjectForPanelFile, 0);
            return;
        }
        OpenPanelFile(static_cast<CFenwirthMFCDoc*>(active), name, m_viewRegistry, main->m_hWnd);
        return;
    }
    OpenDocumentFile(name);
}

CDocument* CFenwirthApp::OpenDocumentFile(LPCWSTR path) {
    // A file of tracks joins the active project after its last track.
    const CString p = path ? path : u"";
    const CString tracks = LoadAppText(kTracksFileExtension);
    if (!tracks.IsEmpty() && p.GetLength() > tracks.GetLength() && p.Right(tracks.GetLength()).CompareNoCase(tracks) == 0) {
        CMainFrame* main = GetMainFrame();
        CDocument* active = main ? main->GetActiveDocument() : nullptr;
        if (active && active->IsKindOf(RUNTIME_CLASS(CFenwirthMFCDoc))) {
            auto* project = static_cast<CFenwirthMFCDoc*>(active);
            project->MergeFile(project->GetTrackCount(FALSE), path);
            return active;
        }
    }
    CDocument* doc = CWinApp::OpenDocumentFile(path);
    if (!doc || !doc->IsKindOf(RUNTIME_CLASS(CFenwirthMFCDoc))) return doc;
    auto* project = static_cast<CFenwirthMFCDoc*>(doc);
    // However it came (the command line, the recent files, a drop), the next project dialog
    // starts where this one lies.
    if (!p.IsEmpty()) SetUserPathCurrent(kWrkFolder, p);
    // Asked when the file opens, before the engines take the project; the answer is kept, and the
    // hardware switch sends the banks only when it was yes.
    // A run that ends by itself asks nothing and plays nothing: its banks are not sent.
    if (m_batch.quit) project->DeclineSysxAutoSend();
    else project->DecideSysxAutoSend(m_options.askSysxAutoSend);
    // The opened project takes the hardware at once.
    if (!m_projectServices.engineObjects->IsSequencerBusy() && project->GetSeq()) m_hardware->SetActiveEngineDocument(project);
    project->NotifyViews(nullptr, kHintEditBegins, 0);
    project->NotifyViews(nullptr, kHintEditEnds, 0);
    // Shift held while opening is a plain open: the project's own window layout stays unread and
    // its notes are not shown.
    if (!(GetAsyncKeyState(VK_SHIFT) & 0x8000)) {
        RestoreProjectLayout(project);
        if (CMainFrame* main = GetMainFrame()) {
            CAppViewOpeningHost host(main);
            ShowNotesAtOpen(project, project->GetSeq() && project->GetSeq()->GetShowNotesAtOpen(), m_viewRegistry, &host,
                            GetAppRegistryKey());
        }
    }
    // Projects of versions before 13 knew no surround configuration of their own.
    if (project->GetSeq() && project->GetSeq()->IsSavedBefore(13)) project->ApplyDefaultSurroundConfig();
    return doc;
}

void CFenwirthApp::RestoreProjectLayout(CFenwirthMFCDoc* project) {
    CMainFrame* main = GetMainFrame();
    if (!main) return;
    CLayoutReadReport report;
    if (LoadProjectLayout(project, m_viewRegistry, m_windowLayouts.options, main->m_hWndMDIClient, main->m_hWnd, &report))
        return;
    // A layout that names views this program does not know, or that is damaged, gives way to the
    // project's default window; the user hears of it once, here.
    if (report.restored == 0 && report.unknownBlocks == 0 && report.failedViews == 0 && !report.damaged) return;
    CloseViewsForLayout(project);
    CString text;
    text.Format(u"The window layout saved with %s could not be restored (%s); the project opens in its default window.",
                project->GetTitle().GetString(),
                report.problem.IsEmpty() ? u"it names views this program does not have" : report.problem.GetString());
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

void CFenwirthApp::WarningBox(const WCHAR* text, UINT helpId) {
    // A start-up warning under the top-most splash could be neither seen nor answered.
    SetSplashTopMost(FALSE);
    AfxMessageBox(text ? text : u"", MB_ICONEXCLAMATION, helpId);
    SetSplashTopMost(TRUE);
}

void CFenwirthApp::WarningBoxById(UINT stringId, UINT helpId) {
    CString text;
    if (!text.LoadString(stringId)) text.Format(u"Message %u", stringId);
    WarningBox(text, helpId);
}

void CFenwirthApp::WinHelpInternal(DWORD_PTR data, UINT) {
    if (GetIniInt(u"ShowHelpID", 0)) {
        CString text;
        text.Format(u"Help ID: %lu (0x0%X)", static_cast<unsigned long>(data), static_cast<unsigned>(data));
        AfxMessageBox(text, MB_OK);
    }
    // There is no help viewer in this program yet: the topic asked for is said, not shown.
    std::fprintf(stderr, "help topic %lu (0x%lX) asked for: no help viewer is installed\n",
                 static_cast<unsigned long>(data), static_cast<unsigned long>(data));
}

std::u16string CFenwirthApp::InstanceRequest() {
    CCommandLineInfoExt info;
    ParseCommandLine(info);
    if (info.m_nShellCommand == CCommandLineInfo::FileOpen && !info.m_strFileName.IsEmpty()) {
        // A full path: the first instance runs in another folder.
        std::string native = TalvoNativePath(info.m_strFileName.GetString());
        char full[4096];
        if (native[0] != '/' && realpath(native.c_str(), full)) native = full;
        return u"[open(\"" + Utf8ToUtf16(native) + u"\")]";
    }
    return u"[activate()]";
}

BOOL CFenwirthApp::OnInstanceRequest(const std::u16string& request) {
    // The main window may not be there yet: the request waits for it rather than being dropped.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        CWnd* main = m_pMainWnd;
        if (main && main->m_hWnd && ::IsWindow(main->m_hWnd))
            return ::SendMessageW(main->m_hWnd, CMainFrame::RequestMessage(), 0,
                                  reinterpret_cast<LPARAM>(&request)) != 0;
        if (std::chrono::steady_clock::now() > deadline) return FALSE;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

BOOL CFenwirthApp::HandleInstanceRequest(const std::u16string& request) {
    if (request == u"[activate()]") {
        Trace("Request", "activate", "done");
        return TRUE;
    }
    const std::u16string open = u"[open(\"";
    const std::u16string close = u"\")]";
    if (request.size() > open.size() + close.size() && request.compare(0, open.size(), open) == 0 &&
        request.compare(request.size() - close.size(), close.size(), close) == 0) {
        std::u16string path = request.substr(open.size(), request.size() - open.size() - close.size());
        BOOL ok = path.find(u'"') == std::u16string::npos && OpenDocumentFile(path.c_str()) != nullptr;
        Trace("Request", "open", ok ? "done" : "failed");
        return ok;
    }
    Trace("Request", "unknown", "failed");
    return FALSE;
}

int CFenwirthApp::RunBatch() {
    CDocument* doc = nullptr;
    if (CMainFrame* f = GetMainFrame()) doc = f->GetActiveDocument();
    if (!doc && m_projectTemplate) {
        POSITION pos = m_projectTemplate->GetFirstDocPosition();
        if (pos) doc = m_projectTemplate->GetNextDoc(pos);
    }
    if (!doc || !doc->IsKindOf(RUNTIME_CLASS(CFenwirthMFCDoc))) {
        std::fprintf(stderr, "talvoapp: there is no project to save\n");
        return 5;
    }
    // A new project whose template could not be read is not the project asked for: the empty one
    // it fell back to is not saved in its place.
    if (static_cast<CFenwirthMFCDoc*>(doc)->TemplateUnread()) {
        std::fprintf(stderr, "talvoapp: the new project's template could not be read; %s was not saved\n",
                     Utf16ToUtf8(m_batch.saveAs).c_str());
        return 5;
    }
    if (!doc->OnSaveDocument(m_batch.saveAs.c_str())) return 6;
    return 0;
}

void CFenwirthApp::MidiPortsAccepted() {
    if (m_soundFonts) {
        CFenwirthDoc* current = CFenwirthDoc::FromSeq(m_soundFonts->CurrentProject());
        m_soundFonts->PortsChanged(current ? current->GetPathName().GetString() : u"");
    }
    CFenwirthDoc::RebindMidiOutputs();
}

BOOL CFenwirthApp::OnDeviceChange(UINT event, DWORD_PTR) {
    // A device plugged in is offered from then on (Options > MIDI Devices); the ports open stay
    // as they are, the user chooses what to open.
    if (event == DBT_DEVNODES_CHANGED || event == DBT_DEVICEARRIVAL || event == DBT_DEVICEREMOVECOMPLETE)
        RefreshSeqEngineDeviceLists();
    return TRUE;
}
