/*
 * Keeps short MIDI messages in one growing array sorted by time and hands them out in two ways: by
 * zero-based index, or through cursor walks that use one-based positions with 0 for nothing. Both
 * adding methods meet in AddMessage, which checks the message, finds its place and shifts later
 * items up. The walks take the next matching item from FilteredWalk and report it through
 * WalkResult. A cursor is a plain position, so adding or clearing during a walk changes what it
 * points at. The array has no lock of its own, so callers on different threads must order their
 * use.
 */
#include "seqengine/MidiDataQueue.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/win/Errors.h"
#include "platform/win/Sync.h"

CMidiDataQueue::CMidiDataQueue(int capacity)
    : m_growQuantum(capacity > 0 ? capacity : 1), m_portFilter(16) {
    // When this allocation fails the capacity stays 0, and the first SetSize asks for storage
    // again.
    m_items = static_cast<MfxData2*>(FWMalloc(sizeof(MfxData2) * static_cast<size_t>(m_growQuantum)));
    m_capacity = m_items ? m_growQuantum : 0;
}

CMidiDataQueue::~CMidiDataQueue() { free(m_items); }

STDMETHODIMP CMidiDataQueue::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    // IUnknown is answered through the IMfxDataQueue2 face whichever face is asked, because COM
    // compares IUnknown pointers to tell whether two interfaces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IMfxDataQueue || riid == IID_IMfxDataQueue2) {
        *object = static_cast<IMfxDataQueue2*>(this);
    } else if (riid == IID_IMPEventQueue) {
        *object = static_cast<IMPEventQueue*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CMidiDataQueue::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }

STDMETHODIMP_(ULONG) CMidiDataQueue::Release() {
    // The count is kept in a local because the members are gone after the delete.
    const LONG n = InterlockedDecrement(&m_refs);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

BOOL CMidiDataQueue::IsValidMessage(DWORD message) {
    // The top byte is not looked at. 0x00643C90 passes (status 90, data 3C and 64); 0x00803C90
    // fails because its second data byte is 0x80.
    return (message & 0xFF) >= 0x80 && ((message >> 8) & 0xFF) < 0x80 && ((message >> 16) & 0xFF) < 0x80;
}

BOOL CMidiDataQueue::SetSize(int n) {
    const int q = m_growQuantum;
    // The sum is checked in 64 bits, so the rounding below cannot overflow an int.
    if (n < 0 || static_cast<long long>(n) + q > 0x7FFFFFFF) return FALSE;
    // Rounds up to a multiple of the quantum and leaves at least one spare slot: with q = 64, n =
    // 63 gives 64 and n = 64 gives 128. Storage is never shrunk here.
    const int capacity = (n + q) / q * q;
    if (capacity > m_capacity) {
        // Growing may move the array, so a pointer got from Item before an add must not be used
        // after it. On failure the old array and count stay as they were.
        void* grown = FWRealloc(m_items, sizeof(MfxData2) * static_cast<size_t>(capacity));
        if (!grown) return FALSE;
        m_items = static_cast<MfxData2*>(grown);
        m_capacity = capacity;
    }
    m_count = n;
    return TRUE;
}

// Returns the place after all items of the same time, so messages with equal times keep the order
// they were added in. With times 10, 20, 20, 30 and time 20 the search stops at index 1 and the
// last loop moves on to 3.
int CMidiDataQueue::InsertPosition(DWORD time) const {
    if (m_count == 0) return 0;
    // The common case of messages arriving in time order ends here without a search.
    if (m_items[m_count - 1].time <= time) return m_count;
    int lo = 0;
    if (time > m_items[0].time) {
        int hi = m_count - 1;  // items[hi].time > time
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (m_items[mid].time < time) lo = mid + 1;
            else hi = mid;
        }
    }
    while (lo < m_count && m_items[lo].time == time) ++lo;
    return lo;
}

HRESULT CMidiDataQueue::AddMessage(DWORD time, DWORD message, BYTE port) {
    if (!IsValidMessage(message)) return E_INVALIDARG;
    // The position is found before SetSize, which raises m_count over a slot that holds no message
    // yet.
    const int at = InsertPosition(time);
    const int old = m_count;
    if (!SetSize(old + 1)) return E_OUTOFMEMORY;
    if (at < old) memmove(&m_items[at + 1], &m_items[at], sizeof(MfxData2) * static_cast<size_t>(old - at));
    m_items[at].time = time;
    m_items[at].message = message;
    m_items[at].port = port;
    return S_OK;
}

STDMETHODIMP CMidiDataQueue::Add(const MfxData* item) {
    if (!item) return E_POINTER;
    return AddMessage(item->time, item->message, 0);
}

STDMETHODIMP CMidiDataQueue::Add2(const MfxData2* item) {
    if (!item) return E_POINTER;
    return AddMessage(item->time, item->message, item->port);
}

STDMETHODIMP CMidiDataQueue::GetCount(int* count) {
    if (!count) return E_POINTER;
    *count = m_count;
    return S_OK;
}

STDMETHODIMP CMidiDataQueue::GetAt(int index, MfxData* item) {
    if (!item) return E_POINTER;
    if (index < 0 || index >= m_count) return E_INVALIDARG;
    item->time = m_items[index].time;
    item->message = m_items[index].message;
    return S_OK;
}

STDMETHODIMP CMidiDataQueue::GetAt2(int index, MfxData2* item) {
    if (!item) return E_POINTER;
    if (index < 0 || index >= m_count) return E_INVALIDARG;
    *item = m_items[index];
    return S_OK;
}

STDMETHODIMP CMidiDataQueue::AddEvents(const MPPortList* ports, DWORD) {
    // The new filter replaces the old one. Null or an empty list leaves it empty, which lets every
    // port through.
    m_portFilter.RemoveAll();
    if (ports && ports->values)
        for (DWORD i = 0; i < ports->count; ++i) m_portFilter.Add(static_cast<LONG>(ports->values[i]), FALSE);
    return S_OK;
}

int CMidiDataQueue::FilteredWalk(int start, int step) const {
    for (int i = start; i >= 0 && i < m_count; i += step) {
        if (m_portFilter.IsEmpty()) return i;
        // Filter values are one-based port numbers, as in the records: an item with port 0 matches
        // the value 1.
        const LONG key = static_cast<LONG>(m_items[i].port) + 1;
        const int at = m_portFilter.LowerBound(key);
        if (at < m_portFilter.GetCount() && m_portFilter.GetAt(at) == key) return i;
    }
    return -1;
}

void CMidiDataQueue::FillRecord(int index, MpEvent* record) const {
    memset(record, 0, sizeof(*record));
    // With no item the record stays all zero, which is how a walk that found nothing looks to the
    // caller.
    if (index < 0) return;
    const MfxData2& item = m_items[index];
    record->type = 16;
    record->port = static_cast<DWORD>(item.port) + 1;
    record->channel = item.message & 0x0F;
    // Added in 64 bits, so a late time plus the offset does not wrap.
    record->time = static_cast<LONGLONG>(item.time) + m_timeOffset;
    record->timeFormat = 2;
    record->data[0] = static_cast<BYTE>(item.message);
    record->data[1] = static_cast<BYTE>(item.message >> 8);
    record->data[2] = static_cast<BYTE>(item.message >> 16);
}

// Running out of items is not an error: the result is S_OK with position and cursor 0. A following
// GetNextEvent with that cursor starts at the first item again.
HRESULT CMidiDataQueue::WalkResult(int index, DWORD* position, MpEvent* record, DWORD* cursor) const {
    const DWORD pos = index >= 0 ? static_cast<DWORD>(index) + 1 : 0;
    if (position) *position = pos;
    if (cursor) *cursor = pos;
    if (record) FillRecord(index, record);
    return S_OK;
}

STDMETHODIMP CMidiDataQueue::GetFirstEvent(DWORD* position, MpEvent* record, DWORD* cursor, DWORD selector) {
    if (selector == kNoItemSelector) return WalkResult(-1, position, record, cursor);
    return WalkResult(FilteredWalk(0, 1), position, record, cursor);
}

STDMETHODIMP CMidiDataQueue::GetNextEvent(DWORD* position, MpEvent* record, DWORD* cursor, DWORD selector) {
    if (selector == kNoItemSelector || !cursor) return WalkResult(-1, position, record, cursor);
    // The cursor is the one-based position of the last item, which is also the zero-based index of
    // the one after it.
    const long long start = static_cast<long long>(*cursor);
    return WalkResult(start < m_count ? FilteredWalk(static_cast<int>(start), 1) : -1, position, record, cursor);
}

STDMETHODIMP CMidiDataQueue::GetPrevEvent(DWORD* position, MpEvent* record, DWORD* cursor, DWORD selector) {
    if (selector == kNoItemSelector || !cursor) return WalkResult(-1, position, record, cursor);
    // One-based cursor 3 stands on index 2, so the item before it is index 1. Cursors 0 and 1 give
    // a negative start and find nothing; the signed 64-bit type keeps them from wrapping.
    const long long start = static_cast<long long>(*cursor) - 2;
    return WalkResult(start >= 0 && start < m_count ? FilteredWalk(static_cast<int>(start), -1) : -1, position,
                      record, cursor);
}

STDMETHODIMP CMidiDataQueue::GetEventAt(DWORD position, MpEvent* record, DWORD selector) {
    if (selector == kNoItemSelector) {
        if (record) FillRecord(-1, record);
        return E_FAIL;
    }
    // The port filter is not applied here: a position is valid when it lies in 1..count.
    if (position < 1 || position > static_cast<DWORD>(m_count)) return kOutsideQueue;
    if (!record) return E_POINTER;
    FillRecord(static_cast<int>(position) - 1, record);
    return S_OK;
}

void CMidiDataQueue::SwapStorage(CMidiDataQueue& other) {
    std::swap(m_items, other.m_items);
    std::swap(m_count, other.m_count);
    std::swap(m_capacity, other.m_capacity);
    // The growth step goes with the array, so the capacity stays a multiple of it.
    std::swap(m_growQuantum, other.m_growQuantum);
    std::swap(m_timeOffset, other.m_timeOffset);
}
