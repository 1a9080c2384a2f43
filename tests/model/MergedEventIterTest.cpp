/*
 * Walks the events of several tracks and clips as one list in time order and checks stepping,
 * seeking and lookup by index or time. The fixture fills a table of two fake tracks and passes it
 * to Init; the iterator then yields a stream and an index, from which a test reads the key that
 * names the event. Position 8, one past the last event, is the end state.
 */
#include "model/MergedEventIter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Stream.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/FakeTimeConvert.h"

namespace {

CEvent Note(LONG ticks, BYTE key) {
    CEvent e(EventKind::NOTE);
    e.SetKey(key);
    e.SetTicks(ticks);
    return e;
}

// Track 1 holds clips A (0, 480, 960) and B (480); track 5 holds C (0, 960, 2000) and D (960).
// The key of each note names it: 10 x clip + index.
class MergedEventIterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Track 5 is entered before track 1 on purpose: the merged order must follow the track
        // numbers.
        tracks[5] = &t5;
        tracks[1] = &t1;
        Clip(&t1, {0, 480, 960}, 0);
        Clip(&t1, {480}, 1);
        Clip(&t5, {0, 960, 2000}, 2);
        Clip(&t5, {960}, 3);
        it.Init(&tracks);
    }
    void TearDown() override {
        // The iterator is freed while the streams still exist. Destroy must take the stream out of
        // its track's clips, or this loop would not end.
        it.Free();
        for (FakeTrack* t : {&t1, &t5})
            while (!t->clips.empty()) CStream::Destroy(t->clips.back());
    }
    void Clip(FakeTrack* t, std::vector<LONG> times, int clip) {
        CStream* s = CStream::Create(t, 4, CStream::kListedClip);
        ASSERT_NE(s, nullptr);
        BYTE i = 0;
        for (LONG time : times) ASSERT_TRUE(s->AppendEvent(Note(time, static_cast<BYTE>(10 * clip + i++))));
    }
    int Current() {
        CStream* s = nullptr;
        LONG i = 0;
        // At the end there is no current event, reported here as -1.
        if (!it.GetCurrent(&s, &i)) return -1;
        return s->GetEventAt(i)->GetKey();
    }

    FakeTimeConvert conv;
    FakeSeq seq{&conv};
    FakeTrack t1{&seq, &conv};
    FakeTrack t5{&seq, &conv};
    CMergedEventIter::TrackTable tracks;
    CMergedEventIter it;
};

TEST_F(MergedEventIterTest, ForwardAndBackwardInExactlyReverseOrder) {
    EXPECT_EQ(it.SeekTo(CMergedEventIter::kVeryStart), 0);
    EXPECT_EQ(it.GetTotal(), 8);
    // Equal times go by track, then by clip: at 960 clip A (2) comes before C (21) and D (30).
    const std::vector<int> order = {0, 20, 1, 10, 2, 21, 30, 22};
    std::vector<int> forward;
    do forward.push_back(Current());
    while (it.Next() && it.GetPosition() < it.GetTotal());
    EXPECT_EQ(forward, order);
    EXPECT_EQ(it.GetPosition(), 8);
    EXPECT_FALSE(it.Next());
    EXPECT_EQ(Current(), -1);

    std::vector<int> backward;
    while (it.Prev()) backward.push_back(Current());
    EXPECT_EQ(backward, std::vector<int>(order.rbegin(), order.rend()));
    EXPECT_EQ(it.GetPosition(), 0);
}

TEST_F(MergedEventIterTest, SeeksAndTimes) {
    // Lands on the first of the three events at 960.
    it.SeekTo(960);
    EXPECT_EQ(it.GetPosition(), 4);
    EXPECT_EQ(Current(), 2);
    // The end offset counts backwards: 8 - 1 = 7.
    EXPECT_EQ(it.Seek(CMergedEventIter::kSeekEnd, 1), 7);
    EXPECT_EQ(Current(), 22);
    EXPECT_EQ(it.Seek(CMergedEventIter::kSeekSet, 0), 0);
    EXPECT_EQ(Current(), 0);
    EXPECT_EQ(it.Seek(CMergedEventIter::kSeekCur, 3), 3);
    EXPECT_EQ(Current(), 10);
    EXPECT_EQ(it.Seek(CMergedEventIter::kSeekSet, 5), 5);
    EXPECT_EQ(Current(), 21);
    EXPECT_EQ(it.Seek(CMergedEventIter::kSeekCur, -4), 1);
    // An unknown origin leaves the position at 1, and a target past the end is held at 8.
    EXPECT_EQ(it.Seek(9, 2), 1);
    EXPECT_EQ(it.Seek(CMergedEventIter::kSeekSet, 99), 8);

    LONGLONG ticks = 0;
    ASSERT_TRUE(it.GetTickAt(7, &ticks));
    EXPECT_EQ(ticks, 2000);
    EXPECT_FALSE(it.GetTickAt(8, &ticks));
    CEvent ev;
    ASSERT_TRUE(it.GetEventAt(&ev, 6));
    EXPECT_EQ(ev.GetKey(), 30);
    EXPECT_EQ(ev.GetTime(&conv).GetFixedTicks(), 960LL * 65536);

    EXPECT_EQ(it.FindFirstAfter(960), 7);  // past all three events at 960
    EXPECT_EQ(it.FindFirstAfter(480), 4);
    EXPECT_EQ(it.FindFirstAfter(100), 2);
    EXPECT_EQ(it.FindFirstAfter(5000), 8);
    EXPECT_EQ(it.SeekToTime(CMergedEventIter::kVeryEnd), 8);
}

TEST(MergedEventIter, EmptyProject) {
    // Usable before Init, and null outputs are accepted.
    CMergedEventIter it;
    EXPECT_EQ(it.SeekTo(0), 0);
    EXPECT_EQ(it.GetTotal(), 0);
    EXPECT_FALSE(it.Next());
    EXPECT_FALSE(it.Prev());
    EXPECT_FALSE(it.GetCurrent(nullptr, nullptr));
    CMergedEventIter::TrackTable none;
    it.Init(&none);
    EXPECT_EQ(it.Seek(CMergedEventIter::kSeekEnd, 1), 0);
    it.Free();
}

}  // namespace
