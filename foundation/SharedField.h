// A setting one thread (the editing one) writes and real-time threads read while it plays: a
// track's output, channel, offset or mute bits. Each read and write is whole (never torn) and
// waits for nothing; the readers see the old or the new value, which is all they need for a word
// that stands alone. Several words that must change together are published as one version
// instead (GracePeriod.h).
#pragma once

#include <atomic>

template <class T>
class CSharedField {
public:
    CSharedField() = default;
    CSharedField(T value) : m_value(value) {}  // NOLINT(google-explicit-constructor): a plain field's stand-in
    CSharedField(const CSharedField& other) : m_value(other.load()) {}
    CSharedField& operator=(const CSharedField& other) {
        store(other.load());
        return *this;
    }
    CSharedField& operator=(T value) {
        store(value);
        return *this;
    }
    // The one writer's read-modify-write: no other thread writes, so a load and a store suffice.
    CSharedField& operator+=(T delta) {
        store(static_cast<T>(load() + delta));
        return *this;
    }
    operator T() const { return load(); }  // NOLINT(google-explicit-constructor)
    T load() const { return m_value.load(std::memory_order_relaxed); }
    void store(T value) { m_value.store(value, std::memory_order_relaxed); }

private:
    static_assert(std::atomic<T>::is_always_lock_free, "a shared field never takes a lock");
    std::atomic<T> m_value{};
};
