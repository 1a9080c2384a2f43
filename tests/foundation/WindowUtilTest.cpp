/*
 * Tests the window helpers against a real popup window that is created afresh for each test and
 * destroyed after it. Input state is reset and the message queue emptied on both sides of a test,
 * so that the queued mouse moves a test counts are its own. One window procedure only forwards
 * messages, the other also records them in a global list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "foundation/WindowUtil.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"

namespace {

std::vector<UINT> g_seen;

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back(message);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class WindowUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The static runs the registration once per process, since registering the same class name
        // again would fail.
        static bool registered = [] {
            WNDCLASSEXW wc = {};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = PlainProc;
            wc.lpszClassName = u"Talvo.Test.WindowUtil";
            return RegisterClassExW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        DisplayResetInput();
        m_window = CreateWindowExW(0, u"Talvo.Test.WindowUtil", u"", WS_POPUP | WS_VISIBLE, 100, 50, 400, 300,
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        Drain();
    }
    void TearDown() override {
        DisplayResetInput();
        DestroyWindow(m_window);
        Drain();
    }
    void Drain() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // Takes only this window's mouse moves off the queue and leaves other messages there, so a
    // second call returns just what was posted since.
    std::vector<MSG> QueuedMoves() {
        std::vector<MSG> moves;
        MSG msg;
        while (PeekMessageW(&msg, m_window, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) moves.push_back(msg);
        return moves;
    }

    HWND m_window = nullptr;
};

}  // namespace

TEST_F(WindowUtilTest, CentredInTheWorkAreaKeepingItsSize) {
    RECT work = {}, expected = {};
    GetWorkAreaRect(&work);
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &expected, 0));
    EXPECT_TRUE(EqualRect(&work, &expected));

    CenterWindowInWorkArea(m_window, TRUE);
    RECT rc;
    GetWindowRect(m_window, &rc);
    // With a work area from 0 to 1920, for example, left is (1920 - 400) / 2 = 760.
    EXPECT_EQ(rc.left, work.left + (work.right - work.left - 400) / 2);
    EXPECT_EQ(rc.top, work.top + (work.bottom - work.top - 300) / 2);
    EXPECT_EQ(rc.right - rc.left, 400);
    EXPECT_EQ(rc.bottom - rc.top, 300);
    GetWorkAreaRect(nullptr);
}

TEST_F(WindowUtilTest, SubclassingReturnsThePreviousProcedure) {
    EXPECT_EQ(SubclassWindowProc(m_window, RecordingProc), &PlainProc);
    g_seen.clear();
    SendMessageW(m_window, WM_USER + 7, 0, 0);
    // SendMessageW calls the procedure directly, so the list holds exactly this message without a
    // message loop running.
    EXPECT_EQ(g_seen, std::vector<UINT>{WM_USER + 7});
    EXPECT_EQ(SubclassWindowProc(m_window, PlainProc), &RecordingProc);
    SendMessageW(m_window, WM_USER + 8, 0, 0);
    // The count stays at 1 because the second message went to PlainProc, which records nothing.
    EXPECT_EQ(g_seen.size(), 1u);
}

TEST_F(WindowUtilTest, DragWaitEndsAtOnceWhenTheButtonIsUp) {
    WaitForDragDelay(m_window, m_window, 5000);  // returns without waiting the delay out
    EXPECT_TRUE(QueuedMoves().empty());
}

TEST_F(WindowUtilTest, DragWaitWithTheButtonHeldPostsOneMoveAtTheCursor) {
    ASSERT_TRUE(DisplayMouseDown(MouseButton::Left, 130, 90));
    Drain();  // takes the press, so the message time is the press's
    // The high bit means the key is down now; without it the wait below would test the wrong case.
    ASSERT_TRUE(GetAsyncKeyState(VK_LBUTTON) & 0x8000);
    WaitForDragDelay(m_window, nullptr, 20);
    std::vector<MSG> moves = QueuedMoves();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
    POINT pt = {130, 90};
    // The popup has no border and stands at (100, 50), so screen point (130, 90) becomes (30, 40)
    // in the client area.
    ScreenToClient(m_window, &pt);
    EXPECT_EQ(moves[0].lParam, MAKELPARAM(pt.x, pt.y));

    // A move already waiting is enough.
    PostMessageW(m_window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1, 2));
    WaitForDragDelay(m_window, nullptr, 0);
    // Two moves here would mean the wait posted its own behind the one already queued.
    EXPECT_EQ(QueuedMoves().size(), 1u);
    DisplayMouseUp(MouseButton::Left, 130, 90);
}
