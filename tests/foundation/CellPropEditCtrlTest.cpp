// The in-place cell editor, driven through its nested loop. Input reaches the editor from a
// timer that runs one step each time the loop has nothing else to do; a script that runs out
// while the editor is still open asks the thread to quit, which ends the edit, so a test that
// goes wrong fails instead of hanging.
#include "foundation/CellPropEditCtrl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/props/PropInt.h"
#include "foundation/props/PropText.h"
#include "foundation/props/PropTime.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "tests/foundation/PropEditFakes.h"
#include "tests/foundation/props/FakeTimeHost.h"
#include "tests/support/ModalScript.h"
#include "tests/ui/framework/UiTestSupport.h"

namespace {

using Steps = std::vector<std::function<void()>>;

// The child id BeginEdit gives the editor; looking it up on the host after an edit shows that no
// editor window was left behind.
constexpr UINT kCellId = 77;
// 100 wide and clear of the click target, which starts at x = 200, so a click on the target's
// centre cannot land in the editor.
const RECT kCell = {10, 10, 110, 30};

// Counts the WM_CANCELMODE messages that reach the editor's parent, then lets the base class
// handle them as usual.
class Host : public CWnd {
public:
    int cancelModes = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CANCELMODE) ++cancelModes;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// Counts plain left presses only. A press delivered as a double-click is a different message and
// would not be counted.
class ClickTarget : public CWnd {
public:
    int clicks = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LBUTTONDOWN) ++clicks;
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

using proptest::MakeSpin;

// Feeds the key to the display's input instead of calling the editor, so the editor's own loop has
// to fetch it.
void Key(UINT vk) {
    DisplayKeyDown(vk);
    DisplayKeyUp(vk);
}
// Control characters travel the same way as letters: a tab ends an edit with exit key 9, and a
// line feed stands for Ctrl+Enter.
void Type(const char16_t* text) {
    for (; *text; ++text) DisplayChar(*text);
}

class CellPropEditCtrlTest : public ::testing::Test {
protected:
    // Input state is shared by the whole display, so it is cleared before the windows exist. The
    // host takes the focus last, which gives each edit the same starting point.
    void SetUp() override {
        DisplayResetInput();
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));
        ASSERT_TRUE(target.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, RECT{200, 100, 300, 150}, &host, 9));
        host.SetFocus();
    }
    // The windows go first and the pump then handles what their destruction left queued. The
    // property environment is global, so the spin factory, button width and marker picker a test
    // installed are replaced by defaults before the next test.
    void TearDown() override {
        host.DestroyWindow();
        uitest::Pump();
        DisplayResetInput();
        PropEditEnv() = PropEditEnvironment{};
        CWnd::DeleteTempMap();
    }
    // Runs the edit with the steps, one a tick; quit tells whether a quit was left queued.
    BOOL Edit(CCellPropEditCtrl& cell, Steps steps, WCHAR first = 0, LPCWSTR initial = nullptr,
              DWORD style = ES_AUTOHSCROLL, int spinMode = 0) {
        talvotest::ModalScript script{std::move(steps)};
        // BeginEdit returns only when the edit is over, so the steps run inside this call and may
        // refer to the caller's locals.
        BOOL result = script.Run([&] { return cell.BeginEdit(&host, kCell, style, first, spinMode, nullptr, kCellId, initial); });
        // Copied into the fixture because the script dies with this call while the quit test still
        // needs the outcome.
        quit = script.quitLeft;
        quitCode = script.quitCode;
        // Without this check an edit that ended early would skip the expectations in its remaining
        // steps and the test would still pass.
        EXPECT_EQ(script.next, script.steps.size()) << "the edit ended before its script did";
        EXPECT_FALSE(script.quitAsked) << "the editor outlived its script";
        return result;
    }
    // In screen coordinates, taken from the window itself, so it stays right if the host is moved.
    POINT TargetCentre() {
        CRect r;
        target.GetWindowRect(&r);
        return r.CenterPoint();
    }

    Host host;
    ClickTarget target;
    bool quit = false;
    int quitCode = -1;
};

// The first character replaces the old text, so '7' turns 5 into 7. With no first character the
// text stays "5".
TEST_F(CellPropEditCtrlTest, KeysEndTheEditAcceptedOrCancelled) {
    struct Case {
        const char* name;
        WCHAR first;
        UINT key;
        // What BeginEdit returns, which is not the same as acceptance: Tab on unchanged text
        // returns FALSE although IsAccepted is true.
        BOOL result;
        UINT exitKey;
        int value;
    };
    const Case cases[] = {
        {"Tab after typing", u'7', VK_TAB, TRUE, 9, 7},
        {"Tab with the text unchanged", 0, VK_TAB, FALSE, 9, 5},
        {"Enter", u'3', VK_RETURN, TRUE, 13, 3},
        {"Escape", u'3', VK_ESCAPE, FALSE, 27, 5},
        {"Up", u'4', VK_UP, TRUE, 38, 4},
        {"Down", u'8', VK_DOWN, TRUE, 40, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPropInt value{5, -10, 10};
        CCellPropEditCtrl cell(nullptr, &value, -1);
        EXPECT_EQ(Edit(cell, {[&] { Key(c.key); }}, c.first), c.result);
        EXPECT_EQ(cell.GetExitKey(), c.exitKey);
        EXPECT_EQ(cell.IsAccepted(), c.exitKey != 27);
        EXPECT_EQ(value.GetValue(), c.value);
        EXPECT_EQ(cell.GetSafeHwnd(), nullptr);
        EXPECT_EQ(host.GetDlgItem(kCellId), nullptr);
    }
    // The host outlives the loop, so the count is the number of cases and has to change when a
    // case is added.
    EXPECT_EQ(host.cancelModes, 6);  // the parent is told to leave any mouse mode each time
}

// 99 lies outside -10 to 10, so the first Enter is refused. The second step can only run because
// the editor is still open.
TEST_F(CellPropEditCtrlTest, InvalidTextAndEnterKeepTheEditorOpenWithTheTextSelected) {
    CPropInt value{5, -10, 10};
    CCellPropEditCtrl cell(nullptr, &value, -1);
    BOOL result = Edit(cell,
                       {[] { Key(VK_RETURN); },
                        [&] {
                            ASSERT_TRUE(cell.GetSafeHwnd());
                            int start = -1, end = -1;
                            // The selection 0 to 2 covers both digits of "99". The exit key is
                            // still 0 because a refused Enter does not count as an ending.
                            cell.GetSel(start, end);
                            EXPECT_EQ(start, 0);
                            EXPECT_EQ(end, 2);
                            EXPECT_EQ(cell.GetExitKey(), 0u);
                            Type(u"8");  // replaces the selection
                            Key(VK_RETURN);
                        }},
                       0, u"99");
    EXPECT_TRUE(result);
    EXPECT_EQ(cell.GetExitKey(), 13u);
    EXPECT_EQ(cell.GetCommittedText(), CString(u"8"));
    EXPECT_EQ(value.GetValue(), 8);
}

// Unlike Enter, a click elsewhere does not hold the editor open on invalid text: 99 is dropped and
// the value stays 5.
TEST_F(CellPropEditCtrlTest, AClickOnAnotherWindowEndsTheEditAndStillReachesThatWindow) {
    struct Case {
        const char* name;
        WCHAR first;
        LPCWSTR initial;
        BOOL result;
        int value;
    };
    const Case cases[] = {
        {"valid text is accepted", u'7', nullptr, TRUE, 7},
        {"invalid text is cancelled", 0, u"99", FALSE, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPropInt value{5, -10, 10};
        CCellPropEditCtrl cell(nullptr, &value, -1);
        target.clicks = 0;
        DisplayResetInput();  // two clicks in a row would make a double-click
        const POINT at = TargetCentre();
        BOOL result = Edit(cell, {[&] { DisplayClick(MouseButton::Left, at.x, at.y); }}, c.first, c.initial);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(cell.IsAccepted(), c.result);
        // No key ended the edit, so there is none to report, whether the text was accepted or not.
        EXPECT_EQ(cell.GetExitKey(), 0u);
        EXPECT_EQ(value.GetValue(), c.value);
        EXPECT_EQ(target.clicks, 0);  // not yet: the click waits for the outer loop
        uitest::Pump();
        EXPECT_EQ(target.clicks, 1);
    }
}

TEST_F(CellPropEditCtrlTest, LyricCellsEndOnSpaceAndHyphenAndTakeCtrlEnterAsALineBreak) {
    struct Case {
        const char* name;
        BOOL keysOff;
        std::function<void()> typing;
        UINT exitKey;
        // The text as the editor held it; the next field is what the property keeps. They differ
        // for a line break, which is a pilcrow in the editor and a newline in the property.
        const char16_t* committed;
        const char16_t* stored;
    };
    const Case cases[] = {
        {"space commits the syllable", FALSE, [] { Type(u"la "); }, 32, u"la ", u"la "},
        {"hyphen commits without it", FALSE, [] { Type(u"la"); Key(VK_OEM_MINUS); }, 45, u"la", u"la"},
        {"with the keys off both are text", TRUE, [] { Type(u"a b"); Key(VK_OEM_MINUS); Type(u"c\t"); }, 9,
         u"a b-c", u"a b-c"},
        {"Ctrl+Enter is a line break", FALSE, [] { Type(u"a\nb\t"); }, 9, u"a\u00B6b", u"a\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPropLyric lyric(u"", 32);
        CCellPropEditCtrl cell(nullptr, &lyric, -1);
        // Set before the edit starts, since the typing happens while BeginEdit is running.
        cell.m_lyricKeysOff = c.keysOff;
        EXPECT_TRUE(Edit(cell, {c.typing}));
        EXPECT_EQ(cell.GetExitKey(), c.exitKey);
        EXPECT_EQ(cell.GetCommittedText(), CString(c.committed));
        EXPECT_EQ(lyric.GetText(), CString(c.stored));
    }
}

TEST_F(CellPropEditCtrlTest, CtrlEnterEndsAPlainCellButNotAMultiLineOne) {
    for (const DWORD style : {DWORD{ES_AUTOHSCROLL}, DWORD{ES_MULTILINE}}) {
        SCOPED_TRACE(style);
        CPropText text(u"", 32);
        CCellPropEditCtrl cell(nullptr, &text, -1);
        // In a multi-line cell the line feed leaves the editor open, so a tab must follow to end
        // it with 9. In a plain cell the line feed itself ends the edit with 10, and a tab after
        // it would have no editor to reach.
        EXPECT_TRUE(Edit(cell, {[style] { Type(style == ES_MULTILINE ? u"a\n\t" : u"a\n"); }}, 0, nullptr, style));
        EXPECT_EQ(cell.GetExitKey(), style == ES_MULTILINE ? 9u : 10u);
    }
}

TEST_F(CellPropEditCtrlTest, SideArrowsEndOnlyAtTheEndsOfTheText) {
    struct Case {
        int caret;
        UINT key;
        UINT exitKey;  // 27: the arrow moved the caret and Escape ended the edit
    };
    // The text is "12", so the caret can stand at 0, 1 or 2. Left ends the edit only from 0 and
    // Right only from 2; from 1 the arrows move to 0 and 2.
    const Case cases[] = {{0, VK_LEFT, 37}, {1, VK_LEFT, 27}, {2, VK_RIGHT, 39}, {1, VK_RIGHT, 27}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caret);
        // The range reaches 99 here so that 12 is a valid value.
        CPropInt value{5, -10, 99};
        CCellPropEditCtrl cell(nullptr, &value, -1);
        Steps steps = {[&] {
            cell.SetSel(c.caret, c.caret);
            Key(c.key);
        }};
        // Added only where the arrow should leave the editor open. In the other cases this step
        // would never run, and Edit would report an unfinished script.
        if (c.exitKey == 27) steps.push_back([&] {
            int start = -1, end = -1;
            cell.GetSel(start, end);
            EXPECT_EQ(start, c.key == VK_LEFT ? 0 : 2);
            Key(VK_ESCAPE);
        });
        Edit(cell, steps, 0, u"12");
        EXPECT_EQ(cell.GetExitKey(), c.exitKey);
    }
}

TEST_F(CellPropEditCtrlTest, LosingTheFocusOrAQuitCancelsTheEdit) {
    CPropInt value{5, -10, 10};
    CCellPropEditCtrl lost(nullptr, &value, -1);
    // The typed 7 is valid and would be accepted on a click elsewhere, yet a bare loss of focus
    // discards it.
    EXPECT_FALSE(Edit(lost, {[&] { host.SetFocus(); }}, u'7'));
    EXPECT_FALSE(lost.IsAccepted());
    EXPECT_EQ(value.GetValue(), 5);

    // A program closing while a cell is open: the edit ends and the quit stays for the outer loop.
    CCellPropEditCtrl closing(nullptr, &value, -1);
    BOOL result = Edit(closing, {[] { PostQuitMessage(3); }}, u'7');
    EXPECT_FALSE(result);
    EXPECT_FALSE(closing.IsAccepted());
    EXPECT_EQ(value.GetValue(), 5);
    // The nested loop has to pass the quit on with its code, otherwise the outer loop would never
    // learn that the program is closing.
    EXPECT_TRUE(quit);
    EXPECT_EQ(quitCode, 3);
}

TEST_F(CellPropEditCtrlTest, F5PutsAMarkerTimeInAndCommits) {
    proptest::FakeTimeHost timeHost;
    proptest::FakeOwner owner;
    owner.host = &timeHost;
    PropEditEnv().pickMarkerTime = [](LONG* ticks) {
        *ticks = 3840;
        return TRUE;
    };
    CPropTime time(&owner, 0, 0, 100000, FALSE);
    CCellPropEditCtrl cell(&owner, &time, -1);
    EXPECT_TRUE(Edit(cell, {[] { Key(VK_F5); }}));
    // F5 reports the exit key of Enter, although the script presses no Enter.
    EXPECT_EQ(cell.GetExitKey(), 13u);
    // The 3840 ticks from the picker go through the text: they appear as 2:01:000 and are read
    // back as 3840.
    EXPECT_EQ(cell.GetCommittedText(), CString(u"2:01:000"));
    EXPECT_EQ(time.GetValue(), 3840);
}

TEST_F(CellPropEditCtrlTest, SpinButtonsLiveAsLongAsTheEditAndTheTextLimitHolds) {
    PropEditEnv().buttonWidth = 10;
    PropEditEnv().createSpin = MakeSpin;
    CPropInt value{5, -10, 10};
    CCellPropEditCtrl cell(nullptr, &value, 3);
    // Kept outside the step because the handle is needed after the edit, to check that the spin
    // window went with it.
    HWND spin = nullptr;
    BOOL result = Edit(cell,
                       {[&] {
                           ASSERT_NE(cell.GetSpin(), nullptr);
                           spin = cell.GetSpin()->GetSafeHwnd();
                           CRect r;
                           cell.GetWindowRect(&r);
                           // The cell is 100 wide and the button width is 10; the editor gives up
                           // 20, twice that width.
                           EXPECT_EQ(r.Width(), 80);  // the spin took its width from the editor
                           Key(VK_ADD);  // steps 5 to 6 through the text
                           EXPECT_EQ(cell.GetLimitText(), 3u);
                           Key(VK_TAB);
                       }},
                       0, nullptr, ES_AUTOHSCROLL, 1);
    // The spin changed the text from 5 to 6, so the Tab that follows commits a new value and the
    // result is TRUE.
    EXPECT_TRUE(result);
    EXPECT_EQ(value.GetValue(), 6);
    EXPECT_FALSE(IsWindow(spin));
}

}  // namespace
