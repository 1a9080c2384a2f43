// The registration lists of MIDI effects and MIDI soft synths, and one text value of a plug-in's
// registration key, as the plug-in managers read them.
#pragma once

#include "platform/win/Registry.h"

// The subkeys of "Software\Fenwirth Music Software\MIDI Filters" below HKEY_LOCAL_MACHINE; 0
// without the key.
int CountMidiFilterPlugIns();
// The subkeys of "MfxSoftSynths" below HKEY_CLASSES_ROOT; 0 without the key.
int CountMfxSoftSynths();
// A REG_SZ value of at most 259 characters (and its terminator): S_OK with a copy in task memory
// that the caller frees. E_FAIL for a missing, longer or other-typed value (out untouched),
// E_OUTOFMEMORY when the copy cannot be made.
HRESULT ReadRegStringValue(HKEY key, LPCWSTR name, LPWSTR* out);
