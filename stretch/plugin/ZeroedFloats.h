// A float buffer that starts as zeros, cleared by the C library: a buffer sized for the largest
// block, cleared float by float in the plug-in's own code, was most of what starting a stream
// cost in a build that counts what the code does. Its memory comes from operator new, as the
// other buffers' does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

class CZeroedFloats {
public:
    // count zeros in place of what was held (0: nothing held); false, holding nothing, when
    // memory runs out.
    bool Reset(size_t count) {
        m_floats.reset();
        m_count = 0;
        if (count == 0) return true;
        if (count > SIZE_MAX / sizeof(float)) return false;
        m_floats.reset(static_cast<float*>(::operator new(count * sizeof(float), std::nothrow)));
        if (!m_floats) return false;
        std::memset(m_floats.get(), 0, count * sizeof(float));
        m_count = count;
        return true;
    }
    float* data() { return m_floats.get(); }
    const float* data() const { return m_floats.get(); }
    size_t size() const { return m_count; }
    float& operator[](size_t i) { return m_floats[i]; }
    const float& operator[](size_t i) const { return m_floats[i]; }

private:
    struct Free {
        void operator()(float* p) const { ::operator delete(p); }
    };
    std::unique_ptr<float[], Free> m_floats;
    size_t m_count = 0;
};
