// The views' splitter on the headless display: a 2 x 2 grid with the splitter's own scroll bars,
// panes of a row (column) scrolling together through the shared bars, the wheel, the active pane
// following the click, the bars it lets the mouse take, its hooks, and the size box's grip and
// colours in pixels worked out from the layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/mfc/Controls.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/View.h"
#include "platform/user/Controls.h"
#include "platform/user/Display.h"
#include "platform/user/Input.h"
#include "tests/ui/framework/DockTestSupport.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/framework/bars/SizeBox.h"
#include "ui/framework/bars/SplitterWndEx.h"

namespace {

constexpr COLORREF kColour94 = RGB(12, 34, 56);

// A pane that scrolls by 10 a line and 50 a page along the splitter's shared bars, and counts
// how far it moved.
class ScrollPane : public CView {
    DECLARE_DYNCREATE(ScrollPane)
public:
    int x = 0, y = 0;
    void OnDraw(CDC*) override {}
    BOOL OnScroll(UINT code, UINT, BOOL doScroll) override {
        const int dx = Step(LOBYTE(code)), dy = Step(HIBYTE(code));
        return OnScrollBy(CSize(dx, dy), doScroll);
    }
    BOOL OnScrollBy(CSize by, BOOL doScroll) override {
        BOOL moved = FALSE;
        if (by.cx) moved |= Move(SB_HORZ, by.cx, &x, doScroll);
        if (by.cy) moved |= Move(SB_VERT, by.cy, &y, doScroll);
        return moved;
    }

private:
    static int Step(UINT code) {
        switch (code) {
        case SB_LINEUP: return -10;
        case SB_LINEDOWN: return 10;
        case SB_PAGEUP: return -50;
        case SB_PAGEDOWN: return 50;
        default: return 0;
        }
    }
    BOOL Move(int nBar, int by, int* at, BOOL doScroll) {
        CScrollBar* bar = GetScrollBarCtrl(nBar);
        if (!bar) return FALSE;
        const int from = bar->GetScrollPos();
        const int to = std::max(0, std::min(1000, from + by));
        if (to == from) return FALSE;
        if (doScroll) {
            bar->SetScrollPos(to);
            *at += to - from;
        }
        return TRUE;
    }
};
IMPLEMENT_DYNCREATE(ScrollPane, CView)

struct Hooks : CSplitterWndEx::IRecalcLayoutHook, CSplitterWndEx::IDoubleClickHook {
    int layouts = 0;
    bool barsHiddenDuringLayout = false;
    std::vector<int> doubleClicks;
    CSplitterWndEx* seen = nullptr;
    void OnRecalcLayout(CSplitterWndEx* s) override {
        ++layouts;
        seen = s;
        HWND bar = ::GetDlgItem(s->m_hWnd, AFX_IDW_HSCROLL_FIRST);
        barsHiddenDuringLayout = bar && !::IsWindowVisible(bar);
    }
    void OnSplitterDoubleClick(int hit) override { doubleClicks.push_back(hit); }
};

class GridFrame : public CFrameWnd {
public:
    explicit GridFrame(Hooks* hooks) : split(hooks, hooks, TRUE, colours) {}
    uitest::DockColors colours;
    CSplitterWndEx split;
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* ctx) override {
        if (!split.CreateStatic(this, 2, 2, WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL)) return FALSE;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                if (!split.CreateView(r, c, RUNTIME_CLASS(ScrollPane), SIZE{250, 150}, ctx)) return FALSE;
        split.SetColumnInfo(0, 250, 40);
        split.SetColumnInfo(1, 100, 60);
        split.SetRowInfo(0, 150, 30);
        split.SetRowInfo(1, 100, 50);
        return TRUE;
    }
    void PostNcDestroy() override {}
    ScrollPane* Pane(int r, int c) { return static_cast<ScrollPane*>(split.GetPane(r, c)); }
    CRect ChildRect(HWND child) {
        CRect r;
        ::GetWindowRect(child, &r);
        split.ScreenToClient(&r);
        return r;
    }
};

struct SplitterEx : ::testing::Test {
    Hooks hooks;
    GridFrame frame{&hooks};
    void SetUp() override {
        ASSERT_TRUE(frame.Create(nullptr, u"Grid", WS_OVERLAPPEDWINDOW, RECT{0, 0, 640, 480}));
        frame.InitialUpdateFrame(nullptr, TRUE);
        frame.UpdateWindow();
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                frame.Pane(r, c)->GetScrollBarCtrl(SB_HORZ)->SetScrollRange(0, 1000);
                frame.Pane(r, c)->GetScrollBarCtrl(SB_VERT)->SetScrollRange(0, 1000);
            }
    }
    void TearDown() override { frame.DestroyWindow(); }
};

TEST_F(SplitterEx, ScrollBarsSitUnderColumnsAndBesideRowsWithTheSizeBoxInTheCorner) {
    CRect client;
    frame.split.GetClientRect(&client);
    // The frame's hook asks for bars 18 pixels wide unless the system's are wider.
    const int vw = std::max(GetSystemMetrics(SM_CXVSCROLL), 18), hh = std::max(GetSystemMetrics(SM_CYHSCROLL), 18);
    // The pane area: the client less a one-pixel border, less the bars but the pixel they share
    // with the border.
    CRect inside;
    frame.split.GetInsideRect(inside);
    EXPECT_EQ(inside, CRect(1, 1, client.right - 1 - (vw - 1), client.bottom - 1 - (hh - 1)));
    int w0 = 0, h0 = 0, min = 0;
    frame.split.GetColumnInfo(0, w0, min);
    frame.split.GetRowInfo(0, h0, min);
    EXPECT_EQ(w0, 250);
    EXPECT_EQ(h0, 150);
    const int bar = frame.split.m_cxSplitter;
    EXPECT_EQ(frame.ChildRect(::GetDlgItem(frame.split.m_hWnd, AFX_IDW_HSCROLL_FIRST)),
              CRect(1, inside.bottom, 1 + 250, client.bottom - 1));
    EXPECT_EQ(frame.ChildRect(::GetDlgItem(frame.split.m_hWnd, AFX_IDW_HSCROLL_FIRST + 1)),
              CRect(1 + 250 + bar, inside.bottom, inside.right, client.bottom - 1));
    EXPECT_EQ(frame.ChildRect(::GetDlgItem(frame.split.m_hWnd, AFX_IDW_VSCROLL_FIRST)),
              CRect(inside.right, 1, client.right - 1, 1 + 150));
    HWND box = ::GetDlgItem(frame.split.m_hWnd, AFX_IDW_SIZE_BOX);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(frame.ChildRect(box), CRect(inside.right, inside.bottom, client.right - 1, client.bottom - 1));
    // The frame can be sized, so the box is live and shows its grip.
    EXPECT_TRUE(::IsWindowEnabled(box));
    ASSERT_NE(frame.split.GetSizeBox(), nullptr);
    EXPECT_EQ(frame.split.GetSizeBox()->GetBackground(), kColour94);
    // Each pane reads its row's vertical bar and its column's horizontal one.
    EXPECT_EQ(frame.Pane(1, 0)->GetScrollBarCtrl(SB_VERT)->m_hWnd, ::GetDlgItem(frame.split.m_hWnd, AFX_IDW_VSCROLL_FIRST + 1));
    EXPECT_EQ(frame.Pane(1, 0)->GetScrollBarCtrl(SB_HORZ)->m_hWnd, ::GetDlgItem(frame.split.m_hWnd, AFX_IDW_HSCROLL_FIRST));
    // The layout hook ran with the bars hidden.
    EXPECT_GT(hooks.layouts, 0);
    EXPECT_EQ(hooks.seen, &frame.split);
    EXPECT_TRUE(hooks.barsHiddenDuringLayout);
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(frame.split.m_hWnd, AFX_IDW_HSCROLL_FIRST)));
}

TEST_F(SplitterEx, PanesOfARowScrollTogetherAndPanesOfAColumnToo) {
    struct Step {
        const char* what;
        int row, col;
        CSize by;          // DoScrollBy when not zero, else DoScroll with code
        UINT code;
        int x[2][2], y[2][2];  // every pane's total afterwards
    } steps[] = {
        {"down 30 from the top left", 0, 0, {0, 30}, 0, {{0, 0}, {0, 0}}, {{30, 30}, {0, 0}}},
        {"right 20 from the top left", 0, 0, {20, 0}, 0, {{20, 0}, {20, 0}}, {{30, 30}, {0, 0}}},
        {"a line down from the bottom right", 1, 1, {0, 0}, MAKEWORD(0xFF, SB_LINEDOWN), {{20, 0}, {20, 0}},
         {{30, 30}, {10, 10}}},
        {"a page right and a line up from the bottom left", 1, 0, {0, 0}, MAKEWORD(SB_PAGEDOWN, SB_LINEUP),
         {{70, 0}, {70, 0}}, {{30, 30}, {0, 0}}},
    };
    for (const Step& s : steps) {
        ScrollPane* from = frame.Pane(s.row, s.col);
        const BOOL moved = s.by.cx || s.by.cy ? frame.split.DoScrollBy(from, s.by, TRUE)
                                              : frame.split.DoScroll(from, s.code, TRUE);
        EXPECT_TRUE(moved) << s.what;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                EXPECT_EQ(frame.Pane(r, c)->x, s.x[r][c]) << s.what << " pane " << r << "," << c;
                EXPECT_EQ(frame.Pane(r, c)->y, s.y[r][c]) << s.what << " pane " << r << "," << c;
            }
    }
    // The shared bar moved once, not once per pane.
    EXPECT_EQ(frame.Pane(0, 1)->GetScrollBarCtrl(SB_VERT)->GetScrollPos(), 30);
    EXPECT_EQ(frame.Pane(1, 0)->GetScrollBarCtrl(SB_HORZ)->GetScrollPos(), 70);
    // Asking without scrolling moves nothing; a window that is not a pane scrolls nothing.
    EXPECT_TRUE(frame.split.DoScrollBy(frame.Pane(0, 0), CSize(0, 10), FALSE));
    EXPECT_EQ(frame.Pane(0, 1)->y, 30);
    ScrollPane stranger;
    EXPECT_FALSE(frame.split.DoScrollBy(&stranger, CSize(0, 10), TRUE));
    // The column's horizontal position set for every pane of it.
    frame.split.SyncHorzScrollPos(frame.Pane(0, 1), SB_HORZ, 5);
    EXPECT_EQ(frame.Pane(1, 1)->GetScrollBarCtrl(SB_HORZ)->GetScrollPos(), 5);
}

TEST_F(SplitterEx, TheActivePaneFollowsTheClickAndTheWheelScrollsThePaneUnderThePointer) {
    auto centre = [&](int r, int c) {
        CRect rect;
        frame.Pane(r, c)->GetWindowRect(&rect);
        return CPoint(rect.left + rect.Width() / 2, rect.top + rect.Height() / 2);
    };
    int row = -1, col = -1;
    for (auto [r, c] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
        const CPoint p = centre(r, c);
        ASSERT_TRUE(DisplayClick(MouseButton::Left, p.x, p.y));
        uitest::Pump();
        EXPECT_EQ(frame.split.GetActivePane(&row, &col), frame.Pane(r, c));
        EXPECT_EQ(row, r);
        EXPECT_EQ(col, c);
    }
    // The shared vertical bar of row 1 scrolls the active row: both panes of it.
    ::SendMessageW(frame.split.m_hWnd, WM_VSCROLL, SB_LINEDOWN,
                   reinterpret_cast<LPARAM>(::GetDlgItem(frame.split.m_hWnd, AFX_IDW_VSCROLL_FIRST + 1)));
    EXPECT_EQ(frame.Pane(1, 0)->y, 10);
    EXPECT_EQ(frame.Pane(1, 1)->y, 10);
    EXPECT_EQ(frame.Pane(0, 0)->y, 0);

    // Wheel toward the user: a line down; with Shift a page; with Ctrl sideways.
    const CPoint p = centre(0, 0);
    ASSERT_TRUE(DisplayMouseWheel(-WHEEL_DELTA, p.x, p.y));
    uitest::Pump();
    EXPECT_EQ(frame.Pane(0, 1)->y, 10);
    EXPECT_EQ(frame.split.OnMouseWheel(MK_SHIFT, -WHEEL_DELTA, p), TRUE);
    EXPECT_EQ(frame.Pane(0, 0)->y, 60);
    EXPECT_EQ(frame.split.OnMouseWheel(MK_CONTROL, -WHEEL_DELTA, p), TRUE);
    EXPECT_EQ(frame.Pane(1, 0)->x, 10);
    EXPECT_EQ(frame.split.OnMouseWheel(0, WHEEL_DELTA, p), TRUE);
    EXPECT_EQ(frame.Pane(0, 0)->y, 50);
    // Over no pane nothing scrolls.
    EXPECT_FALSE(frame.split.OnMouseWheel(0, WHEEL_DELTA, CPoint(-50, -50)));
}

TEST_F(SplitterEx, OnlyTheBarsTheViewsAllowTakeTheMouse) {
    CRect inside;
    frame.split.GetInsideRect(inside);
    const int bar = frame.split.m_cxSplitter;
    const int rowBarY = inside.top + 150 + bar / 2, colBarX = inside.left + 250 + bar / 2;
    EXPECT_EQ(frame.split.HitTest(CPoint(40, rowBarY)), 0);              // below row 0
    EXPECT_EQ(frame.split.HitTest(CPoint(colBarX, rowBarY)), 0);         // the crossing
    EXPECT_EQ(frame.split.HitTest(CPoint(colBarX, 40)), 0);              // beside row 0
    EXPECT_EQ(frame.split.HitTest(CPoint(colBarX, inside.top + 151)), 0);  // within 2 pixels
    EXPECT_EQ(frame.split.HitTest(CPoint(colBarX, inside.top + 150 + bar + 2)), 201);
    // A double click on the bar reaches the frame with its code.
    CPoint at(colBarX, inside.top + 150 + bar + 20);
    frame.split.ClientToScreen(&at);
    ASSERT_TRUE(DisplayDoubleClick(MouseButton::Left, at.x, at.y));
    uitest::Pump();
    EXPECT_EQ(hooks.doubleClicks, std::vector<int>{201});

    // Dragging the column bar: the bar follows to the pointer, the right pane keeps its minimum.
    CRect client;
    frame.split.GetClientRect(&client);
    struct Drag {
        int to, want;
    } drags[] = {{300, 300}, {int(inside.right) - 5, int(inside.right) - bar - 60}};
    for (const Drag& d : drags) {
        int cur = 0, min = 0;
        frame.split.GetColumnInfo(0, cur, min);
        CPoint from(inside.left + cur + bar / 2, inside.top + 200), to(d.to, inside.top + 200);
        frame.split.ClientToScreen(&from);
        frame.split.ClientToScreen(&to);
        ASSERT_TRUE(DisplayMouseDown(MouseButton::Left, from.x, from.y));
        ASSERT_TRUE(DisplayMouseMove(to.x, to.y));
        ASSERT_TRUE(DisplayMouseUp(MouseButton::Left, to.x, to.y));
        uitest::Pump();
        frame.split.GetColumnInfo(0, cur, min);
        EXPECT_NEAR(inside.left + cur, d.want, 1) << d.to;
    }
    // The row bar below row 0 stays where it was.
    int h0 = 0, min = 0;
    CPoint from(inside.left + 40, rowBarY), to(inside.left + 40, rowBarY + 60);
    frame.split.ClientToScreen(&from);
    frame.split.ClientToScreen(&to);
    ASSERT_TRUE(DisplayMouseDown(MouseButton::Left, from.x, from.y));
    ASSERT_TRUE(DisplayMouseMove(to.x, to.y));
    ASSERT_TRUE(DisplayMouseUp(MouseButton::Left, to.x, to.y));
    uitest::Pump();
    frame.split.GetRowInfo(0, h0, min);
    EXPECT_EQ(h0, 150);
}

TEST_F(SplitterEx, BarsBordersAndTheSizeBoxGripInPixels) {
    frame.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    CRect inside;
    frame.split.GetInsideRect(inside);
    const int bar = frame.split.m_cxSplitter;
    HWND split = frame.split.m_hWnd;
    // The bar between the columns, the border ring round a pane: the splitter's colour.
    EXPECT_EQ(DisplayGetPixel(split, inside.left + 250 + bar / 2, inside.top + 200), kColour94);
    EXPECT_EQ(DisplayGetPixel(split, 0, inside.top + 20), kColour94);
    EXPECT_EQ(DisplayGetPixel(split, inside.left + 20, inside.top + 150 + bar / 2), kColour94);
    // The grip: column k from the left of the box (2 pixels in) holds k dots from its bottom.
    HWND box = ::GetDlgItem(split, AFX_IDW_SIZE_BOX);
    RECT c;
    ::GetClientRect(box, &c);
    int dots = 0;
    for (int x = 2; x < c.right - 2; ++x)
        for (int y = 2; y < c.bottom - 2; ++y) {
            const int k = (x - 2) / 2 + 1, j = (c.bottom - 3 - y) / 2;
            const bool dot = (x - 2) % 2 == 0 && (c.bottom - 3 - y) % 2 == 0 && j < k;
            dots += dot;
            EXPECT_EQ(DisplayGetPixel(box, x, y), dot ? RGB(0, 0, 0) : kColour94) << x << "," << y;
        }
    EXPECT_GT(dots, 10);
    // A box that cannot size its frame is plain.
    ::EnableWindow(box, FALSE);
    ::RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_EQ(DisplayGetPixel(box, 2, c.bottom - 3), kColour94);
}

}  // namespace
