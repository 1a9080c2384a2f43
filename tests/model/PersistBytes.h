// Byte helpers for the settings-record and project tests: hand-built chunks and a memory stream.
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/com/Stream.h"

namespace persistbytes {

typedef std::vector<BYTE> Bytes;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes LE(ULONGLONG v, int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
    return b;
}
inline Bytes U32(DWORD v) { return LE(v, 4); }
inline Bytes U64(ULONGLONG v) { return LE(v, 8); }
// u64 length with the 12-byte header, u16 version, u16 id, payload.
inline Bytes Chunk(WORD id, WORD version, const Bytes& payload) {
    return Cat({LE(12 + payload.size(), 8), LE(version, 2), LE(id, 2), payload});
}

class MemStream {
public:
    explicit MemStream(const Bytes& bytes = {}) {
        CreateStreamOnHGlobal(nullptr, TRUE, &m_s);
        ULONG n = 0;
        if (!bytes.empty()) m_s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
        Rewind();
    }
    ~MemStream() { m_s->Release(); }
    MemStream(const MemStream&) = delete;
    MemStream& operator=(const MemStream&) = delete;
    operator IStream*() const { return m_s; }
    void Rewind() const {
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        m_s->Seek(zero, STREAM_SEEK_SET, nullptr);
    }
    Bytes All() const {
        Rewind();
        Bytes out;
        BYTE buf[256];
        ULONG n = 0;
        while (SUCCEEDED(m_s->Read(buf, sizeof buf, &n)) && n > 0) out.insert(out.end(), buf, buf + n);
        Rewind();
        return out;
    }

private:
    IStream* m_s = nullptr;
};

// What an object's Save writes.
template <class T>
Bytes Saved(T& object) {
    MemStream s;
    object.Save(s, TRUE);
    return s.All();
}

// Loads the bytes into the object.
template <class T>
HRESULT LoadFrom(T& object, const Bytes& bytes) {
    MemStream s(bytes);
    return object.Load(s);
}

}  // namespace persistbytes
