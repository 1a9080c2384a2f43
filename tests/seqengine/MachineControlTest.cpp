// Machine control commands as an external machine receives them, read back by python3-mido.
#include "seqengine/MachineControl.h"

#include "platform/mm/VirtualMidi.h"
#include "seqengine/MmcMessage.h"
#include "tests/seqengine/Mido.h"
#include "tests/seqengine/SeqFixture.h"
#include "tests/support/VirtualMidiTools.h"

namespace {

class MachineControl : public SeqDeviceTest {
protected:
    void SetUp() override {
        SeqDeviceTest::SetUp();
        WriteKey(u"Options", u"MMCDelayMsecs", u"0");
        WriteKey(u"Options", u"MMCPreRoll", u"25");
        WriteKey(u"Options", u"MMCPort", u"1");
        OpenBothOutputs();
        link.mmcDevice = 16;
        link.timeCodeFormat = 3;  // 30 frames
    }
    void TearDown() override {
        SeqDeviceTest::TearDown();
    }
    void UseEvents(bool on) {
        WriteKey(u"Options", u"MMCUseEvent", on ? u"1" : u"0");
        mmc.ReloadSettings();
    }
    // What output 1 received, each message as mido reads it from the capture.
    std::vector<std::string> Decoded() { return MidoSysex(1, dir.file("mmc.mid")); }
    CMachineControl mmc{&link, nullptr};
};

constexpr LONG kMmcStart = 10 * 960 + 12 * 32;  // 00:00:10:12 at 960 ticks a second

TEST_F(MachineControl, StartLocatesBeforeThePreRollAndPlaysDeferred) {
    TALVO_REQUIRE_TOOL(HaveMido(), "python3-mido is needed");
    UseEvents(false);
    mmc.Locate(kProject, kMmcStart);
    mmc.DeferredPlay(kProject, MmcTransportState{});
    EXPECT_EQ(Decoded(), (std::vector<std::string>{"F0 7F 10 06 44 06 01 60 00 07 00 00 F7", "F0 7F 10 06 03 F7"}));
}

TEST_F(MachineControl, PunchEventsAreProgrammedBeforePlay) {
    TALVO_REQUIRE_TOOL(HaveMido(), "python3-mido is needed");
    UseEvents(true);
    mmc.DeferredPlay(kProject, MmcTransportState{});
    MmcTransportState punch;
    punch.punch = TRUE;
    punch.punchIn = 960;
    punch.punchOut = 2 * 960 + 64;
    mmc.DeferredPlay(kProject, punch);
    EXPECT_EQ(Decoded(), (std::vector<std::string>{
                             "F0 7F 10 06 51 02 01 01 51 02 01 02 F7",
                             "F0 7F 10 06 03 F7",
                             "F0 7F 10 06 40 0C 09 60 00 01 00 00 0A 60 00 02 02 00 51 06 00 01 00 01 09 06 51 06 00 02 00 "
                             "01 0A 07 F7",
                             "F0 7F 10 06 03 F7"}));
}

TEST_F(MachineControl, StopWhileStrobedExitsRecordingFirst) {
    UseEvents(false);
    mmc.Record(kProject, TRUE, FALSE);
    EXPECT_TRUE(mmc.IsStrobed());
    mmc.Stop(kProject);
    EXPECT_FALSE(mmc.IsStrobed());
    mmc.Stop(kProject);
    mmc.Pause(kProject);
    EXPECT_EQ(Sent(1), (std::vector<std::string>{"F0 7F 10 06 06 F7", "F0 7F 10 06 07 F7", "F0 7F 10 06 01 F7",
                                                 "F0 7F 10 06 01 F7", "F0 7F 10 06 09 F7"}));
    // The machine punches by its own events: a plain record request sends nothing.
    TalvoMidiOutClearCapture(1);
    UseEvents(true);
    mmc.Record(kProject, TRUE, FALSE);
    EXPECT_TRUE(Sent(1).empty());
}

TEST_F(MachineControl, PunchFollowsTheNowTick) {
    UseEvents(false);
    MmcTransportState s;
    s.playing = TRUE;
    mmc.UpdatePunch(kProject, s);  // no region: the whole pass, strobed once
    mmc.UpdatePunch(kProject, s);
    EXPECT_EQ(Sent(1), (std::vector<std::string>{"F0 7F 10 06 06 F7"}));
    s.punch = TRUE;
    s.punchIn = 1000;
    s.punchOut = 2000;
    TalvoMidiOutClearCapture(1);
    for (LONG now : {500, 1000, 1500, 2000, 2500}) {
        s.now = now;
        mmc.UpdatePunch(kProject, s);
    }
    s.playing = FALSE;
    mmc.UpdatePunch(kProject, s);
    EXPECT_EQ(Sent(1), (std::vector<std::string>{"F0 7F 10 06 07 F7", "F0 7F 10 06 06 F7", "F0 7F 10 06 07 F7"}));
}

// Output is on only for a project that follows time code with its MMC switch set.
TEST_F(MachineControl, NothingIsSentWithoutMmcOutput) {
    for (auto [source, on] : {std::pair{0, TRUE}, {2, FALSE}}) {
        link.clockSource = source;
        link.mmcSwitch = on;
        mmc.Locate(kProject, kMmcStart);
        mmc.Stop(kProject);
        mmc.Record(kProject, TRUE, TRUE);
        mmc.DeferredPlay(kProject, MmcTransportState{});
        EXPECT_FALSE(mmc.IsStrobed());
        mmc.Locate(nullptr, kMmcStart);
    }
    EXPECT_TRUE(Sent(1).empty());
}

// The settings a maker hands its engine's machine control.
struct FixedMmcSettings final : IMmcSettingsSource {
    MmcSettings settings;
    int reads = 0;
    MmcSettings ReadMmcSettings() override {
        ++reads;
        return settings;
    }
};

// Two engines in one process, each with its own project link and settings: each one's messages
// carry its own project's device and time code and go to its own port, a record strobe is its
// own, and a new run reads its settings again.
TEST_F(MachineControl, TwoEnginesEachSendWithTheirOwnLinkAndSettings) {
    FakeProjectLink otherLink;
    otherLink.mmcDevice = 9;
    otherLink.timeCodeFormat = 0;  // 24 frames
    FixedMmcSettings firstSettings, otherSettings;
    firstSettings.settings = {0, 0, 0, FALSE};
    otherSettings.settings = {0, 0, 1, FALSE};
    CMachineControl first(&link, &firstSettings);
    CMachineControl other(&otherLink, &otherSettings);
    first.Locate(kProject, kMmcStart);
    other.Locate(kProject, kMmcStart);
    first.Record(kProject, TRUE, FALSE);
    EXPECT_TRUE(first.IsStrobed());
    EXPECT_FALSE(other.IsStrobed());
    other.Stop(kProject);
    EXPECT_EQ(Sent(0), (std::vector<std::string>{"F0 7F 10 06 44 06 01 60 00 0A 0C 00 F7", "F0 7F 10 06 06 F7"}));
    EXPECT_EQ(Sent(1), (std::vector<std::string>{"F0 7F 09 06 44 06 01 00 00 0A 0C 00 F7", "F0 7F 09 06 01 F7"}));

    // Only the first's project leaves time-code sync; the other still sends.
    link.clockSource = 0;
    TalvoMidiOutClearCapture(0);
    TalvoMidiOutClearCapture(1);
    first.Pause(kProject);
    other.Pause(kProject);
    EXPECT_TRUE(Sent(0).empty());
    EXPECT_EQ(Sent(1), (std::vector<std::string>{"F0 7F 09 06 09 F7"}));

    EXPECT_EQ(otherSettings.reads, 1);
    other.BeginRun(&otherLink);
    other.Pause(kProject);
    EXPECT_EQ(otherSettings.reads, 2);
    EXPECT_EQ(firstSettings.reads, 1);
}

// A machine control made without a project link has no output at all.
TEST_F(MachineControl, WithoutALinkNothingIsSent) {
    CMachineControl none(nullptr, nullptr);
    EXPECT_FALSE(none.IsOutputOn(kProject));
    none.Locate(kProject, kMmcStart);
    none.Record(kProject, TRUE, TRUE);
    EXPECT_FALSE(none.IsStrobed());
    EXPECT_TRUE(Sent(0).empty());
    EXPECT_TRUE(Sent(1).empty());
}

}  // namespace
