#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/Event.h"
#include "model/Stream.h"
#include "model/StreamImp.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/model/FakeStreamNeighbours.h"
#include "tests/model/FakeTimeConvert.h"

namespace {

constexpr LONGLONG kTick = 65536;

// A note at fixed-point ticks, tagged through its port.
CEvent Note(LONGLONG fixed, WORD tag = 0, BYTE key = 60) {
    CEvent e(EventKind::NOTE, key, 100);
    e.SetFixedTicks(fixed);
    e.port = tag;
    return e;
}

struct Clip : FakeClipProject {
    CStream* a = NewClip();
    CStreamImp& Store() { return *a->GetStore(); }
};

std::vector<WORD> Tags(CStreamImp& s) {
    std::vector<WORD> out;
    for (LONG i = 0; i < s.GetCount(); ++i) out.push_back(s.GetEventAt(i)->port);
    return out;
}

std::vector<WORD> StableOrder(const std::vector<std::pair<LONGLONG, WORD>>& arrivals) {
    auto sorted = arrivals;
    std::stable_sort(sorted.begin(), sorted.end(), [](auto& x, auto& y) { return x.first < y.first; });
    std::vector<WORD> out;
    for (auto& p : sorted) out.push_back(p.second);
    return out;
}

}  // namespace

// Placement at the upper bound of its time keeps the store sorted, equal times in arrival order,
// across growth past several blocks; a bulk append followed by the stable re-sort gives the same.
TEST(StreamImpOrder, RandomInsertsMatchStableSort) {
    Clip clip;
    CStreamImp& s = clip.Store();
    std::mt19937 rng(7);
    std::uniform_int_distribution<LONGLONG> time(0, 300);  // many equal times
    std::vector<std::pair<LONGLONG, WORD>> arrivals;
    for (WORD tag = 0; tag < 1500; ++tag) {
        const LONGLONG t = time(rng) * kTick + (tag % 3) * 1000;  // fractions of ticks too
        arrivals.push_back({t, tag});
        ASSERT_TRUE(s.InsertEvents(s.UpperBound(&clip.conv, t), Note(t, tag), 1, FALSE));
    }
    EXPECT_EQ(Tags(s), StableOrder(arrivals));
    // Grown by half the room each time, in whole blocks: 256, 512, 768, 1280, 2048.
    EXPECT_EQ(s.GetCapacity(), 2048);

    CStreamImp& bulk = *CStream::Create(&clip.track, 1, 0)->GetStore();
    bulk.SetKeepAllocation(TRUE);
    for (auto& [t, tag] : arrivals) ASSERT_TRUE(bulk.AppendEvent(Note(t, tag)));
    bulk.SetKeepAllocation(FALSE);
    EXPECT_TRUE(bulk.SetTimeBase(CXTime(&clip.conv, 0)));
    EXPECT_EQ(Tags(bulk), StableOrder(arrivals));
    EXPECT_FALSE(bulk.SetTimeBase(CXTime(&clip.conv, 0)));  // nothing left to move
}

// Records in seconds order through the converter among musical ones; the shell sort (not
// stable) still leaves the times ascending.
TEST(StreamImpOrder, SecondsThroughTheConverterAndShellSort) {
    Clip clip;
    clip.conv.SetTempoChange(1920, 0.25);  // half a second per quarter, then twice as fast
    CStreamImp& s = clip.Store();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> sec(0.0, 4.0);
    for (WORD tag = 0; tag < 400; ++tag) {
        CEvent e = Note(0, tag);
        if (tag % 2) e.SetRawTime(xtime::FromSeconds(sec(rng)));
        else e.SetFixedTicks(static_cast<LONGLONG>(sec(rng) * 1920) * kTick);
        ASSERT_TRUE(s.AppendEvent(e));
    }
    const CXTime base(&clip.conv, 0);
    auto ascending = [&] {
        for (LONG i = 1; i < s.GetCount(); ++i)
            if (CStreamImp::TimeKey(*s.GetEventAt(i), &clip.conv, &base) <
                CStreamImp::TimeKey(*s.GetEventAt(i - 1), &clip.conv, &base))
                return false;
        return true;
    };
    EXPECT_FALSE(ascending());
    EXPECT_TRUE(s.ShellSort(base));
    EXPECT_TRUE(ascending());
    // Three seconds lie after the tempo change: 1 s for its 1920 ticks, then 8 quarters of 0.25 s.
    CEvent three = Note(0, 999);
    three.SetRawTime(xtime::FromSeconds(3.0));
    EXPECT_EQ(CStreamImp::TimeKey(three, &clip.conv, &base), (1920 + 8 * 960) * kTick);
}

// The binary searches against a linear scan, over a table of times that hits duplicates, gaps,
// both ends and half ticks.
TEST(StreamImpSearch, BoundsMatchALinearScan) {
    Clip clip;
    CStreamImp& s = clip.Store();
    const std::vector<LONGLONG> times = {0, 0, 10 * kTick, 10 * kTick, 10 * kTick, 10 * kTick + kTick / 2,
                                         11 * kTick - 1, 20 * kTick, 960 * kTick, 960 * kTick + 1};
    for (LONGLONG t : times) s.AppendEvent(Note(t));
    auto linearLower = [&](LONGLONG t) {
        LONG i = 0;
        while (i < static_cast<LONG>(times.size()) && times[i] < t) ++i;
        return i;
    };
    auto linearUpper = [&](LONGLONG t) {
        LONG i = 0;
        while (i < static_cast<LONG>(times.size()) && times[i] <= t) ++i;
        return i;
    };
    auto linearTicks = [&](LONG ticks) {
        LONG i = 0;
        while (i < static_cast<LONG>(times.size()) && ((times[i] >> 16) + ((times[i] >> 15) & 1)) < ticks) ++i;
        return i;
    };
    for (LONGLONG t : std::vector<LONGLONG>{-kTick, 0LL, 1LL, 10 * kTick, 10 * kTick + 1, 10 * kTick + kTick / 2, 11 * kTick - 1,
                       15 * kTick, 960 * kTick, 960 * kTick + 1, 5000 * kTick}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(s.LowerBound(&clip.conv, t), linearLower(t));
        EXPECT_EQ(s.UpperBound(&clip.conv, t), linearUpper(t));
    }
    for (LONG ticks : {-1, 0, 1, 10, 11, 12, 20, 960, 961, 5000}) {
        SCOPED_TRACE(ticks);
        EXPECT_EQ(s.LowerBoundTicks(&clip.conv, ticks), linearTicks(ticks));
    }
    // Three records share tick 10: the first of them, and the index after the third.
    EXPECT_EQ(s.LowerBound(&clip.conv, 10 * kTick), 2);
    EXPECT_EQ(s.UpperBound(&clip.conv, 10 * kTick), 5);
    EXPECT_EQ(s.LowerBound(&clip.conv, 6000 * kTick), s.GetCount());
    EXPECT_EQ(s.UpperBound(&clip.conv, 6000 * kTick), s.GetCount());
}

// Capacity steps of 256 with one spare, refusals that change nothing, and deferred shrinking.
TEST(StreamImpSize, BlocksAndKeepAllocation) {
    Clip clip;
    CStreamImp& s = clip.Store();
    struct Row {
        LONG n;
        BOOL ok;
        LONG capacity;
    };
    const Row rows[] = {{1000, TRUE, 1024}, {0, TRUE, 256}, {255, TRUE, 256}, {256, TRUE, 512},
                        {-1, FALSE, 512},   {0x7FFFFF00, FALSE, 512}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.n);
        EXPECT_EQ(s.SetCount(r.n), r.ok);
        EXPECT_EQ(s.GetCapacity(), r.capacity);
    }
    s.SetCount(0);
    s.InsertEvents(0, Note(5 * kTick), 1000, FALSE);
    s.SetKeepAllocation(TRUE);
    s.RemoveAllEvents(FALSE);
    EXPECT_EQ(s.GetCapacity(), 1024);
    s.SetKeepAllocation(FALSE);
    EXPECT_EQ(s.GetCapacity(), 256);
}

// However records leave (all at once, a run, scattered ones, a direct shrink; room kept or given
// back), the room past the count is zero again, so growing into it finds no stale records, and the
// records that stay are the ones expected. Text records make a lost or doubled release show.
TEST(StreamImpSize, VacatedRoomIsZeroAfterEveryKindOfRemoval) {
    struct Row {
        const char* name;
        BOOL keep;
        LONG left;  // records expected to stay
        void (*remove)(CStreamImp&);
    };
    constexpr LONG kCount = 3000;
    static const LONG kScattered[] = {0, 7, 8, 9, 1500, 2998};
    const Row rows[] = {
        {"all, room given back", FALSE, 0, [](CStreamImp& s) { s.RemoveAllEvents(FALSE); }},
        {"all, room kept", TRUE, 0, [](CStreamImp& s) { s.RemoveAllEvents(FALSE); }},
        {"a run, room given back", FALSE, 100, [](CStreamImp& s) { s.RemoveEvents(50, kCount - 100, FALSE); }},
        {"a run, room kept", TRUE, 100, [](CStreamImp& s) { s.RemoveEvents(50, kCount - 100, FALSE); }},
        {"a run, room kept by size", FALSE, 2000, [](CStreamImp& s) { s.RemoveEvents(10, 1000, FALSE); }},
        {"scattered", FALSE, kCount - 6, [](CStreamImp& s) { s.RemoveEventsAt(kScattered, 6, FALSE); }},
        {"direct shrink, room given back", FALSE, 300, [](CStreamImp& s) { ASSERT_TRUE(s.SetCount(300)); }},
        {"direct shrink, room kept", TRUE, 300, [](CStreamImp& s) { ASSERT_TRUE(s.SetCount(300)); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Clip clip;
        CStreamImp& s = clip.Store();
        for (LONG i = 0; i < kCount; ++i) {
            CEvent e(EventKind::TEXT, i % 2 ? u"odd" : u"even");
            e.SetFixedTicks(i * kTick);
            ASSERT_TRUE(s.AppendEvent(e));
        }
        s.SetKeepAllocation(r.keep);
        r.remove(s);
        ASSERT_EQ(s.GetCount(), r.left);
        const LONG room = s.GetCapacity();
        EXPECT_EQ(room % CStreamImp::kBlock, 0);
        if (r.keep) {
            EXPECT_GT(room, kCount);
        }
        for (LONG i = 0; i < r.left; ++i) {
            const CEvent* e = s.GetEventAt(i);
            ASSERT_EQ(e->kind, EventKind::TEXT) << i;
            ASSERT_EQ(CString(e->GetText()), CString(e->GetFixedTicks() / kTick % 2 ? u"odd" : u"even")) << i;
        }
        ASSERT_TRUE(s.SetCount(room - 1));
        ASSERT_EQ(s.GetCapacity(), room);
        const unsigned char* tail = reinterpret_cast<const unsigned char*>(s.GetEventAt(r.left));
        const size_t bytes = size_t(room - r.left) * sizeof(CEvent);
        EXPECT_EQ(std::count(tail, tail + bytes, 0), std::ptrdiff_t(bytes));
        ASSERT_TRUE(s.SetCount(r.left));
    }
}

// Events appended one at a time: the room grows by half at least (whole blocks), so a hundred
// thousand appends move the records a few dozen times, not once every 256; the events are the
// ones appended, in order, and removing them gives the room back once they fill less than half.
TEST(StreamImpSize, AppendsGrowTheRoomGeometrically) {
    Clip clip;
    CStreamImp& s = clip.Store();
    constexpr LONG kCount = 100000;
    int growths = 0;
    LONG capacity = s.GetCapacity();
    for (LONG i = 0; i < kCount; ++i) {
        ASSERT_TRUE(s.AppendEvent(Note(i * kTick, WORD(i & 0xFFFF), BYTE(i % 128))));
        if (s.GetCapacity() != capacity) {
            ASSERT_GE(s.GetCapacity(), capacity + capacity / 2);
            ASSERT_EQ(s.GetCapacity() % CStreamImp::kBlock, 0);
            capacity = s.GetCapacity();
            ++growths;
        }
    }
    EXPECT_LE(growths, 20);
    EXPECT_GT(s.GetCapacity(), kCount);
    ASSERT_EQ(s.GetCount(), kCount);
    for (LONG i = 0; i < kCount; ++i) {
        const CEvent* e = s.GetEventAt(i);
        ASSERT_EQ(e->GetFixedTicks(), i * kTick) << i;
        ASSERT_EQ(e->GetKey(), i % 128) << i;
        ASSERT_EQ(e->port, WORD(i & 0xFFFF)) << i;
    }
    // One removal keeps the room; fewer than half the records give it back, to whole blocks.
    ASSERT_TRUE(s.SetCount(kCount - 1));
    EXPECT_EQ(s.GetCapacity(), capacity);
    ASSERT_TRUE(s.SetCount(1000));
    EXPECT_EQ(s.GetCapacity(), 1024);
}

// Shared stores: copy on write gives the writer a private copy; the other clip keeps its events.
TEST(StreamImpLinks, CopyOnWriteBetweenLinkedClips) {
    Clip clip;
    CStream* a = clip.a;
    CStream* b = CStream::Create(&clip.track, 1, 0);
    a->SetName(u"Riff");
    a->GetStore()->AppendEvent(Note(0, 1));
    a->GetStore()->AppendEvent(Note(960 * kTick, 2));
    ASSERT_TRUE(b->ShareStoreOf(a));
    EXPECT_EQ(a->GetStore(), b->GetStore());
    EXPECT_EQ(b->GetEventCount(), 2);
    EXPECT_EQ(std::u16string(b->GetName()), u"Riff");

    // Refused while a bulk edit holds the allocation: the clip stays on the shared store.
    a->SetKeepAllocation(TRUE);
    EXPECT_FALSE(b->DetachSharedEvents());
    EXPECT_EQ(a->GetStore(), b->GetStore());
    a->SetKeepAllocation(FALSE);

    ASSERT_TRUE(b->DetachSharedEvents());
    ASSERT_NE(a->GetStore(), b->GetStore());
    CStreamImp& own = *b->GetStore();
    own.InsertEvents(own.UpperBound(&clip.conv, 480 * kTick), Note(480 * kTick, 3), 1, FALSE);
    own.RemoveEvents(0, 1, FALSE);
    EXPECT_EQ(Tags(own), (std::vector<WORD>{3, 2}));
    EXPECT_EQ(Tags(*a->GetStore()), (std::vector<WORD>{1, 2}));
    EXPECT_EQ(std::u16string(b->GetName()), u"Riff");
    EXPECT_EQ(a->GetStore()->GetStreams().GetCount(), 1);
    EXPECT_TRUE(a->DetachSharedEvents());  // nothing shared: nothing copied
}

// Audio records are registered once per sharing stream; emptying the store drops each stream's
// audio in one call instead of per event; shifting refreshes each distinct bridge once.
TEST(StreamImpLinks, AudioBridgeRegistration) {
    Clip clip;
    CStream* a = clip.a;
    CStream* b = CStream::Create(&clip.track, 1, 0);
    ASSERT_TRUE(b->ShareStoreOf(a));
    FakeAudEvent audio(44100);
    CEvent wave;
    ASSERT_TRUE(wave.InitAsAudio(&audio));
    CStreamImp& s = *a->GetStore();
    s.InsertEvents(0, wave, 1, FALSE);
    s.InsertEvents(1, Note(kTick), 1, FALSE);
    s.InsertEvents(2, CEvent(EventKind::CONTROL, 7, 100), 1, FALSE);
    EXPECT_EQ(clip.bridge.Count('a', a), 1);
    EXPECT_EQ(clip.bridge.Count('a', b), 1);
    EXPECT_EQ(s.GetAudioCount(), 1);
    EXPECT_EQ(s.GetControllerCount(), 1);
    s.ShiftEventsFrom(a->GetAbsOrigin(), 0, 960 * kTick);
    EXPECT_EQ(clip.bridge.Count('f'), 1);
    s.RemoveAllEvents(FALSE);
    EXPECT_EQ(clip.bridge.Count('A', a), 1);
    EXPECT_EQ(clip.bridge.Count('A', b), 1);
    EXPECT_EQ(clip.bridge.Count('r'), 0);
    EXPECT_EQ(s.GetAudioCount(), 0);
    EXPECT_EQ(s.GetControllerCount(), 0);

    // Appended records count too, so that their removal balances.
    clip.bridge.calls.clear();
    s.AppendEvent(wave);
    s.AppendEvent(CEvent(EventKind::WHEEL, 8192));
    EXPECT_EQ(s.GetAudioCount(), 1);
    EXPECT_EQ(s.GetControllerCount(), 1);
    s.RemoveEvents(0, 1, FALSE);
    EXPECT_EQ(s.GetAudioCount(), 0);
    EXPECT_EQ(clip.bridge.Count('a'), 2);
    EXPECT_EQ(clip.bridge.Count('r'), 2);
}

// A negative shift from the middle re-sorts, so shifted events pass earlier ones.
TEST(StreamImpTimes, NegativeShiftResorts) {
    Clip clip;
    CStreamImp& s = clip.Store();
    for (WORD tag = 0; tag < 4; ++tag) s.AppendEvent(Note((tag * 500 + 100) * kTick, tag));  // 100 600 1100 1600
    s.ShiftEventsFrom(clip.a->GetAbsOrigin(), 1000 * kTick, -960 * kTick);                  // 140, 640 move
    EXPECT_EQ(Tags(s), (std::vector<WORD>{0, 2, 1, 3}));
    EXPECT_EQ(s.GetEventAt(1)->GetFixedTicks(), 140 * kTick);
    s.ShiftEventsFrom(clip.a->GetAbsOrigin(), 0, 10 * kTick);
    EXPECT_EQ(s.GetEventAt(0)->GetFixedTicks(), 110 * kTick);
}
