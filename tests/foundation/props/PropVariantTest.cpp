// Values exchanged as VARIANTs: the type each kind hands out, and what it accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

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

using proptest::BstrText;
using proptest::Text;
using proptest::Var;

namespace {

// The enumerators count 0, 1, 2, which the enum rows rely on: a variant of 2 sets Blue, while 3
// lies past the last value and is refused.
enum class Colour { Red, Green, Blue };

// One row of SetTable. Both factories return a new object that the caller owns; building the
// property afresh for a row keeps one row's result from leaking into the next.
struct Exchange {
    const char* name;
    std::function<CProperty*()> make;
    std::function<Var*()> in;
    bool ok;
    const char16_t* shownAfter;  // the value shown after the call (unchanged on refusal)
};

}  // namespace

// Feeds a variant to a freshly made property and checks two things: the returned flag, and the
// text shown afterwards. The start value differs from the one offered, so an accepted value shows
// up as a change and a refused one as none.
TEST(PropVariant, SetTable) {
    // Shared by the plain integer rows: start 5, limits 0..100. So 101 is refused and still shows
    // 5, and 2.5 shows 2 because the conversion rounds half to even.
    auto intProp = [] { return new CPropInt(5, 0, 100); };
    // Several kinds show a value in another form than the number set. 16383 is 127 * 128 + 127 and
    // shows 127:127, so 16384 is one too many; 96 sixty-fourths are 96 / 64 = 1.50; -150
    // hundredths are -1.50. Level kinds take decibels from the variant, so a variant of 0.0 shows
    // 0.0 although CPropDB was constructed with the raw level 50.
    const Exchange cases[] = {
        {"int I4", intProp, [] { return Var::I4(42); }, true, u"42"},
        {"int outside", intProp, [] { return Var::I4(101); }, false, u"5"},
        {"int R8 rounds", intProp, [] { return Var::R8(2.5); }, true, u"2"},
        {"int text", intProp, [] { return Var::Str(u" 17 "); }, true, u"17"},
        // A variant that does not convert is refused, not read as 0.
        {"int bad text", intProp, [] { return Var::Str(u"abc"); }, false, u"5"},
        {"int null", intProp, [] { return Var::Null(); }, false, u"5"},
        {"int overflow", intProp, [] { return Var::R8(1e12); }, false, u"5"},
        {"int empty is 0", intProp, [] { return Var::Empty(); }, true, u"0"},
        {"percent", [] { return new CPropPercent(5, 0, 100); }, [] { return Var::I4(60); }, true, u"60%"},
        {"word", [] { return new CPropWord(5); }, [] { return Var::I4(65535); }, true, u"65535"},
        {"word negative", [] { return new CPropWord(5); }, [] { return Var::I4(-1); }, false, u"5"},
        {"bool nonzero", [] { return new CPropBool(FALSE); }, [] { return Var::I4(2); }, true, u"1"},
        {"bool zero", [] { return new CPropBool(TRUE); }, [] { return Var::I4(0); }, true, u"0"},
        {"bool text", [] { return new CPropBool(FALSE); }, [] { return Var::Str(u"True"); }, true, u"1"},
        {"bool bad text", [] { return new CPropBool(TRUE); }, [] { return Var::Str(u"maybe"); }, false, u"1"},
        {"double", [] { return new CPropDouble(1.0, -10, 10); }, [] { return Var::R8(-2.25); }, true, u"-2.250"},
        {"double outside", [] { return new CPropDouble(1.0, -10, 10); }, [] { return Var::R8(11); }, false, u"1.000"},
        {"double nan", [] { return new CPropDouble(1.0, -10, 10); }, [] { return Var::R8(std::nan("")); }, false,
         u"1.000"},
        {"msb:lsb", [] { return new CPropMsbLsb(5, 0); }, [] { return Var::I4(16383); }, true, u"127:127"},
        {"msb:lsb over", [] { return new CPropMsbLsb(5, 0); }, [] { return Var::I4(16384); }, false, u"0:5"},
        {"msb:lsb none", [] { return new CPropMsbLsb(5, -1); }, [] { return Var::I4(-1); }, true, u"-1"},
        {"rpn below min", [] { return new CPropRPN(5, 0); }, [] { return Var::I4(-1); }, false, u"5"},
        {"hundredths", [] { return new CPropIntFix100(0); }, [] { return Var::I4(-150); }, true, u"-1.50"},
        {"64ths", [] { return new CPropIntFix64(0); }, [] { return Var::I4(96); }, true, u"1.50"},
        {"decimals", [] { return new CPropIntVar(0, 0, 9000, 3); }, [] { return Var::I4(9001); }, false, u"0.000"},
        {"pitch", [] { return new CPropPitch(60); }, [] { return Var::I4(61); }, true, u"Db5"},
        {"pitch class", [] { return new CPropPitch(60); }, [] { return Var::I4(130); }, false, u"C 5"},
        {"velocity", [] { return new CPropVel(nullptr, 64, 1, 127); }, [] { return Var::I4(0); }, false, u"64"},
        {"dB R4", [] { return new CPropDB(50, -144, 18); }, [] { return Var::R4(0.0f); }, true, u"0.0"},
        {"dB R4 outside", [] { return new CPropDB(101, -144, 18); }, [] { return Var::R4(30.0f); }, false, u"0.0"},
        {"dB R8 converts", [] { return new CPropDB(101, -144, 18); }, [] { return Var::R8(-300.0); }, false,
         u"0.0"},
        {"dB fine", [] { return new CPropDBFine(0, -144, 6); }, [] { return Var::R8(-144.0); }, true, u"-INF"},
        {"pan", [] { return new CPropPan(0); }, [] { return Var::R8(-50); }, true, u"50% L"},
        {"pan outside", [] { return new CPropPan(0); }, [] { return Var::R8(-101); }, false, u"C"},
        {"balance", [] { return new CPropFRBal(0); }, [] { return Var::I4(100); }, true, u"100% F"},
        {"enum", [] { return new CPropEnum<Colour>(Colour::Red, Colour::Red, Colour::Blue); },
         [] { return Var::I4(2); }, true, u"2"},
        {"enum outside", [] { return new CPropEnum<Colour>(Colour::Red, Colour::Red, Colour::Blue); },
         [] { return Var::I4(3); }, false, u"0"},
        {"text", [] { return new CPropText(u"a", 2); }, [] { return Var::R8(0.5); }, true, u"0.5"},
        {"hex", [] { return new CPropHexText(0, nullptr); }, [] { return Var::Str(u"f0 01"); }, true, u"F0 01"},
        {"sysx completes", [] { return new CPropSysx(0, nullptr); }, [] { return Var::Str(u"7e"); }, true,
         u"F0 7E F7"},
    };
    for (const Exchange& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CProperty> p(c.make());
        std::unique_ptr<Var> v(c.in());
        EXPECT_EQ(p->SetVariant(v->v) != FALSE, c.ok);
        // Read after refusals too: a property that returned FALSE but had already stored the new
        // value would fail here.
        EXPECT_EQ(Text(*p), c.shownAfter);
    }
}

// Checks the opposite direction: which variant type a property hands out, the value in it, and
// whether a second property built the same way accepts that variant again.
TEST(PropVariant, GetTable) {
    struct Case {
        const char* name;
        std::function<CProperty*()> make;
        VARTYPE vt;
        // Text rows leave this at 0 and numeric rows pass nullptr as text: the variant's type
        // decides which of the two is compared.
        double number;
        const char16_t* text;
        // Defaults to true, so the rows that expect a refusal are the ones that spell it out: 61 |
        // 2 << 8 is 61 + 512 = 573, beyond 127, and silence comes out as minus infinity.
        bool takenBack = true;
    };
    const Case cases[] = {
        {"bool", [] { return new CPropBool(TRUE); }, VT_BOOL, VARIANT_TRUE, nullptr},
        {"int", [] { return new CPropInt(-7); }, VT_I4, -7, nullptr},
        {"word", [] { return new CPropWord(65535); }, VT_I4, 65535, nullptr},
        {"double", [] { return new CPropDouble(2.5); }, VT_R8, 2.5, nullptr},
        {"hundredths", [] { return new CPropIntFix100(150); }, VT_I4, 150, nullptr},
        {"pitch spelled", [] { return new CPropPitch(61 | 2 << 8); }, VT_I4, 61 | 2 << 8, nullptr, false},
        {"dB level", [] { return new CPropDB(101); }, VT_R4, 0.0, nullptr},
        {"dB silence", [] { return new CPropDB(0); }, VT_R4, -INFINITY, nullptr, false},
        {"dB fine", [] { return new CPropDBFine(-3.5); }, VT_R8, -3.5, nullptr},
        {"pan", [] { return new CPropPan(-25); }, VT_R8, -25, nullptr},
        {"velocity", [] { return new CPropVel(nullptr, 99); }, VT_I4, 99, nullptr},
        {"enum", [] { return new CPropEnum<Colour>(Colour::Blue, Colour::Red, Colour::Blue); }, VT_I4, 2, nullptr},
        {"text", [] { return new CPropText(u"name", 10); }, VT_BSTR, 0, u"name"},
        {"sysx", [] { return new CPropSysx(0, nullptr); }, VT_BSTR, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CProperty> p(c.make());
        VARIANT v;
        // v goes in uninitialised, so GetVariant must write the type and the value without first
        // clearing what was there.
        p->GetVariant(&v);
        // Must hold before the switch, since v.vt decides which member of the union is read. A
        // mismatch ends the whole test, so later rows do not run.
        ASSERT_EQ(v.vt, c.vt);
        switch (v.vt) {
            case VT_BOOL: EXPECT_EQ(v.boolVal, c.number); break;
            case VT_I4: EXPECT_EQ(v.lVal, c.number); break;
            case VT_R4: EXPECT_EQ(v.fltVal, static_cast<float>(c.number)); break;
            case VT_R8: EXPECT_EQ(v.dblVal, c.number); break;
            default: EXPECT_EQ(BstrText(v), c.text); break;
        }
        // What a kind hands out it takes back, except a spelled note (only 0..127 is set) and
        // the minus infinity of silence (below every minimum).
        std::unique_ptr<CProperty> copy(c.make());
        // copy has the same start value and limits as p. The result alone is checked here, not the
        // value stored.
        EXPECT_EQ(copy->SetVariant(v) != FALSE, c.takenBack);
        // Frees the string of a VT_BSTR row. It has to come after SetVariant, which still reads v.
        VariantClear(&v);
    }
}
