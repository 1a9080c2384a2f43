// The graph's output as the audio thread pulls it; the first pull marks the audio thread for
// the counting allocator (paused until the test measures).
#pragma once

#include <atomic>

#include "audio/engine/AudioThread.h"
#include "tests/support/CountingAllocator.h"

namespace enginerecordtest {

class MarkingOutput final : public IAudioOutputPull {
public:
    explicit MarkingOutput(IAudioOutputPull& inner) : m_inner(inner) {}
    BOOL HasEnded() override { return m_inner.HasEnded(); }
    HRESULT Deliver() override {
        thread_local bool marked = false;
        if (!marked) {
            talvotest::CountAllocationsOnThisThread(true);
            marked = true;
        }
        m_pulls.fetch_add(1, std::memory_order_relaxed);
        return m_inner.Deliver();
    }
    BOOL HasStreamsToFeed() override { return m_inner.HasStreamsToFeed(); }
    LONG Pulls() const { return m_pulls.load(); }

private:
    IAudioOutputPull& m_inner;
    std::atomic<LONG> m_pulls{0};
};

}  // namespace enginerecordtest
