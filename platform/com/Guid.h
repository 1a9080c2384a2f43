// GUIDs in the Windows in-memory layout, with parsing and formatting of the braced text form.
#pragma once

#include "platform/win/GuidType.h"
#include "platform/win/Types.h"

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
