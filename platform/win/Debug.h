// Text for the debugger. There is no debugger channel here: the text goes to the standard error
// stream, as UTF-8, unchanged (no line end is added).
#pragma once

#include "platform/win/Types.h"

void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);  // ANSI code page
