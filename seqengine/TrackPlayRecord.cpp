/*
 * Keeps sorted sets of numbers per filter kind and channel, and uses them with the mute bits to
 * decide whether a track's MIDI message may play. SetFilter creates a set on its first value and
 * deletes it on its last, so a null slot means nothing is filtered there. The Passes methods only
 * test a message, while ApplyOffsets separately rewrites the key and velocity of note-ons. Nothing
 * here takes a lock.
 */
#include "seqengine/TrackPlayRecord.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "model/MidiArith.h"

namespace {
constexpr size_t kGrowBlock = 16;
}

CValueSet::~CValueSet() { std::free(m_values); }

// Binary search over the half-open range [lo, hi) for the first element not below value; Add
// relies on this index to keep the array sorted. With {3, 7, 9}, 7 gives 1, 8 gives 2 and 10 gives
// 3, which is m_count, so callers check the index before reading.
size_t CValueSet::LowerBound(LONG value) const {
    size_t lo = 0, hi = m_count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (m_values[mid] < value) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

bool CValueSet::Contains(LONG value) const {
    size_t i = LowerBound(value);
    return i < m_count && m_values[i] == value;
}

// Rounds up to whole blocks of 16 (16 stays 16, 17 becomes 32) and leaves m_count to the caller.
// On failure the old block and capacity remain valid.
bool CValueSet::Resize(size_t count) {
    size_t capacity = (count + kGrowBlock - 1) / kGrowBlock * kGrowBlock;
    if (capacity == m_capacity) return true;
    // Zero is handled apart because realloc with size 0 has no dependable result.
    if (capacity == 0) {
        std::free(m_values);
        m_values = nullptr;
        m_capacity = 0;
        return true;
    }
    auto* grown = static_cast<LONG*>(std::realloc(m_values, capacity * sizeof(LONG)));
    if (!grown) return false;
    if (capacity > m_capacity)
        std::memset(grown + m_capacity, 0, (capacity - m_capacity) * sizeof(LONG));
    m_values = grown;
    m_capacity = capacity;
    return true;
}

bool CValueSet::Add(LONG value) {
    size_t i = LowerBound(value);
    // A duplicate counts as success and is stored once, so one Remove clears it.
    if (i < m_count && m_values[i] == value) return true;
    if (!Resize(m_count + 1)) return false;
    std::memmove(m_values + i + 1, m_values + i, (m_count - i) * sizeof(LONG));
    m_values[i] = value;
    ++m_count;
    return true;
}

void CValueSet::Remove(LONG value) {
    size_t i = LowerBound(value);
    if (i >= m_count || m_values[i] != value) return;
    std::memmove(m_values + i, m_values + i + 1, (m_count - i - 1) * sizeof(LONG));
    --m_count;
    Resize(m_count);  // shrinking never fails to keep the values
}

CTrackPlayRecord::~CTrackPlayRecord() {
    for (auto& kind : m_sets)
        for (CValueSet*& set : kind) delete set;
}

// Filter sets survive a start; only mute and offsets are cleared.
void CTrackPlayRecord::ResetForStart() {
    m_mute = 0;
    m_keyA = m_keyB = m_velA = m_velB = 0;
}

void CTrackPlayRecord::SetFilter(FilterKind kind, bool add, int channel, LONG value) {
    if (kind < 0 || kind >= kFilterKinds || channel < -1 || channel > 15) return;
    // Slot 0 holds the filter for all channels (-1), and slots 1 to 16 hold channels 0 to 15.
    CValueSet*& set = m_sets[kind][channel + 1];
    if (add) {
        if (!set) set = new (std::nothrow) CValueSet;
        if (!set) return;
        set->Add(value);
        if (set->GetCount() == 0) {  // the first value could not be stored
            delete set;
            set = nullptr;
        }
    } else if (set) {
        set->Remove(value);
        if (set->GetCount() == 0) {
            delete set;
            set = nullptr;
        }
    }
}

const CValueSet* CTrackPlayRecord::GetFilterSet(FilterKind kind, int channel) const {
    if (kind < 0 || kind >= kFilterKinds || channel < -1 || channel > 15) return nullptr;
    return m_sets[kind][channel + 1];
}

bool CTrackPlayRecord::IsFiltered(FilterKind kind, int channel, LONG value) const {
    const CValueSet* all = GetFilterSet(kind, -1);
    if (all && all->Contains(value)) return true;
    const CValueSet* own = GetFilterSet(kind, channel);
    return own && own->Contains(value);
}

bool CTrackPlayRecord::PassesShortMsg(DWORD message) const {
    if (m_mute) return false;
    int status = message & 0xF0;
    int channel = message & 0x0F;
    LONG data1 = (message >> 8) & 0x7F;
    switch (status) {
    case 0x90: return !IsFiltered(kNoteFilter, channel, data1);
    case 0xB0: return !IsFiltered(kControllerFilter, channel, data1);
    case 0xA0: return !IsFiltered(kKeyPressureFilter, channel, data1);
    // Wheel and channel pressure carry no number to look up, so value 0 in the set acts as an
    // on/off switch.
    case 0xE0: return !IsFiltered(kWheelFilter, channel, 0);
    case 0xD0: return !IsFiltered(kChannelPressureFilter, channel, 0);
    // Other statuses, such as note-off 0x80 and program change 0xC0, are stopped only by mute.
    default: return true;
    }
}

bool CTrackPlayRecord::PassesParameter(bool nrpn, int channel, LONG parameter) const {
    if (m_mute) return false;
    FilterKind kind = nrpn ? kNrpnFilter : kRpnFilter;
    const CValueSet* all = GetFilterSet(kind, -1);
    if (all && all->Contains(parameter)) return false;
    // Outside the channel range only the all-channels set applies.
    if (channel < -1 || channel > 15) return true;
    const CValueSet* own = GetFilterSet(kind, channel);
    return !(own && own->Contains(parameter));
}

DWORD CTrackPlayRecord::ApplyOffsets(DWORD message) const {
    if ((message & 0xF0) != 0x90) return message;
    int key = (message >> 8) & 0x7F;
    int velocity = (message >> 16) & 0x7F;
    key = TransposeKey(key, GetKeyOffset(), KeyFold::kPlayback);
    velocity = OffsetVelocity(velocity, GetVelocityOffset());
    // The mask clears both data bytes and keeps the status and top byte: in 0x00643C90, key 60 and
    // velocity 100 are replaced.
    return (message & 0xFF0000FFu) | (static_cast<DWORD>(key) << 8) |
           (static_cast<DWORD>(velocity) << 16);
}
