/*
 * Checks tempo arithmetic, SMPTE numbering, map edits and the saved chunk of a CTempoMap against
 * figures worked by hand or by a slower second method. The map belongs to a CTimeServer that the
 * fixture creates and releases around a test, so a map pointer is good until that Release and no
 * longer. Edits are made with a null project, and ExpectTimesConsistent then walks the entries to
 * prove that stored start times still follow from ticks and tempos. The persistence tests save to
 * a memory stream, patch bytes at offsets computed from the entry count, and load them into a
 * second server's map.
 */
#include "model/TempoMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/persist/PersistArchive.h"
#include "model/TimeServer.h"
#include "platform/com/Stream.h"
#include "platform/mfc/String.h"

namespace {

// Tempo is in hundredths of a BPM: Entry(1440, 9000) is 90.00 BPM from tick 1440, one and a half
// quarters in at 960 ticks a quarter. The start time is not given here; the map works it out when
// the entry is set.
TempoEntry Entry(LONG tick, LONG tempo) {
    TempoEntry e;
    MakeTempoEntry(&e, tick, tempo);
    return e;
}

// The map is borrowed from the server and goes away with it, so the tests do not destroy it. A map
// made by Clone is different and needs DestroyTempoMap.
class TempoMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = CreateTimeServer();
        ASSERT_NE(server, nullptr);
        map = server->GetTempoMap();
    }
    void TearDown() override { server->Release(); }

    // 120.00 BPM, 90.00 from beat 2.5 of bar 1, 150.00 from beat 2.5 of bar 2.
    void MidBarMap() {
        // The entry at tick 0 replaces the default 100.00 BPM one instead of adding to it, so the
        // map ends with three entries. A failed ASSERT in a helper leaves the helper, not the test
        // that called it.
        ASSERT_TRUE(map->SetTempoEntry(nullptr, Entry(0, 12000), nullptr));
        ASSERT_TRUE(map->SetTempoEntry(nullptr, Entry(1440, 9000), nullptr));
        ASSERT_TRUE(map->SetTempoEntry(nullptr, Entry(5280, 15000), nullptr));
    }

    // Start times recomputed from nothing but tempos and ticks.
    void ExpectTimesConsistent(const CTempoMap* m) {
        // A map without entries would make the GetEntry(0) below meaningless, hence ASSERT here
        // and not EXPECT.
        ASSERT_GE(m->GetCount(), 1);
        EXPECT_EQ(m->GetEntry(0).tick, 0);
        // Counts in 1/960 us, the unit of time960: microseconds a quarter times ticks, with no
        // division and so no rounding to pile up. It needs 64 bits, since entry 2 of MidBarMap
        // already starts at 3280001280.
        LONGLONG t = 0;
        for (LONG i = 0; i < m->GetCount(); ++i) {
            const TempoEntry& e = m->GetEntry(i);
            if (i > 0) {
                const TempoEntry& p = m->GetEntry(i - 1);
                ASSERT_LE(p.tick, e.tick) << i;
                // A span is timed at the tempo of the entry that opens it, so the previous entry's
                // tempo counts and not that of e.
                t += MicrosPerQuarter(p.tempo) * (e.tick - p.tick);
            }
            ASSERT_EQ(e.time960, t) << i;
            // The factor is 1e-6 / 960, which turns 720000000 into 0.75 s. The comparison is exact
            // on purpose: the map has to derive seconds from the integer time, and a running sum
            // of doubles would drift away from this.
            ASSERT_EQ(e.seconds, static_cast<double>(t) * 1.0416666666666667e-9) << i;
            ASSERT_GT(e.tempo, 0) << i;
        }
    }

    CTimeServer* server = nullptr;
    CTempoMap* map = nullptr;
};

// Tempo to microseconds rounds to nearest: 6000000000 / 9000 is 666666.67 and gives 666667. Tempo
// 0 yields 0 rather than a division by zero. The 32-bit variant has to agree, also at an uneven
// tempo such as 97.31 BPM.
TEST(TempoArithmeticTest, MicrosPerQuarterAndDropFrameNumbering) {
    EXPECT_EQ(MicrosPerQuarter(10000), 600000);
    EXPECT_EQ(MicrosPerQuarter(12000), 500000);  // 500000.5 truncated after the half is added
    EXPECT_EQ(MicrosPerQuarter(9000), 666667);
    EXPECT_EQ(MicrosPerQuarter(0), 0);
    EXPECT_EQ(MicrosPerQuarter32(12000), 500000u);
    EXPECT_EQ(MicrosPerQuarter32(9000), 666667u);
    EXPECT_EQ(MicrosPerQuarter32(9731), static_cast<DWORD>(MicrosPerQuarter(9731)));

    // Rows are read both ways, so the two functions must be inverses on real frames. A minute that
    // drops labels holds 1798 frames and one divisible by ten holds 1800. Minute 2 therefore
    // starts at frame 1800 + 1798 = 3598 with label 2 x 1800 + 2 = 3602, and minute 10 at 1800 + 9
    // x 1798 = 17982 with label 18000.
    struct {
        LONG frames, label;
    } table[] = {
        {0, 0},           {1799, 1799},     // 00:00:59;29
        {1800, 1802},     {1801, 1803},     // minute 1 starts at label 02
        {3597, 3599},     {3598, 3602},     // minute 2
        {16183, 16199},   {16184, 16202},   // minute 9
        {17981, 17999},   {17982, 18000},   // minute 10 keeps labels 00 and 01
        {17983, 18001},   {19782, 19802},   // minute 11 drops again
    };
    for (const auto& row : table) {
        EXPECT_EQ(DropFramesToLabel(row.frames), row.label) << row.frames;
        EXPECT_EQ(LabelToDropFrames(row.label), row.frames) << row.label;
    }
}

TEST(TempoArithmeticTest, ParseSmpteText) {
    // The first row shows that hours are capped at 23 and not wrapped, as 25 modulo 24 would give
    // 1. Colon, dot, space and bar all separate fields, a run of separators counts as one, and
    // fields missing at the end read as 0.
    struct {
        const char16_t* text;
        LONG h, m, s, f;
    } table[] = {
        {u"25:10:30:12", 23, 10, 30, 12},
        {u"1:2", 1, 2, 0, 0},
        {u"01.02 03|04", 1, 2, 3, 4},
        {u"::5::6", 5, 6, 0, 0},
        {u"123456:7", 0, 7, 0, 0},  // a token of six characters reads as 0
        {u"", 0, 0, 0, 0},
    };
    for (const auto& row : table) {
        std::u16string buffer(row.text);
        // Starting at -1 makes a field that the parser leaves unwritten fail, even in the rows
        // that expect 0.
        LONG h = -1, m = -1, s = -1, f = -1;
        ParseSmpteText(buffer.data(), &h, &m, &s, &f);
        EXPECT_EQ(h, row.h);
        EXPECT_EQ(m, row.m);
        EXPECT_EQ(s, row.s);
        EXPECT_EQ(f, row.f);
    }
}

TEST_F(TempoMapTest, DefaultMap) {
    EXPECT_EQ(map->GetCount(), 1);
    EXPECT_EQ(map->GetEntry(0).tempo, 10000);
    EXPECT_EQ(map->TicksToRefTime(960), 6000000);  // one quarter at 100.00 BPM
    EXPECT_EQ(map->TicksToSamples(960, 44100), 26460);
    // A sample rate of 0 stands for the server's own rate, 44100 by default: 0.6 s x 44100 =
    // 26460, the same as the line above.
    EXPECT_EQ(map->TicksToSamples(960, 0), 26460);
    EXPECT_EQ(map->GetSmpteFormat(), 3);
    EXPECT_EQ(map->GetPresetIndex(), 1);
    EXPECT_EQ(map->GetPreset(0), 32);
    EXPECT_EQ(map->GetPreset(1), 64);
    EXPECT_EQ(map->GetPreset(2), 128);
    EXPECT_DOUBLE_EQ(map->GetMinTempo(), 100.0);
}

// Figures from the entries: 120 BPM is 500000 us a quarter, 90 BPM 666667 us; entry 1 starts at
// 0.75 s, entry 2 at 0.75 + 3840 x 666667 / 960 us = 3.416668 s.
TEST_F(TempoMapTest, ConversionsThroughTempoChangesMidBar) {
    MidBarMap();
    ASSERT_EQ(map->GetCount(), 3);
    EXPECT_EQ(map->GetEntry(1).time960, 720000000);
    EXPECT_EQ(map->GetEntry(2).time960, 3280001280);
    // Reference times here pass through whole samples. Tick 2400 lies at 1.416667 s, which is
    // sample 62475; 62475 / 44100 s is 14166666.67 units of 100 ns and is cut to 14166666, not the
    // 14166670 that the seconds alone would give. The way back must still land on the same tick.
    struct {
        LONG ticks, samples;
        LONGLONG refTime;
    } table[] = {
        {0, 0, 0},
        {960, 22050, 5000000},
        {1440, 33075, 7500000},
        {2400, 62475, 14166666},
        {3840, 106575, 24166666},
        {5280, 150675, 34166666},
        {6240, 168315, 38166666},
        {10000, 237405, 53833333},
    };
    for (const auto& row : table) {
        EXPECT_EQ(map->TicksToSamples(row.ticks, 44100), row.samples) << row.ticks;
        EXPECT_EQ(map->TicksToRefTime(row.ticks), row.refTime) << row.ticks;
        LONG back = -1;
        EXPECT_EQ(map->SamplesToTicks(&back, row.samples, 44100), row.ticks) << row.ticks;
        EXPECT_EQ(back, row.ticks);
        EXPECT_EQ(map->RefTimeToTicks(&back, row.refTime), row.ticks) << row.ticks;
    }
    // An entry takes effect on its own tick: 1439 still belongs to entry 0 and 1440 to entry 1.
    // Times before the start fall to entry 0, so a search has a valid index to return for them.
    EXPECT_EQ(map->FindEntryAtTicks(1439), 0);
    EXPECT_EQ(map->FindEntryAtTicks(1440), 1);
    EXPECT_EQ(map->FindEntryAtTicks(-5), 0);
    // The two probes lie one microsecond either side of entry 2's start at 3.416668 s.
    EXPECT_EQ(map->FindEntryAtSeconds(3.416667), 1);
    EXPECT_EQ(map->FindEntryAtSeconds(3.416669), 2);
    EXPECT_EQ(map->FindEntryAtSeconds(-1.0), 0);
    EXPECT_DOUBLE_EQ(map->GetMinTempo(), 90.0);
}

TEST_F(TempoMapTest, SampleResultsSaturate) {
    // Before zero is before the first sample, not the last one.
    EXPECT_EQ(map->TicksToSamples(-960, 44100), 0);
    // At 625 us a tick this is about 1342177 s, and at 192000 Hz far more samples than 32 bits
    // hold, so the result stops at the largest LONG instead of wrapping to a negative one.
    EXPECT_EQ(map->TicksToSamples(INT32_MAX, 192000), 0x7FFFFFFF);
    EXPECT_EQ(RefTimeToSamples(10000000, 44100, TRUE), 44100);
    // 864000000000 units of 100 ns are 24 hours. A LONG of samples at 44100 Hz runs out after
    // about 13.5 hours.
    EXPECT_EQ(RefTimeToSamples(864000000000LL, 44100, TRUE), 0x7FFFFFFF);
    EXPECT_EQ(RefTimeToSamples(863999999999LL, 192000, FALSE), 0x7FFFFFFF);  // beyond 2^31
    EXPECT_EQ(RefTimeToSamples(10000000, 48000, FALSE), 48000);
    EXPECT_EQ(SamplesToRefTime(44100, 44100), 10000000);
    // A rate of 0 gives 0 here and is not divided by.
    EXPECT_EQ(SamplesToRefTime(1, 0), 0);
}

TEST_F(TempoMapTest, SetReplaceAndDeleteKeepStartTimes) {
    MidBarMap();
    LONG index = -1;
    // Replacing at an existing tick moves every later start.
    ASSERT_TRUE(map->SetTempoEntry(nullptr, Entry(1440, 6000), &index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(map->GetCount(), 3);
    EXPECT_EQ(map->GetEntry(2).time960, 720000000 + 1000000LL * 3840);
    // Inserting in order.
    ASSERT_TRUE(map->SetTempoEntry(nullptr, Entry(3000, 20000), &index));
    EXPECT_EQ(index, 2);
    ExpectTimesConsistent(map);
    // Refused: a tempo of 0 would divide by zero, a tick below 0 would go before entry 0.
    EXPECT_FALSE(map->SetTempoEntry(nullptr, Entry(100, 0), nullptr));
    EXPECT_FALSE(map->SetTempoEntry(nullptr, Entry(-1, 12000), nullptr));
    // By now tick 3000 follows entry 1. A replacement keeps its index, so its tick has to stay
    // between its neighbours; moving it to 6000 would break the ascending order that the searches
    // need.
    EXPECT_FALSE(map->ReplaceEntryAt(1, Entry(6000, 12000), nullptr));  // past its successor
    EXPECT_FALSE(map->ReplaceEntryAt(0, Entry(10, 12000), nullptr));    // entry 0 stays at 0
    EXPECT_FALSE(map->ReplaceEntryAt(9, Entry(10, 12000), nullptr));
    EXPECT_EQ(map->GetCount(), 4);
    // A replacement without a project still recomputes what the searches rely on.
    ASSERT_TRUE(map->ReplaceEntryAt(1, Entry(1500, 9000), nullptr));
    ExpectTimesConsistent(map);
    EXPECT_FALSE(map->DeleteEntryAt(nullptr, 0));
    ASSERT_TRUE(map->DeleteEntryAt(nullptr, 1));
    EXPECT_EQ(map->GetCount(), 3);
    ExpectTimesConsistent(map);
    // A reset keeps the tempo but drops the tick: 777 becomes 0, because the first entry has to
    // cover the map from its start.
    ASSERT_TRUE(map->ResetToEntry(nullptr, Entry(777, 14000)));
    EXPECT_EQ(map->GetCount(), 1);
    EXPECT_EQ(map->GetEntry(0).tick, 0);
    EXPECT_EQ(map->GetEntry(0).tempo, 14000);
}

// Thousands of entries: the binary search agrees with a scan, and the cumulative start times stay
// right through every kind of edit.
TEST_F(TempoMapTest, LargeMapSearchAndEditsMatchAScan) {
    DWORD seed = 12345;
    auto next = [&seed]() {
        // A fixed seed and unsigned arithmetic, which wraps by definition, give the same sequence
        // on every run, so a failure can be repeated.
        seed = seed * 1103515245u + 12345u;
        return static_cast<LONG>((seed >> 8) & 0xFFFF);
    };
    // With the default entry this makes 3000 entries, 480 ticks apart, at 30.00 to 229.99 BPM.
    for (LONG i = 1; i < 3000; ++i) ASSERT_TRUE(map->SetTempoEntry(nullptr, Entry(i * 480, 3000 + next() % 20000), nullptr));
    ExpectTimesConsistent(map);
    for (int k = 0; k < 2000; ++k) {
        // Probes run from -100 to a little past the last entry at 2999 x 480 = 1439520, so both
        // open ends are searched too.
        LONG ticks = next() * 23 % (3000 * 480 + 1000) - 100;
        LONG scan = 0;
        for (LONG i = 0; i < map->GetCount(); ++i)
            if (map->GetEntry(i).tick <= ticks) scan = i;
        ASSERT_EQ(map->FindEntryAtTicks(ticks), scan) << ticks;
        // The hint is a random valid index, often far from the answer. A wrong hint may cost time
        // but must not change the result.
        ASSERT_EQ(map->FindEntryAtTicksNear(ticks, next() % 3000), scan) << ticks;
        LONG samples = map->TicksToSamples(ticks < 0 ? 0 : ticks, 48000);
        LONG back = 0;
        map->SamplesToTicks(&back, samples, 48000);
        // At the fastest tempo, 229.99 BPM, a tick lasts about 272 us or 13 samples at 48000 Hz.
        // Rounding to a whole sample can then shift the tick by one at most.
        ASSERT_NEAR(back, ticks < 0 ? 0 : ticks, 1) << ticks;
    }
    ASSERT_TRUE(map->SetTempoEntry(nullptr, Entry(1000, 7000), nullptr));
    ExpectTimesConsistent(map);
    ASSERT_TRUE(map->DeleteEntryAt(nullptr, 10));
    ExpectTimesConsistent(map);
    // Keeps the tick and changes the tempo alone, so the start times after entry 20 must move
    // although no tick does.
    ASSERT_TRUE(map->ReplaceEntryAt(20, Entry(map->GetEntry(20).tick, 25000), nullptr));
    ExpectTimesConsistent(map);
    LONG copied = 0;
    ASSERT_TRUE(map->CutRange(nullptr, nullptr, 48000, 96000, TRUE, &copied));
    ExpectTimesConsistent(map);
    ASSERT_TRUE(map->ShiftFrom(nullptr, 10000, 3, 960));
    ExpectTimesConsistent(map);
    CTimeServer* other = CreateTimeServer();
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(map->CopyRange(nullptr, other->GetTempoMap(), 0, 20000, &copied));
    ASSERT_TRUE(map->PasteRange(nullptr, other->GetTempoMap(), 30000, 2, 20000, TRUE));
    ExpectTimesConsistent(map);
    other->Release();
}

// A range replaced in one pass gives what deleting the range and setting the series entry by entry
// gives (ticks, tempos, start times, the file's microseconds), and publishes once.
TEST_F(TempoMapTest, ReplaceRangeInOnePassMatchesEntryByEntry) {
    // Both maps start from the same before list. byEntry takes the slow way, through calls tested
    // above, and serves as the reference for ReplaceRange. The range includes both ends: with thru
    // 1920 an entry at 1920 goes and one at 1921 stays.
    struct Case {
        const char* name;
        std::vector<std::pair<LONG, LONG>> before;  // after the default entry at tick 0
        LONG from, thru;
        std::vector<std::pair<LONG, LONG>> series;
    };
    // A series need not be sorted or lie inside the range. In the equal ticks case 2400, 2100,
    // 2400 ends as 2100 at 90.00 and 2400 at 160.00 BPM. In the case after it, the entry at 1920
    // is replaced and 100 and 7000 are inserted, which leaves five entries.
    const std::vector<Case> cases = {
        {"the middle of a map", {{960, 9000}, {1920, 11000}, {2880, 13000}, {3840, 15000}}, 1000, 2880, {{1200, 8000}, {2000, 9500}}},
        {"the range's ends are inside it", {{960, 9000}, {1920, 11000}}, 960, 1920, {}},
        {"a tick past the range stays", {{960, 9000}, {1921, 11000}}, 960, 1920, {{1000, 7000}}},
        {"entry 0 is replaced, never deleted", {{960, 9000}}, 0, 5000, {{0, 6000}, {480, 7000}}},
        {"equal ticks: the last set wins", {{960, 9000}}, 2000, 3000, {{2400, 8000}, {2100, 9000}, {2400, 16000}}},
        {"series outside the range replace and insert", {{960, 9000}, {1920, 11000}}, 5000, 6000, {{1920, 4000}, {100, 5000}, {7000, 6000}}},
        {"a stroke over the whole song", {{1, 9000}, {2, 11000}, {3, 13000}}, 0, 0x7FFFFFFF, {{0, 10000}, {5, 20000}, {9, 800}}},
        {"nothing in the range", {}, 100, 200, {{150, 12345}}},
    };
    CTimeServer* other = CreateTimeServer();
    ASSERT_NE(other, nullptr);
    CTempoMap* byEntry = other->GetTempoMap();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(map->ResetToEntry(nullptr, Entry(0, 12000)));
        ASSERT_TRUE(byEntry->ResetToEntry(nullptr, Entry(0, 12000)));
        for (const auto& [tick, tempo] : c.before) {
            TempoEntry e = Entry(tick, tempo);
            // The starting entries carry a fileMicros value, so the comparison at the end shows
            // whether both ways treat it alike when an entry is kept or replaced.
            e.fileMicros = MicrosPerQuarter(tempo);
            ASSERT_TRUE(map->SetTempoEntry(nullptr, e, nullptr));
            ASSERT_TRUE(byEntry->SetTempoEntry(nullptr, e, nullptr));
        }
        std::vector<TempoEntry> series;
        for (const auto& [tick, tempo] : c.series) series.push_back(Entry(tick, tempo));
        // Going down from the end keeps the indices still to be visited valid after a delete.
        // Stopping at 1 spares entry 0, which DeleteEntryAt refuses.
        for (LONG i = byEntry->GetCount() - 1; i >= 1; --i) {
            const LONG tick = byEntry->GetEntry(i).tick;
            if (tick >= c.from && LONGLONG(tick) <= LONGLONG(c.thru)) {
                ASSERT_TRUE(byEntry->DeleteEntryAt(nullptr, i));
            }
        }
        for (const TempoEntry& e : series) ASSERT_TRUE(byEntry->SetTempoEntry(nullptr, e, nullptr));

        // Editions count every map's publishes: the other map's fresh one is the count now.
        byEntry->Recompute(nullptr, 0);
        const uint64_t edition = byEntry->GetEdition();
        // An empty series passes a length of 0, and data() of an empty vector may be null, so the
        // pointer must not be read then.
        ASSERT_TRUE(map->ReplaceRange(nullptr, c.from, c.thru, series.data(), LONG(series.size())));
        EXPECT_EQ(map->GetEdition(), edition + 1) << "published more than once";
        ExpectTimesConsistent(map);
        ASSERT_EQ(map->GetCount(), byEntry->GetCount());
        for (LONG i = 0; i < map->GetCount(); ++i) {
            const TempoEntry a = map->GetEntry(i), b = byEntry->GetEntry(i);
            EXPECT_EQ(a.tick, b.tick) << i;
            EXPECT_EQ(a.tempo, b.tempo) << i;
            EXPECT_EQ(a.time960, b.time960) << i;
            EXPECT_EQ(a.fileMicros, b.fileMicros) << i;
        }
    }
    // An entry SetTempoEntry would refuse refuses the whole series and changes nothing.
    const LONG count = map->GetCount();
    const uint64_t edition = map->GetEdition();
    // The valid entry comes first on purpose. If entries were applied as they are checked, the one
    // at tick 100 would already be in the map when the tempo of 0 is met.
    const TempoEntry refused[] = {Entry(100, 9000), Entry(200, 0)};
    EXPECT_FALSE(map->ReplaceRange(nullptr, 0, 0x7FFFFFFF, refused, 2));
    EXPECT_EQ(map->GetCount(), count);
    EXPECT_EQ(map->GetEdition(), edition);
    other->Release();
}

TEST_F(TempoMapTest, CopyCutShiftAndPasteRanges) {
    MidBarMap();
    ASSERT_TRUE(map->SetTempoEntry(nullptr, Entry(9600, 6000), nullptr));
    map->SetSmpteFormat(1);
    map->SetSmpteOffset(25);
    CTimeServer* clip = CreateTimeServer();
    ASSERT_NE(clip, nullptr);
    CTempoMap* dest = clip->GetTempoMap();

    LONG copied = -1;
    // Only the entry at 5280 lies in the range, hence a count of 1. The tempo in effect at the
    // start becomes entry 0 of the copy and is not counted.
    ASSERT_TRUE(map->CopyRange(nullptr, dest, 2000, 6000, &copied));
    EXPECT_EQ(copied, 1);
    ASSERT_EQ(dest->GetCount(), 2);  // 90 BPM in effect at 2000 goes to 0, 150 BPM at 5280 - 2000
    EXPECT_EQ(dest->GetEntry(0).tempo, 9000);
    EXPECT_EQ(dest->GetEntry(1).tick, 3280);
    EXPECT_EQ(dest->GetEntry(1).tempo, 15000);
    EXPECT_EQ(dest->GetSmpteFormat(), 1);
    EXPECT_EQ(dest->GetSmpteOffset(), 25);
    ExpectTimesConsistent(dest);

    // Cut 5000..6000 with the gap closed: 150 BPM goes, the entry at 9600 moves to 8600.
    ASSERT_TRUE(map->CutRange(nullptr, nullptr, 5000, 6000, TRUE, &copied));
    ASSERT_EQ(map->GetCount(), 3);
    EXPECT_EQ(map->GetEntry(2).tick, 8600);
    EXPECT_EQ(map->GetEntry(2).tempo, 6000);
    ExpectTimesConsistent(map);
    // Entry 0 is never cut away.
    ASSERT_TRUE(map->CutRange(nullptr, nullptr, 0, 2000, FALSE, &copied));
    EXPECT_EQ(map->GetEntry(0).tempo, 12000);
    EXPECT_EQ(map->GetCount(), 2);

    // The shift is count times period, 2 x 100, so 8600 becomes 8800. Entries before tick 8000 do
    // not move, and a negative count is refused.
    ASSERT_TRUE(map->ShiftFrom(nullptr, 8000, 2, 100));
    EXPECT_EQ(map->GetEntry(1).tick, 8800);
    EXPECT_FALSE(map->ShiftFrom(nullptr, 0, -1, 100));

    // Two copies of the clipboard at 20000, period 4000, inserted.
    ASSERT_TRUE(map->PasteRange(nullptr, dest, 20000, 2, 4000, TRUE));
    std::vector<std::pair<LONG, LONG>> got;
    for (LONG i = 0; i < map->GetCount(); ++i) got.emplace_back(map->GetEntry(i).tick, map->GetEntry(i).tempo);
    std::vector<std::pair<LONG, LONG>> want = {{0, 12000},     {8800, 6000},  {20000, 9000},
                                               {23280, 15000}, {24000, 9000}, {27280, 15000}};
    EXPECT_EQ(got, want);
    ExpectTimesConsistent(map);
    clip->Release();
}

TEST_F(TempoMapTest, SmpteFormats) {
    // Formats 2 and 4 share code 0x40, and 3 and 5 share 0x60, so the rate code cannot tell 30
    // from 29.97. The unknown format 9 behaves like 3, the default. At 24 fps 0.6 s is 14.4 frames
    // and gives 14; at 29.97 it is 17.98 and gives 18.
    struct {
        LONG format;
        double rate;
        LONG rounded;
        BOOL drop;
        BYTE code;
        LONG framesAt960;  // 0.6 s, nearest frame
    } table[] = {
        {0, 24.0, 24, FALSE, 0x00, 14}, {1, 25.0, 25, FALSE, 0x20, 15},  {2, 30.0, 30, TRUE, 0x40, 18},
        {3, 30.0, 30, FALSE, 0x60, 18}, {4, 29.97, 30, TRUE, 0x40, 18}, {5, 29.97, 30, FALSE, 0x60, 18},
        {9, 30.0, 30, FALSE, 0x60, 18},
    };
    for (const auto& row : table) {
        map->SetSmpteFormat(row.format);
        EXPECT_EQ(map->GetSmpteFrameRate(), row.rate) << row.format;
        EXPECT_EQ(map->GetRoundedFrameRate(), row.rounded) << row.format;
        EXPECT_EQ(map->IsDropFrame(), row.drop) << row.format;
        EXPECT_EQ(map->GetSmpteRateCode(), row.code) << row.format;
        EXPECT_EQ(map->TicksToSmpteFrames(960, 1), row.framesAt960) << row.format;
    }
    map->SetSmpteFormat(3);
    // 0.6 s is 18 frames at 30; 1 tick more truncates to 18, rounds up to 19.
    EXPECT_EQ(map->TicksToSmpteFrames(961, 0), 18);
    EXPECT_EQ(map->TicksToSmpteFrames(961, 2), 19);
    EXPECT_EQ(map->SmpteFramesToTicks(18, 1), 960);
    EXPECT_EQ(map->RefTimeToFrames(6000000), 18);
    EXPECT_EQ(map->FramesToRefTime(18), 6000000);
    EXPECT_EQ(map->SamplesToFrames(26460), 18);
    EXPECT_EQ(map->FramesToSamples(18), 26460);
}

// 29.97 drop frame at 100.00 BPM (625 us a tick): frame 1800 (label 00:01:00;02) is 60.06 s,
// frame 17982 (label 00:10:00;00) is exactly 600 s = 960000 ticks.
TEST_F(TempoMapTest, DropFrameBoundaries) {
    map->SetSmpteFormat(4);
    struct {
        LONG ticks, frame;
        const char16_t* text;
    } table[] = {
        {96095, 1800, u"00:01:00:02"},   // 60.0594 s is frame 1799.998, nearest 1800
        {96000, 1798, u"00:00:59:28"},   // 60.000 s
        {95900, 1796, u"00:00:59:26"},   // 59.9375 s is frame 1796.3
        {960000, 17982, u"00:10:00:00"}, // minute 10 keeps labels 00 and 01
        {959990, 17982, u"00:10:00:00"},
        {959950, 17981, u"00:09:59:29"},
        {1056096, 19782, u"00:11:00:02"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(map->TicksToSmpteFrames(row.ticks, 1), row.frame) << row.ticks;
        CString text;
        // The return value is the length of the text, eleven characters for hh:mm:ss:ff. The text
        // has colons throughout, in drop frame too.
        EXPECT_EQ(map->FormatSmpte(row.ticks, &text), 11);
        EXPECT_EQ(std::u16string(text.GetString()), std::u16string(row.text)) << row.ticks;
    }
    EXPECT_EQ(map->SmpteToFrames(0, 1, 0, 2, FALSE), 1800);
    EXPECT_EQ(map->SmpteToFrames(0, 10, 0, 0, FALSE), 17982);
    // Frame 1800 at 29.97 fps is 60.06 s, and 60.06 / 0.000625 = 96096 ticks.
    EXPECT_EQ(map->SmpteFramesToTicks(1800, 1), 96096);
    EXPECT_EQ(map->SmpteFramesToTicks(17982, 1), 960000);
    LONG h, m, s, f;
    map->FramesToSmpte(17981, &h, &m, &s, &f);
    EXPECT_EQ((std::vector<LONG>{h, m, s, f}), (std::vector<LONG>{0, 9, 59, 29}));
    std::u16string text = u"00:10:00:00";
    LONG measure = 0, beat = 0, tick = 0;
    // Measure and beat count from 1 but the tick within a beat from 0, so a time exactly on a bar
    // line reads 251, 1, 0.
    map->SmpteTextToMbt(text.data(), &measure, &beat, &tick);
    EXPECT_EQ(measure, 251);  // 960000 ticks = 250 bars of 4/4
    EXPECT_EQ(beat, 1);
    EXPECT_EQ(tick, 0);
}

TEST_F(TempoMapTest, SmpteOffsetAndMidnight) {
    map->SetSmpteOffset(108000);  // 01:00:00:00 at 30 non-drop
    CString text;
    map->FormatSmpte(0, &text);
    EXPECT_EQ(std::u16string(text.GetString()), u"01:00:00:00");
    EXPECT_EQ(map->SmpteFramesToTicks(108018, 1), 960);
    // 30 minutes are 54000 frames and lie below the offset of 108000. With TRUE the result is
    // lifted to the offset, with FALSE it is the plain count.
    EXPECT_EQ(map->SmpteToFrames(0, 30, 0, 0, TRUE), 108000);
    EXPECT_EQ(map->SmpteToFrames(0, 30, 0, 0, FALSE), 54000);
    // Frame 0 lies before the offset: 23 hours after it, past midnight.
    EXPECT_EQ(map->SmpteFramesToTicks(0, 1), 132480000);
    // Past midnight the entry in effect there is used, not entry 0.
    ASSERT_TRUE(map->SetTempoEntry(nullptr, Entry(960000, 20000), nullptr));
    LONG ticks = map->SmpteFramesToTicks(0, 1);
    // Frame 0 is 82800 s after the offset. The first 600 s take 960000 ticks at 100.00 BPM, and
    // the other 82200 s run at 3200 ticks a second.
    EXPECT_EQ(ticks, 960000 + (82800 - 600) * 3200);  // 312.5 us a tick at 200.00 BPM
    // Back to frames there is no wrap at midnight: 82800 s x 30 = 2484000 frames are added to the
    // offset, although frame 0 was where this began.
    EXPECT_EQ(map->TicksToSmpteFrames(ticks, 1), 108000 + 2484000);
}

TEST_F(TempoMapTest, PresetsAndCloneAndSwap) {
    EXPECT_TRUE(map->SetPreset(2, 200));
    EXPECT_FALSE(map->SetPreset(3, 1));
    EXPECT_TRUE(map->SelectPreset(0));
    EXPECT_FALSE(map->SelectPreset(-1));
    MidBarMap();
    CTimeServer* other = CreateTimeServer();
    ASSERT_NE(other, nullptr);
    // The clone names other as its server but is separate from other's own map, which still holds
    // the default entry. That is why other's map differs from the source below.
    CTempoMap* copy = map->Clone(other);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTimeServer(), other);
    EXPECT_FALSE(copy->IsDifferent(*map));
    EXPECT_EQ(copy->GetPreset(2), 200);
    EXPECT_EQ(copy->GetPresetIndex(), 0);
    EXPECT_TRUE(other->GetTempoMap()->IsDifferent(*map));
    // Contents change places while owners stay, so other's map still names other, and copy is left
    // with the single default entry.
    other->GetTempoMap()->SwapContents(*copy);
    EXPECT_FALSE(other->GetTempoMap()->IsDifferent(*map));
    EXPECT_EQ(other->GetTempoMap()->GetTimeServer(), other);
    EXPECT_EQ(copy->GetCount(), 1);
    // The copy names other as its time server, so it is destroyed while other still exists.
    DestroyTempoMap(copy);
    other->Release();
}

// ---- Persistence -----------------------------------------------------------------------------------

std::vector<BYTE> Save(CTempoMap* m) {
    // Passing TRUE lets the stream own its memory and free it on the last Release, so the bytes
    // are copied out before that.
    IStream* s = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    EXPECT_EQ(m->Save(s, TRUE), S_OK);
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    s->Seek(zero, STREAM_SEEK_END, &end);
    // Seeking to the end gave the size. Without going back to the start, the read would find
    // nothing.
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::vector<BYTE> bytes(static_cast<size_t>(end.QuadPart));
    ULONG read = 0;
    s->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    s->Release();
    return bytes;
}

// Hands back the result of Load instead of checking it, so that the damage tests can expect a
// failure. Writing leaves the stream at its end, hence the seek to the start before the map reads.
HRESULT Load(CTempoMap* m, const std::vector<BYTE>& bytes) {
    IStream* s = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    ULONG written = 0;
    s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    HRESULT hr = m->Load(s);
    s->Release();
    return hr;
}

LONG GetI32(const std::vector<BYTE>& b, size_t at) {
    // Reads little-endian. The top byte is widened to DWORD first, because a value of 0x80 or more
    // shifted left by 24 would not fit a signed int.
    return static_cast<LONG>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<DWORD>(b[at + 3]) << 24);
}

void PutI32(std::vector<BYTE>& b, size_t at, LONG v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(static_cast<DWORD>(v) >> (8 * i));
}

// The chunk: outer header (12), version 0 header (12) and body (28 + 8n), version 1 header and
// body (4), version 2 header and body (4 + 8n).
constexpr size_t kV0 = 24;
// Gives the offset of version 2's body, its entry count. With four entries: 24 + 28 + 32 + 16 + 12
// = 112, and the chunk ends at 112 + 4 + 32 = 148 bytes.
size_t V2(LONG n) { return kV0 + 28 + 8 * n + 16 + 12; }

TEST_F(TempoMapTest, PersistenceRoundTrip) {
    MidBarMap();
    ASSERT_TRUE(map->SetTempoEntry(nullptr, Entry(7680, 30000), nullptr));  // 300.00 BPM
    map->SetSmpteFormat(4);
    map->SetSmpteOffset(1800);
    map->SetPreset(0, 17);
    map->SelectPreset(2);
    std::vector<BYTE> bytes = Save(map);
    const LONG n = 4;
    ASSERT_EQ(bytes.size(), V2(n) + 4 + 8 * n);
    // Version 0 folds 29.97 drop onto 30 drop and scales the tempos to at most 250.00 BPM.
    EXPECT_EQ(GetI32(bytes, kV0), 2);
    EXPECT_EQ(GetI32(bytes, kV0 + 4), 1800);
    EXPECT_EQ(GetI32(bytes, kV0 + 8), 2);
    EXPECT_EQ(GetI32(bytes, kV0 + 12), 17);
    EXPECT_EQ(GetI32(bytes, kV0 + 24), n);
    // The fastest entry, 300.00 BPM, sets one factor for the whole list, so the proportions
    // between the tempos survive: 120.00 becomes 100.00 and 90.00 becomes 75.00.
    const LONG scaled[n] = {10000, 7500, 12500, 25000};  // x 25000 / 30000
    const LONG tempos[n] = {12000, 9000, 15000, 30000};
    for (LONG i = 0; i < n; ++i) {
        EXPECT_EQ(GetI32(bytes, kV0 + 28 + 8 * i), scaled[i]) << i;
        EXPECT_EQ(GetI32(bytes, V2(n) + 4 + 8 * i), tempos[i]) << i;
        EXPECT_EQ(GetI32(bytes, V2(n) + 8 + 8 * i), map->GetEntry(i).tick) << i;
    }
    EXPECT_EQ(GetI32(bytes, kV0 + 28 + 8 * n + 12), 4);  // version 1: the true format

    CTimeServer* other = CreateTimeServer();
    ASSERT_NE(other, nullptr);
    CTempoMap* loaded = other->GetTempoMap();
    ASSERT_EQ(Load(loaded, bytes), S_OK);
    EXPECT_FALSE(loaded->IsDifferent(*map));
    EXPECT_EQ(loaded->GetSmpteFormat(), 4);
    EXPECT_EQ(loaded->GetPreset(0), 17);
    EXPECT_EQ(loaded->GetPresetIndex(), 2);
    EXPECT_EQ(loaded->GetEntry(3).tempo, 30000);
    EXPECT_EQ(Save(loaded), bytes);

    // A reader of version 0 only gets the scaled tempos and the folded format.
    std::vector<BYTE> old(bytes.begin(), bytes.begin() + kV0 + 28 + 8 * n);
    // Turns the chunk into one with version 0 alone: the inner 12-byte header goes, the body
    // follows the outer header directly, and the outer length is set to what remains, 72 bytes,
    // header included.
    old.erase(old.begin() + 12, old.begin() + 24);
    PutI32(old, 0, static_cast<LONG>(old.size()));
    PutI32(old, 8, 0x10120000);
    ASSERT_EQ(Load(loaded, old), S_OK);
    EXPECT_EQ(loaded->GetEntry(3).tempo, 25000);
    EXPECT_EQ(loaded->GetSmpteFormat(), 2);
    other->Release();

    CPersistArchive ar;
    EXPECT_EQ(map->Serialize(0x10120003, &ar), static_cast<HRESULT>(0x8CA20008));
}

TEST_F(TempoMapTest, DamagedChunksFailCleanly) {
    MidBarMap();
    const LONG n = 3;
    const std::vector<BYTE> good = Save(map);
    struct Damage {
        const char* what;
        // A lambda without captures converts to this plain function pointer. The lambdas can still
        // use n, because it is a constant with a constant initializer.
        void (*apply)(std::vector<BYTE>&);
        // Once version 0 has been accepted, damage in version 2 still fails the load but may leave
        // the map changed. The cut chunk is marked true although its lost bytes belong to version
        // 2, so the lengths have to be checked before anything is taken.
        bool keepsMap;  // damage in version 0: the map keeps what it had
    } table[] = {
        {"v0 tempo 0", [](std::vector<BYTE>& b) { PutI32(b, kV0 + 28, 0); }, true},
        {"v0 negative tempo", [](std::vector<BYTE>& b) { PutI32(b, kV0 + 28 + 8, -12000); }, true},
        {"v0 negative tick", [](std::vector<BYTE>& b) { PutI32(b, kV0 + 28 + 12, -1); }, true},
        {"v0 count past the chunk", [](std::vector<BYTE>& b) { PutI32(b, kV0 + 24, n + 1); }, true},
        {"v0 count huge", [](std::vector<BYTE>& b) { PutI32(b, kV0 + 24, -1); }, true},
        {"v2 tempo 0", [](std::vector<BYTE>& b) { PutI32(b, V2(n) + 4 + 16, 0); }, false},
        {"v2 negative tick", [](std::vector<BYTE>& b) { PutI32(b, V2(n) + 8 + 8, -1440); }, false},
        {"v2 count huge", [](std::vector<BYTE>& b) { PutI32(b, V2(n), 0x7FFFFFFF); }, false},
        {"truncated", [](std::vector<BYTE>& b) { b.resize(b.size() - 5); }, true},
        {"outer length too long", [](std::vector<BYTE>& b) { PutI32(b, 0, GetI32(b, 0) + 8); }, true},
        {"inner length too short", [](std::vector<BYTE>& b) { PutI32(b, 12, 4); }, true},
    };
    for (const Damage& d : table) {
        std::vector<BYTE> bytes = good;
        d.apply(bytes);
        CTimeServer* other = CreateTimeServer();
        ASSERT_NE(other, nullptr);
        CTempoMap* target = other->GetTempoMap();
        // Two entries that the saved map does not have make it visible whether the target kept its
        // own content.
        ASSERT_TRUE(target->SetTempoEntry(nullptr, Entry(480, 7000), nullptr));
        HRESULT hr = Load(target, bytes);
        EXPECT_TRUE(FAILED(hr)) << d.what;
        // Checked for failed loads too: whatever is left in the map must be ordered, with positive
        // tempos and matching start times.
        ExpectTimesConsistent(target);
        if (d.keepsMap) {
            EXPECT_EQ(target->GetCount(), 2) << d.what;
            EXPECT_EQ(target->GetEntry(1).tempo, 7000) << d.what;
        }
        other->Release();
    }
}

}  // namespace
