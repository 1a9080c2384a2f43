// Regions built from rectangles and combined, checked pixel by pixel against a plain grid of
// booleans worked the same way: what each point is in, the box, the kind (none, one rectangle,
// more), an offset, and a fill through the region as the DC's clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tests/platform/gdi/GdiTestSupport.h"

namespace {

// Builds every test region twice, once through the region calls and once as a boolean grid, and
// requires the two to agree. A single table of cases drives the test: RegionOf and GridOf take the
// same rectangle lists, and Combine does for one pixel what CombineRgn does for the whole region.
// OffsetRgn is mirrored by reading the grids at a shifted position. The wanted grid then yields
// the expected kind and box, and is compared with PtInRegion and with what a clipped fill paints.
constexpr int kSide = 24;
using Grid = std::array<std::array<bool, kSide>, kSide>;

// Right and bottom edges are excluded, so {2, 3, 9, 8} lights 7 x 5 = 35 pixels and a zero-width
// rectangle lights none. Parts outside the grid are cut off.
Grid GridOf(const std::vector<RECT>& rects) {
    Grid g{};
    for (const RECT& r : rects)
        for (int y = std::max<LONG>(r.top, 0); y < std::min<LONG>(r.bottom, kSide); ++y)
            for (int x = std::max<LONG>(r.left, 0); x < std::min<LONG>(r.right, kSide); ++x) g[y][x] = true;
    return g;
}

// Starts from an empty region and unites the rectangles one by one, so an empty list gives a valid
// empty region rather than null. The caller deletes the result.
HRGN RegionOf(const std::vector<RECT>& rects) {
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    for (const RECT& r : rects) {
        HRGN one = CreateRectRgn(r.left, r.top, r.right, r.bottom);
        CombineRgn(out, out, one, RGN_OR);
        DeleteObject(one);
    }
    return out;
}

// The result for one pixel, given whether it lies in the first and the second region. RGN_DIFF
// depends on operand order, and a copy ignores b.
bool Combine(int mode, bool a, bool b) {
    switch (mode) {
        case RGN_AND: return a && b;
        case RGN_OR: return a || b;
        case RGN_XOR: return a != b;
        case RGN_DIFF: return a && !b;
        default: return a;  // RGN_COPY
    }
}

// Rectangles within one list are united first; mode then combines the two lists.
struct Case {
    const char* name;
    std::vector<RECT> a, b;
    int mode;
    int dx, dy;  // offset after the combination
};

}  // namespace

TEST(GdiRegion, CombinedRegionsHoldExactlyThePixelsTheirRectanglesGive) {
    // Rectangles must stay inside the grid before and after their offset, because the expected box
    // counts grid pixels alone. For example, {2, 3, 9, 8} moved by (5, -2) becomes {7, 1, 14, 6}.
    const std::vector<Case> cases = {
        {"one rectangle kept", {{2, 3, 9, 8}}, {}, RGN_COPY, 0, 0},
        {"one rectangle offset", {{2, 3, 9, 8}}, {}, RGN_COPY, 5, -2},
        {"empty from a zero width", {{4, 4, 4, 10}}, {}, RGN_COPY, 3, 3},
        {"two overlapping rectangles cut", {{2, 2, 12, 12}}, {{6, 6, 18, 18}}, RGN_AND, 0, 0},
        {"disjoint rectangles cut to nothing", {{0, 0, 5, 5}}, {{10, 10, 15, 15}}, RGN_AND, 1, 1},
        {"an L made of two", {{2, 2, 12, 6}}, {{2, 6, 6, 16}}, RGN_OR, 0, 0},
        {"an empty one united with a rectangle", {}, {{3, 4, 9, 11}}, RGN_OR, 2, 0},
        {"a rectangle united with an empty one", {{3, 4, 9, 11}}, {}, RGN_OR, 0, 0},
        {"a hole cut out", {{1, 1, 20, 20}}, {{6, 6, 10, 10}}, RGN_DIFF, 0, 0},
        {"nothing cut from a rectangle", {{1, 1, 20, 20}}, {}, RGN_DIFF, -1, 0},
        {"a rectangle cut away whole", {{4, 4, 8, 8}}, {{0, 0, 20, 20}}, RGN_DIFF, 0, 0},
        {"crossing bars xored", {{0, 8, 24, 12}}, {{8, 0, 12, 24}}, RGN_XOR, 0, 0},
        {"a complex region cut by a rectangle", {{0, 0, 10, 10}, {12, 12, 22, 22}}, {{5, 5, 17, 17}}, RGN_AND, 1, 2},
        {"a rectangle cut by a complex region", {{5, 5, 17, 17}}, {{0, 0, 10, 10}, {12, 12, 22, 22}}, RGN_AND, 0, 0},
        {"a complex region back to one rectangle", {{0, 0, 10, 10}, {10, 0, 20, 10}}, {}, RGN_COPY, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // CombineRgn needs an existing region as its destination, so out starts as an empty one.
        HRGN a = RegionOf(c.a), b = RegionOf(c.b), out = CreateRectRgn(0, 0, 0, 0);
        const int kind = CombineRgn(out, a, b, c.mode);
        OffsetRgn(out, c.dx, c.dy);
        const Grid ga = GridOf(c.a), gb = GridOf(c.b);
        Grid want{};
        // Starts inside out, so the first lit pixel sets all four sides.
        RECT box{kSide, kSide, 0, 0};
        int lit = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                // Looks back to where the pixel was before the offset: with dx = 5, column 7 reads
                // column 2.
                const int sx = x - c.dx, sy = y - c.dy;
                // The range checks come first and keep the grids from being indexed outside their
                // bounds.
                const bool in = sx >= 0 && sy >= 0 && sx < kSide && sy < kSide && Combine(c.mode, ga[sy][sx], gb[sy][sx]);
                want[y][x] = in;
                if (!in) continue;
                ++lit;
                box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
                           std::max<LONG>(box.bottom, y + 1)};
            }
        std::string wrong;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if ((PtInRegion(out, x, y) != FALSE) != want[y][x])
                    wrong += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
        EXPECT_EQ(wrong, "");
        // One rectangle when the lit pixels fill their box, else more (none for nothing).
        const int area = lit ? (box.right - box.left) * (box.bottom - box.top) : 0;
        // The L has 40 + 40 = 80 lit pixels in a 10 x 14 box of 140, so it is complex.
        const int wantKind = lit == 0 ? NULLREGION : lit == area ? SIMPLEREGION : COMPLEXREGION;
        EXPECT_EQ(kind, wantKind);
        RECT got{};
        EXPECT_EQ(GetRgnBox(out, &got), wantKind);
        if (lit) {
            EXPECT_EQ(got.left, box.left);
            EXPECT_EQ(got.top, box.top);
            EXPECT_EQ(got.right, box.right);
            EXPECT_EQ(got.bottom, box.bottom);
        } else {
            EXPECT_TRUE(IsRectEmpty(&got));
        }
        // The same pixels and no others take a fill through the region as the clip.
        gditest::Canvas canvas(kSide, kSide);
        // The DC takes a copy of the region, so out remains the test's to delete.
        SelectClipRgn(canvas.dc, out);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        const RECT all{0, 0, kSide, kSide};
        FillRect(canvas.dc, &all, red);
        DeleteObject(red);
        std::string painted;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                if ((canvas.at(x, y) == RGB(255, 0, 0)) != want[y][x])
                    painted += "(" + std::to_string(x) + "," + std::to_string(y) + ")";
        EXPECT_EQ(painted, "");
        DeleteObject(a);
        DeleteObject(b);
        DeleteObject(out);
    }
}
