// GUIDs in the Windows in-memory layout, with parsing and formatting of the braced text form.
#pragma once

#include "platform/win/Types.h"

typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;

typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef GUID* LPGUID;
typedef CLSID* LPCLSID;

inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return a == b ? TRUE : FALSE; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

// Total order (Data1, Data2, Data3, Data4 bytes), for ordered maps keyed by GUID.
inline bool operator<(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
    return false;
}

extern const GUID GUID_NULL;
extern const CLSID CLSID_NULL;
extern const IID IID_NULL;

// Defines a GUID constant in one translation unit; declare it elsewhere with EXTERN_GUID.
#define DEFINE_GUID_VALUE(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    extern const GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#define EXTERN_GUID(name) extern const GUID name

// Text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper-case hex on output, either case on input).
// StringFromGUID2 writes 39 characters including the terminator and returns that count, or 0 when cch < 39.
int StringFromGUID2(REFGUID guid, LPWSTR buffer, int cch);
// Parses the braced form; returns S_OK or CO_E_CLASSSTRING (0x800401F3) leaving *guid untouched.
HRESULT CLSIDFromString(LPCWSTR text, LPCLSID guid);
HRESULT IIDFromString(LPCWSTR text, IID* guid);
// A new random GUID (version 4).
HRESULT CoCreateGuid(GUID* guid);

// Narrow forms for our own use (registry key names, logs): same text, same rules as above.
// StringFromGUID2A writes 39 chars including the terminator and returns 39, or 0 when cch < 39.
int StringFromGUID2A(REFGUID guid, char* buffer, int cch);
// TRUE and *guid set when text is exactly the braced form; FALSE leaves *guid untouched.
BOOL GUIDFromStringA(const char* text, GUID* guid);
