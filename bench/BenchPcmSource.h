// The audio graph's output source of the audio thread benchmarks: one device buffer of looping
// stereo float PCM held in memory per pull, delivered into output 0 of the shared device set.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

#include "audio/engine/WaveDevSet.h"
#include "bench/BenchSample.h"
#include "tests/support/TestDeviceSet.h"

namespace benchsupport {

constexpr LONG kPcmRate = 44100;

class BenchPcmSource final : public IAudioOutputPull {
public:
    explicit BenchPcmSource(LONG frames) : m_pcm(size_t(kPcmRate) * 2), m_work(size_t(frames) * 2) {
        for (size_t i = 0; i < m_pcm.size(); ++i) m_pcm[i] = float((i * 7919) % 2001) / 1000.0f - 1.0f;
        m_sample.data = reinterpret_cast<BYTE*>(m_work.data());
    }
    BOOL HasEnded() override { return FALSE; }
    HRESULT Deliver() override {
        pulls.fetch_add(1, std::memory_order_relaxed);
        const size_t frames = m_work.size() / 2, total = m_pcm.size() / 2;
        if (m_frame + frames > total) m_frame = 0;
        std::memcpy(m_work.data(), m_pcm.data() + m_frame * 2, frames * 2 * sizeof(float));
        m_frame += frames;
        m_sample.length = LONG(frames * 2 * sizeof(float));
        return TheWaveDevSet().DeliverOutput(0, &m_sample, 2);
    }
    BOOL HasStreamsToFeed() override { return FALSE; }
    size_t PullBytes() const { return m_work.size() * sizeof(float); }

    std::atomic<LONG> pulls{0};

private:
    std::vector<float> m_pcm;
    std::vector<float> m_work;
    size_t m_frame = 0;
    BenchSample m_sample;
};

}  // namespace benchsupport
