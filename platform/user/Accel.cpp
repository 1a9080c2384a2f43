#include "platform/user/Accel.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/Window.h"
#include "platform/win/Errors.h"
#include "platform/win/Resource.h"

namespace {

struct AccelState {
    std::mutex lock;
    std::map<HACCEL, std::vector<ACCEL>> tables;
    uintptr_t next = 0x50008;
};

AccelState& A() {
    static AccelState* s = new AccelState;
    return *s;
}

HACCEL add(std::vector<ACCEL> entries) {
    std::lock_guard<std::mutex> lock(A().lock);
    HACCEL h = reinterpret_cast<HACCEL>(A().next);
    A().next += 4;
    A().tables[h] = std::move(entries);
    return h;
}

bool keyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

}  // namespace

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count) {
    if (!entries || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<ACCEL> v(entries, entries + count);
    for (ACCEL& a : v) a.fVirt &= FVIRTKEY | FNOINVERT | FSHIFT | FCONTROL | FALT;
    return add(std::move(v));
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    std::lock_guard<std::mutex> lock(A().lock);
    if (!A().tables.erase(table)) {
        SetLastError(ERROR_INVALID_ACCEL_HANDLE);
        return FALSE;
    }
    return TRUE;
}

int CopyAcceleratorTableW(HACCEL table, LPACCEL entries, int count) {
    std::lock_guard<std::mutex> lock(A().lock);
    auto it = A().tables.find(table);
    if (it == A().tables.end()) {
        SetLastError(ERROR_INVALID_ACCEL_HANDLE);
        return 0;
    }
    int n = static_cast<int>(it->second.size());
    if (!entries) return n;
    n = std::min(n, std::max(count, 0));
    std::copy(it->second.begin(), it->second.begin() + n, entries);
    return n;
}

HACCEL LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
    HRSRC res = FindResourceW(instance, name, RT_ACCELERATOR);
    if (!res) return nullptr;
    const BYTE* p = static_cast<const BYTE*>(LockResource(LoadResource(instance, res)));
    DWORD size = SizeofResource(instance, res);
    std::vector<ACCEL> v;
    bool ended = false;
    for (DWORD at = 0; p && at + 8 <= size && !ended; at += 8) {
        WORD flags = static_cast<WORD>(p[at] | (p[at + 1] << 8));
        ACCEL a;
        a.fVirt = static_cast<BYTE>(flags & (FVIRTKEY | FNOINVERT | FSHIFT | FCONTROL | FALT));
        a.key = static_cast<WORD>(p[at + 2] | (p[at + 3] << 8));
        a.cmd = static_cast<WORD>(p[at + 4] | (p[at + 5] << 8));
        v.push_back(a);
        ended = (flags & 0x80) != 0;
    }
    if (!ended || v.empty()) {  // cut short: no end marker within the resource
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return add(std::move(v));
}

namespace {

// The popup of the menu (or of one of its popups) that holds the command as an item of its own,
// with its place in the menu above it; null when no popup holds it.
HMENU PopupHolding(HMENU menu, UINT command, int* position, int depth = 0) {
    if (depth > 8) return nullptr;
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        HMENU sub = GetSubMenu(menu, i);
        if (!sub) continue;
        const int m = GetMenuItemCount(sub);
        for (int j = 0; j < m; ++j)
            if (!GetSubMenu(sub, j) && GetMenuItemID(sub, j) == command) {
                *position = i;
                return sub;
            }
        if (HMENU deeper = PopupHolding(sub, command, position, depth + 1)) return deeper;
    }
    return nullptr;
}

}  // namespace

namespace {

// An edit field (alone or in a combo box) answers the dialog manager that it selects its text.
bool focusTypesText() {
    HWND focus = GetFocus();
    return focus && (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0;
}

// The focus window, asked about this very key, says it wants it (a list keeps Home and End for its
// first and last rows, say).
bool focusKeepsKey(const MSG* msg) {
    HWND focus = GetFocus();
    return focus && (SendMessageW(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) &
                     DLGC_WANTMESSAGE) != 0;
}

}  // namespace

bool FocusedButtonTakesKey(const MSG* msg) {
    if (!msg) return false;
    const UINT m = msg->message;
    const bool space = ((m == WM_KEYDOWN || m == WM_KEYUP) && msg->wParam == VK_SPACE) || (m == WM_CHAR && msg->wParam == u' ');
    const bool enter = ((m == WM_KEYDOWN || m == WM_KEYUP) && msg->wParam == VK_RETURN) || (m == WM_CHAR && msg->wParam == u'\r');
    if ((!space && !enter) || keyDown(VK_CONTROL) || keyDown(VK_MENU)) return false;
    HWND focus = GetFocus();
    if (!focus) return false;
    const LRESULT code = SendMessageW(focus, WM_GETDLGCODE, 0, 0);
    if (!(code & DLGC_BUTTON)) return false;
    return space || (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

namespace {

// The keys a text field edits with while Ctrl is down: select all, copy, paste, cut, undo.
bool isTextEditingKey(WPARAM vk) { return vk == 'A' || vk == 'C' || vk == 'V' || vk == 'X' || vk == 'Z'; }

}  // namespace

int TranslateAcceleratorW(HWND window, HACCEL table, LPMSG msg) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::vector<ACCEL> entries;
    {
        std::lock_guard<std::mutex> lock(A().lock);
        auto it = A().tables.find(table);
        if (it == A().tables.end()) {
            SetLastError(ERROR_INVALID_ACCEL_HANDLE);
            return 0;
        }
        entries = it->second;
    }
    UINT m = msg->message;
    bool keyMsg = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    bool charMsg = m == WM_CHAR || m == WM_SYSCHAR;
    if (!keyMsg && !charMsg) return 0;
    bool shift = keyDown(VK_SHIFT), ctrl = keyDown(VK_CONTROL);
    bool alt = keyDown(VK_MENU) || m == WM_SYSKEYDOWN || m == WM_SYSCHAR;
    for (const ACCEL& a : entries) {
        bool hit;
        if (a.fVirt & FVIRTKEY)
            hit = keyMsg && a.key == (msg->wParam & 0xFFFF) && shift == ((a.fVirt & FSHIFT) != 0) &&
                  ctrl == ((a.fVirt & FCONTROL) != 0) && alt == ((a.fVirt & FALT) != 0);
        else
            hit = charMsg && a.key == (msg->wParam & 0xFFFF) && alt == ((a.fVirt & FALT) != 0);
        if (!hit) continue;
        // A key without Ctrl or Alt (Space, R, Home, Delete) is the text field's own while one has
        // the focus: the table's command is for when no text is being typed.
        if (!ctrl && !alt && (focusTypesText() || focusKeepsKey(msg) || FocusedButtonTakesKey(msg))) return 0;
        if (keyMsg && ctrl && !alt && !shift && isTextEditingKey(msg->wParam) && focusTypesText()) return 0;
        HMENU menu = GetMenu(window);
        if (menu) {
            if (!(a.fVirt & FNOINVERT)) SendMessageW(window, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
            // The popup holding the command is told as if it opened: its items' states are
            // otherwise those of the last time it was shown.
            int position = -1;
            if (HMENU popup = PopupHolding(menu, a.cmd, &position))
                SendMessageW(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(position, FALSE));
            UINT state = GetMenuState(menu, a.cmd, MF_BYCOMMAND);
            if (state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED))) return 1;
        }
        if (!IsWindowEnabled(window)) return 1;
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}
