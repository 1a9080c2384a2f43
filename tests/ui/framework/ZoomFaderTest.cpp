/*
 * Drives a fader through simulated mouse, keyboard and clock input and checks its value, the
 * notifications its host receives and the pixels it paints. The mapping tests need no window; the
 * others create the fader as a child of a host that collects notification codes. Input only takes
 * effect once the message queue has been pumped, so each simulated event is followed by a pump
 * before anything is checked. Later tests open the popup and the jog popup by pressing the fader,
 * and check that capture, cursor confinement and popup are gone after the release.
 */
#include "ui/framework/ZoomFader.h"
#include "ui/framework/JogFader.h"
#include "ui/framework/ZoomedFader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/CommonControls.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Time.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "tests/support/VirtualClock.h"

namespace {

using uitest::Pump;


constexpr COLORREF kFill = RGB(0, 160, 0), kBack = RGB(30, 30, 30);

// A vertical fader without a popup. The range may run backwards, so the limits are the smaller and
// larger of its ends. 25 is the default value that a shift-click sets.
std::unique_ptr<CZoomFader> MakeFader(float mn, float mx, float value, BOOL log, BOOL steps, float step = 0.0f) {
    return std::make_unique<CZoomFader>(mn, mx, std::min(mn, mx), std::max(mn, mx), value, 25.0f, log, 0, u"Zoom",
                                        u"", FALSE, 0, kFill, FALSE, FALSE, steps, FALSE, step, 0, FALSE,
                                        RGB(255, 255, 255), FALSE, kBack);
}

TEST(ZoomFaderMappingTest, LinearLogarithmicAndReversedRanges) {
    struct Case {
        float mn, mx;
        BOOL log;
        float t, value;
    } cases[] = {
        {0.0f, 100.0f, FALSE, 0.25f, 25.0f},
        {100.0f, 0.0f, FALSE, 0.25f, 75.0f},
        {1.0f, 16.0f, TRUE, 0.0f, 1.0f},  // scale 2: log(2) - log(2) = 0
        {1.0f, 16.0f, TRUE, 0.5f, 4.0f},  // sqrt(2 x 32) / 2
        {2.0f, 8.0f, TRUE, 0.5f, 4.0f},
        {100000.0f, 0.03125f, TRUE, 0.0f, 100000.0f},
        {100000.0f, 0.03125f, TRUE, 1.0f, 0.03125f},
    };
    for (const Case& c : cases) {
        // The fader is built at the expected value, so both directions are tested: position to
        // value, and value back to position.
        auto f = MakeFader(c.mn, c.mx, c.value, c.log, FALSE);
        // The tolerance grows with the value, because the cases reach from 0.03125 to 100000.
        EXPECT_NEAR(f->ValueFromNormalized(c.t), c.value, c.value * 1e-5f) << c.mn << " " << c.t;
        EXPECT_NEAR(f->GetNormalizedPos(), c.t, 1e-5f) << c.mn << " " << c.t;
    }
}

// A logarithmic fader whose range reaches zero or below has no logarithm to take: it maps linearly
// and never yields NaN or infinity.
TEST(ZoomFaderMappingTest, LogarithmicRangeReachingZeroMapsLinearly) {
    struct Case {
        float mn, mx, value, t, expected;
    } cases[] = {
        {0.0f, 100.0f, 50.0f, 0.25f, 25.0f},
        {-10.0f, 10.0f, 0.0f, 0.75f, 5.0f},
        {100.0f, 0.0f, 25.0f, 0.5f, 50.0f},
    };
    for (const Case& c : cases) {
        // Built as logarithmic each time; LogMapped tells whether that mapping is really in use.
        // Minus 10 to 10 at 0.75 must then give 5, as on a linear fader.
        auto f = MakeFader(c.mn, c.mx, c.value, TRUE, FALSE);
        EXPECT_FALSE(f->LogMapped());
        EXPECT_NEAR(f->ValueFromNormalized(c.t), c.expected, 1e-4f) << c.mn << " " << c.mx;
        EXPECT_TRUE(std::isfinite(f->GetNormalizedPos())) << c.mn << " " << c.mx;
    }
    // A usable logarithmic range with a value at zero sits at the low end instead of -infinity.
    auto f = MakeFader(2.0f, 8.0f, 0.0f, TRUE, FALSE);
    EXPECT_TRUE(f->LogMapped());
    EXPECT_EQ(f->GetNormalizedPos(), 0.0f);
}

// Gives each test a host window, a virtual clock and fresh input state. Tests make their fader
// with Make, Press or by hand, always as child 51 of the host.
class ZoomFaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        // Switched on before any window exists, so the repeat timers run only as far as a test
        // advances the clock.
        TalvoClockUseVirtual(true);
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPED | WS_VISIBLE, 0, 300, 300, 300, nullptr, nullptr));
    }
    void TearDown() override {
        // The child goes before its host window. The messages left over are pumped while the clock
        // is still virtual, and only then are clock and input put back for the next test.
        fader.reset();
        host.DestroyWindow();
        Pump();
        TalvoClockUseVirtual(false);
        DisplayResetInput();
        CWnd::DeleteTempMap();
    }
    // A linear fader from 0 to 100 on a track 100 pixels long, so a pixel on the track stands for
    // one unit.
    void Make(BOOL steps, float value = 50.0f) {
        fader = MakeFader(0.0f, 100.0f, value, FALSE, steps);
        ASSERT_TRUE(fader->Create(WS_VISIBLE, RECT{20, 20, 40, 120}, &host, 51));
    }
    // Simulated input takes screen coordinates, while the tests think in the fader's client area.
    POINT Screen(int x, int y) {
        POINT pt{x, y};
        fader->ClientToScreen(&pt);
        return pt;
    }
    // Takes f as the fader, creates it at rc and presses it at the client point; the popup opened.
    CFaderPopup* Press(std::unique_ptr<CZoomFader> f, BOOL jog, const RECT& rc, POINT at) {
        // Taking a new fader destroys the previous one, so a test can press several in turn. The
        // kind of popup has to be chosen before the press that opens it.
        fader = std::move(f);
        fader->SetJogPopup(jog);
        if (!fader->Create(WS_VISIBLE, rc, &host, 51)) return nullptr;
        const POINT p = Screen(at.x, at.y);
        DisplayMouseDown(MouseButton::Left, p.x, p.y);
        Pump();
        return fader->Popup();
    }
    // Opening a popup may move the cursor, so the button is released where the cursor is now and
    // not where it was pressed.
    void ReleaseAtCursor() {
        POINT c;
        GetCursorPos(&c);
        DisplayMouseUp(MouseButton::Left, c.x, c.y);
        Pump();
    }
    // Moving the clock alone delivers nothing; timers that have come due are handled by the pump.
    void Advance(ULONGLONG ms) {
        TalvoClockAdvance(ms);
        Pump();
    }
    uitest::NotifyHost host{51};
    std::unique_ptr<CZoomFader> fader;
};

TEST_F(ZoomFaderTest, DragTakesThreeTrackLengthsForTheFullRange) {
    Make(FALSE);
    const POINT p = Screen(10, 50);
    DisplayMouseDown(MouseButton::Left, p.x, p.y);
    Pump();
    DisplayMouseMove(p.x, p.y - 30);  // 30 / 300 of the range up
    Pump();
    // 30 of 300 pixels is a tenth of the range, so 50 becomes 60. The next move is measured from
    // the press too: 250 pixels would give 133, held at 100.
    EXPECT_FLOAT_EQ(fader->GetPos(), 60.0f);
    DisplayMouseMove(p.x, p.y - 250);
    Pump();
    EXPECT_FLOAT_EQ(fader->GetPos(), 100.0f);
    DisplayMouseUp(MouseButton::Left, p.x, p.y - 250);
    Pump();
    using F = CZoomFader;
    // One code for the press, a pair for each move and one for the release.
    EXPECT_EQ(host.codes, (std::vector<UINT>{F::kSteppedLeft, F::kMouseMoved, F::kChanged, F::kMouseMoved, F::kChanged,
                                             F::kEndEdit}));
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(ZoomFaderTest, StepSquaresStepAtOnceThenAfter500ThenEvery50AndStopAtTheLimit) {
    Make(TRUE, 80.0f);  // step size 0: 5 % of the range
    const POINT inc = Screen(10, 5);
    DisplayMouseDown(MouseButton::Left, inc.x, inc.y);
    Pump();
    // The press itself steps, before any timer: 5 % of 100 takes 80 to 85.
    EXPECT_FLOAT_EQ(fader->GetPos(), 85.0f);
    // One millisecond before the repeat delay of 500 ends, nothing may have happened yet.
    Advance(499);
    EXPECT_FLOAT_EQ(fader->GetPos(), 85.0f);
    Advance(1);
    EXPECT_FLOAT_EQ(fader->GetPos(), 90.0f);
    Advance(50);
    Advance(50);
    // Two repeats of 5, from 90 through 95 to the limit.
    EXPECT_FLOAT_EQ(fader->GetPos(), 100.0f);
    host.codes.clear();
    Advance(50);
    Advance(50);
    EXPECT_TRUE(host.codes.empty());  // at the limit nothing more is posted
    DisplayMouseUp(MouseButton::Left, inc.x, inc.y);
    Pump();
    // The end of the edit is reported although the last repeats changed nothing.
    EXPECT_EQ(host.codes, std::vector<UINT>{CZoomFader::kEndEdit});

    // The right button steps five times as far, down to the lower limit.
    host.codes.clear();
    const POINT dec = Screen(10, 95);
    DisplayMouseDown(MouseButton::Right, dec.x, dec.y);
    Pump();
    // Five steps of 5 from 100.
    EXPECT_FLOAT_EQ(fader->GetPos(), 75.0f);
    EXPECT_EQ(host.codes, (std::vector<UINT>{CZoomFader::kSteppedRight, CZoomFader::kChanged}));
    DisplayMouseUp(MouseButton::Right, dec.x, dec.y);
    Pump();
    EXPECT_EQ(host.codes.back(), CZoomFader::kRightUp);
}

TEST_F(ZoomFaderTest, KeysStepWithinTheLimits) {
    Make(FALSE, 95.0f);
    struct Case {
        UINT vk;
        float value;
    } cases[] = {{VK_OEM_PLUS, 96.0f}, {VK_ADD, 97.0f}, {VK_OEM_6, 100.0f}, {VK_OEM_4, 90.0f},
                 {VK_SUBTRACT, 89.0f}, {VK_OEM_MINUS, 88.0f}, {'A', 88.0f}};
    // The cases build on each other, each starting from the value the one before left. The bracket
    // keys step by 10: 97 + 10 is held at 100, then 100 - 10 gives 90.
    for (const Case& c : cases) {
        host.codes.clear();
        fader->SendMessage(WM_KEYDOWN, c.vk);
        Pump();
        EXPECT_FLOAT_EQ(fader->GetPos(), c.value) << c.vk;
        // Set with notification, then followed by a change and a key notification.
        if (c.vk != 'A')
            EXPECT_EQ(host.codes,
                      (std::vector<UINT>{CZoomFader::kChanged, CZoomFader::kChanged, CZoomFader::kKeyChanged}));
        else EXPECT_TRUE(host.codes.empty());
    }
    // Plus is held by the upper limit only: a value below the range is not pulled up to it.
    fader->SetPos(-10.0f, FALSE);
    fader->SendMessage(WM_KEYDOWN, VK_ADD);
    Pump();
    // -10 + 1; a clamp to the lower limit would have given 0.
    EXPECT_FLOAT_EQ(fader->GetPos(), -9.0f);
    host.codes.clear();
    fader->SendMessage(WM_KEYDOWN, VK_TAB);
    Pump();
    // Tab is reported by its own code first and then followed by the same pair that ends a step
    // key.
    EXPECT_EQ(host.codes, (std::vector<UINT>{CZoomFader::kTab, CZoomFader::kChanged, CZoomFader::kKeyChanged}));
}

// Asked of one key, the fader wants the keys it steps or ends by and no others, so a window's
// Space or Home still works while it has the focus; asked in general it wants every key.
TEST_F(ZoomFaderTest, ItKeepsOnlyTheKeysItAnswers) {
    Make(FALSE, 50.0f);
    const struct {
        WPARAM vk;
        LRESULT code;
    } cases[] = {{VK_ADD, DLGC_WANTMESSAGE}, {VK_OEM_4, DLGC_WANTMESSAGE}, {VK_TAB, DLGC_WANTMESSAGE},
                 {VK_ESCAPE, DLGC_WANTMESSAGE}, {VK_SPACE, 0}, {VK_HOME, 0}, {VK_DELETE, 0}};
    for (const auto& c : cases) {
        // A dialog asks about one key by passing the message in lParam; a null lParam, as in the
        // last check, is the general question.
        MSG m = {fader->GetSafeHwnd(), WM_KEYDOWN, c.vk, 0, 0, {}};
        EXPECT_EQ(fader->SendMessage(WM_GETDLGCODE, c.vk, reinterpret_cast<LPARAM>(&m)), c.code) << c.vk;
    }
    EXPECT_EQ(fader->SendMessage(WM_GETDLGCODE, 0, 0), DLGC_WANTALLKEYS);
}

TEST_F(ZoomFaderTest, EscapeRestoresThePressValueAndShiftClickSetsTheDefault) {
    Make(FALSE);
    const POINT p = Screen(10, 50);
    DisplayMouseDown(MouseButton::Left, p.x, p.y);
    Pump();
    DisplayMouseMove(p.x, p.y - 60);
    Pump();
    // 60 of 300 pixels add 20 to the 50 at the press.
    EXPECT_FLOAT_EQ(fader->GetPos(), 70.0f);
    host.codes.clear();
    fader->SendMessage(WM_KEYDOWN, VK_ESCAPE);
    Pump();
    EXPECT_FLOAT_EQ(fader->GetPos(), 50.0f);
    // Going back to the old value is itself a change, reported before the cancellation.
    EXPECT_EQ(host.codes, (std::vector<UINT>{CZoomFader::kChanged, CZoomFader::kCancelled}));
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    // The drag is over but the simulated button is still down, so it is released before the
    // shift-click.
    DisplayMouseUp(MouseButton::Left, p.x, p.y - 60);
    Pump();

    DisplayKeyDown(VK_SHIFT);
    DisplayClick(MouseButton::Left, p.x, p.y);
    DisplayKeyUp(VK_SHIFT);
    Pump();
    // The default value from MakeFader, not a value taken from where the click landed.
    EXPECT_FLOAT_EQ(fader->GetPos(), 25.0f);
}

TEST_F(ZoomFaderTest, BarFillsFromTheBottomToTheValue) {
    Make(FALSE, 25.0f);
    fader->UpdateWindow();
    // At 25 of 100 on a 100-pixel bar the fill begins near y 75. The probes at 76 and 73 lie close
    // on either side without depending on the exact edge row.
    EXPECT_EQ(DisplayGetPixel(fader->m_hWnd, 10, 95), kFill);
    EXPECT_EQ(DisplayGetPixel(fader->m_hWnd, 10, 76), kFill);
    EXPECT_EQ(DisplayGetPixel(fader->m_hWnd, 10, 73), kBack);
    EXPECT_EQ(DisplayGetPixel(fader->m_hWnd, 10, 5), kBack);
}

TEST_F(ZoomFaderTest, PopupDragMapsItsTrackOntoAReversedLogarithmicRange) {
    // The range runs from 100000 at the bottom to 0.03125 at the top, so its ends are in reverse
    // order while the limits are still given as lower and upper.
    fader = std::make_unique<CZoomFader>(100000.0f, 0.03125f, 0.03125f, 100000.0f, 1.0f, 1.0f, TRUE, 0, u"Zoom", u"",
                                         TRUE, 0, kFill, FALSE, FALSE, FALSE, FALSE, 0.0f, 2, FALSE,
                                         RGB(255, 255, 255), FALSE, kBack);
    ASSERT_TRUE(fader->Create(WS_VISIBLE, RECT{20, 20, 40, 120}, &host, 51));
    const POINT p = Screen(10, 50);
    DisplayMouseDown(MouseButton::Left, p.x, p.y);
    Pump();
    CFaderPopup* popup = fader->Popup();
    ASSERT_NE(popup, nullptr);
    // While the popup is open it holds the capture, not the fader, so the moves below are handled
    // by the popup.
    EXPECT_EQ(CWnd::GetCapture(), popup);
    const CRect track = popup->TrackRect();
    POINT bottom{track.CenterPoint().x, track.bottom}, top{track.CenterPoint().x, track.top};
    popup->ClientToScreen(&bottom);
    popup->ClientToScreen(&top);
    DisplayMouseMove(bottom.x, bottom.y);
    Pump();
    EXPECT_FLOAT_EQ(fader->GetPos(), 100000.0f);
    DisplayMouseMove(top.x, top.y - 3);  // beyond the end: held at the limit
    Pump();
    EXPECT_FLOAT_EQ(fader->GetPos(), 0.03125f);
    host.codes.clear();
    DisplayMouseUp(MouseButton::Left, top.x, top.y);
    Pump();
    EXPECT_EQ(fader->Popup(), nullptr);
    // The cursor is put back on the fader at the value, which counts as a move over it.
    ASSERT_FALSE(host.codes.empty());
    EXPECT_EQ(host.codes.front(), CZoomFader::kEndEdit);
    // The release must not alter the value again, even though the cursor moves back over the
    // fader.
    EXPECT_EQ(std::count(host.codes.begin(), host.codes.end(), CZoomFader::kChanged), 0);
    EXPECT_FLOAT_EQ(fader->GetPos(), 0.03125f);
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    RECT clip;
    GetClipCursor(&clip);
    EXPECT_GT(clip.right - clip.left, 300);  // the confinement is gone
}

TEST_F(ZoomFaderTest, EscapeInThePopupRestoresTheValueAndCancels) {
    fader = std::make_unique<CZoomFader>(0.0f, 100.0f, 0.0f, 100.0f, 40.0f, 0.0f, FALSE, 0, u"Size", u"", TRUE, 0,
                                         kFill, FALSE, FALSE, FALSE, FALSE, 0.0f, 1, FALSE, 0, FALSE, kBack);
    ASSERT_TRUE(fader->Create(WS_VISIBLE, RECT{20, 20, 40, 120}, &host, 51));
    const POINT p = Screen(10, 50);
    DisplayMouseDown(MouseButton::Left, p.x, p.y);
    Pump();
    ASSERT_NE(fader->Popup(), nullptr);
    POINT now;
    // The drag starts from wherever the cursor is once the popup has opened, so the move is
    // relative to that point.
    GetCursorPos(&now);
    DisplayMouseMove(now.x, now.y - 40);
    Pump();
    EXPECT_NE(fader->GetPos(), 40.0f);
    host.codes.clear();
    // Sent to the popup, which closes itself and still has to restore the 40 the fader had at the
    // press.
    fader->Popup()->SendMessage(WM_KEYDOWN, VK_ESCAPE);
    Pump();
    EXPECT_FLOAT_EQ(fader->GetPos(), 40.0f);
    EXPECT_EQ(fader->Popup(), nullptr);
    EXPECT_EQ(host.codes, (std::vector<UINT>{CZoomFader::kChanged, CZoomFader::kCancelled}));
    DisplayMouseUp(MouseButton::Left, now.x, now.y);
    Pump();
}

TEST_F(ZoomFaderTest, TooltipShowsAtMost79CharactersOfTheCaption) {
    const std::u16string caption(100, u'z');
    fader = std::make_unique<CZoomFader>(0.0f, 1.0f, 0.0f, 1.0f, 0.5f, 0.5f, FALSE, 1, caption.c_str(), u"", FALSE, 0,
                                         kFill, FALSE, FALSE, FALSE, TRUE, 0.0f, 0, FALSE, 0, TRUE, kBack);
    ASSERT_TRUE(fader->Create(WS_VISIBLE, RECT{20, 20, 120, 40}, &host, 51));
    CToolTipCtrl* tips = fader->ToolTip();
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(tips->GetToolCount(), 1);
    WCHAR text[200] = {};
    TOOLINFO ti;
    // Fills in the window and tool id that identify the tool whose text is asked for.
    tips->FillInToolInfo(ti, fader.get(), 0);
    ti.lpszText = text;
    // The buffer takes 200 characters, twice the caption, so the cut at 79 does not come from the
    // test.
    tips->SendMessage(TTM_GETTEXTW, 200, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(std::u16string(text), caption.substr(0, 79));
}

TEST_F(ZoomFaderTest, FirstPaintTakesTheTrackExtentsTheOwnerGave) {
    Make(FALSE);
    fader->SetTrackSize(16, 80, FALSE);  // vertical: 16 thick, 80 long
    // The window was created 20 x 100. The extents given above have to be in force after this
    // first paint.
    fader->UpdateWindow();
    CRect rc;
    fader->GetClientRect(&rc);
    EXPECT_EQ(rc.Width(), 16);
    EXPECT_EQ(rc.Height(), 80);
}

constexpr COLORREF kText = RGB(200, 0, 200);

// Opens a popup when pressed. The limits are separate from the range, so a test can stop the value
// short of the range's end. The value and the default both start at the minimum.
std::unique_ptr<CZoomFader> MakePopupFader(float mn, float mx, float lower, float upper, BOOL log, int orientation) {
    return std::make_unique<CZoomFader>(mn, mx, lower, upper, mn, mn, log, orientation, u"Jog", u"", TRUE, 0, kFill,
                                        FALSE, FALSE, FALSE, FALSE, 0.0f, 2, FALSE, kText, FALSE, kBack);
}

TEST_F(ZoomFaderTest, JogStripSetsTheValueLinearlyWithinTheLimits) {
    // Logarithmic, but the jog maps its strip linearly onto minimum .. maximum.
    auto* jog = dynamic_cast<CJogFader*>(
        Press(MakePopupFader(1.0f, 16.0f, 1.0f, 12.0f, TRUE, 0), TRUE, RECT{20, 20, 40, 120}, POINT{10, 50}));
    ASSERT_NE(jog, nullptr);
    WCHAR cls[32] = {};
    GetClassNameW(jog->m_hWnd, cls, 32);
    EXPECT_EQ(std::u16string(cls), u"FC:JogFader");
    // 6 wide round the track's middle, from 15 + 14 below the top to 14 above the bottom (that
    // row included) of the 50 x 200 popup.
    CRect strip = jog->Strip();
    EXPECT_EQ(strip, CRect(15, 29, 21, 187));
    jog->ClientToScreen(&strip);
    RECT clip;
    GetClipCursor(&clip);
    // The cursor is confined to exactly the strip, in screen coordinates.
    EXPECT_EQ(CRect(clip), strip);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, strip.left);
    EXPECT_EQ(cursor.y, strip.top + 78);
    // Opening the jog already moves the value: the fader was built at 1, and the cursor placed at
    // row 107 gives about 8.55. A logarithmic mapping would give about 4 there.
    EXPECT_NEAR(fader->GetPos(), 1.0f + 15.0f * 79.0f / 157.0f, 1e-4f);  // (186 - 107) / 157 of the range
    DisplayMouseMove(strip.left, strip.bottom + 30);  // held in the strip: its bottom row is the minimum
    Pump();
    EXPECT_FLOAT_EQ(fader->GetPos(), 1.0f);
    DisplayMouseMove(strip.left, strip.top);
    Pump();
    EXPECT_FLOAT_EQ(fader->GetPos(), 12.0f);  // 16 at the top, held by the upper limit
    host.codes.clear();
    DisplayMouseUp(MouseButton::Left, strip.left, strip.top);
    Pump();
    EXPECT_EQ(fader->Popup(), nullptr);
    ASSERT_FALSE(host.codes.empty());
    EXPECT_EQ(host.codes.front(), CZoomFader::kEndEdit);
    GetClipCursor(&clip);
    EXPECT_GT(clip.right - clip.left, 300);

    // A horizontal fader's jog still lays its strip out vertically.
    jog = dynamic_cast<CJogFader*>(
        Press(MakePopupFader(0.0f, 10.0f, 0.0f, 10.0f, FALSE, 1), TRUE, RECT{20, 20, 120, 40}, POINT{50, 10}));
    ASSERT_NE(jog, nullptr);
    EXPECT_TRUE(jog->Vertical());
    EXPECT_EQ(jog->Strip().Height(), 158);
    // Closes the popup before the fixture takes the fader down.
    ReleaseAtCursor();
    EXPECT_EQ(fader->Popup(), nullptr);
}

TEST_F(ZoomFaderTest, PopupsDrawTheMarkingsLinearlyBesideTheTrack) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    struct Case {
        int orientation;
        BOOL jog;
        std::vector<int> positions;  // along the track: 1, 51, 101 and 151 of 1 .. 101
    } cases[] = {
        {0, FALSE, {186, 107, 29, -50}},  // 157 long from y 186 up
        {0, TRUE, {186, 107, 29, -50}},
        {1, FALSE, {16, 100, 184, 268}},  // 168 long from x 16
    };
    for (const Case& c : cases) {
        // Numbers the cases 0, 1 and 2 in a failure message.
        SCOPED_TRACE(c.orientation * 2 + c.jog);
        // Logarithmic: the marks still stand linearly in value.
        auto f = MakePopupFader(1.0f, 101.0f, 1.0f, 101.0f, TRUE, c.orientation);
        f->AddMarking(u"1", 1.0f);
        f->AddMarking(u"51", 51.0f, 7);
        f->AddMarking(u"101", 101.0f);
        f->AddMarking(u"151", 151.0f);
        CFaderPopup* popup =
            Press(std::move(f), c.jog, c.orientation ? RECT{20, 20, 120, 40} : RECT{20, 20, 40, 120}, POINT{5, 5});
        ASSERT_NE(popup, nullptr);
        popup->UpdateWindow();
        EXPECT_EQ(popup->MarkingPositions(), c.positions);
        const CRect track = popup->TrackRect();
        // Only the three marks within the range are looked for on screen; the fourth is covered by
        // its position alone.
        for (size_t i = 0; i < 3; ++i) {
            const int at = c.positions[i];
            const POINT tick = c.orientation ? POINT{at, track.bottom + 3} : POINT{track.right + 3, at};
            // Two pixels further along the track the background must show, so the tick is a thin
            // line and sits exactly at its position.
            const POINT beside = c.orientation ? POINT{at - 2, tick.y} : POINT{tick.x, at - 2};
            EXPECT_EQ(DisplayGetPixel(popup->m_hWnd, tick.x, tick.y), kText) << i;
            EXPECT_EQ(DisplayGetPixel(popup->m_hWnd, beside.x, beside.y), face) << i;
        }
        // The label of the middle mark stands beside its tick (its text is smoothed: count ink).
        const int mid = c.positions[1];
        // The area starts past the tick, so ink found in it belongs to the label.
        const CRect label = c.orientation ? CRect(mid + 2, track.bottom + 1, mid + 30, 38)
                                          : CRect(track.right + 8, mid - 6, track.right + 20, mid + 7);
        int inked = 0;
        for (int y = label.top; y < label.bottom; ++y)
            for (int x = label.left; x < label.right; ++x) inked += DisplayGetPixel(popup->m_hWnd, x, y) != face;
        EXPECT_GT(inked, 5);
        // The popup is closed before the next pass replaces the fader that opened it.
        ReleaseAtCursor();
        EXPECT_EQ(fader->Popup(), nullptr);
    }
}

}  // namespace
