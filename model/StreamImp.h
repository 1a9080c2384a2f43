// The event store behind one or more clips: a time-ordered, growable array of event records, the
// set of streams that show it (linked clips share one store), counters that callers read without
// scanning, the clip name and two cursors. Every change to the array is reported to each sharing
// stream, and audio records are registered with the audio bridge of each sharing stream's project.
//
// The store has no lock of its own: callers hold the owning stream's lock while they change it.
#pragma once

#include <climits>

#include "foundation/TypedCollection.h"
#include "foundation/persist/Interfaces.h"
#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/XTime.h"
#include "platform/mfc/String.h"

// a - b for clip times: times out of range are held at the ends of the range, and so are the
// spans between them.
inline LONGLONG HeldDifference(LONGLONG a, LONGLONG b) {
    LONGLONG r = 0;
    if (__builtin_sub_overflow(a, b, &r)) return a < b ? LLONG_MIN : LLONG_MAX;
    return r;
}

class CStream;
class CPersistArchive;
struct IAudEventServices;
struct ITimeConvert;

class CStreamImp : public IOVKPersist {
public:
    // Records are allocated in blocks of this many; there is always one spare.
    static constexpr LONG kBlock = 256;
    static constexpr LONG kMaxCount = 0x7FFFFF00;

    CStreamImp();  // bare: no streams, no array, loop units 0
    virtual ~CStreamImp();
    CStreamImp(const CStreamImp&) = delete;
    CStreamImp& operator=(const CStreamImp&) = delete;

    // A store shown by owner, with room for reserve records; null when memory runs out.
    static CStreamImp* Create(CStream* owner, LONG reserve);
    // The private copy for copy on write, shown by stream only. Refused while keep-allocation is
    // set; FALSE (and *out null) when memory runs out.
    // first: the records before it are left out of the copy.
    BOOL CloneFor(CStream* stream, CStreamImp** out, LONG first = 0);

    // FALSE when s shows the store already. Registers the audio records for s.
    BOOL AddStream(CStream* s);
    // TRUE while other streams still show the store; FALSE when s was the last one and the store
    // has been emptied and deleted.
    BOOL RemoveStream(CStream* s);
    // This store loses a and gains b; other loses b and gains a.
    void ExchangeStreams(CStream* a, CStreamImp* other, CStream* b);

    // Size. n from 0 below kMaxCount; FALSE (nothing changed) otherwise or when memory runs out.
    BOOL SetCount(LONG n);
    void SetKeepAllocation(BOOL keep);
    BOOL GetKeepAllocation() const { return m_keepAlloc; }

    // Writing records (indexes are the caller's to keep inside 0 .. count).
    BOOL InsertEvents(LONG index, const CEvent& ev, LONG n, BOOL quiet);
    BOOL AppendEvent(const CEvent& ev);
    // n events after the last, told as one insertion; FALSE (nothing changed) when memory runs out.
    BOOL AppendEvents(const CEvent* events, LONG n, BOOL quiet);
    // Room for n records after the last, zeroed, for a writer filling them in place; the count
    // stays. Null when memory runs out. Valid until the store next changes size.
    CEvent* TailRoom(LONG n);
    // The first n records of that room, each written whole (a kind owning no memory, its flags
    // set), counted in and told as one insertion; controllers: how many of them are controllers.
    void CountInTail(LONG n, LONG controllers, BOOL quiet);
    void AssignEventAt(LONG i, const CEvent& ev);
    void UncountEventAt(LONG i, BOOL quiet);
    void CountEventAt(LONG i, BOOL quiet);
    void ReplaceEventAt(LONG i, const CEvent& ev, BOOL quiet);
    // Every stream of the store hears that record i was written in place.
    void TellReplaced(LONG i);

    // Removing records.
    void RemoveEvents(LONG first, LONG n, BOOL quiet);
    // The records at the n ascending indexes go in one pass; each run of them is told as a removal,
    // the last run first.
    void RemoveEventsAt(const LONG* at, LONG n, BOOL quiet);
    void RemoveAllEvents(BOOL quiet);
    void NotifyCleared(LONG arg);

    // Search by time. Times are fixed-point ticks relative to the stream's origin; records in
    // seconds are turned into ticks through conv, measured from base when it is given.
    LONG LowerBound(ITimeConvert* conv, LONGLONG t, const CXTime* base = nullptr) const;
    LONG UpperBound(ITimeConvert* conv, LONGLONG t, const CXTime* base = nullptr) const;
    LONG LowerBoundTicks(ITimeConvert* conv, LONG ticks, const CXTime* base = nullptr) const;
    // -1 when record a is earlier than record b through the store's time base, else 0.
    LONG CompareTimes(LONG a, LONG b) const;

    // Order.
    void SwapEvents(LONG i, LONG j);
    void SwapAdjacent(LONG i, LONG j);
    void StableSort(LONG first, LONG last, BOOL* sorted);
    // TRUE when something moved. Equal times may change order.
    BOOL ShellSort(const CXTime& ref);
    // The time base of the store's own comparisons; re-sorts stably. TRUE when something moved.
    // knownInOrder: the records are known to be in order already (no order check).
    BOOL SetTimeBase(const CXTime& t, BOOL knownInOrder = FALSE);
    // Whether the last load's records all came as plain records with musical times in order
    // (read at once after the load: any change to the store makes it stale).
    BOOL LoadedMusicalInOrder() const { return m_loadedMusicalInOrder; }

    // Times; from and delta are fixed-point ticks, ref the streams' absolute origin.
    void ShiftEventsFrom(const CXTime& ref, LONGLONG from, LONGLONG delta);
    void OffsetEventTimes(const CXTime& ref, LONGLONG delta);

    // Loop units of a time: whole bars of 3840 ticks (or loop lengths of unitFixed when positive),
    // rounded up.
    static LONG GetLoopUnits(const CXTime& t, LONGLONG unitFixed = 0);
    void GrowLoopUnits(LONG units) {
        if (units > m_loopUnits) m_loopUnits = units;
    }
    LONG GetLoopUnitCount() const { return m_loopUnits; }
    void SetLoopUnitCount(LONG units) { m_loopUnits = units; }

    // IOVKPersist. Version 0: cursor, count and the records; version 3: both cursors.
    STDMETHOD(BeforeSerialize)(CPersistArchive*) override { return S_OK; }
    STDMETHOD(AfterSerialize)(CPersistArchive*) override { return S_OK; }
    STDMETHOD(Serialize)(DWORD version, CPersistArchive* archive) override;

    // Load-time registries: identity under which a store was saved -> the store rebuilt from it.
    static CStreamImp* FindLoadedStore(DWORD identity, BOOL second);
    static BOOL RegisterLoadedStore(DWORD identity, CStreamImp* store, BOOL second);
    static void ForgetLoadedStore(DWORD identity, BOOL second);
    static void ClearLoadRegistries();
    // A safety net for writers and readers that do not clear the registries (clip copies, say):
    // a stream chunk met on another stream than the last one, or before the last one's position,
    // starts a new save or load, and the registries of that direction are emptied.
    static void NoteSerializeSession(const void* stream, ULONGLONG position, BOOL storing);
    // The identity a store is written under in the save that runs: a sequential number given on
    // its first request. *first tells whether the store is met for the first time in this save.
    // A measuring pass asks without recording (record FALSE).
    static DWORD IdentityForSave(CStreamImp* store, BOOL* first, BOOL record = TRUE);

    // Readers.
    LONG GetCount() const { return m_count; }
    LONG GetCapacity() const { return m_capacity; }
    CEvent* GetEvents() const { return m_events; }
    CEvent* GetEventAt(LONG i) const { return m_events + i; }  // inline: every pass over the records asks
    LONG GetAudioCount() const { return m_audioCount; }
    LONG GetControllerCount() const { return m_controllerCount; }
    // Audio records loaded without their audio: kept in place, their clip offline.
    LONG GetOfflineAudioCount() const { return m_offlineAudio; }
    CSet<CStream*>& GetStreams() { return m_streams; }
    const CString& GetName() const { return m_name; }
    void SetName(LPCWSTR name) { m_name = name ? name : u""; }
    LONG GetCursor() const { return m_cursor; }
    void SetCursor(LONG i) { m_cursor = i; }
    LONG GetCursor2() const { return m_cursor2; }
    void SetCursor2(LONG i) { m_cursor2 = i; }
    const CXTime& GetTimeBase() const { return m_timeBase; }

    // The record's time as fixed-point ticks (musical as stored; seconds through conv from base).
    static LONGLONG TimeKey(const CEvent& ev, ITimeConvert* conv, const CXTime* base) {
        const ULONGLONG raw = ev.GetRawTime();  // inline: every search and order check asks
        return xtime::IsMusical(raw) ? xtime::Fixed(raw) : SecondsKey(raw, conv, base);
    }
    // RPN, NRPN, controller, patch and wheel of any channel.
    static BOOL IsControllerKind(BYTE kind) { return CEvent::IsControllerKind(kind); }

private:
    static LONGLONG SecondsKey(ULONGLONG raw, ITimeConvert* conv, const CXTime* base);
    // A store shown by owner with capacity zeroed records; null when memory runs out.
    static CStreamImp* NewWithRecords(CStream* owner, LONG capacity);
    void Destroy();
    void MergeInPlace(LONG first, LONG mid, LONG last, LONG len1, LONG len2, BOOL* sorted);
    LONG LowerBoundIn(LONG first, LONG last, LONG pivot) const;
    LONG UpperBoundIn(LONG first, LONG last, LONG pivot) const;
    void Rotate(LONG first, LONG mid, LONG last);
    void MarkStreamsStale();
    void RegisterAudio(LONG i);
    void UnregisterAudio(LONG i);
    void TellInserted(LONG index, LONG n);
    void TellRemoved(LONG first, LONG n);
    void TellSwapped(LONG a, LONG b);
    // The last n records were vacated (their payloads given up, or moved down): they are cleared
    // and the count drops by n.
    void DropVacated(LONG n);
    // The count drops to n; the records from n on own nothing. Those the room kept still holds are
    // zeroed, and the room shrinks as SetCount would.
    void ShrinkTo(LONG n);
    BOOL KeepsRoom(LONG want) const;
    void RefreshBridges();
    HRESULT LoadEvents(CPersistArchive* archive, IAudEventServices& audio);
    // The audio-event services of the project the store's streams are in; a store read before
    // its stream is in a project takes the project being loaded.
    IAudEventServices& AudioServices();

    CSet<CStream*> m_streams;
    LONG m_count;
    LONG m_capacity;
    BOOL m_keepAlloc;
    CEvent* m_events;
    LONG m_audioCount;
    LONG m_controllerCount;
    CString m_name;
    LONG m_cursor;
    LONG m_cursor2;
    LONG m_loopUnits;
    CXTime m_timeBase;
    LONG m_offlineAudio;
    BOOL m_loadedMusicalInOrder = FALSE;

public:
    // Takes over records, an array from malloc or bulkmem::Allocate with room for capacity records
    // of which the first count are in use, in time order, as the store's own array. The store's present records move
    // into its first GetCount() slots, which the caller leaves owning nothing; the rest are counted
    // as inserted and the sharing streams hear of them. FALSE, with nothing changed and the array
    // still the caller's, when count is below GetCount() or at kMaxCount, capacity is below count,
    // or memory runs out. controllers, when not negative, says the caller has already set flags
    // 1 on the records from GetCount() on, that none of them is audio and that this many of them
    // are controllers, so that they are not read once more.
    BOOL AdoptRecords(CEvent* records, LONG count, LONG capacity, LONG controllers = -1);
};
