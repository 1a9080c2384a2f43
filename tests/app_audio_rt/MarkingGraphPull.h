// The program's own pull of the current document's graph, marking the thread that makes it, so
// that the real-time tests count what the audio thread allocates.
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

private:
    static IAudioOutputPull* Current() {
        CRenderEngineUse render;
        IRenderGraph* graph = render ? render->GetGraph() : nullptr;
        return graph ? graph->GetOutputPull() : nullptr;
    }
};
