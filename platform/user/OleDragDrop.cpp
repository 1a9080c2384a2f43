// Drag and drop inside the process: the targets windows registered, and the drag loop. The loop
// runs on the thread that starts the drag and takes that thread's mouse and key messages for
// itself (they are the drag's), while paints, timers and posted messages go on as usual. Targets
// are called on the thread of their window.
#include "platform/user/OleDragDrop.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/user/Display.h"
#include "platform/user/DragDropInternal.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/QueueInternal.h"
#include "platform/user/Window.h"
#include "platform/user/WindowMessages.h"
#include "platform/win/Text.h"
#include "platform/win/Thread.h"

namespace {

std::mutex& registryLock() {
    static std::mutex lock;
    return lock;
}
std::map<HWND, IDropTarget*>& registry() {
    static std::map<HWND, IDropTarget*> targets;
    return targets;
}

// Calls that RunOnWindowThread has in flight: a sent message names only one of these.
std::mutex& callsLock() {
    static std::mutex lock;
    return lock;
}
std::set<const std::function<void()>*>& calls() {
    static std::set<const std::function<void()>*> pending;
    return pending;
}

DWORD keyState() {
    DWORD keys = 0;
    if (GetKeyState(VK_LBUTTON) < 0) keys |= MK_LBUTTON;
    if (GetKeyState(VK_RBUTTON) < 0) keys |= MK_RBUTTON;
    if (GetKeyState(VK_MBUTTON) < 0) keys |= MK_MBUTTON;
    if (GetKeyState(VK_SHIFT) < 0) keys |= MK_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) keys |= MK_CONTROL;
    if (GetKeyState(VK_MENU) < 0) keys |= MK_ALT;
    return keys;
}

void writeDword(BYTE* at, DWORD v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(v >> (8 * i));
}
DWORD readDword(const BYTE* at) {
    return static_cast<DWORD>(at[0]) | static_cast<DWORD>(at[1]) << 8 | static_cast<DWORD>(at[2]) << 16 |
           static_cast<DWORD>(at[3]) << 24;
}
constexpr DWORD kDropFilesSize = 20;
// As the framework's drag scrolling asks by default.
constexpr UINT kDragHoverMs = 50;

}  // namespace

namespace talvo::user {

void DropTracker::move(POINT pt, DWORD keys) {
    HWND under = WindowFromPoint(pt), registered = nullptr;
    IDropTarget* target = under ? FindDropTarget(under, &registered) : nullptr;
    HWND files = under ? FindFilesWindow(under) : nullptr;
    // A window that accepts files below the registered one is nearer the pointer: a frame's
    // target never takes a drag from its child that handles dropped files itself.
    if (target && files && files != registered && IsChild(registered, files)) {
        target->Release();
        target = nullptr;
        registered = nullptr;
    }
    // On one window a registered target comes first; a window that accepts files has the drag
    // without one.
    const HWND over = registered ? registered : files;
    const POINTL at = {pt.x, pt.y};
    if (over != window_ || !over) {
        leave();
        window_ = over;
        if (!over) return;
        if (!target) {
            enterFilesSite(files, keys, at);
            return;
        }
        target_ = target;
        site_ = registered;
        DWORD e = ok_;
        HRESULT hr = E_FAIL;
        RunOnWindowThread(site_, [&] { hr = target_->DragEnter(data_, keys, at, &e); });
        effect_ = SUCCEEDED(hr) ? e : DROPEFFECT_NONE;
        if (effect_ == DROPEFFECT_NONE && files && OffersFileList(data_)) {
            // The target does not take this file list: the window that accepts files has it.
            RunOnWindowThread(site_, [&] { target_->DragLeave(); });
            target_->Release();
            target_ = nullptr;
            enterFilesSite(files, keys, at);
        }
        return;
    }
    if (target) target->Release();
    if (!target_) return;
    DWORD e = ok_;
    HRESULT hr = E_FAIL;
    RunOnWindowThread(site_, [&] { hr = target_->DragOver(keys, at, &e); });
    effect_ = SUCCEEDED(hr) ? e : DROPEFFECT_NONE;
}

void DropTracker::enterFilesSite(HWND files, DWORD keys, POINTL at) {
    target_ = CreateFilesDropSite(files);
    site_ = files;
    effect_ = DROPEFFECT_NONE;
    if (!target_) return;
    DWORD e = ok_;
    HRESULT hr = E_FAIL;
    RunOnWindowThread(site_, [&] { hr = target_->DragEnter(data_, keys, at, &e); });
    effect_ = SUCCEEDED(hr) ? e : DROPEFFECT_NONE;
}

void DropTracker::leave() {
    if (target_) RunOnWindowThread(site_, [&] { target_->DragLeave(); });
    release();
}

DWORD DropTracker::drop(POINT pt, DWORD keys) {
    if (!target_ || effect_ == DROPEFFECT_NONE) {
        leave();
        return DROPEFFECT_NONE;
    }
    const POINTL at = {pt.x, pt.y};
    DWORD e = ok_;
    HRESULT hr = E_FAIL;
    if (!RunOnWindowThread(site_, [&] { hr = target_->Drop(data_, keys, at, &e); })) hr = E_FAIL;
    release();
    return SUCCEEDED(hr) ? e : DROPEFFECT_NONE;
}

void DropTracker::release() {
    if (target_) target_->Release();
    target_ = nullptr;
    window_ = nullptr;
    site_ = nullptr;
    effect_ = DROPEFFECT_NONE;
}

IDropTarget* FindDropTarget(HWND window, HWND* registered) {
    if (registered) *registered = nullptr;
    std::lock_guard<std::mutex> guard(registryLock());
    for (HWND w = window; w && IsWindow(w); w = (GetWindowLongW(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr) {
        auto found = registry().find(w);
        if (found == registry().end()) continue;
        found->second->AddRef();
        if (registered) *registered = w;
        return found->second;
    }
    return nullptr;
}

bool RunOnWindowThread(HWND window, const std::function<void()>& call) {
    const DWORD thread = WindowThread(window);
    if (!thread) return false;
    if (thread == GetCurrentThreadId()) {
        call();
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(callsLock());
        calls().insert(&call);
    }
    LRESULT ran = 0;
    const bool sent = SendToThread(thread, window, kRunOnThreadMessage, 0, reinterpret_cast<LPARAM>(&call), &ran);
    {
        std::lock_guard<std::mutex> guard(callsLock());
        calls().erase(&call);
    }
    return sent && ran == 1;
}

LRESULT RunSentCall(LPARAM lParam) {
    const auto* call = reinterpret_cast<const std::function<void()>*>(lParam);
    {
        std::lock_guard<std::mutex> guard(callsLock());
        if (!calls().count(call)) return 0;
    }
    (*call)();
    return 1;
}

}  // namespace talvo::user

HRESULT RegisterDragDrop(HWND window, IDropTarget* target) {
    if (!IsWindow(window)) return DRAGDROP_E_INVALIDHWND;
    if (!target) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(registryLock());
    if (registry().count(window)) return DRAGDROP_E_ALREADYREGISTERED;
    target->AddRef();
    registry()[window] = target;
    return S_OK;
}

HRESULT RevokeDragDrop(HWND window) {
    IDropTarget* target = nullptr;
    {
        std::lock_guard<std::mutex> guard(registryLock());
        auto found = registry().find(window);
        if (found == registry().end()) return IsWindow(window) ? DRAGDROP_E_NOTREGISTERED : DRAGDROP_E_INVALIDHWND;
        target = found->second;
        registry().erase(found);
    }
    target->Release();
    return S_OK;
}

HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD okEffects, DWORD* effect) {
    if (!data || !source || !effect) return E_INVALIDARG;
    *effect = DROPEFFECT_NONE;
    POINT pt = {};
    GetCursorPos(&pt);
    // The drag keeps the mouse: the window that has it, or the one of this thread under the pointer.
    const HWND before = GetCapture();
    HWND held = before;
    if (!held) {
        HWND under = WindowFromPoint(pt);
        if (under && talvo::user::WindowThread(under) == GetCurrentThreadId()) held = under;
    }
    if (held && held != before) SetCapture(held);

    talvo::user::DropTracker tracker(data, okEffects);
    DWORD keys = keyState();
    BOOL escape = FALSE;
    HRESULT hr = S_OK;
    // Over another program's window: the display carries the drag there.
    bool outside = false, moved = true, hoverDue = false;
    DWORD outsideEffect = DROPEFFECT_NONE;
    // The target is asked again when the pointer or the keys change and, held still, at each hover
    // tick (so it can scroll), not after every message: with a fast timer in the program, asking
    // after each one kept the thread from ever waiting.
    const UINT_PTR hover = SetTimer(nullptr, 0, kDragHoverMs, nullptr);
    for (;;) {
        hr = source->QueryContinueDrag(escape, keys);
        if (hr != S_OK) break;
        if (moved || hoverDue) {
            if (moved) {
                const bool was = outside;
                outside = Display().DragOutside(data, pt, keys, okEffects, &outsideEffect);
                if (was && !outside) Display().DragOutsideLeave();
            }
            moved = hoverDue = false;
            if (outside) tracker.leave();
            else tracker.move(pt, keys);
            const DWORD shown = outside ? outsideEffect : tracker.effect();
            if (source->GiveFeedback(shown) == DRAGDROP_S_USEDEFAULTCURSORS) {
                const DWORD e = shown & (DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
                SetCursor(LoadCursorW(nullptr, e ? IDC_ARROW : IDC_NO));
            }
        }
        MSG m;
        const BOOL got = GetMessageW(&m, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(m.wParam));  // for the loop outside
            hr = DRAGDROP_S_CANCEL;
            break;
        }
        if (m.message == WM_TIMER && !m.hwnd && hover && m.wParam == hover) {
            hoverDue = true;
            continue;
        }
        if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) {
            pt = m.pt;
            keys = keyState();
            moved = true;
            continue;
        }
        if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) {
            if ((m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) && m.wParam == VK_ESCAPE) escape = TRUE;
            keys = keyState();
            moved = true;
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
        // Someone took the mouse away (a menu, a message box): the drag is over.
        if (held && GetCapture() != held) {
            hr = DRAGDROP_S_CANCEL;
            break;
        }
    }
    if (hover) KillTimer(nullptr, hover);
    if (hr == DRAGDROP_S_DROP) {
        *effect = outside ? Display().DragOutsideDrop() : tracker.drop(pt, keys);
        if (*effect == DROPEFFECT_NONE) hr = DRAGDROP_S_CANCEL;
    } else {
        tracker.leave();
        if (outside) Display().DragOutsideLeave();
    }
    if (held && held != before && GetCapture() == held) {
        if (before) SetCapture(before);
        else ReleaseCapture();
    }
    return hr;
}

// ---- File lists ----

HGLOBAL CreateDropFiles(const std::vector<std::u16string>& paths) {
    SIZE_T bytes = kDropFilesSize + sizeof(char16_t);
    for (const std::u16string& p : paths) bytes += (p.size() + 1) * sizeof(char16_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, bytes);
    if (!block) return nullptr;
    auto* at = static_cast<BYTE*>(GlobalLock(block));
    if (!at) {
        GlobalFree(block);
        return nullptr;
    }
    writeDword(at, kDropFilesSize);  // pFiles; pt (0, 0) and fNC stay zero
    writeDword(at + 16, 1);          // fWide
    BYTE* text = at + kDropFilesSize;
    for (const std::u16string& p : paths) {
        for (char16_t c : p) {
            text[0] = static_cast<BYTE>(c);
            text[1] = static_cast<BYTE>(c >> 8);
            text += 2;
        }
        text += 2;  // the terminator (the block is zeroed)
    }
    GlobalUnlock(block);
    return block;
}

bool ReadDropFiles(HGLOBAL block, std::vector<std::u16string>* paths) {
    paths->clear();
    const SIZE_T size = block ? GlobalSize(block) : 0;
    if (size < kDropFilesSize) return false;
    const auto* at = static_cast<const BYTE*>(GlobalLock(block));
    if (!at) return false;
    const DWORD start = readDword(at);
    const bool wide = readDword(at + 16) != 0;
    bool ok = start >= kDropFilesSize && start < size;
    SIZE_T i = start;
    const SIZE_T unit = wide ? 2 : 1;
    while (ok) {
        if (i + unit > size) {
            ok = false;  // no closing empty name
            break;
        }
        SIZE_T end = i;
        while (end + unit <= size && (wide ? (at[end] | at[end + 1]) != 0 : at[end] != 0)) end += unit;
        if (end + unit > size) {
            ok = false;  // a name runs off the block
            break;
        }
        if (end == i) break;  // the empty name ends the list
        std::u16string path;
        if (wide) {
            for (SIZE_T k = i; k < end; k += 2) path.push_back(static_cast<char16_t>(at[k] | at[k + 1] << 8));
        } else {
            path = AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(at + i), end - i));
        }
        paths->push_back(std::move(path));
        i = end + unit;
    }
    GlobalUnlock(block);
    if (!ok) paths->clear();
    return ok;
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size) {
    std::vector<std::u16string> paths;
    if (!ReadDropFiles(static_cast<HGLOBAL>(drop), &paths)) return 0;
    if (index == 0xFFFFFFFFu) return static_cast<UINT>(paths.size());
    if (index >= paths.size()) return 0;
    const std::u16string& p = paths[index];
    if (!buffer || size == 0) return static_cast<UINT>(p.size());
    const UINT n = std::min<UINT>(static_cast<UINT>(p.size()), size - 1);
    std::memcpy(buffer, p.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    return n;
}

BOOL DragQueryPoint(HDROP drop, POINT* pt) {
    HGLOBAL block = static_cast<HGLOBAL>(drop);
    if (!pt || !block || GlobalSize(block) < kDropFilesSize) return FALSE;
    const auto* at = static_cast<const BYTE*>(GlobalLock(block));
    if (!at) return FALSE;
    pt->x = static_cast<LONG>(readDword(at + 4));
    pt->y = static_cast<LONG>(readDword(at + 8));
    const BOOL client = readDword(at + 12) == 0;
    GlobalUnlock(block);
    return client;
}

void DragFinish(HDROP drop) {
    if (drop) GlobalFree(static_cast<HGLOBAL>(drop));
}
