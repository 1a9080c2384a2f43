// The time-stretch plug-in as the host runs it, for the probe and the tests: the plug-in module
// registered into the registry store, CLSID_Stretch made through the class registry, and a
// source and a sink of our own on either side of it ("Src" -> "Stretch" -> "Dst"). The source
// pushes buffers on the calling thread; the sink keeps every byte it is given.
#pragma once

#include <algorithm>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "audio/engine/TimeStretch.h"
#include "platform/com/ClassRegistry.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/WaveMediaType.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"

namespace stretchgraph {

// {6E0C1B4A-2F17-4C38-9D0B-5A1E7C3F2B91}
inline constexpr CLSID kProbeSourceClass = {0x6E0C1B4A, 0x2F17, 0x4C38, {0x9D, 0x0B, 0x5A, 0x1E, 0x7C, 0x3F, 0x2B, 0x91}};
// {6E0C1B4B-2F17-4C38-9D0B-5A1E7C3F2B91}
inline constexpr CLSID kProbeSinkClass = {0x6E0C1B4B, 0x2F17, 0x4C38, {0x9D, 0x0B, 0x5A, 0x1E, 0x7C, 0x3F, 0x2B, 0x91}};

class SourcePin final : public CBaseOutputPin {
public:
    SourcePin(CBaseFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr, const AM_MEDIA_TYPE* type, LONG bufferBytes)
        : CBaseOutputPin("ProbeSourcePin", filter, lock, hr, u"Out"), m_bytes(bufferBytes) {
        CopyMediaType(&m_type, type);
    }
    ~SourcePin() override { FreeMediaType(m_type); }
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        return type && type->cbFormat == m_type.cbFormat && std::memcmp(type->pbFormat, m_type.pbFormat, m_type.cbFormat) == 0
                   ? S_OK
                   : S_FALSE;
    }
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        return CopyMediaType(type, &m_type);
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
        properties->cBuffers = std::max<LONG>(properties->cBuffers, 1);
        properties->cbBuffer = std::max<LONG>(properties->cbBuffer, m_bytes);
        if (properties->cbAlign < 1) properties->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return allocator->SetProperties(properties, &actual);
    }
    const AM_MEDIA_TYPE& Type() const { return m_type; }

private:
    AM_MEDIA_TYPE m_type{};
    LONG m_bytes;
};

class Source final : public CBaseFilter {
public:
    DECLARE_IUNKNOWN
    Source(const AM_MEDIA_TYPE* type, LONG bufferBytes) : CBaseFilter("ProbeSource", nullptr, &m_lock, kProbeSourceClass) {
        InitializeCriticalSection(&m_lock);
        HRESULT hr = S_OK;
        m_pin = new SourcePin(this, &m_lock, &hr, type, bufferBytes);
    }
    ~Source() override {
        delete m_pin;
        DeleteCriticalSection(&m_lock);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    SourcePin* Pin() { return m_pin; }

    // bytes in buffers of at most chunk bytes each (chunk 0: the allocator's size; the first of
    // firstChunk bytes when that is not 0), then the end.
    HRESULT Push(const uint8_t* bytes, size_t size, LONG chunk, LONG firstChunk = 0) {
        for (size_t at = 0; at < size;) {
            const LONG limit = at == 0 && firstChunk > 0 ? firstChunk : chunk;
            IMediaSample* sample = nullptr;
            HRESULT hr = m_pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr)) return hr;
            BYTE* to = nullptr;
            sample->GetPointer(&to);
            const size_t n = std::min<size_t>({size - at, size_t(sample->GetSize()), limit > 0 ? size_t(limit) : size});
            std::memcpy(to, bytes + at, n);
            sample->SetActualDataLength(LONG(n));
            hr = m_pin->Deliver(sample);
            sample->Release();
            if (FAILED(hr)) return hr;
            at += n;
        }
        return m_pin->GetConnected() ? m_pin->GetConnected()->EndOfStream() : VFW_E_NOT_CONNECTED;
    }

private:
    CRITICAL_SECTION m_lock;
    SourcePin* m_pin = nullptr;
};

// Grants at most cap bytes a buffer, whatever it is asked for.
class CappedAllocator final : public CMemAllocator {
public:
    CappedAllocator(LONG cap, HRESULT* hr) : CMemAllocator("CappedAllocator", nullptr, hr), m_cap(cap) {}
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
        if (!request) return E_POINTER;
        ALLOCATOR_PROPERTIES r = *request;
        r.cbBuffer = std::min(r.cbBuffer, m_cap);
        return CMemAllocator::SetProperties(&r, actual);
    }

private:
    LONG m_cap;
};

class SinkPin final : public CBaseInputPin {
public:
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override {
        if (capBytes <= 0) return CBaseInputPin::GetAllocator(allocator);
        if (!allocator) return E_POINTER;
        HRESULT hr = S_OK;
        auto* made = new CappedAllocator(capBytes, &hr);
        made->NonDelegatingAddRef();
        hr = made->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(allocator));
        made->NonDelegatingRelease();
        return hr;
    }
    LONG capBytes = 0;  // the allocator offered grants at most this a buffer (0: the plain one)
    SinkPin(CBaseFilter* filter, CRITICAL_SECTION* lock, HRESULT* hr) : CBaseInputPin("ProbeSinkPin", filter, lock, hr, u"In") {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
        return type && type->majortype == MEDIATYPE_Audio && type->cbFormat >= 16 ? S_OK : S_FALSE;
    }
    STDMETHODIMP Receive(IMediaSample* sample) override {
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        if (failDeliveries > 0 && --failDeliveries == 0) return E_FAIL;
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG n = sample->GetActualDataLength();
        lengths.push_back(n);
        bytes.insert(bytes.end(), data, data + n);
        return S_OK;
    }
    std::vector<uint8_t> bytes;
    std::vector<LONG> lengths;
    int failDeliveries = 0;  // the n-th delivery fails (0: none)
};

class Sink final : public CBaseFilter {
public:
    DECLARE_IUNKNOWN
    Sink() : CBaseFilter("ProbeSink", nullptr, &m_lock, kProbeSinkClass) {
        InitializeCriticalSection(&m_lock);
        HRESULT hr = S_OK;
        m_pin = new SinkPin(this, &m_lock, &hr);
    }
    ~Sink() override {
        delete m_pin;
        DeleteCriticalSection(&m_lock);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }
    SinkPin* Pin() { return m_pin; }

private:
    CRITICAL_SECTION m_lock;
    SinkPin* m_pin = nullptr;
};

// Registers the module through its own DllRegisterServer (as the program does for the servers
// beside it). S_OK, or why not.
inline HRESULT RegisterModule(const std::string& path) {
    HMODULE module = LoadLibraryW(TalvoWidePath(path).c_str());
    if (!module) return HRESULT_FROM_WIN32(GetLastError());
    auto* entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
    const HRESULT hr = entry ? entry() : E_NOINTERFACE;
    FreeLibrary(module);
    return hr;
}

inline IPin* PinOf(IBaseFilter* filter, const char16_t* name) {
    IEnumPins* e = nullptr;
    if (FAILED(filter->EnumPins(&e)) || !e) return nullptr;
    IPin* found = nullptr;
    IPin* p = nullptr;
    ULONG got = 0;
    while (!found && e->Next(1, &p, &got) == S_OK && got == 1) {
        PIN_INFO info{};
        if (SUCCEEDED(p->QueryPinInfo(&info))) {
            if (info.pFilter) info.pFilter->Release();
            if (std::u16string(info.achName) == name) found = p;
        }
        if (found != p) p->Release();
    }
    e->Release();
    return found;
}

struct RunOptions {
    LONG chunk = 0;       // bytes per buffer pushed (0: the allocator's size)
    LONG firstChunk = 0;  // bytes of the first buffer (0: as the others)
    int failDelivery = 0; // the sink fails its n-th delivery
    const char16_t* inName = u"In";
    const char16_t* outName = u"Out";
    std::vector<LONG>* lengths = nullptr;  // the sizes of the buffers the sink got
    size_t reserveBytes = 0;                // the sink's room made before the run (none made during it)
    std::function<void(bool)> aroundPush;   // told true before the buffers go, false after
    std::function<void(bool)> aroundPause;  // the same around the plug-in filter's own pause
    LONG sinkCapBytes = 0;                  // the sink's allocator grants at most this
};

// One run of bytes (of the format in type) through the filter into *out. Errors of any step are
// returned; the graph is taken down in every case.
inline HRESULT Run(IBaseFilter* stretch, const AM_MEDIA_TYPE& type, const std::vector<uint8_t>& in, LONG bufferBytes,
                   std::vector<uint8_t>* out, const RunOptions& options = RunOptions()) {
    RegisterFilterGraphClass();
    auto* source = new Source(&type, bufferBytes);
    source->AddRef();
    auto* sink = new Sink;
    sink->AddRef();
    sink->Pin()->failDeliveries = options.failDelivery;
    sink->Pin()->bytes.reserve(options.reserveBytes);
    sink->Pin()->capBytes = options.sinkCapBytes;
    sink->Pin()->lengths.reserve(options.reserveBytes / 64 + 16);
    IGraphBuilder* graph = nullptr;
    IMediaControl* control = nullptr;
    IPin* pinIn = PinOf(stretch, options.inName);
    IPin* pinOut = PinOf(stretch, options.outName);
    HRESULT hr = CreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&graph));
    if (SUCCEEDED(hr)) hr = graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    if (SUCCEEDED(hr) && (!pinIn || !pinOut)) hr = E_NOINTERFACE;
    if (SUCCEEDED(hr)) hr = graph->AddFilter(source, u"Src");
    if (SUCCEEDED(hr)) hr = graph->AddFilter(stretch, u"Stretch");
    if (SUCCEEDED(hr)) hr = graph->AddFilter(sink, u"Dst");
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(source->Pin(), pinIn, &type);
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(pinOut, sink->Pin(), &type);
    if (SUCCEEDED(hr) && options.aroundPause) {
        // The plug-in's filter alone first, so the fault meets its start and not the graph's.
        options.aroundPause(true);
        hr = stretch->Pause();
        options.aroundPause(false);
    }
    if (SUCCEEDED(hr)) hr = control->Pause();
    if (SUCCEEDED(hr)) {
        if (options.aroundPush) options.aroundPush(true);
        hr = source->Push(in.data(), in.size(), options.chunk, options.firstChunk);
        if (options.aroundPush) options.aroundPush(false);
    }
    if (control) control->Stop();
    if (out) *out = sink->Pin()->bytes;
    if (options.lengths) *options.lengths = sink->Pin()->lengths;
    if (graph) {
        if (pinIn) graph->Disconnect(pinIn);
        if (pinOut) graph->Disconnect(pinOut);
        graph->Disconnect(source->Pin());
        graph->Disconnect(sink->Pin());
        graph->RemoveFilter(source);
        graph->RemoveFilter(stretch);
        graph->RemoveFilter(sink);
    }
    if (pinIn) pinIn->Release();
    if (pinOut) pinOut->Release();
    if (control) control->Release();
    if (graph) graph->Release();
    source->Release();
    sink->Release();
    return hr;
}

}  // namespace stretchgraph
