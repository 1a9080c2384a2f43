/*
 * Builds MIDI machine control messages and compares the bytes captured on two virtual outputs with
 * ones worked out by hand. Settings reach the object from the ini file through ReloadSettings, so
 * each test writes its keys and reloads before it looks at results. The device number and clock
 * source come from the shared link, where a change counts at once. A message takes Init, then the
 * appends, then Send.
 */
#include "seqengine/MmcMessage.h"

#include "seqengine/MachineControl.h"
#include "tests/seqengine/SeqFixture.h"
#include "tests/support/VirtualMidiTools.h"

class Mmc : public SeqDeviceTest {
protected:
    void SetUp() override {
        SeqDeviceTest::SetUp();
        WriteKey(u"Options", u"MMCDelayMsecs", u"0");
        WriteKey(u"Options", u"MMCPreRoll", u"25");
        OpenBothOutputs();
    }
    void TearDown() override {
        SeqDeviceTest::TearDown();
    }
    // A locate (44 06 01 <time>) sent to the project's device.
    void Locate(LONG tick) {
        MmcBuffer b;
        mmc.Init(&b, kProject, TRUE, FALSE);
        MmcAppendByte(&b, 0x44);
        // The count 06 covers the 01 after it and the five time bytes from AppendTime; Send adds
        // the closing F7.
        MmcAppendByte(&b, 0x06);
        MmcAppendByte(&b, 0x01);
        mmc.AppendTime(&b, tick, FALSE, TRUE);
        ASSERT_TRUE(mmc.Send(&b));
    }
    CMachineControl mmc{&link, nullptr};
};

TEST_F(Mmc, LocateTakesOffThePreRollInWholeSeconds) {
    WriteKey(u"Options", u"MMCPort", u"1");
    mmc.ReloadSettings();
    // At 960 ticks a second and 32 a frame, 9984 ticks go out as 7 seconds with the 12 frames
    // dropped. The pre-roll would take the second locate below zero, so it stops at zero.
    Locate(10 * 960 + 12 * 32);  // 00:00:10:12
    Locate(2 * 960);             // 00:00:02:00
    EXPECT_EQ(Sent(1), (std::vector<std::string>{"F0 7F 05 06 44 06 01 60 00 07 00 00 F7",
                                                 "F0 7F 05 06 44 06 01 60 00 00 00 00 F7"}));
    EXPECT_TRUE(Sent(0).empty());
}

TEST_F(Mmc, PortBelowMinusOneSendsToEveryOutput) {
    WriteKey(u"Options", u"MMCPort", u"-5");
    mmc.ReloadSettings();
    EXPECT_EQ(mmc.Settings().port, -1);
    EXPECT_EQ(mmc.Settings().preRoll, 25);
    link.mmcDevice = 127;  // all-call
    Locate(0);
    const std::vector<std::string> expected = {"F0 7F 7F 06 44 06 01 60 00 00 00 00 F7"};
    EXPECT_EQ(Sent(0), expected);
    EXPECT_EQ(Sent(1), expected);
}

TEST_F(Mmc, DelayFromTheFileIsBounded) {
    for (auto [text, want] : {std::pair{u"2000000000", 5000}, {u"-5", 0}, {u"250", 250}}) {
        WriteKey(u"Options", u"MMCDelayMsecs", text);
        mmc.ReloadSettings();
        EXPECT_EQ(mmc.Settings().delayMsecs, want);
    }
}

TEST_F(Mmc, PreRollDefaultsToTheStoredChaseDelayUnclamped) {
    // A null value deletes the key SetUp wrote; while 25 stands there the default is not reached.
    WritePrivateProfileStringW(u"Options", u"MMCPreRoll", nullptr, ini.c_str());
    WriteKey(u"Options", u"ChaseDelay", u"3");
    mmc.ReloadSettings();
    EXPECT_EQ(mmc.Settings().preRoll, 3);
}

TEST_F(Mmc, AssignMasterAndTheOneResetOfTheRun) {
    WriteKey(u"Options", u"MMCPort", u"0");
    mmc.ReloadSettings();
    link.mmcDevice = 127;
    // Both assignments are addressed to all-call 7F and name the device in the last data byte, 7F
    // and then 05.
    mmc.AssignMaster(kProject);
    link.mmcDevice = 5;
    mmc.AssignMaster(kProject);
    mmc.Reset(kProject);
    mmc.Reset(kProject);
    EXPECT_EQ(Sent(0), (std::vector<std::string>{"F0 7F 7F 06 49 01 7F F7", "F0 7F 7F 06 49 01 05 F7",
                                                 "F0 7F 05 06 40 04 5F 02 00 01 4B 01 02 F7", "F0 7F 7F 06 0D F7"}));
    TalvoMidiOutClearCapture(0);
    link.clockSource = 0;  // MMC output is off outside time-code sync
    mmc.AssignMaster(kProject);
    EXPECT_TRUE(Sent(0).empty());
    EXPECT_FALSE(mmc.IsOutputOn(nullptr));
}

TEST_F(Mmc, LongMessagesAreCutButAlwaysEnd) {
    WriteKey(u"Options", u"MMCPort", u"0");
    mmc.ReloadSettings();
    MmcBuffer b;
    mmc.Init(&b, kProject, FALSE, TRUE);
    EXPECT_EQ(b.data[3], 0x07);
    BYTE bytes[60] = {};
    EXPECT_EQ(MmcAppendField(&b, 0x47, bytes, 60), 5u);  // the counted part does not fit: left out whole
    // These overrun the buffer: the excess is dropped, and the closing F7 still fits as byte 64.
    for (int i = 0; i < 80; ++i) MmcAppendByte(&b, 0x01);
    ASSERT_TRUE(mmc.Send(&b));
    const std::vector<TalvoMidiSent> sent = TalvoMidiOutCaptured(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bytes.size(), 64u);
    EXPECT_EQ(sent[0].bytes.back(), 0xF7);
    MmcBuffer none;
    // Without a project the address falls back to all-call and AppendTime adds nothing.
    mmc.Init(&none, nullptr, TRUE, FALSE);
    EXPECT_EQ(none.data[2], 0x7F);
    EXPECT_EQ(mmc.AppendTime(&none, 0, FALSE, FALSE), 0u);
}
