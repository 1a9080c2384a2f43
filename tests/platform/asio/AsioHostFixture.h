// A host for the driver tests: callbacks that write a known sample sequence into every output
// channel and keep what the input channels bring back, and helpers to make buffers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/asio/Asio.h"

namespace asiotest {

class RecordingHost final : public talvo::asio::AsioCallbacks {
public:
    RecordingHost(talvo::asio::AsioBufferInfo* infos, int32_t count, int32_t frames, size_t keepFrames)
        : m_infos(infos), m_count(count), m_frames(frames) {
        m_kept.assign(static_cast<size_t>(count), std::vector<int32_t>(keepFrames, 0));
    }

    // Output channel c plays Source(c, n) at its frame n.
    static int32_t Source(int32_t channel, int64_t n) {
        // A 24-bit pattern that visits both signs and the extremes.
        const int64_t v = ((n * 7919 + channel * 104729) % 16777216) - 8388608;
        return static_cast<int32_t>(v);
    }

    void BufferSwitch(int32_t index, bool) override {
        const int64_t first = m_switches.load() * m_frames;
        for (int32_t i = 0; i < m_count; ++i) {
            auto* half = static_cast<int32_t*>(m_infos[i].buffers[index]);
            if (m_infos[i].isInput) {
                std::vector<int32_t>& kept = m_kept[static_cast<size_t>(i)];
                for (int32_t f = 0; f < m_frames; ++f) {
                    const auto at = static_cast<size_t>(first + f);
                    if (at < kept.size()) kept[at] = half[f];
                }
            } else {
                for (int32_t f = 0; f < m_frames; ++f) half[f] = Source(m_infos[i].channelNum, first + f);
            }
        }
        m_switches.fetch_add(1);
        if (m_onSwitch) m_onSwitch(index);
    }
    void SampleRateDidChange(double) override {}
    int32_t Message(int32_t selector, int32_t, void*, double*) override {
        m_messages.push_back(selector);
        if (selector == talvo::asio::kAsioResetRequest) m_resets.fetch_add(1);
        return selector == talvo::asio::kAsioEngineVersion ? 2 : 0;
    }
    talvo::asio::AsioTime* BufferSwitchTimeInfo(talvo::asio::AsioTime* time, int32_t index, bool direct) override {
        BufferSwitch(index, direct);
        return time;
    }

    const std::vector<int32_t>& Kept(int32_t i) const { return m_kept[static_cast<size_t>(i)]; }
    int64_t Switches() const { return m_switches.load(); }
    int Resets() const { return m_resets.load(); }
    std::vector<int32_t> m_messages;
    void (*m_onSwitch)(int32_t) = nullptr;

private:
    talvo::asio::AsioBufferInfo* m_infos;
    int32_t m_count;
    int32_t m_frames;
    std::vector<std::vector<int32_t>> m_kept;
    std::atomic<int64_t> m_switches{0};
    std::atomic<int> m_resets{0};
};

// Records for inputs 0 .. inputs-1, then outputs 0 .. outputs-1.
inline std::vector<talvo::asio::AsioBufferInfo> Infos(int32_t inputs, int32_t outputs) {
    std::vector<talvo::asio::AsioBufferInfo> infos;
    for (int32_t c = 0; c < inputs; ++c) infos.push_back({1, c, {nullptr, nullptr}});
    for (int32_t c = 0; c < outputs; ++c) infos.push_back({0, c, {nullptr, nullptr}});
    return infos;
}

// Opens 'driver' and streams through 'host' with every record of 'infos', 'frames' a switch.
inline testing::AssertionResult StartStreaming(talvo::asio::AsioDriver& driver,
                                               std::vector<talvo::asio::AsioBufferInfo>& infos,
                                               talvo::asio::AsioCallbacks& host, int32_t frames = 256) {
    using talvo::asio::ASE_OK;
    if (const auto r = driver.Init(nullptr); r != ASE_OK) return testing::AssertionFailure() << "Init: " << r;
    const auto count = static_cast<int32_t>(infos.size());
    if (const auto r = driver.CreateBuffers(infos.data(), count, frames, &host); r != ASE_OK)
        return testing::AssertionFailure() << "CreateBuffers: " << r;
    if (const auto r = driver.Start(); r != ASE_OK) return testing::AssertionFailure() << "Start: " << r;
    return testing::AssertionSuccess();
}

}  // namespace asiotest
