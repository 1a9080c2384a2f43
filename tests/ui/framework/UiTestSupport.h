// Shared pieces of the control tests: a message pump, a parent that records the notification
// codes one child posts, a bitmap's pixel, and steps run inside a modal dialog.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/mfc/GdiObject.h"
#include "platform/mfc/Wnd.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Module.h"
#include "platform/win/Resource.h"

namespace uitest {

// The resource library as the supplier of resources while the object lives.
struct ResourceLibrary {
    HINSTANCE saved = AfxGetResourceHandle();
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    ResourceLibrary() { AfxSetResourceHandle(library); }
    ~ResourceLibrary() { AfxSetResourceHandle(saved); }
    ResourceLibrary(const ResourceLibrary&) = delete;
    ResourceLibrary& operator=(const ResourceLibrary&) = delete;
};

inline void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// A dialog item's text, as narrow characters (the tests' texts are ASCII).
inline std::string ItemText(HWND dialog, UINT id) {
    char16_t buffer[64] = {};
    ::GetDlgItemTextW(dialog, static_cast<int>(id), buffer, 64);
    std::string out;
    for (const char16_t* p = buffer; *p; ++p) out += static_cast<char>(*p);
    return out;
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

// What a test does inside a modal dialog: one step each time the dialog's loop runs out of
// messages (WM_KICKIDLE). A dialog still open after the last step is ended with IDABORT.
template <class Dialog>
struct IdleSteps {
    std::vector<std::function<void(Dialog&)>> steps;
    size_t step = 0;
    void RunNext(Dialog& dialog) {
        if (step < steps.size()) {
            steps[step++](dialog);
            return;
        }
        ADD_FAILURE() << "the dialog is still open after every step";
        dialog.EndDialog(IDABORT);
    }
};

}  // namespace uitest
