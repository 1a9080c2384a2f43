// Hooks in front of a framework window and of a plain control: order, chaining, unhooking in any
// order and leaving with the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/SubclassWnd.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/WindowMessages.h"

namespace {

constexpr UINT kSubclassProbe = WM_USER + 77;

// Answers the probe with ten times wParam and hooks add 1 each, so the result alone tells how many
// hooks a message went through. Only the probe is logged, which keeps creation and destruction
// messages out of the expected lists.
class SubclassTestWnd : public CWnd {
public:
    std::vector<std::string>* log = nullptr;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kSubclassProbe) {
            log->push_back("window");
            return LRESULT(wParam) * 10;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class SubclassTestHook : public CJSubclassWnd {
public:
    SubclassTestHook(std::string name, std::vector<std::string>* log, bool swallow = false)
        : name(std::move(name)), log(log), swallow(swallow) {}
    std::string name;
    std::vector<std::string>* log;
    bool swallow;
    int ncDestroys = 0;

protected:
    // Default() hands the current message to the next in the chain and returns its result.
    // Everything but the probe takes that way, so the hooked window goes on working normally.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NCDESTROY) ++ncDestroys;
        if (message != kSubclassProbe) return Default();
        log->push_back(name);
        if (swallow) return 7;
        return Default() + 1;
    }
};

TEST(SubclassWnd, HooksRunNewestFirstThenTheWindowAndLeaveInAnyOrder) {
    std::vector<std::string> log;
    SubclassTestWnd wnd;
    wnd.log = &log;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"Hooked", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr));
    // Noted before the first hook goes in, to check later that the last one to leave puts it back.
    const LONG_PTR ownProc = GetWindowLongPtrW(wnd.m_hWnd, GWLP_WNDPROC);
    SubclassTestHook first("first", &log), second("second", &log);
    ASSERT_TRUE(first.HookWindow(&wnd));
    ASSERT_TRUE(second.HookWindow(wnd.m_hWnd));

    // The window gives 3 * 10 = 30, then first and second add 1 each on the way back.
    EXPECT_EQ(wnd.SendMessage(kSubclassProbe, 3, 0), 32);
    EXPECT_EQ(log, (std::vector<std::string>{"second", "first", "window"}));

    log.clear();
    // Hooking a null window unhooks. As second was added later and sits in front, the chain has to
    // be joined up behind it, and the result drops to 31.
    first.HookWindow(static_cast<HWND>(nullptr));  // the older one leaves first
    EXPECT_FALSE(first.IsHooked());
    EXPECT_EQ(wnd.SendMessage(kSubclassProbe, 3, 0), 31);
    EXPECT_EQ(log, (std::vector<std::string>{"second", "window"}));

    second.HookWindow(static_cast<HWND>(nullptr));
    EXPECT_EQ(GetWindowLongPtrW(wnd.m_hWnd, GWLP_WNDPROC), ownProc);
    log.clear();
    EXPECT_EQ(wnd.SendMessage(kSubclassProbe, 3, 0), 30);
    EXPECT_EQ(log, (std::vector<std::string>{"window"}));
    wnd.DestroyWindow();
}

TEST(SubclassWnd, AHookCanSwallowAMessageAndHooksLeaveWithTheirWindow) {
    std::vector<std::string> log;
    SubclassTestWnd parent;
    parent.log = &log;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"Parent", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr));
    HWND button = CreateWindowExW(0, u"BUTTON", u"b", WS_CHILD, 0, 0, 10, 10, parent.m_hWnd, nullptr, nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    {
        // Returns 7 without calling Default(), so the probe ends here. The block limits the hook's
        // life, and its destructor takes it off the button before the next hook arrives.
        SubclassTestHook eater("eater", &log, true);
        ASSERT_TRUE(eater.HookWindow(button));
        EXPECT_EQ(SendMessageW(button, kSubclassProbe, 1, 0), 7);
        EXPECT_EQ(log, (std::vector<std::string>{"eater"}));
        // A plain control's own messages still reach it through the chain.
        SendMessageW(button, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"changed"));
        WCHAR text[16] = {};
        GetWindowTextW(button, text, 16);
        EXPECT_EQ(std::u16string(text), u"changed");
    }  // destroying a hook unhooks it
    SubclassTestHook late("late", &log);
    ASSERT_TRUE(late.HookWindow(button));
    DestroyWindow(button);
    // The hook still receives WM_NCDESTROY, the window's last message, exactly once, and is
    // detached by the time DestroyWindow returns.
    EXPECT_EQ(late.ncDestroys, 1);
    EXPECT_FALSE(late.IsHooked());
    EXPECT_FALSE(late.HookWindow(button));  // gone
    parent.DestroyWindow();
}

// A window whose handling of a message destroys it, and with it the object that hooked it (a main
// frame owning its menu hook): the chain no longer touches the hook once it has left.
TEST(SubclassWnd, AHookDeletedWhileItsMessageIsHandledIsNotTouchedAgain) {
    std::vector<std::string> log;
    struct Closing : SubclassTestWnd {
        SubclassTestHook* owned = nullptr;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
            if (message == kSubclassProbe) {
                // Runs inside the hook's own Default() call, so that hook's WindowProc is still on
                // the stack. It has to leave the chain before it is deleted, and the window goes
                // last.
                owned->HookWindow(static_cast<HWND>(nullptr));
                delete owned;
                owned = nullptr;
                DestroyWindow();
                return 5;
            }
            return SubclassTestWnd::WindowProc(message, wParam, lParam);
        }
    } wnd;
    wnd.log = &log;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"Closing", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr));
    // Kept separately because the test needs the handle after the window has been destroyed.
    HWND hwnd = wnd.m_hWnd;
    wnd.owned = new SubclassTestHook("owned", &log);
    ASSERT_TRUE(wnd.owned->HookWindow(hwnd));
    // The window returns 5 and the hook's WindowProc, resuming after its object is gone, adds 1
    // without reading any member.
    EXPECT_EQ(SendMessageW(hwnd, kSubclassProbe, 1, 0), 6);
    EXPECT_EQ(log, (std::vector<std::string>{"owned"}));
    EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
