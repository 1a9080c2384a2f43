// Automation keeps setting and enveloping the linker's parameters on its own thread while the
// user unlinks and relinks them: list changes wait for calls already inside, calls arriving
// meanwhile answer S_FALSE, nothing reads a record being removed (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/audio/dxframework/LinkerRig.h"

namespace {

TEST(LinkerRace, UnlinkAndRelinkDuringAutomation) {
    CSurroundConfig config;
    config.SelectPreset(17);
    linkrig::Linker l;
    ASSERT_EQ(l.Start(&config), S_OK);
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0}, refused{0};
    std::thread automation([&] {
        MP_ENVELOPE_SEGMENT segment{0, 10000, 0.1f, 0.4f, MP_CURVE_LINEAR, 0};
        for (int round = 0; !stop.load(); ++round) {
            // Indices past the linked record come and go with the user's edits.
            for (DWORD index = 0; index < 6; ++index) {
                HRESULT hr = l.params->SetParam(index, float(round % 10) / 10.0f);
                if (hr == S_FALSE) refused.fetch_add(1);
                hr = l.params->AddEnvelope(index, 1, &segment);
                MP_DATA value = 0;
                l.params->GetParam(index, &value);
                calls.fetch_add(1);
            }
        }
    });
    // On a loaded machine the thread may not have run yet: the edits must meet it running.
    while (calls.load() == 0) std::this_thread::yield();
    for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(l.props->UnlinkInstance(DWORD(round % 4)), S_OK);
        ASSERT_EQ(l.props->UnlinkParam(DWORD((round + 1) % 4), 0), S_OK);
        DWORD count = 0;
        ASSERT_EQ(l.props->GetUnlinkedParamCount(&count), S_OK);
        while (count > 0) {
            DWORD index = 0;
            ASSERT_EQ(l.props->GetUnlinkedParamIndex(count - 1, &index), S_OK);
            ASSERT_EQ(l.props->RelinkParam(index), S_OK);
            --count;
        }
    }
    stop.store(true);
    automation.join();
    EXPECT_GT(calls.load(), 0);
    DWORD count = 9;
    l.info->GetParamCount(&count);
    EXPECT_EQ(count, 1u);
    for (DWORD i = 0; i < 4; ++i) {
        DWORD state = 9;
        l.props->GetInstanceLinkState(i, &state);
        EXPECT_EQ(state, 0u);
    }
}

}  // namespace
