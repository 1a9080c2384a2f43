// The now toolbar over the active project, on the test clock: stopped, its measure:beat:tick
// field and its slider look at the now time at most every 100 ms and its SMPTE field every 80 ms,
// the slider spans measure 1 to one past the song's last and never goes beyond; an idle pass with
// nothing changed writes nothing; the slider's scroll codes move the now time.
#include <gtest/gtest.h>

#include <string>

#include "app/FenwirthApp.h"
#include "app/MainFrame.h"
#include "app/MainFrameBars.h"
#include "app/TimeFieldsToolBars.h"
#include "app/documents/FenwirthDoc.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/XTime.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/View.h"
#include "platform/user/CommCtrl.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "tests/app/MainFrameProgram.h"
#include "tests/app/ThreeTrackProject.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"

namespace {

class NowBarTestView : public CView {
    DECLARE_DYNCREATE(NowBarTestView)
public:
    void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(NowBarTestView, CView)

class NowToolBar : public talvotest::ResourceFrameworkTest {
protected:
    void SetUp() override {
        ResourceFrameworkTest::SetUp();
        TalvoClockUseVirtual(true);
        TalvoClockSet(100000);
        shell.Make(dir.file("talvo.ini"));
        if (HasFatalFailure()) return;
        frame = shell.frame;
        project.Make();
        if (HasFatalFailure()) return;
        doc = project.doc.get();
        CCreateContext ctx;
        ctx.m_pNewViewClass = RUNTIME_CLASS(NowBarTestView);
        ctx.m_pCurrentDoc = doc;
        auto* child = new CMDIChildWnd;
        ASSERT_TRUE(child->Create(nullptr, u"Project", WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW, RECT{0, 0, 400, 300}, frame, &ctx));
        child->InitialUpdateFrame(doc, TRUE);
        talvotest::pumpMessages();
        ASSERT_EQ(doc, frame->GetActiveProjectDoc());
        for (const MainBarRow& row : kMainBars)
            if (row.resource == CToolBarNow::kToolbarResource) {
                bar = dynamic_cast<CToolBarNow*>(frame->GetFlatBarByTitle(row.title));
                if (bar && !bar->IsWindowVisible()) frame->SendMessage(WM_COMMAND, row.toggle);
            }
        ASSERT_NE(nullptr, bar);
        talvotest::pumpMessages();
        ASSERT_TRUE(bar->IsWindowVisible());
    }
    void TearDown() override {
        shell.DestroyFrame();
        project.doc.reset();
        shell.Release();
        TalvoClockUseVirtual(false);
        ResourceFrameworkTest::TearDown();
    }
    void Idle() { bar->OnUpdateCmdUI(frame, FALSE); }
    LONG Ticks(LONG measure, LONG beat = 1) {
        LONG ticks = 0;
        doc->GetSeq()->GetMeterMap()->MbtToTicks(&ticks, measure, beat, 0);
        return ticks;
    }
    void MoveNow(LONG measure) {
        CSeq* seq = doc->GetSeq();
        const LONG ticks = Ticks(measure);
        doc->SetNowTime(CXTime(seq->GetTimeServer(), LONGLONG(ticks) << 16));
    }
    std::string Mbt() { return Utf16ToUtf8(bar->GetFieldText(CToolBarNow::kNowMbt).GetString()); }
    std::string Smpte() { return Utf16ToUtf8(bar->GetFieldText(CToolBarNow::kNowSmpte).GetString()); }

    talvotest::TempDir dir;
    MainFrameProgram shell;
    CMainFrame* frame = nullptr;
    ThreeTrackProject project;
    CFenwirthMFCDoc* doc = nullptr;
    CToolBarNow* bar = nullptr;
};

TEST_F(NowToolBar, StoppedItLooksAtTheNowTimeOnlySoOften) {
    Idle();
    EXPECT_EQ("1:01:000", Mbt());
    EXPECT_EQ("00:00:00:00", Smpte());
    // An empty song ends in measure 1, counted as 2: the slider runs to one past it.
    EXPECT_EQ(3, bar->SliderMax());
    EXPECT_EQ(1, bar->SliderPos());
    const long settled = bar->Writes();
    for (int pass = 0; pass < 100; ++pass) Idle();
    EXPECT_EQ(settled, bar->Writes()) << "nothing changed, yet the bar wrote";

    // The now time moves to measure 2 (4/4 at 100 a minute: 2.4 seconds, 12 frames past 2 at 30 a second), then the clock on by steps; each
    // row: the milliseconds since the last look of all three, and what the bar shows then.
    TalvoClockAdvance(200);
    Idle();
    MoveNow(2);
    const struct {
        ULONGLONG at;
        const char* mbt;
        const char* smpte;
        int slider;
    } steps[] = {
        {0, "1:01:000", "00:00:00:00", 1},
        {79, "1:01:000", "00:00:00:00", 1},
        {80, "1:01:000", "00:00:02:12", 1},  // the SMPTE field first
        {99, "1:01:000", "00:00:02:12", 1},
        {100, "2:01:000", "00:00:02:12", 2},  // then measure:beat:tick and the slider
    };
    ULONGLONG clock = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at);
        TalvoClockAdvance(s.at - clock);
        clock = s.at;
        for (int pass = 0; pass < 3; ++pass) Idle();
        EXPECT_EQ(s.mbt, Mbt());
        EXPECT_EQ(s.smpte, Smpte());
        EXPECT_EQ(s.slider, bar->SliderPos());
    }

    // Beyond the song's end the thumb stays one past its last measure.
    MoveNow(7);
    TalvoClockAdvance(100);
    Idle();
    EXPECT_EQ("7:01:000", Mbt());
    EXPECT_EQ(3, bar->SliderPos());
}

TEST_F(NowToolBar, TheSlidersCodesMoveTheNowTime) {
    Idle();
    HWND slider = ::GetDlgItem(bar->m_hWnd, int(CToolBarNow::kSlider));
    ASSERT_NE(nullptr, slider);
    const auto scroll = [&](int code, int pos = 0) {
        bar->SendMessage(WM_HSCROLL, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(slider));
        LONG ticks = -1;
        doc->GetSeq()->GetNowTicks(&ticks);
        return ticks;
    };
    const struct {
        int code, pos;
        LONG measure, beat;
    } rows[] = {
        {TB_THUMBTRACK, 3, 3, 1},
        {TB_LINEDOWN, 0, 3, 2},
        {TB_LINEUP, 0, 3, 1},
        {TB_PAGEDOWN, 0, 4, 1},
        {TB_THUMBPOSITION, 1, 4, 1},  // the thumb let go moves nothing
        {TB_ENDTRACK, 0, 4, 1},
        {TB_PAGEUP, 0, 3, 1},
        {TB_TOP, 0, 1, 1},
    };
    for (const auto& r : rows) EXPECT_EQ(Ticks(r.measure, r.beat), scroll(r.code, r.pos)) << r.code;
}

}  // namespace
