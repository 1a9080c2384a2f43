/*
 * Pins down the variant layer: strings with a length prefix, the life cycle of a VARIANT, and
 * conversion between types. A VT_BSTR variant owns its string, so copying duplicates the string
 * and clearing frees it. The conversion table takes source values through VariantChangeType into a
 * separate destination, and the last test converts in place, where failure behaves differently.
 * Numbers that do not fit report an overflow, unreadable text a type mismatch.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/com/Variant.h"
#include "tests/foundation/props/PropTestUtil.h"

using proptest::BstrText;
using proptest::Var;

TEST(Bstr, LengthPrefixedAndTerminated) {
    BSTR s = SysAllocString(u"abc");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 3u);
    EXPECT_EQ(SysStringByteLen(s), 6u);
    DWORD prefix;
    // The byte count sits in the four bytes just before the characters: 3 characters of 2 bytes
    // give 6. memcpy reads it without treating character storage as a DWORD.
    std::memcpy(&prefix, reinterpret_cast<BYTE*>(s) - 4, 4);
    EXPECT_EQ(prefix, 6u);
    EXPECT_EQ(s[3], 0);
    SysFreeString(s);

    // Embedded NULs count; a null source gives zeros of the asked length.
    BSTR n = SysAllocStringLen(u"a\0b", 3);
    // The length comes from the argument, not from a search for a NUL, so the b after the embedded
    // zero is kept.
    EXPECT_EQ(SysStringLen(n), 3u);
    EXPECT_EQ(n[1], 0);
    EXPECT_EQ(n[2], u'b');
    SysFreeString(n);
    BSTR z = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(SysStringLen(z), 4u);
    // Index 4 is the terminator past the four characters; the OR is 0 only if all five are.
    EXPECT_EQ(z[0] | z[1] | z[2] | z[3] | z[4], 0);
    SysFreeString(z);

    // Without a length a null source gives null, not an empty string; null then counts as length 0
    // and may be freed.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
    // 0x80000000 characters take 2^32 bytes, one more than a 32-bit prefix can hold.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);  // a length that cannot be stored
}

TEST(Variant, InitClearCopy) {
    VARIANT v;
    // Fills the variant with a nonzero pattern first, so the zeros checked below can only come
    // from VariantInit.
    std::memset(&v, 0xAB, sizeof v);
    VariantInit(&v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(v.llVal, 0);

    Var s;
    s.v.vt = VT_BSTR;
    s.v.bstrVal = SysAllocString(u"text");
    Var copy;
    ASSERT_EQ(VariantCopy(&copy.v, &s.v), S_OK);
    EXPECT_EQ(copy.v.vt, VT_BSTR);
    EXPECT_NE(copy.v.bstrVal, s.v.bstrVal);  // a copy of its own
    EXPECT_EQ(BstrText(copy.v), u"text");
    // Clearing the copy leaves it VT_EMPTY, ready to be a destination again further down.
    EXPECT_EQ(VariantClear(&copy.v), S_OK);
    EXPECT_EQ(copy.v.vt, VT_EMPTY);

    VARIANT bad;
    VariantInit(&bad);
    bad.vt = 0x4000 | VT_I4;  // by reference: not held by this layer
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopy(&copy.v, &bad), DISP_E_BADVARTYPE);
}

namespace {

// Selects the comparison at the end of the table loop: kText compares strings, while the other two
// both go through NumberOf.
enum Kind { kInt, kReal, kText };

struct ChangeCase {
    const char* name;
    Var* (*make)();
    VARTYPE to;
    HRESULT hr;
    Kind kind;
    double number;  // integers and reals
    const char16_t* text;
};

// Reads the member that vt names and widens it to double, which holds integers of up to 32 bits
// exactly, so one comparison serves the numeric types.
double NumberOf(const VARIANT& v) {
    switch (v.vt) {
        case VT_I1: return v.cVal;
        case VT_I2: return v.iVal;
        case VT_I4: return v.lVal;
        case VT_INT: return v.intVal;
        case VT_UI1: return v.bVal;
        case VT_UI2: return v.uiVal;
        case VT_UI4: return v.ulVal;
        case VT_UINT: return v.uintVal;
        case VT_R4: return v.fltVal;
        case VT_R8: return v.dblVal;
        case VT_BOOL: return v.boolVal;
        // NaN equals nothing, so a type not listed above cannot pass the comparison.
        default: return std::nan("");
    }
}

}  // namespace

TEST(Variant, ChangeTypeTable) {
    // Overflow and mismatch are kept apart: 3000000000 reads as a number but exceeds 2147483647,
    // while 12abc does not read as one. The limit is that of the target, so 3e9 fits UI4, whose
    // top is 4294967295. A true boolean becomes 255 in UI1, its -1 cut to a byte, whereas the
    // integer -1 overflows.
    const ChangeCase cases[] = {
        // Reals become integers rounding half to even.
        {"2.5 to I4", [] { return Var::R8(2.5); }, VT_I4, S_OK, kInt, 2, nullptr},
        {"3.5 to I4", [] { return Var::R8(3.5); }, VT_I4, S_OK, kInt, 4, nullptr},
        {"-2.5 to I4", [] { return Var::R8(-2.5); }, VT_I4, S_OK, kInt, -2, nullptr},
        {"2.6 to I4", [] { return Var::R8(2.6); }, VT_I4, S_OK, kInt, 3, nullptr},
        {"3e9 to I4", [] { return Var::R8(3e9); }, VT_I4, DISP_E_OVERFLOW, kInt, 0, nullptr},
        {"3e9 to UI4", [] { return Var::R8(3e9); }, VT_UI4, S_OK, kInt, 3e9, nullptr},
        {"nan to I4", [] { return Var::R8(std::nan("")); }, VT_I4, DISP_E_OVERFLOW, kInt, 0, nullptr},
        {"300 to UI1", [] { return Var::I4(300); }, VT_UI1, DISP_E_OVERFLOW, kInt, 0, nullptr},
        {"-1 to UI1", [] { return Var::I4(-1); }, VT_UI1, DISP_E_OVERFLOW, kInt, 0, nullptr},
        {"255 to UI1", [] { return Var::I4(255); }, VT_UI1, S_OK, kInt, 255, nullptr},
        {"-32768 to I2", [] { return Var::I4(-32768); }, VT_I2, S_OK, kInt, -32768, nullptr},
        {"40000 to I2", [] { return Var::I4(40000); }, VT_I2, DISP_E_OVERFLOW, kInt, 0, nullptr},
        {"-1 to UI4", [] { return Var::I4(-1); }, VT_UI4, DISP_E_OVERFLOW, kInt, 0, nullptr},
        {"1e39 to R4", [] { return Var::R8(1e39); }, VT_R4, DISP_E_OVERFLOW, kReal, 0, nullptr},
        {"0.5 to R4", [] { return Var::R8(0.5); }, VT_R4, S_OK, kReal, 0.5, nullptr},
        {"R4 to R8", [] { return Var::R4(-20.0f); }, VT_R8, S_OK, kReal, -20.0, nullptr},
        // Booleans: VARIANT_TRUE is -1.
        {"true to I4", [] { return Var::Bool(true); }, VT_I4, S_OK, kInt, -1, nullptr},
        {"true to R8", [] { return Var::Bool(true); }, VT_R8, S_OK, kReal, -1, nullptr},
        {"true to UI1", [] { return Var::Bool(true); }, VT_UI1, S_OK, kInt, 255, nullptr},
        {"2 to BOOL", [] { return Var::I4(2); }, VT_BOOL, S_OK, kInt, VARIANT_TRUE, nullptr},
        {"0.1 to BOOL", [] { return Var::R8(0.1); }, VT_BOOL, S_OK, kInt, VARIANT_TRUE, nullptr},
        {"0 to BOOL", [] { return Var::I4(0); }, VT_BOOL, S_OK, kInt, VARIANT_FALSE, nullptr},
        {"true to text", [] { return Var::Bool(true); }, VT_BSTR, S_OK, kText, 0, u"-1"},
        // Text to numbers: blanks around, sign, fraction, exponent; nothing else.
        {"' 42 ' to I4", [] { return Var::Str(u" 42 "); }, VT_I4, S_OK, kInt, 42, nullptr},
        {"'-7' to I4", [] { return Var::Str(u"-7"); }, VT_I4, S_OK, kInt, -7, nullptr},
        {"'2.5' to I4", [] { return Var::Str(u"2.5"); }, VT_I4, S_OK, kInt, 2, nullptr},
        {"'1e3' to R8", [] { return Var::Str(u"1e3"); }, VT_R8, S_OK, kReal, 1000, nullptr},
        {"'.5' to R8", [] { return Var::Str(u".5"); }, VT_R8, S_OK, kReal, 0.5, nullptr},
        {"'12abc' to I4", [] { return Var::Str(u"12abc"); }, VT_I4, DISP_E_TYPEMISMATCH, kInt, 0, nullptr},
        {"'' to I4", [] { return Var::Str(u""); }, VT_I4, DISP_E_TYPEMISMATCH, kInt, 0, nullptr},
        {"'1e' to R8", [] { return Var::Str(u"1e"); }, VT_R8, DISP_E_TYPEMISMATCH, kReal, 0, nullptr},
        {"fullwidth digit", [] { return Var::Str(u"\uFF11"); }, VT_I4, DISP_E_TYPEMISMATCH, kInt, 0, nullptr},
        {"'1e400' to R8", [] { return Var::Str(u"1e400"); }, VT_R8, DISP_E_OVERFLOW, kReal, 0, nullptr},
        {"'3000000000' to I4", [] { return Var::Str(u"3000000000"); }, VT_I4, DISP_E_OVERFLOW, kInt, 0, nullptr},
        {"'True' to BOOL", [] { return Var::Str(u"True"); }, VT_BOOL, S_OK, kInt, VARIANT_TRUE, nullptr},
        {"'false' to BOOL", [] { return Var::Str(u"false"); }, VT_BOOL, S_OK, kInt, VARIANT_FALSE, nullptr},
        {"'yes' to BOOL", [] { return Var::Str(u"yes"); }, VT_BOOL, DISP_E_TYPEMISMATCH, kInt, 0, nullptr},
        // Numbers to text.
        {"I4 to text", [] { return Var::I4(-123); }, VT_BSTR, S_OK, kText, 0, u"-123"},
        {"R8 to text", [] { return Var::R8(0.1); }, VT_BSTR, S_OK, kText, 0, u"0.1"},
        {"R8 1e20 to text", [] { return Var::R8(1e20); }, VT_BSTR, S_OK, kText, 0, u"1E+20"},
        {"R4 to text", [] { return Var::R4(0.1f); }, VT_BSTR, S_OK, kText, 0, u"0.1"},
        {"text to text", [] { return Var::Str(u"same"); }, VT_BSTR, S_OK, kText, 0, u"same"},
        // Empty is zero or empty text; null converts to nothing.
        {"empty to I4", [] { return Var::Empty(); }, VT_I4, S_OK, kInt, 0, nullptr},
        {"empty to text", [] { return Var::Empty(); }, VT_BSTR, S_OK, kText, 0, u""},
        {"null to I4", [] { return Var::Null(); }, VT_I4, DISP_E_TYPEMISMATCH, kInt, 0, nullptr},
        {"null to text", [] { return Var::Null(); }, VT_BSTR, DISP_E_TYPEMISMATCH, kText, 0, nullptr},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Var> src(c.make());
        Var dest;
        dest.v.vt = VT_BSTR;  // something to free first
        dest.v.bstrVal = SysAllocString(u"old");
        HRESULT hr = VariantChangeType(&dest.v, &src->v, 0, c.to);
        EXPECT_EQ(hr, c.hr);
        if (FAILED(hr)) {
            // The converted value reads as zero.
            EXPECT_EQ(dest.v.vt, VT_EMPTY);
            // llVal spans the whole eight bytes of the value, so no remainder of the old string
            // pointer may be left.
            EXPECT_EQ(dest.v.llVal, 0);
            continue;
        }
        // Ends the test on a wrong type, because BstrText would otherwise read a member that does
        // not hold a string.
        ASSERT_EQ(dest.v.vt, c.to);
        if (c.kind == kText)
            EXPECT_EQ(BstrText(dest.v), c.text);
        else
            EXPECT_DOUBLE_EQ(NumberOf(dest.v), c.number);
    }
}

// With one variant as both source and destination, the new value must be ready before the old
// string is freed. That also lets a failure leave the source as it was, whereas a separate
// destination ends up empty.
TEST(Variant, ChangeTypeInPlaceKeepsSourceOnFailure) {
    Var v;
    v.v.vt = VT_BSTR;
    v.v.bstrVal = SysAllocString(u"12");
    ASSERT_EQ(VariantChangeType(&v.v, &v.v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.v.vt, VT_I4);
    EXPECT_EQ(v.v.lVal, 12);

    Var t;
    t.v.vt = VT_BSTR;
    t.v.bstrVal = SysAllocString(u"x");
    EXPECT_EQ(VariantChangeType(&t.v, &t.v, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(t.v.vt, VT_BSTR);
    EXPECT_EQ(BstrText(t.v), u"x");

    Var b;
    b.v.vt = VT_BOOL;
    b.v.boolVal = VARIANT_FALSE;
    Var out;
    // The flag asks for the word; with flags of 0 the table gets a number, -1 for true.
    EXPECT_EQ(VariantChangeType(&out.v, &b.v, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    EXPECT_EQ(BstrText(out.v), u"False");
}
