// A value of a module's version block.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

// Reads "\StringFileInfo\040904b0\<key>" of the module's version block into *out (empty first).
// FALSE when the module has no block, the block is larger than 64 KB, or the value is missing or
// empty. Callers ask for "FileVersion".
BOOL GetModuleVersionString(HMODULE module, LPCWSTR key, CString* out);
