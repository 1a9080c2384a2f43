// The input pin of a filter that works its samples itself (the compressors, the DV filters): it
// judges types, hands each sample, the end of the stream and flushes to its owner, and reports a
// failure to the graph. The owner answers TakesInput (index, type), Take (index, sample), Ended
// (index; the owner passes the end on), Discard (after a flush) and Output (its output pin).
// Included by the filters' sources only.
#pragma once

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/MemAllocator.h"
#include "platform/dshow/StreamingSource.h"

template <class Owner>
class CFilterInput final : public CBaseInputPin {
public:
    CFilterInput(Owner* filter, CRITICAL_SECTION* lock, HRESULT* hr, LPCWSTR name, int index)
        : CBaseInputPin("CFilterInput", filter, lock, hr, name), m_owner(filter), m_index(index) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override { return m_owner->TakesInput(m_index, type) ? S_OK : S_FALSE; }
    STDMETHODIMP Receive(IMediaSample* sample) override {
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        hr = m_owner->Take(m_index, sample);
        if (FAILED(hr) && hr != VFW_E_WRONG_STATE && hr != VFW_E_NOT_COMMITTED) {
            m_bRunTimeError = TRUE;
            NotifyGraph(m_owner, EC_ERRORABORT, LONG_PTR(hr));
        }
        return hr;
    }
    STDMETHODIMP EndOfStream() override {
        if (CheckStreaming() != S_OK) return S_OK;
        const HRESULT hr = m_owner->Ended(m_index);
        if (FAILED(hr)) NotifyGraph(m_owner, EC_ERRORABORT, LONG_PTR(hr));
        return hr;
    }
    STDMETHODIMP BeginFlush() override {
        CBaseInputPin::BeginFlush();
        IPin* peer = m_owner->Output().GetConnected();
        return peer ? peer->BeginFlush() : S_OK;
    }
    STDMETHODIMP EndFlush() override {
        m_owner->Discard();
        CBaseInputPin::EndFlush();
        IPin* peer = m_owner->Output().GetConnected();
        return peer ? peer->EndFlush() : S_OK;
    }

private:
    Owner* m_owner;
    int m_index;
};

