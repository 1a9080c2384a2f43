// Shared pieces of the control tests: a message pump and a parent that records the
// notification codes one child posts.
#pragma once

#include <vector>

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
