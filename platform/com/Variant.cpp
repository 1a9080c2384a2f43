/*
 * Implements length-prefixed strings and the clearing, copying and conversion of variants over a
 * fixed set of types. A conversion first checks the types, then builds its result in a separate
 * variant, and only after that clears and overwrites the destination, which is what lets source
 * and destination be the same object. Numeric targets go through an intermediate Number that holds
 * either an exact integer or a double. A string variant owns its BSTR, so clearing frees it and
 * copying duplicates it.
 */
#include "platform/com/Variant.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>

namespace {

const UINT kMaxBstrChars = 0x3FFFFFFEu;  // the byte count must fit in 31 bits

// ---- BSTR ------------------------------------------------------------------------------------

BSTR AllocBstr(const OLECHAR* text, UINT length) {
    if (length > kMaxBstrChars) return nullptr;
    size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
    // The block is a 4-byte length, the characters and a terminating null; "ab" takes 4 + 4 + 2
    // bytes and its prefix says 4. Callers get the address of the characters, not of the block.
    void* block = std::malloc(sizeof(DWORD) + bytes + sizeof(OLECHAR));
    if (!block) return nullptr;
    DWORD prefix = static_cast<DWORD>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    BSTR chars = reinterpret_cast<BSTR>(static_cast<BYTE*>(block) + sizeof(DWORD));
    // Without text the characters are zeroed, so a caller can allocate by length and fill them in
    // later.
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    chars[length] = 0;
    return chars;
}

// Steps back to the address malloc returned. The text must be non-null and come from AllocBstr;
// the Sys functions test for null before they get here.
void* BstrBlock(BSTR text) { return reinterpret_cast<BYTE*>(text) - sizeof(DWORD); }

DWORD BstrBytes(BSTR text) {
    DWORD prefix;
    std::memcpy(&prefix, BstrBlock(text), sizeof prefix);
    return prefix;
}

// Widens char by char, so it suits ASCII text only.
BSTR BstrFromAscii(const char* text) {
    size_t n = std::strlen(text);
    std::u16string wide(text, text + n);
    return AllocBstr(wide.data(), static_cast<UINT>(n));
}

// ---- Conversion ------------------------------------------------------------------------------

bool Supported(VARTYPE vt) {
    // The gate for every public variant operation. A type added here also needs its cases in
    // IntegerRange, IntegerOf and StoreInteger, whose defaults would otherwise treat it as a
    // signed 32-bit range, as 0 or as nothing to store.
    switch (vt) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_INT:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UINT:
        case VT_R4:
        case VT_R8:
        case VT_BOOL:
        case VT_BSTR:
            return true;
        default:
            return false;
    }
}

void IntegerRange(VARTYPE vt, int64_t* lo, int64_t* hi) {
    switch (vt) {
        case VT_I1: *lo = INT8_MIN, *hi = INT8_MAX; break;
        case VT_I2: *lo = INT16_MIN, *hi = INT16_MAX; break;
        case VT_UI1: *lo = 0, *hi = UINT8_MAX; break;
        case VT_UI2: *lo = 0, *hi = UINT16_MAX; break;
        case VT_UI4:
        case VT_UINT: *lo = 0, *hi = UINT32_MAX; break;
        // Serves VT_I4 and VT_INT.
        default: *lo = INT32_MIN, *hi = INT32_MAX; break;
    }
}

bool IsUnsignedType(VARTYPE vt) { return vt == VT_UI1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_UINT; }

int64_t IntegerOf(const VARIANT& v) {
    switch (v.vt) {
        case VT_I1: return v.cVal;
        case VT_I2: return v.iVal;
        case VT_I4: return v.lVal;
        case VT_INT: return v.intVal;
        case VT_UI1: return v.bVal;
        case VT_UI2: return v.uiVal;
        case VT_UI4: return v.ulVal;
        case VT_UINT: return v.uintVal;
        default: return 0;
    }
}

void StoreInteger(VARIANT* v, VARTYPE vt, int64_t x) {
    // Clears the full eight bytes, so a narrow member leaves no stale bytes beside it. The casts
    // below do not check; the caller has already brought x into range.
    v->llVal = 0;
    v->vt = vt;
    switch (vt) {
        case VT_I1: v->cVal = static_cast<CHAR>(x); break;
        case VT_I2: v->iVal = static_cast<SHORT>(x); break;
        case VT_I4: v->lVal = static_cast<LONG>(x); break;
        case VT_INT: v->intVal = static_cast<INT>(x); break;
        case VT_UI1: v->bVal = static_cast<BYTE>(x); break;
        case VT_UI2: v->uiVal = static_cast<USHORT>(x); break;
        case VT_UI4: v->ulVal = static_cast<ULONG>(x); break;
        case VT_UINT: v->uintVal = static_cast<UINT>(x); break;
        default: break;
    }
}

locale_t CLocale() {
    // Made once, on first use, and kept for the life of the process. Parsing with it keeps the
    // point as decimal separator whatever locale the program has set.
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

bool IsBlank(WCHAR c) { return c == ' ' || (c >= 9 && c <= 13); }

// The number grammar of variant text: blanks, a sign, digits with an optional fraction and
// exponent, blanks. Anything else is a type mismatch; a magnitude beyond a double an overflow.
HRESULT NumberFromText(BSTR text, double* out) {
    UINT n = text ? SysStringLen(text) : 0;
    UINT i = 0;
    while (i < n && IsBlank(text[i])) ++i;
    std::string ascii;
    if (i < n && (text[i] == '+' || text[i] == '-')) ascii.push_back(static_cast<char>(text[i++]));
    // Counts digits on both sides of the point, so ".5" and "5." are numbers while "." and empty
    // or null text are not.
    size_t digits = 0;
    auto takeDigits = [&] {
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            ascii.push_back(static_cast<char>(text[i++]));
            ++digits;
        }
    };
    takeDigits();
    if (i < n && text[i] == '.') {
        ascii.push_back('.');
        ++i;
        takeDigits();
    }
    if (!digits) return DISP_E_TYPEMISMATCH;
    // A D exponent is accepted too and rewritten as e, the form strtod knows: "1D3" becomes "1e3",
    // that is 1000.
    if (i < n && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
        ascii.push_back('e');
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ascii.push_back(static_cast<char>(text[i++]));
        size_t before = digits;
        takeDigits();
        // The exponent needs digits of its own, so "1e" and "1e+" are refused.
        if (digits == before) return DISP_E_TYPEMISMATCH;
    }
    while (i < n && IsBlank(text[i])) ++i;
    if (i != n) return DISP_E_TYPEMISMATCH;
    errno = 0;
    char* end = nullptr;
    // The text was rebuilt from the grammar above, so forms that strtod alone would take, such as
    // hexadecimal or "inf", never reach it, and end needs no check.
    double value = strtod_l(ascii.c_str(), &end, CLocale());
    // ERANGE also reports underflow, so the infinity test decides: "1e400" overflows, while
    // "1e-400" passes as a value at or near zero.
    if (errno == ERANGE && std::isinf(value)) return DISP_E_OVERFLOW;
    *out = value;
    return S_OK;
}

bool EqualsNoCase(BSTR text, const char* word) {
    UINT n = text ? SysStringLen(text) : 0;
    UINT i = 0;
    while (i < n && IsBlank(text[i])) ++i;
    UINT last = n;
    while (last > i && IsBlank(text[last - 1])) --last;
    size_t w = std::strlen(word);
    if (last - i != w) return false;
    for (size_t k = 0; k < w; ++k) {
        WCHAR c = text[i + k];
        // Only the text is folded, and only A to Z, so word must be given in lower case.
        if (c >= 'A' && c <= 'Z') c = static_cast<WCHAR>(c + 32);
        if (c != static_cast<unsigned char>(word[k])) return false;
    }
    return true;
}

BSTR TextOfReal(double value, int precision) {
    if (value == 0) value = 0;  // no "-0"
    if (std::isnan(value)) return BstrFromAscii("nan");
    if (std::isinf(value)) return BstrFromAscii(value < 0 ? "-inf" : "inf");
    char buffer[64];
    // One byte is held back because to_chars writes no terminator. The general format drops
    // trailing zeros and switches to an exponent for large values: 1e20 with 15 digits ends up as
    // "1E+20".
    auto r = std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::general, precision);
    *r.ptr = 0;
    for (char* p = buffer; *p; ++p)
        if (*p == 'e') *p = 'E';
    return BstrFromAscii(buffer);
}

// The source as a number: integers exactly, reals as doubles. FALSE for text that is not a number.
struct Number {
    // Selects which of the two fields below counts. The defaults together mean the integer 0,
    // which empty variants and the text "false" rely on.
    bool real = false;
    int64_t integer = 0;
    double value = 0;
};

HRESULT NumberOf(const VARIANT& src, Number* out) {
    switch (src.vt) {
        case VT_EMPTY: return S_OK;
        case VT_NULL: return DISP_E_TYPEMISMATCH;
        // True is -1, the numeric value of VARIANT_TRUE, and not 1.
        case VT_BOOL: out->integer = src.boolVal ? -1 : 0; return S_OK;
        case VT_R4: out->real = true, out->value = src.fltVal; return S_OK;
        case VT_R8: out->real = true, out->value = src.dblVal; return S_OK;
        case VT_BSTR: {
            if (EqualsNoCase(src.bstrVal, "true")) {
                out->integer = -1;
                return S_OK;
            }
            if (EqualsNoCase(src.bstrVal, "false")) return S_OK;
            // Numeric text becomes a double even when it looks like an integer, so "2.5" can still
            // be rounded to an integer target later.
            out->real = true;
            return NumberFromText(src.bstrVal, &out->value);
        }
        default: out->integer = IntegerOf(src); return S_OK;
    }
}

// Leaves src alone and hands ownership of any new string to the caller through out. Each failure
// returns with out still empty, so the caller may drop it without freeing anything.
HRESULT Convert(VARIANT* out, const VARIANT& src, USHORT flags, VARTYPE vt) {
    VariantInit(out);
    if (vt == VT_EMPTY) return S_OK;
    if (vt == VT_NULL) {
        if (src.vt != VT_NULL && src.vt != VT_EMPTY) return DISP_E_TYPEMISMATCH;
        out->vt = VT_NULL;
        return S_OK;
    }
    if (vt == VT_BSTR) {
        BSTR text = nullptr;
        switch (src.vt) {
            case VT_NULL: return DISP_E_TYPEMISMATCH;
            // An allocated string of length zero, not a null pointer, because null means out of
            // memory below.
            case VT_EMPTY: text = SysAllocStringLen(nullptr, 0); break;
            // Copies by stored length, so embedded nulls survive; a null source string becomes an
            // empty one.
            case VT_BSTR: text = SysAllocStringLen(src.bstrVal, SysStringLen(src.bstrVal)); break;
            case VT_BOOL:
                if (flags & VARIANT_ALPHABOOL)
                    text = BstrFromAscii(src.boolVal ? "True" : "False");
                else
                    text = BstrFromAscii(src.boolVal ? "-1" : "0");
                break;
            // Seven digits for a float and fifteen for a double hide binary noise: 0.1f gives
            // "0.1" and not "0.100000001490116".
            case VT_R4: text = TextOfReal(src.fltVal, 7); break;
            case VT_R8: text = TextOfReal(src.dblVal, 15); break;
            default: {
                char buffer[32];
                auto r = std::to_chars(buffer, buffer + sizeof buffer - 1, IntegerOf(src));
                *r.ptr = 0;
                text = BstrFromAscii(buffer);
                break;
            }
        }
        if (!text) return E_OUTOFMEMORY;
        out->vt = VT_BSTR;
        out->bstrVal = text;
        return S_OK;
    }
    Number number;
    HRESULT hr = NumberOf(src, &number);
    if (FAILED(hr)) return hr;
    if (vt == VT_BOOL) {
        // Tests the unrounded value, so 0.4 is true.
        bool set = number.real ? number.value != 0 : number.integer != 0;
        out->vt = VT_BOOL;
        out->boolVal = set ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    if (vt == VT_R8 || vt == VT_R4) {
        double value = number.real ? number.value : static_cast<double>(number.integer);
        if (vt == VT_R4) {
            // Only finite values can overflow here; infinities and NaN carry over to the float.
            if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
                return DISP_E_OVERFLOW;
            out->vt = VT_R4;
            out->fltVal = static_cast<float>(value);
        } else {
            out->vt = VT_R8;
            out->dblVal = value;
        }
        return S_OK;
    }
    int64_t lo, hi;
    IntegerRange(vt, &lo, &hi);
    int64_t x;
    if (number.real) {
        if (!std::isfinite(number.value)) return DISP_E_OVERFLOW;
        double rounded = std::nearbyint(number.value);  // ties to even in the default mode
        // The range is tested after rounding: for VT_UI1, 255.4 becomes 255 and fits, while 255.5
        // becomes 256 and overflows. The limits have at most 32 bits, so they are exact as
        // doubles.
        if (rounded < static_cast<double>(lo) || rounded > static_cast<double>(hi)) return DISP_E_OVERFLOW;
        x = static_cast<int64_t>(rounded);
    } else if (src.vt == VT_BOOL && IsUnsignedType(vt)) {
        // For VT_UI1, -1 & 0xFF is 255; the plain range test would refuse -1 for an unsigned type.
        x = number.integer & hi;  // VARIANT_TRUE becomes all ones
    } else {
        x = number.integer;
        if (x < lo || x > hi) return DISP_E_OVERFLOW;
    }
    StoreInteger(out, vt, x);
    return S_OK;
}

}  // namespace

BSTR SysAllocString(LPCOLESTR text) {
    if (!text) return nullptr;
    size_t n = 0;
    while (text[n]) ++n;
    // Tested before the cast, which could otherwise cut a huge length down to a small one.
    if (n > kMaxBstrChars) return nullptr;
    return AllocBstr(text, static_cast<UINT>(n));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) { return AllocBstr(text, length); }

void SysFreeString(BSTR text) {
    if (text) std::free(BstrBlock(text));
}

// Taken from the prefix and not by looking for a terminator, so it costs the same for any length
// and counts embedded nulls.
UINT SysStringLen(BSTR text) { return text ? BstrBytes(text) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR text) { return text ? BstrBytes(text) : 0; }

void VariantInit(VARIANTARG* variant) {
    if (!variant) return;
    variant->vt = VT_EMPTY;
    variant->wReserved1 = variant->wReserved2 = variant->wReserved3 = 0;
    variant->llVal = 0;
}

// Reads the old type, so the variant must have been initialised. An unsupported type is refused
// and the variant left as it was.
HRESULT VariantClear(VARIANTARG* variant) {
    if (!variant) return E_INVALIDARG;
    if (!Supported(variant->vt)) return DISP_E_BADVARTYPE;
    if (variant->vt == VT_BSTR) SysFreeString(variant->bstrVal);
    VariantInit(variant);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
    if (!dest || !src) return E_INVALIDARG;
    // Clearing first would free the very string about to be copied.
    if (dest == src) return S_OK;
    if (!Supported(src->vt)) return DISP_E_BADVARTYPE;
    // The source type is checked before this point, so a bad source leaves dest intact; running
    // out of memory below leaves it empty.
    HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) return hr;
    // Strings are the only supported type that owns memory, so the rest can be copied by plain
    // assignment. A null string stays null and is not an error.
    if (src->vt == VT_BSTR) {
        BSTR copy = nullptr;
        if (src->bstrVal) {
            copy = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (!copy) return E_OUTOFMEMORY;
        }
        dest->vt = VT_BSTR;
        dest->bstrVal = copy;
        return S_OK;
    }
    *dest = *src;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    if (!Supported(src->vt) || !Supported(vt)) return DISP_E_BADVARTYPE;
    // dest will be cleared, so it must already hold a valid type, even if that is just VT_EMPTY.
    if (dest != src && !Supported(dest->vt)) return DISP_E_BADVARTYPE;
    VARIANT result;
    HRESULT hr = Convert(&result, *src, flags, vt);
    if (FAILED(hr)) {
        // A failed conversion empties a separate destination, but in place the original value is
        // kept.
        if (dest != src) VariantClear(dest);
        return hr;
    }
    // The result no longer depends on the source, so its old string can be freed here. The
    // assignment then passes ownership of the new string to dest.
    VariantClear(dest);  // the source itself when converting in place
    *dest = result;
    return S_OK;
}

HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, DWORD /*locale*/, USHORT flags,
                            VARTYPE vt) {
    // The locale is ignored: numbers and Booleans convert the same way for each one.
    return VariantChangeType(dest, src, flags, vt);
}
