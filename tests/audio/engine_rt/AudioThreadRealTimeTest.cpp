// The audio thread streaming a looping graph into a virtual device for 10 s of virtual time:
// after warm-up it allocates nothing (operator new or malloc), opens or writes no file and writes
// no log line, and takes no lock nor makes any other call that may wait, its own waits for its
// events between passes included, while it wakes a thread waiting for its deliveries. Its own program, because it links the counting allocator and
// the malloc, log and wait counters (counting only on the audio thread).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "audio/engine/AudioThread.h"
#include "audio/engine/CpuDiskMeters.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/WaveCore.h"
#include "platform/win/Debug.h"
#include "platform/win/Thread.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/CountingMalloc.h"
#include "tests/support/CountingWaits.h"
#include "tests/support/MmPacer.h"
#include "tests/support/TestDeviceSet.h"

namespace {

using namespace devsettest;

// The engine's graph call marks the thread that makes it as the audio thread.
class MarkingEngine final : public TestEngine {
public:
    using TestEngine::TestEngine;
    IAudioOutputPull* GetGraphOutput() override {
        talvotest::CountAllocationsOnThisThread(true);
        return m_graph;
    }
};

// The counters see what they are meant to see: a file opened and written, allocations and a log
// line on a marked thread.
TEST(AudioThreadRealTime, FileCallsOnTheMarkedThreadAreCounted) {
    talvotest::ResetCounts();
    talvotest::ResetMallocAndLogCounts();
    std::thread t([] {
        talvotest::CountAllocationsOnThisThread(true);
        if (FILE* f = fopen("/dev/null", "w")) fclose(f);
        int fd = open("/dev/null", O_WRONLY);
        if (fd >= 0) {
            EXPECT_EQ(write(fd, "x", 1), 1);
            close(fd);
        }
        ::operator delete(::operator new(16));  // an explicit call, never elided
        void* volatile block = std::malloc(24);
        std::free(block);
        OutputDebugStringW(u"a log line\n");  // the debug log's way to the standard error
        talvotest::CountAllocationsOnThisThread(false);
    });
    t.join();
    EXPECT_GE(talvotest::CountedFileCalls(), 3);
    EXPECT_GE(talvotest::CountedAllocations(), 1);
    EXPECT_GE(talvotest::CountedMallocs(), 2);  // the malloc, and the operator new's
    EXPECT_GE(talvotest::CountedLogWrites(), 1);
    // Paused, the marked thread is not counted; nor is an unmarked one.
    talvotest::ResetCounts();
    talvotest::PauseCounting(true);
    std::thread paused([] {
        talvotest::CountAllocationsOnThisThread(true);
        if (FILE* f = fopen("/dev/null", "w")) fclose(f);
        ::operator delete(::operator new(16));
        talvotest::CountAllocationsOnThisThread(false);
    });
    paused.join();
    talvotest::PauseCounting(false);
    talvotest::ResetMallocAndLogCounts();
    std::thread unmarked([] {
        if (FILE* f = fopen("/dev/null", "w")) fclose(f);
        ::operator delete(::operator new(16));
        void* volatile block = std::malloc(24);
        std::free(block);
        OutputDebugStringW(u"a log line\n");
    });
    unmarked.join();
    EXPECT_EQ(talvotest::CountedFileCalls(), 0);
    EXPECT_EQ(talvotest::CountedAllocations(), 0);
    EXPECT_EQ(talvotest::CountedMallocs(), 0);
    EXPECT_EQ(talvotest::CountedLogWrites(), 0);
}

TEST(AudioThreadRealTime, StreamsTenSecondsWithoutAllocatingOrTouchingFiles) {
    talvotest::PauseCounting(true);  // the audio thread marks itself; counted once warm
    DevSetFixture f;
    f.Open(TwoWaySetup(f.dir.file("out.wav")), true);
    f.config.m_latencyMsec = 10;
    CWaveDevSet& set = TheWaveDevSet();
    ASSERT_EQ(set.Initialize(), S_OK);
    std::vector<float> pcm(size_t(44100) * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = float(0.25 * std::sin(double(i / 2) * 0.05));
    PcmGraph graph(pcm, 2, true);
    MarkingEngine engine(&graph);
    HRESULT hr = E_FAIL;
    {
        CAudioThread thread(&engine, TheWaveDevSet(), TheWaveDevSet().RenderTimer(), &hr);
        ASSERT_EQ(hr, S_OK);
        set.Attach(&f.host, &thread);
        ASSERT_EQ(set.Prepare(TRUE), S_OK);
        ASSERT_EQ(set.Run(FALSE), S_OK);
        // Warm-up: a second of virtual time. Each step once the audio thread has refilled the
        // device, which this thread waits for on the delivery count: the audio thread wakes it.
        for (int t = 0; t < 1000; t += 10) {
            ASSERT_TRUE(TalvoMmAdvance(10));
            ASSERT_TRUE(WaitForDeliveriesAhead(set)) << "the audio thread stopped delivering";
        }
        LONG pullsBefore = graph.pulls.load();
        const uint32_t deliveriesBefore = set.m_deliveryCount.load();
        talvotest::ResetCounts();
        talvotest::ResetMallocAndLogCounts();
        talvotest::ResetBlockingCounts();
        talvotest::PauseCounting(false);
        for (int t = 0; t < 10000; t += 10) {
            ASSERT_TRUE(TalvoMmAdvance(10));
            ASSERT_TRUE(WaitForDeliveriesAhead(set)) << "the audio thread stopped delivering";
        }
        talvotest::PauseCounting(true);
        LONG pulls = graph.pulls.load() - pullsBefore;
        // The thread streamed all along, every buffer counted for the waiting thread: the device
        // took ten seconds of buffers (less one at either end).
        const LONG buffers = LONG(10 * 44100 / std::max<LONG>(set.m_bufferFrames, 1));
        EXPECT_GE(pulls, buffers - 2);
        EXPECT_GE(LONG(set.m_deliveryCount.load() - deliveriesBefore), buffers - 2);
        EXPECT_EQ(talvotest::CountedAllocations(), 0);
        EXPECT_EQ(talvotest::CountedFileCalls(), 0);
        EXPECT_EQ(talvotest::CountedMallocs(), 0);
        EXPECT_EQ(talvotest::CountedLogWrites(), 0);
        EXPECT_EQ(talvotest::CountedBlockingCalls(), 0) << talvotest::FirstBlockingCall();
        EXPECT_EQ(talvotest::CountedSpinLocks(), 0);
        EXPECT_EQ(engine.events.load(), 0);
        EXPECT_EQ(set.Stop(), S_OK);
        set.Attach(&f.host, nullptr);
    }
    f.Close();
}

}  // namespace
