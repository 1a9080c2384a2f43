#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/TempoMap.h"
#include "model/TimeServer.h"
#include "model/Track.h"
#include "model/UndoVector.h"
#include "tests/model/NoClipObject.h"
#include "tests/model/TrackFixture.h"
#include "tests/model/PersistBytes.h"
#include "tests/model/ShapeSegments.h"

namespace {

TEST(UndoVectorTest, EveryOperationChecksItsIndex) {
    CUndoVector<int*> v;
    int a = 1, b = 2, c = 3;
    EXPECT_EQ(v.Insert(0, &a), S_OK);
    EXPECT_EQ(v.Insert(1, &c), S_OK);  // index = size appends
    EXPECT_EQ(v.Insert(1, &b), S_OK);
    EXPECT_EQ(v.Insert(4, &a), E_INVALIDARG);
    EXPECT_EQ(v.Insert(-1, &a), E_INVALIDARG);
    ASSERT_EQ(v.GetSize(), 3);
    int* got = nullptr;
    for (LONG i = 0; i < 3; ++i) {
        ASSERT_EQ(v.Get(i, &got), S_OK);
        EXPECT_EQ(*got, i + 1);
    }
    EXPECT_EQ(v.Get(3, &got), E_INVALIDARG);
    EXPECT_EQ(v.Get(-1, &got), E_INVALIDARG);
    EXPECT_EQ(v.Get(7, nullptr), E_POINTER);  // the out pointer first
    EXPECT_EQ(v.Set(3, &a), E_INVALIDARG);
    EXPECT_EQ(v.Set(0, &c), S_OK);
    EXPECT_EQ(v.Remove(3), E_INVALIDARG);
    EXPECT_EQ(v.Remove(-1), E_INVALIDARG);
    EXPECT_EQ(v.Remove(1), S_OK);
    ASSERT_EQ(v.GetSize(), 2);
    EXPECT_EQ(v[0], &c);
    EXPECT_EQ(v[1], &c);
    v.Clear();
    EXPECT_TRUE(v.IsEmpty());
}

class TrackClipsTest : public TrackFixture {
protected:
    std::vector<CStream*> List() {
        std::vector<CStream*> out;
        for (LONG i = 0; i < track->GetClipCount(); ++i) out.push_back(track->GetClipAt(i));
        return out;
    }

};

TEST_F(TrackClipsTest, ListOperationsKeepOrderAndReportRefusals) {
    CStream* a = Clip(0, 10);
    CStream* b = Clip(0, 10);
    CStream* c = Clip(0, 10);
    EXPECT_EQ(List(), (std::vector<CStream*>{a, b, c}));
    LONG at = 77;
    ASSERT_TRUE(track->FindClipIndex(c, &at));
    EXPECT_EQ(at, 2);
    ASSERT_TRUE(track->RemoveClipAt(1));
    EXPECT_EQ(List(), (std::vector<CStream*>{a, c}));
    EXPECT_FALSE(track->RemoveClipAt(2));  // beyond the end: refused, not reported done
    EXPECT_FALSE(track->RemoveClipAt(-1));
    ASSERT_TRUE(track->InsertClipAt(0, b));
    EXPECT_FALSE(track->InsertClipAt(4, b));
    EXPECT_FALSE(track->InsertClipAt(-1, b));
    EXPECT_EQ(List(), (std::vector<CStream*>{b, a, c}));
    EXPECT_EQ(track->GetClipAt(3), nullptr);

    CTrack* other = CTrack::Create(seq, 2, 0, 0);
    CStream* foreign = Clip(0, 10, {}, other);
    at = 77;
    EXPECT_FALSE(track->FindClipIndex(foreign, &at));
    EXPECT_EQ(at, 77);
    EXPECT_FALSE(track->RemoveClip(foreign));
    EXPECT_EQ(List(), (std::vector<CStream*>{b, a, c}));
    EXPECT_TRUE(track->RemoveClip(a));
    EXPECT_EQ(List(), (std::vector<CStream*>{b, c}));
    track->InsertClipAt(1, a);
    CStream::Destroy(c);  // a destroyed clip leaves the list
    EXPECT_EQ(List(), (std::vector<CStream*>{b, a}));
}

TEST_F(TrackClipsTest, SortPutsEarlierStartsFirstAndTheLongerOfEqualStarts) {
    track->SortClips();
    EXPECT_TRUE(bridge.firsts.empty());  // an empty track tells the engine nothing
    // start, length in ticks; wanted order by hand: d(0,50) e(0,20) a(100,10) c(100,10) b(300,5).
    CStream* a = Clip(100, 10);
    CStream* b = Clip(300, 5);
    CStream* c = Clip(100, 10);
    CStream* d = Clip(0, 50);
    CStream* e = Clip(0, 20);
    track->SortClips();
    const std::vector<CStream*> got = List();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], d);
    EXPECT_EQ(got[1], e);
    // Equal start and length: in the order they were in.
    EXPECT_EQ(got[2], a);
    EXPECT_EQ(got[3], c);
    EXPECT_EQ(got[4], b);
    EXPECT_EQ(bridge.firsts, (std::vector<CStream*>{d}));
    // Equal start and length are never swapped: a second sort leaves the order alone.
    EXPECT_EQ(track->SortClipsByStart(), 1);
    EXPECT_EQ(List(), got);
}

// Clips of one start and length keep their list order wherever the sort moves them, as a project
// read back lists them in the order it saved them. The list later(200), e1, e2, e3 (e at 100, all
// 10 long) sorted by hand: e1 e2 e3 later. Halving gaps over it (gap 2 swaps later with e2, then
// gap 1 moves later past e3) would give e2 e1 e3 later.
TEST_F(TrackClipsTest, ClipsOfEqualStartAndLengthKeepTheirOrderThroughASort) {
    CStream* later = Clip(200, 10);
    CStream* e1 = Clip(100, 10);
    CStream* e2 = Clip(100, 10);
    CStream* e3 = Clip(100, 10);
    track->SortClips();
    EXPECT_EQ(List(), (std::vector<CStream*>{e1, e2, e3, later}));
    // Moved among longer and shorter ones of the same start: each group keeps its order.
    CStream* longer = Clip(100, 40);
    CStream* shorter = Clip(100, 5);
    CStream* longer2 = Clip(100, 40);
    track->RemoveClip(e1);
    track->InsertClipAt(track->GetClipCount(), e1);
    track->SortClips();
    EXPECT_EQ(List(), (std::vector<CStream*>{longer, longer2, e2, e3, e1, shorter, later}));
}

TEST_F(TrackClipsTest, EventCountFollowsStoresAndTheList) {
    EXPECT_EQ(track->GetTotalEventCount(), 0);
    CStream* a = Clip(0, 100, {0, 10, 20});
    Clip(0, 100, {5, 6});
    EXPECT_EQ(track->GetTotalEventCount(), 5);
    CEvent e(EventKind::NOTE, 60, 100);
    e.SetTime(Fixed(30 * kTick));
    a->AppendEvent(e);  // the store marks the track's count stale
    EXPECT_EQ(track->GetTotalEventCount(), 6);
    track->RemoveClip(a);
    EXPECT_EQ(track->GetTotalEventCount(), 2);
    track->InsertClipAt(0, a);
}

TEST_F(TrackClipsTest, LastEventAndEndQueries) {
    EXPECT_EQ(track->GetLastEventTicks(FALSE), 0);
    CXTime end;
    EXPECT_EQ(track->GetEnd(&end, TRUE)->GetFixedTicks(), 0);
    EXPECT_EQ(track->GetEnd(nullptr, TRUE), nullptr);

    // A note at 1.5 ticks (fixed 0x18000) rounds up, one at 1.49 down.
    CStream* a = Clip(0, 10, {1.5});
    EXPECT_EQ(track->GetLastEventTicks(FALSE), 2);
    CStream::Destroy(a);
    a = Clip(0, 10, {1.49});
    EXPECT_EQ(track->GetLastEventTicks(FALSE), 1);
    CStream::Destroy(a);

    // Window [0, 100) with notes at 10, 50 and 150; window [200, 260) with a note at 210.
    CStream* x = Clip(0, 100, {10, 50, 150});
    EXPECT_EQ(track->GetLastEventTicks(FALSE), 150);
    EXPECT_EQ(track->GetLastEventTicks(TRUE), 50);
    CStream* y = Clip(200, 60, {210});
    EXPECT_EQ(track->GetLastEventTicks(TRUE), 210);
    EXPECT_EQ(track->GetEnd(&end, TRUE)->GetFixedTicks(), 260 * kTick);
    EXPECT_EQ(track->GetContentEndTicks(), 210);  // notes without length end where they start
    y->SetLength(Fixed(5 * kTick), 0);             // window [200, 205): the note lies beyond it
    EXPECT_EQ(track->GetLastEventTicks(TRUE), 50);
    EXPECT_EQ(track->GetEnd(&end, TRUE)->GetFixedTicks(), 205 * kTick);
    (void)x;
    // All events before time 0.
    CStream::Destroy(x);
    CStream::Destroy(y);
    Clip(-100, 50, {-90});
    EXPECT_EQ(track->GetLastEventTicks(FALSE), 0);
}

// The song's end over every track: clip windows, or what the clips hold, and never the MIDI time
// offset (a playback shift, not part of the song). At the default 100 quarters a minute one
// second is 1600 ticks.
TEST_F(TrackClipsTest, SongEndIsTheLatestTrackEnd) {
    struct Case {
        const char* name;
        std::function<void()> build;
        LONG windowEnd, contentEnd;
    };
    const Case cases[] = {
        {"no clips", [] {}, 0, 0},
        {"a MIDI clip shifted by the time offset",
         [&] {
             Clip(0, 100, {10, 40});
             const LONG offset = 480;
             track->GetStrip().SetTimeOffset(&offset);
         },
         100, 40},
        {"an empty clip after the notes",
         [&] {
             Clip(0, 100, {10});
             Clip(300, 50);
         },
         350, 10},
        {"an audio clip longer than the MIDI",
         [&] {
             Clip(0, 100, {10});
             CTrack* audio = CTrack::Create(seq, 2, -1, 0);
             ASSERT_NE(audio, nullptr);
             ASSERT_TRUE(audio->IsAudioTrack());
             CStream* clip = Clip(0, 0, {2000}, audio);
             CXTime length;
             length.InitSeconds(conv, 3.0);
             ASSERT_EQ(clip->SetLength(length, 0), S_OK);
         },
         3 * 1600, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.build();
        CXTime end;
        ASSERT_EQ(seq->GetEndTime(&end, TRUE), &end);
        EXPECT_TRUE(end.IsMusical());
        EXPECT_EQ(end.GetFixedTicks(), c.windowEnd * kTick);
        LONG ticks = -1;
        EXPECT_EQ(*seq->GetEndTicks(&ticks, TRUE), c.windowEnd);
        EXPECT_EQ(*seq->GetEndTicks(&ticks, FALSE), c.contentEnd);
    }
    EXPECT_EQ(seq->GetEndTime(nullptr, TRUE), nullptr);
    EXPECT_EQ(seq->GetEndTicks(nullptr, TRUE), nullptr);
}

// The song's end is asked again and again of one project while it changes: a kept end that an
// edit fails to refresh shows up as the previous answer.
TEST_F(TrackClipsTest, SongEndFollowsEveryEditThatMovesIt) {
    CStream* midi = Clip(0, 100, {10});
    CTrack* audio = CTrack::Create(seq, 2, -1, 0);
    ASSERT_NE(audio, nullptr);
    // Placed in seconds, as a recording is: its ticks follow the tempo.
    CStream* sound = Clip(0, 0, {}, audio);
    ASSERT_EQ(sound->CreateClip(), S_OK);
    IClip* object = nullptr;
    ASSERT_EQ(sound->GetClip(&object), S_OK);
    dynamic_cast<CClip*>(object)->SetMusicalPreference(0);
    object->Release();
    sound->ReapplyTimeBase();
    CXTime at, seconds;
    at.InitSeconds(conv, 1.0);
    ASSERT_EQ(sound->SetStart(at), S_OK);
    ASSERT_TRUE(sound->GetStart().IsSeconds());
    seconds.InitSeconds(conv, 3.0);
    ASSERT_EQ(sound->SetLength(seconds, 0), S_OK);
    const auto end = [&] {
        LONG ticks = -1;
        return *seq->GetEndTicks(&ticks, TRUE);
    };
    const auto tempo = [&](LONG bpm100) {
        TempoEntry e;
        MakeTempoEntry(&e, 0, bpm100);
        ASSERT_TRUE(server->GetTempoMap()->ResetToEntry(seq, e));
    };
    // At the default 100 beats a minute a second is 1600 ticks: the sound ends at 4 s.
    EXPECT_EQ(end(), 6400);
    ASSERT_EQ(midi->SetLength(Fixed(9000 * kTick), 0), S_OK);
    EXPECT_EQ(end(), 9000) << "a clip lengthened past the end";
    ASSERT_EQ(midi->SetLength(Fixed(50 * kTick), 0), S_OK);
    EXPECT_EQ(end(), 6400) << "the last clip shortened: the next latest end";
    at.InitSeconds(conv, 2.0);
    ASSERT_EQ(sound->SetStart(at), S_OK);
    EXPECT_EQ(end(), 8000) << "a clip moved later";
    tempo(12000);
    EXPECT_EQ(end(), 9600) << "a faster tempo: five seconds span more ticks";
    tempo(6000);
    EXPECT_EQ(end(), 4800) << "a slower one: fewer";
    ASSERT_TRUE(audio->RemoveClip(sound));
    EXPECT_EQ(end(), 50) << "the clip that ended the song taken out";
    ASSERT_TRUE(audio->InsertClipAt(0, sound));
    EXPECT_EQ(end(), 4800) << "and put back";
    ASSERT_EQ(seq->RemoveTrack(audio), S_OK);
    EXPECT_EQ(end(), 50) << "its track taken out";
    ASSERT_EQ(seq->InsertTrack(audio), S_OK);
    EXPECT_EQ(end(), 4800);
}

TEST_F(TrackClipsTest, SongWithoutTracksEndsAtZero) {
    Clip(0, 100, {10});
    ASSERT_EQ(seq->RemoveTrack(track), S_OK);
    LONG ticks = -1;
    EXPECT_EQ(*seq->GetEndTicks(&ticks, TRUE), 0);
    EXPECT_EQ(*seq->GetEndTicks(&ticks, FALSE), 0);
    ASSERT_EQ(seq->InsertTrack(track), S_OK);
    EXPECT_EQ(*seq->GetEndTicks(&ticks, TRUE), 100);
}

TEST_F(TrackClipsTest, EnvelopeAndLinkedLookupsWithoutBindings) {
    CStream* a = Clip(0, 10);
    EXPECT_EQ(track->FindClipByEnvelope(nullptr), nullptr);
    EXPECT_EQ(track->FindClipByEnvelope(conv), nullptr);  // no clip has a connection
    std::vector<CStream*> out{a};
    const GUID id = {1, 2, 3, {4}};
    EXPECT_EQ(track->GetLinkedClips(&id, &out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(track->GetLinkedClips(&id, nullptr), 0);
}

TEST_F(TrackClipsTest, ClipsAtATimeHaveInclusiveStartsAndExclusiveEnds) {
    // Windows [0, 100), [50, 150), [200, 300).
    CStream* a = Clip(0, 100);
    CStream* b = Clip(50, 100);
    CStream* c = Clip(200, 100);
    struct {
        LONGLONG t;
        std::vector<CStream*> want;
    } rows[] = {{0, {a}},      {49, {a}},  {50, {a, b}}, {99, {a, b}}, {100, {b}},
                {150, {}},     {199, {}},  {200, {c}},   {299, {c}},   {300, {}},
                {-1, {}}};
    for (auto& r : rows) {
        std::vector<CStream*> out{c};
        const LONGLONG t = r.t * kTick;
        EXPECT_EQ(track->GetClipsAt(&t, &out, 1, -1, 0), r.want.empty() ? FALSE : TRUE) << r.t;
        EXPECT_EQ(out, r.want) << r.t;
    }
    const LONGLONG t = 60 * kTick;
    EXPECT_FALSE(track->GetClipsAt(&t, nullptr, 1, -1, 0));
    std::vector<CStream*> out;
    EXPECT_FALSE(track->GetClipsAt(&t, &out, 1, 1, 0));  // no audio clip
    EXPECT_EQ(track->FindClipAt(&t, -1, FALSE, nullptr, 0), a);  // earlier in the list wins
    EXPECT_EQ(track->FindClipAt(&t, -1, FALSE, a, 0), a);        // exclude is not asked with kind -1
    EXPECT_EQ(track->FindClipAt(&t, 0, FALSE, a, 0), nullptr);   // empty clips are of no kind
}

TEST_F(TrackClipsTest, OptionOneSkipsClipsExemptByTheirClipObject) {
    clipObjects.refuse = true;  // a gets no clip object
    CStream* a = Clip(0, 100);
    clipObjects.refuse = false;
    CStream* b = Clip(0, 100);
    ASSERT_EQ(b->CreateClip(), S_OK);
    IClip* clip = nullptr;
    ASSERT_EQ(b->GetClip(&clip), S_OK);
    clip->SetFlags(kClipFlagExempt, kClipFlagExempt);
    clip->Release();
    const LONGLONG t = 10 * kTick;
    std::vector<CStream*> out;
    EXPECT_TRUE(track->GetClipsAt(&t, &out, 1, -1, 0));
    EXPECT_EQ(out, (std::vector<CStream*>{a, b}));
    EXPECT_TRUE(track->GetClipsAt(&t, &out, 1, -1, CTrack::kSkipLayoutExempt));
    EXPECT_EQ(out, (std::vector<CStream*>{a}));  // a has no clip object and is not skipped
    const LONGLONG late = 150 * kTick;
    track->RemoveClip(a);
    track->InsertClipAt(1, a);
    EXPECT_EQ(track->FindClipAt(&late, -1, TRUE, nullptr, 0), b);
    EXPECT_EQ(track->FindClipAt(&late, -1, TRUE, nullptr, CTrack::kSkipLayoutExempt), a);
}

TEST_F(TrackClipsTest, OptionTwoSkipsEnvelopeClipsAndKindsFilter) {
    CStream* notes = Clip(0, 100, {0});
    CStream* env = CStream::Create(track, 1, 0);
    CEvent seg = MakeSegment(conv, 0, 100, 0.0, 1.0);
    ASSERT_EQ(env->AddEvent(0, &seg, 0), S_OK);
    env->SetLength(Fixed(100 * kTick), 0);
    ASSERT_EQ(env->GetStreamKind(), 2);
    const LONGLONG t = 50 * kTick;
    std::vector<CStream*> out;
    EXPECT_TRUE(track->GetClipsAt(&t, &out, 1, -1, 0));
    EXPECT_EQ(out, (std::vector<CStream*>{notes, env}));
    EXPECT_TRUE(track->GetClipsAt(&t, &out, 1, -1, CTrack::kSkipEnvelopes));
    EXPECT_EQ(out, (std::vector<CStream*>{notes}));
    EXPECT_TRUE(track->GetClipsAt(&t, &out, 1, 2, 0));
    EXPECT_EQ(out, (std::vector<CStream*>{env}));
    EXPECT_EQ(track->FindClipAt(&t, 2, FALSE, nullptr, 0), env);
    EXPECT_EQ(track->FindClipAt(&t, 2, FALSE, env, 0), nullptr);  // the only envelope is excluded
    // An envelope clip without a connection is not one to bind on load.
    const int before = seq->GetStreamSetCount();
    track->CollectUnboundClipEnvelopes();
    EXPECT_EQ(seq->GetStreamSetCount(), before);
}

TEST_F(TrackClipsTest, LinkedClipsAreTheStreamsOfTheFirstMatchingClipObject) {
    clipObjects.refuse = true;  // a gets no clip object
    CStream* a = Clip(0, 100);
    clipObjects.refuse = false;
    CStream* b = Clip(200, 100);
    ASSERT_EQ(b->CreateClip(), S_OK);
    CStream* extra = CStream::Create(track, 1, CStream::kPendingClip);
    IClip* clip = nullptr;
    ASSERT_EQ(b->GetClip(&clip), S_OK);
    ASSERT_EQ(extra->SetClip(clip), S_OK);
    GUID id = GUID_NULL;
    clip->GetId(&id);
    clip->Release();
    std::vector<CStream*> out;
    EXPECT_EQ(track->GetLinkedClips(&id, &out), 2);
    EXPECT_EQ(out, (std::vector<CStream*>{b, extra}));
    // GUID_NULL matches a clip without a clip object, whose list is empty.
    EXPECT_EQ(track->GetLinkedClips(&GUID_NULL, &out), 0);
    (void)a;
    CStream::Destroy(extra);
}

TEST_F(TrackClipsTest, FindClipAtSnapsToTheNearestEdgeWithinAMeasure) {
    EXPECT_EQ(track->FindClipAt(nullptr, -1, FALSE, nullptr, 0), nullptr);
    const LONGLONG zero = 0;
    EXPECT_EQ(track->FindClipAt(&zero, -1, FALSE, nullptr, 0), nullptr);
    // 4/4, 960 per quarter: the measure is 3840 ticks. Windows [0, 1000) and [1300, 2000) and
    // [10000, 11000); notes fill each window so that no edge is trimmed.
    CStream* a = Clip(0, 1000, {0});
    CStream* b = Clip(1300, 700, {1300});
    CStream* c = Clip(10000, 1000, {10000});
    struct {
        LONGLONG t;
        CStream* want;
    } rows[] = {
        {1100, a},      // 100 after a's end, 200 before b's start
        {1200, b},      // 200 after a, 100 before b
        {1150, a},      // equal distances: the earlier clip in the list
        {5000, b},        // 3000 after b's end (within 3840), 5000 before c
        {1000, a},        // exactly at a's end: distance 0
        {6200, c},        // 4200 after b's end (too far), 3800 before c's start
        {16000, nullptr}, // 5000 after c's end
    };
    for (auto& r : rows) {
        const LONGLONG t = r.t * kTick;
        EXPECT_EQ(track->FindClipAt(&t, -1, FALSE, nullptr, 0), r.want) << r.t;
    }
    // The exclude clip is skipped in the edge search, and the kind is tested on the winner only.
    const LONGLONG t = 1100 * kTick;
    EXPECT_EQ(track->FindClipAt(&t, -1, FALSE, a, 0), b);
    EXPECT_EQ(track->FindClipAt(&t, 1, FALSE, nullptr, 0), nullptr);
    EXPECT_EQ(track->FindClipAt(&t, 0, FALSE, nullptr, 0), a);

    // A trimmed start (content before the window) is found by that edge only when exact.
    CStream* d = Clip(20000, 500, {19000, 20100});
    const LONGLONG before = 19900 * kTick;
    EXPECT_EQ(track->FindClipAt(&before, -1, FALSE, nullptr, 0), nullptr);
    EXPECT_EQ(track->FindClipAt(&before, -1, TRUE, nullptr, 0), d);
    // A trimmed end (content past the window end) likewise.
    CStream* e = Clip(30000, 100, {30000, 30500});
    const LONGLONG after = 30200 * kTick;
    EXPECT_EQ(track->FindClipAt(&after, -1, FALSE, nullptr, 0), nullptr);
    EXPECT_EQ(track->FindClipAt(&after, -1, TRUE, nullptr, 0), e);
}

TEST_F(TrackClipsTest, ClipsLoadBackInListOrderAndSortAfterwards) {
    Clip(300, 10, {300});
    Clip(0, 20, {5, 6});
    Clip(100, 30, {});
    const std::vector<BYTE> saved = persistbytes::Saved(*track);
    CTrack* copy = CTrack::Create(seq, 2, 0, 0);
    ASSERT_EQ(persistbytes::LoadFrom(*copy, saved), S_OK);
    ASSERT_EQ(copy->GetClipCount(), 3);
    std::vector<LONGLONG> starts;
    for (LONG i = 0; i < 3; ++i) starts.push_back(copy->GetClipAt(i)->GetAbsStart().GetFixedTicks() / kTick);
    EXPECT_EQ(starts, (std::vector<LONGLONG>{300, 0, 100}));
    EXPECT_EQ(copy->GetTotalEventCount(), 3);
    copy->SortClips();
    EXPECT_EQ(copy->GetClipAt(0)->GetAbsStart().GetFixedTicks(), 0);
    EXPECT_EQ(copy->GetClipAt(2)->GetAbsStart().GetFixedTicks(), 300 * kTick);
}

}  // namespace
