// Floating-point fields of a chunk: the value's bits as a little-endian word of its width (a
// float as 4 bytes, a double as 8), as the archive writes any integer.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/persist/PersistArchive.h"

template <class Float>
HRESULT SerializeFloatBits(CPersistArchive* ar, Float* value) {
    static_assert(std::is_same_v<Float, float> || std::is_same_v<Float, double>);
    using Bits = std::conditional_t<sizeof(Float) == 4, DWORD, ULONGLONG>;
    Bits bits = 0;
    std::memcpy(&bits, value, sizeof bits);
    HRESULT hr;
    if constexpr (sizeof(Float) == 4) hr = ar->SerializeDWord(&bits);
    else hr = ar->SerializeInt64(&bits);
    if (SUCCEEDED(hr) && !ar->IsStoring()) std::memcpy(value, &bits, sizeof bits);
    return hr;
}
