// What every kind shares: copying from its own kind only, clones, limits, the queries and the
// characters it lets through.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "foundation/props/PropBool.h"
#include "foundation/props/PropDouble.h"
#include "foundation/props/PropEnum.h"
#include "foundation/props/PropFixed.h"
#include "foundation/props/PropHexText.h"
#include "foundation/props/PropInt.h"
#include "foundation/props/PropLevel.h"
#include "foundation/props/PropMsbLsb.h"
#include "foundation/props/PropPan.h"
#include "foundation/props/PropPitch.h"
#include "foundation/props/PropText.h"
#include "foundation/props/PropVel.h"
#include "tests/foundation/props/PropTestUtil.h"

using proptest::Text;

namespace {

// Two unrelated enums, so that a CPropEnum over one can be offered a CPropEnum over the other.
// Other::B has the value 1, which also lies within the range of Mode, so the value itself gives no
// ground for refusing the copy.
enum class Mode { Off, Slow, Fast };
enum class Other { A, B };

// A note source that exists but has no listener. The tests just need a non-null address to hand to
// CPropPitch and CPropVel, which answer TRUE to NeedsMIDI when given one.
struct NoteSource : IMidiNoteSource {
    IMidiNoteListener* GetListener() override { return nullptr; }
};

}  // namespace

// Copies a fresh source into a fresh target for each row and compares both the result and the text
// shown afterwards. The text matters on refusal too: a target that returned FALSE must still show
// the value it was built with.
TEST(PropKinds, CopyFromAcceptsItsOwnKindOnly) {
    struct Case {
        const char* name;
        std::function<CProperty*()> target;
        std::function<CProperty*()> source;
        bool ok;
        // Written in the target's own format: 7 copied from a CPropInt into a CPropPercent reads
        // 7%, and the other way round it reads 7. For a refused copy it is the target's old value.
        const char16_t* shownAfter;
    };
    // Being convertible is not enough. An int is refused by a double and by a word, and a pan
    // refuses a balance, while int and percent, and hex text and sysx, accept each other in both
    // directions.
    const Case cases[] = {
        {"int from int", [] { return new CPropInt(1, 0, 10); }, [] { return new CPropInt(7, 0, 10); }, true, u"7"},
        {"percent from int", [] { return new CPropPercent(1, 0, 10); }, [] { return new CPropInt(7, 0, 10); }, true,
         u"7%"},
        {"int from percent", [] { return new CPropInt(1, 0, 10); }, [] { return new CPropPercent(7, 0, 10); }, true,
         u"7"},
        {"double from int", [] { return new CPropDouble(1.5); }, [] { return new CPropInt(7); }, false, u"1.500"},
        {"word from int", [] { return new CPropWord(1); }, [] { return new CPropInt(7); }, false, u"1"},
        {"text from lyric", [] { return new CPropText(u"a", 9); }, [] { return new CPropLyric(u"b", 9); }, false,
         u"a"},
        {"lyric from lyric", [] { return new CPropLyric(u"a", 9); }, [] { return new CPropLyric(u"b\nc", 9); }, true,
         u"b\u00B6c"},
        {"hex from sysx", [] { return new CPropHexText(0, nullptr); },
         [] { return new CPropSysx(2, reinterpret_cast<const BYTE*>("\xF0\xF7")); }, true, u"F0 F7"},
        {"sysx from hex", [] { return new CPropSysx(0, nullptr); },
         [] { return new CPropHexText(1, reinterpret_cast<const BYTE*>("\x41")); }, true, u"41"},  // inherited
        {"pan from balance", [] { return new CPropPan(0); }, [] { return new CPropFRBal(100); }, false, u"C"},
        {"balance from balance", [] { return new CPropFRBal(0); }, [] { return new CPropFRBal(100); }, true,
         u"100% F"},
        {"msb:lsb from rpn", [] { return new CPropMsbLsb(0); }, [] { return new CPropRPN(5); }, false, u"0:0"},
        {"enum from enum", [] { return new CPropEnum<Mode>(Mode::Off, Mode::Off, Mode::Fast); },
         [] { return new CPropEnum<Mode>(Mode::Fast, Mode::Off, Mode::Fast); }, true, u"2"},
        {"enum from other enum", [] { return new CPropEnum<Mode>(Mode::Off, Mode::Off, Mode::Fast); },
         [] { return new CPropEnum<Other>(Other::B, Other::A, Other::B); }, false, u"0"},
        {"enum from int", [] { return new CPropEnum<Mode>(Mode::Off, Mode::Off, Mode::Fast); },
         [] { return new CPropInt(1); }, false, u"0"},
        {"dB fine from dB", [] { return new CPropDBFine(0.0); }, [] { return new CPropDB(0); }, false, u"0.0"},
        {"pitch from pitch", [] { return new CPropPitch(60); }, [] { return new CPropPitch(61, 2); }, true, u"C#5"},
        {"velocity from pitch", [] { return new CPropVel(nullptr, 64); }, [] { return new CPropPitch(61); }, false,
         u"64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CProperty> target(c.target());
        std::unique_ptr<CProperty> source(c.source());
        EXPECT_EQ(target->CopyFrom(*source) != FALSE, c.ok);
        EXPECT_EQ(Text(*target), c.shownAfter);
        EXPECT_TRUE(target->CopyFrom(*target));  // copying from itself changes nothing
        EXPECT_EQ(Text(*target), c.shownAfter);
    }
    // Limits and steps travel with the value.
    CPropDouble narrow(0.0, 0.0, 1.0, 0.25, 0.5);
    // Starts at 5.0, outside narrow's range of 0 to 1, and is given no limits or steps here. After
    // the copy it holds 0.0, so one + with the copied step of 0.25 gives 0.25, and 2 is refused
    // because it exceeds the copied maximum of 1.0.
    CPropDouble wide(5.0);
    ASSERT_TRUE(wide.CopyFrom(narrow));
    wide.Step(u'+');
    EXPECT_EQ(wide.GetValue(), 0.25);
    EXPECT_FALSE(wide.Parse(u"2"));
}

// Besides type and text, each clone is driven with the same keys as its original, because limits
// and step sizes do not appear in the text.
TEST(PropKinds, ClonesAreTheSameKindWithTheSameSettings) {
    // Declared before the makers because two of them capture it by reference and pass its address
    // on; it has to outlive the properties and their clones.
    NoteSource source;
    const std::function<CProperty*()> makers[] = {
        [] { return new CPropBool(TRUE); },
        [] { return new CPropInt(7, 0, 10); },
        [] { return new CPropPercent(7, 0, 10); },
        [] { return new CPropWord(7, 5, 9); },
        [] { return new CPropDouble(0.5, 0.0, 1.0, 0.125, 0.25); },
        [] { return new CPropPitchOfs(-3); },
        [] { return new CPropPeaveyTrack(9, 1, 41); },
        [] { return new CPropMsbLsb(-1, -1); },
        [] { return new CPropRPN(300, 0); },
        [] { return new CPropIntFix100(155, 0, 200, 5, 50); },
        [] { return new CPropIntFix64(96); },
        [] { return new CPropIntVar(2500, 0, 9000, 3, 5, 50); },
        [] { return new CPropEnum<Mode>(Mode::Slow, Mode::Off, Mode::Fast); },
        [] { return new CPropText(u"name", 8); },
        [] { return new CPropLyric(u"la\nla", 8); },
        [] { return new CPropHexText(2, reinterpret_cast<const BYTE*>("\x01\x02")); },
        [] { return new CPropSysx(3, reinterpret_cast<const BYTE*>("\xF0\x41\xF7")); },
        [&source] { return new CPropPitch(61 | 2 << 8, 3, 0, 100, &source); },
        [] { return new CPropDB(90, -60, 6); },
        [] { return new CPropDBFine(-3.5, -60.0, 6.0); },
        [] { return new CPropPan(-25.0); },
        [] { return new CPropFRBal(25.0, -50.0, 50.0); },
        [&source] { return new CPropVel(&source, 99, 1, 120); },
    };
    for (const auto& make : makers) {
        std::unique_ptr<CProperty> p(make());
        // typeid on a dereferenced pointer to a polymorphic class gives the type of the actual
        // object. The comparison below relies on this: a derived kind that merely inherited its
        // base's Clone would come back as the base and fail.
        SCOPED_TRACE(typeid(*p).name());
        std::unique_ptr<CProperty> c(p->Clone());
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(typeid(*c), typeid(*p));
        EXPECT_EQ(Text(*c), Text(*p));
        EXPECT_EQ(c->NeedsMIDI(), p->NeedsMIDI());
        // Same limits and steps: the same keys lead to the same values.
        for (WCHAR key : std::u16string(u"]]]]]]]]]]+[-")) {
            // Ten ] keys push upwards, then +, [ and - move around from there. A CPropDouble at
            // 0.5 with a maximum of 1.0 has no room for ten steps of 0.125 or 0.25, so a clone
            // that lost its limit would drift off. Comparing after each key shows the step at
            // which the two part.
            p->Step(key);
            c->Step(key);
            EXPECT_EQ(Text(*c), Text(*p));
        }
    }
}

// Asks each kind for its limits, which come back as two new properties owned by the caller. Kinds
// without limits must return FALSE and set both pointers to null.
TEST(PropKinds, Limits) {
    struct Case {
        const char* name;
        std::function<CProperty*()> make;
        const char16_t* minimum;  // null: the kind has none
        const char16_t* maximum;
        const char16_t* wideText;  // text the limit objects accept beyond the kind's limits
    };
    // The expected texts are in the format of the limit objects: -50 hundredths read -0.50, 5000
    // with three decimals reads 5.000, and a minimum of -60 reads -INF for CPropDB but -60.0 for
    // CPropDBFine. The wide text for hundredths, -21474836.48, is the smallest 32-bit integer
    // divided by 100.
    const Case cases[] = {
        {"bool", [] { return new CPropBool(TRUE); }, u"0", u"1", nullptr},
        {"int", [] { return new CPropInt(5, 0, 100); }, u"0", u"100", u"-2147483648"},
        {"percent", [] { return new CPropPercent(5, 0, 100); }, u"0", u"100", u"-5"},  // plain integers
        {"word", [] { return new CPropWord(5, 2, 9); }, u"2", u"9", u"65535"},
        {"double", [] { return new CPropDouble(0.5, 0.0, 1.0); }, u"0.000", u"1.000", u"-1e300"},
        {"pitch offset", [] { return new CPropPitchOfs(0, -12, 12); }, u"-12", u"12", u"-127"},
        {"hundredths", [] { return new CPropIntFix100(5, -50, 150); }, u"-0.50", u"1.50", u"-21474836.48"},
        {"decimals", [] { return new CPropIntVar(5, 0, 5000, 3); }, u"0.000", u"5.000", u"-1000"},
        {"dB", [] { return new CPropDB(50, -60, 6); }, u"-INF", u"6.0", u"18"},
        {"dB fine", [] { return new CPropDBFine(0.0, -60.0, 6.0); }, u"-60.0", u"6.0", u"18"},
        {"pan", [] { return new CPropPan(0.0, -50.0, 50.0); }, u"50% L", u"50% R", u"100l"},
        {"balance", [] { return new CPropFRBal(0.0); }, u"100% R", u"100% F", nullptr},
        {"enum", [] { return new CPropEnum<Mode>(Mode::Off, Mode::Off, Mode::Fast); }, u"0", u"2", u"7"},
        {"track bank", [] { return new CPropPeaveyTrack(1, 1, 41); }, nullptr, nullptr, nullptr},
        {"msb:lsb", [] { return new CPropMsbLsb(0); }, nullptr, nullptr, nullptr},
        {"rpn", [] { return new CPropRPN(0); }, nullptr, nullptr, nullptr},
        {"64ths", [] { return new CPropIntFix64(0); }, nullptr, nullptr, nullptr},
        {"velocity", [] { return new CPropVel(); }, nullptr, nullptr, nullptr},
        {"pitch", [] { return new CPropPitch(); }, nullptr, nullptr, nullptr},
        {"text", [] { return new CPropText(u"", 4); }, nullptr, nullptr, nullptr},
        {"hex", [] { return new CPropHexText(0, nullptr); }, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CProperty> p(c.make());
        // Starts as a non-null junk address, so the null checks below prove that GetLimits wrote
        // to the pointer even when it had nothing to return. Until then it must not be
        // dereferenced or deleted.
        CProperty* low = reinterpret_cast<CProperty*>(1);
        CProperty* high = reinterpret_cast<CProperty*>(1);
        BOOL has = p->GetLimits(&low, &high);
        // Takes ownership only on success, since otherwise the pointers may hold an address that
        // was never allocated. Doing it before the checks frees the objects however the iteration
        // ends.
        std::unique_ptr<CProperty> ownLow(has ? low : nullptr), ownHigh(has ? high : nullptr);
        if (!c.minimum) {
            EXPECT_FALSE(has);
            EXPECT_EQ(low, nullptr);
            EXPECT_EQ(high, nullptr);
            continue;
        }
        ASSERT_TRUE(has);
        EXPECT_EQ(Text(*low), c.minimum);
        EXPECT_EQ(Text(*high), c.maximum);
        // Runs after the text comparisons, because a successful Parse replaces the value that low
        // shows.
        if (c.wideText) {
            EXPECT_TRUE(low->Parse(c.wideText));
        }
        // Asking for one limit alone counts as failure, yet the pointer that was supplied must
        // still be cleared.
        CProperty* only = reinterpret_cast<CProperty*>(1);
        EXPECT_FALSE(p->GetLimits(nullptr, &only));
        EXPECT_EQ(only, nullptr);
    }
}

TEST(PropKinds, QueriesAndTypedCharacters) {
    NoteSource source;
    struct Case {
        const char* name;
        std::function<CProperty*()> make;
        bool spin, text, midi;
        const char16_t* accepted;
        const char16_t* refused;
    };
    // The accepted signs can follow the limits: an int from 0 to 9 refuses - while one from -9 to
    // 9 takes it, and a double whose maximum is -0.5 refuses +. IsValidChar judges one character
    // at a time, so hex text lets z and a comma through.
    const Case cases[] = {
        {"bool", [] { return new CPropBool(); }, true, false, false, u"01", u"2-+ "},
        {"int", [] { return new CPropInt(0, 0, 9); }, true, false, false, u"0123456789", u"-+.x%"},
        {"int negative", [] { return new CPropInt(0, -9, 9); }, true, false, false, u"-5", u"+."},
        {"percent", [] { return new CPropPercent(0, 0, 9); }, true, false, false, u"5%", u"-."},
        {"word", [] { return new CPropWord(); }, true, false, false, u"5-+", u".:"},
        {"double", [] { return new CPropDouble(0, 0, 1); }, true, false, false, u"5.+", u"-e"},
        {"double below 0", [] { return new CPropDouble(0, -1, -0.5); }, true, false, false, u"5.-", u"+"},
        {"pitch offset", [] { return new CPropPitchOfs(); }, true, false, false, u"5-+", u"."},
        {"track bank", [] { return new CPropPeaveyTrack(1, 1, 9); }, true, false, false, u"5", u"- "},
        {"msb:lsb", [] { return new CPropMsbLsb(); }, true, false, false, u"5:", u"- "},
        {"rpn", [] { return new CPropRPN(); }, true, false, false, u"5:-", u" ."},
        {"hundredths", [] { return new CPropIntFix100(); }, true, false, false, u"5-+.", u":,"},
        {"64ths", [] { return new CPropIntFix64(); }, true, false, false, u"5-+.", u":"},
        {"decimals", [] { return new CPropIntVar(0, 0, 9, 1); }, true, false, false, u"5-+.", u":"},
        {"enum", [] { return new CPropEnum<Mode>(Mode::Off, Mode::Off, Mode::Fast); }, true, false, false, u"5",
         u"-"},
        {"text", [] { return new CPropText(u"", 4); }, false, true, false, u"a \u00E9\n-", u""},
        {"lyric", [] { return new CPropLyric(u"", 4); }, false, true, false, u"a\u00B6", u""},
        {"hex", [] { return new CPropHexText(0, nullptr); }, false, true, false, u"fz,", u""},
        {"sysx", [] { return new CPropSysx(0, nullptr); }, false, true, false, u"f7", u""},
        {"pitch", [] { return new CPropPitch(); }, true, false, false, u"c#?", u"h"},
        {"pitch with source", [&source] { return new CPropPitch(60, 0, 0, 127, &source); }, true, false, true,
         u"c", u"h"},
        {"velocity", [] { return new CPropVel(); }, true, false, false, u"5%+", u"-"},
        {"velocity with source", [&source] { return new CPropVel(&source); }, true, false, true, u"5", u"."},
        {"dB", [] { return new CPropDB(); }, true, false, false, u"-iNf.5", u"+e"},
        {"dB fine", [] { return new CPropDBFine(); }, true, false, false, u"-InF.5", u"+"},
        {"pan", [] { return new CPropPan(); }, true, false, false, u"-lRc5", u"+f%"},
        {"balance", [] { return new CPropFRBal(); }, true, false, false, u"-rFc5", u"+l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CProperty> p(c.make());
        EXPECT_EQ(p->CanSpin() != FALSE, c.spin);
        EXPECT_EQ(p->IsText() != FALSE, c.text);
        EXPECT_EQ(p->NeedsMIDI() != FALSE, c.midi);
        // In contrast to the time kinds, which answer TRUE.
        EXPECT_FALSE(p->NeedsTime());
        for (WCHAR ch : std::u16string(c.accepted)) EXPECT_TRUE(p->IsValidChar(ch)) << static_cast<int>(ch);
        for (WCHAR ch : std::u16string(c.refused)) EXPECT_FALSE(p->IsValidChar(ch)) << static_cast<int>(ch);
    }
    CString raw;
    CPropDBFine(-144.0).FormatRaw(raw);
    EXPECT_EQ(raw, u"-INF");  // plain text is the shown text unless a kind says otherwise
    // raw still holds -INF here, so the result also shows that FormatRaw replaces the string
    // instead of appending to it.
    CPropText(u"t", 1).FormatRaw(raw);
    EXPECT_EQ(raw, u"t");
}
