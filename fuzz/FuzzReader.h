// The fuzz drivers' reading of their input as values: each Take gives the next bytes as a value
// of the type, zero-filled past the input's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct FuzzReader {
    const uint8_t* p;
    size_t n;
    template <class T>
    T Take() {
        T v{};
        const size_t k = n < sizeof v ? n : sizeof v;
        if (k) std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};
