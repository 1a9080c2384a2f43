// A window's answer to WM_GETDLGCODE when asked about one key message: it wants the keys it lists
// for itself (a list keeps Home and End for its first and last rows), so the accelerators of the
// window around it leave them alone; asked in general, it wants nothing in particular.
#pragma once

#include <initializer_list>

#include "platform/user/Message.h"
#include "platform/user/WindowMessages.h"

inline LRESULT AnswerKeptKeys(LPARAM message, std::initializer_list<WPARAM> keys) {
    const MSG* m = reinterpret_cast<const MSG*>(message);
    if (!m || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN)) return 0;
    for (WPARAM k : keys)
        if (m->wParam == k) return DLGC_WANTMESSAGE;
    return 0;
}
