// The system's texts for Win32 error codes, as a message-table lookup gives them.
#pragma once

#include "platform/win/Types.h"

// The characters written (cut to fit, with the terminating zero), or 0 with the buffer untouched
// when the code has no text or there is no room.
DWORD FormatSystemMessageW(DWORD code, WCHAR* buffer, DWORD length);
