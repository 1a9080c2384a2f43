/*
 * Checks how sequencer options are read from and written to an INI file: the defaults, the limits
 * of each key and the stored form. The fixture points the settings path at a file in a temporary
 * directory and clears it afterwards, because the path is shared state that would otherwise carry
 * over into later tests. Plain functions that limit timer periods and map priority settings are
 * checked without a file.
 */
#include "model/SeqEngineSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/win/Text.h"
#include "platform/win/Thread.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// Widens byte by byte, which is right for ASCII paths only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class SeqSettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("REDOZO.INI");
        // This sets the path but creates no file, so a test that does not call Write reads from a
        // missing one.
        SetSeqSettingsPath(Wide(path).c_str());
    }
    void TearDown() override { SetSeqSettingsPath(nullptr); }
    // Opening the stream truncates, so each call replaces the whole file. The temporary stream
    // closes at the end of the statement, so the text is written before the next read.
    void Write(const std::string& text) { std::ofstream(path) << text; }

    // The value an independent INI reader sees; empty when crudini is missing or finds nothing.
    std::string Crudini(const std::string& key) {
        return talvotest::TrimEnd(talvotest::ToolOutput("crudini --get '" + path + "' Options " + key + " 2>/dev/null"));
    }

    talvotest::TempDir dir;
    std::string path;
};

TEST_F(SeqSettingsFile, MissingFileGivesEveryTableDefault) {
    // Defaults as the key table gives them.
    struct {
        int option;
        int value;
    } rows[] = {{kOptAskedCore, 0},          {kOptIgnoreMidiInTimeStamps, 1}, {kOptTimerPeriod, 1},
                {kOptTimerResolution, 1},    {kOptChaseDelay, 20},            {kOptFlywheelAmount, 5},
                {kOptPlayThreadPriority, -1}, {kOptMfxPulseInterval, 25},     {kOptPumpDataMsec, 500},
                {kOptMfxLookAhead, 3840},     {kOptSendLocalOff, 1},          {kOptSendLocalOn, 0},
                {kOptSysxRecordBuffers, 64},  {kOptSysxSendPacketSize, 1024}, {kOptSysxSendDelayMsecs, 60},
                {kOptMMCDelayMsecs, 100},     {kOptMMCPreRoll, 20},           {kOptMMCPort, -1},
                {kOptResolveMethod, 4},       {kOptDecimationMaxLevels, 128}, {kOptDecimationMaxFrequency, 25},
                {kOptLyricTrack, 3},          {kOptUseCableMetaEvents, 0},    {kOptEchoDxiInputToAllMidiTracks, 0}};
    for (auto& r : rows) EXPECT_EQ(ReadSeqOption(r.option), r.value) << r.option;
    EXPECT_EQ(GetSeqOptionInt(u"PumpDataMsec", 500), 500);
}

TEST_F(SeqSettingsFile, StoredValuesPassTheirKeysLimits) {
    Write("[Options]\n"
          "PumpDataMsec=5\nMfxPulseInterval=0\nMfxLookAhead=-1\nLyricTrack=0\n"
          "SysxRecordBuffers=1\nMMCPort=-7\nTimerResolution=0\nChaseDelay=99\nFlywheelAmount=0\n"
          "DecimationMaxLevels=20000\nDecimationMaxFrequency=3\nSendLocalOn=-3\nResolveMethod=-9\n");
    // A value out of range is not always clamped. PumpDataMsec 5 rises to its minimum of 20, but
    // MfxPulseInterval 0 and MfxLookAhead -1 fall back to their defaults, 25 and 3840.
    // ResolveMethod -9 passes unchanged, and SendLocalOn -3 becomes 1.
    struct {
        int option;
        int value;
    } rows[] = {{kOptPumpDataMsec, 20},        {kOptMfxPulseInterval, 25},  {kOptMfxLookAhead, 3840},
                {kOptLyricTrack, 0},           {kOptSysxRecordBuffers, 2},  {kOptMMCPort, -1},
                {kOptTimerResolution, 1},      {kOptChaseDelay, 50},        {kOptFlywheelAmount, 1},
                {kOptDecimationMaxLevels, 16384}, {kOptDecimationMaxFrequency, 16}, {kOptSendLocalOn, 1},
                {kOptResolveMethod, -9},       {kOptMMCPreRoll, 99}};  // the pre-roll takes the chase delay unclamped
    for (auto& r : rows) EXPECT_EQ(ReadSeqOption(r.option), r.value) << r.option;

    Write("[Options]\nLyricTrack=300\nSysxRecordBuffers=500\nTimerResolution=70\nMfxLookAhead=0\n");
    EXPECT_EQ(ReadSeqOption(kOptLyricTrack), 255);
    EXPECT_EQ(ReadSeqOption(kOptSysxRecordBuffers), 128);
    EXPECT_EQ(ReadSeqOption(kOptTimerResolution), 55);
    EXPECT_EQ(ReadSeqOption(kOptMfxLookAhead), 3840);
    // The lowest int is written as a subtraction because 2147483648 does not fit in an int. It
    // must clamp to 0 without wrapping.
    EXPECT_EQ(LimitSeqOption(kOptLyricTrack, -2147483647 - 1), 0);
}

TEST_F(SeqSettingsFile, WrittenValuesAreDecimalInOptionsForOtherReaders) {
    // The file starts with a comment and another section, both of which must survive the writes.
    Write("; engine settings\n[MIDI Input Devices]\nMaxInPort=2\n");
    ASSERT_TRUE(SetSeqOptionInt(u"PumpDataMsec", 250));
    ASSERT_TRUE(WriteSeqOption(kOptMMCPort, -1));
    EXPECT_EQ(GetSeqOptionInt(u"pumpdatamsec", 0), 250);  // names compare without case
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("; engine settings"), std::string::npos);
    EXPECT_NE(all.find("MaxInPort=2"), std::string::npos);
    // The checks above need no outside tool and therefore come before this requirement.
    TALVO_REQUIRE_COMMAND("crudini");
    EXPECT_EQ(Crudini("PumpDataMsec"), "250");
    EXPECT_EQ(Crudini("MMCPort"), "-1");
}

TEST(SeqSettingsPath, UnsetOrTooLongPathReadsDefaultsAndRefusesWrites) {
    SetSeqSettingsPath(nullptr);
    // The default of 77 differs from the table's 500, which shows that the caller's value is
    // returned.
    EXPECT_EQ(GetSeqOptionInt(u"PumpDataMsec", 77), 77);
    EXPECT_FALSE(SetSeqOptionInt(u"PumpDataMsec", 1));
    std::u16string longPath(300, u'a');
    SetSeqSettingsPath(longPath.c_str());
    // A path of 300 characters is dropped altogether, leaving an empty path instead of a shortened
    // one that would name another file.
    EXPECT_EQ(GetSeqSettingsPath()[0], 0);
    // Valid options run from 0 to kSeqOptionCount - 1; the index just past either end gives null.
    EXPECT_EQ(GetSeqOptionInfo(kSeqOptionCount), nullptr);
    EXPECT_EQ(GetSeqOptionInfo(-1), nullptr);
}

TEST(SeqSettingsLimits, TimerPeriodAndThreadPriorities) {
    // A cap of 65 holds even when the given maximum is far higher. A period of 0 rises to the
    // minimum of 1, and 40 drops to a maximum of 30.
    EXPECT_EQ(LimitTimerPeriod(100, 1, 1000000), 65);
    EXPECT_EQ(LimitTimerPeriod(0, 1, 1000000), 1);
    EXPECT_EQ(LimitTimerPeriod(40, 1, 30), 30);
    EXPECT_EQ(PlayThreadPriorityFromSetting(1, FALSE), THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_EQ(PlayThreadPriorityFromSetting(2, FALSE), THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(PlayThreadPriorityFromSetting(-1, FALSE), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_EQ(PlayThreadPriorityFromSetting(2, TRUE), THREAD_PRIORITY_IDLE);
    EXPECT_EQ(InputThreadPriorityFromSetting(3, FALSE), THREAD_PRIORITY_TIME_CRITICAL);
    // The setting -1 means a different priority for each thread: highest for input here, time
    // critical for playing above. With TRUE both functions give idle for the settings tried.
    EXPECT_EQ(InputThreadPriorityFromSetting(-1, FALSE), THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(InputThreadPriorityFromSetting(1, TRUE), THREAD_PRIORITY_IDLE);
}

}  // namespace
