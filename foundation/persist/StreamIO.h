// Exact reads and writes, positions and little-endian fields over an IStream, shared by the
// archive, the chunk reader and writer and the table of contents.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

#include "foundation/persist/PersistBuffer.h"
#include "platform/com/Stream.h"

// Each goes straight to the save's or load's buffered stream when `stream` is it.
namespace persistio {

HRESULT ReadExactSlow(IStream* stream, void* data, ULONG cb);
HRESULT WriteExactSlow(IStream* stream, const void* data, ULONG cb);
HRESULT TellSlow(IStream* stream, ULONGLONG* position);
HRESULT SeekToSlow(IStream* stream, ULONGLONG position);

// Reads exactly cb bytes; a short read gives STG_E_READFAULT, a stream error is returned as is.
inline HRESULT ReadExact(IStream* stream, void* data, ULONG cb) {
    if (CPersistBufferedStream* b = CPersistBufferedStream::Find(stream)) {
        ULONG got = 0;
        HRESULT hr = b->ReadFast(data, cb, &got);
        if (FAILED(hr)) return hr;
        return got == cb ? S_OK : STG_E_READFAULT;
    }
    return ReadExactSlow(stream, data, cb);
}
// Writes exactly cb bytes; a short write gives STG_E_WRITEFAULT.
inline HRESULT WriteExact(IStream* stream, const void* data, ULONG cb) {
    if (CPersistBufferedStream* b = CPersistBufferedStream::Find(stream)) return b->WriteFast(data, cb);
    return WriteExactSlow(stream, data, cb);
}
inline HRESULT Tell(IStream* stream, ULONGLONG* position) {
    if (CPersistBufferedStream* b = CPersistBufferedStream::Find(stream)) {
        *position = b->Position();
        return S_OK;
    }
    return TellSlow(stream, position);
}
inline HRESULT SeekTo(IStream* stream, ULONGLONG position) {
    if (CPersistBufferedStream* b = CPersistBufferedStream::Find(stream)) return b->SeekTo(position);
    return SeekToSlow(stream, position);
}
// Moves forward by count bytes from the current position.
HRESULT SeekForward(IStream* stream, ULONGLONG count);
// The stream's end, found by seeking there and back to position (the current one).
HRESULT EndOf(IStream* stream, ULONGLONG position, ULONGLONG* end);
// Bytes from the current position to the end of the stream.
HRESULT BytesLeft(IStream* stream, ULONGLONG* left);
// Stat of our streams: the name as a CoTaskMem copy (none under STATFLAG_NONAME), type
// STGTY_STREAM, cbSize = size; times, modes and state bits 0, CLSID_NULL.
HRESULT FillStat(STATSTG* statstg, DWORD flags, const WCHAR* name, ULONGLONG size);

// Little-endian fields; on a little-endian machine one move each (the byte loops are not merged
// into one by the compiler, and a load of bytes just stored one by one stalls).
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

inline HRESULT ReadU32(IStream* s, DWORD* v) {
    BYTE b[4];
    HRESULT hr = ReadExact(s, b, 4);
    if (SUCCEEDED(hr)) *v = GetU32(b);
    return hr;
}
inline HRESULT ReadU64(IStream* s, ULONGLONG* v) {
    BYTE b[8];
    HRESULT hr = ReadExact(s, b, 8);
    if (SUCCEEDED(hr)) *v = GetU64(b);
    return hr;
}

}  // namespace persistio
