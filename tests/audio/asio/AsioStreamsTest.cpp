// The ASIO core's streams over a simulated driver on the virtual clock: opening pairs, the
// buffer records, the exact 24-bit loop from an output pair back to an input pair, and the
// breaks on overloads and driver requests.
#include "audio/engine/drivers/AsioStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/engine/drivers/Core32.h"
#include "platform/mm/Wave.h"
#include "tests/support/MmPacer.h"
#include "tests/support/VirtualClock.h"

namespace {

using namespace talvo::asio;

constexpr LONG kBuffers = 4;

InstalledDriver Card(int32_t inputs, int32_t outputs) {
    InstalledDriver d;
    d.name = "Card";
    d.simulated.name = "Card";
    d.simulated.inputs = inputs;
    d.simulated.outputs = outputs;
    return d;
}

// The engine's side: each cycle writes the next output buffer and takes the input buffer the
// switch filled; optionally takes 'cycleMs' of the virtual clock.
class Cycle final : public IAsioCycle {
public:
    explicit Cycle(LONG frames) : m_frames(frames) {}
    BOOL CanRender() override { return !m_broken; }
    BOOL CycleAllowed() override { return TRUE; }
    BOOL RunCycle() override {
        // Declining comes before everything else: no time passes and no buffer is touched, so
        // whatever the driver half then holds is the core's doing.
        if (m_declines) return FALSE;
        if (m_cycleMs) TalvoClockAdvance(m_cycleMs);
        // The core takes the cycle in its constructor, so these pointers can only be filled in
        // afterwards. Tests that leave them null get a cycle that at most spends time.
        if (m_core && m_out) {
            const LONG k = m_written % kBuffers;
            auto* words = reinterpret_cast<int32_t*>(m_out->dataPointers[k]);
            // The sample number runs on across buffers: with 480 frames, buffer 3 starts at word
            // 2880, so a lost, repeated or swapped buffer shows up as a wrong value.
            for (LONG f = 0; f < 2 * m_frames; ++f) words[f] = Source(m_written * 2 * m_frames + f);
            m_core->WriteOutputBuffer(m_out, k);
            ++m_written;
        }
        if (m_core && m_in) {
            // doneIndex points one past the buffer filled last. Adding kBuffers - 1 steps back
            // without going negative: 0 gives 3, and 1 gives 0.
            const LONG done = (m_in->doneIndex + kBuffers - 1) % kBuffers;
            const auto* words = reinterpret_cast<const int32_t*>(m_in->dataPointers[done]);
            m_recorded.insert(m_recorded.end(), words, words + 2 * m_frames);
            // Handed back only after its words are copied, since a queued buffer may be filled
            // again.
            m_core->AddInputBuffer(m_in, done);
        }
        return TRUE;
    }
    // Counts every call, so a test can tell a single break from a repeated one. RunCycle does not
    // look at m_broken; the core learns of it through CanRender.
    void DeviceFailed() override {
        m_broken = true;
        ++m_failures;
    }
    LONG BufferFrames() override { return m_frames; }
    LONG SampleRate() override { return 48000; }

    // Interleaved stereo words holding right-aligned 24-bit samples.
    static int32_t Source(LONG n) { return int32_t((int64_t(n) * 40503) % 16777216) - 8388608; }

    LONG m_frames;
    CAsioStreams* m_core = nullptr;
    DriverStreamHandle* m_out = nullptr;
    DriverStreamHandle* m_in = nullptr;
    LONG m_written = 0;
    std::vector<int32_t> m_recorded;
    ULONGLONG m_cycleMs = 0;
    bool m_broken = false;
    bool m_declines = false;  // a stop got in: no cycle runs
    int m_failures = 0;
};

CoreStatistics g_statistics{};

DriverStreamHandle* Handle(LONG frames) {
    // A frame is two channels of 4-byte words, hence 8 bytes, the same figure as nBlockAlign
    // below; 24 is the number of valid bits, not the container size.
    DriverStreamHandle* h = CreateLockedStreamHandle(kBuffers, kBuffers, frames * 8, &g_statistics);
    h->format.Format.nSamplesPerSec = 48000;
    h->format.Format.wBitsPerSample = 24;
    h->format.Format.nBlockAlign = 8;
    for (LONG k = 0; k < kBuffers; ++k) h->bufferWords[k] = DWORD(frames);
    return h;
}

class AsioStreams : public testing::Test {
protected:
    void SetUp() override {
        // JACK takes its default server name from this variable, so a server running under the
        // usual name on the machine is not picked up by these tests.
        setenv("JACK_DEFAULT_SERVER", "talvo-no-server-here", 1);
        TalvoClockUseVirtual(true);
        TalvoClockSet(1000);
    }
    void TearDown() override {
        // Runs after the test body's locals are gone, so no core still refers to a handle when its
        // blocks are freed.
        for (DriverStreamHandle* h : m_handles) FreeStreamHandleBlocks(h);
        TalvoClockUseVirtual(false);
        unsetenv("JACK_DEFAULT_SERVER");
    }
    // The pairs known and the driver loaded, as after the engine's selection.
    static bool Ready(CAsioStreams& core) {
        if (core.Enumerate() != S_OK || core.ProbeDriver("Card", nullptr, nullptr) != ASE_OK) return false;
        // The probe can leave driver buffers behind; dropping them lets the test's first Pause
        // make buffers for the pairs it opened itself.
        core.DisposeBuffers();
        return true;
    }
    DriverStreamHandle* Make(LONG frames) {
        m_handles.push_back(Handle(frames));
        return m_handles.back();
    }
    std::vector<DriverStreamHandle*> m_handles;
};

TEST_F(AsioStreams, PairsOpenOnceAndTheirBufferRecordsPutInputsFirst) {
    AsioHost host(AsioDriverList({Card(2, 4)}));
    Cycle cycle(256);
    CAsioStreams core(host, cycle);
    ASSERT_TRUE(Ready(core));
    DriverStreamHandle* out1 = Make(256);
    DriverStreamHandle* out0 = Make(256);
    DriverStreamHandle* in0 = Make(256);
    DriverStreamHandle* again = Make(256);
    EXPECT_EQ(core.Open(out1, false, 2), 2u) << "two output pairs only";
    EXPECT_EQ(core.Open(nullptr, false, 0), 1u);
    // The higher pair is opened first on purpose: the record order checked below must come from
    // the channel numbers, not from the order of opening.
    ASSERT_EQ(core.Open(out1, false, 1), 0u);
    EXPECT_EQ(core.Open(again, false, 1), 4u) << "the pair is open on another handle";
    EXPECT_EQ(core.Open(out1, false, 0), 4u) << "the handle holds a pair";
    ASSERT_EQ(core.Open(out0, false, 0), 0u);
    ASSERT_EQ(core.Open(in0, true, 0), 0u);
    ASSERT_EQ(core.Pause(out0), 0u);
    ASSERT_EQ(core.BufferInfoCount(), 6);
    // Each row is {isInput, channelNum}. Three stereo pairs give six records: the input pair, then
    // output channels 0 to 3.
    const int32_t expected[6][2] = {{1, 0}, {1, 1}, {0, 0}, {0, 1}, {0, 2}, {0, 3}};
    for (LONG i = 0; i < 6; ++i) {
        EXPECT_EQ(core.BufferInfo(i).isInput, expected[i][0]) << i;
        EXPECT_EQ(core.BufferInfo(i).channelNum, expected[i][1]) << i;
        EXPECT_NE(core.BufferInfo(i).buffers[0], nullptr);
    }
    EXPECT_EQ(core.Pause(out1), 0u) << "only the first pause makes buffers";
    EXPECT_EQ(core.Close(in0, true), 0u);
    EXPECT_EQ(core.Close(out0, false), 0u);
    EXPECT_EQ(core.Close(out1, false), 0u);
    EXPECT_FALSE(core.BuffersCreated()) << "the last close drops the driver buffers";
    EXPECT_EQ(core.Open(again, false, 1), 0u) << "closed pairs open again";
    core.Close(again, false);
}

TEST_F(AsioStreams, AStereoStreamComesBackExactlyOneBufferLater) {
    AsioHost host(AsioDriverList({Card(2, 2)}));
    constexpr LONG kFrames = 480;
    Cycle cycle(kFrames);
    CAsioStreams core(host, cycle);
    ASSERT_TRUE(Ready(core));
    DriverStreamHandle* out = Make(kFrames);
    DriverStreamHandle* in = Make(kFrames);
    ASSERT_EQ(core.Open(out, false, 0), 0u);
    ASSERT_EQ(core.Open(in, true, 0), 0u);
    // All input buffers are queued before the start, so the first switch already has one to fill.
    // Output buffers need no such step, as each cycle writes its own.
    for (LONG k = 0; k < kBuffers; ++k) ASSERT_EQ(core.AddInputBuffer(in, k), 0u);
    cycle.m_core = &core;
    cycle.m_out = out;
    cycle.m_in = in;
    ASSERT_EQ(core.Pause(out), 0u);
    ASSERT_EQ(core.Restart(out), 0u);
    ASSERT_TRUE(TalvoMmAdvance(1000));  // 100 buffers
    EXPECT_EQ(core.Reset(out), 0u);
    ASSERT_EQ(cycle.m_written, 100);
    ASSERT_EQ(cycle.m_recorded.size(), size_t(100 * 2 * kFrames));
    // The first recorded buffer, 960 words, is silence because nothing had been played yet. Source
    // gives no zero in the range used here, so silence cannot pass for signal; word 960 must be
    // Source(0), -8388608.
    for (LONG n = 0; n < 2 * kFrames; ++n) ASSERT_EQ(cycle.m_recorded[size_t(n)], 0) << n;
    for (LONG n = 2 * kFrames; n < 100 * 2 * kFrames; ++n)
        ASSERT_EQ(cycle.m_recorded[size_t(n)], Cycle::Source(n - 2 * kFrames)) << n;
    LONGLONG full = 0;
    // Position counts frames, not words or bytes: 100 buffers of 480 make 48000, still readable
    // after the reset.
    EXPECT_EQ(core.Position(out, &full), DWORD(100 * kFrames));
    EXPECT_EQ(full, 100 * kFrames);
    EXPECT_EQ(out->totalQueued, 100);
    EXPECT_EQ(in->totalFinished, 100);
    EXPECT_EQ(cycle.m_failures, 0);
    core.Close(in, true);
    core.Close(out, false);
}

TEST_F(AsioStreams, FiveOverloadedSwitchesOrARequestFromTheDriverBreakRendering) {
    AsioHost host(AsioDriverList({Card(2, 2)}));
    constexpr LONG kFrames = 1200;  // 25 ms: 96 % is 24 ms
    // Tries both sides of the limit: four switches at the threshold load must not break rendering,
    // the fifth must. Each round has a new cycle and core, so no count carries over.
    for (int overloaded : {4, 5}) {
        Cycle cycle(kFrames);
        CAsioStreams core(host, cycle);
        ASSERT_TRUE(Ready(core));
        DriverStreamHandle* out = Make(kFrames);
        ASSERT_EQ(core.Open(out, false, 0), 0u);
        ASSERT_EQ(core.Pause(out), 0u);
        ASSERT_EQ(core.Restart(out), 0u);
        host.Stop();  // the test switches by hand
        cycle.m_cycleMs = 24;
        // Alternates the two driver halves, 0, 1, 0, 1, as a running driver would.
        for (int i = 0; i < overloaded; ++i) core.BufferSwitch(i & 1, true);
        EXPECT_EQ(cycle.m_failures, overloaded == 5 ? 1 : 0) << overloaded;
        cycle.m_cycleMs = 0;
        core.Close(out, false);
    }

    Cycle cycle(kFrames);
    CAsioStreams core(host, cycle);
    ASSERT_EQ(core.Enumerate(), S_OK);
    EXPECT_EQ(core.Message(kAsioResyncRequest, 0, nullptr, nullptr), 1);
    EXPECT_EQ(cycle.m_failures, 1);
    // The request is still answered with 1 although it causes no second break.
    EXPECT_EQ(core.Message(kAsioResyncRequest, 0, nullptr, nullptr), 1);
    EXPECT_EQ(cycle.m_failures, 1) << "a break is in place already";
    // Clearing the break leaves the pending release as the only thing that can hold back another
    // failure, so the last check tests that alone.
    cycle.m_broken = false;
    core.SetReleasePending(true);
    core.Message(kAsioResyncRequest, 0, nullptr, nullptr);
    EXPECT_EQ(cycle.m_failures, 1) << "a driver release is pending";
}

// A switch whose cycle did not run (a stop came in between) plays silence in the half it fills;
// one that ran leaves the half as the cycle wrote it.
TEST_F(AsioStreams, ASwitchWhoseCycleDidNotRunPlaysSilence) {
    AsioHost host(AsioDriverList({Card(2, 2)}));
    constexpr LONG kFrames = 256;
    for (bool declines : {false, true}) {
        Cycle cycle(kFrames);
        cycle.m_declines = declines;
        CAsioStreams core(host, cycle);
        ASSERT_TRUE(Ready(core));
        DriverStreamHandle* out = Make(kFrames);
        ASSERT_EQ(core.Open(out, false, 0), 0u);
        ASSERT_EQ(core.Pause(out), 0u);
        ASSERT_EQ(core.Restart(out), 0u);
        host.Stop();  // the test switches by hand
        ASSERT_EQ(core.BufferInfoCount(), 2);
        // Bytes in one half of one channel: driver buffers hold each channel separately, 4 bytes a
        // sample, so 1024 here.
        const size_t bytes = size_t(kFrames) * 4;
        for (LONG r = 0; r < 2; ++r)
            for (void* half : core.BufferInfo(r).buffers) std::memset(half, 0x5A, bytes);
        // Only half 0 is switched, so half 1 must keep its 0x5A fill in both rounds. m_core is
        // never set here, so a cycle that runs writes nothing, and half 0 keeps the fill too
        // unless the cycle declined.
        core.BufferSwitch(0, true);
        for (LONG r = 0; r < 2; ++r)
            for (int index : {0, 1}) {
                const auto* b = static_cast<const BYTE*>(core.BufferInfo(r).buffers[index]);
                const bool silent = index == 0 && declines;
                EXPECT_EQ(size_t(std::count(b, b + bytes, BYTE(silent ? 0 : 0x5A))), bytes)
                    << declines << " record " << r << " half " << index;
            }
        core.Close(out, false);
    }
}

}  // namespace
