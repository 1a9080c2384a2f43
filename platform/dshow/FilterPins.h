// The pins of a filter that works its samples itself (the compressors, the DV filters). The input
// judges types, hands each sample, the end of the stream and flushes to its owner, and reports a
// failure to the graph; the owner answers TakesInput (index, type), Take (index, sample), Ended
// (index; the owner passes the end on), Discard (after a flush) and Output (its output pin). The
// output offers the owner's one type (OutputType), takes a type the owner calls the same
// (SameOutput) and asks for buffers of the owner's largest packet (LargestPacket). Included by the
// filters' sources only.
#pragma once

#include <algorithm>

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


template <class Owner>
class CFilterOutput : public CBaseOutputPin {
public:
    CFilterOutput(Owner* filter, CRITICAL_SECTION* lock, HRESULT* hr) : CBaseOutputPin("CFilterOutput", filter, lock, hr, u"Out"), m_owner(filter) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        AM_MEDIA_TYPE mine{};
        if (!type || FAILED(m_owner->OutputType(&mine))) return S_FALSE;
        const bool same = type->majortype == mine.majortype && type->subtype == mine.subtype && type->formattype == mine.formattype &&
                          m_owner->SameOutput(*type, mine);
        FreeMediaType(mine);
        return same ? S_OK : S_FALSE;
    }
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override {
        if (position < 0 || !type) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        return m_owner->OutputType(type);
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
        const LONG bytes = m_owner->LargestPacket();
        ALLOCATOR_PROPERTIES want{4, bytes, std::max<LONG>(properties->cbAlign, 1), 0}, actual{};
        const HRESULT hr = allocator->SetProperties(&want, &actual);
        if (FAILED(hr)) return hr;
        return actual.cbBuffer < bytes ? E_FAIL : S_OK;
    }

protected:
    Owner* m_owner;
};
