// The host's queue of plug-in event records: a time-ordered block of records, each with a 32-bit
// tag, handed to plug-ins as IMfxEventQueue3, plus the buffer factory that holds the bytes of its
// system-exclusive, text and lyric records. A queue counts itself on the buffers of the records
// it holds (when the factory is one of ours), so a buffer goes once the last queue holding it
// lets its record go, and long playback does not fill the factory.
#pragma once

#include <atomic>

#include "foundation/SpinLock.h"
#include "model/engine/MfxInterfaces.h"

class CEvent;

// A queue's own factory: buffers of at most 512 KiB together (each counted with 4 bytes beside
// its data); past that CreateBuffer gives E_OUTOFMEMORY. A buffer is freed when the last queue
// holding a record of it removes that record.
class CIMfxBufferFactory final : public CMfxHandleFactory {
public:
    static constexpr size_t kMaxBytes = 0x80000;
    static constexpr size_t kBlockOverhead = 4;
    CIMfxBufferFactory() : CMfxHandleFactory(kMaxBytes, kBlockOverhead, true, false) {}

    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override;

private:
    ~CIMfxBufferFactory() override = default;
    std::atomic<ULONG> m_refs{1};
};

class CMidiEventQueue final : public IMfxEventQueue3 {
public:
    struct Slot {
        MfxEvent event;
        DWORD tag;
    };

    // Room for 2n records, growing n at a time; a reference on the factory, or a new one of ours.
    CMidiEventQueue(IMfxBufferFactory* factory, int n);
    CMidiEventQueue(const CMidiEventQueue&) = delete;
    CMidiEventQueue& operator=(const CMidiEventQueue&) = delete;

    STDMETHOD(QueryInterface)(REFIID riid, void** object) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override;

    // E_POINTER, E_INVALIDARG for a record IsValidEvent refuses, E_OUTOFMEMORY; inserted after
    // every record of equal or earlier time, with tag 0. Takes no lock. A record that lands far
    // from the end waits in a side list that the next read sorts in, so a run of inserts at random
    // times costs a sort rather than a block move each.
    STDMETHOD(InsertEvent)(const MfxEvent* event) override;
    // Outside a dispatch the live count; inside one the size of the range shown to the receiver.
    STDMETHOD(GetEventCount)(int* count) override;
    // Inside a dispatch the index counts from the start of the range shown.
    STDMETHOD(GetEventAt)(int index, MfxEvent* event) override;
    STDMETHOD(GetBufferFactory)(IMfxBufferFactory** factory) override;
    // Calls the receiver once per record in [from, to), or once for the whole range when once is
    // set (the receiver then sees every record of the range); stops at the first failure, and only
    // the records the receiver was shown count as dispatched.
    STDMETHOD(DispatchRange)(IMfxEventReceiver* receiver, LONGLONG from, LONGLONG to, BOOL once) override;
    STDMETHOD_(LONGLONG, GetRangeEnd)() override;
    // all empties the queue; otherwise the records of the latest dispatch go.
    STDMETHOD(RemoveDispatched)(BOOL all) override;

    // The project event as a record on the port; FALSE when its kind has no record, its buffer
    // cannot be made or the record is invalid (nothing queued then).
    BOOL AddEvent(const CEvent* event, BYTE port);
    // The same with the event's time given (whole ticks and fraction), for a stored event read
    // in place rather than copied to take its absolute time.
    BOOL AddEventAt(const CEvent* event, LONGLONG fixedTicks, BYTE port);
    // The record at an absolute index as a project event (the port is not carried over).
    CEvent* GetCEvent(CEvent* out, int index);
    // As InsertEvent with the caller's tag, under the lock (the pump's insertion).
    HRESULT InsertTagged(const MfxEvent* event, DWORD tag);
    // InsertTagged for the count records at(k) points to (a slot with event and tag; null: not
    // one for the queue), the lock held once for the run rather than per record; refused(k)
    // hears of each record the queue did not take.
    template <class At, class Refused>
    void InsertTaggedRun(int count, At at, Refused refused) {
        CSpinLockHolder guard(m_lock);
        for (int k = 0; k < count; ++k) {
            const auto* slot = at(k);
            if (!slot || FAILED(Insert(&slot->event, slot->tag))) refused(k);
        }
    }
    // A two-state switch record at ticks (port/channel bytes 2/0 on, 0/2 off), tagged with the id.
    HRESULT AddTwoStateEvent(BOOL on, LONG ticks, DWORD identifier);
    void Clear();
    // Bounds the queue at that many records, all the room made now: later inserts never
    // allocate, and one past the bound is refused with E_OUTOFMEMORY. FALSE when the room cannot
    // be made or the queue already holds more.
    BOOL SetLimit(int records);
    int GetLimit() const { return m_limit; }
    // Moves every record by delta ticks, under the lock (a shifted loop's queued events).
    void OffsetTimes(LONG delta);
    // The earliest record's time under the lock; FALSE when the queue is empty.
    BOOL GetFirstTime(LONG* time);
    HRESULT SetBufferFactory(IMfxBufferFactory* factory);
    // No bounds check: the caller keeps index below the count.
    Slot* GetSlot(int index) {
        Settle();
        return m_block + m_front + index;
    }
    int GetCount() const { return m_count + m_pendingCount; }
    // The same under the lock, for a thread other than the one filling the queue.
    int GetCountLocked() const;
    // The factory when it is a queue's own factory, else null.
    CIMfxBufferFactory* GetDefaultFactory() const;
    BOOL IsValidEvent(const MfxEvent& event) const;
    int LowerBound(LONG ticks) {
        Settle();
        return MainLowerBound(ticks);
    }
    int UpperBound(LONG ticks) {
        Settle();
        return MainUpperBound(ticks);
    }

private:
    // A record waiting in the side list, with its place in insertion order.
    struct Pending {
        Slot slot;
        int order;
    };

    ~CMidiEventQueue();
    // Sorts the side list into the block (outside a dispatch only: a dispatch's indices stay).
    void Settle() {
        if (m_pendingCount > 0 && !m_dispatching) Merge();
    }
    void Merge();
    // GetEventAt outside a dispatch, apart so the receivers' reads stay a leaf call.
    [[gnu::noinline]] HRESULT GetSettledEventAt(int index, MfxEvent* event);
    int MainLowerBound(LONG ticks) const;
    int MainUpperBound(LONG ticks) const;
    // Where a record goes: appended, moved in, or onto the side list.
    BOOL Place(const MfxEvent& event, DWORD tag);
    BOOL AddPending(const MfxEvent& event, DWORD tag);
    // Room in the block for count records from the front.
    BOOL Reserve(int count);
    BOOL SetCount(int count);
    BOOL InsertAt(int index, const MfxEvent& event, DWORD tag);
    void RemoveAt(int index, int n);
    // Our factory counts the queue on a record's buffer while the record is in it.
    void HoldBuffer(const MfxEvent& event);
    void DropBuffer(const MfxEvent& event);
    HRESULT Insert(const MfxEvent* event, DWORD tag);
    Slot* First() const { return m_block + m_front; }

    std::atomic<ULONG> m_refs{1};
    Slot* m_block = nullptr;
    int m_front = 0;  // records before it were taken from the front
    int m_count = 0;
    int m_capacity = 0;
    int m_step = 0;
    int m_limit = 0;  // 0: grows as needed
    Pending* m_pending = nullptr;  // in insertion order; every one earlier than the block's last
    int m_pendingCount = 0;
    int m_pendingCapacity = 0;
    IMfxBufferFactory* m_factory = nullptr;
    CMfxHandleFactory* m_ownFactory = nullptr;  // m_factory when it keeps holds, else null
    int m_heldBuffers = 0;  // records holding a buffer of m_ownFactory: removal skips the walk at 0
    bool m_dispatching = false;
    LONGLONG m_rangeEnd = 0;
    int m_rangeStart = -1;
    int m_rangeStop = -1;
    mutable CSpinLock m_lock;
};
