// Widgets painted onto a memory context, each pixel checked against what the test works out from
// the widget's rectangles, range and value: meters' bars, LEDs' glints, a disabled control's hatch,
// a cluster's shadow and its tiled background showing through a child.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdlib>
#include <string>
#include <vector>

#include "panels/Panel.h"
#include "panels/PanelValues.h"
#include "panels/SharedBitmap.h"
#include "panels/Widget.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/MemFile.h"
#include "tests/platform/gdi/GdiTestSupport.h"

using gditest::Canvas;

namespace {

const COLORREF kCanvas = RGB(255, 0, 255), kFace = RGB(192, 192, 192), kBlack = RGB(0, 0, 0),
               kWhite = RGB(255, 255, 255);

struct WidgetPaint : ::testing::Test {
    CPanel panel;
    CWidget* Make(int kind, CWCluster* parent, int x, int y, int w, int h, BOOL showValue = TRUE) {
        CWidget* widget = CreateWidget(kind, &panel, parent);
        widget->GetControl()->SetShowValue(showValue);
        widget->SetPosition(x, y, w, h);
        return widget;
    }
};

// A picture of width x height whose pixel is colour(x, y), through its stream form.
template <class F>
CSharedBitmap TilePicture(int width, int height, F colour) {
    const size_t row = ((24 * width + 31) / 32) * 4;
    std::vector<BYTE> b(54 + row * height, 0);
    auto put32 = [&](size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, static_cast<DWORD>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<DWORD>(width));
    put32(22, static_cast<DWORD>(height));
    b[26] = 1, b[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const COLORREF c = colour(x, y);
            BYTE* p = &b[54 + row * (height - 1 - y) + 3 * x];
            p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
        }
    CSharedBitmap picture;
    CMemFile file(b.data(), static_cast<UINT>(b.size()));
    EXPECT_TRUE(picture.Load(&file));
    return picture;
}

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

TEST_F(WidgetPaint, MetersFillTheirFaceUpToTheValue) {
    struct Case {
        bool vertical;
        int start, end, value;
        int barEdge;  // worked by hand: the bar's top (vertical) or right (horizontal)
    } const cases[] = {
        {true, 0, 127, 127, 2},    // a face 101 high: 100 rows above the bottom edge
        {true, 0, 127, 0, 102},    // nothing
        {true, 0, 127, 64, 52},    // 100 * 64 / 127 = 50.4
        {false, 0, 127, 127, 101},
        {false, 100, 0, 100, 1},   // a range running down is empty at its start
        {false, 100, 0, 0, 101},   // and full at its end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertical << " " << c.start << ".." << c.end << " at " << c.value);
        // Bounds 22 x 103 (or 103 x 22), no value strip: the face is the bounds less one pixel.
        CWidget* meter = Make(kWidgetMeter, panel.Root(), 0, 0, c.vertical ? 22 : 103, c.vertical ? 103 : 22, FALSE);
        CWidgetCtl* ctl = meter->GetControl();
        ctl->SetRange(c.start, c.end, -100000, 0);
        meter->SetValue(c.value, FALSE, nullptr, TRUE);
        const RECT f = ctl->GetFace();
        ASSERT_EQ(f.left, 1);
        ASSERT_EQ(f.top, 1);
        ASSERT_EQ(c.vertical ? f.bottom - f.top : f.right - f.left, 101);

        Canvas cv(110, 110, kCanvas);
        HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
        HGDIOBJ old = SelectObject(cv.dc, red);
        ctl->Paint(cv.dc, nullptr);
        SelectObject(cv.dc, old);
        DeleteObject(red);

        const RECT bar = c.vertical ? RECT{2, c.barEdge, f.right, f.bottom} : RECT{2, f.top, c.barEdge, f.bottom};
        for (int y = 0; y < cv.h; ++y)
            for (int x = 0; x < cv.w; ++x) {
                COLORREF expected = kCanvas;
                if (Inside(f, x, y)) {
                    if (x == f.left || x == f.right - 1 || y == f.top || y == f.bottom - 1)
                        expected = RGB(255, 0, 0);
                    else
                        expected = Inside(bar, x, y) ? RGB(0, 255, 0) : kBlack;
                }
                ASSERT_EQ(cv.at(x, y), expected) << x << "," << y;
            }
        delete meter;
    }
}

TEST_F(WidgetPaint, LedsGlintByTheirSizeAndLightAwayFromTheRangeStart) {
    panel.Root()->SetPosition(0, 0, 60, 60);
    // 14 x 14: face (11, 11)-(23, 23), d 11 after the ring: the two-pixel glint.
    CWidget* small = Make(kWidgetLed, panel.Root(), 10, 10, 14, 14, FALSE);
    small->SetValue(127, FALSE, nullptr, TRUE);
    {
        Canvas cv(60, 60, kCanvas);
        small->GetControl()->Paint(cv.dc, nullptr);
        EXPECT_EQ(cv.at(13, 14), kWhite);
        EXPECT_EQ(cv.at(14, 13), kWhite);
        EXPECT_EQ(cv.at(16, 16), RGB(255, 0, 0));  // lit
        EXPECT_EQ(cv.at(11, 11), kFace);           // the corner shows the cluster's colour
        EXPECT_EQ(cv.at(10, 10), kCanvas);         // no frame
        EXPECT_EQ(cv.count(kWhite, 14, 14, 20, 20), 0);  // the body has no other glint
        small->SetValue(0, FALSE, nullptr, TRUE);
        small->GetControl()->Paint(cv.dc, nullptr);
        EXPECT_EQ(cv.at(16, 16), RGB(0x40, 0x40, 0x40));  // unlit at the range start
    }
    // 22 x 22: d 19, the arc glint on (14, 14)-(19, 19) instead of the two pixels.
    CWidget* large = Make(kWidgetLed, panel.Root(), 10, 10, 22, 22, FALSE);
    large->SetValue(127, FALSE, nullptr, TRUE);
    {
        Canvas cv(60, 60, kCanvas);
        large->GetControl()->Paint(cv.dc, nullptr);
        EXPECT_NE(cv.at(13, 14), kWhite);
        EXPECT_NE(cv.at(14, 13), kWhite);
        EXPECT_GT(cv.count(kWhite, 14, 14, 19, 19), 2);
        EXPECT_EQ(cv.at(24, 24), RGB(255, 0, 0));
        // A disabled LED is off whatever its value, and hatched.
        large->GetControl()->SetEnabled(FALSE);
        large->GetControl()->Paint(cv.dc, nullptr);
        EXPECT_EQ(cv.at(22, 21), RGB(0x40, 0x40, 0x40));  // row 21 is odd: 0x11, bit of column 22 clear
        EXPECT_EQ(cv.at(23, 21), kBlack);                  // set
    }
}

TEST_F(WidgetPaint, ADisabledControlIsHatchedOverItsBounds) {
    panel.Root()->SetPosition(0, 0, 40, 40);
    CWidget* image = Make(kWidgetImage, panel.Root(), 5, 6, 20, 17);
    image->GetControl()->SetEnabled(FALSE);
    Canvas cv(40, 40, kCanvas);
    image->GetControl()->Paint(cv.dc, nullptr);
    const BYTE rows[2] = {0x44, 0x11};
    for (int y = 0; y < cv.h; ++y)
        for (int x = 0; x < cv.w; ++x) {
            const bool inBounds = x >= 5 && x < 25 && y >= 6 && y < 23;
            const bool frame = x == 5 || x == 24 || y == 6 || y == 22;
            const bool set = (rows[y & 1] >> (7 - (x & 7))) & 1;
            if (!inBounds) {
                ASSERT_EQ(cv.at(x, y), kCanvas) << x << "," << y;
            } else if (set) {
                ASSERT_EQ(cv.at(x, y), kBlack) << x << "," << y;
            } else if (!frame) {
                ASSERT_EQ(cv.at(x, y), kFace) << x << "," << y;  // an image without pictures: the cluster's colour
            }
        }
}

TEST_F(WidgetPaint, AClusterShownByAnExpressionCastsAShadowAndTilesItsPicture) {
    CWCluster* root = panel.Root();
    root->SetPosition(0, 0, 70, 60);
    auto* group = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &panel, root));
    group->GetControl()->SetShowName(FALSE);
    group->SetPosition(10, 10, 30, 20);
    group->GetControl()->SetVisibilityBound(TRUE);
    auto tile = [](int x, int y) { return RGB(40 * x, 40 * y, 7); };
    const CSharedBitmap picture = TilePicture(4, 3, tile);
    ASSERT_FALSE(picture.IsEmpty());
    group->GetControl()->SetBitmapB(picture);
    ASSERT_TRUE(group->GetControl()->HasBitmapB());
    CWidget* image = Make(kWidgetImage, group, 20, 15, 9, 8);
    // As if bound to tracks the project has.
    image->GetControl()->SetEnabled(TRUE);
    group->GetControl()->SetEnabled(TRUE);

    Canvas cv(70, 60, kCanvas);
    root->Draw(cv.dc, nullptr);
    // The shadow: a checkerboard darkening the root's colour below and to the right.
    const RECT below{15, 30, 44, 34}, right{40, 15, 44, 30};
    for (int y = 0; y < cv.h; ++y)
        for (int x = 0; x < cv.w; ++x) {
            if (Inside(below, x, y) || Inside(right, x, y)) {
                ASSERT_EQ(cv.at(x, y), (x + y) % 2 ? kBlack : kFace) << x << "," << y;
            } else if (x >= 11 && x < 39 && y >= 11 && y < 29) {
                // Inside the group's frame: its tiles from its own corner, also through the image.
                const bool imageFrame = ((x == 20 || x == 28) && y >= 15 && y < 23) || ((y == 15 || y == 22) && x >= 20 && x < 29);
                if (!imageFrame) {
                    ASSERT_EQ(cv.at(x, y), tile((x - 10) % 4, (y - 10) % 3)) << x << "," << y;
                }
            }
        }
    EXPECT_EQ(cv.at(20, 15), GetSysColor(COLOR_BTNHIGHLIGHT));  // the image's raised frame
    EXPECT_EQ(cv.at(28, 22), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(cv.at(10, 12), GetSysColor(COLOR_BTNHIGHLIGHT));  // the group's
    EXPECT_EQ(cv.at(39, 12), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(cv.at(50, 50), kFace);  // the root's colour
}

TEST_F(WidgetPaint, SlidersDrawTheirGrooveAndThumbAtTheValue) {
    panel.Root()->SetPosition(0, 0, 120, 120);
    const COLORREF grip = RGB(0, 128, 0), hi = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
    struct Case {
        bool vertical;
        int value;
        int thumbStart;  // worked by hand: the thumb's first row (vertical) or column
    } const cases[] = {
        // 20 x 100 face: thumb 13, groove (10, 8)-(14, 94); 127 is the groove's top, 0 its bottom.
        {true, 127, 2},
        {true, 0, 88},
        {true, 64, 45},  // 94 - 86 * 64 / 127 (43.3) = 51, less 6
        // 100 x 20 face: groove (8, 10)-(94, 14); 127 at its right end.
        {false, 127, 88},
        {false, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vertical << " at " << c.value);
        CWidget* slider = Make(kWidgetSlider, panel.Root(), 0, 0, c.vertical ? 22 : 102, c.vertical ? 102 : 22, FALSE);
        slider->SetValue(c.value, FALSE, nullptr, TRUE);
        Canvas cv(120, 120, kCanvas);
        slider->GetControl()->Paint(cv.dc, nullptr);
        // Read along the travel (a) and across it (b).
        auto at = [&](int a, int b) { return c.vertical ? cv.at(b, a) : cv.at(a, b); };
        const int t0 = c.thumbStart, t1 = c.thumbStart + 13;  // the thumb spans [t0, t1) along the travel
        for (int b = 1; b < 21; ++b) {
            EXPECT_EQ(at(t0, b), kBlack) << b;       // outline across both ends
            EXPECT_EQ(at(t1 - 1, b), kBlack) << b;
        }
        for (int b = 3; b < 19; ++b) {
            EXPECT_EQ(at(t0 + 6, b), grip) << b;     // the grip's three lines
            EXPECT_EQ(at(t0 + 5, b), shadow) << b;
            EXPECT_EQ(at(t0 + 7, b), hi) << b;
        }
        EXPECT_EQ(at(t0 + 6, 2), hi);  // the raised edge beside the grip
        // The groove, black, where the thumb is not; the face's background beside it.
        for (int a = 10; a < 92; ++a) {
            if (a >= t0 - 1 && a <= t1) continue;
            for (int b = 1; b < 21; ++b) {
                const bool groove = b >= 10 && b < 14 && a >= 8 && a < 94;
                if (!groove && (a < 8 || a >= 94)) continue;
                ASSERT_EQ(at(a, b), groove ? kBlack : kFace) << a << "," << b;
            }
        }
        delete slider;
    }
}

TEST_F(WidgetPaint, ButtonsAreRaisedKeysWithSoftBevelsAndSinkWhenOn) {
    panel.Root()->SetPosition(0, 0, 30, 30);
    CWidget* button = Make(kWidgetButton, panel.Root(), 0, 0, 22, 16, FALSE);
    button->GetControl()->SetEnabled(TRUE);
    const COLORREF hi = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
    // Face (1, 1)-(21, 15): a black outline, an edge one pixel in, bevel bands two pixels in.
    Canvas off(30, 30, kCanvas);
    button->GetControl()->Paint(off.dc, nullptr);
    for (int y = 1; y < 15; ++y)
        for (int x = 1; x < 21; ++x) {
            COLORREF expected = kFace;
            const bool checker = (x + y) % 2 == 0;
            if (x == 1 || x == 20 || y == 1 || y == 14)
                expected = kBlack;
            else if (y == 13 || x == 19)
                expected = shadow;
            else if (y == 2 || x == 2)
                expected = hi;
            else if (y <= 4)
                expected = checker ? hi : kFace;
            else if (y >= 11)
                expected = checker ? shadow : kFace;
            ASSERT_EQ(off.at(x, y), expected) << x << "," << y;
        }
    button->SetValue(127, FALSE, nullptr, TRUE);
    Canvas on(30, 30, kCanvas);
    button->GetControl()->Paint(on.dc, nullptr);
    for (int y = 1; y < 15; ++y)
        for (int x = 1; x < 21; ++x) {
            COLORREF expected = hi;  // pressed: the highlight colour, sunken
            if (x == 1 || x == 20 || y == 1 || y == 14)
                expected = kBlack;
            else if (y == 13 || x == 19)
                expected = hi;
            else if (y == 2 || x == 2)
                expected = shadow;
            ASSERT_EQ(on.at(x, y), expected) << x << "," << y;
        }
}

TEST_F(WidgetPaint, TextWidgetsShowTheirNameTheSourcesValueAndTheTrackName) {
    const std::u16string names[3] = {u"Drums", u"Keys", u"Bass"};
    panel.SetTrackNameSource([&](int index, std::u16string* name) {
        if (index < 0 || index >= 3) return FALSE;
        *name = names[index];
        return TRUE;
    });
    struct Case {
        const char16_t* name;
        const char16_t* source;  // null: none
        int track;               // 0: none
        const char16_t* shown;
    } const cases[] = {
        {u"$TrackName$", nullptr, 3, u"Bass"},
        {u"$TrackName$ and $TrackName$", nullptr, 1, u"Drums and $TrackName$"},  // the first only
        {u"$TrackName$", nullptr, 0, u"$TrackName$"},                            // no track: as written
        {u"$TrackName$", nullptr, 7, u"$TrackName$"},                            // a track the project lacks
        {u"Level %d", u"level", 0, u"Level 64"},
        {u"", u"level", 0, u"64"},
        {u"%s at %d%%", u"level", 0, u"%s at 64%%"},  // only the one integer is read
        {u"Level %d", nullptr, 0, u"Level %d"},       // no source: the name itself
    };
    for (const Case& c : cases) {
        CWidget* text = Make(kWidgetText, panel.Root(), 0, 0, 80, 20);
        text->GetControl()->SetName(c.name);
        if (c.source) {
            text->SetSource(c.source);
            panel.FindVariable(c.source)->SetValue(64, TRUE, nullptr, TRUE);
        }
        if (c.track) text->SetTrackNumber(c.track);
        EXPECT_EQ(WidgetDisplayText(text->GetControl()), std::u16string(c.shown));
        delete text;
    }
    // Cut at 255 characters.
    CWidget* longText = Make(kWidgetText, panel.Root(), 0, 0, 80, 20);
    longText->GetControl()->SetName(std::u16string(300, u'x').c_str());
    EXPECT_EQ(WidgetDisplayText(longText->GetControl()).size(), 255u);
}

TEST_F(WidgetPaint, TextWidgetsDrawInTheirColourForTheValueAndWrapWhenNarrow) {
    panel.Root()->SetPosition(0, 0, 200, 100);
    const COLORREF atStart = RGB(0, 0, 255), away = RGB(255, 0, 0);
    // Text is smoothed: ink is any pixel the text changed, its hue telling the colour.
    auto ink = [](COLORREF c) { return c != kFace && c != kCanvas; };
    auto bluish = [&](COLORREF c) { return ink(c) && GetBValue(c) > GetRValue(c) + 40; };
    auto reddish = [&](COLORREF c) { return ink(c) && GetRValue(c) > GetBValue(c) + 40; };
    auto count = [](const Canvas& cv, const RECT& r, auto&& pred) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += pred(cv.at(x, y)) ? 1 : 0;
        return n;
    };
    const RECT all{0, 0, 200, 100};
    CWidget* text = Make(kWidgetText, panel.Root(), 10, 10, 120, 40);
    text->GetControl()->SetName(u"Cutoff");
    text->GetControl()->SetColour(1, away);
    text->GetControl()->SetColour(2, atStart);
    text->GetControl()->SetEnabled(TRUE);
    const RECT face = text->GetControl()->GetFace();
    {
        Canvas cv(200, 100, kCanvas);
        text->GetControl()->Paint(cv.dc, nullptr);
        EXPECT_GT(count(cv, face, bluish), 0);
        EXPECT_EQ(count(cv, all, reddish), 0);
        // Erased to the cluster's colour; nothing drawn outside the face.
        EXPECT_EQ(count(cv, face, ink) + count(cv, face, [](COLORREF c) { return c == kFace; }),
                  (face.right - face.left) * (face.bottom - face.top));
        EXPECT_EQ(count(cv, all, ink), count(cv, face, ink));
        // One line, centred at the top: the ink's left and right margins match within a pixel or two.
        int minX = 1000, maxX = -1, maxY = -1;
        for (int y = face.top; y < face.bottom; ++y)
            for (int x = face.left; x < face.right; ++x)
                if (ink(cv.at(x, y))) minX = std::min(minX, x), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
        EXPECT_LE(std::abs((minX - face.left) - (face.right - 1 - maxX)), 2);
        EXPECT_LT(maxY, face.top + 16);
    }
    {
        text->SetValue(5, FALSE, nullptr, TRUE);
        Canvas cv(200, 100, kCanvas);
        text->GetControl()->Paint(cv.dc, nullptr);
        EXPECT_GT(count(cv, face, reddish), 0);
        EXPECT_EQ(count(cv, all, bluish), 0);
        // Disabled: the button-text colour (black) whatever the value.
        text->GetControl()->SetEnabled(FALSE);
        Canvas off(200, 100, kCanvas);
        text->GetControl()->Paint(off.dc, nullptr);
        EXPECT_EQ(count(off, all, reddish), 0);
        EXPECT_GT(count(off, face, [](COLORREF c) { return c == RGB(0, 0, 0); }), 0);
    }
    // A long name in a narrow face goes on below the first line.
    CWidget* narrow = Make(kWidgetText, panel.Root(), 140, 10, 40, 80);
    narrow->GetControl()->SetName(u"Resonance of the low filter");
    narrow->GetControl()->SetEnabled(TRUE);
    Canvas cv(200, 100, kCanvas);
    narrow->GetControl()->Paint(cv.dc, nullptr);
    int maxY = -1;
    for (int y = 0; y < cv.h; ++y)
        for (int x = 0; x < cv.w; ++x)
            if (ink(cv.at(x, y))) maxY = std::max(maxY, y);
    EXPECT_GT(maxY, narrow->GetControl()->GetFace().top + 30);
}

TEST_F(WidgetPaint, KnobsPointAlongTheirArcFromTheCentre) {
    panel.Root()->SetPosition(0, 0, 50, 50);
    const COLORREF body = RGB(0, 0, 200), shadow = GetSysColor(COLOR_BTNSHADOW);
    struct Case {
        int value;
        BOOL enabled;
        POINT tip;       // worked by hand: centre (21, 21), 18 pixels out at 2.36 + v * 4.71 / 127 radians
        POINT opposite;  // a body pixel the pointer does not cross
    } const cases[] = {
        {0, TRUE, {9, 33}, {33, 33}},     // down-left
        {127, TRUE, {33, 33}, {9, 33}},   // down-right
        {64, TRUE, {21, 4}, {21, 36}},    // up
        {0, FALSE, {21, 4}, {9, 33}},     // disabled: half way, whatever the value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CWidget* knob = Make(kWidgetKnob, panel.Root(), 0, 0, 42, 42, FALSE);
        knob->GetControl()->SetColour(2, body);
        knob->GetControl()->SetEnabled(c.enabled);
        knob->SetValue(c.value, FALSE, nullptr, TRUE);
        ASSERT_EQ(knob->GetControl()->GetFace().left, 1);
        ASSERT_EQ(knob->GetControl()->GetFace().right, 41);
        Canvas cv(50, 50, kCanvas);
        knob->GetControl()->Paint(cv.dc, nullptr);
        // A disabled knob is hatched over: pixels under set bits are black.
        const BYTE hatch[2] = {0x44, 0x11};
        auto seen = [&](int x, int y, COLORREF c2) {
            return !c.enabled && ((hatch[y & 1] >> (7 - (x & 7))) & 1) ? kBlack : c2;
        };
        EXPECT_EQ(cv.at(c.tip.x, c.tip.y), seen(c.tip.x, c.tip.y, kWhite));
        EXPECT_EQ(cv.at(c.tip.x - 1, c.tip.y), seen(c.tip.x - 1, c.tip.y, kWhite));  // two pixels wide
        const POINT half{(c.tip.x + 21) / 2, (c.tip.y + 21) / 2};
        EXPECT_EQ(cv.at(half.x, half.y), seen(half.x, half.y, kWhite));
        EXPECT_EQ(cv.at(c.opposite.x, c.opposite.y), seen(c.opposite.x, c.opposite.y, body));
        EXPECT_EQ(cv.at(21, 1), kBlack);  // the rim's outline at the top
        // The rim is lit from the upper left.
        EXPECT_EQ(cv.count(shadow, 0, 0, 21, 21), 0);
        EXPECT_GT(cv.count(shadow, 21, 21, 42, 42), 10);
        delete knob;
    }
}

TEST_F(WidgetPaint, ValuesShowAboveTheFaceAndNamesBelowWhileEnabled) {
    panel.Root()->SetPosition(0, 0, 100, 150);
    CWidget* slider = Make(kWidgetSlider, panel.Root(), 30, 10, 30, 120);
    CWidgetCtl* ctl = slider->GetControl();
    ctl->SetName(u"Cut");
    slider->SetPosition(30, 10, 30, 120);  // again, with the name area
    ctl->SetColour(3, RGB(255, 0, 0));
    ctl->SetColour(4, RGB(0, 0, 255));
    ctl->SetEnabled(TRUE);
    slider->SetValue(100, FALSE, nullptr, TRUE);
    const RECT value = ctl->GetValueArea(), name = ctl->GetNameArea();
    ASSERT_EQ(value.bottom - value.top, 13);
    ASSERT_EQ(name.bottom - name.top, 11);
    auto ink = [](COLORREF c) { return c != kFace && c != kCanvas; };
    auto bluish = [&](COLORREF c) { return ink(c) && GetBValue(c) > GetRValue(c) + 40 && GetBValue(c) > GetGValue(c) + 40; };
    auto reddish = [&](COLORREF c) { return ink(c) && GetRValue(c) > GetBValue(c) + 40 && GetRValue(c) > GetGValue(c) + 40; };
    auto rows = [](const Canvas& cv, auto&& pred, int* top, int* bottom) {
        int n = 0;
        *top = 1000, *bottom = -1;
        for (int y = 0; y < cv.h; ++y)
            for (int x = 0; x < cv.w; ++x)
                if (pred(cv.at(x, y))) ++n, *top = std::min(*top, y), *bottom = std::max(*bottom, y);
        return n;
    };
    Canvas cv(100, 150, kCanvas);
    ctl->Paint(cv.dc, nullptr);
    int top, bottom;
    EXPECT_GT(rows(cv, bluish, &top, &bottom), 0);
    EXPECT_GE(top, value.top);
    EXPECT_LT(bottom, value.bottom);
    EXPECT_GT(rows(cv, reddish, &top, &bottom), 0);
    EXPECT_GE(top, name.top);
    EXPECT_LT(bottom, name.bottom);
    // Disabled: the name stays, the value goes.
    ctl->SetEnabled(FALSE);
    Canvas off(100, 150, kCanvas);
    ctl->Paint(off.dc, nullptr);
    EXPECT_EQ(rows(off, bluish, &top, &bottom), 0);
    EXPECT_GT(rows(off, reddish, &top, &bottom), 0);
}

// A name wider than its cluster shows its start from the cluster's left edge (and "..." after),
// not its middle: the first letters come out as the whole name drawn from that edge would.
TEST_F(WidgetPaint, ANameTooWideForItsClusterShowsItsStart) {
    panel.Root()->SetPosition(0, 0, 40, 150);
    CWidget* slider = Make(kWidgetSlider, panel.Root(), 2, 10, 36, 120);
    CWidgetCtl* ctl = slider->GetControl();
    const std::u16string name = u"Wide Cutoff Frequency";
    ctl->SetName(name.c_str());
    slider->SetPosition(2, 10, 36, 120);
    ctl->SetColour(3, kBlack);
    ctl->SetEnabled(TRUE);
    const RECT area = ctl->GetNameArea();
    const RECT& pb = panel.Root()->GetControl()->GetBounds();
    Canvas cv(40, 150, kCanvas);
    ctl->Paint(cv.dc, nullptr);
    // The reference: the whole name from the cluster's inner left edge, in the same font.
    Canvas ref(40, 150, kFace);
    SelectObject(ref.dc, GetStockObject(DEFAULT_GUI_FONT));
    SetTextColor(ref.dc, kBlack);
    SetBkMode(ref.dc, TRANSPARENT);
    SetTextAlign(ref.dc, TA_TOP | TA_LEFT);
    ExtTextOutW(ref.dc, pb.left + 1, area.top, 0, nullptr, name.c_str(), static_cast<UINT>(name.size()), nullptr);
    SIZE first{0, 0};
    GetTextExtentPoint32W(ref.dc, u"Wi", 2, &first);
    ASSERT_GT(first.cx, 2);
    auto dark = [](COLORREF c) { return GetRValue(c) < 100 && GetGValue(c) < 100 && GetBValue(c) < 100; };
    int ink = 0;
    // Inside the control's own edge, which its painting does not go past.
    for (int y = area.top; y < area.bottom - 1; ++y)
        for (int x = ctl->GetBounds().left + 1; x < pb.left + 1 + first.cx; ++x) {
            EXPECT_EQ(dark(cv.at(x, y)), dark(ref.at(x, y))) << x << "," << y;
            ink += dark(ref.at(x, y));
        }
    EXPECT_GT(ink, 0);
}

// A button's pictures with white (see-through) parts: after a value change its face is what a
// whole paint of the new state gives, whatever either picture shows or leaves out.
TEST_F(WidgetPaint, AButtonsPictureChangeLeavesNothingOfTheOldFace) {
    const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    const struct {
        const char* what;
        bool offPicture, onPicture;
    } cases[] = {{"both pictured", true, true}, {"only off pictured", true, false}, {"only on pictured", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPanel own;
        CWCluster* root = own.Root();
        root->SetPosition(0, 0, 30, 30);
        CWidget* button = CreateWidget(kWidgetButton, &own, root);
        button->GetControl()->SetShowValue(FALSE);
        button->SetPosition(2, 2, 22, 16);
        button->GetControl()->SetEnabled(TRUE);
        // Off: red on the left, see-through on the right; on: the other way round, in blue.
        if (c.offPicture) button->GetControl()->SetBitmapB(TilePicture(18, 12, [&](int x, int) { return x < 9 ? red : kWhite; }));
        if (c.onPicture) button->GetControl()->SetBitmapA(TilePicture(18, 12, [&](int x, int) { return x < 9 ? kWhite : blue; }));
        Canvas changed(30, 30, kCanvas);
        root->Draw(changed.dc, nullptr);
        const int old = button->GetValue();
        button->SetValue(127, FALSE, nullptr, TRUE);
        button->GetControl()->Refresh(changed.dc, old);
        Canvas whole(30, 30, kCanvas);
        root->Draw(whole.dc, nullptr);
        int differing = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x) differing += changed.at(x, y) != whole.at(x, y);
        EXPECT_EQ(differing, 0);
        if (c.onPicture) {
            EXPECT_EQ(changed.at(20, 10), blue);
        }
        if (c.offPicture) {
            EXPECT_NE(changed.at(6, 10), red) << "the old picture shows through";
        }
    }
}

TEST_F(WidgetPaint, AValueChangeRepaintsUnderTheSiblingsInFront) {
    CWCluster* root = panel.Root();
    root->SetPosition(0, 0, 100, 100);
    // Made first, so in front: a meter across the middle of the other one.
    CWidget* front = Make(kWidgetMeter, root, 20, 40, 50, 20, FALSE);
    CWidget* back = Make(kWidgetMeter, root, 10, 10, 30, 80);
    ASSERT_EQ(root->Children().front(), front);
    front->SetValue(30, FALSE, nullptr, TRUE);
    back->SetValue(10, FALSE, nullptr, TRUE);
    Canvas cv(100, 100, kCanvas);
    root->Draw(cv.dc, nullptr);
    std::vector<COLORREF> before;
    for (int y = 40; y < 60; ++y)
        for (int x = 20; x < 70; ++x) before.push_back(cv.at(x, y));
    const COLORREF behind = cv.at(25, 87);
    EXPECT_EQ(behind, RGB(0, 255, 0));  // the back meter's bar, low

    const int old = back->GetValue();
    back->SetValue(127, FALSE, nullptr, TRUE);
    back->GetControl()->Refresh(cv.dc, old);
    std::vector<COLORREF> after;
    for (int y = 40; y < 60; ++y)
        for (int x = 20; x < 70; ++x) after.push_back(cv.at(x, y));
    EXPECT_EQ(after, before);                    // the meter in front is untouched
    EXPECT_EQ(cv.at(25, 30), RGB(0, 255, 0));  // the back meter's bar now reaches above it
    RECT box;
    EXPECT_EQ(GetClipBox(cv.dc, &box), SIMPLEREGION);  // the context's clip is back
}

// The siblings in front are taken out of the clip wherever the context maps its coordinates and
// however deep the repainted widget sits.
TEST_F(WidgetPaint, ARepaintStaysUnderTheSiblingsInFrontWhateverTheOriginsAndTheNesting) {
    struct Case {
        const char* name;
        POINT window, viewport;
        bool nested;
    };
    const Case cases[] = {
        {"plain", {0, 0}, {0, 0}, false},
        {"window origin", {-10, -6}, {0, 0}, false},
        {"both origins", {5, 2}, {12, 9}, false},
        {"in a cluster", {0, 0}, {0, 0}, true},
        {"in a cluster, moved", {-4, -7}, {3, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPanel local;
        CWCluster* root = local.Root();
        root->SetPosition(0, 0, 100, 100);
        auto make = [&](int kind, CWCluster* parent, int x, int y, int w, int h) {
            CWidget* widget = CreateWidget(kind, &local, parent);
            widget->GetControl()->SetShowValue(FALSE);
            widget->SetPosition(x, y, w, h);
            return widget;
        };
        CWidget* front = make(kWidgetMeter, root, 20, 40, 50, 20);
        CWCluster* holder = root;
        if (c.nested) {
            holder = static_cast<CWCluster*>(CreateWidget(kWidgetCluster, &local, root));
            holder->GetControl()->SetShowName(FALSE);
            holder->SetPosition(5, 5, 50, 90);
        }
        CWidget* back = make(kWidgetMeter, holder, 10, 10, 30, 80);
        front->SetValue(30, FALSE, nullptr, TRUE);
        back->SetValue(10, FALSE, nullptr, TRUE);
        Canvas cv(120, 120, kCanvas);
        SetWindowOrgEx(cv.dc, c.window.x, c.window.y, nullptr);
        SetViewportOrgEx(cv.dc, c.viewport.x, c.viewport.y, nullptr);
        const int dx = c.viewport.x - c.window.x, dy = c.viewport.y - c.window.y;
        root->Draw(cv.dc, nullptr);
        auto frontPixels = [&] {
            std::vector<COLORREF> px;
            for (int y = 40; y < 60; ++y)
                for (int x = 20; x < 70; ++x) px.push_back(cv.at(x + dx, y + dy));
            return px;
        };
        const std::vector<COLORREF> before = frontPixels();
        ASSERT_NE(cv.at(25 + dx, 30 + dy), RGB(0, 255, 0));  // above the back meter's low bar
        const int old = back->GetValue();
        back->SetValue(127, FALSE, nullptr, TRUE);
        back->GetControl()->Refresh(cv.dc, old);
        EXPECT_EQ(frontPixels(), before);                      // the meter in front is untouched
        EXPECT_EQ(cv.at(25 + dx, 30 + dy), RGB(0, 255, 0));  // the back meter's bar reaches above it
        EXPECT_EQ(cv.at(25 + dx, 65 + dy), RGB(0, 255, 0));  // and below it
    }
}

// A slider's or knob's repaint after a value change redraws only the value and where the thumb or
// pointer was and is, and leaves the pixels a full paint at the new value gives; so does a meter's
// whole-face repaint.
TEST_F(WidgetPaint, ASliderOrKnobRepaintMatchesAFullPaintAndTouchesOnlyWhatMoved) {
    struct Case {
        const char* name;
        int kind, w, h;
        int start, end, from, to;
        bool front;  // a cluster in front over part of the widget
    };
    const Case cases[] = {
        {"vertical slider, far", kWidgetSlider, 20, 100, 0, 127, 0, 127, false},
        {"vertical slider, thumbs overlapping", kWidgetSlider, 20, 100, 0, 127, 60, 63, false},
        {"vertical slider, same pixel", kWidgetSlider, 20, 60, 0, 1000, 500, 501, false},
        {"horizontal slider, running down", kWidgetSlider, 100, 20, 127, 0, 10, 100, false},
        {"horizontal slider under a cluster", kWidgetSlider, 100, 24, 0, 127, 127, 0, true},
        {"slider past its range", kWidgetSlider, 20, 100, 0, 127, 40, 400, false},
        {"knob, start to end", kWidgetKnob, 44, 44, 0, 127, 0, 127, false},
        {"knob, a step", kWidgetKnob, 44, 44, 0, 127, 64, 65, false},
        {"knob, running down", kWidgetKnob, 40, 60, 100, 0, 90, 20, false},
        {"knob under a cluster", kWidgetKnob, 44, 44, 0, 127, 30, 100, true},
        {"horizontal slider with room", kWidgetSlider, 110, 50, 0, 127, 127, 1, true},
        // The plain repaint of the other kinds redraws the whole face, in the same order.
        {"small meter", kWidgetMeter, 60, 20, 0, 127, 10, 100, true},
    };
    const COLORREF kMarker = RGB(1, 2, 3);
    int marked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPanel local;
        CWCluster* root = local.Root();
        root->SetPosition(0, 0, 130, 130);
        if (c.front) {
            CWidget* cover = CreateWidget(kWidgetCluster, &local, root);
            cover->GetControl()->SetShowName(FALSE);
            cover->GetControl()->SetColour(2, RGB(0, 0, 200));
            cover->SetPosition(30, 5, 20, 40);
        }
        CWidget* widget = CreateWidget(c.kind, &local, root);
        CWidgetCtl* ctl = widget->GetControl();
        ctl->SetName(u"Cut");
        ctl->SetRange(c.start, c.end, c.start, 0);
        widget->SetPosition(10, 10, c.w, c.h);
        widget->SetValue(c.from, FALSE, nullptr, TRUE);
        const int old = widget->GetValue();

        Canvas cv(130, 130, kCanvas);
        root->Draw(cv.dc, nullptr);
        // Where nothing moves: a face pixel clear of both places, the text strips and the cluster in
        // front (a small slider's strips cover its face).
        const bool slider = c.kind == kWidgetSlider;
        auto place = [&](int v) {
            if (c.kind == kWidgetMeter) return ctl->GetFace();
            return slider ? static_cast<CWSlider*>(ctl)->GetThumbRect(v) : static_cast<CWKnob*>(ctl)->GetPointerRect(v);
        };
        const RECT a = place(c.from), b = place(c.to), f = ctl->GetFace(), meterBox{30, 5, 50, 45};
        int mx = -1, my = -1;
        for (int y = f.top; y < f.bottom && mx < 0; ++y)
            for (int x = f.left; x < f.right; ++x)
                if (!Inside(a, x, y) && !Inside(b, x, y) && !Inside(meterBox, x, y) && !Inside(ctl->GetValueArea(), x, y) &&
                    !Inside(ctl->GetNameArea(), x, y)) {
                    mx = x, my = y;
                    break;
                }
        if (mx >= 0) {
            cv.set(mx, my, kMarker);
            ++marked;
        }

        widget->SetValue(c.to, FALSE, nullptr, TRUE);
        ASSERT_NE(widget->GetValue(), old);
        ctl->Refresh(cv.dc, old);
        Canvas full(130, 130, kCanvas);
        root->Draw(full.dc, nullptr);
        if (mx >= 0) {
            EXPECT_EQ(cv.at(mx, my), kMarker) << "repainted away from the thumb or pointer";
        }
        int differing = 0;
        for (int y = 0; y < cv.h; ++y)
            for (int x = 0; x < cv.w; ++x)
                if ((x != mx || y != my) && cv.at(x, y) != full.at(x, y) && ++differing <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " differs from the full paint: " << std::hex << cv.at(x, y) << " against " << full.at(x, y);
        EXPECT_EQ(differing, 0);
        if (differing) {
            int x0 = 999, y0 = 999, x1 = -1, y1 = -1;
            for (int y = 0; y < cv.h; ++y)
                for (int x = 0; x < cv.w; ++x)
                    if ((x != mx || y != my) && cv.at(x, y) != full.at(x, y)) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            const RECT va = ctl->GetValueArea();
            ADD_FAILURE() << "diff " << x0 << "," << y0 << "-" << x1 << "," << y1 << " face " << f.left << "," << f.top << "," << f.right << "," << f.bottom
                          << " value " << va.left << "," << va.top << "," << va.right << "," << va.bottom << " a " << a.left << "," << a.top << "," << a.right << "," << a.bottom
                          << " b " << b.left << "," << b.top << "," << b.right << "," << b.bottom;
        }
        RECT box;
        EXPECT_EQ(GetClipBox(cv.dc, &box), SIMPLEREGION);
    }
    EXPECT_GE(marked, 8);  // the small horizontal sliders have no face pixel clear of their text
}

// Drag outlines: the pen and brush the context has, at the moved and grown place and inside it.
TEST_F(WidgetPaint, DragOutlinesDrawTheMovedAndGrownShapesInsideTheirPlace) {
    const COLORREF kPen = RGB(255, 0, 0);
    struct Line {
        int x0, y0, x1, y1;  // the end point left out
    };
    struct Case {
        const char* name;
        int kind, x, y, w, h;
        int value;
        int dx, dy, dw, dh;
        std::vector<RECT> boxes;  // outlined, besides the moved and grown bounds
        std::vector<Line> lines;
    };
    // Faces, as laid out with no value strip or name: a meter's and a button's are its bounds less
    // one pixel; the rest are worked from them below.
    const std::vector<Case> cases = {
        {"cluster", kWidgetCluster, 10, 10, 40, 30, 0, 5, 7, 10, -4, {}, {}},
        {"text", kWidgetText, 10, 10, 40, 12, 0, -3, 2, 0, 0, {}, {}},
        {"image", kWidgetImage, 20, 20, 16, 16, 0, 0, 0, 8, 8, {}, {}},
        {"button", kWidgetButton, 10, 10, 30, 20, 0, 4, 3, 6, 2, {{15, 14, 49, 34}}, {}},
        // Face (1, 1)-(21, 102) moved by (5, 4) and grown by (1, -11): the full value at its top.
        {"vertical meter", kWidgetMeter, 0, 0, 22, 103, 127, 5, 4, 2, -10, {{6, 5, 27, 95}}, {{7, 5, 27, 5}}},
        // Face (1, 1)-(102, 21), value 0: the line one pixel in from the moved face's left.
        {"horizontal meter", kWidgetMeter, 0, 0, 103, 22, 0, 5, 4, 2, 0, {{6, 5, 108, 24}}, {{7, 6, 7, 24}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPanel local;
        local.Root()->SetPosition(0, 0, 140, 140);
        CWidget* widget = CreateWidget(c.kind, &local, local.Root());
        CWidgetCtl* ctl = widget->GetControl();
        ctl->SetShowValue(FALSE);
        ctl->SetShowName(FALSE);
        widget->SetPosition(c.x, c.y, c.w, c.h);
        widget->SetValue(c.value, FALSE, nullptr, TRUE);
        const RECT place{c.x + c.dx, c.y + c.dy, c.x + c.w + c.dx + c.dw, c.y + c.h + c.dy + c.dh};
        ASSERT_TRUE(EqualRect(&place, &ctl->GetBounds()) || c.dx || c.dy || c.dw || c.dh);

        Canvas cv(140, 140, kCanvas);
        HPEN pen = CreatePen(PS_SOLID, 1, kPen);
        HGDIOBJ oldPen = SelectObject(cv.dc, pen);
        HGDIOBJ oldBrush = SelectObject(cv.dc, GetStockObject(NULL_BRUSH));
        ctl->DrawDragOutline(cv.dc, c.dx, c.dy, c.dw, c.dh);
        SelectObject(cv.dc, oldBrush);
        SelectObject(cv.dc, oldPen);
        DeleteObject(pen);

        auto onEdge = [](const RECT& r, int x, int y) {
            return Inside(r, x, y) && (x == r.left || x == r.right - 1 || y == r.top || y == r.bottom - 1);
        };
        for (int y = 0; y < cv.h; ++y)
            for (int x = 0; x < cv.w; ++x) {
                bool drawn = onEdge(place, x, y);
                for (const RECT& r : c.boxes) drawn = drawn || onEdge(r, x, y);
                for (const Line& l : c.lines)
                    drawn = drawn || (l.x0 == l.x1 ? x == l.x0 && y >= l.y0 && y < l.y1 : y == l.y0 && x >= l.x0 && x < l.x1);
                drawn = drawn && Inside(place, x, y);
                ASSERT_EQ(cv.at(x, y), drawn ? kPen : kCanvas) << x << "," << y;
            }
    }
}

// The round and moving kinds' outlines: the bounds, the lamp's or knob's circle at the sizes the
// stretch gives, the slider's groove and thumb at the value; nothing outside the place.
TEST_F(WidgetPaint, DragOutlinesOfLedsKnobsAndSlidersFollowTheStretch) {
    const COLORREF kPen = RGB(255, 0, 0);
    CPanel local;
    local.Root()->SetPosition(0, 0, 200, 200);
    auto outline = [&](CWidget* widget, int dx, int dy, int dw, int dh) {
        auto cv = std::make_unique<Canvas>(200, 200, kCanvas);
        HPEN pen = CreatePen(PS_SOLID, 1, kPen);
        HGDIOBJ oldPen = SelectObject(cv->dc, pen);
        HGDIOBJ oldBrush = SelectObject(cv->dc, GetStockObject(NULL_BRUSH));
        widget->GetControl()->DrawDragOutline(cv->dc, dx, dy, dw, dh);
        SelectObject(cv->dc, oldBrush);
        SelectObject(cv->dc, oldPen);
        DeleteObject(pen);
        const RECT place = DragOutlineBounds(widget->GetControl(), dx, dy, dw, dh);
        for (int y = 0; y < cv->h; ++y)
            for (int x = 0; x < cv->w; ++x)
                if (!Inside(place, x, y)) {
                    EXPECT_EQ(cv->at(x, y), kCanvas) << x << "," << y;
                }
        EXPECT_EQ(cv->at(place.left, place.top), kPen);
        EXPECT_EQ(cv->at(place.right - 1, place.bottom - 1), kPen);
        return cv;
    };
    {
        SCOPED_TRACE("led");
        CWidget* led = Make(kWidgetLed, local.Root(), 10, 10, 20, 20, FALSE);
        led->GetControl()->SetShowName(FALSE);
        const RECT f = led->GetControl()->GetFace();
        // Grown by 10: a circle of (face width + 9) from one pixel inside the moved face.
        auto cv = outline(led, 30, 20, 10, 10);
        const int d = (f.right - f.left) + 9, l = f.left + 31, t = f.top + 21;
        EXPECT_EQ(cv->at(l + d / 2, t), kPen);          // its top
        EXPECT_EQ(cv->at(l, t + d / 2), kPen);          // its left
        EXPECT_EQ(cv->at(l + d / 2, t + d / 2), kCanvas);  // hollow
    }
    {
        SCOPED_TRACE("knob");
        CWidget* knob = Make(kWidgetKnob, local.Root(), 10, 10, 40, 40, FALSE);
        knob->GetControl()->SetShowName(FALSE);
        knob->SetValue(127, FALSE, nullptr, TRUE);
        const RECT f = knob->GetControl()->GetFace();
        // Stretched to a face 20 wider: the circle keeps the smaller side, centred in the new face.
        auto cv = outline(knob, 0, 0, 20, 0);
        const int fw = f.right - f.left + 20, fh = f.bottom - f.top, d = std::min(fw, fh) - 1;
        const int cx = f.left + fw / 2, cy = f.top + fh / 2;
        EXPECT_EQ(cv->at(cx, cy - d / 2), kPen);
        EXPECT_EQ(cv->at(cx - d / 2, cy), kPen);
        EXPECT_EQ(cv->at(cx - d / 2 - 2, cy), kCanvas);
        // At the range's end the line runs down and right, 2.36 + 4.71 radians.
        const double angle = 2.36 + 4.71;
        EXPECT_EQ(cv->at(cx, cy), kPen);
        EXPECT_EQ(cv->at(cx + static_cast<int>(std::cos(angle) * (d / 4)), cy + static_cast<int>(std::sin(angle) * (d / 4))), kPen);
    }
    {
        SCOPED_TRACE("slider");
        CWidget* slider = Make(kWidgetSlider, local.Root(), 10, 10, 20, 100, FALSE);
        slider->GetControl()->SetShowName(FALSE);
        slider->SetValue(0, FALSE, nullptr, TRUE);
        const RECT f = slider->GetControl()->GetFace();
        // Grown 100 wide it turns horizontal: the thumb (13 wide) at the groove's left end.
        auto cv = outline(slider, 5, 5, 100, -60);
        const RECT g{f.left + 5, f.top + 5, f.right + 105, f.bottom - 55};
        const int gw = g.right - g.left, gh = g.bottom - g.top;
        ASSERT_LT(gh, gw);
        const int top = g.top + (gh - 3) / 2 + 1, grooveLeft = g.left + 7;
        EXPECT_EQ(cv->at(grooveLeft, top), kPen);           // the groove's corner
        EXPECT_EQ(cv->at(g.right - 7 - 1, top + 3), kPen);  // and the far one
        EXPECT_EQ(cv->at(grooveLeft - 6, g.top), kPen);     // the thumb's corner
        EXPECT_EQ(cv->at(grooveLeft + 6, g.bottom - 1), kPen);
        for (int y = g.top; y < g.bottom; ++y) EXPECT_EQ(cv->at(grooveLeft, y), kPen) << y;  // its middle line
    }
}
