// Resource strings by identifier: a ring of 32 buffers, so a returned text stays valid until 32
// further loads, and strings of several '^'-separated parts (file-dialog filter lists).
#pragma once

#include <atomic>

#include "platform/win/Types.h"

struct CStringRing {
    static const int kBuffers = 32;
    static const int kChars = 512;
    std::atomic<DWORD> next{0};  // taken atomically, so threads never share a buffer in flight
    WCHAR buffers[kBuffers][kChars];
};

// Loads into the next buffer of the ring (at most 511 characters). A missing string gives a
// pointer to an empty string, never null.
LPCWSTR LoadStringToRing(CStringRing* ring, HINSTANCE module, UINT id);
// The same on the process-wide ring.
LPCWSTR LoadStringInst(HINSTANCE module, UINT id);
// The same from the module that currently supplies resources.
LPCWSTR LoadResString(UINT id);
// Loads the string and turns every '^' into NUL, ending the text with two NULs. TRUE when the
// text holds an even number of parts (description and pattern pairs).
BOOL LoadMultiString(HINSTANCE module, UINT id, WCHAR* buffer, int capacity);
