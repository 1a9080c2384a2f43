// The step keys: "+" and "-" small steps, "]" and "[" large steps, other keys nothing.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

#include "foundation/props/DisplaySettings.h"
#include "foundation/props/PropBool.h"
#include "foundation/props/PropDouble.h"
#include "foundation/props/PropFixed.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropLevel.h"
#include "foundation/props/PropMsbLsb.h"
#include "foundation/props/PropPan.h"
#include "foundation/props/PropPitch.h"
#include "foundation/props/PropText.h"
#include "foundation/props/PropVel.h"

namespace {

// One key press on one property. The value and the expectation are 64 bits wide so that the
// different integer kinds share one table.
struct IntStep {
    const char* name;
    std::function<CProperty*()> make;
    std::function<int64_t(const CProperty&)> get;
    WCHAR key;
    int64_t expected;
};

// Builds the reader for a row. It casts the base reference down to Kind unchecked, so Kind must be
// the class that the row's make creates; a mismatch would be undefined behaviour, not a failed
// test.
template <class Kind>
std::function<int64_t(const CProperty&)> Get() {
    return [](const CProperty& p) { return static_cast<int64_t>(static_cast<const Kind&>(p).GetValue()); };
}

}  // namespace

// Presses one key on a new property and compares the value read back. Steps do not add up from row
// to row, even where the names repeat.
TEST(Step, IntegerKinds) {
    // CPropDB is read through GetLevel, as the rows state raw levels rather than decibels: a small
    // step takes 50 to 52, and from 126 it stops at 127.
    auto dbLevel = [](const CProperty& p) { return static_cast<int64_t>(static_cast<const CPropDB&>(p).GetLevel()); };
    // Two ways of meeting a limit appear here. Numbers stop on it: 16300 + 128 = 16428 becomes
    // 16383, and a start of 150 above a maximum of 100 goes to 100 on plus but to 149 on minus.
    // Notes do not move when the step would leave 0..127: 120 + 12 = 132 leaves 120, where
    // clamping would give 127. The spelled note 61 | 2 << 8 is 573; its low byte 61 steps to 62.
    const IntStep cases[] = {
        {"int 0..10 at 10", [] { return new CPropInt(10, 0, 10); }, Get<CPropInt>(), u'+', 10},
        {"int 0..10 at 10", [] { return new CPropInt(10, 0, 10); }, Get<CPropInt>(), u'-', 9},
        {"int 0..10 at 10", [] { return new CPropInt(10, 0, 10); }, Get<CPropInt>(), u']', 10},
        {"int 0..10 at 10", [] { return new CPropInt(10, 0, 10); }, Get<CPropInt>(), u'[', 0},
        {"int above max", [] { return new CPropInt(150, 0, 100); }, Get<CPropInt>(), u'+', 100},
        {"int above max", [] { return new CPropInt(150, 0, 100); }, Get<CPropInt>(), u'-', 149},
        {"int below min", [] { return new CPropInt(-5, 0, 100); }, Get<CPropInt>(), u'[', 0},
        {"int other key", [] { return new CPropInt(5, 0, 100); }, Get<CPropInt>(), u'x', 5},
        {"int at INT_MAX", [] { return new CPropInt(INT_MAX); }, Get<CPropInt>(), u']', INT_MAX},
        {"int at INT_MIN", [] { return new CPropInt(INT_MIN); }, Get<CPropInt>(), u'[', INT_MIN},
        {"percent", [] { return new CPropPercent(50, 0, 100); }, Get<CPropPercent>(), u']', 60},
        {"word top", [] { return new CPropWord(65530); }, Get<CPropWord>(), u']', 65535},
        {"word bottom", [] { return new CPropWord(3); }, Get<CPropWord>(), u'[', 0},
        {"pitch offset octave", [] { return new CPropPitchOfs(0, -24, 24); }, Get<CPropPitchOfs>(), u']', 12},
        {"pitch offset top", [] { return new CPropPitchOfs(20, -24, 24); }, Get<CPropPitchOfs>(), u']', 24},
        {"track bank", [] { return new CPropPeaveyTrack(1, 1, 41); }, Get<CPropPeaveyTrack>(), u']', 9},
        {"track bank small", [] { return new CPropPeaveyTrack(1, 1, 41); }, Get<CPropPeaveyTrack>(), u'+', 2},
        {"msb:lsb down to none", [] { return new CPropMsbLsb(0, 0); }, Get<CPropMsbLsb>(), u'-', -1},
        {"msb:lsb large", [] { return new CPropMsbLsb(5, 0); }, Get<CPropMsbLsb>(), u']', 133},
        {"msb:lsb top", [] { return new CPropMsbLsb(16300, 0); }, Get<CPropMsbLsb>(), u']', 16383},
        {"hundredths", [] { return new CPropIntFix100(990, 0, 1000, 5, 50); }, Get<CPropIntFix100>(), u'+', 995},
        {"hundredths top", [] { return new CPropIntFix100(990, 0, 1000, 5, 50); }, Get<CPropIntFix100>(), u']', 1000},
        {"64ths", [] { return new CPropIntFix64(250); }, Get<CPropIntFix64>(), u']', 255},
        {"decimals", [] { return new CPropIntVar(100, 0, 1000, 2, 25, 250); }, Get<CPropIntVar>(), u'-', 75},
        {"dB level", [] { return new CPropDB(50); }, dbLevel, u'+', 52},
        {"dB level top", [] { return new CPropDB(126); }, dbLevel, u'+', 127},
        {"dB level bottom", [] { return new CPropDB(5); }, dbLevel, u'[', 0},
        // Notes step on the low byte and drop the spelling.
        {"pitch 127 up", [] { return new CPropPitch(127); }, Get<CPropPitch>(), u'+', 127},
        {"pitch 120 octave up", [] { return new CPropPitch(120); }, Get<CPropPitch>(), u']', 120},
        {"pitch 5 octave down", [] { return new CPropPitch(5); }, Get<CPropPitch>(), u'[', 5},
        {"pitch 0 down", [] { return new CPropPitch(0); }, Get<CPropPitch>(), u'-', 0},
        {"pitch 60 octave up", [] { return new CPropPitch(60); }, Get<CPropPitch>(), u']', 72},
        {"pitch spelled", [] { return new CPropPitch(61 | 2 << 8); }, Get<CPropPitch>(), u'+', 62},
        // Velocities step within 1..127 whatever the limits.
        {"velocity 5 down", [] { return new CPropVel(nullptr, 5, 1, 127); }, Get<CPropVel>(), u'[', 1},
        {"velocity 120 up", [] { return new CPropVel(nullptr, 120, 1, 127); }, Get<CPropVel>(), u']', 127},
        {"velocity beyond limits", [] { return new CPropVel(nullptr, 20, 10, 20); }, Get<CPropVel>(), u'+', 21},
        {"velocity 0", [] { return new CPropVel(nullptr, 0, 0, 127); }, Get<CPropVel>(), u'-', 1},
        {"bool up", [] { return new CPropBool(FALSE); }, Get<CPropBool>(), u'+', TRUE},
        {"bool large down", [] { return new CPropBool(TRUE); }, Get<CPropBool>(), u'[', FALSE},
        {"bool other key", [] { return new CPropBool(TRUE); }, Get<CPropBool>(), u'=', TRUE},
    };
    for (const IntStep& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " key " + static_cast<char>(c.key));
        std::unique_ptr<CProperty> p(c.make());
        p->Step(c.key);
        EXPECT_EQ(c.get(*p), c.expected);
    }
}

// The large step of an RPN number follows the display flag: 10 while the flag is 0, 128 while it
// is 1, hence 10 + 128 = 138. The same object is used throughout, so the flag must be looked up
// when the key is pressed, not when the property is built.
TEST(Step, RpnStepsInTheShownForm) {
    // The flag outlives this test, so the old value is put back at the end. The checks between are
    // EXPECT, not ASSERT, so a failure still reaches that line.
    LONG saved = GetRpnDisplayFlag();
    SetRpnDisplayFlag(0);
    CPropRPN number(0, 0);
    number.Step(u'-');
    EXPECT_EQ(number.GetValue(), 0);
    number.Step(u']');
    EXPECT_EQ(number.GetValue(), 10);
    SetRpnDisplayFlag(1);
    number.Step(u']');
    EXPECT_EQ(number.GetValue(), 138);
    SetRpnDisplayFlag(saved);
}

TEST(Step, RealKinds) {
    struct Case {
        const char* name;
        std::function<CProperty*()> make;
        std::function<double(const CProperty&)> get;
        WCHAR key;
        double expected;
    };
    auto dbl = [](const CProperty& p) { return static_cast<const CPropDouble&>(p).GetValue(); };
    auto fine = [](const CProperty& p) { return static_cast<const CPropDBFine&>(p).GetValue(); };
    auto side = [](const CProperty& p) { return static_cast<const CPropSideValue&>(p).GetValue(); };
    // A step past a limit ends on the limit: 0.9 + 0.25 = 1.15 becomes 1.0, and -143 less a large
    // step becomes -144. The large pan step follows the range: over 0..127 it is 127 / 20 = 6.35,
    // against 10 with the default limits.
    const Case cases[] = {
        {"double own steps", [] { return new CPropDouble(0.9, -1.0, 1.0, 0.25, 0.5); }, dbl, u'+', 1.0},
        {"double own steps", [] { return new CPropDouble(0.9, -1.0, 1.0, 0.25, 0.5); }, dbl, u'-', 0.65},
        {"double large", [] { return new CPropDouble(0.9, -1.0, 1.0, 0.25, 0.5); }, dbl, u'[', 0.4},
        {"double default steps", [] { return new CPropDouble(5.0); }, dbl, u']', 15.0},
        {"dB fine top", [] { return new CPropDBFine(5.5, -144.0, 6.0); }, fine, u'+', 6.0},
        {"dB fine bottom", [] { return new CPropDBFine(-143.0, -144.0, 6.0); }, fine, u'[', -144.0},
        {"dB fine large", [] { return new CPropDBFine(-20.0, -144.0, 6.0); }, fine, u']', -10.0},
        {"pan small", [] { return new CPropPan(0.0); }, side, u'+', 1.0},
        {"pan large", [] { return new CPropPan(0.0); }, side, u'[', -10.0},
        {"pan 0..127", [] { return new CPropPan(64.0, 0.0, 127.0); }, side, u']', 64.0 + 6.35},
        {"balance", [] { return new CPropFRBal(99.5); }, side, u'+', 100.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " key " + static_cast<char>(c.key));
        std::unique_ptr<CProperty> p(c.make());
        p->Step(c.key);
        // Tolerates a few units in the last place, because results such as 0.9 - 0.5 are not exact
        // in binary.
        EXPECT_DOUBLE_EQ(c.get(*p), c.expected);
    }
}

// With the limits at the ends of int64_t, adding the step before comparing would overflow:
// INT64_MAX - 1 plus 10 cannot be represented. The rule has to end on the limit without forming
// that sum.
TEST(Step, SixtyFourBitRule) {
    int64_t v = INT64_MAX - 1;
    StepInt64Value(u']', &v, INT64_MIN, INT64_MAX, 1, 10);
    EXPECT_EQ(v, INT64_MAX);
    v = INT64_MIN + 3;
    StepInt64Value(u'-', &v, INT64_MIN, INT64_MAX, 1, 10);
    EXPECT_EQ(v, INT64_MIN + 2);
    // Goes on from INT64_MIN + 2, the result of the small step: 2 remain above the minimum, less
    // than the large step of 10.
    StepInt64Value(u'[', &v, INT64_MIN, INT64_MAX, 1, 10);
    EXPECT_EQ(v, INT64_MIN);
}

// Step can be called on a text property like on a number, but the key leaves the text alone; the
// plus is not appended to it either.
TEST(Step, TextKindsDoNotStep) {
    CPropText text(u"abc", 10);
    text.Step(u'+');
    CString shown;
    text.Format(shown);
    EXPECT_EQ(shown, u"abc");
}
