#pragma once
// A set-up buffer that starts as zeros. calloc takes large blocks straight from the system as
// pages that are already cleared, so a buffer of megabytes costs neither clearing nor page
// faults until the audio path writes it; a vector's zero fill touched every page at set-up.
// Allocated only by Zero (set-up), never on the audio path.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace stretch {

// calloc, or null when short; weak, so that a test's fault injection can stand in front of it.
void* AllocateZeroed(size_t count, size_t size) noexcept;

template <typename T>
class ZeroedBuffer {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "zero bytes must be a valid value");

public:
    ZeroedBuffer() = default;
    ZeroedBuffer(const ZeroedBuffer&) = delete;
    ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
    ZeroedBuffer(ZeroedBuffer&& other) noexcept { swap(other); }
    ZeroedBuffer& operator=(ZeroedBuffer&& other) noexcept {
        ZeroedBuffer(std::move(other)).swap(*this);
        return *this;
    }
    ~ZeroedBuffer() { std::free(m_data); }

    // count zeros in place of the contents; throws std::bad_alloc (contents kept) when short.
    void Zero(size_t count) {
        T* fresh = nullptr;
        if (count) {
            fresh = static_cast<T*>(AllocateZeroed(count, sizeof(T)));
            if (!fresh) throw std::bad_alloc();
        }
        std::free(m_data);
        m_data = fresh;
        m_size = count;
    }
    void Release() noexcept { ZeroedBuffer().swap(*this); }
    void swap(ZeroedBuffer& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
    }

    T* data() noexcept { return m_data; }
    const T* data() const noexcept { return m_data; }
    size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    T& operator[](size_t i) noexcept { return m_data[i]; }
    const T& operator[](size_t i) const noexcept { return m_data[i]; }
    T* begin() noexcept { return m_data; }
    T* end() noexcept { return m_data + m_size; }
    const T* begin() const noexcept { return m_data; }
    const T* end() const noexcept { return m_data + m_size; }

private:
    T* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace stretch
