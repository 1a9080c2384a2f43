// Exact reads and writes, positions and little-endian fields over an IStream, shared by the
// archive, the chunk reader and writer and the table of contents.
#pragma once

#include <cstddef>

#include "foundation/persist/LittleEndian.h"
#include "foundation/persist/PersistBuffer.h"
#include "platform/com/Stream.h"

class CFile;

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
// The same for a file, found by seeking to its end and back: over a stream a file's length may
// be the stream's position (the project file's stream says so). A file that cannot seek to its
// end is taken at its length; 0 when the seek back fails.
ULONGLONG FileBytesLeft(CFile* file);
// Stat of our streams: the name as a CoTaskMem copy (none under STATFLAG_NONAME), type
// STGTY_STREAM, cbSize = size; times, modes and state bits 0, CLSID_NULL.
HRESULT FillStat(STATSTG* statstg, DWORD flags, const WCHAR* name, ULONGLONG size);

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
