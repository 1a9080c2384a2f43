#include "audio/streams/EngineSampleAllocator.h"

#include <algorithm>
#include <new>
#include <string>

#include "audio/streams/AudMemAllocator.h"
#include "platform/dshow/MediaSample.h"

namespace {

// The cap a fresh allocator starts with.
constexpr LONG kDefaultMaxBufferBytes = 0x40000;

}  // namespace

HRESULT CEngineSampleAllocator::Create(const char* name, IEngineSampleAllocator** allocator,
                                       const CMixWidth* mixWidth) {
    if (!allocator) return E_POINTER;
    *allocator = nullptr;
    std::u16string label;
    for (const char* p = name ? name : ""; *p; ++p) label.push_back(char16_t(static_cast<unsigned char>(*p)));
    CAudMemAllocator* pooled = nullptr;
    HRESULT hr = GetPooledAllocator(&pooled, label.c_str());
    if (FAILED(hr)) return hr;
    if (!pooled) return E_OUTOFMEMORY;
    pooled->SetMixWidth(mixWidth);
    auto* face = new (std::nothrow) CEngineSampleAllocator(pooled);
    if (!face) {
        pooled->Release();
        return E_OUTOFMEMORY;
    }
    *allocator = face;
    return S_OK;
}

CEngineSampleAllocator::~CEngineSampleAllocator() {
    // The pool keeps a released allocator as it is: committed memory would reach its next user,
    // who could then not set its own properties.
    m_allocator->Decommit();
    m_allocator->Release();
}

ULONG CEngineSampleAllocator::Release() {
    delete this;
    return 0;
}

HRESULT CEngineSampleAllocator::Decommit() { return m_allocator->Decommit(); }

HRESULT CEngineSampleAllocator::SetProperties(LONG buffers, LONG bytes, LONG extraBuffers, LONG* granted) {
    if (!granted) return E_POINTER;
    *granted = 0;
    HRESULT hr = m_allocator->ResetProperties(extraBuffers);
    if (FAILED(hr)) return hr;
    // The engine sizes its samples from the device buffer: the allocator's cap follows it, so
    // long buffers (high latency, many channels) are granted whole rather than refused.
    hr = m_allocator->SetMaxBufferSize(std::max<LONG>(kDefaultMaxBufferBytes, bytes));
    if (FAILED(hr)) return hr;
    ALLOCATOR_PROPERTIES request{};
    request.cBuffers = buffers;
    request.cbBuffer = bytes;
    request.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    hr = m_allocator->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    *granted = actual.cbBuffer;
    return hr;
}

HRESULT CEngineSampleAllocator::Commit() { return m_allocator->Commit(); }

HRESULT CEngineSampleAllocator::GetSample(IUnknown** sample, LONG, const char*) {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    IMediaSample* buffer = nullptr;
    HRESULT hr = m_allocator->GetBuffer(&buffer, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    if (!buffer) return E_OUTOFMEMORY;
    *sample = buffer;
    return S_OK;
}

HRESULT CEngineSampleAllocator::QueryAllocator(IUnknown** allocator) {
    if (!allocator) return E_POINTER;
    *allocator = nullptr;
    IMemAllocator* face = nullptr;
    HRESULT hr = m_allocator->QueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&face));
    if (FAILED(hr)) return hr;
    *allocator = face;
    return S_OK;
}
