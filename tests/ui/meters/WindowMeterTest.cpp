#include <gtest/gtest.h>

#include "platform/user/Menu.h"
#include "platform/user/Window.h"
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

}  // namespace
