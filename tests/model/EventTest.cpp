/*
 * Checks the event record in memory and in its stored form. A table pairs a way to build an event
 * with the bytes it must store, and the save, load, truncation and damage tests run over that
 * table, so a new entry is covered by each of them. The later tests follow ownership of payloads
 * through copies, kind changes and splits, and the arithmetic of musical and seconds times. Audio
 * events and engine errors come from fakes with static state, which the tests have to put back.
 */
#include "model/Event.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "model/ChordDiagram.h"
#include "model/EngineError.h"
#include "model/ShapeEvent.h"
#include "model/TimeServer.h"
#include "platform/mfc/String.h"
#include "tests/model/EventStreamHelpers.h"
#include "tests/model/FakeNeighbours.h"
#include "tests/model/FakeTimeConvert.h"

namespace {

using namespace EventKind;
using eventtest::Bytes;
using eventtest::Cat;

// Fixed-point ticks carry 16 fraction bits, so one tick is 65536 and a quarter of 960 ticks is 960
// x 65536.
constexpr LONGLONG kTick = 65536;

// A time is eight little-endian bytes. With 0xFFFF in the top two it is musical and the lower six
// hold fixed-point ticks, so one tick is 00 00 01 00 00 00. Otherwise the eight bytes are a double
// in seconds. A double with those top bits is not a number, so the two forms cannot be confused.
const Bytes kMusical0 = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
const Bytes kTick1 = {0, 0, 1, 0, 0, 0, 0xFF, 0xFF};
const Bytes kSec1_5 = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};  // 1.5 s

// The 0 is the version of the stored form; other versions are refused with E_EVENT_VERSION.
Bytes SaveEvent(CEvent& e, HRESULT* hr = nullptr) {
    return eventtest::Save([&](CPersistArchive* ar) { return e.Serialize(0, ar, *FakeAudEventServices()); }, hr);
}

// With limited set, the archive itself knows where the bytes end; without it, a short record is
// noticed when the stream runs out.
HRESULT LoadEvent(const Bytes& b, CEvent* e, ULONGLONG* used = nullptr, bool limited = true) {
    return eventtest::Load(b, [&](CPersistArchive* ar) { return e->Serialize(0, ar, *FakeAudEventServices()); }, used, limited);
}

std::u16string Text(const CEvent& e) { return e.GetText().GetString(); }

// Every check that copies share with loads: same kind, time, data and payload contents.
void ExpectSameEvent(const CEvent& a, const CEvent& b) {
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.GetRawTime(), b.GetRawTime());
    EXPECT_EQ(Text(a), Text(b));
    EXPECT_EQ(a.GetSysxLength(), b.GetSysxLength());
    // Without a length the data pointer may be null, which must not reach memcmp.
    if (a.GetSysxLength()) {
        EXPECT_EQ(0, std::memcmp(a.GetSysxData(), b.GetSysxData(), a.GetSysxLength()));
    }
    EXPECT_EQ(a.GetMetaLength(), b.GetMetaLength());
    if (a.GetMetaLength() > 0) {
        EXPECT_EQ(0, std::memcmp(a.GetMetaData(), b.GetMetaData(), a.GetMetaLength()));
    }
    EXPECT_EQ(a.GetChordStringCount(), b.GetChordStringCount());
    for (DWORD i = 0; i < a.GetChordStringCount(); ++i) {
        EXPECT_EQ(a.GetChordFinger(i), b.GetChordFinger(i));
        EXPECT_EQ(a.GetChordFret(i), b.GetChordFret(i));
    }
    // Records with a payload are compared by its contents above, because two equal records hold
    // different payload pointers.
    if (!a.HasPayload()) {
        EXPECT_EQ(a.dataWord, b.dataWord);
        EXPECT_EQ(a.duration, b.duration);
    }
    EXPECT_EQ(a.GetShapeEvent() != nullptr, b.GetShapeEvent() != nullptr);
    // A failed EXPECT does not stop the function, so both pointers are tested again before use.
    if (a.GetShapeEvent() && b.GetShapeEvent()) {
        EXPECT_EQ(a.GetShapeEvent()->GetStoredLength().GetRaw(), b.GetShapeEvent()->GetStoredLength().GetRaw());
        EXPECT_EQ(a.GetShapeEvent()->GetStartValue(), b.GetShapeEvent()->GetStartValue());
        EXPECT_EQ(a.GetShapeEvent()->GetEndValue(), b.GetShapeEvent()->GetEndValue());
        EXPECT_EQ(a.GetShapeEvent()->GetCurve(), b.GetShapeEvent()->GetCurve());
    }
}

// One event and its stored form. make works on a newly constructed event and bytes is the expected
// result, so the same entry serves saving and loading.
struct StoredCase {
    const char* name;
    std::function<void(CEvent&)> make;
    Bytes bytes;
};

// The persisted form of each kind, worked out by hand from the record's layout: eight time bytes,
// the kind byte, then the kind's fields little-endian.
std::vector<StoredCase> StoredCases() {
    return {
        {"note", [](CEvent& e) {
             // The low four bits of the kind byte are the channel, here 3. Key 60, velocity 64 and
             // duration 960 are the defaults: 3C, 40 and C0 03 00 00. The last two bytes are the
             // attributes, holding tab string 2.
             e.InitWithKind(0x93);
             e.SetTicks(1);
             e.SetTabString(2);
         },
         Cat({kTick1, {0x93, 0x3C, 0x40, 0xC0, 0x03, 0, 0, 0x02, 0}})},
        {"note spelled", [](CEvent& e) {
             // High bits 3 set bit 7 of both key and velocity: 3C becomes BC and 40 becomes C0. A
             // false tab flag sets bit 4 of the attributes and the tab bits start at bit 5: 0x10 +
             // 0x7E0 = 0x7F0, stored as F0 07.
             e.InitWithKind(NOTE);
             e.SetHighBits(3);
             e.SetTabFlag(FALSE);
             e.SetTabBits(0x3F);
             e.SetDuration(0x01020304);
         },
         Cat({kMusical0, {0x90, 0xBC, 0xC0, 0x04, 0x03, 0x02, 0x01, 0xF0, 0x07}})},
        {"key aftertouch", [](CEvent& e) { e = CEvent(0xA1, 61, 5); }, Cat({kMusical0, {0xA1, 0x3D, 0x05}})},
        {"controller", [](CEvent& e) { e = CEvent(0xBF, 7, 100); }, Cat({kMusical0, {0xBF, 0x07, 0x64}})},
        {"patch", [](CEvent& e) { e = CEvent(0xC2, 0x0102, 5); }, Cat({kMusical0, {0xC2, 0x02, 0x01, 0x05, 0x00}})},
        {"patch default", [](CEvent& e) { e.InitWithKind(PATCH); }, Cat({kMusical0, {0xC0, 0xFF, 0xFF, 0, 0}})},
        {"channel aftertouch", [](CEvent& e) { e = CEvent(0xD4, 9); }, Cat({kMusical0, {0xD4, 0x09}})},
        {"wheel", [](CEvent& e) { e = CEvent(WHEEL, 8192); }, Cat({kMusical0, {0xE0, 0x00, 0x40}})},
        {"rpn", [](CEvent& e) { e = CEvent(0x61, 257, 300); }, Cat({kMusical0, {0x61, 0x02, 0x01, 0x02, 0x2C}})},
        {"nrpn flagged", [](CEvent& e) {
             // Numbers and values of this kind are stored as two seven-bit halves, high half
             // first: in the entry above, 257 = 2 x 128 + 1 gives 02 01 and 300 = 2 x 128 + 44
             // gives 02 2C. The flag is bit 7 of the value's high half, so a flagged 5 is 80 05.
             e.InitWithKind(NRPN);
             e.SetCtrlVal(5, TRUE);
         },
         Cat({kMusical0, {0x70, 0, 0, 0x80, 0x05}})},
        {"sysx bank", [](CEvent& e) { e = CEvent(SYSX, 0x1234); }, Cat({kMusical0, {0xF0, 0x34, 0x12}})},
        {"kind 9", [](CEvent& e) { e = CEvent(SYSX_BANK2, 7); }, Cat({kMusical0, {0x09, 0x07, 0x00}})},
        {"hairpin", [](CEvent& e) { e.InitWithKind(HAIRPIN); }, Cat({kMusical0, {0x06, 0x01, 0xC0, 0x03, 0, 0}})},
        {"sysx data", [](CEvent& e) {
             // The block size includes the length byte in front of the message: three bytes make a
             // block of 4, and an empty message still makes a block of 1.
             const BYTE msg[] = {0xF0, 0x7E, 0xF7};
             e = CEvent(SYSXDATA, msg, 3);
         },
         Cat({kMusical0, {0x08, 4, 0, 0, 0, 0x03, 0xF0, 0x7E, 0xF7}})},
        {"sysx data empty", [](CEvent& e) { e.InitWithKind(SYSXDATA); }, Cat({kMusical0, {0x08, 1, 0, 0, 0}})},
        {"text", [](CEvent& e) { e = CEvent(TEXT, u"Hi"); }, Cat({kMusical0, {0x01, 3, 0, 0, 0, 'H', 'i', 0}})},
        {"text empty", [](CEvent& e) { e = CEvent(TEXT, u""); }, Cat({kMusical0, {0x01, 0, 0, 0, 0}})},
        {"lyric", [](CEvent& e) {
             // The text is stored in single bytes and its length counts the closing zero, giving 2
             // for one character. An empty text is different: length 0 and no closing zero.
             e = CEvent(LYRIC, u"\u00e9");
             e.SetTime(CXTime().InitSeconds(nullptr, 1.5));
         },
         Cat({kSec1_5, {0x02, 2, 0, 0, 0, 0xE9, 0}})},
        {"mci", [](CEvent& e) { e = CEvent(MCI, u"a"); }, Cat({kMusical0, {0x03, 2, 0, 0, 0, 'a', 0}})},
        {"expression", [](CEvent& e) { e = CEvent(EXPRESSION, u"p"); }, Cat({kMusical0, {0x05, 2, 0, 0, 0, 'p', 0}})},
        {"chord", [](CEvent& e) {
             // After the text come the string count and a finger and fret byte for each string.
             // String 0 was not set, so it is stored as FF FF, which reads back as -1 and -1.
             e = CEvent(CHORD, u"Am");
             e.SetChordStringCount(2);
             e.SetChordFinger(1, 1);
             e.SetChordFret(1, 2);
         },
         Cat({kMusical0, {0x07, 3, 0, 0, 0, 'A', 'm', 0, 2, 0, 0, 0, 0xFF, 0xFF, 0x01, 0x02}})},
        {"chord default", [](CEvent& e) { e.InitWithKind(CHORD); }, Cat({kMusical0, {0x07, 2, 0, 0, 0, 'C', 0, 0, 0, 0, 0}})},
        {"shape", [](CEvent& e) {
             CShapeEvent* s = CShapeEvent::Create(nullptr);
             CXTime len = CXTime().InitSeconds(nullptr, 0.5);
             s->SetLength(&len);
             s->SetStartValue(0.25);
             s->SetEndValue(0.75);
             s->SetCurve(MP_CURVE_LINEAR);
             e.InitAsShape(s);
             CShapeEvent::SafeDelete(s);
             // Set after the segment has been handed over, the time reaches both the event and its
             // segment. That is why 1.5 s appears twice in the bytes, before and after the kind.
             e.SetTime(CXTime().InitSeconds(nullptr, 1.5));
         },
         Cat({kSec1_5, {0x0A}, kSec1_5, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, {0, 0, 0, 0, 0, 0, 0xD0, 0x3F},
              {0, 0, 0, 0, 0, 0, 0xE8, 0x3F}, {0xFF, 0xFF, 0xFF, 0xFF, 0x02}})},
        {"smf meta", [](CEvent& e) {
             // The length is a plain four-byte count of the meta bytes, with no length byte inside
             // the block as system exclusive data has.
             const BYTE tempo[] = {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
             e.InitWithKind(SMF_META);
             e.SetMetaData(tempo, 6);
         },
         Cat({kMusical0, {0x5F, 6, 0, 0, 0, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}})},
        {"smf meta empty", [](CEvent& e) { e.InitWithKind(SMF_META); }, Cat({kMusical0, {0x5F, 0, 0, 0, 0}})},
        {"empty", [](CEvent& e) { e.Init(); }, Cat({kMusical0, {0x00}})},
        {"unknown kind", [](CEvent& e) {
             // For a kind it does not know, the record stores the time and the kind byte alone.
             // The time of -1 tick is -65536 in 48-bit two's complement: 00 00 FF FF FF FF.
             e.InitWithKind(0x33);
             e.SetTicks(-1);
         },
         Cat({{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x33}})},
    };
}

TEST(EventRecord, SizeAndNewRecord) {
    // These hold the layout at compile time: a field added or widened in front of the time or the
    // payload stops the build.
    static_assert(offsetof(CEvent, rawTime) == 4);
    static_assert(offsetof(CEvent, payload) == 16);
    CEvent e;
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.flags, 0);
    EXPECT_EQ(e.port, 0);
    // A new record is at musical zero. That is not the same as zero bytes, which would read as 0.0
    // seconds.
    EXPECT_EQ(e.GetRawTime(), xtime::kMusicalZero);
    EXPECT_TRUE(e.IsMusicalTime());
    EXPECT_FALSE(e.HasPayload());
}

// The two-value form of each kind keeps both values; a note's are its key and velocity.
TEST(EventRecord, TwoValueFormsKeepTheirValues) {
    const CEvent note(EventKind::NOTE | 3, 61, 127);
    EXPECT_EQ(note.GetKey(), 61);
    EXPECT_EQ(note.data2, 127);
    EXPECT_EQ(note.GetChannel(), 3);
    EXPECT_EQ(note.GetDurationTicks(), 960u);
    const CEvent control(EventKind::CONTROL, 7, 100);
    EXPECT_EQ(control.GetCtrlNum(), 7);
    EXPECT_EQ(control.GetCtrlVal(), 100);
    const CEvent pressure(EventKind::KEYAFT, 70, 33);
    EXPECT_EQ(pressure.GetKey(), 70);
}

TEST(EventRecord, StoredBytesOfEachKind) {
    for (const StoredCase& c : StoredCases()) {
        CEvent e;
        c.make(e);
        HRESULT hr;
        // The comparison covers the whole output, so an extra byte at the end fails as well as a
        // wrong one.
        EXPECT_EQ(SaveEvent(e, &hr), c.bytes) << c.name;
        EXPECT_EQ(hr, S_OK) << c.name;
    }
}

TEST(EventRecord, EachKindComesBackIdentical) {
    for (const StoredCase& c : StoredCases()) {
        CEvent e;
        c.make(e);
        CEvent back;
        ULONGLONG used = 0;
        ASSERT_EQ(LoadEvent(c.bytes, &back, &used), S_OK) << c.name;
        // The loader must use up exactly the record: a byte left over or read too many would shift
        // whatever follows it in a file.
        EXPECT_EQ(used, c.bytes.size()) << c.name;
        ExpectSameEvent(e, back);
        // Saving the loaded record again catches a stored field that ExpectSameEvent does not look
        // at.
        EXPECT_EQ(SaveEvent(back), c.bytes) << c.name;
    }
}

// Each table entry cut short at every length fails its load, and the target keeps what it had.
TEST(EventRecord, TruncatedRecordsFailAndChangeNothing) {
    for (const StoredCase& c : StoredCases()) {
        for (bool limited : {true, false}) {
            // n stops one short of the full size, since the complete record would load. n = 0 is
            // an empty file.
            for (size_t n = 0; n < c.bytes.size(); ++n) {
                // The target owns a string and has a time of its own, so a loader that freed or
                // changed anything before it had read the whole record would be noticed.
                CEvent target(TEXT, u"keep");
                target.SetTicks(5);
                Bytes cut(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(n));
                HRESULT hr = LoadEvent(cut, &target, nullptr, limited);
                EXPECT_TRUE(FAILED(hr)) << c.name << " cut at " << n;
                EXPECT_EQ(target.kind, TEXT);
                EXPECT_EQ(Text(target), u"keep");
                EXPECT_EQ(target.GetFixedTicks(), 5 * kTick);
            }
        }
    }
}

// Lengths and counts from a file are checked against the block and the bytes that are there.
TEST(EventRecord, DamagedLengthsAreRefused) {
    // A quiet NaN has top bits 7FF8 and not the FFFF of musical time, so it is read as seconds and
    // must be refused there.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Bytes nanTime(8);
    xtime::Store(std::bit_cast<ULONGLONG>(nan), nanTime.data());
    // In the first entry 2C 01 is a block of 300, while a length byte can account for at most 1 +
    // 255. In the next two, a block of 4 has room for three message bytes but the length byte says
    // 200 or 1. A meta length ending in 0x80 is negative as a signed number. The huge counts must
    // be refused by comparing them with the bytes left.
    struct Case {
        const char* name;
        Bytes bytes;
        HRESULT hr;
    } cases[] = {
        {"sysx block longer than its length byte allows", Cat({kMusical0, {0x08, 0x2C, 1, 0, 0}, Bytes(300, 0)}), STG_E_READFAULT},
        {"sysx length byte claims more than the block", Cat({kMusical0, {0x08, 4, 0, 0, 0, 200, 1, 2, 3}}), STG_E_READFAULT},
        {"sysx length byte claims less than the block", Cat({kMusical0, {0x08, 4, 0, 0, 0, 1, 1, 2, 3}}), STG_E_READFAULT},
        {"sysx block beyond the data", Cat({kMusical0, {0x08, 0xFF, 0, 0, 0, 0xFE, 1, 2}}), STG_E_READFAULT},
        {"sysx huge block", Cat({kMusical0, {0x08, 0xFF, 0xFF, 0xFF, 0xFF}}), STG_E_READFAULT},
        {"meta beyond the data", Cat({kMusical0, {0x5F, 0xF0, 0xFF, 0xFF, 0x7F, 1, 2}}), STG_E_READFAULT},
        {"meta negative length", Cat({kMusical0, {0x5F, 0, 0, 0, 0x80, 1, 2}}), STG_E_READFAULT},
        {"text beyond the data", Cat({kMusical0, {0x01, 0xFF, 0xFF, 0xFF, 0x0F, 'a'}}), STG_E_READFAULT},
        {"chord string count beyond the data", Cat({kMusical0, {0x07, 2, 0, 0, 0, 'C', 0, 3, 0, 0, 0, 1, 2, 3, 4}}), STG_E_READFAULT},
        {"chord huge string count", Cat({kMusical0, {0x07, 2, 0, 0, 0, 'C', 0, 0xFF, 0xFF, 0xFF, 0xFF}}), STG_E_READFAULT},
        {"time not a number", Cat({nanTime, {0x90, 60, 64, 0, 0, 0, 0, 0, 0}}), STG_E_READFAULT},
    };
    for (const Case& c : cases) {
        CEvent target(TEXT, u"keep");
        EXPECT_EQ(LoadEvent(c.bytes, &target), c.hr) << c.name;
        EXPECT_EQ(Text(target), u"keep") << c.name;
    }
    CEvent e;
    // Version 1 is refused on loading, and 2 is refused on storing before a single byte is
    // written, hence the empty output below.
    EXPECT_EQ(eventtest::Load(kMusical0, [&](CPersistArchive* ar) { return e.Serialize(1, ar, *FakeAudEventServices()); }), E_EVENT_VERSION);
    EXPECT_EQ(static_cast<DWORD>(E_EVENT_VERSION), 0x8CA20008u);
    HRESULT hr;
    EXPECT_TRUE(eventtest::Save([&](CPersistArchive* ar) { return e.Serialize(2, ar, *FakeAudEventServices()); }, &hr).empty());
    EXPECT_EQ(hr, E_EVENT_VERSION);
}

// Every byte of every table entry changed to a few values: a load either fails or gives a record
// that saves and loads again (ASan watches the reads and frees).
TEST(EventRecord, ChangedBytesNeverBreakTheLoader) {
    for (const StoredCase& c : StoredCases()) {
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            for (BYTE v : {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF}) {
                // A fresh copy for each value, so exactly one byte differs from the valid record.
                Bytes b = c.bytes;
                b[i] = v;
                CEvent e;
                // Refusing the damaged record is a good outcome. The check below is for records
                // that were accepted although a byte had changed.
                if (FAILED(LoadEvent(b, &e))) continue;
                CEvent again;
                EXPECT_TRUE(SUCCEEDED(LoadEvent(SaveEvent(e), &again))) << c.name << " byte " << i << " = " << int(v);
            }
        }
    }
    // The chord diagram checks its own version as well, apart from the check in the event.
    CChordDiagram* chord = CChordDiagram::Create();
    HRESULT hr;
    eventtest::Save([&](CPersistArchive* ar) { return chord->Serialize(1, ar); }, &hr);
    EXPECT_EQ(hr, E_EVENT_VERSION);
    delete chord;
}

// A message stored without its closing 0xF7 gains one after the counted bytes; the stored length
// and the saved bytes stay as they were.
TEST(EventRecord, SysxWithoutEndByteGainsOne) {
    // The block size 3 is the length byte plus two message bytes, F0 and 7E.
    const Bytes stored = Cat({kMusical0, {0x08, 3, 0, 0, 0, 2, 0xF0, 0x7E}});
    CEvent e;
    ASSERT_EQ(LoadEvent(stored, &e), S_OK);
    EXPECT_EQ(e.GetSysxLength(), 2);
    EXPECT_EQ(e.GetSysxData()[0], 0xF0);
    EXPECT_EQ(e.GetSysxData()[1], 0x7E);
    // This index lies one past the counted length. The buffer has room for the added end byte, yet
    // GetSysxLength still says 2.
    EXPECT_EQ(e.GetSysxData()[2], 0xF7);
    EXPECT_EQ(SaveEvent(e), stored);
}

// A file's record goes into the target without its flags or port.
TEST(EventRecord, LoadKeepsPortAndFlags) {
    // Port and flags belong to the record in memory and not to the file: a load replaces the time,
    // kind and data around them.
    CEvent e;
    e.port = 3;
    e.flags = 1;
    ASSERT_EQ(LoadEvent(Cat({kTick1, {0xB2, 7, 9}}), &e), S_OK);
    EXPECT_EQ(e.kind, 0xB2);
    EXPECT_EQ(e.port, 3);
    EXPECT_EQ(e.flags, 1);
    EXPECT_EQ(e.GetCtrlVal(), 9);
}

// Fixture for tests that involve audio events or the fake's failure switches. Those are static, so
// what one test leaves behind would change the next.
class EventPayloads : public ::testing::Test {
protected:
    void SetUp() override { FakeAudEvent::s_live = 0; }
    void TearDown() override {
        // TearDown runs after the test body has returned, when its local records and audio events
        // are already destroyed. A count above 0 is a leak and one below 0 a second free.
        EXPECT_EQ(FakeAudEvent::s_live, 0);  // every audio event freed once
        FakeAudEvent::s_failRemove = false;
        FakeAudEvent::s_errorOnLoad = 0;
        SetAudEngineLastError(0);
    }
};

// Copies and assignments between every payload kind: each record owns its own payload (ASan
// reports a leak or a second free), and no copy carries the flags.
TEST_F(EventPayloads, CopyAssignAndFree) {
    FakeAudEvent audio(1000);
    std::vector<CEvent> all;
    for (const StoredCase& c : StoredCases()) {
        CEvent e;
        c.make(e);
        // push_back copies the record, and growth of the vector may copy it again, so payloads
        // already change hands before the loop below starts.
        all.push_back(e);
    }
    CEvent wave;
    // The audio event comes first and the velocity after it; for this kind SetData2 sets what
    // GetVelocity returns.
    wave.InitAsAudio(&audio);
    wave.SetData2(90);
    all.push_back(wave);
    for (CEvent& src : all) {
        // Both fields are set to values other than their defaults, so the copy shows which is
        // carried over: the port is, the flags are not.
        src.flags = 1;
        src.port = 7;
        CEvent copy(src);
        EXPECT_EQ(copy.flags, 0);
        EXPECT_EQ(copy.port, 7);
        ExpectSameEvent(src, copy);
        if (src.GetPayload()) {
            EXPECT_NE(copy.GetPayload(), src.GetPayload()) << int(src.kind);
        }
        // Assigns each kind over each other kind, and over an equal one. The old payload of the
        // target has to be freed by the rules of its old kind before the new one arrives.
        for (const CEvent& other : all) {
            CEvent target(other);
            target = src;
            ExpectSameEvent(src, target);
            EXPECT_EQ(target.flags, 0);
        }
        // Assigning through a reference makes this a real self-assignment. Freeing the old payload
        // before copying would destroy the source here.
        CEvent& self = copy;
        copy = self;  // self-assignment keeps the payload
        ExpectSameEvent(src, copy);
    }
    EXPECT_EQ(all.back().GetVelocity(), 90);
    CEvent waveCopy(all.back());
    EXPECT_EQ(waveCopy.GetVelocity(), 90);
    EXPECT_EQ(static_cast<FakeAudEvent*>(waveCopy.GetAudEvent())->length, 1000);
}

TEST_F(EventPayloads, TextRules) {
    CEvent e(TEXT, u"abc");
    EXPECT_EQ(Text(e), u"abc");
    EXPECT_TRUE(e.SetText(u""));
    EXPECT_EQ(e.GetPayload(), nullptr);  // an empty text leaves no payload
    EXPECT_EQ(Text(e), u"");
    // Copying a text record with no payload must cope with the null pointer and must not make an
    // empty string of it.
    CEvent copy(e);
    EXPECT_EQ(copy.GetPayload(), nullptr);

    // Text setters act only where a text is held.
    CEvent note(NOTE);
    // The refused text leaves the note's own data alone, as the unchanged duration of 960 shows.
    EXPECT_FALSE(note.SetText(u"x"));
    EXPECT_EQ(note.duration, 960u);
    const BYTE b[] = {1, 2};
    // The same rule for byte blocks: a text record takes neither system exclusive nor meta data,
    // and it keeps its kind.
    EXPECT_FALSE(e.SetSysxData(b, 2));
    EXPECT_FALSE(e.SetMetaData(b, 2));
    EXPECT_EQ(e.kind, TEXT);

    CEvent chord(CHORD, u"G7");
    EXPECT_EQ(Text(chord), u"G7");
    chord.SetText(u"D");
    EXPECT_EQ(Text(chord), u"D");
    // Outside the diagram a read gives -1 and a write does nothing; it does not enlarge the
    // diagram.
    EXPECT_EQ(chord.GetChordFinger(5), -1);  // outside the diagram
    chord.SetChordFret(5, 3);
    EXPECT_EQ(chord.GetChordStringCount(), 0u);
    EXPECT_FALSE(chord.SetChordStringCount(CChordDiagram::kMaxStrings + 1));
    // New strings start with finger and fret at -1. The fret of 3 written to string 5 earlier was
    // dropped, so it does not reappear now that string 5 exists.
    EXPECT_TRUE(chord.SetChordStringCount(6));
    EXPECT_EQ(chord.GetChordFinger(5), -1);
    EXPECT_EQ(chord.GetChordFret(5), -1);
}

TEST_F(EventPayloads, SysxAndMetaBlocks) {
    BYTE msg[256];
    for (int i = 0; i < 256; ++i) msg[i] = static_cast<BYTE>(i);
    // 255 is the longest message that the single length byte can describe.
    CEvent e(SYSXDATA, msg, 255);
    EXPECT_EQ(e.GetSysxLength(), 255);
    EXPECT_EQ(e.GetSysxData()[254], 254);
    EXPECT_FALSE(e.SetSysxData(msg, 256));  // the length byte cannot say so: refused
    EXPECT_EQ(e.GetSysxLength(), 255);
    // Length 0 drops the block altogether: the data pointer is null again and the old 255 bytes
    // are gone.
    EXPECT_TRUE(e.SetSysxData(nullptr, 0));
    EXPECT_EQ(e.GetSysxLength(), 0);
    EXPECT_EQ(e.GetSysxData(), nullptr);

    CEvent meta(SMF_META);
    EXPECT_EQ(meta.GetMetaLength(), 0);
    EXPECT_EQ(meta.GetMetaData(), nullptr);
    meta.SetMetaData(msg, 4);
    EXPECT_EQ(meta.GetMetaLength(), 4);
    // The length has to go with the bytes, or the next reader would follow a null pointer for four
    // bytes.
    meta.DeletePayload();
    EXPECT_EQ(meta.GetMetaLength(), 0);  // no length left without the bytes
    EXPECT_EQ(meta.GetMetaData(), nullptr);
}

// A WAVE record made by its kind has no project in reach to make its audio event: it holds none
// until one is given.
TEST_F(EventPayloads, AudioEvents) {
    CEvent e(WAVE);
    // The accessors have to work on a WAVE record that holds nothing yet: null for the event and 0
    // for the velocity.
    EXPECT_EQ(e.GetAudEvent(), nullptr);
    EXPECT_EQ(e.GetVelocity(), 0);
    FakeAudEvent audio(4410, TRUE, 2.5);
    EXPECT_TRUE(e.SetAudEvent(&audio));
    EXPECT_EQ(e.GetAudEvent()->GetLength(), 4410);
    EXPECT_FALSE(e.HasZeroDuration());
    EXPECT_TRUE(e.HasExtent());
    // The musical length is the sample count times the event's own factor: 4410 x 2.5 = 11025
    // fixed-point ticks.
    EXPECT_EQ(AudEventLengthToFixedTicks(&audio), 11025);

    FakeTimeConvert conv;  // 44100 samples a second
    CXTime d;
    // TRUE asks for the musical length, taken from the audio event. FALSE asks for seconds, from
    // the converter's rate: 4410 / 44100 = 0.1 s.
    e.GetDurationTime(&d, &conv, TRUE);
    EXPECT_TRUE(d.IsMusical());
    EXPECT_EQ(d.GetFixedTicks(), 11025);
    e.GetDurationTime(&d, &conv, FALSE);
    EXPECT_TRUE(d.IsSeconds());
    EXPECT_DOUBLE_EQ(xtime::Seconds(d.GetRaw()), 0.1);
}

// Round trip of a WAVE record through the audio event's own stored form; a failed read drops
// the audio event (S_FALSE) and an engine error becomes the result.
TEST_F(EventPayloads, AudioPersistence) {
    FakeAudEvent audio(300);
    audio.storedVelocity = 16384;
    CEvent e;
    e.InitAsAudio(&audio);
    e.SetTicks(2);
    HRESULT hr;
    Bytes b = SaveEvent(e, &hr);
    ASSERT_EQ(hr, S_OK);
    // After the kind byte 04 comes what the audio event writes itself: its four-letter mark, the
    // length 300 as 2C 01 00 00, a zero byte, and the stored velocity 16384 as 00 40.
    EXPECT_EQ(b, Cat({{0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0x04, 'F', 'A', 'K', 'A', 0x2C, 0x01, 0, 0, 0, 0x00, 0x40}}));
    CEvent back;
    ASSERT_EQ(LoadEvent(b, &back), S_OK);
    EXPECT_EQ(back.GetAudEvent()->GetLength(), 300);
    // The division drops the fraction: 2080768 / 32767 is a little over 63.5 and gives 63.
    EXPECT_EQ(back.GetVelocity(), 63);  // 16384 x 127 / 32767

    Bytes bad = b;
    // Byte 9 follows the eight time bytes and the kind, so it is the first letter of the audio
    // event's mark.
    bad[9] = 'X';
    CEvent dropped;
    EXPECT_EQ(LoadEvent(bad, &dropped), S_FALSE);
    EXPECT_EQ(dropped.GetAudEvent(), nullptr);

    // An engine error is a failure, unlike the unreadable mark above: the result has its top bit
    // set and the target keeps its text.
    FakeAudEvent::s_errorOnLoad = 4;
    CEvent failed(TEXT, u"keep");
    EXPECT_EQ(static_cast<DWORD>(LoadEvent(b, &failed)), 0x8CA20004u);
    EXPECT_EQ(Text(failed), u"keep");
    FakeAudEvent::s_errorOnLoad = 15;  // a warning state: the load stands
    EXPECT_EQ(LoadEvent(b, &failed), S_OK);
    EXPECT_EQ(failed.kind, WAVE);
}

TEST(EngineError, StatesToResults) {
    struct Case {
        LONG state;
        BOOL storing;
        DWORD hr;
        LONG code;
    } cases[] = {
        {0, FALSE, 0, 22},           {3, TRUE, 0, 22},           {9, TRUE, 0, 22},
        {9, FALSE, 0x8CA20001, 1},   {14, FALSE, 0x8CA20001, 1}, {16, TRUE, 0x8CA20004, 4},
        {5, FALSE, 0x0CA20013, 19},  {13, TRUE, 0x8CA20000, 0},  {15, FALSE, 0x0CA20009, 9},
        {17, FALSE, 0x0CA2000D, 13}, {19, TRUE, 0x8CA20001, 1},  {20, FALSE, 0, -5},
    };
    for (const Case& c : cases) {
        // The state is set again for each row, and code starts at -5 so that a row which does not
        // write it can be told apart, as with state 20.
        SetAudEngineLastError(c.state);
        LONG code = -5;
        // The direction matters for state 9: it is no error while storing but 0x8CA20001 while
        // loading. Results beginning with 0x0C have the top bit clear, so they count as success
        // and carry a warning.
        EXPECT_EQ(static_cast<DWORD>(EngineErrorToHResult(*FakeAudEventServices(), &code, c.storing)), c.hr) << c.state;
        EXPECT_EQ(code, c.code) << c.state;
    }
    SetAudEngineLastError(0);
}

// The file result of every row of the table, with and without warnings allowed; the error is
// cleared by the read.
TEST(EngineError, FileResultsRowByRow) {
    struct Case {
        LONG state;
        BOOL warnings;
        DWORD hr;
        LONG result;
    } cases[] = {
        {0, FALSE, 0, 22},           {2, FALSE, 0, 22},           {3, TRUE, 0, 22},
        {4, FALSE, 0x8CA20004, 4},   {16, TRUE, 0x8CA20004, 4},   {5, FALSE, 0x0CA20013, 19},
        {8, TRUE, 0, 22},            {10, FALSE, 0x8CA20001, 1},  {12, TRUE, 0, 22},
        {14, FALSE, 0x8CA20001, 1},  {13, TRUE, 0x8CA20000, 0},   {15, FALSE, 0x0CA20009, 9},
        {17, TRUE, 0x0CA2000D, 13},  {18, TRUE, 0x8CA20001, 1},   {19, FALSE, 0x8CA20001, 1},
        {1, FALSE, 0, -5},           {6, TRUE, 0, -5},            {7, FALSE, 0, -5},
        {20, FALSE, 0, -5},
    };
    for (const Case& c : cases) {
        // Needed for each row, because reading the error clears it.
        SetAudEngineLastError(c.state);
        LONG result = -5;
        EXPECT_EQ(static_cast<DWORD>(MapEngineErrorToFileResult(*FakeAudEventServices(), &result, c.warnings)), c.hr) << c.state;
        EXPECT_EQ(result, c.result) << c.state;
        result = -5;
        // The second read finds state 0 and answers S_OK and 22. This holds even for the states
        // that left result at -5 on the first read, so they are cleared as well.
        EXPECT_EQ(MapEngineErrorToFileResult(*FakeAudEventServices(), &result, c.warnings), S_OK) << c.state;  // read and cleared
        EXPECT_EQ(result, 22) << c.state;
    }
    SetAudEngineLastError(4);
    // The result pointer may be null when the caller wants just the HRESULT.
    EXPECT_EQ(static_cast<DWORD>(MapEngineErrorToFileResult(*FakeAudEventServices(), nullptr, FALSE)), 0x8CA20004u);
    SetAudEngineLastError(0);
}

TEST(EventKinds, ClassificationAndDefaults) {
    // Channel kinds here are 0x60, 0x70 and 0x90 to 0xE0, with the channel in the low four bits.
    // 0x8F falls in the gap between them, and 0xF0 has no channel.
    EXPECT_TRUE(CEvent(0x9F).IsChannelEvent());
    EXPECT_TRUE(CEvent(0x6A).IsChannelEvent());
    EXPECT_FALSE(CEvent(0x8F).IsChannelEvent());
    EXPECT_FALSE(CEvent(SYSX).IsChannelEvent());
    EXPECT_EQ(CEvent(0x9F).GetKind(), NOTE);
    EXPECT_EQ(CEvent(0x9F).GetChannel(), 15);
    for (BYTE k : std::initializer_list<BYTE>{0x00, 0x09, 0x60, 0x70, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0}) EXPECT_FALSE(CEvent::KindHasPayload(k)) << int(k);
    // An unknown kind such as 0x33 counts as a payload kind. A hairpin does too, although its
    // payload is a plain value and there is no memory to free, as the next lines check.
    for (BYTE k : std::initializer_list<BYTE>{0x01, 0x04, 0x06, 0x08, 0x0A, 0x5F, 0x33}) EXPECT_TRUE(CEvent::KindHasPayload(k)) << int(k);
    EXPECT_FALSE(CEvent::KindOwnsMemory(HAIRPIN));
    EXPECT_EQ(CEvent(HAIRPIN).GetPayload(), nullptr);

    CEvent note(0x95);
    EXPECT_EQ(note.GetKey(), 60);
    EXPECT_EQ(note.GetVelocity(), 64);
    EXPECT_EQ(note.GetDurationTicks(), 960u);
    EXPECT_EQ(note.GetHighBits(), 0);
    EXPECT_TRUE(note.GetTabFlag());
    CEvent keyAft(KEYAFT);
    EXPECT_EQ(keyAft.GetKey(), 60);
    EXPECT_EQ(keyAft.GetAftVal(), 0);
    CEvent ctrl(CONTROL);
    EXPECT_EQ(ctrl.GetCtrlNum(), 1);
    CEvent patch(PATCH);
    EXPECT_EQ(patch.attr, 0xFFFF);
    CEvent hairpin(HAIRPIN);
    EXPECT_EQ(hairpin.GetHairpinDirection(), 1);
    // 5 is no direction of its own: the record still answers 1 afterwards.
    hairpin.SetHairpinDirection(5);
    EXPECT_EQ(hairpin.GetHairpinDirection(), 1);
    hairpin.SetHairpinDirection(0);
    EXPECT_EQ(hairpin.GetHairpinDirection(), 0);
    // A 14-bit value is split into low and high seven bits: 0x2000 = 64 x 128 + 0, so data1 is 0
    // and data2 is 0x40.
    CEvent wheel(WHEEL, 0x2000);
    EXPECT_EQ(wheel.data1, 0);
    EXPECT_EQ(wheel.data2, 0x40);
    EXPECT_EQ(wheel.GetValue14(), 0x2000);
    // 0x3FFF is the largest 14-bit number, with both halves at 127. 0x1234 also fits in 14 bits,
    // so the flag bit above it stays clear and flag turns from TRUE to FALSE.
    CEvent rpn(RPN, 0x3FFF, 0x1234);
    BOOL flag = TRUE;
    EXPECT_EQ(rpn.GetCtrlNum(), 0x3FFF);
    EXPECT_EQ(rpn.GetCtrlVal(&flag), 0x1234);
    EXPECT_FALSE(flag);
    CEvent chanAft(CHANAFT, 33);
    EXPECT_EQ(chanAft.GetAftVal(), 33);
    ctrl.SetDuration(5);  // not a note: unchanged
    EXPECT_EQ(ctrl.duration, 0u);
}

TEST(EventKinds, NoteSpellingAndTablature) {
    CEvent n(NOTE);
    n.SetKey(61);
    n.SetData2(100);
    // Bit 1 of the high bits goes to bit 7 of data1 and bit 0 to bit 7 of data2, so 2 marks the
    // key byte alone. GetKey and GetVelocity leave that bit out.
    n.SetHighBits(2);
    EXPECT_EQ(n.data1, 0x80 | 61);
    EXPECT_EQ(n.GetKey(), 61);
    EXPECT_EQ(n.GetVelocity(), 100);
    EXPECT_EQ(n.GetHighBits(), 2);
    n.SetData2(20);  // keeps the spelling bit
    EXPECT_EQ(n.GetHighBits(), 2);
    // Going from 2 to 1 moves the mark from the key byte to the velocity byte, so the old mark has
    // to be cleared as well as the new one set.
    n.SetHighBits(1);
    EXPECT_EQ(n.data1, 61);
    EXPECT_EQ(n.data2, 0x80 | 20);
    // The attributes hold the string in bits 0-3, the tab flag inverted in bit 4 and the tab bits
    // in bits 5-10: 9 + 0x10 + 0x540 = 0x559.
    n.SetTabString(9);
    n.SetTabBits(0x2A);
    n.SetTabFlag(FALSE);
    EXPECT_EQ(n.attr, 0x0009 | 0x0010 | (0x2A << 5));
    EXPECT_EQ(n.GetTabString(), 9);
    EXPECT_EQ(n.GetTabBits(), 0x2A);
    EXPECT_FALSE(n.GetTabFlag());
    // The defaults keep bit 4 and bits 11-15 of the attributes.
    n.attr = 0xFFFF;
    n.SetKindDefaults(NOTE, xtime::kMusicalZero);
    EXPECT_EQ(n.attr, 0xF810);
    n.SetData1ClearFlag(70);
    EXPECT_EQ(n.data1, 70);
    // The plain setter cuts its value to seven bits, 200 giving 72, so it cannot set the spelling
    // bit by accident.
    n.SetData2Plain(200);
    EXPECT_EQ(n.data2, 200 & 0x7F);
}

TEST_F(EventPayloads, KindChanges) {
    // A note on channel 5 becomes a patch on channel 5 with the same bytes; a method above 3 is 0.
    CEvent n(0x95);
    n.SetTicks(100);
    // The note's second byte becomes the bank method of the patch. 4 is above the largest method
    // and turns into 0, while the 3 further down is kept.
    n.data2 = 4;
    n.SetKind(PATCH);
    EXPECT_EQ(n.kind, 0xC5);
    EXPECT_EQ(n.data1, 60);
    EXPECT_EQ(n.data2, 0);
    EXPECT_EQ(n.duration, 960u);
    CEvent k(0x95);
    k.data2 = 3;
    k.SetKind(PATCH);
    EXPECT_EQ(k.data2, 3);

    // A text becomes a note at the old time, its string freed.
    CEvent t(TEXT, u"words");
    t.SetTicks(77);
    t.SetKind(NOTE);
    EXPECT_EQ(t.kind, NOTE);
    EXPECT_EQ(t.GetKey(), 60);
    EXPECT_EQ(t.GetVelocity(), 64);
    EXPECT_EQ(t.duration, 960u);
    EXPECT_EQ(t.GetFixedTicks(), 77 * kTick);

    // A note turned into a meta event or a text holds no stray pointer from its note bytes.
    for (BYTE to : std::initializer_list<BYTE>{SMF_META, TEXT, SYSXDATA, CHORD, WAVE, EMPTY, 0x33}) {
        CEvent note(NOTE);
        note.SetTicks(9);
        note.SetKind(to);
        EXPECT_EQ(note.GetFixedTicks(), 9 * kTick) << int(to);
        // Copying comes before any saving because it would follow a leftover pointer at once, as
        // would the destruction of both records.
        CEvent copy(note);
        if (to == WAVE) {
            // No audio event came with the kind: nothing a reader could read back is written.
            EXPECT_EQ(note.GetAudEvent(), nullptr);
            HRESULT hr = S_OK;
            SaveEvent(note, &hr);
            EXPECT_EQ(hr, E_UNEXPECTED);
            continue;
        }
        CEvent back;
        ASSERT_EQ(LoadEvent(SaveEvent(note), &back), S_OK) << int(to);
    }

    // Into a shape: the segment starts at the event's time and is bound to the converter given.
    FakeTimeConvert conv;
    // A controller holds no segment, so this change has to create one and move the event's time
    // into it.
    CEvent s(CONTROL);
    s.SetTicks(480);
    s.SetKind(SHAPE, &conv);
    ASSERT_NE(s.GetShapeEvent(), nullptr);
    EXPECT_EQ(s.GetFixedTicks(), 480 * kTick);
    EXPECT_EQ(s.GetShapeEvent()->GetStart().PeekConverter(), &conv);
    s.SetKind(TEXT);
    // The time outlives the segment: it is the same 480 ticks after the shape has been given up
    // for a text without a string.
    EXPECT_EQ(s.GetFixedTicks(), 480 * kTick);
    EXPECT_EQ(s.GetPayload(), nullptr);
    s.SetKind(TEXT);  // same kind: nothing
    EXPECT_EQ(s.kind, TEXT);
}

// A shape event made with no project's time base in reach has no segment yet; SetKind gives it
// one on the converter it is handed.
TEST_F(EventPayloads, NewShapeWaitsForItsTimeBase) {
    CEvent none(SHAPE);
    EXPECT_EQ(none.GetShapeEvent(), nullptr);
    // A shape without a segment counts as having no duration, so the question must not follow the
    // null pointer.
    EXPECT_TRUE(none.HasZeroDuration());
}

TEST_F(EventPayloads, ShapeTimeStaysInStep) {
    FakeTimeConvert conv;
    CEvent e;
    e.SetKind(SHAPE, &conv);
    // The time is kept in the event and in its segment. The setters write both, in ticks here and
    // in seconds below.
    e.SetTicks(960);
    EXPECT_EQ(e.GetShapeEvent()->GetStart().GetFixedTicks(), 960 * kTick);
    e.SetTime(CXTime().InitSeconds(nullptr, 2.0));
    e.GetShapeEvent()->SetCurve(MP_CURVE_LINEAR);
    EXPECT_TRUE(e.GetShapeEvent()->GetStart().IsSeconds());
    EXPECT_EQ(e.GetFixedTicks(), 4 * 960 * kTick);  // 2 s at 120 BPM, through the segment's converter
    // For a shape the duration is the length of its segment, and it keeps the seconds form it was
    // given.
    e.SetDurationTime(CXTime().InitSeconds(nullptr, 0.5));
    EXPECT_FALSE(e.HasZeroDuration());
    EXPECT_TRUE(e.HasExtent());
    CXTime d;
    e.GetDuration(&d, FALSE);
    EXPECT_DOUBLE_EQ(xtime::Seconds(d.GetRaw()), 0.5);
    // A negative length counts as none: the duration is zero and the event has no extent.
    e.SetDurationTime(CXTime().InitSeconds(nullptr, -1.0));
    EXPECT_TRUE(e.HasZeroDuration());
    EXPECT_FALSE(e.HasExtent());
    // Null takes the converter away from the segment as well, so the segment does not keep a
    // pointer to a converter that may go first.
    e.SetTimeConverter(nullptr);
    EXPECT_EQ(e.GetShapeEvent()->GetStart().PeekConverter(), nullptr);
}

TEST(EventTime, TicksDurationsAndConversion) {
    CEvent e(NOTE);
    e.SetTicks(-1);
    EXPECT_EQ(e.GetFixedTicks(), -65536);
    FakeTimeConvert conv;
    e.SetTicks(960);
    // A time that is already musical is returned as it stands; the reference at 480 ticks is not
    // subtracted.
    EXPECT_EQ(e.GetFixedTicksFrom(CXTime(&conv, 480 * kTick)), 960 * kTick);  // already musical
    CEvent s(NOTE);
    s.SetTime(CXTime().InitSeconds(nullptr, 0.5));
    // The result is the distance from the reference, not a position. The reference is at 0.25 s,
    // so the end lies at 0.75 s, which is tick 1920, and 1920 - 480 = 1440.
    conv.SetTempoChange(960, 0.25);  // from 0.5 s on, a beat lasts 0.25 s
    // Half a second from 0.25 s: a quarter second at each tempo, 480 + 960 ticks.
    EXPECT_EQ(s.GetFixedTicksFrom(CXTime(&conv, 480 * kTick)), 1440 * kTick);
    // Back to one steady tempo, so 960 ticks are 0.5 s again for the checks that follow.
    conv.SetTempoChange(960, 0.5);
    EXPECT_EQ(e.GetTime(&conv).GetSeconds(), 0.5);

    // Half a tick rounds up; a negative duration is no duration.
    e.SetDurationTime(CXTime(nullptr, 959 * kTick + kTick / 2));
    EXPECT_EQ(e.duration, 960u);
    e.SetDurationTime(CXTime(nullptr, 959 * kTick + kTick / 2 - 1));
    EXPECT_EQ(e.duration, 959u);
    e.SetDurationTime(CXTime(nullptr, -3 * kTick));
    EXPECT_EQ(e.duration, 0u);
    EXPECT_TRUE(e.HasZeroDuration());
    EXPECT_FALSE(e.HasExtent());
    CXTime d;
    e.duration = 10;
    // FALSE asks for seconds, but a note's duration is stored in ticks and comes back as ticks. It
    // is bound to the converter, so the caller can convert it.
    e.GetDurationTime(&d, &conv, FALSE);
    EXPECT_EQ(d.GetFixedTicks(), 10 * kTick);
    EXPECT_EQ(d.PeekConverter(), &conv);
    CEvent c(CONTROL);
    c.GetDuration(&d, FALSE);
    EXPECT_EQ(d.GetRaw(), xtime::kMusicalZero);
    EXPECT_TRUE(c.HasZeroDuration());

    // A stored record (flags set) converts only against a base.
    const CXTime secondsRef = CXTime().InitSeconds(&conv, 0.0);
    e.flags = 1;
    // Without a base the call fails and the record keeps its musical time.
    EXPECT_EQ(e.ConvertTimeLike(secondsRef, nullptr), E_FAIL);
    EXPECT_TRUE(e.IsMusicalTime());
    const CXTime base(&conv, 0);
    // 960 ticks from a base at 0 are 0.5 s. Converting back with a musical reference gives the 960
    // ticks again, so the round trip loses nothing.
    EXPECT_EQ(e.ConvertTimeLike(secondsRef, &base), S_OK);
    EXPECT_EQ(xtime::Seconds(e.GetRawTime()), 0.5);
    EXPECT_EQ(e.ConvertTimeLike(CXTime(&conv, 0), &base), S_OK);
    EXPECT_EQ(e.GetFixedTicks(), 960 * kTick);

    // Sample 22050 at 44100 samples a second is 0.5 s.
    e.SetSampleTime(&conv, 22050);
    EXPECT_EQ(xtime::Seconds(e.GetRawTime()), 0.5);
    e.SetSampleTime(nullptr, 1);  // no rate: unchanged
    EXPECT_EQ(xtime::Seconds(e.GetRawTime()), 0.5);
}

// A segment rising from 0 to 1 in a straight line, so the value at a cut equals the fraction of
// the length before it. SetKind has to come first, since it creates the segment that the rest
// fills in.
CEvent LinearShapeEvent(ITimeConvert* conv, double start, double length) {
    CEvent e;
    e.SetKind(SHAPE, conv);
    e.SetTime(CXTime().InitSeconds(nullptr, start));
    CShapeEvent* s = e.GetShapeEvent();
    CXTime len = CXTime().InitSeconds(nullptr, length);
    s->SetLength(&len);
    s->SetStartValue(0.0);
    s->SetEndValue(1.0);
    s->SetCurve(MP_CURVE_LINEAR);
    return e;
}

TEST_F(EventPayloads, SplittingShapes) {
    FakeTimeConvert conv;
    auto at = [&](double s) { return CXTime().InitSeconds(&conv, s); };
    CEvent e = LinearShapeEvent(&conv, 1.0, 2.0);
    CEvent left;
    // The shape covers 1.0 s to 3.0 s and is cut in the middle. The out record receives the part
    // before the cut and e keeps the part after it, and both have the value 0.5 at the cut.
    EXPECT_EQ(e.SplitAt(&left, at(2.0)), S_OK);
    ASSERT_EQ(left.kind, SHAPE);
    CShapeEvent* l = left.GetShapeEvent();
    CShapeEvent* r = e.GetShapeEvent();
    EXPECT_EQ(l->GetStart().GetSeconds(), 1.0);
    EXPECT_EQ(xtime::Seconds(l->GetStoredLength().GetRaw()), 1.0);
    EXPECT_EQ(l->GetStartValue(), 0.0);
    EXPECT_DOUBLE_EQ(l->GetEndValue(), 0.5);
    EXPECT_EQ(r->GetStart().GetSeconds(), 2.0);
    // The event's own time has to move to the cut along with the start of its segment.
    EXPECT_EQ(xtime::Seconds(e.GetRawTime()), 2.0);
    EXPECT_EQ(xtime::Seconds(r->GetStoredLength().GetRaw()), 1.0);
    EXPECT_DOUBLE_EQ(r->GetStartValue(), 0.5);
    EXPECT_EQ(r->GetEndValue(), 1.0);

    // At the start: nothing before it. At or after the end: all of it before.
    for (double split : {1.0, 0.5}) {
        CEvent whole = LinearShapeEvent(&conv, 1.0, 2.0);
        // Starts with a text so that the EMPTY below proves that old contents of the out record
        // are replaced even when there is nothing to give.
        CEvent before(TEXT, u"old");
        EXPECT_EQ(whole.SplitAt(&before, at(split)), S_OK);
        EXPECT_EQ(before.kind, EMPTY);
        EXPECT_EQ(whole.kind, SHAPE);
        EXPECT_EQ(whole.GetShapeEvent()->GetStart().GetSeconds(), 1.0);
    }
    // The end itself, 3.0 s, already counts as after the shape. The whole segment moves to the out
    // record and the source becomes EMPTY, so no piece of zero length is left.
    for (double split : {3.0, 4.0}) {
        CEvent whole = LinearShapeEvent(&conv, 1.0, 2.0);
        CEvent before;
        EXPECT_EQ(whole.SplitAt(&before, at(split)), S_OK);
        EXPECT_EQ(whole.kind, EMPTY);
        ASSERT_EQ(before.kind, SHAPE);
        EXPECT_EQ(xtime::Seconds(before.GetShapeEvent()->GetStoredLength().GetRaw()), 2.0);
    }
    // Other kinds are not split: out is a copy.
    CEvent note(NOTE);
    CEvent out;
    EXPECT_EQ(note.SplitAt(&out, at(0.1)), S_OK);
    EXPECT_EQ(out.kind, NOTE);
    EXPECT_EQ(note.kind, NOTE);
}

TEST_F(EventPayloads, SplittingAudio) {
    FakeTimeConvert conv;  // 44100 samples a second
    auto at = [&](double s) { return CXTime().InitSeconds(&conv, s); };
    FakeAudEvent audio(44100);
    CEvent e;
    e.InitAsAudio(&audio);
    e.SetTime(at(1.0));
    CEvent left;
    // The cut lies 0.25 s into one second of sound: 0.25 x 44100 = 11025 samples go left, and
    // 44100 - 11025 = 33075 stay.
    EXPECT_EQ(e.SplitAt(&left, at(1.25)), S_OK);
    EXPECT_EQ(left.GetAudEvent()->GetLength(), 11025);
    EXPECT_EQ(xtime::Seconds(left.GetRawTime()), 1.0);
    EXPECT_EQ(e.GetAudEvent()->GetLength(), 33075);
    EXPECT_EQ(xtime::Seconds(e.GetRawTime()), 1.25);

    CEvent before;
    // The record now starts at 1.25 s, so 1.0 s lies before it: the out record is empty and the
    // sound stays whole.
    EXPECT_EQ(e.SplitAt(&before, at(1.0)), S_OK);
    EXPECT_EQ(before.kind, EMPTY);
    EXPECT_EQ(e.SplitAt(&before, at(2.0)), S_OK);  // 1.25 s + 33075 samples = 2.0 s
    EXPECT_EQ(e.kind, EMPTY);
    EXPECT_EQ(before.GetAudEvent()->GetLength(), 33075);

    // A cut that fails leaves the record whole and gives out a copy of it.
    CEvent w;
    // The source still has 44100 samples although e was made from it and has since been cut,
    // because a record works on its own copy of the audio event.
    w.InitAsAudio(&audio);
    // The switch is static and stays on until TearDown puts it back.
    FakeAudEvent::s_failRemove = true;
    CEvent copy;
    EXPECT_TRUE(FAILED(w.SplitAt(&copy, at(0.5))));
    EXPECT_EQ(w.GetAudEvent()->GetLength(), 44100);
    EXPECT_EQ(copy.GetAudEvent()->GetLength(), 44100);
    EXPECT_EQ(copy.GetRawTime(), w.GetRawTime());
}

TEST(EventRecord, ZeroEventArrayFillsZeroBytes) {
    alignas(CEvent) unsigned char space[3 * sizeof(CEvent)];
    // Filled with a pattern first, so that a byte which ZeroEventArray leaves out would show.
    std::memset(space, 0xAB, sizeof space);
    // The records are looked at in raw memory: no constructor runs and no destructor will. Zero
    // bytes mean kind 0, which has no payload to free.
    CEvent* records = reinterpret_cast<CEvent*>(space);
    ZeroEventArray(records, 3);
    for (unsigned char c : space) EXPECT_EQ(c, 0);
    EXPECT_FALSE(records[2].HasPayload());
}

}  // namespace
