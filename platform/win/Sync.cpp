#include "platform/win/Sync.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/win/Errors.h"
#include "platform/win/KernelObject.h"

namespace talvo::win {

// ---- Handle table --------------------------------------------------------------------------

namespace {

constexpr uintptr_t kCurrentProcess = static_cast<uintptr_t>(-1);
constexpr uintptr_t kCurrentThread = static_cast<uintptr_t>(-2);

struct HandleTable {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    uintptr_t next = 0x1000;  // never reused, so a stale handle cannot reach a newer object
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable;  // outlives static destructors of callers
    return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value == kCurrentThread) return CurrentThreadObject();
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(value);
    return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> released;  // destroyed after the table lock is let go
    HandleTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == t.objects.end()) return false;
    released = std::move(it->second);
    t.objects.erase(it);
    return true;
}

std::mutex& WaitLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// The objects of one wait, in storage the wait provides (on its stack for a few handles), so that
// a real-time thread's wait on its event allocates nothing.
struct WaitableList {
    Waitable** items = nullptr;
    DWORD n = 0;
    Waitable** begin() const { return items; }
    Waitable** end() const { return items + n; }
    size_t size() const { return n; }
    Waitable* operator[](size_t i) const { return items[i]; }
};

struct Waiter {
    std::condition_variable cv;
    int granted = -1;  // set by PulseEvent: the index released on the waiter's behalf
    DWORD threadId = 0;
    bool waitAll = false;
    WaitableList objects;
};

void Waitable::NotifyWaiters() {
    for (Waiter* w : m_waiters) w->cv.notify_one();
}

// ---- Objects -------------------------------------------------------------------------------

namespace {

class EventObject : public Waitable {
public:
    EventObject(bool manual, bool state) : m_manual(manual), m_signaled(state) {}
    bool IsReadyFor(DWORD) const override { return m_signaled; }
    bool Acquire(DWORD) override {
        if (!m_manual) m_signaled = false;
        return false;
    }
    bool m_manual;
    bool m_signaled;
};

class MutexObject;
std::vector<MutexObject*>& LiveMutexes() {
    static std::vector<MutexObject*>* list = new std::vector<MutexObject*>;
    return *list;
}

class MutexObject : public Waitable {
public:
    MutexObject() {
        std::lock_guard<std::mutex> guard(WaitLock());
        LiveMutexes().push_back(this);
    }
    ~MutexObject() override {
        std::lock_guard<std::mutex> guard(WaitLock());
        auto& list = LiveMutexes();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    bool IsReadyFor(DWORD threadId) const override { return m_owner == 0 || m_owner == threadId; }
    bool Acquire(DWORD threadId) override {
        m_owner = threadId;
        ++m_count;
        bool abandoned = m_abandoned;
        m_abandoned = false;
        return abandoned;
    }
    DWORD m_owner = 0;
    DWORD m_count = 0;
    bool m_abandoned = false;
};

class SemaphoreObject : public Waitable {
public:
    SemaphoreObject(LONG count, LONG maximum) : m_count(count), m_maximum(maximum) {}
    bool IsReadyFor(DWORD) const override { return m_count > 0; }
    bool Acquire(DWORD) override {
        --m_count;
        return false;
    }
    LONG m_count;
    LONG m_maximum;
};

}  // namespace

void AbandonMutexesOwnedBy(DWORD threadId) {
    std::lock_guard<std::mutex> guard(WaitLock());
    for (MutexObject* m : LiveMutexes()) {
        if (m->m_owner != threadId) continue;
        m->m_owner = 0;
        m->m_count = 0;
        m->m_abandoned = true;
        m->NotifyWaiters();
    }
}

}  // namespace talvo::win

using namespace talvo::win;

// ---- Critical sections ---------------------------------------------------------------------

namespace {

struct SectionImpl {
    pthread_mutex_t mutex;
    DWORD spinCount;
};
static_assert(sizeof(SectionImpl) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(SectionImpl) <= alignof(CRITICAL_SECTION));

SectionImpl* Impl(LPCRITICAL_SECTION s) { return reinterpret_cast<SectionImpl*>(s->opaque); }

constexpr DWORD kMaxSpin = 0x00FFFFFF;

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    InitializeCriticalSectionAndSpinCount(section, 0);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
    if (!section) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memset(section->opaque, 0, sizeof(section->opaque));
    SectionImpl* impl = new (section->opaque) SectionImpl;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&impl->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    impl->spinCount = std::min(spinCount, kMaxSpin);
    if (rc != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
    SectionImpl* impl = Impl(section);
    DWORD previous = impl->spinCount;
    impl->spinCount = std::min(spinCount, kMaxSpin);
    return previous;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    SectionImpl* impl = Impl(section);
    for (DWORD i = 0; i < impl->spinCount; ++i) {
        if (pthread_mutex_trylock(&impl->mutex) == 0) return;
        YieldProcessor();
    }
    pthread_mutex_lock(&impl->mutex);
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_unlock(&Impl(section)->mutex); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    return pthread_mutex_trylock(&Impl(section)->mutex) == 0 ? TRUE : FALSE;
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    if (!section) return;
    pthread_mutex_destroy(&Impl(section)->mutex);
    std::memset(section->opaque, 0, sizeof(section->opaque));
}

// ---- Handles -------------------------------------------------------------------------------

BOOL CloseHandle(HANDLE object) {
    uintptr_t value = reinterpret_cast<uintptr_t>(object);
    if (value == kCurrentProcess || value == kCurrentThread) return TRUE;
    if (!object || !RemoveHandle(object)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD, BOOL, DWORD options) {
    if (reinterpret_cast<uintptr_t>(sourceProcess) != kCurrentProcess ||
        reinterpret_cast<uintptr_t>(targetProcess) != kCurrentProcess) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (reinterpret_cast<uintptr_t>(source) == kCurrentProcess) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::shared_ptr<KernelObject> object = LookupHandle(source);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (target) *target = InsertHandle(object);
    if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
    return TRUE;
}

// ---- Events, mutexes, semaphores -----------------------------------------------------------

namespace {

// Named objects of this process. A name names one object while any handle to it is open.
std::mutex& NamesLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

std::map<std::u16string, std::weak_ptr<KernelObject>>& Names() {
    static auto* names = new std::map<std::u16string, std::weak_ptr<KernelObject>>;
    return *names;
}

// The existing object of that name as a new handle (ERROR_ALREADY_EXISTS, or null with
// ERROR_INVALID_HANDLE when it is of another kind), else a new object made by `make`.
template <class T, class Make>
HANDLE CreateNamed(LPCWSTR name, Make make) {
    if (!name || !*name) {
        std::shared_ptr<KernelObject> object = make();
        if (!object) return nullptr;
        SetLastError(ERROR_SUCCESS);
        return InsertHandle(std::move(object));
    }
    std::lock_guard<std::mutex> guard(NamesLock());
    auto& names = Names();
    for (auto it = names.begin(); it != names.end();) it = it->second.expired() ? names.erase(it) : std::next(it);
    auto found = names.find(name);
    if (found != names.end()) {
        std::shared_ptr<KernelObject> existing = found->second.lock();
        if (!dynamic_cast<T*>(existing.get())) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        HANDLE h = InsertHandle(std::move(existing));
        SetLastError(ERROR_ALREADY_EXISTS);
        return h;
    }
    std::shared_ptr<KernelObject> object = make();
    if (!object) return nullptr;
    names[name] = object;
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(std::move(object));
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return CreateNamed<EventObject>(name, [&] {
        return std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
    });
}

HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD) {
    return CreateEventW(attributes, (flags & CREATE_EVENT_MANUAL_RESET) ? TRUE : FALSE,
                        (flags & CREATE_EVENT_INITIAL_SET) ? TRUE : FALSE, name);
}

namespace {

template <class T>
std::shared_ptr<T> Lookup(HANDLE h) {
    auto object = LookupHandleAs<T>(h);
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

}  // namespace

BOOL SetEvent(HANDLE event) {
    auto e = Lookup<EventObject>(event);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> guard(WaitLock());
    e->m_signaled = true;
    e->NotifyWaiters();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto e = Lookup<EventObject>(event);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> guard(WaitLock());
    e->m_signaled = false;
    return TRUE;
}

namespace {

// Whether a wait-for-all waiter can complete with `except` counted as signalled.
bool OthersReady(const Waiter& w, const Waitable* except) {
    for (Waitable* o : w.objects)
        if (o != except && !o->IsReadyFor(w.threadId)) return false;
    return true;
}

}  // namespace

BOOL PulseEvent(HANDLE event) {
    auto e = Lookup<EventObject>(event);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> guard(WaitLock());
    for (Waiter* w : e->m_waiters) {
        if (w->granted >= 0) continue;
        int index = static_cast<int>(std::find(w->objects.begin(), w->objects.end(), e.get()) - w->objects.begin());
        if (w->waitAll) {
            if (!OthersReady(*w, e.get())) continue;
            for (Waitable* o : w->objects)
                if (o != e.get()) o->Acquire(w->threadId);
            index = 0;
        }
        w->granted = index;
        w->cv.notify_one();
        if (!e->m_manual) break;
    }
    e->m_signaled = false;
    return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    // An existing named mutex is opened without taking it, as on Windows.
    return CreateNamed<MutexObject>(name, [&] {
        auto m = std::make_shared<MutexObject>();
        if (initialOwner) {
            DWORD tid = CurrentThreadIdTracked();
            std::lock_guard<std::mutex> guard(WaitLock());
            m->Acquire(tid);
        }
        return m;
    });
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto m = Lookup<MutexObject>(mutex);
    if (!m) return FALSE;
    DWORD tid = CurrentThreadIdTracked();
    std::lock_guard<std::mutex> guard(WaitLock());
    if (m->m_owner != tid || m->m_count == 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--m->m_count == 0) {
        m->m_owner = 0;
        m->NotifyWaiters();
    }
    return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateNamed<SemaphoreObject>(name, [&] { return std::make_shared<SemaphoreObject>(initialCount, maximumCount); });
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
    auto s = Lookup<SemaphoreObject>(semaphore);
    if (!s) return FALSE;
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    if (releaseCount > s->m_maximum - s->m_count) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    if (previousCount) *previousCount = s->m_count;
    s->m_count += releaseCount;
    s->NotifyWaiters();
    return TRUE;
}

// ---- Waits ---------------------------------------------------------------------------------

namespace {

constexpr DWORD kNotYet = 0xFFFFFFFEu;

DWORD TryComplete(Waiter& w) {
    if (w.granted >= 0) return WAIT_OBJECT_0 + static_cast<DWORD>(w.granted);
    const DWORD n = static_cast<DWORD>(w.objects.size());
    if (!w.waitAll) {
        for (DWORD i = 0; i < n; ++i) {
            if (!w.objects[i]->IsReadyFor(w.threadId)) continue;
            return (w.objects[i]->Acquire(w.threadId) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
        }
        return kNotYet;
    }
    if (!OthersReady(w, nullptr)) return kNotYet;
    DWORD result = WAIT_OBJECT_0;
    for (DWORD i = 0; i < n; ++i)
        if (w.objects[i]->Acquire(w.threadId) && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + i;
    return result;
}

DWORD WaitImpl(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds) {
    // No 64-handle cap: recording waits on one event per file, and there may be more files.
    if (count == 0 || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    constexpr DWORD kInline = 8;
    std::shared_ptr<KernelObject> heldInline[kInline];  // keeps the objects alive during the wait
    Waitable* objectsInline[kInline];
    std::vector<std::shared_ptr<KernelObject>> heldMore;
    std::vector<Waitable*> objectsMore;
    std::shared_ptr<KernelObject>* held = heldInline;
    Waitable** objects = objectsInline;
    if (count > kInline) {
        heldMore.resize(count);
        objectsMore.resize(count);
        held = heldMore.data();
        objects = objectsMore.data();
    }
    Waiter w;
    w.objects.items = objects;
    for (DWORD i = 0; i < count; ++i) {
        auto object = LookupHandle(handles[i]);
        Waitable* waitable = object ? object->AsWaitable() : nullptr;
        if (!waitable) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (waitAll && std::find(w.objects.begin(), w.objects.end(), waitable) != w.objects.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return WAIT_FAILED;
        }
        held[i] = std::move(object);
        objects[i] = waitable;
        w.objects.n = i + 1;
    }
    w.threadId = CurrentThreadIdTracked();
    w.waitAll = waitAll;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);

    std::unique_lock<std::mutex> lock(WaitLock());
    bool registered = false;
    DWORD result;
    for (;;) {
        result = TryComplete(w);
        if (result != kNotYet) break;
        if (milliseconds == 0 ||
            (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline)) {
            result = WAIT_TIMEOUT;
            break;
        }
        if (!registered) {
            for (Waitable* o : w.objects) o->m_waiters.push_back(&w);
            registered = true;
        }
        if (milliseconds == INFINITE)
            w.cv.wait(lock);
        else
            w.cv.wait_until(lock, deadline);
    }
    if (registered) {
        for (Waitable* o : w.objects) {
            auto& list = o->m_waiters;
            list.erase(std::remove(list.begin(), list.end(), &w), list.end());
        }
    }
    return result;
}

}  // namespace

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) { return WaitImpl(1, &handle, false, milliseconds); }

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL) {
    return WaitImpl(1, &handle, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    return WaitImpl(count, handles, waitAll != FALSE, milliseconds);
}

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, BOOL) {
    return WaitImpl(count, handles, waitAll != FALSE, milliseconds);
}

DWORD SignalObjectAndWait(HANDLE toSignal, HANDLE toWaitOn, DWORD milliseconds, BOOL) {
    auto object = LookupHandle(toSignal);
    BOOL ok = FALSE;
    if (dynamic_cast<EventObject*>(object.get()))
        ok = SetEvent(toSignal);
    else if (dynamic_cast<MutexObject*>(object.get()))
        ok = ReleaseMutex(toSignal);
    else if (dynamic_cast<SemaphoreObject*>(object.get()))
        ok = ReleaseSemaphore(toSignal, 1, nullptr);
    else
        SetLastError(ERROR_INVALID_HANDLE);
    if (!ok) return WAIT_FAILED;
    return WaitImpl(1, &toWaitOn, false, milliseconds);
}
