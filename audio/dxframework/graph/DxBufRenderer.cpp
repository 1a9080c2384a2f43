/*
 * Queues the samples a plug-in's output delivers and gives them back one at a time, oldest first.
 * Receive queues an engine sample as it is and others by way of a copy, then reports the queued
 * bytes to the capsule; PopOutputSample picks the pin by index and takes the head of its queue. A
 * sample's reference travels with it, from EngineSampleOf into the queue and on to the popper. A
 * pin's channel count and sample width describe the queued audio as well as the next media type,
 * so changing either converts what is still waiting.
 */
#include "audio/dxframework/graph/DxBufRenderer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/dxframework/graph/DxFilterCapsule.h"
#include "audio/dxframework/graph/DxFilterGraph.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/MixKernels.h"
#include "audio/graph/mixer/MixerSampleFaces.h"

namespace {

// The engine sample behind a sample, referenced; null for a sample of any other allocator. The
// words face alone does not tell: other samples that carry the mix's words answer it too (an
// effect that works in place hands on the sample it was given), and the queue needs the engine
// sample's own link.
CAudMediaSample* EngineSampleOf(IMediaSample* sample) {
    IAudSampleWords* words = nullptr;
    if (FAILED(sample->QueryInterface(IID_IAudSampleWords, reinterpret_cast<void**>(&words))) || !words) return nullptr;
    CAudMediaSample* engine = dynamic_cast<CAudMediaSample*>(words);
    // On success the reference from QueryInterface passes to the caller, so it is dropped here
    // only for a sample that is turned away.
    if (!engine) words->Release();
    return engine;
}

}  // namespace

CDxBufRendererPin::CDxBufRendererPin(CDxBufRenderer* owner, HRESULT* hr)
    : CBaseInputPin(nullptr, owner, owner->Lock(), hr, u"In"), m_owner(owner) {}

CDxBufRendererPin::~CDxBufRendererPin() { FlushQueue(); }

HRESULT CDxBufRendererPin::CheckMediaType(const AM_MEDIA_TYPE* type) { return CDxFilterGraph::CheckAudioMediaType(type); }

HRESULT CDxBufRendererPin::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    CDsAutoLock lock(m_pLock);
    // Position 0 offers 32-bit float and position 1 offers 64-bit, both with the pin's current
    // channel count and the owner's mask; from 2 on the list has ended.
    if (position < 0) return E_INVALIDARG;
    if (position > 1) return VFW_S_NO_MORE_ITEMS;
    CDxFilterGraph* graph = m_owner->Capsule() ? m_owner->Capsule()->Graph() : nullptr;
    if (!graph) return E_UNEXPECTED;
    return graph->BuildFloatMediaType(type, position == 0 ? 32 : 64, m_channels, m_owner->ChannelMask());
}

STDMETHODIMP CDxBufRendererPin::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    CDsAutoLock lock(m_pLock);
    if (IMemAllocator* engine = m_owner->Allocator()) {
        engine->AddRef();
        *allocator = engine;
        return S_OK;
    }
    return CBaseInputPin::GetAllocator(allocator);
}

CAudMediaSample* CDxBufRendererPin::CopyIntoEngineSample(IMediaSample* sample, LONG length) {
    IMemAllocator* allocator = m_owner->Allocator();
    if (!allocator) return nullptr;
    IMediaSample* fresh = nullptr;
    if (FAILED(allocator->GetBuffer(&fresh, nullptr, nullptr, 0)) || !fresh) return nullptr;
    CAudMediaSample* engine = EngineSampleOf(fresh);
    // EngineSampleOf took a reference of its own, so the one from GetBuffer can go and the sample
    // still lives through engine.
    fresh->Release();
    if (!engine) return nullptr;
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    if (FAILED(sample->GetPointer(&from)) || !from || FAILED(engine->GetPointerNoFill(&to)) || !to) {
        engine->Release();
        return nullptr;
    }
    // A sample longer than the engine's buffer is cut to fit: 5000 bytes into a buffer of 4096
    // leave 4096, and that shorter length is what Receive reports to the capsule.
    const LONG bytes = std::min(length, engine->GetSize());
    std::memcpy(to, from, size_t(bytes));
    engine->SetActualDataLength(bytes);
    REFERENCE_TIME start = 0, end = 0;
    const HRESULT timed = sample->GetTime(&start, &end);
    // A sample may carry both times, a start alone or none; with none, SetTime is not called.
    if (timed == S_OK) engine->SetTime(&start, &end);
    else if (timed == VFW_S_NO_STOP_TIME) engine->SetTime(&start, nullptr);
    engine->SetSyncPoint(sample->IsSyncPoint() == S_OK);
    engine->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
    engine->SetPreroll(sample->IsPreroll() == S_OK);
    return engine;
}

STDMETHODIMP CDxBufRendererPin::Receive(IMediaSample* sample) {
    if (!sample) return S_FALSE;
    const LONG length = sample->GetActualDataLength();
    if (length <= 0) return S_OK;
    CAudMediaSample* engine = EngineSampleOf(sample);
    if (!engine) {
        // A plug-in's own sample is copied: the queue would write its link into foreign memory.
        engine = CopyIntoEngineSample(sample, length);
        if (!engine) return EngineFail(VFW_E_NO_ALLOCATOR);
    }
    // The length is read before Push, because once the sample is queued a popper may take it and
    // change it.
    const LONG queuedBytes = engine->GetActualDataLength();
    m_queue.Push(engine);
    if (CDxFilterCapsule* capsule = m_owner->Capsule()) capsule->AddBytesOut(queuedBytes);
    return S_OK;
}

// Walks the queue through the samples' link field and converts them in place, so order and
// references stay as they are. The first failure ends the walk and goes back to the caller.
HRESULT CDxBufRendererPin::ConvertQueued(DWORD fromChannels, DWORD toChannels, DWORD fromBits, DWORD toBits) {
    // Layout changes run with the graph disconnected, so nothing is received meanwhile.
    for (CAudMediaSample* s = m_queue.Peek(); s; s = s->m_pQueueNext) {
        MixChainBuffers view(static_cast<IMediaSample2*>(s));
        const HRESULT hr = ConvertSampleBuffer(&view, int(fromChannels), int(toChannels), int(fromBits), int(toBits));
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CDxBufRendererPin::SetChannels(DWORD channels) {
    if (channels == m_channels) return S_OK;
    const HRESULT hr = ConvertQueued(m_channels, channels, m_bits, m_bits);
    m_channels = channels;
    return hr;
}

HRESULT CDxBufRendererPin::SetBits(DWORD bits) {
    if (bits == m_bits) return S_OK;
    const HRESULT hr = ConvertQueued(m_channels, m_channels, m_bits, bits);
    m_bits = bits;
    return hr;
}

HRESULT CDxBufRendererPin::PopSample(IMediaSample** sample) {
    if (!sample) return E_POINTER;
    // The out is read before it is written: it must be null or hold a reference the caller owns,
    // since whatever is there is released.
    if (*sample) {
        (*sample)->Release();
        *sample = nullptr;
    }
    // One popper at a time: the head seen is the head popped.
    CAudMediaSample* head = m_queue.Peek();
    if (!head) return S_FALSE;
    // The caller's reference is taken while the sample is still queued, so it cannot die as it
    // leaves the queue.
    head->AddRef();
    m_queue.Pop();
    *sample = static_cast<IMediaSample2*>(head);
    return S_OK;
}

void CDxBufRendererPin::FlushQueue() {
    while (m_queue.Peek()) m_queue.Pop();
}

CDxBufRenderer::CDxBufRenderer(CDxFilterCapsule* capsule, HRESULT* hr)
    : CDxPinFilter(nullptr, CLSID_DxBufRenderer), m_capsule(capsule) {
    const HRESULT made = SetPinCount(1);
    if (hr) *hr = made;
}

HRESULT CDxBufRenderer::Flush() {
    for (CDxBufRendererPin* pin : m_pins) pin->FlushQueue();
    return S_OK;
}

HRESULT CDxBufRenderer::PopOutputSample(DWORD index, IMediaSample** sample) {
    CDxBufRendererPin* pin = GetRendererPin(int(index));
    if (!pin) return EngineFail(E_INVALIDARG);
    if (!pin->Enabled()) return S_FALSE;
    return EngineFail(pin->PopSample(sample));
}

STDMETHODIMP CDxBufRenderer::Stop() {
    Flush();
    return EngineFail(CBaseFilter::Stop());
}
