#include "midiplugins/MidiInputFilter.h"

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"

namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);

}  // namespace

CMidiInputFilter::CMidiInputFilter() : COVKPersistObject(PERSIST_CMidiInputFilter.Tag()) {}

void CMidiInputFilter::SetChannelMask(LONG port, WORD mask) { m_masks[port] = mask; }

WORD CMidiInputFilter::GetChannelMask(LONG port) {
    auto it = m_masks.find(port);
    return it == m_masks.end() ? 0 : static_cast<WORD>(it->second);
}

BOOL CMidiInputFilter::HasAnyInput() {
    for (const auto& [port, mask] : m_masks)
        if (mask & 0xFFFF) return TRUE;
    return FALSE;
}

void CMidiInputFilter::CopyFrom(IStripInputFilter* other) {
    if (auto* o = dynamic_cast<CMidiInputFilter*>(other); o && o != this) {
        m_masks = o->m_masks;
        m_text = o->m_text;
    }
}

BOOL CMidiInputFilter::IsChannelEnabled(LONG port, int channel, const LONG* openPorts, int openCount) {
    bool passesAll = true;
    for (int i = 0; i < openCount && openPorts; ++i)
        if ((GetChannelMask(openPorts[i]) & 0xFFFF) != 0xFFFF) passesAll = false;
    if (passesAll) return TRUE;
    auto it = m_masks.find(port);
    if (it == m_masks.end()) return FALSE;
    const DWORD bits = channel < 0 ? 0xFFFFu : (channel < 16 ? 1u << channel : 0u);
    return (it->second & bits) ? TRUE : FALSE;
}

STDMETHODIMP CMidiInputFilter::Load(IStream* stream) {
    std::map<LONG, DWORD> masks = m_masks;
    CString text = m_text;
    m_masks.clear();
    m_text = CString();
    const HRESULT hr = COVKPersistObject::Load(stream);
    if (FAILED(hr)) {
        m_masks.swap(masks);
        m_text = text;
    }
    return hr;
}

STDMETHODIMP CMidiInputFilter::Serialize(DWORD tag, CPersistArchive* ar) {
    HRESULT hr = S_OK;
    switch (PersistTagVersion(tag)) {
    case 0: {
        DWORD count = static_cast<DWORD>(m_masks.size());
        if (FAILED(hr = ar->SerializeDWord(&count))) return hr;
        if (ar->IsStoring()) {
            for (const auto& [port, mask] : m_masks) {
                DWORD p = static_cast<DWORD>(port), m = mask;
                if (FAILED(hr = ar->SerializeDWord(&p)) || FAILED(hr = ar->SerializeDWord(&m))) return hr;
            }
            return S_OK;
        }
        // The count is outside input: bounded by the bytes the chunk holds.
        if (FAILED(hr = ar->CheckRemaining(count, 8))) return hr;
        for (DWORD i = 0; i < count; ++i) {
            DWORD p = 0, m = 0;
            if (FAILED(hr = ar->SerializeDWord(&p)) || FAILED(hr = ar->SerializeDWord(&m))) return hr;
            m_masks[static_cast<LONG>(p)] = m;
        }
        return S_OK;
    }
    case 1: return ar->SerializeString(&m_text);
    default: return kUnknownVersion;
    }
}
