// The program's own pull of the current document's graph, marking the thread that makes it, so
// that the real-time tests count what the audio thread allocates. It is handed to the engine
// object that pulls it before that object exists: Follow names that engine once it does (until
// then nothing is pulled).
#pragma once

#include <atomic>

#include "audio/engine/EngineRoot.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/RenderEngine.h"
#include "tests/support/CountingAllocator.h"

class AppRtMarkingGraphPull final : public IAudioOutputPull {
public:
    BOOL HasEnded() override {
        talvotest::CountAllocationsOnThisThread(true);
        IAudioOutputPull* pull = Current();
        return pull ? pull->HasEnded() : FALSE;
    }
    HRESULT Deliver() override {
        talvotest::CountAllocationsOnThisThread(true);
        IAudioOutputPull* pull = Current();
        if (!pull) return S_FALSE;
        pulls.fetch_add(1, std::memory_order_relaxed);
        return pull->Deliver();
    }
    BOOL HasStreamsToFeed() override {
        IAudioOutputPull* pull = Current();
        return pull ? pull->HasStreamsToFeed() : FALSE;
    }
    std::atomic<LONG> pulls{0};

    // The engine whose current document's graph is pulled; it outlives the streaming.
    void Follow(const IWaveDevOwner& engine) { m_engine.store(&engine, std::memory_order_release); }

private:
    IAudioOutputPull* Current() const {
        CRenderEngineRef render(RenderGateOf(m_engine.load(std::memory_order_acquire)));
        IRenderGraph* graph = render ? render->GetGraph() : nullptr;
        return graph ? graph->GetOutputPull() : nullptr;
    }
    std::atomic<const IWaveDevOwner*> m_engine{nullptr};
};
