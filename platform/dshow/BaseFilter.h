// The filter and pin base classes: a filter with its pins, run state, clock and graph; pins that
// agree a media type, connect and disconnect; input pins that receive samples and output pins
// that choose an allocator and deliver. A derived class supplies the pins, the types it takes
// and what it does with a sample. Also the plain heap-memory allocator.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/dshow/BaseAllocator.h"
#include "platform/dshow/BaseUnknown.h"
#include "platform/dshow/Filter.h"
#include "platform/dshow/FilterSetup.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/ReferenceClock.h"

// Holds a critical section for a scope.
class CDsAutoLock {
public:
    explicit CDsAutoLock(CRITICAL_SECTION* lock) : m_lock(lock) { EnterCriticalSection(m_lock); }
    ~CDsAutoLock() { LeaveCriticalSection(m_lock); }
    CDsAutoLock(const CDsAutoLock&) = delete;
    CDsAutoLock& operator=(const CDsAutoLock&) = delete;

private:
    CRITICAL_SECTION* m_lock;
};

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
public:
    // lock is the filter's, held by state changes and pin set-up; it outlives the filter.
    CBaseFilter(const char* name, IUnknown* outer, CRITICAL_SECTION* lock, REFCLSID classId);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

    virtual int GetPinCount() = 0;
    // Null for n at or beyond the count; no reference added.
    virtual CBasePin* GetPin(int n) = 0;

    STDMETHODIMP EnumPins(IEnumPins** pins) override;
    STDMETHODIMP GetClassID(CLSID* classId) override;
    // Every pin goes inactive.
    STDMETHODIMP Stop() override;
    // From stopped, every pin goes active first.
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP GetState(DWORD milliseconds, FILTER_STATE* state) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    // The filter's registration record; null when it has none.
    virtual const AMOVIESETUP_FILTER* GetSetupData() { return nullptr; }

    FILTER_STATE State() const { return m_State; }
    BOOL IsStopped() const { return m_State == State_Stopped; }
    IFilterGraph* Graph() const { return m_pGraph; }
    const std::u16string& Name() const { return m_name; }
    REFERENCE_TIME StartTime() const { return m_tStart; }
    CRITICAL_SECTION* FilterLock() const { return m_pLock; }

protected:
    CRITICAL_SECTION* m_pLock;
    // Changed under the filter's lock; read without it by the streaming threads.
    std::atomic<FILTER_STATE> m_State{State_Stopped};
    IReferenceClock* m_pClock = nullptr;
    IFilterGraph* m_pGraph = nullptr;
    REFERENCE_TIME m_tStart = 0;
    CLSID m_clsid;
    std::u16string m_name;
};

class CBasePin : public CUnknown, public IPin {
public:
    // The pin's count is the filter's; lock guards its connection.
    CBasePin(const char* objectName, CBaseFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr, LPCWSTR pinName,
             PIN_DIRECTION direction);
    ~CBasePin() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override { return NonDelegatingQueryInterface(riid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pFilter->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pFilter->Release(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

    STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
    // Without a type the pin's own offers are tried in order.
    STDMETHODIMP Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    // A snapshot of GetMediaType's offers.
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
    STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
    // Kept for the pin's owner.
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // S_OK when the pin takes the type.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
    // The pin's offer at position; VFW_S_NO_MORE_ITEMS past the last.
    virtual HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type);
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
    virtual HRESULT CheckConnect(IPin* pin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin* receiver);
    // The filter is leaving or entering stopped.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }

    BOOL IsConnected() const { return m_Connected != nullptr; }
    IPin* GetConnected() const { return m_Connected; }
    const AM_MEDIA_TYPE& CurrentMediaType() const { return m_mt; }
    CBaseFilter* Filter() const { return m_pFilter; }

protected:
    // The checks, the peer and the type of a connection on this side; undone on failure.
    HRESULT AgreeConnection(IPin* peer, const AM_MEDIA_TYPE* type);
    void UndoConnection();
    HRESULT AttemptConnection(IPin* receiver, const AM_MEDIA_TYPE* type);

    CBaseFilter* m_pFilter;
    CRITICAL_SECTION* m_pLock;
    std::u16string m_pinName;
    PIN_DIRECTION m_dir;
    IPin* m_Connected = nullptr;
    AM_MEDIA_TYPE m_mt{};
    std::atomic<BOOL> m_bRunTimeError{FALSE};  // set and read by the streaming thread, cleared by the graph
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = 0;
    double m_dRate = 1.0;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const char* objectName, CBaseFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr, LPCWSTR pinName);
    ~CBaseInputPin() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override { return NonDelegatingQueryInterface(riid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pFilter->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pFilter->Release(); }
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

    // A plain heap allocator is made on the first call when none was agreed.
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    // The base checks the streaming state only.
    STDMETHODIMP Receive(IMediaSample* sample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
    STDMETHODIMP ReceiveCanBlock() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    HRESULT BreakConnect() override;
    // S_OK while connected, not flushing, not stopped and without a run-time error.
    HRESULT CheckStreaming();
    IMemAllocator* Allocator() const { return m_pAllocator; }

protected:
    IMemAllocator* m_pAllocator = nullptr;
    BOOL m_bReadOnly = FALSE;
    std::atomic<BOOL> m_bFlushing{FALSE};  // set by the graph while a streaming thread delivers
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const char* objectName, CBaseFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr, LPCWSTR pinName);
    ~CBaseOutputPin() override;

    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

    HRESULT CheckConnect(IPin* pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* receiver) override;
    // The allocator is committed while the filter is not stopped.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // The receiver's allocator when it offers one the pin takes, else the pin's own.
    virtual HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator);
    virtual bool TakesOfferedAllocator(IMemAllocator*) { return true; }
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT InitAllocator(IMemAllocator** allocator);

    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags);
    // VFW_E_NOT_CONNECTED without a receiver.
    HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    IMemAllocator* Allocator() const { return m_pAllocator; }
    IMemInputPin* InputPin() const { return m_pInputPin; }

protected:
    IMemAllocator* m_pAllocator = nullptr;
    IMemInputPin* m_pInputPin = nullptr;
};

// Samples in blocks of heap memory, made at commit.
class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(const char* name, IUnknown* outer, HRESULT* hr);
    ~CMemAllocator() override;
    // A new allocator holding one reference; E_OUTOFMEMORY.
    static HRESULT Create(IMemAllocator** allocator);

protected:
    HRESULT Alloc() override;
    void Free() override;

private:
    void ReallyFree();
    std::vector<BYTE*> m_blocks;
};
