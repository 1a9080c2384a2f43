// The render engine over test doubles: open and close, the queries, the break handshake, the
// disk thread's intervals and cycle, and the transport with punch-in and nested previews.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "EngineRootFakes.h"
#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/RenderEngine.h"
#include "platform/win/Debug.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/DebugText.h"
#include "tests/support/ThreadStates.h"
#include "tests/support/WaitUntil.h"

using namespace enginefakes;

namespace {

class RenderEngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        services.devices = &devices;
        services.graphs = &graphs;
        services.parts = &parts;
        const std::set<pid_t> before = talvotest::ThreadIds();
        ASSERT_EQ(CRenderEngine::Create(services, &aud, FALSE, 0, &engine), S_OK);
        diskThread = talvotest::NewThreadId(before, talvotest::ThreadIds());
        links.renderEngine = engine;
    }
    void TearDown() override {
        delete document;
        delete engine;
    }
    // An opened engine playing a new current document.
    void OpenWithDocument() {
        ASSERT_EQ(engine->Open(), S_OK);
        document = CAudDocument::Create(services, links, nullptr, 44100, 0);
        ASSERT_NE(document, nullptr);
        ASSERT_EQ(engine->SetDocument(document), S_OK);
    }
    FakeGraph& Graph() { return *graphs.made.at(0); }
    // Wakes the disk thread, as the audio thread does each cycle, until 'done' holds.
    template <class F>
    bool WakeUntil(HANDLE wake, F done) {
        return talvotest::WaitUntil([&] {
            SetEvent(wake);
            return done();
        });
    }
    // Until two more disk passes served the source: the second began after this was called, and
    // a pass serves a restart or reopen request before the source.
    bool TwoMorePasses(HANDLE wake) {
        const int from = Graph().source.diskServices.load();
        return WakeUntil(wake, [&] { return Graph().source.diskServices.load() >= from + 2; });
    }
    // The disk thread waits on the test's wake event: the engine goes before the event.
    void EndBeforeTheWakeEvent(HANDLE wake) {
        engine->SetDiskWaitHandle(nullptr);
        delete document;
        document = nullptr;
        delete engine;
        engine = nullptr;
        CloseHandle(wake);
    }

    pid_t diskThread = 0;  // the one thread the engine makes
    FakeDeviceSet devices;
    FakeGraphs graphs;
    FakeNeighbours parts;
    CAudConfig aud{nullptr};
    EngineServices services;
    AudDocumentLinks links;
    CRenderEngine* engine = nullptr;
    CAudDocument* document = nullptr;
};

}  // namespace

TEST_F(RenderEngineFixture, OpenAndCloseAnswerSFalseWhenThereIsNothingToDo) {
    EXPECT_EQ(engine->Close(), S_FALSE);
    EXPECT_EQ(engine->Open(), S_OK);
    EXPECT_EQ(devices.recorder, engine->GetRecorder());
    EXPECT_EQ(parts.recorder.inputs, 3);
    EXPECT_EQ(engine->Open(), S_FALSE);
    EXPECT_EQ(engine->Close(), S_OK);
    EXPECT_TRUE(parts.allocator.released);
    EXPECT_EQ(devices.recorder, nullptr);
    EXPECT_EQ(engine->Close(), S_FALSE);
}

TEST_F(RenderEngineFixture, SamplesNeedAnOutPointerAndAnAllocator) {
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(engine->AllocMediaSample(nullptr, 1, "test"), E_POINTER);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_POINTER);
    IUnknown* sample = nullptr;
    EXPECT_EQ(engine->AllocMediaSample(&sample, 1, "test"), E_OUTOFMEMORY);  // before Open
    ASSERT_EQ(engine->Open(), S_OK);
    EXPECT_EQ(engine->AllocMediaSample(&sample, 1, "test"), S_OK);
}

TEST_F(RenderEngineFixture, MixThreadsFollowTheCountOrTheProcessors) {
    EXPECT_FALSE(engine->HasMixScheduler());
    CRenderEngine* three = nullptr;
    ASSERT_EQ(CRenderEngine::Create(services, &aud, TRUE, 3, &three), S_OK);
    EXPECT_TRUE(three->HasMixScheduler());
    EXPECT_EQ(parts.mix.threads, 3);
    delete three;
    CRenderEngine* automatic = nullptr;
    ASSERT_EQ(CRenderEngine::Create(services, &aud, TRUE, 0, &automatic), S_OK);
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const LONG expected = LONG(info.dwNumberOfProcessors) - 1;
    EXPECT_EQ(automatic->HasMixScheduler(), expected > 0 ? TRUE : FALSE);
    if (expected > 0) {
        EXPECT_EQ(parts.mix.threads, std::min<LONG>(expected, 31));
    }
    delete automatic;
    // "MixThreadCount" 0: none on one processor, three on four; a count of its own is kept.
    EXPECT_EQ(CRenderEngine::MixThreadsFor(0, 1), 0);
    EXPECT_EQ(CRenderEngine::MixThreadsFor(0, 4), 3);
    EXPECT_EQ(CRenderEngine::MixThreadsFor(5, 1), 5);
}

TEST_F(RenderEngineFixture, DiskIntervalsFromTheSourceFormat) {
    EXPECT_EQ(CRenderEngine::PlaybackIntervalMs(128 * 1024, 16, 44100), 1486u);
    EXPECT_EQ(CRenderEngine::RecordIntervalMs(128, 4096, 16, 44100), 100u);
    EXPECT_EQ(CRenderEngine::RecordIntervalMs(1, 4096, 16, 44100), 46u);  // 4096 bytes: 2048 frames
    EXPECT_EQ(CRenderEngine::PlaybackIntervalMs(64 * 1024, 24, 48000), 455u);
}

TEST_F(RenderEngineFixture, ARaisedBreakRequestStopsRenderingUntilTheNextRun) {
    OpenWithDocument();
    EXPECT_TRUE(engine->CanRender());
    document->m_breakRequests.fetch_add(1);
    EXPECT_FALSE(engine->CanRender());
    EXPECT_FALSE(engine->CanRender());
    ASSERT_EQ(engine->RunGraph(), S_OK);
    EXPECT_TRUE(engine->CanRender());
    EXPECT_EQ(document->m_breakAcknowledged.load(), document->m_breakRequests.load());
}

TEST_F(RenderEngineFixture, QueriesWithoutADocument) {
    EXPECT_EQ(engine->IsIdle(), E_ACCESSDENIED);
    EXPECT_EQ(engine->IsPreviewPlaying(), E_ACCESSDENIED);
    EXPECT_EQ(engine->HasActiveTrack(), 1);
    EXPECT_EQ(engine->IsInTake(), 1);
    CAudDocument* doc = reinterpret_cast<CAudDocument*>(0x1);
    EXPECT_EQ(engine->GetDocument(&doc), S_FALSE);
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(engine->GetState(nullptr), E_POINTER);
    EXPECT_EQ(engine->TakeStopRequest(), 1);
    engine->RequestStop();
    EXPECT_EQ(engine->TakeStopRequest(), 0);
    EXPECT_EQ(engine->TakeStopRequest(), 1);
    EXPECT_EQ(engine->IsHoldSet(), 1);
    engine->SetHold(TRUE);
    EXPECT_EQ(engine->IsHoldSet(), 0);
    EXPECT_EQ(engine->SetState(2), S_FALSE);  // no allocator yet
}

TEST_F(RenderEngineFixture, SetStateTwoStartsAtZeroAndRunsTheDevicesWithoutRecording) {
    OpenWithDocument();
    ASSERT_EQ(engine->SetPosition(5000), S_OK);
    ASSERT_EQ(engine->SetState(2), S_OK);
    LONG state = -1;
    engine->GetState(&state);
    EXPECT_EQ(state, CRenderEngine::kRunning);
    EXPECT_TRUE(engine->IsStarted());
    EXPECT_EQ(Graph().position, 0);
    EXPECT_EQ(devices.lastRunRecord, FALSE);
    EXPECT_EQ(parts.recorder.filesCreated, 0);
    // The allocator was sized from the device buffers: 8 x 16 + 2 x 16 x (8192 / 4).
    EXPECT_EQ(parts.allocator.asked, 8 * 16 + 2 * 16 * 2048);
    const int runs = devices.runs, starts = Graph().source.streamStarts;
    ASSERT_EQ(engine->SetState(2), S_OK);
    EXPECT_EQ(devices.runs, runs);
    EXPECT_EQ(Graph().source.streamStarts, starts);
    EXPECT_TRUE(engine->IsDiskThreadRunning());
    ASSERT_EQ(engine->SetState(0), S_OK);
    engine->GetState(&state);
    EXPECT_EQ(state, CRenderEngine::kStopped);
    EXPECT_FALSE(engine->IsStarted());
    EXPECT_FALSE(engine->IsDiskThreadRunning());
}

TEST_F(RenderEngineFixture, AnAllocatorGrantingLessFailsTheStart) {
    OpenWithDocument();
    parts.allocator.shortBy = 16;
    EXPECT_EQ(engine->Start(0, TRUE, TRUE), E_FAIL);
    EXPECT_FALSE(engine->IsStarted());
}

TEST_F(RenderEngineFixture, APunchBeforeTheStartIsDoneByTheStartAtItsPosition) {
    OpenWithDocument();
    ASSERT_EQ(engine->PunchIn(), S_OK);
    EXPECT_EQ(parts.recorder.punchIns, 0);
    ASSERT_EQ(engine->Start(7000, FALSE, TRUE), S_OK);
    EXPECT_EQ(parts.recorder.punchIns, 1);
    EXPECT_EQ(parts.recorder.punchInAt, 7000);
    EXPECT_EQ(parts.recorder.filesCreated, 1);
    ASSERT_EQ(engine->PunchIn(), S_OK);  // started: at once
    EXPECT_EQ(parts.recorder.punchIns, 2);
}

TEST_F(RenderEngineFixture, ArmedTracksArmTheirRecordInputs) {
    OpenWithDocument();
    CAudDocTrack* track = document->CreateTrack(4, TRUE, 0);
    ASSERT_NE(track, nullptr);
    track->m_armed = TRUE;
    track->m_recordInput = 2;
    CAudDocTrack* out = document->CreateTrack(5, TRUE, 0);
    out->m_armed = TRUE;
    out->m_recordInput = 9;  // no such input
    ASSERT_EQ(engine->Start(0, FALSE, TRUE), S_OK);
    EXPECT_EQ(engine->IsInputArmed(2), 0);
    EXPECT_EQ(engine->IsInputArmed(0), 1);
    EXPECT_EQ(parts.recorder.armed.count(9), 0u);
}

TEST_F(RenderEngineFixture, NestedPreviewsStopOnlyAtTheLastEnd) {
    OpenWithDocument();
    Graph().source.active = TRUE;
    ASSERT_EQ(engine->BeginPreview(1), S_OK);
    ASSERT_EQ(engine->BeginPreview(1), S_OK);
    EXPECT_EQ(engine->GetPreviewNesting(), 2);
    EXPECT_EQ(engine->IsPreviewPlaying(), 0);
    ASSERT_EQ(engine->EndPreview(), S_OK);
    LONG state = -1;
    engine->GetState(&state);
    EXPECT_EQ(state, CRenderEngine::kRunning);
    ASSERT_EQ(engine->EndPreview(), S_OK);
    engine->GetState(&state);
    EXPECT_EQ(state, CRenderEngine::kStopped);
    EXPECT_EQ(Graph().source.resume, 0);
}

TEST_F(RenderEngineFixture, APreviewAlongAStreamingTransportOnlyRunsTheDevices) {
    OpenWithDocument();
    Graph().source.active = TRUE;
    ASSERT_EQ(engine->Start(0, TRUE, TRUE), S_OK);
    const int prepares = Graph().prepares, starts = Graph().source.streamStarts, runs = devices.runs;
    ASSERT_EQ(engine->BeginPreview(2), S_OK);
    EXPECT_EQ(Graph().prepares, prepares);
    EXPECT_EQ(Graph().source.streamStarts, starts);
    EXPECT_EQ(devices.runs, runs + 1);
    EXPECT_EQ(devices.lastRunRecord, TRUE);
    ASSERT_EQ(engine->EndPreview(), S_OK);
    LONG state = -1;
    engine->GetState(&state);
    EXPECT_EQ(state, CRenderEngine::kRunning);  // the preview did not start it, so it does not stop it
}

TEST_F(RenderEngineFixture, APreviewInsideATakeIsRefusedButCounted) {
    OpenWithDocument();
    parts.recorder.SetInsideTake(TRUE);
    EXPECT_EQ(engine->BeginPreview(1), E_ACCESSDENIED);
    EXPECT_EQ(engine->GetPreviewNesting(), 1);
    EXPECT_EQ(engine->EndPreview(), S_OK);
    EXPECT_EQ(engine->GetPreviewNesting(), 0);
}

TEST_F(RenderEngineFixture, ADeviceFailureStopsOrWithAsioBreaks) {
    OpenWithDocument();
    ASSERT_EQ(engine->Start(0, TRUE, TRUE), S_OK);
    parts.recorder.SetInsideTake(TRUE);
    EXPECT_EQ(engine->OnEngineEvent(3, E_FAIL, 0), S_OK);
    EXPECT_EQ(parts.recorder.takesEnded, 1);
    LONG state = -1;
    engine->GetState(&state);
    EXPECT_EQ(state, CRenderEngine::kStopped);

    engine->SetAsioDriver(TRUE);
    ASSERT_EQ(engine->Start(0, TRUE, TRUE), S_OK);
    EXPECT_EQ(engine->OnEngineEvent(3, E_FAIL, 0), S_OK);
    engine->GetState(&state);
    EXPECT_EQ(state, CRenderEngine::kRunning);
    EXPECT_FALSE(engine->CanRender());
    EXPECT_EQ(engine->OnEngineEvent(1, E_FAIL, 0), S_OK);  // other codes do nothing
}

TEST_F(RenderEngineFixture, RestartDevicesNeedsACompletedStart) {
    OpenWithDocument();
    EXPECT_EQ(engine->RestartDevices(), E_UNEXPECTED);
    ASSERT_EQ(engine->Start(0, TRUE, TRUE), S_OK);
    EXPECT_EQ(engine->RestartDevices(), S_OK);
    EXPECT_EQ(parts.recorder.marks, 1);
    EXPECT_EQ(devices.lastRunRecord, TRUE);
}

TEST_F(RenderEngineFixture, TheDiskThreadServesTheSourceWhileRunning) {
    OpenWithDocument();
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    engine->SetDiskWaitHandle(wake);
    ASSERT_EQ(engine->Start(0, TRUE, TRUE), S_OK);
    // The audio thread's signal lets the disk thread run once per cycle.
    EXPECT_TRUE(WakeUntil(wake, [&] { return Graph().source.diskServices.load() >= 5; }));
    EXPECT_EQ(engine->SetDiskThreadPriority(THREAD_PRIORITY_HIGHEST), S_OK);
    ASSERT_EQ(engine->StopAll(), S_OK);
    EXPECT_EQ(engine->SetDiskThreadPriority(THREAD_PRIORITY_HIGHEST), E_UNEXPECTED);
    const int served = Graph().source.diskServices.load();
    // Parked: asleep in the worker's wait with no deadline. A disk thread left cycling sleeps
    // only in waits that end by themselves (between passes, or its stop interval), so this
    // cannot hold for it, however the threads are scheduled.
    ASSERT_NE(diskThread, 0);
    ASSERT_TRUE(talvotest::WaitUntil([&] { return talvotest::ThreadWaitsWithoutDeadline(diskThread); }));
    // The audio thread's signals reach no one: the thread stays parked and serves nothing.
    for (int i = 0; i < 10; ++i) {
        SetEvent(wake);
        EXPECT_TRUE(talvotest::ThreadWaitsWithoutDeadline(diskThread)) << "wake " << i;
    }
    EXPECT_EQ(Graph().source.diskServices.load(), served);
    EndBeforeTheWakeEvent(wake);
}

// With 1 MB disk buffers the disk cycle waits almost 12 s between services; a stop must not wait
// for that wait to run out (the worker's pause gives up after 3 s and says so), neither on the
// first stop nor on one after a restart.
TEST_F(RenderEngineFixture, AStopEndsTheDiskThreadsWaitAtOnce) {
    aud.m_diskBufSize = 1024;
    ASSERT_GT(CRenderEngine::PlaybackIntervalMs(1024 * 1024, 16, 44100), 3000u);
    OpenWithDocument();
    talvotest::DebugText debug;
    for (int round = 0; round < 2; ++round) {
        const int before = Graph().source.diskServices.load();
        ASSERT_EQ(engine->Start(0, TRUE, TRUE), S_OK);
        ASSERT_TRUE(talvotest::WaitUntil([&] { return Graph().source.diskServices.load() != before; }, 20))
            << "round " << round << ": the disk thread never served after the start";
        ASSERT_EQ(engine->StopAll(), S_OK);
        EXPECT_FALSE(engine->IsDiskThreadRunning());
        // One service per start: a wake left set by the stop would spin the cycle after a restart.
        EXPECT_LE(Graph().source.diskServices.load(), before + 2) << "round " << round;
    }
    EXPECT_EQ(debug.Text().find("did not pause"), std::string::npos) << debug.Text();
}

// The audio thread only asks for a restart after a driver resync: while a transport operation
// holds the engine lock it neither waits nor allocates, and the disk thread restarts the devices
// once the lock is free.
TEST_F(RenderEngineFixture, ARestartAskedOnTheAudioThreadRunsOnTheDiskThread) {
    OpenWithDocument();
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    engine->SetDiskWaitHandle(wake);
    ASSERT_EQ(engine->Start(0, TRUE, TRUE), S_OK);
    const int runsBefore = devices.runCalls.load();
    const int marksBefore = parts.recorder.marks;

    HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    devices.onSetPosition = [&] {
        SetEvent(entered);
        WaitForSingleObject(release, 10000);
    };
    std::thread control([&] { engine->SetPosition(0); });  // holds the transport lock meanwhile
    ASSERT_EQ(WaitForSingleObject(entered, 5000), WAIT_OBJECT_0);

    std::atomic<bool> asked{false};
    long counted = -1;
    std::thread audio([&] {
        engine->RequestRestart();  // warm-up
        talvotest::ResetCounts();
        talvotest::CountAllocationsOnThisThread(true);
        engine->RequestRestart();
        talvotest::CountAllocationsOnThisThread(false);
        counted = talvotest::CountedAllocations();
        asked.store(true);
    });
    const bool askedWhileLocked = talvotest::WaitUntil([&] { return asked.load(); });
    // The lock is held: the disk thread must not have restarted anything yet.
    ASSERT_TRUE(TwoMorePasses(wake));
    const int runsWhileLocked = devices.runCalls.load();
    SetEvent(release);
    control.join();
    audio.join();
    devices.onSetPosition = nullptr;
    EXPECT_TRUE(askedWhileLocked);
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(runsWhileLocked, runsBefore);

    EXPECT_TRUE(WakeUntil(wake, [&] { return devices.runCalls.load() != runsBefore; }));
    ASSERT_TRUE(TwoMorePasses(wake));  // a second restart would have come by now
    EXPECT_EQ(devices.runCalls.load(), runsBefore + 1);  // two asks, one restart
    ASSERT_EQ(engine->StopAll(), S_OK);
    EXPECT_EQ(parts.recorder.marks, marksBefore + 1);
    EXPECT_EQ(devices.lastRunRecord, TRUE);
    EndBeforeTheWakeEvent(wake);
    CloseHandle(entered);
    CloseHandle(release);
}

// The last leave of an edit of the streamed graph marks the changed devices for a restart: the
// disk thread closes and opens them again and runs them, but only once no edit is open.
TEST_F(RenderEngineFixture, ChangedDevicesReopenOnTheDiskThreadOnceNoEditIsOpen) {
    OpenWithDocument();
    HANDLE wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    engine->SetDiskWaitHandle(wake);
    ASSERT_EQ(engine->Start(0, TRUE, TRUE), S_OK);
    devices.state = 2;  // the devices run
    const int stops = devices.stops, prepares = devices.prepares, runs = devices.runCalls.load();
    const int marks = parts.recorder.marks;
    Graph().editing = true;
    ASSERT_EQ(engine->RestartChangedDevices(), S_OK);
    EXPECT_TRUE(engine->IsDeviceRestartMarked());
    ASSERT_TRUE(TwoMorePasses(wake));
    EXPECT_EQ(devices.runCalls.load(), runs);  // the edit is open: nothing closed
    EXPECT_TRUE(engine->IsDeviceRestartMarked());
    Graph().editing = false;
    ASSERT_TRUE(WakeUntil(wake, [&] { return devices.runCalls.load() != runs; }));
    ASSERT_EQ(devices.runCalls.load(), runs + 1);
    EXPECT_FALSE(engine->IsDeviceRestartMarked());
    ASSERT_EQ(engine->StopAll(), S_OK);
    EXPECT_EQ(devices.stops, stops + 2);  // the reopen's, then the stop's
    EXPECT_EQ(devices.prepares, prepares + 1);
    EXPECT_EQ(devices.lastRunRecord, TRUE);
    EXPECT_EQ(parts.recorder.marks, marks + 1);
    // A mark left from before a start is spent: the start opens the devices as they are.
    ASSERT_EQ(engine->RestartChangedDevices(), S_OK);
    ASSERT_EQ(engine->Start(0, TRUE, TRUE), S_OK);
    EXPECT_FALSE(engine->IsDeviceRestartMarked());
    const int started = devices.stops;
    ASSERT_TRUE(TwoMorePasses(wake));
    ASSERT_EQ(engine->StopAll(), S_OK);
    EXPECT_EQ(devices.stops, started + 1);  // the stop's only
    EndBeforeTheWakeEvent(wake);
}

TEST_F(RenderEngineFixture, SwitchingTheDocumentStopsAndAttaches) {
    OpenWithDocument();
    EXPECT_EQ(Graph().source.attached, document);
    ASSERT_EQ(engine->Start(0, TRUE, TRUE), S_OK);
    ASSERT_EQ(engine->SetDocument(nullptr), S_OK);
    LONG state = -1;
    engine->GetState(&state);
    EXPECT_EQ(state, CRenderEngine::kStopped);
    EXPECT_FALSE(document->IsCurrent());
}

// A count-in armed for a recording start at its position: the devices start the count-in's
// length (rounded up to whole device buffers) before it with their position reports held, the
// source counts in the length asked for and tells the engine, whose notice starts the reports at
// the position. A play, or a recording elsewhere, takes the armed count-in without running it; a
// stop cuts a running one short.
TEST_F(RenderEngineFixture, AnArmedCountInStartsTheDevicesBeforeThePositionWithTheirReportsHeld) {
    OpenWithDocument();
    FakeOutputSource& source = Graph().source;
    struct Case {
        BOOL noRecord;
        LONG armedAt, startAt;
        bool counts;
    } cases[] = {{FALSE, 10000, 10000, true}, {TRUE, 10000, 10000, false}, {FALSE, 10000, 9000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.noRecord ? "play" : "record") << " at " << c.startAt);
        engine->ArmCountIn(c.armedAt, 5000);
        EXPECT_TRUE(engine->IsCountInArmed());
        ASSERT_EQ(engine->Start(c.startAt, c.noRecord, TRUE), S_OK);
        EXPECT_FALSE(engine->IsCountInArmed()) << "the start left the count-in armed";
        EXPECT_EQ(engine->IsCountingIn(), c.counts ? TRUE : FALSE);
        EXPECT_EQ(devices.setPosition, c.counts ? 10000 - 3 * 2048 : c.startAt);
        EXPECT_EQ(devices.deferReports, c.counts ? TRUE : FALSE);
        EXPECT_EQ(source.countIn, c.counts ? TRUE : FALSE);
        if (c.counts) {
            EXPECT_EQ(source.countInFrames, 5000);
            EXPECT_EQ(source.countInBlock, 2048);
            ASSERT_NE(source.countInCallback, nullptr);
            source.countInCallback->CountInEnded();
            source.countInCallback->CountInPassed(10000);
            EXPECT_EQ(devices.reportsFrom, 10000);
            EXPECT_FALSE(engine->IsCountingIn());
        }
        ASSERT_EQ(engine->Stop(), S_OK);
        EXPECT_FALSE(source.countIn);
        EXPECT_FALSE(devices.deferReports);
    }
    // Cut short by the stop.
    engine->ArmCountIn(0, 5000);
    ASSERT_EQ(engine->Start(0, FALSE, TRUE), S_OK);
    EXPECT_TRUE(engine->IsCountingIn());
    ASSERT_EQ(engine->Stop(), S_OK);
    EXPECT_FALSE(engine->IsCountingIn());
    EXPECT_FALSE(source.countIn);
    EXPECT_EQ(source.countInCallback, nullptr);
}
