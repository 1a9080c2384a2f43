// The guard of plug-in windows: while a page host counts plug-in windows as being made, each
// window the thread makes has its procedure wrapped so that an exception thrown in it ends that
// message only; other windows are left as they are, and a wrapped window leaves with its own
// procedure. The thread hook is shared by its holders and goes with the last.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/views/plugins/UnicodeAnsiWndProcHook.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Window.h"
#include "tests/platform/mfc/FrameworkFixture.h"

namespace {

constexpr UINT kThrow = 0x8000 + 7, kAnswer = 0x8000 + 8;
constexpr char16_t kClass[] = u"TalvoThrowingPlugInWindow";

LRESULT CALLBACK ThrowingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kThrow) throw std::runtime_error("a plug-in's fault");
    if (message == kAnswer) return 42;
    return DefWindowProcW(window, message, wParam, lParam);
}

class UnicodeAnsiWndProcHookTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = ThrowingProc;
            wc.lpszClassName = kClass;
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
    }
    static HWND Make() {
        return CreateWindowExW(0, kClass, u"page", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    }
};

TEST_F(UnicodeAnsiWndProcHookTest, WindowsMadeWhilePlugInWindowsCountAreGuardedAndLeaveUnwrapped) {
    CUnicodeAnsiWndProcHook first, second;
    first.HoldThreadHook();
    second.HoldThreadHook();
    // One holder gone, the hook stays for the other.
    first.ReleaseThreadHook();

    HWND plain = Make();
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(CUnicodeAnsiWndProcHook::IsHooked(plain)) << "made with the count at 0";

    CUnicodeAnsiWndProcHook::BeginPlugInWindows();
    HWND guarded = Make();
    CUnicodeAnsiWndProcHook::EndPlugInWindows();
    ASSERT_NE(guarded, nullptr);
    EXPECT_TRUE(CUnicodeAnsiWndProcHook::IsHooked(guarded));
    EXPECT_EQ(SendMessageW(guarded, kAnswer, 0, 0), 42) << "its own procedure still answers";

    const long caught = CUnicodeAnsiWndProcHook::CaughtExceptions();
    EXPECT_EQ(SendMessageW(guarded, kThrow, 0, 0), 0);
    EXPECT_EQ(CUnicodeAnsiWndProcHook::CaughtExceptions(), caught + 1);
    EXPECT_TRUE(IsWindow(guarded)) << "the window lives on";
    EXPECT_EQ(SendMessageW(guarded, kAnswer, 0, 0), 42);

    // Unhooked by hand it has its procedure back; hooked again by hand it is guarded again.
    EXPECT_TRUE(CUnicodeAnsiWndProcHook::UnhookWindow(guarded));
    EXPECT_FALSE(CUnicodeAnsiWndProcHook::IsHooked(guarded));
    EXPECT_EQ(GetWindowLongPtrW(guarded, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&ThrowingProc));
    EXPECT_TRUE(CUnicodeAnsiWndProcHook::HookWindow(guarded));
    EXPECT_FALSE(CUnicodeAnsiWndProcHook::HookWindow(guarded)) << "once is enough";
    EXPECT_TRUE(DestroyWindow(guarded));
    EXPECT_TRUE(DestroyWindow(plain));

    // Without holders nothing watches the windows made, whatever the count.
    second.ReleaseThreadHook();
    CUnicodeAnsiWndProcHook::BeginPlugInWindows();
    HWND unwatched = Make();
    CUnicodeAnsiWndProcHook::EndPlugInWindows();
    EXPECT_FALSE(CUnicodeAnsiWndProcHook::IsHooked(unwatched));
    DestroyWindow(unwatched);
    EXPECT_EQ(CUnicodeAnsiWndProcHook::PlugInWindowsCount(), 0);
}

// Framework windows made while the count is up (the program's own page for an effect without
// pages) are not wrapped over the framework's procedure: so wrapped, their default handling went
// round in a circle until the stack ran out.
TEST_F(UnicodeAnsiWndProcHookTest, FrameworkWindowsAreLeftUnwrappedAndKeepTheirDefaultHandling) {
    CUnicodeAnsiWndProcHook holder;
    holder.HoldThreadHook();
    CWnd framework, overClass;
    CUnicodeAnsiWndProcHook::BeginPlugInWindows();
    const BOOL made = framework.CreateEx(0, nullptr, u"page", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr);
    const BOOL madeOver = overClass.CreateEx(0, kClass, u"page", WS_OVERLAPPED, 0, 0, 50, 50, nullptr, nullptr);
    CUnicodeAnsiWndProcHook::EndPlugInWindows();
    ASSERT_TRUE(made && madeOver);
    EXPECT_FALSE(CUnicodeAnsiWndProcHook::IsHooked(framework.m_hWnd));
    // Default handling, through the framework to the window's procedure: the text it was made with.
    EXPECT_EQ(SendMessageW(framework.m_hWnd, WM_GETTEXTLENGTH, 0, 0), 4);
    // Over a class of its own it may be wrapped under the framework (the hooks' order decides),
    // never over it: its own procedure and its default handling both still answer.
    EXPECT_EQ(SendMessageW(overClass.m_hWnd, kAnswer, 0, 0), 42);
    EXPECT_EQ(SendMessageW(overClass.m_hWnd, WM_GETTEXTLENGTH, 0, 0), 4);
    framework.DestroyWindow();
    overClass.DestroyWindow();
    holder.ReleaseThreadHook();
}

}  // namespace
