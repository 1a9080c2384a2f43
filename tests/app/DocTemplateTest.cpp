// The project template inside a main frame: an untouched untitled project gives way to the next
// one opened, and single-document mode closes what is open first, stopping at a cancelled save.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <limits>
#include <memory>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/AppRegKey.h"
#include "tests/support/ModalScript.h"
#include "app/AppTransport.h"
#include "app/TransportCommands.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/ProjectEngineObjects.h"
#include "app/ScreenColorTable.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/FenwirthDocTemplate.h"
#include "app/views/track/ruler/MarkerPickDlg.h"
#include "commands/edit/ClipboardHolder.h"
#include "foundation/AutomationTypeLib.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/StreamLoopRemix.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/SeqProjectFiles.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Message.h"
#include "platform/user/Menu.h"
#include "tests/support/MessageBoxScript.h"
#include "tests/support/RequireTool.h"
#include "tests/support/RunTool.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Profile.h"
#include "platform/win/Resource.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/support/UndoNames.h"
#include "tests/support/TempDir.h"

namespace {

std::u16string TemplateWide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The new-project dialog's answer as a test sets it; absent until then.
class ChoosingNeighbours final : public CNeighboursOver {
public:
    ChoosingNeighbours() : CNeighboursOver(GetAbsentNeighbours()) {}
    HRESULT ChooseNewProject(const WCHAR* templateFolder, NewProjectChoice* choice) override {
        if (answer == E_NOTIMPL) return CNeighboursOver::ChooseNewProject(templateFolder, choice);
        ++asked;
        folderAsked = templateFolder;
        if (answer == S_OK) choice->name = name;
        return answer;
    }
    HRESULT answer = E_NOTIMPL;
    std::u16string name, folderAsked;
    int asked = 0;
};

// A format 1 file of that many tracks, each with one note.
void WriteSong(const std::string& path, int tracks) {
    std::vector<unsigned char> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, static_cast<unsigned char>(tracks), 0, 96};
    for (int t = 0; t < tracks; ++t) {
        const unsigned char body[] = {0, 0x90, static_cast<unsigned char>(60 + t), 100, 96, 0x80, static_cast<unsigned char>(60 + t), 0, 0, 0xFF, 0x2F, 0};
        f.insert(f.end(), {'M', 'T', 'r', 'k', 0, 0, 0, sizeof body});
        f.insert(f.end(), body, body + sizeof body);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

class DocTemplate : public ::testing::Test {
protected:
    void SetUp() override {
        library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(library, nullptr);
        AfxSetResourceHandle(library);
        projectServices.engineObjects = &engine;
        projectServices.trackLink = &link;
        projectServices.projectFiles = GetProjectFileFormats();
        MessageBoxClearScript();
        app = std::make_unique<CFenwirthApp>(&neighbours, &trace, nullptr, projectServices);
        auto* frame = new CMainFrame;
        app->m_pMainWnd = frame;
        ASSERT_TRUE(frame->LoadFrame(156, 0x00CF8000));
        tmpl = new CFenwirthDocTemplate;
        app->AddDocTemplate(tmpl);
        for (const char* name : {"a.mid", "b.mid", "c.mid"}) {
            const unsigned char smf[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                         0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xFF, 0x2F, 0};
            std::ofstream(dir.file(name), std::ios::binary).write(reinterpret_cast<const char*>(smf), sizeof smf);
        }
    }
    void TearDown() override {
        CFenwirthDocTemplate::SetSingleDocMode(FALSE);
        MessageBoxClearScript();
        if (app) {
            app->CloseAllDocuments(TRUE);
            if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
            app.reset();
        }
        // The main window's end asked the thread to quit, as it ends the program; the next test
        // runs on this thread, and a quit left waiting would end its first modal loop at once.
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        if (library) FreeLibrary(library);
    }
    int Count() {
        int n = 0;
        for (POSITION pos = tmpl->GetFirstDocPosition(); pos;) n += tmpl->GetNextDoc(pos) != nullptr;
        return n;
    }
    CDocument* Open(const char* name) { return tmpl->OpenDocumentFile(TemplateWide(dir.file(name)).c_str()); }

    HMODULE library = nullptr;
    CProjectEngineObjects engine;
    ProjectServices projectServices;
    CProjectTrackLink link;
    CStartupTrace trace;
    ChoosingNeighbours neighbours;
    std::unique_ptr<CFenwirthApp> app;
    CFenwirthDocTemplate* tmpl = nullptr;
    talvotest::TempDir dir;
};

TEST_F(DocTemplate, AnUntouchedUntitledProjectGivesWayToTheNextOne) {
    CDocument* untitled = tmpl->OpenDocumentFile(nullptr);
    ASSERT_NE(untitled, nullptr);
    EXPECT_EQ(Count(), 1);
    CDocument* a = Open("a.mid");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Count(), 1);
    // A touched one stays.
    CDocument* fresh = tmpl->OpenDocumentFile(nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Count(), 2);
    fresh->SetModifiedFlag(TRUE);
    ASSERT_NE(Open("b.mid"), nullptr);
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(GetProjectDocTemplate(), tmpl);
}

// A project with no automation document (no audio engine here) closes by File > Close; changed,
// the save question decides: Cancel keeps it open and its file as it was, No closes it unsaved,
// Yes saves it, then closes it.
TEST_F(DocTemplate, AProjectWithoutAnAutomationDocumentClosesAsTheSaveQuestionSays) {
    struct Case {
        int answer;  // 0: unchanged, nothing asked
        bool open, saved;
    } cases[] = {{0, false, false}, {IDCANCEL, true, false}, {IDNO, false, false}, {IDYES, false, true}};
    for (const Case& c : cases) {
        const std::string path = dir.file("a.mid");
        std::ifstream in(path, std::ios::binary);
        const std::string before((std::istreambuf_iterator<char>(in)), {});
        in.close();
        auto* doc = dynamic_cast<CFenwirthMFCDoc*>(Open("a.mid"));
        ASSERT_NE(doc, nullptr) << c.answer;
        IAutomationDoc* automation = nullptr;
        EXPECT_TRUE(FAILED(doc->GetSeq()->GetAudioDocumentItem(&automation)) || !automation) << c.answer;
        if (automation) automation->Release();
        if (c.answer) {
            doc->SetModifiedFlag(TRUE);
            MessageBoxScriptAnswer(c.answer);
        }
        doc->OnCmdMsg(57602, CN_COMMAND, nullptr, nullptr);
        EXPECT_EQ(Count(), c.open ? 1 : 0) << c.answer;
        std::ifstream again(path, std::ios::binary);
        const std::string after((std::istreambuf_iterator<char>(again)), {});
        EXPECT_EQ(after != before, c.saved) << c.answer;
        if (c.open) {
            doc->SetModifiedFlag(FALSE);
            app->CloseAllDocuments(TRUE);
        }
        ASSERT_EQ(Count(), 0) << c.answer;
    }
}

TEST_F(DocTemplate, SingleDocumentModeClosesTheOpenProjectsFirst) {
    CDocument* a = Open("a.mid");
    CDocument* b = Open("b.mid");
    ASSERT_TRUE(a && b);
    a->SetModifiedFlag(TRUE);
    b->SetModifiedFlag(TRUE);
    CFenwirthDocTemplate::SetSingleDocMode(TRUE);
    // Cancel at the first question: nothing opens, both stay.
    MessageBoxScriptAnswer(IDCANCEL);
    EXPECT_EQ(Open("c.mid"), nullptr);
    EXPECT_EQ(Count(), 2);
    // Not saving the first, cancelling the second: the first is gone.
    MessageBoxScriptAnswer(IDNO);
    MessageBoxScriptAnswer(IDCANCEL);
    EXPECT_EQ(Open("c.mid"), nullptr);
    EXPECT_EQ(Count(), 1);
    // Not saving the last: the new one is the only one.
    MessageBoxScriptAnswer(IDNO);
    ASSERT_NE(Open("c.mid"), nullptr);
    EXPECT_EQ(Count(), 1);
    // Kept between runs; a suspension turns it off until it ends.
    EXPECT_TRUE(CFenwirthDocTemplate::GetSingleDocMode());
    CFenwirthDocTemplate::SuspendSingleDocMode(TRUE);
    CFenwirthDocTemplate::SuspendSingleDocMode(TRUE);
    EXPECT_FALSE(CFenwirthDocTemplate::GetSingleDocMode());
    CFenwirthDocTemplate::SuspendSingleDocMode(FALSE);
    EXPECT_TRUE(CFenwirthDocTemplate::GetSingleDocMode());
}

}  // namespace

namespace {

TEST_F(DocTemplate, TheApplicationReachesTheMainFrameAndItsActiveProject) {
    CMainFrame* frame = app->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetStatusText(), CString(u"Ready"));
    app->SetStatusText(u"%d of %s", 3, u"four");
    EXPECT_EQ(frame->GetStatusText(), CString(u"3 of four"));
    app->SetStatusText(nullptr);
    EXPECT_EQ(frame->GetStatusText(), CString(u"Ready"));
    EXPECT_EQ(app->GetActiveDocument(), nullptr);
    CDocument* a = Open("a.mid");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(app->GetActiveDocument(), a);
    EXPECT_EQ(app->GetActiveBaseDocument(), dynamic_cast<CBaseDocument*>(a));
    EXPECT_FALSE(app->IsActiveChildMaximized());
    EXPECT_FALSE(app->AnnounceText(u"nobody listens"));
    // The marker picker runs on the active project: Cancel answers FALSE and leaves the time;
    // OK on a line gives that line's time in whole ticks.
    CFenwirthDoc* project = dynamic_cast<CFenwirthDoc*>(a);
    ASSERT_NE(project, nullptr);
    const struct {
        int line;  // -1: Cancel
        BOOL picked;
        LONGLONG ticks;
    } picks[] = {{-1, FALSE, 5}, {1, TRUE, 0}, {8, TRUE, 3840}};
    for (const auto& p : picks) {
        LONGLONG t = 5;
        int lines = -1;
        talvotest::ModalScript script;
        script.steps = {[&] {
            HWND d = FindWindowW(nullptr, u"Markers");
            if (!d) return;
            HWND list = GetDlgItem(d, kMarkerPickList);
            lines = int(SendMessageW(list, LB_GETCOUNT, 0, 0));
            if (p.line >= 0) SendMessageW(list, LB_SETCURSEL, WPARAM(p.line), 0);
            SendMessageW(d, WM_COMMAND, p.line >= 0 ? IDOK : IDCANCEL, 0);
        }};
        const BOOL picked = script.Run([&] { return app->PickMarkerTime(&t, nullptr); });
        EXPECT_FALSE(script.quitLeft) << "the picker did not close";
        EXPECT_GE(lines, kFixedPickLines) << p.line;
        EXPECT_EQ(picked, p.picked) << p.line;
        EXPECT_EQ(t, p.ticks) << p.line;
    }
}

TEST(MarkerPickTicks, FixedTimesRoundToWholeTicksHalfUp) {
    const std::pair<LONGLONG, LONG> cases[] = {
        {0, 0},           {32767, 0},           {32768, 1},  {65536, 1},
        {65536 + 32767, 1}, {65536 + 32768, 2}, {1920LL << 16, 1920},
        {-32768, 0},      {-32769, -1},         {1LL << 50, std::numeric_limits<LONG>::max()},
    };
    for (auto [fixed, whole] : cases) EXPECT_EQ(FixedToWholeTicks(fixed), whole) << fixed;
}

// The first note of each track of the project, in display order (-1 for a track without one).
std::vector<int> FirstKeys(CDocument* doc) {
    std::vector<int> keys;
    auto* project = static_cast<CFenwirthDoc*>(doc);
    for (LONG i = 0; i < project->GetTrackCount(FALSE); ++i) {
        CTrack* track = project->GetTrackAt(i);
        CStream* clip = track && track->GetClipCount() ? track->GetClipAt(0) : nullptr;
        CEvent* event = clip && clip->GetEventCount() ? clip->GetEventAt(0) : nullptr;
        keys.push_back(event ? event->GetKey() : -1);
    }
    return keys;
}

TEST_F(DocTemplate, AFileOfTracksJoinsTheActiveProjectAfterItsLastTrack) {
    WriteSong(dir.file("band.FWX"), 3);
    // Without a project it opens through the templates as one.
    CDocument* band = app->OpenDocumentFile(TemplateWide(dir.file("band.FWX")).c_str());
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(FirstKeys(band), (std::vector<int>{60, 61, 62}));
    app->CloseAllDocuments(TRUE);

    CDocument* a = Open("a.mid");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(app->GetActiveDocument(), a);
    auto* project = static_cast<CFenwirthMFCDoc*>(a);
    EXPECT_EQ(app->OpenDocumentFile(TemplateWide(dir.file("band.FWX")).c_str()), a);
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(FirstKeys(a), (std::vector<int>{60, 60, 61, 62}));
    EXPECT_TRUE(a->IsModified());
    ASSERT_EQ(project->GetUndoHistory().GetCursor(), 1);
    EXPECT_EQ(UndoNameId(project->GetUndoHistory()), 34102u);
    // Every merged track has an id of its own.
    std::vector<LONG> ids;
    ASSERT_EQ(project->GetSeq()->GetTrackIds(&ids, FALSE), S_OK);
    EXPECT_EQ(std::set<LONG>(ids.begin(), ids.end()).size(), 4u);

    // One step takes the tracks out and puts them back.
    ASSERT_TRUE(project->GetUndoHistory().Undo());
    EXPECT_EQ(FirstKeys(a), (std::vector<int>{60}));
    ASSERT_TRUE(project->GetUndoHistory().Redo());
    EXPECT_EQ(FirstKeys(a), (std::vector<int>{60, 60, 61, 62}));

    // Merged at a position, in the file's order; a file that does not load merges nothing.
    const unsigned char seventy[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 12,
                                     0, 0x90, 70, 100, 96, 0x80, 70, 0, 0, 0xFF, 0x2F, 0};
    std::ofstream(dir.file("seventy.fwx"), std::ios::binary).write(reinterpret_cast<const char*>(seventy), sizeof seventy);
    EXPECT_EQ(project->MergeFile(1, TemplateWide(dir.file("seventy.fwx")).c_str()), 0);
    EXPECT_EQ(FirstKeys(a), (std::vector<int>{60, 70, 60, 61, 62}));
    std::ofstream(dir.file("bad.fwx"), std::ios::binary) << "no tracks in here";
    EXPECT_EQ(app->OpenDocumentFile(TemplateWide(dir.file("bad.fwx")).c_str()), a);
    EXPECT_EQ(project->MergeFile(0, TemplateWide(dir.file("missing.FWX")).c_str()), 1);
    EXPECT_EQ(project->GetTrackCount(FALSE), 5);
    EXPECT_EQ(project->GetUndoHistory().GetCursor(), 2);
}

TEST_F(DocTemplate, APlayListSuspendsPerProjectAudioUntilItEnds) {
    app->SetIniFile(u"FENWIRTH.INI", u"WINFENW");
    app->LoadOptions();
    ASSERT_TRUE(app->Options().allowPerProjectAudio);
    app->SetPlayListActive(TRUE);
    app->SetPlayListActive(TRUE);
    EXPECT_FALSE(app->Options().allowPerProjectAudio);
    app->SetPlayListActive(FALSE);
    EXPECT_TRUE(app->Options().allowPerProjectAudio);
}

}  // namespace

#include "tests/support/DisplayLogs.h"
#include "tests/support/GdiTextLog.h"

namespace {

// The main frame's menu bar is the menu of its resource, drawn with its items' texts.
TEST_F(DocTemplate, TheMenuBarShowsTheFramesMenu) {
    CMainFrame* frame = app->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(Open("a.mid"), nullptr);
    frame->ShowWindow(SW_SHOWMAXIMIZED);
    ::RedrawWindow(frame->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
    auto log = DisplayTextLog(frame->m_hWnd);
    ASSERT_TRUE(log);
    const std::u16string drawn = log->joined();
    for (const char16_t* item : {u"File", u"Window", u"Help"})
        EXPECT_NE(drawn.find(item), std::u16string::npos) << "missing " << std::string(item, item + std::char_traits<char16_t>::length(item));
    // The project's window is titled with the project.
    CMDIChildWnd* child = frame->MDIGetActive();
    ASSERT_NE(child, nullptr);
    CString title;
    child->GetWindowText(title);
    EXPECT_EQ(title, CString(u"a.mid - Track"));
}

}  // namespace

namespace {

// The menu bar's Transport popup holds the transport commands; its update pass reaches the
// transport, so Play Selection is offered only once the active project has a selected clip, and
// the frame routes the command.
TEST_F(DocTemplate, TheTransportMenuOffersPlaySelectionForASelection) {
    CAppTransport transport;
    CTransportCommands commands(&transport);
    app->SetTransportCommands(&commands);
    CMainFrame* frame = app->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    auto* doc = dynamic_cast<CFenwirthDoc*>(Open("a.mid"));
    ASSERT_NE(doc, nullptr);
    HMENU bar = ::GetMenu(frame->m_hWnd);
    ASSERT_NE(bar, nullptr);
    HMENU transportMenu = nullptr;
    for (int i = 0; i < GetMenuItemCount(bar) && !transportMenu; ++i) {
        HMENU sub = GetSubMenu(bar, i);
        for (int j = 0; sub && j < GetMenuItemCount(sub); ++j)
            if (GetMenuItemID(sub, j) == CTransportCommands::kPlaySelection) transportMenu = sub;
    }
    ASSERT_NE(transportMenu, nullptr);
    for (UINT id : {CTransportCommands::kPlay, CTransportCommands::kStop, CTransportCommands::kStopAndRewind,
                    CTransportCommands::kRecord}) {
        EXPECT_NE(GetMenuState(transportMenu, id, MF_BYCOMMAND), UINT(-1)) << id;
        AFX_CMDHANDLERINFO info = {};
        EXPECT_TRUE(frame->OnCmdMsg(id, CN_COMMAND, nullptr, &info)) << id;
    }
    AFX_CMDHANDLERINFO info = {};
    EXPECT_TRUE(frame->OnCmdMsg(CTransportCommands::kPlaySelection, CN_COMMAND, nullptr, &info));
    auto grayed = [&] {
        frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(transportMenu), 0);
        return (GetMenuState(transportMenu, CTransportCommands::kPlaySelection, MF_BYCOMMAND) & MF_GRAYED) != 0;
    };
    EXPECT_TRUE(grayed());
    CTrack* track = nullptr;
    CSeq* seq = doc->GetSeq();
    for (LONG i = 0; i < seq->GetTrackCount(FALSE) && !track; ++i)
        if (SUCCEEDED(seq->GetTrack(i, &track)) && track && track->GetClipCount() == 0) track = nullptr;
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(doc->GetSelection()->SelectStream(track->GetClipAt(0)));
    EXPECT_FALSE(grayed());
    doc->GetSelection()->Clear();
    EXPECT_TRUE(grayed());
    app->SetTransportCommands(nullptr);
}

TEST_F(DocTemplate, TheFileMenuCommandsReachTheApplication) {
    CMainFrame* frame = app->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(Open("a.mid"), nullptr);
    frame->SendMessage(WM_COMMAND, 57600);  // New
    EXPECT_EQ(Count(), 2);
    frame->SendMessage(WM_COMMAND, 57665);  // Exit
    EXPECT_EQ(app->m_pMainWnd, nullptr);
    EXPECT_EQ(Count(), 0);
}

}  // namespace

namespace {

// New projects through the application's commands: New takes the user's default template, else
// the empty default project; New from template takes the entry the dialog chose. Each new project
// is untitled and carries the user's name, a copyright line of this year and the program's version.
TEST_F(DocTemplate, NewProjectsComeFromTheTemplatesAndCarryTheUsersName) {
    CMainFrame* frame = app->GetMainFrame();
    ASSERT_NE(frame, nullptr);
    const std::string templates = dir.file("templates");
    std::filesystem::create_directory(templates);
    {
        CAppRegKey paths(u"UserPaths", TRUE);
        ASSERT_EQ(paths.WriteString(u"TplFolder", TemplateWide(templates).c_str()), ERROR_SUCCESS);
        CAppRegKey user(nullptr, TRUE);
        ASSERT_EQ(user.WriteString(u"User Name", u"Ada Lovelace"), ERROR_SUCCESS);
    }
    app->InitUserPaths();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::u16string copyright = u"Copyright " + TemplateWide(std::to_string(local.tm_year + 1900)) + u" Ada Lovelace";

    auto newest = [&]() -> CFenwirthMFCDoc* {
        CDocument* last = nullptr;
        for (POSITION pos = tmpl->GetFirstDocPosition(); pos;) last = tmpl->GetNextDoc(pos);
        return last && last->IsKindOf(RUNTIME_CLASS(CFenwirthMFCDoc)) ? static_cast<CFenwirthMFCDoc*>(last) : nullptr;
    };
    auto expectStamped = [&](CFenwirthMFCDoc* doc, int tracks, const char* what) {
        ASSERT_NE(doc, nullptr) << what;
        EXPECT_EQ(doc->GetSeq()->GetTrackCount(FALSE), tracks) << what;
        EXPECT_TRUE(doc->GetSeq()->HasTrackId(CSeq::kSystemTrackId)) << what;
        EXPECT_TRUE(doc->GetPathName().IsEmpty()) << what;
        EXPECT_FALSE(doc->IsModified()) << what;
        EXPECT_EQ(doc->GetSeq()->m_info[3], u"Ada Lovelace") << what;
        EXPECT_EQ(doc->GetSeq()->m_info[4], copyright.c_str()) << what;
        EXPECT_FALSE(doc->GetSeq()->IsOldFile()) << what;
    };

    // No template yet: the empty default project.
    frame->SendMessage(WM_COMMAND, 57600);
    expectStamped(newest(), 0, "no template");
    app->CloseAllDocuments(TRUE);

    // The template files hold projects of one (the default) and of three tracks.
    WriteSong(templates + "/Default.tvt", 1);
    WriteSong(templates + "/Band.tvt", 3);
    frame->SendMessage(WM_COMMAND, 57600);
    expectStamped(newest(), 1, "default template");
    app->CloseAllDocuments(TRUE);

    neighbours.answer = S_OK;
    neighbours.name = u"Band";
    frame->SendMessage(WM_COMMAND, 32947);
    EXPECT_EQ(neighbours.folderAsked, TemplateWide(templates) + u"\\");
    expectStamped(newest(), 3, "chosen template");
    app->CloseAllDocuments(TRUE);

    // The default entry takes the default template.
    neighbours.name = u"Normal";
    frame->SendMessage(WM_COMMAND, 32947);
    expectStamped(newest(), 1, "default entry");
    app->CloseAllDocuments(TRUE);

    // Cancelled, or the play-list entry (no play lists here): no project.
    neighbours.answer = S_FALSE;
    frame->SendMessage(WM_COMMAND, 32947);
    neighbours.answer = S_OK;
    neighbours.name = u"Play List";
    frame->SendMessage(WM_COMMAND, 32947);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(neighbours.asked, 4);
}

}  // namespace

#include <cmath>
#include <cstring>
#include <limits>

#include "app/views/clips/ClipsView.h"
#include "app/views/strips/TVFolderTrackStrip.h"
#include "app/RecordPreview.h"
#include "app/views/strips/TVStateManager.h"
#include "app/views/console/MixerInspectorFrame.h"
#include "app/views/console/MixerInspectorView.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/strips/TVStripBase.h"
#include "app/views/track/frame/TrackViewStateRecord.h"
#include "app/views/track/ruler/XTimeRulerView.h"
#include "ui/controls/NWControl.h"
#include "app/views/track/panes/BusPaneLayout.h"
#include "app/views/track/panes/TrackHeaderBar.h"
#include "app/views/track/panes/TrackView.h"
#include "platform/mfc/MemFile.h"
#include "platform/win/Memory.h"
#include "platform/win/Thread.h"
#include "platform/user/Clipboard.h"
#include "platform/user/OleDragDrop.h"
#include "platform/mfc/Ole.h"

namespace {

std::vector<BYTE> SavedTrackWindow(CTrackViewFrame* frame) {
    CMemFile file;
    EXPECT_TRUE(frame->SaveState(&file, 0));
    std::vector<BYTE> bytes(size_t(file.GetLength()));
    file.SeekToBegin();
    file.Read(bytes.data(), UINT(bytes.size()));
    return bytes;
}

void Put32(std::vector<BYTE>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = BYTE(v >> (8 * i));
}

void PutF64(std::vector<BYTE>& b, size_t at, double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i) b[at + size_t(i)] = BYTE(bits >> (8 * i));
}

// The track window's layout block read back: the field offsets of a one-track block as the pane
// writes it (tag, size, version, ten settings, marker, setting, one track's id and its 81-byte
// strip block, seven settings, one row's flags, no folders).
TEST_F(DocTemplate, TheTrackWindowsLayoutBlockRefusesWhatNoStripCanHaveAndLoadsTheRest) {
    CMainFrame* main = app->GetMainFrame();
    CDocument* doc = Open("a.mid");
    ASSERT_NE(doc, nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    CTVStateManager* manager = frame->GetStateManager();
    ASSERT_EQ(manager->GetStripCount(0), 1);
    const std::vector<BYTE> good = SavedTrackWindow(frame);
    // The window's record comes first.
    const size_t kRecord = TrackViewStateRecord::kSize;
    // The MIDI strip's own block (tag, 48 fixed bytes, no lanes, the lanes mode) comes before its
    // base block.
    const size_t kMidiOwn = 16 + 48 + 4;
    // The bus pane's block follows: tag, size, seven settings, an empty strip list, four settings.
    const size_t kBusPane = 16 + 4 + 28 + 8 + 16;
    // The inspector's block ends it: a length counting what follows it, then version 5.
    const size_t kInspector = kRecord + 199 + kMidiOwn + kBusPane;
    ASSERT_GE(good.size(), kInspector + 8);
    const auto get32 = [&](size_t at) {
        return uint32_t(good[at]) | uint32_t(good[at + 1]) << 8 | uint32_t(good[at + 2]) << 16 | uint32_t(good[at + 3]) << 24;
    };
    ASSERT_EQ(good.size(), kInspector + 4 + get32(kInspector));
    EXPECT_EQ(get32(kInspector + 4), 5u);
    EXPECT_EQ(std::memcmp(good.data() + kRecord + 199 + kMidiOwn, &kBusPaneTag, 16), 0);
    const size_t kSize = kRecord + 16, kTracks = kRecord + 72, kStrip = kRecord + 80 + kMidiOwn,
                 kLength = kStrip + 16, kZoom = kStrip + 28, kHeight = kStrip + 36, kMode = kStrip + 49,
                 kRows = kRecord + 189 + kMidiOwn, kRowFlags = kRecord + 193 + kMidiOwn;
    EXPECT_EQ(good[kTracks], 1);
    EXPECT_EQ(good[kLength], 65);
    EXPECT_EQ(good[kRows], 1);
    StripState before;
    ASSERT_EQ(manager->GetStripStateAt(0, 0, &before), S_OK);
    auto load = [&](const std::vector<BYTE>& bytes) {
        CMemFile file(const_cast<BYTE*>(bytes.data()), UINT(bytes.size()));
        return frame->LoadState(&file, &kTrackViewStateCurrent, DWORD(bytes.size()), 0);
    };
    auto state = [&] {
        StripState s;
        EXPECT_EQ(manager->GetStripStateAt(0, 0, &s), S_OK);
        return s;
    };
    // A sound block with a new height and the row hidden loads whole.
    std::vector<BYTE> b = good;
    Put32(b, kHeight, 60);
    b[kRowFlags] = 1;
    ASSERT_TRUE(load(b));
    EXPECT_EQ(state().height, 60);
    EXPECT_EQ(state().flags, 1);
    ASSERT_TRUE(load(good));
    EXPECT_EQ(state().height, before.height);
    EXPECT_EQ(state().flags, 0);
    // A block as written before the inspector had one, and one whose inspector part is damaged
    // (a version no reader knows, a length past the end): the panes load all the same.
    std::vector<BYTE> older(good.begin(), good.begin() + long(kInspector));
    Put32(older, kHeight, 57);
    EXPECT_TRUE(load(older));
    EXPECT_EQ(state().height, 57);
    for (const auto& [at, value] : {std::pair<size_t, uint32_t>{kInspector + 4, 9}, {kInspector, 100000}}) {
        b = good;
        Put32(b, at, value);
        Put32(b, kHeight, 58);
        load(b);
        EXPECT_EQ(state().height, 58) << at;
        ASSERT_TRUE(load(good));
    }

    // Values no strip has: the strip's block is skipped and changes nothing, the rows after it load.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } refused[] = {{"height 0", kHeight, 0}, {"height beyond any pane", kHeight, 70000},
                   {"a negative height", kHeight, 0xFFFFFFF0u}, {"size mode 9", kMode, 9}};
    for (const Case& c : refused) {
        b = good;
        Put32(b, c.at, c.value);
        b[kRowFlags] = 1;
        load(b);
        EXPECT_EQ(state().height, before.height) << c.what;
        EXPECT_EQ(state().flags, 1) << c.what << ": the rows after the strip were not read";
        ASSERT_TRUE(load(good));
    }
    // A zoom of 0, below 1 or not a number is taken as 1; the rest of the strip loads.
    for (double zoom : {0.0, 0.25, std::nan(""), -std::numeric_limits<double>::infinity()}) {
        b = good;
        PutF64(b, kZoom, zoom);
        Put32(b, kHeight, 44);
        load(b);
        EXPECT_EQ(state().zoom, 1.0) << zoom;
        EXPECT_EQ(state().height, 44) << zoom;
        ASSERT_TRUE(load(good));
    }
    // Sizes and counts that do not fit what follows end the reading; nothing beyond is read.
    const Case broken[] = {{"a size past the end", kSize, 100000}, {"a size below its own field", kSize, 2},
                           {"a huge track count", kTracks, 0x7FFFFFFFu}, {"a strip block shorter than its fields", kLength, 8},
                           {"a strip block past the end", kLength, 5000}};
    for (const Case& c : broken) {
        b = good;
        Put32(b, c.at, c.value);
        Put32(b, kHeight, 50);
        load(b);
        EXPECT_NE(state().height, 50) << c.what;
        ASSERT_TRUE(load(good));
    }
    // A row count past the block: the strip before it loads, no row flag does.
    b = good;
    Put32(b, kRows, 0x10000000u);
    Put32(b, kHeight, 50);
    b[kRowFlags] = 1;
    load(b);
    EXPECT_EQ(state().height, 50);
    EXPECT_EQ(state().flags, 0);
    ASSERT_TRUE(load(good));
    // Every cut of the block reads without harm.
    for (size_t n = 0; n < good.size(); ++n) {
        b.assign(good.begin(), good.begin() + long(n));
        load(b);
    }
    ASSERT_TRUE(load(good));
    EXPECT_EQ(state().height, before.height);
}

// A project's window destroyed outright, as a failed open does, with its inspector shown: the
// inspector is the window's last view of the project, whose going takes the project along; the
// strip it shows goes first.
TEST_F(DocTemplate, TheTrackWindowDestroyedWithItsInspectorShownTakesTheStripThenTheProject) {
    CMainFrame* main = app->GetMainFrame();
    {
        ASSERT_NE(Open("a.mid"), nullptr);
        auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
        ASSERT_NE(frame, nullptr);
        CMixerViewInspectorFrame* inspector = frame->GetInspector();
        ASSERT_NE(inspector, nullptr);
        ASSERT_FALSE(inspector->IsShown());
        EXPECT_TRUE(inspector->GetInspectorView()->GetStrips().empty()) << "a hidden inspector holds no strip";
        frame->SendMessage(WM_COMMAND, CMixerViewInspectorFrame::kCmdInspector);
        ASSERT_TRUE(inspector->IsShown());
        ASSERT_EQ(inspector->GetInspectorView()->GetStrips().size(), 1u);
        frame->DestroyWindow();
        EXPECT_EQ(tmpl->GetFirstDocPosition(), nullptr);
    }
}

// The window's own record: older forms apply only the fields they carry, a time zoom of 0 is the
// least zoom, a length below 4 or past the block is refused with nothing applied, and the read
// ends at the block's end whatever it took.
TEST_F(DocTemplate, TheTrackWindowsRecordAppliesOnlyTheFieldsItCarries) {
    CMainFrame* main = app->GetMainFrame();
    ASSERT_NE(Open("a.mid"), nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    CXTimeRulerView* ruler = frame->GetTimeRulerView();
    ASSERT_NE(ruler, nullptr);
    const int ave = std::max(1, CNWControl::CharsToPixels(1));
    auto column = [&] {
        int cur = 0, min = 0;
        frame->GetPaneSplitter().GetColumnInfo(0, cur, min);
        return cur;
    };
    // The block in a longer file, so that the position after it shows where the read ended.
    auto load = [&](const std::vector<BYTE>& block, const GUID& kind, ULONGLONG* end = nullptr) {
        std::vector<BYTE> bytes = block;
        bytes.resize(block.size() + 32, 0xCD);
        CMemFile file(bytes.data(), UINT(bytes.size()));
        const BOOL ok = frame->LoadState(&file, &kind, DWORD(block.size()), 0);
        if (end) *end = file.GetPosition();
        file.Detach();
        return ok;
    };
    const std::vector<BYTE> good = SavedTrackWindow(frame);
    ASSERT_GT(good.size(), size_t(TrackViewStateRecord::kSize));
    EXPECT_EQ(good[0], 248);
    EXPECT_EQ(good[1], 0);

    // A current record with a time zoom of 0 and a column of 210 pixels.
    std::vector<BYTE> b = good;
    PutF64(b, 200, 0.0);  // strip value G and the float zoom
    Put32(b, 48, 210);
    ASSERT_TRUE(load(b, kTrackViewStateCurrent));
    EXPECT_EQ(ruler->GetZoom(), 0.25f);
    EXPECT_EQ(column(), 210);

    // Version 5 (116 bytes after the leading value): the column in character widths, the whole
    // zoom; the video row's fields past its end are not read.
    b.assign(200, 0);
    Put32(b, 0, 5);
    Put32(b, 4, 0);  // no placement
    Put32(b, 48, 30);
    Put32(b, 52, 20);
    Put32(b, 56, 17);
    Put32(b, 104, 300);
    Put32(b, 160, 90);
    Put32(b, 164, 1);
    ULONGLONG end = 0;
    ASSERT_TRUE(load(b, kTrackViewStateOlderA, &end));
    EXPECT_EQ(column(), 30 * ave);
    EXPECT_EQ(ruler->GetZoom(), 20.0f);
    EXPECT_FALSE(frame->IsVideoRowShown());
    EXPECT_EQ(end, b.size()) << "the rest of an older block is passed over";

    // A legacy 68-byte record: placement first, then column, zoom, vertical zoom, snap.
    b.assign(68, 0);
    Put32(b, 44, 25);
    Put32(b, 48, 16);
    Put32(b, 52, 17);
    ASSERT_TRUE(load(b, kTrackViewStateLegacyA, &end));
    EXPECT_EQ(column(), 25 * ave);
    EXPECT_EQ(ruler->GetZoom(), 16.0f);
    EXPECT_EQ(end, 68u);

    // Refused: a length of 0, one below its own field, one past the block.
    ASSERT_TRUE(load(good, kTrackViewStateCurrent));
    const int columnBefore = column();
    const float zoomBefore = ruler->GetZoom();
    for (uint32_t lead : {0u, 0xFFFFFFFFu, uint32_t(good.size()) + 1}) {
        SCOPED_TRACE(lead);
        b = good;
        Put32(b, 0, lead);
        Put32(b, 48, 77);
        PutF64(b, 200, 0.0);
        EXPECT_FALSE(load(b, kTrackViewStateCurrent, &end));
        EXPECT_EQ(end, b.size());
        EXPECT_EQ(column(), columnBefore);
        EXPECT_EQ(ruler->GetZoom(), zoomBefore);
    }
    // A block kind it does not know is passed over and counts as read.
    EXPECT_TRUE(load(good, GUID{1, 2, 3, {4}}, &end));
    EXPECT_EQ(end, good.size());
    EXPECT_EQ(column(), columnBefore);

    // Closing, the window keeps its layout as the user's default first; a save of that kind after
    // it (the window going away) writes nothing over it, while a project's save still writes all.
    frame->SendMessage(WM_CLOSE);
    CMemFile late;
    EXPECT_TRUE(frame->SaveState(&late, 1));
    EXPECT_EQ(late.GetLength(), 0u);
    EXPECT_EQ(SavedTrackWindow(frame).size(), good.size());
}

}  // namespace

namespace {

// Folders have strips of their own in the row order, a document's hint 20 brings the strips in
// step with new rows, and a folder strip's layout travels in the block's folder part.
TEST_F(DocTemplate, TheTrackWindowFollowsTheRowOrderWithItsFoldersAndKeepsTheirLayout) {
    CMainFrame* main = app->GetMainFrame();
    auto* doc = dynamic_cast<CFenwirthDoc*>(Open("a.mid"));
    ASSERT_NE(doc, nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    CTrackView* pane = frame->GetTrackView();
    ASSERT_NE(pane, nullptr);
    CSeq* seq = doc->GetSeq();
    CTrack* first = nullptr;
    ASSERT_EQ(seq->GetTrack(0, &first), S_OK);
    const LONG firstId = first->GetId();
    ASSERT_NE(CTrack::Create(seq, 300, 0, TRUE), nullptr);
    LONG folderId = 200;
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(seq->GetFolders()->AddFolder(&folderId, &folder), S_OK);
    ASSERT_EQ(folder->SetName(u"Drums"), S_OK);
    ASSERT_EQ(folder->AddTrack(300), S_OK);
    ASSERT_EQ(seq->GetFolders()->Refresh(), S_OK);
    doc->NotifyViews(nullptr, 20, -1);

    // One strip per row, in the collection's order: the folder stands above its member.
    std::vector<LONG> order;
    ASSERT_EQ(seq->GetFolders()->GetOrder(&order), S_OK);
    const std::vector<CTVStripBase*>& strips = pane->GetStrips();
    ASSERT_EQ(strips.size(), 3u);
    ASSERT_EQ(order.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_NE(strips[i], nullptr);
        EXPECT_EQ(strips[i]->GetStripId(), int(order[i])) << i;
        EXPECT_EQ(strips[i]->GetStripKind() == kStripFolder, order[i] == folderId) << i;
    }
    const auto folderAt = std::find(order.begin(), order.end(), folderId) - order.begin();
    ASSERT_LT(folderAt + 1, 3);
    EXPECT_EQ(order[size_t(folderAt) + 1], 300) << "the folder's row stands directly above its member";
    EXPECT_NE(std::find(order.begin(), order.end(), firstId), order.end());
    CString text;
    strips[size_t(folderAt)]->GetWindowText(text);
    EXPECT_EQ(text, CString(u"Drums"));

    // The folder strip's height goes out with the block and comes back from it.
    CTVStateManager* manager = frame->GetStateManager();
    ASSERT_EQ(manager->SetStripSize(0, int(folderAt), 57, 3, FALSE), S_OK);
    const std::vector<BYTE> saved = SavedTrackWindow(frame);
    ASSERT_EQ(manager->SetStripSize(0, int(folderAt), 20, 3, FALSE), S_OK);
    CMemFile file(const_cast<BYTE*>(saved.data()), UINT(saved.size()));
    ASSERT_TRUE(frame->LoadState(&file, &kTrackViewStateCurrent, DWORD(saved.size()), 0));
    StripState s;
    ASSERT_EQ(manager->GetStripStateAt(0, int(folderAt), &s), S_OK);
    EXPECT_EQ(s.height, 57);

    // Closed through its strip: the member's row is hidden, the project's folder closed, and the
    // folder's own block (tag, version 1, the length 8 of what follows, open 0, a reserved word)
    // stands before its base block.
    auto* folderStrip = dynamic_cast<CTVFolderTrackStrip*>(pane->GetStrips()[size_t(folderAt)]);
    ASSERT_NE(folderStrip, nullptr);
    folderStrip->ToggleOpen();
    EXPECT_FALSE(folder->IsOpen());
    const int member = int(folderAt) + 1;
    ASSERT_EQ(manager->GetStripStateAt(0, member, &s), S_OK);
    EXPECT_EQ(s.flags, 2);
    const std::vector<BYTE> closed = SavedTrackWindow(frame);
    const BYTE tag[16] = {0xb0, 0xa1, 0xf4, 0x22, 0xdb, 0x55, 0x58, 0x44, 0xb1, 0x7b, 0x4b, 0x70, 0xe3, 0x2e, 0xc1, 0xc1};
    const auto at = std::search(closed.begin(), closed.end(), std::begin(tag), std::end(tag));
    ASSERT_NE(at, closed.end());
    const size_t own = size_t(at - closed.begin());
    ASSERT_LT(own + 32, closed.size());
    EXPECT_EQ(closed[own + 16], 1);
    EXPECT_EQ(closed[own + 20], 8);
    EXPECT_EQ(closed[own + 24], 0) << "closed";
    // The row flags sit right before the folder count and the folder's id.
    const size_t memberFlags = own - 4 - 4 - 2 * size_t(3 - member);
    ASSERT_EQ(closed[memberFlags], 2);

    // Opened, then the closed layout loaded: closed again. Row flags that say the member is shown
    // do not show the member of a closed folder, nor hide a row that is in no folder.
    folderStrip->ToggleOpen();
    ASSERT_EQ(manager->GetStripStateAt(0, member, &s), S_OK);
    EXPECT_EQ(s.flags, 0);
    auto load = [&](const std::vector<BYTE>& bytes) {
        CMemFile in(const_cast<BYTE*>(bytes.data()), UINT(bytes.size()));
        return frame->LoadState(&in, &kTrackViewStateCurrent, DWORD(bytes.size()), 0);
    };
    auto flagsAt = [&](int row) {
        StripState st;
        EXPECT_EQ(manager->GetStripStateAt(0, row, &st), S_OK);
        return st.flags;
    };
    const int firstRow = int(std::find(order.begin(), order.end(), firstId) - order.begin());
    std::vector<BYTE> b = closed;
    b[memberFlags] = 0;
    b[size_t(long(memberFlags) - 2 * (member - firstRow))] = 2;
    ASSERT_TRUE(load(b));
    EXPECT_FALSE(folderStrip->IsOpen());
    EXPECT_FALSE(folder->IsOpen());
    EXPECT_EQ(flagsAt(member), 2);
    EXPECT_EQ(flagsAt(firstRow), 0);
    // A later version keeps the fields it knows in their places: its open flag is read.
    b = closed;
    b[own + 16] = 7;
    b[own + 24] = 1;
    ASSERT_TRUE(load(b));
    EXPECT_TRUE(folderStrip->IsOpen());
    // Every cut of the block reads without harm, and the whole block loads after them.
    for (size_t n = 0; n < closed.size(); ++n) {
        b.assign(closed.begin(), closed.begin() + long(n));
        load(b);
    }
    ASSERT_TRUE(load(closed));
    EXPECT_FALSE(folderStrip->IsOpen());
    EXPECT_EQ(flagsAt(member), 2);
    ASSERT_EQ(manager->GetStripStateAt(0, int(folderAt), &s), S_OK);
    EXPECT_EQ(s.height, 57);

    // A track to be revealed (hint 40) opens its folder and shows both rows, the folder hidden by
    // the user too.
    ASSERT_EQ(manager->SetStripVisible(folderId, FALSE), S_OK);
    EXPECT_EQ(flagsAt(member), 3);
    doc->NotifyViews(nullptr, 40, 300);
    EXPECT_TRUE(folderStrip->IsOpen());
    EXPECT_TRUE(folder->IsOpen());
    EXPECT_EQ(flagsAt(int(folderAt)), 0);
    EXPECT_EQ(flagsAt(member), 0);

    // The current track gone, the first row in sight gives one; a folder gives its first member.
    ASSERT_EQ(doc->GetCurrentTrack(), firstId);
    ASSERT_EQ(seq->RemoveTrack(first), S_OK);
    ASSERT_EQ(seq->GetFolders()->Refresh(), S_OK);
    doc->NotifyViews(nullptr, 20, -1);
    EXPECT_EQ(doc->GetCurrentTrack(), 300);
    ASSERT_EQ(seq->InsertTrack(first), S_OK);
    ASSERT_EQ(seq->GetFolders()->Refresh(), S_OK);
    doc->NotifyViews(nullptr, 20, -1);
}

}  // namespace

namespace {

CRect ChildRect(CWnd* parent, UINT id) {
    CRect r(0, 0, 0, 0);
    if (CWnd* w = parent->GetDlgItem(int(id))) {
        w->GetWindowRect(&r);
        parent->ScreenToClient(&r);
    }
    return r;
}

// The track window's panes as the frame lays them out: the navigator 40 high over the pane grid,
// the video row collapsed, a 23-pixel bar between the strip and time columns, and each strip row's
// zoom buttons and fader below its scroll bar, out of sight (-1, -1, -1, -1) once the bar is shorter
// than two buttons and the fader.
TEST_F(DocTemplate, TheTrackWindowLaysItsPanesAndZoomControlsOut) {
    CMainFrame* main = app->GetMainFrame();
    ASSERT_NE(Open("a.mid"), nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    frame->MoveWindow(0, 0, 1200, 800);
    CTrackFrameSplitterWnd& grid = frame->GetPaneSplitter();
    int cur = 0, min = 0;
    frame->GetOuterSplitter().GetRowInfo(0, cur, min);
    EXPECT_EQ(cur, CTrackViewFrame::kNavigatorHeight);
    grid.GetRowInfo(CTrackViewFrame::kRowVideo, cur, min);
    EXPECT_EQ(cur, 0);
    CWnd* tracks = grid.GetPane(CTrackViewFrame::kRowTracks, 0);
    CWnd* clips = grid.GetPane(CTrackViewFrame::kRowTracks, 1);
    ASSERT_TRUE(tracks && clips);
    CRect t, c;
    tracks->GetWindowRect(&t);
    clips->GetWindowRect(&c);
    EXPECT_EQ(c.left - t.right, 23);
    EXPECT_EQ(c.top, t.top);
    EXPECT_TRUE(frame->IsBusRowVisible());
    // Row 2's vertical bar: the bar, then button 32943, the fader and button 32942 under it.
    const CRect bar = ChildRect(&grid, 0xEA12), upper = ChildRect(&grid, 32943), fader = ChildRect(&grid, 33124),
                lower = ChildRect(&grid, 32942);
    const int w = upper.Height();
    ASSERT_GT(w, 0);
    EXPECT_EQ(upper.top, bar.bottom);
    EXPECT_EQ(fader.top, upper.bottom);
    EXPECT_EQ(fader.Height(), 8);
    EXPECT_EQ(lower.top, fader.bottom);
    EXPECT_EQ(lower.Height(), w);
    EXPECT_EQ(upper.left, bar.left);
    EXPECT_EQ(upper.Width(), bar.Width());
    // The time column's bar shares its right end the same way.
    const CRect hbar = ChildRect(&grid, 0xEA01), hfader = ChildRect(&grid, 33125);
    EXPECT_EQ(hfader.Width(), 8);
    EXPECT_GE(hfader.left, hbar.right);
    // Too short a window: the controls go out of sight.
    frame->MoveWindow(0, 0, 1200, 170);
    grid.GetRowInfo(CTrackViewFrame::kRowTracks, cur, min);
    ASSERT_LT(cur, 2 * w + 8);
    for (UINT id : {32943u, 33124u, 32942u}) EXPECT_EQ(ChildRect(&grid, id), CRect(-1, -1, -1, -1)) << id;
}

}  // namespace

namespace {

// A double click on the bar between the track and bus rows hides the bus row, the track row
// taking its room; another brings it back as it was. The bar between the columns toggles the strip
// column between 500 pixels and the width it had.
TEST_F(DocTemplate, TheTrackWindowsBarsAnswerDoubleClicks) {
    CMainFrame* main = app->GetMainFrame();
    ASSERT_NE(Open("a.mid"), nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    frame->MoveWindow(0, 0, 1200, 800);
    int track = 0, trackMin = 0, bus = 0, busMin = 0;
    frame->GetStripRowsInfo(&track, &trackMin, &bus, &busMin);
    ASSERT_GT(bus, 0);
    frame->OnSplitterDoubleClick(103);
    int track2 = 0, bus2 = 0;
    frame->GetStripRowsInfo(&track2, nullptr, &bus2, nullptr);
    EXPECT_FALSE(frame->IsBusRowVisible());
    EXPECT_EQ(bus2, 0);
    EXPECT_GT(track2, track);
    frame->OnSplitterDoubleClick(103);
    frame->GetStripRowsInfo(&track2, nullptr, &bus2, nullptr);
    // Within the pixel the splitter's sharing of the rows' border may move.
    EXPECT_NEAR(bus2, bus, 1);
    EXPECT_NEAR(track2, track, 1);

    CTrackFrameSplitterWnd& grid = frame->GetPaneSplitter();
    int width = 0, min = 0;
    grid.GetColumnInfo(0, width, min);
    ASSERT_NE(width, 500);
    frame->OnSplitterDoubleClick(201);
    int now = 0;
    grid.GetColumnInfo(0, now, min);
    EXPECT_EQ(now, 500);
    frame->OnSplitterDoubleClick(201);
    grid.GetColumnInfo(0, now, min);
    EXPECT_EQ(now, width);

    // The navigator hidden gives its room and its bar to the track row, and takes them back.
    frame->GetStripRowsInfo(&track, nullptr, nullptr, nullptr);
    frame->ShowNavigator(FALSE);
    frame->GetStripRowsInfo(&track2, nullptr, nullptr, nullptr);
    EXPECT_GT(track2, track);
    EXPECT_EQ(frame->GetOuterSplitter().GetHiddenRow(), 0);
    track = track2;
    frame->GetStripRowsInfo(&track, nullptr, nullptr, nullptr);
    frame->ShowNavigator(TRUE);
    frame->GetStripRowsInfo(&track2, nullptr, nullptr, nullptr);
    EXPECT_LT(track2, track);
    EXPECT_EQ(frame->GetOuterSplitter().GetHiddenRow(), -1);
}

}  // namespace

#include "platform/mfc/Controls.h"

namespace {

// The track pane's row operations over twelve tracks and a folder: the ids it collects for the
// edit commands, the strip that follows the current track, a row brought into sight as few rows
// down as it takes, and track strips sized to the pane by the fit ratio when a layout loads.
TEST_F(DocTemplate, TheTrackPaneBringsRowsIntoSightAndCollectsTheTracksToEdit) {
    CMainFrame* main = app->GetMainFrame();
    auto* doc = dynamic_cast<CFenwirthDoc*>(Open("a.mid"));
    ASSERT_NE(doc, nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    CTrackView* pane = frame->GetTrackView();
    ASSERT_NE(pane, nullptr);
    CSeq* seq = doc->GetSeq();
    for (LONG id = 300; id < 311; ++id) ASSERT_NE(CTrack::Create(seq, id, 0, TRUE), nullptr);
    LONG folderId = 200;
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(seq->GetFolders()->AddFolder(&folderId, &folder), S_OK);
    ASSERT_EQ(folder->AddTrack(305), S_OK);
    ASSERT_EQ(seq->GetFolders()->Refresh(), S_OK);
    doc->NotifyViews(nullptr, 20, -1);
    std::vector<LONG> order;
    ASSERT_EQ(seq->GetFolders()->GetOrder(&order), S_OK);
    ASSERT_EQ(order.size(), 13u);

    // Every track in row order, once however often it is asked; the folder is no track.
    std::vector<LONG> tracks;
    for (LONG id : order)
        if (id != folderId) tracks.push_back(id);
    std::vector<LONG> ids;
    ASSERT_TRUE(pane->CollectAllTrackIds(ids));
    ASSERT_TRUE(pane->CollectAllTrackIds(ids));
    EXPECT_EQ(ids, tracks);

    // The current track is the one to edit, and its strip follows it (hint 23).
    doc->SetCurrentTrack(307, TRUE);
    ids.clear();
    ASSERT_TRUE(pane->CollectEditTracks(FALSE, ids));
    EXPECT_EQ(ids, std::vector<LONG>{307});
    ids.clear();
    ASSERT_TRUE(pane->CollectEditTracks(TRUE, ids));
    EXPECT_EQ(ids, std::vector<LONG>{307});
    int row = -1;
    CTVStripBase* current = pane->FindStrip(307, &row);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(pane->FindCurrentTrackStrip(), current);
    EXPECT_TRUE(pane->IsFocusedStrip(current));
    doc->SetCurrentTrack(309, TRUE);
    EXPECT_TRUE(pane->IsFocusedStrip(pane->FindStrip(309)));
    EXPECT_FALSE(pane->IsFocusedStrip(current));

    // Rows 40 high in a pane that shows a whole number of them and a part of one more: the last
    // row comes into sight with its bottom at or above the pane's, and one row fewer scrolled
    // would leave it cut.
    CTVStateManager* manager = frame->GetStateManager();
    for (int i = 0; i < 13; ++i) ASSERT_EQ(manager->SetStripSize(0, i, 40, 3, FALSE), S_OK);
    CRect client;
    pane->GetClientRect(&client);
    const int fit = client.Height() / 40;
    ASSERT_GE(fit, 1);
    ASSERT_LT(fit, 13) << "the pane must be shorter than the rows";
    pane->SetTopStrip(0);
    pane->RecalcLayout(TRUE, 0, FALSE, FALSE);
    auto top = [&] {
        auto* bar = dynamic_cast<CScrollBar*>(pane->GetParent()->GetDlgItem(CTrackView::kScrollBarId));
        return bar ? bar->GetScrollPos() : -1;
    };
    ASSERT_EQ(top(), 0);
    pane->EnsureStripVisible(int(order[12]));
    EXPECT_EQ(pane->GetTopIndex(), 13 - fit);
    EXPECT_EQ(top(), 13 - fit);
    CRect r;
    CTVStripBase* last = pane->GetStrips()[12];
    ASSERT_TRUE(last->GetStyle() & WS_VISIBLE);
    last->GetWindowRect(&r);
    pane->ScreenToClient(&r);
    EXPECT_EQ(r.top, (fit - 1) * 40);
    EXPECT_LE(r.bottom, client.bottom);
    // A row already in sight moves nothing; one above the top comes in at the top; a hidden row
    // moves nothing.
    pane->EnsureStripVisible(int(order[12]));
    EXPECT_EQ(pane->GetTopIndex(), 13 - fit);
    pane->EnsureStripVisible(int(order[1]));
    EXPECT_EQ(pane->GetTopIndex(), 1);
    ASSERT_EQ(manager->SetStripVisible(int(order[11]), FALSE), S_OK);
    pane->RecalcLayout(TRUE, 0, FALSE, FALSE);
    pane->EnsureStripVisible(int(order[11]));
    EXPECT_EQ(pane->GetTopIndex(), 1);
    ASSERT_EQ(manager->SetStripVisible(int(order[11]), TRUE), S_OK);

    // A layout loaded with a fit ratio of 8 gives every track strip a quarter of the pane (a 32nd
    // per unit); the folder keeps its height. A ratio too small gives the least height.
    const std::vector<BYTE> saved = SavedTrackWindow(frame);
    auto load = [&] {
        CMemFile in(const_cast<BYTE*>(saved.data()), UINT(saved.size()));
        return frame->LoadState(&in, &kTrackViewStateCurrent, DWORD(saved.size()), 0);
    };
    pane->GetClientRect(&client);
    pane->SetFitRatio(8.0);
    ASSERT_TRUE(load());
    const int folderRow = int(std::find(order.begin(), order.end(), folderId) - order.begin());
    const int expected = int(std::lround(client.Height() / 4.0));
    ASSERT_GT(expected, CTVStateManager::GetMinStripHeight());
    for (int i = 0; i < 13; ++i) {
        StripState s;
        ASSERT_EQ(manager->GetStripStateAt(0, i, &s), S_OK);
        EXPECT_EQ(s.height, i == folderRow ? 40 : expected) << i;
    }
    pane->SetFitRatio(0.001);
    ASSERT_TRUE(load());
    StripState s;
    ASSERT_EQ(manager->GetStripStateAt(0, folderRow == 0 ? 1 : 0, &s), S_OK);
    EXPECT_EQ(s.height, CTVStateManager::GetMinStripHeight());
    pane->SetFitRatio(-1.0);
}

// A memory bitmap of the track window's size that the clip pane paints into, and the pane's client
// rectangle; all of it goes at the end of the scope.
// A song file opened in its track window at 1200 x 800; the pane is null when a step failed.
struct SongPane {
    CFenwirthDoc* doc = nullptr;
    CTrackViewFrame* frame = nullptr;
    CClipsView* clips = nullptr;
};
SongPane OpenInPane(CFenwirthDocTemplate* tmpl, CMainFrame* main, const std::string& song) {
    SongPane p;
    p.doc = dynamic_cast<CFenwirthDoc*>(tmpl->OpenDocumentFile(TemplateWide(song).c_str()));
    p.frame = p.doc ? dynamic_cast<CTrackViewFrame*>(main->MDIGetActive()) : nullptr;
    if (!p.frame) return p;
    p.frame->MoveWindow(0, 0, 1200, 800);
    p.clips = dynamic_cast<CClipsView*>(p.frame->GetClipsView());
    return p;
}

// The test's a.mid (one quarter note from 0) in its pane, its row 40 high, time 0 at the left and
// ppq pixels a quarter; with its track and clip, the pane null when a step failed.
struct QuarterPane : SongPane {
    CTrack* track = nullptr;
    CStream* clip = nullptr;
};
QuarterPane OpenQuarterInPane(CFenwirthDocTemplate* tmpl, CMainFrame* main, const talvotest::TempDir& dir, double ppq) {
    QuarterPane p;
    static_cast<SongPane&>(p) = OpenInPane(tmpl, main, dir.file("a.mid"));
    if (!p.clips || p.frame->GetStateManager()->SetStripSize(0, 0, 40, 1, FALSE) != S_OK) return QuarterPane{};
    p.clips->SetOrigin(0);
    p.clips->SetTimeZoom(ppq);
    p.track = p.doc->GetTrack(p.clips->RowIndexToTrackId(0, nullptr));
    p.clip = p.track ? p.track->GetClipAt(0) : nullptr;
    if (!p.clip) return QuarterPane{};
    return p;
}

struct PaneCanvas {
    explicit PaneCanvas(CWnd* pane) : wnd(pane->m_hWnd), screen(::GetDC(wnd)), dc(CreateCompatibleDC(screen)) {
        bm = CreateCompatibleBitmap(screen, 1200, 800);
        old = SelectObject(dc, bm);
        ::GetClientRect(wnd, &client);
    }
    ~PaneCanvas() {
        SelectObject(dc, old);
        DeleteObject(bm);
        DeleteDC(dc);
        ::ReleaseDC(wnd, screen);
    }
    PaneCanvas(const PaneCanvas&) = delete;
    PaneCanvas& operator=(const PaneCanvas&) = delete;
    HWND wnd;
    HDC screen, dc;
    HBITMAP bm = nullptr;
    HGDIOBJ old = nullptr;
    RECT client{0, 0, 0, 0};
};

// The clip pane over a real track window: rows and lanes at their strips' places, the clip under
// a point as the Parts of hit testing have it, and paints over rows from 0 pixels up and zooms at
// both ends that draw without a fault and leave the DCs as they were.
TEST_F(DocTemplate, TheClipPaneFindsClipsAtTheirRowsAndTimesAndPaintsAnyShape) {
    CMainFrame* main = app->GetMainFrame();
    auto* doc = dynamic_cast<CFenwirthDoc*>(Open("a.mid"));
    ASSERT_NE(doc, nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    frame->MoveWindow(0, 0, 1200, 800);
    auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
    ASSERT_NE(clips, nullptr);
    CTVStateManager* manager = frame->GetStateManager();
    // One row 40 high: the clip of the one note (a quarter at 96 a quarter, 10 pixels) on it.
    ASSERT_EQ(manager->SetStripSize(0, 0, 40, 1, FALSE), S_OK);
    ASSERT_EQ(clips->GetRowCount(), 1);
    const LONG top = clips->GetRowTop(0), h = clips->GetRowHeight(0);
    ASSERT_EQ(h, 40);
    CStream* clip = nullptr;
    LONG row = -2;
    const LONG xEnd = clips->AbsTimeToX(960LL * 65536);
    EXPECT_EQ(xEnd, 10);
    EXPECT_TRUE(clips->HitTestClip(5, top + 20, &row, &clip, 0, -1, 0));
    EXPECT_EQ(row, 0);
    ASSERT_NE(clip, nullptr);
    // Inset 4 in a row taller than the minimum: 3 pixels in misses the body, the clip is reported.
    CStream* edge = nullptr;
    EXPECT_FALSE(clips->HitTestClip(5, top + 1 + 3, &row, &edge, 4, -1, 0));
    EXPECT_EQ(edge, clip);
    EXPECT_TRUE(clips->HitTestClip(5, top + 1 + 3, &row, &edge, 0, -1, 0));
    // The end time is inclusive; a tick past it is a miss.
    CStream* found = nullptr;
    const LONG trackId = clips->RowIndexToTrackId(0, nullptr);
    EXPECT_TRUE(clips->FindClipAtTime(960LL * 65536, trackId, &found, 0, -1, 0));
    EXPECT_FALSE(clips->FindClipAtTime(961LL * 65536, trackId, &found, 0, -1, 0));
    // Only audio clips asked for: the MIDI clip is not one.
    EXPECT_FALSE(clips->FindClipAtTime(10LL * 65536, trackId, &found, 0, 1, 0));
    // Below the last row: no row.
    CStream* none = nullptr;
    EXPECT_FALSE(clips->HitTestClip(5, top + h + 30, &row, &none, 0, -1, 0));
    EXPECT_EQ(row, -1);
    EXPECT_EQ(none, nullptr);
    // The row's bottom edge is in its lane; the fraction stays within 0..1 everywhere.
    LONG lane = -1;
    clips->HitTestRow(top + h - 1, &row, &lane);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(lane, 0);
    for (LONG y = top - 5; y < top + h + 5; ++y) {
        const double f = clips->YToRowFraction(y);
        EXPECT_GE(f, 0.0) << y;
        EXPECT_LE(f, 1.0) << y;
    }
    // A frozen clip is never hit.
    ASSERT_TRUE(SUCCEEDED(clip->SetClipFlags(4, 4)));
    EXPECT_FALSE(clips->HitTestClip(5, top + 20, &row, &found, 0, -1, 0));
    ASSERT_TRUE(SUCCEEDED(clip->SetClipFlags(4, 0)));
    EXPECT_TRUE(clips->HitTestClip(5, top + 20, &row, &found, 0, -1, 0));

    // Bad shapes: rows from the minimum down to hidden, zooms at both ends, an origin far out.
    const PaneCanvas canvas(clips);
    HDC dc = canvas.dc;
    RECT client = canvas.client;
    struct Shape {
        int height;
        double ppq;
        LONGLONG origin;
    };
    const Shape shapes[] = {{18, 10.0, 0},        {40, 0.25, 0},          {40, 3200000.0, 0},
                            {40, 3200000.0, 900LL * 65536}, {40, 10.0, LLONG_MAX / 4}, {18, 10.0, -5}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.ppq);
        manager->SetStripSize(0, 0, shape.height, 1, FALSE);
        clips->SetTimeZoom(shape.ppq);
        clips->SetOrigin(shape.origin);
        EXPECT_GE(clips->GetOrigin(), 0);
        const int saved = SaveDC(dc);
        const HGDIOBJ pen = GetCurrentObject(dc, OBJ_PEN);
        clips->PaintInto(dc, client);
        EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen) << "the pass put the DC's pen back";
        RestoreDC(dc, saved);
    }
    // A row hidden: nothing of it is painted and nothing is hit.
    StripState state;
    ASSERT_EQ(manager->GetStripStateAt(0, 0, &state), S_OK);
    state.flags = 1;
    ASSERT_EQ(manager->SetStripStateAt(0, 0, &state), S_OK);
    EXPECT_EQ(clips->GetRowHeight(0), 0);
    clips->PaintInto(dc, client);
}

// The clip pane as the mouse tools see it: spans of time at its zoom, the rectangle of a track's
// row inside its separators, the track and lane under a y (a y above the pane as 0), fractions of
// the inset row and back, and the selected range repainted on a selected track's row.
TEST_F(DocTemplate, TheClipPaneAnswersItsToolsForRowsTimesAndTheSelection) {
    CMainFrame* main = app->GetMainFrame();
    auto* doc = dynamic_cast<CFenwirthDoc*>(Open("a.mid"));
    ASSERT_NE(doc, nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    frame->MoveWindow(0, 0, 1200, 800);
    auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
    ASSERT_NE(clips, nullptr);
    CTVStateManager* manager = frame->GetStateManager();
    ASSERT_EQ(manager->SetStripSize(0, 0, 40, 1, FALSE), S_OK);
    ASSERT_EQ(clips->GetRowCount(), 1);
    const LONG top = clips->GetRowTop(0);
    const LONG trackId = clips->RowIndexToTrackId(0, nullptr);
    IToolUIHost* host = clips->GetToolHost();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetDocument(), doc);
    EXPECT_EQ(host->GetCurrentTrack(), -1);
    EXPECT_EQ(host->GetOriginTime(), clips->GetOrigin());
    // 10 pixels a quarter note: a quarter's span, a pixel's span back, ticks both ways.
    EXPECT_EQ(host->TimeToX(960LL * 65536), 10);
    EXPECT_EQ(host->TimeToX(-960LL * 65536), -10);
    EXPECT_EQ(host->XToTime(20), 2 * 960LL * 65536);
    EXPECT_EQ(host->TicksToX(480), 5);
    LONG ticks = 0;
    host->XToTicks(&ticks, 5);
    EXPECT_EQ(ticks, 480);
    // No snap grid on the pane's ruler: times stand as they are.
    EXPECT_FALSE(host->IsSnapOn());
    EXPECT_EQ(host->GetSnapTicks(), 1);
    EXPECT_EQ(host->SnapTime(12345), 12345);
    EXPECT_EQ(host->SnapTimeNear(12345), 12345);
    EXPECT_EQ(host->GetTrackColor(trackId), kClipContentsColour);
    EXPECT_EQ(host->GetTrackColor(999), RGB(0xC0, 0xC0, 0xC0));
    RECT client;
    clips->GetClientRect(&client);
    RECT value{1, 1, 1, 1};
    host->GetValueRect(&value, trackId);
    EXPECT_EQ(value.left, client.left);
    EXPECT_EQ(value.right, client.right);
    EXPECT_EQ(value.top, top + 1);
    EXPECT_EQ(value.bottom, top + 39);
    host->GetValueRect(&value, 999);
    EXPECT_TRUE(IsRectEmpty(&value));

    CTrack* track = doc->GetTrack(trackId);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(clips->TrackAtY(top + 20), track);
    EXPECT_EQ(clips->TrackAtY(top + 40 + 5), nullptr);
    LONG row = -1, lane = -1;
    BOOL lower = -1;
    ASSERT_EQ(top, 0);
    EXPECT_EQ(clips->YToRow(-7, &row, &lane, &lower), S_OK);  // taken as y = 0
    EXPECT_EQ(row, 0);
    EXPECT_EQ(lane, 0);
    EXPECT_FALSE(lower);
    EXPECT_EQ(clips->YToRow(top + 20, &row, &lane, &lower), S_OK);
    EXPECT_TRUE(lower);
    EXPECT_EQ(clips->YToRow(top + 60, &row, &lane, &lower), S_FALSE);
    EXPECT_EQ(clips->YToRowFraction(0, top, -1), 1.0);
    EXPECT_EQ(clips->YToRowFraction(0, top + 20, -1), 0.5);
    EXPECT_EQ(clips->RowFractionToY(0, 0.5, -1), top + 20);
    EXPECT_EQ(clips->RowFractionToY(0, 0.0, -1), top + 36);
    LONG bandTop = -1, bandBottom = -1;
    clips->GetZoomBand(0, 1, POINT{0, top + 5}, &bandTop, &bandBottom);
    EXPECT_EQ(bandTop, top + 5);
    EXPECT_EQ(bandBottom, top + 15);

    // The selected range on the selected track: its row from 3 pixels before to 3 after. (What a
    // resize left of the update region outside the client is left out.)
    auto updateBox = [&] {
        HRGN rgn = CreateRectRgn(0, 0, 0, 0);
        HRGN inside = CreateRectRgnIndirect(&client);
        RECT box{0, 0, 0, 0};
        if (::GetUpdateRgn(clips->m_hWnd, rgn, FALSE) != ERROR) {
            CombineRgn(rgn, rgn, inside, RGN_AND);
            GetRgnBox(rgn, &box);
        }
        DeleteObject(inside);
        DeleteObject(rgn);
        return box;
    };
    clips->SetOrigin(0);
    CTrkEvtSelection* sel = doc->GetSelection();
    ASSERT_NE(sel, nullptr);
    sel->SelectTrack(trackId, TRUE);
    sel->SetTimes(960LL * 65536, 2 * 960LL * 65536, FALSE);
    clips->UpdateWindow();
    ::ValidateRect(clips->m_hWnd, nullptr);
    RECT update = updateBox();
    ASSERT_TRUE(IsRectEmpty(&update));
    clips->RepaintSelectedTracks();
    update = updateBox();
    EXPECT_EQ(update.left, 10 - 3);
    EXPECT_EQ(update.right, 20 + 3 + (clips->GetSettings().showClipShadow ? 2 : 0));
    EXPECT_EQ(update.top, top);
    EXPECT_EQ(update.bottom, top + 40 + (clips->GetSettings().showClipShadow ? 1 : 0));
    // And a clip's own rectangle, its outline a pixel outside the band.
    ::ValidateRect(clips->m_hWnd, nullptr);
    CStream* clip = track->GetClipAt(0);
    ASSERT_NE(clip, nullptr);
    clips->InvalidateClip(clip);
    RECT clipRect;
    ASSERT_TRUE(clips->GetClipRect(0, clip, &clipRect));
    update = updateBox();
    EXPECT_EQ(update.left, clipRect.left);
    EXPECT_EQ(update.top, clipRect.top - 1);
    EXPECT_EQ(update.bottom, clipRect.bottom + 1 + (clips->GetSettings().showClipShadow ? 1 : 0));
    sel->SelectTrack(trackId, FALSE);
}

// The clip pane as a drop target: data of a format it does not take is refused, a plug-in record
// only when its word at 192 and its flags at 200 are clear; in the DragScrollInset band at either
// side a drag scrolls the pane a line, and with Shift it does not.
// A clip drag offers the clips as a Standard MIDI File made in a holder of its own: the user's
// clipboard holds what it held before.
TEST_F(DocTemplate, TheClipPaneRendersTheDraggedClipsWithoutTouchingTheClipboard) {
    CMainFrame* main = app->GetMainFrame();
    auto* doc = dynamic_cast<CFenwirthDoc*>(Open("a.mid"));
    ASSERT_NE(doc, nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
    ASSERT_NE(clips, nullptr);
    CTrkEvtSelection* sel = doc->GetSelection();
    CStream* clip = nullptr;
    for (LONG i = 0; i < doc->GetTrackCount(FALSE) && !clip; ++i)
        if (CTrack* t = doc->GetTrackAt(i); t && t->GetClipCount() > 0) clip = t->GetClipAt(0);
    ASSERT_NE(clip, nullptr);
    std::vector<BYTE> bytes;
    EXPECT_FALSE(clips->RenderSelectionAsMidiFile(&bytes)) << "nothing selected";
    clips->SelectWithLinked(sel, clip, TRUE);

    CClipboardHolder& holder = GetClipboardHolder();
    ASSERT_TRUE(holder.Init(doc->GetSeq()));
    ASSERT_TRUE(holder.SetRange(7LL << 16, 9LL << 16));
    CSeq* users = holder.GetProject();
    ASSERT_TRUE(clips->RenderSelectionAsMidiFile(&bytes));
    EXPECT_EQ(holder.GetProject(), users);
    EXPECT_EQ(holder.GetFrom(), 7LL << 16);
    EXPECT_EQ(holder.GetThru(), 9LL << 16);
    ResetClipboardHolder();
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MThd");
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("MTrk"), std::string::npos);
    EXPECT_NE(text.find(std::string("\x90\x3C", 2)), std::string::npos) << "the note, key 60";
}

// Audio files dropped on the track window while no audio engine is open bring nothing in, and the
// user is told why, in one box; the tracks, the undo history and the modified flag stay as they were.
TEST_F(DocTemplate, AudioDroppedWithoutAnOpenAudioEngineChangesNothingAndSaysWhy) {
    CMainFrame* main = app->GetMainFrame();
    auto* doc = dynamic_cast<CFenwirthDoc*>(Open("a.mid"));
    ASSERT_NE(doc, nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
    ASSERT_NE(clips, nullptr);
    // Two valid files: 16-bit mono PCM at 8000 Hz, 8 samples of silence.
    std::vector<std::u16string> paths;
    for (const char* name : {"one.wav", "two.WAV"}) {
        const unsigned char wav[] = {'R', 'I', 'F', 'F', 52, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                     1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a',
                                     16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        std::ofstream(dir.file(name), std::ios::binary).write(reinterpret_cast<const char*>(wav), sizeof wav);
        paths.push_back(TemplateWide(dir.file(name)));
    }
    const auto clipCounts = [&] {
        std::vector<LONG> counts;
        for (LONG i = 0; i < doc->GetTrackCount(FALSE); ++i) counts.push_back(doc->GetTrackAt(i)->GetClipCount());
        return counts;
    };
    const std::vector<LONG> before = clipCounts();
    ASSERT_FALSE(before.empty());
    const int steps = doc->GetUndoHistory().GetCount();
    ASSERT_FALSE(doc->IsModified());
    MessageBoxClearLog();
    HGLOBAL block = CreateDropFiles(paths);
    ASSERT_NE(block, nullptr);
    frame->DropFiles(block, clips->GetSafeHwnd());
    const std::vector<MessageBoxRecord> boxes = MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"The audio engine is not running, so the audio could not be processed.");
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONEXCLAMATION));
    EXPECT_EQ(clipCounts(), before) << "no track and no clip made";
    EXPECT_EQ(doc->GetUndoHistory().GetCount(), steps);
    EXPECT_FALSE(doc->IsModified());
}

// A band the pane loses its capture in (WM_CANCELMODE) ends with no capture, no band and the
// selection as it was.
TEST_F(DocTemplate, TheClipPaneEndsABandWhenItLosesTheMouse) {
    CMainFrame* main = app->GetMainFrame();
    auto* doc = dynamic_cast<CFenwirthDoc*>(Open("a.mid"));
    ASSERT_NE(doc, nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    frame->MoveWindow(0, 0, 1200, 800);
    auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
    ASSERT_NE(clips, nullptr);
    CTrkEvtSelection* sel = doc->GetSelection();
    ASSERT_NE(sel, nullptr);
    RECT client;
    clips->GetClientRect(&client);
    const LONG y = client.bottom - 5;
    clips->OnLButtonDown(0, CPoint(client.right - 50, y));
    ASSERT_TRUE(clips->IsBandRunning());
    ASSERT_EQ(::GetCapture(), clips->GetSafeHwnd());
    ::SendMessageW(clips->GetSafeHwnd(), WM_CANCELMODE, 0, 0);
    EXPECT_FALSE(clips->IsBandRunning());
    EXPECT_NE(::GetCapture(), clips->GetSafeHwnd());
    // The release that follows selects nothing.
    clips->OnLButtonUp(0, CPoint(0, 0));
    EXPECT_TRUE(sel->IsEmpty());
    EXPECT_FALSE(sel->HasSelectedTracks());
}

TEST_F(DocTemplate, TheClipPaneRefusesForeignDragsAndScrollsInItsBand) {
    CMainFrame* main = app->GetMainFrame();
    auto* doc = dynamic_cast<CFenwirthDoc*>(Open("a.mid"));
    ASSERT_NE(doc, nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    frame->MoveWindow(0, 0, 1200, 800);
    auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
    ASSERT_NE(clips, nullptr);
    CClipsDropTarget& target = clips->GetDropTarget();
    auto block = [](SIZE_T size, DWORD at192, DWORD at200) {
        HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
        auto* p = static_cast<BYTE*>(GlobalLock(g));
        if (size >= 204) {
            std::memcpy(p + 192, &at192, 4);
            std::memcpy(p + 200, &at200, 4);
        }
        GlobalUnlock(g);
        return g;
    };
    struct Case {
        const char16_t* format;
        SIZE_T size;
        DWORD at192, at200;
        BOOL inProgress;
        DROPEFFECT effect;  // a Standard MIDI File is pasted by a copy
    };
    const Case cases[] = {
        {u"text/uri-list", 16, 0, 0, FALSE, 0},    {u"Standard MIDI File", 16, 0, 0, TRUE, DROPEFFECT_COPY},
        {u"CF_FENWIRTH_TALVO", 16, 0, 0, TRUE, 0}, {u"CF_PLUGIN", 204, 0, 0, TRUE, 0},
        {u"CF_PLUGIN", 204, 1, 0, FALSE, 0},       {u"CF_PLUGIN", 204, 0, 2, FALSE, 0},
        {u"CF_PLUGIN", 100, 0, 0, FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(&c - cases));
        COleDataSource source;
        source.CacheGlobalData(CLIPFORMAT(RegisterClipboardFormatW(c.format)), block(c.size, c.at192, c.at200));
        COleDataObject data;
        data.Attach(source.GetInterface(), FALSE);
        EXPECT_EQ(target.OnDragEnter(clips, &data, 0, CPoint(300, 5)), c.effect);
        EXPECT_EQ(target.IsDragInProgress(), c.inProgress);
        target.OnDragLeave(clips);
        EXPECT_FALSE(target.IsDragInProgress());
    }
    // The clip drag format names its view by a token of this process: another process's payload,
    // one of the wrong size or with a token no live view holds is no drag of clips.
    const DWORD self = GetCurrentProcessId();
    struct Payload {
        DWORD process, token;
        SIZE_T size;
    };
    for (const Payload& p : {Payload{self + 1, 1, 8}, Payload{self, 0x7FFFFFF0, 8}, Payload{self, 1, 7}}) {
        HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8);
        auto* at = static_cast<BYTE*>(GlobalLock(g));
        std::memcpy(at, &p.process, 4);
        std::memcpy(at + 4, &p.token, 4);
        GlobalUnlock(g);
        if (p.size != 8) g = GlobalReAlloc(g, p.size, GMEM_MOVEABLE);
        COleDataSource source;
        source.CacheGlobalData(CClipsView::GetClipDragFormat(), g);
        COleDataObject data;
        data.Attach(source.GetInterface(), FALSE);
        EXPECT_EQ(target.OnDragEnter(clips, &data, 0, CPoint(300, 5)), DROPEFFECT(DROPEFFECT_NONE)) << p.token;
        EXPECT_FALSE(target.IsDragInProgress()) << p.token;
        target.OnDragLeave(clips);
    }
    RECT client;
    clips->GetClientRect(&client);
    const LONG inset = clips->GetSettings().dragScrollInset;
    ASSERT_GT(inset, 0);
    ASSERT_GT(client.right, 4 * inset);
    EXPECT_EQ(target.OnDragScroll(0, CPoint(1, 5)), DROPEFFECT(DROPEFFECT_SCROLL));
    EXPECT_EQ(target.OnDragScroll(MK_SHIFT, CPoint(inset - 1, 5)), DROPEFFECT(DROPEFFECT_NONE));
    EXPECT_EQ(target.OnDragScroll(MK_SHIFT, CPoint(client.right - inset, 5)), DROPEFFECT(DROPEFFECT_NONE));
    EXPECT_EQ(target.OnDragScroll(MK_SHIFT, CPoint(inset, 5)), DROPEFFECT(DROPEFFECT_SCROLL));
    // Over the band a line at a time (a sixteenth of the pane's width), toward its side.
    const LONGLONG start = 64LL * 960 * 65536;
    clips->SetOrigin(start);
    COleDataObject none;
    target.OnDragOver(clips, &none, 0, CPoint(client.right / 2, 5));
    EXPECT_EQ(clips->GetOrigin(), start);
    target.OnDragOver(clips, &none, 0, CPoint(inset - 1, 5));
    const LONGLONG line = start - clips->GetOrigin();
    EXPECT_GT(line, 0);
    target.OnDragOver(clips, &none, 0, CPoint(client.right - 1, 5));
    EXPECT_EQ(clips->GetOrigin(), start);
    target.OnDragOver(clips, &none, MK_SHIFT, CPoint(client.right - 1, 5));
    target.OnDragOver(clips, &none, MK_SHIFT, CPoint(0, 5));
    EXPECT_EQ(clips->GetOrigin(), start);
}

// A clip that shares its events with another clip of its track wears the linked mark: ten pixels
// of the body colour inverted as a triangle in its top-left corner; alone it does not.
TEST_F(DocTemplate, TheClipPaneMarksAClipLinkedWithAnotherOfItsTrack) {
    CMainFrame* main = app->GetMainFrame();
    auto* doc = dynamic_cast<CFenwirthDoc*>(Open("a.mid"));
    ASSERT_NE(doc, nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    frame->MoveWindow(0, 0, 1200, 800);
    auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
    ASSERT_NE(clips, nullptr);
    ASSERT_EQ(frame->GetStateManager()->SetStripSize(0, 0, 40, 1, FALSE), S_OK);
    clips->SetTimeZoom(40.0);  // the quarter-note clip 40 pixels wide
    CTrack* track = doc->GetTrack(clips->RowIndexToTrackId(0, nullptr));
    ASSERT_NE(track, nullptr);
    CStream* clip = track->GetClipAt(0);
    ASSERT_NE(clip, nullptr);
    RECT rc;
    ASSERT_TRUE(clips->GetClipRect(0, clip, &rc));
    rc.top -= 1;  // as painted: the outline a pixel outside the band
    const PaneCanvas canvas(clips);
    HDC dc = canvas.dc;
    RECT client = canvas.client;
    const COLORREF mark = RGB(168, 204, 232) ^ 0xFFFFFF;
    const POINT corner[] = {{rc.left + 1, rc.top + 4}, {rc.left + 2, rc.top + 3}, {rc.left + 3, rc.top + 2}};
    clips->PaintInto(dc, client);
    for (const POINT& p : corner) EXPECT_NE(GetPixel(dc, p.x, p.y), mark) << p.x << "," << p.y;
    CStream* clone = CStream::Create(track, 0, CStream::kListedClip);
    ASSERT_NE(clone, nullptr);
    ASSERT_TRUE(clone->ShareStoreOf(clip));
    clips->PaintInto(dc, client);
    for (const POINT& p : corner) EXPECT_EQ(GetPixel(dc, p.x, p.y), mark) << p.x << "," << p.y;
    // Past the triangle's edge the corner is not marked.
    EXPECT_NE(GetPixel(dc, rc.left + 2, rc.top + 4), mark);
}

// The selected time of a selected track where no clip lies is shaded black at alpha 70, up to the
// pixel after the selection's end; the clip inside the selection and the time after it are not.
TEST_F(DocTemplate, TheClipPaneShadesSelectedTimeWhereNoClipLies) {
    CMainFrame* main = app->GetMainFrame();
    auto* doc = dynamic_cast<CFenwirthDoc*>(Open("a.mid"));
    ASSERT_NE(doc, nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    frame->MoveWindow(0, 0, 1200, 800);
    auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
    ASSERT_NE(clips, nullptr);
    ASSERT_EQ(frame->GetStateManager()->SetStripSize(0, 0, 40, 1, FALSE), S_OK);
    clips->SetOrigin(0);
    const LONG top = clips->GetRowTop(0), trackId = clips->RowIndexToTrackId(0, nullptr);
    const PaneCanvas canvas(clips);
    HDC dc = canvas.dc;
    RECT client = canvas.client;
    const LONG y = top + 30;
    clips->PaintInto(dc, client);
    const COLORREF clipBody = GetPixel(dc, 6, y), empty = GetPixel(dc, 30, y);
    auto dark = [](COLORREF c) {
        auto ch = [](int v) { return (v * 185 + 127) / 255; };
        return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
    };
    // Four quarter notes from 0 at 10 pixels each: the shade runs to x 40 inclusive, the clip's
    // first 10 pixels left out.
    CTrkEvtSelection* sel = doc->GetSelection();
    ASSERT_TRUE(sel->SelectTrack(trackId, TRUE));
    sel->SetTimes(0, 4 * 960LL * 65536, FALSE);
    clips->PaintInto(dc, client);
    EXPECT_EQ(GetPixel(dc, 6, y), clipBody);
    EXPECT_EQ(GetPixel(dc, 30, y), dark(empty));
    EXPECT_EQ(GetPixel(dc, 40, y), dark(empty));
    EXPECT_EQ(GetPixel(dc, 41, y), empty);
    // The same range on a track that is not selected: nothing.
    ASSERT_TRUE(sel->SelectTrack(trackId, FALSE));
    clips->PaintInto(dc, client);
    EXPECT_EQ(GetPixel(dc, 30, y), empty);
}

// Inside a clip on a selected track the selected time is shaded black: at alpha 70 when the range
// alone chose the clip's events (exactly those starting inside it, none or some), at alpha 35 when
// they were chosen otherwise; a clip taken whole inside the range is in screen colour 92, shaded
// at 35 when it was taken as a clip and not at all when the range took all of its events.
TEST_F(DocTemplate, TheClipPaneShadesTheSelectedTimeInsideAClipByHowItsEventsWereChosen) {
    // The clip 40 pixels wide, 20 an eighth.
    const QuarterPane opened = OpenQuarterInPane(tmpl, app->GetMainFrame(), dir, 40.0);
    ASSERT_NE(opened.clips, nullptr);
    CFenwirthDoc* doc = opened.doc;
    CClipsView* clips = opened.clips;
    CStream* clip = opened.clip;
    const LONG trackId = opened.track->GetId();
    RECT rc;
    ASSERT_TRUE(clips->GetClipRect(0, clip, &rc));
    ASSERT_GE(rc.right, 39);
    const PaneCanvas canvas(clips);
    HDC dc = canvas.dc;
    RECT client = canvas.client;
    const LONG y = clips->GetRowTop(0) + 32;  // the body below the clip's name and its note
    // The selected body in a colour that a shade darkens (it is black by default).
    struct Colour92 {
        DWORD saved = ProgramScreenColors().GetWord(92);
        Colour92() { ProgramScreenColors().SetWord(92, RGB(200, 120, 40)); }
        ~Colour92() { ProgramScreenColors().SetWord(92, saved); }
    } colour92;
    clips->PaintInto(dc, client);
    const COLORREF plain = GetPixel(dc, 15, y), chosen = ProgramScreenColors().GetScreenColor(92);
    auto dark = [](COLORREF c, int alpha) {
        auto ch = [alpha](int v) { return (v * (255 - alpha) + 127) / 255; };
        return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
    };
    constexpr LONGLONG kTick = 65536;
    CTrkEvtSelection* sel = doc->GetSelection();
    struct Case {
        const char* what;
        std::function<void()> select;
        LONG inside, outside;  // a column inside the range and one of the clip outside it (or -1)
        bool whole;            // the clip in the selected colour
        int alpha;             // the shade inside the range, 0 for none
    };
    const Case cases[] = {
        {"the range took the note at 0", [&] { sel->SelectTracksInRange(0, 480 * kTick); }, 15, 25, false, 70},
        {"the range took no note, none lies in it", [&] { sel->SelectTracksInRange(240 * kTick, 720 * kTick); }, 20, 5,
         false, 70},
        {"a note outside the range picked",
         [&] {
             sel->SelectEvent(clip, 0);
             sel->SetTimes(240 * kTick, 720 * kTick, FALSE);
         },
         20, 35, false, 35},
        {"the clip taken, the range over half of it",
         [&] {
             sel->SelectStream(clip);
             sel->SetTimes(0, 480 * kTick, FALSE);
         },
         15, 25, false, 35},
        {"the clip taken whole", [&] { sel->SelectStream(clip); }, 15, -1, true, 35},
        {"the range took all of the clip's events", [&] { sel->SelectTracksInRange(0, 1920 * kTick); }, 15, -1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sel->Clear();
        ASSERT_TRUE(sel->SelectTrack(trackId, TRUE));
        c.select();
        clips->PaintInto(dc, client);
        const COLORREF base = c.whole ? chosen : plain;
        EXPECT_EQ(GetPixel(dc, c.inside, y), c.alpha ? dark(base, c.alpha) : base);
        if (c.outside >= 0) {
            EXPECT_EQ(GetPixel(dc, c.outside, y), base);
        }
    }
    // The same clip taken, its track not selected: neither colour nor shade.
    sel->Clear();
    sel->SelectStream(clip);
    clips->PaintInto(dc, client);
    EXPECT_EQ(GetPixel(dc, 15, y), plain);
}

// A pattern clip is titled with its name and, when it is transposed, a blank and the signed
// semitones in parentheses; the same transposition on a clip that is no pattern adds nothing.
TEST_F(DocTemplate, TheClipPaneTitlesAPatternClipWithItsTransposition) {
    const QuarterPane opened = OpenQuarterInPane(tmpl, app->GetMainFrame(), dir, 300.0);  // room for the title
    ASSERT_NE(opened.clips, nullptr);
    CClipsView* clips = opened.clips;
    CStream* clip = opened.clip;
    clip->SetName(u"Groove");
    const PaneCanvas canvas(clips);
    HDC dc = canvas.dc;
    RECT client = canvas.client;
    // The pane composes in a back buffer of its own.
    auto log = GdiProgramTextLog();
    ASSERT_TRUE(log);
    auto title = [&]() {
        log->clear();
        clips->PaintInto(dc, client);
        const std::u16string drawn = log->joined();
        const size_t at = drawn.find(u"Groove");
        return at == std::u16string::npos ? std::u16string() : drawn.substr(at, drawn.find(u'\n', at) - at);
    };
    CStreamLoopRemix* loop = clip->GetLoopRemix();
    ASSERT_NE(loop, nullptr);
    loop->SetPitchRatio(std::pow(2.0, -3 / 12.0));
    EXPECT_EQ(title(), u"Groove");  // not looping: no pattern
    loop->SetPitchRatio(1.0);
    ASSERT_EQ(loop->EnableBeatMode(1), 1);
    ASSERT_NE(clip->GetPatternValue(), 0);
    const struct {
        int semitones;
        const char16_t* title;
    } cases[] = {{-3, u"Groove (-3)"}, {0, u"Groove"}, {7, u"Groove (+7)"}, {-24, u"Groove (-24)"}};
    for (const auto& c : cases) {
        loop->SetPitchRatio(std::pow(2.0, c.semitones / 12.0));
        EXPECT_EQ(title(), c.title) << c.semitones;
    }
}

// After a recording each track's preview lets go of its take: one kept on across recordings
// (mode 2) keeps what it showed and counts the take, only when it showed one; one switched on for
// the recording alone (mode 1) is switched off, its passes go and its row is repainted.
TEST_F(DocTemplate, TheClipPaneLetsEachPreviewGoOfItsTakeAfterARecording) {
    const SongPane opened = OpenInPane(tmpl, app->GetMainFrame(), dir.file("a.mid"));
    CTrackViewFrame* frame = opened.frame;
    CClipsView* clips = opened.clips;
    ASSERT_NE(clips, nullptr);
    const LONG trackId = clips->RowIndexToTrackId(0, nullptr);
    CRecordPreview* entry = frame->GetStateManager()->GetTrackEntry(trackId);
    ASSERT_NE(entry, nullptr);
    RECT row{0, 0, 0, 0};
    clips->GetRowRect(&row, 0, -1);
    ASSERT_GT(row.bottom, row.top);
    auto take = [&]() {
        entry->AddPreview(0, std::make_unique<CPreviewEvent>(nullptr, 0, 0, 960LL * 65536, 0, RGB(0, 255, 0),
                                                             RGB(255, 0, 0), 0));
        entry->m_drawnTo = 960LL * 65536;
    };
    auto repainted = [&]() {
        RECT update{0, 0, 0, 0};
        const BOOL any = ::GetUpdateRect(clips->m_hWnd, &update, FALSE);
        ::ValidateRect(clips->m_hWnd, nullptr);
        // The row's start counts: the frame's first layout leaves a stretch invalid past the
        // pane's right edge that no validation reaches.
        return any && update.left <= row.left && update.top <= row.top && update.bottom >= row.bottom;
    };
    ::ValidateRect(clips->m_hWnd, nullptr);

    entry->SetMode(2);
    take();
    const LONG counted = entry->m_refreshCount;
    clips->RefreshAfterRecording();
    EXPECT_EQ(entry->GetMode(), 2);
    EXPECT_EQ(entry->GetCurrent(), nullptr);
    EXPECT_EQ(entry->m_drawnTo, -1);
    EXPECT_EQ(entry->Passes().size(), 1u);
    EXPECT_EQ(entry->m_refreshCount, counted + 1);
    entry->RemoveAll();
    clips->RefreshAfterRecording();
    EXPECT_EQ(entry->m_refreshCount, counted + 1) << "no take shown, none counted";
    ::ValidateRect(clips->m_hWnd, nullptr);

    entry->SetMode(1);
    take();
    EXPECT_FALSE(repainted());
    clips->RefreshAfterRecording();
    EXPECT_EQ(entry->GetMode(), 0);
    EXPECT_TRUE(entry->Passes().empty());
    EXPECT_EQ(entry->GetCurrent(), nullptr);
    EXPECT_EQ(entry->m_drawnTo, -1);
    EXPECT_TRUE(repainted());
    // Off already: nothing to let go of, nothing repainted.
    clips->RefreshAfterRecording();
    EXPECT_FALSE(repainted());
}

// The clip pane's shades at the pixels the blend gives: a muted track's whole row and a muted
// clip alone under grey at alpha 100, a selected clip in screen colour 92.
TEST_F(DocTemplate, TheClipPaneShadesMutedRowsAndClipsAndColoursSelectedClips) {
    CMainFrame* main = app->GetMainFrame();
    auto* doc = dynamic_cast<CFenwirthDoc*>(Open("a.mid"));
    ASSERT_NE(doc, nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    frame->MoveWindow(0, 0, 1200, 800);
    auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
    ASSERT_NE(clips, nullptr);
    ASSERT_EQ(frame->GetStateManager()->SetStripSize(0, 0, 40, 1, FALSE), S_OK);
    const LONG top = clips->GetRowTop(0);
    CStream* clip = nullptr;
    LONG row = 0;
    ASSERT_TRUE(clips->HitTestClip(5, top + 20, &row, &clip, 0, -1, 0));
    CTrack* track = doc->GetTrack(clips->RowIndexToTrackId(0, nullptr));
    ASSERT_NE(track, nullptr);

    const PaneCanvas canvas(clips);
    HDC dc = canvas.dc;
    RECT client = canvas.client;
    // A point of the clip's body below its name and notes, and one of the row's empty stretch.
    const POINT body{6, top + 32}, empty{400, top + 30};
    auto paint = [&]() { clips->PaintInto(dc, client); };
    paint();
    const COLORREF bodyColour = GetPixel(dc, body.x, body.y), emptyColour = GetPixel(dc, empty.x, empty.y);
    EXPECT_EQ(bodyColour, RGB(168, 204, 232));
    auto grey = [](COLORREF c) {
        auto ch = [](int v) { return (100 * 100 + v * 155 + 127) / 255; };
        return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
    };
    // The track muted: the whole row under the grey.
    ASSERT_EQ(track->GetStrip().SetMuteState(1, 0), S_OK);
    paint();
    EXPECT_EQ(GetPixel(dc, body.x, body.y), grey(bodyColour));
    EXPECT_EQ(GetPixel(dc, empty.x, empty.y), grey(emptyColour));
    ASSERT_EQ(track->GetStrip().SetMuteState(0, 1), S_OK);
    // The clip muted alone: the clip under the grey, the row's empty stretch not.
    ASSERT_TRUE(SUCCEEDED(clip->SetClipFlags(1, 1)));
    paint();
    EXPECT_EQ(GetPixel(dc, body.x, body.y), grey(bodyColour));
    EXPECT_EQ(GetPixel(dc, empty.x, empty.y), emptyColour);
    ASSERT_TRUE(SUCCEEDED(clip->SetClipFlags(1, 0)));
    ASSERT_TRUE(doc->GetSelection()->SelectTrack(track->GetId(), TRUE));
    ASSERT_TRUE(doc->GetSelection()->SelectStream(clip));
    paint();
    // Selected with its track: the body in screen colour 92, under the lighter shade of a clip taken
    // whole inside the selected time.
    const COLORREF chosen = ProgramScreenColors().GetScreenColor(92);
    auto ch = [](int v) { return (v * (255 - 35) + 127) / 255; };
    EXPECT_EQ(GetPixel(dc, body.x, body.y), RGB(ch(GetRValue(chosen)), ch(GetGValue(chosen)), ch(GetBValue(chosen))));
}

// A folder row shows the union of its members' clips as one box; a point in it finds the
// member's clip, a point past the box's end finds none.
TEST_F(DocTemplate, TheClipPanesFolderRowShowsAndFindsItsMembersClips) {
    CMainFrame* main = app->GetMainFrame();
    auto* doc = dynamic_cast<CFenwirthDoc*>(Open("a.mid"));
    ASSERT_NE(doc, nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    frame->MoveWindow(0, 0, 1200, 800);
    auto* clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
    ASSERT_NE(clips, nullptr);
    CSeq* seq = doc->GetSeq();
    CTrack* first = nullptr;
    ASSERT_EQ(seq->GetTrack(0, &first), S_OK);
    LONG folderId = 200;
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(seq->GetFolders()->AddFolder(&folderId, &folder), S_OK);
    ASSERT_EQ(folder->AddTrack(first->GetId()), S_OK);
    ASSERT_EQ(seq->GetFolders()->Refresh(), S_OK);
    doc->NotifyViews(nullptr, 20, -1);
    const LONG folderRow = clips->TrackIdToRowIndex(folderId, TRUE);
    ASSERT_GE(folderRow, 0);
    ASSERT_EQ(frame->GetStateManager()->SetStripSize(0, int(folderRow), 40, 1, FALSE), S_OK);
    const LONG top = clips->GetRowTop(folderRow);
    ASSERT_EQ(clips->GetRowHeight(folderRow), 40);
    CStream* clip = nullptr;
    LONG row = -1;
    EXPECT_TRUE(clips->HitTestClip(3, top + 20, &row, &clip, 0, -1, 0));
    EXPECT_EQ(row, folderRow);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip, first->GetClipAt(0));
    CStream* none = nullptr;
    EXPECT_FALSE(clips->HitTestClip(40, top + 20, &row, &none, 0, -1, 0));

    const PaneCanvas canvas(clips);
    HDC dc = canvas.dc;
    RECT client = canvas.client;
    clips->PaintInto(dc, client);
    // The box from the clip's start to its end (10 pixels), outlined, in the folder colour where
    // the member's band (2 pixels below the row's top) leaves it showing; the band's bar over it.
    const COLORREF boxColour = ProgramScreenColors().GetScreenColor(192);
    EXPECT_EQ(GetPixel(dc, 5, top + 1), boxColour);
    EXPECT_NE(GetPixel(dc, 5, top + 30), boxColour);
    EXPECT_EQ(GetPixel(dc, 10, top + 30), RGB(0, 0, 0));
    EXPECT_NE(GetPixel(dc, 12, top + 1), boxColour);

    // Under the selected time's shade the member's bar takes the selected colours when its clip is
    // taken whole, and keeps its own when a range crosses only the clip's first half.
    auto dark = [](COLORREF c) {
        auto ch = [](int v) { return (v * 185 + 127) / 255; };
        return RGB(ch(GetRValue(c)), ch(GetGValue(c)), ch(GetBValue(c)));
    };
    const COLORREF bar = GetPixel(dc, 3, top + 30);
    CTrkEvtSelection* sel = doc->GetSelection();
    ASSERT_TRUE(sel->SelectTrack(first->GetId(), TRUE));
    ASSERT_TRUE(sel->SelectStream(clip));
    clips->PaintInto(dc, client);
    EXPECT_EQ(GetPixel(dc, 3, top + 30), dark(RGB(168, 204, 232)));
    sel->Clear();
    ASSERT_TRUE(sel->SelectTrack(first->GetId(), TRUE));
    sel->SelectTracksInRange(0, 480LL * 65536);
    clips->PaintInto(dc, client);
    EXPECT_EQ(GetPixel(dc, 3, top + 30), dark(bar));
    EXPECT_EQ(GetPixel(dc, 8, top + 30), bar);
}

// csvmidi's file of the text, named name in the test's folder, opened in its track window at 1200 x
// 800; the pane is null when a step failed.
SongPane OpenCsvInPane(CFenwirthDocTemplate* tmpl, CMainFrame* main, const talvotest::TempDir& dir,
                       const std::string& name, const char* text) {
    const std::string csv = dir.file(name + ".csv"), song = dir.file(name + ".mid");
    std::ofstream(csv) << text;
    if (!talvotest::RunTool("csvmidi '" + csv + "' '" + song + "'").Ok()) return SongPane{};
    return OpenInPane(tmpl, main, song);
}

// A clip's events as the pane draws them, at pixels worked out from their ticks and values (10
// pixels a quarter note, the row 40 high): of two notes shorter than a pixel in one column only
// the first; a controller at 0 as one pixel at the inner bottom; a sustain pedal as a label, never
// a line; a held note to the clip's end; a clip 6 pixels wide without contents, 7 with them.
TEST_F(DocTemplate, TheClipPaneDrawsAClipsEventsWhereTheirTimesAndValuesPutThem) {
    TALVO_REQUIRE_COMMAND("csvmidi");
    const SongPane opened = OpenCsvInPane(tmpl, app->GetMainFrame(), dir, "events",
                          "0, 0, Header, 1, 2, 960\n"
                          "1, 0, Start_track\n"
                          "1, 0, Note_on_c, 0, 64, 100\n1, 960, Note_off_c, 0, 64, 0\n"
                          "1, 9600, Note_on_c, 0, 70, 100\n1, 9610, Note_off_c, 0, 70, 0\n"
                          "1, 9610, Note_on_c, 0, 40, 100\n1, 9620, Note_off_c, 0, 40, 0\n"
                          "1, 10560, Control_c, 0, 7, 0\n"
                          "1, 11520, Control_c, 0, 64, 127\n"
                          "1, 12480, Note_on_c, 0, 50, 100\n1, 13440, Note_off_c, 0, 50, 0\n"
                          "1, 13440, Note_on_c, 0, 80, 100\n1, 14400, Note_off_c, 0, 80, 0\n"
                          "1, 17280, Note_on_c, 0, 20, 100\n1, 18240, Note_off_c, 0, 20, 0\n"
                          "1, 18240, End_track\n"
                          "2, 0, Start_track\n"
                          "2, 0, Note_on_c, 0, 60, 100\n2, 960, Note_off_c, 0, 60, 0\n"
                          "2, 960, End_track\n"
                          "0, 0, End_of_file\n");
    CFenwirthDoc* doc = opened.doc;
    CTrackViewFrame* frame = opened.frame;
    CClipsView* clips = opened.clips;
    ASSERT_NE(clips, nullptr);
    ASSERT_EQ(clips->GetRowCount(), 2);
    for (int row = 0; row < 2; ++row) ASSERT_EQ(frame->GetStateManager()->SetStripSize(0, row, 40, 1, FALSE), S_OK);
    clips->SetOrigin(0);
    CTrack* track = doc->GetTrack(clips->RowIndexToTrackId(0, nullptr));
    ASSERT_NE(track, nullptr);
    CStream* clip = track->GetClipAt(0);
    ASSERT_NE(clip, nullptr);
    RECT rc;
    ASSERT_TRUE(clips->GetClipRect(0, clip, &rc));
    // As painted: the outline a pixel outside the band.
    rc.top -= 1;
    rc.bottom += 1;
    ASSERT_EQ(rc.right, 190 + 1) << "the clip ends with its last note";
    // The inner band one pixel in, H = 39 high; key k at trunc((127 - k) x (H - 2) / 128) below its top.
    const LONG innerTop = rc.top + 1, innerBottom = rc.bottom - 1, H = innerBottom - innerTop + 1;
    ASSERT_EQ(H, 39);
    auto keyY = [&](int key) { return innerTop + (127 - key) * (H - 2) / 128; };

    const PaneCanvas canvas(clips);
    HDC dc = canvas.dc;
    RECT client = canvas.client;
    const COLORREF body = kClipBodyColour, contents = kClipContentsColour;
    struct Probe {
        const char* what;
        LONG x, y;
        COLORREF colour;
    };
    auto check = [&](const char* when, const std::vector<Probe>& probes) {
        clips->PaintInto(dc, client);
        for (const Probe& p : probes)
            EXPECT_EQ(GetPixel(dc, p.x, p.y), p.colour) << when << ": " << p.what << " at " << p.x << "," << p.y - rc.top;
    };
    check("as read", {
                         {"the first of two notes in one column", 100, keyY(70), contents},
                         {"the second is not drawn", 100, keyY(40), body},
                         {"a controller at 0 on the inner bottom", 110, innerBottom - 1, contents},
                         {"one pixel high", 110, innerBottom - 2, body},
                         {"the pedal draws no line", 120, innerTop + 8, body},
                         {"the pedal draws no line near the bottom either", 120, innerBottom - 10, body},
                         {"a note from its tick", 130, keyY(50), contents},
                         {"to a quarter later", 139, keyY(50), contents},
                         {"and no further", 141, keyY(50), body},
                         {"the next note", 145, keyY(80), contents},
                         {"which ends a quarter on", 170, keyY(80), body},
                     });
    // The pedal is a label along the bottom: something of it shows beside its tick.
    int label = 0;
    for (LONG y = innerBottom - 7; y < innerBottom; ++y)
        for (LONG x = 116; x <= 124; ++x) label += GetPixel(dc, x, y) != body;
    EXPECT_GT(label, 4) << "no label for the pedal";

    // Held: the note reaches the clip's end, inside its outline.
    CEvent* held = nullptr;
    for (LONG i = 0; i < clip->GetEventCount() && !held; ++i)
        if (CEvent* e = clip->GetEventAt(i); e && e->GetKind() == EventKind::NOTE && e->GetKey() == 80) held = e;
    ASSERT_NE(held, nullptr);
    held->SetDuration(0x7FFFFFFF);
    check("held", {
                      {"the held note past its quarter", 170, keyY(80), contents},
                      {"to the clip's last column inside", rc.right - 2, keyY(80), contents},
                      {"the outline over it", rc.right - 1, keyY(80), RGB(0, 0, 0)},
                      {"nothing past the clip", rc.right + 3, keyY(80), GetPixel(dc, 400, keyY(80))},
                  });

    // The second track's quarter-note clip 6 and 7 pixels wide.
    CTrack* second = doc->GetTrack(clips->RowIndexToTrackId(1, nullptr));
    ASSERT_NE(second, nullptr);
    CStream* small = second->GetClipAt(0);
    ASSERT_NE(small, nullptr);
    // A quarter note at 5 and at 6 pixels a quarter: its rectangle takes in the end column too.
    struct Width {
        double ppq;
        LONG width;
        bool shown;
    };
    for (const Width w : {Width{5.0, 6, false}, Width{6.0, 7, true}}) {
        SCOPED_TRACE(w.width);
        clips->SetTimeZoom(w.ppq);
        RECT r;
        ASSERT_TRUE(clips->GetClipRect(1, small, &r));
        ASSERT_EQ(r.right - r.left, w.width);
        // As painted a pixel more at the top and at the bottom; the inner band one pixel in.
        const LONG top = r.top, h = r.bottom - r.top + 1;
        const LONG y60 = top + (127 - 60) * (h - 2) / 128;
        clips->PaintInto(dc, client);
        EXPECT_EQ(GetPixel(dc, r.left + 3, y60), w.shown ? contents : body);
    }
}

// A held note that starts before the pane's left edge is drawn while it started less than
// TrackViewScanBack (128 quarter notes unless set) before it; from further back it is not looked at.
TEST_F(DocTemplate, TheClipPaneLooksBackTheScanBackForNotesThatSoundIntoIt) {
    TALVO_REQUIRE_COMMAND("csvmidi");
    const SongPane opened = OpenCsvInPane(tmpl, app->GetMainFrame(), dir, "held",
                                         "0, 0, Header, 1, 1, 960\n"
                                         "1, 0, Start_track\n"
                                         "1, 0, Note_on_c, 0, 60, 100\n1, 960, Note_off_c, 0, 60, 0\n"
                                         "1, 240000, Note_on_c, 0, 20, 100\n1, 240960, Note_off_c, 0, 20, 0\n"
                                         "1, 240960, End_track\n"
                                         "0, 0, End_of_file\n");
    CClipsView* clips = opened.clips;
    ASSERT_NE(clips, nullptr);
    ASSERT_EQ(clips->GetSettings().scanBack, 128);
    ASSERT_EQ(opened.frame->GetStateManager()->SetStripSize(0, 0, 40, 1, FALSE), S_OK);
    CTrack* track = opened.doc->GetTrack(clips->RowIndexToTrackId(0, nullptr));
    ASSERT_NE(track, nullptr);
    CStream* clip = track->GetClipAt(0);
    ASSERT_NE(clip, nullptr);
    CEvent* held = clip->GetEventAt(0);
    ASSERT_TRUE(held && held->GetKind() == EventKind::NOTE);
    held->SetDuration(0x7FFFFFFF);
    RECT rc;
    ASSERT_TRUE(clips->GetClipRect(0, clip, &rc));
    // As painted, the inner band from a pixel below the row's top; H = 39.
    const LONG y60 = rc.top + (127 - 60) * 37 / 128;
    const PaneCanvas canvas(clips);
    struct Case {
        LONG quarters;
        bool drawn;
    };
    for (const Case c : {Case{100, true}, Case{127, true}, Case{129, false}, Case{200, false}}) {
        clips->SetOrigin(LONGLONG(c.quarters) * 960 * 65536);
        clips->PaintInto(canvas.dc, canvas.client);
        EXPECT_EQ(GetPixel(canvas.dc, 50, y60), c.drawn ? kClipContentsColour : kClipBodyColour)
            << "the note started " << c.quarters << " quarter notes before the left edge";
    }
}

// A folder row's segment is the union of its members' clips: of the clips under it the left half
// of the segment picks the earliest-starting one, the right half the latest-ending one; past its
// end nothing is hit. Piano's clip from 0 to 10 pixels, Bass's from 5 to 20.
TEST_F(DocTemplate, TheClipPanesFolderSegmentPicksTheEarliestClipLeftAndTheLatestRight) {
    TALVO_REQUIRE_COMMAND("csvmidi");
    const SongPane opened = OpenCsvInPane(
        tmpl, app->GetMainFrame(), dir, "folder",
        "0, 0, Header, 1, 2, 960\n"
        "1, 0, Start_track\n1, 0, Note_on_c, 0, 60, 100\n1, 960, Note_off_c, 0, 60, 0\n1, 960, End_track\n"
        "2, 0, Start_track\n2, 480, Note_on_c, 0, 40, 100\n2, 1920, Note_off_c, 0, 40, 0\n2, 1920, End_track\n"
        "0, 0, End_of_file\n");
    CFenwirthDoc* doc = opened.doc;
    CClipsView* clips = opened.clips;
    ASSERT_NE(clips, nullptr);
    CSeq* seq = doc->GetSeq();
    CTrack *piano = nullptr, *bass = nullptr;
    ASSERT_EQ(seq->GetTrack(0, &piano), S_OK);
    ASSERT_EQ(seq->GetTrack(1, &bass), S_OK);
    LONG folderId = 300;
    CFolderTrack* folder = nullptr;
    ASSERT_EQ(seq->GetFolders()->AddFolder(&folderId, &folder), S_OK);
    ASSERT_EQ(folder->AddTrack(piano->GetId()), S_OK);
    ASSERT_EQ(folder->AddTrack(bass->GetId()), S_OK);
    ASSERT_EQ(seq->GetFolders()->Refresh(), S_OK);
    doc->NotifyViews(nullptr, 20, -1);
    clips->SetOrigin(0);
    const LONG row = clips->TrackIdToRowIndex(folderId, TRUE);
    ASSERT_GE(row, 0);
    const LONG y = clips->GetRowTop(row) + clips->GetRowHeight(row) / 2;
    struct Case {
        LONG x;
        CStream* expected;
        const char* what;
    };
    const Case cases[] = {
        {1, piano->GetClipAt(0), "the left half: the earliest start"},
        {9, piano->GetClipAt(0), "up to the middle"},
        {11, bass->GetClipAt(0), "past the middle: the latest end"},
        {19, bass->GetClipAt(0), "the right half"},
        {21, nullptr, "past the segment's end"},
    };
    for (const Case& c : cases) {
        LONG hitRow = -1;
        CStream* hit = nullptr;
        EXPECT_EQ(clips->HitTestClip(c.x, y, &hitRow, &hit, 0, -1, 0), c.expected != nullptr) << c.what;
        EXPECT_EQ(hit, c.expected) << c.what;
        EXPECT_EQ(hitRow, row) << c.what;
    }
}

// The pane's options as it reads them from "Track View", the program's INI file and the user's
// profile, each corrected as it is read.
TEST_F(DocTemplate, TheClipPaneReadsItsOptionsAndCorrectsThem) {
    app->SetIniFile(u"FENWIRTH.INI", u"WINFENW");
    struct Case {
        const char* what;
        DWORD audioViewer, midiViewer;
        const WCHAR *opacity, *dragTransparent, *scanBack, *inset;
        DWORD wantAudio, wantMidi;
        int wantOpacity, wantDrag, wantScan, wantInset;
    };
    const Case cases[] = {
        {"out of range", 3, 1, u"300", u"5", u"0", u"7", 1, 4, 44, 0, 128, 7},
        {"kept as stored", 7, 2, u"170", u"1", u"64", u"11", 7, 2, 170, 1, 64, 11},
        {"missing", 1, 4, nullptr, nullptr, nullptr, nullptr, 1, 4, 170, 2, 128, 11},
    };
    for (const Case& c : cases) {
        {
            CAppRegKey key(u"Track View", TRUE);
            key.WriteDWord(u"AudioViewer", c.audioViewer);
            key.WriteDWord(u"MidiViewer", c.midiViewer);
        }
        app->WriteIniString(u"Opacity", c.opacity);
        app->WriteIniString(u"DragTransparent", c.dragTransparent);
        app->WriteIniString(u"TrackViewScanBack", c.scanBack);
        WritePrivateProfileStringW(u"windows", u"DragScrollInset", c.inset, nullptr);
        const ClipsViewSettings s = ReadClipsViewSettings();
        EXPECT_EQ(s.audioViewer, c.wantAudio) << c.what;
        EXPECT_EQ(s.midiViewer, c.wantMidi) << c.what;
        EXPECT_EQ(s.opacity, c.wantOpacity) << c.what;
        EXPECT_EQ(s.dragTransparent, c.wantDrag) << c.what;
        EXPECT_EQ(s.scanBack, c.wantScan) << c.what;
        EXPECT_EQ(s.dragScrollInset, c.wantInset) << c.what;
    }
}


// The header bar's meters button switches the meters under a meter pause that the views hear
// begin and end around the switch, the project's edit depth back at 0 once it is over; a second
// press pauses again, so no pause was left held by the first.
TEST_F(DocTemplate, TheMetersButtonSwitchesTheMetersInsideAnEditPauseThatEnds) {
    CMainFrame* main = app->GetMainFrame();
    auto* doc = dynamic_cast<CFenwirthDoc*>(Open("a.mid"));
    ASSERT_NE(doc, nullptr);
    auto* frame = dynamic_cast<CTrackViewFrame*>(main->MDIGetActive());
    ASSERT_NE(frame, nullptr);
    CTrackPropsHeaderView* bar = frame->GetHeaderBar();
    ASSERT_TRUE(bar && bar->GetSafeHwnd());
    struct Heard : CView {
        void OnDraw(CDC*) override {}
        void OnUpdate(CView*, LPARAM hint, CObject*) override {
            if (hint == kHintEditBegins || hint == kHintEditEnds) heard.push_back({hint, seq->GetEngineUpdateDepth()});
        }
        CSeq* seq = nullptr;
        std::vector<std::pair<LPARAM, LONG>> heard;
    } view;
    view.seq = doc->GetSeq();
    doc->AddView(&view);
    const std::vector<std::pair<LPARAM, LONG>> once = {{kHintEditBegins, 1}, {kHintEditEnds, 0}};
    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        view.heard.clear();
        bar->SendMessage(WM_COMMAND, MAKEWPARAM(33763, 0), 0);
        EXPECT_EQ(view.heard, once);
        EXPECT_EQ(doc->GetSeq()->GetEngineUpdateDepth(), 0);
    }
    doc->RemoveView(&view);
}

}  // namespace

// The console's settings loaded over an open console: the MIDI strip it already shows takes the
// loaded controller assignments, its sliders named, bound and driving the new controllers.
#include "app/views/console/MixerBaseView.h"
#include "app/views/console/MixerManager.h"
#include "app/views/console/MixerMidiTrackStrip.h"
#include "app/views/console/MixerViewFrame.h"
#include "ui/controls/NWGradient.h"

namespace {

// The project's console settings as a console that assigns these controllers to the key would
// have saved them.
void SaveConsoleAssignments(CSeq* project, int key, const std::vector<MixerStripItem>& items) {
    CMixerManager saved(nullptr);
    MixerMeterRecord record;
    record.stripClass = 1;
    ASSERT_EQ(saved.RegisterStrip(key, MixerStripEntry{1, 1, 1, 0}, record, &record, &items), S_OK);
    ASSERT_EQ(saved.SaveToProject(project, nullptr, nullptr), S_OK);
}

// The console's layout block saved and loaded into the open console again.
void LoadConsoleLayout(CMixerViewFrame* console) {
    CMemFile file;
    ASSERT_TRUE(console->SaveState(&file, 1));
    const DWORD size = DWORD(file.GetLength());
    file.SeekToBegin();
    GUID type{};
    MixerViewFactory().GetViewType(&type);
    ASSERT_TRUE(console->LoadState(&file, &type, size, 1));
}

// Layouts one after the other over the strip the console shows: its slider is that of the layout
// last loaded, named for its controller and bound. (Without an audio engine the project has no
// automation document: a binding stays unconnected, so only one assignment a layout is built.)
TEST_F(DocTemplate, TheConsolesShownMidiStripTakesTheLoadedControllerAssignments) {
    app->ViewRegistry().Register(CMixerViewFactory::GetViewKey(), &MixerViewFactory());
    auto* doc = dynamic_cast<CFenwirthDoc*>(Open("a.mid"));
    ASSERT_NE(doc, nullptr);
    CMainFrame* main = app->GetMainFrame();
    main->SendMessage(WM_COMMAND, CMixerViewFactory::GetViewKey(), 0);
    auto* console = dynamic_cast<CMixerViewFrame*>(main->MDIGetActive());
    ASSERT_NE(console, nullptr);
    ASSERT_NE(console->GetPane(0), nullptr);
    CMixerMidiTrackStrip* strip = nullptr;
    for (CMixerBaseStrip* s : console->GetPane(0)->GetStrips())
        if (auto* m = dynamic_cast<CMixerMidiTrackStrip*>(s)) strip = m;
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(strip->GetControllerSliders().empty()) << "a console without assignments shows no sliders";
    struct Case {
        const char* what;
        MixerStripItem item;
        const char16_t* name;
    };
    const Case cases[] = {
        {"controller 1 on channel 1", {0xB0, 1, 0}, u"CC1"},
        {"the wheel on channel 4", {0xE0, 0, 3}, u"Wheel"},
        {"controller 74 on no channel", {0xB0, 74, -1}, u"CC74"},
    };
    for (const Case& c : cases) {
        SaveConsoleAssignments(doc->GetSeq(), strip->GetId(), {c.item});
        LoadConsoleLayout(console);
        if (HasFatalFailure()) return;
        ASSERT_EQ(console->GetPane(0)->FindStrip(strip->GetId()), strip) << c.what << ": the strip is kept";
        ASSERT_EQ(strip->GetControllerSliders().size(), 1u) << c.what;
        CNWHorizGradientCtrl* slider = strip->GetControllerSliders().front();
        EXPECT_EQ(slider->GetName(), CString(c.name)) << c.what;
        EXPECT_NE(strip->FindBinding(slider), nullptr) << c.what;
    }
}

}  // namespace
