#include "foundation/persist/StreamIO.h"

namespace persistio {

HRESULT ReadExact(IStream* stream, void* data, ULONG cb) {
    ULONG got = 0;
    HRESULT hr = stream->Read(data, cb, &got);
    if (FAILED(hr)) return hr;
    return got == cb ? S_OK : STG_E_READFAULT;
}

HRESULT WriteExact(IStream* stream, const void* data, ULONG cb) {
    ULONG put = 0;
    HRESULT hr = stream->Write(data, cb, &put);
    if (FAILED(hr)) return hr;
    return put == cb ? S_OK : STG_E_WRITEFAULT;
}

HRESULT Tell(IStream* stream, ULONGLONG* position) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER pos;
    pos.QuadPart = 0;
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &pos);
    if (SUCCEEDED(hr)) *position = pos.QuadPart;
    return hr;
}

HRESULT SeekTo(IStream* stream, ULONGLONG position) {
    if (position > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(position);
    ULARGE_INTEGER pos;
    return stream->Seek(move, STREAM_SEEK_SET, &pos);
}

HRESULT SeekForward(IStream* stream, ULONGLONG count) {
    if (count > static_cast<ULONGLONG>(INT64_MAX)) return STG_E_INVALIDFUNCTION;
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(count);
    ULARGE_INTEGER pos;
    return stream->Seek(move, STREAM_SEEK_CUR, &pos);
}

HRESULT EndOf(IStream* stream, ULONGLONG position, ULONGLONG* end) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    ULARGE_INTEGER pos;
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_END, &pos);
    if (FAILED(hr)) return hr;
    *end = pos.QuadPart;
    return SeekTo(stream, position);
}

HRESULT BytesLeft(IStream* stream, ULONGLONG* left) {
    ULONGLONG pos = 0, end = 0;
    HRESULT hr = Tell(stream, &pos);
    if (SUCCEEDED(hr)) hr = EndOf(stream, pos, &end);
    if (FAILED(hr)) return hr;
    *left = end > pos ? end - pos : 0;
    return S_OK;
}

}  // namespace persistio
