#include "platform/user/Clipboard.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/user/ClipboardInternal.h"
#include "platform/user/Display.h"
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
    bool emptied = false;         // since it was opened: the display hears of the new contents
    // Another client of the display holds the clipboard. So it is at the start: a process that
    // has put nothing on the clipboard reads what the display's clipboard holds.
    bool foreign = true;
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

// A block of its own for bytes another client handed over; null when memory runs out.
HGLOBAL blockOf(const std::vector<BYTE>& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
    if (!block) return nullptr;
    if (void* p = GlobalLock(block)) {
        if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
        GlobalUnlock(block);
    }
    return block;
}

}  // namespace

bool talvo::user::ClipboardSnapshot(UINT format, std::vector<BYTE>* out) {
    ClipboardState& c = C();
    std::lock_guard<std::mutex> guard(c.lock);
    auto found = c.data.find(format);
    if (found == c.data.end() || !found->second || c.foreign || !out) return false;
    HGLOBAL block = reinterpret_cast<HGLOBAL>(found->second);
    const SIZE_T size = GlobalSize(block);
    const BYTE* p = static_cast<const BYTE*>(GlobalLock(block));
    if (!p && size) return false;
    try {
        out->assign(p, p + size);
    } catch (const std::bad_alloc&) {
        GlobalUnlock(block);
        return false;
    }
    GlobalUnlock(block);
    return true;
}

std::vector<UINT> talvo::user::ClipboardHeldFormats() {
    ClipboardState& c = C();
    std::lock_guard<std::mutex> guard(c.lock);
    std::vector<UINT> formats;
    if (c.foreign) return formats;
    for (const auto& [format, handle] : c.data) formats.push_back(format);
    return formats;
}

void talvo::user::ClipboardTakenByOtherClient() {
    ClipboardState& c = C();
    std::lock_guard<std::mutex> guard(c.lock);
    // An open clipboard keeps what its opener is putting in; the next close offers it again.
    if (c.open) return;
    freeAll(c);
    c.owner = nullptr;
    c.foreign = true;
}

BOOL OpenClipboard(HWND owner) {
    ClipboardState& c = C();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.open && !openedHere(c)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Another client's contents read at an earlier open may have changed hands since: the owner
    // of a selection hears when it loses it, a reader does not.
    if (c.foreign && !c.open) freeAll(c);
    c.open = true;
    c.openThread = GetCurrentThreadId();
    c.opener = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    ClipboardState& c = C();
    std::unique_lock<std::mutex> guard(c.lock);
    if (!openedHere(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    c.open = false;
    c.openThread = 0;
    c.opener = nullptr;
    const bool changed = c.emptied;
    c.emptied = false;
    guard.unlock();
    if (changed) Display().ClipboardChanged();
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
    c.emptied = true;
    c.foreign = false;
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
    std::unique_lock<std::mutex> guard(c.lock);
    if (!openedHere(c)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    auto found = c.data.find(format);
    if (found != c.data.end()) return found->second;
    if (c.foreign) {
        // Another client's contents, kept as a block of the clipboard until it changes again.
        guard.unlock();
        std::vector<BYTE> bytes;
        SetLastError(ERROR_SUCCESS);
        const bool read = Display().ClipboardRead(format, &bytes);
        HGLOBAL block = read ? blockOf(bytes) : nullptr;
        // A block too large to take or to hold is a shortage of memory, not an absent format.
        const bool shortOfMemory = (read && !block) || (!read && GetLastError() == ERROR_NOT_ENOUGH_MEMORY);
        guard.lock();
        if (block && c.foreign && !c.data.count(format)) {
            c.data[format] = block;
            return block;
        }
        if (block) GlobalFree(block);
        found = c.data.find(format);
        if (found != c.data.end()) return found->second;
        if (shortOfMemory) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    }
    SetLastError(ERROR_NOT_FOUND);
    return nullptr;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    ClipboardState& c = C();
    std::unique_lock<std::mutex> guard(c.lock);
    // What another client offers is asked each time: a block read earlier may be out of date.
    if (!c.foreign) return c.data.count(format) ? TRUE : FALSE;
    guard.unlock();
    std::vector<UINT> offered;
    if (!Display().ClipboardFormats(&offered)) return FALSE;
    for (UINT f : offered)
        if (f == format) return TRUE;
    return FALSE;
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
