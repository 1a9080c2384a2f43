// The private filter graph of a plug-in capsule: filters by name, direct pin connections with a
// given type, and stop, pause and run of every filter from the renderer upstream. It has no
// intelligent connection and no clock of its own.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "platform/dshow/BaseFilter.h"

class CDxGraphBuilder final : public IFilterGraph, public IMediaControl {
public:
    // A builder holding one reference; E_POINTER, E_OUTOFMEMORY.
    static HRESULT Create(IFilterGraph** graph);

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Names are made unique with ".%d" of a process-wide counter; VFW_E_DUPLICATE_NAME when
    // that is taken too.
    STDMETHODIMP AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* filter) override;
    // A snapshot in name order.
    STDMETHODIMP EnumFilters(IEnumFilters** filters) override;
    STDMETHODIMP FindFilterByName(LPCWSTR name, IBaseFilter** filter) override;
    // Then every input pin of the output pin's filter is reconnected with its current type.
    STDMETHODIMP ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP Reconnect(IPin* pin) override;
    STDMETHODIMP Disconnect(IPin* pin) override;
    STDMETHODIMP SetDefaultSyncSource() override;
    // Null type: the current one.
    HRESULT ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* type);

    // IMediaControl; GetState never waits.
    STDMETHODIMP Run() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP GetState(LONG milliseconds, LONG* state) override;
    STDMETHODIMP StopWhenReady() override { return E_NOTIMPL; }

    // The clock handed to every filter; null for none.
    HRESULT SetSyncSource(IReferenceClock* clock);

private:
    class CMediaFilter final : public IMediaFilter {
    public:
        explicit CMediaFilter(CDxGraphBuilder* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** object) override { return m_owner->QueryInterface(riid, object); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
        STDMETHODIMP GetClassID(CLSID* classId) override;
        STDMETHODIMP Stop() override;
        STDMETHODIMP Pause() override;
        STDMETHODIMP Run(REFERENCE_TIME start) override;
        STDMETHODIMP GetState(DWORD milliseconds, FILTER_STATE* state) override;
        STDMETHODIMP SetSyncSource(IReferenceClock* clock) override { return m_owner->SetSyncSource(clock); }
        STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;

    private:
        CDxGraphBuilder* m_owner;
    };

    CDxGraphBuilder();
    ~CDxGraphBuilder();
    // op 0 stop, 1 pause, 2 run; every filter from the renderer upstream; the last failure.
    HRESULT MoveFilters(int op, REFERENCE_TIME start);

    std::atomic<LONG> m_refCount{1};
    CRITICAL_SECTION m_lock;
    std::map<std::u16string, IBaseFilter*> m_filters;
    LONG m_state = State_Stopped;
    IReferenceClock* m_clock = nullptr;
    IBaseFilter* m_renderer = nullptr;
    CMediaFilter m_mediaFilter{this};
};
