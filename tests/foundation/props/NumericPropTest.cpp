// Text in, value out, text back, for each numeric kind.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/props/DisplaySettings.h"
#include "foundation/props/PropBool.h"
#include "foundation/props/PropDouble.h"
#include "foundation/props/PropFixed.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropMsbLsb.h"
#include "tests/foundation/props/PropTestUtil.h"

using proptest::Text;
using proptest::Utf8;

namespace {

// A failed parse must leave the starting value, which no case expects as a result.
struct IntCase {
    // The text handed to Parse, also printed in the trace when a check fails.
    const char16_t* text;
    bool ok;
    // Held as 64 bits so that one table type serves every integer kind, from a boolean to INT_MIN.
    int64_t value;
    // The text shown after a successful parse. It is null for refused texts, where it must not be
    // read.
    const char16_t* back;
};

// Runs one table against one property kind. Each case gets a fresh object from make, so no case
// sees the value left by another, and get reads the value so that the runner needs to know nothing
// about the class's value type.
template <class Kind>
void RunIntCases(const char* kind, std::function<Kind()> make, std::function<int64_t(const Kind&)> get,
                 const std::vector<IntCase>& cases) {
    for (const IntCase& c : cases) {
        SCOPED_TRACE(std::string(kind) + " '" + Utf8(c.text) + "'");
        Kind p = make();
        // The value and its text are both recorded before parsing, because a refused text must
        // leave the two unchanged.
        int64_t before = get(p);
        std::u16string textBefore = Text(p);
        EXPECT_EQ(p.Parse(c.text) != FALSE, c.ok);
        if (!c.ok) {
            EXPECT_EQ(get(p), before);
            EXPECT_EQ(Text(p), textBefore);
            // Going on to the next case here keeps the null back pointer of refused cases away
            // from the string comparison below.
            continue;
        }
        EXPECT_EQ(get(p), c.value);
        EXPECT_EQ(Text(p), c.back);
        // What is shown parses back to the same value.
        Kind again = make();
        // The second object starts from the default again, so the value can only match if the
        // displayed text carries it. A kind whose display drops digits of the stored value cannot
        // use this runner; the double test has its own loop for that reason.
        EXPECT_TRUE(again.Parse(Text(p).c_str()));
        EXPECT_EQ(get(again), c.value);
    }
}

// Widens whatever GetValue returns to int64_t, so an unsigned 16-bit 65535 and a negative int pass
// through the same comparison without a sign change.
template <class Kind>
int64_t ValueOf(const Kind& p) {
    return p.GetValue();
}

}  // namespace

TEST(NumericProps, Bool) {
    // The whole text must be exactly "0" or "1". Blanks on either side are refused, unlike in the
    // integer kinds, which skip leading ones.
    RunIntCases<CPropBool>("bool", [] { return CPropBool(FALSE); }, ValueOf<CPropBool>,
                           {{u"1", true, TRUE, u"1"},
                            {u"0", true, FALSE, u"0"},
                            {u" 1", false, 0, nullptr},
                            {u"1 ", false, 0, nullptr},
                            {u"", false, 0, nullptr},
                            {u"2", false, 0, nullptr},
                            {u"true", false, 0, nullptr}});
}

TEST(NumericProps, Int) {
    // Reading skips leading blanks, takes an optional sign and stops at the first character that
    // is not a digit, so "12abc" is 12. Numbers outside the limits are refused and not clamped,
    // numbers too large for 32 bits are refused too, and full-width Unicode digits do not count as
    // digits.
    RunIntCases<CPropInt>("int 0..100", [] { return CPropInt(42, 0, 100); }, ValueOf<CPropInt>,
                          {{u"7", true, 7, u"7"},
                           {u"12abc", true, 12, u"12"},
                           {u"  +5", true, 5, u"5"},
                           {u"100", true, 100, u"100"},
                           {u"0", true, 0, u"0"},
                           {u"101", false, 0, nullptr},
                           {u"-1", false, 0, nullptr},
                           {u"", false, 0, nullptr},  // no digits: refused rather than 0
                           {u"abc", false, 0, nullptr},
                           {u"-", false, 0, nullptr},
                           {u"99999999999", false, 0, nullptr},
                           {u"\uFF11\uFF12", false, 0, nullptr}});
    // Both ends of the 32-bit range must be reachable, and one more than INT_MAX must be refused
    // instead of wrapping to a negative number.
    RunIntCases<CPropInt>("int full", [] { return CPropInt(42); }, ValueOf<CPropInt>,
                          {{u"-2147483648", true, INT_MIN, u"-2147483648"},
                           {u"2147483647", true, INT_MAX, u"2147483647"},
                           {u"2147483648", false, 0, nullptr}});
    // The percent sign is optional on input, may follow a blank, and is always written back. On
    // its own it holds no number and is refused.
    RunIntCases<CPropPercent>("percent", [] { return CPropPercent(50, 0, 200); }, ValueOf<CPropPercent>,
                              {{u"75%", true, 75, u"75%"},
                               {u"75", true, 75, u"75%"},
                               {u"120 %", true, 120, u"120%"},
                               {u"%", false, 0, nullptr},
                               {u"201%", false, 0, nullptr}});
    // The check has to happen before the value is narrowed to 16 bits: 65536 would otherwise
    // become 0 and -1 would become 65535.
    RunIntCases<CPropWord>("word", [] { return CPropWord(1000); }, ValueOf<CPropWord>,
                           {{u"65535", true, 65535, u"65535"},
                            {u"+7", true, 7, u"7"},
                            {u"65536", false, 0, nullptr},
                            {u"-1", false, 0, nullptr}});
    RunIntCases<CPropWord>("word 10..20", [] { return CPropWord(15, 10, 20); }, ValueOf<CPropWord>,
                           {{u"9", false, 0, nullptr}, {u"20", true, 20, u"20"}});
    // A plus sign is accepted but not shown, so "+12" comes back as "12".
    RunIntCases<CPropPitchOfs>("pitch offset", [] { return CPropPitchOfs(3); }, ValueOf<CPropPitchOfs>,
                               {{u"-12", true, -12, u"-12"},
                                {u"+12", true, 12, u"12"},
                                {u"127", true, 127, u"127"},
                                {u"128", false, 0, nullptr}});
    // The display is a bank of eight tracks, from the value to the value plus 7, so 9 shows as "9
    // - 16". Parsing takes the first number and ignores the rest, which lets the displayed text be
    // read again.
    RunIntCases<CPropPeaveyTrack>("track bank", [] { return CPropPeaveyTrack(1, 1, 41); },
                                  ValueOf<CPropPeaveyTrack>,
                                  {{u"9", true, 9, u"9 - 16"},
                                   {u"9 - 16", true, 9, u"9 - 16"},
                                   {u"0", false, 0, nullptr},
                                   {u"", false, 0, nullptr}});
}

TEST(NumericProps, Double) {
    struct Case {
        const char16_t* text;
        bool ok;
        double value;
        const char16_t* back;
    };
    // Exponents are understood and trailing characters ignored, but "nan" and "inf" are refused
    // although common number readers accept them. The stored value keeps all its digits even when
    // the display cuts them.
    const Case cases[] = {
        {u"2.5", true, 2.5, u"2.500"},
        {u"-10", true, -10, u"-10.000"},
        {u"1e1", true, 10, u"10.000"},
        {u"  3.25x", true, 3.25, u"3.250"},
        {u"1.2345", true, 1.2345, u"1.234"},  // shown to three decimals; reads back as 1.234
        {u"10.0001", false, 0, nullptr},
        {u"abc", false, 0, nullptr},  // nothing read: refused rather than 0
        {u"", false, 0, nullptr},
        {u"nan", false, 0, nullptr},
        {u"inf", false, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        CPropDouble p(1.0, -10.0, 10.0);
        EXPECT_EQ(p.Parse(c.text) != FALSE, c.ok);
        EXPECT_DOUBLE_EQ(p.GetValue(), c.ok ? c.value : 1.0);
        if (c.ok) {
            EXPECT_EQ(Text(p), c.back);
        }
    }
    // The loss of digits through the text is expected here: 1.2345 is displayed as 1.234, and that
    // is what the second object holds.
    CPropDouble shown(1.2345, -10.0, 10.0);
    CPropDouble back(0.0, -10.0, 10.0);
    ASSERT_TRUE(back.Parse(Text(shown).c_str()));
    EXPECT_DOUBLE_EQ(back.GetValue(), 1.234);
}

TEST(NumericProps, MsbLsb) {
    // The value is the first part times 128 plus the second, so "1:0" is 128 and "127:127" is 127
    // * 128 + 127 = 16383. A lone number is the low part, a missing low part counts as 0, and
    // neither part may exceed 127.
    RunIntCases<CPropMsbLsb>("msb:lsb min 0", [] { return CPropMsbLsb(5, 0); }, ValueOf<CPropMsbLsb>,
                             {{u"1:0", true, 128, u"1:0"},
                              {u"127 127", true, 16383, u"127:127"},
                              {u"5", true, 5, u"0:5"},
                              {u"  1:0", true, 128, u"1:0"},
                              {u"1:", true, 128, u"1:0"},
                              {u"-1", false, 0, nullptr},
                              {u"128:0", false, 0, nullptr},
                              {u"0:128", false, 0, nullptr},
                              {u"", false, 0, nullptr},
                              {u":", false, 0, nullptr}});
    // With a minimum of -1 that value becomes a special case, shown without a colon. It may be
    // followed by 0 or -1, but "-1:5" is refused, as it would mix the special value with a real
    // low part.
    RunIntCases<CPropMsbLsb>("msb:lsb min -1", [] { return CPropMsbLsb(5, -1); }, ValueOf<CPropMsbLsb>,
                             {{u"-1", true, -1, u"-1"},
                              {u"-1:0", true, -1, u"-1"},
                              {u"-1 -1", true, -1, u"-1"},
                              {u"-1:5", false, 0, nullptr},
                              {u"-2", false, 0, nullptr}});
}

TEST(NumericProps, RpnFollowsDisplaySetting) {
    // The display flag is shared by the whole process, so it is saved first and put back at the
    // end. RunIntCases uses non-fatal checks, so a failing case does not skip the restore.
    LONG saved = GetRpnDisplayFlag();
    SetRpnDisplayFlag(0);
    // With the flag at 0 the text is one plain number and reading stops at the colon, which makes
    // "1:0" a 1 and not 128.
    RunIntCases<CPropRPN>("rpn number", [] { return CPropRPN(7, 0); }, ValueOf<CPropRPN>,
                          {{u"300", true, 300, u"300"},
                           {u"16383", true, 16383, u"16383"},
                           {u"16384", false, 0, nullptr},
                           {u"1:0", true, 1, u"1"}});
    SetRpnDisplayFlag(1);
    // With the flag at 1 the same number 300 is written 2:44, since 2 * 128 + 44 = 300. A bare
    // "300" is now a low part above 127 and is refused.
    RunIntCases<CPropRPN>("rpn msb:lsb", [] { return CPropRPN(7, 0); }, ValueOf<CPropRPN>,
                          {{u"2:44", true, 300, u"2:44"},
                           {u"300", false, 0, nullptr},
                           {u"127:127", true, 16383, u"127:127"}});
    SetRpnDisplayFlag(saved);
}

TEST(NumericProps, FixedDecimals) {
    // Values are whole hundredths, so "1.5" is 150. The sign must be kept apart from the whole
    // part: in "-0.5" the whole part is 0 and cannot carry it, yet the result has to be -50. Extra
    // digits are dropped, not rounded, and at least one digit must be present.
    RunIntCases<CPropIntFix100>("hundredths", [] { return CPropIntFix100(777); }, ValueOf<CPropIntFix100>,
                                {{u"1.5", true, 150, u"1.50"},
                                 {u"1.55", true, 155, u"1.55"},
                                 {u"1.555", true, 155, u"1.55"},  // only two fraction digits count
                                 {u"-0.5", true, -50, u"-0.50"},
                                 {u" -0.05", true, -5, u"-0.05"},
                                 {u"-1.5", true, -150, u"-1.50"},
                                 {u"2", true, 200, u"2.00"},
                                 {u".25", true, 25, u"0.25"},
                                 {u"1.x", true, 100, u"1.00"},
                                 {u"21474836.47", true, INT_MAX, u"21474836.47"},
                                 {u"-21474836.48", true, INT_MIN, u"-21474836.48"},
                                 {u"21474836.48", false, 0, nullptr},
                                 {u"x.5", false, 0, nullptr},
                                 {u".", false, 0, nullptr},
                                 {u"", false, 0, nullptr},
                                 {u"abc", false, 0, nullptr}});
    // Limits are in stored units, so "10.01" is 1001 against a maximum of 1000.
    RunIntCases<CPropIntFix100>("hundredths 0..1000", [] { return CPropIntFix100(5, 0, 1000); },
                                ValueOf<CPropIntFix100>, {{u"10.01", false, 0, nullptr}, {u"-0.01", false, 0, nullptr}});
    // The fraction is converted to 64ths and rounded to the nearest: "3.98" is 3 * 64 + 0.98 * 64
    // = 192 + 62.72, giving 255. "4" would be 256, one past the largest value.
    RunIntCases<CPropIntFix64>("64ths", [] { return CPropIntFix64(10); }, ValueOf<CPropIntFix64>,
                               {{u"1.5", true, 96, u"1.50"},
                                {u"3.98", true, 255, u"3.98"},
                                {u"0.5", true, 32, u"0.50"},
                                {u".5", true, 32, u"0.50"},
                                {u"1", true, 64, u"1.00"},
                                {u"12.5", false, 0, nullptr},  // refused rather than read as 1.5
                                {u"4", false, 0, nullptr},
                                {u".", false, 0, nullptr},
                                {u"-1", false, 0, nullptr},
                                {u"", false, 0, nullptr}});
    // The last constructor argument sets the number of decimals, here 3, so "2.5" is 2500 and
    // "100.001" is 100001, just over the limit.
    RunIntCases<CPropIntVar>("three decimals", [] { return CPropIntVar(1, -100000, 100000, 3); },
                             ValueOf<CPropIntVar>,
                             {{u"2.5", true, 2500, u"2.500"},
                              {u"2.5005", true, 2500, u"2.500"},
                              {u"-0.001", true, -1, u"-0.001"},
                              {u"7", true, 7000, u"7.000"},
                              {u"100.001", false, 0, nullptr}});
    // With no decimals the display still ends in ".0", and a typed fraction is read but dropped,
    // so "7.9" is 7.
    RunIntCases<CPropIntVar>("no decimals", [] { return CPropIntVar(3, 0, 100, 0); }, ValueOf<CPropIntVar>,
                             {{u"7.0", true, 7, u"7.0"}, {u"7.9", true, 7, u"7.0"}, {u"7", true, 7, u"7.0"}});
    EXPECT_EQ(CPropIntVar(500, 0, 100, 1).GetValue(), 100);  // clamped at construction
    EXPECT_EQ(CPropIntVar(-5, 0, 100, 1).GetValue(), 0);
}

// A 64th is 0.015625, wider than the 0.01 of the display, so two decimals keep neighbours apart as
// long as the parser rounds. For 255 the text is "3.98" and 0.98 * 64 is 62.72; truncating would
// return 254.
TEST(NumericProps, SixtyFourthsRoundTripEveryValue) {
    for (int32_t v = 0; v <= 255; ++v) {
        CPropIntFix64 shown(v);
        CPropIntFix64 back(0);
        ASSERT_TRUE(back.Parse(Text(shown).c_str())) << v;
        EXPECT_EQ(back.GetValue(), v) << Utf8(Text(shown).c_str());
    }
}
