// The note inspector's typed amounts as tables: which texts set, add or scale, which are refused
// (empty, a bare sign or suffix, a suffix of the wrong field, a minus percentage, values a note
// cannot hold, numbers past 32 bits, digits of other scripts), trimmed at both ends.
#include "app/views/pianoroll/NoteAmountText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using noteamount::Amount;
using noteamount::Form;

// One row of a parser table. The form, value and diatonic of a row with ok false are fillers that
// Check does not read, so refused rows all carry kAbsolute, 0 and FALSE.
struct Case {
    const char16_t* text;
    bool ok;
    Form form;
    LONG value;
    BOOL diatonic;
};

// Makes a text printable in a failure message: each code unit from 0x80 up becomes one question
// mark, so the full-width three shows as "?".
std::string Show(const char16_t* t) {
    std::string s;
    for (; *t; ++t) s += *t < 0x80 ? static_cast<char>(*t) : '?';
    return s;
}

// Runs one field's parser over its rows. The parser comes in as a function pointer, which lets the
// three fields share the same checks.
void Check(BOOL (*parse)(std::u16string_view, Amount*), const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Amount a;
        // No row expects this value, so a parser that accepts a text without storing its number
        // fails the value check.
        a.value = -12345;
        const BOOL ok = parse(c.text, &a);
        EXPECT_EQ(ok != FALSE, c.ok) << Show(c.text);
        // A wrong verdict has been reported by now, and a refused text has no amount worth
        // comparing.
        if (!ok || !c.ok) continue;
        EXPECT_EQ(a.form, c.form) << Show(c.text);
        EXPECT_EQ(a.value, c.value) << Show(c.text);
        EXPECT_EQ(a.diatonic, c.diatonic) << Show(c.text);
    }
}

// Each of the three tests puts these rows first, so a text belongs here only if pitch, velocity
// and duration all refuse it. "5%" does not: pitch refuses a percentage that velocity and duration
// take.
const Case kRefusedEverywhere[] = {
    {u"", false, Form::kAbsolute, 0, FALSE},       {u"   ", false, Form::kAbsolute, 0, FALSE},
    {u"+", false, Form::kAbsolute, 0, FALSE},      {u"-", false, Form::kAbsolute, 0, FALSE},
    {u"%", false, Form::kAbsolute, 0, FALSE},      {u"D", false, Form::kAbsolute, 0, FALSE},
    {u"+-2", false, Form::kAbsolute, 0, FALSE},    {u"2 2", false, Form::kAbsolute, 0, FALSE},
    {u"1.5", false, Form::kAbsolute, 0, FALSE},    {u"0x10", false, Form::kAbsolute, 0, FALSE},
    {u"1234567890123456789012345678901234567890", false, Form::kAbsolute, 0, FALSE},
    {u"\u0663", false, Form::kAbsolute, 0, FALSE},  // an Arabic-Indic three
    {u"\uFF13", false, Form::kAbsolute, 0, FALSE},  // a full-width three
    {u"2%%", false, Form::kAbsolute, 0, FALSE},
};

// The D counts only on a signed amount: "+2D" is a diatonic step of 2, while "2D" sets 2 with
// diatonic FALSE. The limits hold with the suffix too, so "128D" is refused like "128".
TEST(NoteAmountText, Pitch) {
    std::vector<Case> cases(std::begin(kRefusedEverywhere), std::end(kRefusedEverywhere));
    cases.insert(cases.end(), {
        {u"2", true, Form::kAbsolute, 2, FALSE},     {u" 127 ", true, Form::kAbsolute, 127, FALSE},
        {u"0", true, Form::kAbsolute, 0, FALSE},     {u"128", false, Form::kAbsolute, 0, FALSE},
        {u"+2", true, Form::kRelative, 2, FALSE},    {u"-12", true, Form::kRelative, -12, FALSE},
        {u"+2D", true, Form::kRelative, 2, TRUE},    {u"-3d", true, Form::kRelative, -3, TRUE},
        {u"2D", true, Form::kAbsolute, 2, FALSE},    {u"128D", false, Form::kAbsolute, 0, FALSE},
        {u"+127", true, Form::kRelative, 127, FALSE}, {u"-128", false, Form::kAbsolute, 0, FALSE},
        {u"+0", true, Form::kRelative, 0, FALSE},    {u"5%", false, Form::kAbsolute, 0, FALSE},
        {u"D2", false, Form::kAbsolute, 0, FALSE},
    });
    Check(noteamount::ParsePitchAmount, cases);
}

// Absolute velocities start at 1, because a MIDI note-on with velocity 0 means note-off, yet "+0"
// is a valid change. A plus before a percentage adds nothing: "+50%" scales to 50, not 150. The
// minus itself is refused, even in "-0%", and 300% shows that 127 does not cap percentages.
TEST(NoteAmountText, Velocity) {
    std::vector<Case> cases(std::begin(kRefusedEverywhere), std::end(kRefusedEverywhere));
    cases.insert(cases.end(), {
        {u"64", true, Form::kAbsolute, 64, FALSE},    {u"127", true, Form::kAbsolute, 127, FALSE},
        {u"200", false, Form::kAbsolute, 0, FALSE},   {u"-300", false, Form::kAbsolute, 0, FALSE},
        {u"128", false, Form::kAbsolute, 0, FALSE},   {u"0", false, Form::kAbsolute, 0, FALSE},
        {u"+10", true, Form::kRelative, 10, FALSE},   {u"-127", true, Form::kRelative, -127, FALSE},
        {u"+0", true, Form::kRelative, 0, FALSE},     {u"+128", false, Form::kAbsolute, 0, FALSE},
        {u"50%", true, Form::kPercent, 50, FALSE},    {u"+50%", true, Form::kPercent, 50, FALSE},
        {u"-50%", false, Form::kAbsolute, 0, FALSE},  {u"-0%", false, Form::kAbsolute, 0, FALSE},
        {u"300%", true, Form::kPercent, 300, FALSE},  {u"2D", false, Form::kAbsolute, 0, FALSE},
    });
    Check(noteamount::ParseVelocityAmount, cases);
}

// Zero is accepted here, both as a length and as a percentage. The top is the largest signed
// 32-bit number: 2147483647 passes and one more is refused rather than wrapping to a negative
// length.
TEST(NoteAmountText, Duration) {
    std::vector<Case> cases(std::begin(kRefusedEverywhere), std::end(kRefusedEverywhere));
    cases.insert(cases.end(), {
        {u"480", true, Form::kAbsolute, 480, FALSE},     {u"0", true, Form::kAbsolute, 0, FALSE},
        {u"+120", true, Form::kRelative, 120, FALSE},    {u"-960", true, Form::kRelative, -960, FALSE},
        {u"+0", true, Form::kRelative, 0, FALSE},        {u"150%", true, Form::kPercent, 150, FALSE},
        {u"0%", true, Form::kPercent, 0, FALSE},         {u"-10%", false, Form::kAbsolute, 0, FALSE},
        {u"2147483647", true, Form::kAbsolute, 0x7FFFFFFF, FALSE},
        {u"2147483648", false, Form::kAbsolute, 0, FALSE},
        {u"3D", false, Form::kAbsolute, 0, FALSE},
    });
    Check(noteamount::ParseDurationAmount, cases);
}

}  // namespace
