// VARIANT and BSTR basics: the scalar and string variant types, their clearing and copying, and
// the conversions between them with the results a Windows caller sees.
#pragma once

#include "platform/win/Errors.h"
#include "platform/win/Types.h"

typedef unsigned short VARTYPE;
typedef SHORT VARIANT_BOOL;
typedef const WCHAR* LPCOLESTR;
typedef WCHAR OLECHAR;
typedef WCHAR* LPOLESTR;

#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_INT = 22,
    VT_UINT = 23,
};

// Conversion flags of VariantChangeType.
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02     // booleans as "True" / "False" instead of "-1" / "0"
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10

#ifndef DISP_E_BADVARTYPE
#define DISP_E_BADVARTYPE _HRESULT_TYPEDEF_(0x80020008)
#endif

typedef struct tagVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        LONGLONG llVal;  // keeps the value area eight bytes wide and zeroable as one
    };
} VARIANT, VARIANTARG, *LPVARIANT, *LPVARIANTARG;

#define V_VT(v) ((v)->vt)
#define V_I1(v) ((v)->cVal)
#define V_I2(v) ((v)->iVal)
#define V_I4(v) ((v)->lVal)
#define V_UI1(v) ((v)->bVal)
#define V_UI2(v) ((v)->uiVal)
#define V_UI4(v) ((v)->ulVal)
#define V_INT(v) ((v)->intVal)
#define V_UINT(v) ((v)->uintVal)
#define V_R4(v) ((v)->fltVal)
#define V_R8(v) ((v)->dblVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_BSTR(v) ((v)->bstrVal)

// BSTR: a 32-bit byte count just before the characters, which end with a NUL. A null BSTR is
// the empty string. Lengths that cannot be stored give null.
BSTR SysAllocString(LPCOLESTR text);  // null for a null text
// Copies length characters from text (zeros when text is null) and adds the NUL.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);      // characters, without the NUL
UINT SysStringByteLen(BSTR text);  // bytes, without the NUL

// VariantInit empties the variant and zeroes its value.
void VariantInit(VARIANTARG* variant);
// Frees what the variant owns and empties it; DISP_E_BADVARTYPE (nothing changed) for a type
// this layer does not hold.
HRESULT VariantClear(VARIANTARG* variant);
// Clears dest, then copies src into it (a new BSTR for strings).
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
// Converts src to type vt into dest (which may be src itself). Numbers round half to even when
// they become integers; values outside the target's range give DISP_E_OVERFLOW; text that is not
// a number, or a null variant, gives DISP_E_TYPEMISMATCH. On failure a separate dest is left
// empty with a zero value and src is unchanged.
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, DWORD locale, USHORT flags,
                            VARTYPE vt);
