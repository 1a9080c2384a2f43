// System-exclusive input through the real core and the device lists: buffers go round while long
// dumps arrive, pieces are joined per input, bad input costs only itself, and echo goes out on
// the echo outputs a moment later.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/MmPacer.h"
#include "model/Seq.h"
#include "seqengine/EngineTimedEvents.h"
#include "seqengine/LiveMidiInput.h"
#include "seqengine/LongMessageSender.h"
#include "seqengine/MidiDevices.h"
#include "seqengine/MidiInputMonitor.h"
#include "seqengine/MidiOutDev.h"
#include "seqengine/OpenMidiOutputs.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/SysxBank.h"
#include "platform/mm/Timer.h"
#include "seqengine/SysxInput.h"
#include "tests/seqengine/PlatformInputWrap.h"
#include "tests/seqengine/SeqFixture.h"
#include "tests/seqengine/StartedSeqEngine.h"
#include "tests/support/NullSeqCore.h"
#include "tests/support/RealTimeCounts.h"
#include "tests/support/VirtualMidiTools.h"
#include "tests/support/WaitUntil.h"

namespace {

using Bytes = std::vector<BYTE>;

class Collector : public CMidiInputMonitor::CObserver {
public:
    void OnShortMsg(DWORD, const LONG*) override {}
    void OnLongMsg(const BYTE* bytes, DWORD length, CMidiInDev*) override { seen.emplace_back(bytes, bytes + length); }
    std::vector<Bytes> seen;
};

class Recorder : public ISysxInputHost {
public:
    BOOL IsRecordingSysx() override { return recording; }
    void RecordSysx(DWORD, DWORD device, const BYTE* bytes, DWORD length) override {
        taken.push_back({device, Bytes(bytes, bytes + length)});
    }
    void SysxToPluginInput(DWORD, CMidiInDev*, const BYTE*, DWORD length) override { pluginBytes += length; }
    BOOL recording = TRUE;
    std::vector<std::pair<DWORD, Bytes>> taken;
    size_t pluginBytes = 0;
};

struct NoHost : NullSeqHost {};

// The engine is started by Open as the program starts its own (nothing of the device fixture's is
// bound): the real core, its host, the fixture's opened inputs and system-exclusive input handed in.
class SysxInputTest : public SeqDeviceTest {
protected:
    void SetUp() override {
        SeqDeviceTest::SetUp();
        StopFixtureEngine();
        real.reset(CreateSeqCore());
        inputMonitor.AddObserver(&collector);
    }
    void TearDown() override {
        talvotest::CountLongInputCallbacks(false);
        inputMonitor.RemoveObserver(&collector);
        real->SelectSyncMode(-1, SeqSyncRecord{});
        // The engine's stop stops the system-exclusive side, frees the devices and shuts the core down.
        engine.reset();
        SeqDeviceTest::TearDown();
        real.reset();
    }
    // Dumps echoed to the second virtual output, the one echo port.
    void EchoToTheSecondOutput() {
        WriteKey(u"Options", u"SysxEchoEnabled", u"1");
        WriteKey(u"MIDI Echo Devices", u"0", u"Virtual MIDI Out 2");
        WriteKey(u"MIDI Echo Devices", u"MaxEchoPort", u"0");
    }
    // The default virtual devices with no output looping back: echoes come back in no input.
    void UseDevicesWithoutLoopback() {
        TalvoMidiSetup setup = TalvoMidiDefaultSetup();
        for (TalvoMidiOutDesc& out : setup.outputs) out.loopbackInput = -1;
        UseDevices(setup);
    }
    // The listed inputs and outputs open and the system-exclusive side started by the engine
    // start, input logged.
    void Open(int inputs) {
        WriteKey(u"Options", u"SendLocalOff", u"0");
        WriteKey(u"MIDI Output Devices", u"0", u"Virtual MIDI Out 1");
        WriteKey(u"MIDI Output Devices", u"1", u"Virtual MIDI Out 2");
        WriteKey(u"MIDI Output Devices", u"MaxOutPort", u"1");
        WriteKey(u"MIDI Input Devices", u"0", u"Virtual MIDI In 1");
        if (inputs > 1) WriteKey(u"MIDI Input Devices", u"1", u"Virtual MIDI In 2");
        WriteKey(u"MIDI Input Devices", u"MaxInPort", inputs > 1 ? u"1" : u"0");
        SeqEngineServices services;
        services.sysx = sysxHost;
        services.projectLink = &link;
        services.portProject = &portOwner;
        services.openInputs = ownInputs ? nullptr : &openInputs;
        services.sysxInput = &sysxInput;
        services.inputMonitor = &inputMonitor;
        engine.emplace(real.get(), services, &host);
        ASSERT_TRUE(engine->Running());
        ASSERT_EQ(GetMidiOutDevCount(), 2);
        ASSERT_EQ(GetMidiInDevCount(), inputs);
        ASSERT_TRUE(real->SelectSyncMode(0, SeqSyncRecord{}));
        real->SetLogWhileStopped(TRUE);
    }
    // Steps the clock a millisecond at a time and, as the input thread does, hands every
    // system-exclusive entry of the input log on through the engine's device list.
    void Pump(int ms) {
        for (int i = 0; i < ms; ++i) {
            ASSERT_TRUE(TalvoMmAdvance(1));
            TakeLog();
        }
    }
    void TakeLog() {
        const SeqInputLogEntry* log = real->GetInputLog();
        for (; logRead != real->GetInputLogWriteIndex(); logRead = (logRead + 1) % 3072) {
            if (log[logRead].message == SeqInputLogEntry::kSysx) {
                CEngineInputDevices& by = handlingDevices ? *handlingDevices : devices;
                by.SetCore(handlingCore ? handlingCore : real.get());
                talvotest::CountAllocationsOnThisThread(countHandling);
                by.HandleSysx(log[logRead].device, static_cast<DWORD>(log[logRead].tick));
                talvotest::CountAllocationsOnThisThread(false);
            } else
                logged.push_back(log[logRead].message);
        }
    }
    void Script(UINT input, const std::string& text) {
        std::vector<TalvoMidiInEvent> script;
        size_t bad = 0;
        ASSERT_TRUE(TalvoMidiParseScript(text, script, &bad)) << "line " << bad;
        ASSERT_TRUE(TalvoMidiInSetScript(input, script));
    }

    NoHost host;
    std::unique_ptr<ISeqCore> real;
    std::optional<StartedSeqEngine> engine;
    Recorder recorder;
    ISysxInputHost* sysxHost = &recorder;  // handed to the start; null: the absent host
    Collector collector;
    DWORD logRead = 0;
    std::vector<DWORD> logged;
    bool countHandling = false;       // the handling alone is counted, not the clock's steps
    ISeqCore* handlingCore = nullptr;  // null: the core the side was started on
    CEngineInputDevices devices{&openInputs, &sysxInput};
    CEngineInputDevices* handlingDevices = nullptr;  // null: the fixture engine's
    bool ownInputs = false;  // the engine is given no input list: the device functions make one
};

// Counts what reaches it without keeping anything.
class CountingRecorder : public ISysxInputHost {
public:
    BOOL IsRecordingSysx() override { return TRUE; }
    void RecordSysx(DWORD, DWORD, const BYTE*, DWORD length) override { recorded += length; }
    void SysxToPluginInput(DWORD, CMidiInDev*, const BYTE*, DWORD) override {}
    size_t recorded = 0;
};

// A dump at the wire's pace (about 3 bytes a millisecond) with active sensing in between.
std::vector<TalvoMidiInEvent> Streamed(const Bytes& message, DWORD from) {
    std::vector<TalvoMidiInEvent> script;
    for (size_t i = 0; i < message.size(); i += 3) {
        TalvoMidiInEvent e;
        e.time = from + static_cast<DWORD>(i / 3);
        e.kind = TalvoMidiInEvent::Bytes;
        e.bytes.assign(message.begin() + i, message.begin() + std::min(i + 3, message.size()));
        if (i % 300 == 150) e.bytes.push_back(0xFE);
        script.push_back(e);
    }
    return script;
}

// Without a host the messages still reach the observers; nothing is recorded, and the input keeps
// its buffers going (a second message arrives whole after the first).
TEST_F(SysxInputTest, WithoutAHostMessagesReachOnlyTheObservers) {
    sysxHost = nullptr;
    Open(1);
    const Bytes identity = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    const Bytes other = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    ASSERT_TRUE(TalvoMidiInSetScript(0, {{10, TalvoMidiInEvent::Bytes, 0, identity}, {40, TalvoMidiInEvent::Bytes, 0, other}}));
    Pump(100);
    ASSERT_EQ(collector.seen.size(), 2u);
    EXPECT_EQ(collector.seen[0], identity);
    EXPECT_EQ(collector.seen[1], other);
    EXPECT_TRUE(recorder.taken.empty());
    EXPECT_EQ(recorder.pluginBytes, 0u);
}

// The buffers go to the inputs of the list the side was started with, not to every input the
// process has open: started with only the second, the first input's message never arrives.
TEST_F(SysxInputTest, BuffersGoOnlyToTheInputsOfTheListItWasStartedWith) {
    Open(2);
    StopSysxEngine();
    COpenMidiInputs secondOnly;
    secondOnly.Append(GetMidiInDev(1));
    StartSysxEngine(sysxHost, &secondOnly, GetOpenMidiOutputList());
    const Bytes first = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    const Bytes second = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    ASSERT_TRUE(TalvoMidiInSetScript(0, {{10, TalvoMidiInEvent::Bytes, 0, first}}));
    ASSERT_TRUE(TalvoMidiInSetScript(1, {{20, TalvoMidiInEvent::Bytes, 0, second}}));
    Pump(100);
    EXPECT_EQ(collector.seen, (std::vector<Bytes>{second}));
    ASSERT_EQ(recorder.taken.size(), 1u);
    EXPECT_EQ(recorder.taken[0], std::make_pair(DWORD{1}, second));
    StopSysxEngine();
}

TEST_F(SysxInputTest, DumpsLongerThanEveryBufferArriveWhole) {
    WriteKey(u"Options", u"SysxRecordBuffers", u"2");
    Open(2);
    Bytes dump(3000);
    dump.front() = 0xF0;
    for (size_t i = 1; i + 1 < dump.size(); ++i) dump[i] = static_cast<BYTE>(i * 7 % 128);
    dump.back() = 0xF7;
    const Bytes identity = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    std::vector<TalvoMidiInEvent> script = Streamed(dump, 10);
    script.push_back({1100, TalvoMidiInEvent::Bytes, 0, identity});
    ASSERT_TRUE(TalvoMidiInSetScript(0, script));
    // The second input is reserved by the host (bit 16): shown to observers, never recorded.
    GetMidiInDev(1)->SetChannelWord(0x10000);
    ASSERT_TRUE(TalvoMidiInSetScript(1, {{20, TalvoMidiInEvent::Bytes, 0, identity}}));
    Pump(1200);
    ASSERT_EQ(collector.seen.size(), 3u);
    EXPECT_EQ(collector.seen[0], identity);
    EXPECT_EQ(collector.seen[1], dump);
    EXPECT_EQ(collector.seen[2], identity);
    ASSERT_EQ(recorder.taken.size(), 2u);
    EXPECT_EQ(recorder.taken[0], std::make_pair(DWORD{0}, dump));
    EXPECT_EQ(recorder.taken[1], std::make_pair(DWORD{0}, identity));
    EXPECT_EQ(recorder.pluginBytes, dump.size() + 2 * identity.size());
    EXPECT_EQ(TalvoMidiInDropped(GetMidiInDev(0)->GetHandle()), 0u);
    EXPECT_TRUE(logged.empty());  // active sensing never reaches the log
}

TEST_F(SysxInputTest, BadInputCostsOnlyItself) {
    Open(1);
    std::string text =
        "10 F0 01 02 03 F7\n"
        "20 F0 11 12\n"            // no end: a status byte breaks it off
        "25 90 3C 40\n"
        "30 F0 21 22 F7\n"
        "40 longerror F0 31 32\n"  // the driver gave up on it
        "50 33 34 F7\n"            // the end of a message never started
        "60 F0 41 42\n"            // no end: the next start drops it
        "70 F0 51 52 F7\n"
        "80";
    for (int i = 0; i < 3000; ++i) text += " FE";  // a flood of active sensing, more than the queue holds
    text += "\n80 90 3D 40\n90 F0 61";
    for (int i = 0; i < 500; ++i) text += " FE";
    text += " 62 F7\n100 F0 71 72\n";             // the device goes before this one ends
    Script(0, text);
    Pump(105);
    CloseMidiInDevices();
    Pump(20);
    const std::vector<Bytes> want = {
        {0xF0, 0x01, 0x02, 0x03, 0xF7}, {0xF0, 0x21, 0x22, 0xF7}, {0xF0, 0x51, 0x52, 0xF7}, {0xF0, 0x61, 0x62, 0xF7}};
    EXPECT_EQ(collector.seen, want);
    EXPECT_EQ(recorder.taken.size(), want.size());
    EXPECT_EQ(logged, (std::vector<DWORD>{0x403C90, 0x403D90}));
    EXPECT_TRUE(real->IsSysxInputEmpty());
}

TEST_F(SysxInputTest, RunawayMessageIsDroppedWhole) {
    WriteKey(u"Options", u"SysxRecordBuffers", u"128");
    Open(1);
    std::vector<TalvoMidiInEvent> script;
    const size_t chunk = 12000;  // buffers for two of these: the log may lag a millisecond
    for (size_t sent = 0; sent <= kMaxSysxInputMessage; sent += chunk) {
        TalvoMidiInEvent e{static_cast<DWORD>(10 + sent / chunk), TalvoMidiInEvent::Bytes, 0, Bytes(chunk, 0x55)};
        if (sent == 0) e.bytes[0] = 0xF0;
        script.push_back(e);
    }
    script.back().bytes.back() = 0xF7;
    script.push_back({script.back().time + 5, TalvoMidiInEvent::Bytes, 0, {0xF0, 0x01, 0xF7}});
    ASSERT_TRUE(TalvoMidiInSetScript(0, script));
    Pump(static_cast<int>(script.back().time) + 5);
    EXPECT_EQ(TalvoMidiInDropped(GetMidiInDev(0)->GetHandle()), 0u);
    EXPECT_EQ(collector.seen, (std::vector<Bytes>{{0xF0, 0x01, 0xF7}}));
}

// The input thread's handling reads the side started on its own core: handed another core it
// leaves the received buffers alone (they come whole with the right one). Taking the buffers out
// of the inputs' rings, joining the dumps, showing them to an observer and handing each buffer back
// to its input allocates nothing and waits on nothing, finding the input in the engine's device
// list included: the device takes a buffer back without a lock its own thread holds.
TEST_F(SysxInputTest, HandlingOnItsOwnCoreAllocatesNothingAndWaitsOnNothing) {
    struct CountingObserver : CMidiInputMonitor::CObserver {
        void OnShortMsg(DWORD, const LONG*) override {}
        void OnLongMsg(const BYTE*, DWORD length, CMidiInDev*) override {
            ++messages;
            bytes += length;
        }
        size_t messages = 0, bytes = 0;
    } shown;
    inputMonitor.RemoveObserver(&collector);
    ASSERT_TRUE(inputMonitor.AddObserver(&shown));
    CountingRecorder counting;
    sysxHost = &counting;
    Open(1);
    Bytes dump(2000, 0x11);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    std::vector<TalvoMidiInEvent> script = Streamed(dump, 10);
    for (DWORD t = 800; t < 1400; t += 50) script.push_back({t, TalvoMidiInEvent::Bytes, 0, dump});
    ASSERT_TRUE(TalvoMidiInSetScript(0, script));
    std::unique_ptr<ISeqCore> other(CreateSeqCore());
    handlingCore = other.get();
    Pump(100);
    EXPECT_EQ(counting.recorded, 0u);
    handlingCore = nullptr;
    countHandling = true;
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
        Pump(1400);
        return true;
    });
    countHandling = false;
    inputMonitor.RemoveObserver(&shown);
    inputMonitor.AddObserver(&collector);
    EXPECT_EQ(counts.allocations + counts.mallocs + counts.frees + counts.fileCalls + counts.logWrites, 0)
        << counts.Describe();
    EXPECT_EQ(counts.blocking, 0) << counts.Describe();
    EXPECT_EQ(counting.recorded, 13 * dump.size());
    EXPECT_EQ(shown.messages, 13u);
    EXPECT_EQ(shown.bytes, 13 * dump.size());
    EXPECT_EQ(TalvoMidiInDropped(GetMidiInDev(0)->GetHandle()), 0u);
}

// Each input's buffers wait in a ring of their own: taken together later, messages of two inputs
// still reach the observers and the take in the order they came.
TEST_F(SysxInputTest, MessagesWaitingOnTwoInputsComeOutInTheOrderTheyArrived) {
    Open(2);
    std::unique_ptr<ISeqCore> other(CreateSeqCore());
    handlingCore = other.get();  // nothing is taken out meanwhile
    std::vector<Bytes> sent;
    for (BYTE i = 0; i < 12; ++i) sent.push_back({0xF0, 0x43, i, 0xF7});
    std::vector<TalvoMidiInEvent> first, second;
    for (BYTE i = 0; i < 12; ++i) {
        // 0, 1 and 2 from the first input, 3 from the second, ...: neither takes turns.
        std::vector<TalvoMidiInEvent>& to = i % 4 == 3 || i % 5 == 1 ? second : first;
        to.push_back({static_cast<DWORD>(10 + 3 * i), TalvoMidiInEvent::Bytes, 0, sent[i]});
    }
    ASSERT_TRUE(TalvoMidiInSetScript(0, first));
    ASSERT_TRUE(TalvoMidiInSetScript(1, second));
    Pump(60);
    EXPECT_TRUE(collector.seen.empty());
    EXPECT_FALSE(real->IsSysxInputEmpty());
    handlingCore = nullptr;
    Script(0, "5 F0 7F F7\n");  // an entry of the log of the right core, which takes all
    Pump(10);
    sent.push_back({0xF0, 0x7F, 0xF7});
    EXPECT_EQ(collector.seen, sent);
    ASSERT_EQ(recorder.taken.size(), sent.size());
    for (size_t i = 0; i + 1 < sent.size(); ++i) {
        EXPECT_EQ(recorder.taken[i].second, sent[i]) << i;
        EXPECT_EQ(recorder.taken[i].first, (i % 4 == 3 || i % 5 == 1) ? 1u : 0u) << i;
    }
    EXPECT_TRUE(real->IsSysxInputEmpty());
}

TEST_F(SysxInputTest, BufferCountsAreKeptWithinTheFilesLimits) {
    Open(1);
    for (auto [asked, kept] : {std::pair{1, 2}, {500, 128}, {1000000000, 128}, {16, 16}}) {
        SetSysxRecordBuffers(asked);
        EXPECT_EQ(GetSysxRecordBuffers(), kept);
        const std::string text = std::to_string(kept);
        EXPECT_EQ(ReadKey(u"Options", u"SysxRecordBuffers"), std::u16string(text.begin(), text.end()));
    }
    // Input still has its buffers.
    Script(0, "10 F0 01 F7\n");
    Pump(20);
    EXPECT_EQ(collector.seen, (std::vector<Bytes>{{0xF0, 0x01, 0xF7}}));
}

// With no engine started the settings still take a change: the file holds them.
TEST_F(SysxInputTest, WithoutAnEngineTheSettingsFileKeepsTheValues) {
    SetSysxRecordBuffers(500);
    SetSysxEchoEnabled(TRUE);
    SetSysxRecordEnabled(FALSE);
    EXPECT_EQ(ReadKey(u"Options", u"SysxRecordBuffers"), u"128");
    EXPECT_EQ(ReadKey(u"Options", u"SysxEchoEnabled"), u"1");
    EXPECT_EQ(ReadKey(u"Options", u"SysxRecordEnabled"), u"0");
    EXPECT_EQ(GetSysxRecordBuffers(), 128);
    EXPECT_TRUE(GetSysxEchoEnabled());
    EXPECT_FALSE(GetSysxRecordEnabled());
}

// A second engine in the process, on its own core with no inputs, has its own settings and its
// own sides: changing and stopping it leaves the first engine's input going with its values, and
// what the first engine receives reaches only the first engine's host.
TEST_F(SysxInputTest, TwoEnginesKeepTheirOwnSystemExclusiveInput) {
    Open(1);
    NoHost otherHost;
    std::unique_ptr<ISeqCore> otherCore(CreateSeqCore());
    ASSERT_TRUE(otherCore->Initialize(&otherHost, nullptr, nullptr));
    COpenMidiInputs otherInputs;
    Recorder otherRecorder;
    CSysxInput other;
    other.StartEngine(otherCore.get(), &otherRecorder, &otherInputs, nullptr);
    other.SetRecordBuffers(8);
    other.SetRecordEnabled(FALSE);
    EXPECT_EQ(other.GetRecordBuffers(), 8);
    EXPECT_FALSE(other.GetRecordEnabled());
    EXPECT_EQ(GetSysxRecordBuffers(), 64);
    EXPECT_TRUE(GetSysxRecordEnabled());
    other.StopEngine();

    // Handed to the second engine, what the first engine's core received stays waiting there
    // until the first engine's devices take it.
    CEngineInputDevices otherDevices{&openInputs, &other};
    handlingDevices = &otherDevices;
    Script(0, "10 F0 01 02 F7\n30 F0 03 F7\n");
    Pump(20);
    EXPECT_TRUE(collector.seen.empty());
    EXPECT_FALSE(real->IsSysxInputEmpty());
    handlingDevices = nullptr;
    Pump(20);
    EXPECT_EQ(collector.seen, (std::vector<Bytes>{{0xF0, 0x01, 0x02, 0xF7}, {0xF0, 0x03, 0xF7}}));
    EXPECT_EQ(recorder.taken.size(), 2u);
    EXPECT_TRUE(otherRecorder.taken.empty());
    EXPECT_TRUE(real->IsSysxInputEmpty());
}

// Each engine shows what it receives to the observers of its own monitor: a second engine's
// system-exclusive input, on the inputs the first opened, shows a dump to its own observer and
// never to the one the bound engine's functions registered.
TEST_F(SysxInputTest, EachEngineShowsWhatItReceivesToItsOwnObservers) {
    Open(1);
    StopSysxEngine();
    CMidiInputMonitor otherMonitor;
    Collector otherCollector;
    ASSERT_TRUE(otherMonitor.AddObserver(&otherCollector));
    Recorder otherRecorder;
    CSysxInput other(&otherMonitor);
    other.StartEngine(real.get(), &otherRecorder, &openInputs, nullptr);
    CEngineInputDevices otherDevices{&openInputs, &other};
    handlingDevices = &otherDevices;
    Script(0, "10 F0 01 02 F7\n");
    Pump(20);
    handlingDevices = nullptr;
    other.StopEngine();
    EXPECT_EQ(otherCollector.seen, (std::vector<Bytes>{{0xF0, 0x01, 0x02, 0xF7}}));
    EXPECT_EQ(otherRecorder.taken.size(), 1u);
    EXPECT_TRUE(collector.seen.empty());
    EXPECT_TRUE(recorder.taken.empty());
    EXPECT_TRUE(otherMonitor.RemoveObserver(&otherCollector));
}

// The echo side sets up buffers on the outputs of the list its engine was started with, not on
// those the bound engine opened.
TEST_F(SysxInputTest, EchoBuffersGoOnlyToTheOutputsOfTheEnginesOwnList) {
    struct EchoCore : IdleSeqCore {
        BOOL AllocLongMsgPool(int ports, int) override {
            pools.push_back(ports);
            return TRUE;
        }
        int AddLongMsgBuffers(int count, HMIDIOUT out, DWORD) override {
            buffered.push_back(out);
            return count;
        }
        std::vector<int> pools;
        std::vector<HMIDIOUT> buffered;
    } echoCore;
    WriteKey(u"Options", u"SysxEchoEnabled", u"1");
    Open(1);
    ASSERT_EQ(GetMidiOutDevCount(), 2);
    COpenMidiOutputs ownOutputs;
    ownOutputs.Append(GetMidiOutDev(1));
    CSysxInput other;
    other.StartEngine(&echoCore, nullptr, nullptr, &ownOutputs);
    EXPECT_EQ(echoCore.pools, (std::vector<int>{1}));
    EXPECT_EQ(echoCore.buffered, (std::vector<HMIDIOUT>{GetMidiOutDev(1)->GetHandle()}));
    other.StopEngine();
    ownOutputs.Clear();
}

// An engine started without an output list of its own echoes on the list the device functions
// made; once that list is deleted the echo side takes its buffers down and sets up nothing on the
// list made next, until the engine starts again.
TEST_F(SysxInputTest, TheEchoSideLetsGoOfTheOutputListThatIsDeleted) {
    EchoToTheSecondOutput();
    Open(1);
    ShutdownMidiOutDevices();
    ASSERT_TRUE(OpenMidiOutDevices());
    ASSERT_EQ(GetMidiOutDevCount(), 2);
    Script(0, "10 F0 43 01 F7\n");
    TalvoMidiOutClearCapture(1);
    Pump(30);
    EXPECT_EQ(collector.seen, (std::vector<Bytes>{{0xF0, 0x43, 0x01, 0xF7}}));
    EXPECT_TRUE(TalvoMidiOutCaptured(1).empty());
    StartSysxEngine(sysxHost, &openInputs, GetOpenMidiOutputList());
    Script(0, "10 F0 43 02 F7\n");
    Pump(30);
    ASSERT_EQ(TalvoMidiOutCaptured(1).size(), 1u);
    EXPECT_EQ(TalvoMidiOutCaptured(1)[0].bytes, (Bytes{0xF0, 0x43, 0x02, 0xF7}));
}

// The same for the input side: an engine started without an input list of its own takes system
// exclusive from the list the device functions made; once that list is deleted the input side
// takes its buffers down and sets up nothing on the list made next, until the engine starts again.
TEST_F(SysxInputTest, TheInputSideLetsGoOfTheInputListThatIsDeleted) {
    ownInputs = true;
    Open(1);
    {
        CEngineInputDevices first(GetOpenMidiInputList(), &sysxInput);
        handlingDevices = &first;
        Script(0, "10 F0 43 01 F7\n");
        Pump(30);
        handlingDevices = nullptr;
    }
    ASSERT_EQ(collector.seen, (std::vector<Bytes>{{0xF0, 0x43, 0x01, 0xF7}}));
    CloseMidiInDevices();
    DeleteMidiInDeviceArray();
    ASSERT_TRUE(OpenMidiInDevices());
    ASSERT_EQ(GetMidiInDevCount(), 1);
    CEngineInputDevices next(GetOpenMidiInputList(), &sysxInput);
    handlingDevices = &next;
    Script(0, "10 F0 43 02 F7\n");
    Pump(30);
    EXPECT_EQ(collector.seen.size(), 1u);  // no buffers on the new list's input
    StartSysxEngine(sysxHost, GetOpenMidiInputList(), GetOpenMidiOutputList());
    Script(0, "10 F0 43 03 F7\n");
    Pump(30);
    handlingDevices = nullptr;
    ASSERT_EQ(collector.seen.size(), 2u);
    EXPECT_EQ(collector.seen[1], (Bytes{0xF0, 0x43, 0x03, 0xF7}));
}

TEST_F(SysxInputTest, EchoFiveMillisecondsLaterAndTheUniversalFilter) {
    WriteKey(u"Options", u"SysxEchoEnabled", u"1");
    WriteKey(u"Options", u"AllowUniversalSysx", u"0");
    WriteKey(u"MIDI Echo Devices", u"0", u"Virtual MIDI Out 2");
    WriteKey(u"MIDI Echo Devices", u"MaxEchoPort", u"0");
    Open(1);
    Script(0,
           "10 F0 7E 7F 09 01 F7\n"      // General MIDI on: passes
           "20 F0 7E 7F 09 01 00 F7\n"   // other universal non-real-time: kept out
           "30 F0 7F 7F 04 01 00 7F F7\n"  // universal real-time: kept out
           "40 F0 43 10 4C 00 00 7E 00 F7\n"
           "60 F0 43 10 4C 00 00 7F 00 F7\n");
    TalvoMidiOutClearCapture(1);
    const DWORD start = timeGetTime();
    Pump(50);
    real->SetInputFlags(GetMidiInDev(0)->GetHandle(), 0x10000);  // no echo of this input from now on
    Pump(20);
    EXPECT_EQ(collector.seen, (std::vector<Bytes>{{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                                  {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},
                                                  {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7F, 0x00, 0xF7}}));
    // Echo comes before the filter: all four of the first 50 ms go out, each 5 ms after it came.
    std::vector<TalvoMidiSent> echoed = TalvoMidiOutCaptured(1);
    ASSERT_EQ(echoed.size(), 4u);
    const DWORD arrived[] = {10, 20, 30, 40};
    for (size_t i = 0; i < echoed.size(); ++i) {
        EXPECT_TRUE(echoed[i].isLong);
        EXPECT_EQ(echoed[i].time - start, arrived[i] + 5) << i;
    }
    EXPECT_EQ(echoed[1].bytes, (Bytes{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x00, 0xF7}));
    EXPECT_TRUE(TalvoMidiOutCaptured(0).empty());  // not an echo output
}

// An input's callback, on the device's thread, echoes each dump and queues it for the input thread
// without a lock, a timer or an allocation: the echo goes out from the core's own pass.
TEST_F(SysxInputTest, TheInputsCallbackEchoesWithoutALockOrAnAllocation) {
    EchoToTheSecondOutput();
    UseDevicesWithoutLoopback();
    talvotest::CountLongInputCallbacks(true);
    Open(1);
    std::vector<TalvoMidiInEvent> script;
    for (BYTE i = 0; i < 30; ++i) script.push_back({static_cast<DWORD>(10 + 10 * i), TalvoMidiInEvent::Bytes, 0, {0xF0, 0x43, i, 0xF7}});
    ASSERT_TRUE(TalvoMidiInSetScript(0, script));
    TalvoMidiOutClearCapture(1);
    Pump(20);  // the first dump warms the path up
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
        Pump(300);
        return true;
    });
    talvotest::CountLongInputCallbacks(false);
    EXPECT_EQ(counts.allocations + counts.mallocs + counts.frees + counts.blocking, 0) << counts.Describe();
    EXPECT_EQ(TalvoMidiOutCaptured(1).size(), 30u);
    EXPECT_EQ(collector.seen.size(), 30u);
}

// Two inputs' callbacks echo at once, without a lock, while an editing thread takes the echo
// output away and gives it back: each echo that goes out is one whole message that came in, none
// goes out twice, and with the output kept at the end the last dumps are echoed again.
TEST_F(SysxInputTest, EchoGoesOnWhileTheEchoOutputsChange) {
    EchoToTheSecondOutput();
    UseDevicesWithoutLoopback();
    Open(2);
    std::vector<Bytes> sent;
    std::vector<TalvoMidiInEvent> scripts[2];
    for (BYTE i = 0; i < 80; ++i) {
        Bytes dump(24, i);
        dump.front() = 0xF0;
        dump[1] = 0x43;
        dump.back() = 0xF7;
        sent.push_back(dump);
        scripts[i % 2].push_back({static_cast<DWORD>(10 + 5 * (i / 2)), TalvoMidiInEvent::Bytes, 0, dump});
    }
    ASSERT_TRUE(TalvoMidiInSetScript(0, scripts[0]));
    ASSERT_TRUE(TalvoMidiInSetScript(1, scripts[1]));
    TalvoMidiOutClearCapture(1);
    const HMIDIOUT echoOut = GetMidiOutDev(1)->GetHandle();
    std::atomic<bool> stop{false};
    std::atomic<long> changes{0};
    std::thread editing([&] {
        while (!stop.load()) {
            real->RemoveSysxEchoTarget(echoOut);
            real->AddSysxEchoTarget(echoOut);
            changes.fetch_add(1);
        }
    });
    Pump(200);
    stop = true;
    editing.join();
    EXPECT_GT(changes.load(), 0);
    // The echo output stays from here: the last dumps of both inputs go out.
    Bytes last0 = sent[78], last1 = sent[79];
    last0[2] = last1[2] = 0x7F;
    ASSERT_TRUE(TalvoMidiInSetScript(0, {{0, TalvoMidiInEvent::Bytes, 0, last0}}));
    ASSERT_TRUE(TalvoMidiInSetScript(1, {{0, TalvoMidiInEvent::Bytes, 0, last1}}));
    Pump(20);
    std::vector<Bytes> echoed;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(1)) echoed.push_back(m.bytes);
    std::vector<Bytes> sorted = echoed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "an echo went out twice";
    sent.push_back(last0);
    sent.push_back(last1);
    for (const Bytes& e : echoed) EXPECT_NE(std::find(sent.begin(), sent.end(), e), sent.end()) << "an echo came in pieces";
    EXPECT_NE(std::find(echoed.begin(), echoed.end(), last0), echoed.end());
    EXPECT_NE(std::find(echoed.begin(), echoed.end(), last1), echoed.end());
    EXPECT_EQ(collector.seen.size(), sent.size());
}

// The timer thread's periodic probe: which thread it is and the multimedia time it last saw.
// Killed when it goes, so a test that stops early leaves no timer behind.
struct TimerProbe {
    UINT id = 0;
    std::atomic<std::thread::id> thread{};
    std::atomic<DWORD> seen{0};
    ~TimerProbe() {
        if (id) timeKillEvent(id);
    }
    static void CALLBACK Fire(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        auto* p = reinterpret_cast<TimerProbe*>(user);
        p->thread.store(std::this_thread::get_id());
        p->seen.store(timeGetTime());
    }
};

// Where the echo output's long sends stop until the test opens it.
struct SendGate {
    std::mutex lock;
    std::condition_variable opened;
    bool shut = true;
    std::atomic<int> held{0};
    void Pass() {
        std::unique_lock<std::mutex> guard(lock);
        held.fetch_add(1);
        opened.wait(guard, [&] { return !shut; });
        held.fetch_sub(1);
    }
    void Open() {
        std::lock_guard<std::mutex> guard(lock);
        shut = false;
        opened.notify_all();
    }
};

// The output's long sends stop at a gate, which opens as this goes, whichever way the test ends.
struct HeldLongSends {
    explicit HeldLongSends(UINT output) : gate(std::make_shared<SendGate>()) {
        TalvoMidiOutFaults faults;
        faults.duringLongSend = [shared = gate] { shared->Pass(); };  // shared with the sends in the port
        set = TalvoMidiOutSetFaults(output, faults);
    }
    ~HeldLongSends() { gate->Open(); }
    HeldLongSends(const HeldLongSends&) = delete;
    HeldLongSends& operator=(const HeldLongSends&) = delete;
    std::shared_ptr<SendGate> gate;
    bool set = false;
};

// The echo output's port blocks in its long send while dumps keep coming in and their echoes fall
// due: the timer thread goes on without waiting or allocating, and once the port lets go every
// echo goes out once, in the order the dumps came.
TEST_F(SysxInputTest, AnEchoOutputHeldInItsLongSendNeverHoldsUpTheTimerThread) {
    EchoToTheSecondOutput();
    UseDevicesWithoutLoopback();
    TimerProbe probe;  // before the gate: the gate opens first, should the timer thread be held in it
    const HeldLongSends held(1);
    ASSERT_TRUE(held.set);
    SendGate* gate = held.gate.get();
    Open(1);
    probe.id = timeSetEvent(1, 1, &TimerProbe::Fire, reinterpret_cast<DWORD_PTR>(&probe), TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
    ASSERT_NE(probe.id, 0u);
    constexpr BYTE kDumps = 8;
    std::vector<Bytes> sent;
    std::vector<TalvoMidiInEvent> script;
    for (BYTE i = 0; i < kDumps; ++i) {
        sent.push_back({0xF0, 0x43, 0x10, i, static_cast<BYTE>(0x7F - i), 0xF7});
        script.push_back({static_cast<DWORD>(10 + 3 * i), TalvoMidiInEvent::Bytes, 0, sent.back()});
    }
    ASSERT_TRUE(TalvoMidiInSetScript(0, script));
    TalvoMidiOutClearCapture(1);
    // One millisecond on the clock, without waiting for the paced threads (the echo sender may be
    // held), and the timer thread seen to have reached it.
    auto step = [&] {
        const DWORD to = timeGetTime() + 1;
        TalvoClockAdvance(1);
        if (!talvotest::WaitUntil([&] { return static_cast<LONG>(probe.seen.load() - to) >= 0; })) return false;
        TakeLog();
        return true;
    };
    // The first echo is in the port and held there.
    bool firstHeld = false;
    for (int ms = 0; ms < 100 && !firstHeld; ++ms) {
        ASSERT_TRUE(step());
        firstHeld = gate->held.load() == 1;
    }
    ASSERT_TRUE(firstHeld);
    talvotest::CountingPause pause;
    talvotest::CountAllocationsOfThread(probe.thread.load());
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
        while (collector.seen.size() < kDumps)
            if (!step()) return false;
        // Past the last echo's due time.
        for (int ms = 0; ms < 10; ++ms)
            if (!step()) return false;
        return true;
    });
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_TRUE(counts.ran) << "the timer thread stood still while the echo output was held";
    EXPECT_EQ(counts.allocations + counts.mallocs + counts.frees + counts.blocking, 0) << counts.Describe();
    EXPECT_TRUE(TalvoMidiOutCaptured(1).empty());
    gate->Open();
    EXPECT_EQ(timeKillEvent(std::exchange(probe.id, 0u)), TIMERR_NOERROR);
    ASSERT_TRUE(talvotest::WaitUntil([] { return TalvoMidiOutCaptured(1).size() >= kDumps; }));
    Pump(20);
    std::vector<Bytes> echoed;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(1)) echoed.push_back(m.bytes);
    EXPECT_EQ(echoed, sent);
}


// Deferred MIDI whose message is its cookie.
struct CookieNotes final : IDeferredMidiSource {
    void AddRef() override {}
    void Release() override {}
    BOOL GetDeferredMessage(DWORD cookie, DWORD* message, DWORD* second) override {
        *message = cookie;
        *second = 0;
        return TRUE;
    }
    BOOL GetClosingMessage(DWORD, DWORD*) override { return FALSE; }
};

// The engine's timed events over both opened outputs, for a project of their own.
struct TimedOutputs {
    explicit TimedOutputs(ISeqProjectLink* link)
        : pumpPorts(&outputs, link),
          pump(Services(&plugIns, &pending, &pumpPorts)),
          longSends(&outputs),
          timed(0, nullptr, longSends, link) {
        outputs.Append(GetMidiOutDev(0));
        outputs.Append(GetMidiOutDev(1));
        pump.SetProject(&project);
        timed.SetPump(&pump);
    }
    static PumpServices Services(IPumpPlugIns* plugIns, IPendingSysxSink* pending, IPumpPorts* ports) {
        PumpServices ps;
        ps.plugIns = plugIns;
        ps.pendingSysx = pending;
        ps.ports = ports;
        return ps;
    }
    // The project's bank of the messages, for the port.
    bool AddBank(SHORT number, const std::vector<Bytes>& messages, LONG port) {
        banks.emplace_back(CSysxBank::Create(&project, number));
        if (!banks.back()) return false;
        for (const Bytes& m : messages)
            if (!banks.back()->AppendData(m.data(), static_cast<DWORD>(m.size()))) return false;
        banks.back()->SetPort(port);
        return true;
    }
    COpenMidiOutputs outputs;
    CSeq project{nullptr};
    // The project's table does not own its banks.
    std::vector<std::unique_ptr<CSysxBank>> banks;
    CAbsentPumpPlugIns plugIns;
    CAbsentPendingSysx pending;
    CEnginePumpPorts pumpPorts;
    CPlaybackPump pump;
    CLongMessageSender longSends;
    CEngineTimedEvents timed;
};

// A thread that performs the timed events as the play thread does, once for each step asked of
// it, spinning in between (a wait would be counted). Its end opens the gate first, should the
// thread be held in it.
class TimedPlayer {
public:
    TimedPlayer(CEngineTimedEvents& timed, SendGate* gate) : m_timed(timed), m_gate(gate), m_thread([this] { Run(); }) {}
    ~TimedPlayer() {
        m_gate->Open();
        m_quit.store(true);
        m_thread.join();
    }
    std::thread::id Id() const { return m_thread.get_id(); }
    // Performs at the tick and waits until that look is done; false when it never is.
    bool PerformAt(LONG tick) {
        m_tick.store(tick);
        const int ask = m_asked.fetch_add(1) + 1;
        return talvotest::WaitUntil([&] { return m_done.load() == ask; });
    }

private:
    void Run() {
        while (!m_quit.load()) {
            const int ask = m_asked.load();
            if (ask == m_done.load()) continue;
            m_timed.PerformDue(m_tick.load(), 0);
            m_done.store(ask);
        }
    }
    CEngineTimedEvents& m_timed;
    SendGate* m_gate;
    std::atomic<LONG> m_tick{0};
    std::atomic<int> m_asked{0}, m_done{0};
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

// The project's bank and held-back messages fall due while the output is held in its long send:
// the thread that performs them goes on without waiting or allocating, what finds no buffer free
// or is longer than one is counted as unsent, and once the output lets go everything taken goes
// out once, whole, in the order it fell due.
TEST_F(SysxInputTest, TimedLongSendsToAHeldOutputNeverHoldUpThePlayThread) {
    UseDevicesWithoutLoopback();
    const HeldLongSends held(1);
    ASSERT_TRUE(held.set);
    SendGate* gate = held.gate.get();
    Open(1);
    TimedOutputs rig(&link);
    auto message = [](BYTE mark, size_t length) {
        Bytes m(length, mark);
        m.front() = 0xF0;
        m.back() = 0xF7;
        return m;
    };
    // Bank 3 of three messages; bank 4 of one longer than a buffer, then one that fills a buffer.
    const std::vector<Bytes> bankMessages = {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                             {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},
                                             {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}};
    const Bytes tooLong = message(0x02, CLongMessageSender::kBufferBytes + 1);
    const Bytes whole = message(0x03, CLongMessageSender::kBufferBytes);
    ASSERT_TRUE(rig.AddBank(3, bankMessages, 1));
    ASSERT_TRUE(rig.AddBank(4, {tooLong, whole}, 1));
    CEngineTimedEvents& timed = rig.timed;
    TimedPlayer player(timed, gate);
    TalvoMidiOutClearCapture(1);
    // The first message is in the port and held there.
    const Bytes first = message(0x01, 8);
    ASSERT_TRUE(timed.Queue().AddMessage(0, 1, first.data(), static_cast<DWORD>(first.size())));
    ASSERT_TRUE(player.PerformAt(0)) << "the performing thread is held in the output's long send";
    ASSERT_TRUE(talvotest::WaitUntil([&] { return gate->held.load() == 1; }));
    // Then the banks and more messages than the buffers hold.
    std::vector<Bytes> expected = {first};
    ASSERT_TRUE(timed.Queue().AddBank(10, 3));
    expected.insert(expected.end(), bankMessages.begin(), bankMessages.end());
    // A note between the banks keeps its place behind the first.
    CookieNotes notes;
    ASSERT_TRUE(timed.Queue().QueueDeferredMidi(15, 1, &notes, 0x403C91));
    expected.push_back({0x91, 0x3C, 0x40});
    ASSERT_TRUE(timed.Queue().AddBank(20, 4));
    expected.push_back(whole);
    constexpr int kMore = 16;
    for (int i = 0; i < kMore; ++i) {
        const Bytes m = message(static_cast<BYTE>(0x10 + i), 5);
        ASSERT_TRUE(timed.Queue().AddMessage(40 + i, 1, m.data(), static_cast<DWORD>(m.size())));
        // The held message still takes its buffer.
        if (expected.size() < CLongMessageSender::kBuffers) expected.push_back(m);
    }
    const unsigned refused = 1 + unsigned(1 + 3 + 1 + 1 + kMore - CLongMessageSender::kBuffers);
    talvotest::CountingPause pause;
    talvotest::CountAllocationsOfThread(player.Id());
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
        for (LONG tick : {10, 15, 20})
            if (!player.PerformAt(tick)) return false;
        for (int i = 0; i < kMore; ++i)
            if (!player.PerformAt(40 + i)) return false;
        return true;
    });
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_TRUE(counts.ran) << "the performing thread stood still while the output was held";
    EXPECT_EQ(counts.allocations + counts.mallocs + counts.frees + counts.blocking + counts.fileCalls, 0) << counts.Describe();
    EXPECT_TRUE(TalvoMidiOutCaptured(1).empty());
    EXPECT_EQ(timed.GetUnsentCount(), refused);
    gate->Open();
    ASSERT_TRUE(talvotest::WaitUntil([&] { return TalvoMidiOutCaptured(1).size() >= expected.size(); }));
    // Every buffer is free again: what falls due after the release goes too, the note after the
    // message due before it.
    const Bytes last = message(0x7F, 4);
    ASSERT_TRUE(timed.Queue().AddMessage(100, 1, last.data(), static_cast<DWORD>(last.size())));
    ASSERT_TRUE(timed.Queue().QueueDeferredMidi(100, 1, &notes, 0x003C81));
    ASSERT_TRUE(player.PerformAt(100));
    expected.push_back(last);
    expected.push_back({0x81, 0x3C, 0x00});
    ASSERT_TRUE(talvotest::WaitUntil([&] { return TalvoMidiOutCaptured(1).size() >= expected.size(); }));
    std::vector<Bytes> sent;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(1)) sent.push_back(m.bytes);
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(timed.GetUnsentCount(), refused);
    EXPECT_TRUE(TalvoMidiOutCaptured(0).empty());
}

// A router plug-in that passes its input on as it is.
struct PassingFilter final : IMfxEventFilter {
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        *object = riid == IID_IUnknown || riid == IID_IMfxEventFilter ? static_cast<IMfxEventFilter*>(this) : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(AttachContext)(IUnknown*) override { return E_NOTIMPL; }
    STDMETHOD(DetachContext)() override { return E_NOTIMPL; }
    STDMETHOD(OnPlayStart)(LONG, IMfxEventQueue*) override { return E_NOTIMPL; }
    STDMETHOD(OnPlayLoop)(LONG, LONG, IMfxEventQueue*) override { return E_NOTIMPL; }
    STDMETHOD(OnPlayStop)(LONG, IMfxEventQueue*) override { return E_NOTIMPL; }
    STDMETHOD(ProcessEvents)(LONG, LONG, IMfxEventQueue*, IMfxEventQueue*) override { return E_NOTIMPL; }
    STDMETHOD(FilterInput)(IMfxDataQueue* input, IMfxDataQueue* output) override {
        int n = 0;
        input->GetCount(&n);
        for (int i = 0; i < n; ++i) {
            MfxData2 item{};
            static_cast<IMfxDataQueue2*>(input)->GetAt2(i, &item);
            static_cast<IMfxDataQueue2*>(output)->Add2(&item);
        }
        return S_OK;
    }
};

// Held-back messages for a router port and a synth port fall due while the router's hardware
// destination is held in its long send: the performing thread hands them on without waiting or
// allocating; once the output lets go the router's messages reach it whole, in the order they
// fell due with a note for the router among them, and the synth's, which no synth can take, is
// counted as unsent.
TEST_F(SysxInputTest, TimedLongSendsToARouterReachItsDestinationAndToASynthAreUnsent) {
    UseDevicesWithoutLoopback();
    const HeldLongSends held(1);
    ASSERT_TRUE(held.set);
    SendGate* gate = held.gate.get();
    Open(1);
    // Made before the rig, whose sender thread may still hold them as it goes.
    auto synth = std::make_unique<CMidiOutSoftware>(u"Synth", nullptr, GUID{}, nullptr);
    std::unique_ptr<CMidiOutRouter> router;
    struct Unlink {
        FakeProjectLink& link;
        ~Unlink() {
            link.synths.clear();
            link.routers.clear();
            link.fanOut.clear();
        }
    } unlink{link};
    TimedOutputs rig(&link);
    PassingFilter filter;
    router = std::make_unique<CMidiOutRouter>(u"Router", &filter, GUID{}, &rig.project, &rig.outputs, &link);
    link.synths = {synth.get()};
    link.routers = {router.get()};
    link.fanOut[3] = {1};  // hardware 0 and 1, the synth on 2, the router on 3
    CEngineTimedEvents& timed = rig.timed;
    TimedPlayer player(timed, gate);
    TalvoMidiOutClearCapture(1);
    const Bytes first = {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
    const Bytes second = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const Bytes toSynth = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    ASSERT_TRUE(timed.Queue().AddMessage(0, 3, first.data(), static_cast<DWORD>(first.size())));
    ASSERT_TRUE(player.PerformAt(0)) << "the performing thread is held in the router's send";
    ASSERT_TRUE(talvotest::WaitUntil([&] { return gate->held.load() == 1; }));
    ASSERT_TRUE(timed.Queue().AddMessage(1, 2, toSynth.data(), static_cast<DWORD>(toSynth.size())));
    CookieNotes notes;
    ASSERT_TRUE(timed.Queue().QueueDeferredMidi(2, 3, &notes, 0x403C91));
    ASSERT_TRUE(timed.Queue().AddMessage(3, 3, second.data(), static_cast<DWORD>(second.size())));
    talvotest::CountingPause pause;
    talvotest::CountAllocationsOfThread(player.Id());
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] {
        return player.PerformAt(1) && player.PerformAt(2) && player.PerformAt(3);
    });
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_TRUE(counts.ran) << "the performing thread stood still while the destination was held";
    EXPECT_EQ(counts.allocations + counts.mallocs + counts.frees + counts.blocking + counts.fileCalls, 0) << counts.Describe();
    EXPECT_TRUE(TalvoMidiOutCaptured(1).empty());
    gate->Open();
    ASSERT_TRUE(talvotest::WaitUntil([&] { return TalvoMidiOutCaptured(1).size() >= 3 && timed.GetUnsentCount() >= 1; }));
    std::vector<Bytes> sent;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(1)) sent.push_back(m.bytes);
    EXPECT_EQ(sent, (std::vector<Bytes>{first, {0x91, 0x3C, 0x40}, second}));
    EXPECT_EQ(timed.GetUnsentCount(), 1u);
    EXPECT_TRUE(TalvoMidiOutCaptured(0).empty());
}

// An output that refuses long messages: each message of a bank and each held-back message that
// fell due for it is counted as unsent once its turn has come, and nothing reaches the output.
TEST_F(SysxInputTest, TimedLongSendsTheOutputRefusesAreCountedAsUnsent) {
    UseDevicesWithoutLoopback();
    TalvoMidiOutFaults faults;
    faults.longMsg = MMSYSERR_ERROR;
    ASSERT_TRUE(TalvoMidiOutSetFaults(1, faults));
    Open(1);
    TimedOutputs rig(&link);
    ASSERT_TRUE(rig.AddBank(3, {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0xF7}}, 1));
    const BYTE held[] = {0xF0, 0x41, 0x10, 0x42, 0xF7};
    TalvoMidiOutClearCapture(1);
    ASSERT_TRUE(rig.timed.Queue().AddBank(0, 3));
    ASSERT_TRUE(rig.timed.Queue().AddMessage(1, 1, held, sizeof held));
    rig.timed.PerformDue(1, 0);
    EXPECT_TRUE(talvotest::WaitUntil([&] { return rig.timed.GetUnsentCount() == 3; })) << rig.timed.GetUnsentCount();
    EXPECT_TRUE(TalvoMidiOutCaptured(1).empty());
}


// A message of the length, F0 mark ... F7.
Bytes MarkedMessage(BYTE mark, size_t length) {
    Bytes m(length, mark);
    m.front() = 0xF0;
    m.back() = 0xF7;
    return m;
}

// The messages one after another, as a bank holds them.
Bytes Joined(const std::vector<Bytes>& messages) {
    Bytes all;
    for (const Bytes& m : messages) all.insert(all.end(), m.begin(), m.end());
    return all;
}

// Another thread replaces, grows, empties and re-ports the bank over and over while its events
// fall due: the performing thread neither allocates nor waits, and every message that reaches an
// output is one whole message of some state of the bank, never a mix of two.
TEST_F(SysxInputTest, TimedBanksEditedMeanwhileGoOutWholeWithoutHoldingUpThePlayThread) {
    UseDevicesWithoutLoopback();
    Open(1);
    TimedOutputs rig(&link);
    const std::vector<Bytes> shortOnes = {MarkedMessage(0xA1, 40), MarkedMessage(0xA2, 24)};
    const std::vector<Bytes> longOnes = {MarkedMessage(0xB1, 300), MarkedMessage(0xB2, 900), MarkedMessage(0xB3, 7)};
    const Bytes grown = MarkedMessage(0xC1, 120);
    const Bytes last = MarkedMessage(0xEE, 16);
    // Banks of no project, whose contents the edits copy.
    auto source = [](const std::vector<Bytes>& messages, LONG port) {
        auto bank = std::make_unique<CSysxBank>(nullptr, 0);
        const Bytes all = Joined(messages);
        if (!bank->AppendData(all.data(), static_cast<DWORD>(all.size()))) return std::unique_ptr<CSysxBank>();
        bank->SetPort(port);
        return bank;
    };
    const auto shortBank = source(shortOnes, 1), longBank = source(longOnes, 0), lastBank = source({last}, 1);
    ASSERT_TRUE(shortBank && longBank && lastBank);
    ASSERT_TRUE(rig.AddBank(3, shortOnes, 1));
    CSysxBank* bank = rig.banks.back().get();
    const Bytes shortBytes = Joined(shortOnes);

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread editor([&] {
        while (!stop.load()) {
            bank->CopyContentsFrom(*longBank);
            bank->AppendData(grown.data(), static_cast<DWORD>(grown.size()));
            bank->SetPort(1);
            bank->ClearData();
            bank->AppendData(shortBytes.data(), static_cast<DWORD>(shortBytes.size()));
            bank->SetPort(0);
            bank->CopyContentsFrom(*shortBank);
            rounds.fetch_add(1);
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join() {
            stop.store(true);
            if (thread.joinable()) thread.join();
        }
    } join{stop, editor};
    SendGate gate;
    TimedPlayer player(rig.timed, &gate);
    CEngineTimedEvents& timed = rig.timed;
    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);
    LONG tick = 0;
    auto perform = [&](int times) {
        for (int i = 0; i < times; ++i, ++tick)
            if (!timed.Queue().AddBank(tick, 3) || !player.PerformAt(tick)) return false;
        return true;
    };
    ASSERT_TRUE(perform(20));
    ASSERT_TRUE(talvotest::WaitUntil([&] { return rounds.load() > 0; }));
    talvotest::CountingPause pause;
    talvotest::CountAllocationsOfThread(player.Id());
    const int roundsBefore = rounds.load();
    const talvotest::RealTimeCounts counts = talvotest::CountWhile([&] { return perform(400); });
    talvotest::CountAllocationsOfThread(std::thread::id());
    EXPECT_TRUE(counts.ran);
    EXPECT_EQ(counts.allocations + counts.mallocs + counts.frees + counts.blocking + counts.fileCalls, 0) << counts.Describe();
    EXPECT_GT(rounds.load(), roundsBefore) << "the bank was not edited while its events fell due";
    stop.store(true);
    editor.join();
    // The sender keeps the order of all it took: once the last bank's message is out, so is
    // everything before it.
    bank->CopyContentsFrom(*lastBank);
    ASSERT_TRUE(perform(1));
    ASSERT_TRUE(talvotest::WaitUntil([&] {
        const std::vector<TalvoMidiSent> sent = TalvoMidiOutCaptured(1);
        return !sent.empty() && sent.back().bytes == last;
    }));
    std::vector<Bytes> whole = shortOnes;
    whole.insert(whole.end(), longOnes.begin(), longOnes.end());
    whole.push_back(grown);
    whole.push_back(last);
    size_t arrived = 0;
    for (UINT output : {0u, 1u})
        for (const TalvoMidiSent& m : TalvoMidiOutCaptured(output)) {
            ++arrived;
            EXPECT_NE(std::find(whole.begin(), whole.end(), m.bytes), whole.end())
                << "output " << output << ": a message of " << m.bytes.size() << " bytes that no state of the bank held";
        }
    EXPECT_GT(arrived, 1u);
}

// Each bank event with nothing to send is counted as unsent and sends nothing: no bank of the
// number, a bank emptied, one taken out of the project (and deleted), one whose port is out of
// range. A new bank entered under a number taken out plays its own contents.
TEST_F(SysxInputTest, TimedBanksWithNothingToSendAreCountedAsUnsent) {
    UseDevicesWithoutLoopback();
    Open(1);
    TimedOutputs rig(&link);
    const std::vector<Bytes> messages = {MarkedMessage(0x31, 6), MarkedMessage(0x32, 9)};
    ASSERT_TRUE(rig.AddBank(2, messages, 1));
    rig.banks.back()->ClearData();
    ASSERT_TRUE(rig.AddBank(3, messages, 1));
    ASSERT_TRUE(rig.project.RemoveSysxBank(3));
    rig.banks.back().reset();
    const LONG pastThePorts = CSeqPortList(&rig.project, &rig.outputs, &link).GetHwAndSynthCount();
    ASSERT_TRUE(rig.AddBank(4, messages, pastThePorts));
    ASSERT_TRUE(rig.AddBank(5, messages, -1));
    ASSERT_TRUE(rig.AddBank(6, {}, 1));
    const struct {
        LONG number;
        const char* what;
    } cases[] = {{1, "no such bank"}, {2, "emptied"}, {3, "taken out"}, {4, "port past the outputs"}, {5, "negative port"},
                 {6, "never filled"}};
    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);
    CEngineTimedEvents& timed = rig.timed;
    LONG tick = 0;
    for (const auto& c : cases) {
        const unsigned before = timed.GetUnsentCount();
        ASSERT_TRUE(timed.Queue().AddBank(tick, c.number));
        timed.PerformDue(tick++, 0);
        EXPECT_EQ(timed.GetUnsentCount(), before + 1) << c.what;
    }
    const std::vector<Bytes> fresh = {MarkedMessage(0x41, 5)};
    ASSERT_TRUE(rig.AddBank(3, fresh, 1));
    ASSERT_TRUE(timed.Queue().AddBank(tick, 3));
    timed.PerformDue(tick, 0);
    ASSERT_TRUE(talvotest::WaitUntil([] { return !TalvoMidiOutCaptured(1).empty(); }));
    std::vector<Bytes> sent;
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(1)) sent.push_back(m.bytes);
    EXPECT_EQ(sent, fresh);
    EXPECT_TRUE(TalvoMidiOutCaptured(0).empty());
    EXPECT_EQ(timed.GetUnsentCount(), unsigned(std::size(cases)));
}

}  // namespace
