/*
 * Writes the native signature and recognises it, either at the stream's current position or behind
 * the chunk headers. The probe's reads share one stream position, each starting where the last
 * stopped, so their order matters.
 */
#include "seqengine/ProjectSignature.h"

#include <cstring>

#include "foundation/persist/PersistIds.h"

namespace {

constexpr char kSignature[kProjectSignatureSize] = {'F', 'e', 'n', 'w', 'i', 'r', 't', 'h', '_', 'T', 'A', 'L', 'V', 'O', 0x1A};
constexpr char kOldSignature[kProjectSignatureSize] = {'F', 'e', 'n', 'w', 'i', 'r', 't', 'h', ' ', 'T', 'A', 'L', 'V', 'O', 0x1A};
constexpr ULONG kChunkHeader = 12;  // u64 length, u32 tag
constexpr WORD kMaxProjectVersion = 2;

// S_OK with the tag of a whole header; S_FALSE when the stream ends before one.
HRESULT ReadTag(IStream* stream, DWORD* tag) {
    // The length in bytes 0 to 7 is ignored; the tag is little-endian, so bytes 34 12 00 00 give
    // 0x1234.
    BYTE header[kChunkHeader];
    ULONG read = 0;
    HRESULT hr = stream->Read(header, kChunkHeader, &read);
    if (FAILED(hr)) return hr;
    if (read < kChunkHeader) return S_FALSE;
    *tag = static_cast<DWORD>(header[8]) | static_cast<DWORD>(header[9]) << 8 | static_cast<DWORD>(header[10]) << 16 |
           static_cast<DWORD>(header[11]) << 24;
    return S_OK;
}

bool IsForeign(DWORD tag) {
    // Both must hold: another id with version 3 is foreign, but with version 2 it goes on to the
    // signature check.
    return PersistTagId(tag) != PERSIST_CTalvoFile.id && PersistTagVersion(tag) > kMaxProjectVersion;
}

HRESULT Probe(IStream* stream) {
    DWORD tag = 0;
    HRESULT hr = ReadTag(stream, &tag);
    if (hr != S_OK) return hr;
    if (IsForeign(tag)) return S_FALSE;
    // A versioned root puts a second header before the signature, which then starts at byte 24
    // instead of 12.
    if (PersistTagVersion(tag) != 0) {
        hr = ReadTag(stream, &tag);
        if (hr != S_OK) return hr;
        if (IsForeign(tag)) return S_FALSE;
    }
    return CheckProjectSignature(stream);
}

}  // namespace

HRESULT WriteProjectSignature(IStream* stream) {
    if (!stream) return E_POINTER;
    ULONG written = 0;
    HRESULT hr = stream->Write(kSignature, kProjectSignatureSize, &written);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CheckProjectSignature(IStream* stream) {
    if (!stream) return E_POINTER;
    char bytes[kProjectSignatureSize];
    ULONG read = 0;
    HRESULT hr = stream->Read(bytes, kProjectSignatureSize, &read);
    if (FAILED(hr)) return hr;
    if (read < kProjectSignatureSize) return E_FAIL;
    // The arrays have no terminating null, so the size bounds the comparison.
    if (std::strncmp(bytes, kSignature, kProjectSignatureSize) == 0) return S_OK;
    if (std::strncmp(bytes, kOldSignature, kProjectSignatureSize) == 0) return S_OK;
    return E_FAIL;
}

HRESULT ProbeProjectStream(IStream* stream) {
    if (!stream) return E_POINTER;
    LARGE_INTEGER zero{};
    ULARGE_INTEGER start{};
    // A zero move only reports the position; a stream that fails here has had nothing read.
    HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &start);
    if (FAILED(hr)) return hr;
    hr = Probe(stream);
    LARGE_INTEGER back{};
    back.QuadPart = static_cast<LONGLONG>(start.QuadPart);
    stream->Seek(back, STREAM_SEEK_SET, nullptr);
    return hr;
}
