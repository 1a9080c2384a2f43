#include "platform/user/Clipboard.h"

#include <map>
#include <mutex>

#include "platform/user/Message.h"
#include "platform/win/Errors.h"
#include "platform/win/Memory.h"
#include "platform/win/Thread.h"

namespace {

struct ClipboardState {
    std::mutex lock;
    bool open = false;
    DWORD openThread = 0;
    HWND opener = nullptr;
    HWND owner = nullptr;
    std::map<UINT, HANDLE> data;  // ordered by format: EnumClipboardFormats walks it
};

ClipboardState& C() {
    static ClipboardState* s = new ClipboardState();  // lives to the end of the process
    return *s;
}

bool openedHere(ClipboardState& c) { return c.open && c.openThread == GetCurrentThreadId(); }

void freeAll(ClipboardState& c) {
    for (auto& [format, handle] : c.data)
        if (handle) GlobalFree(reinterpret_cast<HGLOBAL>(handle));
    c.data.clear();
}

}  // namespace

BOOL OpenClipboard(HWND owner) {
    ClipboardState& c = C();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.open && !openedHere(c)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    c.open = true;
    c.openThread = GetCurrentThreadId();
    c.opener = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    ClipboardState& c = C();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!openedHere(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    c.open = false;
    c.openThread = 0;
    c.opener = nullptr;
    return TRUE;
}

BOOL EmptyClipboard() {
    ClipboardState& c = C();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!openedHere(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    freeAll(c);
    c.owner = c.opener;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    ClipboardState& c = C();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!openedHere(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (!format || !data) {
        // Delayed rendering (a null block) needs WM_RENDERFORMAT, which nothing here sends.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto found = c.data.find(format);
    if (found != c.data.end() && found->second && found->second != data)
        GlobalFree(reinterpret_cast<HGLOBAL>(found->second));
    c.data[format] = data;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    ClipboardState& c = C();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!openedHere(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    auto found = c.data.find(format);
    if (found == c.data.end()) {
        SetLastError(ERROR_NOT_FOUND);
        return nullptr;
    }
    return found->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    ClipboardState& c = C();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.data.count(format) ? TRUE : FALSE;
}

UINT RegisterClipboardFormatW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return RegisterWindowMessageW(name);
}

int CountClipboardFormats() {
    ClipboardState& c = C();
    std::lock_guard<std::mutex> guard(c.lock);
    return static_cast<int>(c.data.size());
}

UINT EnumClipboardFormats(UINT format) {
    ClipboardState& c = C();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!openedHere(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return 0;
    }
    auto next = c.data.upper_bound(format);
    SetLastError(ERROR_SUCCESS);
    return next == c.data.end() ? 0 : next->first;
}

HWND GetClipboardOwner() {
    ClipboardState& c = C();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.owner;
}

HWND GetOpenClipboardWindow() {
    ClipboardState& c = C();
    std::lock_guard<std::mutex> guard(c.lock);
    return c.open ? c.opener : nullptr;
}
