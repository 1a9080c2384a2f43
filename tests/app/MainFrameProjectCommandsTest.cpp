// The main frame's commands over the active project: the all-tracks toggles read and write the
// same project, the now-time commands move the now time, the fade curve commands set the defaults
// a new fade takes, and the status bar sits in the frame with its nine panes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <thread>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/AllTracksStates.h"
#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/MainFrameCommandIds.h"
#include "app/FileSysxLoadDlg.h"
#include "app/FileSysxSaveDlg.h"
#include "app/OngoingProcessDlg.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "tests/app/MainFrameProgram.h"
#include "tests/app/ThreeTrackProject.h"
#include "app/SurfaceHostCalls.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/View.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/CommDlg.h"
#include "platform/win/NativePath.h"
#include "platform/user/Menu.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/CommonDialogScript.h"
#include "tests/support/TempDir.h"

namespace {

class PlainProjectView : public CView {
    DECLARE_DYNCREATE(PlainProjectView)
public:
    void OnDraw(CDC*) override {}
    void OnUpdate(CView* sender, LPARAM hint, CObject* value) override {
        updates.push_back({sender, LONG(hint), LONG(reinterpret_cast<INT_PTR>(value))});
    }
    struct Update {
        CView* sender;
        LONG hint, value;
        bool operator==(const Update& o) const { return sender == o.sender && hint == o.hint && value == o.value; }
    };
    static std::vector<Update> updates;
};
std::vector<PlainProjectView::Update> PlainProjectView::updates;
IMPLEMENT_DYNCREATE(PlainProjectView, CView)

class MainFrameProjectCommands : public talvotest::ResourceFrameworkTest {
protected:
    void SetUp() override {
        ResourceFrameworkTest::SetUp();
        shell.Make(dir.file("talvo.ini"));
        if (HasFatalFailure()) return;
        program = shell.program.get();
        frame = shell.frame;
        project.Make();
        if (HasFatalFailure()) return;
        doc = project.doc.get();
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(PlainProjectView);
        ctx.m_pCurrentDoc = doc;
        auto* child = new CMDIChildWnd;
        ASSERT_TRUE(child->Create(nullptr, u"Project", WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                  RECT{0, 0, 400, 300}, frame, &ctx));
        child->InitialUpdateFrame(doc, TRUE);
        talvotest::pumpMessages();
        ASSERT_EQ(doc, frame->GetActiveProjectDoc());
    }
    void TearDown() override {
        shell.DestroyFrame();
        project.doc.reset();
        shell.Release();
        ResourceFrameworkTest::TearDown();
    }
    void Command(UINT id) {
        frame->SendMessage(WM_COMMAND, id);
        talvotest::pumpMessages();
    }
    // The command's state as the menu shows it.
    struct UiState {
        BOOL enabled = FALSE;
        int checked = -1;
    };
    UiState State(UINT id) {
        struct Probe : CCmdUI {
            UiState* out;
            void Enable(BOOL on) override { out->enabled = on; }
            void SetCheck(int c) override { out->checked = c; }
        } probe;
        UiState s;
        probe.out = &s;
        probe.m_nID = id;
        probe.DoUpdate(frame, FALSE);
        return s;
    }
    LONG NowTicks() {
        LONG t = -1;
        doc->GetSeq()->GetNowTicks(&t);
        return t;
    }
    CTrack* Track(LONG id) { return doc->GetTrack(id); }

    talvotest::TempDir dir;
    MainFrameProgram shell;
    CFenwirthApp* program = nullptr;
    CMainFrame* frame = nullptr;
    ThreeTrackProject project;
    CFenwirthMFCDoc* doc = nullptr;
};

TEST_F(MainFrameProjectCommands, AllTracksTogglesFlipEveryTrackOfTheActiveProject) {
    const struct {
        UINT id;
        TrackState state;
    } toggles[] = {{kCmdAllTracksMute, TrackState::Mute}, {kCmdAllTracksSolo, TrackState::Solo}};
    for (const auto& t : toggles) {
        EXPECT_TRUE(State(t.id).enabled);
        EXPECT_EQ(0, State(t.id).checked);
        // None has it: every track gets it.
        Command(t.id);
        EXPECT_EQ(3, CountTracks(doc->GetSeq(), t.state)) << t.id;
        EXPECT_EQ(1, State(t.id).checked);
        // One has it: none keeps it.
        Command(t.id);
        EXPECT_EQ(0, CountTracks(doc->GetSeq(), t.state)) << t.id;
        if (t.state == TrackState::Solo) Track(2)->SetSolo(TRUE);
        else Track(2)->SetMute(TRUE);
        Command(t.id);
        EXPECT_EQ(0, CountTracks(doc->GetSeq(), t.state)) << t.id;
    }
    // The reserved track is never armed.
    Command(kCmdAllTracksArm);
    EXPECT_EQ(3, CountTracks(doc->GetSeq(), TrackState::Arm));
    EXPECT_FALSE(doc->GetReservedTrack() && doc->GetReservedTrack()->GetStrip().GetRecordArm());
    Command(kCmdAllTracksArm);
    EXPECT_EQ(0, CountTracks(doc->GetSeq(), TrackState::Arm));
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(MainFrameProjectCommands, NowTimeCommandsMoveTheNowTime) {
    CMeterMap* meters = doc->GetSeq()->GetMeterMap();
    ASSERT_NE(meters, nullptr);
    const LONG measure = meters->GetMeasureLengthAt(0);
    ASSERT_GT(measure, 0);
    EXPECT_TRUE(State(kCmdNextMeasure).enabled);
    Command(kCmdNextMeasure);
    EXPECT_EQ(measure, NowTicks());
    Command(kCmdNextMeasure);
    EXPECT_EQ(2 * measure, NowTicks());
    // On a barline, back to the one before.
    Command(kCmdPreviousMeasure);
    EXPECT_EQ(measure, NowTicks());
    // The selection's range is where a clear left it: the now time.
    doc->GetSelection()->Clear();
    Command(kCmdNextMeasure);
    Command(kCmdGoToSelectionStart);
    EXPECT_EQ(measure, NowTicks());
    Command(kCmdRewind);
    EXPECT_EQ(0, NowTicks());
    // Go to time is there while stopped.
    EXPECT_TRUE(State(kCmdGoToTime).enabled);
}

TEST_F(MainFrameProjectCommands, FadeCurveCommandsSetTheDefaults) {
    const struct {
        UINT id;
        int first, second, crossFirst, crossSecond;
    } cases[] = {{33720, 2, 1, 1, 1},  {33722, -2, 1, 1, 1}, {33721, -2, 2, 1, 1},
                 {33719, -2, -2, 1, 1}, {33727, -2, -2, 2, -2}, {33730, -2, -2, -2, 1}, {33725, -2, -2, 1, 1}};
    for (const auto& c : cases) {
        Command(c.id);
        const DefaultFadeCurves& f = program->DefaultFades();
        EXPECT_EQ(c.first, f.first) << c.id;
        EXPECT_EQ(c.second, f.second) << c.id;
        EXPECT_EQ(c.crossFirst, f.crossFirst) << c.id;
        EXPECT_EQ(c.crossSecond, f.crossSecond) << c.id;
    }
}

TEST_F(MainFrameProjectCommands, TheStatusBarShowsTheActiveProjectsMutes) {
    CMainStatusBar& bar = frame->GetStatusBar();
    EXPECT_EQ(kMainStatusPanes, bar.GetCount());
    Track(1)->SetMute(TRUE);
    frame->SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    bar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    EXPECT_TRUE(bar.GetMuteState());
    Command(kCmdAllTracksMute);
    bar.SendMessage(WM_IDLEUPDATECMDUI, TRUE);
    EXPECT_FALSE(bar.GetMuteState());
}

// Counts what the frame hands to the control-surface host, and in which runs.
struct CountingSurfaceHost : ISurfaceHostCalls {
    std::vector<int> thirdRuns{0};  // calls of the third operation before each flush
    std::vector<std::pair<int, LPARAM>> deferred;
    int refreshes = 0;
    void RunFirstDeferred(WPARAM, LPARAM l) override { deferred.push_back({1, l}); }
    void RunSecondDeferred(WPARAM, LPARAM l) override { deferred.push_back({2, l}); }
    void RunThirdDeferred(WPARAM, LPARAM) override { ++thirdRuns.back(); }
    void Flush() override { thirdRuns.push_back(0); }
    void RefreshSurfaces() override { ++refreshes; }
};

TEST_F(MainFrameProjectCommands, ABurstOfSurfaceWorkRunsInBoundedRunsWithOneFlushEach) {
    CountingSurfaceHost host;
    frame->SetSurfaceHost(&host);
    for (int i = 0; i < 200; ++i) ::PostMessageW(frame->m_hWnd, kSurfaceDeferredThird, 0, i);
    talvotest::pumpMessages();
    int total = 0;
    for (size_t i = 0; i + 1 < host.thirdRuns.size(); ++i) {
        EXPECT_GE(host.thirdRuns[i], 1);
        EXPECT_LE(host.thirdRuns[i], kSurfaceBurst);
        total += host.thirdRuns[i];
    }
    EXPECT_EQ(0, host.thirdRuns.back());  // every run ended with its flush
    EXPECT_EQ(200, total);
    MSG m;
    EXPECT_FALSE(::PeekMessageW(&m, frame->m_hWnd, kSurfaceDeferredThird, kSurfaceDeferredThird, PM_NOREMOVE));
    // The first and second operations run in the order they were posted.
    ::PostMessageW(frame->m_hWnd, kSurfaceDeferredSecond, 0, 1);
    ::PostMessageW(frame->m_hWnd, kSurfaceDeferredFirst, 0, 2);
    ::PostMessageW(frame->m_hWnd, kSurfaceDeferredSecond, 0, 3);
    ::PostMessageW(frame->m_hWnd, kSurfaceRefreshList, 0, 0);
    talvotest::pumpMessages();
    const std::vector<std::pair<int, LPARAM>> want = {{2, 1}, {1, 2}, {2, 3}};
    EXPECT_EQ(want, host.deferred);
    EXPECT_EQ(1, host.refreshes);
    frame->SetSurfaceHost(nullptr);
}

TEST_F(MainFrameProjectCommands, AnInstanceRequestThatCannotRunIsAnsweredNo) {
    auto send = [&](const std::u16string& request) {
        return ::SendMessageW(frame->m_hWnd, CMainFrame::RequestMessage(), 0, reinterpret_cast<LPARAM>(&request));
    };
    auto traced = [&](const std::string& line) {
        size_t n = 0;
        for (const std::string& l : shell.trace.Lines()) n += l == line;
        return n;
    };
    EXPECT_EQ(1, send(u"[activate()]"));
    // While the frame is modal (a dialog is open), nothing runs and the answer is no.
    frame->BeginModalState();
    EXPECT_EQ(0, send(u"[activate()]"));
    frame->EndModalState();
    EXPECT_EQ(1u, traced("Request activate done"));
    // 520 characters or more are refused before they are read.
    const std::u16string unknown519(519, u'x'), unknown520(520, u'x');
    EXPECT_EQ(0, send(unknown520));
    EXPECT_EQ(0u, traced("Request unknown failed"));
    EXPECT_EQ(0, send(unknown519));
    EXPECT_EQ(1u, traced("Request unknown failed"));
}

TEST_F(MainFrameProjectCommands, WhileModalTheFrameDoesNotCloseAndItsNoticesGoOn) {
    EXPECT_EQ(1, ::SendMessageW(frame->m_hWnd, CMainFrame::ViewsChangedMessage(), 0, 0));
    frame->BeginModalState();
    ::SendMessageW(frame->m_hWnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(::IsWindow(frame->m_hWnd));
    EXPECT_FALSE(frame->IsClosing());
    // Nor do commands run under the operation that holds it.
    Command(kCmdAllTracksMute);
    EXPECT_EQ(0, CountTracks(doc->GetSeq(), TrackState::Mute));
    frame->EndModalState();
    EXPECT_EQ(1, ::SendMessageW(frame->m_hWnd, CMainFrame::ViewsChangedMessage(), 0, 0));
    Command(kCmdAllTracksMute);
    EXPECT_EQ(3, CountTracks(doc->GetSeq(), TrackState::Mute));
}

TEST_F(MainFrameProjectCommands, WhileAProgressWindowPumpsNothingElseRunsAndCancelEndsIt) {
    const int modifiedBefore = doc->GetModificationCount();
    {
        COngoingProcessDlg progress(u"Working", u"First", 0, frame);
        ASSERT_TRUE(::IsWindow(progress.m_hWnd));
        // Only Cancel is offered.
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(progress.m_hWnd, IDOK)));
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(progress.m_hWnd, IDCANCEL)));
        WCHAR text[64] = {};
        ::GetWindowTextW(::GetDlgItem(progress.m_hWnd, kOngoingProcessMessage), text, 64);
        EXPECT_EQ(std::u16string(u"First"), text);
        // A command and a close that come in while it pumps are refused.
        ::PostMessageW(frame->m_hWnd, WM_COMMAND, kCmdAllTracksMute, 0);
        ::PostMessageW(frame->m_hWnd, WM_CLOSE, 0, 0);
        EXPECT_TRUE(progress.Continue(u"Second", false));
        EXPECT_TRUE(::IsWindow(frame->m_hWnd));
        EXPECT_EQ(0, CountTracks(doc->GetSeq(), TrackState::Mute));
        ::PostMessageW(progress.m_hWnd, WM_COMMAND, IDCANCEL, 0);
        EXPECT_FALSE(progress.Continue(nullptr, false));
        EXPECT_EQ(2, progress.GetResult());
        EXPECT_FALSE(progress.Continue(nullptr, false));
        EXPECT_FALSE(progress.Continue(nullptr, true));
    }
    EXPECT_EQ(modifiedBefore, doc->GetModificationCount());
    EXPECT_FALSE(frame->InModalState());
    Command(kCmdAllTracksMute);
    EXPECT_EQ(3, CountTracks(doc->GetSeq(), TrackState::Mute));
}

// An update posted from another thread reaches the active project's views on this one, once,
// with its sender, hint and value; the record goes with it.
TEST_F(MainFrameProjectCommands, APostedDocumentUpdateReachesTheActiveProjectsViews) {
    talvotest::pumpMessages();
    PlainProjectView::updates.clear();
    auto* sender = reinterpret_cast<CView*>(std::uintptr_t(0x10));
    BOOL posted = FALSE;
    std::thread([&] { posted = frame->PostDocumentUpdate(sender, 14, 1920); }).join();
    ASSERT_TRUE(posted);
    EXPECT_TRUE(PlainProjectView::updates.empty());
    talvotest::pumpMessages();
    const std::vector<PlainProjectView::Update> want = {{sender, 14, 1920}};
    EXPECT_EQ(want, PlainProjectView::updates);
}

// The system-exclusive file dialogs start in the folder last used for such files, offer the
// resource library's types, and give the chosen path; Cancel gives none.
TEST_F(MainFrameProjectCommands, TheSystemExclusiveFileDialogsStartInTheirFolder) {
    // A confirmed dialog makes its folder the current one, as the system's does; the test's
    // folder goes when the test ends, so the current folder comes back first.
    char here[4096] = {};
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    struct BackHere {
        const char* folder;
        ~BackHere() { EXPECT_EQ(0, chdir(folder)); }
    };
    talvotest::TempDir banks;
    BackHere back{here};
    const std::string bank = banks.file("bank.syx");
    std::ofstream(bank, std::ios::binary) << "\xF0\x43\x10\xF7";
    program->SetUserPathCurrent(kSysxFileFolder, Utf8ToUtf16(banks.path()).c_str());
    EXPECT_EQ(CString(u"System Exclusive Files (*.syx)|*.syx|All Files (*.*)|*.*||"), SysxFileFilter());
    EXPECT_EQ(CString(u"syx"), SysxFileExtension());
    CommonDialogClearLog();
    {
        CFileSysxLoadDlg load(frame);
        EXPECT_EQ(DWORD(OFN_FILEMUSTEXIST | OFN_SHOWHELP | OFN_HIDEREADONLY),
                  load.m_ofn.Flags & (OFN_FILEMUSTEXIST | OFN_SHOWHELP | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
        CommonDialogScriptPath(CommonDialogKind::Open, Utf8ToUtf16(bank));
        ASSERT_EQ(IDOK, load.DoModal());
        EXPECT_EQ(bank, TalvoNativePath(load.GetPathName().GetString()));
    }
    {
        CFileSysxSaveDlg save(frame);
        EXPECT_EQ(DWORD(OFN_OVERWRITEPROMPT | OFN_SHOWHELP | OFN_HIDEREADONLY),
                  save.m_ofn.Flags & (OFN_FILEMUSTEXIST | OFN_SHOWHELP | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT));
        CommonDialogScriptCancel(CommonDialogKind::Save);
        EXPECT_EQ(IDCANCEL, save.DoModal());
    }
    const auto log = CommonDialogLog();
    ASSERT_EQ(2u, log.size());
    for (const auto& shown : log) EXPECT_EQ(banks.path(), TalvoNativePath(shown.folder));
    EXPECT_TRUE(log[0].confirmed);
    EXPECT_FALSE(log[1].confirmed);
    CommonDialogClearScript();
}

}  // namespace
