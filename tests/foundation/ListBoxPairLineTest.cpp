#include <gtest/gtest.h>

#include <vector>

#include "foundation/ListBoxPairLine.h"

namespace {

std::vector<std::pair<LONG, LONG>> Path(const CListBoxPairLine& line, LONG yl, BOOL vl, LONG yr, BOOL vr) {
    POINT points[4];
    const int n = line.GetLinePath(yl, vl, yr, vr, points);
    std::vector<std::pair<LONG, LONG>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(points[i].x, points[i].y);
    return out;
}

TEST(ListBoxPairLine, AreaAnchorsAndElbowPath) {
    CListBoxPairLine line(0, 1, RGB(0, 0, 255), RGB(255, 255, 255));
    // Left list at x 10..110, y 20..220; right list at x 141..241, y 30..250.
    const RECT left = {10, 20, 110, 220};
    const RECT right = {141, 30, 241, 250};
    line.SetLineArea(left, right);
    const RECT& area = line.GetLineArea();
    EXPECT_EQ(area.left, 110);
    EXPECT_EQ(area.right, 141);
    EXPECT_EQ(area.top, 20);
    EXPECT_EQ(area.bottom, 250);

    struct Anchor {
        const char* what;
        RECT item;
        LONG y;
        BOOL visible;
    };
    const Anchor anchors[] = {
        {"first row", {0, 0, 100, 15}, 20 + 7, TRUE},        // 15 / 2 rounds toward zero
        {"a middle row", {0, 45, 100, 60}, 20 + 52, TRUE},
        {"scrolled above the top", {0, -30, 100, -15}, 20, FALSE},
        {"middle exactly at the top", {0, -8, 100, 8}, 20, TRUE},
        {"below the bottom", {0, 210, 100, 225}, 220, FALSE},
        {"middle exactly at the bottom", {0, 195, 100, 205}, 220, TRUE},
    };
    for (const Anchor& a : anchors) {
        LONG y = -1;
        BOOL visible = -1;
        CListBoxPairLine::AnchorFromItem(left, a.item, &y, &visible);
        EXPECT_EQ(y, a.y) << a.what;
        EXPECT_EQ(visible, a.visible) << a.what;
    }

    using P = std::vector<std::pair<LONG, LONG>>;
    const LONG mid = 110 + 31 / 2;
    EXPECT_EQ(Path(line, 27, TRUE, 90, TRUE), (P{{110, 27}, {mid, 27}, {mid, 90}, {141, 90}}));
    // An anchor held at the list's edge gets no horizontal stroke to that list.
    EXPECT_EQ(Path(line, 20, FALSE, 90, TRUE), (P{{mid, 20}, {mid, 90}, {141, 90}}));
    EXPECT_EQ(Path(line, 27, TRUE, 250, FALSE), (P{{110, 27}, {mid, 27}, {mid, 250}}));
    EXPECT_EQ(Path(line, 20, FALSE, 250, FALSE), P{});
}

TEST(ListBoxPairLine, ChoosesTheFirstSelectedItemAtOrBelowTheTop) {
    const RECT scrolledAway[] = {{0, -45, 10, -30}, {0, -15, 10, 0}};
    const RECT mixed[] = {{0, -45, 10, -30}, {0, 0, 10, 15}, {0, 30, 10, 45}};
    const RECT allShown[] = {{0, 15, 10, 30}, {0, 60, 10, 75}};
    EXPECT_EQ(CListBoxPairLine::ChooseSelectedItem(scrolledAway, 2), 1);  // none at or below: the last
    EXPECT_EQ(CListBoxPairLine::ChooseSelectedItem(mixed, 3), 1);
    EXPECT_EQ(CListBoxPairLine::ChooseSelectedItem(allShown, 2), 0);
    EXPECT_EQ(CListBoxPairLine::ChooseSelectedItem(allShown, 0), -1);
}

}  // namespace
