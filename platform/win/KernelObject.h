// Kernel objects behind HANDLE values: the handle table and the waitable base the wait functions
// work on. Internal to the layer; callers use the functions of Sync.h, Thread.h and File.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>

#include "platform/win/Types.h"

namespace talvo::win {

class Waitable;

class KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual Waitable* AsWaitable() { return nullptr; }
};

// A handle value refers to one object; DuplicateHandle makes another value for the same object,
// which lives until its last handle is closed (and any thread still using it lets go).
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle or the current-thread pseudo-handle; null for anything else.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
bool RemoveHandle(HANDLE handle);
// Runs use(object) with the object behind the handle borrowed, for the real-time threads' short
// calls (setting an event): no reference is taken, and a close of the handle meanwhile waits for
// use to return, so the object is never freed on the borrowing thread. use must be short and
// never wait. False, use not run, for a closed or unknown handle and the current-thread handle.
bool BorrowHandle(HANDLE handle, void (*use)(KernelObject&, void*), void* context);
template <class F>
bool WithHandle(HANDLE handle, F&& use) {
    using Use = std::remove_reference_t<F>;
    return BorrowHandle(handle, [](KernelObject& o, void* c) { (*static_cast<Use*>(c))(o); }, &use);
}

struct WaitLink;

// Each object guards its own state and its list of waiters with its own lock, so signalling or
// waiting on one object never waits on an unrelated one. A wait on several objects takes their
// locks one at a time (any) or all together in address order (all).
class Waitable : public KernelObject {
public:
    Waitable* AsWaitable() override { return this; }
    // Both are called with m_lock held. Acquire returns true when the object was an abandoned
    // mutex.
    virtual bool IsReadyFor(DWORD threadId) const = 0;
    virtual bool Acquire(DWORD threadId) = 0;
    // Whether Acquire changes the object (a wait for all holds such objects' locks together).
    virtual bool Consumes() const { return true; }
    // Objects whose state also changes without m_lock (events): a wait takes them with TryTake,
    // which may fail after IsReadyFor said yes, and gives back with GiveBack (m_lock held) what
    // it took and then could not keep.
    virtual bool LockFree() const { return false; }
    virtual bool TryTake() { return false; }
    virtual void GiveBack() {}
    // Wakes the threads waiting on this object; m_lock held. Counts as a change.
    void NotifyWaiters();

    std::mutex m_lock;
    // Each change of state that may make it unready too.
    std::atomic<uint64_t> m_changes{0};
    // Waits linked to the list, changed under m_lock: a lock-free signal takes the lock only to
    // wake them.
    std::atomic<int> m_linkedCount{0};
    // The waits registered on this object, in the order they came (links live in the waits).
    WaitLink* m_first = nullptr;
    WaitLink* m_last = nullptr;
};

// Thread bookkeeping shared between Thread.cpp and Sync.cpp.
DWORD CurrentThreadIdTracked();  // makes sure the thread's end is noticed (abandoned mutexes)
std::shared_ptr<KernelObject> CurrentThreadObject();
void AbandonMutexesOwnedBy(DWORD threadId);

}  // namespace talvo::win
