/*
 * Keeps time-stamped MIDI records sorted and shows ranges of them to a receiver. Records live in
 * one block; an insert far from its end waits in a side list that is merged in before reads. A
 * dispatch finds its range by binary search, presents it as the queue's whole content, and
 * remembers the indices until RemoveDispatched takes those records out. System exclusive and text
 * records carry just a handle to a buffer in the factory, so storing and removing them must hold
 * and drop that buffer. Dispatch calls the receiver with the lock held; InsertEvent, GetEventCount
 * and GetEventAt take no lock.
 */
#include "midiplugins/events/MidiEventQueue.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "platform/mfc/String.h"

namespace {

// Fixed-point ticks (x 65536) to whole ticks, rounding half up.
LONG RoundTicks(LONGLONG fixed) { return static_cast<LONG>((fixed >> 16) + ((fixed >> 15) & 1)); }

BOOL InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Records an insert may move to keep the block sorted at once; farther from the end it waits in
// the side list.
constexpr int kMoveInPlace = 64;

}  // namespace

ULONG CIMfxBufferFactory::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

// n is the growth step and is at least 1; the block starts with two steps, so 512 gives room for
// 1024 records. If malloc fails the capacity is 0, and the first insert tries to allocate again
// through Reserve.
CMidiEventQueue::CMidiEventQueue(IMfxBufferFactory* factory, int n) : m_step(n > 0 ? n : 1) {
    m_block = static_cast<Slot*>(std::malloc(sizeof(Slot) * 2 * static_cast<size_t>(m_step)));
    m_capacity = m_block ? 2 * m_step : 0;
    if (factory) {
        // A factory passed in gets a reference of the queue's own, which the destructor gives
        // back.
        factory->AddRef();
        m_factory = factory;
    } else {
        m_factory = new CIMfxBufferFactory;
    }
    // Null for a factory of another class. HoldBuffer and DropBuffer then do nothing, and the life
    // of the buffers is that factory's affair.
    m_ownFactory = dynamic_cast<CMfxHandleFactory*>(m_factory);
    m_rangeStart = m_rangeStop = 0;
}

CMidiEventQueue::~CMidiEventQueue() {
    // A queue that holds no buffers (notes only) has nothing to walk.
    if (m_heldBuffers > 0) {
        for (int i = 0; i < m_count; ++i) DropBuffer(First()[i].event);
        for (int i = 0; i < m_pendingCount; ++i) DropBuffer(m_pending[i].slot.event);
    }
    std::free(m_block);
    std::free(m_pending);
    m_factory->Release();
}

STDMETHODIMP CMidiEventQueue::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMfxEventQueue || riid == IID_IMfxEventQueue2 || riid == IID_IMfxEventQueue3) {
        *object = static_cast<IMfxEventQueue3*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CMidiEventQueue::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

BOOL CMidiEventQueue::IsValidEvent(const MfxEvent& e) const {
    if (e.time < 0 || e.channel > 15 || e.kind > kMfxAny) return FALSE;
    const auto b = [&](int at) { return static_cast<int>(e.Byte(at)); };
    // The cast restores the sign: a stored 0xFFFF reads as -1, which the patch check accepts, and
    // not as 65535.
    const auto sw = [&](int at) { return static_cast<int>(static_cast<SHORT>(e.Word(at))); };
    switch (e.kind) {
    case kMfxNote: return b(0) <= 127 && b(1) <= 127 && b(2) <= 127;
    case kMfxKeyAftertouch:
    case kMfxController: return b(0) <= 127 && b(1) <= 127;
    case kMfxPatch: return b(0) <= 127 && b(1) <= 3 && InRange(sw(2), -1, 16383);
    case kMfxChannelAftertouch: return b(1) <= 127;
    // Wheel positions are centred on 0, so the 16384 values of 14 bits run from -8192 to 8191.
    case kMfxWheel: return InRange(sw(0), -8192, 8191);
    case kMfxRpn:
    case kMfxNrpn: return e.Word(0) <= 16383 && e.Word(2) <= 16383;
    case kMfxSysx:
    case kMfxText:
    case kMfxLyric: {
        void* data = nullptr;
        DWORD size = 0;
        // A record whose handle the factory cannot resolve is refused before it is stored.
        if (FAILED(m_factory->GetBufferPointer(e.Dword(0), &data, &size)) || !data) return FALSE;
        const BYTE* bytes = static_cast<const BYTE*>(data);
        // The shortest message accepted is F0 F7. Testing the size first keeps the read of the
        // last byte inside the buffer.
        if (e.kind == kMfxSysx) return size >= 2 && bytes[0] == 0xF0 && bytes[size - 1] == 0xF7;
        // A NUL-terminated UTF-16 text inside the buffer.
        for (DWORD i = 0; i + 1 < size; i += 2)
            if (bytes[i] == 0 && bytes[i + 1] == 0) return TRUE;
        // Only whole pairs are looked at: with a size of 3, bytes 0 and 1 are tested and the odd
        // last byte is not.
        return FALSE;
    }
    // Exactly one of port and channel must have bit 2 set. Port 2 with channel 0 and port 0 with
    // channel 2 pass, as AddTwoStateEvent makes them; 2 with 2 or 0 with 0 fails.
    case kMfxTwoState: return ((e.port & 2) != 0) != ((e.channel & 2) != 0);
    case kMfxAny: return TRUE;
    default: return FALSE;  // 12..15
    }
}

// First index whose time is not before t, or m_count. For times 10, 20, 20, 30 and t = 20 it gives
// 1, where MainUpperBound gives 3. Only the block is searched, so callers that need every record
// must settle the side list first.
int CMidiEventQueue::MainLowerBound(LONG t) const {
    int lo = 0, hi = m_count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (First()[mid].event.time < t) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// First index later than t, which puts a new record behind those of equal time.
int CMidiEventQueue::MainUpperBound(LONG t) const {
    if (m_count == 0 || First()[m_count - 1].event.time <= t) return m_count;  // the common append
    int lo = 0, hi = m_count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (First()[mid].event.time <= t) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// Makes the capacity greater than count, not just equal to it. With a step of 512 and a capacity
// of 1024, asking for 1024 needs 1536; doubling gives 2560, and the larger is taken.
BOOL CMidiEventQueue::Reserve(int count) {
    // Summed in 64 bits, so a count too near the largest int is refused before the int arithmetic
    // can overflow.
    if (count < 0 || static_cast<LONGLONG>(count) + m_step > 0x7FFFFFFF) return FALSE;
    if (count < m_capacity) return TRUE;
    if (m_limit > 0) return FALSE;  // a bounded queue made all its room up front
    LONGLONG needed = static_cast<LONGLONG>(m_step) * (count / m_step + 1);
    if (needed > m_capacity) {
        // At least double, in whole steps, so a long run of inserts copies the block O(log n)
        // times rather than once per step.
        const LONGLONG doubled = static_cast<LONGLONG>(m_step) * ((2LL * m_capacity) / m_step + 1);
        needed = std::max(needed, std::min<LONGLONG>(doubled, 0x7FFFFFFF - m_step));
        Slot* block = static_cast<Slot*>(std::realloc(m_block, sizeof(Slot) * static_cast<size_t>(needed)));
        // realloc leaves the old block alone when it fails, so the queue keeps its records and
        // only the new one is refused.
        if (!block) return FALSE;
        m_block = block;
        m_capacity = static_cast<int>(needed);
    }
    return TRUE;
}

BOOL CMidiEventQueue::SetCount(int count) {
    if (!Reserve(count)) return FALSE;
    // Removals from the front leave a gap of m_front slots. With a capacity of 1024 and a gap of
    // 600, growing to 425 records would need slot 1025, so the records slide back to the start of
    // the block.
    if (static_cast<LONGLONG>(m_front) + count > m_capacity) {
        std::memmove(m_block, First(), sizeof(Slot) * static_cast<size_t>(m_count));
        m_front = 0;
    }
    m_count = count;
    return TRUE;
}

// Takes the cheapest way in: append, step back into the gap in front, or shift the later records
// up by one. The caller picks an index that keeps the times in order.
BOOL CMidiEventQueue::InsertAt(int index, const MfxEvent& event, DWORD tag) {
    if (index == m_count && m_front + m_count < m_capacity) {
        ++m_count;  // the common append, into room the block has
    } else if (index == 0 && m_front > 0) {
        --m_front;
        ++m_count;
    } else {
        // Kept from before SetCount changes m_count, because old - index is the number of records
        // to shift.
        const int old = m_count;
        if (!SetCount(old + 1)) return FALSE;
        std::memmove(First() + index + 1, First() + index, sizeof(Slot) * static_cast<size_t>(old - index));
    }
    First()[index].event = event;
    First()[index].tag = tag;
    HoldBuffer(event);
    return TRUE;
}

// Removing from the front only widens the gap: with 100 records, taking 30 leaves 70 starting 30
// slots further on, and nothing is moved. Elsewhere the tail shifts down. An n past the end is cut
// to what is there.
void CMidiEventQueue::RemoveAt(int index, int n) {
    if (index < 0 || n <= 0 || index >= m_count) return;
    if (n > m_count - index) n = m_count - index;
    // The buffers must go first, while the handles in these slots can still be read.
    if (m_heldBuffers > 0)
        for (const Slot *s = First() + index, *end = s + n; s < end; ++s) DropBuffer(s->event);
    if (index == 0) {
        if (n == m_count) {
            // An emptied queue starts again at the beginning of the block and so regains the whole
            // gap.
            m_front = 0;
            m_count = 0;
        } else {
            m_front += n;
            m_count -= n;
        }
        return;
    }
    std::memmove(First() + index, First() + index + n, sizeof(Slot) * static_cast<size_t>(m_count - index - n));
    m_count -= n;
}

// m_heldBuffers counts the stored records, in block and side list alike, that hold a buffer in a
// factory of ours. RemoveAt and the destructor skip their walk when it is 0, so each hold needs
// exactly one drop.
void CMidiEventQueue::HoldBuffer(const MfxEvent& e) {
    if (m_ownFactory && CMfxEvent::HasBufferKind(e.kind)) {
        m_ownFactory->HoldBuffer(e.Dword(0));
        ++m_heldBuffers;
    }
}

void CMidiEventQueue::DropBuffer(const MfxEvent& e) {
    if (m_ownFactory && CMfxEvent::HasBufferKind(e.kind)) {
        m_ownFactory->DropBuffer(e.Dword(0));
        --m_heldBuffers;
    }
}

BOOL CMidiEventQueue::Place(const MfxEvent& e, DWORD tag) {
    // The bound covers block and side list together. SetLimit has made room for that many, so a
    // record that passes here needs no allocation.
    if (m_limit > 0 && m_count + m_pendingCount >= m_limit) return FALSE;
    if (m_pendingCount == 0) {
        int index = MainUpperBound(e.time);
        // While a dispatch's indices are out (until RemoveDispatched) the block stays as it was
        // shown, so records go straight in as they always did.
        const bool rangeOut = m_dispatching || m_rangeStop > m_rangeStart;
        // A late record of the stretch already shown goes after it, in order among the records
        // there (the later ones and other late ones), so the removal takes only what was shown
        // and the block is sorted again once it has.
        if (rangeOut && !m_dispatching && index > m_rangeStart && e.time < RoundTicks(m_rangeEnd)) {
            // Say records 0 to 3, at times 10, 20, 30 and 40, were shown for a range ending at
            // 100, and one of time 25 arrives. Its sorted place is 2, among those about to be
            // removed. Searching from index 4 instead lets it survive the removal.
            int lo = m_rangeStop, hi = m_count;
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                if (First()[mid].event.time <= e.time) lo = mid + 1;
                else hi = mid;
            }
            index = lo;
        }
        // Of 1000 records, an insert at index 950 shifts 50 and is done at once. At index 100 it
        // would shift 900, so the record waits for the merge.
        if (index == m_count || rangeOut || (index == 0 && m_front > 0) || m_count - index <= kMoveInPlace) {
            if (!InsertAt(index, e, tag)) return FALSE;
            // Before the records a dispatch showed: RemoveDispatched still takes exactly those.
            if (rangeOut && !m_dispatching && index <= m_rangeStart) ++m_rangeStart, ++m_rangeStop;
            return TRUE;
        }
    } else if (m_count > 0 && First()[m_count - 1].event.time <= e.time) {
        // Later than every waiting record too, so the order of equal times holds.
        return InsertAt(m_count, e, tag);
    }
    // Once one record waits, later arrivals that belong before the block's last record wait too,
    // and the merge sorts them together.
    return AddPending(e, tag);
}

BOOL CMidiEventQueue::AddPending(const MfxEvent& e, DWORD tag) {
    // The merge needs room for every record in the block: reserved now, so a read never allocates.
    if (!Reserve(m_count + m_pendingCount + 1)) return FALSE;
    if (m_pendingCount == m_pendingCapacity) {
        // Doubling a larger capacity would overflow an int.
        if (m_pendingCapacity > 0x3FFFFFFF) return FALSE;
        const int grown = m_pendingCapacity ? 2 * m_pendingCapacity : m_step;
        Pending* list = static_cast<Pending*>(std::realloc(m_pending, sizeof(Pending) * static_cast<size_t>(grown)));
        if (!list) return FALSE;
        m_pending = list;
        m_pendingCapacity = grown;
    }
    // The second value is the order of arrival. std::sort does not keep equal elements in order,
    // so Merge needs it to break ties.
    m_pending[m_pendingCount] = {{e, tag}, m_pendingCount};
    ++m_pendingCount;
    HoldBuffer(e);
    return TRUE;
}

// Sorts the side list and folds it into the block in place. Block times 10, 20, 30 with 20 and 5
// waiting become 5, 10, 20, 20, 30, the block's own 20 coming first.
[[gnu::noinline]] void CMidiEventQueue::Merge() {
    const int k = m_pendingCount;
    std::sort(m_pending, m_pending + k, [](const Pending& a, const Pending& b) {
        return a.slot.event.time != b.slot.event.time ? a.slot.event.time < b.slot.event.time : a.order < b.order;
    });
    if (m_front + m_count + k > m_capacity) {
        std::memmove(m_block, First(), sizeof(Slot) * static_cast<size_t>(m_count));
        m_front = 0;
    }
    // From the back: a waiting record goes after block records of its time (it came later).
    Slot* s = First();
    int i = m_count - 1, j = k - 1, w = m_count + k - 1;
    // w stays ahead of i by the number of records still waiting, so no unread block record is
    // overwritten. When none wait any more, the rest of the block is already in place.
    while (j >= 0) {
        if (i >= 0 && s[i].event.time > m_pending[j].slot.event.time) s[w--] = s[i--];
        else s[w--] = m_pending[j--].slot;
    }
    m_count += k;
    // The holds taken in AddPending pass to the block with the records, so nothing is dropped
    // here.
    m_pendingCount = 0;
}

HRESULT CMidiEventQueue::Insert(const MfxEvent* event, DWORD tag) {
    if (!event) return E_POINTER;
    // Worked on as a copy, so the record stays intact even if event points into a block that the
    // insert moves.
    const MfxEvent e = *event;
    // Notes, nearly every record a chain passes on, are checked here without the full switch.
    const bool note = e.kind == kMfxNote && e.time >= 0 && e.channel <= 15 &&
                      ((e.data[0] | e.data[1] | e.data[2]) & 0x80) == 0;
    // OR-ing the three data bytes finds any value over 127 in one test: 100 | 64 | 128 has bit
    // 0x80 set. A note that fails it goes on to the full check.
    if (!note && !IsValidEvent(e)) return E_INVALIDARG;
    // A bounded queue that is full answers the same as one that ran out of memory.
    return Place(e, tag) ? S_OK : E_OUTOFMEMORY;
}

// Takes no lock, so a receiver can insert while DispatchRange holds it. Records added this way
// carry tag 0.
STDMETHODIMP CMidiEventQueue::InsertEvent(const MfxEvent* event) { return Insert(event, 0); }

HRESULT CMidiEventQueue::InsertTagged(const MfxEvent* event, DWORD tag) {
    CSpinLockHolder guard(m_lock);
    return Insert(event, tag);
}

STDMETHODIMP CMidiEventQueue::GetEventCount(int* count) {
    if (!count) return E_POINTER;
    // During a dispatch the queue appears to hold only the range being shown, with a start of -1
    // for an empty one.
    if (!m_dispatching) *count = GetCount();
    else *count = m_rangeStart < 0 ? 0 : m_rangeStop - m_rangeStart;
    return S_OK;
}

STDMETHODIMP CMidiEventQueue::GetEventAt(int index, MfxEvent* event) {
    if (!event) return E_POINTER;
    // Indices count from the first record shown: with a range of 5 to 8, index 2 reads block
    // record 7 and index 3 is refused. The unsigned comparison also catches negative indices.
    if (m_dispatching) {
        // A receiver's read, once per record shown: kept to a few loads (an empty range is -1, -1).
        if (static_cast<unsigned>(index) >= static_cast<unsigned>(m_rangeStop - m_rangeStart)) return E_INVALIDARG;
        *event = First()[m_rangeStart + index].event;
        return S_OK;
    }
    return GetSettledEventAt(index, event);
}

HRESULT CMidiEventQueue::GetSettledEventAt(int index, MfxEvent* event) {
    Settle();
    if (index < 0 || index >= m_count) return E_INVALIDARG;
    *event = First()[index].event;
    return S_OK;
}

STDMETHODIMP CMidiEventQueue::GetBufferFactory(IMfxBufferFactory** factory) {
    if (!factory) return E_POINTER;
    m_factory->AddRef();
    *factory = m_factory;
    return S_OK;
}

// Shows the records from the first bound up to, but not including, the second: in one call when
// once is set, otherwise one call per record with its tag. The records stay queued until
// RemoveDispatched.
STDMETHODIMP CMidiEventQueue::DispatchRange(IMfxEventReceiver* receiver, LONGLONG from, LONGLONG to, BOOL once) {
    // A reversed range is no error and calls nobody. Equal bounds do call the receiver once, with
    // no records.
    if (from > to) return S_OK;
    if (!receiver) return E_POINTER;
    CSpinLockHolder guard(m_lock);
    Settle();
    // Bounds round as the times in AddEventAt do, so ranges that share an end neither skip nor
    // repeat a record. 10.5 ticks, stored as 688128, becomes 11.
    const LONG fromTicks = RoundTicks(from);
    const LONG toTicks = RoundTicks(to);
    const int i0 = MainLowerBound(fromTicks);
    const int i1 = MainLowerBound(toTicks);
    m_dispatching = true;
    m_rangeEnd = to;
    HRESULT hr = S_OK;
    int shown = i1;
    if (i0 == i1 || once) {
        // The whole range in one call: the receiver sees every record of it.
        m_rangeStart = i0 == i1 ? -1 : i0;
        m_rangeStop = i0 == i1 ? -1 : i1;
        hr = receiver->ProcessEvents(fromTicks, toTicks, 0, this);
    } else {
        for (int i = i0; i < i1; ++i) {
            m_rangeStart = i;
            m_rangeStop = i + 1;
            hr = receiver->ProcessEvents(fromTicks, toTicks, First()[i].tag, this);
            if (FAILED(hr)) {
                shown = i + 1;  // the records after it were not shown and stay
                break;
            }
        }
    }
    m_dispatching = false;
    // The loop left the range at a single record, so it is widened to all that were shown. If the
    // third of five calls fails, shown is i0 + 3 and the failed record is removed with the first
    // two.
    m_rangeStart = i0;
    m_rangeStop = shown;
    return hr;
}

STDMETHODIMP_(LONGLONG) CMidiEventQueue::GetRangeEnd() {
    CSpinLockHolder guard(m_lock);
    return m_rangeEnd;
}

// Closes the stretch that DispatchRange left open. While that stretch stands, Place puts records
// straight into the block, so the side list comes back into use only after this call. An empty
// stretch removes nothing unless all is set.
STDMETHODIMP CMidiEventQueue::RemoveDispatched(BOOL all) {
    CSpinLockHolder guard(m_lock);
    if (all) {
        Clear();
    } else if (m_rangeStart >= 0 && m_rangeStop > m_rangeStart) {
        RemoveAt(m_rangeStart, m_rangeStop - m_rangeStart);
    }
    // What was removed cannot be removed again.
    m_rangeStart = m_rangeStop = 0;
    return S_OK;
}

// The state lies in which of port and channel holds the 2. The identifier is stored as data and as
// the tag, so a record-by-record dispatch hands it to the receiver. Insert's checks are skipped
// and no lock is taken.
HRESULT CMidiEventQueue::AddTwoStateEvent(BOOL on, LONG ticks, DWORD identifier) {
    MfxEvent e;
    e.time = ticks;
    e.port = on ? 2 : 0;
    e.channel = on ? 0 : 2;
    e.kind = kMfxTwoState;
    e.SetDword(0, identifier);
    return Place(e, identifier) ? S_OK : E_OUTOFMEMORY;
}

// Makes all the room up front, so that inserts up to the bound never allocate and the next one is
// refused. A queue already holding more than records is left as it is.
BOOL CMidiEventQueue::SetLimit(int records) {
    CSpinLockHolder guard(m_lock);
    if (records <= 0 || records > 0x3FFFFFFF - m_step || GetCount() > records) return FALSE;
    // Lifted before the work starts, so a call that then runs out of memory leaves the queue
    // unbounded, even if it had a bound before.
    m_limit = 0;
    Settle();
    // The block keeps one spare slot past the bound: Reserve answers from room below capacity.
    if (m_front > 0) {
        std::memmove(m_block, First(), sizeof(Slot) * static_cast<size_t>(m_count));
        m_front = 0;
    }
    // A bound of 100 needs 101 slots: the last record asks Reserve for 100, which is granted only
    // below the capacity.
    if (m_capacity < records + 1) {
        Slot* block = static_cast<Slot*>(std::realloc(m_block, sizeof(Slot) * static_cast<size_t>(records + 1)));
        if (!block) return FALSE;
        m_block = block;
        m_capacity = records + 1;
    }
    if (m_pendingCapacity < records) {
        Pending* list = static_cast<Pending*>(std::realloc(m_pending, sizeof(Pending) * static_cast<size_t>(records)));
        if (!list) return FALSE;
        m_pending = list;
        m_pendingCapacity = records;
    }
    m_limit = records;
    return TRUE;
}

void CMidiEventQueue::OffsetTimes(LONG delta) {
    CSpinLockHolder guard(m_lock);
    // Waiting records must shift too. One delta for all keeps the order, so no new sort is needed.
    Settle();
    for (int i = 0; i < m_count; ++i) First()[i].event.time += delta;
}

int CMidiEventQueue::GetCountLocked() const {
    CSpinLockHolder guard(m_lock);
    return m_count + m_pendingCount;
}

BOOL CMidiEventQueue::GetFirstTime(LONG* time) {
    CSpinLockHolder guard(m_lock);
    // The earliest record may still be in the side list.
    Settle();
    if (m_count == 0 || !time) return FALSE;
    *time = First()[0].event.time;
    return TRUE;
}

// Empties both stores but keeps their memory for reuse. It takes no lock itself, because
// RemoveDispatched calls it with the lock held.
void CMidiEventQueue::Clear() {
    RemoveAt(0, m_count);
    for (int i = 0; i < m_pendingCount; ++i) DropBuffer(m_pending[i].slot.event);
    m_pendingCount = 0;
}

HRESULT CMidiEventQueue::SetBufferFactory(IMfxBufferFactory* factory) {
    if (factory == m_factory) return S_OK;
    if (!factory) return E_INVALIDARG;
    // The records' buffers belong to the old factory: the queue lets them go with it.
    for (int i = 0; i < m_count; ++i) DropBuffer(First()[i].event);
    for (int i = 0; i < m_pendingCount; ++i) DropBuffer(m_pending[i].slot.event);
    factory->AddRef();
    // Released only after the drops above, which still need the old factory.
    m_factory->Release();
    m_factory = factory;
    m_ownFactory = dynamic_cast<CMfxHandleFactory*>(factory);
    for (int i = 0; i < m_count; ++i) HoldBuffer(First()[i].event);
    for (int i = 0; i < m_pendingCount; ++i) HoldBuffer(m_pending[i].slot.event);
    return S_OK;
}

CIMfxBufferFactory* CMidiEventQueue::GetDefaultFactory() const { return dynamic_cast<CIMfxBufferFactory*>(m_factory); }

BOOL CMidiEventQueue::AddEvent(const CEvent* event, BYTE port) {
    return event && AddEventAt(event, event->GetFixedTicks(), port);
}

// Channel data is packed into the record itself. System exclusive data and text are copied into a
// new buffer and the record gets its handle; other kinds are refused.
BOOL CMidiEventQueue::AddEventAt(const CEvent* event, LONGLONG fixedTicks, BYTE port) {
    if (!event) return FALSE;
    MfxEvent e;
    e.time = RoundTicks(fixedTicks);
    e.port = port;
    DWORD made = 0;
    if (!MfxChannelDataFromEvent(*event, &e)) {
        const BYTE kind = event->GetKind();
        const BYTE* bytes = nullptr;
        DWORD size = 0;
        // Declared outside the branch because bytes points into it until the copy is made.
        CString text;
        if (kind == EventKind::SYSXDATA || kind == EventKind::SYSX) {
            e.kind = kMfxSysx;
            bytes = event->GetSysxData();
            size = static_cast<DWORD>(event->GetSysxLength() > 0 ? event->GetSysxLength() : 0);
        } else if (kind == EventKind::TEXT || kind == EventKind::LYRIC) {
            e.kind = kind == EventKind::TEXT ? kMfxText : kMfxLyric;
            text = event->GetText();
            bytes = reinterpret_cast<const BYTE*>(text.GetString());
            // Counts the terminator, which IsValidEvent looks for, at two bytes a character: a
            // text of 5 letters takes 12 bytes.
            size = static_cast<DWORD>(text.GetLength() + 1) * 2;
        } else {
            return FALSE;
        }
        void* data = nullptr;
        if (FAILED(m_factory->CreateBuffer(size, &made)) || FAILED(m_factory->GetBufferPointer(made, &data, nullptr)) || !data)
            return FALSE;
        if (size && bytes) std::memcpy(data, bytes, size);
        e.SetDword(0, made);
    }
    if (SUCCEEDED(InsertEvent(&e))) return TRUE;
    // Refused: a buffer made for it goes again when the factory is ours.
    if (made && m_ownFactory) m_ownFactory->FreeBuffer(made);
    return FALSE;
}

// Returns out in every case, so the result does not tell whether a record was read. An index
// outside the queue leaves the event untouched.
CEvent* CMidiEventQueue::GetCEvent(CEvent* out, int index) {
    Settle();
    if (!out || index < 0 || index >= m_count) return out;
    const MfxEvent& e = First()[index].event;
    out->ReleasePayload();
    out->InitWithKind(0);
    if (MfxChannelDataToEvent(e, out) == S_OK || !CMfxEvent::HasBufferKind(e.kind)) return out;
    void* data = nullptr;
    DWORD size = 0;
    if (FAILED(m_factory->GetBufferPointer(e.Dword(0), &data, &size)) || !data) return out;
    if (e.kind == kMfxSysx) {
        out->InitWithKind(EventKind::SYSXDATA);
        out->SetTicks(e.time);
        out->SetSysxData(static_cast<const BYTE*>(data), static_cast<int>(size));
        return out;
    }
    // Up to the terminator, or the whole buffer when a plug-in left none.
    const WCHAR* letters = static_cast<const WCHAR*>(data);
    // The size is in bytes, two to a UTF-16 unit, and an odd last byte is left out: 7 bytes give 3
    // units.
    const size_t units = size / 2;
    size_t n = 0;
    while (n < units && letters[n]) ++n;
    CString text(letters, static_cast<int>(n));
    out->InitWithKind(e.kind == kMfxText ? EventKind::TEXT : EventKind::LYRIC);
    out->SetTicks(e.time);
    out->SetText(text);
    return out;
}
