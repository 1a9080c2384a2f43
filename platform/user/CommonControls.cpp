// Registration of the common control classes, the init calls, WM_NOTIFY sending and window
// subclassing.
#include <vector>

#include "platform/user/CommCtrl.h"
#include "platform/user/ControlCommon.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"

namespace talvo::user {

void RegisterTrackbarClass();
void RegisterUpDownClass();
void RegisterProgressClass();
void RegisterTabClass();
void RegisterToolTipClass();
void RegisterStatusBarClass();

void RegisterCommonControlClasses() {
    RegisterTrackbarClass();
    RegisterUpDownClass();
    RegisterProgressClass();
    RegisterTabClass();
    RegisterToolTipClass();
    RegisterStatusBarClass();
}

}  // namespace talvo::user

// The classes come with the window layer's first class lookup; callers need nothing more.
void InitCommonControls() {}

// Registers nothing: it only tells the caller whether the sets asked for exist here. A null
// pointer or a dwSize other than the exact structure size fails with ERROR_INVALID_PARAMETER.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
    if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Date, hot-key, animation, rebar, address and link controls are not in this layer.
    const DWORD missing = ICC_HOTKEY_CLASS | ICC_ANIMATE_CLASS | ICC_DATE_CLASSES | ICC_USEREX_CLASSES |
                          ICC_COOL_CLASSES | ICC_INTERNET_CLASSES | ICC_PAGESCROLLER_CLASS |
                          ICC_NATIVEFNTCTL_CLASS | ICC_LINK_CLASS;
    // ICC_WIN95_CLASSES names hot-key and animation too; callers ask for it as "the usual set".
    DWORD asked = icc->dwICC;
    // The bits are dropped only when the whole set is present. ICC_WIN95_CLASSES (0xFF) alone
    // leaves 0 and succeeds, while ICC_HOTKEY_CLASS (0x40) alone stays and is refused below.
    if ((asked & ICC_WIN95_CLASSES) == ICC_WIN95_CLASSES) asked &= ~static_cast<DWORD>(ICC_WIN95_CLASSES);
    if (asked & missing) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// Fills the header even when there is no target, then returns the target's reply, or 0 without
// one. The send is synchronous, so the header may live on the caller's stack and be the first
// member of a larger notification structure.
LRESULT SendNotify(HWND target, HWND control, UINT code, NMHDR* header) {
    header->hwndFrom = control;
    header->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    header->code = code;
    if (!target) return 0;
    return SendMessageW(target, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

// ---- Subclassing ----
namespace {

struct SubclassEntry {
    SUBCLASSPROC proc;
    UINT_PTR id;
    DWORD_PTR ref;
};

// One per subclassed window, held through a window property and freed by releaseIfDone. Entries
// run newest first, from the back of the vector down to index 0, then the original procedure.
struct SubclassChain {
    WNDPROC original = nullptr;
    std::vector<SubclassEntry> entries;  // oldest first
    int next = -1;                       // the entry DefSubclassProc calls next, -1 for the original
    int depth = 0;                       // calls running through the chain
    bool dead = false;                   // the window got WM_NCDESTROY
};

constexpr const char16_t* kChainProp = u"Talvo.SubclassChain";

SubclassChain* chainOf(HWND hwnd) { return reinterpret_cast<SubclassChain*>(GetPropW(hwnd, kChainProp)); }

void compact(SubclassChain* c) {
    std::erase_if(c->entries, [](const SubclassEntry& e) { return e.proc == nullptr; });
}

// Runs one link and leaves in next the link below it. With three entries, index 2 runs with next
// 1, its DefSubclassProc runs index 1 with next 0, and so on until -1 reaches the original.
LRESULT callAt(SubclassChain* c, int index, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Removed entries are skipped; their slots stay until no call runs.
    while (index >= 0 && !c->entries[static_cast<size_t>(index)].proc) --index;
    int saved = c->next;
    LRESULT r;
    if (index < 0) {
        c->next = -1;
        r = c->original ? CallWindowProcW(c->original, hwnd, message, wParam, lParam)
                        : DefWindowProcW(hwnd, message, wParam, lParam);
    } else {
        // Copied, since the procedure may add a subclass and so reallocate the vector while it
        // runs.
        SubclassEntry e = c->entries[static_cast<size_t>(index)];
        c->next = index - 1;
        r = e.proc(hwnd, message, wParam, lParam, e.id, e.ref);
    }
    // Restored so that a procedure calling DefSubclassProc again, or after a nested message went
    // through the chain, still continues at its own successor.
    c->next = saved;
    return r;
}

LRESULT CALLBACK chainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

void releaseIfDone(HWND hwnd, SubclassChain* c) {
    // A running call holds indices into entries and the chain pointer itself, so both compacting
    // and deleting wait for the outermost call to return.
    if (c->depth) return;
    compact(c);
    bool ours = !c->dead && reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) == chainProc;
    // An empty chain stays in place when someone subclassed over it: their proc still calls ours.
    if (!c->dead && !(c->entries.empty() && ours)) return;
    if (ours) SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(c->original));
    RemovePropW(hwnd, kChainProp);
    delete c;
}

LRESULT CALLBACK chainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    SubclassChain* c = chainOf(hwnd);
    if (!c) return DefWindowProcW(hwnd, message, wParam, lParam);
    ++c->depth;
    LRESULT r = callAt(c, static_cast<int>(c->entries.size()) - 1, hwnd, message, wParam, lParam);
    --c->depth;
    // Set only after the chain has run, so every subclass still sees WM_NCDESTROY. The chain is
    // then freed even if entries remain.
    if (message == WM_NCDESTROY) c->dead = true;
    // Checked after each message, so a chain emptied during a call, or one kept under a later
    // subclass, goes once nothing holds it.
    releaseIfDone(hwnd, c);
    return r;
}

SubclassEntry* find(SubclassChain* c, SUBCLASSPROC proc, UINT_PTR id) {
    for (auto& e : c->entries)
        if (e.proc == proc && e.id == id) return &e;
    return nullptr;
}

bool ownWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // The chain has no lock; adding and removing are therefore limited to the window's own thread.
    if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) {
        SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
        return false;
    }
    return true;
}

}  // namespace

// The pair of proc and id identifies a subclass: repeating it only replaces refData and keeps its
// place. One added while a message runs first takes part in the next message.
BOOL SetWindowSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR refData) {
    if (!proc || !ownWindow(window)) return FALSE;
    SubclassChain* c = chainOf(window);
    if (!c) {
        c = new SubclassChain();
        c->original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
        // Attached before chainProc is installed, because chainProc without the property goes to
        // DefWindowProcW and bypasses the original.
        SetPropW(window, kChainProp, reinterpret_cast<HANDLE>(c));
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(chainProc));
    }
    if (SubclassEntry* e = find(c, proc, id)) {
        e->ref = refData;
        return TRUE;
    }
    c->entries.push_back({proc, id, refData});
    return TRUE;
}

BOOL GetWindowSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id, DWORD_PTR* refData) {
    SubclassChain* c = IsWindow(window) ? chainOf(window) : nullptr;
    SubclassEntry* e = c ? find(c, proc, id) : nullptr;
    if (refData) *refData = e ? e->ref : 0;
    return e != nullptr;
}

BOOL RemoveWindowSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id) {
    if (!ownWindow(window)) return FALSE;
    SubclassChain* c = chainOf(window);
    SubclassEntry* e = c ? find(c, proc, id) : nullptr;
    if (!e) return FALSE;
    // Only marks the slot, so a procedure may remove itself while running without shifting the
    // indices of the calls below it.
    e->proc = nullptr;
    releaseIfDone(window, c);
    return TRUE;
}

// Meant to be called from within a subclass procedure; with no call running, next has no meaning
// and the message gets default handling.
LRESULT DefSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SubclassChain* c = chainOf(window);
    if (!c || c->depth == 0) return DefWindowProcW(window, message, wParam, lParam);
    return callAt(c, c->next, window, message, wParam, lParam);
}
