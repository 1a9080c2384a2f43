/*
 * Reads numbers out of text and VARIANTs and packs values into VARIANTs for the property kinds.
 * Text goes through ReadDouble or ReadIntegerEnd, numeric variants through ConvertedField, and the
 * "Within" functions add a range check on top. The readers that return BOOL write their output
 * only on success, so a caller can pass a live member and keep its old value when input is
 * refused. The SetVariant functions overwrite the target without releasing it, so it must not own
 * a string or object at the call.
 */
#include "foundation/props/PropHelpers.h"

#include <cmath>
#include <cstdint>

#include "platform/com/Variant.h"
#include "platform/win/Text.h"

double ParseDouble(LPCWSTR text) {
    double value = 0.0;
    return ReadDouble(text, &value) ? value : 0.0;
}

BOOL ReadDouble(LPCWSTR text, double* value) {
    if (!text) return FALSE;
    double v = 0.0;
    // Only the start of the text has to be a number: "12 dB" gives 12. Blank text matches nothing
    // and fails.
    if (swscanf(text, u"%lf", &v) != 1) return FALSE;
    *value = v;
    return TRUE;
}

BOOL ReadIntegerEnd(LPCWSTR text, int64_t* value, LPCWSTR* end) {
    if (!text) return FALSE;
    WCHAR* stop = nullptr;
    __int64 v = _wcstoi64(text, &stop, 10);
    // With no digits, _wcstoi64 leaves stop at the start of the text, even after blanks or a sign.
    // For " -5x" it stops at "x" with -5.
    if (stop == text) return FALSE;
    *value = v;
    if (end) *end = stop;
    return TRUE;
}

BOOL ReadInteger(LPCWSTR text, int64_t* value) { return ReadIntegerEnd(text, value, nullptr); }

void SetVariantI4(VARIANT* v, int32_t value) {
    VariantInit(v);
    v->vt = VT_I4;
    v->lVal = value;
}

void SetVariantR4(VARIANT* v, float value) {
    VariantInit(v);
    v->vt = VT_R4;
    v->fltVal = value;
}

void SetVariantR8(VARIANT* v, double value) {
    VariantInit(v);
    v->vt = VT_R8;
    v->dblVal = value;
}

void SetVariantBool(VARIANT* v, BOOL value) {
    VariantInit(v);
    v->vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so a BOOL has to be mapped, not stored as it is.
    v->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void SetVariantText(VARIANT* v, const CString& text) {
    VariantInit(v);
    // Copying by length keeps embedded null characters. The variant then owns the string, and
    // VariantClear releases it.
    BSTR s = SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength()));
    if (!s) return;  // out of memory: an empty variant
    v->vt = VT_BSTR;
    v->bstrVal = s;
}

namespace {

// Converts into a local variant and takes one field of it; FALSE when the conversion fails.
template <class Field, class Out>
BOOL ConvertedField(const VARIANT& src, VARTYPE vt, Field VARIANT::*field, Out* value) {
    VARIANT c;
    VariantInit(&c);
    // The local variant is never cleared, so use this only for types that own nothing, such as the
    // numbers and VT_BOOL; strings go through VariantAsText.
    if (FAILED(VariantChangeType(&c, &src, 0, vt))) return FALSE;
    *value = static_cast<Out>(c.*field);
    return TRUE;
}

}  // namespace

// The conversion rounds, so a real 2.6 arrives as 3, while TruncateToInt gives 2.
BOOL VariantAsI4(const VARIANT& v, int32_t* value) { return ConvertedField(v, VT_I4, &VARIANT::lVal, value); }

BOOL VariantAsR4(const VARIANT& v, float* value) { return ConvertedField(v, VT_R4, &VARIANT::fltVal, value); }

BOOL VariantAsR8(const VARIANT& v, double* value) { return ConvertedField(v, VT_R8, &VARIANT::dblVal, value); }

BOOL VariantAsBool(const VARIANT& v, BOOL* value) {
    VARIANT_BOOL b;
    if (!ConvertedField(v, VT_BOOL, &VARIANT::boolVal, &b)) return FALSE;
    *value = b ? TRUE : FALSE;
    return TRUE;
}

BOOL VariantAsText(const VARIANT& v, CString* text) {
    VARIANT c;
    VariantInit(&c);
    if (FAILED(VariantChangeType(&c, &v, 0, VT_BSTR))) return FALSE;
    // A null BSTR stands for an empty string, and SysStringLen gives 0 for it.
    text->SetString(c.bstrVal ? c.bstrVal : u"", static_cast<int>(SysStringLen(c.bstrVal)));
    VariantClear(&c);
    return TRUE;
}

int32_t TruncateToInt(double value) {
    if (std::isnan(value)) return 0;
    // Both limits are exact as doubles, so whatever passes these tests fits after truncation.
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

BOOL ParseIntWithin(LPCWSTR text, int32_t minimum, int32_t maximum, int32_t* value) {
    int64_t v;
    // The range check runs on 64 bits, before the cast: "4294967297" is refused, where cutting it
    // to 32 bits first would give 1.
    if (!ReadInteger(text, &v) || v < minimum || v > maximum) return FALSE;
    *value = static_cast<int32_t>(v);
    return TRUE;
}

BOOL VariantIntWithin(const VARIANT& v, int32_t minimum, int32_t maximum, int32_t* value) {
    int32_t x;
    if (!VariantAsI4(v, &x) || x < minimum || x > maximum) return FALSE;
    *value = x;
    return TRUE;
}

BOOL ParseDoubleWithin(LPCWSTR text, double minimum, double maximum, double* value) {
    double v;
    // Written as a negated "inside" test so that not-a-number, for which both comparisons are
    // false, is refused too.
    if (!ReadDouble(text, &v) || !(v >= minimum && v <= maximum)) return FALSE;
    *value = v;
    return TRUE;
}

BOOL VariantDoubleWithin(const VARIANT& v, double minimum, double maximum, double* value) {
    double x;
    if (!VariantAsR8(v, &x) || !(x >= minimum && x <= maximum)) return FALSE;
    *value = x;
    return TRUE;
}
