// DrawState's DST_COMPLEX callback runs without the drawing lock: it may draw into the target DC,
// wait for another thread that draws, or even delete the DC.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/gdi/Gdi.h"
#include "tests/platform/gdi/GdiTestSupport.h"

namespace {

using gditest::Canvas;

constexpr COLORREF kBlue = RGB(0, 0, 255), kBlack = RGB(0, 0, 0), kWhite = RGB(255, 255, 255);

void fill(HDC dc, RECT rc, COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &rc, b);
    DeleteObject(b);
}

struct Context {
    HDC target = nullptr;
    bool otherThreadDrew = false;
};

// The shape: a black 2x2 square at (1,1) of the callback's image.
void drawShape(HDC image) { fill(image, RECT{1, 1, 3, 3}, kBlack); }

BOOL CALLBACK drawsIntoTarget(HDC image, LPARAM data, WPARAM, int, int) {
    auto* c = reinterpret_cast<Context*>(data);
    fill(c->target, RECT{10, 10, 12, 12}, kBlue);
    drawShape(image);
    return TRUE;
}

BOOL CALLBACK waitsForAnotherThread(HDC image, LPARAM data, WPARAM, int, int) {
    auto* c = reinterpret_cast<Context*>(data);
    auto other = std::async(std::launch::async, [c] {
        fill(c->target, RECT{10, 10, 12, 12}, kBlue);
        HDC own = CreateCompatibleDC(nullptr);
        DeleteDC(own);
    });
    // Ten seconds stand for "never": a held drawing lock would keep the thread from drawing.
    c->otherThreadDrew = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    drawShape(image);
    return TRUE;
}

BOOL CALLBACK deletesTheTarget(HDC image, LPARAM data, WPARAM, int, int) {
    auto* c = reinterpret_cast<Context*>(data);
    drawShape(image);
    DeleteDC(c->target);
    return TRUE;
}

BOOL CALLBACK fails(HDC image, LPARAM, WPARAM, int, int) {
    drawShape(image);
    return FALSE;
}

TEST(GdiDrawState, ComplexCallbackMayDrawIntoTheTargetDC) {
    Canvas cv(16, 16);
    Context c{cv.dc};
    EXPECT_TRUE(DrawStateW(cv.dc, nullptr, drawsIntoTarget, reinterpret_cast<LPARAM>(&c), 0, 4, 4, 4, 4,
                           DST_COMPLEX | DSS_NORMAL));
    EXPECT_EQ(cv.at(10, 10), kBlue);
    EXPECT_EQ(cv.count(kBlack), 4);
    EXPECT_EQ(cv.at(5, 5), kBlack);
    EXPECT_EQ(cv.at(4, 4), kWhite);
}

TEST(GdiDrawState, ComplexCallbackMayWaitForAnotherThreadThatDraws) {
    for (UINT state : {UINT(DSS_NORMAL), UINT(DSS_DISABLED), UINT(DSS_MONO)}) {
        Canvas cv(16, 16);
        Context c{cv.dc};
        EXPECT_TRUE(DrawStateW(cv.dc, nullptr, waitsForAnotherThread, reinterpret_cast<LPARAM>(&c), 0, 4, 4, 4, 4,
                               DST_COMPLEX | state));
        EXPECT_TRUE(c.otherThreadDrew) << "state " << state;
        EXPECT_EQ(cv.at(10, 10), kBlue);
        EXPECT_NE(cv.at(5, 5), kWhite) << "the shape was painted, state " << state;
    }
}

TEST(GdiDrawState, ComplexCallbackThatDeletesTheDCOrFailsPaintsNothing) {
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 16, 16);
    DeleteDC(screen);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bmp);
    fill(dc, RECT{0, 0, 16, 16}, kWhite);
    Context c{dc};
    EXPECT_FALSE(DrawStateW(dc, nullptr, deletesTheTarget, reinterpret_cast<LPARAM>(&c), 0, 4, 4, 4, 4,
                            DST_COMPLEX | DSS_NORMAL));
    EXPECT_EQ(GetObjectType(dc), 0u) << "the DC is gone";
    // The bitmap the deleted DC let go of is whole and can be selected again.
    HDC again = CreateCompatibleDC(nullptr);
    EXPECT_NE(SelectObject(again, bmp), nullptr);
    EXPECT_FALSE(DrawStateW(again, nullptr, fails, 0, 0, 4, 4, 4, 4, DST_COMPLEX | DSS_NORMAL));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(GetPixel(again, x, y), kWhite) << x << "," << y;
    DeleteDC(again);
    DeleteObject(bmp);
}

}  // namespace
