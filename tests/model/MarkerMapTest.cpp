/*
 * Runs marker maps against a live time server and checks their order, time conversion, range
 * edits, automatic names and stored bytes. The fixture gives the server one tempo and hands it to
 * the map. Frame and sample markers are turned into ticks through that server, so a tempo change
 * moves them without a call on the map. The tests fill a map, edit it and read names and ticks
 * back in index order. Steps within a test build on each other, so a changed edit shifts the
 * indexes and times expected after it. The storage tests compare against chunks assembled by hand.
 */
#include "model/MarkerMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/MeterMap.h"
#include "model/TempoMap.h"
#include "model/TimeServer.h"
#include "tests/model/ChunkBytes.h"

using namespace chunkbytes;

namespace {

// The 64-bit type matters for the sums below: Q is 62914560, and 99 * Q is already past the 32-bit
// range.
constexpr LONGLONG Q = 960LL * 65536;  // fixed-point ticks of a quarter note

// The unit of time depends on kind: fixed-point ticks for a musical marker, frames for
// MARKER_SMPTE, samples for MARKER_SAMPLES. A pitch of -1 is a valid value for a marker and is
// stored as 0xFFFFFFFF.
MarkerEntry Marker(LONGLONG time, const char16_t* name, DWORD kind = MARKER_MUSICAL, LONG pitch = -1) {
    MarkerEntry e;
    e.time = time;
    e.timeKind = kind;
    e.name = name;
    e.pitch = pitch;
    return e;
}

class MarkerMapTest : public ::testing::Test {
protected:
    // The order matters: the map is created on the server, and the tempo must be known before
    // locked markers are inserted, because their place in the list comes from their tick time.
    void SetUp() override {
        server = CreateTimeServer();
        SetTempo(12000);  // 120 BPM: half a second per quarter
        map = CMarkerMap::Create(nullptr, server);
        ASSERT_NE(map, nullptr);
    }
    // The map goes first because it was created on this server and may not outlive it.
    void TearDown() override {
        delete map;
        server->Release();
    }
    // Tempo is given in hundredths of a beat per minute, so 12000 is 120 BPM and 6000 is 60 BPM.
    // The tempo map is reset to this single entry at time 0, which makes one rate hold for the
    // whole timeline.
    void SetTempo(LONG tempo) {
        TempoEntry e;
        MakeTempoEntry(&e, 0, tempo);
        ASSERT_TRUE(server->GetTempoMap()->ResetToEntry(nullptr, e));
    }
    std::vector<std::u16string> Names(const CMarkerMap* m) const {
        std::vector<std::u16string> out;
        for (LONG i = 0; i < m->GetCount(); ++i) out.emplace_back(m->GetMarker(i).name.GetString());
        return out;
    }
    // Returns converted ticks, not the stored counts, so locked markers come out at the position
    // the current tempo gives them.
    std::vector<LONGLONG> Times(const CMarkerMap* m) const {
        std::vector<LONGLONG> out;
        for (LONG i = 0; i < m->GetCount(); ++i) out.push_back(m->GetMarkerTicks(m->GetMarker(i)));
        return out;
    }
    // Inserts one at a time in the order listed. That order decides the result for markers with
    // equal times.
    void Fill(std::initializer_list<std::pair<LONGLONG, const char16_t*>> markers) {
        for (auto& [t, name] : markers) ASSERT_TRUE(map->InsertMarker(Marker(t, name)));
    }

    CTimeServer* server = nullptr;
    CMarkerMap* map = nullptr;
};

TEST_F(MarkerMapTest, EqualTimesKeepTheirInsertionOrder) {
    Fill({{2 * Q, u"b1"}, {Q, u"a"}, {2 * Q, u"b2"}, {3 * Q, u"c"}, {2 * Q, u"b3"}});
    EXPECT_EQ(Names(map), (std::vector<std::u16string>{u"a", u"b1", u"b2", u"b3", u"c"}));

    // The last entry at or before a time; 0 when every entry is later, and for an empty map.
    EXPECT_EQ(map->FindMarkerAtTicks(2 * Q), 3);
    // One fixed-point unit, 1/65536 of a tick, before the three b markers is enough to fall back
    // to marker a at index 0.
    EXPECT_EQ(map->FindMarkerAtTicks(2 * Q - 1), 0);
    EXPECT_EQ(map->FindMarkerAtTicks(Q / 2), 0);
    EXPECT_EQ(map->FindMarkerAtTicks(99 * Q), 4);
    CMarkerMap* empty = CMarkerMap::Create(nullptr, server);
    EXPECT_EQ(empty->FindMarkerAtTicks(Q), 0);
    delete empty;

    // Three markers share this time, so the search has to go on past b1 at index 1 to reach the
    // one whose name matches too.
    EXPECT_EQ(map->FindMarker(Marker(2 * Q, u"b2")), 2);
    EXPECT_EQ(map->FindMarker(Marker(2 * Q, u"B2")), -1);  // names compare exactly
    // Time and name match marker a here, but its pitch is -1 and not 4, so it does not count as
    // the same marker.
    EXPECT_EQ(map->FindMarker(Marker(Q, u"a", MARKER_MUSICAL, 4)), -1);
    EXPECT_EQ(map->FindMarker(Marker(Q, u"a")), 0);
}

TEST_F(MarkerMapTest, LockedMarkersKeepTheirRealTime) {
    // 90 frames at 30 per second and 132300 samples at 44100 are 3 s: six quarters at 120 BPM.
    ASSERT_EQ(server->GetTempoMap()->GetSmpteFrameRate(), 30.0);
    ASSERT_TRUE(map->InsertMarker(Marker(90, u"frames", MARKER_SMPTE)));
    ASSERT_TRUE(map->InsertMarker(Marker(132300, u"samples", MARKER_SAMPLES)));
    ASSERT_TRUE(map->InsertMarker(Marker(4 * Q, u"musical")));
    // The musical marker was inserted last but sorts first by ticks. The two locked ones tie at
    // six quarters and keep their insertion order, which fixes index 1 as frames and index 2 as
    // samples for the rest of the test.
    EXPECT_EQ(Times(map), (std::vector<LONGLONG>{4 * Q, 6 * Q, 6 * Q}));

    // At 60 BPM the locked markers fall on the third quarter; the musical one stays.
    SetTempo(6000);
    // The list is not sorted again when the tempo changes: the locked markers now lie before the
    // musical one at 4 * Q, yet they are still found at indexes 1 and 2.
    EXPECT_EQ(map->GetMarkerTicks(map->GetMarker(1)), 3 * Q);
    EXPECT_EQ(map->GetMarkerTicks(map->GetMarker(2)), 3 * Q);
    // Back to half a second per quarter, which the conversions below rely on.
    SetTempo(12000);

    // Storing 4.2 quarters (2.1 s) in each kind.
    MarkerEntry f = Marker(0, u"", MARKER_SMPTE), s = Marker(0, u"", MARKER_SAMPLES), m = Marker(0, u"");
    map->SetMarkerTime(&f, 42 * Q / 10);
    map->SetMarkerTime(&s, 42 * Q / 10);
    map->SetMarkerTime(&m, 42 * Q / 10);
    // 2.1 s x 30 frames is 63, and 2.1 s x 44100 samples is 92610. The musical marker takes the
    // ticks as they are.
    EXPECT_EQ(f.time, 63);
    EXPECT_EQ(s.time, 92610);
    EXPECT_EQ(m.time, 42 * Q / 10);
    // Kind 9 is none of the three time kinds, so SetMarkerTime leaves the stored time alone.
    MarkerEntry odd = Marker(77, u"", 9);
    map->SetMarkerTime(&odd, Q);
    EXPECT_EQ(odd.time, 77);

    // A new frame rate keeps the real time; offsets move the count and clamp it at 0.
    EXPECT_TRUE(map->RescaleLockedMarkers(30.0, 25.0, 0, 0));
    // 90 frames x 25 / 30 = 75. The musical marker at index 0 is left out of the rescaling.
    EXPECT_EQ(map->GetMarker(1).time, 75);
    EXPECT_EQ(map->GetMarker(0).time, 4 * Q);
    EXPECT_TRUE(map->RescaleLockedMarkers(25.0, 25.0, 10, 100));
    // The two offsets act as old minus new, 10 - 100 = -90. For the frames 75 - 90 = -15, which is
    // held at 0. The sample count went through the same ratio in the call before, 132300 x 25 / 30
    // = 110250, and ends at 110160.
    EXPECT_EQ(map->GetMarker(1).time, 0);
    EXPECT_EQ(map->GetMarker(2).time, 110160);
    // An old rate of 0 gives no usable ratio, so the call is refused.
    EXPECT_FALSE(map->RescaleLockedMarkers(0.0, 25.0, 0, 0));

    CMarkerMap* musical = CMarkerMap::Create(nullptr, server);
    musical->InsertMarker(Marker(Q, u"m"));
    // With only musical markers there is nothing to rescale, and the result is FALSE even though
    // both rates are valid.
    EXPECT_FALSE(musical->RescaleLockedMarkers(30.0, 25.0, 0, 0));
    delete musical;
}

TEST_F(MarkerMapTest, RangesCopyCutAndPaste) {
    Fill({{0, u"start"}, {Q, u"one"}, {2 * Q, u"two"}, {4 * Q, u"four"}});

    CMarkerMap* clip = CMarkerMap::Create(nullptr, server);
    LONG copied = 0;
    // The end of the range is exclusive, so the marker at 4 * Q stays out. Copied times count from
    // the start of the range: Q becomes 0 and 2 * Q becomes Q. The last argument is a flag, not a
    // count; it is 1 for two markers.
    EXPECT_TRUE(map->CopyRange(clip, Q, 4 * Q, &copied));
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(Names(clip), (std::vector<std::u16string>{u"one", u"two"}));
    EXPECT_EQ(Times(clip), (std::vector<LONGLONG>{0, Q}));
    copied = 0;
    CMarkerMap* none = CMarkerMap::Create(nullptr, server);
    // A range without markers is still a success; only the flag tells that nothing was copied.
    EXPECT_TRUE(map->CopyRange(none, 5 * Q, 9 * Q, &copied));
    EXPECT_EQ(copied, 0);
    delete none;

    // A cut takes exactly the markers of the range, the first marker of the map included, and
    // never one before the range.
    CMarkerMap* cut = CMarkerMap::Create(nullptr, server);
    LONG any = 0;
    // The TRUE closes the gap: the range is 5 * Q / 2 long, so the marker at 4 * Q moves to 3 * Q
    // / 2. The clip again counts from the range start, which puts "one" at Q - Q / 2.
    EXPECT_TRUE(map->RemoveRange(cut, Q / 2, 3 * Q, TRUE, &any));
    EXPECT_EQ(any, 1);
    EXPECT_EQ(Names(cut), (std::vector<std::u16string>{u"one", u"two"}));
    EXPECT_EQ(Times(cut), (std::vector<LONGLONG>{Q / 2, 3 * Q / 2}));
    EXPECT_EQ(Names(map), (std::vector<std::u16string>{u"start", u"four"}));
    EXPECT_EQ(Times(map), (std::vector<LONGLONG>{0, 4 * Q - 5 * Q / 2}));
    // With FALSE the later marker stays where it is, at 3 * Q / 2, and the paste below starts from
    // there. Both the clip and the flag may be null.
    EXPECT_TRUE(map->RemoveRange(nullptr, 0, Q, FALSE, nullptr));
    EXPECT_EQ(Names(map), (std::vector<std::u16string>{u"four"}));

    // Three copies every two quarters from the second quarter: the later marker makes room.
    EXPECT_TRUE(map->PasteRepeated(clip, Q, 3, 2 * Q, TRUE));
    EXPECT_EQ(Names(map), (std::vector<std::u16string>{u"one", u"two", u"one", u"two", u"one", u"two", u"four"}));
    EXPECT_EQ(Times(map), (std::vector<LONGLONG>{Q, 2 * Q, 3 * Q, 4 * Q, 5 * Q, 6 * Q, 3 * Q / 2 + 6 * Q}));

    // Without insert the markers from `at` through at + count x length give way.
    EXPECT_TRUE(map->PasteRepeated(clip, 2 * Q, 2, Q / 2, FALSE));
    EXPECT_EQ(Names(map), (std::vector<std::u16string>{u"one", u"one", u"one", u"two", u"two", u"two", u"one", u"two",
                                                       u"four"}));
    EXPECT_EQ(Times(map), (std::vector<LONGLONG>{Q, 2 * Q, 5 * Q / 2, 3 * Q, 7 * Q / 2, 4 * Q, 5 * Q, 6 * Q, 15 * Q / 2}));
    delete cut;
    delete clip;
}

TEST_F(MarkerMapTest, AutomaticNames) {
    WCHAR name[16];
    map->AdvanceAutoNameLetter();  // nothing named yet: stays at A
    map->NextAutoName(name, 16);
    EXPECT_EQ(std::u16string(name), u"A1");
    map->NextAutoName(name, 16);
    EXPECT_EQ(std::u16string(name), u"A2");
    // Moves on to B and starts the number again, so the next name is B1 and not B3.
    map->AdvanceAutoNameLetter();
    map->NextAutoName(name, 16);
    EXPECT_EQ(std::u16string(name), u"B1");
    map->NextAutoName(nullptr, 16);
    // 24 steps lead from B to Z. Each one needs a name given out in between, because advancing
    // does nothing while the current letter has no name yet.
    for (int i = 0; i < 24; ++i) map->AdvanceAutoNameLetter(), map->NextAutoName(name, 16);
    EXPECT_EQ(std::u16string(name), u"Z1");
    // After Z the letters wrap round to A.
    map->AdvanceAutoNameLetter();
    map->NextAutoName(name, 16);
    EXPECT_EQ(std::u16string(name), u"A1");
}

TEST_F(MarkerMapTest, DefaultPitchIsTheTonicOfTheFirstKey) {
    // Pitches count semitones up from A, so C is 3. Each step in the key adds a fifth, giving (3 +
    // 7 x key) mod 12: one sharp is 10, a G, and seven flats is 3 - 49 = -46, which wraps to 2.
    const LONG expected[15] = {2, 9, 4, 11, 6, 1, 8, 3, 10, 5, 0, 7, 2, 9, 4};  // keys -7 .. 7
    for (LONG k = -7; k <= 7; ++k) EXPECT_EQ(DefaultPitchForKey(k), expected[k + 7]) << k;
    EXPECT_EQ(map->GetDefaultPitch(), 3);  // no key: C

    MeterEntry eFlat = {1, 4, 2, -3, 0, 0, 0};
    ASSERT_TRUE(server->GetMeterMap()->SetMeterEntry(eFlat));
    // A new map is created once the key is in the meter map. Three flats give 3 - 21 = -18, which
    // wraps to 6, an E flat.
    CMarkerMap* m = CMarkerMap::Create(nullptr, server);
    EXPECT_EQ(m->GetDefaultPitch(), 6);
    delete m;
}

TEST_F(MarkerMapTest, SortCloneSwapAndCompare) {
    Fill({{Q, u"x"}, {2 * Q, u"y"}, {3 * Q, u"z"}});
    // FALSE leaves the sorting to the caller, hence the Sort call that follows. With TRUE, as
    // further down, SetAt moves the entry to its place itself.
    ASSERT_TRUE(map->SetAt(0, Marker(5 * Q, u"x"), FALSE));
    map->Sort();
    EXPECT_EQ(Names(map), (std::vector<std::u16string>{u"y", u"z", u"x"}));
    ASSERT_TRUE(map->SetAt(1, Marker(0, u"z"), TRUE));
    EXPECT_EQ(Names(map), (std::vector<std::u16string>{u"z", u"y", u"x"}));

    WCHAR name[8];
    map->NextAutoName(name, 8);
    map->SetDefaultPitch(7);
    CMarkerMap* copy = map->Clone(nullptr, server);
    ASSERT_NE(copy, nullptr);
    // The clone takes over the default pitch but not the automatic name number, 0 against 1 here,
    // and still counts as equal. IsDifferent therefore does not look at that number.
    EXPECT_FALSE(map->IsDifferent(*copy));
    EXPECT_EQ(copy->GetDefaultPitch(), 7);
    EXPECT_EQ(copy->GetAutoNameNumber(), 0);

    copy->RemoveAt(2);
    EXPECT_TRUE(map->IsDifferent(*copy));
    // Puts back the removed marker with the same time and name, so the count matches again and
    // only the pitch can make the maps differ.
    copy->InsertMarker(Marker(5 * Q, u"x", MARKER_MUSICAL, 2));
    EXPECT_TRUE(map->IsDifferent(*copy));

    // Swap exchanges the name number together with the markers, unlike Clone, which leaves it
    // behind.
    map->Swap(*copy);
    EXPECT_EQ(map->GetMarker(2).pitch, 2);
    EXPECT_EQ(map->GetAutoNameNumber(), 0);
    EXPECT_EQ(copy->GetAutoNameNumber(), 1);
    EXPECT_EQ(copy->GetMarker(2).pitch, -1);
    delete copy;

    while (map->GetCount() > 0) map->RemoveAt(0);
    // Removing from an empty map is allowed and changes nothing.
    map->RemoveAt(0);
    EXPECT_EQ(map->GetCount(), 0);
}

TEST_F(MarkerMapTest, SavesItsChunkAndLoadsItInTimeOrder) {
    Fill({{Q, u"Verse"}, {3 * Q, u"Chorus"}});
    ASSERT_TRUE(map->InsertMarker(Marker(30, u"Hit", MARKER_SMPTE, 11)));
    WCHAR name[8];
    map->NextAutoName(name, 8);
    // Leaves letter 1 (B) and number 2 after B1 and B2, values different enough to show a mix-up
    // of the two fields in the stored chunk.
    map->AdvanceAutoNameLetter();
    map->NextAutoName(name, 8);
    map->NextAutoName(name, 8);
    const Bytes entries = Cat({I64(Q), U32(0), Str("Verse"), U32(0xFFFFFFFF),  //
                               I64(30), U32(1), Str("Hit"), U32(11),           // 1 s: 2 quarters
                               I64(3 * Q), U32(0), Str("Chorus"), U32(0xFFFFFFFF)});
    // The payload starts with default pitch 3, letter 1, number 2 and the entry count 3. Entries
    // keep their own time unit, so the frame marker is written as 30 and not as ticks.
    const Bytes expected = Chunk(0x100C, 0, Cat({U32(3), U32(1), U32(2), U32(3), entries}));
    EXPECT_EQ(Saved(map), expected);

    // Stored out of order, the entries load in time order.
    const Bytes shuffled = Chunk(0x100C, 0, Cat({U32(3), U32(1), U32(2), U32(3),  //
                                                 I64(3 * Q), U32(0), Str("Chorus"), U32(0xFFFFFFFF),
                                                 I64(30), U32(1), Str("Hit"), U32(11),
                                                 I64(Q), U32(0), Str("Verse"), U32(0xFFFFFFFF)}));
    CMarkerMap* loaded = CMarkerMap::Create(nullptr, server);
    MemStream s(shuffled);
    ASSERT_EQ(loaded->Load(s), S_OK);
    EXPECT_FALSE(loaded->IsDifferent(*map));
    EXPECT_EQ(loaded->GetAutoNameLetter(), 1);
    EXPECT_EQ(loaded->GetAutoNameNumber(), 2);
    EXPECT_EQ(Saved(loaded), expected);
    delete loaded;

    // The stream is empty, so this error can only come from the tag, refused before any entry is
    // read.
    MemStream any;
    CPersistArchive ar(any, FALSE, FALSE);
    EXPECT_EQ(map->Serialize(MakePersistTag(0x100C, 1), &ar), static_cast<HRESULT>(0x8CA20008));
}

TEST_F(MarkerMapTest, DamagedChunksFailAndChangeNothing) {
    Fill({{Q, u"keep"}});
    // Default pitch 3, letter 0 and number 0; the entry count comes next and is supplied by each
    // case.
    const Bytes head = Cat({U32(3), U32(0), U32(0)});
    const Bytes good = Cat({I64(Q), U32(0), Str("x"), U32(0xFFFFFFFF)});
    struct Case {
        const char* what;
        Bytes payload;
        HRESULT hr;
    };
    // Running out of bytes gives a read fault, a value out of range gives a corrupt file. The
    // limits are kinds 0 to 2, letters 0 to 25 and pitches up to 11; -1 is accepted for a marker
    // but not as the default pitch. Where the first entry is good and the second is not, the first
    // must not stay in the map either.
    const Case cases[] = {
        {"count beyond the chunk", Cat({head, U32(2), good}), STG_E_READFAULT},
        {"count of four billion", Cat({head, U32(0xFFFFFFFF)}), STG_E_READFAULT},
        {"name longer than the chunk", Cat({head, U32(1), I64(0), U32(0), U32(500), Bytes(16, 'a')}), STG_E_READFAULT},
        {"unknown time kind", Cat({head, U32(1), I64(0), U32(3), Str("x"), U32(0)}), STG_E_DOCFILECORRUPT},
        {"pitch 12", Cat({head, U32(1), I64(0), U32(0), Str("x"), U32(12)}), STG_E_DOCFILECORRUPT},
        {"default pitch -1", Cat({U32(0xFFFFFFFF), U32(0), U32(0), U32(0)}), STG_E_DOCFILECORRUPT},
        {"letter 26", Cat({U32(3), U32(26), U32(0), U32(0)}), STG_E_DOCFILECORRUPT},
        {"second entry cut short", Cat({head, U32(2), good, I64(0), U32(0)}), STG_E_READFAULT},
    };
    // The same map serves every case, so anything a failed load left behind would also show in the
    // cases after it.
    for (const Case& c : cases) {
        MemStream s(Chunk(0x100C, 0, c.payload));
        EXPECT_EQ(map->Load(s), c.hr) << c.what;
        EXPECT_EQ(Names(map), (std::vector<std::u16string>{u"keep"})) << c.what;
    }
}

}  // namespace

TEST(MarkerEntryTest, DiffersWhenAnyFieldDiffers) {
    // The time has bits set in its low half, and each case changes one field only, so a comparison
    // that skipped a field would fail exactly one kind of case.
    const MarkerEntry base = Marker(Q + 5, u"Verse", MARKER_SMPTE, 3);
    struct Case {
        const char* what;
        MarkerEntry other;
        bool differs;
    };
    const Case cases[] = {
        {"same", Marker(Q + 5, u"Verse", MARKER_SMPTE, 3), false},
        {"low half of the time", Marker(Q + 6, u"Verse", MARKER_SMPTE, 3), true},
        {"high half of the time", Marker(Q + 5 + (1LL << 32), u"Verse", MARKER_SMPTE, 3), true},
        {"kind", Marker(Q + 5, u"Verse", MARKER_SAMPLES, 3), true},
        {"pitch", Marker(Q + 5, u"Verse", MARKER_SMPTE, -1), true},
        {"case of a letter", Marker(Q + 5, u"verse", MARKER_SMPTE, 3), true},
        {"trailing space", Marker(Q + 5, u"Verse ", MARKER_SMPTE, 3), true},
    };
    // Both argument orders are checked, and equality must be the exact opposite. Comparing with
    // FALSE turns the BOOL into a bool, so any nonzero value counts as true.
    for (const Case& c : cases) {
        EXPECT_EQ(MarkerDiffers(base, c.other) != FALSE, c.differs) << c.what;
        EXPECT_EQ(MarkerDiffers(c.other, base) != FALSE, c.differs) << c.what;
        EXPECT_EQ(MarkerEntriesEqual(base, c.other) != FALSE, !c.differs) << c.what;
    }
}

TEST_F(MarkerMapTest, FindMarkerAtTimeTakesWholeTicks) {
    EXPECT_EQ(map->FindMarkerAtTime(1920), 0) << "empty map";
    Fill({{960 * 65536LL, u"A"}, {1920 * 65536LL, u"B"}, {1920 * 65536LL, u"C"}, {3840 * 65536LL, u"D"}});
    // Index 0 stands both for marker A and for times before it, so 0, 959, 960 and -5 give the
    // same answer. The search takes whole ticks, while the markers above are stored in 1/65536
    // ticks.
    const std::pair<LONG, LONG> cases[] = {
        {0, 0},        // before every marker
        {959, 0},      {960, 0},  {961, 0},
        {1919, 0},     {1920, 2},  // the last of two at the same time
        {3839, 2},     {3840, 3}, {0x7FFFFFFF, 3},
        {-5, 0},
    };
    for (auto [ticks, index] : cases) EXPECT_EQ(map->FindMarkerAtTime(ticks), index) << ticks;
    // Whole ticks past 32768 must widen before the shift: 40000 ticks is a 64-bit fixed time.
    ASSERT_TRUE(map->InsertMarker(Marker(40000LL * 65536, u"Far")));
    EXPECT_EQ(map->FindMarkerAtTime(39999), 3);
    EXPECT_EQ(map->FindMarkerAtTime(40000), 4);
}
