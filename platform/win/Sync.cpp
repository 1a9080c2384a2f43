#include "platform/win/Sync.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/Futex.h"
#include "platform/win/KernelObject.h"

namespace talvo::win {

namespace {

constexpr uintptr_t kCurrentProcess = static_cast<uintptr_t>(-1);
constexpr uintptr_t kCurrentThread = static_cast<uintptr_t>(-2);

}  // namespace

// A list that keeps its first N elements in place: a wait on a few handles allocates nothing,
// so real-time threads can wait on their events.
template <typename T, size_t N>
class SmallList {
public:
    size_t size() const { return m_size; }
    T* begin() { return m_size <= N ? m_inline : m_spill.data(); }
    T* end() { return begin() + m_size; }
    const T* begin() const { return m_size <= N ? m_inline : m_spill.data(); }
    const T* end() const { return begin() + m_size; }
    T& operator[](size_t i) { return begin()[i]; }
    void push_back(T value) {
        if (m_size < N) {
            m_inline[m_size++] = std::move(value);
            return;
        }
        if (m_size == N) {
            m_spill.reserve(N * 2);
            for (size_t i = 0; i < N; ++i) m_spill.push_back(std::move(m_inline[i]));
        }
        m_spill.push_back(std::move(value));
        ++m_size;
    }

private:
    T m_inline[N]{};
    std::vector<T> m_spill;
    size_t m_size = 0;
};

constexpr int kWaiting = -1;
constexpr int kFinished = -2;

struct Waiter;

// A wait's place in one object's list.
struct WaitLink {
    Waiter* waiter = nullptr;
    DWORD index = 0;
    WaitLink* prev = nullptr;
    WaitLink* next = nullptr;
    bool linked = false;  // under the object's lock
};

// One wait in progress. An object that changes pokes each waiter registered on it (object's lock,
// then the waiter's); the waiter looks at its objects again without holding its own lock.
struct Waiter {
    std::mutex lock;
    std::condition_variable cv;
    bool poked = false;  // under lock
    // kWaiting until the wait is decided: kFinished by the waiter itself, or the index a pulse
    // released on its behalf. Whoever changes it first decides.
    std::atomic<int> decided{kWaiting};
    DWORD threadId = 0;
    bool waitAll = false;
    SmallList<Waitable*, 8> objects;
    SmallList<WaitLink, 8> links;  // one per object, filled before any is registered

    void Poke() {
        std::lock_guard<std::mutex> guard(lock);
        poked = true;
        cv.notify_one();
    }
    bool Decide(int value) {
        int expected = kWaiting;
        return decided.compare_exchange_strong(expected, value);
    }
};

void Waitable::NotifyWaiters() {
    ++m_changes;
    for (WaitLink* l = m_first; l; l = l->next) l->waiter->Poke();
}

namespace {

// With the object's lock held.
void Link(Waitable& o, WaitLink& l) {
    l.prev = o.m_last;
    l.next = nullptr;
    if (o.m_last) o.m_last->next = &l;
    else o.m_first = &l;
    o.m_last = &l;
    l.linked = true;
    o.m_linkedCount.fetch_add(1);
}

void Unlink(Waitable& o, WaitLink& l) {
    if (l.prev) l.prev->next = l.next;
    else o.m_first = l.next;
    if (l.next) l.next->prev = l.prev;
    else o.m_last = l.prev;
    l.prev = l.next = nullptr;
    l.linked = false;
    o.m_linkedCount.fetch_sub(1);
}

}  // namespace

// ---- Objects -------------------------------------------------------------------------------

namespace {

// An event's state is one atomic word: setting, resetting and a wait on the event alone take no
// lock and allocate nothing (the waiter sleeps on a futex word), so a real-time thread can set
// or wait on its events without ever waiting for another thread. The object's lock is taken
// only to wake waits on several objects that are linked to it.
class EventObject : public Waitable {
public:
    EventObject(bool manual, bool state) : m_manual(manual), m_signal(state ? 1 : 0) {}
    bool IsReadyFor(DWORD) const override { return m_signal.load() != 0; }
    bool Consumes() const override { return !m_manual; }
    bool Acquire(DWORD) override { return false; }
    bool LockFree() const override { return true; }
    bool TryTake() override {
        if (m_manual) return m_signal.load() != 0;
        uint32_t set = 1;
        return m_signal.compare_exchange_strong(set, 0);
    }
    void GiveBack() override {
        if (m_manual) return;
        m_signal.store(1);
        ++m_changes;
        WakeSleepers();
        NotifyWaiters();
    }
    // Wakes the waits on this event alone to look again.
    void WakeSleepers() {
        m_seq.fetch_add(1);
        if (m_sleepers.load() != 0) FutexWakeAll(m_seq);
    }
    // A pulse of an auto-reset event owed to one of them.
    bool TakePulse() {
        int owed = m_pulses.load();
        while (owed > 0)
            if (m_pulses.compare_exchange_weak(owed, owed - 1)) return true;
        return false;
    }

    const bool m_manual;
    std::atomic<uint32_t> m_signal;
    std::atomic<uint32_t> m_seq{0};  // bumped by every set and pulse: what the waits sleep on
    std::atomic<int> m_sleepers{0};
    std::atomic<int> m_pulses{0};
};

class MutexObject;

// The mutexes alive, so that a thread's end abandons those it owns. Taken when a mutex is made
// or freed and when a thread ends, never by a wait or a release.
struct MutexList {
    std::mutex lock;
    std::vector<MutexObject*> list;
};

MutexList& LiveMutexes() {
    static MutexList* list = new MutexList;
    return *list;
}

class MutexObject : public Waitable {
public:
    MutexObject() {
        std::lock_guard<std::mutex> guard(LiveMutexes().lock);
        LiveMutexes().list.push_back(this);
    }
    ~MutexObject() override {
        std::lock_guard<std::mutex> guard(LiveMutexes().lock);
        auto& list = LiveMutexes().list;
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
    std::lock_guard<std::mutex> guard(LiveMutexes().lock);
    for (MutexObject* m : LiveMutexes().list) {
        std::lock_guard<std::mutex> object(m->m_lock);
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

// The real-time threads set and reset events on every pass: the event is borrowed, never held.
template <class F>
BOOL WithEvent(HANDLE event, F&& use) {
    bool isEvent = false;
    WithHandle(event, [&](KernelObject& o) {
        if (auto* e = dynamic_cast<EventObject*>(&o)) {
            isEvent = true;
            use(*e);
        }
    });
    if (!isEvent) SetLastError(ERROR_INVALID_HANDLE);
    return isEvent ? TRUE : FALSE;
}

BOOL SetEvent(HANDLE event) {
    return WithEvent(event, [](EventObject& e) {
        e.m_signal.store(1);
        ++e.m_changes;
        e.WakeSleepers();
        // A wait links itself before it looks: either it sees the signal or this sees the link.
        if (e.m_linkedCount.load() != 0) {
            std::lock_guard<std::mutex> guard(e.m_lock);
            e.NotifyWaiters();
        }
    });
}

BOOL ResetEvent(HANDLE event) {
    return WithEvent(event, [](EventObject& e) {
        e.m_signal.store(0);
        ++e.m_changes;
    });
}

namespace {

// A wait for all of several objects releases on a pulse only if the others are signalled at
// that moment. Their locks are only tried (the event's is held, and lock order is by address):
// one busy at that instant counts as not signalled, which a pulse's moment allows.
bool TakeOthersForPulse(Waiter& w, const Waitable* pulsed) {
    SmallList<Waitable*, 8> locked;
    SmallList<Waitable*, 8> taken;
    bool ready = true;
    for (Waitable* o : w.objects) {
        if (o == pulsed) continue;
        if (!o->m_lock.try_lock()) {
            ready = false;
            break;
        }
        locked.push_back(o);
        const bool has = o->LockFree() ? o->TryTake() : o->IsReadyFor(w.threadId);
        if (!has) {
            ready = false;
            break;
        }
        if (o->LockFree()) taken.push_back(o);
    }
    if (ready && w.Decide(0)) {
        for (Waitable* o : locked)
            if (!o->LockFree()) o->Acquire(w.threadId);
    } else {
        ready = false;
        for (Waitable* o : taken) o->GiveBack();
    }
    for (Waitable* o : locked) o->m_lock.unlock();
    return ready;
}

}  // namespace

BOOL PulseEvent(HANDLE event) {
    auto e = Lookup<EventObject>(event);
    if (!e) return FALSE;
    std::lock_guard<std::mutex> guard(e->m_lock);
    bool releasedOne = false;
    for (WaitLink* l = e->m_first; l; l = l->next) {
        Waiter& w = *l->waiter;
        const bool released = w.waitAll ? TakeOthersForPulse(w, e.get()) : w.Decide(static_cast<int>(l->index));
        if (!released) continue;
        w.Poke();
        releasedOne = true;
        if (!e->m_manual) break;
    }
    // The waits on this event alone: every one for a manual-reset event (each sees the pulse as a
    // change), one for an auto-reset event when no linked wait took the pulse.
    if (!e->m_manual && !releasedOne && e->m_sleepers.load() != 0) e->m_pulses.fetch_add(1);
    e->WakeSleepers();
    e->m_signal.store(0);
    ++e->m_changes;
    return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    // An existing named mutex is opened without taking it, as on Windows.
    return CreateNamed<MutexObject>(name, [&] {
        auto m = std::make_shared<MutexObject>();
        if (initialOwner) {
            DWORD tid = CurrentThreadIdTracked();
            std::lock_guard<std::mutex> guard(m->m_lock);
            m->Acquire(tid);
        }
        return m;
    });
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto m = Lookup<MutexObject>(mutex);
    if (!m) return FALSE;
    DWORD tid = CurrentThreadIdTracked();
    std::lock_guard<std::mutex> guard(m->m_lock);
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
    std::lock_guard<std::mutex> guard(s->m_lock);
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

// What a pulse decided for the waiter, or kNotYet.
DWORD Pulsed(const Waiter& w) {
    const int d = w.decided.load();
    return d >= 0 ? WAIT_OBJECT_0 + static_cast<DWORD>(d) : kNotYet;
}

// Looks at each object under its own lock, lowest index first, and takes the first that is
// signalled; registers on the others when asked to.
DWORD TryAny(Waiter& w, bool registering) {
    const DWORD n = static_cast<DWORD>(w.objects.size());
    for (DWORD i = 0; i < n; ++i) {
        Waitable& o = *w.objects[i];
        std::lock_guard<std::mutex> guard(o.m_lock);
        // Linked before it looks, for an object that may be signalled without its lock.
        if (registering) Link(o, w.links[i]);
        if (o.LockFree()) {
            if (!o.TryTake()) continue;
            if (!w.Decide(kFinished)) {
                o.GiveBack();
                return Pulsed(w);
            }
            return WAIT_OBJECT_0 + i;
        }
        if (o.IsReadyFor(w.threadId)) {
            if (!w.Decide(kFinished)) return Pulsed(w);
            return (o.Acquire(w.threadId) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
        }
    }
    return kNotYet;
}

// Takes all the objects at one moment. Those a wait changes (auto-reset events, semaphores,
// mutexes) are held together, in address order, for the test and the take; the others
// (manual-reset events, threads) are looked at one at a time before and found unchanged after,
// so a wait on many files' events holds few locks at once.
DWORD TryAll(Waiter& w, bool registering) {
    const DWORD n = static_cast<DWORD>(w.objects.size());
    SmallList<uint64_t, 8> seen;
    bool ready = true;
    for (DWORD i = 0; i < n; ++i) {
        Waitable& o = *w.objects[i];
        std::lock_guard<std::mutex> guard(o.m_lock);
        // Linked before it looks, for an object that may be signalled without its lock.
        if (registering) Link(o, w.links[i]);
        seen.push_back(o.m_changes);
        if (!o.IsReadyFor(w.threadId)) ready = false;
    }
    if (!ready) return kNotYet;
    SmallList<Waitable*, 8> held;
    for (Waitable* o : w.objects)
        if (o->Consumes()) held.push_back(o);
    std::sort(held.begin(), held.end());
    for (Waitable* o : held) o->m_lock.lock();
    for (DWORD i = 0; i < n && ready; ++i) {
        Waitable& o = *w.objects[i];
        if (!o.Consumes()) {
            std::lock_guard<std::mutex> guard(o.m_lock);
            ready = o.m_changes == seen[i];
        } else if (!o.LockFree()) {
            ready = o.IsReadyFor(w.threadId);
        }
    }
    // Auto-reset events may have been taken meanwhile by a wait on one of them alone: taken
    // first, and given back when the rest cannot be had.
    SmallList<Waitable*, 8> taken;
    for (Waitable* o : held) {
        if (!ready || !o->LockFree()) continue;
        if (o->TryTake()) taken.push_back(o);
        else ready = false;
    }
    DWORD result = kNotYet;
    if (ready && !w.Decide(kFinished)) {
        result = Pulsed(w);
        ready = false;
    }
    if (!ready) {
        for (Waitable* o : taken) o->GiveBack();
    } else {
        result = WAIT_OBJECT_0;
        for (DWORD i = 0; i < n; ++i) {
            Waitable* o = w.objects[i];
            if (o->Consumes() && !o->LockFree() && o->Acquire(w.threadId) && result == WAIT_OBJECT_0)
                result = WAIT_ABANDONED_0 + i;
        }
    }
    for (Waitable* o : held) o->m_lock.unlock();
    return result;
}

// A wait on one event: no lock, nothing allocated, asleep on the event's futex word.
DWORD WaitForEvent(EventObject& e, DWORD milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const uint32_t seq = e.m_seq.load();
        if (e.TryTake()) return WAIT_OBJECT_0;
        int64_t ns = -1;
        if (milliseconds != INFINITE) {
            ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (ns <= 0) return WAIT_TIMEOUT;
        }
        e.m_sleepers.fetch_add(1);
        FutexWait(e.m_seq, seq, ns);
        // Set or pulsed since this wait looked: a manual-reset event releases every wait then.
        const bool changed = e.m_seq.load() != seq;
        const bool released = changed && (e.m_manual || e.TakePulse());
        // The last sleeper gone: a pulse nobody took lapses, as a pulse does.
        if (e.m_sleepers.fetch_sub(1) == 1) e.m_pulses.store(0);
        if (released) return WAIT_OBJECT_0;
    }
}

DWORD WaitImpl(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds) {
    // No 64-handle cap: recording waits on one event per file, and there may be more files.
    if (count == 0 || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    if (count == 1) {
        auto object = LookupHandle(handles[0]);
        if (auto* e = dynamic_cast<EventObject*>(object.get())) return WaitForEvent(*e, milliseconds);
    }
    SmallList<std::shared_ptr<KernelObject>, 8> held;  // keeps the objects alive during the wait
    Waiter w;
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
        held.push_back(object);
        w.objects.push_back(waitable);
        WaitLink link;
        link.waiter = &w;
        link.index = i;
        w.links.push_back(link);
    }
    w.threadId = CurrentThreadIdTracked();
    w.waitAll = waitAll;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);

    bool registered = false;
    DWORD result;
    for (;;) {
        const bool registering = !registered && milliseconds != 0;
        registered = registered || registering;  // a pass that completes may have linked some
        result = Pulsed(w);
        if (result == kNotYet) result = waitAll ? TryAll(w, registering) : TryAny(w, registering);
        if (result != kNotYet) break;
        bool timedOut = milliseconds == 0;
        if (!timedOut) {
            std::unique_lock<std::mutex> lock(w.lock);
            if (milliseconds == INFINITE)
                w.cv.wait(lock, [&] { return w.poked; });
            else
                timedOut = !w.cv.wait_until(lock, deadline, [&] { return w.poked; });
            w.poked = false;
        }
        if (timedOut) {
            result = w.Decide(kFinished) ? WAIT_TIMEOUT : Pulsed(w);
            break;
        }
    }
    // Decided by now (by the wait itself or by a pulse): the links only have to go.
    if (registered) {
        for (DWORD i = 0; i < w.objects.size(); ++i) {
            std::lock_guard<std::mutex> guard(w.objects[i]->m_lock);
            if (w.links[i].linked) Unlink(*w.objects[i], w.links[i]);
        }
    }
    return result;
}

}  // namespace

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) { return WaitImpl(1, &handle, false, milliseconds); }

namespace talvo::win {
DWORD PacingWait(HANDLE handle, DWORD milliseconds) { return WaitForSingleObject(handle, milliseconds); }
void PacingFutexWait(std::atomic<uint32_t>& word, uint32_t seen, int64_t ns) { FutexWait(word, seen, ns); }
}  // namespace talvo::win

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
