#include "app/views/console/MixerInspectorState.h"

#include <cstring>

namespace {

void Put(std::vector<BYTE>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(BYTE(v >> (8 * i)));
}
void Patch(std::vector<BYTE>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = BYTE(v >> (8 * i));
}
void PutRecord(std::vector<BYTE>& b, const MixerMeterRecord& r) {
    for (int32_t v : {r.tap, r.scaleMode, r.displayMode, r.range, r.enabled, r.stripClass, r.ownerKey}) Put(b, uint32_t(v));
}

class Reader {
public:
    Reader(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
    bool I32(int32_t* v) {
        if (m_size - m_at < 4) return false;
        const BYTE* p = m_data + m_at;
        *v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        m_at += 4;
        return true;
    }
    bool Record(MixerMeterRecord* r) {
        return I32(&r->tap) && I32(&r->scaleMode) && I32(&r->displayMode) && I32(&r->range) && I32(&r->enabled) &&
               I32(&r->stripClass) && I32(&r->ownerKey);
    }
    // A length-prefixed run of bytes that must lie inside what is left.
    bool Bytes(std::vector<BYTE>* out) {
        int32_t n = 0;
        if (!I32(&n) || n < 0 || size_t(n) > m_size - m_at) return false;
        out->assign(m_data + m_at, m_data + m_at + size_t(n));
        m_at += size_t(n);
        return true;
    }
    size_t Remaining() const { return m_size - m_at; }

private:
    const BYTE* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// A record the meters take: the sanitised form changes nothing and the class is the expected one.
bool Valid(const MixerMeterRecord& r, int32_t stripClass) {
    const MixerMeterRecord s = CMixerManager::SanitisedMeterRecord(r);
    return r.stripClass == stripClass && std::memcmp(&s, &r, sizeof r) == 0;
}

}  // namespace

void WriteInspectorState(const MixerInspectorState& state, std::vector<BYTE>* out) {
    if (!out) return;
    std::vector<BYTE>& b = *out;
    const size_t start = b.size();
    Put(b, 0);
    Put(b, uint32_t(MixerInspectorState::kVersion));
    Put(b, uint32_t(state.locked));
    Put(b, uint32_t(state.target));
    Put(b, uint32_t(state.widthMode));
    PutRecord(b, state.busMeter);
    PutRecord(b, state.outMeter);
    Put(b, uint32_t(state.pane.size()));
    b.insert(b.end(), state.pane.begin(), state.pane.end());
    Put(b, uint32_t(state.manager.size()));
    b.insert(b.end(), state.manager.begin(), state.manager.end());
    Patch(b, start, uint32_t(b.size() - start - 4));
}

HRESULT ReadInspectorState(const BYTE* data, size_t size, MixerInspectorState* state, size_t* used) {
    if (!state || (!data && size)) return E_POINTER;
    Reader outer(data, size);
    int32_t length = 0;
    if (!outer.I32(&length) || length < 8 || size_t(length) > outer.Remaining()) return E_FAIL;
    Reader r(data + 4, size_t(length));
    MixerInspectorState s;
    s.version = 0;
    if (length > 8 && (!r.I32(&s.version) || s.version < 1 || s.version > MixerInspectorState::kVersion)) return E_FAIL;
    if (!r.I32(&s.locked) || !r.I32(&s.target) || (s.locked != 0 && s.locked != 1)) return E_FAIL;
    if (s.version >= 2 && (!r.I32(&s.widthMode) || s.widthMode < 0 || s.widthMode > 2)) return E_FAIL;
    if (s.version >= 3) {
        if (!r.Record(&s.busMeter) || !r.Record(&s.outMeter) || !Valid(s.busMeter, 2) || !Valid(s.outMeter, 3))
            return E_FAIL;
        if (!r.Bytes(&s.pane) || s.pane.size() != MixerInspectorState::kPaneBytes) return E_FAIL;
    }
    if (s.version >= 4 && !r.Bytes(&s.manager)) return E_FAIL;
    // Words the block holds past its fields belong to no version this reads.
    if (r.Remaining() != 0) return E_FAIL;
    *state = std::move(s);
    if (used) *used = 4 + size_t(length);
    return S_OK;
}
