/*
 * Checks how a meter map turns ticks into measure, beat and tick and back, and how it edits,
 * stores and formats its meters. The fixture creates a map on a time server, whose timebase
 * affects only the text form; positions stay at 960 ticks to the quarter. Callers set measure,
 * beats, unit and key, and the map works out start tick and lengths, so an edit to one entry
 * shifts the starts of those after it. Entries flattens the whole table, which lets a test compare
 * a map before and after an edit or a failed load.
 */
#include "model/MeterMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/ResString.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/PlayPositionCache.h"
#include "model/TimeServer.h"
#include "platform/mfc/String.h"
#include "resources/Resources.h"
#include "platform/com/Stream.h"
#include "resources/StringIds.h"

namespace {

typedef std::vector<BYTE> Bytes;

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Writes the low byte first and drops bits beyond n bytes: LE(0x100D, 2) gives 0D 10.
Bytes LE(ULONGLONG v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
    return b;
}
Bytes U32(DWORD v) { return LE(v, 4); }
// A chunk as the persistence layer writes it: u64 length with the header, u16 version, u16 id.
Bytes Chunk(WORD id, WORD version, const Bytes& payload) {
    // The 12 is the header itself, 8 + 2 + 2 bytes. An empty meter list has a payload of 4 and so
    // a length of 16.
    return Cat({LE(12 + payload.size(), 8), LE(version, 2), LE(id, 2), payload});
}

void Rewind(IStream* s) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// A memory stream, released with the holder.
class MemStream {
public:
    explicit MemStream(const Bytes& bytes = {}) {
        // A null handle with TRUE lets the stream allocate its memory and free it on the last
        // release.
        CreateStreamOnHGlobal(nullptr, TRUE, &m_s);
        ULONG n = 0;
        if (!bytes.empty()) m_s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
        Rewind(m_s);
    }
    ~MemStream() { m_s->Release(); }
    // The destructor releases the stream, so a copied holder would release it a second time.
    MemStream(const MemStream&) = delete;
    MemStream& operator=(const MemStream&) = delete;
    operator IStream*() const { return m_s; }
    // Reads from the start whatever the position was and rewinds again, so a test can look at the
    // bytes and then load from the same stream.
    Bytes All() const {
        Rewind(m_s);
        Bytes out;
        BYTE buf[256];
        ULONG n = 0;
        while (SUCCEEDED(m_s->Read(buf, sizeof buf, &n)) && n > 0) out.insert(out.end(), buf, buf + n);
        Rewind(m_s);
        return out;
    }

private:
    IStream* m_s = nullptr;
};

// The unit is a power of two: 2 is a quarter (960 ticks), 3 an eighth (480). The three zeros are
// start tick, ticks per beat and ticks per measure, which the map fills in itself.
MeterEntry Meter(LONG measure, LONG beats, LONG unit, LONG key = 0) { return {measure, beats, unit, key, 0, 0, 0}; }

// A stored entry takes 7 bytes. The key is a signed byte, so callers pass 0xFD for -3.
Bytes Record(DWORD measure, BYTE beats, BYTE unit, BYTE key) {
    return Cat({U32(measure), Bytes{beats, unit, key}});
}

// Owner time server and map, released with the test.
class MeterMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        server = CreateTimeServer();
        ASSERT_NE(server, nullptr);
        map = CreateMeterMap(server);
        ASSERT_NE(map, nullptr);
    }
    void TearDown() override {
        DestroyMeterMap(map);
        server->Release();
    }
    // 4/4 from measure 1, 7/8 from 3, 3/4 from 5.
    void MixedMeters() {
        // Two 4/4 measures put this entry at 7680; two measures of 7 x 480 = 3360 then put the
        // next at 14400. Many expected ticks below rest on these starts.
        ASSERT_TRUE(map->SetMeterEntry(Meter(3, 7, 3, -3)));
        ASSERT_TRUE(map->SetMeterEntry(Meter(5, 3, 2, 2)));
    }
    // Columns are measure, beats, unit, key, start tick, ticks per beat and ticks per measure.
    std::vector<std::vector<LONG>> Entries(const CMeterMap* m) const {
        std::vector<std::vector<LONG>> out;
        for (LONG i = 0; i < m->GetCount(); ++i) {
            const MeterEntry* e = m->GetEntry(i);
            out.push_back({e->measure, e->beats, e->beatUnit, e->key, e->tick, e->ticksPerBeat, e->ticksPerMeasure});
        }
        return out;
    }
    CTimeServer* server = nullptr;
    CMeterMap* map = nullptr;
};

TEST_F(MeterMapTest, NewMapIsOneFourFourMeter) {
    ASSERT_EQ(map->GetCount(), 1);
    EXPECT_EQ(Entries(map), (std::vector<std::vector<LONG>>{{1, 4, 2, 0, 0, 960, 3840}}));
    // Measures and beats count from 1, ticks from 0. The start of measure 2 is one 4/4 measure, 4
    // x 960 = 3840.
    EXPECT_EQ(map->MbtToTicks(nullptr, 2, 1, 0), 3840);
    LONG m = 0, b = 0, t = -1;
    map->TicksToMbt(4800, &m, &b, &t);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(t, 0);
    CString text;
    EXPECT_EQ(map->FormatMbt(4800, &text, FALSE), 7);
    EXPECT_EQ(std::u16string(text.GetString()), u"2:2:000");
    // TRUE pads the beat to two digits; the tick has three digits either way.
    map->FormatMbt(4800, &text, TRUE);
    EXPECT_EQ(std::u16string(text.GetString()), u"2:02:000");
}

TEST_F(MeterMapTest, EntriesComputeTheirStartsInOrder) {
    ASSERT_TRUE(map->SetMeterEntry(Meter(3, 6, 3)));  // 6/8 at measure 3
    EXPECT_EQ(Entries(map)[1], (std::vector<LONG>{3, 6, 3, 0, 7680, 480, 2880}));
    // 6/8 has 6 x 480 = 2880 ticks, so measure 4 starts at 7680 + 2880.
    EXPECT_EQ(map->MbtToTicks(nullptr, 4, 1, 0), 10560);

    // 4/4, 7/8 from measure 3, 3/4 from measure 5, set out of order.
    ASSERT_TRUE(map->SetMeterEntry(Meter(5, 3, 2, 2)));
    ASSERT_TRUE(map->SetMeterEntry(Meter(3, 7, 3, -3)));  // replaces the 6/8
    EXPECT_EQ(Entries(map), (std::vector<std::vector<LONG>>{
                                {1, 4, 2, 0, 0, 960, 3840},
                                {3, 7, 3, -3, 7680, 480, 3360},
                                {5, 3, 2, 2, 14400, 960, 2880},
                            }));
    // The entry in force is the last one at or before the measure, so 4 still belongs to the entry
    // at 3. Measures and ticks before the start fall back to entry 0.
    EXPECT_EQ(map->FindEntryAtMeasure(4), 1);
    EXPECT_EQ(map->FindEntryAtMeasure(0), 0);
    EXPECT_EQ(map->FindEntryAtTicks(14399), 1);
    EXPECT_EQ(map->FindEntryAtTicks(14400), 2);
    EXPECT_EQ(map->FindEntryAtTicks(-5), 0);

    // Refused meters leave the map as it was.
    const auto before = Entries(map);
    // The limits are 1 to 255 beats, units 0 to 11, measures from 1, and a key that fits a signed
    // byte. Measure 800000 is refused for its start: about 800000 x 2880 ticks is past the 32-bit
    // range.
    for (const MeterEntry& bad : {Meter(7, 0, 2), Meter(7, 256, 2), Meter(7, 4, 12), Meter(7, 4, -1), Meter(0, 4, 2),
                                  Meter(-3, 4, 2), Meter(800000, 4, 2), Meter(7, 4, 2, 128), Meter(7, 4, 2, -129)})
        EXPECT_FALSE(map->SetMeterEntry(bad)) << bad.measure << " " << bad.beats << "/" << bad.beatUnit;
    EXPECT_EQ(Entries(map), before);
}

TEST_F(MeterMapTest, TicksAndMeasureBeatTickUnderMeterChanges) {
    MixedMeters();
    struct Case {
        LONG ticks, measure, beat, tick;
    };
    // Cases sit on both sides of each meter change. For 19205: less 14400 leaves 4805, one 3/4
    // measure of 2880 leaves 1925, two beats of 960 leave 5, which makes 6:3:005.
    const Case cases[] = {
        {0, 1, 1, 0},         {959, 1, 1, 959},    {960, 1, 2, 0},      {3840, 2, 1, 0},
        {7679, 2, 4, 959},    {7680, 3, 1, 0},     {8160, 3, 2, 0},     {11039, 3, 7, 479},
        {11040, 4, 1, 0},     {14399, 4, 7, 479},  {14400, 5, 1, 0},    {17280, 6, 1, 0},
        {19205, 6, 3, 5},
    };
    for (const Case& c : cases) {
        LONG m = 0, b = 0, t = 0;
        map->TicksToMbt(c.ticks, &m, &b, &t);
        EXPECT_EQ(m, c.measure) << c.ticks;
        EXPECT_EQ(b, c.beat) << c.ticks;
        EXPECT_EQ(t, c.tick) << c.ticks;
        // The same row is converted back, so both directions must agree to the tick.
        EXPECT_EQ(map->MbtToTicks(nullptr, c.measure, c.beat, c.tick), c.ticks);
        EXPECT_EQ(map->TicksToMeasure(c.ticks), c.measure);
    }
    // Division truncates toward zero before the start; beats beyond the measure run on.
    LONG m = 0, b = 0, t = 0;
    // -1 / 3840 is 0 in integer division, so the measure and beat stay at 1 and the whole
    // remainder lands in the tick.
    map->TicksToMbt(-1, &m, &b, &t);
    EXPECT_EQ((std::vector<LONG>{m, b, t}), (std::vector<LONG>{1, 1, -1}));
    // Beat 8 of a 7/8 measure is 7680 + 7 x 480 = 11040, the start of measure 4. The result is
    // both returned and written through the pointer.
    EXPECT_EQ(map->MbtToTicks(&t, 3, 8, 0), 11040);
    EXPECT_EQ(t, 11040);
    // Each output may be null. 8000 is 320 ticks into measure 3, still within its first beat of
    // 480.
    map->TicksToMbt(8000, nullptr, &b, nullptr);
    EXPECT_EQ(b, 1);

    EXPECT_EQ(map->GetBeatLengthAt(8000), 480);
    EXPECT_EQ(map->GetMeasureLengthAt(8000), 3360);
    EXPECT_EQ(map->GetMeasureLengthAt(20000), 2880);
    // Huge positions are held at the range's end instead of wrapping.
    EXPECT_EQ(map->MbtToTicks(nullptr, 0x7FFFFFFF, 1, 0), 0x7FFFFFFF);
}

TEST_F(MeterMapTest, BarAndBeatSteps) {
    // A position exactly on a bar steps back to the bar before, while one tick later it steps to
    // that bar. At 0 there is nothing earlier, so the result stays 0.
    EXPECT_EQ(map->GetPreviousBarTicks(nullptr, 3840), 0);
    EXPECT_EQ(map->GetPreviousBarTicks(nullptr, 3841), 3840);
    EXPECT_EQ(map->GetPreviousBarTicks(nullptr, 0), 0);
    MixedMeters();
    LONG out = 0;
    // A step forward uses the meter in force at the position: measure 3 runs from 7680 for 3360
    // ticks.
    EXPECT_EQ(map->GetNextMeasureTicks(&out, 8000), 11040);
    EXPECT_EQ(out, 11040);
    EXPECT_EQ(map->GetNextMeasureTicks(nullptr, 14400), 17280);
    EXPECT_EQ(map->GetNextBeatTicks(nullptr, 8000), 8160);
    EXPECT_EQ(map->GetNextBeatTicks(nullptr, 11039), 11040);
    // Start of measure 6, after the 3/4 measure 5: its beat 3.
    EXPECT_EQ(map->GetPreviousBeatTicks(nullptr, 17280), 16320);
    // Start of measure 4, after the 7/8 measure 3: its beat 7.
    EXPECT_EQ(map->GetPreviousBeatTicks(nullptr, 11040), 10560);
    EXPECT_EQ(map->GetPreviousBeatTicks(nullptr, 8160), 7680);
    EXPECT_EQ(map->GetPreviousBeatTicks(nullptr, 8161), 8160);
    EXPECT_EQ(map->GetPreviousBeatTicks(nullptr, 5), 0);
    EXPECT_EQ(map->GetPreviousBeatTicks(&out, 0), 0);
}

TEST_F(MeterMapTest, FormatInTheDisplayTimebase) {
    MixedMeters();
    CString text;
    map->FormatMbt(19205, &text, FALSE);
    EXPECT_EQ(std::u16string(text.GetString()), u"6:3:005");
    map->FormatMbt(11039, &text, TRUE);
    EXPECT_EQ(std::u16string(text.GetString()), u"3:07:479");
    // Only the text changes with the timebase. The ticks passed in stay at 960 to the quarter, so
    // 480 is shown as 240.
    ASSERT_EQ(server->SetTimebase(480), S_OK);
    map->FormatMbt(480, &text, FALSE);
    EXPECT_EQ(std::u16string(text.GetString()), u"1:1:240");
    map->FormatMbt(11039, &text, FALSE);  // tick 479 of 960 is 239 of 480
    EXPECT_EQ(std::u16string(text.GetString()), u"3:7:239");
    map->FormatMbt(123 * 3840, &text, TRUE);
    EXPECT_EQ(std::u16string(text.GetString()), u"164:01:000");  // 14400 + 159 x 2880
}

TEST(ParseMbt, Table) {
    struct Case {
        const char16_t* text;
        LONG timebase;
        BOOL ok;
        LONG measure, beat, tick;
    };
    // Blank, colon, bar and dot all separate fields, and a run of them counts as one. Missing
    // fields, and a measure or beat of 0, become 1 for measure and beat and 0 for the tick. A
    // field may have five digits at most, counted as digits: 000000 is refused although its value
    // is 0. Ticks are scaled from the given timebase to 960, so 240 at 480 becomes 480.
    const Case cases[] = {
        {u"1:1:240", 480, TRUE, 1, 1, 480},
        {u"0:0:0", 960, TRUE, 1, 1, 0},
        {u"5", 960, TRUE, 5, 1, 0},
        {u"5:3", 960, TRUE, 5, 3, 0},
        {u"12:9:1500", 960, TRUE, 12, 9, 1500},  // not limited to the measure
        {u" 7 | 2 . 15 ", 960, TRUE, 7, 2, 15},
        {u"3::2", 960, TRUE, 3, 2, 0},
        {u"99999:00001:0", 960, TRUE, 99999, 1, 0},
        {u"2:1:47", 48, TRUE, 2, 1, 940},  // 47 x 960 / 48
        {u"", 960, FALSE, 0, 0, 0},
        {u" :|. ", 960, FALSE, 0, 0, 0},
        {u"100000:1:0", 960, FALSE, 0, 0, 0},
        {u"1:1:000000", 960, FALSE, 0, 0, 0},
        {u"1:2:3:4", 960, FALSE, 0, 0, 0},
        {u"1a:2", 960, FALSE, 0, 0, 0},
        {u"-1:1:0", 960, FALSE, 0, 0, 0},
        {u"+2", 960, FALSE, 0, 0, 0},
        {u"1,2", 960, FALSE, 0, 0, 0},
        {u"1:2\t", 960, FALSE, 0, 0, 0},
        {u"\xFF11:2", 960, FALSE, 0, 0, 0},  // a full-width digit
    };
    for (const Case& c : cases) {
        // -7 is a value no successful parse gives, so it shows whether a refused text wrote to any
        // output.
        LONG m = -7, b = -7, t = -7;
        EXPECT_EQ(ParseMbt(c.text, c.timebase, &m, &b, &t), c.ok) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        if (c.ok) {
            EXPECT_EQ((std::vector<LONG>{m, b, t}), (std::vector<LONG>{c.measure, c.beat, c.tick}));
        } else {
            EXPECT_EQ((std::vector<LONG>{m, b, t}), (std::vector<LONG>{-7, -7, -7}));  // untouched
        }
    }
    EXPECT_FALSE(ParseMbt(nullptr, 960, nullptr, nullptr, nullptr));
}

TEST_F(MeterMapTest, ParseUsesTheOwnersTimebaseAndReadsBackWhatFormatWrote) {
    MixedMeters();
    ASSERT_EQ(server->SetTimebase(480), S_OK);
    LONG m = 0, b = 0, t = 0;
    ASSERT_TRUE(map->ParseMbt(u"1:1:240", &m, &b, &t));
    EXPECT_EQ(t, 480);
    CString text;
    // 11038 shows the round trip: it is 478 ticks into beat 7 of measure 3, written as 3:07:239,
    // and 239 x 960 / 480 gives 478 again. An odd tick would lose its half in the text.
    for (LONG ticks : {0, 2, 8160, 11038, 14400, 19204}) {
        map->FormatMbt(ticks, &text, TRUE);
        ASSERT_TRUE(map->ParseMbt(text.GetString(), &m, &b, &t));
        EXPECT_EQ(map->MbtToTicks(nullptr, m, b, t), ticks) << ticks;  // even ticks survive 480
    }
}

TEST(KeySignatureName, FromTheResourceStrings) {
    // The names are loaded from the string resources, so these must be registered before the first
    // lookup.
    TalvoRegisterResources();
    WCHAR name[64];
    for (LONG key = -7; key <= 7; ++key) {
        ASSERT_TRUE(GetKeySignatureName(key, name, 64)) << key;
        // The strings lie in key order from seven flats to seven sharps, hence the + 7: key -7 is
        // the first one.
        EXPECT_EQ(std::u16string(name), std::u16string(LoadResString(IDS_KEY_SIGNATURE_FIRST + key + 7)));
    }
    GetKeySignatureName(0, name, 64);
    EXPECT_EQ(std::u16string(name).substr(0, 7), u"C major");
    GetKeySignatureName(-7, name, 64);
    std::u16string flats(name);
    GetKeySignatureName(7, name, 64);
    EXPECT_NE(flats, std::u16string(name));
    for (LONG key : {-8, 8, 127, -128}) {
        // A leftover letter in the buffer makes it visible that a refused key also empties the
        // text. Meters may hold such keys, up to the range of a signed byte, but they have no
        // name.
        name[0] = u'x';
        EXPECT_FALSE(GetKeySignatureName(key, name, 64));
        EXPECT_EQ(name[0], 0);
    }
    // A short buffer cuts the name and still succeeds: three characters and the terminator fit in
    // four.
    ASSERT_TRUE(GetKeySignatureName(0, name, 4));
    EXPECT_EQ(std::u16string(name), u"C m");
}

TEST(MeterByteFields, StoreTheLowByteAndWidenOnLoad) {
    MemStream s;
    {
        CPersistArchive out(s, TRUE, FALSE);
        // 300 is 0x12C, of which the low byte 0x2C, or 44, is kept. -3 becomes 0xFD in both forms;
        // only the reader decides whether that is -3 or 253.
        LONG big = 300, key = -3;
        ASSERT_EQ(SerializeByteField(&out, &big), S_OK);
        ASSERT_EQ(SerializeSignedByteField(&out, &key), S_OK);
        ASSERT_EQ(SerializeByteField(&out, &key), S_OK);
    }
    EXPECT_EQ(s.All(), (Bytes{44, 0xFD, 0xFD}));
    CPersistArchive in(s, FALSE, FALSE);
    LONG a = 0, b = 0, c = 0;
    ASSERT_EQ(SerializeByteField(&in, &a), S_OK);
    ASSERT_EQ(SerializeSignedByteField(&in, &b), S_OK);
    ASSERT_EQ(SerializeByteField(&in, &c), S_OK);
    EXPECT_EQ(a, 44);
    EXPECT_EQ(b, -3);
    EXPECT_EQ(c, 253);
    // All three bytes are used up, so a fourth read must fail.
    EXPECT_EQ(SerializeByteField(&in, &a), STG_E_READFAULT);
}

TEST_F(MeterMapTest, SavesTheChunkAndLoadsItBackIdentical) {
    MixedMeters();
    // These two entries go to the ends of the allowed ranges: 255 beats and 1 beat, units 0 and
    // 11, keys 7 and -7.
    ASSERT_TRUE(map->SetMeterEntry(Meter(9, 255, 0, 7)));
    ASSERT_TRUE(map->SetMeterEntry(Meter(12, 1, 11, -7)));
    MemStream s;
    ASSERT_EQ(map->Save(s, TRUE), S_OK);
    // Only measure, beats, unit and key are stored. Start ticks and lengths are worked out again
    // on loading, which the comparison of Entries further down checks.
    EXPECT_EQ(s.All(), Chunk(0x100D, 0, Cat({U32(5), Record(1, 4, 2, 0), Record(3, 7, 3, 0xFD),
                                                             Record(5, 3, 2, 2), Record(9, 255, 0, 7),
                                                             Record(12, 1, 11, 0xF9)})));

    CMeterMap* loaded = CreateMeterMap(server);
    ASSERT_EQ(loaded->Load(s), S_OK);
    EXPECT_EQ(Entries(loaded), Entries(map));
    DestroyMeterMap(loaded);

    // A stored entry at measure 1 replaces the default first entry.
    MemStream one(Chunk(0x100D, 0, Cat({U32(2), Record(4, 6, 3, 1), Record(1, 3, 2, 0xFF)})));
    loaded = CreateMeterMap(server);
    ASSERT_EQ(loaded->Load(one), S_OK);
    EXPECT_EQ(Entries(loaded), (std::vector<std::vector<LONG>>{{1, 3, 2, -1, 0, 960, 2880}, {4, 6, 3, 1, 8640, 480, 2880}}));
    DestroyMeterMap(loaded);

    CPersistArchive ar(s, FALSE, FALSE);
    // The chunk above carries version 0. A tag made with 1 is refused by the map and by a single
    // entry alike.
    EXPECT_EQ(map->Serialize(MakePersistTag(0x100D, 1), &ar), static_cast<HRESULT>(0x8CA20008));
    MeterEntry e = Meter(1, 4, 2);
    EXPECT_EQ(e.Serialize(MakePersistTag(0x100D, 1), &ar), static_cast<HRESULT>(0x8CA20008));
}

TEST_F(MeterMapTest, DamagedChunkFailsAndChangesNothing) {
    MixedMeters();
    const auto before = Entries(map);
    struct Case {
        const char* what;
        Bytes bytes;
        HRESULT hr;
    };
    // Values out of range are reported as corrupt, missing bytes as a read fault, and a chunk
    // length of 400 that the stream cannot hold as an invalid header. Several cases start with a
    // good entry at measure 7, which must not reach the map when the rest fails. 0x80000000 is
    // read as a negative measure.
    const Case cases[] = {
        {"no beats", Chunk(0x100D, 0, Cat({U32(1), Record(2, 0, 2, 0)})), STG_E_DOCFILECORRUPT},
        {"beat unit 12", Chunk(0x100D, 0, Cat({U32(1), Record(2, 4, 12, 0)})), STG_E_DOCFILECORRUPT},
        {"beat unit 255", Chunk(0x100D, 0, Cat({U32(1), Record(2, 4, 255, 0)})), STG_E_DOCFILECORRUPT},
        {"measure 0", Chunk(0x100D, 0, Cat({U32(1), Record(0, 4, 2, 0)})), STG_E_DOCFILECORRUPT},
        {"negative measure", Chunk(0x100D, 0, Cat({U32(1), Record(0x80000000u, 4, 2, 0)})), STG_E_DOCFILECORRUPT},
        {"second entry bad", Chunk(0x100D, 0, Cat({U32(2), Record(7, 5, 2, 0), Record(9, 0, 2, 0)})),
         STG_E_DOCFILECORRUPT},
        {"start beyond the tick range", Chunk(0x100D, 0, Cat({U32(1), Record(800000, 4, 2, 0)})), STG_E_DOCFILECORRUPT},
        {"count beyond the chunk", Chunk(0x100D, 0, Cat({U32(1000), Record(7, 5, 2, 0)})), STG_E_READFAULT},
        {"count of four billion", Chunk(0x100D, 0, U32(0xFFFFFFFFu)), STG_E_READFAULT},
        {"truncated entry", Chunk(0x100D, 0, Cat({U32(2), Record(7, 5, 2, 0), U32(9)})), STG_E_READFAULT},
        {"no count", Chunk(0x100D, 0, {1, 0}), STG_E_READFAULT},
        {"chunk longer than the stream", Cat({LE(400, 8), LE(0, 2), LE(0x100D, 2), U32(1), Record(7, 5, 2, 0)}),
         STG_E_INVALIDHEADER},
    };
    for (const Case& c : cases) {
        MemStream s(c.bytes);
        EXPECT_EQ(map->Load(s), c.hr) << c.what;
        EXPECT_EQ(Entries(map), before) << c.what;
    }
    // An empty list is a valid map that adds nothing.
    MemStream empty(Chunk(0x100D, 0, U32(0)));
    // The three mixed meters survive this load, so loading adds to the entries already in the map
    // and does not clear them first.
    EXPECT_EQ(map->Load(empty), S_OK);
    EXPECT_EQ(Entries(map), before);
}

TEST_F(MeterMapTest, EditingEntries) {
    MixedMeters();
    ASSERT_TRUE(map->SetMeterEntry(Meter(3, 5, 3)));  // 5/8 in place of 7/8: measure 5 starts earlier
    // Each 5/8 measure has 5 x 480 = 2400 ticks, and two of them lie between measures 3 and 5.
    EXPECT_EQ(map->GetEntry(2)->tick, 7680 + 2 * 2400);
    EXPECT_EQ(map->GetEntry(-1)->measure, 1);  // indexes outside are taken as the nearest end
    EXPECT_EQ(map->GetEntry(99)->measure, 5);

    EXPECT_FALSE(map->ReplaceEntryAt(1, Meter(6, 4, 2), TRUE));  // would pass measure 5
    // The map has three entries, so index 3 is past the end. Unlike GetEntry, the editing calls
    // refuse such an index.
    EXPECT_FALSE(map->ReplaceEntryAt(3, Meter(9, 4, 2), TRUE));
    EXPECT_FALSE(map->ReplaceEntryAt(1, Meter(4, 0, 2), TRUE));
    ASSERT_TRUE(map->ReplaceEntryAt(1, Meter(4, 7, 3), TRUE));
    // Measure 4 now follows three 4/4 measures, 3 x 3840 = 11520, and measure 5 follows one 7/8
    // measure after that.
    EXPECT_EQ(Entries(map)[1], (std::vector<LONG>{4, 7, 3, 0, 11520, 480, 3360}));
    EXPECT_EQ(map->GetEntry(2)->tick, 11520 + 3360);
    ASSERT_TRUE(map->ReplaceEntryAt(0, Meter(8, 3, 2), TRUE));  // the first entry stays at measure 1
    EXPECT_EQ(Entries(map)[0], (std::vector<LONG>{1, 3, 2, 0, 0, 960, 2880}));
    EXPECT_EQ(map->GetEntry(1)->tick, 3 * 2880);

    // The first entry cannot be deleted, since measure 1 must have a meter.
    EXPECT_FALSE(map->DeleteEntryAt(0));
    EXPECT_FALSE(map->DeleteEntryAt(3));
    // With the 7/8 gone, 3/4 holds from the start, and measure 5 begins at 4 x 2880 = 11520.
    ASSERT_TRUE(map->DeleteEntryAndRecompute(1));
    EXPECT_EQ(Entries(map), (std::vector<std::vector<LONG>>{{1, 3, 2, 0, 0, 960, 2880}, {5, 3, 2, 2, 11520, 960, 2880}}));

    // The given measure 7 is ignored: a single entry has to stand at measure 1. A refused meter
    // leaves the map as it is.
    ASSERT_TRUE(map->ResetToEntry(Meter(7, 6, 3, 1)));
    EXPECT_EQ(Entries(map), (std::vector<std::vector<LONG>>{{1, 6, 3, 1, 0, 480, 2880}}));
    EXPECT_FALSE(map->ResetToEntry(Meter(1, 0, 3)));
    EXPECT_EQ(map->GetCount(), 1);

    ASSERT_TRUE(map->SetCount(3));  // new entries repeat the last
    EXPECT_EQ(map->GetEntry(2)->ticksPerMeasure, 2880);
}

TEST_F(MeterMapTest, CloneAndSwapKeepTheirOwners) {
    MixedMeters();
    CTimeServer* other = CreateTimeServer();
    CMeterMap* copy = map->Clone(other);
    ASSERT_NE(copy, nullptr);
    // The clone belongs to the server passed in, not to the one of its source.
    EXPECT_EQ(copy->GetTimeServer(), other->GetTimeServerFace());
    EXPECT_EQ(Entries(copy), Entries(map));

    CMeterMap* plain = CreateMeterMap(other);
    // Takes a count that must not travel with the contents in the swap. The Release further down
    // brings it to 0 without destroying the map, which is left to DestroyMeterMap.
    plain->AddRef();
    const auto mixed = Entries(map);
    map->SwapContents(*plain);
    EXPECT_EQ(map->GetCount(), 1);
    EXPECT_EQ(Entries(plain), mixed);
    // Only the entries change places; each map keeps its own server.
    EXPECT_EQ(map->GetTimeServer(), server->GetTimeServerFace());
    EXPECT_EQ(plain->GetTimeServer(), other->GetTimeServerFace());
    map->SwapContents(*plain);
    EXPECT_EQ(Entries(map), mixed);
    EXPECT_EQ(plain->Release(), 0u);  // the reference count stayed with its object

    DestroyMeterMap(copy);
    DestroyMeterMap(plain);
    DestroyMeterMap(nullptr);
    // Released after the maps that were created on it.
    other->Release();
}

// The engine's cached entry stands only for times inside that entry.
TEST_F(MeterMapTest, PlayPositionCacheIsUsedOnlyInsideItsEntry) {
    MixedMeters();
    LONG m = 0, b = 0, t = 0;
    // Covers each valid index and two outside the table, 7 and -1. The answers must be the same
    // whichever entry is published, so a wrong or stale index may cost time but not correctness.
    for (LONG cached : {2, 1, 0, 7, -1}) {
        PublishPlayPositionCache(0, cached);
        map->TicksToMbt(0, &m, &b, &t);
        EXPECT_EQ((std::vector<LONG>{m, b, t}), (std::vector<LONG>{1, 1, 0})) << cached;
        map->TicksToMbt(19205, &m, &b, &t);
        EXPECT_EQ((std::vector<LONG>{m, b, t}), (std::vector<LONG>{6, 3, 5})) << cached;
        EXPECT_EQ(map->TicksToMeasure(11039), 3) << cached;
        EXPECT_EQ(map->GetBeatLengthAt(8000), 480) << cached;
        EXPECT_EQ(map->GetMeasureLengthAt(-10), 3840) << cached;
    }
    // The cache is set through free functions and not through the map, so it would otherwise stay
    // in force for later tests.
    ClearPlayPositionCache();
}

TEST_F(MeterMapTest, CopyCutShiftAndPasteMeasures) {
    MixedMeters();  // 4/4 @1, 7/8 @3, 3/4 @5
    CMeterMap* clip = CreateMeterMap(server);
    LONG copied = -1;
    // Measure 4 has no entry of its own, so the 7/8 in force there becomes measure 1 of the clip,
    // and the 3/4 at 5 becomes measure 2. The flag is 1 because a meter change lies inside the
    // range.
    ASSERT_TRUE(map->CopyRange(clip, 4, 6, &copied));
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(Entries(clip), (std::vector<std::vector<LONG>>{{1, 7, 3, -3, 0, 480, 3360}, {2, 3, 2, 2, 3360, 960, 2880}}));
    // A copy needs a target, whereas CutRange below accepts null and just removes.
    EXPECT_FALSE(map->CopyRange(nullptr, 4, 6, &copied));

    // Cutting measures 3 and 4 takes the 7/8 out and moves the 3/4 to measure 3.
    CMeterMap* cut = CreateMeterMap(server);
    ASSERT_TRUE(map->CutRange(cut, 3, 5, TRUE, &copied));
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(Entries(cut), (std::vector<std::vector<LONG>>{{1, 7, 3, -3, 0, 480, 3360}}));
    EXPECT_EQ(Entries(map), (std::vector<std::vector<LONG>>{{1, 4, 2, 0, 0, 960, 3840}, {3, 3, 2, 2, 7680, 960, 2880}}));
    DestroyMeterMap(cut);

    // Cutting measures 3-5 moves a meter at measure 7 to 5; cutting 1-3 puts one at 3 first.
    map->ResetToEntry(Meter(1, 4, 2));
    map->SetMeterEntry(Meter(7, 6, 3));
    // No meter change lies in measures 3 and 4, so the flag is 0, but the entry at 7 still moves
    // down by two, to 4 x 3840 = 15360.
    ASSERT_TRUE(map->CutRange(nullptr, 3, 5, TRUE, &copied));
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(Entries(map)[1], (std::vector<LONG>{5, 6, 3, 0, 15360, 480, 2880}));
    map->ResetToEntry(Meter(1, 4, 2));
    map->SetMeterEntry(Meter(3, 3, 2));
    // The 3/4 at measure 3 moves to measure 1 and takes the place of the first entry, so the map
    // keeps exactly one meter there.
    ASSERT_TRUE(map->CutRange(nullptr, 1, 3, TRUE, nullptr));
    EXPECT_EQ(Entries(map), (std::vector<std::vector<LONG>>{{1, 3, 2, 0, 0, 960, 2880}}));
    // An empty range is a success and does nothing.
    EXPECT_TRUE(map->CutRange(nullptr, 4, 4, TRUE, nullptr));

    // Shifting and inserting.
    map->ResetToEntry(Meter(1, 4, 2));
    map->SetMeterEntry(Meter(3, 7, 3));
    map->SetMeterEntry(Meter(5, 3, 2));
    // Entries from measure 3 on move by 2 x 2 = 4 measures, so 3 becomes 7 and 5 becomes 9. A
    // negative count is refused.
    ASSERT_TRUE(map->ShiftFrom(nullptr, 3, 2, 2));
    EXPECT_EQ(map->GetEntry(1)->measure, 7);
    EXPECT_EQ(map->GetEntry(2)->measure, 9);
    EXPECT_FALSE(map->ShiftFrom(nullptr, 3, -1, 2));

    map->ResetToEntry(Meter(1, 4, 2));
    map->SetMeterEntry(Meter(12, 6, 3));
    // Two copies of the two-measure clip fill measures 10 to 13. Because this paste inserts, the
    // 6/8 at measure 12 moves up by four to 16.
    ASSERT_TRUE(map->PasteRange(clip, 10, 2, 2, TRUE));
    std::vector<std::vector<LONG>> shape;
    // Only measure, beats and unit are compared, which leaves the keys and computed ticks out of
    // this check.
    for (const auto& e : Entries(map)) shape.push_back({e[0], e[1], e[2]});
    EXPECT_EQ(shape, (std::vector<std::vector<LONG>>{
                         {1, 4, 2}, {10, 7, 3}, {11, 3, 2}, {12, 7, 3}, {13, 3, 2}, {16, 6, 3}}));
    DestroyMeterMap(clip);
}

}  // namespace
