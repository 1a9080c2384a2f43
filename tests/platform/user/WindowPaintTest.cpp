#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gdi/Surface.h"
#include "platform/user/Caret.h"
#include "platform/user/Display.h"
#include "platform/win/Time.h"
#include "tests/platform/user/WindowFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/DisplayLogs.h"
#include "tests/support/InFrontOfHeadless.h"
#include "tests/support/TestDisplay.h"
#include "tests/support/PngPixels.h"

using talvotest::Seen;
using talvotest::WindowFixture;

namespace {

class WindowPaint : public WindowFixture {};

std::vector<std::pair<HWND, UINT>> paintOrder(const std::vector<Seen>& seen) {
    std::vector<std::pair<HWND, UINT>> out;
    for (const Seen& s : seen)
        if (s.message == WM_PAINT || s.message == WM_ERASEBKGND || s.message == WM_NCPAINT)
            out.push_back({s.hwnd, s.message});
    return out;
}

// A paint hook that fills each window's whole client area in the colour given for it.
std::function<LRESULT(HWND, UINT, WPARAM, LPARAM, bool*)> FillEachIn(std::function<COLORREF(HWND)> colourOf) {
    return [colourOf](HWND h, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (m != WM_PAINT) return 0;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        HBRUSH brush = CreateSolidBrush(colourOf(h));
        RECT all = {0, 0, 1000, 1000};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        EndPaint(h, &ps);
        *handled = true;
        return 0;
    };
}

}  // namespace

TEST_F(WindowPaint, PaintComesWhenTheQueueIsEmptyParentsFirst) {
    HWND top = make(kClass, u"top", WS_POPUP | WS_BORDER, 0, 0, 200, 100);
    HWND child = make(kClass, u"child", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top, 1);
    ShowWindow(top, SW_SHOWNA);
    PostMessageW(top, WM_USER, 0, 0);
    clearLog();
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));  // posted messages come before paint
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    EXPECT_EQ(msg.hwnd, top);
    DispatchMessageW(&msg);
    pump();
    std::vector<std::pair<HWND, UINT>> expected = {{top, WM_PAINT},     {top, WM_NCPAINT},  {top, WM_ERASEBKGND},
                                                   {child, WM_PAINT},   {child, WM_ERASEBKGND}};
    EXPECT_EQ(paintOrder(log()), expected);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));  // all valid now

    // Invalid parts add up; validating takes them away.
    RECT a = {0, 0, 10, 10}, b = {30, 5, 40, 20}, got;
    InvalidateRect(top, &a, FALSE);
    InvalidateRect(top, &b, FALSE);
    ASSERT_TRUE(GetUpdateRect(top, &got, FALSE));
    EXPECT_EQ(got.left, 0);
    EXPECT_EQ(got.right, 40);
    EXPECT_EQ(got.bottom, 20);
    RECT all = {0, 0, 200, 100};
    ValidateRect(top, &all);
    EXPECT_FALSE(GetUpdateRect(top, &got, FALSE));

    // Without WS_CLIPCHILDREN the children are painted again; with it they are left alone.
    clearLog();
    InvalidateRect(top, nullptr, TRUE);
    pump();
    EXPECT_EQ(only(WM_PAINT, child).size(), 1u);
    SetWindowLongPtrW(top, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_BORDER | WS_VISIBLE | WS_CLIPCHILDREN));
    clearLog();
    InvalidateRect(top, nullptr, TRUE);
    pump();
    EXPECT_EQ(only(WM_PAINT, top).size(), 1u);
    EXPECT_TRUE(only(WM_PAINT, child).empty());

    // UpdateWindow paints at once, without the queue.
    clearLog();
    InvalidateRect(child, nullptr, FALSE);
    UpdateWindow(top);
    EXPECT_EQ(paintOrder(log()), (std::vector<std::pair<HWND, UINT>>{{child, WM_PAINT}}));
    // A hidden window is not painted.
    ShowWindow(child, SW_HIDE);
    InvalidateRect(child, nullptr, TRUE);
    clearLog();
    pump();
    EXPECT_TRUE(only(WM_PAINT, child).empty());
}

TEST_F(WindowPaint, BeginPaintErasesWithTheClassBrushAndClipsToTheUpdate) {
    HWND top = make(kClass, u"top", WS_POPUP | WS_VISIBLE, 300, 300, 60, 40, nullptr, 0, WS_EX_NOACTIVATE);
    pump();
    EXPECT_EQ(DisplayGetPixel(top, 5, 5), GetSysColor(COLOR_WINDOW));
    // Paint red only where invalid.
    hook() = [](HWND h, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (m != WM_PAINT) return 0;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT all = {0, 0, 60, 40};
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &all, red);
        DeleteObject(red);
        EndPaint(h, &ps);
        *handled = true;
        return 0;
    };
    RECT part = {10, 10, 20, 20};
    InvalidateRect(top, &part, FALSE);
    pump();
    EXPECT_EQ(DisplayGetPixel(top, 15, 15), RGB(255, 0, 0));
    EXPECT_EQ(DisplayGetPixel(top, 25, 15), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(DisplayGetPixel(top, 60, 0), CLR_INVALID);

    // A window DC draws at once; the text it draws is in the window's log.
    DisplayTextLog(top)->clear();
    HDC dc = GetDC(top);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(WindowFromDC(dc), top);
    TextOutW(dc, 2, 2, u"hello", 5);
    EXPECT_EQ(ReleaseDC(top, dc), 1);
    EXPECT_EQ(ReleaseDC(top, dc), 0);
    EXPECT_TRUE(DisplayTextLog(top)->contains(u"hello"));
}

TEST_F(WindowPaint, WindowTreeToPng) {
    // A frame with a caption, a child with a client edge that draws a few shapes and some text.
    HWND top = make(kPlainClass, u"Mixer", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 200, 200, 240,
                    160);
    HWND child = make(kClass, u"view", WS_CHILD | WS_VISIBLE, 10, 10, 150, 90, top, 1, WS_EX_CLIENTEDGE);
    ASSERT_TRUE(top && child);
    hook() = [&](HWND h, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (m != WM_PAINT || h != child) return 0;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        RECT box = {10, 10, 40, 40};
        FillRect(dc, &box, blue);
        DeleteObject(blue);
        HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, 50, 70, nullptr);
        LineTo(dc, 140, 10);
        SelectObject(dc, old);
        DeleteObject(pen);
        SetBkMode(dc, TRANSPARENT);
        TextOutW(dc, 50, 40, u"Track 1", 7);
        EndPaint(h, &ps);
        *handled = true;
        return 0;
    };
    talvotest::TempDir dir;
    std::string path = dir.file("tree.png");
    ASSERT_TRUE(DisplayWritePng(top, path));
    // Read back by a PNG decoder we did not write: the whole window, with the child's blue box and
    // the frame's face where we drew them.
    const talvotest::PngPixels picture = talvotest::ReadPng(path);
    ASSERT_TRUE(picture.ok());
    RECT frame;
    GetWindowRect(top, &frame);
    EXPECT_EQ(picture.width, frame.right - frame.left);
    EXPECT_EQ(picture.height, frame.bottom - frame.top);
    const auto pngAt = [&](HWND h, int x, int y) {
        POINT pt{x, y};
        ClientToScreen(h, &pt);
        return picture.colorref(pt.x - frame.left, pt.y - frame.top);
    };
    EXPECT_EQ(pngAt(child, 20, 20), RGB(0, 0, 255));
    EXPECT_EQ(pngAt(child, 5, 60), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(pngAt(top, 200, 5), GetSysColor(COLOR_BTNFACE));
    // Where to leave a copy for a person to look at.
    if (const char* keep = std::getenv("TALVO_TEST_PICTURES")) DisplayWritePng(top, std::string(keep) + "/tree.png");
    EXPECT_EQ(DisplayGetPixel(child, 20, 20), RGB(0, 0, 255));
    EXPECT_EQ(DisplayGetPixel(child, 5, 60), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(DisplayGetPixel(top, 200, 5), GetSysColor(COLOR_BTNFACE));
    EXPECT_TRUE(DisplayTextLog(child)->contains(u"Track 1"));
    EXPECT_TRUE(DisplayTextLog(top)->contains(u"Mixer"));  // the caption
    // The child alone.
    std::string part = dir.file("child.png");
    EXPECT_TRUE(DisplayWritePng(child, part));
    EXPECT_FALSE(DisplayWritePng(reinterpret_cast<HWND>(0x1234), part));
}

TEST_F(WindowPaint, ChildrenAndSiblingsClip) {
    HWND top = make(kClass, u"top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 400, 400, 100, 100, nullptr, 0,
                    WS_EX_NOACTIVATE);
    HWND upper = make(kClass, u"upper", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 10, 10, 40, 40, top, 1);
    HWND lower = make(kClass, u"lower", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 30, 30, 40, 40, top, 2);
    const COLORREF kTop = RGB(0, 0, 200), kUpper = RGB(200, 0, 0), kLower = RGB(0, 200, 0);
    hook() = FillEachIn([&](HWND h) { return h == top ? kTop : h == upper ? kUpper : kLower; });
    pump();
    EXPECT_EQ(DisplayGetPixel(top, 35, 35), kUpper);  // the first child is on top
    EXPECT_EQ(DisplayGetPixel(top, 60, 60), kLower);
    EXPECT_EQ(DisplayGetPixel(top, 80, 20), kTop);
    // The parent paints around its children.
    clearLog();
    InvalidateRect(top, nullptr, TRUE);
    pump();
    EXPECT_EQ(only(WM_PAINT).size(), 1u);
    EXPECT_EQ(DisplayGetPixel(top, 35, 35), kUpper);
    EXPECT_EQ(DisplayGetPixel(top, 60, 60), kLower);
    // Without WS_CLIPSIBLINGS the lower child paints over the upper one.
    SetWindowLongPtrW(lower, GWL_STYLE, static_cast<LONG_PTR>(WS_CHILD | WS_VISIBLE));
    InvalidateRect(lower, nullptr, TRUE);
    pump();
    EXPECT_EQ(DisplayGetPixel(top, 35, 35), kLower);
    EXPECT_EQ(DisplayGetPixel(upper, 5, 5), kUpper);
}

// A child deep in a row of many panes: what its parent's upper sibling and its own upper siblings
// cover stays theirs, however many siblings lie elsewhere.
TEST_F(WindowPaint, ADeepChildKeepsOutOfItsAncestorsUpperSiblings) {
    HWND top = make(kClass, u"top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 300, 300, 200, 100, nullptr, 0,
                    WS_EX_NOACTIVATE);
    const DWORD kPane = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    HWND cover = make(kClass, u"cover", kPane, 0, 0, 70, 100, top, 1);
    HWND pane = make(kClass, u"pane", kPane, 50, 10, 150, 90, top, 2);
    // Upper siblings of the child: one over its left part, then many out of the pane's sight.
    HWND over = make(kClass, u"over", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 60, 0, 20, 30, pane, 3);
    for (int i = 0; i < 40; ++i)
        make(kClass, u"far", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 200 + 10 * i, 0, 10, 10, pane, 10 + i);
    HWND child = make(kClass, u"child", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 140, 80, pane, 4);
    const COLORREF kCover = RGB(200, 0, 0), kOver = RGB(0, 200, 0), kChild = RGB(0, 0, 200);
    hook() = FillEachIn([&](HWND h) {
        return h == cover ? kCover : h == over ? kOver : h == child ? kChild : RGB(90, 90, 90);
    });
    pump();
    // Painted last and over everything it could reach.
    InvalidateRect(child, nullptr, TRUE);
    pump();
    EXPECT_EQ(DisplayGetPixel(top, 60, 50), kCover);   // the pane's upper sibling
    EXPECT_EQ(DisplayGetPixel(top, 120, 20), kOver);   // the child's upper sibling
    EXPECT_EQ(DisplayGetPixel(top, 75, 50), kChild);   // beside the cover, in the pane
    EXPECT_EQ(DisplayGetPixel(top, 120, 45), kChild);  // under the sibling over it
    EXPECT_EQ(DisplayGetPixel(top, 189, 89), kChild);  // its far corner
    EXPECT_NE(DisplayGetPixel(top, 195, 95), kChild);  // past it: the pane's own
}

TEST_F(WindowPaint, ScrollingMovesPixelsAndInvalidatesWhatIsUncovered) {
    HWND w = make(kClass, u"scroll", WS_POPUP | WS_VISIBLE, 500, 100, 100, 100, nullptr, 0, WS_EX_NOACTIVATE);
    HWND child = make(kClass, u"c", WS_CHILD | WS_VISIBLE, 50, 50, 10, 10, w, 1);
    hook() = [&](HWND h, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (m != WM_PAINT || h != w) return 0;
        // Stripes: row y is painted in a colour that tells the row.
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        for (int y = ps.rcPaint.top; y < ps.rcPaint.bottom; ++y) {
            HBRUSH b = CreateSolidBrush(RGB(y, 0, 0));
            RECT row = {0, y, 100, y + 1};
            FillRect(dc, &row, b);
            DeleteObject(b);
        }
        EndPaint(h, &ps);
        *handled = true;
        return 0;
    };
    pump();
    ASSERT_EQ(DisplayGetPixel(w, 5, 30), RGB(30, 0, 0));
    RECT area = {0, 0, 100, 40};
    HRGN uncovered = CreateRectRgn(0, 0, 0, 0);
    RECT box;
    EXPECT_EQ(ScrollWindowEx(w, 0, -10, &area, &area, uncovered, &box, 0), SIMPLEREGION);
    EXPECT_EQ(DisplayGetPixel(w, 5, 20), RGB(30, 0, 0));  // row 30 moved up to 20
    EXPECT_EQ(DisplayGetPixel(w, 5, 45), RGB(45, 0, 0));  // outside the scroll area: unchanged
    EXPECT_EQ(box.top, 30);
    EXPECT_EQ(box.bottom, 40);
    DeleteObject(uncovered);
    RECT upd;
    EXPECT_FALSE(GetUpdateRect(w, &upd, FALSE));  // nothing invalidated without SW_INVALIDATE
    // ScrollWindow invalidates the uncovered rows, and without a rectangle the children move.
    ASSERT_TRUE(ScrollWindow(w, 0, 5, nullptr, nullptr));
    ASSERT_TRUE(GetUpdateRect(w, &upd, FALSE));
    EXPECT_EQ(upd.top, 0);
    EXPECT_EQ(upd.bottom, 5);
    RECT cr;
    GetWindowRect(child, &cr);
    EXPECT_EQ(cr.top, 100 + 55);
    pump();
    EXPECT_EQ(DisplayGetPixel(w, 5, 2), RGB(2, 0, 0));
    EXPECT_EQ(DisplayGetPixel(w, 5, 50), RGB(45, 0, 0));

    // While locked, the window draws nothing; unlocking paints it again.
    ASSERT_TRUE(LockWindowUpdate(w));
    EXPECT_FALSE(LockWindowUpdate(child));
    HDC dc = GetDC(w);
    RECT all = {0, 0, 100, 100};
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(w, dc);
    EXPECT_EQ(DisplayGetPixel(w, 5, 2), RGB(2, 0, 0));
    ASSERT_TRUE(LockWindowUpdate(nullptr));
    EXPECT_TRUE(GetUpdateRect(w, &upd, FALSE));
    pump();
    EXPECT_EQ(DisplayGetPixel(w, 5, 70), RGB(70, 0, 0));
}

TEST_F(WindowPaint, CaretInvertsWhileShownAndStaysOutOfPaints) {
    HWND w = make(kClass, u"caret", WS_POPUP | WS_VISIBLE, 700, 300, 50, 30, nullptr, 0, WS_EX_NOACTIVATE);
    pump();
    const COLORREF white = GetSysColor(COLOR_WINDOW);
    ASSERT_TRUE(CreateCaret(w, nullptr, 2, 10));
    ASSERT_TRUE(SetCaretPos(5, 5));
    EXPECT_EQ(DisplayGetPixel(w, 5, 5), white);  // made hidden
    ASSERT_TRUE(ShowCaret(w));
    EXPECT_EQ(DisplayGetPixel(w, 5, 5), RGB(0, 0, 0));
    EXPECT_EQ(DisplayGetPixel(w, 7, 5), white);
    SetCaretPos(20, 5);
    EXPECT_EQ(DisplayGetPixel(w, 5, 5), white);
    EXPECT_EQ(DisplayGetPixel(w, 20, 14), RGB(0, 0, 0));
    // A paint that redraws the background leaves one caret, not a smear.
    InvalidateRect(w, nullptr, TRUE);
    pump();
    EXPECT_EQ(DisplayGetPixel(w, 20, 5), RGB(0, 0, 0));
    HideCaret(w);
    HideCaret(w);
    ShowCaret(w);
    EXPECT_EQ(DisplayGetPixel(w, 20, 5), white);  // hidden twice, shown once
    ShowCaret(w);
    EXPECT_EQ(DisplayGetPixel(w, 20, 5), RGB(0, 0, 0));
    POINT pt;
    ASSERT_TRUE(GetCaretPos(&pt));
    EXPECT_EQ(pt.x, 20);
    EXPECT_TRUE(DestroyCaret());
    EXPECT_EQ(DisplayGetPixel(w, 20, 5), white);
    EXPECT_FALSE(ShowCaret(w));
}

TEST_F(WindowPaint, AWindowFarLargerThanTheScreenStillDraws) {
    HWND w = make(kClass, u"wide", WS_POPUP | WS_VISIBLE, 0, 900, 100000, 10, nullptr, 0, WS_EX_NOACTIVATE);
    ASSERT_NE(w, nullptr);
    pump();
    EXPECT_EQ(DisplayGetPixel(w, 10, 5), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(DisplayGetPixel(w, 50000, 5), CLR_INVALID);  // beyond what is kept
    HDC dc = GetDC(w);
    ASSERT_NE(dc, nullptr);
    EXPECT_TRUE(Rectangle(dc, 0, 0, 99999, 9));
    ReleaseDC(w, dc);
    talvotest::TempDir dir;
    ASSERT_TRUE(DisplayWritePng(w, dir.file("wide.png")));
    // The picture holds what is kept: the rectangle's black edge and white inside where it was drawn.
    const talvotest::PngPixels picture = talvotest::ReadPng(dir.file("wide.png"));
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.height, 10);
    EXPECT_GT(picture.width, 10);
    EXPECT_LE(picture.width, 100000);
    EXPECT_EQ(picture.colorref(0, 5), RGB(0, 0, 0));
    EXPECT_EQ(picture.colorref(10, 0), RGB(0, 0, 0));
    EXPECT_EQ(picture.colorref(10, 5), RGB(255, 255, 255));
}

TEST_F(WindowPaint, AChildPaintedBeforeItsParentPaintsAgainAfterIt) {
    // The order a late invalidation from another thread gives: UpdateWindow painted the parent,
    // the invalidation came, and the walk went on to the child. The parent paints over the
    // child (no WS_CLIPCHILDREN), so the child must paint again after it.
    HWND top = make(kClass, u"top", WS_POPUP | WS_VISIBLE, 300, 300, 120, 80, nullptr, 0, WS_EX_NOACTIVATE);
    HWND child = make(kPlainClass, u"child", WS_CHILD | WS_VISIBLE, 10, 10, 60, 40, top, 1);
    const COLORREF green = RGB(0, 200, 0);
    hook() = [child, green](HWND h, UINT m, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (m != WM_PAINT || h != child) return 0;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT all = {0, 0, 60, 40};
        HBRUSH brush = CreateSolidBrush(green);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        EndPaint(h, &ps);
        *handled = true;
        return 0;
    };
    pump();
    ASSERT_EQ(DisplayGetPixel(child, 5, 5), green);
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    UpdateWindow(child);
    clearLog();
    pump();
    EXPECT_EQ(DisplayGetPixel(child, 5, 5), green);
    EXPECT_EQ(DisplayGetPixel(top, 5, 5), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(only(WM_PAINT, child).size(), 1u);

    // A parent that clips its children leaves a painted child alone.
    SetWindowLongPtrW(top, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN));
    RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    UpdateWindow(child);
    clearLog();
    pump();
    EXPECT_EQ(DisplayGetPixel(child, 5, 5), green);
    EXPECT_TRUE(only(WM_PAINT, child).empty());
}

// A sibling moving over another invalidates only what it uncovers, and a window wholly covered
// is not painted until something uncovers it.
TEST_F(WindowPaint, OnlyWhatIsUncoveredPaintsAgain) {
    HWND top = make(kClass, u"top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 300, 300, 200, 100, nullptr, 0,
                    WS_EX_NOACTIVATE);
    const DWORD kChild = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    HWND cover = make(kClass, u"cover", kChild, 0, 0, 60, 100, top, 1);  // the first child is on top
    HWND below = make(kClass, u"below", kChild, 10, 10, 100, 40, top, 2);
    const COLORREF kCover = RGB(200, 0, 0), kBelow = RGB(0, 0, 200), kTop = RGB(90, 90, 90);
    hook() = FillEachIn([&](HWND h) { return h == cover ? kCover : h == below ? kBelow : kTop; });
    pump();
    auto updateOf = [](HWND h) {
        RECT r{};
        GetUpdateRect(h, &r, FALSE);
        return std::array<LONG, 4>{r.left, r.top, r.right, r.bottom};
    };
    auto paintsOf = [&](HWND h) {
        size_t n = 0;
        for (const Seen& s : only(WM_PAINT)) n += s.hwnd == h;
        return n;
    };
    // Narrowed by 10 pixels: the lower window and the parent get that band alone (the lower
    // window's coordinates start 10 pixels in).
    SetWindowPos(cover, nullptr, 0, 0, 50, 100, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    EXPECT_EQ(updateOf(below), (std::array<LONG, 4>{40, 0, 50, 40}));
    EXPECT_EQ(updateOf(top), (std::array<LONG, 4>{50, 0, 60, 100}));
    pump();
    EXPECT_EQ(DisplayGetPixel(top, 55, 20), kBelow);
    EXPECT_EQ(DisplayGetPixel(top, 55, 80), kTop);
    EXPECT_EQ(DisplayGetPixel(top, 45, 20), kCover);
    // Shown, a window uncovers nothing; hidden, all it covered.
    ShowWindow(cover, SW_HIDE);
    EXPECT_EQ(updateOf(below), (std::array<LONG, 4>{0, 0, 40, 40}));
    pump();
    EXPECT_EQ(DisplayGetPixel(top, 20, 20), kBelow);
    ShowWindow(cover, SW_SHOWNOACTIVATE);
    EXPECT_EQ(updateOf(below), (std::array<LONG, 4>{0, 0, 0, 0}));
    pump();
    // Wholly covered: an invalidation brings no paint, and the window paints once uncovered.
    SetWindowPos(cover, nullptr, 0, 0, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    pump();
    EXPECT_EQ(DisplayGetPixel(top, 100, 20), kCover);
    clearLog();
    InvalidateRect(below, nullptr, TRUE);
    UpdateWindow(top);
    pump();
    EXPECT_EQ(paintsOf(below), 0u);
    SetWindowPos(cover, nullptr, 0, 0, 50, 100, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    pump();
    EXPECT_EQ(paintsOf(below), 1u);
    EXPECT_EQ(DisplayGetPixel(top, 100, 20), kBelow);
    EXPECT_EQ(DisplayGetPixel(top, 100, 80), kTop);
}

// Unlocking paints again what was drawn while locked and nothing else: the child that took a DC
// paints once, its sibling and their parent, which drew nothing, not at all; an update made while
// locked is kept and paints after the unlock.
TEST_F(WindowPaint, AnUnlockPaintsOnlyWhatWasDrawnWhileLocked) {
    HWND top = make(kClass, u"top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 300, 300, 200, 100, nullptr, 0,
                    WS_EX_NOACTIVATE);
    const DWORD kChild = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    HWND drawn = make(kClass, u"drawn", kChild, 0, 0, 50, 100, top, 1);
    HWND quiet = make(kClass, u"quiet", kChild, 60, 0, 50, 100, top, 2);
    HWND later = make(kClass, u"later", kChild, 120, 0, 50, 100, top, 3);
    const COLORREF kDrawn = RGB(200, 0, 0), kQuiet = RGB(0, 0, 200), kLater = RGB(0, 150, 0), kTop = RGB(90, 90, 90);
    hook() = FillEachIn([&](HWND h) { return h == drawn ? kDrawn : h == quiet ? kQuiet : h == later ? kLater : kTop; });
    pump();
    auto paintsOf = [&](HWND h) {
        size_t n = 0;
        for (const Seen& s : only(WM_PAINT)) n += s.hwnd == h;
        return n;
    };
    clearLog();
    ASSERT_TRUE(LockWindowUpdate(top));
    HDC dc = GetDC(drawn);
    RECT all = {0, 0, 50, 100};
    FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(drawn, dc);
    InvalidateRect(later, nullptr, TRUE);
    ASSERT_TRUE(LockWindowUpdate(nullptr));
    pump();
    EXPECT_EQ(paintsOf(drawn), 1u);
    EXPECT_EQ(paintsOf(later), 1u);
    EXPECT_EQ(paintsOf(quiet), 0u);
    EXPECT_EQ(paintsOf(top), 0u);
    EXPECT_EQ(DisplayGetPixel(top, 20, 20), kDrawn);
    EXPECT_EQ(DisplayGetPixel(top, 80, 20), kQuiet);
    EXPECT_EQ(DisplayGetPixel(top, 140, 20), kLater);
}

namespace {
// A display that keeps every rectangle the program says it drew.
class DrawnRecorder : public talvotest::InFrontOfHeadless {
public:
    void SurfaceDrawn(HWND window, const RECT& rc) override {
        drawn.push_back({window, rc});
        InFrontOfHeadless::SurfaceDrawn(window, rc);
    }
    std::vector<std::pair<HWND, RECT>> drawn;
};
}  // namespace

// A DC kept over several drawings shows each rectangle as it is drawn: moved to the top-level
// window's surface by the child's place, cut to what of the child shows; the release shows all.
TEST_F(WindowPaint, AKeptDcShowsEachRectangleDrawnWithinWhatItReaches) {
    HWND top = make(kClass, u"top", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 300, 300, 200, 100, nullptr, 0,
                    WS_EX_NOACTIVATE);
    HWND child = make(kClass, u"child", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 40, 10, 100, 50, top, 1);
    pump();
    auto owned = std::make_unique<DrawnRecorder>();
    DrawnRecorder* display = owned.get();
    DisplaySetBackend(std::move(owned));
    HDC dc = GetDC(child);
    ASSERT_TRUE(dc);
    struct Case {
        RECT drawn;
        std::vector<RECT> shown;  // on the top-level surface
    };
    const Case cases[] = {
        {{5, 6, 9, 20}, {{45, 16, 49, 30}}},
        {{90, 40, 130, 80}, {{130, 50, 140, 60}}},  // past the child's corner: cut to it
        {{120, 0, 140, 10}, {}},                    // wholly outside the child
    };
    for (const Case& c : cases) {
        display->drawn.clear();
        EXPECT_TRUE(ShowDrawnRect(dc, &c.drawn));
        ASSERT_EQ(display->drawn.size(), c.shown.size()) << c.drawn.left;
        for (size_t i = 0; i < c.shown.size(); ++i) {
            EXPECT_EQ(display->drawn[i].first, top);
            EXPECT_TRUE(EqualRect(&display->drawn[i].second, &c.shown[i])) << c.drawn.left;
        }
    }
    HDC memory = CreateCompatibleDC(nullptr);
    const RECT any{0, 0, 5, 5};
    EXPECT_FALSE(ShowDrawnRect(memory, &any));
    EXPECT_FALSE(ShowDrawnRect(dc, nullptr));
    DeleteDC(memory);
    display->drawn.clear();
    ReleaseDC(child, dc);
    ASSERT_EQ(display->drawn.size(), 1u);
    const RECT whole{40, 10, 140, 60};
    EXPECT_TRUE(EqualRect(&display->drawn[0].second, &whole));
    DisplaySetBackend(nullptr);
    talvotest::UseTestDisplay();
}
