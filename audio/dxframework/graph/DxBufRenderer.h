// The renderer filter of a capsule's graph: one input pin per plug-in output, each keeping the
// samples the plug-in delivers in a queue until the capsule takes them. Its pins hand the
// plug-in the engine's allocator; a sample of any other allocator is copied into an engine
// sample before it is queued, since the queue links samples through the engine sample's field.
#pragma once

#include "audio/engine/SampleQueue.h"
#include "audio/streams/AudMediaSample.h"
#include "audio/dxframework/graph/DxPinFilter.h"

class CDxFilterCapsule;
class CDxBufRenderer;

// {D8B2A4C3-D817-489E-A6B0-E4AE8BDBF2B2}
inline constexpr CLSID CLSID_DxBufRenderer = {0xD8B2A4C3, 0xD817, 0x489E, {0xA6, 0xB0, 0xE4, 0xAE, 0x8B, 0xDB, 0xF2, 0xB2}};

class CDxBufRendererPin final : public CBaseInputPin {
public:
    CDxBufRendererPin(CDxBufRenderer* owner, HRESULT* hr);
    ~CDxBufRendererPin() override;

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
    // Queues a sample with data; never blocks.
    STDMETHODIMP Receive(IMediaSample* sample) override;

    // Converts the samples already queued to the new count or width.
    HRESULT SetChannels(DWORD channels);
    HRESULT SetBits(DWORD bits);
    // The oldest sample with its reference, S_FALSE and null when none.
    HRESULT PopSample(IMediaSample** sample);
    void FlushQueue();

    DWORD Channels() const { return m_channels; }
    BOOL Enabled() const { return m_enabled; }
    void SetEnabled(BOOL enabled) { m_enabled = enabled; }
    DWORD Bits() const { return m_bits; }
    LONG QueuedCount() const { return m_queue.Count(); }

private:
    HRESULT ConvertQueued(DWORD fromChannels, DWORD toChannels, DWORD fromBits, DWORD toBits);
    // An engine sample holding a copy of a foreign one; null when none could be had.
    CAudMediaSample* CopyIntoEngineSample(IMediaSample* sample, LONG length);

    CDxBufRenderer* m_owner;
    SampleQueue<CAudMediaSample> m_queue;
    DWORD m_channels = 2;
    BOOL m_enabled = TRUE;
    DWORD m_bits = 32;
};

class CDxBufRenderer final : public CDxPinFilter<CDxBufRendererPin, CDxBufRenderer> {
public:
    CDxBufRenderer(CDxFilterCapsule* capsule, HRESULT* hr);

    CDxBufRendererPin* GetRendererPin(int n) { return PinAt(n); }
    HRESULT Flush();
    // E_INVALIDARG past the pins; S_FALSE without touching the out on a disabled pin.
    HRESULT PopOutputSample(DWORD index, IMediaSample** sample);
    // Drops every queued sample first.
    STDMETHODIMP Stop() override;
    CDxFilterCapsule* Capsule() const { return m_capsule; }

private:
    CDxFilterCapsule* m_capsule;
};
