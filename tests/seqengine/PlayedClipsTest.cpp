// The played clips table brought up to date after an edit: it must hold exactly what a table built
// afresh holds, while reading again only the chunks the edit touched and sharing every clip no
// edit touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/TempoMap.h"
#include "seqengine/PlayedClips.h"
#include "tests/seqengine/PumpFixture.h"

namespace {

// Writes one line per event, with the tick first so that a test can read it back from the front,
// and the fixed position next so that a difference smaller than a tick still shows. A null clip
// gives an empty list, which then differs from any clip that holds events.
std::vector<std::string> Flatten(const PumpPlayedClip* clip) {
    std::vector<std::string> out;
    if (!clip) return out;
    for (PumpPlayedClip::Cursor at; const PumpPlayedEvent* e = clip->At(at); clip->Next(&at))
        out.push_back(std::to_string(e->tick) + " " + std::to_string(e->fixed) + " k" +
                      std::to_string(e->event.GetKind()) + " " + std::to_string(e->event.data1) + " " +
                      std::to_string(e->event.data2) + " d" + std::to_string(e->event.GetDurationTicks()));
    return out;
}

// Counts what is left from a cursor to the end. Two tables may cut the same events into different
// chunks, so a search result is compared by this count and not by the cursor itself.
size_t EventsFrom(const PumpPlayedClip& clip, PumpPlayedClip::Cursor at) {
    size_t n = 0;
    for (; clip.At(at); clip.Next(&at)) ++n;
    return n;
}

class PlayedClipsTest : public pumptest::PumpTest {};

// One step of the edit table. The steps build on each other: each is applied to the clip as the
// step before left it, so the indices and ticks in a step depend on the order of the list. An
// apply that returns false stops the test.
struct Edit {
    const char* what;
    std::function<bool(CStream*)> apply;
    // Upper bound for the chunks of the new table that were not in the table before the edit.
    // Chunks that merely vanish do not count.
    size_t mostChunksReread;  // SIZE_MAX: any
};

TEST_F(PlayedClipsTest, AnEditGivesWhatAFreshBuildGivesAndRereadsOnlyTheChunksItTouched) {
    // The window is far longer than the content, whose last note starts at 9999 * 120 = 1199880,
    // so nothing lies past it until the step that shortens it.
    CStream* c = NewClip(0, 1, 4000000);
    CStream* other = NewClip(1, 1);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(other, nullptr);
    for (LONG i = 0; i < 10000; ++i) ASSERT_TRUE(c->AppendEvent(pumptest::Note(i * 120, 60 + i % 12, 100, 60)));
    for (LONG i = 0; i < 50; ++i) ASSERT_TRUE(other->AppendEvent(pumptest::Note(i * 240, 48, 90, 100)));
    // The copies that some steps make go on a track of this second project. On a track of seq they
    // would be clips of the project under test and enter its table too.
    CSeq* scratch = CSeq::CreateProject(projectServices, nullptr, FALSE, 0);
    ASSERT_NE(scratch, nullptr);
    CTrack* scratchTrack = CTrack::Create(scratch, 0, 1, 0);
    ASSERT_NE(scratchTrack, nullptr);
    // Positions carry 16 fractional bits; the shift drops them, so 327680 gives tick 5.
    auto tickAt = [](CStream* s, LONG i) {
        LONGLONG fixed = 0;
        s->GetEventAt(i, &fixed);
        return static_cast<LONG>(fixed >> 16);
    };

    // Declared ahead of the edits because some of them capture it by reference and read or refresh
    // the table published at the moment they run.
    CPlayedClipsSlot slot;
    const std::vector<Edit> edits = {
        {"a note put in its place mid-clip",
         [](CStream* s) {
             // Tick 600060 falls between the notes at 600000 (index 5000) and 600120 (index 5001),
             // so the upper bound is 5001 and the store stays in time order.
             CEvent n = pumptest::Note(600060, 72, 80, 30);
             return s->AddEvent(s->UpperBoundTicks(CXTime(s->GetAbsoluteStart().PeekConverter(), 600060LL << 16)), &n,
                                0) == S_OK;
         },
         1},
        {"a note removed",
         [](CStream* s) {
             // Takes out the note at 600000; the one added by the step before stands behind it at
             // 5001 and moves down to 5000.
             s->RemoveEvents(5000, 1);
             return true;
         },
         1},
        {"a note written over in place",
         [&](CStream* s) {
             // The new note keeps the tick of the one it replaces, so neither the order nor the
             // count changes and only the contents can show that the chunk was read again.
             CEvent n = pumptest::Note(tickAt(s, 3000), 61, 7, 60);
             return s->ReplaceEventAt(3000, &n) == 1;
         },
         1},
        {"a note inserted where two chunks meet",
         [&](CStream* s) {
             // The boundary comes from the table published after the previous step. The note goes
             // 60 ticks after the last event of the first chunk, where either neighbouring chunk
             // could take it in.
             const LONG meet = slot.Get()->Find(s)->chunks.at(1).storeFirst;
             CEvent n = pumptest::Note(tickAt(s, meet - 1) + 60, 50, 70, 30);
             return s->AddEvent(meet, &n, 2) == S_OK;
         },
         1},
        {"1,500 notes removed across several chunks",
         [](CStream* s) {
             s->RemoveEvents(6000, 1500);
             return true;
         },
         3},
        {"twenty notes removed between two refreshes",
         [](CStream* s) {
             // Each index counts in a clip already shortened by the earlier removals: k = 1
             // removes index 150, which was 151 before this step, and k = 19 removes 1950, which
             // was 1969. A single refresh has to catch up with all twenty.
             for (LONG k = 0; k < 20; ++k) s->RemoveEvents(100 * k + 50, 1);
             return true;
         },
         SIZE_MAX},
        {"every event moved later", [](CStream* s) {
             s->OffsetEventTimes(480LL << 16);
             return true;
         },
         SIZE_MAX},
        {"a note appended out of order and left so",
         [](CStream* s) { return s->AppendEvent(pumptest::Note(90, 81, 60, 10)) != FALSE; },
         SIZE_MAX},
        {"notes appended out of order, then put in order",
         [](CStream* s) {
             // These ticks do not ascend among themselves, and the note at 90 from the step before
             // still stands out of order in the store when they are added.
             for (LONG t : {30, 900030, 450030})
                 if (!s->AppendEvent(pumptest::Note(t, 80, 60, 10))) return false;
             s->CommitEdit();
             return true;
         },
         SIZE_MAX},
        {"the contents exchanged with a copy the note tools edited",
         [&](CStream* s) {
             // The copy is edited, not the clip, and the exchange then brings the result in. With
             // at most two new chunks allowed, the chunks the copy's edits left alone must be
             // recognised as those already published.
             CStream* copy = s->Duplicate(scratchTrack, 2, 1, nullptr, 0);
             if (!copy) return false;
             copy->RemoveEvents(10, 3);
             CEvent n = pumptest::Note(tickAt(copy, 4000) + 1, 66, 50, 20);
             if (copy->AddEvent(4001, &n, 2) != S_OK) return false;
             s->ExchangeContents(copy);
             return true;
         },
         2},
        {"the contents exchanged with a copy made before an edit of the clip",
         [&](CStream* s) {
             CStream* copy = s->Duplicate(scratchTrack, 2, 1, nullptr, 0);
             if (!copy) return false;
             // The clip is edited and published after the copy was made: the copy's events are no
             // longer the clip's, and bring back the note the clip lost.
             s->RemoveEvents(20, 1);
             // Publishes the clip without its event 20 while the copy still has it, so matching
             // the copy's events against the latest table by index alone would go wrong.
             if (!slot.Refresh(seq)) return false;
             copy->RemoveEvents(5000, 1);
             s->ExchangeContents(copy);
             return true;
         },
         SIZE_MAX},
        {"the window cut short of the content",
         [](CStream* s) {
             // The content runs to about twice this length. The checks below still expect every
             // stored event in the table, with contentPastWindow telling that some lie beyond the
             // window.
             s->SetLength(CXTime(s->GetAbsoluteStart().PeekConverter(), 600000LL << 16), 0);
             return s->IsContentPastWindow() != FALSE;
         },
         SIZE_MAX},
        {"the clip started later",
         [](CStream* s) { return SUCCEEDED(s->SetStart(CXTime(s->GetAbsoluteStart().PeekConverter(), 1920LL << 16))); },
         SIZE_MAX},
    };

    ASSERT_TRUE(slot.Refresh(seq, TRUE));
    // Kept for the whole run: finding this same address after each step is what shows that the
    // clip was shared.
    const PumpPlayedClip* otherPlayed = slot.Get()->Find(other);
    ASSERT_NE(otherPlayed, nullptr);
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.what);
        // Chunks are identified by address, and the set must be taken before the edit, since the
        // refresh replaces the table.
        std::set<const PumpPlayedChunk*> before;
        for (const PumpPlayedChunkRef& r : slot.Get()->Find(c)->chunks) before.insert(r.chunk.get());
        ASSERT_TRUE(edit.apply(c));
        ASSERT_TRUE(slot.Refresh(seq));
        const PumpPlayedClip* played = slot.Get()->Find(c);
        ASSERT_NE(played, nullptr);
        std::unique_ptr<PumpPlayedClips> fresh = BuildPumpPlayedClips(seq);
        ASSERT_NE(fresh, nullptr);
        const PumpPlayedClip* expected = fresh->Find(c);
        ASSERT_NE(expected, nullptr);
        const std::vector<std::string> events = Flatten(played);
        EXPECT_EQ(events, Flatten(expected));
        // Comparing with the fresh build alone would miss an event that both builds drop, so the
        // count is also held against the clip.
        EXPECT_EQ(events.size(), static_cast<size_t>(c->GetEventCount()));
        EXPECT_EQ(played->contentPastWindow, c->IsContentPastWindow() != FALSE);
        std::vector<long> ticks;
        for (const std::string& e : events) ticks.push_back(std::stol(e));
        EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end())) << "the walk's search needs time order";
        size_t reread = 0;
        for (const PumpPlayedChunkRef& r : played->chunks) reread += before.count(r.chunk.get()) ? 0 : 1;
        EXPECT_LE(reread, edit.mostChunksReread);
        // The search finds the first event at or after the tick wherever the chunks were cut.
        for (LONG probe : {0, 59, 60, 61, 122880, 600060, 600061, 900000, 1199999, 2000000}) {
            // A plain scan gives the expected place. Probe 2000000 lies behind every event, so the
            // scan ends at the size and both sides are 0.
            size_t at = 0;
            while (at < events.size() && std::stol(events[at]) < probe) ++at;
            EXPECT_EQ(EventsFrom(*played, played->LowerBound(probe)), events.size() - at) << probe;
        }
        EXPECT_EQ(slot.Get()->Find(other), otherPlayed) << "a clip no edit touched is shared, not read again";
    }
    CSeq::Close(scratch);
}

// A tempo change moves what is timed in seconds and nothing timed in ticks: the idle's refresh
// after one (with no other edit) publishes the clip timed in seconds read again at its new ticks,
// as a fresh build gives it, and shares the clip timed in ticks whole.
TEST_F(PlayedClipsTest, ATempoChangeRereadsWhatIsTimedInSecondsAndSharesTheRest) {
    CStream* ticks = NewClip(0, 1);
    CStream* seconds = NewClip(1, 1);
    ASSERT_NE(ticks, nullptr);
    ASSERT_NE(seconds, nullptr);
    ITimeConvert* conv = seconds->GetAbsoluteStart().PeekConverter();
    for (LONG i = 0; i < 1000; ++i) {
        ASSERT_TRUE(ticks->AppendEvent(pumptest::Note(i * 120, 60, 100, 60)));
        // Tick 0 is only a placeholder; SetTime gives the note its position in seconds, from 0 to
        // 49.95. The clip must reach past the new tempo at tick 9600, or none of its notes would
        // move.
        CEvent n = pumptest::Note(0, 62, 100, 60);
        CXTime at;
        n.SetTime(at.InitSeconds(conv, 0.05 * i));
        ASSERT_TRUE(seconds->AppendEvent(n));
    }
    CPlayedClipsSlot slot;
    ASSERT_TRUE(slot.Refresh(seq, TRUE));
    const PumpPlayedClip* ticksBefore = slot.Get()->Find(ticks);
    ASSERT_NE(ticksBefore, nullptr);
    // Kept as text because the refresh is expected to replace this clip, while the clip timed in
    // ticks is kept by address because it must survive.
    const std::vector<std::string> secondsBefore = Flatten(slot.Get()->Find(seconds));
    // Shows that a refresh without a change reports false, so the true after the tempo change can
    // only come from that change.
    EXPECT_FALSE(slot.Refresh(seq)) << "nothing changed";

    TempoEntry entry{};
    MakeTempoEntry(&entry, 9600, 6000);  // half the speed from the tenth beat
    LONG index = -1;
    ASSERT_TRUE(seq->GetTempoMap()->SetTempoEntry(seq, entry, &index));
    ASSERT_TRUE(slot.Refresh(seq)) << "a tempo change alone republishes";
    std::unique_ptr<PumpPlayedClips> fresh = BuildPumpPlayedClips(seq);
    ASSERT_NE(fresh, nullptr);
    const std::vector<std::string> secondsAfter = Flatten(slot.Get()->Find(seconds));
    EXPECT_EQ(secondsAfter, Flatten(fresh->Find(seconds)));
    EXPECT_NE(secondsAfter, secondsBefore) << "the events timed in seconds kept their old ticks";
    EXPECT_EQ(slot.Get()->Find(ticks), ticksBefore) << "a clip timed in ticks is shared, not read again";
    EXPECT_EQ(Flatten(ticksBefore), Flatten(fresh->Find(ticks)));
}

// Each played event lies where the clip puts its event, whatever the clip's origin and the event
// are timed in (ticks, between ticks, seconds), with a tempo change among them.
TEST_F(PlayedClipsTest, EachPlayedEventLiesWhereTheClipPutsIt) {
    TempoEntry entry{};
    MakeTempoEntry(&entry, 1920, 9000);
    ASSERT_TRUE(seq->GetTempoMap()->SetTempoEntry(seq, entry, nullptr));
    struct Case {
        const char* what;
        // Chooses which of the two origin fields counts. The second case has its origin at tick
        // 1234.5, which a calculation in whole ticks would lose.
        bool secondsOrigin;
        LONGLONG originFixed;
        double originSeconds;
    };
    const Case cases[] = {
        {"origin at 0", false, 0, 0},
        {"origin between two ticks", false, 1234LL * 65536 + 32768, 0},
        {"origin in seconds", true, 0, 1.37},
    };
    std::vector<CStream*> clips;
    for (const Case& k : cases) {
        CStream* c = NewClip(static_cast<LONG>(clips.size()), 1);
        ASSERT_NE(c, nullptr) << k.what;
        ITimeConvert* conv = c->GetAbsoluteStart().PeekConverter();
        CXTime origin(conv, k.originFixed);
        if (k.secondsOrigin) origin.InitSeconds(conv, k.originSeconds);
        for (LONG i = 0; i < 600; ++i) {
            CEvent n = pumptest::Note(i * 7, 60 + i % 5, 100, 30);
            CXTime at;
            // Every third note is timed in seconds, such as i = 2 at 0.02 s, and the others in
            // ticks up to 598 * 7 = 4186, so the clip mixes both kinds on either side of the tempo
            // change at 1920.
            if (i % 3 == 2) n.SetTime(at.InitSeconds(conv, 0.01 * i));
            ASSERT_TRUE(c->AppendEvent(n)) << k.what;
        }
        // After the events: an append may move the origin to the content.
        ASSERT_EQ(c->SetAbsOrigin(origin), S_OK) << k.what;
        clips.push_back(c);
    }
    CPlayedClipsSlot slot;
    ASSERT_TRUE(slot.Refresh(seq, TRUE));
    for (size_t k = 0; k < clips.size(); ++k) {
        std::vector<LONGLONG> played, stored;
        const PumpPlayedClip* p = slot.Get()->Find(clips[k]);
        ASSERT_NE(p, nullptr) << cases[k].what;
        // Collects the fixed positions and not the ticks, so that an error of a fraction of a tick
        // fails the test.
        for (PumpPlayedClip::Cursor at; const PumpPlayedEvent* e = p->At(at); p->Next(&at)) played.push_back(e->fixed);
        for (LONG i = 0; i < clips[k]->GetEventCount(); ++i) {
            LONGLONG fixed = 0;
            clips[k]->GetEventAt(i, &fixed);
            stored.push_back(fixed);
        }
        // The played events come in time order, the stored ones in the order they were appended,
        // which need not ascend with two kinds of timing mixed. Sorting both compares the
        // positions alone.
        std::sort(played.begin(), played.end());
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(played, stored) << cases[k].what;
    }
}

}  // namespace
