// The user-interface resource library: its string table and the program's version block.
#pragma once

#include "platform/win/Types.h"

// Registers the string table under the resource module and the version block under the running
// program, and makes the resource module the one that supplies resources. Safe to call again.
void TalvoRegisterResources();

// The handle under which the string table is registered.
HINSTANCE TalvoResourceModule();

// The program's file version as its version block states it.
#define TALVO_FILE_VERSION u"14.0.0.0"
