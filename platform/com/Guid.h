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
// A new random GUID (version 4); on a thread inside a CGuidSeedScope, the scope's next one.
HRESULT CoCreateGuid(GUID* guid);

// While one lives, the new identifiers of its thread come in order from its seed instead of the
// system's random bytes (still version 4 in form): what a load or a save makes then repeats
// whenever the same work is done on the same bytes. The innermost scope of a thread draws. Two
// seeds give two unrelated series; a seed used twice gives the same series twice, so a caller
// hands each piece of work its own.
class CGuidSeedScope {
public:
    explicit CGuidSeedScope(unsigned long long seed);
    ~CGuidSeedScope();
    CGuidSeedScope(const CGuidSeedScope&) = delete;
    CGuidSeedScope& operator=(const CGuidSeedScope&) = delete;
    // The next 16 bytes of the series, in text order.
    void Draw(unsigned char out[16]);

private:
    unsigned long long m_state;
    CGuidSeedScope* m_outer;
};

// A 64-bit mix of bytes onto start, for seeds: the same bytes and start, the same answer.
unsigned long long GuidSeedOf(const void* bytes, size_t count, unsigned long long start);

// Narrow forms for our own use (registry key names, logs): same text, same rules as above.
// StringFromGUID2A writes 39 chars including the terminator and returns 39, or 0 when cch < 39.
int StringFromGUID2A(REFGUID guid, char* buffer, int cch);
// TRUE and *guid set when text is exactly the braced form; FALSE leaves *guid untouched.
BOOL GUIDFromStringA(const char* text, GUID* guid);
