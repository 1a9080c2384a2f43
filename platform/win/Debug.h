// Text for the debugger. There is no debugger channel here: the text goes, as UTF-8 and unchanged
// (no line end is added), to the listener the program gives, else to the standard error stream.
#pragma once

#include <string>

#include "platform/win/Types.h"

void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);  // ANSI code page

namespace talvo {

// Takes the debug output from any thread, one call at a time.
struct IDebugOutputListener {
    virtual void DebugOutput(const std::string& text) = 0;

protected:
    ~IDebugOutputListener() = default;
};

// The program's listener, or null for the standard error stream again. Giving another waits for
// a call in progress to end, so a listener may go once it has been taken back.
void SetDebugOutputListener(IDebugOutputListener* listener);

}  // namespace talvo
