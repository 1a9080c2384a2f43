// Root of the container family and the cell conversions the typed facades use.
#pragma once

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/win/Types.h"

// Untyped containers hold pointer-width cells so that pointers, handles and integers all fit.
// The sorted kinds compare cells as signed pointer-width values; a 32-bit integer goes in
// sign-extended (FWCellTraits does it for the typed facades) so that it sorts in signed 32-bit
// order.
typedef DWORD_PTR FWCELL;

// The containers' allocator: malloc/realloc, so that a failure is an answer and not a throw. The
// two live in a source of their own (CollectionAlloc.cpp) so that a test program can link its own
// pair in front of them and make allocations fail.
void* FWMalloc(size_t bytes);
void* FWRealloc(void* block, size_t bytes);

class CCollection {
public:
    CCollection() = default;
    virtual ~CCollection() = default;
    CCollection(const CCollection&) = delete;
    CCollection& operator=(const CCollection&) = delete;
};

// How a typed element travels through a cell. Integers of 32 bits or less are sign-extended
// from their 32-bit form, so the sorted kinds order them as signed 32-bit values whatever the
// declared type (an unsigned 0x80000000 sorts first).
template <class T>
struct FWCellTraits {
    static_assert(std::is_pointer_v<T> || std::is_integral_v<T> || std::is_enum_v<T>,
                  "container elements are pointers, handles, integers or enumerations");
    static_assert(sizeof(T) <= sizeof(FWCELL));

    static FWCELL ToCell(T value) {
        if constexpr (std::is_pointer_v<T>) {
            return reinterpret_cast<FWCELL>(value);
        } else if constexpr (sizeof(T) <= 4) {
            return static_cast<FWCELL>(static_cast<INT_PTR>(static_cast<int32_t>(value)));
        } else {
            return static_cast<FWCELL>(value);
        }
    }
    static T FromCell(FWCELL cell) {
        if constexpr (std::is_pointer_v<T>) {
            return reinterpret_cast<T>(cell);
        } else if constexpr (std::is_enum_v<T>) {
            return static_cast<T>(static_cast<std::underlying_type_t<T>>(cell));
        } else {
            return static_cast<T>(cell);
        }
    }
};

// The element addresses the facades hand out point at the low bytes of a cell.
static_assert(std::endian::native == std::endian::little);

// First index in 0..count whose element is not below the sought key; isBelow(i) tells whether
// element i sorts before it. The sorted kinds share this search.
template <class IsBelow>
int FWLowerBound(int count, IsBelow isBelow) {
    int lo = 0;
    int hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (isBelow(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// n rounded up to a multiple of quantum (at least 1); -1 when that passes INT_MAX.
int FWRoundUpToQuantum(int n, int quantum);

// Opens n elements at index (0 <= index <= count) of an element buffer: buffer.SetSize(count + n)
// keeps the bytes it has, then the tail moves up. The opened elements hold the moved bytes.
template <class Buffer>
BOOL FWOpenGap(Buffer& buffer, int index, int n) {
    const int old = buffer.GetCount();
    if (index < 0 || index > old || n < 0) return FALSE;
    if (n == 0) return TRUE;
    if (n > INT_MAX - old) return FALSE;
    if (!buffer.SetSize(old + n)) return FALSE;
    const size_t es = static_cast<size_t>(buffer.GetElementSize());
    BYTE* data = buffer.GetData();
    std::memmove(data + (index + n) * es, data + index * es, (old - index) * es);
    return TRUE;
}
