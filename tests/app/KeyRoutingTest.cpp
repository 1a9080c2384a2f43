// Key routing over a fake binding table: which keys reach the bindings in a plain edit box, with
// Ctrl or Alt, inside a modal dialog of the dialog base; the Ctrl+Tab / Ctrl+F6 cycle with its
// wrap and the skipped mixer inspector; and the now-time throttle on a virtual clock.
#include "app/KeyRouting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/MessageMap.h"
#include "platform/user/Controls.h"
#include "platform/user/Dialog.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "tests/platform/mfc/FrameworkFixture.h"
#include "ui/framework/GenDialog.h"

namespace {

// Records what the pre-translation asked; a context binds when it is in `bound`, and every
// translated key is taken.
class FakeKeyBindings : public IKeyBindings {
public:
    std::vector<UINT> bound{kGlobalKeyContext};
    std::vector<UINT> contexts;      // SetContext calls
    std::vector<UINT> translatedIn;  // the context in force at each TranslateKey
    // The request is recorded before the lookup, so refused contexts are listed too. A refusal
    // leaves m_current as it was.
    BOOL SetContext(UINT contextId, HWND) override {
        contexts.push_back(contextId);
        for (UINT b : bound)
            if (b == contextId) {
                m_current = contextId;
                return TRUE;
            }
        return FALSE;
    }
    // Taking every key lets a test read the result of RouteKeyToBindings as "the key was offered":
    // it is FALSE only when no translation was asked for.
    BOOL TranslateKey(const MSG*) override {
        translatedIn.push_back(m_current);
        return TRUE;
    }

private:
    // Stays in force until a SetContext succeeds, so a key translated without one is recorded
    // under this value.
    UINT m_current = 0xFFFFFFFFu;
};

// lParam stays 0, so the message carries no scan code, repeat count or Alt bit, not even as
// WM_SYSKEYDOWN. Modifiers have to come from the key state, which Hold sets.
MSG KeyMsg(UINT message, WPARAM key, HWND to) {
    MSG m{};
    m.hwnd = to;
    m.message = message;
    m.wParam = key;
    return m;
}

// Gives each test a top window with an edit box and a button to move the focus between, and real
// key state through the display's input.
class KeyRoutingTest : public talvotest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        top = CreateWindowExW(0, u"STATIC", u"top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                              nullptr, nullptr, nullptr);
        edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, top, nullptr, nullptr,
                               nullptr);
        button = CreateWindowExW(0, u"BUTTON", u"b", WS_CHILD | WS_VISIBLE, 10, 40, 100, 20, top, nullptr, nullptr,
                                 nullptr);
        // A WS_CHILD window cannot be created without a parent, so a failed top window is caught
        // here as well.
        ASSERT_NE(edit, nullptr);
    }
    void TearDown() override {
        // Destroying the parent takes the edit box and the button with it. It comes before the
        // base's teardown, in the reverse order of SetUp.
        DestroyWindow(top);
        FrameworkTest::TearDown();
    }
    // The pump matters: a thread's key state follows the input messages it has taken from its
    // queue. Each Hold needs its Release, or the modifier is still down in the next case.
    void Hold(UINT vk) {
        DisplayKeyDown(vk);
        talvotest::pumpMessages();
    }
    void Release(UINT vk) {
        DisplayKeyUp(vk);
        talvotest::pumpMessages();
    }
    HWND top = nullptr, edit = nullptr, button = nullptr;
};

TEST_F(KeyRoutingTest, BindingsSeeKeysAsTheFocusAndModifiersAllow) {
    struct Case {
        const char* name;
        bool focusEdit;
        UINT modifier;  // 0 none
        UINT message;
        WPARAM key;
        UINT viewContext;
        bool projectDoc;
        // Compared as a whole list, so a key offered twice fails as well as one offered in the
        // wrong context.
        std::vector<UINT> translatedIn;
    } cases[] = {
        {"plain edit: nothing", true, 0, WM_KEYDOWN, 'A', 0, true, {}},
        {"plain edit in a view: nothing", true, 0, WM_KEYDOWN, 'A', 500, true, {}},
        {"edit with Ctrl: global", true, VK_CONTROL, WM_KEYDOWN, 'A', 0, true, {kGlobalKeyContext}},
        {"edit with Alt: global", true, VK_MENU, WM_SYSKEYDOWN, 'A', 0, true, {kGlobalKeyContext}},
        {"button: global", false, 0, WM_KEYDOWN, 'A', 0, true, {kGlobalKeyContext}},
        {"Space presses the focused button", false, 0, WM_KEYDOWN, VK_SPACE, 500, true, {}},
        {"Enter presses the focused button", false, 0, WM_KEYDOWN, VK_RETURN, 0, true, {}},
        {"Ctrl+Space on a button: view context", false, VK_CONTROL, WM_KEYDOWN, VK_SPACE, 500, true, {500}},
        {"view context first", false, 0, WM_KEYDOWN, 'A', 500, true, {500}},
        {"unbound view falls to global", false, 0, WM_KEYDOWN, 'A', 777, true, {kGlobalKeyContext}},
        {"Ctrl alone: nothing", false, 0, WM_KEYDOWN, VK_CONTROL, 0, true, {}},
        {"Shift alone: nothing", false, 0, WM_KEYDOWN, VK_SHIFT, 0, true, {}},
        {"key up: nothing", false, 0, WM_KEYUP, 'A', 0, true, {}},
        {"other document: nothing", false, 0, WM_KEYDOWN, 'A', 0, false, {}},
    };
    for (const Case& c : cases) {
        // The focus is set before the modifier goes down, so the modifier's own key messages go to
        // the control under test.
        SetFocus(c.focusEdit ? edit : button);
        if (c.modifier) Hold(c.modifier);
        FakeKeyBindings b;
        // 500 is bound and 777 is not, so the row with 777 has its view context refused and
        // expects the global one in its place.
        b.bound = {kGlobalKeyContext, 500};
        KeyRouteState st;
        st.viewContext = c.viewContext;
        st.projectOrNoDocument = c.projectDoc;
        MSG m = KeyMsg(c.message, c.key, GetFocus());
        const BOOL taken = RouteKeyToBindings(b, m, st);
        EXPECT_EQ(b.translatedIn, c.translatedIn) << c.name;
        EXPECT_EQ(taken != FALSE, !c.translatedIn.empty()) << c.name;
        if (c.modifier) Release(c.modifier);
    }
}

TEST(HtmlHelpFocus, TheWindowOrAnAncestorOfEitherHelpClass) {
    for (LPCWSTR cls : {u"HH Parent", u"HH Child"}) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = cls;
        RegisterClassW(&wc);
    }
    HWND plain = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND plainChild = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD, 0, 0, 5, 5, plain, nullptr, nullptr, nullptr);
    // Class lookup ignores case, so this creates a window of the class registered above as HH
    // Parent.
    HWND help = CreateWindowExW(0, u"hh parent", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND helpChild = CreateWindowExW(0, u"HH Child", u"", WS_CHILD, 0, 0, 5, 5, help, nullptr, nullptr, nullptr);
    // A plain button two levels below the help window; its own class says nothing, so only the
    // walk up its parents can find the help.
    HWND inner = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD, 0, 0, 5, 5, helpChild, nullptr, nullptr, nullptr);
    ASSERT_NE(help, nullptr);
    EXPECT_FALSE(IsFocusInHtmlHelp(plainChild));
    EXPECT_FALSE(IsFocusInHtmlHelp(nullptr));
    EXPECT_TRUE(IsFocusInHtmlHelp(inner));
    EXPECT_TRUE(IsFocusInHtmlHelp(helpChild));
    EXPECT_TRUE(IsFocusInHtmlHelp(help));
    DestroyWindow(help);
    DestroyWindow(plain);
}

// A modal dialog of the dialog base: while it runs no global binding fires, also from a key
// that would otherwise be taken.
class RoutingDialog : public CGenDialog {
public:
    RoutingDialog() : CGenDialog(9301) {
        talvotest::DlgTemplate t;
        t.header(WS_POPUP | WS_CAPTION | DS_MODALFRAME, 1, 120, 60, u"Modal");
        t.item(u"BUTTON", u"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, 10, 30, 50, 14, IDOK);
        InitModalIndirect(t.b.data(), static_cast<DWORD>(t.b.size()));
    }
    FakeKeyBindings bindings;
    // Starts as TRUE, so the test's EXPECT_FALSE holds only if the idle handler really ran and the
    // key was refused.
    BOOL taken = TRUE;
    // The modal loop sends WM_KICKIDLE when its queue is empty, so this body runs while DoModal is
    // still on the stack, without any user input.
    LRESULT OnKickIdle(WPARAM, LPARAM) {
        // The idle message can come more than once; the key is routed only the first time.
        if (!m_ran) {
            m_ran = true;
            KeyRouteState st;
            st.viewContext = 500;  // the view behind the dialog still has its own bindings
            // With 500 left unbound, the key could only be translated as a global binding, which
            // is the case to be ruled out.
            bindings.bound = {kGlobalKeyContext};
            MSG m = KeyMsg(WM_KEYDOWN, 'A', GetDlgItem(IDOK)->m_hWnd);
            taken = RouteKeyToBindings(bindings, m, st);
            // Ends the loop from inside; IDOK is what the test expects DoModal to return.
            EndDialog(IDOK);
        }
        return 0;
    }

private:
    bool m_ran = false;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(RoutingDialog, CGenDialog)
    ON_MESSAGE(WM_KICKIDLE, &RoutingDialog::OnKickIdle)
END_MESSAGE_MAP()

TEST_F(KeyRoutingTest, NoGlobalBindingWhileAGenDialogIsModal) {
    RoutingDialog dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_FALSE(dlg.taken);
    EXPECT_TRUE(dlg.bindings.translatedIn.empty());
    // Afterwards the same key reaches the global context again.
    SetFocus(button);
    // This state and the dialog's both keep the default projectOrNoDocument, so the document was
    // not what held the key back there.
    FakeKeyBindings b;
    EXPECT_TRUE(RouteKeyToBindings(b, KeyMsg(WM_KEYDOWN, 'A', button), KeyRouteState{}));
}

TEST_F(KeyRoutingTest, CtrlTabAndCtrlF6CycleAndWrapWithoutTheMixerInspector) {
    // Made-up handle values, compared but with no windows behind them.
    HWND a = reinterpret_cast<HWND>(0x10), b = reinterpret_cast<HWND>(0x20), c = reinterpret_cast<HWND>(0x30);
    HWND inspector = reinterpret_cast<HWND>(0x40), docked = reinterpret_cast<HWND>(0x50);
    // The second a, the inspector (first flag) and the docked frame (second flag) drop out; the
    // others keep the order of their first appearance.
    const std::vector<HWND> cycle = CollectCycleFrames(
        {{a, FALSE, FALSE}, {inspector, TRUE, FALSE}, {b, FALSE, FALSE}, {a, FALSE, FALSE}, {docked, FALSE, TRUE},
         {c, FALSE, FALSE}});
    ASSERT_EQ(cycle, (std::vector<HWND>{a, b, c}));
    struct Case {
        const char* name;
        std::vector<UINT> held;
        WPARAM key;
        HWND from;
        HWND want;  // null: not handled
    } cases[] = {
        {"Ctrl+Tab", {VK_CONTROL}, VK_TAB, a, b},
        {"Ctrl+Tab wraps", {VK_CONTROL}, VK_TAB, c, a},
        {"Ctrl+F6", {VK_CONTROL}, VK_F6, b, c},
        {"Ctrl+Shift+Tab", {VK_CONTROL, VK_SHIFT}, VK_TAB, b, a},
        {"Ctrl+Shift+Tab wraps", {VK_CONTROL, VK_SHIFT}, VK_TAB, a, c},
        {"Ctrl+Shift+F6", {VK_CONTROL, VK_SHIFT}, VK_F6, c, b},
        {"Tab alone", {}, VK_TAB, a, nullptr},
        {"Ctrl+F5", {VK_CONTROL}, VK_F5, a, nullptr},
        {"from the inspector", {VK_CONTROL}, VK_TAB, inspector, nullptr},
    };
    for (const Case& k : cases) {
        for (UINT vk : k.held) Hold(vk);
        // Cleared for each case, so an unhandled key also proves that the callback was not called.
        HWND went = nullptr;
        const BOOL handled = CycleViewWindow(KeyMsg(WM_KEYDOWN, k.key, nullptr), cycle, k.from,
                                             [&](HWND to) { went = to; });
        EXPECT_EQ(handled != FALSE, k.want != nullptr) << k.name;
        EXPECT_EQ(went, k.want) << k.name;
        for (UINT vk : k.held) Release(vk);
    }
    EXPECT_EQ(NextCycleFrame({}, a, false), nullptr);
    // A single frame is its own neighbour, while the empty list above has none to give.
    EXPECT_EQ(NextCycleFrame({a}, a, true), a);
}

TEST(NowTimeThrottle, AtMostOneChangePerDeltaWhilePlaying) {
    CNowTimeThrottle t(40);
    int changes = 0, updates = 0;
    // Two seconds of virtual clock in 1 ms steps, the now time moving every step.
    for (ULONGLONG ms = 1000; ms < 3000; ++ms) {
        // Reset at each step, so a TRUE from an earlier step cannot be counted again.
        BOOL changed = FALSE;
        if (t.Update(LONGLONG(ms) * 2, TRUE, ms, &changed)) ++updates;
        if (changed) ++changes;
    }
    // 2000 ms hold 50 turns of 40 ms: starting at 1000, the last falls at 2960.
    EXPECT_EQ(updates, 50);  // 25 a second
    EXPECT_EQ(changes, 50);
    // A clock that went backwards counts as elapsed.
    BOOL changed = FALSE;
    EXPECT_TRUE(t.Update(1, TRUE, 10, &changed));
    EXPECT_TRUE(changed);
    // Stopped: only a different now time answers TRUE, at once.
    EXPECT_FALSE(t.Update(1, FALSE, 11, &changed));
    EXPECT_FALSE(changed);
    // Only 2 ms after the turn at 10, well inside the 40 ms, so the delta does not hold back a
    // change while stopped.
    EXPECT_TRUE(t.Update(2, FALSE, 12, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(t.LastShown(), 2);
    // Playing with an unchanged now time: the turn updates but nothing is shown anew.
    EXPECT_TRUE(t.Update(2, TRUE, 100, &changed));
    // 88 ms have passed since 12, so the turn is due, but 2 is already shown: the return value and
    // the out flag answer different questions.
    EXPECT_FALSE(changed);
}

TEST(NowTimeThrottle, StartsWithNothingShown) {
    CNowTimeThrottle t(40);
    // -1 differs from a now time of 0, so the first Update below counts as a change even when
    // stopped and with the clock at 0.
    EXPECT_EQ(t.LastShown(), -1);
    BOOL changed = FALSE;
    EXPECT_TRUE(t.Update(0, FALSE, 0, &changed));
    EXPECT_TRUE(changed);
}

}  // namespace
