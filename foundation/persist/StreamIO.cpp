/*
 * Holds the paths for streams other than the buffered one, along with the seeks and size queries
 * built on them. The inline helpers of the header try the buffered stream first and fall back to
 * the Slow functions here. Queries for the end move the stream and put it back, so they need its
 * position beforehand.
 */
#include "foundation/persist/StreamIO.h"

#include <cstring>

#include "platform/mfc/File.h"

namespace persistio {

HRESULT ReadExactSlow(IStream* stream, void* data, ULONG cb) {
    ULONG got = 0;
    HRESULT hr = stream->Read(data, cb, &got);
    if (FAILED(hr)) return hr;
    // A stream may report success for fewer bytes than asked, so the count decides.
    return got == cb ? S_OK : STG_E_READFAULT;
}

HRESULT WriteExactSlow(IStream* stream, const void* data, ULONG cb) {
    ULONG put = 0;
    HRESULT hr = stream->Write(data, cb, &put);
    if (FAILED(hr)) return hr;
    return put == cb ? S_OK : STG_E_WRITEFAULT;
}

HRESULT TellSlow(IStream* stream, ULONGLONG* position) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER pos;
    pos.QuadPart = 0;
    // A move of 0 from the current place reports the position without changing it; the result is
    // written only on success.
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &pos);
    if (SUCCEEDED(hr)) *position = pos.QuadPart;
    return hr;
}

static HRESULT SeekFrom(IStream* stream, ULONGLONG move, DWORD origin) {
    // Seek takes a signed distance, so a larger value would turn negative and move backwards.
    if (move > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER m;
    m.QuadPart = static_cast<LONGLONG>(move);
    ULARGE_INTEGER pos;
    return stream->Seek(m, origin, &pos);
}

HRESULT SeekToSlow(IStream* stream, ULONGLONG position) { return SeekFrom(stream, position, STREAM_SEEK_SET); }

HRESULT SeekForward(IStream* stream, ULONGLONG count) {
    if (CPersistBufferedStream* b = CPersistBufferedStream::Find(stream)) {
        // This path does not pass through SeekFrom, so it needs the same limit.
        if (count > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
        LARGE_INTEGER m;
        m.QuadPart = static_cast<LONGLONG>(count);
        return b->Seek(m, STREAM_SEEK_CUR, nullptr);
    }
    return SeekFrom(stream, count, STREAM_SEEK_CUR);
}

HRESULT EndOf(IStream* stream, ULONGLONG position, ULONGLONG* end) {
    if (CPersistBufferedStream* b = CPersistBufferedStream::Find(stream)) {
        HRESULT hr = b->End(end);
        // The buffered stream is also set to position afterwards, so a caller sees the same effect
        // on either path.
        return SUCCEEDED(hr) ? b->SeekTo(position) : hr;
    }
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER pos;
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_END, &pos);
    if (FAILED(hr)) return hr;
    *end = pos.QuadPart;
    return SeekTo(stream, position);
}

HRESULT BytesLeft(IStream* stream, ULONGLONG* left) {
    if (CPersistBufferedStream* b = CPersistBufferedStream::Find(stream)) return b->Left(left);
    ULONGLONG pos = 0, end = 0;
    // Tell must come first, as EndOf returns the stream to the position it is given.
    HRESULT hr = Tell(stream, &pos);
    if (SUCCEEDED(hr)) hr = EndOf(stream, pos, &end);
    if (FAILED(hr)) return hr;
    *left = end > pos ? end - pos : 0;
    return S_OK;
}

// The position is taken before the seek to the end, which would lose it. A position at or past the
// end gives 0, where an unsigned subtraction would wrap.
ULONGLONG FileBytesLeft(CFile* file) {
    if (!file) return 0;
    constexpr ULONGLONG kFailed = static_cast<ULONGLONG>(-1);
    const ULONGLONG position = file->GetPosition();
    ULONGLONG end = file->Seek(0, CFile::end);
    if (end == kFailed) {
        end = file->GetLength();  // a file that cannot seek says its length
    } else if (file->Seek(static_cast<LONGLONG>(position), CFile::begin) != position) {
        return 0;
    }
    return end > position ? end - position : 0;
}

HRESULT FillStat(STATSTG* statstg, DWORD flags, const WCHAR* name, ULONGLONG size) {
    if (!statstg) return STG_E_INVALIDPOINTER;
    // Clearing first also leaves the name null when none is asked for or its allocation fails.
    std::memset(statstg, 0, sizeof(*statstg));
    if (!(flags & STATFLAG_NONAME)) {
        size_t bytes = 0;
        while (name[bytes / sizeof(WCHAR)]) bytes += sizeof(WCHAR);
        // Adds the terminator: with two-byte characters a name of two counts 4 bytes, then 6. The
        // caller owns the copy and frees it with CoTaskMemFree.
        bytes += sizeof(WCHAR);
        statstg->pwcsName = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!statstg->pwcsName) return STG_E_INSUFFICIENTMEMORY;
        std::memcpy(statstg->pwcsName, name, bytes);
    }
    statstg->type = STGTY_STREAM;
    statstg->cbSize.QuadPart = size;
    statstg->clsid = CLSID_NULL;
    return S_OK;
}

}  // namespace persistio
