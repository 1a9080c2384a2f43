// The arrows beside the dialogs' number fields, pressed through the display's scripted input: a
// buddy window records the scroll requests with the (virtual) time they came at.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "panels/SpinCtrl.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Time.h"
#include "tests/support/VirtualClock.h"

namespace {

struct Step {
    int code;
    DWORD at;
    HWND from;
};

// Filled by the thread that dispatches messages. Driver threads watch g_stepCount instead, and the
// tests read the vector after joining them.
std::vector<Step> g_steps;
std::atomic<int> g_stepCount{0};
std::atomic<int> g_woken{0};
// Called inside the buddy's scroll handler, so a test can change the input while the spin window
// is still handling the press.
void (*g_onStep)() = nullptr;
const UINT kWake = WM_APP + 1;

LRESULT CALLBACK BuddyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_VSCROLL) {
        g_steps.push_back({static_cast<int>(LOWORD(wParam)), GetTickCount(), reinterpret_cast<HWND>(lParam)});
        // Stored after the push with release order, so a thread that sees the new count also sees
        // the work done before it.
        g_stepCount.store(static_cast<int>(g_steps.size()), std::memory_order_release);
        if (g_onStep) g_onStep();
        return 0;
    }
    if (message == kWake) {
        g_woken.fetch_add(1, std::memory_order_acq_rel);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Waits for a condition another thread makes true; gives up (and fails) after ten real seconds
// rather than hanging when the loop never gets there.
template <class F>
bool Await(F condition) {
    // Real time on purpose: a limit measured on the virtual clock would not run out while that
    // clock stands still.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

struct SpinCtrl : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(RegisterSpinClass());
        // A window class stays registered for the life of the process and a second registration of
        // the same name fails, so the fixture registers it once for its tests.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = &BuddyProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = u"SpinCtrlTestBuddy";
            registered = RegisterClassW(&wc) != 0;
        }
        ASSERT_TRUE(registered);
        DisplayResetInput();
        top = CreateWindowExW(0, u"SpinCtrlTestBuddy", u"", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, nullptr,
                              nullptr, nullptr);
        buddy = CreateWindowExW(0, u"SpinCtrlTestBuddy", u"", WS_CHILD | WS_VISIBLE, 10, 10, 40, 25, top, nullptr, nullptr,
                                nullptr);
        // The spin window gets its buddy as a pointer to the handle in the creation parameter, so
        // the buddy has to be created first.
        spin = CreateWindowExW(0, kSpinClassName, u"", WS_CHILD | WS_VISIBLE, 50, 10, 16, 25, top, nullptr, nullptr, &buddy);
        ASSERT_TRUE(top && buddy && spin);
        Pump();
        // Cleared after pumping, so that nothing recorded while the windows were being created
        // counts as a step of the test.
        g_steps.clear();
        g_stepCount = 0;
        g_onStep = nullptr;
    }
    void TearDown() override {
        g_onStep = nullptr;
        // Destroying the top window takes its two children with it.
        DestroyWindow(top);
        Pump();
        DisplayResetInput();
        TalvoClockUseVirtual(false);
    }
    // Returns once the queue is empty, or after 10000 messages if it keeps filling. One dispatch
    // can last long: a press on an arrow stays inside DispatchMessageW until its loop ends.
    static void Pump() {
        MSG msg;
        for (int guard = 0; guard < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++guard) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Takes a point in the spin window's client area and gives the screen position that the
    // scripted input works in.
    POINT Screen(int x, int y) const {
        POINT pt = {x, y};
        ClientToScreen(spin, &pt);
        return pt;
    }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const Step& s : g_steps) codes.push_back(s.code);
        return codes;
    }
    HWND top = nullptr, buddy = nullptr, spin = nullptr;
};

TEST_F(SpinCtrl, ATwentyFivePixelWindowHasTenPixelArrowsAndAFivePixelGrip) {
    RECT client;
    GetClientRect(spin, &client);
    ASSERT_EQ(client.bottom, 25);
    const struct {
        int part, top, bottom;
    } parts[] = {{kSpinUp, 0, 10}, {kSpinGrip, 10, 15}, {kSpinDown, 15, 25}};
    for (const auto& p : parts) {
        RECT r;
        GetSpinPartRect(p.part, 16, 25, &r);
        EXPECT_EQ(r.top, p.top) << p.part;
        EXPECT_EQ(r.bottom, p.bottom) << p.part;
        EXPECT_EQ(r.right, 16);
    }
    const struct {
        int y, part;
    } rows[] = {{0, kSpinUp}, {9, kSpinUp}, {10, kSpinGrip}, {14, kSpinGrip}, {15, kSpinDown}, {24, kSpinDown}, {25, kSpinNone}};
    // The lower bounds are exclusive: row 10 already belongs to the grip, and row 25, just below
    // the window, to no part.
    for (const auto& r : rows) EXPECT_EQ(SpinPartAt(16, 25, 8, r.y), r.part) << r.y;
    EXPECT_EQ(SendMessageW(spin, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
}

TEST_F(SpinCtrl, AHeldUpArrowStepsAtOnceAfterHalfASecondThenEveryFiftyMilliseconds) {
    TalvoClockUseVirtual(true);
    // Set before the press, so the clock stands still until the driver moves it and the step times
    // come out exact.
    TalvoClockSet(1000000);
    const POINT up = Screen(8, 5);
    ASSERT_TRUE(DisplayMouseDown(MouseButton::Left, up.x, up.y));
    std::vector<int> countsBeforeDue;
    bool reached = true;
    // The press keeps this thread inside the spin window's loop, so the clock and the release have
    // to come from another one.
    std::thread driver([&] {
        auto steps = [](int n) { return Await([n] { return g_stepCount.load(std::memory_order_acquire) >= n; }); };
        // Moves the clock, then wakes the loop twice: once the second wake-up is handled the loop
        // has looked at the clock after the first, and the steps it made by then are counted.
        auto idle = [&](DWORD ms) {
            // Read before posting; otherwise a wake-up handled early would be missing from the
            // difference of two.
            const int woken = g_woken.load(std::memory_order_acquire);
            TalvoClockAdvance(ms);
            PostMessageW(buddy, kWake, 0, 0);
            PostMessageW(buddy, kWake, 0, 0);
            if (!Await([woken] { return g_woken.load(std::memory_order_acquire) >= woken + 2; })) return false;
            countsBeforeDue.push_back(g_stepCount.load(std::memory_order_acquire));
            return true;
        };
        // At 499 ms there must still be one step; one more millisecond brings the second at 500.
        // Another 49 must add nothing, and the next millisecond brings the third at 550. Each wait
        // for a step comes before the clock moves on, or that step would be stamped late.
        reached = steps(1) && idle(499);
        if (reached) TalvoClockAdvance(1);
        reached = reached && steps(2) && idle(49);
        if (reached) TalvoClockAdvance(1);
        reached = reached && steps(3);
        if (reached) TalvoClockAdvance(50);
        reached = reached && steps(4);
        // Sent even when a wait has failed, since the loop on the main thread runs until the
        // button comes up.
        DisplayMouseUp(MouseButton::Left, up.x, up.y);
    });
    Pump();  // the press runs the loop until the button comes up
    driver.join();
    EXPECT_TRUE(reached);
    EXPECT_EQ(countsBeforeDue, (std::vector<int>{1, 2}));
    ASSERT_EQ(g_steps.size(), 4u);
    const DWORD start = g_steps[0].at;
    std::vector<DWORD> after;
    for (const Step& s : g_steps) after.push_back(s.at - start);
    EXPECT_EQ(after, (std::vector<DWORD>{0, 500, 550, 600}));
    EXPECT_EQ(Codes(), (std::vector<int>{SB_LINEUP, SB_LINEUP, SB_LINEUP, SB_LINEUP}));
    EXPECT_EQ(g_steps[0].from, spin);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(GetFocus(), buddy);  // the focus goes back to the field
}

TEST_F(SpinCtrl, TheRightButtonPagesAndMovingOffTheArrowEndsTheLoop) {
    // Row 20 lies in the down arrow, which covers rows 15 to 24.
    const POINT down = Screen(8, 20);
    // Released from inside the loop at the first step.
    g_onStep = [] {
        POINT pt;
        GetCursorPos(&pt);
        DisplayMouseUp(MouseButton::Right, pt.x, pt.y);
    };
    ASSERT_TRUE(DisplayMouseDown(MouseButton::Right, down.x, down.y));
    Pump();
    EXPECT_EQ(Codes(), (std::vector<int>{SB_PAGEDOWN}));
    EXPECT_EQ(GetCapture(), nullptr);

    const POINT up = Screen(8, 5);
    g_steps.clear();
    g_onStep = [] {
        POINT pt;
        GetCursorPos(&pt);
        // From x = 8 this lands at 48, well outside the 16-pixel window.
        DisplayMouseMove(pt.x + 40, pt.y);  // off the arrow, the button still down
    };
    ASSERT_TRUE(DisplayMouseDown(MouseButton::Right, up.x, up.y));
    Pump();
    EXPECT_EQ(Codes(), (std::vector<int>{SB_PAGEUP}));
    EXPECT_EQ(GetCapture(), nullptr);
    // The button is still held, so it was the move that ended the loop and not a release.
    EXPECT_TRUE(GetAsyncKeyState(VK_RBUTTON) & 0x8000);
    g_onStep = nullptr;
    // Released where the pointer now is, so that the button does not stay down after the test.
    DisplayMouseUp(MouseButton::Right, up.x + 40, up.y);
    Pump();
}

TEST_F(SpinCtrl, AThreePixelGripDragStepsOnceAndThePointerComesBack) {
    const POINT grip = Screen(8, 12);
    ASSERT_TRUE(DisplayMouseDown(MouseButton::Left, grip.x, grip.y));
    // Queued before pumping, so the move is already waiting when the grip handles the press.
    ASSERT_TRUE(DisplayMouseMove(grip.x, grip.y + 3));
    bool reached = false;
    std::thread driver([&] {
        // Waits for the step and then for the pointer to return to its starting row; releasing
        // earlier could end the drag before either had happened.
        reached = Await([] { return g_stepCount.load(std::memory_order_acquire) >= 1; }) && Await([&] {
                      POINT pt;
                      GetCursorPos(&pt);
                      return pt.y == grip.y;
                  });
        DisplayMouseUp(MouseButton::Left, grip.x, grip.y);
    });
    Pump();
    driver.join();
    ASSERT_TRUE(reached);
    EXPECT_EQ(Codes(), (std::vector<int>{SB_LINEDOWN}));
    POINT pt;
    GetCursorPos(&pt);
    EXPECT_EQ(pt.y, grip.y);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(SpinCtrl, ADisabledBuddyGetsNothing) {
    EnableWindow(buddy, FALSE);
    const POINT up = Screen(8, 5);
    ASSERT_TRUE(DisplayMouseDown(MouseButton::Left, up.x, up.y));
    // The release is queued along with the press, so no driver thread is needed to end a loop.
    ASSERT_TRUE(DisplayMouseUp(MouseButton::Left, up.x, up.y));
    Pump();
    EXPECT_TRUE(g_steps.empty());
    EXPECT_EQ(GetCapture(), nullptr);
}

}  // namespace
