// The engine's media-sample allocator face (IEngineSampleAllocator) over a pooled
// CAudMemAllocator, and the neighbour call that makes one.
#pragma once

#include "audio/engine/EngineServices.h"

class CAudMemAllocator;
class CMixWidth;

class CEngineSampleAllocator final : public IEngineSampleAllocator {
public:
    // A pooled allocator labelled name whose chains are marked with the mix width (null: 32);
    // *allocator null on failure.
    static HRESULT Create(const char* name, IEngineSampleAllocator** allocator, const CMixWidth* mixWidth = nullptr);

    ULONG Release() override;
    HRESULT Decommit() override;
    // The allocator's largest buffer becomes bytes when that is above the default cap.
    HRESULT SetProperties(LONG buffers, LONG bytes, LONG extraBuffers, LONG* granted) override;
    HRESULT Commit() override;
    HRESULT GetSample(IUnknown** sample, LONG size, const char* label) override;
    HRESULT QueryAllocator(IUnknown** allocator) override;

private:
    explicit CEngineSampleAllocator(CAudMemAllocator* allocator) : m_allocator(allocator) {}
    ~CEngineSampleAllocator();
    CAudMemAllocator* m_allocator;  // one reference
};
