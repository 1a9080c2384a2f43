#include "platform/dshow/BaseAllocator.h"

#include <cstring>

#include "platform/dshow/MediaType.h"

DEFINE_GUID_VALUE(IID_IMediaSample2, 0x36b73884, 0xc2c8, 0x11cf, 0x8b, 0x46, 0x00, 0x80, 0x5f, 0x6c, 0xef, 0x60);
DEFINE_GUID_VALUE(IID_IMemAllocator, 0x56a8689c, 0x0ad4, 0x11ce, 0xb0, 0x3a, 0x00, 0x20, 0xaf, 0x0b, 0xa7, 0x70);
DEFINE_GUID_VALUE(IID_IMemAllocatorCallbackTemp, 0x379a0cf0, 0xc1de, 0x11d2, 0xab, 0xf5, 0x00, 0xa0, 0xc9, 0x05, 0xf3, 0x75);
DEFINE_GUID_VALUE(IID_IMemAllocatorNotifyCallbackTemp, 0x92980b30, 0xc1de, 0x11d2, 0xab, 0xf5, 0x00, 0xa0, 0xc9, 0x05, 0xf3, 0x75);

// ---- CMediaSample ----

CMediaSample::CMediaSample(const char*, CBaseAllocator* allocator, HRESULT* hr, BYTE* buffer, LONG length)
    : m_pBuffer(buffer), m_lActual(length), m_cbBuffer(length), m_pAllocator(allocator) {
    if (length < 0 && hr) *hr = E_INVALIDARG;
    if (length < 0) m_cbBuffer = m_lActual = 0;
}

CMediaSample::~CMediaSample() {
    if (m_pMediaType) DeleteMediaType(m_pMediaType);
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IMediaSample || riid == IID_IMediaSample2 || riid == IID_IUnknown) {
        *object = static_cast<IMediaSample2*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return ULONG(m_cRef.fetch_add(1, std::memory_order_acq_rel) + 1); }

void CMediaSample::ClearStreamState() {
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    m_dwFlags = 0;
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = 0;
    m_mediaTimeValid = false;
}

STDMETHODIMP_(ULONG) CMediaSample::Release() {
    LONG ref = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (ref == 0) {
        ClearStreamState();
        if (m_pAllocator) m_pAllocator->ReleaseBuffer(this);
    }
    return ULONG(ref < 0 ? 0 : ref);
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** buffer) {
    if (!buffer) return E_POINTER;
    *buffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_cbBuffer; }

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    if (!start || !end) return E_POINTER;
    if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = m_Start;
    if (m_dwFlags & AM_SAMPLE_STOPVALID) {
        *end = m_End;
        return S_OK;
    }
    *end = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    if (!start) {
        if (end) return E_POINTER;
        m_dwFlags &= ~DWORD(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
        return S_OK;
    }
    m_Start = *start;
    m_dwFlags |= AM_SAMPLE_TIMEVALID;
    if (end) {
        m_End = *end;
        m_dwFlags |= AM_SAMPLE_STOPVALID;
    } else {
        m_dwFlags &= ~DWORD(AM_SAMPLE_STOPVALID);
    }
    return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE; }
STDMETHODIMP CMediaSample::SetSyncPoint(BOOL sync) {
    if (sync) m_dwFlags |= AM_SAMPLE_SPLICEPOINT;
    else m_dwFlags &= ~DWORD(AM_SAMPLE_SPLICEPOINT);
    return S_OK;
}
STDMETHODIMP CMediaSample::IsPreroll() { return (m_dwFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE; }
STDMETHODIMP CMediaSample::SetPreroll(BOOL preroll) {
    if (preroll) m_dwFlags |= AM_SAMPLE_PREROLL;
    else m_dwFlags &= ~DWORD(AM_SAMPLE_PREROLL);
    return S_OK;
}
STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_lActual; }
STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
    if (length < 0 || length > m_cbBuffer) return E_INVALIDARG;
    m_lActual = length;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    *type = nullptr;
    if (!(m_dwFlags & AM_SAMPLE_TYPECHANGED) || !m_pMediaType) return S_FALSE;
    *type = CreateMediaType(m_pMediaType);
    return *type ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    if (!type) {
        m_dwFlags &= ~DWORD(AM_SAMPLE_TYPECHANGED);
        return S_OK;
    }
    m_pMediaType = CreateMediaType(type);
    if (!m_pMediaType) {
        m_dwFlags &= ~DWORD(AM_SAMPLE_TYPECHANGED);
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= AM_SAMPLE_TYPECHANGED;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() { return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE; }
STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL discontinuity) {
    if (discontinuity) m_dwFlags |= AM_SAMPLE_DATADISCONTINUITY;
    else m_dwFlags &= ~DWORD(AM_SAMPLE_DATADISCONTINUITY);
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
    if (!start || !end) return E_POINTER;
    if (!m_mediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
    *start = m_MediaStart;
    *end = m_MediaEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
    if (!start && !end) {
        m_mediaTimeValid = false;
        return S_OK;
    }
    if (!start || !end) return E_POINTER;
    m_MediaStart = *start;
    m_MediaEnd = *end;
    m_mediaTimeValid = true;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetProperties(DWORD size, BYTE* properties) {
    if (!properties) return E_POINTER;
    if (size > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
    AM_SAMPLE2_PROPERTIES p{};
    p.cbData = size;
    p.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    p.dwSampleFlags = m_dwFlags;
    p.lActual = m_lActual;
    p.tStart = m_Start;
    p.tStop = m_End;
    p.dwStreamId = m_dwStreamId;
    p.pMediaType = (m_dwFlags & AM_SAMPLE_TYPECHANGED) ? m_pMediaType : nullptr;
    p.pbBuffer = m_pBuffer;
    p.cbBuffer = m_cbBuffer;
    std::memcpy(properties, &p, size);
    return S_OK;
}

STDMETHODIMP CMediaSample::SetProperties(DWORD size, const BYTE* properties) {
    if (!properties) return E_POINTER;
    if (size > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
    AM_SAMPLE2_PROPERTIES p{};
    std::memcpy(&p, properties, size);
    auto covers = [size](std::size_t offset, std::size_t bytes) { return offset + bytes <= size; };
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, lActual), sizeof(LONG)) &&
        (p.lActual < 0 || p.lActual > m_cbBuffer))
        return E_INVALIDARG;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, pMediaType), sizeof(void*))) {
        HRESULT hr = SetMediaType(p.pMediaType);
        if (FAILED(hr)) return hr;
    }
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwTypeSpecificFlags), sizeof(DWORD)))
        m_dwTypeSpecificFlags = p.dwTypeSpecificFlags;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags), sizeof(DWORD)))
        m_dwFlags = (p.dwSampleFlags & ~DWORD(AM_SAMPLE_TYPECHANGED)) | (m_dwFlags & AM_SAMPLE_TYPECHANGED);
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, lActual), sizeof(LONG))) m_lActual = p.lActual;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, tStart), sizeof(REFERENCE_TIME))) m_Start = p.tStart;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, tStop), sizeof(REFERENCE_TIME))) m_End = p.tStop;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), sizeof(DWORD))) m_dwStreamId = p.dwStreamId;
    return S_OK;
}

HRESULT CMediaSample::SetPointer(BYTE* buffer, LONG length) {
    if (length < 0 || (!buffer && length)) return E_POINTER;
    m_pBuffer = buffer;
    m_cbBuffer = length;
    m_lActual = length;
    return S_OK;
}

// ---- CBaseAllocator ----

CBaseAllocator::CBaseAllocator(const char* name, IUnknown* outer, HRESULT*) : CUnknown(name, outer) {
    InitializeCriticalSection(&m_cs);
}

CBaseAllocator::~CBaseAllocator() {
    if (m_pNotify) m_pNotify->Release();
    DeleteCriticalSection(&m_cs);
}

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IMemAllocator || riid == IID_IMemAllocatorCallbackTemp || riid == IID_IUnknown)
        return GetInterface(static_cast<IMemAllocatorCallbackTemp*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
}

void CBaseAllocator::LockFreeList() {
    DWORD expected = 0;
    while (!m_freeListWord.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        expected = 0;
        while (m_freeListWord.load(std::memory_order_relaxed) != 0) {
        }
    }
}

void CBaseAllocator::UnlockFreeList() { m_freeListWord.store(0, std::memory_order_release); }

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (!request || !actual) return E_POINTER;
    Lock();
    HRESULT hr = S_OK;
    if (m_bCommitted) {
        hr = VFW_E_ALREADY_COMMITTED;
    } else if (request->cbAlign <= 0 || (request->cbAlign & (request->cbAlign - 1))) {
        hr = VFW_E_BADALIGN;
    } else {
        LockFreeList();
        bool outstanding = m_lFree.GetCount() < m_lAllocated;
        UnlockFreeList();
        if (outstanding) {
            hr = VFW_E_BUFFERS_OUTSTANDING;
        } else {
            LONG size = request->cbBuffer + request->cbPrefix;
            LONG rem = size % request->cbAlign;
            if (rem) size += request->cbAlign - rem;
            m_lSize = size - request->cbPrefix;
            m_lCount = request->cBuffers;
            m_lAlignment = request->cbAlign;
            m_lPrefix = request->cbPrefix;
            m_bChanged = TRUE;
            actual->cBuffers = m_lCount;
            actual->cbBuffer = m_lSize;
            actual->cbAlign = m_lAlignment;
            actual->cbPrefix = m_lPrefix;
        }
    }
    Unlock();
    return hr;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* actual) {
    if (!actual) return E_POINTER;
    Lock();
    actual->cBuffers = m_lCount;
    actual->cbBuffer = m_lSize;
    actual->cbAlign = m_lAlignment;
    actual->cbPrefix = m_lPrefix;
    Unlock();
    return S_OK;
}

HRESULT CBaseAllocator::Alloc() {
    if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) return VFW_E_SIZENOTSET;
    if (!m_bChanged && m_lAllocated > 0) return S_FALSE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit() {
    Lock();
    HRESULT hr = S_OK;
    if (!m_bCommitted) {
        m_bDecommitInProgress = FALSE;
        hr = Alloc();
        if (SUCCEEDED(hr)) {
            m_bCommitted = TRUE;
            m_bChanged = FALSE;
            hr = S_OK;
        }
    }
    Unlock();
    return hr;
}

STDMETHODIMP CBaseAllocator::Decommit() {
    Lock();
    if (m_bCommitted) {
        m_bCommitted = FALSE;
        LockFreeList();
        bool allBack = m_lFree.GetCount() >= m_lAllocated;
        if (!allBack) m_bDecommitInProgress = TRUE;
        UnlockFreeList();
        if (allBack) Free();
    }
    Unlock();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    LockFreeList();
    if (!m_bCommitted) {
        UnlockFreeList();
        return VFW_E_NOT_COMMITTED;
    }
    CMediaSample* taken = m_lFree.RemoveHead();
    UnlockFreeList();
    if (!taken) return VFW_E_TIMEOUT;
    taken->AddRef();
    *sample = taken;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    auto* s = static_cast<CMediaSample*>(sample);
    LockFreeList();
    m_lFree.Add(s);
    bool freeNow = m_bDecommitInProgress && m_lFree.GetCount() >= m_lAllocated;
    if (freeNow) m_bDecommitInProgress = FALSE;
    UnlockFreeList();
    if (m_pNotify) m_pNotify->NotifyRelease();
    if (freeNow) Free();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::SetNotify(IMemAllocatorNotifyCallbackTemp* notify) {
    Lock();
    if (notify) notify->AddRef();
    if (m_pNotify) m_pNotify->Release();
    m_pNotify = notify;
    Unlock();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetFreeCount(LONG* free) {
    if (!free) return E_POINTER;
    LockFreeList();
    *free = m_lFree.GetCount();
    UnlockFreeList();
    return S_OK;
}
