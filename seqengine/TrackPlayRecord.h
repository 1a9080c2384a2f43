// Per-track settings the transport applies as events leave: mute bits, key and velocity offsets
// and the filters that keep chosen notes, controllers, parameters and pressure messages back.
#pragma once

#include <cstddef>

#include "platform/win/Types.h"

// Sorted 32-bit values without duplicates; storage in blocks of 16 on the C heap.
class CValueSet {
public:
    CValueSet() = default;
    ~CValueSet();
    CValueSet(const CValueSet&) = delete;
    CValueSet& operator=(const CValueSet&) = delete;

    bool Contains(LONG value) const;
    // FALSE only when the storage could not grow.
    bool Add(LONG value);
    void Remove(LONG value);
    size_t GetCount() const { return m_count; }
    size_t GetCapacity() const { return m_capacity; }

private:
    size_t LowerBound(LONG value) const;
    bool Resize(size_t count);

    LONG* m_values = nullptr;
    size_t m_count = 0;
    size_t m_capacity = 0;
};

class CTrackPlayRecord {
public:
    enum FilterKind {
        kNoteFilter,
        kKeyPressureFilter,
        kControllerFilter,
        kRpnFilter,
        kNrpnFilter,
        kChannelPressureFilter,
        kWheelFilter,
        kFilterKinds
    };
    static constexpr int kSetsPerFilter = 17;  // all channels, then channels 0..15

    CTrackPlayRecord() = default;
    ~CTrackPlayRecord();
    CTrackPlayRecord(const CTrackPlayRecord&) = delete;
    CTrackPlayRecord& operator=(const CTrackPlayRecord&) = delete;

    void SetMuteBits(BYTE value, BYTE mask) { m_mute = static_cast<BYTE>((m_mute & ~mask) | value); }
    BYTE GetMuteBits() const { return m_mute; }
    void SetKeyOffsetA(int v) { m_keyA = static_cast<signed char>(v); }
    void SetKeyOffsetB(int v) { m_keyB = static_cast<signed char>(v); }
    void SetVelocityOffsetA(int v) { m_velA = static_cast<signed char>(v); }
    void SetVelocityOffsetB(int v) { m_velB = static_cast<signed char>(v); }
    int GetKeyOffset() const { return m_keyA + m_keyB; }
    int GetVelocityOffset() const { return m_velA + m_velB; }
    // Mute bits and offsets back to 0; the filters stay.
    void ResetForStart();

    // channel -1 for all channels; other channels outside 0..15 do nothing.
    void SetFilter(FilterKind kind, bool add, int channel, LONG value);
    bool IsFiltered(FilterKind kind, int channel, LONG value) const;
    const CValueSet* GetFilterSet(FilterKind kind, int channel) const;

    // Whether a short message may be sent.
    bool PassesShortMsg(DWORD message) const;
    // Whether a registered (nrpn false) or non-registered parameter may be sent.
    bool PassesParameter(bool nrpn, int channel, LONG parameter) const;
    // The offsets applied to a note-on; other messages come back unchanged.
    DWORD ApplyOffsets(DWORD message) const;

private:
    BYTE m_mute = 0;
    signed char m_keyA = 0, m_keyB = 0, m_velA = 0, m_velB = 0;
    CValueSet* m_sets[kFilterKinds][kSetsPerFilter] = {};
};
