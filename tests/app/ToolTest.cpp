// The mouse-tool base on a plain window: the press state through a table of gestures, the cursor
// override rule, the shared cursors loaded from the resource library with the first tool and
// released with the last, capture released only when the host window holds it, the hit list kept
// once per event, the drag tip putting back the pixels under it, and the pixel-tick mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/tools/DragTip.h"
#include "app/views/tools/Tool.h"
#include "app/views/tools/ToolHosts.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "platform/user/ResourceImage.h"
#include "platform/user/Window.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"

namespace tool_test {

// Drives mouse tools by calling their handlers directly with flags and points, then reads the
// tool's fields and the window system's own state: the current cursor, the capture and screen
// pixels. The fixture sets up the resource library first and the windows after it, and hands the
// tools a CWnd attached to the first window; the second stands in for a foreign capture holder.
// Cursor, capture and the count of live tools are shared beyond one test, so each test has to
// leave no tool alive. The arithmetic at the end needs no window and runs without the fixture.
class ToolFixture : public ::testing::Test {
protected:
    void SetUp() override {
        library = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(library, nullptr);
        // Has to be in place before a test constructs its first tool, because that is when the
        // shared cursors are loaded.
        AfxSetResourceHandle(library);
        // 300 by 200 is the outer size, so the client area is smaller. The second window starts at
        // x 320 and does not cover this one, which matters when pixels are read back.
        host = CreateWindowExW(0, u"STATIC", u"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
        other = CreateWindowExW(0, u"STATIC", u"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 320, 0, 100, 100,
                                nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(host && other);
        window.Attach(host);
    }
    void TearDown() override {
        ReleaseCapture();
        // The fixture owns the window: detaching first keeps the wrapper from holding, or
        // destroying again, a handle that is destroyed on the next line.
        window.Detach();
        DestroyWindow(host);
        DestroyWindow(other);
        AfxSetResourceHandle(nullptr);
        FreeLibrary(library);
    }
    // Null until SetUp fills them, since TearDown runs even when an assertion in SetUp has failed.
    HINSTANCE library = nullptr;
    HWND host = nullptr, other = nullptr;
    CWnd window;
};

// A press step: which operation, its flags, its point.
enum class Op { LDown, RDown, LDbl, Move, LUp, RUp, Cancel };
struct Step {
    Op op;
    UINT flags;
    int x, y;
};
// The fields after the steps are the state expected once the last step has run. The modifiers are
// the masked flag bits, not 0 or 1, and a point of -1, -1 means none is recorded.
struct GestureCase {
    const char* name;
    std::vector<Step> steps;
    DWORD ctrl, shift;
    BOOL left, right;
    POINT down, last;
};

TEST_F(ToolFixture, PressStateFollowsTheGestures) {
    // Flags are the MK_ bits: 1 left button, 2 right button, 4 Shift, 8 Ctrl. So 8 | 4 | 1 must
    // leave 8 in the Ctrl field and 4 in the Shift field. In the double-click row the release has
    // already reset the press point, and the double click at 50, 60 does not record a new one.
    // Only the row with a move expects a last point.
    const GestureCase cases[] = {
        {"left press keeps the bits themselves", {{Op::LDown, 8 | 4 | 1, 10, 20}}, 8, 4, TRUE, FALSE, {10, 20}, {-1, -1}},
        {"right press while left is held keeps the left's modifiers",
         {{Op::LDown, 8 | 1, 10, 20}, {Op::RDown, 4 | 2, 30, 40}},
         8,
         0,
         TRUE,
         TRUE,
         {10, 20},
         {-1, -1}},
        {"double click keeps the earlier press point",
         {{Op::LDown, 1, 5, 6}, {Op::LUp, 0, 5, 6}, {Op::LDbl, 4, 50, 60}},
         0,
         4,
         TRUE,
         FALSE,
         {-1, -1},
         {-1, -1}},
        {"release forgets the press point, keeps the last point",
         {{Op::LDown, 8, 1, 2}, {Op::Move, 8, 70, 80}, {Op::LUp, 0, 70, 80}},
         0,
         0,
         FALSE,
         FALSE,
         {-1, -1},
         {70, 80}},
        {"cancel clears buttons and modifiers but keeps the press point",
         {{Op::LDown, 8, 3, 4}, {Op::RDown, 0, 3, 4}, {Op::Cancel, 0, 0, 0}},
         0,
         0,
         FALSE,
         FALSE,
         {3, 4},
         {-1, -1}},
        {"right release changes only its own flag and the modifiers",
         {{Op::RDown, 4, 9, 9}, {Op::RUp, 0, 9, 9}},
         0,
         0,
         FALSE,
         FALSE,
         {-1, -1},
         {-1, -1}},
    };
    for (const GestureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tool for each case, so no press state carries over from the row before.
        CTool tool(nullptr, 100);
        for (const Step& s : c.steps) {
            switch (s.op) {
            case Op::LDown: tool.OnLButtonDown(&window, s.flags, s.x, s.y); break;
            case Op::RDown: tool.OnRButtonDown(&window, s.flags, s.x, s.y); break;
            case Op::LDbl: tool.OnLButtonDblClk(&window, s.flags, s.x, s.y); break;
            case Op::Move: tool.OnMouseMove(&window, s.flags, s.x, s.y); break;
            case Op::LUp: tool.OnLButtonUp(&window, s.flags, s.x, s.y); break;
            case Op::RUp: tool.OnRButtonUp(&window, s.flags, s.x, s.y); break;
            case Op::Cancel: tool.OnCancelMode(&window); break;
            }
        }
        EXPECT_EQ(tool.m_dwCtrl, c.ctrl);
        EXPECT_EQ(tool.m_dwShift, c.shift);
        EXPECT_EQ(tool.m_bLButtonDown, c.left);
        EXPECT_EQ(tool.m_bRButtonDown, c.right);
        EXPECT_EQ(tool.m_ptDown.x, c.down.x);
        EXPECT_EQ(tool.m_ptDown.y, c.down.y);
        EXPECT_EQ(tool.m_ptLast.x, c.last.x);
        EXPECT_EQ(tool.m_ptLast.y, c.last.y);
        EXPECT_EQ(tool.GetToolId(), 100);
        BOOL h = FALSE, v = FALSE;
        EXPECT_TRUE(tool.CanAutoScroll(&h, &v));
        EXPECT_TRUE(h && v);
    }
}

TEST_F(ToolFixture, CursorOverrideRuleAndTheSharedCursors) {
    ASSERT_EQ(CTool::GetInstanceCount(), 0);
    EXPECT_EQ(CTool::GetSharedCursor(CTool::kMove), nullptr);
    // On the heap so that the test decides when the last tool goes: this one outlives the scoped
    // tool below.
    auto* first = new CTool(nullptr, -1);
    // Each resource cursor is a real picture of the library with its hot spot inside it.
    for (int i = 0; i < CTool::kSharedCursorCount; ++i) {
        SCOPED_TRACE(i);
        HCURSOR c = CTool::GetSharedCursor(static_cast<CTool::SharedCursor>(i));
        ASSERT_NE(c, nullptr);
        if (i == CTool::kSizeVertical || i == CTool::kSizeHorizontal) continue;  // system cursors
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(reinterpret_cast<HICON>(c), &info));
        EXPECT_LT(info.xHotspot, 32u);
        EXPECT_LT(info.yHotspot, 32u);
        // GetIconInfo hands out new bitmaps that the caller has to delete.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    HCURSOR draw = CTool::GetSharedCursor(CTool::kDraw);
    HCURSOR move = CTool::GetSharedCursor(CTool::kMove);
    EXPECT_NE(draw, move);
    {
        CTool tool(draw, 200);
        EXPECT_EQ(CTool::GetInstanceCount(), 2);
        // An override takes effect at once, without waiting for a mouse move, so GetCursor already
        // reports it.
        tool.SetCursor(move);
        EXPECT_TRUE(tool.HasCursorOverride());
        EXPECT_EQ(GetCursor(), move);
        tool.SetCursor(draw);  // the own cursor clears the override as null does
        EXPECT_FALSE(tool.HasCursorOverride());
        EXPECT_EQ(GetCursor(), draw);
        tool.SetCursor(move);
        tool.SetCursor(nullptr);
        EXPECT_FALSE(tool.HasCursorOverride());
        EXPECT_EQ(GetCursor(), draw);
    }
    // One tool left: still loaded.
    EXPECT_EQ(CTool::GetSharedCursor(CTool::kMove), move);
    // The screen still shows the draw cursor, which is released with the last tool, so a system
    // cursor replaces it first.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    delete first;
    EXPECT_EQ(CTool::GetInstanceCount(), 0);
    EXPECT_EQ(CTool::GetSharedCursor(CTool::kMove), nullptr);
    // A tool without a cursor of its own shows none: the screen keeps what it had.
    CTool bare(nullptr, -1);
    HCURSOR before = GetCursor();
    bare.SetCursor(nullptr);
    EXPECT_EQ(GetCursor(), before);
}

TEST_F(ToolFixture, CaptureIsReleasedOnlyWhenTheHostHoldsIt) {
    CTool tool(nullptr, -1);
    // The test takes the capture itself, as the press handler does not: further down, a press
    // leaves it with the other window.
    SetCapture(host);
    tool.OnLButtonDown(&window, 1, 5, 5);
    tool.OnLButtonUp(&window, 0, 5, 5);
    EXPECT_EQ(GetCapture(), nullptr);

    SetCapture(other);  // another window took it mid-gesture
    tool.OnLButtonDown(&window, 1, 5, 5);
    tool.OnLButtonUp(&window, 0, 5, 5);
    EXPECT_EQ(GetCapture(), other);
    tool.OnCancelMode(&window);
    EXPECT_EQ(GetCapture(), other);

    SetCapture(host);
    tool.OnRButtonDown(&window, 2, 5, 5);
    tool.OnCancelMode(&window);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(tool.IsButtonDown());
}

TEST_F(ToolFixture, HitListKeepsTheFirstCopyOnceAndEmptiesOnRelease) {
    CEventTool tool(nullptr, 100);
    // Made-up addresses that serve only as identities; adding a hit must not dereference them.
    auto* streamA = reinterpret_cast<CStream*>(0x1000);
    auto* streamB = reinterpret_cast<CStream*>(0x2000);
    CEvent first(EventKind::NOTE, 60, 100);
    CEvent later(EventKind::NOTE, 72, 20);
    tool.OnLButtonDown(&window, 1, 0, 0);
    tool.AddHit(streamA, 3, first);
    tool.AddHit(streamA, 3, later);  // the same event again
    tool.AddHit(streamB, 3, later);  // the same index of another stream is another event
    // The key is stream and index together: (A, 3), (A, 3), (B, 3) gives two entries, and the list
    // and its key set must stay equal in size.
    ASSERT_EQ(tool.m_hits.size(), 2u);
    EXPECT_EQ(tool.m_hitKeys.size(), 2u);
    EXPECT_EQ(tool.m_hits[0].evBefore.GetKey(), 60);
    EXPECT_EQ(tool.m_hits[0].evWorking.GetKey(), 60);
    EXPECT_EQ(tool.m_hits[1].pStream, streamB);
    // Editing the working copy must leave the copy from before the gesture untouched.
    tool.m_hits[0].evWorking.SetKey(61);
    EXPECT_EQ(tool.m_hits[0].evBefore.GetKey(), 60);
    // Cancel keeps the list (the subclass still owns the gesture); the release empties it.
    tool.OnCancelMode(&window);
    EXPECT_EQ(tool.m_hits.size(), 2u);
    tool.OnLButtonUp(&window, 0, 0, 0);
    EXPECT_TRUE(tool.m_hits.empty());
    EXPECT_TRUE(tool.m_hitKeys.empty());
    EXPECT_FALSE(tool.IsActive());
}

TEST_F(ToolFixture, DragTipPutsBackThePixelsUnderIt) {
    // Any pending paint is done now, so that it cannot wipe the ground colour filled in below.
    UpdateWindow(host);
    HDC dc = GetDC(host);
    RECT all{0, 0, 300, 200};
    HBRUSH ground = CreateSolidBrush(RGB(10, 200, 30));
    FillRect(dc, &all, ground);
    DeleteObject(ground);
    ReleaseDC(host, dc);
    CDragTip tip;
    tip.SetText(280, 190, u"4:02:120", &window);
    // Kept inside the client area, though the point is near its corner.
    EXPECT_LE(tip.GetRect().right, 300);
    EXPECT_LE(tip.GetRect().bottom, 200);
    EXPECT_GT(tip.GetRect().right - tip.GetRect().left, 10);
    // Taken before the tip is shown, so the same area is checked while it is visible and after it
    // is hidden.
    const RECT r = tip.GetRect();
    tip.Show(&window, TRUE);
    EXPECT_TRUE(tip.IsShown());
    EXPECT_EQ(DisplayGetPixel(host, r.left, r.top), GetSysColor(COLOR_INFOBK));
    tip.Show(&window, FALSE);
    // Every third pixel each way is sampled, and the first mismatch ends the test.
    for (int y = r.top; y < r.bottom; y += 3)
        for (int x = r.left; x < r.right; x += 3) ASSERT_EQ(DisplayGetPixel(host, x, y), RGB(10, 200, 30)) << x << "," << y;
    // Hidden twice: nothing more happens.
    tip.Show(&window, FALSE);
    EXPECT_FALSE(tip.IsShown());
}

TEST(ToolTime, PixelsAndTicksTruncateTowardZero) {
    // Zoom is the pixels that 960 ticks take: 30 ticks at 48 are 1.5 pixels and give 1, and -30
    // give -1 rather than -2. A zoom of zero or less gives 0.
    struct Case {
        LONG zoom, ticks, x;
    } toX[] = {{48, 960, 48}, {48, 30, 1}, {48, -30, -1}, {96, 480, 48}, {0, 960, 0}, {-4, 960, 0}};
    for (const Case& c : toX) EXPECT_EQ(tooltime::TicksToX(c.ticks, c.zoom), c.x) << c.zoom << " " << c.ticks;
    // 47 x 960 / 50 = 902.4, cut to 902; the negative case mirrors it. The zero zoom below must
    // return 0 instead of dividing.
    EXPECT_EQ(tooltime::XToTicks(47, 50), 902);
    EXPECT_EQ(tooltime::XToTicks(-47, 50), -902);
    EXPECT_EQ(tooltime::XToTicks(47, 0), 0);
    // Times round to whole ticks first: half a tick up.
    const LONGLONG tick = 65536;
    // At zoom 960 a pixel is one tick, so the rounding shows directly: 959 and a half ticks become
    // 960, one time unit less stays 959.
    EXPECT_EQ(tooltime::TimeToX(959 * tick + tick / 2, 960), 960);
    EXPECT_EQ(tooltime::TimeToX(959 * tick + tick / 2 - 1, 960), 959);
    // -10 x 960 / 96 = -100 ticks, each 65536 time units.
    EXPECT_EQ(tooltime::XToTime(-10, 96), -100 * tick);
}

}  // namespace tool_test
