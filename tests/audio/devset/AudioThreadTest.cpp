// The audio thread over the device set: its timing figures, its start conditions, the render
// loop's counting, its sleep with only an input streaming, a stop that leaves the device's packets
// to the device, a device that vanishes, and a WAV played through the test graph into a virtual
// output, checked with sox.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/engine/AudioThread.h"
#include "audio/engine/CpuDiskMeters.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/Core32.h"
#include "audio/engine/drivers/DeviceList.h"
#include "audio/engine/drivers/WaveCore.h"
#include "platform/mm/MmSystem.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/support/MmPacer.h"
#include "tests/support/RunTool.h"
#include "tests/support/TestDeviceSet.h"
#include "tests/support/ThreadStates.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace devsettest;

std::string RunTool(const std::string& command) { return talvotest::ToolOutput(command); }

bool HaveSox() { return RunTool("soxi 2>&1; sox --version 2>&1").find("SoX") != std::string::npos; }

std::vector<float> ReadFloats(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> v(bytes.size() / 4);
    std::memcpy(v.data(), bytes.data(), v.size() * 4);
    return v;
}

TEST(AudioThreadTiming, PeriodLatenessAndWaitLimit) {
    struct Case {
        LONG frames, rate, period;
    } cases[] = {{2048, 44100, 46}, {441, 44100, 10}, {256, 48000, 5}, {4096, 96000, 43}, {100, 0, 0}};
    for (const Case& c : cases) EXPECT_EQ(AudioThreadTiming::PeriodMs(c.frames, c.rate), c.period) << c.frames;
    EXPECT_EQ(AudioThreadTiming::WaitLimit(46, 0), 47);   // the kernel-streaming input wait
    EXPECT_EQ(AudioThreadTiming::Lateness(120, 46), 46);  // capped at one period
    EXPECT_EQ(AudioThreadTiming::WaitLimit(46, 46), 1);
    EXPECT_EQ(AudioThreadTiming::Lateness(60, 46), 14);
    EXPECT_EQ(AudioThreadTiming::Lateness(46, 46), 0);
}

class AudioThreadTest : public ::testing::Test {
protected:
    void TearDown() override { f.Close(); }
    // The set prepared and running for a thread made without failing (hr its construction's answer).
    ::testing::AssertionResult Streaming(HRESULT hr) {
        if (hr != S_OK) return ::testing::AssertionFailure() << "the audio thread answered " << std::hex << hr;
        if (HRESULT r = set.Prepare(TRUE); r != S_OK) return ::testing::AssertionFailure() << "Prepare " << std::hex << r;
        if (HRESULT r = set.Run(FALSE); r != S_OK) return ::testing::AssertionFailure() << "Run " << std::hex << r;
        return ::testing::AssertionSuccess();
    }
    // Kernel streaming over the virtual devices, with only the first input enabled.
    void OpenInputOnlyKs() {
        f.Open(TwoWaySetup(f.dir.file("out.wav")), false);
        ASSERT_EQ(SelectDriverCore(set, kDriverModeKS, &f.config), S_OK);
        f.config.m_profiledKS = 1;
        ASSERT_EQ(BuildDeviceList(f.config, set), S_OK);
        ASSERT_EQ(set.Initialize(), S_OK);
        ASSERT_EQ(set.Driver().Model(), kDriverModelKS);
        ASSERT_GE(set.m_outputCount, 1);
        ASSERT_GE(set.m_inputCount, 1);
        for (LONG i = 0; i < set.m_outputCount; ++i) ASSERT_EQ(set.EnableOutput(i, FALSE), S_OK);
        ASSERT_EQ(set.EnableInput(0, TRUE), S_OK);
    }
    DevSetFixture f;
    CWaveDevSet& set = TheWaveDevSet();
};

TEST_F(AudioThreadTest, StartNeedsADocumentAndAnOpenDevice) {
    f.Open(TwoWaySetup(f.dir.file("out.wav")));
    ASSERT_EQ(set.Initialize(), S_OK);
    PcmGraph graph({}, 2);
    TestEngine engine(&graph);
    HRESULT hr = E_FAIL;
    CAudioThread thread(&engine, TheWaveDevSet(), TheWaveDevSet().RenderTimer(), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_NE(thread.GetDiskWakeEvent(), nullptr);
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(thread.Start(), E_FAIL);  // no device open yet
    EXPECT_EQ(PeekLastEngineErrorWord(), E_FAIL);
    ASSERT_EQ(set.Prepare(TRUE), S_OK);
    engine.hasDocument = false;
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(thread.Start(), E_FAIL);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_FAIL);
    EXPECT_TRUE(thread.IsPaused());
    engine.hasDocument = true;
    EXPECT_EQ(thread.Start(), S_OK);
    EXPECT_FALSE(thread.IsPaused());
    EXPECT_EQ(thread.Stop(), S_OK);
    EXPECT_TRUE(thread.IsPaused());
    EXPECT_EQ(thread.Stop(), S_OK);  // a second stop does nothing
}

// Holds the first cycle inside its graph call until the test lets it go.
class HoldingEngine final : public TestEngine {
public:
    using TestEngine::TestEngine;
    IAudioOutputPull* GetGraphOutput() override {
        if (!entered.exchange(true)) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_letGo; });
        }
        return m_graph;
    }
    void LetGo() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_letGo = true;
        }
        m_wake.notify_all();
    }
    std::atomic<bool> entered{false};

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_letGo = false;
};

// A stop while a cycle is under way returns only once the cycle has left, and meanwhile sleeps
// until it does instead of looking again and again.
TEST_F(AudioThreadTest, StopSleepsUntilTheCycleInProgressHasLeft) {
    f.Open(TwoWaySetup(f.dir.file("out.wav")), true);
    ASSERT_EQ(set.Initialize(), S_OK);
    std::vector<float> pcm(size_t(44100) * 2, 0.1f);
    PcmGraph graph(pcm, 2, true);
    HoldingEngine engine(&graph);
    HRESULT hr = E_FAIL;
    CAudioThread thread(&engine, TheWaveDevSet(), TheWaveDevSet().RenderTimer(), &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(set.Prepare(TRUE), S_OK);
    ASSERT_EQ(thread.Start(), S_OK);  // its cycles wait for the set's run to wake them
    ASSERT_EQ(set.Run(FALSE), S_OK);
    ASSERT_TRUE(talvotest::WaitUntil([&] { return engine.entered.load(); }));
    std::atomic<pid_t> stopper{0};
    std::atomic<bool> stopped{false};
    std::thread stopping([&] {
        stopper.store(talvotest::CurrentThreadId());
        EXPECT_EQ(thread.Stop(), S_OK);
        stopped.store(true);
    });
    const bool asleep = talvotest::WaitUntil([&] {
        const pid_t id = stopper.load();
        return id != 0 && talvotest::ThreadWaitsWithoutDeadline(id);
    });
    const bool returnedEarly = stopped.load();
    engine.LetGo();
    stopping.join();
    EXPECT_TRUE(asleep) << "the stop did not sleep until the cycle left";
    EXPECT_FALSE(returnedEarly) << "the stop returned while a cycle was in progress";
    EXPECT_TRUE(thread.IsPaused());
    EXPECT_EQ(set.Stop(), S_OK);
}

// Kernel streaming with the main input open and the main output closed: the cycles follow the
// input's packets, sleeping on each packet's event. A thread at real-time priority that polled
// the packets instead kept the device's own thread, the one that returns them, off a single core,
// and the clock with it. A few cycles a packet, where polling made millions.
TEST_F(AudioThreadTest, WithOnlyTheInputStreamingTheCyclesSleepOnItsPackets) {
    ASSERT_NO_FATAL_FAILURE(OpenInputOnlyKs());
    std::vector<float> pcm(size_t(44100) * 2, 0.1f);
    PcmGraph graph(pcm, 2, true);
    TestEngine engine(&graph);
    HRESULT hr = E_FAIL;
    CAudioThread thread(&engine, set, set.RenderTimer(), &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(set.Prepare(TRUE), S_OK);
    ASSERT_EQ(thread.Start(), S_OK);  // its cycles wait for the set's run to wake them
    ASSERT_EQ(set.Run(FALSE), S_OK);
    ASSERT_NE(set.m_mainInput, nullptr);
    ASSERT_NE(set.m_mainInput->m_handle, nullptr);
    ASSERT_NE(set.m_mainInput->m_handle->deviceHandle, nullptr);
    ASSERT_FALSE(set.m_mainOutput && set.m_mainOutput->m_handle && set.m_mainOutput->m_handle->deviceHandle);
    DriverStreamHandle* in = set.m_mainInput->m_handle;
    // The audio thread counts the packets under the set's lock.
    const auto finished = [&] {
        set.m_lock.Lock();
        const LONG n = in->totalFinished;
        set.m_lock.Unlock();
        return n;
    };
    const LONG first = finished();
    const LONG cyclesBefore = thread.GetCycleCount();
    constexpr LONG kPackets = 20;
    const bool returned = talvotest::WaitUntil([&] { return finished() - first >= kPackets; });
    const LONG cycles = thread.GetCycleCount() - cyclesBefore, packets = finished() - first;
    EXPECT_EQ(thread.Stop(), S_OK);
    EXPECT_EQ(set.Stop(), S_OK);
    ASSERT_TRUE(returned) << packets << " packets came back";
    EXPECT_LE(cycles, 4 * (packets + 2)) << cycles << " cycles for " << packets << " packets";
}

// Kernel streaming: the cycles sleep on a capture packet's own event, which only the device may
// set. A stop that set it to wake a cycle told the cycle the packet was back while the device
// still held it: the cycle then read the packet's header and data as the device filled them.
// Here the set is prepared but never run, so every packet stays with the device throughout.
TEST_F(AudioThreadTest, AStopLeavesTheCapturePacketsTheDeviceHoldsBusy) {
    ASSERT_NO_FATAL_FAILURE(OpenInputOnlyKs());
    std::vector<float> pcm(size_t(44100) * 2, 0.1f);
    PcmGraph graph(pcm, 2, true);
    TestEngine engine(&graph);
    HRESULT hr = E_FAIL;
    CAudioThread thread(&engine, set, set.RenderTimer(), &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(set.Prepare(TRUE), S_OK);
    ASSERT_EQ(thread.Start(), S_OK);
    ASSERT_NE(set.m_mainInput, nullptr);
    DriverStreamHandle* in = set.m_mainInput->m_handle;
    ASSERT_NE(in, nullptr);
    ASSERT_NE(in->deviceHandle, nullptr);
    CWaveCore* core = set.Driver().Core();
    const auto busy = [&] {
        LONG n = 0;
        for (LONG k = 0; k < in->bufferCount; ++k) n += core->IsBufferBusy(in, k) == 1 ? 1 : 0;
        return n;
    };
    const LONG queued = busy();
    ASSERT_GT(queued, 0) << "no packet went to the device";
    EXPECT_EQ(thread.Stop(), S_OK);
    set.m_lock.Lock();
    const LONG finished = in->totalFinished;
    set.m_lock.Unlock();
    EXPECT_EQ(busy(), queued) << "a packet the device holds counts as back after the stop";
    EXPECT_EQ(finished, 0) << "a cycle took in a packet the device never returned";
    EXPECT_EQ(set.Stop(), S_OK);
}

TEST_F(AudioThreadTest, FullQueueCountsABufferWithoutAPull) {
    f.Open(TwoWaySetup(f.dir.file("out.wav")), true);
    ASSERT_EQ(set.Initialize(), S_OK);
    std::vector<float> pcm(size_t(44100) * 2, 0.1f);
    PcmGraph graph(pcm, 2, true);
    TestEngine engine(&graph);
    HRESULT hr = E_FAIL;
    CAudioThread thread(&engine, TheWaveDevSet(), TheWaveDevSet().RenderTimer(), &hr);  // never started: its cycles run here
    ASSERT_TRUE(Streaming(hr));
    DriverStreamHandle* h = set.GetOutputDevice(0)->m_handle;
    LONG full = f.config.m_waveOutExtraBuffers + h->baseBufferCount;
    for (LONG i = 0; i < full; ++i) ASSERT_EQ(graph.Deliver(), S_OK);
    ASSERT_EQ(h->queuedCount, full);
    LONG pulls = graph.pulls.load();
    // One buffer plays out; the driver has two more to render than the queue can take.
    ASSERT_TRUE(TalvoMmAdvance(DWORD(set.m_bufferFrames * 1000 / 44100 + 1)));
    TheWaveDevSet().Driver().Core()->m_buffersToRender = 2;
    thread.Run();
    EXPECT_EQ(graph.pulls.load() - pulls, 1);  // the freed slot
    EXPECT_EQ(thread.GetRenderedCount(), 3);
    EXPECT_EQ(TheWaveDevSet().Driver().Core()->m_buffersToRender, 0);
    EXPECT_EQ(h->queuedCount, full);
    EXPECT_EQ(thread.GetCycleCount(), 1);
    EXPECT_EQ(set.Stop(), S_OK);
}

// A control thread holding the device set's lock never makes a cycle wait: the cycle only tries
// the lock, delivers nothing and returns. The buffer it pulled meanwhile is owed as silence: the
// next cycle after the release plays one silent buffer in its place and goes on with the timeline
// after it, so the device stays where the timeline is and the ring is as deep as ever.
TEST_F(AudioThreadTest, ABufferTurnedAwayByTheDeviceSetsLockPlaysAsSilenceOnce) {
    f.Open(TwoWaySetup(f.dir.file("out.wav")), true);
    ASSERT_EQ(set.Initialize(), S_OK);
    // A ramp that names its frame: frame i is ((i mod 512) + 1) / 1024, (i mod 512 + 1) * 32 in
    // 16 bits, never zero.
    std::vector<float> pcm(size_t(44100) * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = float((i / 2) % 512 + 1) / 1024.0f;
    PcmGraph graph(pcm, 2, true);
    TestEngine engine(&graph);
    HRESULT hr = E_FAIL;
    CAudioThread thread(&engine, TheWaveDevSet(), TheWaveDevSet().RenderTimer(), &hr);  // never started: its cycles run here
    ASSERT_TRUE(Streaming(hr));
    DriverStreamHandle* h = set.GetOutputDevice(0)->m_handle;
    const LONG n = set.m_bufferFrames;
    set.m_lock.Lock();
    std::atomic<bool> returned{false};
    std::thread audio([&] {
        thread.Run();
        returned.store(true);
    });
    for (int i = 0; i < 2000 && !returned.load(); ++i) Sleep(1);
    const bool cycleReturned = returned.load();
    EXPECT_EQ(h->queuedCount, 0);
    set.m_lock.Unlock();
    audio.join();
    EXPECT_TRUE(cycleReturned) << "the cycle waited for the lock";
    EXPECT_EQ(thread.GetCycleCount(), 1);
    EXPECT_EQ(graph.pulls.load(), 1);
    EXPECT_TRUE(set.MainOwesSilence());
    EXPECT_EQ(set.m_owedSilencePlayed.load(), 0);

    thread.Run();  // the first cycle's whole ring, as if nothing had been in the way
    const LONG ring = f.config.GetOutputBufferCountForDriver();
    EXPECT_EQ(h->queuedCount, ring);
    EXPECT_EQ(TheWaveDevSet().Driver().Core()->m_buffersToRender, 0);
    EXPECT_EQ(graph.pulls.load(), ring);  // the silence took a slot without a pull
    EXPECT_FALSE(set.OwesSilence());
    EXPECT_EQ(set.m_owedSilencePlayed.load(), 1);
    auto at = [&](LONG buffer, LONG frame) {
        int16_t v;
        std::memcpy(&v, h->dataPointers[buffer] + size_t(frame) * 4, 2);
        return int(v);
    };
    for (LONG i = 0; i < n; ++i) ASSERT_EQ(at(0, i), 0) << "frame " << i << " of the owed buffer";
    // The next buffer goes on after the frames the turned-away pull took: never played twice.
    EXPECT_EQ(at(1, 0), int((n % 512) + 1) * 32);
    EXPECT_EQ(at(1, n - 1), int(((2 * n - 1) % 512) + 1) * 32);
    EXPECT_EQ(LONGLONG(set.GetOutputDevice(0)->m_position), graph.taken.load());
    EXPECT_EQ(set.Stop(), S_OK);
}

// Holds the device set's lock on a thread of its own, as a control thread would, until released.
class SetLockHolder {
public:
    explicit SetLockHolder(CCritSec& lock) : m_lock(lock), m_thread([this] { Serve(); }) {}
    ~SetLockHolder() {
        Ask(State::quit);
        m_thread.join();
    }
    void Take() { Ask(State::held); }
    void Release() { Ask(State::free); }

private:
    enum class State { free, held, quit };
    void Ask(State s) {
        std::unique_lock<std::mutex> g(m_m);
        m_want = s;
        m_cv.notify_all();
        m_cv.wait(g, [&] { return m_have == s; });
    }
    // The set's lock is taken and given back outside the handshake's mutex (never one inside the other).
    void Serve() {
        for (;;) {
            State want;
            {
                std::unique_lock<std::mutex> g(m_m);
                m_cv.wait(g, [&] { return m_want != m_have; });
                want = m_want;
            }
            if (want == State::held) m_lock.Lock();
            else if (m_have == State::held) m_lock.Unlock();
            {
                std::lock_guard<std::mutex> g(m_m);
                m_have = want;
                m_cv.notify_all();
            }
            if (want == State::quit) return;
        }
    }
    CCritSec& m_lock;
    std::mutex m_m;
    std::condition_variable m_cv;
    State m_want = State::free, m_have = State::free;
    std::thread m_thread;
};

// A source whose first pull finds the device set's lock taken by the holder.
struct PullTakingTheLock final : IAudioOutputPull {
    PullTakingTheLock(PcmGraph& g, SetLockHolder& h) : graph(g), holder(h) {}
    BOOL HasEnded() override { return graph.HasEnded(); }
    HRESULT Deliver() override {
        if (pulls++ == 0) holder.Take();
        return graph.Deliver();
    }
    BOOL HasStreamsToFeed() override { return FALSE; }
    PcmGraph& graph;
    SetLockHolder& holder;
    int pulls = 0;
};

// A pass that pays a second output's owed silence and then has its one pull turned away is a
// short pass, not the end of the stream: nothing is reported, the thread keeps streaming and the
// next pass pays the main output's silence for the buffer it still has to render.
TEST_F(AudioThreadTest, APassCutShortByTheSetsLockGoesOnStreamingNextCycle) {
    TalvoWaveSetup s = TwoWaySetup(f.dir.file("out.wav"));
    TalvoWaveDevice second = s.outputs[0];
    second.name = u"Second Card Out";
    second.wavPath = f.dir.file("out2.wav");
    s.outputs.push_back(second);
    f.Open(s, true);
    ASSERT_EQ(set.Initialize(), S_OK);
    ASSERT_EQ(set.GetOutputDeviceCount(), 2);
    std::vector<float> pcm(size_t(44100) * 2, 0.1f);
    PcmGraph graph(pcm, 2, true);
    SetLockHolder holder(set.m_lock);
    PullTakingTheLock pull(graph, holder);
    TestEngine engine(&pull);
    HRESULT hr = E_FAIL;
    CAudioThread thread(&engine, TheWaveDevSet(), TheWaveDevSet().RenderTimer(), &hr);  // never started: its cycles run here
    ASSERT_TRUE(Streaming(hr));
    DriverStreamHandle* h = set.GetOutputDevice(0)->m_handle;
    const LONG played = set.m_owedSilencePlayed.load();

    // The second output was turned away by a control thread's hold; the main output owes nothing.
    std::vector<BYTE> bytes(size_t(set.m_bufferFrames) * 2 * sizeof(float));
    BufferSample sample;
    sample.data = bytes.data();
    sample.size = sample.length = LONG(bytes.size());
    holder.Take();
    EXPECT_EQ(set.DeliverOutput(1, &sample, 2), S_FALSE);
    holder.Release();
    ASSERT_TRUE(set.OwesSilence());
    ASSERT_FALSE(set.MainOwesSilence());

    // One buffer to render: the second output's silence, then the pull turned away.
    TheWaveDevSet().Driver().Core()->m_buffersToRender = 1;
    thread.Run();
    holder.Release();
    EXPECT_EQ(pull.pulls, 1);
    EXPECT_TRUE(set.MainOwesSilence());
    EXPECT_EQ(h->queuedCount, 0);
    EXPECT_EQ(engine.events.load(), 0) << "a short pass was reported as a device failure";
    EXPECT_EQ(engine.breaks.load(), 0);
    EXPECT_EQ(TheWaveDevSet().Driver().Core()->m_buffersToRender, 1);

    thread.Run();
    EXPECT_EQ(pull.pulls, 1);  // the owed silence fills the buffer without a pull
    EXPECT_FALSE(set.OwesSilence());
    EXPECT_EQ(set.m_owedSilencePlayed.load() - played, 2);
    EXPECT_EQ(h->queuedCount, 1);
    EXPECT_EQ(TheWaveDevSet().Driver().Core()->m_buffersToRender, 0);
    EXPECT_EQ(engine.events.load(), 0);
    EXPECT_EQ(set.Stop(), S_OK);
}

TEST_F(AudioThreadTest, CycleRestartsMarkedDevicesAndRendersNothingOnABreak) {
    f.Open(TwoWaySetup(f.dir.file("out.wav")), true);
    ASSERT_EQ(set.Initialize(), S_OK);
    std::vector<float> pcm(size_t(44100) * 2, 0.1f);
    PcmGraph graph(pcm, 2, true);
    TestEngine engine(&graph);
    HRESULT hr = E_FAIL;
    CAudioThread thread(&engine, TheWaveDevSet(), TheWaveDevSet().RenderTimer(), &hr);  // never started: its cycles run here
    ASSERT_TRUE(Streaming(hr));
    // The render engine refuses (a break): no pull, no device failure reported.
    engine.canRender = FALSE;
    set.m_driverStats->restartMark = 1;
    thread.Run();
    EXPECT_EQ(engine.restarts.load(), 1);
    EXPECT_EQ(set.m_driverStats->restartMark, 0);
    EXPECT_EQ(graph.pulls.load(), 0);
    EXPECT_EQ(engine.events.load(), 0);
    // Allowed again: the first cycle fills the ring (every output buffer of the driver model).
    engine.canRender = TRUE;
    thread.Run();
    EXPECT_EQ(engine.restarts.load(), 1);
    EXPECT_EQ(graph.pulls.load(), f.config.GetOutputBufferCountForDriver());
    EXPECT_EQ(set.GetOutputDevice(0)->m_handle->queuedCount, f.config.GetOutputBufferCountForDriver());
    EXPECT_EQ(TheWaveDevSet().Driver().Core()->m_buffersToRender, 0);
    EXPECT_EQ(set.Stop(), S_OK);
}

// An MME core whose output writes fail after a few buffers (the device was unplugged), and whose
// position counter starts just below the 32-bit wrap.
struct FlakyCore : CCore32 {
    std::atomic<LONG> writesLeft{1 << 30};
    DWORD positionOffset = 0;
    DWORD WriteOutputBuffer(DriverStreamHandle* h, LONG k) override {
        if (writesLeft.fetch_sub(1) <= 0) return MMSYSERR_NODRIVER;
        return CCore32::WriteOutputBuffer(h, k);
    }
    DWORD GetOutputPosition(DriverStreamHandle* h) override { return CCore32::GetOutputPosition(h) + positionOffset; }
};

class FlakyCoreTest : public AudioThreadTest {
protected:
    void UseFlakyCore() {
        ASSERT_TRUE(core.Acquire());
        TheWaveDevSet().Driver().Choose(&core, kDriverModelMME);
        RegisterCoreEvents(TheWaveDevSet().Driver());
    }
    void TearDown() override {
        set.Shutdown();
        core.Release();
        TheWaveDevSet().Driver().Choose(&TheWaveDevSet().MmeCore(), kDriverModelMME);
        RegisterCoreEvents(TheWaveDevSet().Driver());
        AudioThreadTest::TearDown();
    }
    // Running at 5 * 10^9 frames (beyond 32 bits already), the driver's counter 1000 frames
    // before its wrap, five buffers delivered.
    void RunNearTheCounterWrap() {
        f.Open(TwoWaySetup(f.dir.file("out.wav")), true);
        UseFlakyCore();
        core.positionOffset = 0xFFFFFFFFu - 1000u;
        ASSERT_EQ(set.Initialize(), S_OK);
        graph = std::make_unique<PcmGraph>(pcm, 2, true);
        set.SetPosition(5000000000LL);
        ASSERT_EQ(set.Prepare(TRUE), S_OK);
        ASSERT_EQ(set.Run(FALSE), S_OK);
        for (int i = 0; i < 5; ++i) ASSERT_EQ(graph->Deliver(), S_OK);
    }
    FlakyCore core;
    std::vector<float> pcm = std::vector<float>(size_t(44100) * 2, 0.1f);
    std::unique_ptr<PcmGraph> graph;
};

TEST_F(FlakyCoreTest, DeviceVanishingMidStreamEndsStreamingWithEvent3) {
    f.Open(TwoWaySetup(f.dir.file("out.wav")), false);
    UseFlakyCore();
    f.config.m_latencyMsec = 20;
    ASSERT_EQ(set.Initialize(), S_OK);
    std::vector<float> pcm(size_t(44100) * 2, 0.1f);
    PcmGraph graph(pcm, 2, true);
    TestEngine engine(&graph);
    engine.diskPriority = THREAD_PRIORITY_BELOW_NORMAL;
    HRESULT hr = E_FAIL;
    {
        CAudioThread thread(&engine, TheWaveDevSet(), TheWaveDevSet().RenderTimer(), &hr);
        ASSERT_EQ(hr, S_OK);
        set.Attach(&f.host, &thread);
        core.writesLeft = 6;
        ASSERT_EQ(set.Prepare(TRUE), S_OK);
        ASSERT_EQ(set.Run(FALSE), S_OK);
        EXPECT_TRUE(f.WaitForEvent(engine, 5000));
        EXPECT_EQ(engine.lastEvent.load(), 3);
        EXPECT_EQ(engine.lastEventResult.load(), E_FAIL);
        for (int i = 0; i < 500 && !thread.IsPaused(); ++i) Sleep(2);
        EXPECT_TRUE(thread.IsPaused());
        EXPECT_EQ(set.Stop(), S_OK);
        set.Attach(&f.host, nullptr);
    }  // the thread is joined here, not left running
    // The passes raised the disk thread, and the failed write gave its priority back.
    EXPECT_GE(engine.priorityChanges.load(), 2);
    EXPECT_EQ(engine.diskPriority.load(), THREAD_PRIORITY_BELOW_NORMAL);
}

TEST_F(FlakyCoreTest, PositionKeepsRisingAcrossTheDriversCounterWrap) {
    ASSERT_NO_FATAL_FAILURE(RunNearTheCounterWrap());
    LONGLONG last = set.GetPosition();
    EXPECT_EQ(last, 5000000000LL);
    for (int t = 0; t < 200; t += 10) {
        ASSERT_TRUE(TalvoMmAdvance(10));
        LONGLONG p = set.GetPosition();
        EXPECT_GE(p, last) << t;
        last = p;
    }
    EXPECT_GT(last - 5000000000LL, 8000);  // 200 ms at 44.1 kHz, through the wrap at 1000
    EXPECT_LT(last - 5000000000LL, 9000);
    EXPECT_EQ(set.Stop(), S_OK);
}

// The position is asked from several threads at once (the transport, the meters, a sync
// client): each sees it rise, none counts the driver's steps twice, and the sanitizer sees the
// counter advanced atomically.
TEST_F(FlakyCoreTest, PositionAskedFromSeveralThreadsRisesOnceForAll) {
    ASSERT_NO_FATAL_FAILURE(RunNearTheCounterWrap());
    std::atomic<bool> stop{false};
    std::atomic<int> backwards{0};
    std::vector<std::thread> askers;
    for (int t = 0; t < 3; ++t)
        askers.emplace_back([&] {
            LONGLONG last = set.GetPosition();
            while (!stop.load()) {
                const LONGLONG p = set.GetPosition();
                if (p < last) backwards.fetch_add(1);
                last = p;
            }
        });
    for (int t = 0; t < 200; t += 10) ASSERT_TRUE(TalvoMmAdvance(10));
    stop = true;
    for (std::thread& a : askers) a.join();
    EXPECT_EQ(backwards.load(), 0);
    const LONGLONG played = set.GetPosition() - 5000000000LL;
    EXPECT_GT(played, 8000);  // 200 ms at 44.1 kHz, through the wrap at 1000
    EXPECT_LT(played, 9000);
    EXPECT_EQ(set.Stop(), S_OK);
}

TEST_F(AudioThreadTest, PlaysAWavThroughTheGraphSampleForSample) {
    TALVO_REQUIRE_TOOL(HaveSox(), "sox is not installed");
    std::string in = f.dir.file("in.wav"), raw = f.dir.file("in.f32"), out = f.dir.file("out.wav");
    RunTool("sox -n -r 44100 -c 2 -b 16 " + in + " synth 0.4 sine 440 sine 660 gain -3 2>&1");
    RunTool("sox " + in + " -t f32 " + raw + " 2>&1");
    std::vector<float> pcm = ReadFloats(raw);
    ASSERT_EQ(pcm.size(), size_t(17640) * 2);
    f.Open(TwoWaySetup(out), false);
    f.config.m_latencyMsec = 50;
    ASSERT_EQ(set.Initialize(), S_OK);
    PcmGraph graph(pcm, 2);
    TestEngine engine(&graph);
    engine.diskPriority = THREAD_PRIORITY_BELOW_NORMAL;
    HRESULT hr = E_FAIL;
    {
        CAudioThread thread(&engine, TheWaveDevSet(), TheWaveDevSet().RenderTimer(), &hr);
        ASSERT_EQ(hr, S_OK);
        set.Attach(&f.host, &thread);
        ASSERT_EQ(set.Prepare(TRUE), S_OK);
        ASSERT_EQ(set.Run(FALSE), S_OK);
        // The source ends and the queue drains: the thread ends streaming.
        EXPECT_TRUE(f.WaitForEvent(engine, 8000));
        EXPECT_EQ(set.Stop(), S_OK);
        set.Attach(&f.host, nullptr);
    }
    // Raised for each pass and given back at each, the end of the stream's among them.
    EXPECT_GE(engine.priorityChanges.load(), 2);
    EXPECT_EQ(engine.diskPriority.load(), THREAD_PRIORITY_BELOW_NORMAL);
    set.Shutdown();
    // 17640 frames are not a whole number of 4096-frame buffers: the last buffer plays only
    // what it holds, so the capture is exactly as long as the input.
    EXPECT_EQ(RunTool("soxi -s " + in + " 2>&1"), "17640\n");
    EXPECT_EQ(RunTool("soxi -s " + out + " 2>&1"), "17640\n");
    std::string trimmed = out;
    std::string stats = RunTool("sox -m -v 1 " + in + " -v -1 " + trimmed + " -n stats 2>&1");
    // No residue above one LSB (16-bit: 1/32768).
    size_t at = stats.find("Max level");
    ASSERT_NE(at, std::string::npos) << stats;
    double peak = std::atof(stats.c_str() + at + 9);
    EXPECT_LE(peak, 1.0 / 32768 + 1e-9) << stats;
}

}  // namespace
