// Saving and loading one record or segment through the persistence archive over a memory stream.
#pragma once

#include <vector>

#include "foundation/persist/PersistArchive.h"
#include "platform/com/Stream.h"
#include "platform/win/Errors.h"

namespace eventtest {

using Bytes = std::vector<BYTE>;

inline IStream* NewStream() {
    IStream* s = nullptr;
    return SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &s)) ? s : nullptr;
}

inline ULONGLONG Position(IStream* s) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER pos{};
    s->Seek(zero, STREAM_SEEK_CUR, &pos);
    return pos.QuadPart;
}

// The bytes that body writes through a storing archive; hr receives its result.
template <class Body>
Bytes Save(Body&& body, HRESULT* hr = nullptr) {
    IStream* s = NewStream();
    HRESULT r;
    {
        CPersistArchive ar(s, TRUE, FALSE);
        r = body(&ar);
    }
    if (hr) *hr = r;
    Bytes out(Position(s));
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    if (!out.empty()) s->Read(out.data(), static_cast<ULONG>(out.size()), &read);
    s->Release();
    return out;
}

// Runs body over a loading archive limited to the bytes given (as a chunk payload is);
// *consumed receives how many were read.
template <class Body>
HRESULT Load(const Bytes& bytes, Body&& body, ULONGLONG* consumed = nullptr, bool limited = true) {
    IStream* s = NewStream();
    ULONG written = 0;
    if (!bytes.empty()) s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    LARGE_INTEGER zero{};
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    HRESULT r;
    {
        CPersistArchive ar(s, FALSE, FALSE);
        if (limited) ar.SetReadLimit(bytes.size());
        r = body(&ar);
    }
    if (consumed) *consumed = Position(s);
    s->Release();
    return r;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace eventtest
