/*
 * Checks how MIDI inputs and outputs are chosen from the settings file, opened, numbered as ports
 * and saved again, and how events then reach them as bytes. A fixture supplies virtual devices, a
 * temporary settings file and a recording engine core; tests enumerate the devices, write keys,
 * open, and compare names, counts and captured messages. A second fixture adds three synths and a
 * router behind two hardware outputs, so port numbers run across all of them. Several tests make
 * objects with a device list or project link of their own and check that the bound engine's are
 * not used instead.
 */
#include "seqengine/MidiDevices.h"

#include <atomic>
#include <thread>

#include "model/Event.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "seqengine/EngineTimedEvents.h"
#include "seqengine/EngineTrackPorts.h"
#include "seqengine/MidiConvert.h"
#include "seqengine/OpenMidiInputs.h"
#include "seqengine/OpenMidiOutputs.h"
#include "seqengine/PlaybackPump.h"
#include "seqengine/SeqEngineHost.h"
#include "seqengine/SysxInput.h"
#include "tests/seqengine/SeqFixture.h"
#include "tests/support/JackServer.h"
#include "tests/support/VirtualMidiTools.h"

namespace {


constexpr WCHAR kIn[] = u"MIDI Input Devices";
constexpr WCHAR kOut[] = u"MIDI Output Devices";
constexpr WCHAR kEcho[] = u"MIDI Echo Devices";

// The extra device is appended, so the ones already in the setup keep their indexes. A test
// installs the setup with UseDevices before enumerating.
TalvoMidiSetup ThreeOutputs() {
    TalvoMidiSetup setup = TalvoMidiDefaultSetup();
    TalvoMidiOutDesc third;
    third.name = u"Virtual MIDI Out 3";
    third.loopbackInput = -1;
    setup.outputs.push_back(third);
    setup.mapper = false;
    return setup;
}

// Gives a missing device a name as well, so a comparison fails with readable text and no null is
// followed.
std::u16string InName(int port) {
    CMidiInDev* dev = GetMidiInDev(port);
    return dev ? std::u16string(dev->GetName()) : u"<none>";
}

}  // namespace

class Devices : public SeqDeviceTest {
protected:
    void SetUp() override {
        SeqDeviceTest::SetUp();
        // Keeps opening an output from sending local control messages, which would otherwise stand
        // at the head of the captures that the tests compare.
        WriteKey(u"Options", u"SendLocalOff", u"0");
    }
    // The two inputs enumerated and listed in the settings in that order, then opened.
    bool OpenListedInputs(LPCWSTR first, LPCWSTR second) {
        Enumerate();
        WriteKey(kIn, u"0", first);
        WriteKey(kIn, u"1", second);
        // The maximum is the highest key to read, not a count: 1 covers keys 0 and 1.
        WriteKey(kIn, u"MaxInPort", u"1");
        return OpenMidiInDevices() != FALSE;
    }
};

// Ports follow the order of the keys and close up over gaps. Key 3 becomes port 0, key 7 names no
// device and takes none, and key 15 becomes port 1. A device's id stays its place in the
// enumeration, so id 1 is found at port 0.
TEST_F(Devices, InputListReadsKeysUpToItsMaximumAndNumbersInFileOrder) {
    Enumerate();
    ASSERT_EQ(inputs->GetCount(), 2);
    // No maximum: keys 0 to 15.
    WriteKey(kIn, u"3", u"Virtual MIDI In 2");
    WriteKey(kIn, u"15", u"Virtual MIDI In 1");
    WriteKey(kIn, u"7", u"Not Here");
    // Started ahead of the opening, so that the two inputs are seen by the system-exclusive side
    // when they appear.
    StartSysxEngine(nullptr, &openInputs, GetOpenMidiOutputList());
    ASSERT_TRUE(OpenMidiInDevices());
    EXPECT_EQ(GetMidiInDevCount(), 2);
    EXPECT_EQ(GetFoundMidiInCount(), 2);
    EXPECT_EQ(InName(0), u"Virtual MIDI In 2");
    EXPECT_EQ(InName(1), u"Virtual MIDI In 1");
    // The port is taken modulo the number opened, 2 % 2 = 0. Negative ports do not wrap.
    EXPECT_EQ(InName(2), u"Virtual MIDI In 2");  // past the opened inputs: wraps onto them
    EXPECT_EQ(InName(-1), u"<none>");
    EXPECT_EQ(FindMidiInDevById(1), GetMidiInDev(0));
    EXPECT_EQ(FindMidiInDevById(7), nullptr);
    int port = -1;
    CMidiInDev* found = nullptr;
    EXPECT_TRUE(FindMidiInDevByGuid(GetMidiInDev(1)->GetId(), &found, &port));
    EXPECT_EQ(port, 1);
    // The system-exclusive buffers follow the opened inputs.
    EXPECT_EQ(core.calls, (std::vector<std::string>{"ring 128", "inbuf 64 255", "inbuf 64 255"}));

    // A maximum of -1 means that no input is chosen. The reload closes what was open, and both
    // inputs are reset before the ring they feed is freed.
    WriteKey(kIn, u"MaxInPort", u"-1");
    core.calls.clear();
    LoadMidiInDeviceList();
    EXPECT_EQ(GetMidiInDevCount(), 0);
    EXPECT_FALSE(inputs->GetAt(0)->IsOpen());
    EXPECT_EQ(core.calls, (std::vector<std::string>{"reset input", "reset input", "free ring"}));
    StopSysxEngine();
}

// Echo is filtered by the channel words of the inputs the track ports were given, not of every
// input the process has open: the first input is not among them and filters nothing.
TEST_F(Devices, TrackPortsFilterEchoByTheInputsTheyWereGiven) {
    Enumerate();
    WriteKey(kIn, u"0", u"Virtual MIDI In 1");
    WriteKey(kIn, u"1", u"Virtual MIDI In 2");
    WriteKey(kIn, u"MaxInPort", u"1");
    ASSERT_TRUE(OpenMidiInDevices());
    ASSERT_EQ(GetMidiInDevCount(), 2);
    CMidiInDev* first = GetMidiInDev(0);
    CMidiInDev* second = GetMidiInDev(1);
    // The two channel words share no bit, so an answer taken from the wrong input, or from both
    // combined, cannot pass.
    first->SetChannelWord(0x0005);
    second->SetChannelWord(0x0300);
    COpenMidiInputs secondOnly;
    secondOnly.Append(second);
    CEngineTrackPorts given(nullptr, nullptr, &secondOnly);
    CEngineTrackPorts bare;
    const LONG firstPort = static_cast<LONG>(first->GetDeviceId());
    const LONG secondPort = static_cast<LONG>(second->GetDeviceId());
    EXPECT_EQ(given.GetInputPortEchoMask(secondPort), 0x0300);
    // An input that is not in the given list lets all 16 channels through.
    EXPECT_EQ(given.GetInputPortEchoMask(firstPort), 0xFFFF);
    EXPECT_EQ(given.GetInputPortEchoMask(-1), 0xFFFF);
    EXPECT_EQ(bare.GetInputPortEchoMask(secondPort), 0xFFFF);
    first->SetChannelWord(0);
    second->SetChannelWord(0);
}

// Key 255 is still read and key 256 is not, whatever maximum the file claims. The echo value is
// the largest int, which an inclusive loop over int keys could not get past, so the limit has to
// apply before any loop starts.
TEST_F(Devices, AHugeMaximumFromTheFileIsBounded) {
    Enumerate();
    WriteKey(kIn, u"MaxInPort", u"2000000000");
    WriteKey(kIn, u"200", u"Virtual MIDI In 1");
    WriteKey(kOut, u"MaxOutPort", u"2000000000");
    WriteKey(kOut, u"255", u"Virtual MIDI Out 2");
    WriteKey(kOut, u"256", u"Virtual MIDI Out 1");  // beyond the bound
    WriteKey(kEcho, u"MaxEchoPort", u"2147483647");
    ASSERT_TRUE(OpenMidiInDevices());
    ASSERT_TRUE(OpenMidiOutDevices());
    EXPECT_EQ(InName(0), u"Virtual MIDI In 1");
    EXPECT_EQ(GetMidiOutDevCount(), 1);
    EXPECT_EQ(GetMidiOutDevName(0), u"Virtual MIDI Out 2");
}

// Port order here is the reverse of enumeration order, so a save that walked the devices instead
// of the ports would exchange the two names.
TEST_F(Devices, InputsAreSavedInPortOrderSoTheNextLoadKeepsTheirPorts) {
    ASSERT_TRUE(OpenListedInputs(u"Virtual MIDI In 2", u"Virtual MIDI In 1"));
    ASSERT_TRUE(SaveMidiInDeviceList());
    EXPECT_EQ(ReadKey(kIn, u"0"), u"Virtual MIDI In 2");
    EXPECT_EQ(ReadKey(kIn, u"1"), u"Virtual MIDI In 1");
    EXPECT_EQ(ReadKey(kIn, u"MaxInPort"), u"1");
    LoadMidiInDeviceList();
    EXPECT_EQ(InName(0), u"Virtual MIDI In 2");

    CloseMidiInDevices();
    // A leftover key with no port behind it. Saving has to remove it, or a later and larger
    // maximum would bring it back.
    WriteKey(kIn, u"5", u"stale");
    ASSERT_TRUE(SaveMidiInDeviceList());
    EXPECT_EQ(ReadKey(kIn, u"0"), u"<none>");
    EXPECT_EQ(ReadKey(kIn, u"5"), u"<none>");
    // An empty list is written as -1, the same value that a load reads as no inputs.
    EXPECT_EQ(ReadKey(kIn, u"MaxInPort"), u"-1");
}

TEST_F(Devices, OpeningAnInputByNameAddsAPortOnce) {
    Enumerate();
    // An empty input list opens nothing and still succeeds, unlike the outputs, where a missing
    // list opens the first device.
    ASSERT_TRUE(OpenMidiInDevices());
    EXPECT_EQ(GetMidiInDevCount(), 0);
    EXPECT_FALSE(OpenMidiInDeviceByName(u"Nothing"));
    ASSERT_TRUE(OpenMidiInDeviceByName(u"Virtual MIDI In 2"));
    ASSERT_TRUE(OpenMidiInDeviceByName(u"Virtual MIDI In 2"));  // reopened, not listed twice
    EXPECT_EQ(GetMidiInDevCount(), 1);
    EXPECT_EQ(FindMidiInDevById(1), GetMidiInDev(0));
    EXPECT_EQ(FindMidiInDevIndex(GetMidiInDev(0)), 0);
}

// A reload of the inputs on one editing thread while another reads which are open (as the input
// filters and the system-exclusive start do): each read sees the inputs as some step of the load
// left them, never a half-changed array (ThreadSanitizer reported the unlocked read).
TEST_F(Devices, OpenedInputsReadWhileAnotherThreadReloadsThemAreAStepOfTheLoad) {
    ASSERT_TRUE(OpenListedInputs(u"Virtual MIDI In 1", u"Virtual MIDI In 2"));
    ASSERT_EQ(GetOpenMidiInDeviceIds(), (std::vector<LONG>{0, 1}));
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // Touched by the reader thread alone until it has been joined, so it needs no lock.
    std::vector<std::vector<LONG>> strange;
    std::thread reader([&] {
        while (!done.load()) {
            std::vector<LONG> ids = GetOpenMidiInDeviceIds();
            // A load closes everything and then opens the ports in order, which leaves three
            // states a reader may see: none, the first, or both.
            const bool step = ids.empty() || ids == std::vector<LONG>{0} || ids == std::vector<LONG>{0, 1};
            if (!step && strange.size() < 8) strange.push_back(std::move(ids));
            ++reads;
        }
    });
    // Waits for a first read, so that the reloads run against a reader that is already going.
    ASSERT_TRUE(talvotest::WaitUntil([&] { return reads.load() > 0; }));
    for (int i = 0; i < 200; ++i) LoadMidiInDeviceList();
    const int after = reads.load();
    // Waits for one more read after the last reload, so the reader has also looked at the finished
    // list.
    ASSERT_TRUE(talvotest::WaitUntil([&] { return reads.load() > after; }));
    done = true;
    reader.join();
    EXPECT_TRUE(strange.empty()) << strange.size() << " reads saw no step of the load";
    EXPECT_EQ(GetOpenMidiInDeviceIds(), (std::vector<LONG>{0, 1}));
    CloseMidiInDevices();
}

// Counts the input calls it passes on.
class CountingInputCore final : public PassCore {
public:
    MMRESULT OpenMidiIn(HMIDIIN* in, UINT device) override {
        // Counted before the call is passed on, so a failed open would count as well.
        ++opens;
        return PassCore::OpenMidiIn(in, device);
    }
    MMRESULT CloseMidiIn(HMIDIIN in) override {
        ++closes;
        return PassCore::CloseMidiIn(in);
    }
    int opens = 0;
    int closes = 0;
};

// An input keeps the core of the engine that made it: the handle it opened is that core's to
// close, whichever engine is bound later.
TEST_F(Devices, AnInputOpensAndClosesThroughTheCoreOfTheEngineThatMadeIt) {
    CountingInputCore first, other;
    // Bound before enumerating, because the inputs made there keep the core that is bound at that
    // moment.
    BindEngine(&first);
    Enumerate();
    EXPECT_TRUE(OpenMidiInDevices());
    // Failures from here on do not leave the test. Both cores are local, and an early return would
    // skip the cleanup below and leave inputs that refer to a core that is gone.
    EXPECT_TRUE(OpenMidiInDeviceByName(u"Virtual MIDI In 2"));
    if (CMidiInDev* dev = GetMidiInDev(0)) {
        // From here the bound engine is the other one. Opening by name, closing, reopening and
        // closing the list make two opens and two closes, and all four belong to the first core.
        BindEngine(&other);
        dev->Close();
        EXPECT_TRUE(dev->Open());
        CloseMidiInDevices();
    }
    EXPECT_EQ(first.opens, 2);
    EXPECT_EQ(first.closes, 2);
    EXPECT_EQ(other.opens, 0);
    EXPECT_EQ(other.closes, 0);
    // The inputs go before their core does.
    DeleteMidiInDevices();
    BindEngine(&core);
}

// Saving keeps the numbers: with port 1 closed its key disappears, while the third output stays
// under key 2 and the maximum stays 2. It is the next load that closes the gap and makes that
// output port 1.
TEST_F(Devices, OutputsKeepTheirPortKeysOnSaveAndCloseUpOnLoad) {
    UseDevices(ThreeOutputs());
    Enumerate();
    ASSERT_EQ(outputs->GetCount(), 3);
    WriteKey(kOut, u"0", u"Virtual MIDI Out 1");
    WriteKey(kOut, u"1", u"Virtual MIDI Out 2");
    WriteKey(kOut, u"2", u"Virtual MIDI Out 3");
    WriteKey(kOut, u"MaxOutPort", u"2");
    WriteKey(kEcho, u"0", u"Virtual MIDI Out 3");
    WriteKey(kEcho, u"MaxEchoPort", u"0");
    ASSERT_TRUE(OpenMidiOutDevices());
    ASSERT_EQ(GetMidiOutDevCount(), 3);
    EXPECT_TRUE(GetMidiOutDev(2)->IsEcho());
    // The core is given the handles of the echo outputs, so the flag on the device and the
    // engine's list have to agree.
    EXPECT_EQ(core.echoTargets, std::vector<HMIDIOUT>{GetMidiOutDev(2)->GetHandle()});

    GetMidiOutDev(1)->Close();
    ASSERT_TRUE(SaveMidiOutDeviceList());
    EXPECT_EQ(ReadKey(kOut, u"0"), u"Virtual MIDI Out 1");
    EXPECT_EQ(ReadKey(kOut, u"1"), u"<none>");
    EXPECT_EQ(ReadKey(kOut, u"2"), u"Virtual MIDI Out 3");
    EXPECT_EQ(ReadKey(kOut, u"MaxOutPort"), u"2");
    EXPECT_EQ(ReadKey(kEcho, u"0"), u"Virtual MIDI Out 3");
    EXPECT_EQ(ReadKey(kEcho, u"MaxEchoPort"), u"0");

    LoadMidiOutDeviceList();
    EXPECT_EQ(GetMidiOutDevCount(), 2);
    EXPECT_EQ(GetMidiOutDevName(1), u"Virtual MIDI Out 3");
    EXPECT_EQ(GetFoundMidiOutCount(), 2);
}

// A settings folder's first start has no output list: the system's first output opens, the
// General MIDI synth ahead of the ports where a SoundFont is found (so a song plays at once). An
// output list the user chose, even one with no output, is kept as it is.
TEST_F(Devices, WithoutAChosenListTheFirstOutputOpens) {
    TalvoMidiSetup setup = ThreeOutputs();
    for (const bool synth : {false, true}) {
        SCOPED_TRACE(synth ? "with the synth" : "ports only");
        setup.softSynth = synth;
        UseDevices(setup);
        Enumerate();
        ASSERT_TRUE(OpenMidiOutDevices());
        ASSERT_EQ(GetMidiOutDevCount(), 1);
        MIDIOUTCAPSW caps{};
        ASSERT_EQ(midiOutGetDevCapsW(0, &caps, sizeof caps), MMSYSERR_NOERROR);
        EXPECT_EQ(GetMidiOutDevName(0), std::u16string(caps.szPname));
        // Three ports are configured, so a fourth device means the synth was really added. Without
        // a SoundFont the count stays at three, and a plain port is expected even in the second
        // round.
        EXPECT_EQ(caps.wTechnology, synth && midiOutGetNumDevs() == 4 ? MOD_SWSYNTH : MOD_MIDIPORT);
        // The outputs are closed and deleted before the next round installs another set of
        // devices.
        CloseMidiOutDevices();
        DeleteMidiOutDevices();
    }
    setup.softSynth = false;
    UseDevices(setup);
    Enumerate();
    WriteKey(kOut, u"MaxOutPort", u"-1");  // the user opened none
    ASSERT_TRUE(OpenMidiOutDevices());
    EXPECT_EQ(GetMidiOutDevCount(), 0);
    // Passing null removes the maximum. Key 0 alone is still a list the user chose, so the third
    // output opens and not the first.
    WriteKey(kOut, u"MaxOutPort", nullptr);
    WriteKey(kOut, u"0", u"Virtual MIDI Out 3");
    ASSERT_TRUE(OpenMidiOutDevices());
    ASSERT_EQ(GetMidiOutDevCount(), 1);
    EXPECT_EQ(GetMidiOutDevName(0), u"Virtual MIDI Out 3");
}

// Three keys are found, yet one port results: the first device refuses to open and the third key
// repeats the second. Opening by name follows the same rules, succeeding without a new port for an
// output already open and failing for the refused one.
TEST_F(Devices, AnOutputThatFailsToOpenTakesNoPort) {
    Enumerate();
    TalvoMidiOutFaults faults;
    faults.open = MMSYSERR_ALLOCATED;
    TalvoMidiOutSetFaults(0, faults);
    WriteKey(kOut, u"0", u"Virtual MIDI Out 1");
    WriteKey(kOut, u"1", u"Virtual MIDI Out 2");
    WriteKey(kOut, u"2", u"Virtual MIDI Out 2");  // listed twice: one port
    ASSERT_TRUE(OpenMidiOutDevices());
    EXPECT_EQ(GetMidiOutDevCount(), 1);
    EXPECT_EQ(GetMidiOutDevName(0), u"Virtual MIDI Out 2");
    EXPECT_EQ(GetFoundMidiOutCount(), 3);
    EXPECT_TRUE(OpenMidiOutDeviceByName(u"Virtual MIDI Out 2"));
    EXPECT_EQ(GetMidiOutDevCount(), 1);
    EXPECT_FALSE(OpenMidiOutDeviceByName(u"Virtual MIDI Out 1"));
}

// Controller 0x7A is local control, with 00 for off and 7F for on. One message goes to each of the
// 16 channels, and only to the output that is listed.
TEST_F(Devices, LocalControlOffAtOpenAndOnAtShutdown) {
    Enumerate();
    WriteKey(u"Options", u"SendLocalOff", u"1");
    WriteKey(u"Options", u"SendLocalOn", u"1");
    WriteKey(kOut, u"0", u"Virtual MIDI Out 2");
    ASSERT_TRUE(OpenMidiOutDevices());
    std::vector<std::string> off, on;
    for (int c = 0; c < 16; ++c) {
        char text[16];
        snprintf(text, sizeof(text), "B%X 7A 00", c);
        off.push_back(text);
        snprintf(text, sizeof(text), "B%X 7A 7F", c);
        on.push_back(text);
    }
    EXPECT_EQ(Sent(1), off);
    EXPECT_TRUE(Sent(0).empty());
    // Drops the messages sent at opening, so that the capture holds what the shutdown sends and
    // nothing before it.
    TalvoMidiOutClearCapture(1);
    ShutdownMidiOutDevices();
    EXPECT_EQ(Sent(1), on);
    EXPECT_EQ(GetMidiOutDevCount(), 0);
}

// Gives the port numbers used below: 0 and 1 are hardware, 2 to 4 the synths, 5 the router. The
// link holds bare pointers to devices this fixture creates and deletes.
class Ports : public Devices {
protected:
    // Two hardware outputs, a rack of three ports and one router.
    void SetUp() override {
        Devices::SetUp();
        Enumerate();
        WriteKey(kOut, u"0", u"Virtual MIDI Out 1");
        WriteKey(kOut, u"1", u"Virtual MIDI Out 2");
        ASSERT_TRUE(OpenMidiOutDevices());
        // The identifiers 100 to 102 differ in their first field only, which is enough to look a
        // synth up by id.
        for (int i = 0; i < 3; ++i) synths[i] = new CMidiOutSoftware(u"Soft", nullptr, GUID{DWORD(100 + i), 0, 0, {}}, nullptr);
        router = new CMidiOutRouter(u"Router", nullptr, GUID{200, 0, 0, {}}, kProject, nullptr, &link);
        link.synths = {synths[0], synths[1], synths[2]};
        link.routers = {router};
        portOwner.project = kProject;
    }
    void TearDown() override {
        // The synths and the router go first, while the base fixture they were set up on still
        // stands.
        for (CMidiOutDev* d : synths) delete d;
        delete router;
        Devices::TearDown();
    }
    CMidiOutDev* synths[3] = {};
    CMidiOutDev* router = nullptr;
};

TEST_F(Ports, HardwareThenRackThenRouters) {
    CSeqPortList ports(kProject, nullptr, &link);
    EXPECT_EQ(ports.GetOutputCount(), 6);
    EXPECT_EQ(ports.GetHwAndSynthCount(), 5);
    CMidiOutDev* expected[] = {GetMidiOutDev(0), GetMidiOutDev(1), synths[0], synths[1], synths[2], router};
    for (int p = 0; p < 6; ++p) EXPECT_EQ(ports.GetOutput(p).Get(), expected[p]) << p;
    EXPECT_TRUE(ports.IsSynthPort(4));
    EXPECT_FALSE(ports.IsSynthPort(5));
    EXPECT_EQ(ports.GetSynthIndex(3), 1);
    // A port that is not a synth also gives 0, so the index means something only after IsSynthPort
    // has said yes.
    EXPECT_EQ(ports.GetSynthIndex(5), 0);
    EXPECT_TRUE(ports.IsOtherPort(5));
    EXPECT_EQ(ports.GetOtherIndex(5), 0);
    // Ports past the last range wrap by the hardware count and not by the total of six: 7 % 2 = 1.
    EXPECT_EQ(ports.GetOutput(7).Get(), GetMidiOutDev(1));  // beyond every range: wraps onto the hardware
    EXPECT_EQ(GetMidiOutDev(7), GetMidiOutDev(1));
    EXPECT_EQ(GetMidiInDev(GetMidiInDevCount() + 1), GetMidiInDev(1));
    EXPECT_EQ(ports.GetOutput(-1).Get(), nullptr);
    EXPECT_EQ(ports.GetOutputName(3), u"Synth B");
    EXPECT_EQ(ports.GetOutputName(1), u"Virtual MIDI Out 2");
    EXPECT_EQ(ports.GetOutputName(9), u"Virtual MIDI Out 2");
    // The channel matters for naming: port 1 has a name of its own for channel 9, and falls back
    // to the device name when no channel is given.
    EXPECT_EQ(ports.GetOutputDisplayName(1, 9), u"Drum Kit");
    EXPECT_EQ(ports.GetOutputDisplayName(1, -1), u"Virtual MIDI Out 2");
    EXPECT_EQ(ports.GetOutputDisplayName(0, 9), u"Virtual MIDI Out 1");
    EXPECT_EQ(ports.GetOutputDisplayName(2, 9), u"Synth A");
    CMidiOutUse dev;
    int port = -1;
    // Id 102 is the third synth, and two hardware ports stand before the rack: 2 + 2 = 4.
    EXPECT_TRUE(ports.FindOutputById(GUID{102, 0, 0, {}}, &dev, &port));
    EXPECT_EQ(port, 4);
    EXPECT_EQ(dev.Get(), ports.GetOutput(4).Get());
    EXPECT_FALSE(ports.FindOutputById(GUID{999, 0, 0, {}}, &dev, &port));
    // Without a project there is no rack or router to count, which leaves the two hardware
    // outputs.
    CSeqPortList none(nullptr);
    EXPECT_EQ(none.GetOutputCount(), 2);
}

// Track ports with no host yet number a project's ports over what their maker gave, not over
// the bound engine's outputs and link (two outputs, three synths, a router, two audio inputs).
TEST_F(Ports, TrackPortsWithoutAHostCountOverWhatTheyWereGiven) {
    COpenMidiOutputs one;
    one.Append(GetMidiOutDev(1));
    FakeProjectLink other;
    other.synths = {synths[2]};
    CEngineTrackPorts given(&one, &other);
    CEngineTrackPorts bare;
    struct Case {
        CEngineTrackPorts* ports;
        LONG outputs, audioInputs;
        BOOL port1IsSynth;
    } const cases[] = {{&given, 2, 2, TRUE}, {&bare, 0, 0, FALSE}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.ports->GetOutputCount(kProject), c.outputs);
        EXPECT_EQ(c.ports->GetAudioInputCount(kProject), c.audioInputs);
        EXPECT_EQ(c.ports->IsSynthPort(kProject, 1), c.port1IsSynth);
        EXPECT_EQ(c.ports->IsValidMidiOutPort(kProject, 2), FALSE);
    }
    EXPECT_EQ(given.GetOutputName(kProject, 0, -1), CString(u"Virtual MIDI Out 2"));
    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);
    given.SendShortMsgToPort(0, 0x403C90);
    // Sent on channel 1, so that a message from the bare ports could be told apart from the one
    // above. It has no output to go to and is dropped.
    bare.SendShortMsgToPort(0, 0x403C91);
    EXPECT_TRUE(Sent(0).empty());
    EXPECT_EQ(Sent(1), std::vector<std::string>{"90 3C 40"});
}

// The play thread's and the MIDI timer pass's port lists made without outputs have none open: the
// bound engine's two outputs are not theirs (port 0 is then the first synth), and nothing they
// send reaches those outputs.
TEST_F(Ports, EnginePortListsMadeWithoutOutputsIgnoreTheBoundEngines) {
    CEnginePumpPorts pumpPorts(nullptr, &link);
    // With no hardware in front, the synths move down to ports 0 to 2 and the router to port 3,
    // four in all.
    EXPECT_FALSE(pumpPorts.IsHardwarePort(kProject, 0));
    EXPECT_TRUE(pumpPorts.IsSynthPort(kProject, 0));
    EXPECT_EQ(pumpPorts.GetSynthIndex(kProject, 2), 2);
    EXPECT_TRUE(pumpPorts.IsRouterPort(kProject, 3));

    CAbsentPumpPlugIns plugIns;
    CAbsentPendingSysx pending;
    PumpServices ps;
    ps.plugIns = &plugIns;
    ps.pendingSysx = &pending;
    ps.ports = &pumpPorts;
    CPlaybackPump pump(ps);
    pump.SetProject(kProject);
    CLongMessageSender longSends(nullptr);
    CEngineTimedEvents timed(0, nullptr, longSends, &link);
    timed.SetPump(&pump);
    SeqHostServices hs;
    hs.projectLink = &link;
    CSeqEngineHost host(hs);
    CEngineTrackPorts trackPorts(nullptr, &link);
    trackPorts.SetHost(&host);
    EXPECT_EQ(trackPorts.GetOutputCount(kProject), 4);

    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);
    const BYTE sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    timed.SendShortMessage(0, 0x403C90, 0);
    timed.SendLongMessage(1, sysex, sizeof sysex);
    trackPorts.SendShortMsgToPort(0, 0x403C91);
    // The absence of messages proves something only once pending output has been delivered, so the
    // captures are read after the wait.
    EXPECT_TRUE(TalvoMmWaitIdle());
    EXPECT_TRUE(Sent(0).empty());
    EXPECT_TRUE(Sent(1).empty());
}

// Rack inputs are stored as -2 and below, since -1 stands for no input, and in the list they
// follow the audio inputs. With 4 of those, -2 decodes to 4 and -5 to 4 + 5 - 2 = 7.
TEST(InputPorts, EncodeUndoesDecode) {
    const int audioInputs = 4;
    for (int n : {-1, 0, 3, -2, -3, -40}) EXPECT_EQ(EncodeInputPort(DecodeInputPort(n, audioInputs), audioInputs), n);
    EXPECT_EQ(DecodeInputPort(-2, audioInputs), 4);
    EXPECT_EQ(DecodeInputPort(-5, audioInputs), 7);
    EXPECT_EQ(EncodeInputPort(-9, audioInputs), -1);
}

// A key outside 0 to 127 moves by whole octaves until it fits, so the note name survives: 130
// becomes 118, and -440 becomes 4 after 37 octaves. A velocity of 0 stays 0, because such a
// note-on means note-off, and a sounding note does not drop below 1 for the same reason.
TEST(Offsets, KeysFoldIntoTheEndOctavesAndVelocitiesClamp) {
    struct {
        int key, offset, expected;
    } keys[] = {{120, 10, 118}, {3, -10, 5}, {60, 0, 60}, {127, 1, 116}, {0, -1, 11}, {60, -500, 4}, {64, 12, 76}};
    for (auto k : keys) EXPECT_EQ(TransposeKey(k.key, k.offset), k.expected) << k.key << " " << k.offset;
    EXPECT_EQ(OffsetVelocity(0, 20), 0);
    EXPECT_EQ(OffsetVelocity(120, 20), 127);
    EXPECT_EQ(OffsetVelocity(10, -50), 1);
    EXPECT_EQ(OffsetVelocity(64, 0), 64);
}

// The second argument replaces the event's channel unless it is -1; the last two offset key and
// velocity. For the first note 120 + 10 = 130 folds to 118 (76 hex), and 100 + 30 is held at 127.
TEST_F(Ports, EventsGoOutAsTheirMidiBytes) {
    CMidiOutDev* dev = GetMidiOutDev(0);
    CEvent note(0x93);
    note.SetKey(120);
    note.SetData2(100);
    SendEventToOutput(dev, -1, note, 10, 30);
    SendEventToOutput(dev, 5, note, 0, 0);
    CEvent rpn(0x61, 7 * 128 + 3, 12 * 128 + 5);
    SendEventToOutput(dev, -1, rpn, 0, 0);
    // Number and value are split into 7-bit halves: 130 is 1 * 128 + 2 and 300 is 2 * 128 + 44 (2C
    // hex), sent after the selection on controllers 99 and 98.
    CEvent nrpn(0x70, 130, 300);
    SendEventToOutput(dev, 2, nrpn, 0, 0);
    SendEventToOutput(dev, -1, CEvent(0xB4, 7, 99), 0, 0);
    SendEventToOutput(dev, -1, CEvent(0xA1, 64, 33), 5, 0);  // key aftertouch: no key offset
    SendEventToOutput(dev, -1, CEvent(0xD2, 77), 0, 0);
    CEvent wheel(0xE0);
    wheel.data1 = 0x11;
    wheel.data2 = 0x40;
    SendEventToOutput(dev, -1, wheel, 0, 0);
    CEvent patch(0xC0, 300, 5);
    SetPatchFields(patch, 5, 0, 300);
    SendEventToOutput(dev, 9, patch, 0, 0);
    const BYTE bytes[] = {0xF0, 0x41, 0x10, 0xF7};
    SendEventToOutput(dev, -1, CEvent(EventKind::SYSXDATA, bytes, 4), 0, 0);
    SendEventToOutput(dev, -1, CEvent(EventKind::MCI, u"open cdaudio"), 0, 0);  // never run
    EXPECT_EQ(Sent(0), (std::vector<std::string>{
                           "93 76 7F", "95 78 64",                                  // note
                           "B1 65 07", "B1 64 03", "B1 06 0C", "B1 26 05",          // RPN
                           "B2 63 01", "B2 62 02", "B2 06 02", "B2 26 2C",          // NRPN
                           "B4 07 63", "A1 40 21", "D2 4D", "E0 11 40",             // plain
                           "B9 00 02", "B9 20 2C", "C9 05", "F0 41 10 F7"}));       // patch, sysx
    SendEventToPort(4, -1, CEvent(EventKind::SYSX, 17), 0, 0);  // a bank goes to its own port
    // A bank event of a project not bound to the ports is that project's bank.
    int otherStandIn = 0;
    // Just an address that differs from kProject. It serves to tell projects apart and does not
    // point to a real one.
    CSeq* other = reinterpret_cast<CSeq*>(&otherStandIn);
    SendEventToOutput(dev, -1, CEvent(EventKind::SYSX, 18), 0, 0, other);
    EXPECT_EQ(link.banksSent, (std::vector<int>{17, 18}));
    EXPECT_EQ(link.bankProjects, (std::vector<CSeq*>{kProject, other}));
    SendEventToPort(1, -1, CEvent(0xB0, 1, 2), 0, 0);
    SendShortMsg3ToPort(1, 0x90, 60, 1);
    // A negative port sends nothing, so the capture below ends with the note.
    SendShortMsg2ToPort(-1, 0xC0, 1);
    EXPECT_EQ(Sent(1), (std::vector<std::string>{"B0 01 02", "90 3C 01"}));
}

// Written straight to disk, because the key helper could not produce broken lines. The negative
// input maximum opens no inputs, although key 0 names a real device.
TEST_F(Devices, ADamagedSettingsFileOpensWhatItCanAndNothingElse) {
    Enumerate();
    FILE* f = fopen(std::string(ini.begin(), ini.end()).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("\x01 garbage = = =\r\n[MIDI Output Devices]\r\nMaxOutPort=abc\r\n0=Virtual MIDI Out 2\r\n"
          "1=Virtual MIDI Out 1 and a name far too long for any device\r\nno equals sign here\r\n"
          "[MIDI Input Devices]\r\nMaxInPort=-7\r\n0=Virtual MIDI In 1\r\n[MIDI Echo Devices\r\n0=x\r\n",
          f);
    fclose(f);
    ASSERT_TRUE(OpenMidiOutDevices());
    ASSERT_TRUE(OpenMidiInDevices());
    // A maximum that is not a number reads as 0: key 0 only.
    EXPECT_EQ(GetMidiOutDevCount(), 1);
    EXPECT_EQ(GetMidiOutDevName(0), u"Virtual MIDI Out 2");
    EXPECT_EQ(GetMidiInDevCount(), 0);

    WriteKey(kOut, u"MaxOutPort", u"1");
    // The entry begins with a real device name but goes on past it. A match has to cover the whole
    // name, so the entry is not even counted as found.
    WriteKey(kOut, u"1", u"Virtual MIDI Out 1 plus more text beyond it");
    LoadMidiOutDeviceList();
    EXPECT_EQ(GetMidiOutDevCount(), 1);
    EXPECT_EQ(GetFoundMidiOutCount(), 1);
}

// The track supplies port 1 and, when it has one, the channel: 6 gives status 96, with 60 + 2 as
// the key and 90 - 10 as the velocity. A track channel of -1 keeps the event's own, and a track
// without a port stays silent.
TEST_F(Ports, PreviewUsesTheTracksPortAndChannel) {
    CTrack track(nullptr, 1);
    track.GetStrip().SetChannel(6);
    CEvent note(0x90);
    note.SetKey(60);
    note.SetData2(90);
    PreviewEventOnTrack(&track, note, 2, -10);
    track.GetStrip().SetChannel(-1);
    PreviewEventOnTrack(&track, note, 0, 0);
    CTrack audio(nullptr, -1);
    PreviewEventOnTrack(&audio, note, 0, 0);
    EXPECT_EQ(Sent(1), (std::vector<std::string>{"96 3E 50", "90 3C 5A"}));
    EXPECT_TRUE(Sent(0).empty());
}

TEST_F(Ports, AudioTrackInputsAreEngineInputsThenRackInputs) {
    CSeqPortList ports(kProject, nullptr, &link);
    EXPECT_EQ(ports.GetInputCount(), 4);
    EXPECT_EQ(ports.GetInputName(1), u"Right");
    EXPECT_EQ(ports.GetInputName(-2), u"Rack In A");  // list entry 2 + 0
    EXPECT_EQ(ports.GetInputName(-3), u"Rack In B");
    EXPECT_EQ(ports.GetInputName(-4), u"");
    EXPECT_EQ(ports.GetInputName(-1), u"");
    EXPECT_FALSE(ports.IsInputUnused(0));
    EXPECT_TRUE(ports.IsInputUnused(1));
    // This asks about the engine's own two inputs. Number 2 is refused although the whole list,
    // rack inputs included, has four entries.
    EXPECT_TRUE(IsValidAudInput(1));
    EXPECT_FALSE(IsValidAudInput(2));
}

// Each engine's objects hold the link their maker gave them: one of a second engine answers by
// its own, and one made with none has no rack or router ports and no audio inputs, while the
// engine started here (its free functions) keeps its own link.
TEST_F(Ports, EachObjectKeepsTheLinkItWasGivenAndNoneIsTheAbsentLink) {
    // Has one synth where the engine's link has three and a router, so the counts show which link
    // was asked.
    FakeProjectLink second;
    second.synths = {synths[0]};
    COpenMidiOutputs noOutputs;
    struct Case {
        const char* what;
        ISeqProjectLink* given;
        int outputs, inputs;
        BOOL synthAt0;
    } const cases[] = {{"the second engine's", &second, 1, 4, TRUE}, {"none", nullptr, 0, 0, FALSE}};
    for (const Case& c : cases) {
        CSeqPortList ports(kProject, &noOutputs, c.given);
        EXPECT_EQ(ports.GetOutputCount(), c.outputs) << c.what;
        EXPECT_EQ(ports.GetInputCount(), c.inputs) << c.what;
        CEnginePumpPorts pump(&noOutputs, c.given);
        EXPECT_EQ(pump.IsSynthPort(kProject, 0), c.synthAt0) << c.what;
        // The count doubles as a port number, the first one past the end, where a router of the
        // engine's would show up if it had leaked in.
        EXPECT_FALSE(pump.IsRouterPort(kProject, c.outputs)) << c.what;
        CEngineTrackPorts tracks(&noOutputs, c.given, nullptr);
        EXPECT_EQ(tracks.GetOutputCount(kProject), c.outputs) << c.what;
    }
    // The engine's own: two hardware outputs, three synth ports and the router.
    EXPECT_EQ(CSeqPortList::OfEngine(kProject).GetOutputCount(), 6);
    EXPECT_EQ(&CSeqPortList::OfEngine(kProject).GetProjectLink(), &link);
    EXPECT_TRUE(IsValidAudInput(1));
}

TEST_F(Ports, InputDevicesAreActiveEntriesThenFreeRackEntries) {
    CSeqPortList ports(kProject, nullptr, &link);
    EXPECT_EQ(ports.GetInputDeviceCount(), 4);  // two entries, rack entries 1 and 2
    EXPECT_EQ(ports.GetInputDeviceName(1), u"Card B");
    EXPECT_EQ(ports.GetInputDeviceName(2), u"Entry 1");
    EXPECT_EQ(ports.GetInputDeviceName(3), u"Entry 2");
    EXPECT_EQ(ports.GetInputDeviceName(4), u"");
    EXPECT_EQ(ports.GetInputDeviceOfInput(1), 1);   // engine input: its entry's ordinal
    EXPECT_EQ(ports.GetInputDeviceOfInput(-3), 3);  // rack input 1 is entry 2: E + 1 free entry before it
    // An unknown input gives 0, which is also the ordinal of the first device, so the result alone
    // does not show that the lookup failed.
    EXPECT_EQ(ports.GetInputDeviceOfInput(-9), 0);  // the rack does not know it
    // Without an audio configuration the whole device list is empty, free rack entries included.
    link.haveAudConfig = FALSE;
    EXPECT_EQ(ports.GetInputDeviceCount(), 0);
    EXPECT_EQ(ports.GetInputDeviceName(0), u"");
    EXPECT_EQ(ports.GetInputDeviceOfInput(1), 0);
}
