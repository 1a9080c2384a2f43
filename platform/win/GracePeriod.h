// The engine's one grace-period scheme, for everything a real-time thread reads while the editing
// thread changes it (a clip's played events, the tempo map, a port's handle).
//
// How a view publishes an edit: build the new version apart (nothing a reader can reach changes),
// then grace::Publish(slot, next) exchanges it in with one atomic exchange and retires the old
// version, which is freed once every reader that could have loaded it has left its read section.
// A real-time reader holds a CGraceRead for one pass and loads the slot inside it; entering and
// leaving is two atomic operations on a fixed table (no allocation, lock or system call).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace grace {

// Threads inside a read section at once (a section nested in another of its thread takes no
// slot of its own).
constexpr int kReaderSlots = 128;

// A read section: what was loaded from a published slot inside it stays alive until it ends.
class CGraceRead {
public:
    CGraceRead();
    ~CGraceRead();
    CGraceRead(const CGraceRead&) = delete;
    CGraceRead& operator=(const CGraceRead&) = delete;

private:
    int m_slot;
};

// Editing threads only. p is handed to release(p) once no reader that could see it is inside.
void Retire(void* p, void (*release)(void*));
// Frees what no reader can still hold (Retire does this too, once a batch of versions waits).
void Reclaim();
// Waits (on the editing thread; a reader never waits) until every reader inside now has left,
// and frees what was retired before the call.
void Synchronize();
// Retired and not freed yet.
size_t PendingCount();

template <class T>
void DeleteRetired(void* p) {
    delete static_cast<T*>(p);
}

// next is read from here on; the version before goes through release (delete by default).
template <class T>
void Publish(std::atomic<T*>& slot, T* next, void (*release)(void*) = &DeleteRetired<T>) {
    T* old = slot.exchange(next);
    if (old) Retire(const_cast<void*>(static_cast<const void*>(old)), release);
}

}  // namespace grace
