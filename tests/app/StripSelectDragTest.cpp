// A drag selection over a pane's strips: after each move the rows from the pressed one to the one
// under the mouse are selected, the rows the mouse passed and left again are let go, and rows it
// never passed keep their state, however far a single move jumps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/strips/panes/TVBaseView.h"

namespace {

// Rows as a string: 'x' selected, '-' not, 'h' hidden (not selected, never changed).
struct RowPane : CTVBaseView {
    std::string rows;
    explicit RowPane(const std::string& start) : rows(start) { m_strips.assign(start.size(), nullptr); }
    void LayoutStrips(BOOL, int, BOOL, BOOL) override {}
    void ResizeSelectedStrips(SIZE, CTVStripBase*) override {}
    void ScrollToStrip(int) override {}
    void SetTopStripIndex(int) override {}
    BOOL ApplyDragSelection(int row, BOOL select) override {
        char& c = rows.at(size_t(row));
        const char want = select ? 'x' : '-';
        if (c == 'h' || c == want) return FALSE;
        c = want;
        return TRUE;
    }
    void Press(int row) { m_anchorIndex = m_dragCurrentIndex = row; }
};

TEST(StripSelectDrag, EachMoveLeavesTheRowsFromThePressedOneToTheMouseSelected) {
    const struct Case {
        const char* what;
        const char* before;
        int press;
        std::vector<int> moves;
        const char* after;
    } cases[] = {
        {"down over two rows", "--x---", 2, {3, 4}, "--xxx-"},
        {"down in one move", "--x---", 2, {4}, "--xxx-"},
        {"down then back one", "--x---", 2, {4, 3}, "--xx--"},
        {"down then back onto the pressed row", "--x---", 2, {4, 2}, "--x---"},
        {"up from the last row", "-----x", 5, {3, 1}, "-xxxxx"},
        {"down, then up past the pressed row in one move", "--x---", 2, {4, 3, 0}, "xxx---"},
        {"up, then down past the pressed row in one move", "---x--", 3, {1, 5}, "---xxx"},
        {"two jumps across the pressed row", "--x---", 2, {5, 0, 4}, "--xxx-"},
        {"rows never passed keep their state", "x-x--x", 2, {3}, "x-xx-x"},
        {"rows passed over already selected stay", "xxxxxx", 0, {3, 5}, "xxxxxx"},
        {"a hidden row is passed over as it is", "-x-h--", 1, {4}, "-xxhx-"},
        {"a hidden row left again stays as it is", "-x-h--", 1, {4, 2}, "-xxh--"},
        {"a row past the last is no move", "--x---", 2, {6, 4}, "--xxx-"},
        {"a row above the first is no move", "--x---", 2, {-1, 1}, "-xx---"},
    };
    for (const Case& c : cases) {
        RowPane pane(c.before);
        pane.Press(c.press);
        for (int m : c.moves) pane.WalkSelectDrag(m);
        EXPECT_EQ(pane.rows, c.after) << c.what;
    }
}

TEST(StripSelectDrag, AMoveSaysWhetherItChangedARow) {
    RowPane pane("x-----");
    pane.Press(0);
    EXPECT_FALSE(pane.WalkSelectDrag(0)) << "the row it is on";
    EXPECT_TRUE(pane.WalkSelectDrag(2));
    EXPECT_FALSE(pane.WalkSelectDrag(9)) << "no row there";
    RowPane full("xxxx");
    full.Press(0);
    EXPECT_FALSE(full.WalkSelectDrag(3)) << "every row passed was selected already";
    RowPane none("--");
    EXPECT_FALSE(none.WalkSelectDrag(1)) << "no press";
    EXPECT_EQ(none.rows, "--");
}

}  // namespace
