// The timer managers against scripted neighbours: windows, loop cuts, capabilities, sync
// parameters, the engine lock, and the audio clock's time-advise sink.
#include <future>
#include <thread>

#include "tests/seqengine/TimerFixture.h"

namespace timertest {
namespace {

TEST_F(TimerTest, ManagersByModeAndCapabilities) {
    CTimerManagers set(Services());
    EXPECT_EQ(set.GetTimerManager(4), nullptr);
    EXPECT_EQ(set.GetTimerManager(-1), nullptr);
    // external, loop, count-in, metronome, song position, reserved; per mode.
    const BOOL table[4][6] = {{0, 1, 1, 1, 1, 1}, {1, 0, 0, 1, 0, 0}, {1, 0, 0, 1, 1, 0}, {0, 1, 1, 1, 1, 1}};
    for (int mode = 0; mode < 4; ++mode) {
        CTimerManager* m = set.GetTimerManager(mode);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetMode(), mode);
        const BOOL got[6] = {m->IsExternalSync(), m->CanLoop(), m->CanCountIn(), m->UsesMetronome(),
                             m->CanSendSongPosition(), m->ReservedCapability()};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], table[mode][i]) << "mode " << mode << " query " << i;
    }
    EXPECT_NE(set.GetTimerManager(0), set.GetTimerManager(3));
}

TEST_F(TimerTest, PrepareGivesTheCoreItsModeAndTheFormatsSyncParameters) {
    CTimerManagers set(Services());
    struct Row {
        LONG format;
        LONG rate100, fps;
        BOOL drop;
        BYTE code;
    };
    const Row rows[] = {{0, 2400, 24, FALSE, 0x00}, {1, 2500, 25, FALSE, 0x20}, {2, 3000, 30, TRUE, 0x40},
                        {3, 3000, 30, FALSE, 0x60}, {4, 2997, 30, TRUE, 0x40}, {5, 2997, 30, FALSE, 0x60}};
    for (int mode = 0; mode < 4; ++mode) {
        for (const Row& r : rows) {
            project.smpteFormat = r.format;
            project.smpteOffset = 108000 + r.format;
            core.mode = -1;
            set.GetTimerManager(mode)->Prepare();
            EXPECT_EQ(core.mode, mode);
            EXPECT_EQ(core.params.frameRate100, r.rate100) << "format " << r.format;
            EXPECT_EQ(core.params.framesPerSecond, r.fps) << "format " << r.format;
            EXPECT_EQ(core.params.dropFrame, r.drop) << "format " << r.format;
            EXPECT_EQ(core.params.startFrame, 108000 + r.format);
            EXPECT_EQ(core.params.rateBits, r.code) << "format " << r.format;
            // Only the audio manager takes the audio engine into playback, and the core hears it.
            EXPECT_EQ(core.audioInUse, mode == 3 ? TRUE : FALSE);
            EXPECT_EQ(set.GetTimerManager(mode)->IsAudioInUse(), mode == 3 ? TRUE : FALSE);
        }
    }
}

// Tempo 120, look-ahead 500 ms (960 ticks), loop 0..7680: the windows follow each other until the
// one that would pass the loop end, which ends at 7679 and is looped; the next starts at 0, wrapped.
TEST_F(TimerTest, LoopCutsTheWindowAtTheLoopEndAndTheNextStartsAtTheLoopStart) {
    project.loopOn = TRUE;
    project.loopStart = 0;
    project.loopEnd = 7680;
    CTimerManagers set(Services());
    CTimerManager* m = set.GetTimerManager(0);
    m->Prepare();
    ASSERT_TRUE(m->Start(0, 0));
    EXPECT_EQ(core.index.load(), 1);
    for (int pass = 0; pass < 9; ++pass) {
        ASSERT_EQ(m->Service(0), S_OK);
        // A second pass while the other window waits pumps nothing.
        ASSERT_EQ(m->Service(0), S_OK);
        core.ConsumeCurrent();
    }
    const std::vector<WindowShot> want = {
        {0, 960, 1, 0, 0},       {960, 1920, 0, 0, 0},    {1920, 2880, 0, 0, 0}, {2880, 3840, 0, 0, 0},
        {3840, 4800, 0, 0, 0},   {4800, 5760, 0, 0, 0},   {5760, 6720, 0, 0, 0}, {6720, 7679, 0, 0, 1},
        {0, 960, 0, 1, 0},       {960, 1920, 0, 0, 0}};
    EXPECT_EQ(transport.pumped, want);
    // The windows took their records' ready flags.
    EXPECT_EQ(core.a.filled.load() + core.b.filled.load(), 1);
}

TEST_F(TimerTest, LoopEndsThatDoNotCutAndALoopEndOfZero) {
    struct Row {
        LONG start, loopEnd;
        WindowShot want;
    };
    // From 960 the window ends at 1920; 2880 is the end of the next, so only ends below it cut.
    const Row rows[] = {{960, 2880, {960, 1920, 1, 0, 0}},
                        {960, 5000, {960, 1920, 1, 0, 0}},
                        {960, 2879, {960, 2878, 1, 0, 1}},
                        {960, 1000, {960, 999, 1, 0, 1}},
                        {960, 0, {0, 0, 1, 0, 1}},
                        {0, 0, {0, 0, 1, 0, 1}}};
    for (const Row& r : rows) {
        ScriptedTimerCore c;
        project.loopOn = TRUE;
        project.loopEnd = r.loopEnd;
        transport.pumped.clear();
        TimerServices s = Services();
        s.core = &c;
        CTimerManagers set(s);
        ASSERT_TRUE(set.GetTimerManager(0)->Start(r.start, 0));
        ASSERT_EQ(transport.pumped.size(), 1u);
        EXPECT_EQ(transport.pumped[0], r.want) << "loop end " << r.loopEnd;
    }
    // A manager that cannot loop never cuts.
    transport.pumped.clear();
    CTimerManagers set(Services());
    ASSERT_TRUE(set.GetTimerManager(1)->Start(960, 0));
    EXPECT_EQ(transport.pumped[0], (WindowShot{960, 1920, 1, 0, 0}));
}

TEST_F(TimerTest, ServiceWithNoCurrentWindowStopsAndKeepsFailingUntilStarted) {
    CTimerManagers set(Services());
    CTimerManager* m = set.GetTimerManager(0);
    ASSERT_TRUE(m->Start(0, 0));
    core.index.store(0);
    EXPECT_EQ(m->Service(0), E_FAIL);
    EXPECT_TRUE(core.stop.load());
    core.index.store(1);
    EXPECT_EQ(m->Service(0), E_FAIL);
    EXPECT_EQ(m->Service(1), E_FAIL);
    ASSERT_TRUE(m->Start(0, 0));
    EXPECT_FALSE(core.stop.load());
    EXPECT_EQ(m->Service(0), S_OK);
    // Not busy: nothing to do, and no failure.
    transport.busy = FALSE;
    core.index.store(0);
    EXPECT_EQ(m->Service(0), S_OK);
}

TEST_F(TimerTest, EngineLockHeldElsewhereRefusesAndTheNextPassFillsTheWindow) {
    CTimerManagers set(Services());
    for (int mode : {0, 3}) {
        CTimerManager* m = set.GetTimerManager(mode);
        transport.pumped.clear();
        media.lastError = S_OK;
        ASSERT_TRUE(m->Start(0, 0));
        std::promise<void> held, release;
        std::thread editor([&] {
            std::lock_guard<std::mutex> l(project.engineLock);
            held.set_value();
            release.get_future().wait();
        });
        held.get_future().wait();  // the editor holds the engine lock now
        EXPECT_EQ(m->Service(0), E_ACCESSDENIED);
        EXPECT_EQ(m->Service(0), E_ACCESSDENIED);
        EXPECT_EQ(transport.pumped.size(), 1u);
        EXPECT_FALSE(core.b.filled.load());
        // The audio manager keeps the failure as the engine's last error.
        EXPECT_EQ(media.lastError, mode == 3 ? E_ACCESSDENIED : S_OK);
        release.set_value();
        editor.join();
        EXPECT_EQ(m->Service(0), S_OK);
        ASSERT_EQ(transport.pumped.size(), 2u);
        EXPECT_EQ(transport.pumped[1], (WindowShot{960, 1920, 0, 0, 0}));
        EXPECT_TRUE(core.b.filled.load());
        // The service lock was given back on every path.
        EXPECT_EQ(m->Service(0), S_OK);
        m->Stop();
    }
}

TEST_F(TimerTest, CatchUpAndRelocateChooseTheNextStart) {
    CTimerManagers set(Services());
    CTimerManager* m = set.GetTimerManager(0);
    ASSERT_TRUE(m->Start(0, 0));
    ASSERT_EQ(m->Service(0), S_OK);  // B: 960..1920
    // B is still ready, but a catch-up fills it again, from 2 x end - start of A.
    ASSERT_EQ(m->Service(1), S_OK);
    EXPECT_EQ(transport.pumped.back(), (WindowShot{1920, 2880, 0, 0, 0}));
    // A relocate takes the project's time and marks the window wrapped; the request is used once.
    core.ConsumeCurrent();
    project.now = 9600;
    set.RequestRelocate();
    ASSERT_EQ(m->Service(0), S_OK);
    EXPECT_EQ(transport.pumped.back(), (WindowShot{9600, 10560, 0, 1, 0}));
    EXPECT_FALSE(set.IsRelocateRequested());
    // Start clears a request left over.
    set.RequestRelocate();
    ASSERT_TRUE(m->Start(0, 0));
    EXPECT_FALSE(set.IsRelocateRequested());
}

TEST_F(TimerTest, StartFailuresAndTheMediaSteps) {
    CTimerManagers set(Services());
    CTimerManager* m = set.GetTimerManager(0);
    core.startResult = FALSE;
    EXPECT_FALSE(m->Start(0, 0));
    EXPECT_TRUE(transport.pumped.empty());
    core.startResult = TRUE;
    transport.automationResult = FALSE;
    EXPECT_FALSE(m->Start(5, 0));
    EXPECT_FALSE(m->IsPlaying());
    transport.automationResult = TRUE;
    // The tracks' play state goes back before the first window is filled (the core's start
    // cleared it), then the automation starts at the fixed-point start time, sign kept.
    transport.calls.clear();
    const int pumpsBefore = transport.pumps.load();
    ASSERT_TRUE(m->Start(-2, 0));
    ASSERT_GE(transport.calls.size(), 2u);
    EXPECT_EQ(transport.calls[0], "track state after " + std::to_string(pumpsBefore) + " pumps");
    EXPECT_EQ(transport.calls[1], "automation " + std::to_string(-2LL * 65536));
    EXPECT_GT(transport.pumps.load(), pumpsBefore);
    EXPECT_TRUE(media.calls.empty());  // neither audio nor video: no media step
    // With audio the engine side starts first and the video follows at the project's samples.
    project.usesAudio = TRUE;
    project.now = 1920;
    media.updateResult = FALSE;
    EXPECT_FALSE(m->Start(0, 3));
    media.updateResult = TRUE;
    media.calls.clear();
    ASSERT_TRUE(m->Start(0, 3));
    EXPECT_EQ(media.calls, (std::vector<std::string>{"update 1 3", "video at 44100"}));
    EXPECT_TRUE(m->IsAudioInUse());
    EXPECT_TRUE(core.audioInUse);
    media.calls.clear();
    m->Stop();
    EXPECT_EQ(media.calls, (std::vector<std::string>{"update 0 0"}));
    EXPECT_FALSE(m->IsPlaying());
    EXPECT_FALSE(m->IsAudioInUse());
    EXPECT_EQ(core.index.load(), 0);
    EXPECT_EQ(transport.calls.back(), "automation end");
}

TEST_F(TimerTest, LocatePerManagerAndTheAudioManagersStop) {
    CTimerManagers set(Services());
    core.TakeLog();
    set.GetTimerManager(3)->Locate(480);  // not playing: starts first
    EXPECT_EQ(core.TakeLog(), (std::vector<std::string>{"pause", "start 480", "resume", "locate 480"}));
    EXPECT_TRUE(set.GetTimerManager(3)->IsPlaying());
    project.topologyRunning = FALSE;
    set.GetTimerManager(3)->Locate(960);  // playing: no start; a stopped topology keeps the timer paused
    EXPECT_EQ(core.TakeLog(), (std::vector<std::string>{"pause", "locate 960"}));
    transport.recording = TRUE;
    transport.calls.clear();
    set.GetTimerManager(2)->Locate(100);
    EXPECT_EQ(transport.calls.front(), "mmc locate 100");
    EXPECT_EQ(transport.calls.back(), "mmc follow 100 1");
    EXPECT_EQ(core.TakeLog(), (std::vector<std::string>{"start 100", "locate 100"}));
    set.GetTimerManager(0)->Locate(7);
    EXPECT_EQ(core.tempo, 12000u);
    // The audio manager's stop forgets the sample position and keeps the audio engine in use.
    CAudioTimerManager* audio = set.GetAudioTimerManager();
    audio->SetSampleRate(48000);
    EXPECT_EQ(core.sampleRate, 48000);
    project.topologyRunning = TRUE;
    set.GetTimeAdvise()->OnStart(4800);
    EXPECT_EQ(audio->GetLastSamplePos(), 4800);
    audio->Stop();
    EXPECT_EQ(audio->GetLastSamplePos(), 0);
    EXPECT_TRUE(audio->IsAudioInUse());
    EXPECT_TRUE(core.audioInUse);
    transport.calls.clear();
    set.GetTimerManager(2)->Stop();
    EXPECT_EQ(transport.calls.front(), "mmc stop");
}

TEST_F(TimerTest, DoneAndRecordingPerManager) {
    CTimerManagers set(Services());
    core.syncStopped = TRUE;
    EXPECT_TRUE(set.GetTimerManager(1)->IsDone());
    core.syncStopped = FALSE;
    EXPECT_FALSE(set.GetTimerManager(2)->IsDone());
    EXPECT_TRUE(set.GetTimerManager(0)->IsDone());
    project.audioLink = FALSE;
    EXPECT_FALSE(set.GetTimerManager(3)->IsDone());
    project.audioLink = TRUE;
    media.mediaPlaying = TRUE;
    EXPECT_FALSE(set.GetTimerManager(3)->IsDone());
    media.mediaPlaying = FALSE;
    EXPECT_TRUE(set.GetTimerManager(3)->IsDone());
    media.recordResult = E_FAIL;
    EXPECT_TRUE(set.GetTimerManager(0)->OnRecordStart());  // no audio in use: nothing to ask
    EXPECT_FALSE(set.GetTimerManager(3)->OnRecordStart());
    EXPECT_FALSE(set.GetTimerManager(3)->OnRecordStop());
    media.recordResult = S_OK;
    EXPECT_TRUE(set.GetTimerManager(3)->OnRecordStop());
    // The forwarders reach the core.
    LONG t = 0;
    EXPECT_TRUE(set.GetTimerManager(1)->TakeSyncStart(&t));
    EXPECT_EQ(t, 480);
    EXPECT_EQ(set.GetTimerManager(2)->GetSyncOffset(), 12);
    EXPECT_EQ(set.GetTimerManager(2)->GetTransportClock(), 1234u);
    EXPECT_EQ(set.GetTimerManager(2)->GetTransportFlags(), 7);
    core.now = 333;
    set.GetTimerManager(0)->GetTransportNowTicks(&t);
    EXPECT_EQ(t, 333);
}

TEST_F(TimerTest, VideoJumpIsRequestedOnlyNearTheLoopEndOrAfterTheWrap) {
    project.loopOn = TRUE;
    project.loopStart = 0;
    project.loopEnd = 1900;
    media.video = TRUE;
    CTimerManagers set(Services());
    CTimerManager* m = set.GetTimerManager(0);
    ASSERT_TRUE(m->Start(0, 0));
    EXPECT_TRUE(m->IsVideoInUse());
    ASSERT_EQ(transport.pumped.back(), (WindowShot{0, 1899, 1, 0, 1}));
    core.now = 1000;
    ASSERT_EQ(m->Service(0), S_OK);  // B from the loop start; the resync waits for the wrap
    EXPECT_TRUE(m->IsVideoLoopResync());
    EXPECT_TRUE(media.offsets.empty());
    core.now = 1880;  // 20 ticks before the end: still too far
    ASSERT_EQ(m->Service(0), S_OK);
    EXPECT_TRUE(media.offsets.empty());
    core.now = 1895;  // 5 ticks before the end: jump by 5 ticks' time
    ASSERT_EQ(m->Service(0), S_OK);
    ASSERT_EQ(media.offsets.size(), 1u);
    EXPECT_EQ(media.offsets[0], project.TicksToRefTime(5));
    EXPECT_FALSE(m->IsVideoLoopResync());
    // After a wrap the distance runs back from the loop start: negative, so the jump is too.
    core.ConsumeCurrent();
    core.now = 1700;
    ASSERT_EQ(m->Service(0), S_OK);  // A: 1899 looped again -> B from 0 next time
    core.ConsumeCurrent();
    ASSERT_EQ(m->Service(0), S_OK);
    EXPECT_TRUE(m->IsVideoLoopResync());
    core.now = 3;  // wrapped
    ASSERT_EQ(m->Service(0), S_OK);
    ASSERT_EQ(media.offsets.size(), 2u);
    EXPECT_EQ(media.offsets[1], -project.TicksToRefTime(4));
    // The stop parks the video at the transport's time.
    media.calls.clear();
    m->Stop();
    EXPECT_EQ(media.calls, (std::vector<std::string>{"update 0 0", "video stop",
                                                     "video position " + std::to_string(project.TicksToRefTime(3)),
                                                     "video cue"}));
}

TEST(TimerConversion, SamplesToTimerTimeAgainstHandFigures) {
    struct Row {
        LONGLONG samples;
        LONG rate;
        DWORD timebase;
        LONGLONG want;
    };
    const Row rows[] = {
        {44100, 44100, 960, 960000000},          // one second: 10^6 us x 960
        {1, 48000, 960, 20000},                  // 960 x 10^6 / 48000
        {1, 44100, 960, 21768},                  // 21768.7 truncated
        {441, 44100, 960, 9600000},              // 10 ms
        {96000, 96000, 480, 480000000},
        {1, 44100, 0x103C0, 21768},              // only the low 16 bits of the timebase count
        {0x7FFFFFFFLL, 44100, 960, 46747943336054LL},  // 2^31 - 1 samples: no 64-bit overflow
        {-441, 44100, 960, -9600000},
        {1000, 0, 960, 0},                       // no rate: no time
    };
    for (const Row& r : rows) EXPECT_EQ(SamplesToTimerTime(r.samples, r.rate, r.timebase), r.want) << r.samples;
}

class TimeAdviseTest : public TimerTest {};

TEST_F(TimeAdviseTest, StartResetsAndEachBufferAdvancesOrSlews) {
    CTimerManagers set(Services());
    CTimeAdvise* adv = set.GetTimeAdvise();
    set.GetAudioTimerManager()->SetSampleRate(48000);
    project.topologyRunning = FALSE;
    adv->OnStart(48000);
    adv->OnAdvise(48000, 0, 0);
    EXPECT_TRUE(core.TakeLog().empty());  // a stopped topology drives nothing
    project.topologyRunning = TRUE;
    adv->OnStart(48000);
    EXPECT_EQ(core.TakeLog(), (std::vector<std::string>{"pause", "reset 960000000", "resume"}));
    adv->OnAdvise(48480, 0, 0);      // forward
    adv->OnAdvise(48960, 480, 0);    // the offset counts too
    adv->OnAdvise(480, 0, 0);        // jumped back (a loop): slew
    adv->OnAdvise(960, -2000, 0);    // negative sum counts as 0
    adv->SetResync();
    adv->OnAdvise(1440, 0, 0);       // resync requested: slew once
    adv->OnAdvise(1920, 0, 0);
    EXPECT_EQ(core.TakeLog(), (std::vector<std::string>{"advance 969600000", "advance 988800000", "slew 9600000",
                                                        "advance 0", "slew 28800000", "advance 38400000"}));
    EXPECT_FALSE(adv->GetResync());
    EXPECT_EQ(set.GetAudioTimerManager()->GetLastSamplePos(), 1920);
    // While a halt is requested the buffers do not move the timer.
    core.syncState = 1;
    adv->OnAdvise(2400, 0, 0);
    EXPECT_TRUE(core.TakeLog().empty());
    core.syncState = 0;
    // Without a rate there is no clock to follow.
    set.GetAudioTimerManager()->SetSampleRate(0);
    adv->OnAdvise(2880, 0, 0);
    EXPECT_TRUE(core.TakeLog().empty());
    // Positions beyond 32 bits keep going forward.
    set.GetAudioTimerManager()->SetSampleRate(48000);
    adv->OnAdvise(0x100000000LL, 0, 0);
    adv->OnAdvise(0x100000000LL + 48, 0, 0);
    EXPECT_EQ(core.TakeLog(), (std::vector<std::string>{"advance 85899345920000", "advance 85899346880000"}));
}

TEST_F(TimeAdviseTest, AsTheEnginesSyncTargetItAnswersBothFacesAndDrivesTheTimer) {
    CTimerManagers set(Services());
    CTimeAdvise* adv = set.GetTimeAdvise();
    IUnknown* unknown = adv->GetUnknown();
    ISyncPositionSink* sink = nullptr;
    ISyncReferenceClock* clock = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_ISyncPositionSink, reinterpret_cast<void**>(&sink)), S_OK);
    ASSERT_EQ(unknown->QueryInterface(IID_ISyncReferenceClock, reinterpret_cast<void**>(&clock)), S_OK);
    ASSERT_NE(sink, nullptr);
    ASSERT_NE(clock, nullptr);
    void* other = &set;
    EXPECT_EQ(unknown->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);

    // The engine's reports are the advise calls: start resets, a report advances with the
    // offset, a jump back slews; stopped does nothing, drained halts.
    set.GetAudioTimerManager()->SetSampleRate(48000);
    project.topologyRunning = TRUE;
    sink->PositionAtStart(48000);
    sink->PositionReport(48480, 480, 77);
    sink->PositionReport(480, 0, 78);
    sink->Stopped();
    EXPECT_EQ(core.TakeLog(), (std::vector<std::string>{"pause", "reset 960000000", "resume", "advance 979200000",
                                                        "slew 9600000"}));
    EXPECT_EQ(transport.countInCleared, 0) << "stopped is the pause slot";
    core.syncState = 1;
    core.idleAfter = 0;
    sink->Drained();
    EXPECT_EQ(core.syncState.load(), 2) << "drained is the halt slot";

    // The clock: the core's milliseconds, carried on past the 32-bit wrap.
    EXPECT_EQ(clock->GetTicksPerSecond(), 1000);
    core.transportClock = 0xFFFFFF00u;
    EXPECT_EQ(clock->GetTime(), 0xFFFFFF00LL);
    core.transportClock = 0x100u;
    EXPECT_EQ(clock->GetTime(), 0x100000100LL);
    core.transportClock = 0xF0u;  // an older reading does not move it back
    EXPECT_EQ(clock->GetTime(), 0x100000100LL);
    core.transportClock = 0x200u;
    EXPECT_EQ(clock->GetTime(), 0x100000200LL);
}

// The audio thread's halt only asks: it neither waits for the core, nor logs, nor draws.
TEST_F(TimeAdviseTest, HaltAsksTheCoreToRestWithoutWaiting) {
    CTimerManagers set(Services());
    CTimeAdvise* adv = set.GetTimeAdvise();
    EXPECT_EQ(adv->OnHalt(), S_OK);
    EXPECT_EQ(core.syncState.load(), 0);  // no halt requested: nothing asked
    core.syncState = 1;
    core.idleAfter = -1;  // a core that never comes to rest
    EXPECT_EQ(adv->OnHalt(), S_OK);
    EXPECT_EQ(core.syncState.load(), 2);
    EXPECT_EQ(core.idleAsks.load(), 0);
    // With video in use the halt leaves the picture alone; the idle side then refreshes it at
    // the project's time and puts the range back, once.
    media.video = TRUE;
    transport.current = set.GetTimerManager(0);
    ASSERT_TRUE(set.GetTimerManager(0)->Start(0, 0));
    project.now = 1920;
    media.calls.clear();
    core.syncState = 0;
    EXPECT_EQ(adv->OnHalt(), S_OK);
    EXPECT_TRUE(media.calls.empty());
    EXPECT_TRUE(adv->RefreshVideoIfDue());
    EXPECT_EQ(media.calls, (std::vector<std::string>{"range 10000000 10000000", "refresh", "range 10 20"}));
    EXPECT_FALSE(adv->RefreshVideoIfDue());
    EXPECT_EQ(media.calls.size(), 3u);
}

TEST_F(TimeAdviseTest, StopClearsTheCountInAndSwitchesAnIdleClickSynthOff) {
    CTimerManagers set(Services());
    CTimeAdvise* adv = set.GetTimeAdvise();
    struct Row {
        BOOL whileRecording, audioClick, synth;
        int disabled;
    };
    const Row rows[] = {{FALSE, TRUE, TRUE, 1}, {TRUE, TRUE, TRUE, 0}, {FALSE, FALSE, TRUE, 0}, {FALSE, TRUE, FALSE, 0}};
    int n = 0;
    for (const Row& r : rows) {
        project.clickWhileRecording = r.whileRecording;
        project.audioClick = r.audioClick;
        project.metronomeSynth = r.synth;
        project.metronomeDisabled = 0;
        adv->OnStop();
        EXPECT_EQ(transport.countInCleared, ++n);
        EXPECT_EQ(project.metronomeDisabled, r.disabled);
    }
}

}  // namespace
}  // namespace timertest
