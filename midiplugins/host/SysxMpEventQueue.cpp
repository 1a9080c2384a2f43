/*
 * Presents one message as a fixed queue whose single event sits at position 1, with position 0
 * meaning no event. Create turns the first byte into the event type and stores the rest as
 * payload. The readers then hand out the record through CopyOut, each time with a fresh copy of
 * that payload.
 */
#include "midiplugins/host/SysxMpEventQueue.h"

#include <cstring>
#include <new>

CSysxMpEventQueue* CSysxMpEventQueue::Create(LONG time, int inputIndex, const BYTE* message, DWORD length) {
    if (!message || length == 0) return nullptr;
    CSysxMpEventQueue* q = new (std::nothrow) CSysxMpEventQueue;
    if (!q) return nullptr;
    try {
        // The first byte survives only as the type: F0 41 10 F7 stores 41 10 F7 with length 3. A
        // one-byte message leaves the payload empty.
        q->m_payload.assign(message + 1, message + length);
    } catch (...) {
        delete q;
        return nullptr;
    }
    q->m_event.type = message[0] == 0xF0 ? kMpSysx : kMpSysxContinued;
    q->m_event.port = static_cast<DWORD>(inputIndex + 1);
    q->m_event.time = time;
    q->m_event.timeFormat = 2;
    q->m_event.length = length - 1;
    return q;
}

STDMETHODIMP CSysxMpEventQueue::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMPEventQueue) {
        *object = static_cast<IMPEventQueue*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CSysxMpEventQueue::Release() {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT CSysxMpEventQueue::CopyOut(MpEvent* event) const {
    BYTE* copy = nullptr;
    // An empty payload succeeds with a null pointer. The caller's record is written only after the
    // allocation, so running out of memory leaves it unchanged.
    if (!m_payload.empty()) {
        copy = static_cast<BYTE*>(CoTaskMemAlloc(m_payload.size()));
        if (!copy) return E_OUTOFMEMORY;
        std::memcpy(copy, m_payload.data(), m_payload.size());
    }
    *event = m_event;
    event->payload = copy;
    return S_OK;
}

STDMETHODIMP CSysxMpEventQueue::GetFirstEvent(DWORD* position, MpEvent* event, DWORD* next, DWORD typeMask) {
    if (!position || !event || !next) return E_POINTER;
    if (typeMask & kMpSysxTypes) {
        const HRESULT hr = CopyOut(event);
        if (FAILED(hr)) return hr;
        *position = *next = 1;
        return S_OK;
    }
    return GetNextEvent(position, event, next, typeMask);
}

// The incoming position is ignored, since nothing lies before or after the one event. The end is
// reported with S_OK, so a reader must test for position 0 instead of a failure code.
STDMETHODIMP CSysxMpEventQueue::GetNextEvent(DWORD* position, MpEvent* event, DWORD* next, DWORD) {
    if (!position || !event || !next) return E_POINTER;
    *position = *next = 0;
    std::memset(event, 0, sizeof(*event));
    return S_OK;
}

STDMETHODIMP CSysxMpEventQueue::GetPrevEvent(DWORD* position, MpEvent* event, DWORD* next, DWORD typeMask) {
    return GetNextEvent(position, event, next, typeMask);
}

STDMETHODIMP CSysxMpEventQueue::GetEventAt(DWORD position, MpEvent* event, DWORD typeMask) {
    if (!(typeMask & kMpSysxTypes)) return E_FAIL;
    if (position != 1) return MP_E_NO_SUCH_POSITION;
    if (!event) return E_POINTER;
    return CopyOut(event);
}
