/*
 * Drives the common controls through window messages and simulated input, and checks what their
 * parents and subclass procedures see. The first three tests use the plain window fixture: hook()
 * answers in place of the window procedure, and only() reads the message log back. The last test
 * is a table in which a row makes a control, an answer callback destroys it at one notification
 * code, and an action plays the input that leads to that code. Its clock is virtual, so tooltip
 * delays pass by advancing it and pumping, not by waiting.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/user/CommCtrl.h"
#include "platform/win/Errors.h"
#include "platform/win/Time.h"
#include "tests/platform/user/CommonControlFixture.h"
#include "tests/support/VirtualClock.h"

using namespace talvotest;

namespace {

class CommonControlsTest : public WindowFixture {};

TEST_F(CommonControlsTest, InitAndClasses) {
    InitCommonControls();
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_TAB_CLASSES};
    EXPECT_TRUE(InitCommonControlsEx(&icc));
    icc.dwICC = ICC_DATE_CLASSES;  // not in this layer
    EXPECT_FALSE(InitCommonControlsEx(&icc));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Size 4 is short of the structure's two DWORDs (8 bytes), so the call is refused even though
    // the class bit is one accepted above.
    icc = {4, ICC_BAR_CLASSES};
    EXPECT_FALSE(InitCommonControlsEx(&icc));
    EXPECT_FALSE(InitCommonControlsEx(nullptr));
    for (const WCHAR* name : {TRACKBAR_CLASS, UPDOWN_CLASS, PROGRESS_CLASS, WC_TABCONTROL, TOOLTIPS_CLASS, STATUSCLASSNAME}) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        // A failure prints the length of the class name, not the name itself.
        EXPECT_TRUE(GetClassInfoExW(nullptr, name, &wc)) << std::u16string(name).size();
        HWND h = make(name, u"", WS_POPUP, 0, 0, 50, 20);
        ASSERT_NE(h, nullptr);
        WCHAR got[40] = {};
        GetClassNameW(h, got, 40);
        EXPECT_EQ(std::u16string(got), std::u16string(name));
    }
}

TEST_F(CommonControlsTest, NotifyFillsTheHeader) {
    HWND parent = make(kClass, u"", WS_POPUP, 0, 0, 100, 100);
    HWND child = make(kClass, u"", WS_CHILD, 0, 0, 10, 10, parent, 42);
    NMHDR seen = {};
    hook() = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* handled) -> LRESULT {
        if (hwnd != parent || message != WM_NOTIFY) return 0;
        seen = *reinterpret_cast<NMHDR*>(lParam);
        EXPECT_EQ(wParam, 42u);
        *handled = true;
        return 5;
    };
    // Left zeroed, so the sender, id and code the parent reads can only have been filled in by
    // SendNotify; 42 is the id the child was made with.
    NMHDR h = {};
    EXPECT_EQ(SendNotify(parent, child, NM_CLICK, &h), 5);
    EXPECT_EQ(seen.hwndFrom, child);
    EXPECT_EQ(seen.idFrom, 42u);
    EXPECT_EQ(seen.code, static_cast<UINT>(NM_CLICK));
    // With no parent to ask, the answer is 0, not the 5 that the hook gives.
    EXPECT_EQ(SendNotify(nullptr, child, NM_CLICK, &h), 0);
}

// A subclass procedure is a plain function and cannot capture a test's locals, so the calls are
// recorded here. The vector outlives a test, which is why it is cleared before use.
std::vector<int>& order() {
    static std::vector<int> o;
    return o;
}

LRESULT CALLBACK outer(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR ref) {
    // Packs id and reference data into one number: id 2 with data 1 gives 21, id 1 with data 5
    // gives 15. The two stay apart as long as the data is below 10.
    if (m == WM_USER) order().push_back(static_cast<int>(id * 10 + ref));
    if (m == WM_USER + 1) return 99;  // answered here, the rest never see it
    return DefSubclassProc(h, m, w, l);
}

TEST_F(CommonControlsTest, SubclassChainsRunNewestFirst) {
    HWND w = make(kClass, u"", WS_POPUP, 0, 0, 10, 10);
    // Read before the first subclass goes on, to compare with once both have been removed.
    auto original = GetWindowLongPtrW(w, GWLP_WNDPROC);
    order().clear();
    EXPECT_TRUE(SetWindowSubclass(w, outer, 1, 1));
    EXPECT_TRUE(SetWindowSubclass(w, outer, 2, 1));
    EXPECT_TRUE(SetWindowSubclass(w, outer, 1, 5));  // same pair: new data, same place
    DWORD_PTR ref = 0;
    EXPECT_TRUE(GetWindowSubclass(w, outer, 1, &ref));
    EXPECT_EQ(ref, 5u);
    clearLog();
    SendMessageW(w, WM_USER, 0, 0);
    EXPECT_EQ(order(), (std::vector<int>{21, 15}));
    EXPECT_EQ(only(WM_USER, w).size(), 1u);  // and then the window's own procedure
    EXPECT_EQ(SendMessageW(w, WM_USER + 1, 0, 0), 99);
    EXPECT_TRUE(only(WM_USER + 1, w).empty());
    EXPECT_TRUE(RemoveWindowSubclass(w, outer, 2));
    EXPECT_FALSE(RemoveWindowSubclass(w, outer, 2));
    EXPECT_TRUE(RemoveWindowSubclass(w, outer, 1));
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), original);  // the last one out puts it back
    EXPECT_FALSE(SetWindowSubclass(nullptr, outer, 1, 0));
    // A window that goes with its subclasses on cleans up after itself.
    SetWindowSubclass(w, outer, 3, 0);
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(GetWindowSubclass(w, outer, 3, nullptr));
}

}  // namespace

namespace {

class DestroyedByParent : public CommonControlFixture {
protected:
    void TearDown() override {
        CommonControlFixture::TearDown();
        // Done here and not at the end of the test body, because a failed ASSERT leaves the body
        // early and the virtual clock would stay on for later tests.
        TalvoClockUseVirtual(false);
    }
};

// A parent may destroy a control from inside any of its notifications; the control must not touch
// itself afterwards (the sanitizer would see it).
TEST_F(DestroyedByParent, EveryNotification) {
    TalvoClockUseVirtual(true);
    TalvoClockSet(4000000);
    struct Case {
        const char* what;
        UINT code;
        std::function<HWND()> make;
        std::function<void(HWND)> act;
    };
    // Two tabs give the click and the right arrow another tab to move to.
    auto tabWith2 = [this] {
        HWND t = make(WC_TABCONTROL, u"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 100, panel, 1);
        for (int i = 0; i < 2; ++i) {
            TCITEM item = {};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<LPWSTR>(u"Tab");
            SendMessageW(t, TCM_INSERTITEM, i, reinterpret_cast<LPARAM>(&item));
        }
        return t;
    };
    auto clickSecondTab = [this](HWND t) {
        RECT r;
        // The tab's place is asked of the control, so the click lands on the second tab whatever
        // width its text has.
        SendMessageW(t, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
        click(t, r.left + 4, r.top + 4);
    };
    auto tipOverPanel = [this] {
        HWND tip = make(TOOLTIPS_CLASS, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, panel);
        TOOLINFO ti = {};
        ti.cbSize = 44;
        ti.hwnd = panel;
        ti.uId = 3;
        ti.rect = {0, 0, 100, 100};
        // Makes the tip ask its owner for the text, which is what brings the TTN_GETDISPINFOW of
        // the "tooltip text" row.
        ti.lpszText = LPSTR_TEXTCALLBACK;
        SendMessageW(tip, TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&ti));
        return tip;
    };
    auto hoverThenLeave = [this](HWND tip) {
        // (50, 50) lies in the tool's 100 by 100 rectangle and starts the hover; the clock step
        // and the pump let the tip appear, and (300, 200), outside the rectangle, takes it away.
        // One action thus serves the text, show and pop rows.
        relayToTip(tip, WM_MOUSEMOVE, 50, 50);
        TalvoClockAdvance(1000);
        pump();
        relayToTip(tip, WM_MOUSEMOVE, 300, 200);
        pump();
    };
    Case cases[] = {
        {"tab click", static_cast<UINT>(NM_CLICK), tabWith2, clickSecondTab},
        {"tab changing", static_cast<UINT>(TCN_SELCHANGING), tabWith2, clickSecondTab},
        {"tab key", static_cast<UINT>(TCN_KEYDOWN), tabWith2,
         [this](HWND t) {
             // The arrow key goes to the window with the focus, so the tab control needs it first.
             SetFocus(t);
             key(VK_RIGHT);
         }},
        {"up-down step", static_cast<UINT>(UDN_DELTAPOS),
         [this] { return make(UPDOWN_CLASS, u"", WS_CHILD | WS_VISIBLE, 10, 10, 16, 30, panel, 2); },
         [this](HWND u) { click(u, 8, 25); }},
        {"tooltip text", static_cast<UINT>(TTN_GETDISPINFOW), tipOverPanel, hoverThenLeave},
        {"tooltip show", static_cast<UINT>(TTN_SHOW), tipOverPanel, hoverThenLeave},
        {"tooltip pop", static_cast<UINT>(TTN_POP), tipOverPanel, hoverThenLeave},
    };
    for (const Case& c : cases) {
        HWND control = c.make();
        ASSERT_NE(control, nullptr) << c.what;
        bool destroyed = false;
        answer = [&](NMHDR* h) -> LRESULT {
            // Four bytes are one UTF-16 character and its terminator. The text is supplied in all
            // the tooltip rows, since a tip with no text would not be shown and the show and pop
            // codes would not come.
            if (h->code == TTN_GETDISPINFOW) std::memcpy(reinterpret_cast<NMTTDISPINFOW*>(h)->szText, u"x", 4);
            if (h->code == c.code && !destroyed) {
                // Set before the call, so a notification with the same code sent during
                // destruction does not destroy the window a second time.
                destroyed = true;
                DestroyWindow(control);
            }
            return 0;
        };
        c.act(control);
        EXPECT_TRUE(destroyed) << c.what;
        EXPECT_FALSE(IsWindow(control)) << c.what;
        // The callback holds references to locals of this loop turn, so it must be gone before
        // they are.
        answer = nullptr;
    }
}

}  // namespace
