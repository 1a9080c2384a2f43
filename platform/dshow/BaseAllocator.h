// The base media sample and the base allocator. The allocator keeps its samples on a free list
// and never waits for one: a hand-out with the list empty fails at once (VFW_E_TIMEOUT). The list
// is guarded only by a spin word held around each list operation, so hand-out and return can run
// on real-time threads; properties, commit and decommit take the allocator's critical section.
#pragma once

#include <atomic>

#include "platform/dshow/BaseUnknown.h"
#include "platform/dshow/MemAllocator.h"
#include "platform/win/Sync.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample2 {
public:
    // buffer may be null (set later with SetPointer); the actual length starts at the whole
    // buffer. hr is left alone on success.
    CMediaSample(const char* name, CBaseAllocator* allocator, HRESULT* hr, BYTE* buffer = nullptr,
                 LONG length = 0);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    // IMediaSample, IMediaSample2, IUnknown.
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // At 0 the media type, flags and stream id are cleared and the sample goes back to its allocator.
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetPointer(BYTE** buffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    // Null start clears the time; null end sets a start without an end.
    STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL sync) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL preroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    // E_INVALIDARG for a negative length or one beyond the buffer.
    STDMETHODIMP SetActualDataLength(LONG length) override;
    // S_FALSE and null when the type did not change; otherwise a copy the caller deletes.
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) override;
    // Null clears the type.
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL discontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* start, LONGLONG* end) override;
    // Both null clears the media time; one null is E_POINTER.
    STDMETHODIMP SetMediaTime(LONGLONG* start, LONGLONG* end) override;
    STDMETHODIMP GetProperties(DWORD size, BYTE* properties) override;
    STDMETHODIMP SetProperties(DWORD size, const BYTE* properties) override;

    // Points the sample at another buffer; E_POINTER for a null buffer with a non-zero length.
    HRESULT SetPointer(BYTE* buffer, LONG length);
    LONG RefCount() const { return m_cRef.load(std::memory_order_acquire); }

protected:
    friend class CBaseAllocator;
    // Drops the media type, the sample flags, the type-specific flags and the stream id.
    void ClearStreamState();

    DWORD m_dwFlags = 0;
    DWORD m_dwTypeSpecificFlags = 0;
    BYTE* m_pBuffer;
    LONG m_lActual = 0;
    LONG m_cbBuffer;
    CBaseAllocator* m_pAllocator;
    CMediaSample* m_pNext = nullptr;  // free-list link
    REFERENCE_TIME m_Start = 0;
    REFERENCE_TIME m_End = 0;
    LONGLONG m_MediaStart = 0;
    LONGLONG m_MediaEnd = 0;
    bool m_mediaTimeValid = false;
    AM_MEDIA_TYPE* m_pMediaType = nullptr;
    DWORD m_dwStreamId = 0;
    std::atomic<LONG> m_cRef{0};
};

class CBaseAllocator : public CUnknown, public IMemAllocatorCallbackTemp {
public:
    CBaseAllocator(const char* name, IUnknown* outer, HRESULT* hr);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    // IMemAllocator, IMemAllocatorCallbackTemp, IUnknown.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* actual) override;
    STDMETHODIMP Commit() override;
    // Samples still out are freed when the last one comes back.
    STDMETHODIMP Decommit() override;
    // Never waits: VFW_E_NOT_COMMITTED, VFW_E_TIMEOUT with the free list empty, else S_OK.
    STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample* sample) override;
    STDMETHODIMP SetNotify(IMemAllocatorNotifyCallbackTemp* notify) override;
    STDMETHODIMP GetFreeCount(LONG* free) override;

    // The allocator's critical section (re-entrant).
    void Lock() { EnterCriticalSection(&m_cs); }
    void Unlock() { LeaveCriticalSection(&m_cs); }

protected:
    // An intrusive stack of samples through their free-list links; not synchronised itself.
    class CSampleList {
    public:
        CMediaSample* Head() const { return m_List; }
        static CMediaSample* Next(const CMediaSample* sample) { return sample->m_pNext; }
        int GetCount() const { return m_nOnList; }
        void Add(CMediaSample* sample) {
            sample->m_pNext = m_List;
            m_List = sample;
            ++m_nOnList;
        }
        CMediaSample* RemoveHead() {
            CMediaSample* sample = m_List;
            if (sample) {
                m_List = sample->m_pNext;
                sample->m_pNext = nullptr;
                --m_nOnList;
            }
            return sample;
        }

    private:
        CMediaSample* m_List = nullptr;
        int m_nOnList = 0;
    };

    // Checks the agreed sizes (VFW_E_SIZENOTSET); S_FALSE when nothing changed since the last
    // commit and the samples are still there, S_OK when the derived class must make them.
    virtual HRESULT Alloc();
    // Destroys the samples on the free list.
    virtual void Free() = 0;
    // The guard of the free list: held around one list operation, never across a call out.
    virtual void LockFreeList();
    virtual void UnlockFreeList();

    CSampleList m_lFree;
    LONG m_lAllocated = 0;
    LONG m_lCount = 0;
    LONG m_lSize = 0;
    LONG m_lAlignment = 0;
    LONG m_lPrefix = 0;
    BOOL m_bChanged = FALSE;
    BOOL m_bCommitted = FALSE;
    BOOL m_bDecommitInProgress = FALSE;
    IMemAllocatorNotifyCallbackTemp* m_pNotify = nullptr;

private:
    CRITICAL_SECTION m_cs;
    std::atomic<DWORD> m_freeListWord{0};
};
