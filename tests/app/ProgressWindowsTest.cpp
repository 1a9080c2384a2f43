// The shared progress windows over real top-level windows of the headless display: the
// percent-done window hands the activation and the focus back to the window the user worked in,
// or to its owner when that one closed meanwhile; the ongoing-process window stands centred over
// its owner, and when it closes every window it disabled is enabled again, the main window
// among them even when the owner is another window.
#include "app/ProgressWindows.h"

#include <gtest/gtest.h>

#include "platform/mfc/WinApp.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

HWND TopWindow(const char16_t* title, int x, int y, int w, int h) {
    HWND made = ::CreateWindowExW(0, u"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, w, h, nullptr, nullptr,
                                  nullptr, nullptr);
    return made;
}

class ProgressWindowsTest : public talvotest::ResourceFrameworkTest {
protected:
    void SetUp() override {
        ResourceFrameworkTest::SetUp();
        mainWindow = TopWindow(u"Main", 0, 0, 800, 600);
        ASSERT_NE(mainWindow, nullptr);
        ASSERT_TRUE(main.Attach(mainWindow));
        app.m_pMainWnd = &main;
    }
    void TearDown() override {
        app.m_pMainWnd = nullptr;
        main.Detach();
        ::DestroyWindow(mainWindow);
        ResourceFrameworkTest::TearDown();
    }
    CWinApp app{u"ProgressWindowsApp"};
    CWnd main;
    HWND mainWindow = nullptr;
};

TEST_F(ProgressWindowsTest, ClosingWhatIsNotOpenDoesNothing) {
    EXPECT_TRUE(ShowPercentDone(nullptr, 0, FALSE, u"Export", u"Writing", TRUE));
    EXPECT_FALSE(IsPercentDoneShown());
    EXPECT_EQ(ShowOngoingProcess(nullptr, 0, u"Done", 0), 0);
    EXPECT_FALSE(IsOngoingProcessShown());
}

TEST_F(ProgressWindowsTest, TheActivationAndFocusGoBackOrToTheOwnerWhenTheirWindowClosed) {
    HWND owner = TopWindow(u"Owner", 100, 100, 300, 200);
    CWnd ownerWnd;
    ASSERT_TRUE(ownerWnd.Attach(owner));
    for (const bool closeWorker : {false, true}) {
        SCOPED_TRACE(closeWorker ? "the worked-in window closed" : "the worked-in window stays");
        HWND worker = TopWindow(u"Worker", 420, 100, 200, 200);
        ::SetActiveWindow(worker);
        ::SetFocus(worker);
        ASSERT_EQ(::GetActiveWindow(), worker);
        EXPECT_TRUE(ShowPercentDone(&ownerWnd, 10, TRUE, u"Export", u"Writing", TRUE));
        EXPECT_TRUE(IsPercentDoneShown());
        EXPECT_TRUE(ShowPercentDone(&ownerWnd, 60, TRUE, u"Export", u"Writing", TRUE)) << "the same window, updated";
        // The progress window took the activation meanwhile.
        EXPECT_NE(::GetActiveWindow(), worker);
        if (closeWorker) ::DestroyWindow(worker);
        EXPECT_TRUE(ShowPercentDone(&ownerWnd, 0, FALSE, u"Export", u"Writing", TRUE));
        EXPECT_FALSE(IsPercentDoneShown());
        const HWND back = closeWorker ? owner : worker;
        EXPECT_EQ(::GetActiveWindow(), back);
        EXPECT_EQ(::GetFocus(), back);
        if (!closeWorker) ::DestroyWindow(worker);
    }
    ownerWnd.Detach();
    ::DestroyWindow(owner);
}

TEST_F(ProgressWindowsTest, TheOngoingProcessWindowIsCentredAndLeavesTheMainWindowEnabled) {
    HWND owner = TopWindow(u"Owner", 100, 80, 500, 400);
    CWnd ownerWnd;
    ASSERT_TRUE(ownerWnd.Attach(owner));
    // Ended by its final text, and by the user's Cancel.
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "finished");
        ASSERT_TRUE(::IsWindowEnabled(mainWindow));
        EXPECT_EQ(ShowOngoingProcess(&ownerWnd, 18314, u"Working", 0), 0);
        ASSERT_TRUE(IsOngoingProcessShown());
        HWND window = ::FindWindowW(nullptr, u"Create Envelope");
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(::IsWindowEnabled(mainWindow)) << "the main window is disabled while the window lives";
        RECT box{}, over{};
        ::GetWindowRect(window, &box);
        ::GetWindowRect(owner, &over);
        EXPECT_EQ(box.left, over.left + ((over.right - over.left) - (box.right - box.left)) / 2);
        EXPECT_EQ(box.top, over.top + ((over.bottom - over.top) - (box.bottom - box.top)) / 2);
        int result = -1;
        if (cancel) {
            ::SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
            result = ShowOngoingProcess(&ownerWnd, 18314, u"Working", 0);
            EXPECT_EQ(result, 2);
        } else {
            result = ShowOngoingProcess(nullptr, 0, u"Done", 0);
            EXPECT_EQ(result, 0);
        }
        EXPECT_FALSE(IsOngoingProcessShown());
        EXPECT_FALSE(::IsWindow(window));
        EXPECT_TRUE(::IsWindowEnabled(mainWindow)) << "the main window was left disabled";
        EXPECT_TRUE(::IsWindowEnabled(owner));
    }
    ownerWnd.Detach();
    ::DestroyWindow(owner);
}

}  // namespace
