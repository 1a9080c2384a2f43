/*
 * Pins down a time value that keeps either seconds or musical ticks in the same 64 bits, from its
 * stored bytes up to arithmetic and comparison. Musical values are signed 48-bit fixed point with
 * 65536 units to a tick, marked by 0xFFFF in the top 16 bits; seconds are stored as a double.
 * Crossing between the forms needs a converter, unless the value is zero. The tests use a fake one
 * with adjustable tempo and sample rate that counts its references and calls, while the encoding
 * and rounding tests do without.
 */
#include "model/XTime.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>

#include "tests/model/FakeTimeConvert.h"

namespace {

constexpr LONGLONG kTick = 65536;
constexpr LONGLONG kQuarter = 960 * kTick;  // 0.5 s at the fake's default tempo (120 BPM)

std::array<BYTE, 8> BytesOf(const CXTime& t) {
    std::array<BYTE, 8> b{};
    xtime::Store(t.GetRaw(), b.data());
    return b;
}

TEST(XTimeEncoding, BytesOfBothForms) {
    using B = std::array<BYTE, 8>;
    // A default value is musical zero, not 0.0 seconds: only the tag in the top two bytes is set.
    CXTime none;
    EXPECT_EQ(BytesOf(none), (B{0, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
    CXTime t;
    t.FromTicks(1);
    EXPECT_EQ(BytesOf(t), (B{0, 0, 1, 0, 0, 0, 0xFF, 0xFF}));
    t.FromTicks(-1);  // fixed -65536: low 48 bits 0xFFFFFFFF0000
    EXPECT_EQ(BytesOf(t), (B{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(t.GetFixedTicks(), -65536);
    t.SetFixedTicks(0x123456789ALL);
    EXPECT_EQ(BytesOf(t), (B{0x9A, 0x78, 0x56, 0x34, 0x12, 0, 0xFF, 0xFF}));
    t.SetSeconds(1.5);  // 0x3FF8000000000000
    EXPECT_EQ(BytesOf(t), (B{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
    EXPECT_TRUE(t.IsSeconds());

    BYTE raw[8] = {0x9A, 0x78, 0x56, 0x34, 0x12, 0, 0xFF, 0xFF};
    // The two-word constructor takes the low word first. The high word carries bits 32 to 47 in
    // its lower half, here 0x0012, under the 0xFFFF tag.
    CXTime fromWords(nullptr, 0x3456789Au, 0xFFFF0012u);
    EXPECT_EQ(fromWords.GetRaw(), xtime::Load(raw));
    EXPECT_EQ(fromWords.GetFixedTicks(), 0x123456789ALL);
}

TEST(XTimeEncoding, SignExtendsFromBit47AndWraps) {
    struct Case {
        ULONGLONG low48;
        LONGLONG fixed;
    } cases[] = {
        {0xFFFFFFFFFFFFull, -1},
        {0xFFFFFFFF0000ull, -65536},
        {0x800000000000ull, -(1LL << 47)},
        {0x7FFFFFFFFFFFull, (1LL << 47) - 1},
        {0x000000010000ull, 65536},
    };
    for (const Case& c : cases) {
        // Splits the 48 bits into a low word and a tagged high word: 0x800000000000 gives 0 and
        // 0xFFFF8000, and with bit 47 extended upwards it reads back as -(2^47).
        CXTime t(nullptr, static_cast<DWORD>(c.low48), static_cast<DWORD>(c.low48 >> 32) | 0xFFFF0000u);
        EXPECT_EQ(t.GetFixedTicks(), c.fixed) << std::hex << c.low48;
        EXPECT_EQ(t.IsNegative(), c.fixed < 0 ? TRUE : FALSE);
    }
    // Outside the 48-bit range the stored value wraps.
    CXTime t(nullptr, 1LL << 47);
    EXPECT_EQ(t.GetFixedTicks(), -(1LL << 47));
    EXPECT_TRUE(t.IsMusical());
}

TEST(XTimeEncoding, NanWithTheMusicalPatternStaysSeconds) {
    CXTime t;
    // Read as a double, a top word of 0xFFFF is itself a NaN, so storing these bits unchanged
    // would make the value musical. Since a NaN compares false with 0, IsNegative cannot rest on a
    // plain less-than test here.
    t.SetSeconds(std::bit_cast<double>(0xFFFF123400000000ull));
    EXPECT_TRUE(t.IsSeconds());
    EXPECT_TRUE(std::isnan(t.GetSeconds()));
    EXPECT_TRUE(t.IsNegative());
    EXPECT_FALSE(t.IsZero());
    EXPECT_FALSE(t.IsPositive());
}

TEST(XTimeRounding, RoundedTicksHalfUp) {
    // The effect is to add half a tick and round down: -10.5 + 0.5 gives -10, where rounding away
    // from zero would give -11.
    struct Case {
        LONGLONG fixed;
        LONG ticks;
    } cases[] = {
        {10 * kTick + 32768, 11},   // 10.5
        {-10 * kTick - 32768, -10},  // -10.5
        {959 * kTick + 32768, 960},  // 959.5
        {959 * kTick + 32112, 959},  // 959.49
        {-16384, 0},                 // -0.25
        {-49152, -1},                // -0.75
        {0, 0},
    };
    for (const Case& c : cases) {
        CXTime t(nullptr, c.fixed);
        EXPECT_EQ(t.GetRoundedTicks(), c.ticks) << c.fixed;
        LONG out = 12345;
        t.GetRoundedTicks(&out, nullptr);
        EXPECT_EQ(out, c.ticks);
    }
}

TEST(XTimeRounding, SecondsToRefTimeHalvesAwayFromZero) {
    struct Case {
        double seconds;
        LONGLONG ref;
    } cases[] = {
        {0.00000005, 1},
        {-0.00000005, -1},
        {0.000000049, 0},
        {-0.000000049, 0},
        {1.5, 15000000},
        {-2.25, -22500000},
        {0.0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SecondsToRefTime(c.seconds), c.ref) << c.seconds;
    // 1e300 seconds exceeds 64 bits of 100-ns units. Positive overflow, negative overflow and NaN
    // share LLONG_MIN, so the result does not tell which way the value went.
    EXPECT_EQ(SecondsToRefTime(1e300), LLONG_MIN);
    EXPECT_EQ(SecondsToRefTime(-1e300), LLONG_MIN);
    EXPECT_EQ(SecondsToRefTime(std::numeric_limits<double>::quiet_NaN()), LLONG_MIN);
    CXTime t;
    t.SetSeconds(0.25);
    EXPECT_EQ(t.GetRefTime(), 2500000);
}

TEST(XTimeTests, SignAndZero) {
    struct Case {
        CXTime t;
        BOOL negative, zero, positive;
    };
    // mNegFrac is -65535, just short of one tick below zero: it must count as negative although
    // its whole-tick part truncates to 0. -0.0 has its sign bit set and still counts as zero.
    CXTime s0, sNeg0, sPos, sNeg, mZero(nullptr, 0), mFrac(nullptr, 1), mNegFrac(nullptr, -kTick + 1), mPos(nullptr, 5 * kTick);
    s0.SetSeconds(0.0);
    sNeg0.SetSeconds(-0.0);
    sPos.SetSeconds(0.001);
    sNeg.SetSeconds(-0.001);
    Case cases[] = {
        {s0, FALSE, TRUE, FALSE},       {sNeg0, FALSE, TRUE, FALSE},    {sPos, FALSE, FALSE, TRUE},
        {sNeg, TRUE, FALSE, FALSE},     {mZero, FALSE, TRUE, FALSE},    {mFrac, FALSE, FALSE, TRUE},
        {mNegFrac, TRUE, FALSE, FALSE}, {mPos, FALSE, FALSE, TRUE},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].t.IsNegative(), cases[i].negative) << i;
        EXPECT_EQ(cases[i].t.IsZero(), cases[i].zero) << i;
        EXPECT_EQ(cases[i].t.IsPositive(), cases[i].positive) << i;
    }
}

TEST(XTimeConverter, ReferencesFollowTheValue) {
    // The inner block destroys the time values before the final checks, so a reference taken and
    // not returned leaves a count above 0.
    FakeTimeConvert a, b;
    {
        CXTime t(&a, 0);
        EXPECT_EQ(a.refs, 1u);
        CXTime copy(t);
        EXPECT_EQ(a.refs, 2u);
        CXTime other(&b, 5 * kTick);
        other = t;  // keeps its own converter
        EXPECT_EQ(other.PeekConverter(), &b);
        EXPECT_EQ(other.GetFixedTicks(), 0);
        EXPECT_EQ(a.refs, 2u);
        CXTime bare;
        bare = t;  // takes one when it has none
        EXPECT_EQ(bare.PeekConverter(), &a);
        EXPECT_EQ(a.refs, 3u);
        bare = bare;
        EXPECT_EQ(a.refs, 3u);
        bare.SetConverter(&a);
        EXPECT_EQ(a.refs, 3u);
        bare.SetConverter(&b);
        EXPECT_EQ(a.refs, 2u);
        EXPECT_EQ(b.refs, 2u);
        // GetConverter adds a reference that the caller must release; PeekConverter does not.
        ITimeConvert* got = bare.GetConverter();
        EXPECT_EQ(got, &b);
        EXPECT_EQ(b.refs, 3u);
        got->Release();
        // The move passes on copy's reference, so the count stays at 2; a plain copy would make it
        // 3.
        CXTime moved(std::move(copy));
        EXPECT_EQ(a.refs, 2u);
        CXTime secs;
        secs.InitSeconds(&b, 2.0);
        EXPECT_EQ(b.refs, 3u);
        EXPECT_EQ(secs.GetSeconds(), 2.0);
    }
    EXPECT_EQ(a.refs, 0u);
    EXPECT_EQ(b.refs, 0u);
}

TEST(XTimeConversion, SecondsAndTicksThroughTheConverter) {
    FakeTimeConvert conv;  // 0.5 s per quarter
    CXTime m(&conv, 2 * kQuarter);
    EXPECT_DOUBLE_EQ(m.GetSeconds(), 1.0);
    EXPECT_EQ(m.GetRoundedTicks(), 1920);
    CXTime s;
    // 0.75 s at 0.5 s per quarter is 1.5 quarters, or 1440 ticks. Reading them leaves s itself in
    // seconds.
    s.InitSeconds(&conv, 0.75);
    EXPECT_EQ(s.GetFixedTicks(), 3 * kQuarter / 2);
    EXPECT_EQ(s.GetRoundedTicks(), 1440);

    // MakeSeconds and MakeMusical return TRUE when they change the form and FALSE when the value
    // already has it.
    EXPECT_TRUE(m.MakeSeconds());
    EXPECT_TRUE(m.IsSeconds());
    EXPECT_DOUBLE_EQ(m.GetSeconds(), 1.0);
    EXPECT_FALSE(m.MakeSeconds());
    EXPECT_TRUE(m.MakeMusical());
    EXPECT_EQ(m.GetFixedTicks(), 2 * kQuarter);
    EXPECT_FALSE(m.MakeMusical());

    // Zero converts without asking the converter.
    conv.calls = 0;
    CXTime z;
    z.InitSeconds(&conv, 0.0);
    EXPECT_TRUE(z.MakeMusical());
    EXPECT_TRUE(z.IsMusical() && z.IsZero());
    EXPECT_TRUE(z.MakeSeconds());
    EXPECT_TRUE(z.IsSeconds() && z.IsZero());
    EXPECT_EQ(conv.calls, 0);

    CXTime like(&conv, kQuarter);
    EXPECT_TRUE(like.ConvertLike(s));
    EXPECT_DOUBLE_EQ(like.GetSeconds(), 0.5);
    // Only the form of the argument counts: its value 0 does not replace the 0.5 s, which becomes
    // one quarter again.
    EXPECT_TRUE(like.ConvertLike(CXTime(&conv, 0)));
    EXPECT_EQ(like.GetFixedTicks(), kQuarter);
}

TEST(XTimeConversion, WithoutConverterNothingIsInvented) {
    CXTime m(nullptr, kQuarter);
    EXPECT_EQ(m.GetSeconds(), 0.0);
    // FALSE here means the conversion could not be done, so the result alone does not tell whether
    // the value is in seconds; the checks after it look at the form and the ticks.
    EXPECT_FALSE(m.MakeSeconds());
    EXPECT_TRUE(m.IsMusical());
    EXPECT_EQ(m.GetFixedTicks(), kQuarter);
    EXPECT_EQ(m.GetSamples(), 0);
    CXTime s;
    s.SetSeconds(2.0);
    s.SetSamples(100);  // no rate anywhere: unchanged
    EXPECT_EQ(s.GetSeconds(), 2.0);
}

// Sample positions past 2^31 (4 hours at 192 kHz is 2,764,800,000 samples): the 32-bit form
// saturates, the 64-bit one keeps them, both rounding half away from zero.
TEST(XTimeConversion, SamplesPastThirtyTwoBitsKeepTheirCountIn64) {
    struct Case {
        double seconds;
        LONG rate;
        LONGLONG wide, narrow;
    } cases[] = {
        {4 * 3600.0, 192000, 2764800000LL, INT32_MAX},
        {-4 * 3600.0, 192000, -2764800000LL, INT32_MIN},
        {4 * 3600.0 + 0.5, 192000, 2764896000LL, INT32_MAX},
        {2.5, 1, 3, 3},    // half a sample up
        {-0.5, 1, -1, -1}, // and away from zero below
        {1.0, 44100, 44100, 44100},
        {1e300, 192000, INT64_MAX, INT32_MAX},
    };
    for (const Case& c : cases) {
        CXTime t;
        t.SetSeconds(c.seconds);
        // The same 1e300 that SecondsToRefTime turns into LLONG_MIN saturates here at INT64_MAX,
        // so the two overflow rules must be kept apart.
        EXPECT_EQ(t.GetSamples64(nullptr, c.rate), c.wide) << c.seconds;
        EXPECT_EQ(t.GetSamples(nullptr, c.rate), c.narrow) << c.seconds;
    }
}

TEST(XTimeConversion, LengthsAreMeasuredFromTheBase) {
    FakeTimeConvert conv;
    conv.SetTempoChange(960, 0.25);  // second quarter onwards twice as fast
    CXTime base(&conv, kQuarter);    // at 0.5 s
    CXTime quarter(&conv, kQuarter);
    EXPECT_DOUBLE_EQ(quarter.GetSeconds(), 0.5);
    // Read as a length starting at base, the quarter lies entirely in the faster part, from 0.5 s
    // to 0.75 s.
    EXPECT_DOUBLE_EQ(quarter.GetSeconds(&base), 0.25);
    CXTime len;
    len.InitSeconds(&conv, 0.25);
    EXPECT_EQ(len.GetFixedTicks(), kQuarter / 2);
    EXPECT_EQ(len.GetFixedTicks(&base), kQuarter);
    // The base has to be given at the conversion: without it 0.25 s would be stored as half a
    // quarter.
    EXPECT_TRUE(len.MakeMusical(&base));
    EXPECT_EQ(len.GetFixedTicks(), kQuarter);
}

TEST(XTimeSamples, RoundingAndClamping) {
    FakeTimeConvert conv(0.5, 48000);
    struct Case {
        double seconds;
        LONG rate;
        LONGLONG samples;
    } cases[] = {
        {-0.5, 44100, -22050},
        {-0.5 / 44100, 44100, -1},
        {0.5 / 44100, 44100, 1},
        {0.25 / 44100, 44100, 0},
        {1.0, 0, 48000},  // the converter's rate
        {1e6, 44100, INT32_MAX},
        {-1e6, 44100, INT32_MIN},
    };
    for (const Case& c : cases) {
        CXTime t;
        t.InitSeconds(&conv, c.seconds);
        EXPECT_EQ(t.GetSamples(nullptr, c.rate), c.samples) << c.seconds;
    }
    CXTime m(&conv, kQuarter);
    EXPECT_EQ(m.GetSamples(), 24000);
    EXPECT_EQ(m.GetSamples(nullptr, 44100), 22050);
    // SetSamples turns a musical value into seconds, using the converter's 48000 when no rate is
    // given: 96000 / 48000 = 2.0.
    m.SetSamples(96000);
    EXPECT_TRUE(m.IsSeconds());
    EXPECT_DOUBLE_EQ(m.GetSeconds(), 2.0);
    m.SetSamples(22050, 44100);
    EXPECT_DOUBLE_EQ(m.GetSeconds(), 0.5);
}

TEST(XTimeArithmetic, SumsTakeTheLeftForm) {
    FakeTimeConvert conv;  // 0.5 s per quarter
    auto M = [&](LONGLONG fixed) { return CXTime(&conv, fixed); };
    auto S = [&](double s) {
        CXTime t;
        t.InitSeconds(&conv, s);
        return t;
    };
    CXTime r = M(kQuarter) + S(0.5);
    EXPECT_TRUE(r.IsMusical());
    EXPECT_EQ(r.GetFixedTicks(), 2 * kQuarter);
    r = M(kQuarter) + S(-0.25);
    EXPECT_TRUE(r.IsMusical());
    EXPECT_EQ(r.GetFixedTicks(), kQuarter / 2);
    r = S(1.0) + M(kQuarter);
    EXPECT_TRUE(r.IsSeconds());
    EXPECT_DOUBLE_EQ(r.GetSeconds(), 1.5);
    r = S(1.0) + M(-kQuarter);
    EXPECT_TRUE(r.IsSeconds());
    EXPECT_DOUBLE_EQ(r.GetSeconds(), 0.5);
    r = M(2 * kQuarter) - S(0.5);
    EXPECT_TRUE(r.IsMusical());
    EXPECT_EQ(r.GetFixedTicks(), kQuarter);
    r = S(2.0) - M(kQuarter);
    EXPECT_DOUBLE_EQ(r.GetSeconds(), 1.5);
    // These are raw fixed units, not ticks: 3/65536 minus 5/65536 of a tick, with no rounding in
    // between.
    r = M(3) + M(-5);
    EXPECT_EQ(r.GetFixedTicks(), -2);
    // The left operand's converter does the converting when the right one has none.
    CXTime bare;
    bare.SetSeconds(0.5);
    r = M(0) + bare;
    EXPECT_EQ(r.GetFixedTicks(), kQuarter);
}

TEST(XTimeArithmetic, PositiveLengthsAtThisPositionNegativeOnesAbsolute) {
    FakeTimeConvert conv;
    conv.SetTempoChange(960, 0.25);
    CXTime at(&conv, kQuarter);  // 0.5 s; after it a quarter lasts 0.25 s
    CXTime len;
    len.InitSeconds(&conv, 0.25);
    CXTime r = at + len;  // measured from this position: one more quarter
    EXPECT_EQ(r.GetFixedTicks(), 2 * kQuarter);
    // 2 quarters = 0.75 s; minus 0.5 s absolute = 0.25 s = half a quarter
    CXTime back;
    back.InitSeconds(&conv, -0.5);
    r = CXTime(&conv, 2 * kQuarter) + back;
    EXPECT_TRUE(r.IsMusical());
    EXPECT_EQ(r.GetFixedTicks(), kQuarter / 2);
    // Seconds plus a negative musical length: sum in ticks, back to seconds.
    CXTime s;
    s.InitSeconds(&conv, 0.75);  // 2 quarters
    // One quarter less than two leaves one, which ends at 0.5 s. Taking the length as -0.5 s
    // measured from zero would give 0.25 instead.
    r = s + CXTime(&conv, -kQuarter);
    EXPECT_TRUE(r.IsSeconds());
    EXPECT_DOUBLE_EQ(r.GetSeconds(), 0.5);
}

TEST(XTimeArithmetic, Scale) {
    CXTime m(nullptr, -7 * kTick);
    m.Scale(0.0);
    EXPECT_TRUE(m.IsMusical() && m.IsZero());
    CXTime h(nullptr, 3);
    h.Scale(0.5);  // 1.5 rounds away from zero
    EXPECT_EQ(h.GetFixedTicks(), 2);
    // Halves move away from zero on both sides, unlike GetRoundedTicks, which would take -1.5
    // ticks to -1. SetFixedTicks returns the object, so the calls chain.
    h.SetFixedTicks(-3).Scale(0.5);
    EXPECT_EQ(h.GetFixedTicks(), -2);
    CXTime s;
    s.SetSeconds(1.25);
    s.Scale(2.0);
    EXPECT_EQ(s.GetSeconds(), 2.5);
}

TEST(XTimeCompare, FormOfThisDecides) {
    FakeTimeConvert conv;
    auto S = [&](double s) {
        CXTime t;
        t.InitSeconds(&conv, s);
        return t;
    };
    // Seconds compare in 100-ns units.
    EXPECT_FALSE(S(1.0).IsBeforeRounded(S(1.00000004)));
    EXPECT_TRUE(S(1.0).IsEqual(S(1.00000004)));
    EXPECT_TRUE(S(1.0).IsBeforeRounded(S(1.00000006)));
    EXPECT_TRUE(S(1.00000006).IsAfter(S(1.0)));
    EXPECT_FALSE(S(1.0).IsAfter(S(1.0)));
    // Musical compares fixed ticks, converting the other side.
    CXTime m(&conv, kQuarter);
    EXPECT_TRUE(m.IsEqual(S(0.5)));
    EXPECT_TRUE(m.IsBeforeRounded(S(0.5 + 1e-6)));
    // Despite the name nothing is rounded to whole ticks in this form: a difference of 1/65536
    // tick is enough.
    EXPECT_TRUE(m.IsBeforeRounded(CXTime(&conv, kQuarter + 1)));
    EXPECT_FALSE(m.IsBeforeRounded(CXTime(&conv, kQuarter)));
    EXPECT_TRUE(m.IsAfter(CXTime(&conv, kQuarter - 1)));
    // Seconds against musical: the ticks become seconds, then 100-ns units.
    EXPECT_TRUE(S(0.5).IsEqual(m));
    // 4999999.6 units round to 5000000, equal to m; the 4999999 of the next check comes before it.
    EXPECT_TRUE(S(0.49999996).IsEqual(m));
    EXPECT_TRUE(S(0.4999999).IsBeforeRounded(m));
}

}  // namespace
