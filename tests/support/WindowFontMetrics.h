// The metrics of the font a window was given (WM_SETFONT), measured on the window's own DC.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"

namespace talvotest {

inline TEXTMETRICW WindowFontMetrics(HWND hwnd) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return tm;
}

}  // namespace talvotest
