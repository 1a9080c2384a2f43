/*
 * Keeps the table of windows and window classes and implements the Win32 calls that create,
 * destroy, link, query and message them. The data lives in one State guarded by S().lock; handles
 * are resolved through Find under that lock, which is released before window procedures, hooks and
 * enumeration callbacks run. Such code may destroy windows, so handles are looked up again
 * afterwards. CreateWindowExW enters a window in the table before its first message; DestroyWindow
 * runs sendDestroy and then finalDestroy. SendMessageW leads to WindowDeliverSent and on to
 * WindowCallProc, directly or by way of SendToThread.
 */
#include "platform/user/Window.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/user/Atom.h"
#include "platform/user/Caret.h"
#include "platform/user/Controls.h"
#include "platform/user/DragDropInternal.h"
#include "platform/user/Display.h"
#include "platform/user/Hook.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/MenuInternal.h"
#include "platform/user/QueueInternal.h"
#include "platform/user/WindowInternal.h"
#include "platform/win/Errors.h"
#include "platform/win/Text.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

namespace talvo::user {

// One State for the whole process, built at the first call. Its lock is taken again by code that
// already holds it (SetClassLongPtrW calls GetClassLongPtrW), so it has to be a lock that one
// thread may take twice.
State& S() {
    static State* s = new State;  // never destroyed: threads may end after main
    return *s;
}

namespace {

// Class and property names are compared in this form, which makes "Button" and "BUTTON" one key.
// It works on single UTF-16 units, so the length stays the same.
std::u16string upper(const std::u16string& s) {
    std::u16string out;
    out.reserve(s.size());
    for (char16_t c : s) out += static_cast<char16_t>(towupper(c));
    return out;
}

// A class name given as text or as an atom; empty when the atom names nothing.
std::u16string className(LPCWSTR name) {
    if (!name) return {};
    // An atom's number travels in the pointer itself, so it must be told apart from text before
    // anything is read through the pointer. Atom names have at most 255 characters, which fit the
    // buffer with their terminator; an unknown atom gives n = 0 and so an empty name.
    if (IS_INTRESOURCE(name)) {
        WCHAR buffer[256];
        UINT n = GlobalGetAtomNameW(static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name)), buffer, 256);
        return std::u16string(buffer, n);
    }
    return std::u16string(name);
}

std::shared_ptr<WindowClass> findClass(LPCWSTR name) {
    // The standard controls exist without a registration call of the program's own.
    static bool systemClasses = false;
    if (!systemClasses) {
        // Set before the registration call, so that a lookup made from inside it does not start a
        // second round.
        systemClasses = true;
        talvo::user::RegisterControlClasses();
    }
    std::u16string key = upper(className(name));
    if (key.empty()) return nullptr;
    auto found = S().classes.find(key);
    return found == S().classes.end() ? nullptr : found->second;
}

LRESULT CALLBACK desktopProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The desktop window is made on first use; it belongs to no thread and cannot be destroyed.
HWND desktopHandle() {
    // Needs the state lock, since it may add to the window table. It fills s.windows directly and
    // does not use Find, which itself calls here while s.desktop is null.
    State& s = S();
    if (s.desktop) return s.desktop;
    auto cls = std::make_shared<WindowClass>();
    // This class is not entered in S().classes, so findClass does not find it through this object.
    cls->name = u"#32769";
    cls->proc = desktopProc;
    // A system colour stored as a brush is its index plus one, which keeps index 0 apart from "no
    // brush"; ClassBrush takes the one off again.
    cls->background = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_DESKTOP + 1));
    auto w = std::make_shared<Window>();
    w->handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));
    w->cls = cls;
    w->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    w->proc = desktopProc;
    SIZE screen = DisplayScreenSize();
    w->rect = {0, 0, screen.cx, screen.cy};
    w->client = w->rect;
    s.windows[w->handle] = w;
    s.desktop = w->handle;
    return s.desktop;
}

bool isDesktop(HWND hwnd) { return hwnd && hwnd == desktopHandle(); }

// Takes the handle out of the list that holds it, the parent's children or the top levels. Parent
// goes through Find, so this must run while the parent is still in the table and not marked dead;
// otherwise the top-level list is searched and the parent's list stays as it was.
void unlink(Window* w) {
    State& s = S();
    if (Window* p = Parent(w)) {
        auto& list = p->children;
        list.erase(std::remove(list.begin(), list.end(), w->handle), list.end());
    } else {
        auto& list = s.topLevels;
        list.erase(std::remove(list.begin(), list.end(), w->handle), list.end());
    }
}

// Top-level windows: topmost ones lead the list.
void linkTopLevel(Window* w, bool atTop) {
    // The list runs from the uppermost window down: topmost ones, then normal ones. With topmost
    // A, B and normal C, D, a normal window goes between B and C at the top or after D at the
    // bottom; a topmost one goes before A or between B and C.
    auto& list = S().topLevels;
    bool topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
    auto firstNormal = std::find_if(list.begin(), list.end(), [](HWND h) {
        Window* o = Find(h);
        return o && !(o->exStyle & WS_EX_TOPMOST);
    });
    if (topmost)
        list.insert(atTop ? list.begin() : firstNormal, w->handle);
    else
        list.insert(atTop ? firstNormal : list.end(), w->handle);
}

DWORD currentThread() { return GetCurrentThreadId(); }

// The last step of destruction, children first.
void finalDestroy(HWND hwnd) {
    // The window can still be found while its children go and WM_NCDESTROY runs, so handlers can
    // use the handle. The child list is copied because each nested call takes its own window out
    // of w->children.
    std::vector<HWND> children;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) return;
        children = w->children;
    }
    for (HWND c : children) finalDestroy(c);
    Send(hwnd, WM_NCDESTROY, 0, 0);
    // As on Windows, a window's menu bar goes with it (SetMenu(nullptr) first keeps it).
    if (HMENU bar = GetMenu(hwnd)) {
        SetMenuBarHot(hwnd, -1);
        DestroyMenu(bar);
    }
    talvo::user::SystemMenuWindowGone(hwnd);
    CaretWindowGone(hwnd);
    RemoveTimersOf(hwnd);
    ReleaseDCsOf(hwnd);
    Lock lock(S().lock);
    // Looked up afresh, since the procedure may have destroyed the window in the meantime. The
    // shared pointer keeps the object alive past its removal from the table, so w->messageOnly can
    // still be read after that.
    std::shared_ptr<Window> w = FindShared(hwnd);
    if (!w) return;
    unlink(w.get());
    // Children still listed (made during destruction) go with it.
    for (HWND c : std::vector<HWND>(w->children)) {
        if (Window* cw = Find(c)) {
            cw->dead = true;
            S().windows.erase(c);
        }
    }
    FreeWindowPaint(w.get());
    w->dead = true;
    if (w->cls) --w->cls->windows;
    // Only a window flagged as having served as owner or active popup needs this scan of the whole
    // table, which clears its handle from the others.
    if (w->everOwner || w->everActivePopup)
        for (auto& entry : S().windows) {
            if (entry.second->owner == hwnd) entry.second->owner = nullptr;
            if (entry.second->lastActivePopup == hwnd) entry.second->lastActivePopup = nullptr;
        }
    S().windows.erase(hwnd);
    const bool shown = !w->messageOnly;
    lock.unlock();
    if (shown) Display().WindowDestroyed(hwnd);
}

// Sends WM_DESTROY from the top down: the window first, then each child with its own children.
// This pass takes nothing out of the table itself; finalDestroy does that in a second pass, from
// the bottom up.
void sendDestroy(HWND hwnd) {
    Send(hwnd, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) return;
        children = w->children;
    }
    for (HWND c : children) {
        {
            Lock lock(S().lock);
            Window* cw = Find(c);
            // A child already being destroyed gets no second WM_DESTROY. Setting the flag also
            // makes a DestroyWindow call on the child from its own handler return at once.
            if (!cw || cw->destroying) continue;
            cw->destroying = true;
        }
        sendDestroy(c);
    }
}

// Null, an unknown atom and empty text all give an empty key, which SetPropW refuses. A name given
// as text and the atom of that name lead to the same key.
std::u16string propKey(LPCWSTR name) {
    if (!name) return {};
    if (IS_INTRESOURCE(name)) {
        WCHAR buffer[256];
        UINT n = GlobalGetAtomNameW(static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name)), buffer, 256);
        return n ? upper(std::u16string(buffer, n)) : std::u16string();
    }
    return upper(name);
}

template <class T>
bool readExtra(const std::vector<BYTE>& bytes, int index, T* out) {
    // index is a byte offset and the whole value must fit: with 12 extra bytes, offset 8 holds a
    // 4-byte value (8 + 4 = 12) but not an 8-byte one (8 + 8 = 16). The sign is tested first
    // because the cast would turn a negative index into a huge number.
    if (index < 0 || static_cast<size_t>(index) + sizeof(T) > bytes.size()) return false;
    std::memcpy(out, bytes.data() + index, sizeof(T));
    return true;
}
template <class T>
bool writeExtra(std::vector<BYTE>& bytes, int index, T value) {
    if (index < 0 || static_cast<size_t>(index) + sizeof(T) > bytes.size()) return false;
    std::memcpy(bytes.data() + index, &value, sizeof(T));
    return true;
}

// A window and everything inside it.
void collectGone(HWND hwnd, std::vector<HWND>& out) {
    // Lists a parent before its children. Needs the state lock; a dead or unknown handle adds
    // nothing.
    Window* w = Find(hwnd);
    if (!w) return;
    out.push_back(hwnd);
    for (HWND c : w->children) collectGone(c, out);
}

}  // namespace

// The state lock must be held for the call and for as long as the pointer is used, because
// finalDestroy and ThreadEnded drop windows from the table under it. A window marked dead counts
// as gone even while its entry is still there.
Window* Find(HWND hwnd) {
    if (!hwnd) return nullptr;
    State& s = S();
    if (!s.desktop) desktopHandle();
    auto found = s.windows.find(hwnd);
    return found == s.windows.end() || found->second->dead ? nullptr : found->second.get();
}

// For callers that need the window after releasing the lock, as WindowCallProc does: the shared
// pointer keeps the object alive even if the window is destroyed meanwhile.
std::shared_ptr<Window> FindShared(HWND hwnd) {
    if (!hwnd) return nullptr;
    State& s = S();
    if (!s.desktop) desktopHandle();
    auto found = s.windows.find(hwnd);
    return found == s.windows.end() || found->second->dead ? nullptr : found->second;
}

Window* Parent(const Window* w) { return w && w->parent ? Find(w->parent) : nullptr; }

// Climbs parent links, not owners. If a parent cannot be found, the climb ends at the last window
// reached; null in gives null out.
Window* Root(Window* w) {
    while (w && w->parent) {
        Window* p = Find(w->parent);
        if (!p) break;
        w = p;
    }
    return w;
}

// A child's rect is relative to its parent's client area, a top-level window's to the screen. This
// and ClientOrigin call each other up to the root: with a root at (100, 100), its client area at
// (4, 30) and a child at (10, 10), the child's origin is (114, 140).
POINT WindowOrigin(const Window* w) {
    POINT pt = {w->rect.left, w->rect.top};
    if (const Window* p = Parent(w)) {
        POINT po = ClientOrigin(p);
        pt.x += po.x;
        pt.y += po.y;
    }
    return pt;
}

POINT ClientOrigin(const Window* w) {
    POINT pt = WindowOrigin(w);
    pt.x += w->client.left;
    pt.y += w->client.top;
    return pt;
}

RECT ScreenWindowRect(const Window* w) {
    POINT o = WindowOrigin(w);
    return {o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
}

RECT ScreenClientRect(const Window* w) {
    POINT o = ClientOrigin(w);
    return {o.x, o.y, o.x + (w->client.right - w->client.left), o.y + (w->client.bottom - w->client.top)};
}

// A window counts as visible only when it and every window above it have WS_VISIBLE. A
// message-only root makes its whole tree invisible, and so does a parent link that leads to no
// live window.
bool Visible(const Window* w) {
    for (; w; w = Parent(w)) {
        if (!(w->style & WS_VISIBLE)) return false;
        if (!w->parent) return !w->messageOnly;
    }
    return false;
}

bool IsAncestor(const Window* ancestor, const Window* w) {
    for (const Window* p = Parent(w); p; p = Parent(p))
        if (p == ancestor) return true;
    return false;
}

// Moves the windows that belong to owner, directly or through other owners, to stand just above
// it. They keep their order among themselves because owned is gathered in list order. Needs the
// state lock.
void RaiseOwnedWith(const Window* owner) {
    std::vector<HWND>& list = S().topLevels;
    auto ownedBy = [&](HWND h) {
        // The owner chain, bounded: an owner cycle set through SetWindowLongPtr ends here.
        const Window* o = Find(h);
        for (int depth = 0; o && o->owner && depth < 64; ++depth) {
            if (o->owner == owner->handle) return true;
            o = Find(o->owner);
        }
        return false;
    };
    // A topmost window owned by a normal one already stands above it.
    const bool ownerTopmost = (owner->exStyle & WS_EX_TOPMOST) != 0;
    std::vector<HWND> owned;
    for (HWND h : list)
        if (h != owner->handle && ownedBy(h))
            if (const Window* o = Find(h); ownerTopmost || !(o->exStyle & WS_EX_TOPMOST)) owned.push_back(h);
    if (owned.empty()) return;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](HWND h) { return std::find(owned.begin(), owned.end(), h) != owned.end(); }),
               list.end());
    // The owner's place is looked up after the removal, which shifts the list: P, A, Q, B with A
    // and B owned by P becomes P, Q and then A, B, P, Q.
    auto at = std::find(list.begin(), list.end(), owner->handle);
    list.insert(at, owned.begin(), owned.end());
}

bool HasDoubleClicks(const Window* w) { return w->cls && (w->cls->style & CS_DBLCLKS); }

HBRUSH ClassBrush(const Window* w) {
    HBRUSH b = w->cls ? w->cls->background : nullptr;
    // A class background may hold a colour index plus one in place of a real brush. COLOR_WINDOW +
    // 1 is 6, so GetSysColorBrush gets 5. Null stays null.
    auto v = reinterpret_cast<uintptr_t>(b);
    if (v && v <= COLOR_MENUBAR + 1) return GetSysColorBrush(static_cast<int>(v - 1));
    return b;
}

LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(hwnd, message, wParam, lParam);
}

// Clears away what a finished thread leaves behind. Its windows get no WM_DESTROY or WM_NCDESTROY,
// as the thread that would run their procedures is ending. Children go with their parents even
// when another thread made them.
void ThreadEnded(DWORD thread) {
    std::vector<HWND> gone;
    {
        Lock lock(S().lock);
        State& s = S();
        for (auto& entry : s.windows)
            if (entry.second->thread == thread && !entry.second->dead) collectGone(entry.first, gone);
        if (gone.empty()) return;
        // A child can be collected through its parent and again by its own entry in the table.
        // Sorting lets unique remove the repeats and makes the binary searches below valid.
        std::sort(gone.begin(), gone.end());
        gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
        // unlink depends on Find, so the windows are taken off their lists before the next loop
        // marks any of them dead.
        for (HWND h : gone)
            if (Window* w = Find(h)) unlink(w);
        for (HWND h : gone) {
            auto found = s.windows.find(h);
            if (found == s.windows.end()) continue;
            Window* w = found->second.get();
            FreeWindowPaint(w);
            if (w->cls) --w->cls->windows;
            w->dead = true;
        }
        for (HWND* slot : {&s.focus, &s.active, &s.capture, &s.mouseLeaveTrack, &s.foreground})
            if (std::binary_search(gone.begin(), gone.end(), *slot)) *slot = nullptr;
        for (auto it = s.dcs.begin(); it != s.dcs.end();) {
            if (std::binary_search(gone.begin(), gone.end(), it->second.hwnd)) {
                DeleteDC(it->first);
                it = s.dcs.erase(it);
            } else {
                ++it;
            }
        }
        s.timers.erase(std::remove_if(s.timers.begin(), s.timers.end(),
                                      [&](const Timer& t) { return t.thread == thread; }),
                       s.timers.end());
        for (auto& entry : s.windows)
            if (std::binary_search(gone.begin(), gone.end(), entry.second->owner)) entry.second->owner = nullptr;
        for (HWND h : gone) s.windows.erase(h);
    }
    for (HWND h : gone) Display().WindowDestroyed(h);
}

// ---- Queue side ----

DWORD WindowThread(HWND hwnd) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    return w ? w->thread : 0;
}

bool WindowMatchesFilter(HWND target, HWND filter) {
    // Equality is tested before any lookup, so two null handles match; otherwise the target must
    // be a descendant of the filter.
    if (target == filter) return true;
    Lock lock(S().lock);
    Window* t = Find(target);
    Window* f = Find(filter);
    return t && f && IsAncestor(f, t);
}

LRESULT WindowCallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Holds the Window while its procedure runs, so the object outlives a DestroyWindow call made
    // from inside. The lock is released before the call, as the procedure may wait for a thread
    // that needs it.
    std::shared_ptr<Window> keep;
    WNDPROC proc;
    {
        Lock lock(S().lock);
        keep = FindShared(hwnd);
        if (!keep) return 0;
        proc = keep->proc;
    }
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

LRESULT WindowDeliverSent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool fromOtherThread) {
    // The private message that carries a call to another thread is honoured only when it comes
    // from another thread; the same number sent within the thread is handled as an ordinary
    // message.
    if (message == kRunOnThreadMessage && fromOtherThread) return RunSentCall(lParam);
    if (HasHooks(WH_CALLWNDPROC)) {
        CWPSTRUCT c = {lParam, wParam, message, hwnd};
        RunHooks(WH_CALLWNDPROC, HC_ACTION, fromOtherThread ? 1 : 0, reinterpret_cast<LPARAM>(&c));
    }
    return WindowCallProc(hwnd, message, wParam, lParam);
}

LRESULT WindowDispatch(const MSG* msg) {
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a procedure that a live timer names is called.
        TIMERPROC proc = nullptr;
        {
            Lock lock(S().lock);
            // Window, id and procedure must all match, because lParam may be any value that a
            // program has posted. If the timer was removed while its message was waiting, its
            // procedure is not called.
            for (const Timer& t : S().timers)
                if (t.hwnd == msg->hwnd && t.id == msg->wParam && reinterpret_cast<LPARAM>(t.proc) == msg->lParam)
                    proc = t.proc;
        }
        if (proc) {
            proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
            return 0;
        }
        // Without a matching timer, a message that names a window goes on to that window's
        // procedure; one that names none has nobody to receive it.
        if (!msg->hwnd) return 0;
    }
    {
        Lock lock(S().lock);
        Window* w = Find(msg->hwnd);
        if (!w || w->thread != currentThread()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    }
    return WindowCallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

}  // namespace talvo::user

using namespace talvo::user;

// ---- Classes ----

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbClsExtra < 0 ||
        wc->cbWndExtra < 0 ||
        wc->cbClsExtra > 40000 || wc->cbWndExtra > 40000) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string name = className(wc->lpszClassName);
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Lock lock(S().lock);
    // Classes are keyed by name alone, without the instance, so a name can be registered once in
    // the whole process.
    std::u16string key = upper(name);
    if (S().classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    cls->atom = GlobalAddAtomW(name.c_str());
    // Nothing has been entered in the table yet, so failing here leaves no half-made class behind.
    if (!cls->atom) return 0;
    cls->name = name;
    cls->style = wc->style;
    cls->proc = wc->lpfnWndProc;
    cls->wndExtra = wc->cbWndExtra;
    cls->instance = wc->hInstance;
    cls->icon = wc->hIcon;
    cls->iconSmall = wc->hIconSm;
    cls->cursor = wc->hCursor;
    cls->background = wc->hbrBackground;
    // Text is copied because the caller's string need not outlive the call; menuName then points
    // into the class's own copy. A resource number is kept as it is, since there is no text behind
    // it.
    if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) {
        cls->menuText = wc->lpszMenuName;
        cls->menuName = cls->menuText.c_str();
    } else {
        cls->menuName = wc->lpszMenuName;
    }
    cls->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
    S().classes[key] = cls;
    return cls->atom;
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW ex = {};
    ex.cbSize = sizeof ex;
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR name, HINSTANCE) {
    Lock lock(S().lock);
    std::shared_ptr<WindowClass> cls = findClass(name);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // CreateWindowExW raises this count and the removal of a window lowers it. While it is above
    // zero the class stays registered, because windows still refer to it.
    if (cls->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    S().classes.erase(upper(cls->name));
    GlobalDeleteAtom(cls->atom);
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR name, LPWNDCLASSEXW wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Lock lock(S().lock);
    std::shared_ptr<WindowClass> cls = findClass(name);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    wc->cbSize = sizeof(WNDCLASSEXW);
    wc->style = cls->style;
    wc->lpfnWndProc = cls->proc;
    wc->cbClsExtra = static_cast<int>(cls->extra.size());
    wc->cbWndExtra = cls->wndExtra;
    wc->hInstance = cls->instance ? cls->instance : instance;
    wc->hIcon = cls->icon;
    wc->hCursor = cls->cursor;
    wc->hbrBackground = cls->background;
    wc->lpszMenuName = cls->menuName;
    wc->lpszClassName = name;
    wc->hIconSm = cls->iconSmall;
    return cls->atom;
}

BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR name, LPWNDCLASSW wc) {
    if (!wc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WNDCLASSEXW ex;
    if (!GetClassInfoExW(instance, name, &ex)) return FALSE;
    wc->style = ex.style;
    wc->lpfnWndProc = ex.lpfnWndProc;
    wc->cbClsExtra = ex.cbClsExtra;
    wc->cbWndExtra = ex.cbWndExtra;
    wc->hInstance = ex.hInstance;
    wc->hIcon = ex.hIcon;
    wc->hCursor = ex.hCursor;
    wc->hbrBackground = ex.hbrBackground;
    wc->lpszMenuName = ex.lpszMenuName;
    wc->lpszClassName = ex.lpszClassName;
    return TRUE;
}

int GetClassNameW(HWND hwnd, LPWSTR name, int count) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!name || count <= 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Room is kept for the terminator, which the returned length leaves out: "Button" with count 4
    // gives "But" and returns 3.
    const std::u16string& n = w->cls->name;
    int len = std::min<int>(static_cast<int>(n.size()), count - 1);
    std::copy(n.begin(), n.begin() + len, name);
    name[len] = 0;
    return len;
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    WindowClass& c = *w->cls;
    switch (index) {
    case GCLP_MENUNAME: return reinterpret_cast<ULONG_PTR>(c.menuName);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON: return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HICONSM: return reinterpret_cast<ULONG_PTR>(c.iconSmall);
    case GCLP_HMODULE: return reinterpret_cast<ULONG_PTR>(c.instance);
    case GCL_CBWNDEXTRA: return static_cast<ULONG_PTR>(c.wndExtra);
    case GCL_CBCLSEXTRA: return c.extra.size();
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCL_STYLE: return c.style;
    case GCW_ATOM: return c.atom;
    // Other indexes are byte offsets into the class's extra bytes. A pointer-sized value is tried
    // first, then a DWORD, which can still fit at the very end. A negative index not listed above
    // fails both tests.
    default: {
        ULONG_PTR v = 0;
        if (readExtra(c.extra, index, &v)) return v;
        DWORD d = 0;
        if (readExtra(c.extra, index, &d)) return d;
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    }
}

DWORD GetClassLongW(HWND hwnd, int index) { return static_cast<DWORD>(GetClassLongPtrW(hwnd, index)); }

ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    WindowClass& c = *w->cls;
    ULONG_PTR old = GetClassLongPtrW(hwnd, index);
    switch (index) {
    case GCLP_HBRBACKGROUND: c.background = reinterpret_cast<HBRUSH>(value); break;
    case GCLP_HCURSOR: c.cursor = reinterpret_cast<HCURSOR>(value); break;
    case GCLP_HICON: c.icon = reinterpret_cast<HICON>(value); break;
    case GCLP_HICONSM: c.iconSmall = reinterpret_cast<HICON>(value); break;
    case GCLP_HMODULE: c.instance = reinterpret_cast<HINSTANCE>(value); break;
    // Reaches only windows created afterwards, because CreateWindowExW copies the procedure into
    // the new window.
    case GCLP_WNDPROC: c.proc = reinterpret_cast<WNDPROC>(value); break;
    case GCL_STYLE: c.style = static_cast<UINT>(value); break;
    default:
        if (!writeExtra<ULONG_PTR>(c.extra, index, static_cast<ULONG_PTR>(value))) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
    }
    return old;
}

// ---- Creation and destruction ----

HWND CreateWindowExW(DWORD exStyle, LPCWSTR classNameArg, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    HWND hwnd;
    CREATESTRUCTW cs = {};
    EnsureQueue();
    {
        Lock lock(S().lock);
        std::shared_ptr<WindowClass> cls = findClass(classNameArg);
        if (!cls) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // HWND_MESSAGE is a marker and not a window in the table, so it becomes a flag before any
        // lookup. Naming the desktop as parent is the same as naming none.
        bool messageOnly = parent == HWND_MESSAGE;
        if (messageOnly) parent = nullptr;
        if (parent == desktopHandle()) parent = nullptr;
        Window* parentWindow = nullptr;
        if (parent) {
            parentWindow = Find(parent);
            if (!parentWindow) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        }
        bool child = (style & WS_CHILD) != 0 && !messageOnly;
        if (child && !parentWindow) {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        // style and exStyle are changed in place, so the CREATESTRUCT and the size limits further
        // down see the added bits too.
        if (!child && !(style & WS_POPUP)) {
            style |= WS_CLIPSIBLINGS | WS_CAPTION;  // overlapped windows always have a caption
            exStyle |= WS_EX_WINDOWEDGE;
        }
        auto w = std::make_shared<Window>();
        w->handle = hwnd = reinterpret_cast<HWND>(S().nextHandle);
        S().nextHandle += 2;
        w->cls = cls;
        w->thread = currentThread();
        // WS_VISIBLE is held back until ShowWindow near the end, so the window does not count as
        // visible while its first messages run. The CREATESTRUCT still carries the bit.
        w->style = style & ~WS_VISIBLE;
        w->exStyle = exStyle;
        w->proc = cls->proc;
        w->instance = instance;
        w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
        w->messageOnly = messageOnly;
        if (child) {
            w->parent = parent;
            // For a child the menu argument is its control id, not a menu.
            w->id = reinterpret_cast<LONG_PTR>(menu);
        } else if (parentWindow) {
            // The owner is a top-level window: a child given as parent stands for the root above
            // it. everOwner tells DestroyWindow and finalDestroy that there may be owned windows
            // to look for.
            Window* owner = Root(parentWindow);
            w->owner = owner->handle;
            owner->everOwner = true;
        }
        SIZE screen = DisplayScreenSize();
        if (x == CW_USEDEFAULT) {
            if (child) {
                x = y = 0;
            } else {
                // The default position shifts with the number of top-level windows and wraps after
                // eight: with 3 of them x and y are 40 + 26 * 3 = 118, with 8 they are 40 again.
                int n = static_cast<int>(S().topLevels.size() % 8);
                x = y = 40 + 26 * n;  // cascade
            }
        }
        // The width alone decides: when it is the default, whatever height was passed is replaced
        // too. On a 1920 x 1080 screen at (40, 40) the window becomes 1440 - 40 = 1400 wide and
        // 810 - 40 = 770 high.
        if (width == CW_USEDEFAULT) {
            width = child ? 0 : screen.cx * 3 / 4 - x;
            height = child ? 0 : screen.cy * 3 / 4 - y;
        }
        w->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
        w->client = DefaultClientRect(w->style, w->exStyle, w->rect);
        w->normal = w->rect;
        // From here on Find knows the handle, so hooks and message handlers can use it while
        // creation is still going on.
        S().windows[hwnd] = w;
        ++cls->windows;
        if (child)
            parentWindow->children.push_back(hwnd);  // new children go to the bottom (tab order)
        else if (!messageOnly)
            linkTopLevel(w.get(), true);
        cs.lpCreateParams = param;
        cs.hInstance = instance;
        cs.hMenu = menu;
        cs.hwndParent = parent;
        cs.cx = w->rect.right - w->rect.left;
        cs.cy = w->rect.bottom - w->rect.top;
        cs.x = x;
        cs.y = y;
        cs.style = static_cast<LONG>(style);
        cs.lpszName = windowName;
        cs.lpszClass = classNameArg;
        cs.dwExStyle = exStyle;
    }
    // The hooks and messages below may destroy the window, so this is asked after them before
    // creation goes on.
    auto alive = [&] {
        Lock lock(S().lock);
        return Find(hwnd) != nullptr;
    };
    if (HasHooks(WH_CBT)) {
        CBT_CREATEWNDW cbt = {&cs, HWND_TOP};
        // A nonzero answer from the hook vetoes the window. WM_NCCREATE has not been sent yet, so
        // the window goes by finalDestroy alone, without WM_DESTROY.
        if (RunHooks(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&cbt))) {
            if (alive()) {
                Lock lock(S().lock);
                Find(hwnd)->destroying = true;
                lock.unlock();
                finalDestroy(hwnd);
            }
            return nullptr;
        }
        if (!alive()) return nullptr;
    }
    // A top-level window's menu argument is its menu bar, in place before the frame is measured.
    if (!(style & WS_CHILD) && menu && IsMenu(menu)) SetMenuBarOf(hwnd, menu);
    if (!(style & WS_CHILD)) {
        // Frames learn their size limits before they are made.
        MINMAXINFO mmi;
        MinMaxInfo(hwnd, &mmi);
        if (!alive()) return nullptr;
        if (style & (WS_THICKFRAME | WS_CAPTION)) {
            Lock lock(S().lock);
            Window* w = Find(hwnd);
            // The upper limit is raised to the lower one where needed, since std::clamp requires
            // low <= high. With limits of 120 and 1900, a width of 50 becomes 120.
            int cx = std::clamp<int>(cs.cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
            int cy = std::clamp<int>(cs.cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
            w->rect.right = w->rect.left + cx;
            w->rect.bottom = w->rect.top + cy;
            w->normal = w->rect;
            cs.cx = cx;
            cs.cy = cy;
        }
    }
    // A zero answer cancels creation. The window has not had WM_CREATE, so it leaves with
    // WM_NCDESTROY and without WM_DESTROY.
    if (!Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        if (alive()) {
            Lock lock(S().lock);
            Find(hwnd)->destroying = true;
            lock.unlock();
            finalDestroy(hwnd);
        }
        return nullptr;
    }
    if (!alive()) return nullptr;
    RECT rc;
    {
        Lock lock(S().lock);
        rc = Find(hwnd)->rect;
    }
    // The handler gets the window rectangle and turns it into the client rectangle in the same
    // coordinates. The window's corner is therefore subtracted below: with the window's left edge
    // at 100, an answer of 104 is stored as 4.
    Send(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&rc));
    POINT clientPos;
    SIZE clientSize;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) return nullptr;
        w->client = {rc.left - w->rect.left, rc.top - w->rect.top, rc.right - w->rect.left, rc.bottom - w->rect.top};
        clientPos = {w->rect.left + w->client.left, w->rect.top + w->client.top};
        clientSize = {w->client.right - w->client.left, w->client.bottom - w->client.top};
    }
    // By now the window has been through WM_NCCREATE, so a refusal takes the full path of
    // DestroyWindow, with WM_DESTROY.
    if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        if (alive()) DestroyWindow(hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!alive()) return nullptr;
    // Handlers that lay out their contents on WM_SIZE get a first size here, before the window is
    // shown.
    Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(clientSize.cx, clientSize.cy));
    Send(hwnd, WM_MOVE, 0, MAKELPARAM(clientPos.x, clientPos.y));
    if ((style & WS_CHILD) && parent && !(exStyle & WS_EX_NOPARENTNOTIFY))
        Send(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, reinterpret_cast<UINT_PTR>(menu)),
             reinterpret_cast<LPARAM>(hwnd));
    if (!alive()) return nullptr;
    if (style & WS_VISIBLE) {
        int show = (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW;
        ShowWindow(hwnd, show);
    }
    if (!alive()) return nullptr;
    Display().WindowChanged(hwnd);
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd) {
    if (HasHooks(WH_CBT)) {
        bool ask;
        {
            Lock lock(S().lock);
            Window* w = Find(hwnd);
            // The hook is asked only when the call could go ahead: the window exists, belongs to
            // this thread, is not the desktop and is not being destroyed already. It runs without
            // the lock, so the same conditions are tested again below.
            ask = w && !w->destroying && w->thread == currentThread() && !isDesktop(hwnd);
        }
        if (ask && RunHooks(WH_CBT, HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hwnd), 0)) return FALSE;
    }
    bool child;
    HWND parent;
    LONG_PTR id;
    DWORD exStyle;
    std::vector<HWND> owned;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w || isDesktop(hwnd)) {
            SetLastError(isDesktop(hwnd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (w->thread != currentThread()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Covers a WM_DESTROY handler that calls DestroyWindow on its own window: success is
        // reported and nothing is sent a second time.
        if (w->destroying) return TRUE;  // already on its way
        w->destroying = true;
        child = w->parent != nullptr;
        parent = w->parent;
        id = w->id;
        exStyle = w->exStyle;
        // Owned windows are gathered first and destroyed afterwards, before their owner, because
        // each nested call changes the table being scanned here.
        if (w->everOwner)
            for (auto& entry : S().windows)
                if (entry.second->owner == hwnd && !entry.second->dead) owned.push_back(entry.first);
    }
    for (HWND o : owned) DestroyWindow(o);
    if (child && !(exStyle & WS_EX_NOPARENTNOTIFY))
        Send(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, static_cast<UINT_PTR>(id)), reinterpret_cast<LPARAM>(hwnd));
    bool visible;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        // Looked up again, since destroying owned windows and notifying the parent run program
        // code.
        visible = w && (w->style & WS_VISIBLE);
    }
    if (visible)
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The order matters: the input side is told while the window still exists, then WM_DESTROY
    // goes from parent to child, then finalDestroy sends WM_NCDESTROY from child to parent and
    // removes the entries.
    WindowDestroyedInput(hwnd);
    sendDestroy(hwnd);
    finalDestroy(hwnd);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    Lock lock(S().lock);
    return Find(hwnd) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId) *processId = GetCurrentProcessId();
    return w->thread;
}

// ---- The tree ----

HWND GetDesktopWindow() {
    Lock lock(S().lock);
    return desktopHandle();
}

HWND GetParent(HWND hwnd) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The style bits decide which link is returned: a child gives its parent, a popup its owner,
    // and an overlapped window null even when it has an owner.
    if (w->style & WS_CHILD) return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w || isDesktop(hwnd)) {
        if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    switch (flags) {
    case GA_PARENT: return w->parent ? w->parent : desktopHandle();
    case GA_ROOT: return Root(w)->handle;
    case GA_ROOTOWNER: {
        Window* r = Root(w);
        while (r->owner) {
            Window* o = Find(r->owner);
            if (!o) break;
            r = Root(o);
        }
        return r->handle;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

HWND GetWindow(HWND hwnd, UINT relation) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (relation == GW_CHILD) {
        if (isDesktop(hwnd)) return S().topLevels.empty() ? nullptr : S().topLevels.front();
        return w->children.empty() ? nullptr : w->children.front();
    }
    if (relation == GW_OWNER) return w->parent ? nullptr : w->owner;
    if (relation == GW_ENABLEDPOPUP) {
        // Walks from the top, so the uppermost visible and enabled window owned by hwnd is the
        // answer.
        for (HWND h : S().topLevels) {
            Window* o = Find(h);
            if (o && o->owner == hwnd && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return h;
        }
        return nullptr;
    }
    if (isDesktop(hwnd)) return nullptr;
    Window* p = Parent(w);
    if (w->parent && !p) return nullptr;
    // Siblings share one list, the parent's children or the top levels, with the uppermost window
    // in front. A message-only window is not linked among the top levels, so the search below
    // misses it and null is returned.
    const std::vector<HWND>& list = p ? p->children : S().topLevels;
    auto it = std::find(list.begin(), list.end(), hwnd);
    if (it == list.end()) return nullptr;
    switch (relation) {
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    case GW_HWNDNEXT: return it + 1 == list.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == list.begin() ? nullptr : *(it - 1);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) { return GetWindow(hwnd ? hwnd : GetDesktopWindow(), GW_CHILD); }
HWND GetNextWindow(HWND hwnd, UINT relation) { return GetWindow(hwnd, relation); }

HWND SetParent(HWND childHandle, HWND newParent) {
    HWND old;
    bool wasVisible;
    {
        Lock lock(S().lock);
        Window* w = Find(childHandle);
        if (newParent == desktopHandle()) newParent = nullptr;
        Window* p = newParent ? Find(newParent) : nullptr;
        if (!w || isDesktop(childHandle) || (newParent && !p)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // Refusing the window itself and its descendants keeps loops out of the parent chain,
        // which Root and the coordinate functions climb to its end.
        if (p && (p == w || IsAncestor(w, p))) {
            SetLastError(ERROR_INVALID_PARAMETER);  // a window cannot go inside itself
            return nullptr;
        }
        // A top-level window reports the desktop as its old parent, which leaves null to mean
        // failure.
        old = w->parent ? w->parent : desktopHandle();
        wasVisible = (w->style & WS_VISIBLE) != 0;
    }
    // Hidden before it moves and shown again in its new place. Hiding can run program code, so the
    // lock is not held and the window is looked up again afterwards.
    if (wasVisible) ShowWindow(childHandle, SW_HIDE);
    {
        Lock lock(S().lock);
        Window* w = Find(childHandle);
        if (!w) return nullptr;
        unlink(w);
        w->parent = newParent;
        if (newParent) {
            Find(newParent)->children.insert(Find(newParent)->children.begin(), childHandle);
        } else {
            linkTopLevel(w, true);
        }
        if (w->surface && newParent) {
            FreeWindowPaint(w);  // drawn into the new root's surface now
        }
    }
    if (wasVisible) ShowWindow(childHandle, SW_SHOWNA);
    Display().WindowChanged(childHandle);
    return old;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    Lock lock(S().lock);
    Window* p = Find(parent);
    Window* w = Find(hwnd);
    if (!p || !w) return FALSE;
    // The climb stops at the first window without WS_CHILD, so owners do not count, nor does a
    // popup placed inside a window by SetParent.
    for (Window* a = w; a && (a->style & WS_CHILD); a = Parent(a))
        if (a->parent == parent) return TRUE;
    return FALSE;
}

namespace {

// Lists each child followed directly by its own descendants. Unlike collectGone it leaves out the
// starting window. Needs the state lock.
void collectDescendants(HWND hwnd, std::vector<HWND>& out) {
    Window* w = Find(hwnd);
    if (!w) return;
    for (HWND c : w->children) {
        out.push_back(c);
        collectDescendants(c, out);
    }
}

}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC callback, LPARAM param) {
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The handles are copied under the lock and the callbacks run without it, so a callback may
    // create, move or destroy windows. Windows created meanwhile are not visited.
    std::vector<HWND> list;
    {
        Lock lock(S().lock);
        // A null parent means the desktop, which here takes in the top-level windows and
        // everything inside them.
        if (!parent || isDesktop(parent)) {
            for (HWND h : S().topLevels) {
                list.push_back(h);
                collectDescendants(h, list);
            }
        } else {
            if (!Find(parent)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            collectDescendants(parent, list);
        }
    }
    for (HWND h : list) {
        if (!IsWindow(h)) continue;  // destroyed by an earlier callback
        if (!callback(h, param)) return FALSE;
    }
    return TRUE;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM param) {
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<HWND> list;
    {
        Lock lock(S().lock);
        list = S().topLevels;
    }
    for (HWND h : list) {
        if (!IsWindow(h)) continue;
        if (!callback(h, param)) return FALSE;
    }
    return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC callback, LPARAM param) {
    if (!callback) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<HWND> list;
    {
        Lock lock(S().lock);
        for (HWND h : S().topLevels) {
            Window* w = Find(h);
            if (w && w->thread == threadId) list.push_back(h);
        }
    }
    for (HWND h : list) {
        if (!IsWindow(h)) continue;
        if (!callback(h, param)) return FALSE;
    }
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    Lock lock(S().lock);
    Window* w = Find(dialog);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Only direct children are searched, and the first match wins when several share an id. The
    // stored id is pointer-sized, so it is cut to int for the comparison.
    for (HWND c : w->children) {
        Window* cw = Find(c);
        if (cw && static_cast<int>(cw->id) == id) return c;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR classNameArg, LPCWSTR windowName) {
    Lock lock(S().lock);
    std::vector<HWND> list;
    if (!parent || isDesktop(parent)) {
        list = S().topLevels;
    } else {
        Window* p = Find(parent);
        if (!p) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        list = p->children;
    }
    auto it = list.begin();
    // The search starts behind childAfter, which must be in the list searched. Passing each result
    // back in walks through all the matches.
    if (childAfter) {
        it = std::find(list.begin(), list.end(), childAfter);
        if (it == list.end()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        ++it;
    }
    // An atom that names nothing gives an empty name here; registration refuses empty class names,
    // so no registered class matches it.
    std::u16string cls = classNameArg ? upper(className(classNameArg)) : std::u16string();
    for (; it != list.end(); ++it) {
        Window* w = Find(*it);
        if (!w) continue;
        if (classNameArg && upper(w->cls->name) != cls) continue;
        // The stored text is compared directly, without WM_GETTEXT, so no procedure runs while the
        // lock is held. The match is exact, case included.
        if (windowName && w->text != windowName) continue;
        return *it;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

HWND FindWindowW(LPCWSTR classNameArg, LPCWSTR windowName) {
    return FindWindowExW(nullptr, nullptr, classNameArg, windowName);
}

HWND GetLastActivePopup(HWND hwnd) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    // The remembered popup counts only while it exists, is visible and is enabled; otherwise the
    // window itself is the answer.
    Window* p = Find(w->lastActivePopup);
    if (p && (p->style & WS_VISIBLE) && !(p->style & WS_DISABLED)) return p->handle;
    return hwnd;
}

// ---- Window data ----

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    // Cast through LONG, so a style with the top bit set, such as WS_POPUP (0x80000000), comes
    // back negative.
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: {
        LONG_PTR v = 0;
        if (readExtra(w->extra, index, &v)) return v;
        LONG d = 0;
        if (readExtra(w->extra, index, &d)) return d;  // the last four bytes
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    }
}

LONG GetWindowLongW(HWND hwnd, int index) {
    // Offsets into the extra bytes read one LONG here, so a neighbouring value is not drawn in as
    // a pointer-sized read would do.
    if (index >= 0) {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        LONG v = 0;
        if (!readExtra(w->extra, index, &v)) SetLastError(ERROR_INVALID_INDEX);
        return v;
    }
    return static_cast<LONG>(GetWindowLongPtrW(hwnd, index));
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    if (index == GWL_STYLE || index == GWL_EXSTYLE) {
        STYLESTRUCT ss;
        {
            Lock lock(S().lock);
            Window* w = Find(hwnd);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            ss.styleOld = index == GWL_STYLE ? w->style : w->exStyle;
            ss.styleNew = static_cast<DWORD>(value);
        }
        // The handler may edit ss.styleNew, and what it leaves there is what gets stored. The
        // window can also be gone afterwards, hence the new lookup.
        Send(hwnd, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
        {
            Lock lock(S().lock);
            Window* w = Find(hwnd);
            if (!w) return 0;
            if (index == GWL_STYLE)
                w->style = ss.styleNew;
            else
                w->exStyle = ss.styleNew;
        }
        Send(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
        return static_cast<LONG>(ss.styleOld);
    }
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (w->thread != currentThread() && index == GWLP_WNDPROC) {
        SetLastError(ERROR_ACCESS_DENIED);  // another thread's procedure cannot be replaced
        return 0;
    }
    LONG_PTR old;
    switch (index) {
    case GWLP_WNDPROC:
        // The former procedure is returned so that a subclass can pass messages on to it with
        // CallWindowProcW.
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_HWNDPARENT:
        if (w->parent) {
            // A window inside a parent is moved by SetParent, which can run program code, so the
            // lock is released first. A top-level window just gets another owner.
            lock.unlock();
            return reinterpret_cast<LONG_PTR>(SetParent(hwnd, reinterpret_cast<HWND>(value)));
        }
        old = reinterpret_cast<LONG_PTR>(w->owner);
        w->owner = reinterpret_cast<HWND>(value);
        // The flag lets DestroyWindow find this window and take it along when the new owner is
        // destroyed.
        if (Window* owner = Find(w->owner)) owner->everOwner = true;
        return old;
    case GWLP_ID: old = w->id; w->id = value; return old;
    case GWLP_USERDATA: old = w->userData; w->userData = value; return old;
    default:
        // A full LONG_PTR is written where it fits, otherwise a LONG. In a 64-bit build with 12
        // extra bytes, index 0 stores eight bytes and index 8 stores four.
        if (readExtra(w->extra, index, &old)) {
            writeExtra(w->extra, index, value);
            return old;
        }
        {
            LONG d = 0;
            if (readExtra(w->extra, index, &d)) {
                writeExtra(w->extra, index, static_cast<LONG>(value));
                return d;
            }
        }
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    if (index >= 0) {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        LONG old = 0;
        // Reading the old value also proves that the four bytes exist, so the write that follows
        // cannot fail.
        if (!readExtra(w->extra, index, &old)) {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        writeExtra(w->extra, index, value);
        return old;
    }
    return static_cast<LONG>(SetWindowLongPtrW(hwnd, index, value));
}

// ---- Messages ----

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD thread;
    {
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        thread = w->thread;
    }
    // Within the thread this is a plain nested call: the procedure has finished when SendMessageW
    // returns. A window without a thread is served on the calling thread as well.
    if (thread == 0 || thread == currentThread()) return WindowDeliverSent(hwnd, message, wParam, lParam, false);
    LRESULT result = 0;
    if (!SendToThread(thread, hwnd, message, wParam, lParam, &result)) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return result;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageW(item, message, wParam, lParam) : 0;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return proc(hwnd, message, wParam, lParam);
}

BOOL InSendMessage() { return InCrossThreadSend() ? TRUE : FALSE; }

// ---- Text ----

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Null text is sent as an empty string, so a WM_SETTEXT handler gets a valid pointer.
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR text, int count) {
    if (!text || count <= 0) return 0;
    // Emptied first, so a caller who ignores the result still finds a terminated string when the
    // window does not exist.
    text[0] = 0;
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextW(item, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int count) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        // Cleared here because GetWindowTextW, which would do it, is not reached.
        if (text && count > 0) text[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(item, text, count));
}

// ---- Properties ----

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
    std::u16string key = propKey(name);
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (key.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // An existing entry of that name is replaced. The window stores the handle alone; nothing here
    // frees what the old or new one refers to.
    w->props[key] = data;
    return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
    // Windows are asked the same few names on every message (a subclassed window its chain):
    // the key of the last name asked on this thread is kept.
    thread_local std::u16string lastName, lastKey;
    // Only text names are cached. An atom's number can pass to another name once the atom is
    // deleted, so atoms are resolved anew on each call.
    if (name && !IS_INTRESOURCE(name)) {
        // Contents are compared, not pointers, so a reused buffer with new text is noticed. Empty
        // text equals the initial lastName and leaves lastKey empty, a key that SetPropW does not
        // store, so the search finds nothing.
        if (lastName != name) {
            lastKey = propKey(name);
            lastName = name;
        }
        Lock lock(S().lock);
        Window* w = Find(hwnd);
        if (!w) return nullptr;
        auto found = w->props.find(lastKey);
        return found == w->props.end() ? nullptr : found->second;
    }
    std::u16string key = propKey(name);
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    auto found = w->props.find(key);
    return found == w->props.end() ? nullptr : found->second;
}

HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
    std::u16string key = propKey(name);
    Lock lock(S().lock);
    Window* w = Find(hwnd);
    if (!w) return nullptr;
    auto found = w->props.find(key);
    if (found == w->props.end()) return nullptr;
    // Handed back so that the caller can release what the property referred to.
    HANDLE data = found->second;
    w->props.erase(found);
    return data;
}
