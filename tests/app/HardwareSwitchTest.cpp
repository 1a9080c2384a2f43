// The hardware follows the active project: on the virtual clock, a project made active takes the
// engine 3000 ms after the half-second check saw it; Ctrl, a capture or a modal state put the
// switch off in steps of a second; switching back within the wait never rebinds; a closing pending
// project leaves the hardware where it is.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/AppText.h"
#include "app/FenwirthApp.h"
#include "app/HardwareSwitch.h"
#include "app/MainFrame.h"
#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "platform/mfc/MdiFrame.h"
#include "platform/mfc/View.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/win/Text.h"
#include "tests/app/MainFrameProgram.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"

namespace {

constexpr LONG kHintHardwareBound = 13;

class HintCountingView : public CView {
    DECLARE_DYNCREATE(HintCountingView)
public:
    void OnDraw(CDC*) override {}
    void OnUpdate(CView*, LPARAM hint, CObject*) override {
        if (hint == kHintHardwareBound) ++bound;
    }
    int bound = 0;
};
IMPLEMENT_DYNCREATE(HintCountingView, CView)

class HardwareSwitchTest : public talvotest::ResourceFrameworkTest {
protected:
    void SetUp() override {
        ResourceFrameworkTest::SetUp();
        TalvoClockUseVirtual(true);
        TalvoClockSet(200000);
        shell.Make(dir.file("talvo.ini"));
        if (HasFatalFailure()) return;
        frame = shell.frame;
        services.engineObjects = &engine;
        services.trackLink = &link;
        for (int i = 0; i < 2; ++i) {
            docs[i] = std::make_unique<CFenwirthMFCDoc>(services);
            docs[i]->m_bAutoDelete = FALSE;
            ASSERT_TRUE(docs[i]->InitEmptyProject());
            docs[i]->SetTitle(i ? u"B" : u"A");
            CCreateContext ctx;
            ctx.m_pNewViewClass = RUNTIME_CLASS(HintCountingView);
            ctx.m_pCurrentDoc = docs[i].get();
            children[i] = new CMDIChildWnd;
            ASSERT_TRUE(children[i]->Create(nullptr, i ? u"B" : u"A", WS_CHILD | WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                            RECT{0, 0, 400, 300}, frame, &ctx));
            children[i]->InitialUpdateFrame(docs[i].get(), TRUE);
            talvotest::pumpMessages();
        }
        // A opened last binds at once, as opening does.
        Activate(0);
        Switch().SetActiveEngineDocument(docs[0].get());
        ASSERT_EQ(Seq(0), engine.GetEngineSeq());
        ASSERT_EQ(docs[0].get(), Switch().BoundDocument());
    }
    void TearDown() override {
        shell.DestroyFrame();
        for (auto& d : docs) d.reset();
        shell.Release();
        TalvoClockUseVirtual(false);
        ResourceFrameworkTest::TearDown();
    }
    CHardwareSwitch& Switch() { return *shell.program->HardwareSwitch(); }
    CSeq* Seq(int i) { return docs[i]->GetSeq(); }
    void Activate(int i) {
        frame->MDIActivate(children[i]);
        talvotest::pumpMessages();
        ASSERT_EQ(docs[i].get(), frame->GetActiveProjectDoc());
    }
    // The clock moves in steps of 100 ms, the timers of each step handled before the next.
    void Advance(ULONGLONG ms) {
        for (ULONGLONG done = 0; done < ms; done += 100) {
            TalvoClockAdvance(100);
            talvotest::pumpMessages();
        }
    }
    int Bound(int i) { return static_cast<HintCountingView*>(children[i]->GetActiveView())->bound; }

    talvotest::TempDir dir;
    MainFrameProgram shell;
    CProjectEngineObjects engine;
    CProjectTrackLink link;
    ProjectServices services;
    CMainFrame* frame = nullptr;
    std::unique_ptr<CFenwirthMFCDoc> docs[2];
    CMDIChildWnd* children[2] = {};
};

TEST_F(HardwareSwitchTest, TheActiveProjectTakesTheHardwareThreeSecondsAfterTheCheckSawIt) {
    const int boundBefore = Bound(1);
    Activate(1);
    // The half-second check takes B as the pending project.
    Advance(500);
    EXPECT_EQ(docs[1].get(), Switch().PendingDocument());
    Advance(2900);
    EXPECT_EQ(Seq(0), engine.GetEngineSeq());
    EXPECT_EQ(boundBefore, Bound(1));
    Advance(100);
    EXPECT_EQ(Seq(1), engine.GetEngineSeq());
    EXPECT_EQ(docs[1].get(), Switch().BoundDocument());
    EXPECT_EQ(nullptr, Switch().PendingDocument());
    EXPECT_EQ(boundBefore + 1, Bound(1));
    // The prompt is back once the steps ran.
    EXPECT_EQ(frame->GetStatusText(), LoadAppText(16386));
    // Bound and active: later checks change nothing.
    Advance(5000);
    EXPECT_EQ(boundBefore + 1, Bound(1));
}

TEST_F(HardwareSwitchTest, SwitchingBackWithinTheWaitNeverRebinds) {
    const int boundA = Bound(0), boundB = Bound(1);
    Activate(1);
    Advance(1500);
    EXPECT_EQ(docs[1].get(), Switch().PendingDocument());
    Activate(0);
    Advance(500);
    EXPECT_EQ(nullptr, Switch().PendingDocument());
    Advance(6000);
    EXPECT_EQ(Seq(0), engine.GetEngineSeq());
    EXPECT_EQ(boundA, Bound(0));
    EXPECT_EQ(boundB, Bound(1));
    // Binding the bound project whose project the engine has does nothing either.
    Switch().SetActiveEngineDocument(docs[0].get());
    EXPECT_EQ(boundA, Bound(0));
}

TEST_F(HardwareSwitchTest, CtrlACaptureOrAModalStatePutTheSwitchOffInStepsOfASecond) {
    const struct {
        const char* what;
        std::function<void(CMainFrame*)> hold, release;
    } blockers[] = {
        {"Ctrl", [](CMainFrame*) { DisplayKeyDown(VK_CONTROL); }, [](CMainFrame*) { DisplayKeyUp(VK_CONTROL); }},
        {"capture", [](CMainFrame* f) { ::SetCapture(f->m_hWnd); }, [](CMainFrame*) { ::ReleaseCapture(); }},
        {"modal", [](CMainFrame* f) { ::EnableWindow(f->m_hWnd, FALSE); }, [](CMainFrame* f) { ::EnableWindow(f->m_hWnd, TRUE); }},
    };
    int target = 1;
    for (const auto& b : blockers) {
        SCOPED_TRACE(b.what);
        Activate(target);
        b.hold(frame);
        talvotest::pumpMessages();
        // Seen at 500, due at 3500: held, it tries again at 4500, 5500...
        Advance(500 + 3000 + 1000);
        EXPECT_EQ(Seq(1 - target), engine.GetEngineSeq());
        Advance(300);
        b.release(frame);
        talvotest::pumpMessages();
        // The next retry after the release binds.
        Advance(600);
        EXPECT_EQ(Seq(1 - target), engine.GetEngineSeq());
        Advance(100);
        EXPECT_EQ(Seq(target), engine.GetEngineSeq());
        target = 1 - target;
    }
}

TEST_F(HardwareSwitchTest, APendingProjectThatClosesLeavesTheHardwareWhereItIs) {
    Activate(1);
    Advance(500);
    ASSERT_EQ(docs[1].get(), Switch().PendingDocument());
    // The document goes as its window does.
    children[1]->DestroyWindow();
    talvotest::pumpMessages();
    EXPECT_FALSE(Switch().OnDocumentClosing(docs[1].get()));
    EXPECT_EQ(nullptr, Switch().PendingDocument());
    docs[1].reset();
    Advance(5000);
    EXPECT_EQ(Seq(0), engine.GetEngineSeq());
    EXPECT_EQ(docs[0].get(), Switch().BoundDocument());
    // The bound one closing clears the binding; its SoundFont project is let go.
    EXPECT_TRUE(Switch().OnDocumentClosing(docs[0].get()));
    EXPECT_EQ(nullptr, Switch().BoundDocument());
}

}  // namespace
