// The ASIO core's driver probe and channel pairs over simulated drivers (and the JACK driver
// with no server), its format rules and its overload count.
#include "audio/engine/drivers/AsioPairs.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/JackServer.h"

namespace {

using namespace talvo::asio;

// The entry and its simulated driver share one name, as the tests load and probe by it. Fields not
// set here, such as the clock, rate and preferred size, keep their defaults unless a test changes
// them afterwards.
InstalledDriver Simulated(const char* name, int32_t inputs, int32_t outputs, SampleType type = SampleType::Int32LSB24) {
    InstalledDriver d;
    d.name = name;
    d.simulated.name = name;
    d.simulated.inputs = inputs;
    d.simulated.outputs = outputs;
    d.simulated.type = type;
    return d;
}

// Copies each UTF-16 unit into one char, which gives valid UTF-8 only for ASCII. The driver names
// used here are all ASCII.
std::string Utf8(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// No JACK server answers: the JACK entry fails the probe and offers nothing.
class AsioPairs : public testing::Test {
protected:
    // Set before the test body runs, so the JACK entry looks for this fixture's server name and
    // not for a server that happens to run on the machine.
    void SetUp() override { setenv("JACK_DEFAULT_SERVER", m_noServer.Name().c_str(), 1); }
    void TearDown() override { unsetenv("JACK_DEFAULT_SERVER"); }
    talvotest::JackServer m_noServer;
};

TEST_F(AsioPairs, EachDriverOffersItsChannelPairsNamedByDriverAndFirstChannel) {
    InstalledDriver jack;
    jack.name = "JACK";
    jack.jack = true;
    // The failing JACK entry stands first, so the pairs found after it also show that one failed
    // driver does not end the enumeration.
    AsioHost host(AsioDriverList({jack, Simulated("Desk", 2, 8), Simulated("Odd", 3, 5)}));
    CAsioProbe probe(host, 2048);
    ASSERT_EQ(probe.Enumerate(), S_OK);

    std::vector<std::string> outputs, inputs;
    // A device number is the index into the pair list, counted separately for outputs and inputs.
    for (LONG i = 0; i < LONG(probe.Outputs().size()); ++i) {
        DriverDeviceCaps caps;
        ASSERT_EQ(probe.GetCaps(true, i, &caps), 0u);
        EXPECT_EQ(caps.kind, 3);
        EXPECT_EQ(caps.flags, 0x20u);
        outputs.push_back(Utf8(caps.name) + "|" + Utf8(caps.driver1));
    }
    for (LONG i = 0; i < LONG(probe.Inputs().size()); ++i) {
        DriverDeviceCaps caps;
        ASSERT_EQ(probe.GetCaps(false, i, &caps), 0u);
        EXPECT_EQ(caps.flags, 0u);
        inputs.push_back(Utf8(caps.name));
    }
    // An odd count makes no pair for its last channel (3 and 5 channels: one and two pairs).
    EXPECT_EQ(outputs, (std::vector<std::string>{"Desk Out 1|Desk", "Desk Out 3|Desk", "Desk Out 5|Desk",
                                                 "Desk Out 7|Desk", "Odd Out 1|Odd", "Odd Out 3|Odd"}));
    EXPECT_EQ(inputs, (std::vector<std::string>{"Desk In 1", "Odd In 1"}));
    // The fourth pair is "Desk Out 7": the name counts channels from 1, firstChannel from 0, hence
    // 6. channelCount is the number of outputs of the whole driver (8), not the 2 of the pair.
    EXPECT_EQ(probe.Outputs()[3].firstChannel, 6);
    EXPECT_EQ(probe.Outputs()[3].channelCount, 8);
    EXPECT_EQ(probe.Outputs()[3].sampleType, SampleType::Int32LSB24);
    // Six output pairs have the numbers 0 to 5, so 6 is the first one past the end. A negative
    // number gets the same error.
    EXPECT_EQ(probe.GetCaps(true, 6, nullptr), 2u);
    EXPECT_EQ(probe.GetCaps(false, -1, nullptr), 2u);
    EXPECT_EQ(host.Current(), nullptr) << "no driver stays loaded after the enumeration";
}

TEST_F(AsioPairs, OneOutputFailsTheProbeAndOutputsWithoutInputsPassIt) {
    AsioHost host(AsioDriverList({Simulated("Mono", 2, 1), Simulated("Player", 0, 4)}));
    CAsioProbe probe(host, 2048);
    // Started at -1, so the 1 read back below shows that the channel counts are filled in even
    // when the probe then fails for having too few outputs.
    LONG in = -1, out = -1;
    EXPECT_EQ(probe.ProbeDriver("Mono", &in, &out), ASE_NotPresent);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(probe.ProbeDriver("Player", &in, &out), ASE_OK);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(probe.ProbeDriver("Nowhere", &in, &out), ASE_NotPresent);
    ASSERT_EQ(probe.Enumerate(), S_OK);
    // Player's 4 outputs make two pairs. Mono's 2 inputs would make a pair, but a driver that
    // fails the probe offers nothing in either direction, and Player has no inputs.
    EXPECT_EQ(probe.Outputs().size(), 2u);
    EXPECT_TRUE(probe.Inputs().empty());
    for (const AsioPairEntry& e : probe.Outputs()) EXPECT_STREQ(e.driverName, "Player");
}

TEST_F(AsioPairs, TheProbeRunsTheDriverAndKeepsItsBuffersForTheCaller) {
    InstalledDriver d = Simulated("Free", 2, 2);
    d.simulated.preferred = -1;  // the device set's size is asked for
    d.simulated.hasClock = false;
    AsioHost host(AsioDriverList({d}));
    CAsioProbe probe(host, 1024);
    LONG in = 0, out = 0;
    ASSERT_EQ(probe.ProbeDriver("Free", &in, &out), ASE_OK) << "no clock of its own is no failure";
    // A successful probe leaves the driver's buffers in place, and it is the caller who disposes
    // of them.
    EXPECT_TRUE(probe.BuffersCreated());
    EXPECT_TRUE(probe.OutputReadySupported());
    probe.DisposeBuffers();
    EXPECT_FALSE(probe.BuffersCreated());

    // A reset request drops the buffers when it is next handled.
    ASSERT_EQ(probe.ProbeDriver("Free", &in, &out), ASE_OK);
    // The message is only noted and answered with 1. The work waits for HandlePendingReset,
    // because a driver may send the request from its own callback, where its buffers cannot be
    // torn down.
    EXPECT_EQ(probe.Message(kAsioResetRequest, 0, nullptr, nullptr), 1);
    EXPECT_TRUE(probe.ResetRequested());
    probe.HandlePendingReset();
    EXPECT_FALSE(probe.ResetRequested());
    EXPECT_FALSE(probe.BuffersCreated());

    struct Answer {
        int32_t selector;
        int32_t answer;
    };
    // The answer 2 names ASIO 2 as the host's version. The 0 for time info makes a driver use the
    // plain buffer switch, and the 0 for the last three means not supported or not handled.
    for (const Answer& a : {Answer{kAsioEngineVersion, 2}, Answer{kAsioResyncRequest, 1}, Answer{kAsioSupportsTimeInfo, 0},
                            Answer{kAsioSelectorSupported, 0}, Answer{kAsioBufferSizeChange, 0},
                            Answer{kAsioLatenciesChanged, 0}})
        EXPECT_EQ(probe.Message(a.selector, 0, nullptr, nullptr), a.answer) << a.selector;
}

TEST(AsioFormats, EachSampleTypeGivesItsNativeFormat) {
    struct Case {
        SampleType type;
        WORD bits, align;
        LONG packing;
    };
    // The align value is a stereo frame: two channels times the bytes each sample takes up.
    // Int24LSB is packed in 3 bytes, giving 6, while Int32LSB16 keeps its 16 bits in a 4-byte
    // slot, giving 8.
    const Case cases[] = {
        {SampleType::Int16LSB, 16, 4, 0},   {SampleType::Int24LSB, 24, 6, 0},   {SampleType::Int32LSB, 32, 8, 4},
        {SampleType::Int32LSB16, 16, 8, 3}, {SampleType::Int32LSB18, 18, 8, 1}, {SampleType::Int32LSB20, 20, 8, 1},
        {SampleType::Int32LSB24, 24, 8, 1},
    };
    for (const Case& c : cases) {
        WAVEFORMATEX f{};
        // Not a value any case expects, so the rows with packing 0 pass only if the call writes
        // it.
        LONG packing = -1;
        ASSERT_TRUE(AsioNativeFormat(c.type, 48000, &f, &packing));
        EXPECT_EQ(f.wBitsPerSample, c.bits);
        EXPECT_EQ(f.nBlockAlign, c.align);
        EXPECT_EQ(packing, c.packing);
        EXPECT_EQ(f.nAvgBytesPerSec, DWORD(c.align) * 48000u);
    }
    WAVEFORMATEX f{};
    // The packing pointer is optional. The rate in bytes is 8 bytes a frame times 48000, or
    // 384000.
    ASSERT_TRUE(AsioNativeFormat(SampleType::Int32LSB24, 48000, &f, nullptr));
    EXPECT_EQ(f.nAvgBytesPerSec, 384000u);
    // Floating-point and big-endian samples have no native format here, so the call returns false
    // for them.
    for (SampleType refused : {SampleType::Float32LSB, SampleType::Float64LSB, SampleType::Int16MSB, SampleType::Int32MSB})
        EXPECT_FALSE(AsioNativeFormat(refused, 48000, &f, nullptr));
}

TEST(AsioFormats, AChannelTakesOnlyFormatsItsSampleTypeHolds) {
    struct Case {
        SampleType type;
        WORD bits, align;
        bool fits;
    };
    // Bits and frame size must both suit the type: 24 bits fit Int24LSB in 6-byte frames but not
    // in 8, and Int32LSB24 the other way round. The depth need not equal the type's, as 17 bits
    // pass on the 18-bit type.
    const Case cases[] = {
        {SampleType::Int16LSB, 16, 4, true},     {SampleType::Int16LSB, 24, 6, false},
        {SampleType::Int24LSB, 24, 6, true},
        {SampleType::Int24LSB, 24, 8, false},    {SampleType::Int24LSB, 16, 6, false},
        {SampleType::Int32LSB, 32, 8, true},     {SampleType::Int32LSB, 24, 8, false},
        {SampleType::Int32LSB16, 16, 8, true},   {SampleType::Int32LSB16, 16, 6, false},
        {SampleType::Int32LSB24, 24, 8, true},   {SampleType::Int32LSB24, 16, 8, false},
        {SampleType::Int32LSB18, 17, 8, true},   {SampleType::Int32LSB20, 24, 6, false},
        {SampleType::Float32LSB, 32, 8, false},  {SampleType::Int32MSB, 32, 8, false},
    };
    for (const Case& c : cases) {
        InstalledDriver d = Simulated("Card", 2, 2, c.type);
        AsioHost host(AsioDriverList({d}));
        // The format check asks the driver that is loaded, so the host must load and initialise it
        // first.
        ASSERT_TRUE(host.LoadDriver("Card"));
        ASSERT_EQ(host.Init(nullptr), ASE_OK);
        WAVEFORMATEX f{};
        f.nSamplesPerSec = 48000;
        f.wBitsPerSample = c.bits;
        f.nBlockAlign = c.align;
        EXPECT_EQ(CheckAsioChannelFormat(host, f, 0, false) == 0, c.fits) << int(c.type) << " " << c.bits << "/" << c.align;
        // Only the rate is changed, then put back before the channel is tried, so in the rows that
        // fit each refusal has a single cause. Channels count from 0, so 2 is the first one past a
        // two-channel card.
        f.nSamplesPerSec = 12345;
        EXPECT_LT(CheckAsioChannelFormat(host, f, 0, false), 0) << "a rate the driver has not";
        f.nSamplesPerSec = 48000;
        EXPECT_LT(CheckAsioChannelFormat(host, f, 2, false), 0) << "a channel the driver has not";
    }
}

// A driver on its external clock takes no rate: the core follows the clock only when it runs at
// the rate asked for (read back), else the device would play at the wrong speed.
TEST(AsioFormats, TheExternalClockIsFollowedOnlyAtTheRateAsked) {
    for (double clock : {48000.0, 44100.0}) {
        InstalledDriver d = Simulated("Card", 2, 2);
        // Without a clock of its own the driver refuses to be set, and the rate below is what it
        // reports when read back: 48000 is accepted, 44100 is an error.
        d.simulated.hasClock = false;
        d.simulated.rate = clock;
        AsioHost host(AsioDriverList({d}));
        ASSERT_TRUE(host.LoadDriver("Card"));
        ASSERT_EQ(host.Init(nullptr), ASE_OK);
        EXPECT_EQ(SetAsioDriverRate(host, 48000) == ASE_OK, clock == 48000.0) << clock;
    }
}

TEST(AsioOverload, FiveSwitchesInARowAt96PercentBreakFourDoNot) {
    CAsioOverloadCount count;
    // 0.96 * 256 is 245.76 out of 256, which counts as an overload. Four of them return false, and
    // only the fifth in an unbroken row returns true.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(count.Note(0.96 * 256, 256));
    EXPECT_FALSE(count.Note(0.5 * 256, 256)) << "a quick switch starts the count again";
    EXPECT_EQ(count.Count(), 0);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(count.Note(0.96 * 256, 256));
    EXPECT_TRUE(count.Note(0.96 * 256, 256));
    EXPECT_FALSE(CAsioOverloadCount().Note(0.94 * 256, 256));
}

// The devices are reconfigured after a reset only where the handling is forced, and again at
// every handling after a reconfiguration failed, until one succeeds.
class CountingProbe final : public CAsioProbe {
public:
    using CAsioProbe::CAsioProbe;
    // What the next reconfiguration returns, which lets a test make it fail and later succeed.
    HRESULT answer = S_OK;
    int calls = 0;

protected:
    // Stands in for the real reconfiguration: it counts the call and gives the chosen answer, so
    // the tests see exactly when the base class asks for it.
    HRESULT ReconfigureDevices() override {
        ++calls;
        return answer;
    }
};

TEST(AsioReset, ForcedHandlingReconfiguresAndAFailureIsRetriedUntilItSucceeds) {
    AsioHost host(AsioDriverList({Simulated("Card", 2, 2)}));
    CountingProbe probe(host, 256);
    probe.HandlePendingReset(true);
    EXPECT_EQ(probe.calls, 0) << "nothing pending";
    probe.Message(kAsioResetRequest, 0, nullptr, nullptr);
    probe.HandlePendingReset(false);
    EXPECT_EQ(probe.calls, 0) << "not forced";
    // Unforced handling uses up the request although nothing was reconfigured, so the test has to
    // send a new one before the forced call.
    EXPECT_FALSE(probe.ResetRequested());
    probe.Message(kAsioResetRequest, 0, nullptr, nullptr);
    // Any failing HRESULT would do. The failure is remembered apart from the request, which is
    // what makes the later unforced call try again.
    probe.answer = E_PENDING;
    probe.HandlePendingReset(true);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_TRUE(probe.ReconfigureFailed());
    probe.answer = S_OK;
    probe.HandlePendingReset(false);  // no new request: the failure alone asks again
    EXPECT_EQ(probe.calls, 2);
    EXPECT_FALSE(probe.ReconfigureFailed());
    // The success cleared the remembered failure and no request is pending, so even a forced call
    // does nothing and the count stays at 2.
    probe.HandlePendingReset(true);
    EXPECT_EQ(probe.calls, 2);
}

}  // namespace
