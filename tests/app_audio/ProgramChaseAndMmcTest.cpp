// What a start sends before the music through the program's objects: the controllers, patches
// and wheel of every output and channel as they stand at the start tick (the chase), and, for a
// project that follows time code with machine control on, the machine's locate and deferred play.
#include "app/ProgramSeqTransport.h"
#include "model/XTime.h"
#include "model/engine/ProjectServices.h"
#include "seqengine/SeqProjectLink.h"
#include "tests/app_audio/ProgramPlayback.h"
#include "tests/seqengine/Mido.h"
#include "tests/support/VirtualMidiTools.h"

namespace playtest {
namespace {

// What output 0 received on each channel before that channel's first note, message by message.
std::vector<std::string> BeforeTheFirstNote() {
    std::vector<std::string> out;
    bool noted[16] = {};
    for (const TalvoMidiSent& m : TalvoMidiOutCaptured(0)) {
        if (m.bytes.empty() || m.bytes[0] >= 0xF0) continue;
        const int channel = m.bytes[0] & 0x0F;
        if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0) noted[channel] = true;
        if (!noted[channel]) out.push_back(Hex(m.bytes));
    }
    return out;
}

using ProgramChase = ProgramPlayback;

// 120 BPM, 480 ticks a quarter, bars of 1920. Channel 3 (2): volume 30 then 90 in bar 2, 119 and
// the two channel-mode controllers 121 and 123 in bar 3, program 12 in bar 4, volume 100 in bar 10;
// channel 6 (5): pan 20 in bar 3. Notes on every beat of both from bar 1 to 12.
std::vector<unsigned char> ChaseSong() {
    std::vector<SmfEvent> a = {{480, {0xB2, 7, 30}},    {1920, {0xB2, 7, 90}},   {3840, {0xB2, 119, 5}},
                               {3840, {0xB2, 121, 0}},  {3840, {0xB2, 123, 0}},  {5760, {0xC2, 12}},
                               {17280, {0xB2, 7, 100}}};
    std::vector<SmfEvent> b = {{3840, {0xB5, 10, 20}}};
    for (long t = 0; t < 12 * 1920; t += 480) {
        a.push_back({t, {0x92, 60, 100}});
        a.push_back({t + 240, {0x82, 60, 0}});
        b.push_back({t, {0x95, 48, 100}});
        b.push_back({t + 240, {0x85, 48, 0}});
    }
    auto byTime = [](std::vector<SmfEvent>& v) {
        std::stable_sort(v.begin(), v.end(), [](const SmfEvent& x, const SmfEvent& y) { return x.tick < y.tick; });
    };
    byTime(a);
    byTime(b);
    return SmfOf(480, {{{0, {0xFF, 0x51, 3, 0x07, 0xA1, 0x20}}}, a, b});
}

// Started at bar 9, each output channel gets its last controllers and patch before bar 9 once,
// before the first note; the channel-mode controllers are not chased, 119 is, and a value after
// the start waits for its time.
TEST_F(ProgramChase, AStartSendsTheStateAtTheStartTickBeforeTheFirstNote) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(ChaseSong()));
    CSeq* seq = doc->GetSeq();
    ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), static_cast<LONGLONG>(8 * 3840) << 16)));
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    EXPECT_FALSE(PlayToTheEnd(200));
    std::vector<std::string> before = BeforeTheFirstNote();
    std::sort(before.begin(), before.end());
    EXPECT_EQ(before, (std::vector<std::string>{"B2 07 5A", "B2 77 05", "B5 0A 14", "C2 0C"}));
    // The notes of bar 9 come next, on both channels.
    const std::vector<Played> notes = NotesCaptured(0);
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[0].ms, notes[1].ms);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));

    // From the start nothing lies before the start tick: nothing is chased.
    ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), 0)));
    TalvoMidiOutClearCapture(0);
    ASSERT_TRUE(commands->Execute(CTransportCommands::kPlay, seq));
    EXPECT_FALSE(PlayToTheEnd(50));
    EXPECT_EQ(BeforeTheFirstNote(), std::vector<std::string>{});
    ASSERT_TRUE(commands->Execute(CTransportCommands::kStop, seq));
}

// A project that follows time code, with machine control to device 16 at 30 frames: what the
// engine asks of such a project.
class MmcProjectLink final : public QuietProjectLink {
public:
    int GetClockSource(CSeq*) override { return 2; }
    BOOL GetMmcOutputSwitch(CSeq*) override { return TRUE; }
    int GetMmcDeviceId(CSeq*) override { return 16; }
    int GetTimeCodeFormat(CSeq*) override { return 3; }
    // 960 ticks a second at 30 frames: 32 ticks a frame.
    BOOL TickToSmpte(CSeq*, LONG tick, int* h, int* m, int* s, int* f) override {
        *h = tick / (960 * 3600);
        *m = tick / (960 * 60) % 60;
        *s = tick / 960 % 60;
        *f = tick % 960 / 32;
        return TRUE;
    }
};

// The user gives up waiting for the machine's time code.
class CancelTheWait final : public ISeqStartFeedback {
public:
    BOOL ShowCountIn(LONG) override { return FALSE; }
    BOOL WaitForMidiClock() override { return FALSE; }
    BOOL WaitForTimeCode(LONG) override { return FALSE; }
    BOOL ShowTimeCode(LONG, LONG, LONG, LONG) override { return ++shown >= 3; }
    BOOL WaitForOtherSync() override { return TRUE; }
    int shown = 0;
};

class ProgramMachineControl : public ProgramPlayback {
protected:
    void SetUp() override {
        startServices.projectLink = &link;
        extraOptions = "MMCDelayMsecs=0\nMMCPreRoll=25\nMMCPort=0\nMMCUseEvent=0\n";
        ProgramPlayback::SetUp();
    }
    MmcProjectLink link;
};

// Started at 00:00:10:12, the machine locates 3 s earlier (the pre-roll of 2.5 s in whole
// seconds) and plays deferred; the wait for its code given up, it is stopped again.
TEST_F(ProgramMachineControl, AStartLocatesTheMachineAndPlaysItDeferred) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    CSeq* seq = doc->GetSeq();
    constexpr LONG kStart = 10 * 960 + 12 * 32;
    ASSERT_TRUE(seq->SetNowTime(CXTime(seq->GetTimeServer(), static_cast<LONGLONG>(kStart) << 16)));
    CancelTheWait cancel;
    transport.SetStartFeedback(&cancel);
    TalvoMidiOutClearCapture(0);
    EXPECT_FALSE(commands->Execute(CTransportCommands::kPlay, seq));
    EXPECT_GE(cancel.shown, 3);
    EXPECT_FALSE(commands->IsPlaying());
    const std::vector<std::string> sysex = SysexCaptured(0);
    EXPECT_EQ(sysex, (std::vector<std::string>{"F0 7F 10 06 44 06 01 60 00 07 00 00 F7", "F0 7F 10 06 03 F7",
                                               "F0 7F 10 06 01 F7"}));
    // An independent reader sees the same three commands.
    TALVO_REQUIRE_TOOL(HaveMido(), "python3-mido is not installed");
    EXPECT_EQ(MidoSysex(0, dir.file("mmc.mid")), sysex);
    transport.SetStartFeedback(nullptr);
}

// A stop that comes while the start waits for the machine's code (as a command the wait's message
// pump hands on) cancels the start at once: nothing plays, and the wait is not shown again.
TEST_F(ProgramMachineControl, AStopWhileTheStartWaitsCancelsIt) {
    ASSERT_NO_FATAL_FAILURE(OpenSong(TwoTempoSong()));
    CSeq* seq = doc->GetSeq();
    struct StopMidWait final : ISeqStartFeedback {
        BOOL ShowCountIn(LONG) override { return FALSE; }
        BOOL WaitForMidiClock() override { return FALSE; }
        BOOL WaitForTimeCode(LONG) override { return FALSE; }
        BOOL ShowTimeCode(LONG, LONG, LONG, LONG) override {
            if (++shown == 2) stopped = commands->Execute(CTransportCommands::kStop, seq);
            return shown >= 50;  // a wait the stop did not end gives up here
        }
        BOOL WaitForOtherSync() override { return shown++ >= 50; }
        CTransportCommands* commands = nullptr;
        CSeq* seq = nullptr;
        int shown = 0;
        BOOL stopped = FALSE;
    } stopMidWait;
    stopMidWait.commands = commands.get();
    stopMidWait.seq = seq;
    transport.SetStartFeedback(&stopMidWait);
    EXPECT_FALSE(commands->Execute(CTransportCommands::kPlay, seq));
    EXPECT_TRUE(stopMidWait.stopped);
    EXPECT_EQ(stopMidWait.shown, 2) << "the wait went on after the stop";
    EXPECT_FALSE(commands->IsPlaying());
    EXPECT_FALSE(transport.IsPlaying());
    transport.SetStartFeedback(nullptr);
    // The next start is not cancelled by that stop.
    CancelTheWait cancel;
    transport.SetStartFeedback(&cancel);
    EXPECT_FALSE(commands->Execute(CTransportCommands::kPlay, seq));
    EXPECT_GE(cancel.shown, 3);
    transport.SetStartFeedback(nullptr);
}

// The projects count the audio inputs their tracks record from by the link of the sequencer
// engine their transport was handed, never by whichever engine the process runs.
class ThreeInputsLink final : public QuietProjectLink {
public:
    int GetAudInputCount() override { return 3; }
};

class ProgramAudioInputs : public ProgramPlayback {
protected:
    void SetUp() override {
        startServices.projectLink = &link;
        ProgramPlayback::SetUp();
    }
    ThreeInputsLink link;
};

TEST_F(ProgramAudioInputs, ATransportCountsTheInputsOfTheEngineItWasMadeWith) {
    CProgramSeqTransport madeWithIt(AbsentProjectServices().transport, nullptr, engine.get()),
        madeWithNone(AbsentProjectServices().transport);
    struct Case {
        const char* name;
        CProgramSeqTransport* transport;
        LONG inputs;
    };
    // The engine runs with its link throughout: a transport made without it has no inputs.
    const Case cases[] = {{"the projects' transport", &*seqTransport, 3},
                          {"a transport made with the engine", &madeWithIt, 3},
                          {"a transport made with no engine", &madeWithNone, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.transport->GetAudioInputCount(nullptr), c.inputs) << c.name;
    // A shut down engine has no run, and no link to count by.
    engine->Shutdown();
    for (const Case& c : cases) EXPECT_EQ(c.transport->GetAudioInputCount(nullptr), 0) << c.name;
}

}  // namespace
}  // namespace playtest
