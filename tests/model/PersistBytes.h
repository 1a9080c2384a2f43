// The chunk byte builders with the two forms the record, host and strip tests use: an object's
// saved bytes by reference, and a load from bytes.
#pragma once

#include "tests/model/ChunkBytes.h"

namespace persistbytes {

using namespace chunkbytes;

inline Bytes U64(ULONGLONG v) { return LE(v, 8); }

template <class T>
Bytes Saved(T& object) {
    return chunkbytes::Saved(&object);
}

template <class T>
HRESULT LoadFrom(T& object, const Bytes& bytes) {
    MemStream s(bytes);
    return object.Load(s);
}

}  // namespace persistbytes
