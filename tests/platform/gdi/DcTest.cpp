// Device contexts: capabilities, saved states, mapping origins, clipping and surface DCs.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Surface.h"
#include "platform/win/Errors.h"
#include "tests/platform/gdi/GdiTestSupport.h"
#include "tests/support/GdiTextLog.h"

using gditest::Canvas;

namespace {

// Draws through device contexts and reads the surface back, so that saved states, origins and
// clips are judged by the pixels they let through as well as by return values. Canvas tests start
// from white and compare against a predicate or a count worked out here. The window tests put two
// DCs on one bitmap: one with an origin and a visible region that does the drawing, and one over
// the whole surface that reads the result in surface coordinates. The last two tests go below the
// DCs and compare raw 32-bit pixels after a copy between bitmaps.
const COLORREF kWhite = RGB(255, 255, 255), kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

TEST(GdiDc, DisplayReportsThirtyTwoBitsOnePlaneAt96Dpi) {
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), GdiScreenSize().cx);
    EXPECT_TRUE(GetDeviceCaps(screen, RASTERCAPS) & RC_STRETCHBLT);
    // PALETTERGB carries a flag in the top byte; the nearest colour comes back as a plain RGB
    // without it.
    EXPECT_EQ(GetNearestColor(screen, PALETTERGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(GetObjectType(screen), static_cast<DWORD>(OBJ_DC));
    EXPECT_TRUE(DeleteDC(screen));
    // The handle is already gone, so a second delete must report failure.
    EXPECT_FALSE(DeleteDC(screen));

    // The narrow-character call has to find the display too, and with the name in lower case.
    HDC a = CreateDCA("display", nullptr, nullptr, nullptr);
    EXPECT_NE(a, nullptr);
    DeleteDC(a);
    SetLastError(0);
    EXPECT_EQ(CreateDCW(u"WINSPOOL", u"Printer", nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(GdiDc, SaveAndRestoreBringBackColoursObjectsAndOrigins) {
    Canvas cv(4, 4);
    HPEN red = CreatePen(PS_SOLID, 1, kRed);
    SetTextColor(cv.dc, kRed);
    // SaveDC returns the depth of the stack after the push, so the first save gives 1 and the next
    // 2.
    int level1 = SaveDC(cv.dc);
    EXPECT_EQ(level1, 1);
    SetTextColor(cv.dc, kBlue);
    HGDIOBJ prev = SelectObject(cv.dc, red);
    // SelectObject hands back the pen it replaced, which also shows that a new DC starts with the
    // stock black pen.
    EXPECT_EQ(prev, GetStockObject(BLACK_PEN));
    SetWindowOrgEx(cv.dc, 5, 5, nullptr);
    EXPECT_EQ(SaveDC(cv.dc), 2);
    SetBkMode(cv.dc, TRANSPARENT);
    // This third state is saved after the background mode changed, so popping it with -1 must keep
    // TRANSPARENT. State 2, saved before the change, still holds OPAQUE.
    SaveDC(cv.dc);
    EXPECT_TRUE(RestoreDC(cv.dc, -1));
    EXPECT_EQ(GetBkMode(cv.dc), TRANSPARENT);
    // A positive number names a state by its level, and restoring it also discards the ones above:
    // state 2 goes as well. What returns is the moment of the first save: red text, the black pen
    // and origin 0.
    EXPECT_TRUE(RestoreDC(cv.dc, 1));
    EXPECT_EQ(GetTextColor(cv.dc), kRed);
    EXPECT_EQ(GetBkMode(cv.dc), OPAQUE);
    EXPECT_EQ(GetCurrentObject(cv.dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    POINT org;
    GetWindowOrgEx(cv.dc, &org);
    EXPECT_EQ(org.x, 0);
    EXPECT_FALSE(RestoreDC(cv.dc, 1)) << "that state was used up";
    // A pen deleted while a saved state still holds it stays usable until the state goes.
    SelectObject(cv.dc, red);
    SaveDC(cv.dc);
    SelectObject(cv.dc, GetStockObject(BLACK_PEN));
    // The delete succeeds although the saved state still refers to the pen; the object itself has
    // to outlive its last holder, because the restore below selects it again.
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(RestoreDC(cv.dc, -1));
    MoveToEx(cv.dc, 0, 0, nullptr);
    // LineTo leaves out its end point, so the line covers x 0 and 1, and pixel 1 is the one to
    // look at.
    LineTo(cv.dc, 2, 0);
    EXPECT_EQ(cv.at(1, 0), kRed);
    // Selecting another pen drops the last hold on the red one, and that is when its handle must
    // stop being valid.
    SelectObject(cv.dc, GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetObjectType(red), 0u) << "gone once nothing holds it";
}

// A saved state and the current one may share a clip until one changes: each change, to the DC's
// clip or to a region handle it came from or went to, must leave the others as they were.
TEST(GdiDc, SavedClipsComeBackExactlyWhateverChangedTheCurrentOne) {
    // Two rectangles: a clip of more than one rectangle, which is where sharing happens.
    auto selectTwo = [](HDC dc) {
        // SelectClipRgn takes a copy of the region, which is why both handles can be deleted
        // straight away.
        HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(6, 2, 10, 8);
        CombineRgn(a, a, b, RGN_OR);
        SelectClipRgn(dc, a);
        DeleteObject(a);
        DeleteObject(b);
    };
    // The same two rectangles as a predicate. Right and bottom edges are excluded, as in GDI
    // regions.
    auto inTwo = [](int x, int y) { return (x < 4 && y < 4) || (x >= 6 && x < 10 && y >= 2 && y < 8); };
    struct Change {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*apply)(HDC);
    };
    // The table mixes calls that edit the current clip, combine it with another region, or remove
    // it. The xor entry, for instance, takes out pixel (3, 3) of the first rectangle and the whole
    // second one, while adding the rest of its square.
    const Change changes[] = {
        {"exclude", [](HDC dc) { ExcludeClipRect(dc, 1, 1, 8, 3); }},
        {"intersect", [](HDC dc) { IntersectClipRect(dc, 2, 0, 7, 12); }},
        {"offset", [](HDC dc) { OffsetClipRgn(dc, 1, 2); }},
        {"xor", [](HDC dc) {
             HRGN r = CreateRectRgn(3, 3, 12, 12);
             ExtSelectClipRgn(dc, r, RGN_XOR);
             DeleteObject(r);
         }},
        {"or", [](HDC dc) {
             HRGN r = CreateRectRgn(0, 9, 12, 12);
             ExtSelectClipRgn(dc, r, RGN_OR);
             DeleteObject(r);
         }},
        {"none", [](HDC dc) { SelectClipRgn(dc, nullptr); }},
    };
    HBRUSH red = CreateSolidBrush(kRed);
    const RECT all{0, 0, 12, 12};
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        Canvas cv(12, 12);
        selectTwo(cv.dc);
        ASSERT_EQ(SaveDC(cv.dc), 1);
        c.apply(cv.dc);
        // Saves the changed clip as well, so the next edit starts from a clip that state 2 may
        // share. The restores then step back through both: -1 pops state 2, and 1 must bring back
        // the two rectangles untouched by either edit.
        ASSERT_EQ(SaveDC(cv.dc), 2);
        ExcludeClipRect(cv.dc, 0, 0, 12, 1);
        ASSERT_TRUE(RestoreDC(cv.dc, -1));
        ASSERT_TRUE(RestoreDC(cv.dc, 1));
        // A copy taken of the restored clip and changed leaves the DC's own alone.
        HRGN copy = CreateRectRgn(0, 0, 0, 0);
        // GetClipRgn needs an existing region to write into, hence the empty one above. It returns
        // 1 when the DC has a clip and 0 when it has none.
        ASSERT_EQ(GetClipRgn(cv.dc, copy), 1);
        OffsetRgn(copy, 5, 5);
        DeleteObject(copy);
        // The fill covers the whole canvas, so the red pixels are an exact picture of the clip.
        FillRect(cv.dc, &all, red);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) ASSERT_EQ(cv.at(x, y), inTwo(x, y) ? kRed : kWhite) << x << "," << y;
    }
    // A region handle selected as the clip and changed afterwards leaves the clip as it was.
    Canvas cv(12, 12);
    HRGN a = CreateRectRgn(0, 0, 4, 4), b = CreateRectRgn(6, 2, 10, 8);
    CombineRgn(a, a, b, RGN_OR);
    SelectClipRgn(cv.dc, a);
    // Copies the region onto itself; RGN_COPY ignores the second source. Source and destination
    // being one handle must not disturb the clip taken from it.
    CombineRgn(a, a, nullptr, RGN_COPY);
    OffsetRgn(a, 1, 1);
    HRGN grow = CreateRectRgn(0, 0, 12, 12);
    // The handle now covers the whole canvas. If the clip still shared its data, the fill below
    // would paint everything red.
    CombineRgn(a, a, grow, RGN_OR);
    FillRect(cv.dc, &all, red);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) ASSERT_EQ(cv.at(x, y), inTwo(x, y) ? kRed : kWhite) << x << "," << y;
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(grow);
    DeleteObject(red);
}

TEST(GdiDc, WindowAndViewportOriginsMoveDrawing) {
    Canvas cv(10, 10);
    SetWindowOrgEx(cv.dc, 10, 10, nullptr);
    // Device position is logical position minus window origin plus viewport origin: 10 - 10 + 0 =
    // 0. The fill leaves out its right and bottom edges, so it covers pixels 0 and 1 and (2, 2)
    // stays white.
    RECT r{10, 10, 12, 12};
    FillRect(cv.dc, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(cv.at(0, 0), RGB(0, 0, 0));
    EXPECT_EQ(cv.at(2, 2), kWhite);
    SetWindowOrgEx(cv.dc, 0, 0, nullptr);
    // The viewport origin is added, so logical (1, 1) lands on 1 + 3, 1 + 4 = (4, 5).
    OffsetViewportOrgEx(cv.dc, 3, 4, nullptr);
    SetPixel(cv.dc, 1, 1, kRed);
    EXPECT_EQ(cv.at(4, 5), kRed);
    POINT p{1, 1};
    LPtoDP(cv.dc, &p, 1);
    EXPECT_EQ(p.x, 4);
    // The point was converted in place and is now (4, 5), so this is the way back: 5 - 4 = 1.
    DPtoLP(cv.dc, &p, 1);
    EXPECT_EQ(p.y, 1);
    EXPECT_EQ(SetMapMode(cv.dc, MM_TEXT), MM_TEXT);
    EXPECT_EQ(SetMapMode(cv.dc, 8), 0) << "only MM_TEXT is offered";
}

TEST(GdiDc, ClippingLimitsEveryOperation) {
    Canvas cv(10, 10);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT all{0, 0, 10, 10};
    EXPECT_EQ(IntersectClipRect(cv.dc, 2, 2, 8, 8), SIMPLEREGION);
    // Cutting one pixel out of the 6 x 6 square leaves a region that no single rectangle can
    // describe, so the result is complex.
    EXPECT_EQ(ExcludeClipRect(cv.dc, 4, 4, 5, 5), COMPLEXREGION);
    RECT box;
    // The box is the bounds of the clip and does not show the hole; the return value does.
    EXPECT_EQ(GetClipBox(cv.dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 2);
    EXPECT_EQ(box.right, 8);
    FillRect(cv.dc, &all, red);
    // 6 * 6 pixels are inside the clip, less the one excluded.
    EXPECT_EQ(cv.count(kRed), 36 - 1);
    EXPECT_EQ(cv.at(4, 4), kWhite);
    EXPECT_EQ(cv.at(1, 1), kWhite);
    EXPECT_FALSE(PtVisible(cv.dc, 4, 4));
    RECT inside{5, 5, 6, 6};
    EXPECT_TRUE(RectVisible(cv.dc, &inside));
    HRGN got = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(cv.dc, got), 1);
    EXPECT_FALSE(PtInRegion(got, 4, 4));
    EXPECT_TRUE(PtInRegion(got, 2, 2));

    HRGN a = CreateRectRgn(0, 0, 3, 3), b = CreateRectRgn(2, 2, 5, 5), c = CreateRectRgn(0, 0, 0, 0);
    // The squares share just pixel (2, 2), so their intersection is the rectangle from 2 to 3. The
    // xor further down must leave out that same pixel.
    EXPECT_EQ(CombineRgn(c, a, b, RGN_AND), SIMPLEREGION);
    RECT rb;
    GetRgnBox(c, &rb);
    EXPECT_EQ(rb.left, 2);
    EXPECT_EQ(rb.right, 3);
    EXPECT_EQ(CombineRgn(c, a, b, RGN_OR), COMPLEXREGION);
    EXPECT_EQ(CombineRgn(c, a, a, RGN_DIFF), NULLREGION);
    EXPECT_EQ(CombineRgn(c, a, b, RGN_XOR), COMPLEXREGION);
    EXPECT_FALSE(PtInRegion(c, 2, 2));
    EXPECT_EQ(SelectClipRgn(cv.dc, b), SIMPLEREGION);
    // A null region removes the clip instead of making it empty: GetClipRgn then reports 0, and
    // the fill reaches all 100 pixels.
    EXPECT_EQ(SelectClipRgn(cv.dc, nullptr), SIMPLEREGION);
    EXPECT_EQ(GetClipRgn(cv.dc, got), 0);
    FillRect(cv.dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(cv.count(RGB(0, 0, 0)), 100);
    // Region data round trip: the L-shaped union is two or more rectangles.
    CombineRgn(c, a, b, RGN_OR);
    // Without a buffer the call returns the size it needs. One byte less must be refused with 0,
    // not filled in part.
    DWORD need = GetRegionData(c, 0, nullptr);
    std::vector<char> buf(need);
    auto* rd = reinterpret_cast<RGNDATA*>(buf.data());
    EXPECT_EQ(GetRegionData(c, need - 1, rd), 0u);
    EXPECT_EQ(GetRegionData(c, need, rd), need);
    EXPECT_GE(rd->rdh.nCount, 2u);
    EXPECT_EQ(rd->rdh.rcBound.right, 5);
    HRGN back = ExtCreateRegion(nullptr, need, rd);
    EXPECT_TRUE(EqualRgn(back, c));
    // The header now claims 1000 rectangles of 16 bytes while the length passed stays the same, so
    // the count has to be checked against the length before any rectangle is read.
    rd->rdh.nCount = 1000;
    EXPECT_EQ(ExtCreateRegion(nullptr, need, rd), nullptr) << "a count beyond the buffer is refused";
    DeleteObject(back);
    for (HRGN r : {a, b, c, got}) DeleteObject(r);
    DeleteObject(red);
}

// A window DC at (10, 10) of its surface fills exactly the pixels inside both its visible part
// (surface coordinates) and its clip (the DC's own), whether each is one rectangle or several.
TEST(GdiDc, AFillKeepsToTheVisiblePartAndTheClipTogether) {
    struct Box {
        int left, top, right, bottom;
        // Left and top are inside, right and bottom outside, matching CreateRectRgn.
        bool In(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    };
    const struct {
        const char* what;
        std::vector<Box> visible;  // none: the whole surface
        std::vector<Box> clip;     // none: no clip
    } cases[] = {
        {"rectangles", {{10, 10, 30, 30}}, {{2, 2, 15, 15}}},
        {"an L-shaped visible part", {{10, 10, 30, 20}, {10, 20, 20, 30}}, {{5, 5, 20, 20}}},
        {"an L-shaped clip", {{10, 10, 30, 30}}, {{0, 0, 20, 5}, {0, 5, 5, 20}}},
        {"a clip outside the visible part", {{10, 10, 30, 30}}, {{25, 25, 30, 30}}},
        {"no clip", {{12, 14, 33, 31}}, {}},
        {"no visible part given", {}, {{-5, -5, 8, 40}}},
    };
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    HBRUSH red = CreateSolidBrush(kRed), black = CreateSolidBrush(RGB(0, 0, 0));
    // Joins the boxes, starting from an empty region. An empty list would therefore give a region
    // that shows nothing, not the "no limit" the table means, so callers test for an empty list
    // first.
    const auto regionOf = [](const std::vector<Box>& boxes) {
        HRGN all = CreateRectRgn(0, 0, 0, 0);
        for (const Box& b : boxes) {
            HRGN one = CreateRectRgn(b.left, b.top, b.right, b.bottom);
            CombineRgn(all, all, one, RGN_OR);
            DeleteObject(one);
        }
        return all;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HBITMAP surface = CreateCompatibleBitmap(screen, 40, 40);
        HDC whole = GdiCreateSurfaceDC(surface, POINT{0, 0}, nullptr);
        RECT everything{0, 0, 40, 40};
        // Paints a known black base through the unrestricted DC, so any red found later came from
        // the window DC.
        FillRect(whole, &everything, black);
        HRGN vis = c.visible.empty() ? nullptr : regionOf(c.visible);
        HDC win = GdiCreateSurfaceDC(surface, POINT{10, 10}, vis);
        ASSERT_NE(win, nullptr);
        if (!c.clip.empty()) {
            HRGN clip = regionOf(c.clip);
            SelectClipRgn(win, clip);
            DeleteObject(clip);
        }
        // Larger than the surface on every side: with the origin at 10 it spans -10 to 70 in
        // surface coordinates, so the visible part and the clip alone decide what is painted.
        RECT all{-20, -20, 60, 60};
        FillRect(win, &all, red);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const auto inAny = [](const std::vector<Box>& boxes, int bx, int by) {
                    for (const Box& b : boxes)
                        if (b.In(bx, by)) return true;
                    return false;
                };
                // The visible part is tested in surface coordinates, the clip after taking off the
                // origin. In the first case the clip from 2 to 15 becomes 12 to 25 on the surface,
                // so pixel 12 is red and pixel 25 stays black.
                const bool shown = (c.visible.empty() || inAny(c.visible, x, y)) &&
                                   (c.clip.empty() || inAny(c.clip, x - 10, y - 10));
                ASSERT_EQ(GetPixel(whole, x, y), shown ? kRed : RGB(0, 0, 0)) << x << "," << y;
            }
        DeleteDC(win);
        DeleteDC(whole);
        if (vis) DeleteObject(vis);
        DeleteObject(surface);
    }
    DeleteObject(red);
    DeleteObject(black);
    DeleteDC(screen);
}

TEST(GdiDc, SurfaceDcDrawsIntoItsWindowPartOnly) {
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    HBITMAP surface = CreateCompatibleBitmap(screen, 40, 40);
    HRGN vis = CreateRectRgn(10, 10, 30, 30);
    HDC win = GdiCreateSurfaceDC(surface, POINT{10, 10}, vis);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(GdiGetSurfaceBitmap(win), surface);
    RECT all{0, 0, 100, 100};
    HBRUSH red = CreateSolidBrush(kRed);
    FillRect(win, &all, red);
    DeleteObject(red);
    RECT box;
    // The box is given in the DC's own coordinates: the visible part from 10 to 30, less the
    // origin of 10, is 0 to 20.
    GetClipBox(win, &box);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 20);
    HDC whole = GdiCreateSurfaceDC(surface, POINT{0, 0}, nullptr);
    EXPECT_EQ(GetPixel(whole, 10, 10), kRed);
    EXPECT_EQ(GetPixel(whole, 29, 29), kRed);
    EXPECT_EQ(GetPixel(whole, 30, 30), RGB(0, 0, 0)) << "outside the visible part";
    EXPECT_EQ(GetPixel(whole, 9, 9), RGB(0, 0, 0));
    // Lands on surface pixel (35, 35), since the origin of 10 is added, and the visible part ends
    // at 30.
    SetPixel(win, 25, 25, kBlue);  // outside the visible part
    EXPECT_EQ(GetPixel(whole, 35, 35), RGB(0, 0, 0));
    HBITMAP other = CreateCompatibleBitmap(screen, 2, 2);
    EXPECT_EQ(SelectObject(win, other), nullptr) << "a window DC keeps its surface";
    DeleteObject(other);

    // The text a DC draws is logged in its device coordinates.
    auto log = std::make_shared<GdiTextLog>();
    GdiSetTextLog(win, log);
    TextOutW(win, 2, 3, u"Track 1", 7);
    ASSERT_EQ(log->records.size(), 1u);
    EXPECT_EQ(log->records[0].text, u"Track 1");
    // The window's origin on the surface is not added: the record says (2, 3), not (12, 13).
    EXPECT_EQ(log->records[0].origin.x, 2);
    EXPECT_EQ(log->records[0].origin.y, 3);
    EXPECT_TRUE(log->contains(u"Track"));
    EXPECT_EQ(GdiGetTextLog(win), log);

    // Moves the DC to the surface's corner and lifts the limit of the visible part, so (25, 25) is
    // now that same surface pixel.
    EXPECT_TRUE(GdiSetSurfaceDCVisible(win, POINT{0, 0}, nullptr));
    SetPixel(win, 25, 25, kBlue);
    EXPECT_EQ(GetPixel(whole, 25, 25), kBlue);
    EXPECT_TRUE(DeleteDC(win));
    // The DC held a share of the log besides the local pointer; after DeleteDC the local one must
    // be the last.
    EXPECT_EQ(log.use_count(), 1) << "a deleted DC lets its log go";
    DeleteDC(whole);
    DeleteObject(vis);
    DeleteObject(surface);
    DeleteDC(screen);
}

}  // namespace

// A surface copied into a fresh one of another size keeps its pixels where both sizes share them
// (black ones among them: 0 is only skipped where the fresh bitmap already holds it), and nothing
// beyond.
TEST(GdiDc, ASurfaceCopiedIntoAFreshOneKeepsTheSharedPart) {
    // 6 x 3 pixels, top row first: a zero row, a row zero up to x 4, a row with its last pixel zero.
    const DWORD from[18] = {0, 0, 0, 0, 0, 0,                      //
                            0, 0, 0, 0, 0x00112233, 0x00445566,    //
                            0x00010203, 0, 0x00FFFFFF, 7, 8, 0};
    HBITMAP old = CreateBitmap(6, 3, 1, 32, from);
    HBITMAP fresh = CreateBitmap(5, 4, 1, 32, nullptr);
    // The fresh bitmap has to hold zeros beforehand, because zero pixels may be passed over
    // without being written.
    ASSERT_TRUE(GdiCopyIntoFreshBitmap(fresh, old));
    DWORD got[20] = {};
    ASSERT_EQ(GetBitmapBits(fresh, sizeof got, got), LONG(sizeof got));
    // The sixth column, with 0x00445566 in it, is cut off, and the fourth row, which the old
    // bitmap does not have, stays zero.
    const DWORD want[20] = {0, 0, 0, 0, 0,                 //
                            0, 0, 0, 0, 0x00112233,        //
                            0x00010203, 0, 0x00FFFFFF, 7, 8,  //
                            0, 0, 0, 0, 0};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(got[i], want[i]) << i;
    SetLastError(0);
    EXPECT_FALSE(GdiCopyIntoFreshBitmap(fresh, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    DeleteObject(old);
    DeleteObject(fresh);
}

// Rows wider than the blocks the copy passes over blank pixels in: the first pixel that is not
// zero is found wherever it lies in or between the blocks, and a row clipped inside a block
// copies nothing beyond the fresh width.
TEST(GdiDc, AWideSurfaceCopiedIntoAFreshOneKeepsEachRowFromItsFirstLitPixel) {
    // The source is wider than the target, and 53 is not a multiple of 16, so the copied width
    // ends partway through a run of 16 pixels.
    constexpr int kFromWidth = 70, kToWidth = 53;
    // The positions sit on and beside multiples of 16. 52 is the last column that is kept; 53 and
    // 69 lie past it, so those rows must come out blank although their source is not.
    const int firstLit[] = {0, 1, 15, 16, 17, 31, 32, 47, 52, 53, 69, -1};  // -1: a blank row
    constexpr int kRows = static_cast<int>(std::size(firstLit));
    std::vector<DWORD> from(static_cast<size_t>(kFromWidth) * kRows, 0);
    // After the first lit pixel, every third one starting with the next is zero, so a copy that
    // skips zeros inside a row is tested too. The other values encode row and column, so a pixel
    // taken from the wrong place shows up: row 2, x 15 holds 0x020010.
    for (int y = 0; y < kRows; ++y)
        if (firstLit[y] >= 0)
            for (int x = firstLit[y]; x < kFromWidth; ++x)
                from[static_cast<size_t>(y * kFromWidth + x)] = (x - firstLit[y]) % 3 == 1 ? 0 : DWORD(0x010000 * y + x + 1);
    HBITMAP old = CreateBitmap(kFromWidth, kRows, 1, 32, from.data());
    HBITMAP fresh = CreateBitmap(kToWidth, kRows, 1, 32, nullptr);
    ASSERT_TRUE(GdiCopyIntoFreshBitmap(fresh, old));
    // A filler that is not zero, so a zero found below was really read back from the bitmap.
    std::vector<DWORD> got(static_cast<size_t>(kToWidth) * kRows, 0xDEADBEEF);
    const LONG bytes = static_cast<LONG>(got.size() * sizeof(DWORD));
    ASSERT_EQ(GetBitmapBits(fresh, bytes, got.data()), bytes);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kToWidth; ++x)
            EXPECT_EQ(got[static_cast<size_t>(y * kToWidth + x)], from[static_cast<size_t>(y * kFromWidth + x)]) << "row " << y << " x " << x;
    DeleteObject(old);
    DeleteObject(fresh);
}
