/*
 * Gives threads their own message queues and runs the retrieval loop that GetMessageW and
 * PeekMessageW share. Posting functions find the target queue through a registry keyed by thread
 * id, append under that queue's lock and wake its owner. The retrieval loop answers messages sent
 * by other threads first, then looks for posted messages, input, a pending quit, painting and
 * timers in that order, and sleeps if asked to wait. A cross-thread send parks a shared record in
 * the target's queue, and the sender keeps answering its own incoming sends until that record is
 * marked done. A separate locked table maps registered names to numbers and serves window messages
 * and clipboard formats alike.
 */
#include "platform/user/Message.h"
#include "platform/user/WindowInternal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/user/Clipboard.h"
#include "platform/user/ClipboardInternal.h"
#include "platform/user/Hook.h"
#include "platform/user/QueueInternal.h"
#include "platform/win/Errors.h"
#include "platform/win/Text.h"
#include "platform/win/Thread.h"
#include "platform/win/Time.h"

namespace {

struct Queue;

// A message another thread sent, waiting for its answer.
struct Sent {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    // Set once the wait is over, whether or not a window procedure ran; answered tells the two
    // cases apart. The result and both flags are guarded by the sender's queue lock, not the
    // target's.
    bool done = false;
    bool answered = false;
    // Shared ownership keeps the sender's queue alive until the answer has been delivered and
    // notified, even if the sending thread has ended by then.
    std::shared_ptr<Queue> sender;
};

// One thread's queue. Only the owner takes messages out, but other threads add to it, so the
// fields are used under lock. A change that should wake the owner needs signal() under the lock
// and then a notify on arrived.
struct Queue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<MSG> posted;
    std::deque<MSG> input;
    std::deque<std::shared_ptr<Sent>> sent;
    // A flag rather than a queued message, so a quit stays behind matching posted messages and
    // input, and a second request before it is taken only replaces the exit code.
    bool quit = false;
    int quitCode = 0;
    bool newInput = false;  // something arrived since the thread last looked
    // Set when the owning thread ends. A poster may have fetched the shared pointer just before
    // the queue left the registry, so adding code checks this under the lock.
    bool dead = false;
    uint64_t wakes = 0;     // counts every arrival, so a waiter never misses one
    DWORD lastTime = 0;
    POINT lastPos = {0, 0};

    // With lock held.
    void signal() {
        newInput = true;
        ++wakes;
    }
};

// Finds a thread's queue by its id. Its lock is always released before a queue's lock is taken, so
// the two can't deadlock; keep it that way.
struct Registry {
    std::mutex lock;
    std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
};

// Never destroyed: threads may still end while the process shuts down.
Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

// Ends a send from the receiving side. The flags change under the sender's lock because its wait
// tests done under that same lock; otherwise the wakeup could fall between the test and the sleep.
// The caller must hold its own reference to the record, since the sender may drop its one as soon
// as done is set.
void complete(Sent& s, LRESULT result, bool answered) {
    Queue& sender = *s.sender;
    {
        std::lock_guard<std::mutex> guard(sender.lock);
        s.result = result;
        s.answered = answered;
        s.done = true;
        sender.signal();
    }
    sender.arrived.notify_all();
}

// The calling thread's queue lives as long as the thread.
struct QueueHolder {
    std::shared_ptr<Queue> queue;
    DWORD threadId = 0;
    ~QueueHolder() {
        if (!queue) return;
        {
            // The queue leaves the registry first so no new lookup finds it, then is marked dead
            // for threads that already hold it. Swapping the list out under the same lock means a
            // send is either refused or completed below, never stranded.
            Registry& r = registry();
            std::lock_guard<std::mutex> guard(r.lock);
            r.queues.erase(threadId);
        }
        std::deque<std::shared_ptr<Sent>> unanswered;
        {
            std::lock_guard<std::mutex> guard(queue->lock);
            queue->dead = true;
            unanswered.swap(queue->sent);
        }
        // Senders waiting on this thread get no answer instead of waiting for ever.
        for (auto& s : unanswered) complete(*s, 0, false);
        talvo::user::ThreadEnded(threadId);
    }
};
thread_local QueueHolder t_queue;
// A depth, not a flag: a window procedure handling a sent message may send or pump in turn and
// handle another one inside.
thread_local int t_inSend = 0;

// Creates and registers the queue on a thread's first use. Until then other threads can't post or
// send to this thread, because queueOf finds nothing.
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

enum class Posted { Yes, NoQueue, Full };

// Posted messages count against the thread's quota; input and the characters TranslateMessage
// puts at the head do not, so translating a key never fails.
Posted post(Queue& q, MSG m, bool toInput, bool atFront) {
    {
        std::lock_guard<std::mutex> guard(q.lock);
        // A dead queue has no owner left to read it, so the caller hears the same as for a thread
        // without a queue.
        if (q.dead) return Posted::NoQueue;
        std::deque<MSG>& list = toInput ? q.input : q.posted;
        // The check comes before the append: with 9,999 posted messages one more fits, with 10,000
        // it is refused and nothing changes.
        if (!toInput && !atFront && list.size() >= USER_POSTED_MESSAGE_LIMIT) return Posted::Full;
        // Mouse moves to one window are merged, as the hardware queue keeps only the latest.
        if (toInput && m.message == WM_MOUSEMOVE && !list.empty() && list.back().message == WM_MOUSEMOVE &&
            list.back().hwnd == m.hwnd)
            list.back() = m;
        else if (atFront)
            list.push_front(m);
        else
            list.push_back(m);
        q.signal();
    }
    q.arrived.notify_all();
    return Posted::Yes;
}

// The result of PostMessage/PostThreadMessage, with the error for a missing queue.
BOOL postResult(Posted p, DWORD noQueueError) {
    if (p == Posted::Yes) return TRUE;
    SetLastError(p == Posted::Full ? static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA) : noQueueError);
    return FALSE;
}

MSG makeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m = {};
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    m.pt = talvo::user::CursorPosition();
    return m;
}

const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

bool windowFilterValid(HWND filter) {
    if (!filter || filter == kThreadMessagesOnly) return true;
    return talvo::user::WindowThread(filter) != 0;
}

// Both bounds zero means no range. If only one is zero the range is taken literally, so a minimum
// of 5 with a maximum of 0 matches nothing.
bool inRange(UINT message, UINT filterMin, UINT filterMax) {
    return !(filterMin || filterMax) || (message >= filterMin && message <= filterMax);
}

bool matches(const MSG& m, HWND filter, UINT filterMin, UINT filterMax) {
    if (!inRange(m.message, filterMin, filterMax)) return false;
    if (!filter) return true;
    if (filter == kThreadMessagesOnly) return m.hwnd == nullptr;
    return talvo::user::WindowMatchesFilter(m.hwnd, filter);
}

// Records what GetMessageTime and GetMessagePos report. It also runs for a message that was only
// peeked at and left in place.
void taken(Queue& q, const MSG& m) {
    q.lastTime = m.time;
    q.lastPos = m.pt;
}

// With q.lock held: posted messages, then input, then a pending quit.
bool takeQueued(Queue& q, LPMSG msg, HWND filter, UINT filterMin, UINT filterMax, bool remove, bool* fromInput) {
    // Cleared even when nothing matches the filter: the thread has now looked, so WaitMessage
    // sleeps until something further arrives.
    q.newInput = false;
    for (std::deque<MSG>* list : {&q.posted, &q.input}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (!matches(*it, filter, filterMin, filterMax)) continue;
            *msg = *it;
            if (remove) list->erase(it);
            *fromInput = list == &q.input;
            taken(q, *msg);
            return true;
        }
    }
    *fromInput = false;
    // The filter isn't consulted here, so a quit gets through any window or range filter. Peeking
    // without removal leaves it pending.
    if (q.quit) {
        *msg = makeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<intptr_t>(q.quitCode)), 0);
        if (remove) q.quit = false;
        taken(q, *msg);
        return true;
    }
    return false;
}

const ULONGLONG kNoTimer = ~0ull;
// With the virtual clock a waiter cannot know when the clock moves: it looks again this often.
const int kVirtualTimerPollMs = 5;

// Everything GetMessage/PeekMessage do: sent messages are handled, then a message is taken.
bool retrieve(LPMSG msg, HWND filter, UINT filterMin, UINT filterMax, bool remove, bool wait) {
    Queue& q = currentQueue();
    for (;;) {
        talvo::user::HandleSentMessages();
        uint64_t wakes;
        {
            std::lock_guard<std::mutex> guard(q.lock);
            // A send can slip in between the call above and taking the lock; going round again
            // answers it before a posted message is handed out.
            if (!q.sent.empty()) continue;
            bool fromInput = false;
            if (takeQueued(q, msg, filter, filterMin, filterMax, remove, &fromInput)) {
                // These calls run with q.lock held, and the mutex isn't recursive, so they must
                // not post to this thread or read its message time. The filter was already matched
                // against the original window.
                if (fromInput) talvo::user::RetargetToCapture(msg);
                // A loop that asked for one window's messages gets that window's keys as they came.
                if (fromInput && !filter) talvo::user::RetargetToFocus(msg);
                if (fromInput && remove) talvo::user::InputMessageTaken(*msg);
                return true;
            }
            // Remembered in the same locked section that found the queue empty. If the count is 7
            // here and a post during the paint or timer check makes it 8, the wait below ends at
            // once instead of missing it.
            wakes = q.wakes;
        }
        const bool windowsToo = filter != kThreadMessagesOnly;
        // Painting and timers are asked for without the queue lock, and only after the queue gave
        // nothing, so a steady flow of matching messages holds them back.
        if (windowsToo && inRange(WM_PAINT, filterMin, filterMax) && talvo::user::WindowNextPaint(filter, msg)) {
            std::lock_guard<std::mutex> guard(q.lock);
            taken(q, *msg);
            return true;
        }
        ULONGLONG nextDue = kNoTimer;
        if (talvo::user::WindowNextTimer(filter, filterMin, filterMax, remove, msg, &nextDue)) {
            if (remove && !filter) talvo::user::ThreadTimerTaken(*msg);
            std::lock_guard<std::mutex> guard(q.lock);
            taken(q, *msg);
            return true;
        }
        if (!wait) return false;
        talvo::user::ThreadGoingIdle();
        std::unique_lock<std::mutex> guard(q.lock);
        auto woken = [&] { return q.wakes != wakes || !q.sent.empty(); };
        // No timer is pending, so only an arrival can end the wait. Otherwise the wait also ends
        // by time, and the next pass asks for timers again.
        if (nextDue == kNoTimer) {
            q.arrived.wait(guard, woken);
        } else if (TalvoClockIsVirtual()) {
            q.arrived.wait_for(guard, std::chrono::milliseconds(kVirtualTimerPollMs), woken);
        } else {
            // The tick count is whole milliseconds of CLOCK_MONOTONIC, which is the steady clock.
            q.arrived.wait_until(guard, std::chrono::steady_clock::time_point(std::chrono::milliseconds(nextDue)),
                                 woken);
        }
    }
}

}  // namespace

namespace talvo::user {

// Returns false if the target has no queue, ends first, or no longer owns the window when it gets
// to the message. The result then holds 0 or is untouched, so callers must check the return value.
bool SendToThread(DWORD thread, HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    std::shared_ptr<Queue> target = queueOf(thread);
    if (!target) return false;
    // Also makes sure t_queue.queue exists, which the record needs as its return address.
    Queue& me = currentQueue();
    auto s = std::make_shared<Sent>();
    s->hwnd = window;
    s->message = message;
    s->wParam = wParam;
    s->lParam = lParam;
    s->sender = t_queue.queue;
    {
        std::lock_guard<std::mutex> guard(target->lock);
        if (target->dead) return false;
        target->sent.push_back(s);
        target->signal();
    }
    target->arrived.notify_all();
    for (;;) {
        // Answering incoming sends while waiting keeps two threads that send to each other from
        // blocking for ever.
        HandleSentMessages();
        std::unique_lock<std::mutex> guard(me.lock);
        if (s->done) break;
        if (!me.sent.empty()) continue;
        // Posted messages also notify this condition, but they don't satisfy the test; they stay
        // queued until the thread retrieves messages.
        me.arrived.wait(guard, [&] { return s->done || !me.sent.empty(); });
        if (s->done) break;
    }
    if (result) *result = s->result;
    return s->answered;
}

bool PostInput(DWORD thread, const MSG& msg) {
    std::shared_ptr<Queue> q = queueOf(thread);
    return q && post(*q, msg, true, false) == Posted::Yes;
}

bool PostFront(DWORD thread, const MSG& msg) {
    std::shared_ptr<Queue> q = queueOf(thread);
    return q && post(*q, msg, false, true) == Posted::Yes;
}

// Wakes the thread without adding a message. Its retrieval loop sees the changed count and asks
// again for painting and timers.
void WakeThread(DWORD thread) {
    std::shared_ptr<Queue> q = queueOf(thread);
    if (!q) return;
    {
        std::lock_guard<std::mutex> guard(q->lock);
        q->signal();
    }
    q->arrived.notify_all();
}

void WakeAllThreads() {
    // The shared pointers are copied out so the registry lock is free before any queue is locked,
    // and a queue whose thread ends meanwhile stays valid.
    std::vector<std::shared_ptr<Queue>> all;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        for (auto& entry : r.queues) all.push_back(entry.second);
    }
    for (auto& q : all) {
        {
            std::lock_guard<std::mutex> guard(q->lock);
            q->signal();
        }
        q->arrived.notify_all();
    }
}

void EnsureQueue() { currentQueue(); }

// Answers sends in arrival order until none are left. The lock is dropped before delivery because
// the window procedure may itself post, send or pump on this queue.
void HandleSentMessages() {
    Queue& q = currentQueue();
    for (;;) {
        std::shared_ptr<Sent> s;
        {
            std::lock_guard<std::mutex> guard(q.lock);
            if (q.sent.empty()) return;
            s = q.sent.front();
            q.sent.pop_front();
        }
        LRESULT result = 0;
        bool answered = false;
        // The window may have been destroyed while the message waited. The sender is then released
        // with answered false rather than given a made-up result.
        if (WindowThread(s->hwnd) == t_queue.threadId) {
            ++t_inSend;
            result = WindowDeliverSent(s->hwnd, s->message, s->wParam, s->lParam, true);
            --t_inSend;
            answered = true;
        }
        complete(*s, result, answered);
    }
}

bool InCrossThreadSend() { return t_inSend > 0; }

}  // namespace talvo::user

namespace {

// Registered names: upper-cased for the lookup (names compare without regard to case), and the
// first spelling of each for GetClipboardFormatNameW.
struct RegisteredNames {
    std::mutex lock;
    // Entries are never removed, which is what lets the map's size serve as the next free offset.
    std::map<std::u16string, UINT> numbers;
    std::map<UINT, std::u16string> spellings;
};

RegisteredNames& Registered() {
    static RegisteredNames* names = new RegisteredNames;  // lives to the end of the process
    return *names;
}

std::u16string UpperKey(LPCWSTR name) {
    std::u16string key;
    for (LPCWSTR p = name; *p; ++p) key += static_cast<char16_t>(towupper(*p));
    return key;
}

}  // namespace

// Numbers are handed out in order: if "Foo" is first it gets 0xC000, "FOO" then finds the same
// number, and the next new name gets 0xC001. After 16,384 names the next would be 0x10000, and
// registration fails.
UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    RegisteredNames& r = Registered();
    std::u16string key = UpperKey(name);
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.numbers.find(key);
    if (found != r.numbers.end()) return found->second;
    UINT next = 0xC000 + static_cast<UINT>(r.numbers.size());
    if (next > 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    r.numbers.emplace(std::move(key), next);
    r.spellings.emplace(next, std::u16string(name));
    return next;
}

// Looks a name up without registering it and leaves the last error alone; 0 means unknown, as
// registered numbers start at 0xC000.
UINT talvo::user::FindRegisteredName(LPCWSTR name) {
    if (!name || !*name) return 0;
    RegisteredNames& r = Registered();
    const std::u16string key = UpperKey(name);
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.numbers.find(key);
    return found == r.numbers.end() ? 0 : found->second;
}

int GetClipboardFormatNameW(UINT format, LPWSTR name, int max) {
    if (!name || max <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    RegisteredNames& r = Registered();
    std::lock_guard<std::mutex> guard(r.lock);
    auto found = r.spellings.find(format);
    if (found == r.spellings.end()) {
        name[0] = 0;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // One place is kept for the terminator, so a longer name is cut: with max 4, "Hello" becomes
    // "Hel" and 3 is returned.
    const int n = std::min<int>(static_cast<int>(found->second.size()), max - 1);
    std::copy(found->second.begin(), found->second.begin() + n, name);
    name[n] = 0;
    return n;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<Queue> q = queueOf(threadId);
    Posted p = q ? post(*q, makeMessage(nullptr, message, wParam, lParam), false, false) : Posted::NoQueue;
    return postResult(p, ERROR_INVALID_THREAD_ID);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window)
        return postResult(post(currentQueue(), makeMessage(nullptr, message, wParam, lParam), false, false),
                          ERROR_INVALID_THREAD_ID);
    // A destroyed or unknown window has owner 0, and an owner without a queue is treated alike:
    // both fail with ERROR_INVALID_WINDOW_HANDLE.
    DWORD owner = talvo::user::WindowThread(window);
    std::shared_ptr<Queue> q = owner ? queueOf(owner) : nullptr;
    Posted p = q ? post(*q, makeMessage(window, message, wParam, lParam), false, false) : Posted::NoQueue;
    return postResult(p, ERROR_INVALID_WINDOW_HANDLE);
}

void PostQuitMessage(int exitCode) {
    Queue& q = currentQueue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        q.quit = true;
        q.quitCode = exitCode;
        q.signal();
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
    retrieve(msg, window, filterMin, filterMax, true, true);
    // The hooks get a pointer to the caller's message and run before it is tested below, so a hook
    // that changes the message also changes the return value.
    talvo::user::RunHooks(WH_GETMESSAGE, HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(msg));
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
    // Only this bit of the flags is read; other bits, PM_NOYIELD included, have no effect.
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    if (!retrieve(msg, window, filterMin, filterMax, remove, false)) return FALSE;
    talvo::user::RunHooks(WH_GETMESSAGE, HC_ACTION, remove ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(msg));
    return TRUE;
}

// Doesn't clear newInput itself, so calling it twice without looking at the queue returns at once
// both times. A message already peeked at and left in place doesn't end the wait.
BOOL WaitMessage() {
    Queue& q = currentQueue();
    for (;;) {
        talvo::user::HandleSentMessages();
        std::unique_lock<std::mutex> guard(q.lock);
        if (q.newInput) return TRUE;
        q.arrived.wait(guard, [&] { return q.newInput || !q.sent.empty(); });
        if (q.newInput) return TRUE;
    }
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
    return talvo::user::WindowTranslate(msg);
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Thread timers come without a window and name their procedure.
    if (!msg->hwnd && !(msg->message == WM_TIMER && msg->lParam)) return 0;
    // Button presses are noted before the window is checked, so a press counts even if its window
    // has gone since the message was taken.
    switch (msg->message) {
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN: case WM_NCRBUTTONDOWN: case WM_NCMBUTTONDOWN:
        talvo::user::NoteMouseButtonPress();
        break;
    default: break;
    }
    if (msg->hwnd && !talvo::user::WindowThread(msg->hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return talvo::user::WindowDispatch(msg);
}

DWORD GetMessageTime() {
    Queue& q = currentQueue();
    std::lock_guard<std::mutex> guard(q.lock);
    return q.lastTime;
}

DWORD GetMessagePos() {
    Queue& q = currentQueue();
    std::lock_guard<std::mutex> guard(q.lock);
    // Coordinates are cut to 16 bits, x in the low word. On a screen left of the origin, x = -5
    // and y = 10 give 0x000AFFFB, so callers must read the words as signed.
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(q.lastPos.x), static_cast<WORD>(q.lastPos.y)));
}
