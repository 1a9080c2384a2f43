// The rows of the event list over a project opened from a MIDI file: merged in time order with
// the lower track first at equal times, the same order backwards, kinds hidden and shown again,
// clip windows honoured or ignored, and rows found again by event and by time.
#include "app/views/eventlist/EventListFilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "tests/support/RequireTool.h"
#include "tests/app/MidiDocFixture.h"
#include "tests/app/TracksWithClips.h"

namespace event_list_filter_test {

using talvotest::HaveMidicsv;

constexpr const char* kSongCsv =
    "0, 0, Header, 1, 3, 960\n"
    "1, 0, Start_track\n"
    "1, 0, Tempo, 500000\n"
    "1, 3840, End_track\n"
    "2, 0, Start_track\n"
    "2, 0, Note_on_c, 0, 60, 100\n"
    "2, 100, Note_off_c, 0, 60, 0\n"
    "2, 960, Note_on_c, 0, 62, 90\n"
    "2, 961, Pitch_bend_c, 0, 0\n"
    "2, 1000, Note_off_c, 0, 62, 0\n"
    "2, 1920, Control_c, 0, 7, 80\n"
    "2, 2880, Note_on_c, 0, 64, 80\n"
    "2, 2900, Note_off_c, 0, 64, 0\n"
    "2, 3840, End_track\n"
    "3, 0, Start_track\n"
    "3, 960, Note_on_c, 1, 70, 50\n"
    "3, 1100, Note_off_c, 1, 70, 0\n"
    "3, 3840, End_track\n"
    "0, 0, End_of_file\n";

class EventListFilterTest : public talvotest::ClipboardDocFixture {
protected:
    EventListFilterTest() : ClipboardDocFixture(kSongCsv) {}
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ClipboardDocFixture::SetUp());
        TALVO_REQUIRE_TOOL(HaveMidicsv(), "midicsv is needed to make the song");
        tracks = talvotest::TracksWithClips(doc->GetSeq());
        for (const auto& entry : tracks) clips.push_back(entry.second->GetClipAt(0));
        ASSERT_EQ(clips.size(), 2u);
    }
    // "key@tick" of a note, "W@tick" a wheel, "C@tick" a controller; "-" for none.
    static std::string Name(CStream* s, LONG i) {
        LONG t = 0;
        const CEvent* e = GetStreamEventWithTick(s, i, &t);
        const BYTE k = e->GetKind();
        const std::string what = k == EventKind::NOTE ? std::to_string(e->GetKey()) : k == EventKind::WHEEL ? "W" : "C";
        return what + "@" + std::to_string(t);
    }
    std::vector<std::string> Forward(CEventListFilter& f) {
        std::vector<std::string> rows;
        f.SeekRow(0);
        CStream* s = nullptr;
        LONG i = 0;
        while (f.GetCurrent(&s, &i)) {
            rows.push_back(Name(s, i));
            f.Next();
        }
        return rows;
    }
    std::vector<std::string> Backward(CEventListFilter& f) {
        std::vector<std::string> rows;
        f.SeekTime(INT32_MAX);
        CStream* s = nullptr;
        LONG i = 0;
        while (f.Prev() && f.GetCurrent(&s, &i)) rows.insert(rows.begin(), Name(s, i));
        return rows;
    }
    // The clip's window set to [from, to) in absolute ticks.
    static void SetWindow(CStream* s, LONGLONG from, LONGLONG to) {
        ITimeConvert* conv = s->GetAbsStart().PeekConverter();
        const LONGLONG origin = s->GetAbsOrigin().GetRoundedTicks();
        ASSERT_TRUE(SUCCEEDED(s->SetStart(CXTime(conv, (from - origin) * xtime::kFixedPerTick))));
        ASSERT_TRUE(SUCCEEDED(s->SetLength(CXTime(conv, (to - from) * xtime::kFixedPerTick), 0)));
        ASSERT_EQ(s->GetAbsStart().GetRoundedTicks(), from);
        ASSERT_EQ(s->GetAbsEnd().GetRoundedTicks(), to);
    }

    CEventListFilter::TrackMap tracks;
    std::vector<CStream*> clips;  // the first clip of each track holding one, in track order
};

TEST_F(EventListFilterTest, RowsByKindAndWindow) {
    struct Case {
        const char* name;
        std::vector<BYTE> hidden;
        std::vector<LONGLONG> window0, window1;  // [from, to) of each track's clip, empty: whole
        BOOL outside;
        std::vector<std::string> rows;
    };
    const std::vector<std::string> all = {"60@0", "62@960", "70@960", "W@961", "C@1920", "64@2880"};
    const Case cases[] = {
        {"everything, the lower track first at equal times", {}, {}, {}, FALSE, all},
        {"notes hidden", {EventKind::NOTE}, {}, {}, FALSE, {"W@961", "C@1920"}},
        {"wheel and controller hidden", {EventKind::WHEEL, EventKind::CONTROL}, {}, {}, FALSE,
         {"60@0", "62@960", "70@960", "64@2880"}},
        {"a shortened window", {}, {900, 2000}, {}, FALSE, {"62@960", "70@960", "W@961", "C@1920"}},
        {"a shortened window, outside shown", {}, {900, 2000}, {}, TRUE, all},
        {"a window with no event in it", {}, {}, {0, 500}, FALSE, {"60@0", "62@960", "W@961", "C@1920", "64@2880"}},
        {"a window with no event in it, outside shown", {}, {}, {0, 500}, TRUE, all},
        {"every kind hidden", {EventKind::NOTE, EventKind::WHEEL, EventKind::CONTROL}, {}, {}, TRUE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LONGLONG whole[2][2] = {{clips[0]->GetAbsStart().GetRoundedTicks(), clips[0]->GetAbsEnd().GetRoundedTicks()},
                                      {clips[1]->GetAbsStart().GetRoundedTicks(), clips[1]->GetAbsEnd().GetRoundedTicks()}};
        if (!c.window0.empty()) SetWindow(clips[0], c.window0[0], c.window0[1]);
        if (!c.window1.empty()) SetWindow(clips[1], c.window1[0], c.window1[1]);
        CEventListFilter f(&tracks);
        for (BYTE k : c.hidden) f.ShowKind(k, FALSE);
        f.m_includeOutsideWindow = c.outside;
        EXPECT_EQ(f.RebuildAndSeek(INT32_MIN), 0);
        EXPECT_EQ(f.m_rowCount, static_cast<LONG>(c.rows.size()));
        EXPECT_EQ(Forward(f), c.rows);
        EXPECT_EQ(Backward(f), c.rows);
        // Every row is found again from its event, and read again by a jump from anywhere.
        for (LONG r = 0; r < f.m_rowCount; ++r) {
            CStream* s = nullptr;
            LONG i = 0;
            ASSERT_TRUE(f.GetAt(r, &s, &i));
            EXPECT_EQ(f.FindRow(s, i), r);
            f.SeekRow(f.m_rowCount);
            ASSERT_TRUE(f.GetAt(r, &s, &i));
            EXPECT_EQ(Name(s, i), c.rows[static_cast<size_t>(r)]);
        }
        CStream* s = nullptr;
        LONG i = 0;
        EXPECT_EQ(f.SeekRow(f.m_rowCount), f.m_rowCount);
        EXPECT_FALSE(f.GetCurrent(&s, &i));
        EXPECT_FALSE(f.GetAt(f.m_rowCount, &s, &i));
        CEvent untouched(EventKind::TEXT);
        EXPECT_EQ(f.CopyEventAt(untouched, f.m_rowCount).GetKind(), EventKind::TEXT);
        EXPECT_EQ(f.GetEventAt(f.m_rowCount), nullptr);
        SetWindow(clips[0], whole[0][0], whole[0][1]);
        SetWindow(clips[1], whole[1][0], whole[1][1]);
    }
}

TEST_F(EventListFilterTest, SeeksByTimeAndFindsTheRowAfterATime) {
    CEventListFilter f(&tracks);
    f.RebuildAndSeek(0);
    // Rows: 60@0, 62@960, 70@960, W@961, C@1920, 64@2880.
    const struct {
        LONG ticks, seek, after;
    } cases[] = {{INT32_MIN, 0, 0}, {0, 0, 1}, {1, 1, 1}, {960, 1, 3}, {961, 3, 4}, {2880, 5, 6}, {2881, 6, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(f.SeekTime(c.ticks), c.seek);
        EXPECT_EQ(f.RowAfterTime(c.ticks), c.after);
    }
    LONG ticks = -1;
    ASSERT_NE(f.GetEventAtTicks(3, &ticks), nullptr);
    EXPECT_EQ(ticks, 961);
    CEvent copy;
    EXPECT_EQ(f.CopyEventAt(copy, 2).GetKey(), 70);
    EXPECT_EQ(copy.GetChannel(), 1);
}

TEST_F(EventListFilterTest, HidingNotesAndShowingThemAgainGivesTheSameRows) {
    CEventListFilter f(&tracks);
    f.RebuildAndSeek(0);
    const std::vector<std::string> before = Forward(f);
    f.ToggleKind(EventKind::NOTE);
    EXPECT_FALSE(f.IsKindShown(EventKind::NOTE));
    f.RebuildAndSeek(0);
    EXPECT_EQ(f.m_rowCount, 2);
    f.ToggleKind(EventKind::NOTE);
    f.ShowKind(EventKind::NOTE, TRUE);  // showing a shown kind changes nothing
    EXPECT_TRUE(f.IsKindShown(EventKind::NOTE));
    f.RebuildAndSeek(0);
    EXPECT_EQ(Forward(f), before);
}

// A long clip, seeks by time counted from the rebuild's marks (one every kMark events): the rows before
// each time are those midway counted by hand, with a kind hidden and the window cut, and after a
// kind is shown again without a rebuild (the marks no longer hold, so the seek counts step by step).
TEST_F(EventListFilterTest, SeeksInALongClipCountTheRowsBeforeTheTime) {
    // 3000 events after the song's own, 10 ticks apart from tick 4000: notes, controllers and
    // wheels in turn.
    for (int i = 0; i < 3000; ++i) {
        CEvent e = i % 3 == 0 ? CEvent(EventKind::NOTE, 40 + i % 50, 90)
                   : i % 3 == 1 ? CEvent(EventKind::CONTROL, 7, i % 128)
                                : CEvent(EventKind::WHEEL, i % 128, 64);
        e.SetTicks(4000 + 10 * i);
        if (e.GetKind() == EventKind::NOTE) e.SetDuration(5);
        ASSERT_TRUE(clips[0]->AppendEvent(e));
    }
    ASSERT_NO_FATAL_FAILURE(SetWindow(clips[0], 0, 4000 + 10 * 2500));  // the last 500 cut off
    // The song's rows before tick 4000: 60@0, 62@960, 70@960, W@961, C@1920, 64@2880 (the wheel
    // and the controller of the second track's clip are its own: none).
    auto expected = [](LONG ticks, bool controllers) {
        LONG n = 0;
        const LONG song[] = {0, 960, 960, 961, 1920, 2880};
        const bool songController[] = {false, false, false, false, true, false};
        for (int k = 0; k < 6; ++k) n += song[k] < ticks && (controllers || !songController[k]);
        for (int i = 0; i < 2500; ++i) n += 4000 + 10 * i < ticks && (controllers || i % 3 != 1);
        return n;
    };
    CEventListFilter f(&tracks);
    for (const bool controllers : {false, true}) {
        SCOPED_TRACE(controllers ? "controllers shown" : "controllers hidden");
        if (!controllers) {
            f.ShowKind(EventKind::CONTROL, FALSE);
            f.RebuildAndSeek(0);
        } else {
            f.ShowKind(EventKind::CONTROL, TRUE);  // no rebuild: the marks were counted without them
        }
        for (const LONG ticks : {LONG(0), LONG(3000), LONG(4000), LONG(4001), LONG(6565), LONG(4000 + 10 * 256),
                                 LONG(4000 + 10 * 1999), LONG(4000 + 10 * 2499 + 1), LONG(100000)}) {
            SCOPED_TRACE(ticks);
            // Past the last row a seek answers the row count, which only a rebuild brings up to date.
            if (controllers && ticks > 4000 + 10 * 2499) continue;
            EXPECT_EQ(f.SeekTime(ticks), expected(ticks, controllers));
            CStream* s = nullptr;
            LONG i = 0;
            if (f.GetCurrent(&s, &i)) {
                LONG at = 0;
                const CEvent* e = GetStreamEventWithTick(s, i, &at);
                EXPECT_GE(at, ticks) << "the current row is the first at or after the time";
                EXPECT_TRUE(controllers || e->GetKind() != EventKind::CONTROL);
            }
        }
    }
    f.RebuildAndSeek(0);
    EXPECT_EQ(f.m_rowCount, expected(100000, true));
    EXPECT_EQ(f.SeekTime(4000 + 10 * 2200), expected(4000 + 10 * 2200, true));
    EXPECT_EQ(f.SeekTime(100000), f.m_rowCount) << "every row lies before";
}

// Far jumps by row land on the row the merge reaches step by step, across runs of equal times in
// one clip and over both (the lower track first), with a kind hidden and a window cut; the rows
// before and after a jump are still the merge's, both ways.
TEST_F(EventListFilterTest, AFarSeekByRowLandsWhereTheStepsDo) {
    // Pairs of events at one time in the first clip, triples in the second, on shared times.
    for (int i = 0; i < 3000; ++i) {
        CEvent a = i % 5 == 0 ? CEvent(EventKind::CONTROL, 7, i % 128) : CEvent(EventKind::WHEEL, i % 128, 64);
        a.SetTicks(4000 + 10 * (i / 2));
        ASSERT_TRUE(clips[0]->AppendEvent(a));
        CEvent b(EventKind::WHEEL, i % 128, 32);
        b.SetTicks(4000 + 10 * (i / 3));
        ASSERT_TRUE(clips[1]->AppendEvent(b));
    }
    ASSERT_NO_FATAL_FAILURE(SetWindow(clips[0], 0, 4000 + 10 * 1200));  // the last 600 cut off
    ASSERT_NO_FATAL_FAILURE(SetWindow(clips[1], 0, 4000 + 10 * 1000));   // all of them
    const struct {
        const char* what;
        bool hideControllers;
    } cases[] = {{"every kind", false}, {"controllers hidden", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CEventListFilter f(&tracks);
        f.ShowKind(EventKind::CONTROL, !c.hideControllers);
        f.RebuildAndSeek(0);
        // The merge's rows, one step at a time.
        std::vector<std::pair<CStream*, LONG>> rows;
        CStream* s = nullptr;
        LONG i = 0;
        for (f.SeekRow(0); f.GetCurrent(&s, &i); f.Next()) rows.emplace_back(s, i);
        const LONG n = LONG(rows.size());
        ASSERT_EQ(n, f.m_rowCount);
        ASSERT_GT(n, 3 * CEventListFilter::kFarRows);
        for (LONG r = 1; r < n; r += r < 20 || r > n - 20 ? 1 : 37) {
            SCOPED_TRACE(r);
            for (const LONG from : {LONG(0), n - 1}) {
                f.SeekRow(from);
                ASSERT_EQ(f.SeekRow(r), r);
                ASSERT_TRUE(f.GetCurrent(&s, &i));
                EXPECT_TRUE(s == rows[size_t(r)].first && i == rows[size_t(r)].second) << "from row " << from;
            }
            ASSERT_TRUE(f.Prev());
            ASSERT_TRUE(f.GetCurrent(&s, &i));
            EXPECT_TRUE(s == rows[size_t(r - 1)].first && i == rows[size_t(r - 1)].second) << "the row before";
            ASSERT_TRUE(f.Next());
            if (r + 1 < n) {
                ASSERT_TRUE(f.Next());
                ASSERT_TRUE(f.GetCurrent(&s, &i));
                EXPECT_TRUE(s == rows[size_t(r + 1)].first && i == rows[size_t(r + 1)].second) << "the row after";
            }
        }
    }
}

TEST_F(EventListFilterTest, AnEmptyTrackMapHasNoRows) {
    CEventListFilter::TrackMap none;
    CEventListFilter f(&none);
    EXPECT_EQ(f.RebuildAndSeek(0), 0);
    EXPECT_EQ(f.m_rowCount, 0);
    EXPECT_FALSE(f.Next());
    EXPECT_FALSE(f.Prev());
    CStream* s = nullptr;
    LONG i = 0;
    EXPECT_FALSE(f.GetAt(0, &s, &i));
}

TEST(EventListKeys, KeySignatureShiftAndChannel) {
    const struct {
        int key, semitones, shifted;
    } cases[] = {{0, -2, 2}, {0, 2, -2}, {3, 12, 3}, {-4, -24, -4}, {0, 0, 0}, {5, 1, -2}, {-6, 7, 5}};
    for (const auto& c : cases) EXPECT_EQ(ShiftKeySignature(c.key, c.semitones), c.shifted) << c.key << " " << c.semitones;
    CEvent note(EventKind::NOTE | 5, 60, 100);
    EXPECT_EQ(ChannelOrEventChannel(note, -1), 5);
    EXPECT_EQ(ChannelOrEventChannel(note, 2), 2);
}

}  // namespace event_list_filter_test
