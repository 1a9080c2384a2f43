// The flat splitter: sharing an axis by the sizing order (figures worked out by hand), panes
// placed inside one-pixel borders as the window is resized, and a row or column hidden and shown.
#include <gtest/gtest.h>

#include <ios>
#include <vector>

#include "platform/mfc/Dc.h"
#include "platform/mfc/FrameWnd.h"
#include "platform/mfc/View.h"
#include "tests/support/Contrast.h"
#include "tests/ui/framework/UiTestSupport.h"
#include "ui/framework/bars/FlatSplitterWnd.h"

namespace {

struct LayoutCase {
    const char* name;
    std::vector<SplitterExtent> entries;  // ideal and minimum sizes
    std::vector<int> order;
    int available;
    int trackedHit;
    bool rowAxis;
    std::vector<int> sizes;  // current sizes afterwards
    std::vector<int> ideals;
};

TEST(FlatSplitterLayoutTest, SharesTheAxisInSizingOrder) {
    const std::vector<LayoutCase> cases = {
        // Row 1 first at its ideal 150, the gap, then row 0 (last in the order) takes the rest.
        {"order 1, 0 at 600", {{300, 10}, {150, 10}}, {1, 0}, 598, 0, true, {441, 150}, {300, 150}},
        {"order 1, 0 at 400", {{300, 10}, {150, 10}}, {1, 0}, 398, 0, true, {241, 150}, {300, 150}},
        {"natural order", {{300, 10}, {150, 10}}, {0, 1}, 398, 0, true, {300, 91}, {300, 150}},
        {"order of the wrong length", {{300, 10}, {150, 10}}, {1, 0, 2}, 398, 0, true, {300, 91}, {300, 150}},
        {"order naming a row twice", {{300, 10}, {150, 10}}, {1, 1}, 398, 0, true, {300, 91}, {300, 150}},
        // Dragging the bar below row 0 lays out in natural order; the stretching row keeps its new size.
        {"row bar tracked", {{300, 10}, {150, 10}}, {1, 0}, 398, 101, true, {300, 91}, {300, 91}},
        {"intersection tracked", {{300, 10}, {150, 10}}, {1, 0}, 398, 301, false, {300, 91}, {300, 91}},
        {"bar of the other axis tracked", {{300, 10, 12}, {150, 10, 34}}, {1, 0}, 398, 201, true, {12, 34}, {300, 150}},
        {"split box tracked", {{300, 10, 12}, {150, 10, 34}}, {1, 0}, 398, 2, false, {12, 34}, {300, 150}},
        // The last row's minimum does not fit: it gets nothing, the row before it the rest and a border.
        {"below the minimum", {{390, 10}, {0, 50}}, {0, 1}, 398, 0, true, {392, 0}, {390, 0}},
        {"ideal below its minimum", {{5, 10}, {0, 10}}, {0, 1}, 398, 0, true, {0, 391}, {5, 0}},
        // No room for the gap: the row takes what is left, less the gap, plus a border.
        {"no room for the gap", {{395, 10}, {0, 10}}, {0, 1}, 398, 0, true, {392, 0}, {395, 0}},
        {"nothing available", {{300, 10}, {150, 10}}, {0, 1}, 0, 0, true, {0, 0}, {300, 150}},
        {"negative sizes", {{-5, -3}, {150, 10}}, {0, 1}, 100, 0, true, {0, 93}, {0, 150}},
        {"three columns, middle first", {{100, 10}, {200, 10}, {50, 10}}, {1, 2, 0}, 500, 0, false, {236, 200, 50},
         {100, 200, 50}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SplitterExtent> entries = c.entries;
        FlatSplitterLayout(entries, c.order, c.available, 7, c.trackedHit, c.rowAxis);
        std::vector<int> sizes, ideals;
        for (const SplitterExtent& e : entries) {
            sizes.push_back(e.cur);
            ideals.push_back(e.ideal);
        }
        EXPECT_EQ(c.sizes, sizes);
        EXPECT_EQ(c.ideals, ideals);
    }
}

class Pane : public CView {
    DECLARE_DYNCREATE(Pane)
public:
    void OnDraw(CDC*) override {}
};
IMPLEMENT_DYNCREATE(Pane, CView)

class SplitFrame : public CFrameWnd {
public:
    SplitFrame(int rows, int columns) : m_rows(rows), m_columns(columns) {}
    CFlatSplitterWnd split{RGB(10, 20, 30)};
    BOOL OnCreateClient(LPCREATESTRUCT, CCreateContext* context) override {
        if (!split.CreateStatic(this, m_rows, m_columns)) return FALSE;
        for (int r = 0; r < m_rows; ++r)
            for (int c = 0; c < m_columns; ++c)
                if (!split.CreateView(r, c, RUNTIME_CLASS(Pane), SIZE{100 + 50 * c, 300 - 150 * r}, context)) return FALSE;
        return TRUE;
    }
    void PostNcDestroy() override {}

    RECT PaneRect(int row, int column) {
        RECT r{};
        if (CWnd* pane = split.GetPane(row, column)) {
            pane->GetWindowRect(&r);
            split.ScreenToClient(&r);
        }
        return r;
    }

private:
    int m_rows, m_columns;
};

void ExpectRect(const RECT& r, int left, int top, int right, int bottom) {
    EXPECT_EQ(left, r.left);
    EXPECT_EQ(top, r.top);
    EXPECT_EQ(right, r.right);
    EXPECT_EQ(bottom, r.bottom);
}

TEST(FlatSplitterWndTest, RowOrderKeepsTheSecondRowAsTheWindowShrinks) {
    SplitFrame frame(2, 1);
    ASSERT_TRUE(frame.Create(nullptr, u"Split", WS_OVERLAPPEDWINDOW, RECT{0, 0, 900, 700}));
    frame.InitialUpdateFrame(nullptr, TRUE);
    frame.split.SetRowOrder({1, 0});
    frame.split.MoveWindow(0, 0, 800, 600);
    ExpectRect(frame.PaneRect(0, 0), 1, 1, 799, 1 + 441);
    ExpectRect(frame.PaneRect(1, 0), 1, 1 + 441 + 7, 799, 599);
    frame.split.MoveWindow(0, 0, 800, 400);
    ExpectRect(frame.PaneRect(0, 0), 1, 1, 799, 1 + 241);
    ExpectRect(frame.PaneRect(1, 0), 1, 1 + 241 + 7, 799, 399);
    frame.DestroyWindow();
}

TEST(FlatSplitterWndTest, HiddenRowAndColumnComeBackWithTheirPanes) {
    SplitFrame frame(3, 2);
    ASSERT_TRUE(frame.Create(nullptr, u"Split", WS_OVERLAPPEDWINDOW, RECT{0, 0, 900, 700}));
    frame.InitialUpdateFrame(nullptr, TRUE);
    frame.split.SetRowInfo(0, 200, 10);
    frame.split.SetRowInfo(1, 120, 10);
    frame.split.MoveWindow(0, 0, 600, 500);
    CWnd* middle = frame.split.GetPane(1, 0);
    CWnd* bottom = frame.split.GetPane(2, 1);
    int size, min;
    frame.split.GetRowInfo(1, size, min);
    EXPECT_EQ(120, size);

    frame.split.HideRow(1);
    EXPECT_EQ(2, frame.split.GetRowCount());
    EXPECT_EQ(1, frame.split.GetHiddenRow());
    EXPECT_EQ(120, frame.split.GetHiddenRowSize());
    EXPECT_FALSE(middle->IsWindowVisible());
    EXPECT_EQ(bottom, frame.split.GetPane(1, 1));
    frame.split.HideRow(0);  // one hidden row at a time
    EXPECT_EQ(2, frame.split.GetRowCount());

    frame.split.ShowRow();
    EXPECT_EQ(3, frame.split.GetRowCount());
    EXPECT_EQ(middle, frame.split.GetPane(1, 0));
    EXPECT_EQ(bottom, frame.split.GetPane(2, 1));
    EXPECT_TRUE(middle->IsWindowVisible());
    frame.split.GetRowInfo(1, size, min);
    EXPECT_EQ(120, size);
    ExpectRect(frame.PaneRect(1, 0), 1, 1 + 200 + 7, 1 + 100, 1 + 200 + 7 + 120);

    // Hiding the column of the active pane makes the next column's pane of that row active.
    auto* left = static_cast<CView*>(frame.split.GetPane(2, 0));
    auto* right = static_cast<CView*>(frame.split.GetPane(2, 1));
    frame.SetActiveView(left);
    frame.split.HideColumn(0);
    EXPECT_EQ(right, frame.GetActiveView());
    EXPECT_EQ(right, frame.split.GetPane(2, 0));
    EXPECT_EQ(1, frame.split.GetColumnCount());
    frame.split.ShowColumn();
    EXPECT_EQ(left, frame.split.GetPane(2, 0));
    EXPECT_EQ(right, frame.split.GetPane(2, 1));
    frame.DestroyWindow();
}

}  // namespace

// The split box (the thumb at a scroll bar's end) is told from the bar it lies in: its face is
// lighter than the splitter's colour by a ratio a person sees, for a dark and a mid ground.
TEST(FlatSplitterWndTest, TheSplitBoxStandsOutFromTheBar) {
    for (COLORREF ground : {RGB(0x3a, 0x3f, 0x47), RGB(0x80, 0x80, 0x80)}) {
        SCOPED_TRACE(ground);
        CFlatSplitterWnd splitter(ground);
        HDC screen = GetDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 40);
        ReleaseDC(nullptr, screen);
        HDC mem = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(mem, bitmap);
        CDC dc;
        dc.Attach(mem);
        splitter.OnDrawSplitter(&dc, CSplitterWnd::splitBar, CRect(0, 0, 40, 40));
        splitter.OnDrawSplitter(&dc, CSplitterWnd::splitBox, CRect(10, 10, 30, 30));
        const COLORREF bar = GetPixel(mem, 2, 2), face = GetPixel(mem, 20, 20);
        dc.Detach();
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bitmap);
        EXPECT_EQ(bar, ground);
        EXPECT_GE(talvotest::ContrastRatio(face, bar), 1.8) << std::hex << face << " on " << bar;
    }
}
