// The program's progress display for the engine's reports: a report opens the dialog with its
// text, moves the bar and closes at its end; Cancel declines the rest of the report; a report
// from another thread reaches the dialog only through the UI thread's messages.
#include "app/AudProgressAdvise.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/engine/EngineError.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Text.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/framework/dialogs/PercentDoneDlg.h"

namespace {

// Plays the engine's part against a CSingleAudAdvise: EngineMessageInit names the sink and the
// text, each EngineMessageAsk reports a position and returns whether to go on, and
// EngineMessageShow ends the report. What the sink did is read back through Display, LastPercent
// and LastText. The fixture supplies a real owner window and a bounded message pump. Two tests
// stay on one thread; the last shares the sink with a worker and orders the two threads by an
// atomic stage counter.
struct OwnerFrame : CFrameWnd {
    // The frame is a member of the fixture, so the stock cleanup, which deletes the frame object,
    // must not run.
    void PostNcDestroy() override {}
};

class AudProgressAdviseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(owner.Create(nullptr, u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT{0, 0, 600, 400}));
    }
    void TearDown() override {
        // TearDown also runs when the Create in SetUp failed, and then there is no window to
        // destroy.
        if (owner.m_hWnd) owner.DestroyWindow();
    }
    // Pumps the thread's messages until done holds (bounded).
    static bool PumpUntil(const std::function<bool()>& done) {
        // The limit turns a message that never comes into a failed test instead of a hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            uitest::Pump();
            std::this_thread::yield();
        }
        return true;
    }
    static std::string Title(CPercentDoneDlg* d) {
        WCHAR text[128] = {};
        ::GetWindowTextW(d->m_hWnd, text, 128);
        return Utf16ToUtf8(text);
    }

    // Declared before owner, so it is constructed first and outlives the frame.
    uitest::ResourceLibrary resources;
    OwnerFrame owner;
};

TEST_F(AudProgressAdviseTest, AReportOpensTheDialogMovesItsBarAndItsEndClosesIt) {
    CSingleAudAdvise advise(&owner);
    EngineMessage message;
    EngineMessageInit(message, &advise, u"Placing clips", 0);
    // Init alone opens nothing; the first question does.
    EXPECT_EQ(advise.Display(), nullptr);
    ASSERT_TRUE(EngineMessageAsk(message, 0, 4));
    CPercentDoneDlg* dialog = advise.Display();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(::IsWindowVisible(dialog->m_hWnd));
    EXPECT_EQ(Title(dialog), "Placing clips") << "without a caption the text names the dialog";
    const struct {
        LONG position;
        // Percent is position * 100 / 4, so 3 of 4 gives 75.
        int percent;
    } steps[] = {{1, 25}, {3, 75}, {4, 100}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.position);
        ASSERT_TRUE(EngineMessageAsk(message, s.position, 4));
        EXPECT_EQ(advise.Display(), dialog) << "one dialog for the whole report";
        EXPECT_EQ(advise.LastPercent(), s.percent);
    }
    EXPECT_EQ(Utf16ToUtf8(advise.LastText().GetString()), "Placing clips 100%");
    // The handle is kept because the dialog pointer may not be used once the report has ended.
    const HWND shown = dialog->m_hWnd;
    EngineMessageShow(message);
    EXPECT_EQ(advise.Display(), nullptr);
    EXPECT_FALSE(::IsWindow(shown));

    // A caption names the next report's dialog.
    EngineMessageInit(message, &advise, u"Rendering", 0);
    // Set between Init and the first question, so the caption is there when the dialog opens.
    EngineMessageSetCaption(message, u"Bounce");
    ASSERT_TRUE(EngineMessageAsk(message, 0, 2));
    ASSERT_NE(advise.Display(), nullptr);
    EXPECT_EQ(Title(advise.Display()), "Bounce");
    EngineMessageShow(message);
}

TEST_F(AudProgressAdviseTest, CancelDeclinesTheRestOfTheReportAndTheNextReportGoesOn) {
    CSingleAudAdvise advise(&owner);
    EngineMessage message;
    EngineMessageInit(message, &advise, u"Decoding", 1);
    ASSERT_TRUE(EngineMessageAsk(message, 1, 10));
    ASSERT_NE(advise.Display(), nullptr);
    ::SendMessageW(advise.Display()->m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    // SendMessageW returned only after the dialog had handled the click, so no pumping is needed
    // before this question.
    EXPECT_FALSE(EngineMessageAsk(message, 2, 10));
    // Asked directly again, the sink still says stop until the report ends.
    EXPECT_FALSE(advise.OnProgress(3, 10, u"Decoding", nullptr, 1));
    EngineMessageShow(message);
    EXPECT_EQ(advise.Display(), nullptr);
    // Same sink, text and last argument as before: only the end of the first report separates the
    // two.
    EngineMessageInit(message, &advise, u"Decoding", 1);
    EXPECT_TRUE(EngineMessageAsk(message, 1, 10)) << "a cancel belongs to its own report";
    EngineMessageShow(message);
}

TEST_F(AudProgressAdviseTest, AnotherThreadsReportIsShownByTheUiThreadAndHearsItsCancel) {
    CSingleAudAdvise advise(&owner);
    std::atomic<int> stage{0};
    // Starts true, so the final check passes only if the worker's second question really returned
    // false.
    std::atomic<bool> answered{true};
    // Stage 1 means the first question has returned, 2 that Cancel was clicked, 3 that the report
    // has ended.
    std::thread worker([&] {
        EngineMessage message;
        EngineMessageInit(message, &advise, u"Freezing", 0);
        EngineMessageAsk(message, 1, 4);
        // The worker goes on at once: nothing waits for the UI thread.
        stage = 1;
        while (stage.load() != 2) std::this_thread::yield();
        answered = EngineMessageAsk(message, 2, 4);
        EngineMessageShow(message);
        stage = 3;
    });
    while (stage.load() != 1) std::this_thread::yield();
    // This thread has not pumped since the worker started, so the report can still only be waiting
    // in its queue.
    EXPECT_EQ(advise.Display(), nullptr) << "the worker made no window";
    ASSERT_TRUE(PumpUntil([&] { return advise.Display() != nullptr; }));
    EXPECT_EQ(advise.LastPercent(), 25);
    EXPECT_EQ(Title(advise.Display()), "Freezing");
    ::SendMessageW(advise.Display()->m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    // The cancel reaches the worker's next question.
    stage = 2;
    while (stage.load() != 3) std::this_thread::yield();
    worker.join();
    EXPECT_FALSE(answered.load());
    // The worker has already finished here; the dialog stays until this thread pumps the closing
    // message.
    ASSERT_TRUE(PumpUntil([&] { return advise.Display() == nullptr; })) << "the worker's end closes the dialog";
}

}  // namespace
