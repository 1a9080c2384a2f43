/*
 * Exercises hooks that sit in front of a window's procedure. Several hooks on one window form a
 * chain, newest first, and each either passes a message on or answers it. A global trace records
 * the order in which hooks and window see a private ping, while the map lookup and the installed
 * procedure show what is hooked. The fixture gives each test its own window and an empty trace.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/MsgHook.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Message.h"
#include "platform/user/WindowMessages.h"

namespace {

std::vector<std::string> g_trace;
const UINT kPing = WM_USER + 1;

LRESULT CALLBACK OwnProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The result tells who answered: 7 comes from the window itself, 99 from a consuming hook.
    if (message == kPing) {
        g_trace.push_back("window");
        return 7;
    }
    if (message == WM_NCDESTROY) g_trace.push_back("window destroyed");
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Records what it sees; the consuming one answers pings itself.
class TraceHook : public CMsgHook {
public:
    TraceHook(std::string name, bool consume) : m_name(std::move(name)), m_consume(consume) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kPing) {
            g_trace.push_back(m_name);
            // The framework's record must describe the message being handled. A mismatch adds an
            // entry to the trace, which makes the test's comparison fail.
            const MSG* current = CWnd::GetCurrentMessage();
            if (current->message != kPing || current->wParam != wParam || current->lParam != lParam)
                g_trace.push_back("record not set");
            if (m_consume) return 99;
        }
        // The base class hands the message to the next older hook, or to the window when none is
        // left.
        return CMsgHook::WindowProc(message, wParam, lParam);
    }

private:
    std::string m_name;
    bool m_consume;
};

class MsgHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        static bool registered = [] {
            WNDCLASSEXW wc = {};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = OwnProc;
            wc.lpszClassName = u"Talvo.Test.MsgHook";
            return RegisterClassExW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        window = CreateWindowExW(0, u"Talvo.Test.MsgHook", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(window, nullptr);
        g_trace.clear();
    }
    void TearDown() override {
        // One test destroys the window itself, so the handle is checked first.
        if (IsWindow(window)) DestroyWindow(window);
    }
    WNDPROC Proc() const { return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)); }
    HWND window = nullptr;
};

}  // namespace

TEST_F(MsgHookTest, NewestHookFirstAndTheOlderRemovedFirst) {
    TraceHook older("older", false), newer("newer", false);
    older.HookWindow(window);
    newer.HookWindow(window);
    EXPECT_EQ(SendMessageW(window, kPing, 0, 0), 7);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"newer", "older", "window"}));
    EXPECT_EQ(CMsgHookMap::GetMsgHookMap().Lookup(window), &newer);

    // A null window unhooks. The older hook leaves from the middle of the chain, so the hook
    // procedure has to stay installed for the newer one.
    older.HookWindow(nullptr);
    EXPECT_EQ(Proc(), &CMsgHookMap::HookWndProc);
    g_trace.clear();
    EXPECT_EQ(SendMessageW(window, kPing, 0, 0), 7);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"newer", "window"}));

    newer.HookWindow(nullptr);
    // Only when the last hook leaves does the window get its own procedure back.
    EXPECT_EQ(Proc(), &OwnProc);
    EXPECT_EQ(CMsgHookMap::GetMsgHookMap().Lookup(window), nullptr);
    EXPECT_FALSE(newer.IsHooked());
}

TEST_F(MsgHookTest, AHookCanConsumeAndTheNewestCanLeaveFirst) {
    TraceHook consumer("consumer", true), newest("newest", false);
    consumer.HookWindow(window);
    newest.HookWindow(window);
    EXPECT_EQ(SendMessageW(window, kPing, 0, 0), 99);
    // No "window" entry: the older hook answered, so the ping went no further.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"newest", "consumer"}));
    newest.HookWindow(nullptr);
    EXPECT_EQ(CMsgHookMap::GetMsgHookMap().Lookup(window), &consumer);
    consumer.HookWindow(nullptr);
    EXPECT_EQ(Proc(), &OwnProc);
}

TEST_F(MsgHookTest, DestroyingTheWindowUnhooksEveryHook) {
    TraceHook a("a", false), b("b", false);
    a.HookWindow(window);
    b.HookWindow(window);
    DestroyWindow(window);
    EXPECT_FALSE(a.IsHooked());
    EXPECT_FALSE(b.IsHooked());
    EXPECT_EQ(CMsgHookMap::GetMsgHookMap().Lookup(window), nullptr);
    EXPECT_EQ(g_trace, std::vector<std::string>{"window destroyed"});  // the window's own procedure still ends it
}

TEST_F(MsgHookTest, FrameworkWindowsAndTheCurrentMessageRecord) {
    CWnd frameworkWindow(window);
    TraceHook hook("hook", false);
    hook.HookWindow(&frameworkWindow);
    EXPECT_EQ(hook.GetHookedWindow(), window);
    // Taken as a copy, because the record changes while a message is being sent.
    const MSG before = *CWnd::GetCurrentMessage();
    // Distinct nonzero parameters let the hook notice if the record swapped or dropped them.
    EXPECT_EQ(SendMessageW(window, kPing, 3, 4), 7);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"hook", "window"}));  // the hook saw its own message
    EXPECT_EQ(CWnd::GetCurrentMessage()->message, before.message);   // and the record is back
    EXPECT_EQ(CWnd::GetCurrentMessage()->hwnd, before.hwnd);
    hook.HookWindow(static_cast<CWnd*>(nullptr));
    EXPECT_EQ(Proc(), &OwnProc);
    frameworkWindow.m_hWnd = nullptr;  // the fixture destroys the window
}
