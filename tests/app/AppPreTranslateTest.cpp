// The program's pre-translation over test views in real MDI and floating frames, with fake key
// bindings: which context sees a key, the accelerator table for views that do not take every
// key, the Ctrl+Tab / Ctrl+Shift+Tab / Ctrl+F6 cycle over MDI and floating frames, the floating
// frame's own keys, and the system-menu close swallowed while the transport runs.
#include "app/AppPreTranslate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mfc/SubclassWnd.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/WindowMessages.h"
#include "tests/app/ViewFramesFixture.h"
#include "ui/framework/views/LayoutFormat.h"
#include "ui/framework/views/ViewHosting.h"

namespace {

using namespace viewframes;

// Each test builds a message by hand, passes it to PreTranslateAppMessage together with a fake
// host, and compares the returned outcome with what reached the fakes. The host answers from plain
// fields that a test sets first, and the fake bindings log the contexts they are asked for and the
// keys they take. Modifier keys are not part of a message: they are pressed on the display
// beforehand and released afterwards. The fixture owns the host and the bindings, so both start
// fresh in each test.
class PreTranslateBindings : public IKeyBindings {
public:
    std::vector<UINT> accept;  // contexts that have bindings
    std::vector<std::pair<UINT, HWND>> asked;
    UINT current = 0;
    std::vector<UINT> fired;
    // The context becomes current even when the answer is FALSE, so a later TranslateKey is logged
    // under the last context asked for, accepted or not.
    BOOL SetContext(UINT context, HWND frame) override {
        asked.emplace_back(context, frame);
        current = context;
        return std::find(accept.begin(), accept.end(), context) != accept.end();
    }
    // Claims whatever key it gets, so an empty fired list means that no key was offered to the
    // bindings.
    BOOL TranslateKey(const MSG*) override {
        fired.push_back(current);
        return TRUE;
    }
};

// The commands the main window receives.
class PreTranslateCommands : public CJSubclassWnd {
public:
    std::vector<UINT> ids;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // A high word of 1 marks a WM_COMMAND that comes from an accelerator; menu commands carry
        // 0 there and are not logged.
        if (message == WM_COMMAND && HIWORD(wParam) == 1) ids.push_back(LOWORD(wParam));
        return CJSubclassWnd::WindowProc(message, wParam, lParam);
    }
};

// Stands in for the program. Null bindings or a null accelerator table mean that the program has
// none, and any document that is not null counts as a project document.
class PreTranslateHost : public IAppPreTranslateHost {
public:
    BOOL running = FALSE;
    IKeyBindings* bindings = nullptr;
    HACCEL accel = nullptr;
    CWnd* main = nullptr;
    CDocument* doc = nullptr;
    BOOL IsTransportRunning() override { return running; }
    IKeyBindings* GetKeyBindings() override { return bindings; }
    HACCEL GetAccelerators() override { return accel; }
    CWnd* GetMainWnd() override { return main; }
    CDocument* GetActiveDocument() override { return doc; }
    BOOL IsProjectDocument(CDocument* d) override { return d != nullptr; }
};

class AppPreTranslate : public ViewFrames {
protected:
    void SetUp() override {
        ViewFrames::SetUp();
        host.main = main;
        // The host keeps the address of the fixture's member, so a test may assign a fresh
        // PreTranslateBindings to it and the host sees the cleared one.
        host.bindings = &bindings;
    }
    void TearDown() override {
        // A failed ASSERT can leave a test between Hold and Let, so both modifiers are released
        // here, before the next test begins.
        for (UINT vk : {VK_CONTROL, VK_SHIFT}) DisplayKeyUp(vk);
        if (host.accel) DestroyAcceleratorTable(host.accel);
        ViewFrames::TearDown();
    }
    // The message is never posted; it goes straight to the function under test. Fields not set
    // here stay zero, so the modifiers have to come from Hold.
    static MSG Key(HWND to, WPARAM key, UINT message = WM_KEYDOWN) {
        MSG m{};
        m.hwnd = to;
        m.message = message;
        m.wParam = key;
        return m;
    }
    void Hold(UINT vk) {
        DisplayKeyDown(vk);
        Pump();
    }
    void Let(UINT vk) {
        DisplayKeyUp(vk);
        Pump();
    }
    PreTranslateBindings bindings;
    PreTranslateHost host;
};

TEST_F(AppPreTranslate, KeysReachTheFocusedViewsContextThenTheGlobalOne) {
    ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    host.doc = doc;
    ViewFramesView* view = ViewsOf(doc).at(0);
    view->SetFocus();
    ASSERT_EQ(GetFocusedAppView(), static_cast<CBaseAppView*>(view));
    const HWND child = GetViewChildFrame(view)->GetSafeHwnd();
    struct Case {
        const char* name;
        std::vector<UINT> accept;
        WPARAM key;
        PreTranslateOutcome outcome;
        std::vector<UINT> fired;
    } cases[] = {
        {"view context", {32803, 0}, 'A', PreTranslateOutcome::Handled, {32803}},
        {"global when the view has none", {0}, 'A', PreTranslateOutcome::Handled, {0}},
        {"nothing bound", {}, 'A', PreTranslateOutcome::Framework, {}},
        {"Shift alone", {32803, 0}, VK_SHIFT, PreTranslateOutcome::Framework, {}},
    };
    // With accept {0}, a request for 32803 is refused and the request for 0 succeeds, so fired
    // ends as {0}. With both accepted, fired is {32803}: the global context must not get the key a
    // second time.
    for (const Case& c : cases) {
        bindings = PreTranslateBindings{};
        bindings.accept = c.accept;
        MSG m = Key(view->m_hWnd, c.key);
        EXPECT_EQ(PreTranslateAppMessage(&m, host), c.outcome) << c.name;
        EXPECT_EQ(bindings.fired, c.fired) << c.name;
        // The guard skips cases that ask for no context or begin with another one; only the view's
        // own context is tied to its child frame.
        if (!bindings.asked.empty() && bindings.asked[0].first == 32803) {
            EXPECT_EQ(bindings.asked[0].second, child) << c.name;  // the view's frame goes with its context
        }
    }
    // Not a key: straight to the framework, no binding asked.
    bindings = PreTranslateBindings{};
    bindings.accept = {32803, 0};
    MSG move = Key(view->m_hWnd, 0, WM_MOUSEMOVE);
    EXPECT_EQ(PreTranslateAppMessage(&move, host), PreTranslateOutcome::Framework);
    EXPECT_TRUE(bindings.asked.empty());
    // Without a focused view, the global context alone (the main frame would pass a focus given to
    // it on to the active view: none holds it).
    ::SetFocus(nullptr);
    MSG key = Key(main->m_hWnd, 'B');
    EXPECT_EQ(PreTranslateAppMessage(&key, host), PreTranslateOutcome::Handled);
    EXPECT_EQ(bindings.fired, (std::vector<UINT>{0}));
}

TEST_F(AppPreTranslate, TheAcceleratorTableServesViewsThatDoNotTakeEveryKey) {
    ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    host.doc = doc;
    host.bindings = nullptr;  // no key-binding table
    // The entry matches the virtual key Q with Ctrl down and sends command 40001 to the main
    // window.
    ACCEL entry{FVIRTKEY | FCONTROL, 'Q', 40001};
    host.accel = CreateAcceleratorTableW(&entry, 1);
    ASSERT_NE(host.accel, nullptr);
    ViewFramesView* view = ViewsOf(doc).at(0);
    view->SetFocus();
    // Accelerator matching reads Ctrl from the keyboard state, so it has to be down before the
    // message is handed over.
    Hold(VK_CONTROL);
    PreTranslateCommands commands;
    ASSERT_TRUE(commands.HookWindow(main));
    MSG m = Key(view->m_hWnd, 'Q');
    EXPECT_EQ(PreTranslateAppMessage(&m, host), PreTranslateOutcome::Handled);
    Pump();
    EXPECT_EQ(commands.ids, (std::vector<UINT>{40001}));
    Let(VK_CONTROL);
    MSG other = Key(view->m_hWnd, 'W');
    EXPECT_EQ(PreTranslateAppMessage(&other, host), PreTranslateOutcome::Framework);
    // A view that takes every key gets Ctrl+Q itself.
    view->wantsKeys = true;
    Hold(VK_CONTROL);
    MSG again = Key(view->m_hWnd, 'Q');
    EXPECT_EQ(PreTranslateAppMessage(&again, host), PreTranslateOutcome::Framework);
    Pump();
    Let(VK_CONTROL);
    // The count is still the 1 from the first Ctrl+Q, which shows that the second sent no command.
    EXPECT_EQ(commands.ids.size(), 1u);
    // Unhooks the main window while commands still exists, because the local goes away before the
    // fixture tears the window down. The cast picks the HWND overload.
    commands.HookWindow(static_cast<HWND>(nullptr));
}

TEST_F(AppPreTranslate, CtrlTabAndCtrlF6CycleOverMdiAndFloatingFrames) {
    ViewFramesDoc* doc = NewDoc();
    ASSERT_NE(doc, nullptr);
    host.doc = doc;
    host.bindings = nullptr;
    ViewFramesView* a = ViewsOf(doc).at(0);
    ViewFramesView* b = MakeView(doc, &layout::kMdiHost);
    ViewFramesView* f = MakeView(doc, &layout::kFloatingHost);
    ASSERT_TRUE(b && f);
    ShowAppView(f, 1);
    Pump();
    auto frameOf = [](ViewFramesView* v) { return AppViewWnd(v)->GetParentFrame()->GetSafeHwnd(); };
    const std::vector<HWND> cycle = CollectViewFrames(app);
    // The cases below rest on this order, a, b, f: forward goes a to b, b to f and f back to a,
    // while backward from a lands on f.
    ASSERT_EQ(cycle, (std::vector<HWND>{frameOf(a), frameOf(b), frameOf(f)}));
    struct Case {
        const char* name;
        std::vector<UINT> held;
        WPARAM key;
        ViewFramesView* from;
        ViewFramesView* to;
    } cases[] = {
        {"Ctrl+Tab", {VK_CONTROL}, VK_TAB, a, b},
        {"Ctrl+F6 into the floating frame", {VK_CONTROL}, VK_F6, b, f},
        {"Ctrl+Tab wraps", {VK_CONTROL}, VK_TAB, f, a},
        {"Ctrl+Shift+Tab", {VK_CONTROL, VK_SHIFT}, VK_TAB, a, f},
    };
    for (const Case& c : cases) {
        // Each case sets its own starting focus, so it does not depend on where the case before
        // ended.
        c.from->SetFocus();
        Pump();
        for (UINT vk : c.held) Hold(vk);
        MSG m = Key(c.from->m_hWnd, c.key);
        EXPECT_EQ(PreTranslateAppMessage(&m, host), PreTranslateOutcome::Handled) << c.name;
        Pump();
        // The modifiers are released before the next case; a Shift left down would turn the cycle
        // round.
        for (UINT vk : c.held) Let(vk);
        EXPECT_EQ(GetFocusedAppView(), static_cast<CBaseAppView*>(c.to)) << c.name;
    }
    // Tab without Ctrl: no cycling; from the floating view the key is left to dispatch.
    f->SetFocus();
    MSG tab = Key(f->m_hWnd, VK_TAB);
    EXPECT_EQ(PreTranslateAppMessage(&tab, host), PreTranslateOutcome::LeaveToDispatch);
    EXPECT_EQ(GetFocusedAppView(), static_cast<CBaseAppView*>(f));
    // Ctrl+F4 closes the floating frame.
    const HWND floating = frameOf(f);
    Hold(VK_CONTROL);
    MSG close = Key(f->m_hWnd, VK_F4);
    EXPECT_EQ(PreTranslateAppMessage(&close, host), PreTranslateOutcome::Handled);
    Let(VK_CONTROL);
    EXPECT_FALSE(::IsWindow(floating));
}

TEST_F(AppPreTranslate, TheSystemMenuCloseIsSwallowedOnlyWhileTheTransportRuns) {
    MSG m{};
    m.hwnd = main->m_hWnd;
    m.message = WM_SYSCOMMAND;
    // Windows uses the low four bits of a WM_SYSCOMMAND wParam itself, so SC_CLOSE (0xF060) can
    // arrive as 0xF062. The extra 2 makes a plain comparison with SC_CLOSE fail this test.
    m.wParam = SC_CLOSE | 2;
    for (BOOL running : {TRUE, FALSE}) {
        host.running = running;
        EXPECT_EQ(PreTranslateAppMessage(&m, host),
                  running ? PreTranslateOutcome::Handled : PreTranslateOutcome::Framework);
    }
}

}  // namespace
