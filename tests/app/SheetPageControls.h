// Reaching the controls of a property page inside its sheet, as a user's clicks do.
#pragma once

#include "platform/user/Controls.h"
#include "platform/user/Message.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"

namespace talvotest {

// The sheet's page window: its child that holds the control.
inline HWND SheetPageHolding(HWND sheet, int controlId) {
    for (HWND c = GetWindow(sheet, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgItem(c, controlId)) return c;
    return nullptr;
}

namespace pagecontrols {
inline void Click(HWND page, int id) { SendMessageW(GetDlgItem(page, id), BM_CLICK, 0, 0); }
inline BOOL Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)); }
inline BOOL Checked(HWND page, int id) { return SendMessageW(GetDlgItem(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
}  // namespace pagecontrols

}  // namespace talvotest
