// Little-endian fields of byte forms: stores into and loads from bytes in place, and appends to a
// growing buffer. Header-only, so that every layer above may write its bytes with it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/win/Types.h"

namespace littleendian {

// On a little-endian machine one move each (the byte loops are not merged into one by the
// compiler, and a load of bytes just stored one by one stalls).
template <class T>
inline void PutLittle(BYTE* p, T v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, sizeof(T));
    } else {
        for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
    }
}
template <class T>
inline T GetLittle(const BYTE* p) {
    T v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, sizeof(T));
    } else {
        for (size_t i = sizeof(T); i-- > 0;) v = static_cast<T>((v << 8) | p[i]);
    }
    return v;
}
inline void PutU16(BYTE* p, WORD v) { PutLittle(p, v); }
inline void PutU32(BYTE* p, DWORD v) { PutLittle(p, v); }
inline void PutU64(BYTE* p, ULONGLONG v) { PutLittle(p, v); }
inline WORD GetU16(const BYTE* p) { return GetLittle<WORD>(p); }
inline DWORD GetU32(const BYTE* p) { return GetLittle<DWORD>(p); }
inline ULONGLONG GetU64(const BYTE* p) { return GetLittle<ULONGLONG>(p); }
inline void PutDouble(BYTE* p, double v) { PutU64(p, std::bit_cast<ULONGLONG>(v)); }
inline double GetDouble(const BYTE* p) { return std::bit_cast<double>(GetU64(p)); }

// Appends at the end of a buffer.
template <class T>
inline void AppendLittle(std::vector<BYTE>& out, T v) {
    const size_t at = out.size();
    out.resize(at + sizeof(T));
    PutLittle(out.data() + at, v);
}
inline void AppendU16(std::vector<BYTE>& out, WORD v) { AppendLittle(out, v); }
inline void AppendU32(std::vector<BYTE>& out, DWORD v) { AppendLittle(out, v); }
inline void AppendU64(std::vector<BYTE>& out, ULONGLONG v) { AppendLittle(out, v); }
inline void AppendDouble(std::vector<BYTE>& out, double v) { AppendU64(out, std::bit_cast<ULONGLONG>(v)); }
// Overwrites four bytes already in the buffer (a length or count known only later).
inline void PatchU32(std::vector<BYTE>& out, size_t at, DWORD v) { PutU32(out.data() + at, v); }

}  // namespace littleendian
