// Arcs against the curve worked out here: the ellipse whose one-pixel outline touches the box's
// outer pixels, walked counter-clockwise on the screen from the start point's ray to the end
// point's. Every drawn pixel lies on it, it has no gaps, each pixel is painted once, and nothing
// is drawn but the pen's colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/platform/gdi/GdiTestSupport.h"

using gditest::Canvas;

namespace arctest {

const COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0);
constexpr int kW = 48, kH = 44;

struct Case {
    const char* name;
    RECT box;
    POINT start, end;
};

const Case kCases[] = {
    // A tie under two notes: from just below the middle on the left round the bottom to the right.
    {"tie below", {4, 10, 40, 22}, {4, 18}, {40, 18}},
    {"tie above", {4, 10, 40, 22}, {40, 14}, {4, 14}},
    {"whole ellipse", {6, 4, 42, 40}, {44, 22}, {44, 22}},
    {"quarter, right to top", {6, 4, 42, 40}, {46, 22}, {24, -5}},
    {"three quarters, top to right", {6, 4, 42, 40}, {24, -5}, {46, 22}},
    {"box given right to left, bottom to top", {42, 40, 6, 4}, {0, 22}, {46, 22}},
    {"points far outside", {10, 10, 30, 30}, {-100000, 20}, {20, 100000}},
    {"flat box", {5, 20, 40, 21}, {40, 10}, {5, 10}},
    {"partly off the canvas", {-20, -10, 30, 30}, {30, 10}, {-20, 10}},
};

struct Curve {
    double cx, cy, rx, ry, a0, sweep;
    std::pair<double, double> At(double f) const {
        const double a = a0 + sweep * f;
        return {cx + rx * std::cos(a), cy - ry * std::sin(a)};
    }
};

Curve CurveOf(const Case& c) {
    const int l = std::min(c.box.left, c.box.right), r = std::max(c.box.left, c.box.right);
    const int t = std::min(c.box.top, c.box.bottom), b = std::max(c.box.top, c.box.bottom);
    Curve k{(l + r - 1) / 2.0, (t + b - 1) / 2.0, (r - l - 1) / 2.0, (b - t - 1) / 2.0, 0, 0};
    k.a0 = std::atan2(k.cy - c.start.y, c.start.x - k.cx);
    const double a1 = std::atan2(k.cy - c.end.y, c.end.x - k.cx);
    k.sweep = a1 - k.a0;
    while (k.sweep <= 0) k.sweep += 2 * M_PI;
    return k;
}

std::string Picture(const Canvas& cv) {
    std::ostringstream out;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) out << (cv.at(x, y) == kWhite ? '.' : '#');
        out << '\n';
    }
    return out.str();
}

void Draw(const Canvas& cv, const Case& c, int rop, POINT origin = {0, 0}) {
    SelectObject(cv.dc, GetStockObject(BLACK_PEN));
    SetROP2(cv.dc, rop);
    SetViewportOrgEx(cv.dc, origin.x, origin.y, nullptr);
    ASSERT_TRUE(Arc(cv.dc, c.box.left - origin.x, c.box.top - origin.y, c.box.right - origin.x, c.box.bottom - origin.y,
                    c.start.x - origin.x, c.start.y - origin.y, c.end.x - origin.x, c.end.y - origin.y));
    SetViewportOrgEx(cv.dc, 0, 0, nullptr);
    SetROP2(cv.dc, R2_COPYPEN);
}

TEST(GdiArc, PixelsFollowTheBoxAndTheStartAndEndRaysWithoutGapsOrRepeats) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Canvas drawn(kW, kH);
        Draw(drawn, c, R2_COPYPEN);
        const Curve k = CurveOf(c);
        std::vector<std::pair<double, double>> fine;
        for (int i = 0; i <= 4000; ++i) fine.push_back(k.At(i / 4000.0));
        int ink = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const COLORREF p = drawn.at(x, y);
                ASSERT_TRUE(p == kWhite || p == kBlack) << x << "," << y;
                if (p == kWhite) continue;
                ++ink;
                double best = 1e9;
                for (const auto& [fx, fy] : fine) best = std::min(best, std::hypot(fx - x, fy - y));
                EXPECT_LE(best, 1.0) << "stray pixel " << x << "," << y << "\n" << Picture(drawn);
            }
        EXPECT_GT(ink, 0) << Picture(drawn);
        // No gaps: beside every point of the curve on the canvas lies a drawn pixel.
        for (int i = 0; i <= 400; ++i) {
            const auto [fx, fy] = k.At(i / 400.0);
            const int x = int(std::lround(fx)), y = int(std::lround(fy));
            if (x < 1 || y < 1 || x >= kW - 1 || y >= kH - 1) continue;
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) near |= drawn.at(x + dx, y + dy) == kBlack;
            EXPECT_TRUE(near) << "gap at " << x << "," << y << "\n" << Picture(drawn);
        }
        // Inverting paints exactly the same pixels: none is visited twice.
        Canvas inverted(kW, kH);
        Draw(inverted, c, R2_NOT);
        int differ = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) differ += drawn.at(x, y) != inverted.at(x, y);
        EXPECT_EQ(differ, 0) << "inverted:\n" << Picture(inverted) << "copied:\n" << Picture(drawn);
        // The viewport's origin moves it, nothing else.
        Canvas moved(kW, kH);
        Draw(moved, c, R2_COPYPEN, {5, -3});
        differ = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) differ += drawn.at(x, y) != moved.at(x, y);
        EXPECT_EQ(differ, 0) << Picture(moved);
    }
}

TEST(GdiArc, AnEmptyBoxOrNoPenDrawsNothing) {
    Canvas cv(kW, kH);
    EXPECT_TRUE(Arc(cv.dc, 10, 10, 10, 30, 0, 0, 40, 40));
    SelectObject(cv.dc, GetStockObject(NULL_PEN));
    EXPECT_TRUE(Arc(cv.dc, 4, 4, 40, 40, 0, 20, 40, 20));
    SelectObject(cv.dc, GetStockObject(BLACK_PEN));
    EXPECT_EQ(cv.count(kWhite), kW * kH);
    EXPECT_FALSE(Arc(nullptr, 4, 4, 40, 40, 0, 20, 40, 20));
}

}  // namespace arctest
