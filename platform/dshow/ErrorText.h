// Readable texts for the media graph's result codes, for messages shown to the user.
#pragma once

#include "platform/win/Types.h"

// The text for hr into buffer (at most length characters with the terminating zero, cut to fit);
// the number of characters written, or 0 (buffer untouched) when hr has no text or the buffer is
// absent or empty.
DWORD AMGetErrorTextW(HRESULT hr, WCHAR* buffer, DWORD length);
