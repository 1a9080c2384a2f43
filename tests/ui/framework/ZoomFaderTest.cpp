#include "ui/framework/ZoomFader.h"
#include "ui/framework/ZoomedFader.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

using uitest::Pump;


constexpr COLORREF kFill = RGB(0, 160, 0), kBack = RGB(30, 30, 30);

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
        auto f = MakeFader(c.mn, c.mx, c.value, c.log, FALSE);
        EXPECT_NEAR(f->ValueFromNormalized(c.t), c.value, c.value * 1e-5f) << c.mn << " " << c.t;
        EXPECT_NEAR(f->GetNormalizedPos(), c.t, 1e-5f) << c.mn << " " << c.t;
    }
}

class ZoomFaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayResetInput();
        TalvoClockUseVirtual(true);
        ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPED | WS_VISIBLE, 0, 300, 300, 300, nullptr, nullptr));
    }
    void TearDown() override {
        fader.reset();
        host.DestroyWindow();
        Pump();
        TalvoClockUseVirtual(false);
        DisplayResetInput();
        CWnd::DeleteTempMap();
    }
    void Make(BOOL steps, float value = 50.0f) {
        fader = MakeFader(0.0f, 100.0f, value, FALSE, steps);
        ASSERT_TRUE(fader->Create(WS_VISIBLE, RECT{20, 20, 40, 120}, &host, 51));
    }
    POINT Screen(int x, int y) {
        POINT pt{x, y};
        fader->ClientToScreen(&pt);
        return pt;
    }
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
    EXPECT_FLOAT_EQ(fader->GetPos(), 60.0f);
    DisplayMouseMove(p.x, p.y - 250);
    Pump();
    EXPECT_FLOAT_EQ(fader->GetPos(), 100.0f);
    DisplayMouseUp(MouseButton::Left, p.x, p.y - 250);
    Pump();
    using F = CZoomFader;
    EXPECT_EQ(host.codes, (std::vector<UINT>{F::kSteppedLeft, F::kMouseMoved, F::kChanged, F::kMouseMoved, F::kChanged,
                                             F::kEndEdit}));
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
}

TEST_F(ZoomFaderTest, StepSquaresStepAtOnceThenAfter500ThenEvery50AndStopAtTheLimit) {
    Make(TRUE, 80.0f);  // step size 0: 5 % of the range
    const POINT inc = Screen(10, 5);
    DisplayMouseDown(MouseButton::Left, inc.x, inc.y);
    Pump();
    EXPECT_FLOAT_EQ(fader->GetPos(), 85.0f);
    Advance(499);
    EXPECT_FLOAT_EQ(fader->GetPos(), 85.0f);
    Advance(1);
    EXPECT_FLOAT_EQ(fader->GetPos(), 90.0f);
    Advance(50);
    Advance(50);
    EXPECT_FLOAT_EQ(fader->GetPos(), 100.0f);
    host.codes.clear();
    Advance(50);
    Advance(50);
    EXPECT_TRUE(host.codes.empty());  // at the limit nothing more is posted
    DisplayMouseUp(MouseButton::Left, inc.x, inc.y);
    Pump();
    EXPECT_EQ(host.codes, std::vector<UINT>{CZoomFader::kEndEdit});

    // The right button steps five times as far, down to the lower limit.
    host.codes.clear();
    const POINT dec = Screen(10, 95);
    DisplayMouseDown(MouseButton::Right, dec.x, dec.y);
    Pump();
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
    for (const Case& c : cases) {
        host.codes.clear();
        fader->SendMessage(WM_KEYDOWN, c.vk);
        Pump();
        EXPECT_FLOAT_EQ(fader->GetPos(), c.value) << c.vk;
        if (c.vk != 'A') EXPECT_EQ(host.codes, (std::vector<UINT>{CZoomFader::kChanged, CZoomFader::kKeyChanged}));
        else EXPECT_TRUE(host.codes.empty());
    }
    host.codes.clear();
    fader->SendMessage(WM_KEYDOWN, VK_TAB);
    Pump();
    EXPECT_EQ(host.codes, (std::vector<UINT>{CZoomFader::kTab, CZoomFader::kChanged, CZoomFader::kKeyChanged}));
}

TEST_F(ZoomFaderTest, EscapeRestoresThePressValueAndShiftClickSetsTheDefault) {
    Make(FALSE);
    const POINT p = Screen(10, 50);
    DisplayMouseDown(MouseButton::Left, p.x, p.y);
    Pump();
    DisplayMouseMove(p.x, p.y - 60);
    Pump();
    EXPECT_FLOAT_EQ(fader->GetPos(), 70.0f);
    host.codes.clear();
    fader->SendMessage(WM_KEYDOWN, VK_ESCAPE);
    Pump();
    EXPECT_FLOAT_EQ(fader->GetPos(), 50.0f);
    EXPECT_EQ(host.codes, (std::vector<UINT>{CZoomFader::kChanged, CZoomFader::kCancelled}));
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    DisplayMouseUp(MouseButton::Left, p.x, p.y - 60);
    Pump();

    DisplayKeyDown(VK_SHIFT);
    DisplayClick(MouseButton::Left, p.x, p.y);
    DisplayKeyUp(VK_SHIFT);
    Pump();
    EXPECT_FLOAT_EQ(fader->GetPos(), 25.0f);
}

TEST_F(ZoomFaderTest, BarFillsFromTheBottomToTheValue) {
    Make(FALSE, 25.0f);
    fader->UpdateWindow();
    EXPECT_EQ(DisplayGetPixel(fader->m_hWnd, 10, 95), kFill);
    EXPECT_EQ(DisplayGetPixel(fader->m_hWnd, 10, 76), kFill);
    EXPECT_EQ(DisplayGetPixel(fader->m_hWnd, 10, 73), kBack);
    EXPECT_EQ(DisplayGetPixel(fader->m_hWnd, 10, 5), kBack);
}

TEST_F(ZoomFaderTest, PopupDragMapsItsTrackOntoAReversedLogarithmicRange) {
    fader = std::make_unique<CZoomFader>(100000.0f, 0.03125f, 0.03125f, 100000.0f, 1.0f, 1.0f, TRUE, 0, u"Zoom", u"",
                                         TRUE, 0, kFill, FALSE, FALSE, FALSE, FALSE, 0.0f, 2, FALSE,
                                         RGB(255, 255, 255), FALSE, kBack);
    ASSERT_TRUE(fader->Create(WS_VISIBLE, RECT{20, 20, 40, 120}, &host, 51));
    const POINT p = Screen(10, 50);
    DisplayMouseDown(MouseButton::Left, p.x, p.y);
    Pump();
    CZoomedFader* popup = fader->Popup();
    ASSERT_NE(popup, nullptr);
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
    GetCursorPos(&now);
    DisplayMouseMove(now.x, now.y - 40);
    Pump();
    EXPECT_NE(fader->GetPos(), 40.0f);
    host.codes.clear();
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
    tips->FillInToolInfo(ti, fader.get(), 0);
    ti.lpszText = text;
    tips->SendMessage(TTM_GETTEXTW, 200, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(std::u16string(text), caption.substr(0, 79));
}

}  // namespace
