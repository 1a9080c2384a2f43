/*
 * Checks the bar meters, the segmented bitmap meters and the peak readout against scripted levels
 * and the pixels they should produce. Most tests add a control to the fixture's host window, set
 * levels on a FakeMeter, call Update so that the meter reads them, then draw on a memory canvas
 * and compare pixels or logged text. Others look at the host's invalid area to see how much a
 * change asks to be redrawn. The order matters: levels have no effect before Update, and the
 * invalid area has to be validated before the change under test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "platform/user/Window.h"
#include "tests/support/GdiTextLog.h"
#include "tests/ui/controls/ControlHost.h"
#include "tests/ui/meters/FakeMeter.h"
#include "ui/meters/NWBarMeter.h"
#include "ui/meters/NWBitmapMeter.h"
#include "ui/meters/NWMeterTextDisplay.h"

namespace {

using metertest::FakeMeter;
using nwtest::Canvas;
using nwtest::Host;

COLORREF Rgb(int r, int g, int b) { return RGB(r, g, b); }

// Turns a rectangle into text so that it compares with == and a failed check prints its four
// numbers.
std::string Text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Colours of the strip skins as drawn at build time: lit and unlit segments of both zones, each
// segment's first pixel (its gap) at half brightness.
const COLORREF kLitLower = Rgb(0x30, 0xd0, 0x40), kLitLowerGap = Rgb(24, 104, 32);
// Unlit is a quarter of lit: (48, 208, 64) becomes (12, 52, 16), and its gap half of that, (6, 26,
// 8).
const COLORREF kUnlitLower = Rgb(12, 52, 16), kUnlitLowerGap = Rgb(6, 26, 8);
const COLORREF kLitUpper = Rgb(0xf0, 0xd0, 0x30), kLitUpperGap = Rgb(120, 104, 24);
const COLORREF kLitEnd = Rgb(255, 32, 32), kUnlitEnd = Rgb(64, 0, 0);

// The fake client is a member, so it is destroyed after TearDown has removed the controls that may
// still be bound to it.
class MeterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(host.Make(0, 0, 700, 700)); }
    void TearDown() override {
        host.RemoveAllControls();
        host.DestroyWindow();
        nwtest::Pump();
        CWnd::DeleteTempMap();
    }
    template <class T, class... A>
    T* Add(A... args) {
        // The host takes the control from here on: tests don't delete it, and TearDown or a loop
        // removes it through RemoveAllControls.
        T* m = new T(&host, args...);
        host.AddControl(m, FALSE, FALSE);
        m->Show(TRUE);
        return m;
    }
    // A bar at 10, 10 whose lit length L is its width less 5. The two colours are set to values a
    // test can pick out by pixel.
    CNWHorizBarVUMeter* Bar(int width, int height) {
        auto* m = Add<CNWHorizBarVUMeter>();
        m->MoveTo(POINT{10, 10}, FALSE);
        m->SetSize(SIZE{width, height}, FALSE);
        CNWControlColors c;
        m->GetColors(&c);
        c.background = 0x00ff00;
        c.pressedBackground = 0x00ffff;
        m->SetColors(&c);
        return m;
    }
    RECT Invalid() {
        RECT r{};
        // Gives the bounding box of what waits to be redrawn, without erasing or validating it.
        // With nothing pending it is empty.
        GetUpdateRect(host.GetSafeHwnd(), &r, FALSE);
        return r;
    }
    // Forgets what is pending, so that the next Invalid reports just what came afterwards.
    void Validate() { ValidateRect(host.GetSafeHwnd(), nullptr); }

    nwtest::Skins skins;
    Host host;
    FakeMeter client;
};

// The values sit on both sides of the steps: 78 still gives index 1, 77 gives 2. Below 12 the
// answer is not the smallest range but index 2, which is also what 60 dB gives.
TEST(MeterRange, IndexAndDbTables) {
    const struct {
        int db, index;
    } fromDb[] = {{120, 0}, {90, 0}, {89, 1}, {78, 1}, {77, 2}, {60, 2}, {59, 3}, {42, 3}, {41, 4},
                  {24, 4},  {23, 5}, {12, 5}, {11, 2}, {6, 2},  {0, 2},  {-5, 2}};
    for (const auto& c : fromDb) EXPECT_EQ(c.index, CNWMeterCtrl::RangeIndexFromDb(c.db)) << c.db;
    const struct {
        int index, db;
    } fromIndex[] = {{0, 90}, {1, 78}, {2, 60}, {3, 42}, {4, 24}, {5, 12}, {6, 60}, {7, 60}, {-1, 60}};
    // An index outside 0 to 5, negative ones included, falls back to 60 dB.
    for (const auto& c : fromIndex) EXPECT_EQ(c.db, CNWMeterCtrl::RangeDbFromIndex(c.index)) << c.index;
}

// The step between ticks widens as the meter gets shorter: at range 4 it is 3 dB on 100 pixels, 6
// dB on 50 and 12 dB on 20. The two ends of the scale, 0 and the floor, get no tick.
TEST_F(MeterTest, ScaleTicksSitAtTheirShareOfTheLength) {
    const struct {
        int range, length;
        std::vector<float> dbs;
    } cases[] = {
        {4, 100, {-3, -6, -9, -12, -15, -18, -21}},
        {4, 50, {-3, -9, -15, -21}},
        {4, 20, {-3, -15}},           // under 30 px: four times the step
        {0, 200, {-6, -18, -30, -42, -54, -66, -78}},
        {5, 80, {-2, -4, -6, -8, -10}},
        {4, 11, {}},                  // too short for labels
    };
    for (const auto& c : cases) {
        // Five pixels more than the wanted length, since frame and clip box take that much of the
        // width.
        CNWHorizBarVUMeter* m = Bar(c.length + 5, 20);
        m->SetRange(c.range);
        m->BuildScale();
        const float f = m->GetFloor();
        ASSERT_EQ(c.dbs.size(), m->GetTicks().size()) << c.range << "/" << c.length;
        for (size_t i = 0; i < c.dbs.size(); ++i) {
            EXPECT_EQ(c.dbs[i], m->GetTicks()[i].db);
            // The floor is negative, so both parts of the fraction are too. For -3 at range 4 and
            // length 100: (-24 + 3) / -24 = 0.875, which gives pixel 88.
            EXPECT_EQ(static_cast<int>((f - c.dbs[i]) / f * c.length + 0.5f), m->GetTicks()[i].pixel) << c.dbs[i];
        }
    }
}

TEST_F(MeterTest, LabelsSitOnTheirTicks) {
    auto* v = Add<CNWVertBarVUMeter>();
    v->MoveTo(POINT{10, 10}, FALSE);
    v->SetSize(SIZE{30, 105}, FALSE);  // L = 100, bottom 115
    // The labels are drawn just when this style is set; without it the log would stay empty.
    v->SetStyleField(NWS_NAME, 1);
    // After the skin id come the heights of the two outer rows (9 and 8), the start cap (5), the
    // end cap (9) and the segment length (2), as the arithmetic in these tests uses them.
    auto* s = Add<CNWHorizBitmapVUMeter>(1407u, 9, 8, 5, 9, 2);
    s->MoveTo(POINT{0, 150}, FALSE);
    s->SetStyleField(NWS_NAME, 1);
    Canvas canvas(400, 200);
    auto log = std::make_shared<GdiTextLog>();
    GdiSetTextLog(canvas.dc.GetSafeHdc(), log);
    v->Draw(&canvas.dc);
    ASSERT_EQ(7u, log->records.size());
    // The text height is taken from the log because it depends on the font.
    const int cy = log->records[0].bounds.bottom - log->records[0].bounds.top;
    for (size_t i = 0; i < 7; ++i) {
        const int db = -3 * static_cast<int>(i + 1);
        EXPECT_EQ(std::to_string(db), std::string(log->records[i].text.begin(), log->records[i].text.end()));
        // y = bottom - 1 - trunc((f - v) / f x L + 0.5) - cy / 2
        const int pixel = static_cast<int>((-24.0f - db) / -24.0f * 100 + 0.5f);
        // For -12 the pixel is 50, so the label starts at 114 - 50 - half its height. One pixel is
        // allowed for rounding the half height.
        EXPECT_NEAR(114 - pixel - cy / 2, log->records[i].origin.y, 1) << db;
    }
    // Leaves just the second meter's labels for the checks that follow.
    log->clear();
    s->Draw(&canvas.dc);
    ASSERT_EQ(7u, log->records.size());  // 334 px at range 4
    // Labels run down from -3 in steps of 3, so the fourth is -12, half of the 24 dB range and
    // thus the middle of the 334 pixels.
    EXPECT_EQ(u"-12", log->records[3].text);
    const int cx = log->records[3].bounds.right - log->records[3].bounds.left;
    // x = left + start cap + trunc(0.5 x 334 + 0.5) - cx / 2, give or take the label's own width
    EXPECT_NEAR(5 + 167 - cx / 2, log->records[3].origin.x, 3);
}

// On a short meter the ticks come closer than the labels' height: a label that would run into
// the one above it is left out, the top one always drawn.
TEST_F(MeterTest, LabelsNeverRunIntoEachOther) {
    // From a length where the labels must be thinned out up to one with plenty of room.
    for (int length : {30, 45, 60, 100}) {
        SCOPED_TRACE(length);
        auto* v = Add<CNWVertBarVUMeter>();
        v->MoveTo(POINT{10, 10}, FALSE);
        v->SetSize(SIZE{30, length + 5}, FALSE);
        v->SetStyleField(NWS_NAME, 1);
        v->BuildScale();
        Canvas canvas(400, 200);
        auto log = std::make_shared<GdiTextLog>();
        GdiSetTextLog(canvas.dc.GetSafeHdc(), log);
        v->Draw(&canvas.dc);
        ASSERT_FALSE(log->records.empty());
        ASSERT_FALSE(v->GetTicks().empty());
        // The first tick is the highest one, and its label has to be the first text drawn whatever
        // the length.
        EXPECT_EQ(std::to_string(static_cast<int>(v->GetTicks()[0].db)),
                  std::string(log->records[0].text.begin(), log->records[0].text.end()));
        // The labels are logged from top to bottom, so comparing neighbours is enough to rule out
        // an overlap.
        for (size_t i = 1; i < log->records.size(); ++i)
            EXPECT_GE(log->records[i].bounds.top, log->records[i - 1].bounds.bottom) << "label " << i;
        // Clears the host, so that the next length is tested with one meter in it.
        host.RemoveAllControls();
    }
}

TEST_F(MeterTest, BarEndsAtItsFractionAndTurnsColourAtMinus6) {
    CNWHorizBarVUMeter* m = Bar(105, 22);  // L = 100, rows [11, 21) and [21, 31)
    m->SetMeter(&client);
    const struct {
        float peak;
        // The fraction is cut off at both ends: -24 dB gives 0 lit pixels and +3 dB the full 100.
        // For -20 it is 4 / 24 x 100 + 0.5 = 17.
        int firstUnlit;  // x0 + trunc(L x fraction + 0.5)
    } cases[] = {{-12.0f, 11 + 50}, {-6.02f, 11 + 75}, {-20.0f, 11 + 17}, {-24.0f, 11}, {3.0f, 11 + 100}};
    for (const auto& c : cases) {
        client.SetAll(c.peak);
        // SetAll puts the hold at the peak, and its marker would cover the very pixels where the
        // bar ends. At -100 it is below the floor.
        for (MeterLevels& l : client.levels) l.hold = -100.0f;  // no hold marker in the way
        m->Update();
        Canvas canvas(200, 60);
        m->Draw(&canvas.dc);
        const int minus6 = 10 + static_cast<int>(100 * 0.75);  // left + trunc(L x 18 / 24)
        ASSERT_EQ(85, m->GetMinus6());
        // One row in each channel's bar.
        for (int y : {15, 25}) {
            // A full bar has no unlit pixel left to look at.
            if (c.firstUnlit < 101) {
                // The dark shade depends on the zone the pixel lies in: 61 is left of 85 and takes
                // the low one, 86 the high one.
                const COLORREF unlit = c.firstUnlit < minus6 ? m->UnlitLow() : m->UnlitHigh();
                EXPECT_EQ(unlit, canvas.At(c.firstUnlit, y)) << c.peak;
            }
            // At the floor nothing is lit, and the pixel to the left would be the frame.
            if (c.firstUnlit > 11) {
                const COLORREF last = canvas.At(c.firstUnlit - 1, y);
                EXPECT_NE(m->UnlitLow(), last) << c.peak;
                EXPECT_NE(m->UnlitHigh(), last) << c.peak;
                // Just the bars that reach past -6 dB show the colour change: the ones for -6.02,
                // by a single pixel, and for +3.
                if (c.firstUnlit > minus6) {
                    EXPECT_EQ(COLORREF(0x00ffff), canvas.At(minus6, y)) << c.peak;
                    EXPECT_NE(COLORREF(0x00ffff), canvas.At(minus6 - 1, y)) << c.peak;
                }
            }
        }
    }
}

TEST_F(MeterTest, ClipBoxStaysLitUntilThePeaksAreReset) {
    CNWHorizBarVUMeter* m = Bar(105, 22);
    m->SetMeter(&client);
    // Pixel 112 is inside the clip box, and the new canvas makes sure its colour comes from this
    // drawing.
    auto clip = [&] {
        m->Update();
        Canvas canvas(200, 60);
        m->Draw(&canvas.dc);
        return canvas.At(112, 15);  // the box spans [right - 4, right - 1) = [111, 114)
    };
    client.SetAll(-3.0f);
    EXPECT_EQ(kNWBarClipUnlit, clip());
    client.SetAll(0.5f);
    EXPECT_EQ(kNWBarClipLit, clip());
    // Falling back to silence must leave the box lit, since it remembers the clip.
    client.SetAll(-1e30f);
    EXPECT_EQ(kNWBarClipLit, clip());
    POINT p{20, 15};
    // The click clears the box and also resets the client's accumulated peaks, or the old maximum
    // would still be reported there.
    m->OnLButtonDown(0, &p);
    EXPECT_EQ(1, client.resetAccumulated);
    EXPECT_EQ(kNWBarClipUnlit, clip());
}

TEST_F(MeterTest, HoldAndPeakMarkers) {
    CNWHorizBarVUMeter* m = Bar(105, 22);
    m->SetMeter(&client);
    // With RMS on, the bar shows the RMS value and the peak turns into a marker, so three values
    // can be told apart in one drawing.
    m->SetMeterMode(kVUMeterPeak | kVUMeterRms | kVUMeterHold);
    client.SetAll(-12.0f);  // RMS -15 fills the bar, the peak marker at -12, the hold at -3
    // Set after SetAll, which would put the hold back on the peak and merge the two markers.
    for (MeterLevels& l : client.levels) l.hold = -3.0f;
    m->Update();
    Canvas canvas(200, 60);
    m->Draw(&canvas.dc);
    // offsets: peak trunc(100 x 0.5 + 0.5) = 50, hold 88; markers [x0 + p - 1, x0 + p + 1)
    for (int x : {60, 61, 98, 99}) EXPECT_EQ(kNWBarMarker, canvas.At(x, 15)) << x;
    // A marker is two pixels wide, so the pixels right after 61 and 99 must be free of it.
    EXPECT_NE(kNWBarMarker, canvas.At(62, 15));
    EXPECT_NE(kNWBarMarker, canvas.At(100, 15));
    // the RMS bar ends at trunc(100 x 9 / 24 + 0.5) = 38
    EXPECT_EQ(m->UnlitLow(), canvas.At(11 + 38, 15));
    // The bar's last lit pixel, 48, which fixes its end from both sides.
    EXPECT_NE(m->UnlitLow(), canvas.At(11 + 37, 15));
}

TEST_F(MeterTest, UnchangedTickInvalidatesNothingAndNaNIsNoSignal) {
    CNWHorizBarVUMeter* m = Bar(105, 22);
    m->SetMeter(&client);
    client.SetAll(-12.0f);
    // The first Update does change the meter; it is validated away so that the second one, with
    // equal levels, can be judged.
    m->Update();
    Validate();
    m->Update();
    RECT r = Invalid();
    EXPECT_TRUE(IsRectEmpty(&r));
    // NaN is unequal even to itself, so a plain comparison of old and new levels would ask for a
    // redraw on each tick.
    for (MeterLevels& l : client.levels) l = MeterLevels{NAN, NAN, NAN};
    m->Update();
    // NaN counts as no signal and gives an empty bar, not an undefined length.
    EXPECT_EQ(0.0f, m->PeakFraction(0));
    Validate();
    m->Update();  // NaN again: no change
    r = Invalid();
    EXPECT_TRUE(IsRectEmpty(&r));
    Canvas canvas(200, 60);
    m->Draw(&canvas.dc);
    EXPECT_EQ(m->UnlitLow(), canvas.At(11, 15));
}

TEST_F(MeterTest, SegmentedMeterInvalidatesOnlyWhatChanged) {
    auto* h = Add<CNWHorizBitmapVUMeter>(1407u, 9, 8, 5, 9, 2);
    auto* v = Add<CNWVertBitmapVUMeter>(1406u, 9, 8, 5, 9, 2);
    // Moved aside so that the two meters don't overlap and their invalid areas can be told apart.
    v->MoveTo(POINT{400, 0}, FALSE);
    ASSERT_EQ(167, h->GetSegmentCount());  // (348 - 5 - 9) / 2
    // The lower zone is the part below -6 dB: 167 x 0.75 = 125.25, cut to 125.
    ASSERT_EQ(125, h->GetLowerZoneCount());  // trunc(167 x 18 / 24)
    h->SetMeter(&client);
    v->SetMeter(&client);
    client.SetAll(-12.0f);
    h->Update();
    v->Update();
    // Both meters stand at -12 dB now. What is invalid after the next Update belongs to the step
    // up to -6.
    Validate();
    client.SetAll(-6.0f);
    h->Update();
    // right = left + start cap + trunc(334 x 0.75) + 4
    RECT r = Invalid();
    // Reaches from the left edge to 259, a little past the new end of the lit part, and leaves the
    // rest of the 348 pixels alone.
    EXPECT_EQ(Text(RECT{0, 0, 5 + 250 + 4, 17}), Text(r));
    Validate();
    // Updated after the horizontal meter's area was checked and validated, because the host
    // reports one bounding box for both.
    v->Update();
    // top = bottom - trunc(334 x 0.75) - 2 - 5 - 4; bottom = bottom - trunc(334 x 0.5) - 5 + 4
    r = Invalid();
    // Rows 87 to 180: the band between the old level at half and the new one at three quarters,
    // with a small margin on both sides.
    EXPECT_EQ(Text(RECT{400, 348 - 250 - 11, 417, 348 - 167 - 1}), Text(r));
    Validate();
    h->Update();
    r = Invalid();
    EXPECT_TRUE(IsRectEmpty(&r));
    // A clip lights the whole end cap.
    client.SetAll(1.0f);
    // A clip changes the end cap, so the invalid area must now reach the far edge at 348.
    h->Update();
    r = Invalid();
    EXPECT_EQ(348, r.right);
}

TEST_F(MeterTest, VerticalSegmentsStackAboveTheStartCap) {
    auto* v = Add<CNWVertBitmapVUMeter>(1406u, 9, 8, 5, 9, 2);
    v->SetMeter(&client);
    const struct {
        float peak;
        int segment;
        COLORREF gap, face;
    } cases[] = {
        {-12.0f, 0, kLitLowerGap, kLitLower},      // 84 lit: trunc(167 x 0.5 + 0.5)
        {-12.0f, 83, kLitLowerGap, kLitLower},
        {-12.0f, 84, kUnlitLowerGap, kUnlitLower},
        {-3.0f, 125, kLitUpperGap, kLitUpper},     // 146 lit, the upper zone from 125
        {-3.0f, 124, kLitLowerGap, kLitLower},
    };
    // Checks segments next to the two borders: the last lit and first unlit one (83 and 84 at
    // -12), and the last lower and first upper one (124 and 125 at -3).
    for (const auto& c : cases) {
        client.SetAll(c.peak);
        v->Update();
        Canvas canvas(40, 360);
        v->Draw(&canvas.dc);
        // segment j spans rows [348 - 5 - (j + 1) x 2, 348 - 5 - j x 2), its gap in the lower row
        const int bottomRow = 348 - 5 - c.segment * 2 - 1;
        // One column in each channel. Segment 83 has its gap in row 348 - 5 - 166 - 1 = 176 and
        // its face in row 175.
        for (int x : {3, 12}) {
            EXPECT_EQ(c.gap, canvas.At(x, bottomRow)) << c.peak << " segment " << c.segment;
            EXPECT_EQ(c.face, canvas.At(x, bottomRow - 1)) << c.peak << " segment " << c.segment;
        }
        EXPECT_EQ(kUnlitEnd, canvas.At(3, 4));  // end cap [0, 9): not clipped
    }
    client.SetAll(0.5f);
    v->Update();
    Canvas canvas(40, 360);
    v->Draw(&canvas.dc);
    EXPECT_EQ(kLitEnd, canvas.At(3, 4));
    // The top row is lit as well, so a clip fills the cap up to the meter's edge.
    EXPECT_EQ(kLitEnd, canvas.At(3, 0));
}

TEST_F(MeterTest, HorizontalSegmentsAndGrowingRows) {
    auto* h = Add<CNWHorizBitmapVUMeter>(1407u, 9, 8, 5, 9, 2);
    h->SetMeter(&client);
    client.SetAll(-12.0f);
    h->Update();
    Canvas canvas(360, 40);
    h->Draw(&canvas.dc);
    // 84 segments are lit, so 83 is the last. It begins at 5 + 166 = 171 with its gap, shows its
    // face at 172, and the first unlit gap follows at 173.
    EXPECT_EQ(kLitLowerGap, canvas.At(5 + 2 * 83, 3));
    EXPECT_EQ(kLitLower, canvas.At(6 + 2 * 83, 3));
    EXPECT_EQ(kUnlitLowerGap, canvas.At(5 + 2 * 84, 3));
    // The channel count is read again on Update, so a client whose format changes needs no new
    // binding.
    client.channels = 6;
    h->Update();
    // 9 + 8 + 4 middle rows of 9
    EXPECT_EQ(17 + 4 * 9, h->GetRect().bottom);
    client.channels = 2;
    h->Update();
    // The meter keeps its height when the channels drop back to two: it grows with them but does
    // not shrink.
    EXPECT_EQ(17 + 4 * 9, h->GetRect().bottom);
}

// The steps run on one readout and depend on each other. A reading replaces the text if it is
// higher or has a new position. The colour changes above -6.0 and again above 0.0, both limits
// still belonging to the lower colour, and 25 dB is shown as 18.0.
TEST_F(MeterTest, ReadoutTextAndColours) {
    auto* t = Add<CNWMeterTextDisplay>(0u, 0u, 0u, TRUE, 0);
    const struct {
        double db;
        LONGLONG position;
        const char16_t* text;
        COLORREF colour;
    } steps[] = {
        {-12.3, 0, u"-12.3", 0xffffff},
        {-14.0, 0, u"-12.3", 0xffffff},  // lower, same position: kept
        {-14.0, 5, u"-14.0", 0xffffff},  // new position: replaced
        {-6.0, 5, u"-6.0", 0xffffff},
        {-5.9, 5, u"-5.9", 0x20ffff},
        {0.0, 5, u"0.0", 0x20ffff},
        {0.1, 5, u"0.1", 0x2040ff},
        {25.0, 5, u"18.0", 0x2040ff},
    };
    for (const auto& s : steps) {
        t->SetReading(s.db, s.position);
        EXPECT_EQ(CString(s.text), t->GetText()) << s.db;
        CNWControlColors c;
        t->GetColors(&c);
        EXPECT_EQ(s.colour, c.text) << s.db;
    }
    // This action clears the readout: no text, a level of -144 dB and the position -1, so the next
    // real reading is taken as higher.
    EXPECT_TRUE(t->OnAction(NWA_PAGEDOWN));
    EXPECT_TRUE(t->GetText().IsEmpty());
    double v = 0;
    LONGLONG pos = 0;
    t->GetReading(&v, &pos);
    EXPECT_EQ(-144.0, v);
    EXPECT_EQ(-1, pos);
}

// The read-out is no button: a click on it leaves the reading (level, time and text) as it was.
TEST_F(MeterTest, AClickLeavesTheReading) {
    auto* t = Add<CNWMeterTextDisplay>(0u, 0u, 0u, TRUE, 0);
    t->MoveTo(POINT{10, 10}, FALSE);
    t->SetSize(SIZE{40, 14}, FALSE);
    t->SetReading(-12.0, 20000000);
    // Inside the control, which covers 10 to 50 by 10 to 24, so press and release make a full
    // click on it.
    const POINT at{20, 15};
    t->OnLButtonDown(0, &at);
    t->OnLButtonUp(0, &at);
    double v = 0;
    LONGLONG pos = 0;
    t->GetReading(&v, &pos);
    EXPECT_EQ(-12.0, v);
    EXPECT_EQ(20000000, pos);
    EXPECT_EQ(CString(u"-12.0"), t->GetText());
}

// The held peak rises at each step, but the client is asked for its time just when the shown
// tenths change: -5.96 still rounds to -6.0, while -5.94 gives -5.9 and a second read.
TEST_F(MeterTest, MeterTellsTheReadoutOnlyWhenTheTenthsRise) {
    CNWHorizBarVUMeter* m = Bar(105, 22);
    auto* t = Add<CNWMeterTextDisplay>(0u, 0u, 0u, TRUE, 0);
    m->SetReadout(t);
    m->SetMeter(&client);
    const struct {
        float held;
        int reads;
        const char16_t* text;
    } steps[] = {{-6.04f, 1, u"-6.0"}, {-6.01f, 1, u"-6.0"}, {-5.96f, 1, u"-6.0"}, {-5.94f, 2, u"-5.9"}};
    for (const auto& s : steps) {
        client.SetAll(s.held);
        m->Update();
        EXPECT_EQ(s.reads, client.peakTimeReads) << s.held;
        EXPECT_EQ(CString(s.text), t->GetText()) << s.held;
    }
    // A command does for the meter what a click does: it empties the readout and resets the
    // client's held peaks.
    EXPECT_TRUE(m->OnAction(NWA_COMMAND));
    EXPECT_TRUE(t->GetText().IsEmpty());
    EXPECT_EQ(1, client.resetAccumulated);
}

// A meter handed another client (an armed track's input, say) or none shows silence at once and
// asks to be drawn, whether or not the new client ever reads: the old client's level is not its.
TEST_F(MeterTest, ANewClientOrNoneStartsFromSilenceAndRedraws) {
    CNWHorizBarVUMeter* m = Bar(105, 22);
    m->SetMeter(&client);
    client.SetAll(-12.0f);
    m->Update();
    ASSERT_EQ(0.5f, m->PeakFraction(0));
    // A client that has had no levels set, so it stays silent even if it is read.
    FakeMeter silent;
    // The cast gives both entries the same pointer type, which the braced list needs.
    for (FakeMeter* next : {&silent, static_cast<FakeMeter*>(nullptr)}) {
        m->SetMeter(&client);
        m->Update();
        // Each round begins with a lit bar from the first client, so that there is an old level to
        // get rid of.
        ASSERT_EQ(0.5f, m->PeakFraction(0));
        Validate();
        m->SetMeter(next);
        // Checked without an Update after the switch: the binding itself has to clear the levels.
        EXPECT_EQ(0.0f, m->PeakFraction(0)) << (next ? "another client" : "none");
        EXPECT_EQ(kNWMeterStartDb, m->Reading(0).peak);
        const RECT dirty = Invalid();
        // The invalid area must equal the meter's rectangle, since the redraw can't be limited to
        // a change between two levels of the same client.
        EXPECT_EQ(Text(dirty), Text(m->GetRect())) << "the whole meter drawn again";
        Canvas canvas(200, 60);
        m->Draw(&canvas.dc);
        EXPECT_EQ(m->UnlitLow(), canvas.At(12, 15)) << "no lit part left";
    }
    m->SetMeter(nullptr);
}

TEST_F(MeterTest, BindingAndShowing) {
    CNWHorizBarVUMeter* m = Bar(105, 22);
    // More channels than the fake has levels for, so that index 10, the last of its eleven, can be
    // read.
    client.channels = 16;
    m->SetMeter(&client);
    // The meter takes a reference of its own on top of the test's.
    EXPECT_EQ(ULONG(2), client.refs);
    // Binding also passes the meter's mode on to the client, without a call to SetMeterMode.
    EXPECT_EQ(DWORD(5), client.mode);
    client.SetAll(-12.0f);
    m->Update();
    EXPECT_EQ(0.5f, m->PeakFraction(10));
    client.channels = 1;
    m->Update();
    // A mono client still gives two channels, the least the meter shows here.
    EXPECT_EQ(2, m->GetChannelCount());
    m->Show(FALSE);
    m->Show(TRUE);
    // Hiding and showing again resets the client's levels once, not once for each call.
    EXPECT_EQ(1, client.resets);
    m->SetMeter(nullptr);
    // Unbinding gives the reference back, which leaves just the test's own.
    EXPECT_EQ(ULONG(1), client.refs);
    client.formatResult = E_FAIL;
    // With no client bound there is none to pass the mode to, and the call says so with S_FALSE,
    // which is not a failure code.
    EXPECT_EQ(S_FALSE, m->SetMeterMode(1));
}

}  // namespace
