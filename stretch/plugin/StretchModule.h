// The module's own resources and handle, for the object and its pages.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

// The module's string id (the empty string for one it lacks).
const char* StretchModuleString(UINT id);
// The same as wide text, in one of two buffers used in turn.
LPCWSTR StretchModuleWideString(UINT id);
HMODULE StretchModuleHandle();
// A new page handler for the dialog (count 0), or null when none can be made.
IUnknown* CreateStretchPageHandler(UINT dialogId);
