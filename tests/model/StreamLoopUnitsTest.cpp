#include <gtest/gtest.h>

#include <vector>

#include "model/Event.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/StreamTimes.h"

namespace {

constexpr LONGLONG kTick = 65536;
constexpr LONGLONG kUnit = 3840;  // four beats

CStream* LoopClip(FakeClipProject& p, std::vector<LONG> notes, LONG units) {
    CStream* s = p.NewClip();
    for (LONG n : notes) {
        CEvent e(EventKind::NOTE, 60, 100);
        e.SetTicks(n);
        e.SetDuration(0);
        s->AppendEvent(e);
    }
    s->GetStore()->SetLoopUnitCount(units);
    return s;
}

}  // namespace

// Without pattern mode the copies of the first unit land after the content, k units on; fewer
// units drop events from the end (never the first).
TEST(StreamLoopUnits, PlainRepetition) {
    FakeClipProject p;
    const CStream::LoopShape shape{kUnit * kTick, kUnit * kTick, 1, TRUE};
    CStream* s = LoopClip(p, {0, 960, 3940}, 2);
    s->FitLoopUnitsWith(shape, p.Ticks(4 * kUnit), FALSE);
    EXPECT_EQ(s->GetStore()->GetLoopUnitCount(), 4);
    EXPECT_EQ(AbsTickTimes(s), (std::vector<LONGLONG>{0, 960, 3940, 2 * kUnit, 2 * kUnit + 960, 3 * kUnit, 3 * kUnit + 960}));

    s->FitLoopUnitsWith(shape, p.Ticks(kUnit + 1), FALSE);  // two units reach that far
    EXPECT_EQ(s->GetStore()->GetLoopUnitCount(), 2);
    EXPECT_EQ(AbsTickTimes(s), (std::vector<LONGLONG>{0, 960, 3940}));

    s->FitLoopUnitsWith(shape, p.Ticks(0), FALSE);  // at least one unit stays
    EXPECT_EQ(AbsTickTimes(s), (std::vector<LONGLONG>{0, 960}));

    s->FitLoopUnitsWith(shape, p.Ticks(kUnit), FALSE);  // equal counts change nothing else
    EXPECT_EQ(AbsTickTimes(s), (std::vector<LONGLONG>{0, 960}));
}

// In pattern mode shortening from 4 to 3 units drops the first pattern length and moves the rest
// earlier; lengthening from 3 to 4 moves what follows the first pattern later and copies the
// first unit one unit on.
TEST(StreamLoopUnits, PatternMode) {
    FakeClipProject p;
    const CStream::LoopShape shape{kUnit * kTick, kUnit * kTick, 1, TRUE};
    CStream* s = LoopClip(p, {0, 960, 3840, 7690, 11520}, 4);
    s->FitLoopUnitsWith(shape, p.Ticks(3 * kUnit), TRUE);
    EXPECT_EQ(AbsTickTimes(s), (std::vector<LONGLONG>{0, 3850, 7680}));

    CStream* t = LoopClip(p, {0, 960, 3840, 7690}, 3);
    t->FitLoopUnitsWith(shape, p.Ticks(4 * kUnit), TRUE);
    EXPECT_EQ(AbsTickTimes(t), (std::vector<LONGLONG>{0, 960, 3840, 4800, 7680, 11530}));
    EXPECT_EQ(t->GetStore()->GetLoopUnitCount(), 4);
}
