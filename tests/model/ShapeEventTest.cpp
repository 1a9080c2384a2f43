/*
 * Checks the envelope segment type CShapeEvent: its defaults, the value along each curve,
 * trimming, conversion between musical and seconds time, cloning and the stored bytes. Most tests
 * build a segment on a FakeTimeConvert, change it through its setters and compare results with
 * numbers worked by hand. The fake counts the references held on it, so the same tests show who
 * keeps the converter. Times are often compared by raw value, because a zero in ticks and a zero
 * in seconds have different bit patterns.
 */
#include "model/ShapeEvent.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include "tests/model/EventStreamHelpers.h"
#include "tests/model/FakeTimeConvert.h"

namespace {

using eventtest::Bytes;

// Fixed ticks carry 16 fraction bits, so one whole tick is 65536; a beat is 960 ticks.
constexpr LONGLONG kTick = 65536;
constexpr LONGLONG kBar = 4 * 960 * kTick;  // 2 s at the fake's 120 BPM

// Lets unique_ptr end a segment through SafeDelete instead of a plain delete, also when a test
// stops early on a failed ASSERT.
struct ShapeDeleter {
    void operator()(CShapeEvent* s) const { CShapeEvent::SafeDelete(s); }
};
using ShapePtr = std::unique_ptr<CShapeEvent, ShapeDeleter>;

// A time in seconds. Without a converter it can still be handed to a segment, which has its own.
CXTime Sec(double s, ITimeConvert* conv = nullptr) { return CXTime().InitSeconds(conv, s); }

// A segment in seconds from start over length.
ShapePtr SecondsSegment(ITimeConvert* conv, double start, double length, double a, double b, LONG curve) {
    ShapePtr s(CShapeEvent::Create(conv));
    // These times carry no converter, yet the clone test reads the segment's own converter back
    // from the start, so setting a time must not replace it.
    s->SetStart(Sec(start));
    CXTime len = Sec(length);
    s->SetLength(&len);
    s->SetStartValue(a);
    s->SetEndValue(b);
    // The curve goes last on purpose: SetCurve with a jump clears the stored length, so a jump
    // built here ends up with length zero whatever was passed. For the other curves the length set
    // while the segment was still a default jump is kept.
    s->SetCurve(curve);
    return s;
}

TEST(ShapeEvent, NewSegmentDefaults) {
    FakeTimeConvert conv;
    ShapePtr s(CShapeEvent::Create(&conv));
    // Both times begin as zero in musical form, which differs in its bits from 0.0 seconds.
    EXPECT_EQ(s->GetStart().GetRaw(), xtime::kMusicalZero);
    EXPECT_EQ(s->GetStoredLength().GetRaw(), xtime::kMusicalZero);
    EXPECT_EQ(s->GetStartValue(), 0.0);
    EXPECT_EQ(s->GetEndValue(), 1.0);
    EXPECT_EQ(s->GetCurve(), MP_CURVE_JUMP);
    EXPECT_EQ(s->GetSpare(), -1);
    EXPECT_EQ(conv.refs, 2u);  // start and length hold the converter
    s.reset();
    EXPECT_EQ(conv.refs, 0u);
}

// Values along each curve, from the curve rule worked by hand: a segment of one second from
// 0.2 to 0.8 (linear) or 0 to 1 (the others) starting at 1 s.
TEST(ShapeEvent, ValuesAlongEachCurve) {
    FakeTimeConvert conv;
    // The result code tells where t lies: S_OK from start to end inclusive, S_FALSE after the end,
    // where the end value holds, and E_FAIL before the start, where the value written is 0. For
    // example, linear 0.2 to 0.8 at 1.5 s is half way, 0.2 + 0.6 * 0.5 = 0.5. The falling sine at
    // 1.75 s is 1 - 0.8536 = 0.1464.
    struct Case {
        LONG curve;
        double a, b, t;
        double want;
        HRESULT hr;
    } cases[] = {
        {MP_CURVE_LINEAR, 0.2, 0.8, 1.5, 0.5, S_OK},
        {MP_CURVE_LINEAR, 0.2, 0.8, 2.0, 0.8, S_OK},  // exactly at the end: computed
        {MP_CURVE_LINEAR, 0.2, 0.8, 2.0 + 1.0 / 44100, 0.8, S_FALSE},
        {MP_CURVE_LINEAR, 0.2, 0.8, 0.9, 0.0, E_FAIL},
        {MP_CURVE_LINEAR, 0.2, 0.8, 1.0, 0.2, S_OK},
        {MP_CURVE_SQUARE, 0.0, 1.0, 1.5, 0.25, S_OK},
        {MP_CURVE_SQUARE, 0.0, 1.0, 1.25, 0.0625, S_OK},
        {MP_CURVE_INVSQUARE, 0.0, 1.0, 1.5, 0.75, S_OK},      // 1 - (0.5 - 1)^2
        {MP_CURVE_INVSQUARE, 0.0, 1.0, 1.25, 0.4375, S_OK},   // 1 - (0.25 - 1)^2
        {MP_CURVE_SINE, 0.0, 1.0, 1.0, 0.0, S_OK},
        {MP_CURVE_SINE, 0.0, 1.0, 1.25, 0.14644660940672624, S_OK},  // (1 - sqrt(2)/2) / 2
        {MP_CURVE_SINE, 0.0, 1.0, 1.5, 0.5, S_OK},
        {MP_CURVE_SINE, 0.0, 1.0, 2.0, 1.0, S_OK},  // ends at its end value, no overshoot
        {MP_CURVE_SINE, 1.0, 0.0, 1.75, 0.14644660940672624, S_OK},
        {3, 0.0, 1.0, 1.5, 0.0, S_OK},  // unknown curve
        {MP_CURVE_JUMP, 0.3, 0.9, 1.0, 0.3, S_OK},
        {MP_CURVE_JUMP, 0.3, 0.9, 1.5, 0.3, S_FALSE},  // a point: its start value from then on
        {MP_CURVE_JUMP, 0.3, 0.9, 100.0, 0.3, S_FALSE},
    };
    for (const Case& c : cases) {
        ShapePtr s = SecondsSegment(&conv, 1.0, 1.0, c.a, c.b, c.curve);
        // Starts at a value no case expects, so a call that leaves v unwritten shows up, even
        // where the wanted value is 0.
        double v = -1;
        EXPECT_EQ(s->ValueAt(&v, Sec(c.t)), c.hr) << c.curve << " at " << c.t;
        EXPECT_NEAR(v, c.want, 1e-12) << c.curve << " at " << c.t;
    }
    double v;
    // The null output is refused before anything is computed.
    EXPECT_EQ(EvaluateCurve(nullptr, 0, 2, 0, 1, 0, 1), E_POINTER);
    EXPECT_EQ(EvaluateCurve(&v, 0.5, MP_CURVE_LINEAR, 0.0, 0.0, 0.4, 0.9), S_FALSE);  // after a zero length
    EXPECT_EQ(v, 0.9);
    // The single instant of an empty span still counts as inside it and gives the start value,
    // with no division by the zero length. Any later time gives the end value, as just above.
    EXPECT_EQ(EvaluateCurve(&v, 0.0, MP_CURVE_LINEAR, 0.0, 0.0, 0.4, 0.9), S_OK);
    EXPECT_EQ(v, 0.4);
}

// A musical segment: beat 1 to beat 3 (0.5 s to 1.5 s at 120 BPM), asked in either form.
TEST(ShapeEvent, MusicalSegmentThroughItsConverter) {
    FakeTimeConvert conv;
    ShapePtr s(CShapeEvent::Create(&conv));
    // Neither time brings a converter, so a question in seconds can be answered only through the
    // one given to Create.
    s->SetStart(CXTime(nullptr, 960 * kTick));
    CXTime len(nullptr, 1920 * kTick);
    s->SetLength(&len);
    s->SetCurve(MP_CURVE_LINEAR);
    double v = -1;
    // 1.0 s is tick 1920, and (1920 - 960) / 1920 = 0.5.
    EXPECT_EQ(s->ValueAt(&v, Sec(1.0)), S_OK);
    EXPECT_DOUBLE_EQ(v, 0.5);
    // The same rule in ticks: (2400 - 960) / 1920 = 0.75.
    EXPECT_EQ(s->ValueAt(&v, CXTime(nullptr, 2400 * kTick)), S_OK);  // 1.25 s
    EXPECT_DOUBLE_EQ(v, 0.75);
    CXTime end;
    s->GetEnd(&end);
    EXPECT_EQ(end.GetFixedTicks(), 2880 * kTick);

    // A jump segment is a point: zero length in its own form, its end is its start.
    s->SetCurve(MP_CURVE_JUMP);
    s->GetLength(&len);
    EXPECT_EQ(len.GetRaw(), xtime::kMusicalZero);
    s->GetEnd(&end);
    EXPECT_EQ(end.GetFixedTicks(), 960 * kTick);
    EXPECT_EQ(s->GetStoredLength().GetRaw(), xtime::kMusicalZero);  // SetCurve(jump) cleared it

    ShapePtr secs = SecondsSegment(&conv, 0, 2.0, 0, 1, MP_CURVE_LINEAR);
    // Clearing the length keeps its form: a length in seconds becomes 0.0 seconds, not the musical
    // zero seen above.
    secs->SetCurve(MP_CURVE_JUMP);
    EXPECT_EQ(secs->GetStoredLength().GetRaw(), std::bit_cast<ULONGLONG>(0.0));
}

TEST(ShapeEvent, NegativeLengthBecomesZero) {
    FakeTimeConvert conv;
    ShapePtr s(CShapeEvent::Create(&conv));
    CXTime neg(nullptr, -5 * kTick);
    s->SetLength(&neg);
    EXPECT_EQ(s->GetStoredLength().GetRaw(), xtime::kMusicalZero);
    // The stored length was musical until now, so the form of the zero follows the argument and
    // not the value it replaces.
    s->SetDuration(Sec(-1.0));
    EXPECT_EQ(s->GetStoredLength().GetRaw(), std::bit_cast<ULONGLONG>(0.0));
}

TEST(ShapeEvent, TrimKeepsTheCurveValues) {
    FakeTimeConvert conv;
    // A ramp over two bars from tick 0; the values 0 and 1 are the defaults of a new segment. Each
    // case takes a fresh one because Trim changes it in place.
    auto twoBars = [&] {
        ShapePtr s(CShapeEvent::Create(&conv));
        CXTime len(nullptr, 2 * kBar);
        s->SetLength(&len);
        s->SetCurve(MP_CURVE_LINEAR);
        return s;
    };
    const CXTime oneBar(nullptr, kBar);

    ShapePtr s = twoBars();
    // With TRUE the end stays put: the start moves to the cut, the length shrinks by the same
    // amount, and the start value becomes the curve's value there, one bar of two, 0.5.
    EXPECT_EQ(s->Trim(oneBar, TRUE), S_OK);  // cut the beginning off
    EXPECT_DOUBLE_EQ(s->GetStartValue(), 0.5);
    EXPECT_EQ(s->GetEndValue(), 1.0);
    EXPECT_EQ(s->GetStart().GetFixedTicks(), kBar);
    EXPECT_EQ(s->GetStoredLength().GetFixedTicks(), kBar);

    s = twoBars();
    // With FALSE the start stays and the end value is taken from the curve at the cut.
    EXPECT_EQ(s->Trim(oneBar, FALSE), S_OK);  // cut the end off
    EXPECT_EQ(s->GetStartValue(), 0.0);
    EXPECT_DOUBLE_EQ(s->GetEndValue(), 0.5);
    EXPECT_EQ(s->GetStart().GetFixedTicks(), 0);
    EXPECT_EQ(s->GetStoredLength().GetFixedTicks(), kBar);

    s = twoBars();
    EXPECT_EQ(s->Trim(CXTime(nullptr, 2 * kBar), FALSE), S_OK);  // a cut exactly at the end
    EXPECT_EQ(s->GetEndValue(), 1.0);
    // One cut lies past the end at two bars, the other one tick before the start. Both are refused
    // whichever side is kept, and the segment must come out untouched, not half trimmed.
    for (LONGLONG bad : {3 * kBar, -kTick}) {
        for (BOOL keepEnd : {FALSE, TRUE}) {
            s = twoBars();
            EXPECT_EQ(s->Trim(CXTime(nullptr, bad), keepEnd), E_INVALIDARG);
            EXPECT_EQ(s->GetStart().GetFixedTicks(), 0);
            EXPECT_EQ(s->GetStoredLength().GetFixedTicks(), 2 * kBar);
            EXPECT_EQ(s->GetStartValue(), 0.0);
            EXPECT_EQ(s->GetEndValue(), 1.0);
        }
    }
}

// Conversion of a segment's times; the length is measured from the start (where the tempo
// changes at beat 2: 0.5 s a beat before, 0.25 s after).
TEST(ShapeEvent, MakeSecondsAndBack) {
    FakeTimeConvert conv;
    conv.SetTempoChange(960, 0.25);
    ShapePtr s(CShapeEvent::Create(&conv));
    s->SetStart(CXTime(nullptr, 960 * kTick));  // 0.5 s
    CXTime len(nullptr, 1920 * kTick);          // two beats after the change: 0.5 s
    s->SetLength(&len);
    s->SetCurve(MP_CURVE_LINEAR);
    // A null base means the times are absolute. The result is TRUE when something was converted,
    // so the second call, on times already in seconds, returns FALSE.
    EXPECT_TRUE(s->MakeSeconds(nullptr));
    EXPECT_TRUE(s->GetStart().IsSeconds());
    EXPECT_DOUBLE_EQ(s->GetStart().GetSeconds(), 0.5);
    // Two beats at 0.25 s. Converted from tick 0 instead of from the start, the same 1920 ticks
    // would give 0.5 + 0.25 = 0.75 s.
    EXPECT_DOUBLE_EQ(xtime::Seconds(s->GetStoredLength().GetRaw()), 0.5);
    EXPECT_FALSE(s->MakeSeconds(nullptr));
    EXPECT_TRUE(s->MakeMusical(nullptr));
    EXPECT_EQ(s->GetStart().GetFixedTicks(), 960 * kTick);
    // The way back needs the start as well: 0.5 s counted from zero would be just 960 ticks.
    EXPECT_EQ(xtime::Fixed(s->GetStoredLength().GetRaw()), 1920 * kTick);

    // Relative to a base: the start counts from the base, the length from base + start.
    const CXTime base(&conv, 480 * kTick);  // 0.25 s
    ShapePtr r(CShapeEvent::Create(&conv));
    r->SetStart(CXTime(nullptr, 480 * kTick));  // absolute beat 2 (0.5 s)
    r->SetLength(&len);                          // 0.5 s after the change
    r->SetCurve(MP_CURVE_LINEAR);
    // Base 480 plus start 480 is tick 960, at 0.5 s; less the base's 0.25 s this leaves a start of
    // 0.25 s. A length measured from tick 480, without the base, would come to 0.25 + 0.375 =
    // 0.625 s.
    EXPECT_TRUE(r->MakeSeconds(&base));
    EXPECT_DOUBLE_EQ(r->GetStart().GetSeconds(), 0.25);
    EXPECT_DOUBLE_EQ(xtime::Seconds(r->GetStoredLength().GetRaw()), 0.5);
}

TEST(ShapeEvent, CloneIsEqualAndIndependent) {
    FakeTimeConvert conv;
    ShapePtr s = SecondsSegment(&conv, 1.0, 2.0, 0.1, 0.9, MP_CURVE_SINE);
    // Differs from the default of -1, so a clone that skipped this field would be noticed.
    s->SetSpare(7);
    ShapePtr c(s->Clone());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->GetStart().GetRaw(), s->GetStart().GetRaw());
    EXPECT_EQ(c->GetStoredLength().GetRaw(), s->GetStoredLength().GetRaw());
    EXPECT_EQ(c->GetStartValue(), 0.1);
    EXPECT_EQ(c->GetEndValue(), 0.9);
    EXPECT_EQ(c->GetCurve(), MP_CURVE_SINE);
    EXPECT_EQ(c->GetSpare(), 7);
    EXPECT_EQ(c->GetStart().PeekConverter(), &conv);
    // Two references for each segment, one in the start and one in the length. Destroying the
    // original must give back its own two and leave the clone's.
    EXPECT_EQ(conv.refs, 4u);
    s.reset();
    EXPECT_EQ(conv.refs, 2u);
}

// The eight bytes of a raw value in the order a segment stores them.
Bytes Le64(ULONGLONG v) {
    Bytes b(8);
    xtime::Store(v, b.data());
    return b;
}
// A double as its bit pattern, which is also the raw form of a time in seconds.
Bytes D(double d) { return Le64(std::bit_cast<ULONGLONG>(d)); }

// The 37-byte body: start, length, start value, end value, spare, curve.
TEST(ShapeEvent, StoredBodyAndRoundTrip) {
    FakeTimeConvert conv;
    ShapePtr s(CShapeEvent::Create(&conv));
    // The bytes of this value all differ, so a wrong byte order cannot pass.
    s->SetStart(CXTime(nullptr, 0x123456789ALL));
    CXTime len(nullptr, 3 * kTick);
    s->SetLength(&len);
    s->SetStartValue(0.25);
    s->SetEndValue(0.75);
    s->SetCurve(MP_CURVE_INVSQUARE);
    s->SetSpare(0x01020304);
    HRESULT hr;
    Bytes b = eventtest::Save([&](CPersistArchive* ar) { return s->Serialize(0, ar); }, &hr);
    ASSERT_EQ(hr, S_OK);
    // Four 8-byte values, a 4-byte integer and one curve byte make 37. Everything is
    // little-endian. The 0xFFFF in the top two bytes marks a musical time, above the fixed ticks;
    // 0.25 and 0.75 are plain doubles, 0x3FD0... and 0x3FE8....
    const Bytes want = eventtest::Cat({{0x9A, 0x78, 0x56, 0x34, 0x12, 0, 0xFF, 0xFF},
                                       {0, 0, 3, 0, 0, 0, 0xFF, 0xFF},
                                       {0, 0, 0, 0, 0, 0, 0xD0, 0x3F},
                                       {0, 0, 0, 0, 0, 0, 0xE8, 0x3F},
                                       {4, 3, 2, 1},
                                       {8}});
    EXPECT_EQ(b, want);

    // Loading keeps the converter the segment already has.
    FakeTimeConvert other;
    ShapePtr back(CShapeEvent::Create(&other));
    ULONGLONG used = 0;
    EXPECT_EQ(eventtest::Load(b, [&](CPersistArchive* ar) { return back->Serialize(0, ar); }, &used), S_OK);
    EXPECT_EQ(used, 37u);
    EXPECT_EQ(back->GetStart().GetRaw(), s->GetStart().GetRaw());
    EXPECT_EQ(back->GetStoredLength().GetRaw(), s->GetStoredLength().GetRaw());
    EXPECT_EQ(back->GetStartValue(), 0.25);
    EXPECT_EQ(back->GetEndValue(), 0.75);
    EXPECT_EQ(back->GetCurve(), MP_CURVE_INVSQUARE);
    EXPECT_EQ(back->GetSpare(), 0x01020304);
    EXPECT_EQ(back->GetStart().PeekConverter(), &other);

    // Another version does nothing.
    Bytes none = eventtest::Save([&](CPersistArchive* ar) { return s->Serialize(1, ar); }, &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(none.empty());
}

TEST(ShapeEvent, LoadedValuesAreClampedAndDamageRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A stored body with a spare of -1 and the linear curve, so that the cases vary just the times
    // and values.
    auto body = [](Bytes start, Bytes length, double a, double b) {
        return eventtest::Cat({start, length, D(a), D(b), {0xFF, 0xFF, 0xFF, 0xFF}, {2}});
    };
    const Bytes zero = Le64(xtime::kMusicalZero);
    // Values outside 0 to 1 are pulled to the nearer limit, and a NaN becomes 1. A time that is
    // NaN or infinite fails the load, as does a short body. The segment then still has its default
    // values 0 and 1, not the 0.3 and 0.4 that were in the bytes, so nothing may be applied before
    // the body has been accepted.
    struct Case {
        Bytes bytes;
        HRESULT hr;
        double a, b;
    } cases[] = {
        {body(zero, zero, -0.5, 1.5), S_OK, 0.0, 1.0},
        {body(zero, zero, nan, 0.5), S_OK, 1.0, 0.5},
        {body(zero, zero, 0.3, -inf), S_OK, 0.3, 0.0},
        {body(D(nan), zero, 0.3, 0.4), STG_E_READFAULT, 0.0, 1.0},
        {body(zero, D(inf), 0.3, 0.4), STG_E_READFAULT, 0.0, 1.0},
        {Bytes(36, 0), STG_E_READFAULT, 0.0, 1.0},  // one byte short
    };
    for (const Case& c : cases) {
        ShapePtr s(CShapeEvent::Create(nullptr));
        EXPECT_EQ(eventtest::Load(c.bytes, [&](CPersistArchive* ar) { return s->Serialize(0, ar); }), c.hr);
        EXPECT_EQ(s->GetStartValue(), c.a);
        EXPECT_EQ(s->GetEndValue(), c.b);
    }
    // A negative stored length is taken as zero.
    ShapePtr s(CShapeEvent::Create(nullptr));
    Bytes negative = body(zero, Le64(xtime::FromFixed(-kTick)), 0, 1);
    EXPECT_EQ(eventtest::Load(negative, [&](CPersistArchive* ar) { return s->Serialize(0, ar); }), S_OK);
    EXPECT_EQ(s->GetStoredLength().GetRaw(), xtime::kMusicalZero);
}

}  // namespace
