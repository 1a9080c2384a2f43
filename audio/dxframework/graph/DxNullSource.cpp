/*
 * Feeds a plug-in's inputs: DeliverInput picks the pin by index and passes the sample on as it is.
 * While a pin connects, it offers float types built by the owning graph, settles on an engine
 * allocator and sizes the buffers for the wider of two sample widths. The graph supplies mix width
 * and largest buffer; the filter supplies lock, speaker mask and a shared allocator if it was
 * given one.
 */
#include "audio/dxframework/graph/DxNullSource.h"

#include <algorithm>
#include <new>

#include "audio/dxframework/graph/DxFilterGraph.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/engine/Silence.h"
#include "audio/streams/AudMemAllocator.h"
#include "platform/mm/WaveFormat.h"

namespace {

// The interface itself is the test: the reference it yields is dropped at once, and a null
// allocator counts as not the engine's.
bool IsEngineAllocator(IMemAllocator* allocator) {
    IAudMemAllocator* engine = nullptr;
    if (!allocator || FAILED(allocator->QueryInterface(IID_IAudMemAllocator, reinterpret_cast<void**>(&engine))) || !engine)
        return false;
    engine->Release();
    return true;
}

}  // namespace

CDxNullSourcePin::CDxNullSourcePin(CDxNullSource* owner, HRESULT* hr)
    : CBaseOutputPin("CDxNullSourcePin", owner, &m_pinLock, hr, u"Plug-in src"), m_owner(owner) {
    InitializeCriticalSection(&m_pinLock);
}

CDxNullSourcePin::~CDxNullSourcePin() {
    CBaseOutputPin::BreakConnect();
    // SetPinCount may destroy a pin that is still connected, so a peer reference still held is
    // released here.
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    DeleteCriticalSection(&m_pinLock);
}

HRESULT CDxNullSourcePin::CheckMediaType(const AM_MEDIA_TYPE* type) { return CDxFilterGraph::CheckAudioMediaType(type); }

HRESULT CDxNullSourcePin::GetMediaType(int position, AM_MEDIA_TYPE* type) {
    CDsAutoLock lock(m_owner->Lock());
    if (position < 0) return E_INVALIDARG;
    // This is a success code, so a caller looping over the types has to compare with S_OK.
    if (position > 1) return VFW_S_NO_MORE_ITEMS;
    return m_owner->OwnerGraph()->BuildFloatMediaType(type, position == 0 ? 32 : 64, m_channels, m_owner->ChannelMask());
}

bool CDxNullSourcePin::TakesOfferedAllocator(IMemAllocator* allocator) { return IsEngineAllocator(allocator); }

HRESULT CDxNullSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
    if (!allocator || !properties) return E_POINTER;
    CDsAutoLock lock(m_owner->Lock());
    // Room for the wider of the engine's width and the connection's, for a plug-in of the other.
    const DWORD bytes = std::max<DWORD>(MixSampleBytes(m_owner->OwnerGraph()->MixWidth()), ConnectionBits() / 8);
    // Mono pins get room for two channels: at 32 bits on both sides and 441 frames that is 2 * 4 *
    // 441 = 3528 bytes; a 64-bit connection doubles it to 7056.
    properties->cbBuffer = LONG(std::max<DWORD>(m_channels, 2) * bytes * m_owner->OwnerGraph()->MaxBuffer());
    properties->cBuffers = 2;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = allocator->SetProperties(properties, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than was asked, which would be too small for a
    // full engine buffer.
    if (actual.cbBuffer < properties->cbBuffer) return E_FAIL;
    IAudMemAllocator* engine = nullptr;
    if (SUCCEEDED(allocator->QueryInterface(IID_IAudMemAllocator, reinterpret_cast<void**>(&engine))) && engine) {
        engine->SetSampleBits(LONG(ConnectionBits()));
        engine->Release();
    }
    return S_OK;
}

DWORD CDxNullSourcePin::ConnectionBits() const {
    // While a connection is being agreed its type already sits on the pin; SetBits comes after.
    if (m_mt.pbFormat && m_mt.cbFormat >= sizeof(WAVEFORMATEX))
        return reinterpret_cast<const WAVEFORMATEX*>(m_mt.pbFormat)->wBitsPerSample == 64 ? 64 : 32;
    return m_bits;
}

HRESULT CDxNullSourcePin::InitAllocator(IMemAllocator** allocator) {
    if (!allocator) return E_POINTER;
    // The filter's allocator is shared by its pins and gets a reference for the caller. Without
    // one, each call makes a new allocator and passes its first reference on.
    if (IMemAllocator* own = m_owner->Allocator()) {
        own->AddRef();
        *allocator = own;
        return S_OK;
    }
    CAudMemAllocator* made = nullptr;
    const HRESULT hr = CAudMemAllocator::Create(u"DxNullSource", &made);
    if (FAILED(hr)) return EngineFail(hr);
    made->SetMixWidth(m_owner->OwnerGraph()->MixWidth());
    *allocator = static_cast<IMemAllocator*>(static_cast<CBaseAllocator*>(made));
    return S_OK;
}

CDxNullSource::CDxNullSource(CDxFilterGraph* graph, HRESULT* hr)
    : CDxPinFilter("CDxNullSource", CLSID_DxNullSource), m_graph(graph) {
    // Done in the body, when m_graph is already set for the pin's use; hr may be null.
    const HRESULT made = SetPinCount(1);
    if (hr) *hr = made;
}

HRESULT CDxNullSource::DeliverInput(DWORD index, IMediaSample* sample) {
    // An index too large for int turns negative and finds no pin. The pointer is used without the
    // filter lock, so the pin count must not shrink during a delivery.
    CDxNullSourcePin* pin = GetSourcePin(int(index));
    if (!pin) return EngineFail(E_INVALIDARG);
    if (!pin->Enabled()) return S_FALSE;
    return pin->Deliver(sample);
}
