// The ASIO helpers against the simulated driver behind a host (one driver per sample type) and
// against scripted answers where the simulated driver cannot give them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/engine/EngineError.h"
#include "audio/graph/drivers/AsioDriverHelpers.h"

namespace {

using namespace talvo::asio;

// Builds a host with one simulated driver, loaded and initialised, so that a test can wrap it in
// CAsioHostCalls at once. The config's own name is overwritten with "Sim", which keeps the config,
// the installed entry and the name given to LoadDriver in agreement.
struct SimHost {
    explicit SimHost(SimulatedAsioConfig config) {
        config.name = "Sim";
        InstalledDriver d;
        d.name = "Sim";
        d.simulated = config;
        host = std::make_unique<AsioHost>(AsioDriverList({d}));
        EXPECT_TRUE(host->LoadDriver("Sim"));
        AsioDriverInfo info;
        EXPECT_EQ(host->Init(&info), ASE_OK);
    }
    std::unique_ptr<AsioHost> host;
};

// Makes a stereo PCM format. Bits and block align are passed separately so that a sample can be
// narrower than its container: 24 bits with align 8 means four bytes per channel, and at 48000 Hz
// gives 384000 bytes a second.
WAVEFORMATEX Format(DWORD rate, WORD bits, WORD align) {
    WAVEFORMATEX f{};
    f.wFormatTag = 1;
    f.nChannels = 2;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = align;
    f.nAvgBytesPerSec = rate * align;
    return f;
}

// Answers from its public fields and records what it was asked, for the sequences of answers that
// a test wants to dictate.
class ScriptedDriver final : public IAsioDriverCalls {
public:
    AsioError GetChannelInfo(AsioChannelInfo* info) override {
        ++infoCalls;
        info->type = SampleType(type);
        return ASE_OK;
    }
    AsioError CanSampleRate(double) override { return canRate; }
    AsioError SetSampleRate(double rate) override {
        setCalls.push_back(rate);
        // The rate is already recorded here, so the size is 1 during the first call. That call
        // gets firstSet and each later one gets secondSet.
        return setCalls.size() == 1 ? firstSet : secondSet;
    }
    AsioError GetSampleRate(double* rate) override {
        *rate = clockRate;
        // The rate is written even when an error is returned, so a caller has to go by the code
        // and not by the value.
        return getRate;
    }
    AsioError Exit() override {
        ++exits;
        return ASE_OK;
    }
    int32_t type = 18;
    AsioError canRate = ASE_OK, firstSet = ASE_OK, secondSet = ASE_OK, getRate = ASE_OK;
    double clockRate = 48000;
    std::vector<double> setCalls;
    int infoCalls = 0;
    int exits = 0;
};

}  // namespace

// Every sample type code against seven formats (bits / block align):
// 16/2, 16/4, 24/6, 24/8, 32/8, 20/8, 18/4. 'y' accepted, '.' refused with the format code.
TEST(AsioDriverHelpers, SampleTypeTableThroughTheSimulatedDriver) {
    const WAVEFORMATEX formats[] = {Format(48000, 16, 2), Format(48000, 16, 4), Format(48000, 24, 6),
                                    Format(48000, 24, 8), Format(48000, 32, 8), Format(48000, 20, 8),
                                    Format(48000, 18, 4)};
    // Codes without a case of their own, such as 5, 21 or 40, fall to the default and are expected
    // to accept all seven formats.
    auto rowFor = [](int code) -> std::string {
        switch (code) {
        case 0: case 1: case 2: case 3: case 4: case 8: case 9: case 10: case 11: case 19: case 20:
            return ".......";
        case 16: return "yy.....";
        case 17: return "..y....";
        case 18: return "....y..";
        case 24: return ".y.....";
        case 25: case 26: case 27: return "...yyyy";
        default: return "yyyyyyy";
        }
    };
    for (int code = 0; code <= 40; ++code) {
        SimulatedAsioConfig config;
        config.type = SampleType(code);
        SimHost sim(config);
        CAsioHostCalls calls(*sim.host);
        std::string row;
        for (const WAVEFORMATEX& f : formats) {
            // The mock-up row grows by one character per format, in the order of the array, so a
            // mismatch shows which format went wrong.
            const HRESULT hr = CheckAsioChannelFormat(calls, &f, 1, 0);
            // Only these two results may become a character. Another failure stops the test here
            // instead of passing as a refusal.
            ASSERT_TRUE(hr == S_OK || hr == HRESULT(0x8CA00020)) << std::hex << hr;
            row += hr == S_OK ? 'y' : '.';
        }
        EXPECT_EQ(row, rowFor(code)) << "type " << code;
    }
    // The low part of the literal above, 0x20, is the 32 passed here. This ties the named constant
    // to the engine's way of building driver errors.
    EXPECT_EQ(kAsioFormatRefused, EngineDriverError(32));
}

TEST(AsioDriverHelpers, RateIsAskedBeforeTheTypeAndAMissingDriverFails) {
    SimulatedAsioConfig config;
    config.type = SampleType::Int24LSB;
    config.rates = {48000};
    SimHost sim(config);
    CAsioHostCalls calls(*sim.host);
    const WAVEFORMATEX at48 = Format(48000, 24, 6), at44 = Format(44100, 24, 6);
    EXPECT_EQ(CheckAsioChannelFormat(calls, &at48, 0, 1), S_OK);
    // Bits and align are those of the accepted format, so only the rate can cause this refusal.
    EXPECT_EQ(CheckAsioChannelFormat(calls, &at44, 0, 1), HRESULT(0x8CA00020));
    // The word is cleared first, so the E_FAIL read back below must come from this check and not
    // from an earlier one.
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(CheckAsioChannelFormat(calls, &at48, 7, 1), E_FAIL) << "no such channel";
    EXPECT_EQ(PeekLastEngineErrorWord(), E_FAIL);

    // With no driver loaded the answer is E_FAIL, as for a missing channel, and not the code for a
    // refused format.
    AsioHost empty(AsioDriverList(std::vector<InstalledDriver>{}));
    CAsioHostCalls none(empty);
    SetLastEngineErrorWord(S_OK);
    EXPECT_EQ(CheckAsioChannelFormat(none, &at48, 0, 0), E_FAIL);
    EXPECT_EQ(PeekLastEngineErrorWord(), E_FAIL);
}

// A driver on its external clock takes no rate: the clock is followed only when it runs at the
// rate asked for, so a project never plays at the clock's other speed without a word.
TEST(AsioDriverHelpers, ExternalClockIsFollowedOnlyAtTheRightRate) {
    {
        SimulatedAsioConfig config;
        SimHost sim(config);
        CAsioHostCalls calls(*sim.host);
        EXPECT_EQ(ApplyAsioSampleRate(calls, 44100), ASE_OK);
        double rate = 0;
        sim.host->GetSampleRate(&rate);
        EXPECT_EQ(rate, 44100);
    }
    {
        // Without the clock, the rate already running is accepted, while another one comes back as
        // the driver's refusal.
        SimulatedAsioConfig config;
        config.hasClock = false;
        config.rate = 48000;
        SimHost sim(config);
        CAsioHostCalls calls(*sim.host);
        EXPECT_EQ(ApplyAsioSampleRate(calls, 48000), ASE_OK);
        EXPECT_EQ(ApplyAsioSampleRate(calls, 44100), kAsioInvalidMode);
    }
    // First 96000 is refused with the invalid-mode code, then rate 0 asks for the external clock,
    // then the clock reads 96000. That equals the request, so the result is ASE_OK although both
    // set calls failed.
    ScriptedDriver d;
    d.firstSet = kAsioInvalidMode;
    d.secondSet = ASE_NotPresent;  // the switch's own answer says nothing
    d.clockRate = 96000;
    EXPECT_EQ(ApplyAsioSampleRate(d, 96000), ASE_OK);
    EXPECT_EQ(d.setCalls, (std::vector<double>{96000, 0.0}));

    // When the clock's rate can't be read, the caller gets the first refusal and not the error
    // from the reading.
    ScriptedDriver unreadable;
    unreadable.firstSet = kAsioInvalidMode;
    unreadable.getRate = ASE_HWMalfunction;
    EXPECT_EQ(ApplyAsioSampleRate(unreadable, 96000), kAsioInvalidMode);

    // This refusal does not lead to the clock: it is returned as it is, after a single set call.
    ScriptedDriver noClock;
    noClock.firstSet = kAsioNoClockSource;
    EXPECT_EQ(ApplyAsioSampleRate(noClock, 44100), kAsioNoClockSource);
    EXPECT_EQ(noClock.setCalls.size(), 1u);
}

// The flag decides whether the driver is called. The first exit returns 0 and clears it; the
// second finds 0, returns 1 and leaves the driver's exit count at 1.
TEST(AsioDriverHelpers, ExitOnlyShutsAnInitialisedDriverDown) {
    ScriptedDriver d;
    LONG initialised = 1;
    EXPECT_EQ(ExitAsioDriver(d, &initialised), 0u);
    EXPECT_EQ(initialised, 0);
    EXPECT_EQ(ExitAsioDriver(d, &initialised), 1u);
    EXPECT_EQ(d.exits, 1);

    SimHost sim(SimulatedAsioConfig{});
    CAsioHostCalls calls(*sim.host);
    initialised = 1;
    EXPECT_EQ(ExitAsioDriver(calls, &initialised), 0u);
    double rate = 0;
    EXPECT_EQ(sim.host->GetSampleRate(&rate), ASE_NotPresent) << "the driver is shut down";
}
