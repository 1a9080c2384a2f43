/*
 * Drives a property edit control inside a real host window, mostly through simulated keyboard
 * input that is posted to the message queue and drained by Pump, so keys pass through
 * pre-translation as they do in a running dialog. The fixture holds an integer property of 5
 * within -10 to 10, the edit showing it and a host that records scroll codes. The tests check the
 * text, selection, focus flag, spin placement and note timer. Several of them also check that the
 * property keeps its value, since typing and stepping change just the text.
 */
#include "foundation/PropEditCtrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/props/PropInt.h"
#include "foundation/props/PropPitch.h"
#include "foundation/props/PropVel.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/WindowMessages.h"
#include "tests/foundation/PropEditFakes.h"

namespace {

// Empties the queue before returning, so a test can check the result of its input at once. A
// window without a permanent CWnd skips pre-translation and is dispatched directly. A message that
// PreTranslateMessage consumes must not be dispatched too, or a clipboard key would act twice.
void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        CWnd* target = CWnd::FromHandlePermanent(m.hwnd);
        if (target && target->PreTranslateMessage(&m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// Records the code in the low word of each WM_VSCROLL before passing the message on, which shows
// whether a step was reported to the parent or handled by the edit alone.
class Host : public CWnd {
public:
    std::vector<UINT> scrolls;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_VSCROLL) scrolls.push_back(LOWORD(wParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

using proptest::MakeSpin;

// A note source whose listener reports the note set last, once, and records how it was asked.
struct FakeNoteSource : IMidiNoteSource, IMidiNoteListener {
    bool pending = false;
    BYTE note = 0;
    BYTE velocity = 0;
    std::vector<std::pair<bool, bool>> asked;  // (note wanted, velocity wanted)
    void Play(BYTE n, BYTE v) {
        note = n;
        velocity = v;
        pending = true;
    }
    IMidiNoteListener* GetListener() override { return this; }
    // Asking consumes the pending note even when both pointers are null, which is how a caller
    // discards a note it does not want. The request is logged first, so a poll that finds nothing
    // still shows up in the list.
    BOOL GetNote(BYTE* n, BYTE* v) override {
        asked.emplace_back(n != nullptr, v != nullptr);
        if (!pending) return FALSE;
        pending = false;
        if (n) *n = note;
        if (v) *v = velocity;
        return TRUE;
    }
};

class PropEditCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
        ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, RECT{10, 10, 110, 30}, &host, 5));
        edit.SetFocus();
    }
    // The host goes first and takes its child windows with it. The queue is then drained, and the
    // input state and the environment are reset, because both are global and would otherwise carry
    // over into the next test.
    void TearDown() override {
        host.DestroyWindow();
        Pump();
        DisplayResetInput();
        PropEditEnv() = PropEditEnvironment{};
        CWnd::DeleteTempMap();
    }
    std::u16string Text() {
        CString t;
        edit.GetWindowText(t);
        return t.GetString();
    }
    void Type(const char16_t* s) {
        for (; *s; ++s) DisplayChar(*s);
        Pump();
    }
    // Both the press and the release are queued before the pump runs. A modifier pressed earlier
    // with DisplayKeyDown stays down across calls.
    void Key(UINT vk) {
        DisplayKeyDown(vk);
        DisplayKeyUp(vk);
        Pump();
    }
    Host host;
    // Must be declared before the edit, which keeps a pointer to it: members are built in this
    // order and destroyed in reverse.
    CPropInt value{5, -10, 10};
    CPropEditCtrl edit{&value, TRUE};
};

TEST_F(PropEditCtrlTest, RefusesCharactersThePropertyDoesNotAccept) {
    edit.SetWindowText(u"");
    Type(u"x7y");
    EXPECT_EQ(Text(), std::u16string(u"7"));
    // Backspace arrives as a character too, so the filter has to let it through although it is no
    // digit.
    Type(u"\b");
    EXPECT_EQ(Text(), std::u16string(u""));
}

TEST_F(PropEditCtrlTest, MainKeyboardMinusInsertsOnlyWhenTheMinimumIsNegative) {
    edit.SetWindowText(u"");
    Key(VK_OEM_MINUS);
    Type(u"3");
    EXPECT_EQ(Text(), std::u16string(u"-3"));
    EXPECT_EQ(value.GetValue(), 5);  // the property is not touched

    // With a minimum of 0 no negative number can be valid, so the same key leaves the text empty.
    CPropInt positive{5, 0, 10};
    CPropEditCtrl other{&positive, FALSE};
    ASSERT_TRUE(other.Create(WS_CHILD | WS_VISIBLE, RECT{10, 40, 110, 60}, &host, 6));
    other.SetFocus();
    Key(VK_OEM_MINUS);
    CString t;
    other.GetWindowText(t);
    EXPECT_TRUE(t.IsEmpty());
}

TEST_F(PropEditCtrlTest, StepKeysScrollAndNotifyStepFromTheText) {
    edit.SetWindowText(u"7");
    Key(VK_SUBTRACT);
    EXPECT_EQ(Text(), std::u16string(u"6"));
    Key(VK_ADD);
    Key(VK_ADD);
    EXPECT_EQ(Text(), std::u16string(u"8"));
    int start = -1, end = -1;
    // Stepping selects the whole new text, here the single character 8, so the next typed digit
    // replaces it.
    edit.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 1);
    // Text that does not parse steps from the property's own value.
    edit.SetWindowText(u"");
    // An empty text cannot be parsed, so the step starts from the stored 5 and SB_LINEUP shows 6.
    // The host has recorded nothing so far because parent notification is still off.
    edit.SendMessage(WM_VSCROLL, SB_LINEUP);
    EXPECT_EQ(Text(), std::u16string(u"6"));
    EXPECT_TRUE(host.scrolls.empty());

    edit.m_notifyParentOnStep = TRUE;
    edit.SendMessage(WM_VSCROLL, SB_LINEDOWN);
    Type(u"]");
    Type(u"[");
    Key(VK_ADD);
    // The first code is the message sent directly. The ] key gives SB_PAGEUP, the [ key
    // SB_PAGEDOWN and the numeric plus SB_LINEUP.
    EXPECT_EQ(host.scrolls, (std::vector<UINT>{SB_LINEDOWN, SB_PAGEUP, SB_PAGEDOWN, SB_LINEUP}));
    EXPECT_EQ(value.GetValue(), 5);
}

TEST_F(PropEditCtrlTest, FocusLossNormalisesParsableTextAndClearsTheFlag) {
    EXPECT_TRUE(PropEditHasFocus());
    edit.SetWindowText(u"007");
    host.SetFocus();
    EXPECT_FALSE(PropEditHasFocus());
    EXPECT_EQ(Text(), std::u16string(u"7"));
}

TEST_F(PropEditCtrlTest, ClipboardKeysGoThroughPreTranslation) {
    edit.SetWindowText(u"12");
    edit.SetSel(0, -1);
    // Control is held down for all the keys that follow and released at the end.
    DisplayKeyDown(VK_CONTROL);
    Key('X');
    EXPECT_EQ(Text(), std::u16string(u""));
    Key('V');
    Key('V');
    EXPECT_EQ(Text(), std::u16string(u"1212"));
    // Undo takes back just the second paste, so 1212 becomes 12 and not the empty text.
    Key('Z');
    EXPECT_EQ(Text(), std::u16string(u"12"));
    DisplayKeyUp(VK_CONTROL);
}

TEST_F(PropEditCtrlTest, SpinSitsAtTheRightEndAndFollowsTheEdit) {
    // The environment has to be filled in before CreateSpin, which reads the sizes and the factory
    // from it.
    PropEditEnv().buttonWidth = 10;
    PropEditEnv().lineHeight = 20;
    PropEditEnv().createSpin = MakeSpin;
    ASSERT_TRUE(edit.CreateSpin(TRUE));
    CRect r;
    edit.GetWindowRect(&r);
    host.ScreenToClient(&r);
    // The spin is two button widths wide, 2 * 10 = 20, and that is taken from the edit: its right
    // side moves from 110 to 90.
    EXPECT_EQ(r, CRect(10, 10, 90, 30));
    edit.GetSpin()->GetWindowRect(&r);
    host.ScreenToClient(&r);
    EXPECT_EQ(r, CRect(90, 5, 110, 35));  // 1.5 lines tall, centred on the edit
    // At the top of the parent the spin is moved down into the client area.
    edit.MoveWindow(10, 0, 80, 20);
    // Centring 30 pixels on an edit that spans 0 to 20 would put the top at -5, so the spin is
    // placed at 0 to 30 instead.
    edit.MoveSpin(FALSE);
    edit.GetSpin()->GetWindowRect(&r);
    host.ScreenToClient(&r);
    EXPECT_EQ(r, CRect(90, 0, 110, 30));
    edit.ShowWindow(SW_HIDE);
    EXPECT_FALSE(edit.GetSpin()->IsWindowVisible());
    edit.EnableWindow(FALSE);
    EXPECT_FALSE(edit.GetSpin()->IsWindowEnabled());
}

TEST_F(PropEditCtrlTest, NotesPlayedWhileFocusedFillPitchAndVelocity) {
    FakeNoteSource source;
    // The shift binds before the or, so the value is 61 + 512 = 573: note 61 in the low byte and
    // the spelling above it.
    CPropPitch pitch(61 | 2 << 8, 0, 0, 127, &source);  // spelled C#
    CPropVel velocity(&source, 100);
    CPropEditCtrl pitchEdit(&pitch, FALSE), velocityEdit(&velocity, FALSE);
    ASSERT_TRUE(pitchEdit.Create(WS_CHILD | WS_VISIBLE, RECT{10, 40, 110, 60}, &host, 6));
    ASSERT_TRUE(velocityEdit.Create(WS_CHILD | WS_VISIBLE, RECT{10, 70, 110, 90}, &host, 7));
    auto text = [](CPropEditCtrl& e) {
        CString t;
        e.GetWindowText(t);
        return std::u16string(t.GetString());
    };

    source.Play(70, 50);  // before the focus: discarded
    pitchEdit.SetFocus();
    // Taking the focus asks once with both pointers null, which throws away the note played
    // earlier. The timer message below therefore finds nothing and the text stays empty.
    EXPECT_EQ(source.asked, (std::vector<std::pair<bool, bool>>{{false, false}}));
    pitchEdit.SendMessage(WM_TIMER, 1);
    EXPECT_EQ(text(pitchEdit), u"");
    source.Play(64, 90);
    pitchEdit.SendMessage(WM_TIMER, 1);
    // 64 = 5 * 12 + 4, and E is four semitones above C.
    EXPECT_EQ(text(pitchEdit), u"E 5");
    int start = -1, end = -1;
    pitchEdit.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 3);
    EXPECT_EQ(pitch.GetValue(), 61 | 2 << 8);  // the property waits for its commit

    source.Play(64, 90);
    velocityEdit.SetFocus();
    // KillTimer returns FALSE for a timer that no longer exists, so these calls double as a test
    // of whether the edit is listening.
    EXPECT_FALSE(KillTimer(pitchEdit.m_hWnd, 1));  // stopped with the focus
    velocityEdit.SendMessage(WM_TIMER, 1);
    EXPECT_EQ(text(velocityEdit), u"");  // the note before the focus again
    source.Play(60, 33);
    velocityEdit.SendMessage(WM_TIMER, 1);
    EXPECT_EQ(text(velocityEdit), u"33");
    EXPECT_EQ(source.asked.back(), std::make_pair(false, true));
    EXPECT_TRUE(KillTimer(velocityEdit.m_hWnd, 1));

    // Without a note source nothing listens.
    edit.SetFocus();
    EXPECT_FALSE(KillTimer(edit.m_hWnd, 1));
}

}  // namespace
