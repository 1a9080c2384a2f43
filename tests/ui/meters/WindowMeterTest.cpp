#include <gtest/gtest.h>

#include <memory>

#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "tests/support/MenuScript.h"
#include "tests/ui/controls/ControlHost.h"
#include "tests/ui/meters/FakeMeter.h"
#include "ui/meters/MeterCtrl.h"
#include "ui/meters/NWMeterTextDisplay.h"

namespace {

using metertest::FakeMeter;

class ScriptedHost : public CMeterHost {
public:
    FakeMeter* meter = nullptr;
    int chosen = 0;
    void OnRangeChosen() override { ++chosen; }
    IVUMeter* GetMeter() override {
        if (meter) meter->AddRef();
        return meter;
    }
};

class WindowMeter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(site.Make(0, 0, 400, 300));
        meterHost.meter = &client;
        client.mode = kVUMeterPeak | kVUMeterHold;
        meter = new CHorizontalMeterCtrl(nullptr, &meterHost);
        ASSERT_TRUE(meter->Create(WS_CHILD | WS_VISIBLE, RECT{10, 10, 210, 40}, &site, 100));
        meter->SendMessage(WM_SIZE, 0, MAKELPARAM(200, 30));
        meter->m_displayOptions = kMeterCtrlHold;
        meter->SetRange(60);
    }
    void TearDown() override {
        meter->DestroyWindow();
        delete meter;
        site.RemoveAllControls();
        site.DestroyWindow();
        nwtest::Pump();
        CWnd::DeleteTempMap();
    }
    COLORREF At(int x, int y) {
        nwtest::Canvas canvas(200, 30);
        meter->Paint(&canvas.dc);
        return canvas.At(x, y);
    }
    nwtest::Skins skins;
    nwtest::Host site;
    FakeMeter client;
    ScriptedHost meterHost;
    CHorizontalMeterCtrl* meter = nullptr;
};

TEST_F(WindowMeter, RegistersItsClassAndTakesOnlyKnownRanges) {
    WCHAR name[64] = {};
    GetClassNameW(meter->GetSafeHwnd(), name, 64);
    EXPECT_EQ(CString(u"FC:MeterCtrl"), CString(name));
    const struct {
        int asked, range, spacing;
    } cases[] = {{12, 12, 2}, {24, 24, 3}, {42, 42, 3}, {60, 60, 6}, {78, 78, 6}, {90, 90, 6}, {50, 60, 3}, {0, 60, 3}};
    for (const auto& c : cases) {
        meter->SetRange(c.asked);
        EXPECT_EQ(c.range, meter->GetRange()) << c.asked;
        EXPECT_EQ(c.spacing, meter->GetTickSpacing()) << c.asked;
        EXPECT_EQ(-static_cast<float>(c.range), meter->GetFloor());
    }
}

TEST_F(WindowMeter, BarsSplitAtMinus6AndStopAtTheMetersEnd) {
    // meter area [1, 192) x [1, 29): 200 wide less the frame and 7 for the clip boxes
    ASSERT_EQ(192, meter->GetMeterArea().right);
    ASSERT_EQ(15, meter->GetBarRect(0).bottom);
    const struct {
        float peak;
        int end;  // trunc((v + 60) / 60 x 191), at most the area's right
    } cases[] = {{-12.0f, 152}, {-30.0f, 95}, {3.0f, 192}};
    const int p6 = static_cast<int>(54.0f / 60.0f * 191.0f);  // 171
    meter->m_displayOptions = 0;  // no hold line over the bar's end
    for (const auto& c : cases) {
        client.SetAll(c.peak);
        meter->Update();
        EXPECT_EQ(c.end, meter->GetPeakPixel(0));
        for (int y : {8, 22}) {
            if (c.end < p6) {
                EXPECT_EQ(COLORREF(0x60ff00), At(c.end - 1, y)) << c.peak;
                EXPECT_EQ(COLORREF(0x008000), At(c.end, y)) << c.peak;
            } else {
                EXPECT_EQ(COLORREF(0x0040ff), At(std::min(c.end, 192) - 1, y)) << c.peak;
                EXPECT_EQ(COLORREF(0x60ff00), At(p6 - 1, y)) << c.peak;
            }
        }
    }
    EXPECT_TRUE(meter->IsClipped(0));
    EXPECT_EQ(COLORREF(0x4020ff), At(196, 8));
    meter->m_displayOptions = kMeterCtrlHold;  // the hold line, light red from -6 dB: trunc(57 / 60 x 191)
    client.SetAll(-3.0f);
    meter->Update();
    EXPECT_EQ(COLORREF(0xdcdcff), At(181, 8));
    meter->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(20, 10));
    EXPECT_EQ(1, client.resetAccumulated);
    EXPECT_EQ(COLORREF(0x000080), At(196, 8));
}

TEST_F(WindowMeter, InvalidatesTheSpanBetweenOldAndNew) {
    client.SetAll(-30.0f);
    meter->Update();
    ValidateRect(meter->GetSafeHwnd(), nullptr);
    meter->Update();
    RECT r{};
    GetUpdateRect(meter->GetSafeHwnd(), &r, FALSE);
    EXPECT_TRUE(IsRectEmpty(&r));
    client.SetAll(-12.0f);
    meter->Update();
    GetUpdateRect(meter->GetSafeHwnd(), &r, FALSE);
    // from pixel 95 to 152, widened by 2 at each end, over both bars
    EXPECT_EQ(93, r.left);
    EXPECT_EQ(154, r.right);
    EXPECT_EQ(1, r.top);
    EXPECT_EQ(29, r.bottom);
}

TEST_F(WindowMeter, MonoClientMakesOneBar) {
    client.channels = 1;
    client.SetAll(-12.0f);
    meter->Update();
    EXPECT_FALSE(meter->IsStereo());
    EXPECT_EQ(1, meter->GetBarRect(0).top);
    EXPECT_EQ(29, meter->GetBarRect(0).bottom);
    EXPECT_EQ(COLORREF(0x60ff00), At(100, 27));
}

TEST_F(WindowMeter, ReadingTextAndReadout) {
    auto* readout = new CNWMeterTextDisplay(&site, 0, 0, 0, TRUE, 0);
    site.AddControl(readout, FALSE, FALSE);
    meter->SetReadout(readout, 0x000000, 0x0000ff);
    meter->SetShowMeterText(TRUE);
    client.mode = kVUMeterPeak;  // no client hold: the held maxima stand in
    client.SetAll(-12.345f);
    meter->Update();
    EXPECT_EQ(CString(u"MtrL -12 MtrR -12"), meter->GetReadingText());
    EXPECT_EQ(CString(u"-12.3"), readout->GetName());
    client.ResetAccumulated();
    client.SetAll(-250.0f);
    meter->Update();
    EXPECT_EQ(CString(u"MtrL -INF MtrR -INF"), meter->GetReadingText());
    client.SetAll(2.0f);
    meter->Update();
    CNWControlColors c;
    readout->GetColors(&c);
    EXPECT_EQ(COLORREF(0x0000ff), c.text);
    meter->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(20, 10));
    EXPECT_TRUE(readout->GetName().IsEmpty());
}

TEST_F(WindowMeter, RangeMenuSetsTheChosenRange) {
    MenuScriptPick(16087);
    meter->SendMessage(WM_RBUTTONDOWN, 0, MAKELPARAM(20, 10));
    nwtest::Pump();
    EXPECT_EQ(24, meter->GetRange());
    EXPECT_EQ(3, meter->GetTickSpacing());
    EXPECT_EQ(1, meterHost.chosen);
    MenuScriptClear();
}

constexpr COLORREF kShadow = 0x111111, kHighlight = 0x222222, kPaper = 0xffffff;

SIZE LabelExtent() {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    const CSize e = dc.GetTextExtent(CString(u"96"));
    return SIZE{e.cx, e.cy};
}

std::unique_ptr<nwtest::Canvas> Painted(CMeterCtrl* meter, int cx, int cy) {
    auto canvas = std::make_unique<nwtest::Canvas>(cx, cy, kPaper);
    meter->Paint(&canvas->dc);
    return canvas;
}

bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

TEST_F(WindowMeter, LabelsBetweenTheBarsOpenAGap) {
    const SIZE label = LabelExtent();
    ASSERT_GT(label.cy, 0);
    auto* vertical = new CVerticalMeterCtrl(nullptr, &meterHost);
    ASSERT_TRUE(vertical->Create(WS_CHILD | WS_VISIBLE, RECT{250, 10, 280, 210}, &site, 101));
    vertical->SendMessage(WM_SIZE, 0, MAKELPARAM(30, 200));
    // Horizontal 200 x 30: split at 15, gap = label height + 6; vertical 30 x 200: gap = label
    // width + 9. Clip boxes 5 pixels at the loud end, inset 1; the bars fill the rest less 7.
    const int hg = label.cy + 6, hf = 15 - hg / 2;
    const int vg = label.cx + 9, vf = 15 - vg / 2;
    const struct {
        CMeterCtrl* meter;
        BOOL between;
        RECT bar0, bar1, clip0, clip1;
    } cases[] = {
        {meter, FALSE, {1, 1, 192, 15}, {1, 15, 192, 29}, {194, 1, 199, 15}, {194, 15, 199, 29}},
        {meter, TRUE, {1, 1, 192, hf}, {1, hf + hg, 192, 29}, {194, 1, 199, hf}, {194, hf + hg, 199, 29}},
        {vertical, FALSE, {1, 8, 15, 199}, {15, 8, 29, 199}, {1, 1, 15, 6}, {15, 1, 29, 6}},
        {vertical, TRUE, {1, 8, vf, 199}, {vf + vg, 8, 29, 199}, {1, 1, vf, 6}, {vf + vg, 1, 29, 6}},
        {meter, FALSE, {1, 1, 192, 15}, {1, 15, 192, 29}, {194, 1, 199, 15}, {194, 15, 199, 29}},  // and back
    };
    for (const auto& c : cases) {
        c.meter->SetLabelsBetween(c.between);
        EXPECT_TRUE(Same(c.bar0, c.meter->GetBarRect(0))) << c.between;
        EXPECT_TRUE(Same(c.bar1, c.meter->GetBarRect(1))) << c.between;
        EXPECT_TRUE(Same(c.clip0, c.meter->GetClipRect(0))) << c.between;
        EXPECT_TRUE(Same(c.clip1, c.meter->GetClipRect(1))) << c.between;
    }
    vertical->DestroyWindow();
    delete vertical;

    // With labels between, each bar and each clip box has its own frame, one pixel outside it,
    // and the gap between is left alone.
    meter->SetFrameColors(kShadow, kHighlight);
    meter->SetLabelsBetween(TRUE);
    {
        auto canvas = Painted(meter, 200, 30);
        EXPECT_EQ(kShadow, canvas->At(0, 1));             // left of bar 0
        EXPECT_EQ(kHighlight, canvas->At(100, hf));       // under bar 0
        EXPECT_EQ(kShadow, canvas->At(100, hf + hg - 1)); // over bar 1
        EXPECT_EQ(kShadow, canvas->At(0, hf + hg));       // left of bar 1
        EXPECT_EQ(kPaper, canvas->At(100, hf + 1));       // the gap
        EXPECT_EQ(kPaper, canvas->At(0, hf + 1));
        EXPECT_EQ(kHighlight, canvas->At(192, 1));        // right of bar 0, before its clip box
        EXPECT_EQ(kShadow, canvas->At(193, 1));           // left of clip box 0
    }
    // Mono: one bar and no gap, whatever is asked.
    client.channels = 1;
    client.SetAll(-12.0f);
    meter->Update();
    meter->SetLabelsBetween(FALSE);
    meter->SetLabelsBetween(TRUE);
    EXPECT_TRUE(Same(RECT{1, 1, 192, 29}, meter->GetBarRect(0)));
    {
        auto canvas = Painted(meter, 200, 30);
        EXPECT_EQ(kShadow, canvas->At(0, 15));
        EXPECT_EQ(kHighlight, canvas->At(100, 29));
    }
}

TEST_F(WindowMeter, ScaleTicksInEachLayout) {
    meter->SetFrameColors(kShadow, kHighlight);
    meter->m_displayOptions = kMeterCtrlScale;
    // Range 60 in 6 dB steps over the 191 pixels of the area: n = 10, step 19.1; the tick at
    // -6k dB sits trunc(k x 19.1) from the loud end, 192.
    const struct {
        int k, x;
    } ticks[] = {{1, 173}, {2, 154}, {3, 135}, {5, 97}, {9, 21}};
    // Overlay (the default): a line across both bars, its label left of it at the bars' top.
    {
        auto canvas = Painted(meter, 200, 30);
        for (const auto& t : ticks) {
            EXPECT_EQ(kShadow, canvas->At(t.x, 27)) << t.k;
            EXPECT_EQ(kShadow, canvas->At(t.x, 16)) << t.k;
            EXPECT_NE(kShadow, canvas->At(t.x + 1, 27)) << t.k;
        }
        EXPECT_EQ(COLORREF(0x008000), canvas->At(1, 27));  // none at -60, the floor
    }
    // Beside the bars: a 3-pixel tick at each bar's edge, its label above it. The fixture's bars
    // are lower than a label, so the second bar's labels cover the first bar's ticks: probe the
    // second's.
    meter->SetOverlayScale(FALSE);
    {
        auto canvas = Painted(meter, 200, 30);
        for (const auto& t : ticks) {
            EXPECT_EQ(kShadow, canvas->At(t.x, 28)) << t.k;
            EXPECT_EQ(kShadow, canvas->At(t.x, 26)) << t.k;
            EXPECT_NE(kShadow, canvas->At(t.x + 1, 28)) << t.k;
        }
    }
    // Between the bars: a line across the gap, the label centred in it, nothing over the bars.
    meter->SetLabelsBetween(TRUE);
    const SIZE label = LabelExtent();
    const int gap = label.cy + 6, first = 15 - gap / 2;
    {
        auto canvas = Painted(meter, 200, 30);
        for (const auto& t : ticks) {
            EXPECT_EQ(kShadow, canvas->At(t.x, first + 1)) << t.k;
            EXPECT_EQ(kPaper, canvas->At(t.x + 1, first + 1)) << t.k;
            EXPECT_NE(kShadow, canvas->At(t.x, first - 2)) << t.k;
            EXPECT_NE(kShadow, canvas->At(t.x, first + gap + 2)) << t.k;
            int ink = 0;
            for (int x = t.x - label.cx; x <= t.x + label.cx; ++x)
                for (int y = first + 2; y < first + gap - 1; ++y) ink += canvas->At(x, y) == kHighlight;
            EXPECT_GT(ink, 0) << t.k;
        }
    }

    // Vertical 30 x 200, range 90: area rows [8, 199), n = 15, step 191 / 15; ticks from the top.
    auto* vertical = new CVerticalMeterCtrl(nullptr, &meterHost);
    ASSERT_TRUE(vertical->Create(WS_CHILD | WS_VISIBLE, RECT{250, 10, 280, 210}, &site, 101));
    vertical->SendMessage(WM_SIZE, 0, MAKELPARAM(30, 200));
    vertical->SetFrameColors(kShadow, kHighlight);
    vertical->m_displayOptions = kMeterCtrlScale;
    {
        auto canvas = Painted(vertical, 30, 200);
        const struct {
            int k, y;
        } rows[] = {{1, 20}, {2, 33}, {7, 97}, {14, 186}};
        for (const auto& r : rows) {
            EXPECT_EQ(kShadow, canvas->At(2, r.y)) << r.k;
            EXPECT_NE(kShadow, canvas->At(2, r.y + 1)) << r.k;
        }
        EXPECT_NE(kShadow, canvas->At(2, 198));  // none at the floor
    }
    vertical->DestroyWindow();
    delete vertical;
}

}  // namespace
