/*
 * Moves fixed-size fields to and from a COM stream and turns a short transfer into an error. The
 * optional count goes first, then the bytes; *moved adds up across calls, so the caller sets its
 * start value.
 */
#include "automation/PersistFields.h"

#include <cstdint>

namespace fwauto {

namespace {

HRESULT WriteAll(IStream* stream, const void* data, ULONG size, ULONG* moved) {
    ULONG written = 0;
    const HRESULT hr = stream->Write(data, size, &written);
    // A failed call adds nothing to *moved; a short one adds its bytes before the error is
    // returned.
    if (FAILED(hr)) return hr;
    *moved += written;
    return written < size ? STG_E_WRITEFAULT : S_OK;
}

HRESULT ReadAll(IStream* stream, void* data, ULONG size, ULONG* moved) {
    ULONG read = 0;
    const HRESULT hr = stream->Read(data, size, &read);
    if (FAILED(hr)) return hr;
    *moved += read;
    return read < size ? STG_E_READFAULT : S_OK;
}

}  // namespace

HRESULT WriteField(IStream* stream, ULONG size, const void* data, bool sized, ULONG* moved) {
    if (!stream || !moved || (size && !data)) return E_POINTER;
    if (sized) {
        // Low byte first whatever the host's order: size 260 is stored as 4, 1, 0, 0.
        const uint8_t count[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
        const HRESULT hr = WriteAll(stream, count, 4, moved);
        if (FAILED(hr)) return hr;
    }
    return size ? WriteAll(stream, data, size, moved) : S_OK;
}

HRESULT ReadField(IStream* stream, ULONG size, void* data, bool sized, ULONG* moved) {
    if (!stream || !moved || (size && !data)) return E_POINTER;
    if (sized) {
        uint8_t count[4] = {};
        const HRESULT hr = ReadAll(stream, count, 4, moved);
        if (FAILED(hr)) return hr;
        const ULONG stored = ULONG(count[0]) | ULONG(count[1]) << 8 | ULONG(count[2]) << 16 | ULONG(count[3]) << 24;
        // A mismatch stops before data is touched, with the four count bytes already added to
        // *moved.
        if (stored != size) return STG_E_INVALIDHEADER;
    }
    return size ? ReadAll(stream, data, size, moved) : S_OK;
}

}  // namespace fwauto
