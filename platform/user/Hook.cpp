#include "platform/user/Hook.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/Thread.h"

namespace {

struct HookRecord {
    HHOOK handle;
    int kind;
    HOOKPROC proc;
    DWORD thread;  // 0: every thread
};

struct Hooks {
    std::mutex lock;
    std::vector<HookRecord> list;  // most recent first
    uintptr_t next = 0x20010;
};

Hooks& hooks() {
    static Hooks* h = new Hooks;
    return *h;
}

bool applies(const HookRecord& r, int kind, DWORD thread) {
    return r.kind == kind && (r.thread == 0 || r.thread == thread);
}

// The first hook of the kind for this thread after 'after' (null: from the start).
HookRecord* nextHook(int kind, HHOOK after) {
    DWORD thread = GetCurrentThreadId();
    auto& list = hooks().list;
    auto it = list.begin();
    if (after) {
        it = std::find_if(list.begin(), list.end(), [&](const HookRecord& r) { return r.handle == after; });
        if (it == list.end()) return nullptr;
        ++it;
    }
    for (; it != list.end(); ++it)
        if (applies(*it, kind, thread)) return &*it;
    return nullptr;
}

}  // namespace

HHOOK SetWindowsHookExW(int kind, HOOKPROC proc, HINSTANCE, DWORD threadId) {
    if (kind != WH_MSGFILTER && kind != WH_GETMESSAGE && kind != WH_CALLWNDPROC && kind != WH_CBT) {
        SetLastError(ERROR_INVALID_HOOK_FILTER);
        return nullptr;
    }
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    Hooks& h = hooks();
    std::lock_guard<std::mutex> guard(h.lock);
    HHOOK handle = reinterpret_cast<HHOOK>(h.next);
    h.next += 2;
    h.list.insert(h.list.begin(), {handle, kind, proc, threadId});
    return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    Hooks& h = hooks();
    std::lock_guard<std::mutex> guard(h.lock);
    auto it = std::find_if(h.list.begin(), h.list.end(), [&](const HookRecord& r) { return r.handle == hook; });
    if (it == h.list.end()) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    h.list.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    HOOKPROC proc = nullptr;
    {
        Hooks& h = hooks();
        std::lock_guard<std::mutex> guard(h.lock);
        auto it = std::find_if(h.list.begin(), h.list.end(), [&](const HookRecord& r) { return r.handle == hook; });
        if (it == h.list.end()) return 0;
        if (HookRecord* next = nextHook(it->kind, hook)) proc = next->proc;
    }
    return proc ? proc(code, wParam, lParam) : 0;
}

BOOL CallMsgFilterW(LPMSG msg, int code) {
    if (!msg) return FALSE;
    return talvo::user::RunHooks(WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(msg)) ? TRUE : FALSE;
}

namespace talvo::user {

LRESULT RunHooks(int kind, int code, WPARAM wParam, LPARAM lParam) {
    HOOKPROC proc = nullptr;
    {
        Hooks& h = hooks();
        std::lock_guard<std::mutex> guard(h.lock);
        if (HookRecord* first = nextHook(kind, nullptr)) proc = first->proc;
    }
    return proc ? proc(code, wParam, lParam) : 0;
}

bool HasHooks(int kind) {
    Hooks& h = hooks();
    std::lock_guard<std::mutex> guard(h.lock);
    return nextHook(kind, nullptr) != nullptr;
}

}  // namespace talvo::user
