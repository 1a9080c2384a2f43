#include "platform/user/Message.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/win/Errors.h"
#include "platform/win/Text.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

namespace {

struct Queue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<MSG> posted;
    bool quit = false;
    int quitCode = 0;
    bool newInput = false;  // something arrived since the thread last looked
    DWORD lastTime = 0;
};

struct Registry {
    std::mutex lock;
    std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
};

// Never destroyed: threads may still end while the process shuts down.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// The calling thread's queue lives as long as the thread.
struct QueueHolder {
    std::shared_ptr<Queue> queue;
    DWORD threadId = 0;
    ~QueueHolder() {
        if (!queue) return;
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        r.queues.erase(threadId);
    }
};
thread_local QueueHolder t_queue;

Queue& currentQueue() {
    if (!t_queue.queue) {
        t_queue.queue = std::make_shared<Queue>();
        t_queue.threadId = GetCurrentThreadId();
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        r.queues[t_queue.threadId] = t_queue.queue;
    }
    return *t_queue.queue;
}

std::shared_ptr<Queue> queueOf(DWORD threadId) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.queues.find(threadId);
    return found == r.queues.end() ? nullptr : found->second;
}

std::atomic<const UserWindowHooks*> g_hooks{nullptr};

void post(Queue& q, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m = {};
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        q.posted.push_back(m);
        q.newInput = true;
    }
    q.arrived.notify_all();
}

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

bool windowFilterValid(HWND filter) {
    if (!filter || filter == kThreadMessagesOnly) return true;
    const UserWindowHooks* hooks = g_hooks.load();
    return hooks && hooks->windowThread && hooks->windowThread(filter) != 0;
}

bool matches(const MSG& m, HWND filter, UINT filterMin, UINT filterMax) {
    if ((filterMin || filterMax) && (m.message < filterMin || m.message > filterMax)) return false;
    if (!filter) return true;
    if (filter == kThreadMessagesOnly) return m.hwnd == nullptr;
    const UserWindowHooks* hooks = g_hooks.load();
    if (hooks && hooks->matchesFilter) return hooks->matchesFilter(m.hwnd, filter);
    return m.hwnd == filter;
}

// With q.lock held: the first message that passes the filter, then a pending quit.
bool take(Queue& q, LPMSG msg, HWND filter, UINT filterMin, UINT filterMax, bool remove) {
    q.newInput = false;
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!matches(*it, filter, filterMin, filterMax)) continue;
        *msg = *it;
        if (remove) q.posted.erase(it);
        q.lastTime = msg->time;
        return true;
    }
    if (q.quit) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(static_cast<intptr_t>(q.quitCode));
        msg->time = GetTickCount();
        if (remove) q.quit = false;
        q.lastTime = msg->time;
        return true;
    }
    return false;
}

}  // namespace

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    static std::mutex* lock = new std::mutex;
    static std::map<std::u16string, UINT>* numbers = new std::map<std::u16string, UINT>;
    std::u16string key;
    for (LPCWSTR p = name; *p; ++p) {
        key += towupper(*p);  // names compare without regard to case
    }
    std::lock_guard<std::mutex> guard(*lock);
    auto found = numbers->find(key);
    if (found != numbers->end()) return found->second;
    UINT next = 0xC000 + static_cast<UINT>(numbers->size());
    if (next > 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    numbers->emplace(std::move(key), next);
    return next;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<Queue> q = queueOf(threadId);
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    post(*q, nullptr, message, wParam, lParam);
    return TRUE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window) {
        post(currentQueue(), nullptr, message, wParam, lParam);
        return TRUE;
    }
    const UserWindowHooks* hooks = g_hooks.load();
    DWORD owner = hooks && hooks->windowThread ? hooks->windowThread(window) : 0;
    std::shared_ptr<Queue> q = owner ? queueOf(owner) : nullptr;
    if (!q) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    post(*q, window, message, wParam, lParam);
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    Queue& q = currentQueue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        q.quit = true;
        q.quitCode = exitCode;
        q.newInput = true;
    }
    q.arrived.notify_all();
}

BOOL GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!windowFilterValid(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    Queue& q = currentQueue();
    std::unique_lock<std::mutex> guard(q.lock);
    while (!take(q, msg, window, filterMin, filterMax, true)) q.arrived.wait(guard);
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!windowFilterValid(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    Queue& q = currentQueue();
    std::lock_guard<std::mutex> guard(q.lock);
    return take(q, msg, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WaitMessage() {
    Queue& q = currentQueue();
    std::unique_lock<std::mutex> guard(q.lock);
    q.arrived.wait(guard, [&] { return q.newInput; });
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    const UserWindowHooks* hooks = g_hooks.load();
    return hooks && hooks->translate ? hooks->translate(msg) : FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!msg->hwnd) return 0;
    const UserWindowHooks* hooks = g_hooks.load();
    if (!hooks || !hooks->dispatch || !hooks->windowThread || !hooks->windowThread(msg->hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return hooks->dispatch(msg);
}

DWORD GetMessageTime() {
    Queue& q = currentQueue();
    std::lock_guard<std::mutex> guard(q.lock);
    return q.lastTime;
}

void UserSetWindowHooks(const UserWindowHooks* hooks) { g_hooks.store(hooks); }
