// The source filter of a capsule's graph: one output pin per plug-in input, each delivering the
// engine's own samples unchanged, in the engine's float types and from the engine's allocator.
#pragma once

#include "audio/dxframework/graph/DxPinFilter.h"

class CDxFilterGraph;
class CDxNullSource;

// {D8B2A4C4-D817-489E-A6B0-E4AE8BDBF5B3}
inline constexpr CLSID CLSID_DxNullSource = {0xD8B2A4C4, 0xD817, 0x489E, {0xA6, 0xB0, 0xE4, 0xAE, 0x8B, 0xDB, 0xF5, 0xB3}};

class CDxNullSourcePin final : public CBaseOutputPin {
public:
    CDxNullSourcePin(CDxNullSource* owner, HRESULT* hr);
    ~CDxNullSourcePin() override;

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
    // 0: 32-bit float, 1: 64-bit float, at the pin's channels.
    HRESULT GetMediaType(int position, AM_MEDIA_TYPE* type) override;
    // The plug-in's offer only when it is an engine allocator; else the graph's.
    bool TakesOfferedAllocator(IMemAllocator* allocator) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;
    HRESULT InitAllocator(IMemAllocator** allocator) override;

    DWORD Channels() const { return m_channels; }
    void SetChannels(DWORD channels) { m_channels = channels; }
    BOOL Enabled() const { return m_enabled; }
    void SetEnabled(BOOL enabled) { m_enabled = enabled; }
    DWORD Bits() const { return m_bits; }
    void SetBits(DWORD bits) { m_bits = bits; }

private:
    DWORD ConnectionBits() const;

    CRITICAL_SECTION m_pinLock;
    CDxNullSource* m_owner;
    DWORD m_channels = 2;
    BOOL m_enabled = TRUE;
    DWORD m_bits = 32;
};

class CDxNullSource final : public CDxPinFilter<CDxNullSourcePin, CDxNullSource> {
public:
    // One pin at once; its result goes to hr.
    CDxNullSource(CDxFilterGraph* graph, HRESULT* hr);

    CDxNullSourcePin* GetSourcePin(int n) { return PinAt(n); }
    // S_FALSE without delivery on a disabled pin.
    HRESULT DeliverInput(DWORD index, IMediaSample* sample);
    CDxFilterGraph* OwnerGraph() const { return m_graph; }

private:
    CDxFilterGraph* m_graph;
};
