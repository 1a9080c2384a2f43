// The clip pane's node edits on an envelope's segments: where an inserted node goes and what value
// it takes, and how a dragged node carries the segments that meet at it, worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "app/views/clips/EnvelopeSegments.h"
#include "tests/app/EnvelopeSegmentMaker.h"

namespace {

using envelope_test::kJump;
using envelope_test::kLine;
using envelope_test::Seg;

void ExpectSegments(const std::vector<EnvelopeSegment>& got, const std::vector<EnvelopeSegment>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].start, want[i].start) << "segment " << i;
        EXPECT_EQ(got[i].length, want[i].length) << "segment " << i;
        EXPECT_DOUBLE_EQ(got[i].startValue, want[i].startValue) << "segment " << i;
        EXPECT_DOUBLE_EQ(got[i].endValue, want[i].endValue) << "segment " << i;
        EXPECT_EQ(got[i].curve, want[i].curve) << "segment " << i;
    }
}

TEST(ClipsEnvelopeNodes, InsertedNodeTakesTheEnvelopesValueWhereItHasOne) {
    struct Case {
        const char* what;
        std::vector<EnvelopeSegment> before;
        LONGLONG t;
        double pointer;
        std::vector<EnvelopeSegment> after;
    };
    const std::vector<Case> cases = {
        {"a held value runs on as a line to the node", {Seg(0, 0, 0.8, 0.8, kJump)}, 400, 0.1,
         {Seg(0, 400, 0.8, 0.8)}},
        {"a line is split where it is clicked", {Seg(0, 1000, 0.0, 1.0)}, 250, 0.9,
         {Seg(0, 250, 0.0, 0.25), Seg(250, 750, 0.25, 1.0)}},
        {"past a line's end a level bridge reaches the node", {Seg(0, 100, 0.2, 0.6)}, 300, 0.0,
         {Seg(0, 100, 0.2, 0.6), Seg(100, 200, 0.6, 0.6)}},
        {"in a gap the bridge goes between the two", {Seg(0, 100, 0.2, 0.6), Seg(500, 100, 0.3, 0.3)}, 300, 0.0,
         {Seg(0, 100, 0.2, 0.6), Seg(100, 200, 0.6, 0.6), Seg(500, 100, 0.3, 0.3)}},
        {"before the first segment the pointer's value leads up to it", {Seg(500, 100, 0.3, 0.3)}, 200, 0.7,
         {Seg(200, 300, 0.7, 0.7), Seg(500, 100, 0.3, 0.3)}},
        {"an empty envelope gets a held node", {}, 200, 0.4, {Seg(200, 0, 0.4, 0.4, kJump)}},
        {"a pointer value out of range is held inside it", {}, 200, 7.0, {Seg(200, 0, 1.0, 1.0, kJump)}},
        {"a pointer value that is no number reads as the bottom", {}, 200, std::nan(""), {Seg(200, 0, 0.0, 0.0, kJump)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<EnvelopeSegment> v = c.before;
        ASSERT_TRUE(InsertEnvelopeNode(&v, c.t, c.pointer));
        ExpectSegments(v, c.after);
    }
    // Where a node is already, or before time 0, nothing is inserted.
    std::vector<EnvelopeSegment> v = {Seg(100, 100, 0.2, 0.2)};
    EXPECT_FALSE(InsertEnvelopeNode(&v, 100, 0.5));
    EXPECT_FALSE(InsertEnvelopeNode(&v, -1, 0.5));
    ExpectSegments(v, {Seg(100, 100, 0.2, 0.2)});
}

TEST(ClipsEnvelopeNodes, NodesAreStartsAndTheEndsThatMeetNothing) {
    const std::vector<EnvelopeSegment> v = {Seg(0, 100, 0.1, 0.2), Seg(100, 100, 0.3, 0.4), Seg(400, 0, 0.5, 0.5, kJump),
                                            Seg(600, 50, 0.6, 0.7)};
    const std::vector<EnvelopeNode> nodes = EnvelopeNodes(v);
    ASSERT_EQ(nodes.size(), 6u);
    const std::vector<std::pair<LONGLONG, BOOL>> want = {{0, FALSE},   {100, FALSE}, {200, TRUE},
                                                         {400, FALSE}, {600, FALSE}, {650, TRUE}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(nodes[i].time, want[i].first) << i;
        EXPECT_EQ(nodes[i].isEnd, want[i].second) << i;
    }
}

TEST(ClipsEnvelopeNodes, DraggedNodeCarriesWhatMeetsItAndStaysBetweenItsNeighbours) {
    const std::vector<EnvelopeSegment> base = {Seg(0, 100, 0.1, 0.2), Seg(100, 100, 0.2, 0.4)};
    const std::vector<EnvelopeNode> nodes = EnvelopeNodes(base);
    ASSERT_EQ(nodes.size(), 3u);
    struct Case {
        const char* what;
        size_t node;
        LONGLONG t;
        double value;
        std::vector<EnvelopeSegment> after;
    };
    const std::vector<Case> cases = {
        {"the joint moves both segments' meeting", 1, 150, 0.9, {Seg(0, 150, 0.1, 0.9), Seg(150, 50, 0.9, 0.4)}},
        {"the joint stops at the next node", 1, 900, 0.5, {Seg(0, 200, 0.1, 0.5), Seg(200, 0, 0.5, 0.4)}},
        {"the first node stops at time 0", 0, -50, 0.0, {Seg(0, 100, 0.0, 0.2), Seg(100, 100, 0.2, 0.4)}},
        {"the end node lengthens its segment", 2, 500, 1.5, {Seg(0, 100, 0.1, 0.2), Seg(100, 400, 0.2, 1.0)}},
        {"the end node stops at the node before it", 2, 20, 0.3, {Seg(0, 100, 0.1, 0.2), Seg(100, 0, 0.2, 0.3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<EnvelopeSegment> v = base;
        MoveEnvelopeNode(&v, nodes[c.node], std::max<LONGLONG>(0, c.t), c.value);
        ExpectSegments(v, c.after);
    }
    // A held node keeps one value.
    std::vector<EnvelopeSegment> held = {Seg(0, 0, 0.5, 0.5, kJump)};
    MoveEnvelopeNode(&held, EnvelopeNodes(held)[0], 30, 0.25);
    ExpectSegments(held, {Seg(30, 0, 0.25, 0.25, kJump)});
}

TEST(ClipsEnvelopeNodes, DeletedNodeTakesItsSegmentOrLeavesItHolding) {
    // A line that meets a second line (a joint at 100), then a held node at 400.
    const std::vector<EnvelopeSegment> base = {Seg(0, 100, 0.1, 0.2), Seg(100, 100, 0.3, 0.4), Seg(400, 0, 0.5, 0.5, kJump)};
    const std::vector<EnvelopeNode> nodes = EnvelopeNodes(base);
    ASSERT_EQ(nodes.size(), 4u);  // 0, the joint at 100, the end at 200, 400
    struct Case {
        const char* what;
        size_t node;
        std::vector<EnvelopeSegment> after;
    };
    const std::vector<Case> cases = {
        {"a start that a joint ends: its segment goes", 0, {Seg(100, 100, 0.3, 0.4), Seg(400, 0, 0.5, 0.5, kJump)}},
        {"a joint: the line before reaches over the one that goes", 1,
         {Seg(0, 200, 0.1, 0.4), Seg(400, 0, 0.5, 0.5, kJump)}},
        {"an end after a joint: its segment goes", 2, {Seg(0, 100, 0.1, 0.2), Seg(400, 0, 0.5, 0.5, kJump)}},
        {"a held node: its segment goes", 3, {Seg(0, 100, 0.1, 0.2), Seg(100, 100, 0.3, 0.4)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<EnvelopeSegment> v = base;
        ASSERT_TRUE(DeleteEnvelopeNode(&v, nodes[c.node]));
        ExpectSegments(v, c.after);
    }
    // A lone line: its start leaves the end value held at the end, its end the start value held.
    const std::vector<EnvelopeSegment> lone = {Seg(0, 100, 0.1, 0.2)};
    std::vector<EnvelopeSegment> v = lone;
    ASSERT_TRUE(DeleteEnvelopeNode(&v, EnvelopeNodes(lone)[0]));
    ExpectSegments(v, {Seg(100, 0, 0.2, 0.2, kJump)});
    v = lone;
    ASSERT_TRUE(DeleteEnvelopeNode(&v, EnvelopeNodes(lone)[1]));
    ExpectSegments(v, {Seg(0, 0, 0.1, 0.1, kJump)});
    // The only node goes with nothing left.
    v = {Seg(0, 0, 0.5, 0.5, kJump)};
    ASSERT_TRUE(DeleteEnvelopeNode(&v, EnvelopeNodes(v)[0]));
    EXPECT_TRUE(v.empty());
}

TEST(ClipsEnvelopeNodes, KindOfTheSegmentANodeStartsOrANewOneToTheNextNode) {
    constexpr LONG kSlow = 4;
    const std::vector<EnvelopeSegment> base = {Seg(0, 100, 0.1, 0.2), Seg(300, 0, 0.6, 0.6, kJump)};
    const std::vector<EnvelopeNode> nodes = EnvelopeNodes(base);
    ASSERT_EQ(nodes.size(), 3u);  // 0, the end at 100, 300
    std::vector<EnvelopeSegment> v = base;
    ASSERT_TRUE(SetEnvelopeSegmentKind(&v, nodes[0], kSlow));
    ExpectSegments(v, {Seg(0, 100, 0.1, 0.2, kSlow), Seg(300, 0, 0.6, 0.6, kJump)});
    EXPECT_FALSE(SetEnvelopeSegmentKind(&v, nodes[0], kSlow)) << "the kind it has already";
    v = base;
    ASSERT_TRUE(SetEnvelopeSegmentKind(&v, nodes[0], kJump));
    ExpectSegments(v, {Seg(0, 0, 0.1, 0.1, kJump), Seg(100, 0, 0.2, 0.2, kJump), Seg(300, 0, 0.6, 0.6, kJump)});
    // From the end node a new line runs to the next node.
    v = base;
    ASSERT_TRUE(SetEnvelopeSegmentKind(&v, nodes[1], kLine));
    ExpectSegments(v, {Seg(0, 100, 0.1, 0.2), Seg(100, 200, 0.2, 0.6), Seg(300, 0, 0.6, 0.6, kJump)});
    // The held last node has no next node to reach.
    EXPECT_FALSE(SetEnvelopeSegmentKind(&v, EnvelopeNodes(v).back(), kLine));
}

// A line made a jump holds the value at its left node up to its right node, whatever meets it at
// either end, and every node stays where it was.
TEST(ClipsEnvelopeNodes, ALineMadeAJumpHoldsToTheNextNodeAndKeepsTheNodes) {
    const std::vector<EnvelopeSegment> joined = {Seg(0, 100, 0.1, 0.2), Seg(100, 100, 0.2, 0.4), Seg(200, 100, 0.4, 0.3)};
    const struct {
        const char* what;
        LONG segment;
        std::vector<EnvelopeSegment> want;
    } cases[] = {
        {"joints on both sides: the segment goes", 1, {Seg(0, 100, 0.1, 0.2), Seg(200, 100, 0.4, 0.3)}},
        {"a joint on the left only: its end value holds from its end",
         2,
         {Seg(0, 100, 0.1, 0.2), Seg(100, 100, 0.2, 0.4), Seg(300, 0, 0.3, 0.3, kJump)}},
        {"a joint on the right only: its start value holds", 0,
         {Seg(0, 0, 0.1, 0.1, kJump), Seg(100, 100, 0.2, 0.4), Seg(200, 100, 0.4, 0.3)}},
    };
    const std::vector<EnvelopeNode> before = EnvelopeNodes(joined);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<EnvelopeSegment> v = joined;
        const auto start = std::find_if(before.begin(), before.end(),
                                        [&](const EnvelopeNode& n) { return n.segment == c.segment && !n.isEnd; });
        ASSERT_NE(start, before.end());
        ASSERT_TRUE(SetEnvelopeSegmentKind(&v, *start, kJump));
        ExpectSegments(v, c.want);
        const std::vector<EnvelopeNode> after = EnvelopeNodes(v);
        ASSERT_EQ(after.size(), before.size());
        for (size_t k = 0; k < after.size(); ++k) {
            EXPECT_EQ(after[k].time, before[k].time) << "node " << k;
            EXPECT_DOUBLE_EQ(after[k].value, before[k].value) << "node " << k;
        }
    }
}

}  // namespace

namespace {

// Node pairs at a selection's edges split the line where they fall, taking its values; a time
// that has a node already adds nothing there.
TEST(ClipsEnvelopeNodes, NodePairsTakeTheLinesValuesAtEachTime) {
    std::vector<EnvelopeSegment> v = {Seg(0, 1000, 0.0, 1.0)};
    ASSERT_TRUE(InsertEnvelopeNodePairs(&v, {{200, 210}, {600, 610}}));
    ExpectSegments(v, {Seg(0, 200, 0.0, 0.2), Seg(200, 10, 0.2, 0.21), Seg(210, 390, 0.21, 0.6), Seg(600, 10, 0.6, 0.61),
                       Seg(610, 390, 0.61, 1.0)});
    std::vector<EnvelopeSegment> w = {Seg(0, 1000, 0.0, 1.0)};
    ASSERT_TRUE(InsertEnvelopeNodePairs(&w, {{0, 100}}));
    ExpectSegments(w, {Seg(0, 100, 0.0, 0.1), Seg(100, 900, 0.1, 1.0)});
    EXPECT_FALSE(InsertEnvelopeNodePairs(&w, {{0, 100}})) << "both nodes are there already";
}

// Several nodes moved at once: the nodes' places in the node list, a time and a value shift; the
// shifts are held where the first of the moving nodes would meet one that stays (or time 0) and
// where the highest or lowest would leave 0 .. 1, so that the moving nodes keep their shape.
TEST(ClipsEnvelopeNodes, SelectedNodesMoveTogetherAndStopAtTheirNeighboursAndTheRange) {
    struct Case {
        const char* what;
        std::set<size_t> which;
        LONGLONG dt;
        double dv;
        std::vector<EnvelopeSegment> after;
    };
    // Nodes: 0 at 0 (0.5), 1 at 100 (0.7, a joint), 2 at 200 (0.2, a joint), 3 at 300 (0.4, an end).
    const std::vector<EnvelopeSegment> before = {Seg(0, 100, 0.5, 0.7), Seg(100, 100, 0.7, 0.2),
                                                 Seg(200, 100, 0.2, 0.4)};
    const std::vector<Case> cases = {
        {"two middle nodes go right together", {1, 2}, 50, 0.1,
         {Seg(0, 150, 0.5, 0.8), Seg(150, 100, 0.8, 0.3), Seg(250, 50, 0.3, 0.4)}},
        {"two middle nodes go left together", {1, 2}, -50, 0.0,
         {Seg(0, 50, 0.5, 0.7), Seg(50, 100, 0.7, 0.2), Seg(150, 150, 0.2, 0.4)}},
        {"the time shift stops at the node that stays", {1, 2}, 500, 0.0,
         {Seg(0, 200, 0.5, 0.7), Seg(200, 100, 0.7, 0.2), Seg(300, 0, 0.2, 0.4)}},
        {"and at time 0 for the first node", {0, 1}, -500, 0.0,
         {Seg(0, 100, 0.5, 0.7), Seg(100, 100, 0.7, 0.2), Seg(200, 100, 0.2, 0.4)}},
        {"the value shift stops where the highest reaches the top", {0, 1, 3}, 0, 0.9,
         {Seg(0, 100, 0.8, 1.0), Seg(100, 100, 1.0, 0.2), Seg(200, 100, 0.2, 0.7)}},
        {"and where the lowest reaches the bottom", {1, 2}, 0, -0.9,
         {Seg(0, 100, 0.5, 0.5), Seg(100, 100, 0.5, 0.0), Seg(200, 100, 0.0, 0.4)}},
        {"all nodes move freely to the right", {0, 1, 2, 3}, 1000, 0.0,
         {Seg(1000, 100, 0.5, 0.7), Seg(1100, 100, 0.7, 0.2), Seg(1200, 100, 0.2, 0.4)}},
        {"a value shift that is no number moves no value", {2}, 10, std::nan(""),
         {Seg(0, 100, 0.5, 0.7), Seg(100, 110, 0.7, 0.2), Seg(210, 90, 0.2, 0.4)}},
        {"places past the last node are left out", {7, 9}, 10, 0.1, before},
        {"none at all", {}, 10, 0.1, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<EnvelopeSegment> v = before;
        MoveEnvelopeNodes(&v, c.which, c.dt, c.dv);
        ExpectSegments(v, c.after);
    }
}

// A Ctrl drag's stretch about the press time: the earliest and latest moving nodes stay, the ones
// between move by their share of the shift; one node alone moves by the whole shift.
TEST(ClipsEnvelopeNodes, StretchedNodesKeepTheirEndsAndValuesAndOneNodeMovesWhole) {
    struct Case {
        const char* what;
        std::set<size_t> which;
        LONGLONG press, dt;
        std::vector<EnvelopeSegment> after;
    };
    // Nodes: 0 at 0 (0.5), 1 at 100 (0.7), 2 at 200 (0.2), 3 at 300 (0.4).
    const std::vector<EnvelopeSegment> before = {Seg(0, 100, 0.5, 0.7), Seg(100, 100, 0.7, 0.2),
                                                 Seg(200, 100, 0.2, 0.4)};
    const std::vector<Case> cases = {
        {"one node moves by the whole shift", {2}, 200, 50,
         {Seg(0, 100, 0.5, 0.7), Seg(100, 150, 0.7, 0.2), Seg(250, 50, 0.2, 0.4)}},
        // Node 1 at the press moves 100, node 2 half way from the press to the latest moves 50.
        {"pressed at 100 and stretched 100 to the right", {0, 1, 2, 3}, 100, 100,
         {Seg(0, 200, 0.5, 0.7), Seg(200, 50, 0.7, 0.2), Seg(250, 50, 0.2, 0.4)}},
        // Node 1 half way from the earliest to the press moves -50, node 2 at the press -100.
        {"pressed at 200 and pulled 100 to the left", {0, 1, 2, 3}, 200, -100,
         {Seg(0, 50, 0.5, 0.7), Seg(50, 50, 0.7, 0.2), Seg(100, 200, 0.2, 0.4)}},
        {"none at all", {}, 100, 100, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<EnvelopeSegment> v = before;
        StretchEnvelopeNodes(&v, c.which, c.press, c.dt);
        ExpectSegments(v, c.after);
    }
}

// A line of length 0 has only its start node. Moved with the node after it (a drag of both,
// or a stretch), it moves whole: no segment grows an end that the next one is moved past.
TEST(ClipsEnvelopeNodes, ALineOfLengthZeroMovedWithTheNextNodeNeverOverlapsIt) {
    // Nodes: 0 at 2752 (a line of length 0), 1 at 3264 (a held value).
    const std::vector<EnvelopeSegment> before = {Seg(2752, 0, 0.424, 0.001), Seg(3264, 0, 0.3, 0.3, kJump)};
    ASSERT_EQ(EnvelopeNodes(before).size(), 2u);
    const struct {
        const char* what;
        bool stretch;
        LONGLONG press, dt;
    } cases[] = {{"both dragged far left", false, 0, -3000},
                 {"both dragged a little left", false, 0, -100},
                 {"both dragged right", false, 0, 500},
                 {"stretched left about the second", true, 3264, -3000},
                 {"stretched left about the first", true, 2752, -1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<EnvelopeSegment> v = before;
        if (c.stretch) StretchEnvelopeNodes(&v, {0, 1}, c.press, c.dt);
        else MoveEnvelopeNodes(&v, {0, 1}, c.dt, 0.0);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].length, 0);
        EXPECT_GE(v[1].start, v[0].End());
        EXPECT_GE(v[0].start, 0);
    }
}

// The node dialog's earliest time, from the node before: a fixed tick is 65536, so 100.5 ticks
// round up to 101 and 100.4 down to 100. Only where no event is before may the node reach that
// node's own time.
TEST(ClipsEnvelopeNodes, TheNodeDialogsEarliestTimeFollowsTheNodeBefore) {
    constexpr LONGLONG tick = 65536;
    const struct {
        const char* what;
        LONGLONG previous;
        bool hasEvent, seconds;
        LONGLONG oneSample, earliest;
    } cases[] = {
        {"no event before, musical: its time as it is", 100 * tick + 100, false, false, 1400, 100 * tick + 100},
        {"no event before, seconds: its time as it is", 100 * tick + 100, false, true, 1400, 100 * tick + 100},
        {"an event before, seconds: one sample after it", 100 * tick + 100, true, true, 1400, 100 * tick + 1500},
        {"a sample shorter than a fixed tick still keeps them apart", 5 * tick, true, true, 0, 5 * tick + 1},
        {"an event before, musical, half a tick past: the next whole tick", 100 * tick + tick / 2, true, false, 1400,
         101 * tick},
        {"an event before, musical, less than half past: that whole tick", 100 * tick + tick * 2 / 5, true, false, 1400,
         100 * tick},
        {"an event before, musical, on a whole tick: that tick", 100 * tick, true, false, 1400, 100 * tick},
        {"an event before at the very end of time, seconds: held there", INT64_MAX - 10, true, true, 1400, INT64_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EarliestEditedNodeTime(c.previous, c.hasEvent, c.seconds, c.oneSample), c.earliest) << c.what;
}

}  // namespace
