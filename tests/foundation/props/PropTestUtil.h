// Small helpers shared by the property tests.
#pragma once

#include <memory>
#include <string>

#include "foundation/props/Property.h"
#include "platform/com/Variant.h"
#include "platform/win/Text.h"

namespace proptest {

inline std::string Utf8(const char16_t* text) { return text ? Utf16ToUtf8(text) : std::string("(null)"); }

inline std::u16string Text(const CProperty& p) {
    CString s;
    p.Format(s);
    return std::u16string(s.GetString());
}

// A variant that frees itself.
struct Var {
    VARIANT v;
    Var() { VariantInit(&v); }
    ~Var() { VariantClear(&v); }
    // Not copyable: two copies would hold the same BSTR and both destructors would free it.
    Var(const Var&) = delete;
    Var& operator=(const Var&) = delete;
    // The factories return a heap object that the caller owns; the tests put it in a unique_ptr.
    static Var* I4(int32_t x) { auto* r = new Var; r->v.vt = VT_I4; r->v.lVal = x; return r; }
    static Var* R4(float x) { auto* r = new Var; r->v.vt = VT_R4; r->v.fltVal = x; return r; }
    static Var* R8(double x) { auto* r = new Var; r->v.vt = VT_R8; r->v.dblVal = x; return r; }
    // VARIANT_TRUE is -1, not 1, so the bool is mapped rather than assigned.
    static Var* Bool(bool x) { auto* r = new Var; r->v.vt = VT_BOOL; r->v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; return r; }
    static Var* Str(const char16_t* s) { auto* r = new Var; r->v.vt = VT_BSTR; r->v.bstrVal = SysAllocString(s); return r; }
    static Var* Null() { auto* r = new Var; r->v.vt = VT_NULL; return r; }
    static Var* Empty() { return new Var; }
};

// Reads bstrVal without looking at vt, so the caller must know that the variant holds a VT_BSTR. A
// null BSTR counts as empty, and the length from SysStringLen keeps embedded zero characters.
inline std::u16string BstrText(const VARIANT& v) {
    return v.bstrVal ? std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) : std::u16string();
}

}  // namespace proptest
