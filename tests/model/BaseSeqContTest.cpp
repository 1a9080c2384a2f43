/*
 * Checks how a sequence node places itself in time, alone and under a parent, and how its lock
 * nests. A node has an origin relative to its parent, a start relative to that origin and a
 * length; absolute times are sums of these down the chain and are cached. The tests therefore set
 * the values, invalidate where a parent has moved, and then read the absolute times back. The fake
 * converter supplies tempo and sample rate, so that each expected number can be worked out by
 * hand. Later tests cover identity, copying and swapping, and the last one runs two threads
 * against one lock.
 */
#include "model/BaseSeqCont.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/model/FakeTimeConvert.h"

namespace {

// Fixed ticks carry 16 fraction bits, so one whole tick is 65536.
constexpr LONGLONG kTick = 65536;

CXTime Ticks(ITimeConvert* conv, LONGLONG ticks) { return CXTime(conv, ticks * kTick); }
CXTime Secs(ITimeConvert* conv, double s) {
    CXTime t;
    t.InitSeconds(conv, s);
    return t;
}
// The division drops a fraction of a tick, so these comparisons are exact to whole ticks only.
LONGLONG TicksOf(const CXTime& t) { return t.GetFixedTicks() / kTick; }

// A node that passes invalidation down, as project and track do.
class Node : public CBaseSeqCont {
public:
    explicit Node(ITimeConvert* conv) : CBaseSeqCont(conv) {}
    // Marks the node's own caches, then those of its children, so a child that is read afterwards
    // does not build on a stale parent.
    void InvalidateTimes() override {
        CBaseSeqCont::InvalidateTimes();
        for (Node* c : children)
            if (c) c->InvalidateTimes();
    }
    // Plain pointers to nodes that the test owns; an unused place stays null and is skipped.
    Node* children[2] = {nullptr, nullptr};
};

TEST(BaseSeqCont, FreshNode) {
    FakeTimeConvert conv;
    CBaseSeqCont a(&conv), b(&conv);
    EXPECT_TRUE(a.IsAbsolute());
    EXPECT_EQ(a.GetParent(), nullptr);
    EXPECT_EQ(a.GetId(), -1);
    EXPECT_EQ(a.GetOrdinal(), 0);
    EXPECT_EQ(a.GetNextOrdinal(), 1);
    EXPECT_EQ(std::u16string(a.GetName()), u"");
    EXPECT_TRUE(a.GetAbsStart().IsMusical());
    EXPECT_EQ(TicksOf(a.GetAbsStart()), 0);
    // A node that was given no length ends at the largest signed 32-bit tick, in effect
    // open-ended.
    EXPECT_EQ(TicksOf(a.GetAbsEnd()), 0x7FFFFFFF);
    GUID ga, gb;
    EXPECT_EQ(a.GetGuid(&ga), &ga);
    b.GetGuid(&gb);
    // Each node gets an identity of its own on construction, and it is not the null GUID.
    EXPECT_FALSE(IsEqualGUID(ga, gb));
    EXPECT_FALSE(IsEqualGUID(ga, GUID{}));
}

// Project -> track -> clip: every origin is relative to the parent until invalidation passes down.
TEST(BaseSeqCont, AbsoluteTimesThroughAParentChain) {
    FakeTimeConvert conv;
    Node project(&conv), track(&conv), clip(&conv);
    project.children[0] = &track;
    track.children[0] = &clip;
    track.SetParent(&project);
    clip.SetParent(&track);
    EXPECT_FALSE(track.IsAbsolute());
    EXPECT_EQ(clip.GetGrandParent(), &project);

    // The track's origin is 1000 + 500 = 1500 and its start 1600. The clip hangs on the track's
    // origin, not on its start: 1500 + 40 = 1540, then + 10 = 1550 for the start and + 200 = 1750
    // for the end.
    project.SetAbsOrigin(Ticks(&conv, 1000));
    track.SetOrigin(Ticks(&conv, 500));
    track.SetStart(Ticks(&conv, 100));
    clip.SetOrigin(Ticks(&conv, 40));
    clip.SetStart(Ticks(&conv, 10));
    clip.SetLength(Ticks(&conv, 200), 0);
    EXPECT_EQ(TicksOf(track.GetAbsOrigin()), 1500);
    EXPECT_EQ(TicksOf(track.GetAbsStart()), 1600);
    EXPECT_EQ(TicksOf(clip.GetAbsOrigin()), 1540);
    EXPECT_EQ(TicksOf(clip.GetAbsStart()), 1550);
    EXPECT_EQ(TicksOf(clip.GetAbsEnd()), 1750);
    CXTime rel(&conv, 0);
    // GetOrigin fills the caller's time and returns a pointer to it; the value stays relative to
    // the parent.
    EXPECT_EQ(TicksOf(*clip.GetOrigin(&rel)), 40);

    // Moving the project leaves the cached values until the project invalidates downwards.
    project.SetAbsOrigin(Ticks(&conv, 2000));
    EXPECT_EQ(TicksOf(track.GetAbsStart()), 1600);
    // One call at the top reaches the clip through the track. All the absolute times then move by
    // the project's 1000 ticks.
    project.InvalidateTimes();
    EXPECT_EQ(TicksOf(track.GetAbsStart()), 2600);
    EXPECT_EQ(TicksOf(clip.GetAbsStart()), 2550);
    EXPECT_EQ(TicksOf(clip.GetAbsEnd()), 2750);

    // An absolute origin given to an attached node is stored relative to the parent.
    clip.SetAbsOrigin(Ticks(&conv, 3000));
    // The track's absolute origin is now 2000 + 500 = 2500, which leaves 500 for the clip. Its
    // start offset of 10 is untouched, hence 3010.
    EXPECT_EQ(TicksOf(*clip.GetOrigin(&rel)), 3000 - 2500);
    EXPECT_EQ(TicksOf(clip.GetAbsStart()), 3010);
}

TEST(BaseSeqCont, OriginChangesMoveTheCachedEnd) {
    FakeTimeConvert conv;
    CBaseSeqCont n(&conv);
    n.SetLength(Ticks(&conv, 100), 0);
    EXPECT_EQ(TicksOf(n.GetAbsEnd()), 100);
    // No invalidation is needed for a node's own setter: the end of 100, cached by the read
    // before, moves along to 150.
    n.SetOrigin(Ticks(&conv, 50));
    EXPECT_EQ(TicksOf(n.GetAbsStart()), 50);
    EXPECT_EQ(TicksOf(n.GetAbsEnd()), 150);
}

TEST(BaseSeqCont, AbsOriginInEitherDomain) {
    FakeTimeConvert conv(0.5, 44100);  // 960 ticks = 0.5 s
    CBaseSeqCont n(&conv);
    n.SetAbsOrigin(Secs(&conv, 0.5));  // kept musical
    EXPECT_TRUE(n.GetAbsOrigin().IsMusical());
    // Domain 1 asks for musical time and domain 0 for seconds, whatever domain the value is kept
    // in.
    EXPECT_EQ(TicksOf(n.GetAbsOriginIn(1)), 960);
    EXPECT_DOUBLE_EQ(n.GetAbsOriginIn(0).GetSeconds(), 0.5);
    // 1000 ticks = 0.5208333 s = 22968.75 samples: seconds come as whole samples.
    n.SetAbsOrigin(Ticks(&conv, 1000));
    EXPECT_DOUBLE_EQ(n.GetAbsOriginIn(0).GetSeconds(), 22969.0 / 44100);
    // The start offset is zero, so the start must round to the same whole sample as the origin.
    EXPECT_DOUBLE_EQ(n.GetAbsStartIn(0).GetSeconds(), 22969.0 / 44100);
    EXPECT_EQ(TicksOf(n.GetAbsStartIn(1)), 1000);
}

TEST(BaseSeqCont, NegativeLengthBecomesZeroOfItsDomain) {
    FakeTimeConvert conv;
    CBaseSeqCont n(&conv);
    // The sign is lost but the domain is kept: -5 ticks become zero ticks, and -2.0 s below become
    // zero seconds once the start is in seconds.
    n.SetLength(Ticks(&conv, -5), 0);
    EXPECT_TRUE(n.GetLength().IsMusical());
    EXPECT_TRUE(n.GetLength().IsZero());
    n.SetStart(Secs(&conv, 1.0));
    n.SetLength(Secs(&conv, -2.0), 0);
    EXPECT_TRUE(n.GetLength().IsSeconds());
    EXPECT_TRUE(n.GetLength().IsZero());
    EXPECT_FALSE(n.GetLength().IsNegative());
}

// The length follows the domain of the start, converted at the absolute start: with a tempo
// change at tick 1920 (0.5 s per quarter before, 0.25 s after), the same ticks last half as long.
TEST(BaseSeqCont, LengthFollowsTheStartDomainAtTheAbsoluteStart) {
    FakeTimeConvert conv(0.5);
    conv.SetTempoChange(1920, 0.25);  // 1920 ticks = 1.0 s
    Node parent(&conv), child(&conv);
    child.SetParent(&parent);
    parent.SetAbsOrigin(Ticks(&conv, 960));  // 0.5 s
    child.SetLength(Ticks(&conv, 960), 0);
    // The 960 ticks are converted from absolute tick 1920 onwards, where they last 0.25 s.
    // Measured from the parent's origin, before the tempo change, they would give 0.5 s.
    child.SetStart(Secs(&conv, 0.5));  // absolute start 1.0 s, after the change
    EXPECT_TRUE(child.GetLength().IsSeconds());
    EXPECT_DOUBLE_EQ(child.GetLength().GetSeconds(), 0.25);
    EXPECT_DOUBLE_EQ(child.GetAbsStart().GetSeconds(), 1.0);

    // A musical length given to a node with a start in seconds is converted at once: 480 ticks are
    // half a quarter, so 0.125 s.
    child.SetLength(Ticks(&conv, 480), 0);
    EXPECT_TRUE(child.GetLength().IsSeconds());
    EXPECT_DOUBLE_EQ(child.GetLength().GetSeconds(), 0.125);
    CXTime end(&conv, 0);
    // GetEnd is relative to the origin, 0.5 + 0.125 = 0.625 s; the absolute end adds the parent's
    // 0.5 s.
    child.GetEnd(&end);
    EXPECT_TRUE(end.IsSeconds());
    EXPECT_DOUBLE_EQ(end.GetSeconds(), 0.625);
    EXPECT_DOUBLE_EQ(child.GetAbsEnd().GetSeconds(), 1.125);
    EXPECT_EQ(TicksOf(child.GetAbsEndIn(1)), 1920 + 480);
}

TEST(BaseSeqCont, AbsoluteModeAndDetaching) {
    FakeTimeConvert conv;
    CBaseSeqCont parent(&conv), child(&conv);
    // A node without a parent has nothing to be relative to, so leaving absolute mode fails and
    // changes nothing.
    EXPECT_EQ(child.SetAbsoluteMode(FALSE), E_FAIL);
    EXPECT_TRUE(child.IsAbsolute());

    parent.SetAbsOrigin(Ticks(&conv, 1000));
    child.SetParent(&parent);
    child.SetOrigin(Ticks(&conv, 500));
    // Marks the absolute times stale, so that the next read adds the parent's 1000 to the new 500.
    child.InvalidateTimes();
    EXPECT_EQ(TicksOf(child.GetAbsOrigin()), 1500);

    // Entering absolute mode keeps the node where it is; leaving it again too.
    EXPECT_EQ(child.SetAbsoluteMode(TRUE), S_OK);
    EXPECT_TRUE(child.IsAbsolute());
    EXPECT_EQ(TicksOf(child.GetAbsOrigin()), 1500);
    CXTime rel(&conv, 0);
    EXPECT_EQ(TicksOf(*child.GetOrigin(&rel)), 500);
    // The absolute origin becomes 1000 + 200 = 1200, not 200.
    child.SetOrigin(Ticks(&conv, 200));  // relative to the parent even in absolute mode
    EXPECT_EQ(TicksOf(child.GetAbsOrigin()), 1200);
    EXPECT_EQ(child.SetAbsoluteMode(FALSE), S_OK);
    child.InvalidateTimes();
    EXPECT_EQ(TicksOf(child.GetAbsOrigin()), 1200);
    EXPECT_EQ(TicksOf(*child.GetOrigin(&rel)), 200);

    // Detaching keeps the origin value as it is: the relative 200 becomes absolute 200.
    child.SetParent(nullptr);
    EXPECT_TRUE(child.IsAbsolute());
    child.InvalidateTimes();
    // With the parent's 1000 gone, the node jumps from 1200 to 200; a caller that wants it to stay
    // in place must set the absolute origin itself.
    EXPECT_EQ(TicksOf(child.GetAbsOrigin()), 200);
}

TEST(BaseSeqCont, WindowEditsFromAbsoluteTimes) {
    FakeTimeConvert conv;
    CBaseSeqCont n(&conv);
    n.SetAbsOrigin(Ticks(&conv, 1000));
    n.SetStart(Ticks(&conv, 100));
    n.SetLength(Ticks(&conv, 400), 0);  // absolute 1100 .. 1500

    // The start stays at 1100, so the length becomes 1700 - 1100 = 600.
    EXPECT_EQ(n.SetAbsEnd(Ticks(&conv, 1700)), S_OK);
    EXPECT_EQ(TicksOf(n.GetLength()), 600);
    // An end before the start is reported as a failure, yet the node is changed: its length is now
    // zero. The next call to SetAbsEnd restores the 400 ticks.
    EXPECT_EQ(n.SetAbsEnd(Ticks(&conv, 1050)), E_FAIL);
    EXPECT_TRUE(n.GetLength().IsZero());
    n.SetAbsEnd(Ticks(&conv, 1500));

    // The start offset grows to 1200 - 1000 = 200 and the length shrinks to 1500 - 1200 = 300,
    // while the origin stays.
    EXPECT_EQ(n.SetAbsStartKeepEnd(Ticks(&conv, 1200)), S_OK);
    EXPECT_EQ(TicksOf(n.GetStart()), 200);
    EXPECT_EQ(TicksOf(n.GetLength()), 300);
    EXPECT_EQ(TicksOf(n.GetAbsEnd()), 1500);
    // A start beyond the end of 1500 also fails with an effect: the start still moves to 1600 and
    // the length collapses to zero.
    EXPECT_EQ(n.SetAbsStartKeepEnd(Ticks(&conv, 1600)), E_FAIL);
    EXPECT_EQ(TicksOf(n.GetAbsStart()), 1600);
    EXPECT_TRUE(n.GetLength().IsZero());

    n.SetStart(Ticks(&conv, 100));
    n.SetLength(Ticks(&conv, 400), 0);
    // This moves the whole node by its origin, 5000 - 100 = 4900, and leaves start offset and
    // length as they are.
    EXPECT_EQ(n.MoveAbsStartTo(Ticks(&conv, 5000)), S_OK);
    EXPECT_EQ(TicksOf(n.GetAbsOrigin()), 4900);
    EXPECT_EQ(TicksOf(n.GetAbsStart()), 5000);
    EXPECT_EQ(TicksOf(n.GetAbsEnd()), 5400);
}

TEST(BaseSeqCont, SecondsStartMovesAndTrimsInSeconds) {
    FakeTimeConvert conv(0.5);
    conv.SetTempoChange(1920, 0.25);
    CBaseSeqCont n(&conv);
    n.SetStart(Secs(&conv, 0.5));
    n.SetLength(Secs(&conv, 1.0), 0);
    // Absolute start 2.0 s: the origin is 1.5 s, which is tick 1920 + 0.5 s at 0.25 s per quarter.
    n.MoveAbsStartTo(Secs(&conv, 2.0));
    EXPECT_EQ(TicksOf(n.GetAbsOrigin()), 1920 + 1920);
    EXPECT_DOUBLE_EQ(n.GetAbsStart().GetSeconds(), 2.0);
    EXPECT_DOUBLE_EQ(n.GetAbsEnd().GetSeconds(), 3.0);
    // Trimming to a musical time keeps the start in seconds.
    n.SetAbsStartKeepEnd(Ticks(&conv, 1920 + 1920 + 3840));  // 1.5 s + 1.0 s
    EXPECT_TRUE(n.GetStart().IsSeconds());
    EXPECT_DOUBLE_EQ(n.GetStart().GetSeconds(), 1.0);
    EXPECT_DOUBLE_EQ(n.GetLength().GetSeconds(), 0.5);
    EXPECT_DOUBLE_EQ(n.GetAbsEnd().GetSeconds(), 3.0);
}

TEST(BaseSeqCont, NewConverterMarksTheCaches) {
    FakeTimeConvert slow(0.5), fast(0.25);
    CBaseSeqCont n(&slow);
    n.SetStart(Ticks(&slow, 960));
    EXPECT_DOUBLE_EQ(n.GetAbsStartIn(0).GetSeconds(), 0.5);
    EXPECT_EQ(n.SetTimeConverter(&fast), S_OK);
    EXPECT_DOUBLE_EQ(n.GetAbsStartIn(0).GetSeconds(), 0.25);
    EXPECT_EQ(n.GetStart().PeekConverter(), &fast);
    EXPECT_EQ(n.GetAbsEnd().PeekConverter(), &fast);
    // The count returns to zero because all the node's times, cached ones included, have let go of
    // the old converter.
    EXPECT_EQ(slow.refs, 0u);
}

TEST(BaseSeqCont, OrdinalsCopiesAndSwaps) {
    FakeTimeConvert conv;
    CBaseSeqCont parent(&conv), a(&conv), b(&conv);
    a.SetParent(&parent);
    a.SetOrdinal(4);
    EXPECT_EQ(parent.GetNextOrdinal(), 5);
    a.SetOrdinal(2);
    // The parent keeps one more than the highest ordinal it has seen; giving a child a lower one
    // does not bring the counter back.
    EXPECT_EQ(parent.GetNextOrdinal(), 5);

    a.SetId(7);
    a.SetName(u"Bass");
    EXPECT_EQ(a.SetTag(11), 11);
    a.SetStart(Ticks(&conv, 30));
    b.SetTag(22);
    b.SetName(u"Drums");
    GUID ga, gb, g;
    a.GetGuid(&ga);
    b.GetGuid(&gb);

    {
        CSeqContLock held(&a);
        ASSERT_TRUE(held.TookLock());
        // Identity, times and parent link change places, so b now stands where a stood under the
        // parent. The GUIDs were read beforehand to tell which went where.
        a.SwapContents(b);
        EXPECT_EQ(a.GetTag(), 22);
        EXPECT_EQ(b.GetTag(), 11);
        EXPECT_EQ(b.GetId(), 7);
        EXPECT_EQ(b.GetParent(), &parent);
        EXPECT_EQ(a.GetParent(), nullptr);
        EXPECT_EQ(std::u16string(b.GetName()), u"Bass");
        EXPECT_EQ(b.GetOrdinal(), 2);
        EXPECT_TRUE(IsEqualGUID(*b.GetGuid(&g), ga));
        EXPECT_TRUE(IsEqualGUID(*a.GetGuid(&g), gb));
        EXPECT_EQ(TicksOf(b.GetAbsStart()), 30);
        // The lock stayed with a: a second guard on a is nested, one on b takes b.
        CSeqContLock again(&a);
        EXPECT_FALSE(again.TookLock());
        CSeqContLock other(&b);
        EXPECT_TRUE(other.TookLock());
    }

    CBaseSeqCont c(&conv);
    // The three copies together make c a double of b, with the same parent, id and GUID; no new
    // identity is made.
    c.CopyPlacement(b);
    c.CopyIdentity(b);
    c.CopyTimes(b);
    EXPECT_EQ(c.GetParent(), &parent);
    EXPECT_EQ(c.GetId(), 7);
    EXPECT_EQ(std::u16string(c.GetName()), u"Bass");
    EXPECT_TRUE(IsEqualGUID(*c.GetGuid(&g), ga));
    EXPECT_FALSE(c.IsAbsolute());
    EXPECT_EQ(TicksOf(c.GetStart()), 30);

    // After the swap above a holds b's zero start, so c receives zero and a gets the 30 back.
    a.SwapTimes(c);
    EXPECT_EQ(TicksOf(a.GetStart()), 30);
    EXPECT_TRUE(c.GetStart().IsZero());
}

TEST(SeqContLock, NestedGuardsHoldUntilTheOutermostEnds) {
    FakeTimeConvert conv;
    CBaseSeqCont node(&conv);
    // A guard on null is allowed and takes nothing.
    CSeqContLock none(nullptr);
    EXPECT_FALSE(none.TookLock());

    std::atomic<int> stage{0};
    std::atomic<int> seenByOther{-1};
    int guarded = 0;  // written only under the lock
    std::thread other;
    {
        CSeqContLock outer(&node);
        EXPECT_TRUE(outer.TookLock());
        {
            CSeqContLock inner(&node);
            EXPECT_FALSE(inner.TookLock());
            other = std::thread([&] {
                // Set before the lock is tried, so the main thread can wait for this thread to
                // start without waiting for the lock.
                stage = 1;
                CSeqContLock mine(&node);
                seenByOther = guarded;
                // Nesting is counted per thread: this guard is the outermost on its own thread, so
                // it takes the lock after waiting.
                EXPECT_TRUE(mine.TookLock());
            });
            while (stage.load() == 0) std::this_thread::yield();
        }
        // The inner guard has ended; the other thread must still be kept out.
        guarded = 1;
        // Gives the other thread time to slip in. If the inner guard had released the lock, that
        // thread could read 0 or 1 here instead of 2.
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        guarded = 2;
    }
    // The join must come after the block: inside it, the other thread would still be waiting for
    // the lock held here, and neither would go on.
    other.join();
    EXPECT_EQ(seenByOther.load(), 2);
    CSeqContLock after(&node);
    EXPECT_TRUE(after.TookLock());
}

}  // namespace
