// The main frame's notices: incoming time code switches the engine's project to time code, sets
// its frame format (the 29.97 variants for the 30-frame codes at 29.97) and asks to play once, as
// the switch mode says; a power suspend lets the devices go and a resume takes them back; device
// changes are answered.
#include <gtest/gtest.h>

#include "app/AppText.h"
#include "app/MainFrame.h"
#include "app/TransportCommands.h"
#include "model/Seq.h"
#include "model/TempoMap.h"
#include "platform/user/Message.h"
#include "tests/support/MessageBoxScript.h"
#include "platform/user/WindowMessages.h"
#include "tests/app/MainFrameProgram.h"
#include "tests/app/ThreeTrackProject.h"
#include "tests/support/TempDir.h"

namespace {

class MainFrameNotices : public talvotest::ResourceFrameworkTest {
protected:
    void SetUp() override {
        ResourceFrameworkTest::SetUp();
        project.Make();
        if (HasFatalFailure()) return;
        shell.Make(dir.file("talvo.ini"), project.services);
        if (HasFatalFailure()) return;
        frame = shell.frame;
        project.engine.SetEngineSeq(Seq());
        MessageBoxClearLog();
    }
    void TearDown() override {
        MessageBoxClearScript();
        shell.DestroyFrame();
        project.doc.reset();
        shell.Release();
        ResourceFrameworkTest::TearDown();
    }
    CSeq* Seq() { return project.doc->GetSeq(); }
    CTempoMap* Map() { return Seq()->GetTempoMap(); }
    // The notice as the sequencer posts it; whether it asked to play (the command it posted).
    bool Notice(WPARAM code) {
        frame->SendMessage(CMainFrame::TimeCodeMessage(), code);
        MSG m;
        bool play = false;
        while (::PeekMessageW(&m, frame->m_hWnd, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
            play = play || LOWORD(m.wParam) == CTransportCommands::kPlayStop;
            ::DispatchMessageW(&m);
        }
        return play;
    }

    talvotest::TempDir dir;
    ThreeTrackProject project;
    MainFrameProgram shell;
    CMainFrame* frame = nullptr;
};

TEST_F(MainFrameNotices, TimeCodeSwitchesTheEnginesProjectAndSetsItsFormat) {
    shell.program->SetSmpteSwitchMode(1);
    const struct {
        LONG format;  // before
        WPARAM code;
        LONG expected;
        bool play;
    } cases[] = {
        {5, 2, 4, true},   // 29.97 non-drop hears code 2: its 29.97 variant
        {4, 3, 5, true},   // and code 3
        {0, 2, 2, true},   // at 24 the code is taken as it is
        {1, 1, 1, true},   // the same format: unchanged
        {1, 6, 1, false},  // no such code: nothing
    };
    for (const auto& c : cases) {
        Seq()->SetPlayState(0);
        Map()->SetSmpteFormat(c.format);
        EXPECT_EQ(c.play, Notice(c.code)) << c.code;
        EXPECT_EQ(c.expected, Map()->GetSmpteFormat()) << c.code;
        EXPECT_EQ(c.play ? 2 : 0, Seq()->GetPlayState()) << c.code;
    }
    // Without a project on the engine nothing happens.
    project.engine.SetEngineSeq(nullptr);
    Seq()->SetPlayState(0);
    EXPECT_FALSE(Notice(2));
    EXPECT_EQ(0, Seq()->GetPlayState());
}

TEST_F(MainFrameNotices, TheSwitchQuestionCancelledOnceKeepsLaterTimeCodeSilent) {
    shell.program->SetSmpteSwitchMode(0);
    Map()->SetSmpteFormat(1);
    MessageBoxScriptAnswer(IDCANCEL);
    EXPECT_FALSE(Notice(3));
    ASSERT_EQ(1u, MessageBoxLog().size());
    EXPECT_EQ(LoadAppText(17076), CString(MessageBoxLog()[0].text.c_str()));
    EXPECT_EQ(0, Seq()->GetPlayState());
    EXPECT_EQ(1, Map()->GetSmpteFormat());
    EXPECT_FALSE(Notice(3));
    EXPECT_EQ(1u, MessageBoxLog().size()) << "not asked again";
    // Already on time code with mode 3: the notice ends there.
    shell.program->SetSmpteSwitchMode(3);
    Seq()->SetPlayState(2);
    EXPECT_FALSE(Notice(3));
    EXPECT_EQ(1, Map()->GetSmpteFormat());
}

TEST_F(MainFrameNotices, ASuspendLetsTheDevicesGoAndAResumeTakesThemBack) {
    EXPECT_EQ(TRUE, frame->SendMessage(WM_POWERBROADCAST, PBT_APMQUERYSUSPEND));
    EXPECT_FALSE(frame->AreDevicesSuspended(CMainFrame::kSuspendAudio | CMainFrame::kSuspendMidi));
    EXPECT_EQ(TRUE, frame->SendMessage(WM_POWERBROADCAST, PBT_APMSUSPEND));
    EXPECT_TRUE(frame->AreDevicesSuspended(CMainFrame::kSuspendAudio));
    EXPECT_TRUE(frame->AreDevicesSuspended(CMainFrame::kSuspendMidi));
    // Every other event is answered without action.
    EXPECT_EQ(TRUE, frame->SendMessage(WM_POWERBROADCAST, 10));
    EXPECT_TRUE(frame->AreDevicesSuspended(CMainFrame::kSuspendMidi));
    EXPECT_EQ(TRUE, frame->SendMessage(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC));
    EXPECT_FALSE(frame->AreDevicesSuspended(CMainFrame::kSuspendAudio | CMainFrame::kSuspendMidi));
    // While the frame is modal the devices stay as they are.
    frame->BeginModalState();
    frame->SendMessage(WM_POWERBROADCAST, PBT_APMSUSPEND);
    EXPECT_FALSE(frame->AreDevicesSuspended(CMainFrame::kSuspendAudio | CMainFrame::kSuspendMidi));
    frame->EndModalState();
    EXPECT_EQ(TRUE, frame->SendMessage(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED));
}

}  // namespace
