/*
 * Checks how runs of jump nodes in an envelope are replaced by fewer segments, and the curve fit
 * behind that. Nodes builds a clip from times in seconds, the tests run ThinShapeNodes or
 * RampJumpNodes over a range of its events, and the result is read back as text lines. The last
 * test calls the fit directly, without a clip.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/CurveTypes.h"
#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/ShapeThinning.h"
#include "model/Stream.h"
#include "model/XTime.h"
#include "tests/model/FakeStreamNeighbours.h"

namespace {

// A clip whose events are envelope nodes placed in seconds.
struct Nodes {
    // Must stay ahead of the clip, which is made from it in the next initializer.
    FakeClipProject p;
    CStream* s = p.NewClip();

    // Destroys the clips while the project they belong to still exists. The loop reads the list
    // afresh each time and relies on Destroy taking the clip off it.
    ~Nodes() {
        while (!p.track.clips.empty()) CStream::Destroy(p.track.clips.back());
    }
    LONGLONG Fixed(double seconds) {
        CXTime t;
        t.InitSeconds(&p.conv, seconds);
        return t.GetFixedTicks();
    }
    // Appends a node, so callers add nodes in time order; nodes at one instant keep the order of
    // the calls. For a jump, length and end are ignored and both values are the same.
    void Add(double seconds, double value, LONG curve = MP_CURVE_JUMP, double length = 0.0, double end = 0.0) {
        CShapeEvent* shape = CShapeEvent::Create(&p.conv);
        shape->SetCurve(curve);
        const LONGLONG at = Fixed(seconds);
        shape->SetStart(CXTime(&p.conv, at));
        if (curve != MP_CURVE_JUMP) {
            // The length is the difference of two converted positions, so the end falls exactly
            // where a node placed at that second would fall.
            const CXTime l(&p.conv, Fixed(seconds + length) - at);
            shape->SetLength(&l);
        }
        shape->SetStartValue(value);
        shape->SetEndValue(curve == MP_CURVE_JUMP ? value : end);
        CEvent e;
        e.InitAsShape(shape);
        // The event goes on using the shape after this, so this call gives up just the reference
        // held here.
        CShapeEvent::SafeDelete(shape);
        e.SetTime(CXTime(&p.conv, at));
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_EQ(s->AddEvent(s->GetEventCount(), &e, 0), S_OK);
    }
    // "curve start length from to": seconds to the tenth of a millisecond, values to three places.
    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (LONG i = 0; i < s->GetEventCount(); ++i) {
            LONGLONG at = 0;
            const CShapeEvent* shape = s->GetEventAt(i, &at)->GetShapeEvent();
            CXTime length;
            shape->GetLength(&length);
            const double start = CXTime(&p.conv, at).GetSeconds();
            // The end is converted as an absolute position and the start subtracted, since a
            // length in ticks has a duration only from where it begins.
            const double end = CXTime(&p.conv, at + length.GetFixedTicks()).GetSeconds();
            char line[96];
            std::snprintf(line, sizeof line, "%ld %.4f %.4f %.3f %.3f", static_cast<long>(shape->GetCurve()), start,
                          end - start, shape->GetStartValue(), shape->GetEndValue());
            out.push_back(line);
        }
        return out;
    }
};

}  // namespace

// The three shapes a run of jumps takes, worked by hand from the staircase each run draws.
TEST(ShapeThinning, RunsOfJumpsBecomeALineAHoldAndRampOrACurve) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> jumps;
        std::vector<std::string> lines;
    };
    std::vector<std::pair<double, double>> line;
    // Runs from 0.2 at 0 s to 0.65 at 0.09 s, which one linear segment covers.
    for (int i = 0; i < 10; ++i) line.push_back({0.01 * i, 0.2 + 0.05 * i});
    // A long step becomes a hold and a ramp over its last 5 ms: a jump at 1 s gives a hold to
    // 0.995 s, then the ramp. The same step within 8 ms is close enough to a square curve, 4 in
    // the lines. The run's last jump leaves no node of its own, as its value is the end of the
    // last segment. Where values share an instant, the earlier ones vanish: 0.3 and 0.9 at 0.5 s
    // ramp to 0.9 and hold there.
    const Case cases[] = {
        {"ten jumps 10 ms apart on a line", line, {"2 0.0000 0.0900 0.200 0.650"}},
        {"a step held a second", {{0.0, 0.0}, {1.0, 1.0}}, {"2 0.0000 0.9950 0.000 0.000", "2 0.9950 0.0050 0.000 1.000"}},
        {"a step 8 ms on", {{0.0, 0.0}, {0.008, 1.0}}, {"4 0.0000 0.0080 0.000 1.000"}},
        // Values at one instant: the last is the one the parameter was left at.
        {"two jumps at one instant", {{0.5, 0.2}, {0.5, 0.7}}, {"1 0.5000 0.0000 0.700 0.700"}},
        {"three jumps at one instant", {{0.5, 0.2}, {0.5, 0.4}, {0.5, 0.7}}, {"1 0.5000 0.0000 0.700 0.700"}},
        {"a step held a second onto two values at one instant",
         {{0.0, 0.0}, {1.0, 0.4}, {1.0, 1.0}},
         {"2 0.0000 0.9950 0.000 0.000", "2 0.9950 0.0050 0.000 1.000"}},
        {"two values at one instant between two others",
         {{0.0, 0.0}, {0.5, 0.3}, {0.5, 0.9}, {1.0, 0.2}},
         {"2 0.0000 0.4950 0.000 0.000", "2 0.4950 0.0050 0.000 0.900", "2 0.5000 0.4950 0.900 0.900",
          "2 0.9950 0.0050 0.900 0.200"}},
        {"two values at the run's first instant", {{0.0, 0.3}, {0.0, 0.9}, {1.0, 0.2}},
         {"2 0.0000 0.9950 0.900 0.900", "2 0.9950 0.0050 0.900 0.200"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Nodes n;
        for (const auto& [at, value] : c.jumps) n.Add(at, value);
        ASSERT_EQ(ThinShapeNodes(n.s, 0, n.s->GetEventCount()), S_OK);
        EXPECT_EQ(n.Lines(), c.lines);
    }
}

TEST(ShapeThinning, ACountOfOneChangesNothingAndANegativeOneIsRefused) {
    Nodes n;
    n.Add(0.0, 0.0);
    n.Add(1.0, 1.0);
    const std::vector<std::string> before = n.Lines();
    // A single node has no successor to be joined with, so the call succeeds without work.
    EXPECT_EQ(ThinShapeNodes(n.s, 0, 1), S_OK);
    EXPECT_EQ(ThinShapeNodes(n.s, 0, -1), E_INVALIDARG);
    EXPECT_EQ(n.Lines(), before);
}

// Each jump runs to the next node; the range's last node stays as it was.
TEST(ShapeThinning, RampsJoinEachJumpToTheNextNode) {
    Nodes n;
    n.Add(0.0, 0.2);
    n.Add(1.0, 0.8);
    // The ramp takes the whole second up to the next node, unlike thinning, which would hold 0.2
    // and ramp in the last 5 ms.
    ASSERT_EQ(RampJumpNodes(n.s, 0, 2), S_OK);
    EXPECT_EQ(n.Lines(), (std::vector<std::string>{"2 0.0000 1.0000 0.200 0.800", "1 1.0000 0.0000 0.800 0.800"}));
}

// The fit alone: a staircase too far from every curve fits no run of two or more.
TEST(ShapeThinning, AFitThatFailsAtTheFirstPointLeavesARunOfOne) {
    // Goes in as the number of points offered and comes out as the number the returned curve
    // covers, so it is set again before the second call. The same step from 0 to 1 fits nothing
    // over 1 s, leaving a jump of one point, but fits a square curve over 8 ms.
    LONG k = 2;
    EXPECT_EQ(shapethin::FitShapeCurve({{0.0, 0.0}, {1.0, 1.0}}, &k), 1);
    EXPECT_EQ(k, 1);
    k = 2;
    EXPECT_EQ(shapethin::FitShapeCurve({{0.0, 0.0}, {0.008, 1.0}}, &k), MP_CURVE_SQUARE);
    EXPECT_EQ(k, 2);
}
