// The simulated driver on the virtual clock and the installed-driver list of the registry store.
#include "platform/asio/SimulatedAsio.h"

#include <gtest/gtest.h>

#include "platform/asio/AsioHost.h"
#include "platform/win/Registry.h"
#include "tests/platform/asio/AsioHostFixture.h"
#include "tests/support/MmPacer.h"
#include "tests/support/VirtualClock.h"

namespace {

using namespace talvo::asio;

// Time stands still between calls to TalvoMmAdvance in these tests, so the number of switches is
// exact whatever the load of the machine. The virtual clock is global, and TearDown turns it off
// again so that a later test in the same process does not inherit a clock that nobody moves.
class SimulatedAsio : public testing::Test {
protected:
    void SetUp() override {
        TalvoClockUseVirtual(true);
        TalvoClockSet(1000);
    }
    void TearDown() override { TalvoClockUseVirtual(false); }
};

TEST_F(SimulatedAsio, AnswersItsSettingsAndRefusesWhatItHasNot) {
    SimulatedAsioConfig config;
    config.inputs = 2;
    config.outputs = 8;
    // This value is only reported: GetBufferSize hands it back as it stands, and the later buffer
    // requests name their own size of 256.
    config.preferred = -1;
    config.hasClock = false;
    SimulatedAsioDriver driver(config);
    int32_t in = 0, out = 0;
    EXPECT_EQ(driver.GetChannels(&in, &out), ASE_NotPresent) << "before Init";
    AsioDriverInfo info;
    ASSERT_EQ(driver.Init(&info), ASE_OK);
    EXPECT_STREQ(info.name, "Simulated");
    ASSERT_EQ(driver.GetChannels(&in, &out), ASE_OK);
    EXPECT_EQ(in, 2);
    EXPECT_EQ(out, 8);
    int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    ASSERT_EQ(driver.GetBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(preferred, -1);
    EXPECT_EQ(driver.CanSampleRate(48000), ASE_OK);
    EXPECT_EQ(driver.CanSampleRate(22050), ASE_NoClock);
    EXPECT_EQ(driver.SetSampleRate(96000), ASE_NoClock) << "no clock of its own";
    // In ASIO a rate of 0 asks for external sync, so a driver without a clock of its own accepts
    // it although it refuses 96000.
    EXPECT_EQ(driver.SetSampleRate(0.0), ASE_OK);

    AsioChannelInfo channel;
    // Channels are numbered from 0 and named from 1. With 8 outputs the last valid number is 7,
    // named "Out 8", and 8 is the first one refused.
    channel.channel = 7;
    ASSERT_EQ(driver.GetChannelInfo(&channel), ASE_OK);
    EXPECT_STREQ(channel.name, "Out 8");
    EXPECT_EQ(channel.type, SampleType::Int32LSB24);
    channel.channel = 8;
    EXPECT_EQ(driver.GetChannelInfo(&channel), ASE_InvalidParameter);
    // The limit is taken per direction: 2 is a valid output here, but with two inputs (0 and 1) it
    // is one past the end.
    channel.channel = 2;
    channel.isInput = 1;
    EXPECT_EQ(driver.GetChannelInfo(&channel), ASE_InvalidParameter);

    // Buffers for a channel it has not, or twice for one, are refused and nothing is made.
    asiotest::RecordingHost host(nullptr, 0, 256, 0);
    auto bad = asiotest::Infos(3, 2);
    EXPECT_EQ(driver.CreateBuffers(bad.data(), int32_t(bad.size()), 256, &host), ASE_InvalidParameter);
    // Both entries name the same existing channel, so the repetition is the only ground for
    // refusing them.
    AsioBufferInfo twice[2] = {{0, 1, {}}, {0, 1, {}}};
    EXPECT_EQ(driver.CreateBuffers(twice, 2, 256, &host), ASE_InvalidParameter);
    // Start answers as if CreateBuffers had never been called, which shows that neither refused
    // request left buffers behind.
    EXPECT_EQ(driver.Start(), ASE_NotPresent) << "no buffers";
}

// The host plays a known sequence on the outputs and records its inputs. The driver feeds each
// output back to the input of the same number, so the recording can be checked frame by frame
// against the sequence, shifted by one buffer.
TEST_F(SimulatedAsio, SwitchesOnTheClockAndBringsTheOutputsBackOneBufferLater) {
    SimulatedAsioConfig config;
    config.inputs = 2;
    config.outputs = 4;
    SimulatedAsioDriver driver(config);
    ASSERT_EQ(driver.Init(nullptr), ASE_OK);
    auto infos = asiotest::Infos(2, 4);
    // A buffer of whole milliseconds lets the clock stop exactly on a switch: nothing after 9 ms,
    // one switch after 10. A size such as 256 frames (5.33 ms) would fall between two ticks.
    constexpr int32_t kFrames = 480;  // 10 ms at 48 kHz
    // The host keeps 48000 frames, which is 100 switches of 480, so the whole run is recorded and
    // can be compared.
    asiotest::RecordingHost host(infos.data(), int32_t(infos.size()), kFrames, 48000);
    ASSERT_EQ(driver.CreateBuffers(infos.data(), int32_t(infos.size()), kFrames, &host), ASE_OK);
    for (const auto& info : infos) {
        ASSERT_NE(info.buffers[0], nullptr);
        ASSERT_NE(info.buffers[1], nullptr);
    }
    ASSERT_EQ(driver.Start(), ASE_OK);
    ASSERT_TRUE(TalvoMmAdvance(9));
    EXPECT_EQ(host.Switches(), 0) << "the first switch comes after one buffer";
    ASSERT_TRUE(TalvoMmAdvance(1));
    EXPECT_EQ(host.Switches(), 1);
    // 9 + 1 + 990 makes 1000 ms since Start, which is 100 buffers of 10 ms.
    ASSERT_TRUE(TalvoMmAdvance(990));
    EXPECT_EQ(host.Switches(), 100);
    ASSERT_EQ(driver.Stop(), ASE_OK);
    ASSERT_TRUE(TalvoMmAdvance(100));
    EXPECT_EQ(host.Switches(), 100) << "stopped";

    // The position stays readable after Stop and holds the frames of all the switches: 100 * 480 =
    // 48000.
    int64_t position = 0, stamp = 0;
    ASSERT_EQ(driver.GetSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(position, 100 * kFrames);
    for (int32_t in = 0; in < 2; ++in) {
        const auto& kept = host.Kept(in);
        for (int32_t f = 0; f < kFrames; ++f) ASSERT_EQ(kept[size_t(f)], 0) << "nothing played before";
        // Frame 480 must be frame 0 of the source, and the last one, 47999, must be frame 47519. A
        // lost or doubled buffer anywhere would shift all the frames after it.
        for (int64_t n = kFrames; n < 100 * kFrames; ++n)
            ASSERT_EQ(kept[size_t(n)], asiotest::RecordingHost::Source(in, n - kFrames)) << "channel " << in << " frame " << n;
    }
}

TEST_F(SimulatedAsio, PositionsGoPast32BitsAndTheDriverAsksItsHostForTimeInfo) {
    SimulatedAsioConfig config;
    // The start lies one buffer below 2^32: the first switch reaches 4294967296 and the second
    // 4294967552. A position kept in 32 bits would come out as 256 at the end.
    const int64_t start = (int64_t(1) << 32) - 256;
    config.startPosition = start;
    SimulatedAsioDriver driver(config);
    ASSERT_EQ(driver.Init(nullptr), ASE_OK);
    auto infos = asiotest::Infos(0, 2);
    asiotest::RecordingHost host(infos.data(), 2, 256, 0);
    ASSERT_EQ(driver.CreateBuffers(infos.data(), 2, 256, &host), ASE_OK);
    // The host answers no to time info: the driver asks once and takes the plain switch.
    ASSERT_EQ(host.m_messages, std::vector<int32_t>{kAsioSelectorSupported});
    ASSERT_EQ(driver.Start(), ASE_OK);
    // The second switch is due at 10.67 ms and the third only at 16, so 11 ms gives exactly two.
    ASSERT_TRUE(TalvoMmAdvance(11));  // two switches of 5.33 ms
    ASSERT_EQ(driver.Stop(), ASE_OK);
    int64_t position = 0;
    // The time stamp may be left out by passing null.
    ASSERT_EQ(driver.GetSamplePosition(&position, nullptr), ASE_OK);
    EXPECT_EQ(position, start + 512);
    EXPECT_EQ(host.Switches(), 2);
    EXPECT_EQ(host.Resets(), 0);
}

TEST_F(SimulatedAsio, TheListHasJackFirstThenTheRegisteredDriversItCanRead) {
    HKEY root = nullptr;
    ASSERT_EQ(RegCreateKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO", &root), ERROR_SUCCESS);
    struct Entry {
        const char16_t* key;
        const char16_t* kind;
        DWORD outputs;
        DWORD type;
    };
    // Two of the four entries must be left out of the list, each for a reason of its own. The good
    // ones stand first and last, so the reading has to go on after a bad entry instead of ending
    // there.
    const Entry entries[] = {
        {u"Desk", u"simulated", 8, DWORD(SampleType::Int32LSB24)},
        {u"Odd", u"unknown", 2, DWORD(SampleType::Int16LSB)},         // not a kind we make
        {u"Broken", u"simulated", 2, 99},                             // no such sample type
        {u"Small", u"simulated", 1, DWORD(SampleType::Int16LSB)},
    };
    for (const Entry& e : entries) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyW(root, e.key, &key), ERROR_SUCCESS);
        const std::u16string kind = e.kind;
        // The registry counts the size of a string in bytes with its closing zero: "simulated" has
        // 9 characters, so (9 + 1) * 2 = 20.
        RegSetValueExW(key, u"Kind", 0, REG_SZ, reinterpret_cast<const BYTE*>(kind.c_str()),
                       DWORD((kind.size() + 1) * sizeof(char16_t)));
        RegSetValueExW(key, u"Outputs", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&e.outputs), 4);
        RegSetValueExW(key, u"SampleType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&e.type), 4);
        RegCloseKey(key);
    }
    RegCloseKey(root);

    // The entries must be written before this line, since the list is built from the registry
    // here.
    AsioHost host(AsioDriverList::FromRegistry());
    ASSERT_EQ(host.Drivers().Count(), 3);
    char name[kDriverNameBytes];
    std::vector<std::string> names;
    for (int32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(host.Drivers().Name(i, name, sizeof name));
        names.emplace_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"JACK", "Desk", "Small"}));
    // Three drivers have the indexes 0 to 2, so 3 is the first one without a name.
    EXPECT_FALSE(host.Drivers().Name(3, name, sizeof name));

    EXPECT_EQ(host.Init(nullptr), ASE_NotPresent) << "nothing loaded";
    EXPECT_FALSE(host.LoadDriver("Nowhere"));
    ASSERT_TRUE(host.LoadDriver("Desk"));
    ASSERT_EQ(host.Init(nullptr), ASE_OK);
    int32_t in = 0, out = 0;
    ASSERT_EQ(host.GetChannels(&in, &out), ASE_OK);
    // The 8 comes from the Outputs value of the Desk key, so the settings in the registry have
    // reached the loaded driver.
    EXPECT_EQ(out, 8);
    // The registry store outlives this test's objects, so the keys are removed for the next reader
    // of the list.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ASIO");
}

}  // namespace
