/*
 * Stores the project's settings records through an archive that runs the same Serialize code for
 * reading and writing, so the order of the calls is the file format. The version in the tag
 * selects the layout, and an unknown one fails. Where a load can change fields, it runs under a
 * guard that copies the record first and puts the copy back on failure. The loop record also
 * publishes its fields to real-time threads, through a ring of atomic records that readers use
 * without a lock; each change of the loop fields has to be followed by a publish.
 */
#include "model/SeqSettingsRecords.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "platform/win/Errors.h"
#include "platform/win/Thread.h"

namespace {

// The top bit is set, so FAILED holds for it and a load that meets an unknown version restores the
// record.
constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);

// Loads into the object and puts its fields back when the load fails, so that a damaged chunk
// never leaves a record half read.
template <class T, class Run>
HRESULT LoadKeepingOnFailure(T* self, Run baseLoad) {
    // Copied before the load touches anything. T needs a copy constructor and a CopyFrom; for the
    // loop record CopyFrom publishes too, so the restored loop is also the one that real-time
    // threads read.
    T saved(*self);
    HRESULT hr = baseLoad();
    if (FAILED(hr)) self->CopyFrom(saved);
    return hr;
}

// True for the two oldest processor types that Windows reports, so on anything newer m_fastCpu
// starts as TRUE.
BOOL IsSlowProcessor() {
    SYSTEM_INFO info = {};
    GetSystemInfo(&info);
    return info.dwProcessorType == PROCESSOR_INTEL_386 || info.dwProcessorType == PROCESSOR_INTEL_486;
}

}  // namespace

// ---- Loop ------------------------------------------------------------------------------------

void CPublishedLoop::Store(BOOL inForce, BOOL rewinds, LONGLONG start, LONGLONG end) {
    // Writers take turns here, because two of them filling the same record would mix their loops.
    // Readers do not touch this lock.
    std::lock_guard<std::mutex> writer(m_writers);
    // Relaxed is enough, since m_named changes only under the lock just taken. With 5 named, the
    // next is 6 and goes into record 6 % 4 = 2, while readers of 5 still use record 1.
    const uint32_t next = m_named.load(std::memory_order_relaxed) + 1;
    // Release stores: a reader that sees any of them also sees the naming of the record before,
    // so it knows this one may be changing under it.
    Record& r = m_records[next % kRecords];
    r.start.store(start, std::memory_order_release);
    r.end.store(end, std::memory_order_release);
    r.inForce.store(inForce, std::memory_order_release);
    r.rewinds.store(rewinds, std::memory_order_release);
    // Naming the record comes last: a reader that acquires this number sees all four values stored
    // before it.
    m_named.store(next, std::memory_order_release);
}

// Reads the named record, then checks that no writer can have reached it meanwhile, and otherwise
// starts again. The outputs are written after that check, so the caller never gets a start from
// one loop with the end of another.
BOOL CPublishedLoop::Load(LONGLONG* start, LONGLONG* end, BOOL* rewinds) const {
    for (;;) {
        const uint32_t named = m_named.load(std::memory_order_acquire);
        const Record& r = m_records[named % kRecords];
        const LONGLONG s = r.start.load(std::memory_order_acquire);
        const LONGLONG e = r.end.load(std::memory_order_acquire);
        const BOOL inForce = r.inForce.load(std::memory_order_acquire);
        const BOOL rewound = r.rewinds.load(std::memory_order_acquire);
        // The record is written again only by the write after the next kRecords - 1.
        if (m_named.load(std::memory_order_acquire) - named < kRecords - 1) {
            *start = s;
            *end = e;
            if (rewinds) *rewinds = rewound;
            return inForce;
        }
    }
}

// Publishes the default fields at once; until then the published record holds zeros, which differ
// from the default end.
CSeqShuttleProps::CSeqShuttleProps() : COVKPersistObject(PERSIST_CSeqShuttleProps.Tag()) { PublishLoop(); }
CSeqShuttleProps::CSeqShuttleProps(const CSeqShuttleProps& other) : COVKPersistObject(other) { CopyFrom(other); }

// The published copy cannot be copied, as it holds atomics and a mutex, so it is made again from
// the copied fields.
void CSeqShuttleProps::CopyFrom(const CSeqShuttleProps& o) {
    m_bDirty = o.m_bDirty;
    m_loopEnable = o.m_loopEnable;
    m_rewindToLoopStart = o.m_rewindToLoopStart;
    m_loopArmed = o.m_loopArmed;
    m_loopStart = o.m_loopStart;
    m_loopEnd = o.m_loopEnd;
    PublishLoop();
}

// Sets enabled and armed together, so IsLoopInForce gives exactly inForce. The rewind setting
// stays as it was and is published along with the new range.
void CSeqShuttleProps::SetLoop(BOOL inForce, LONGLONG start, LONGLONG end) {
    m_loopEnable = m_loopArmed = inForce;
    m_loopStart = start;
    m_loopEnd = end;
    PublishLoop();
}

STDMETHODIMP CSeqShuttleProps::Load(IStream* stream) {
    return LoadKeepingOnFailure(this, [&] { return COVKPersistObject::Load(stream); });
}

STDMETHODIMP CSeqShuttleProps::Serialize(DWORD tag, CPersistArchive* ar) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    HRESULT hr = ar->SerializeBool(&m_loopEnable);
    if (SUCCEEDED(hr)) hr = ar->SerializeBool(&m_rewindToLoopStart);
    if (SUCCEEDED(hr)) hr = ar->SerializeBool(&m_loopArmed);
    if (SUCCEEDED(hr)) hr = ar->SerializeInt64(&m_loopStart);
    if (SUCCEEDED(hr)) hr = ar->SerializeInt64(&m_loopEnd);
    if (FAILED(hr)) return hr;
    // A loop in force must end after it starts: one tick later at least.
    if (!ar->IsStoring() && m_loopEnable && m_loopArmed && m_loopStart >= m_loopEnd) {
        // One tick in the fixed-point format with 16 fraction bits. Start and end both at 0x20000
        // give an end of 0x30000; a start too close to the largest value gets that value as its
        // end, because the sum would overflow. A loop that is not in force keeps its stored range.
        const LONGLONG oneTick = 0x10000;
        m_loopEnd = m_loopStart > INT64_MAX - oneTick ? INT64_MAX : m_loopStart + oneTick;
    }
    // Comes after the end has been adjusted, so real-time threads do not see the unadjusted range.
    // Storing changes no field and publishes nothing.
    if (!ar->IsStoring()) PublishLoop();
    return hr;
}

// ---- Input -----------------------------------------------------------------------------------

CSeqInputProps::CSeqInputProps() : COVKPersistObject(PERSIST_CSeqInputProps.Tag()) {}
CSeqInputProps::CSeqInputProps(const CSeqInputProps& other) : COVKPersistObject(other) { CopyFrom(other); }

void CSeqInputProps::CopyFrom(const CSeqInputProps& o) {
    m_bDirty = o.m_bDirty;
    m_inputWord = o.m_inputWord;
    m_inputWord2 = o.m_inputWord2;
}

STDMETHODIMP CSeqInputProps::Serialize(DWORD tag, CPersistArchive* ar) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    // Locals, so a load moves the stream past both values without touching the fields. That is
    // also why this record has no Load of its own with a guard.
    DWORD word = m_inputWord;
    LONG second = -1;
    HRESULT hr = ar->SerializeDWord(&word);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&second);
    return hr;
}

// ---- Output ----------------------------------------------------------------------------------

CSeqOutputProps::CSeqOutputProps() : COVKPersistObject(PERSIST_CSeqOutputProps.Tag()), m_fastCpu(!IsSlowProcessor()) {}
CSeqOutputProps::CSeqOutputProps(const CSeqOutputProps& other) : COVKPersistObject(other), m_fastCpu(other.m_fastCpu) {
    CopyFrom(other);
}

void CSeqOutputProps::CopyFrom(const CSeqOutputProps& o) {
    m_bDirty = o.m_bDirty;
    m_fastCpu = o.m_fastCpu;
    m_outFlag1 = o.m_outFlag1;
    m_outFlag2 = o.m_outFlag2;
    m_outFlag3 = o.m_outFlag3;
    m_outFlag4 = o.m_outFlag4;
    m_outWord1 = o.m_outWord1;
    m_outFlag5 = o.m_outFlag5;
    m_outWord2 = o.m_outWord2;
    m_outFlag6 = o.m_outFlag6;
    m_portList2Count = o.m_portList2Count;
    m_portList1Count = o.m_portList1Count;
    // The whole arrays are copied, entries past the counts included.
    std::memcpy(m_portList1, o.m_portList1, sizeof m_portList1);
    std::memcpy(m_portList2, o.m_portList2, sizeof m_portList2);
}

// A count of 0 empties the list and allows null ports. Going from five ports to three leaves the
// last two bytes in the array, where the count hides them.
BOOL CSeqOutputProps::SetPortList1(const BYTE* ports, LONG count) {
    if (count < 0 || count > kMaxPorts || (count && !ports)) return FALSE;
    if (count) std::memcpy(m_portList1, ports, static_cast<size_t>(count));
    m_portList1Count = count;
    return TRUE;
}

BOOL CSeqOutputProps::SetPortList2(const BYTE* ports, LONG count) {
    if (count < 0 || count > kMaxPorts || (count && !ports)) return FALSE;
    if (count) std::memcpy(m_portList2, ports, static_cast<size_t>(count));
    m_portList2Count = count;
    return TRUE;
}

STDMETHODIMP CSeqOutputProps::Load(IStream* stream) {
    return LoadKeepingOnFailure(this, [&] { return COVKPersistObject::Load(stream); });
}

// Count and list go through as a length followed by that many bytes. The caller's count changes
// after the bytes have arrived; bytes of a list that broke off are put back by the guard in Load.
HRESULT CSeqOutputProps::SerializeList(CPersistArchive* ar, LONG* count, BYTE* list) {
    LONG n = *count;
    // Checked before anything is written, so a bad count does not reach the file. The check after
    // the read keeps a count from the file from running past the 64 bytes of the array.
    if (ar->IsStoring() && (n < 0 || n > kMaxPorts)) return E_UNEXPECTED;
    HRESULT hr = ar->SerializeDWord(&n);
    if (FAILED(hr)) return hr;
    // The lists have room for 64 entries: a count beyond that is a damaged record.
    if (n < 0 || n > kMaxPorts) return STG_E_DOCFILECORRUPT;
    if (n) hr = ar->SerializeBytes(static_cast<DWORD>(n), list);
    if (SUCCEEDED(hr)) *count = n;
    return hr;
}

// The two layouts hold different fields. Version 0 has the flags, the words and a single port;
// version 1 has m_outFlag6 and both full lists, and leaves the remaining fields as they are.
STDMETHODIMP CSeqOutputProps::Serialize(DWORD tag, CPersistArchive* ar) {
    const WORD version = PersistTagVersion(tag);
    if (version == 0) {
        HRESULT hr = ar->SerializeBool(&m_fastCpu);
        if (SUCCEEDED(hr)) hr = ar->SerializeBool(&m_outFlag1);
        if (SUCCEEDED(hr)) hr = ar->SerializeBool(&m_outFlag2);
        if (SUCCEEDED(hr)) hr = ar->SerializeBool(&m_outFlag3);
        if (SUCCEEDED(hr)) hr = ar->SerializeBool(&m_outFlag4);
        if (FAILED(hr)) return hr;
        // The old single optional port, 255 standing for none.
        BYTE port = m_portList1Count > 0 ? m_portList1[0] : 255;
        hr = ar->SerializeBytes(1, &port);
        if (FAILED(hr)) return hr;
        // A port of 7 becomes a list of one entry, 255 an empty list. Version 0 knows nothing of
        // the sixth flag and the second list, so these are cleared instead of keeping values from
        // before the load.
        if (!ar->IsStoring()) {
            if (port < 255) {
                m_portList1Count = 1;
                m_portList1[0] = port;
            } else {
                m_portList1Count = 0;
            }
            m_outFlag6 = FALSE;
            m_portList2Count = 0;
        }
        // These follow the port byte in the stream, with the fifth flag ahead of the words; the
        // order of the members in the class is different.
        hr = ar->SerializeBool(&m_outFlag5);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&m_outWord1);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&m_outWord2);
        return hr;
    }
    if (version == 1) {
        HRESULT hr = ar->SerializeBool(&m_outFlag6);
        if (SUCCEEDED(hr)) hr = SerializeList(ar, &m_portList1Count, m_portList1);
        if (SUCCEEDED(hr)) hr = SerializeList(ar, &m_portList2Count, m_portList2);
        return hr;
    }
    return kUnknownVersion;
}

// ---- Channel-to-track map ----------------------------------------------------------------------

CSeqChan2Track::CSeqChan2Track() : COVKPersistObject(PERSIST_CSeqChan2Track.Tag()) {}
CSeqChan2Track::CSeqChan2Track(const CSeqChan2Track& other) : COVKPersistObject(other) { CopyFrom(other); }

void CSeqChan2Track::CopyFrom(const CSeqChan2Track& o) {
    m_bDirty = o.m_bDirty;
    m_enabled = o.m_enabled;
    std::memcpy(m_map, o.m_map, sizeof m_map);
}

STDMETHODIMP CSeqChan2Track::Load(IStream* stream) {
    return LoadKeepingOnFailure(this, [&] { return COVKPersistObject::Load(stream); });
}

STDMETHODIMP CSeqChan2Track::Serialize(DWORD tag, CPersistArchive* ar) {
    const WORD version = PersistTagVersion(tag);
    if (version == 0) {
        HRESULT hr = ar->SerializeBool(&m_enabled);
        if (FAILED(hr)) return hr;
        BYTE bytes[16];
        // Clamped, not cut off: entry 300 is written as 255, where a plain cast would give 44, a
        // different valid track.
        for (int i = 0; i < 16; ++i) bytes[i] = static_cast<BYTE>(std::min<WORD>(m_map[i], 255));
        hr = ar->SerializeBytes(sizeof bytes, bytes);
        if (SUCCEEDED(hr) && !ar->IsStoring())
            for (int i = 0; i < 16; ++i) m_map[i] = bytes[i];
        return hr;
    }
    if (version != 1) return kUnknownVersion;
    // Version 1 works on a copy, and the map is replaced after all sixteen words have been read
    // and checked. It carries no m_enabled, which keeps its value.
    WORD words[16];
    std::memcpy(words, m_map, sizeof words);
    HRESULT hr = S_OK;
    for (int i = 0; i < 16 && SUCCEEDED(hr); ++i) hr = ar->SerializeWord(&words[i]);
    if (FAILED(hr)) return hr;
    // An entry past the last track is a damaged record.
    for (WORD w : words)
        if (w > kMaxEntry) return STG_E_DOCFILECORRUPT;
    if (!ar->IsStoring()) std::memcpy(m_map, words, sizeof words);
    return S_OK;
}
