/*
 * Keeps a channel mask for each MIDI input device and answers whether a channel of a device gets
 * through. Edits and queries work on the one map m_masks, where a missing entry counts as an empty
 * mask. The list of open devices is not stored: callers pass it in, and when each listed device
 * has a full mask the per-device check is skipped. Load empties the map and the text before the
 * base class loads, because Serialize only adds entries to the map.
 */
#include "midiplugins/MidiInputFilter.h"

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
namespace {

constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);

// Channels count from 0, so channel 9 gives 1 << 9 = 0x200. The & 31 keeps the shift inside the
// width of the type, as a negative or wider shift is undefined.
DWORD ChannelBits(int channel) { return channel == -1 ? 0xFFFFu : 1u << (channel & 31); }

}  // namespace

CMidiInputFilter::CMidiInputFilter() : COVKPersistObject(PERSIST_CMidiInputFilter.Tag()) {}

CMidiInputFilter& CMidiInputFilter::operator=(const CMidiInputFilter& other) {
    if (this == &other) return *this;
    m_masks = other.m_masks;
    m_text = other.m_text;
    return *this;
}

void CMidiInputFilter::SetChannelMask(LONG device, DWORD mask) { m_masks[device] = mask & 0xFFFF; }

WORD CMidiInputFilter::GetChannelMask(LONG port) {
    auto it = m_masks.find(port);
    return it == m_masks.end() ? 0 : static_cast<WORD>(it->second);
}

// Only the low 16 bits count here, since EnableChannel and Serialize store their values without
// cutting them to that width.
BOOL CMidiInputFilter::HasAnyInput() {
    for (const auto& [port, mask] : m_masks)
        if (mask & 0xFFFF) return TRUE;
    return FALSE;
}

void CMidiInputFilter::CopyFrom(IStripInputFilter* other) {
    // The cast yields null for a null pointer or another implementation, and this filter then
    // stays unchanged.
    if (auto* o = dynamic_cast<CMidiInputFilter*>(other)) *this = *o;
}

BOOL CMidiInputFilter::PassesAll(const LONG* openDevices, int openCount) {
    // An empty or null list skips the loop and passes. One listed device without an entry, or with
    // a mask such as 0xFFFE, is enough for FALSE.
    for (int i = 0; i < openCount && openDevices; ++i) {
        auto it = m_masks.find(openDevices[i]);
        if (it == m_masks.end() || (it->second & 0xFFFF) != 0xFFFF) return FALSE;
    }
    return TRUE;
}

BOOL CMidiInputFilter::IsChannelEnabled(LONG device, int channel, const LONG* openDevices, int openCount) {
    // Tested before the lookup, so while the open inputs are all full even a device without an
    // entry is enabled.
    if (PassesAll(openDevices, openCount)) return TRUE;
    auto it = m_masks.find(device);
    if (it == m_masks.end()) return FALSE;
    return (it->second & ChannelBits(channel)) ? TRUE : FALSE;
}

void CMidiInputFilter::EnableChannel(LONG device, int channel) { m_masks[device] |= ChannelBits(channel); }

void CMidiInputFilter::DisableChannel(LONG device, int channel) {
    DWORD& mask = m_masks[device];
    // For -1 the whole entry becomes 0, any bits above the low 16 included. Otherwise one bit
    // goes: 0xFFFF without channel 9 is 0xFDFF.
    mask = channel == -1 ? 0 : mask & ~ChannelBits(channel);
}

void CMidiInputFilter::EnableAllDevices(const LONG* openDevices, int openCount) {
    for (int i = 0; i < openCount && openDevices; ++i) SetChannelMask(openDevices[i], 0xFFFF);
}

void CMidiInputFilter::ApplyToOpenDevices(const InputState* installed, int count) {
    for (int i = 0; i < count; ++i)
        if (!installed[i].open) m_masks.erase(installed[i].device);
    // Closed inputs are erased first so that their masks cannot narrow the result. Masks 0x000F
    // and 0x0003 give 0x0003 for each open input; with no entries left the start value 0xFFFF
    // stands and each open input gets all channels.
    DWORD common = 0xFFFF;
    for (const auto& [device, mask] : m_masks) common &= mask;
    // With no channel in common the remaining masks stay as they are, instead of every input being
    // silenced.
    if (common == 0) return;
    for (int i = 0; i < count; ++i)
        if (installed[i].open) SetChannelMask(installed[i].device, common);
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
            // A port that occurs twice takes the later mask.
            m_masks[static_cast<LONG>(p)] = m;
        }
        return S_OK;
    }
    case 1: return ar->SerializeString(&m_text);
    default: return kUnknownVersion;
    }
}
