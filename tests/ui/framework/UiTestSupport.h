// Shared pieces of the control tests: a message pump, a parent that records the notification
// codes one child posts, and a bitmap's pixel.
#pragma once

#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Message.h"
#include "platform/user/WindowMessages.h"

namespace uitest {

inline void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

inline COLORREF PixelOf(const CBitmap& bitmap, int x, int y) {
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, bitmap.GetSafeHandle());
    COLORREF c = GetPixel(mem, x, y);
    SelectObject(mem, old);
    DeleteDC(mem);
    return c;
}

class NotifyHost : public CWnd {
public:
    explicit NotifyHost(UINT childId) : m_childId(childId) {}
    std::vector<UINT> codes;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND && LOWORD(wParam) == m_childId) codes.push_back(HIWORD(wParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    UINT m_childId;
};

}  // namespace uitest
