/*
 * Runs the sequencer engine's free functions against fakes and checks both their results and the
 * exact order of the calls they make. The fixture binds a fake core, fake parts and a timer
 * choice, with the core and parts writing into one log, so a single list shows the order across
 * objects. The binding, the settings path and the pump interval are process-wide, so each case
 * must leave them as the next expects. The last case needs no engine and uses its own mixer,
 * topology and synth context.
 */
#include "seqengine/SeqEngineGlobals.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "audio/graph/TopologyManager.h"
#include "midiplugins/SynthHostContext.h"
#include "model/SeqEngineSettings.h"
#include "seqengine/SeqEngineStart.h"
#include "tests/seqengine/CoreOnlyStart.h"
#include "tests/seqengine/FakeSeqEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/NullAudioProcessor.h"

namespace {

typedef std::vector<std::string> Calls;

// Holds a plain pointer that a test sets directly. Clearing it is visible to the test, which is
// how the thread stop is seen to drop the current manager.
struct GlueTimerChoice : ISeqTimerChoice {
    CTimerManager* GetCurrentTimerManager() override { return current; }
    void ClearCurrentTimerManager() override { current = nullptr; }
    CTimerManager* current = nullptr;
};

class SeqEngineGlue : public ::testing::Test {
protected:
    void SetUp() override {
        std::string p = dir.file("REDOZO.INI");
        // Widens byte by byte without decoding, so the temporary folder's path has to be ASCII.
        // The narrow copy is kept for the tests that write the file through ofstream.
        SetSeqSettingsPath(std::u16string(p.begin(), p.end()).c_str());
        iniPath = p;
        Bind(&core);
    }
    // The threads run code of the fixture's parts, so they are stopped before the unbinding and
    // before the members are destroyed. The pump interval goes back to 500, the value an empty
    // settings file gives, so a case that changed it does not affect the next.
    void TearDown() override {
        StopSequencerThreads();
        UnbindSequencerEngine();
        SetPumpInterval(500);
        SetSeqSettingsPath(nullptr);
    }
    talvotest::TempDir dir;
    std::string iniPath;
    // Declared before the core and parts that keep its address, so it is destroyed after them.
    FakeCallLog log;
    FakeSeqCore core{&log};
    FakeEngineParts parts{&log};
    GlueTimerChoice timers;

    // The engine start's first stage with this core and the fixture's parts and timer choice,
    // or those given.
    void Bind(ISeqCore* with) { Bind(with, &parts, &timers); }
    // The start object and the record are locals, so whatever the binding needs from them must be
    // taken before this returns. The core, parts and timer choice are passed by address and must
    // outlive the binding.
    void Bind(ISeqCore* with, ISeqEngineParts* withParts, ISeqTimerChoice* withTimers) {
        CoreOnlyStart start;
        start.core = with;
        start.parts = withParts;
        SeqEngineServices record;
        record.start = &start;
        record.timers = withTimers;
        BindSequencerEngine(record);
    }
};

TEST_F(SeqEngineGlue, ClockSelectorsForwardToTheCore) {
    EXPECT_EQ(GetSeqClockValue(0), 11u);
    EXPECT_EQ(GetSeqClockValue(1), 22u);
    EXPECT_EQ(GetSeqClockValue(2), 33u);
    EXPECT_EQ(GetSeqClockValue(3), 44u);
    EXPECT_EQ(GetSeqClockValue(4), 0u);
    EXPECT_EQ(GetSeqClockValue(-1), 0u);
    SetSeqClockValue(0, 5);
    SetSeqClockValue(2, 6);
    SetSeqClockValue(3, 7);  // not a settable selector
    EXPECT_EQ(GetMidiActivity(250), 3);
    // The whole log is compared, so this also shows that the reads leave no entry and that setting
    // selector 3 never reaches the core.
    EXPECT_EQ(log.calls, (Calls{"set1 5", "set3 6", "activity 250"}));
    Bind(nullptr);
    EXPECT_EQ(GetSeqClockValue(0), 0u);  // before the engine: no crash
    EXPECT_EQ(GetMidiActivity(10), 0);
}

TEST_F(SeqEngineGlue, ShutdownTearsDownInItsFixedOrderAndDropsTheLists) {
    ASSERT_TRUE(MakeSeqEngineDeviceLists());
    ASSERT_NE(GetMidiInDevList(), nullptr);
    ASSERT_NE(GetMidiOutDevList(), nullptr);
    // Set by hand because no start has run here; otherwise the check for a cleared flag below
    // would prove nothing.
    SetSeqEngineRunning(TRUE);
    EXPECT_TRUE(ShutdownSeqEngine());
    EXPECT_FALSE(IsSeqEngineRunning());
    EXPECT_EQ(GetMidiInDevList(), nullptr);
    EXPECT_EQ(GetMidiOutDevList(), nullptr);
    EXPECT_EQ(log.calls, (Calls{"StopEngine 0", "ShutdownAudioConfig", "FreeSysxBanks", "FreeMidiDeviceCollections",
                                "FreeTransport", "CloseMidiOutDevices", "DeleteMidiOutDevices",
                                "FreeInstrumentDefinitions", "Shutdown"}));
    // The engine has let its objects go: nothing forwards to the core it shut down.
    EXPECT_EQ(GetSeqCore(), nullptr);
    EXPECT_EQ(GetSeqEngineParts(), nullptr);
}

// Each binding replaces every object of the one before; binding the first again gives them back.
TEST_F(SeqEngineGlue, AnotherBindingReplacesTheObjectsAndTheFirstGivesThemBack) {
    FakeSeqCore inner(&log);
    Bind(&inner, nullptr, nullptr);
    EXPECT_EQ(GetSeqCore(), &inner);
    EXPECT_EQ(GetSeqEngineParts(), nullptr);
    EXPECT_EQ(GetCurrentTimerManager(), nullptr);
    // Besides being the second half of the test, this takes the local core out of the binding
    // before it goes out of scope, so TearDown does not meet a dead object.
    Bind(&core);
    EXPECT_EQ(GetSeqCore(), &core);
    EXPECT_EQ(GetSeqEngineParts(), &parts);
    // Set after the bind and still seen, so the choice is asked at each call. The kind is the
    // manager's index in the parts' array: managers[1] gives 1.
    timers.current = parts.managers[1];
    EXPECT_EQ(GetCurrentTimerManager(), parts.managers[1]);
    EXPECT_EQ(GetTimerManagerKind(), 1);
}

TEST_F(SeqEngineGlue, PumpIntervalFromSettingsAndLookahead) {
    std::ofstream(iniPath) << "[Options]\nPumpDataMsec=5\n";
    core.inputQueue = reinterpret_cast<CInputQueue*>(0x20);
    ASSERT_TRUE(StartSequencerThreads());
    EXPECT_EQ(GetPumpIntervalMsec(), 20);
    StopSequencerThreads();

    // Opening the stream truncates the file, so the key is gone and the default of 500 applies.
    // The threads are started again because the start is what picks up the setting; the earlier 5
    // had been raised to 20.
    std::ofstream(iniPath) << "[Options]\n";
    ASSERT_TRUE(StartSequencerThreads());
    EXPECT_EQ(GetPumpIntervalMsec(), 500);

    // Latency 100 (no configuration) and pump 500: 500; latency 300: 900.
    RefreshAudioLatency();
    // Both results fit the larger of the pump interval and three times the latency: max(500, 300)
    // is 500 and max(500, 900) is 900.
    EXPECT_EQ(GetLookaheadMsec(), 500);
    parts.haveConfig = true;
    RefreshAudioLatency();
    EXPECT_EQ(GetAudioLatencyMsec(), 300);
    EXPECT_EQ(GetLookaheadMsec(), 900);
    // The configuration is still there, so 100 is the fallback after a failed query and the
    // earlier 300 is not kept.
    parts.queryResult = E_INVALIDARG;  // the device query must succeed
    RefreshAudioLatency();
    EXPECT_EQ(GetAudioLatencyMsec(), 100);

    // The interval in use changes at once and is held at 20, while the settings file keeps the 7
    // as given.
    SetPumpDataMsec(7);
    EXPECT_EQ(GetPumpIntervalMsec(), 20);
    EXPECT_EQ(GetSeqOptionInt(u"PumpDataMsec", 0), 7);
}

TEST_F(SeqEngineGlue, ThreadsStartAndStopAreJoinedForReal) {
    core.inputQueue = reinterpret_cast<CInputQueue*>(0x20);
    ASSERT_TRUE(StartSequencerThreads());
    EXPECT_TRUE(IsPlayThreadRunning());
    EXPECT_TRUE(IsInputThreadRunning());
    EXPECT_EQ(GetInputQueue(), core.inputQueue);
    timers.current = parts.managers[2];
    EXPECT_EQ(GetTimerManagerKind(), 2);
    // Drops the entries of the start, so the list below holds the stop's calls alone.
    log.calls.clear();
    StopSequencerThreads();
    // Both bodies had returned before the stop did.
    EXPECT_TRUE(parts.playEnded.load());
    EXPECT_TRUE(parts.inputEnded.load());
    EXPECT_FALSE(IsPlayThreadRunning());
    EXPECT_EQ(GetCurrentTimerManager(), nullptr);
    EXPECT_EQ(GetTimerManagerKind(), 4);
    EXPECT_EQ(log.calls, (Calls{"RefTime null", "ReleaseTimerHost", "StopAllTimers", "StopTimerManager",
                                "ClearAudioClockHook"}));
}

// The threads run the parts bound when they were made: parts bound afterwards (another engine's)
// are not theirs, however late the threads' bodies begin.
TEST_F(SeqEngineGlue, TheThreadsRunThePartsBoundAtTheirStart) {
    core.inputQueue = reinterpret_cast<CInputQueue*>(0x20);
    ASSERT_TRUE(StartSequencerThreads());
    FakeEngineParts later{&log};
    Bind(&core, &later, &timers);
    StopSequencerThreads();
    // Puts the fixture's parts back before the local ones go out of scope. The stop above ran with
    // the later parts bound and still ended the threads of the first.
    Bind(&core);
    EXPECT_TRUE(parts.playEnded.load());
    EXPECT_TRUE(parts.inputEnded.load());
    EXPECT_FALSE(later.playEnded.load());
    EXPECT_FALSE(later.inputEnded.load());
}

// The play thread is already running when the missing queue is found, so the failed start has to
// end it and release the timer host again. playEnded shows that its body did run and return.
TEST_F(SeqEngineGlue, WithoutAnInputQueueTheStartIsUndone) {
    core.inputQueue = nullptr;
    EXPECT_FALSE(StartSequencerThreads());
    EXPECT_FALSE(IsPlayThreadRunning());
    EXPECT_TRUE(parts.playEnded.load());
    EXPECT_EQ(log.calls, (Calls{"RefTime set", "SetupTimerHost", "ReleaseTimerHost"}));
}

TEST_F(SeqEngineGlue, SmallForwards) {
    EXPECT_EQ(GetTimerManagerKind(), 4);
    // An address that matches none of the parts' managers gives 4, the same answer as no manager
    // at all.
    timers.current = reinterpret_cast<CTimerManager*>(0x999);
    EXPECT_EQ(GetTimerManagerKind(), 4);
    DWORD now = 0;
    EXPECT_EQ(GetActiveTimerNow(&now), &now);
    EXPECT_EQ(now, 1234u);
    EXPECT_EQ(GetActiveTimerState(), 7);
    EXPECT_EQ(GetInputDispatcher(), &parts);
    core.state = 0;
    EXPECT_TRUE(IsCoreFlagClear());
    core.state = 2;
    EXPECT_FALSE(IsCoreFlagClear());
    SetSeqEngineValue(0xABCD);
    EXPECT_EQ(GetSeqEngineValue(), 0xABCDu);
}

// Records only the node switch. Its list is shared with the synth context below, so one comparison
// shows the order between the two objects.
struct FakeMixer : talvotest::NullAudioProcessor {
    HRESULT SetNodeSuspended(LONG node, LONG flag) override {
        calls.push_back("node " + std::to_string(node) + " " + std::to_string(flag));
        return S_OK;
    }
    Calls calls;
};
// Only the mixer is answered. Everything else returns E_NOTIMPL, so a switch that came to depend
// on another call would get a failure.
struct GlobalsTopology : ITopologyManager {
    IAudioProcessor* GetMixer() override { return mixer; }
    HRESULT AllocateTrackId(LONG*, BOOL) override { return E_NOTIMPL; }
    HRESULT GetTrackNodeAt(LONG, LONG, ITrackNode**) override { return E_NOTIMPL; }
    HRESULT GetTrackIndex(LONG, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT MoveTrack(LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetTrackOrderCount(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT GetTrackOrder(LONG, LONG*, LONG) override { return E_NOTIMPL; }
    HRESULT GetTrackOrderAlt(LONG, LONG*, LONG) override { return E_NOTIMPL; }
    HRESULT ConnectTrackToDefaultOutput(LONG) override { return E_NOTIMPL; }
    HRESULT SetTrackOrder(LONG, const LONG*, LONG) override { return E_NOTIMPL; }
    HRESULT GetTrackName(LONG, CString*) override { return E_NOTIMPL; }
    HRESULT GetNode(LONG, IAudioProcessor**) override { return E_NOTIMPL; }
    HRESULT GetConnection(LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT GetSendDestination(LONG, LONG, SendDestination*) override { return E_NOTIMPL; }
    IAudioProcessor* mixer = nullptr;
};
struct FakeSynthContext : ISynthHostContext {
    explicit FakeSynthContext(Calls* c) : calls(c) {}
    LONG GetNodeId() override { return 9; }
    HRESULT ResumeProcessing(BOOL r) override {
        calls->push_back(r ? "resume" : "suspend");
        return S_OK;
    }
    Calls* calls;
};

TEST(SynthContextSwitch, NodeFlagThenContext) {
    FakeMixer mixer;
    GlobalsTopology topo;
    FakeSynthContext ctx(&mixer.calls);
    // Fails before the context is touched: the list compared below has no entry from this call.
    EXPECT_EQ(ResumeSynthContext(&ctx, &topo), E_FAIL);  // no mixer
    topo.mixer = &mixer;
    EXPECT_EQ(SuspendSynthContext(&ctx, &topo), S_OK);
    EXPECT_EQ(ResumeSynthContext(&ctx, &topo), S_OK);
    // Node 9 comes from the context. Flag 1 suspends and 0 resumes, and in both directions the
    // node is switched before the context.
    EXPECT_EQ(mixer.calls, (Calls{"node 9 1", "suspend", "node 9 0", "resume"}));
    EXPECT_EQ(ResumeSynthContext(nullptr, &topo), E_POINTER);
}

}  // namespace
