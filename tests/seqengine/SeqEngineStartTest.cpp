#include "seqengine/SeqEngineStart.h"

#include "seqengine/SysxInput.h"
#include "seqengine/OpenMidiInputs.h"
#include "seqengine/OpenMidiOutputs.h"
#include "tests/seqengine/SeqFixture.h"
#include "tests/support/VirtualMidiTools.h"

namespace {

class FakeServices : public ISeqStartServices {
public:
    explicit FakeServices(ISeqCore* core) : core(core) {}
    BOOL IsKernelStreamingUsable() override {
        log.push_back("ks?");
        return ksUsable;
    }
    int OpenAudioEngine(int mode, const DWORD options[kEngineOptionWords]) override {
        log.push_back("audio " + std::to_string(mode) + " " + std::to_string(options[0]));
        return audioResult;
    }
    IUnknown* GetAudioDriverObject() override { return reinterpret_cast<IUnknown*>(&driverStandIn); }
    void ShowKernelStreamingNotice() override { log.push_back("notice"); }
    ISeqCore* GetCore() override { return core; }
    ISeqHost* GetHost() override { return reinterpret_cast<ISeqHost*>(&driverStandIn); }
    ISeqEngineParts* GetEngineParts() override { return nullptr; }
    BOOL StartPumpThreads(BOOL noPlayThread) override {
        log.push_back("pump " + std::to_string(noPlayThread));
        return pumpResult;
    }
    void StopPumpThreads() override { log.push_back("stop pump"); }
    void ReadRackOptions() override { log.push_back("rack"); }
    void StartInstrumentDefinitions(DWORD word) override { log.push_back("instruments " + std::to_string(word)); }

    ISeqCore* core;
    int driverStandIn = 0;
    BOOL ksUsable = TRUE;
    int audioResult = 0;
    BOOL pumpResult = TRUE;
    std::vector<std::string> log;
};

constexpr DWORD kOptions[kEngineOptionWords] = {7, 0, 0, 0, 0, 0, 0, 0, 0, 42, 0, 0};

}  // namespace

// Each case starts the engine itself: nothing of the device fixture's is bound, so the start makes
// the device lists and the stop frees them, as in the program.
class EngineStart : public SeqDeviceTest {
protected:
    void SetUp() override {
        SeqDeviceTest::SetUp();
        StopFixtureEngine();
        WriteKey(u"Options", u"SendLocalOff", u"0");
        WriteKey(u"MIDI Input Devices", u"0", u"Virtual MIDI In 2");
        WriteKey(u"MIDI Input Devices", u"MaxInPort", u"2000000000");
        WriteKey(u"MIDI Output Devices", u"0", u"Virtual MIDI Out 2");
        WriteKey(u"MIDI Output Devices", u"MaxOutPort", u"2000000000");
        record.sysxInput = &sysxInput;
    }
    void TearDown() override {
        StopForNextCase();
        SeqDeviceTest::TearDown();
    }
    // Takes down what a start made, as the program's stop does, so that the next case starts again.
    void StopForNextCase() { StopSequencerEngine(&services); }
    static int Count(FWList<CMidiOutDev*>* list) { return list ? list->GetCount() : 0; }
    static int Count(FWList<CMidiInDev*>* list) { return list ? list->GetCount() : 0; }
    FakeServices services{&core};
    SeqEngineServices record{&services, nullptr};
};

TEST_F(EngineStart, AutomaticModeTakesKernelStreamingAndTellsOnce) {
    ASSERT_EQ(StartSequencerEngine(record, kDriverModeAuto, kOptions, TRUE), kSeqStartOk);
    EXPECT_EQ(services.log, (std::vector<std::string>{"ks?", "notice", "audio 2000 7", "pump 1", "rack", "instruments 42"}));
    EXPECT_EQ(ReadKey(u"Options", u"AskedCore"), u"1");
    EXPECT_EQ(GetSeqDriverMode(), kDriverModeKs);
    EXPECT_TRUE(GetNoPlayThread());
    EXPECT_NE(GetPumpEvent(), nullptr);
    EXPECT_NE(GetInputEvent(), GetPumpEvent());
    EXPECT_EQ(GetSeqCore(), &core);
    EXPECT_EQ(GetEngineOptions()[9], 42u);
    EXPECT_EQ(core.calls, (std::vector<std::string>{"Initialize", "resync set", "ignore stamps 1", "ring 64",
                                                    "inbuf 64 255"}));
    // The devices of the settings file are open, the huge maxima notwithstanding.
    ASSERT_EQ(GetMidiInDevCount(), 1);
    EXPECT_EQ(std::u16string(GetMidiInDev(0)->GetName()), u"Virtual MIDI In 2");
    EXPECT_EQ(GetMidiOutDevName(0), u"Virtual MIDI Out 2");
    EXPECT_EQ(Count(GetMidiOutDevList()), 3);  // mapper and two devices

    services.log.clear();
    core.calls.clear();
    EXPECT_EQ(StartSequencerEngine(record, kDriverModeAuto, kOptions, FALSE), kSeqStartAlready);
    EXPECT_TRUE(services.log.empty());
    EXPECT_TRUE(core.calls.empty());
    EXPECT_EQ(Count(GetMidiOutDevList()), 3);
}

TEST_F(EngineStart, ModesAsGivenAndAutomaticWithoutKernelStreaming) {
    WriteKey(u"Options", u"AskedCore", u"1");
    struct {
        int mode;
        BOOL ks;
        int expected;
        bool asks;
    } cases[] = {{kDriverModeAsio, TRUE, kDriverModeAsio, false}, {kDriverModeMme, TRUE, kDriverModeMme, true},
                 {kDriverModeKs, FALSE, kDriverModeKs, true}, {kDriverModeAuto, FALSE, kDriverModeMme, true},
                 {kDriverModeAuto, TRUE, kDriverModeKs, true}};
    for (auto c : cases) {
        services.log.clear();
        services.ksUsable = c.ks;
        ASSERT_EQ(StartSequencerEngine(record, c.mode, kOptions, FALSE), kSeqStartOk);
        EXPECT_EQ(GetSeqDriverMode(), c.expected);
        EXPECT_EQ(services.log[0] == "ks?", c.asks) << c.mode;
        EXPECT_EQ(std::count(services.log.begin(), services.log.end(), "notice"), 0);
        StopForNextCase();
    }
}

TEST_F(EngineStart, AudioEngineResultsBecomeStartCodesWithTheMidiSideStarted) {
    struct {
        int audio, code;
        bool resync;
    } cases[] = {{0, 0, true}, {3, 0, true}, {10, 2, false}, {11, 3, false}, {13, 4, false}, {12, 5, false}, {99, 6, false}};
    for (auto c : cases) {
        services.audioResult = c.audio;
        core.calls.clear();
        ASSERT_EQ(StartSequencerEngine(record, kDriverModeMme, kOptions, FALSE), c.code) << c.audio;
        EXPECT_EQ(std::count(core.calls.begin(), core.calls.end(), "resync set"), c.resync ? 1 : 0) << c.audio;
        EXPECT_EQ(GetMidiOutDevCount(), 1) << c.audio;
        EXPECT_TRUE(IsSeqEngineRunning());
        StopForNextCase();
    }
}

TEST_F(EngineStart, WithoutStartServicesNothingStarts) {
    EXPECT_EQ(StartSequencerEngine(SeqEngineServices{}, kDriverModeMme, kOptions, FALSE), kSeqStartFailed);
    EXPECT_FALSE(IsSeqEngineRunning());
    EXPECT_TRUE(services.log.empty());
    EXPECT_TRUE(core.calls.empty());
    EXPECT_EQ(GetMidiOutDevCount(), 0);
    EXPECT_EQ(GetSeqCore(), nullptr);
}

namespace {

struct OneTimerChoice : ISeqTimerChoice {
    CTimerManager* GetCurrentTimerManager() override { return reinterpret_cast<CTimerManager*>(&standIn); }
    void ClearCurrentTimerManager() override {}
    int standIn = 0;
};

struct SilentObserver final : CMidiInputMonitor::CObserver {
    void OnShortMsg(DWORD, const LONG*) override {}
    void OnLongMsg(const BYTE*, DWORD, CMidiInDev*) override {}
};

}  // namespace

// A failed start leaves nothing of its record bound and no core initialized, so the next start
// (or none) finds the engine as it was before.
TEST_F(EngineStart, CoreOrPumpFailuresStartNothing) {
    FakeProjectLink other;
    OneTimerChoice timers;
    COpenMidiInputs opened;
    record.projectLink = &other;
    record.timers = &timers;
    record.portProject = &portOwner;
    record.openInputs = &opened;
    record.inputMonitor = &inputMonitor;
    SilentObserver watcher;
    const auto nothingBound = [&](const char* what) {
        EXPECT_FALSE(IsSeqEngineRunning()) << what;
        EXPECT_EQ(GetSeqCore(), nullptr) << what;
        EXPECT_EQ(&CSeqPortList::OfEngine(nullptr).GetProjectLink(), AbsentSeqProjectLink()) << what;
        EXPECT_EQ(GetCurrentTimerManager(), nullptr) << what;
        EXPECT_NE(GetOpenMidiInputList(), &opened) << what;
        EXPECT_EQ(GetMidiOutDevList(), nullptr) << what;
        EXPECT_EQ(GetMidiInDevList(), nullptr) << what;
        EXPECT_FALSE(AddMidiInputObserver(&watcher)) << what;
    };
    core.initializeResult = FALSE;
    EXPECT_EQ(StartSequencerEngine(record, kDriverModeMme, kOptions, FALSE), kSeqStartFailed);
    EXPECT_EQ(services.log, std::vector<std::string>{"ks?"});
    nothingBound("core refused");
    EXPECT_EQ(std::count(core.calls.begin(), core.calls.end(), "Shutdown"), 0);

    core.initializeResult = TRUE;
    services.pumpResult = FALSE;
    services.log.clear();
    core.calls.clear();
    EXPECT_EQ(StartSequencerEngine(record, kDriverModeMme, kOptions, FALSE), kSeqStartFailed);
    EXPECT_EQ(services.log, (std::vector<std::string>{"ks?", "audio 32 7", "pump 0", "stop pump"}));
    EXPECT_EQ(GetMidiOutDevCount(), 0);
    nothingBound("pump refused");
    // The core it initialized is shut down again, its resync object let go first.
    ASSERT_GE(core.calls.size(), 2u);
    EXPECT_EQ(core.calls.back(), "Shutdown");
    EXPECT_NE(std::find(core.calls.begin(), core.calls.end(), "resync null"), core.calls.end());
}

TEST_F(EngineStart, ASettingsFileThatIsMissingGivesDefaults) {
    SetSeqSettingsPath(u"/nonexistent/folder/REDOZO.INI");
    ASSERT_EQ(StartSequencerEngine(record, kDriverModeAuto, kOptions, FALSE), kSeqStartOk);
    // No output list was ever chosen: the system's first output opens, so a song plays.
    ASSERT_EQ(GetMidiOutDevCount(), 1);
    MIDIOUTCAPSW caps{};
    ASSERT_EQ(midiOutGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
    EXPECT_EQ(GetMidiOutDevName(0), std::u16string(caps.szPname));
    EXPECT_EQ(GetMidiInDevCount(), 0);
    EXPECT_EQ(std::count(services.log.begin(), services.log.end(), "notice"), 1);  // AskedCore reads 0
}

TEST_F(EngineStart, NoDevicesOrAPortInUseStillStartTheEngine) {
    // A machine without MIDI devices: the engine runs with no ports.
    UseDevices(TalvoMidiSetup{{}, {}, false, 0});
    ASSERT_EQ(StartSequencerEngine(record, kDriverModeMme, kOptions, FALSE), kSeqStartOk);
    EXPECT_EQ(Count(GetMidiOutDevList()), 0);
    EXPECT_EQ(Count(GetMidiInDevList()), 0);
    EXPECT_EQ(GetMidiOutDevCount(), 0);
    EXPECT_EQ(std::count(core.calls.begin(), core.calls.end(), "ring 64"), 0);  // no inputs: no buffers
    StopForNextCase();

    // The listed output is taken by another program and the input has gone: neither gets a port.
    UseDevices(TalvoMidiDefaultSetup());
    TalvoMidiOutFaults busy;
    busy.open = MMSYSERR_ALLOCATED;
    ASSERT_TRUE(TalvoMidiOutSetFaults(1, busy));
    TalvoMidiInFaults gone;
    gone.open = MMSYSERR_BADDEVICEID;
    ASSERT_TRUE(TalvoMidiInSetFaults(1, gone));
    ASSERT_EQ(StartSequencerEngine(record, kDriverModeMme, kOptions, FALSE), kSeqStartOk);
    EXPECT_EQ(GetMidiOutDevCount(), 0);
    EXPECT_EQ(GetMidiInDevCount(), 0);
    EXPECT_TRUE(IsSeqEngineRunning());
}

// A device plugged in while the engine runs is listed once, after the others, and can be opened;
// the devices listed stay as they were (the open port too), and a refresh with nothing new, or
// with the engine stopped, adds nothing.
TEST_F(EngineStart, APluggedInDeviceIsListedOnceAndTheOpenPortsStay) {
    ASSERT_EQ(StartSequencerEngine(record, kDriverModeMme, kOptions, FALSE), kSeqStartOk);
    FWList<CMidiOutDev*>* outs = GetMidiOutDevList();
    FWList<CMidiInDev*>* ins = GetMidiInDevList();
    const int outsBefore = Count(outs), insBefore = Count(ins);
    ASSERT_GT(outsBefore, 0);
    ASSERT_EQ(GetMidiOutDevCount(), 1);
    CMidiOutDev* open = GetMidiOutDev(0);
    RefreshSeqEngineDeviceLists();
    EXPECT_EQ(Count(outs), outsBefore);
    EXPECT_EQ(Count(ins), insBefore);

    const std::u16string out = u"Plugged Out", in = u"Plugged In";
    ASSERT_EQ(TalvoMidiPlugInPair(out, in), MMSYSERR_NOERROR);
    for (int round = 0; round < 2; ++round) {
        RefreshSeqEngineDeviceLists();
        ASSERT_EQ(Count(outs), outsBefore + 1) << "round " << round;
        ASSERT_EQ(Count(ins), insBefore + 1) << "round " << round;
    }
    EXPECT_EQ(std::u16string(outs->GetAt(outsBefore)->GetName()), out);
    EXPECT_EQ(std::u16string(ins->GetAt(insBefore)->GetName()), in);
    EXPECT_EQ(GetMidiOutDev(0), open);
    EXPECT_TRUE(open->IsOpen());
    ASSERT_TRUE(OpenMidiOutDeviceByName(out.c_str()));
    ASSERT_TRUE(OpenMidiInDeviceByName(in.c_str()));
    EXPECT_EQ(GetMidiOutDevCount(), 2);
    EXPECT_EQ(std::u16string(GetMidiOutDev(1)->GetName()), out);
    StopForNextCase();

    ASSERT_EQ(TalvoMidiPlugInPair(u"Later Out", u"Later In"), MMSYSERR_NOERROR);
    RefreshSeqEngineDeviceLists();
    EXPECT_EQ(Count(GetMidiOutDevList()), 0) << "nothing listed while the engine is stopped";
}

// The listed outputs open into the list the caller hands the start (the one its pump and timed
// events read); taking the devices down empties that list and leaves it to its owner.
TEST_F(EngineStart, TheListedOutputsOpenIntoTheListTheCallerHandsIn) {
    COpenMidiOutputs open;
    SeqEngineServices given = record;
    given.openOutputs = &open;
    ASSERT_EQ(StartSequencerEngine(given, kDriverModeMme, kOptions, FALSE), kSeqStartOk);
    ASSERT_EQ(open.GetCount(), 1);
    EXPECT_EQ(std::u16string(open.GetAt(0)->GetName()), u"Virtual MIDI Out 2");
    EXPECT_EQ(GetMidiOutDev(0), open.GetAt(0));
    CloseMidiOutDevices();
    EXPECT_EQ(open.GetCount(), 0);
    ASSERT_TRUE(OpenMidiOutDeviceByName(u"Virtual MIDI Out 1"));
    ASSERT_EQ(open.GetCount(), 1);
    EXPECT_EQ(std::u16string(open.GetAt(0)->GetName()), u"Virtual MIDI Out 1");
    DeleteMidiOutDeviceArray();
    EXPECT_EQ(open.GetCount(), 0);
    StopForNextCase();
}

// The listed inputs open into the list the caller hands the start, which the process's device
// functions then answer from; a reopen keeps one entry, and taking the devices down empties it.
TEST_F(EngineStart, TheListedInputsOpenIntoTheListTheCallerHandsIn) {
    COpenMidiInputs open;
    SeqEngineServices given = record;
    given.openInputs = &open;
    ASSERT_EQ(StartSequencerEngine(given, kDriverModeMme, kOptions, FALSE), kSeqStartOk);
    ASSERT_GE(open.GetCount(), 1);
    EXPECT_EQ(GetMidiInDevCount(), open.GetCount());
    EXPECT_EQ(GetMidiInDev(0), open.GetAt(0));
    EXPECT_EQ(GetOpenMidiInDeviceIds(), open.GetDeviceIds());
    CloseMidiInDevices();
    EXPECT_EQ(open.GetCount(), 0);
    ASSERT_TRUE(OpenMidiInDeviceByName(u"Virtual MIDI In 1"));
    ASSERT_TRUE(OpenMidiInDeviceByName(u"Virtual MIDI In 1"));
    ASSERT_EQ(open.GetCount(), 1);
    EXPECT_EQ(std::u16string(open.GetAt(0)->GetName()), u"Virtual MIDI In 1");
    EXPECT_EQ(FindMidiInDevById(open.GetAt(0)->GetDeviceId()), open.GetAt(0));
    DeleteMidiInDeviceArray();
    EXPECT_EQ(open.GetCount(), 0);
    StopForNextCase();
}

// The free functions' port list asks the link the engine was started with; a record without one
// leaves a project its hardware ports alone, no audio inputs and MMC output off.
TEST_F(EngineStart, PortQuestionsGoToTheRecordsProjectLink) {
    FakeProjectLink other;
    other.routers.push_back(nullptr);
    const SeqEngineServices withLink{&services, nullptr, &other};
    const SeqEngineServices without{&services, nullptr, nullptr};
    struct {
        const SeqEngineServices* record;
        int extraPorts, inputs;
        BOOL mmc;
    } cases[] = {{&withLink, 1, 4, TRUE}, {&without, 0, 0, FALSE}};
    for (const auto& c : cases) {
        ASSERT_EQ(StartSequencerEngine(*c.record, kDriverModeMme, kOptions, FALSE), kSeqStartOk);
        CSeqPortList ports = CSeqPortList::OfEngine(kProject);
        EXPECT_EQ(ports.GetOutputCount(), GetMidiOutDevCount() + c.extraPorts);
        EXPECT_EQ(ports.GetInputCount(), c.inputs);
        EXPECT_EQ(ports.GetProjectLink().GetMmcOutputSwitch(kProject), c.mmc);
        EXPECT_EQ(&ports.GetProjectLink(), c.record == &without ? AbsentSeqProjectLink() : &other);
        StopForNextCase();
    }
}
