// Byte builders for persisted chunks and a memory stream to save into and load from.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/com/Stream.h"

namespace chunkbytes {

using Bytes = std::vector<BYTE>;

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
inline Bytes I64(LONGLONG v) { return LE(static_cast<ULONGLONG>(v), 8); }
// The archive's narrow string: u32 count with the NUL, the bytes, the NUL.
inline Bytes Str(const std::string& s) {
    Bytes b = U32(static_cast<DWORD>(s.size() + 1));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return b;
}
// One chunk: u64 length with the 12-byte header, u16 version, u16 persist id, payload.
inline Bytes Chunk(WORD id, WORD version, const Bytes& payload) {
    return Cat({LE(12 + payload.size(), 8), LE(version, 2), LE(id, 2), payload});
}

inline void Rewind(IStream* s) {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
}

class MemStream {
public:
    explicit MemStream(const Bytes& bytes = {}) {
        CreateStreamOnHGlobal(nullptr, TRUE, &m_s);
        ULONG n = 0;
        if (!bytes.empty()) m_s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
        Rewind(m_s);
    }
    ~MemStream() { m_s->Release(); }
    MemStream(const MemStream&) = delete;
    MemStream& operator=(const MemStream&) = delete;
    operator IStream*() const { return m_s; }
    ULONGLONG Position() const {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER pos{};
        m_s->Seek(zero, STREAM_SEEK_CUR, &pos);
        return pos.QuadPart;
    }
    Bytes All() const {
        Rewind(m_s);
        Bytes out;
        BYTE buf[256];
        ULONG n = 0;
        while (SUCCEEDED(m_s->Read(buf, sizeof buf, &n)) && n > 0) out.insert(out.end(), buf, buf + n);
        Rewind(m_s);
        return out;
    }

private:
    IStream* m_s = nullptr;
};

// The bytes an object's Save writes.
template <class Object>
Bytes Saved(Object* object) {
    MemStream s;
    if (object->Save(s, TRUE) != S_OK) return {};
    return s.All();
}

}  // namespace chunkbytes
