/*
 * Checks the properties that hold a time: durations, musical positions, SMPTE times, frame counts,
 * signed offsets and sample positions. A property is given an owner, through which it reaches a
 * fake host that supplies the timebase, the frame rate and the start offset; tests change the
 * host's fields between calls and existing properties follow. The expected numbers rest on 960
 * stored ticks to a beat, four beats to a bar, 1920 ticks to a second and, unless a test sets
 * another rate, 30 frames a second. The display flag outlives a test, so the fixture clears it
 * first and restores it afterwards.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <typeinfo>

#include "foundation/props/DisplaySettings.h"
#include "foundation/props/PropSamples.h"
#include "foundation/props/PropTime.h"
#include "tests/foundation/props/FakeTimeHost.h"
#include "tests/foundation/props/PropTestUtil.h"

using proptest::FakeOwner;
using proptest::FakeTimeHost;
using proptest::Text;
using proptest::Utf8;
using proptest::Var;

namespace {

class TimeProps : public testing::Test {
protected:
    void SetUp() override {
        owner.host = &host;
        savedFlag = GetTimeDisplayFlag();
        SetTimeDisplayFlag(0);
    }
    void TearDown() override { SetTimeDisplayFlag(savedFlag); }

    // GoogleTest builds a new fixture for each test, so changes to ppq, frameRate or frameOffset
    // do not carry over.
    FakeTimeHost host;
    FakeOwner owner;
    LONG savedFlag = 0;
};

}  // namespace

// Ticks are stored at 960 to the beat but shown and typed in the host's ppq. With ppq 480, 1440
// stored ticks are one beat and 480 over, and 480 * 480 / 960 shows as 240; typing 5 stores 5 *
// 960 / 480 = 10.
TEST_F(TimeProps, Duration) {
    struct Shown {
        LONG ppq;
        int32_t ticks;
        const char16_t* text;
    };
    const Shown shown[] = {{960, 960, u"1:000"}, {960, 959, u"959"},   {480, 1440, u"1:240"},
                           {480, 240, u"120"},   {960, 0, u"0"},       {960, 2400, u"2:480"}};
    for (const Shown& c : shown) {
        host.ppq = c.ppq;
        EXPECT_EQ(Text(CPropDur(&owner, c.ticks)), c.text) << c.ticks;
    }
    struct Parsed {
        LONG ppq;
        const char16_t* text;
        bool ok;
        int32_t ticks;
    };
    // A lone number is ticks, while a colon, a bar, a blank or a dot separates beats from ticks.
    // 3000000:0 is refused because 3000000 * 960 is past the 32-bit range.
    const Parsed parsed[] = {
        {960, u"2:480", true, 2400}, {960, u"1|0", true, 960},  {960, u"1 0", true, 960}, {960, u"1.0", true, 960},
        {480, u"5", true, 10},       {480, u"1:240", true, 1440}, {960, u"-1", false, 0},  {960, u"-1:0", false, 0},
        {960, u"", false, 0},        {960, u"abc", false, 0},   {960, u"3000000:0", false, 0},
        {0, u"5", false, 0},  // no timebase
    };
    for (const Parsed& c : parsed) {
        SCOPED_TRACE(Utf8(c.text));
        host.ppq = c.ppq;
        // Starts at 7, a value that no accepted row produces, so a refused text that still changed
        // the duration would show.
        CPropDur d(&owner, 7);
        EXPECT_EQ(d.Parse(c.text) != FALSE, c.ok);
        EXPECT_EQ(d.GetTicks(), c.ok ? c.ticks : 7);
    }
    host.ppq = 960;
    CPropDurEx ex(&owner, 0);
    EXPECT_TRUE(ex.IsValidChar(u'%'));
    EXPECT_FALSE(CPropDur(&owner, 0).IsValidChar(u'%'));
    EXPECT_TRUE(ex.Parse(u"2:480"));
    EXPECT_EQ(ex.GetTicks(), 2400);
    EXPECT_TRUE(ex.Parse(u"480%"));  // "%" reads as a blank: 480 beats
    EXPECT_EQ(ex.GetTicks(), 480 * 960);
}

// The [ and ] keys move by ten ticks within the first beat and by whole beats above it. At exactly
// one beat the direction decides: ] goes on to 1920, but [ goes back to 950.
TEST_F(TimeProps, DurationSteps) {
    CPropDur d(&owner, 0);
    for (int i = 0; i < 95; ++i) d.Step(u']');
    EXPECT_EQ(d.GetTicks(), 950);
    d.Step(u']');  // the next ten ticks would reach one beat: on to the beat
    EXPECT_EQ(d.GetTicks(), 960);
    d.Step(u']');
    EXPECT_EQ(d.GetTicks(), 1920);
    d.Step(u'[');  // at two beats: back to the previous beat
    EXPECT_EQ(d.GetTicks(), 960);
    d.Step(u'[');
    EXPECT_EQ(d.GetTicks(), 950);
    d.Step(u'+');
    EXPECT_EQ(d.GetTicks(), 951);
    CPropDur zero(&owner, 5);
    zero.Step(u'[');
    EXPECT_EQ(zero.GetTicks(), 0);  // never negative
    host.ppq = 480;
    zero.Step(u'+');
    EXPECT_EQ(zero.GetTicks(), 2);  // one display tick
    // With no timebase a display tick has no length, so the step leaves the value alone.
    host.ppq = 0;
    zero.Step(u'+');
    EXPECT_EQ(zero.GetTicks(), 2);
}

TEST_F(TimeProps, MusicalPosition) {
    // The 64-bit constructor takes ticks with 16 fraction bits: 6586368 / 65536 = 100.5.
    // GetVariant, FormatRaw and GetTicks each round this up to 101.
    LONGLONG fixed = 6586368, low = 0, high = 7680LL * 65536;  // 100.5 ticks
    CPropMBT half(&owner, &fixed, &low, &high);
    VARIANT v;
    half.GetVariant(&v);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 101);
    CString raw;
    half.FormatRaw(raw);
    EXPECT_EQ(raw, u"101");
    EXPECT_EQ(half.GetTicks(), 101);

    LONG ticks = 1920, min = 0, max = 7680;
    CPropMBT p(&owner, &ticks, &min, &max);
    EXPECT_EQ(Text(p), u"1:03:000");
    struct Case {
        const char16_t* text;
        bool ok;
        LONG ticks;
    };
    // Bars and beats count from 1, ticks from 0. 3:1:0 is two bars of 3840 ticks, which equals the
    // maximum of 7680 and is accepted; one tick more is refused, not lowered to the limit.
    const Case cases[] = {{u"2:1:0", true, 3840}, {u"3:1:0", true, 7680}, {u"3:1:1", false, 0},
                          {u"1:1:0", true, 0},    {u"", false, 0},        {u"abc", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        CPropMBT m(&owner, &ticks, &min, &max);
        EXPECT_EQ(m.Parse(c.text) != FALSE, c.ok);
        EXPECT_EQ(m.GetTicks(), c.ok ? c.ticks : 1920);
    }
    p.Step(u'+');
    EXPECT_EQ(p.GetTicks(), 1921);
    // The ] key goes to the next beat boundary, from 1921 to 2880, rather than adding a whole
    // beat. From 2880, already on a beat, [ goes back a full beat.
    p.Step(u']');
    EXPECT_EQ(p.GetTicks(), 2880);
    p.Step(u'[');
    EXPECT_EQ(p.GetTicks(), 1920);
    LONG top = 7679;
    CPropMBT nearEnd(&owner, &top, &min, &max);
    nearEnd.Step(u']');
    EXPECT_EQ(nearEnd.GetTicks(), 7680);  // lowered to the maximum
    nearEnd.Step(u'+');
    EXPECT_EQ(nearEnd.GetTicks(), 7680);
    LONG minLimit, maxLimit;
    p.GetLimitTicks(&minLimit, &maxLimit);
    EXPECT_EQ(minLimit, 0);
    EXPECT_EQ(maxLimit, 7680);
    // SetVariant refuses a value outside the limits, as Parse does, whereas Step stops at the
    // limit.
    std::unique_ptr<Var> outside(Var::I4(7681));
    EXPECT_FALSE(p.SetVariant(outside->v));
    std::unique_ptr<Var> inside(Var::I4(100));
    EXPECT_TRUE(p.SetVariant(inside->v));
    EXPECT_EQ(p.GetFixed(), 100LL * 65536);
}

TEST_F(TimeProps, Smpte) {
    CPropHMSF t(&owner, 1920, 0, INT32_MAX, FALSE);
    EXPECT_EQ(Text(t), u"00:00:01:00");
    CString raw;
    t.FormatRaw(raw);
    EXPECT_EQ(raw, u"1920");
    // At 1920 ticks and 30 frames a second a frame is 64 ticks, so 2 seconds and 15 frames are 75
    // * 64 = 4800.
    EXPECT_TRUE(t.Parse(u"00:00:02:15"));
    EXPECT_EQ(t.GetValue(), 75 * 64);
    t.Step(u']');
    EXPECT_EQ(Text(t), u"00:00:03:00");
    t.Step(u'+');
    EXPECT_EQ(Text(t), u"00:00:03:01");
    // Takes one second off and clears the frames, so 3:01 goes to 2:00 and not to 3:00.
    t.Step(u'[');
    EXPECT_EQ(Text(t), u"00:00:02:00");
    EXPECT_FALSE(t.Parse(u"xx"));

    // 300 frames are 10 seconds. The offset is added when the time is shown and taken off when it
    // is parsed, so a stored 0 reads as 10 seconds. TRUE as the last constructor argument leaves
    // the offset out.
    host.frameOffset = 300;
    CPropHMSF start(&owner, 0, 0, INT32_MAX, FALSE);
    EXPECT_EQ(Text(start), u"00:00:10:00");
    start.Step(u'-');  // at the start offset: unchanged
    EXPECT_EQ(start.GetValue(), 0);
    CPropHMSF relative(&owner, 0, 0, INT32_MAX, TRUE);
    EXPECT_EQ(Text(relative), u"00:00:00:00");
    EXPECT_TRUE(relative.Parse(u"00:00:00:10"));
    EXPECT_EQ(relative.GetValue(), 640);
    std::unique_ptr<CProperty> clone(relative.Clone());
    EXPECT_EQ(Text(*clone), u"00:00:10:10");  // a clone is not relative
    CPropHMSF limited(&owner, 640, 0, 1000, FALSE);
    EXPECT_FALSE(limited.Parse(u"00:00:11:00"));  // 1920 ticks
    EXPECT_EQ(limited.GetValue(), 640);
}

TEST_F(TimeProps, Frames) {
    // The value counts frames here, not ticks: 1805 = 60 * 30 + 5.
    CPropFrames f(&owner, 1805, 0, INT32_MAX, FALSE);
    EXPECT_EQ(Text(f), u"00:01:00:05");
    f.Step(u'[');  // minutes lowered, seconds not refilled
    EXPECT_EQ(Text(f), u"00:00:00:05");
    f.Step(u'[');
    EXPECT_EQ(Text(f), u"00:00:00:05");
    f.Step(u']');
    EXPECT_EQ(Text(f), u"00:00:01:05");
    f.Step(u'-');
    EXPECT_EQ(f.GetValue(), 34);
    host.frameOffset = 300;
    EXPECT_TRUE(f.Parse(u"00:00:00:10"));
    EXPECT_EQ(f.GetValue(), 300);  // held to the start offset
    CPropFrames free(&owner, 0, 0, INT32_MAX, TRUE);
    EXPECT_TRUE(free.Parse(u"00:00:00:10"));
    EXPECT_EQ(free.GetValue(), 10);
    // Unlike the start offset, which raises a typed value, the maximum refuses it: 10 is over 9,
    // so the text is rejected rather than lowered.
    CPropFrames narrow(&owner, 5, 0, 9, TRUE);
    EXPECT_FALSE(narrow.Parse(u"00:00:00:10"));
    narrow.SetValue(9);
    narrow.Step(u'+');
    EXPECT_EQ(narrow.GetValue(), 9);
    CProperty *low = nullptr, *high = nullptr;
    ASSERT_TRUE(narrow.GetLimits(&low, &high));
    std::unique_ptr<CProperty> l(low), h(high);
    EXPECT_EQ(Text(*low), u"00:00:00:00");
    EXPECT_EQ(Text(*high), u"00:00:00:09");
    EXPECT_TRUE(high->Parse(u"01:00:00:00"));  // its own limits are wide
}

TEST_F(TimeProps, TimeFollowsDisplaySetting) {
    // The property reads the flag at each call, so one object changes form with it while the
    // stored value stays in ticks: 4800 is bar 2, beat 2, or 2 seconds and 15 frames. The ] key
    // follows the form too, adding a beat of 960 and later a second of 1920.
    CPropTime t(&owner, 1920, 0, 7680, FALSE);
    EXPECT_EQ(Text(t), u"1:03:000");
    EXPECT_TRUE(t.Parse(u"2:1:0"));
    EXPECT_EQ(t.GetValue(), 3840);
    EXPECT_FALSE(t.Parse(u"4:1:0"));
    t.Step(u']');
    EXPECT_EQ(t.GetValue(), 4800);
    SetTimeDisplayFlag(1);
    EXPECT_EQ(Text(t), u"00:00:02:15");
    EXPECT_TRUE(t.Parse(u"00:00:01:00"));
    EXPECT_EQ(t.GetValue(), 1920);
    t.Step(u']');
    EXPECT_EQ(t.GetValue(), 3840);
    CString raw;
    t.FormatRaw(raw);
    EXPECT_EQ(raw, u"3840");
}

TEST_F(TimeProps, Offsets) {
    struct Shown {
        LONG ticks;
        BOOL noTickForm;
        BOOL smpte;
        const char16_t* text;
    };
    // With noTickForm off, 480 and 960 show as signed ticks but 1920 shows as a position; with it
    // on, 480 becomes a position as well. Positions count bars and beats from 1, so 480 reads
    // 1:01:480.
    const Shown shown[] = {
        {480, FALSE, FALSE, u"+480"},     {-480, FALSE, FALSE, u"-480"}, {0, FALSE, FALSE, u"0"},
        {960, FALSE, FALSE, u"+960"},     {1920, FALSE, FALSE, u"1:03:000"}, {480, TRUE, FALSE, u"1:01:480"},
        {1920, FALSE, TRUE, u"00:00:01:00"},
    };
    for (const Shown& c : shown) {
        CPropTimeOfs o(&owner, c.ticks, -100000, 100000, c.noTickForm);
        o.SetSmpteForm(c.smpte);
        EXPECT_EQ(Text(o), c.text) << c.ticks;
    }
    struct Parsed {
        const char16_t* text;
        BOOL noTickForm;
        BOOL smpte;
        bool ok;
        LONG ticks;
    };
    // A leading - decides the sign, and a + after it is skipped. The sign applies to positions and
    // SMPTE times too: -1:2:0 is one beat back, -960. A bare - has no number and +200000 exceeds
    // 100000, so both are refused.
    const Parsed parsed[] = {
        {u"-+120", FALSE, FALSE, true, -120}, {u"+480", FALSE, FALSE, true, 480},
        {u"1:2:0", FALSE, FALSE, true, 960},  {u"-1:2:0", TRUE, FALSE, true, -960},
        {u"-0", FALSE, FALSE, true, 0},       {u"-", FALSE, FALSE, false, 0},
        {u"+200000", FALSE, FALSE, false, 0}, {u"-00:00:01:00", FALSE, TRUE, true, -1920},
        {u"", FALSE, FALSE, false, 0},
    };
    for (const Parsed& c : parsed) {
        SCOPED_TRACE(Utf8(c.text));
        CPropTimeOfs o(&owner, 7, -100000, 100000, c.noTickForm);
        o.SetSmpteForm(c.smpte);
        EXPECT_EQ(o.Parse(c.text) != FALSE, c.ok);
        EXPECT_EQ(o.GetValue(), c.ok ? c.ticks : 7);
    }
    // At ppq 480 offsets are also typed and shown in display ticks: +120 is stored as 240. The ]
    // key then goes to the next beat, 960, not to 240 + 960.
    host.ppq = 480;
    CPropTimeOfs half(&owner, 0, -100000, 100000, FALSE);
    EXPECT_TRUE(half.Parse(u"+120"));
    EXPECT_EQ(half.GetValue(), 240);
    EXPECT_EQ(Text(half), u"+120");
    half.Step(u']');
    EXPECT_EQ(half.GetValue(), 960);
    for (WCHAR ch : std::u16string(u"0:|. -+")) EXPECT_TRUE(half.IsValidChar(ch));
    EXPECT_FALSE(half.IsValidChar(u'%'));
}

// Text the host cannot read as a time is refused by every kind that hands it over, and the value
// stays as it was (a digit somewhere in the text is not enough).
TEST_F(TimeProps, TextTheHostRefusesLeavesTheValue) {
    const LONG start = 1920;
    LONG low = 0, high = 100000;
    std::function<std::unique_ptr<CProperty>()> makers[] = {
        [&] { return std::make_unique<CPropMBT>(&owner, &start, &low, &high); },
        [&] { return std::make_unique<CPropHMSF>(&owner, start, low, high, FALSE); },
        [&] { return std::make_unique<CPropFrames>(&owner, start, low, high, FALSE); },
        [&] { return std::make_unique<CPropTime>(&owner, start, low, high, FALSE); },
        [&] { return std::make_unique<CPropTimeOfs>(&owner, start, -high, high, TRUE); },
        [&] {
            auto p = std::make_unique<CPropTimeOfs>(&owner, start, -high, high, FALSE);
            p->SetSmpteForm(TRUE);
            return p;
        },
        [&] {
            auto p = std::make_unique<CPropSamples>(&owner, start, low, high);
            p->SetDisplayMode(CPropSamples::kMusical);
            return std::unique_ptr<CProperty>(std::move(p));
        },
        [&] { return std::make_unique<CPropSamples>(&owner, start, low, high); },
    };
    // Each text contains a digit, and the last consists of nothing else, so a check that merely
    // looks for digits would let them through.
    const char16_t* bad[] = {u"2x", u"1:2:3:4:5", u"x1", u"1:a:0", u"12345678"};
    // Both settings are run because CPropTime picks its form by the flag. The makers are called
    // inside the loop, so each round starts from new properties at 1920.
    for (LONG smpte = 0; smpte <= 1; ++smpte) {
        SetTimeDisplayFlag(smpte);
        for (auto& make : makers) {
            std::unique_ptr<CProperty> p = make();
            CString before;
            p->FormatRaw(before);
            for (const char16_t* text : bad) {
                SCOPED_TRACE(Utf8(text));
                EXPECT_FALSE(p->Parse(text)) << typeid(*p).name();
                CString after;
                p->FormatRaw(after);
                EXPECT_EQ(after, before) << typeid(*p).name();
            }
        }
    }
}

// Covers two ways of having no host: an owner whose host is null, and no owner at all. In both,
// formatting gives an empty text, parsing fails and stepping does nothing, while the stored value
// stays readable through GetVariant.
TEST_F(TimeProps, NothingWithoutAHost) {
    FakeOwner empty;
    LONG ticks = 960, min = 0, max = 7680;
    const std::function<CProperty*(ITimePropertyHostProvider*)> makers[] = {
        [](ITimePropertyHostProvider* o) { return new CPropDur(o, 960); },
        [](ITimePropertyHostProvider* o) { return new CPropDurEx(o, 960); },
        [&](ITimePropertyHostProvider* o) { return new CPropMBT(o, &ticks, &min, &max); },
        [](ITimePropertyHostProvider* o) { return new CPropHMSF(o, 960, 0, 7680, FALSE); },
        [](ITimePropertyHostProvider* o) { return new CPropFrames(o, 960, 0, 7680, FALSE); },
        [](ITimePropertyHostProvider* o) { return new CPropTime(o, 960, 0, 7680, FALSE); },
        [](ITimePropertyHostProvider* o) { return new CPropTimeOfs(o, 960, 0, 7680, FALSE); },
    };
    for (ITimePropertyHostProvider* o : {static_cast<ITimePropertyHostProvider*>(&empty),
                                         static_cast<ITimePropertyHostProvider*>(nullptr)}) {
        for (const auto& make : makers) {
            std::unique_ptr<CProperty> p(make(o));
            SCOPED_TRACE(typeid(*p).name());
            EXPECT_TRUE(p->NeedsTime());
            EXPECT_EQ(Text(*p), u"");
            EXPECT_FALSE(p->Parse(u"2:1:0"));
            for (WCHAR key : std::u16string(u"+-[]")) p->Step(key);
            VARIANT v;
            p->GetVariant(&v);
            EXPECT_EQ(v.lVal, 960);  // the value is untouched
        }
    }
    // Once the document has a project, the same property works.
    CPropDur later(&empty, 960);
    // The property was built while the owner had no host, so it must ask the owner again later
    // instead of keeping the first answer.
    empty.host = &host;
    EXPECT_EQ(Text(later), u"1:000");
}

TEST_F(TimeProps, SamplePositions) {
    // At 24 frames a second and 16 to the foot, 48000 samples are 24 frames, or one foot and 8
    // frames, 1+08. In the sub-frame forms the rest is split again: 60 samples are 2 sub-frames of
    // 25 and 10 over, .02..10. In mode 4, 30 samples are one tick of 25 and 5 over. Mode 7 shows
    // nothing.
    host.frameRate = 24.0;
    host.framesPerFoot = 16;
    struct Shown {
        LONG mode;
        LONGLONG samples;
        const char16_t* text;
    };
    // 48000 samples a second, 24 frames: 2000 samples a frame, 25 samples a sub-frame.
    const Shown shown[] = {
        {0, 48000, u"00:00:01:00"},       {1, 48000 + 2000 + 60, u"00:00:01:01.02..10"},
        {2, -5, u"-5"},                   {3, 48000, u"1:03:000"},
        {4, 48000 + 30, u"1:03:001..005"}, {5, 48000, u"1+08"},
        {5, 0, u"0+00"},                  {6, 48000 + 60, u"1+08.02..10"},
        {7, 48000, u""},
    };
    for (const Shown& c : shown) {
        CPropSamples p(&owner, c.samples, 0, LLONG_MAX);
        p.SetDisplayMode(c.mode);
        EXPECT_EQ(Text(p), c.text) << "mode " << c.mode;
    }
    EXPECT_EQ(Text(CPropSamples(&owner, 48000, 0, 100000)), u"00:00:01:00");  // SMPTE until told otherwise

    struct Parsed {
        LONG mode;
        const char16_t* text;
        bool ok;
        LONGLONG samples;
    };
    // Limits depend on the mode: an hour typed as SMPTE is refused, but a plain count of -5 is
    // stored below the minimum of 0. Modes 1, 4 and 6, which show leftover samples, refuse typed
    // text. 2 + 04 is 36 frames of 2000 samples, 72000.
    const Parsed parsed[] = {
        {0, u"00:00:02:00", true, 96000},  {0, u"01:00:00:00", false, 0},  // beyond the maximum
        {1, u"00:00:01:00", false, 0},     {2, u"-5", true, -5},          // stored outside the limits
        {2, u"x", false, 0},               {3, u"1:3:0", true, 48000},
        {4, u"1:3:0", false, 0},           {5, u"2+00", true, 64000},
        {5, u"2 + 04", true, 72000},       {5, u"2+", false, 0},
        {6, u"2+00", false, 0},            {9, u"1", false, 0},
    };
    for (const Parsed& c : parsed) {
        SCOPED_TRACE(Utf8(c.text));
        CPropSamples p(&owner, 7, 0, 1000000);
        p.SetDisplayMode(c.mode);
        EXPECT_EQ(p.Parse(c.text) != FALSE, c.ok) << "mode " << c.mode;
        EXPECT_EQ(p.GetSamples(), c.ok ? c.samples : 7);
    }

    // In feet, ] adds a foot of 32000 samples, and + and - move one frame with a carry: 3+00 less
    // one frame is 2+15. From 500 samples, one foot back would be -31500.
    CPropSamples feet(&owner, 0, 0, 1000000);
    feet.SetDisplayMode(5);
    feet.Step(u']');
    EXPECT_EQ(Text(feet), u"1+00");
    ASSERT_TRUE(feet.Parse(u"3+00"));
    feet.Step(u'-');
    EXPECT_EQ(Text(feet), u"2+15");
    feet.Step(u'+');
    feet.Step(u'+');
    EXPECT_EQ(Text(feet), u"3+01");
    feet.SetSamples(500);
    feet.Step(u'[');
    EXPECT_EQ(feet.GetSamples(), 0);  // limited to the minimum

    // As a plain count, ] adds one second of 48000 samples without rounding to a boundary. The
    // third step would reach 144010 and stops at the maximum.
    CPropSamples count(&owner, 10, 0, 100000);
    count.SetDisplayMode(2);
    count.Step(u']');
    EXPECT_EQ(count.GetSamples(), 48010);
    count.Step(u']');
    EXPECT_EQ(count.GetSamples(), 96010);
    count.Step(u']');
    EXPECT_EQ(count.GetSamples(), 100000);
    std::unique_ptr<CProperty> clone(count.Clone());
    EXPECT_EQ(Text(*clone), u"100000");  // the clone keeps the mode
    CString raw;
    count.FormatRaw(raw);
    EXPECT_EQ(raw, u"100000");

    CPropSamples smpte(&owner, 48000, 0, 1000000);
    smpte.Step(u'+');
    EXPECT_EQ(Text(smpte), u"00:00:01:01");
    smpte.SetDisplayMode(1);
    smpte.Step(u'+');
    EXPECT_EQ(smpte.GetSamples(), 50000);  // the sub-frame modes do not step

    // Variants carry samples as a double, and the fraction is cut off, not rounded: 123.75 becomes
    // 123. Unlike a typed -5 in the plain count mode, a -1 given this way is refused.
    std::unique_ptr<Var> inside(Var::R8(123.75));
    EXPECT_TRUE(count.SetVariant(inside->v));
    EXPECT_EQ(count.GetSamples(), 123);
    std::unique_ptr<Var> outside(Var::R8(-1));
    EXPECT_FALSE(count.SetVariant(outside->v));
    VARIANT v;
    count.GetVariant(&v);
    EXPECT_EQ(v.vt, VT_R8);
    EXPECT_EQ(v.dblVal, 123.0);

    FakeOwner empty;
    CPropSamples none(&empty, 48000, 0, 100000);
    EXPECT_EQ(Text(none), u"");
    EXPECT_FALSE(none.Parse(u"00:00:01:00"));
    none.Step(u'+');
    EXPECT_EQ(none.GetSamples(), 48000);
    EXPECT_TRUE(none.NeedsTime());
}
