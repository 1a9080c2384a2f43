// Little-endian words, GUIDs and meter records of the console's saved blocks, written and read
// back field by field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/views/console/MixerManager.h"
#include "foundation/persist/LittleEndian.h"

namespace mixerstate {

using persistio::AppendGuid;
using persistio::AppendU32;
using persistio::PatchU32;

inline void PutRecord(std::vector<BYTE>& b, const MixerMeterRecord& r) {
    for (int32_t v : {r.tap, r.scaleMode, r.displayMode, r.range, r.enabled, r.stripClass, r.ownerKey})
        AppendU32(b, uint32_t(v));
}

// Reads little-endian words inside a section; a read past its end fails and reads nothing.
class SectionReader {
public:
    SectionReader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
    bool U32(uint32_t* v) {
        if (m_size - m_at < 4) return false;
        *v = persistio::GetU32(m_data + m_at);
        m_at += 4;
        return true;
    }
    bool I32(int32_t* v) {
        uint32_t u = 0;
        if (!U32(&u)) return false;
        *v = int32_t(u);
        return true;
    }
    bool Guid(GUID* g) {
        if (m_size - m_at < 16) return false;
        *g = persistio::GetGuid(m_data + m_at);
        m_at += 16;
        return true;
    }
    bool Record(MixerMeterRecord* r) {
        MixerMeterRecord t;
        if (Remaining() < 28) return false;
        I32(&t.tap), I32(&t.scaleMode), I32(&t.displayMode), I32(&t.range), I32(&t.enabled), I32(&t.stripClass),
            I32(&t.ownerKey);
        *r = t;
        return true;
    }
    // A length-prefixed run of bytes that must lie inside what is left.
    bool Bytes(std::vector<BYTE>* out) {
        int32_t n = 0;
        if (!I32(&n) || n < 0 || size_t(n) > Remaining()) return false;
        out->assign(m_data + m_at, m_data + m_at + size_t(n));
        m_at += size_t(n);
        return true;
    }
    // A count the rest of the section cannot hold (each entry at least minBytes) is cut to what it can.
    uint32_t Count(uint32_t n, size_t minBytes) const { return uint32_t(std::min<size_t>(n, Remaining() / minBytes)); }
    bool Skip(size_t n) {
        if (n > Remaining()) return false;
        m_at += n;
        return true;
    }
    size_t Remaining() const { return m_size - m_at; }
    size_t Position() const { return m_at; }

private:
    const BYTE* m_data;
    size_t m_size;
    size_t m_at = 0;
};
}  // namespace mixerstate
