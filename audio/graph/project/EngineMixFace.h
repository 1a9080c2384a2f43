// The render engine as the project graph's mixers and hardware renderer reach it: chained media
// samples from the engine's allocator, meter attachment, and parameter collections over the
// automation host. Without a collection maker the collections hold the parameters' own values:
// nothing moves along the timeline (no ramps, no next change).
#pragma once

#include "audio/graph/mixer/MixerServices.h"

class CRenderGate;

class CEngineMixFace final : public IMixRenderEngine {
public:
    // renderEngine: the gate of the engine the graph plays on (null: none; it finds none while
    // that engine is closed).
    // collections: the maker of envelope-playing collections; null: collections of held values.
    explicit CEngineMixFace(const CRenderGate* renderEngine, IMixParamCollectionMaker* collections = nullptr)
        : m_renderEngine(renderEngine), m_collections(collections) {}

    HRESULT AllocMediaSample(IMediaSample** sample, LONG buffers, const char* label) override;
    HRESULT AttachMeter(CVUMeterServer* meter) override;
    HRESULT CreateAudParamCollection(IAudParamCollection** collection, IUnknown* host) override;
    // The render engine has no gap switch yet, so nothing turns the fade on.
    BOOL IsGapFadeOn() override { return FALSE; }
    // The Alt key's state lies behind the user layer's lock, which the render thread may not wait
    // for, and the device set cannot scrub yet: never.
    BOOL IsScrubbingWithAlt() override { return FALSE; }
    // The render engine's hold flag; off while the engine is closed.
    BOOL IsMeterHoldOn() override;

private:
    const CRenderGate* m_renderEngine;
    IMixParamCollectionMaker* m_collections;
};

// Longest chain AllocMediaSample makes (a surround bus's channel pairs).
constexpr LONG kMaxSampleChain = 8;
