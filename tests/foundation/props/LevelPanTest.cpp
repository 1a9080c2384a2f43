/*
 * Checks conversions between text, decibels, gain and fader position, then does the same for pan,
 * balance and velocity values. Most tests walk a table: a property is built with a known starting
 * value, a text is parsed into it, and both the result flag and the stored value are compared, so
 * a refused text must leave the start untouched. The decibel properties rest on the fader taper
 * checked first, where position 101/127 is unity gain and the top is a gain of 2. Text and Utf8
 * turn a property or a UTF-16 string into something the assertions can compare or print.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "foundation/props/FaderTaper.h"
#include "foundation/props/PropLevel.h"
#include "foundation/props/PropPan.h"
#include "foundation/props/PropVel.h"
#include "tests/foundation/props/PropTestUtil.h"

using proptest::Text;
using proptest::Utf8;
using proptest::Var;

TEST(FaderTaper, ReferencePoints) {
    EXPECT_EQ(FaderPositionToGain(101.0f / 127.0f), 1.0f);
    // This position and the next lie 0.0001 below and above 101/127 (about 0.7952756), and both
    // must give exactly 1.0. Unity therefore has a small snap zone, which is why EXPECT_EQ is used
    // instead of a tolerance.
    EXPECT_EQ(FaderPositionToGain(0.7951756f), 1.0f);
    EXPECT_EQ(FaderPositionToGain(0.7953756f), 1.0f);
    EXPECT_FLOAT_EQ(FaderPositionToGain(1.0f), 2.0f);
    EXPECT_EQ(FaderPositionToGain(0.0f), 0.0f);
    EXPECT_EQ(FaderPositionToGain(-0.5f), 0.0f);
    EXPECT_EQ(FaderPositionToGain(std::nanf("")), 0.0f);
    // Hand-computed: 2^(-16/2.4) on the break point, 2^((64-80)/13.6), 2^((1-30)/2.4).
    EXPECT_NEAR(FaderPositionToGain(14.0f / 127.0f), 0.0098431332, 1e-8);
    EXPECT_NEAR(FaderPositionToGain(64.0f / 127.0f), 0.3729, 1e-4);
    // In decibels, 2^(-29/2.4) is -12.083 * 6.0206, or about -72.75 dB, the quietest whole step
    // above silence.
    EXPECT_NEAR(20.0 * std::log10(FaderPositionToGain(1.0f / 127.0f)), -72.75, 0.01);

    EXPECT_EQ(GainToFaderPosition(1.0f), 0.79527557f);
    EXPECT_EQ(GainToFaderPosition(2.0f), 1.0f);
    EXPECT_EQ(GainToFaderPosition(3.0f), 1.0f);
    // A gain of 0.0001 is -80 dB, below the -72.75 dB of step 1, and comes back as position 0 and
    // not as a negative one. Gains above 2 are likewise held at position 1.
    EXPECT_EQ(GainToFaderPosition(0.0001f), 0.0f);
    EXPECT_EQ(GainToFaderPosition(0.0f), 0.0f);
    EXPECT_EQ(GainToFaderPosition(-1.0f), 0.0f);
    EXPECT_EQ(GainToFaderPosition(std::nanf("")), 0.0f);
    // Both directions of the taper must be inverses of each other to within a thousandth of a
    // step. Changing one formula without the other fails here.
    for (int x = 1; x <= 127; ++x)
        EXPECT_NEAR(GainToFaderPosition(FaderPositionToGain(x / 127.0f)) * 127.0f, x, 1e-3) << x;
}

namespace {

// The level whose dB value lies nearest to db, found by trying every level.
int32_t NearestLevel(double db) {
    // The search starts at 1 because level 0 is silence, which has no finite dB value to measure a
    // distance from. The strict comparison keeps the lower level on a tie.
    int32_t best = 1;
    for (int32_t level = 1; level <= 127; ++level)
        if (std::fabs(CPropDB::LevelToDb(level) - db) < std::fabs(CPropDB::LevelToDb(best) - db)) best = level;
    return best;
}

}  // namespace

TEST(LevelProps, DbLevelText) {
    struct Case {
        const char16_t* text;
        bool ok;
        int32_t level;
    };
    // Level 101 is 0 dB and 127 is the top. Numbers beyond the range are pulled to the nearest end
    // and still count as parsed: "30" gives 127 although the maximum is 18, and "-200" gives 0
    // although the minimum is -144.
    const Case cases[] = {
        {u"-INF", true, 0},
        {u"-inf", true, 0},
        {u"0", true, 101},
        {u"0.0", true, 101},
        {u"+3", true, NearestLevel(3.0)},  // cannot be typed, but parses
        {u"-20", true, NearestLevel(-20.0)},
        {u"-40.1", true, NearestLevel(-40.1)},
        {u"6.0", true, 127},
        {u"10", true, 127},  // above the taper's top, below the maximum
        {u"30", true, 127},
        {u"-200", true, 0},
        {u"abc", false, 0},  // refused rather than 0 dB
        {u"", false, 0},
        {u"nan", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        // None of the accepted texts leads to level 77, so a parse that reports success without
        // storing anything is caught as well as a refusal that changes the value.
        CPropDB p(77, -144, 18);
        EXPECT_EQ(p.Parse(c.text) != FALSE, c.ok);
        EXPECT_EQ(p.GetLevel(), c.ok ? c.level : 77);
    }
    EXPECT_EQ(Text(CPropDB(0)), u"-INF");
    EXPECT_EQ(Text(CPropDB(101)), u"0.0");
    EXPECT_EQ(Text(CPropDB(127)), u"6.0");
    EXPECT_FALSE(CPropDB(50).IsValidChar(u'+'));
    for (WCHAR ch : std::u16string(u"-0123456789.iInNfF")) EXPECT_TRUE(CPropDB(50).IsValidChar(ch));
}

// The displayed text has one decimal, so neighbouring levels must differ by enough to stay
// distinct. From 101 (0 dB) to 127 (6.02 dB) a level is worth about 0.23 dB on average, which one
// decimal can resolve.
TEST(LevelProps, EveryDbLevelRoundTrips) {
    for (int32_t level = 0; level <= 127; ++level) {
        CPropDB shown(level);
        CPropDB back(77);
        ASSERT_TRUE(back.Parse(Text(shown).c_str()));
        EXPECT_EQ(back.GetLevel(), level) << Utf8(Text(shown).c_str());
    }
}

TEST(LevelProps, DbToLevelEnds) {
    CPropDB p(0, -144, 18);
    EXPECT_EQ(p.DbToLevel(-144.0), 0);
    EXPECT_EQ(p.DbToLevel(18.0), 127);
    // NaN counts as silence in both directions: level 0 here, minus infinity from LevelToDb.
    // Levels outside 0..127 behave as the nearest end, so 500 equals 127.
    EXPECT_EQ(p.DbToLevel(std::nan("")), 0);
    EXPECT_EQ(CPropDB::LevelToDb(-3), -INFINITY);
    EXPECT_EQ(CPropDB::LevelToDb(std::nan("")), -INFINITY);
    EXPECT_DOUBLE_EQ(CPropDB::LevelToDb(500), CPropDB::LevelToDb(127));
}

TEST(LevelProps, DbFine) {
    struct Case {
        const char16_t* text;
        bool ok;
        double value;
        const char16_t* shown;
    };
    // This property refuses numbers outside its limits, where CPropDB accepts them: "6.01" fails
    // against a maximum of 6.0. "-INF" is stored as the minimum, -144, and letter case and
    // surrounding blanks do not matter.
    const Case cases[] = {
        {u"-INF", true, -144.0, u"-INF"}, {u"-Inf", true, -144.0, u"-INF"}, {u" -inf ", true, -144.0, u"-INF"}, {u"-3.5", true, -3.5, u"-3.5"},
        {u"6", true, 6.0, u"6.0"},        {u"6.01", false, 0, nullptr},      {u"-144.5", false, 0, nullptr},
        {u"abc", false, 0, nullptr},      {u"", false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        CPropDBFine p(-1.0, -144.0, 6.0);
        EXPECT_EQ(p.Parse(c.text) != FALSE, c.ok);
        EXPECT_DOUBLE_EQ(p.GetValue(), c.ok ? c.value : -1.0);
        if (c.ok) {
            EXPECT_EQ(Text(p), c.shown);
        }
    }
    // At the minimum the normal text is "-INF", while FormatTenths still writes the number.
    CPropDBFine silent(-144.0, -144.0, 6.0);
    CString tenths;
    silent.FormatTenths(tenths);
    EXPECT_EQ(tenths, u"-144.0");

    // The steps below share one object, so each expected value depends on the call before it. A
    // setter that returns FALSE for an out-of-range number still moves the value to the nearer
    // limit.
    CPropDBFine g(-1.0, -144.0, 6.0);
    EXPECT_TRUE(g.SetGain(0.0));
    EXPECT_EQ(g.GetValue(), -144.0);
    // The minimum reads back as a gain of exactly 0, not as the tiny gain 10^(-144/20).
    EXPECT_EQ(g.GetGainOfValue(), 0.0);
    EXPECT_TRUE(g.SetGain(1.0));
    EXPECT_EQ(g.GetValue(), 0.0);
    EXPECT_FLOAT_EQ(static_cast<float>(g.GetFaderPosition()), 101.0f / 127.0f);
    EXPECT_FALSE(g.SetGain(100.0));  // 40 dB: the nearer limit
    EXPECT_EQ(g.GetValue(), 6.0);
    EXPECT_FALSE(g.SetGain(1e-10));  // -200 dB
    EXPECT_EQ(g.GetValue(), -144.0);
    EXPECT_FALSE(g.SetGain(-1.0));
    EXPECT_EQ(g.GetValue(), -144.0);
    EXPECT_TRUE(g.SetGain(0.5));
    EXPECT_NEAR(g.GetValue(), -6.0206, 1e-4);
    // NaN has no nearer limit, so the value set by the previous call, 20 * log10(0.5) = -6.0206,
    // must survive.
    EXPECT_FALSE(g.SetGain(std::nan("")));
    EXPECT_NEAR(g.GetValue(), -6.0206, 1e-4);
    EXPECT_FALSE(g.SetFaderPosition(1.0));  // the top of the fader is +6.02 dB, above this maximum
    EXPECT_EQ(g.GetValue(), 6.0);
    EXPECT_TRUE(g.SetFaderPosition(64.0 / 127.0));
    EXPECT_NEAR(g.GetValue(), -8.57, 0.01);
    EXPECT_NEAR(g.GetFaderPosition(), 64.0 / 127.0, 1e-6);
    EXPECT_FALSE(g.SetDb(7.0));
    EXPECT_TRUE(g.SetDb(-10.0));
    // The gain is computed from the argument, 10^(-6/20) = 0.5012, and not from the stored -10 dB,
    // which would give 0.316.
    EXPECT_NEAR(g.GetGain(-6.0), 0.50118723, 1e-8);
}

TEST(PanProps, FormatAndParse) {
    struct Shown {
        bool balance;
        double value;
        const char16_t* text;
    };
    // Amounts below one percent show as centre, and others are rounded to a whole percent, so 33.5
    // becomes 34. The letter R stands for opposite signs in the two classes: +100 for a pan, -100
    // for a balance.
    const Shown shown[] = {
        {false, 0.0, u"C"},     {false, 0.9, u"C"},      {false, -0.9, u"C"},        {false, 1.0, u"1% R"},
        {false, -50, u"50% L"}, {false, 100, u"100% R"}, {false, -100, u"100% L"},   {false, 33.3, u"33% R"},
        {false, 33.5, u"34% R"}, {true, 100, u"100% F"}, {true, -100, u"100% R"},    {true, 0.5, u"C"},
    };
    for (const Shown& c : shown) {
        SCOPED_TRACE(c.value);
        // The cast gives both arms of the conditional a common type. The object is later deleted
        // through CPropSideValue, so that base needs a virtual destructor.
        std::unique_ptr<CPropSideValue> p(c.balance ? static_cast<CPropSideValue*>(new CPropFRBal(c.value))
                                                    : new CPropPan(c.value));
        EXPECT_EQ(Text(*p), c.text);
    }

    struct Parsed {
        bool balance;
        const char16_t* text;
        bool ok;
        double value;
    };
    // A number with a side letter is a percentage, while a bare number is a controller value from
    // 0 to 127 spread over -100..100: 64 gives -100 + 200 * 64 / 127, about 0.79. For a balance
    // "30l" has no known side and so becomes about -52.76.
    const Parsed parsed[] = {
        {false, u"25l", true, -25.0},
        {false, u"25L ", true, -25.0},
        {false, u"50% L", true, -50.0},
        {false, u"10r", true, 10.0},
        {false, u"64", true, -100.0 + 200.0 * 64.0 / 127.0},  // a controller value
        {false, u"127", true, 100.0},
        {false, u"c", true, 0.0},
        {false, u" C", true, 0.0},
        {false, u"150r", false, 0},
        {false, u"128", false, 0},
        {false, u"", false, 0},
        {false, u"  ", false, 0},
        {false, u"L", false, 0},    // no number: refused rather than the centre
        {false, u"abc", false, 0},  // not a number before the "c"
        {true, u"30f", true, 30.0},
        {true, u"30r", true, -30.0},
        {true, u"30l", true, -100.0 + 200.0 * 30.0 / 127.0},  // "l" is no side of a balance
        {true, u"100% F", true, 100.0},
    };
    for (const Parsed& c : parsed) {
        SCOPED_TRACE(Utf8(c.text));
        std::unique_ptr<CPropSideValue> p(c.balance ? static_cast<CPropSideValue*>(new CPropFRBal(7.0))
                                                    : new CPropPan(7.0));
        EXPECT_EQ(p->Parse(c.text) != FALSE, c.ok);
        EXPECT_DOUBLE_EQ(p->GetValue(), c.ok ? c.value : 7.0);
    }

    // Percentages are measured from the middle of the given range: with 0..127 the centre is 63.5,
    // so 127 is the full 63.5 to the right.
    CPropPan controller(127.0, 0.0, 127.0);
    EXPECT_EQ(Text(controller), u"100% R");
    EXPECT_EQ(controller.GetCentre(), 63.5);
    CPropPan flat(5.0, 5.0, 5.0);  // no width: no division by zero
    EXPECT_EQ(Text(flat), u"0% L");
    EXPECT_FALSE(CPropPan(0.0).IsValidChar(u'+'));
    EXPECT_TRUE(CPropPan(0.0).IsValidChar(u'L'));
    EXPECT_FALSE(CPropPan(0.0).IsValidChar(u'f'));
    EXPECT_TRUE(CPropFRBal(0.0).IsValidChar(u'f'));
    EXPECT_FALSE(CPropFRBal(0.0).IsValidChar(u'l'));
}

TEST(VelocityProps, ParseAndFormat) {
    struct Case {
        const char16_t* text;
        bool ok;
        int32_t value;
    };
    const Case cases[] = {
        {u"100%", true, 100}, {u"1", true, 1}, {u"127", true, 127}, {u"0", false, 0},
        {u"128", false, 0},   {u"", false, 0}, {u"%", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        CPropVel p(nullptr, 64, 1, 127);
        EXPECT_EQ(p.Parse(c.text) != FALSE, c.ok);
        EXPECT_EQ(p.GetValue(), c.ok ? c.value : 64);
        if (c.ok) {
            // The expected text is the input up to its percent sign. Without one, find returns
            // npos and substr keeps the whole string.
            EXPECT_EQ(Text(p), std::u16string(c.text).substr(0, std::u16string(c.text).find(u'%')));
        }
    }
    // The minus sign may be typed when the minimum is negative, as in the next line, but not when
    // the range starts at 1.
    EXPECT_FALSE(CPropVel(nullptr, 64, 1, 127).IsValidChar(u'-'));
    EXPECT_TRUE(CPropVel(nullptr, 0, -10, 127).IsValidChar(u'-'));
    EXPECT_TRUE(CPropVel(nullptr, 64, 1, 127).IsValidChar(u'%'));
}
