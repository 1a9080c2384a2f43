// Polygon fills against a point-in-polygon test of every pixel centre worked out here: a centre
// on a left or top edge is inside, one on a right or bottom edge outside; the pen's outline is the
// closed polyline of each ring.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/platform/gdi/GdiTestSupport.h"

using gditest::Canvas;

namespace polygonfilltest {

const COLORREF kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0);
constexpr int kW = 48, kH = 44;

using Ring = std::vector<POINT>;

struct Shape {
    const char* name;
    std::vector<Ring> rings;
};

// Whether the point is inside by the fill rule: a ray to the right crosses each edge whose rows
// [top, bottom) hold it, where the edge lies right of the point.
bool Inside(const std::vector<Ring>& rings, int px, int py, int mode) {
    int crossings = 0, winding = 0;
    for (const Ring& ring : rings)
        for (size_t i = 0; i < ring.size(); ++i) {
            const POINT a = ring[i], b = ring[(i + 1) % ring.size()];
            if ((a.y > py) == (b.y > py)) continue;
            const int64_t dy = int64_t(b.y) - a.y, dx = int64_t(b.x) - a.x;
            const int64_t lhs = (int64_t(px) - a.x) * dy, rhs = (int64_t(py) - a.y) * dx;
            if (dy > 0 ? lhs < rhs : lhs > rhs) ++crossings, winding += dy > 0 ? 1 : -1;
        }
    return mode == WINDING ? winding != 0 : (crossings & 1) != 0;
}

// The pixels of the two canvases that differ, drawn as text (. same, + only drawn, - only expected).
std::string Differences(const Canvas& drawn, const Canvas& expected, int* count) {
    std::ostringstream out;
    *count = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const COLORREF d = drawn.at(x, y), e = expected.at(x, y);
            *count += d != e;
            out << (d == e ? (d == kWhite ? '.' : '#') : e == kWhite ? '+' : '-');
        }
        out << '\n';
    }
    return out.str();
}

const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {"narrow dip", {{{10, 2}, {11, 10}, {12, 2}, {12, 38}, {11, 30}, {10, 38}}}},
        {"narrow dip from below", {{{10, 38}, {11, 30}, {12, 38}, {12, 2}, {11, 10}, {10, 2}}}},
        {"wide dip", {{{10, 2}, {14, 10}, {18, 2}, {18, 38}, {14, 30}, {10, 38}}}},
        {"dips one column apart", {{{4, 5}, {5, 20}, {6, 5}, {7, 20}, {8, 5}, {9, 20}, {10, 5}, {10, 40}, {4, 40}}}},
        {"thin upright spike", {{{5, 40}, {6, 3}, {7, 40}}}},
        {"thin lying spike", {{{2, 20}, {45, 21}, {2, 22}}}},
        {"needles", {{{3, 30}, {40, 31}, {3, 31}}, {{20, 2}, {21, 40}, {21, 2}}}},
        {"pentagram", {{{24, 2}, {36, 40}, {4, 16}, {44, 16}, {12, 40}}}},
        {"seven-point star", {{{24, 1}, {41, 34}, {4, 13}, {44, 13}, {7, 34}, {24, 1}, {30, 42}, {18, 42}}}},
        {"bow tie", {{{4, 4}, {40, 36}, {40, 4}, {4, 36}}}},
        {"rectangle", {{{3, 3}, {20, 3}, {20, 15}, {3, 15}}}},
        {"rectangle the other way round", {{{3, 3}, {3, 15}, {20, 15}, {20, 3}}}},
        {"staircase", {{{2, 2}, {10, 2}, {10, 10}, {20, 10}, {20, 20}, {30, 20}, {30, 30}, {2, 30}}}},
        {"diamond", {{{24, 2}, {44, 22}, {24, 42}, {4, 22}}}},
        {"thin sliver", {{{1, 1}, {46, 3}, {1, 2}}}},
        {"overlapping squares, same turn", {{{4, 4}, {24, 4}, {24, 24}, {4, 24}}, {{14, 14}, {34, 14}, {34, 34}, {14, 34}}}},
        {"overlapping squares, opposite turns", {{{4, 4}, {24, 4}, {24, 24}, {4, 24}}, {{14, 14}, {14, 34}, {34, 34}, {34, 14}}}},
        {"square with a hole", {{{4, 4}, {40, 4}, {40, 40}, {4, 40}}, {{12, 12}, {30, 12}, {30, 30}, {12, 30}}}},
        {"collinear points", {{{2, 2}, {30, 30}, {16, 16}}}},
        {"two points", {{{5, 5}, {30, 12}}}},
        {"one point repeated", {{{9, 9}, {9, 9}, {9, 9}}}},
        {"repeated corners", {{{6, 6}, {6, 6}, {26, 6}, {26, 26}, {26, 26}, {6, 26}}}},
        {"vertices far outside", {{{-2000000000, -5}, {2000000000, 20}, {24, 2000000000}}}},
        {"partly off the canvas", {{{-10, -10}, {30, 5}, {60, 50}, {10, 30}}}},
    };
    return shapes;
}

struct Variant {
    const char* name;
    bool pen;
    int rop;
    COLORREF filled;  // of a white pixel filled once with the red brush
    POINT origin;     // the viewport's origin
    bool clipped;     // to two rectangles
};

const Variant kVariants[] = {
    {"no pen", false, R2_COPYPEN, kRed, {0, 0}, false},
    {"pen", true, R2_COPYPEN, kRed, {0, 0}, false},
    // Each pixel is painted once, however often the rings overlap it.
    {"xor, no pen", false, R2_XORPEN, RGB(0, 255, 255), {0, 0}, false},
    {"moved and clipped, pen", true, R2_COPYPEN, kRed, {3, -2}, true},
};

const RECT kClips[] = {{0, 0, 20, 30}, {26, 8, 44, 40}};

bool InClip(int x, int y) {
    for (const RECT& r : kClips)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

void Prepare(const Canvas& cv, const Variant& v, int mode, HBRUSH brush) {
    SetPolyFillMode(cv.dc, mode);
    SetROP2(cv.dc, v.rop);
    SelectObject(cv.dc, brush);
    SelectObject(cv.dc, GetStockObject(v.pen ? BLACK_PEN : NULL_PEN));
    SetViewportOrgEx(cv.dc, v.origin.x, v.origin.y, nullptr);
    if (v.clipped) {
        HRGN clip = CreateRectRgnIndirect(&kClips[0]);
        HRGN second = CreateRectRgnIndirect(&kClips[1]);
        CombineRgn(clip, clip, second, RGN_OR);
        SelectClipRgn(cv.dc, clip);
        DeleteObject(second);
        DeleteObject(clip);
    }
}

void Release(const Canvas& cv) {
    SelectObject(cv.dc, GetStockObject(WHITE_BRUSH));
    SelectObject(cv.dc, GetStockObject(BLACK_PEN));
    SelectClipRgn(cv.dc, nullptr);
}

TEST(GdiPolygonFill, InsideFollowsTheFillRuleAtPixelCentresAndThePenDrawsTheOutline) {
    HBRUSH red = CreateSolidBrush(kRed);
    for (const Shape& shape : Shapes())
        for (const int mode : {ALTERNATE, WINDING})
            for (const Variant& v : kVariants) {
                Canvas drawn(kW, kH), expected(kW, kH);
                Prepare(drawn, v, mode, red);
                std::vector<POINT> all;
                std::vector<INT> counts;
                for (const Ring& ring : shape.rings) {
                    all.insert(all.end(), ring.begin(), ring.end());
                    counts.push_back(INT(ring.size()));
                }
                ASSERT_TRUE(shape.rings.size() == 1 ? Polygon(drawn.dc, all.data(), counts[0])
                                                    : PolyPolygon(drawn.dc, all.data(), counts.data(), int(counts.size())));
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x)
                        if ((!v.clipped || InClip(x, y)) && Inside(shape.rings, x - v.origin.x, y - v.origin.y, mode))
                            expected.set(x, y, v.filled);
                if (v.pen) {
                    Prepare(expected, v, mode, red);
                    for (const Ring& ring : shape.rings) {
                        Ring closed = ring;
                        closed.push_back(ring.front());
                        Polyline(expected.dc, closed.data(), int(closed.size()));
                    }
                }
                int wrong = 0;
                const std::string picture = Differences(drawn, expected, &wrong);
                EXPECT_EQ(wrong, 0) << shape.name << ", " << (mode == WINDING ? "winding" : "alternate") << ", " << v.name
                                    << " (+ drawn only, - expected only):\n"
                                    << picture;
                Release(drawn);
                Release(expected);
            }
    DeleteObject(red);
}

// A polygon region holds the pixels a fill of the polygon paints, no more.
TEST(GdiPolygonFill, APolygonRegionHoldsThePixelsItsFillPaints) {
    for (const Shape& shape : Shapes()) {
        if (shape.rings.size() != 1) continue;
        const Ring& ring = shape.rings[0];
        for (const int mode : {ALTERNATE, WINDING}) {
            HRGN rgn = CreatePolygonRgn(ring.data(), int(ring.size()), mode);
            ASSERT_NE(rgn, nullptr) << shape.name;
            std::ostringstream picture;
            int wrong = 0;
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    const bool in = PtInRegion(rgn, x, y) != FALSE, expected = Inside(shape.rings, x, y, mode);
                    wrong += in != expected;
                    picture << (in == expected ? (in ? '#' : '.') : in ? '+' : '-');
                }
                picture << '\n';
            }
            EXPECT_EQ(wrong, 0) << shape.name << ", " << (mode == WINDING ? "winding" : "alternate")
                                << " (+ in the region only, - expected only):\n"
                                << picture.str();
            DeleteObject(rgn);
        }
    }
}

// A hatched brush fills the same pixels in its pattern, anchored at the brush origin.
TEST(GdiPolygonFill, PatternBrushesFillTheSamePixels) {
    HBRUSH hatch = CreateHatchBrush(HS_CROSS, kRed);
    Canvas drawn(kW, kH);
    SelectObject(drawn.dc, hatch);
    SelectObject(drawn.dc, GetStockObject(NULL_PEN));
    SetBkMode(drawn.dc, TRANSPARENT);
    const Ring star = Shapes()[7].rings[0];
    SetPolyFillMode(drawn.dc, WINDING);
    ASSERT_TRUE(Polygon(drawn.dc, star.data(), int(star.size())));
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool on = Inside({star}, x, y, WINDING) && (x % 8 == 0 || y % 8 == 0);
            EXPECT_EQ(drawn.at(x, y), on ? kRed : kWhite) << x << "," << y;
        }
    SelectObject(drawn.dc, GetStockObject(WHITE_BRUSH));
    SelectObject(drawn.dc, GetStockObject(BLACK_PEN));
    DeleteObject(hatch);
}

}  // namespace polygonfilltest
