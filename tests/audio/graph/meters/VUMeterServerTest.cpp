#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <thread>

#include "audio/graph/meters/VUMeterClient.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "platform/dshow/TimeFormats.h"
#include "tests/audio/graph/meters/MeterTestSupport.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualClock.h"

using metertest::BufferSample;
using metertest::CounterClock;

namespace {

struct ServerHandle {
    CVUMeterServer* server;
    explicit ServerHandle(LONGLONG frameLength = 400000) {
        server = new CVUMeterServer(frameLength, &TIME_FORMAT_MEDIA_TIME, nullptr, nullptr);
        server->NonDelegatingAddRef();
    }
    ~ServerHandle() { server->NonDelegatingRelease(); }
    CVUMeterServer* operator->() const { return server; }
};

struct MeterHandle {
    IVUMeter* meter = nullptr;
    ~MeterHandle() {
        if (meter) meter->Release();
    }
};

// Feeds interleaved bytes to the server in buffers of random lengths, each stamped with its
// stream time.
LONGLONG FeedRandom(CVUMeterServer* server, std::vector<BYTE>& bytes, LONG frameBytes, LONG rate, unsigned seed,
                    int maxFrames = 3000) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> length(1, maxFrames);
    const LONGLONG total = static_cast<LONGLONG>(bytes.size()) / frameBytes;
    LONGLONG at = 0;
    while (at < total) {
        LONGLONG n = std::min<LONGLONG>(length(random), total - at);
        BufferSample sample(bytes.data() + at * frameBytes, static_cast<LONG>(n * frameBytes), at * 10000000 / rate);
        EXPECT_TRUE(SUCCEEDED(server->MeterSample(&sample)));
        at += n;
    }
    return total;
}

struct SoxCase {
    const char* name;
    const char* encoding;  // sox output options
    WORD tag;
    WORD bits;
    WORD channels;
};

class MeterAgainstSox : public ::testing::TestWithParam<SoxCase> {};

// Accumulated peak and RMS of a whole file agree with sox's own measure of the file.
TEST_P(MeterAgainstSox, AccumulatedPeakAndRmsMatchSoxStats) {
    TALVO_REQUIRE_TOOL(metertest::HaveSox(), "sox is not installed");
    const SoxCase& c = GetParam();
    talvotest::TempDir dir;
    const std::string wav = dir.file("in.wav"), raw = dir.file("in.raw");
    // 200 frames of 1764 samples: a tone beside (stereo) or over (mono) noise, so peak and RMS
    // differ between channels.
    std::string made = metertest::Run("sox -n -r 44100 -c 1 " + std::string(c.encoding) + " " + dir.file("a.wav") +
                                      " synth 8.0 sine 220 gain -4.5");
    made += metertest::Run("sox -n -r 44100 -c 1 " + std::string(c.encoding) + " " + dir.file("b.wav") +
                           " synth 8.0 pinknoise gain -9");
    if (c.channels == 2)
        made += metertest::Run("sox -M " + dir.file("a.wav") + " " + dir.file("b.wav") + " " + c.encoding + " " + wav);
    else
        made += metertest::Run("sox -m -v 1 " + dir.file("a.wav") + " -v 1 " + dir.file("b.wav") + " " + c.encoding +
                               " " + wav);
    metertest::Run("sox " + wav + " -t raw " + raw);
    std::vector<BYTE> bytes = metertest::ReadAll(raw);
    const LONG frameBytes = c.channels * c.bits / 8;
    ASSERT_EQ(bytes.size(), static_cast<size_t>(8 * 44100) * frameBytes) << made;
    ASSERT_EQ(0u, (bytes.size() / frameBytes) % 1764);

    std::string stats = metertest::Run("sox " + wav + " -n stats");
    std::vector<double> pk = metertest::StatsRow(stats, "Pk lev dB");
    std::vector<double> rms = metertest::StatsRow(stats, "RMS lev dB");
    ASSERT_EQ(pk.size(), c.channels == 1 ? 1u : 3u) << stats;

    CounterClock clock;
    ServerHandle server;
    WAVEFORMATEX f = metertest::Format(c.tag, c.channels, 44100, c.bits);
    ASSERT_EQ(S_OK, server->SetFormat(&f));
    ASSERT_EQ(S_OK, server->SetClock(&clock));
    MeterHandle m;
    ASSERT_EQ(S_OK, server->CreateMeter(&m.meter));
    ASSERT_EQ(S_OK, m.meter->SetMode(kVUMeterPeak | kVUMeterRms));
    FeedRandom(server.server, bytes, frameBytes, 44100, 7);
    EXPECT_EQ(200u, server->GetFramesAdded());

    MeterLevels levels[3];
    ASSERT_EQ(S_OK, m.meter->GetAccumulatedLevels(3, levels));
    for (int ch = 0; ch < c.channels; ++ch) {
        const size_t col = c.channels == 1 ? 0 : ch + 1;
        EXPECT_NEAR(pk[col], levels[ch].peak, 0.01) << "channel " << ch;
        EXPECT_NEAR(rms[col], levels[ch].rms, 0.01) << "channel " << ch;
    }
    EXPECT_EQ(kMeterMinusInfinityDb, levels[2].peak);
    EXPECT_EQ(kMeterMinusInfinityDb, levels[2].rms);
}

INSTANTIATE_TEST_SUITE_P(Encodings, MeterAgainstSox,
                         ::testing::Values(SoxCase{"Pcm16Stereo", "-e signed-integer -b 16", WAVE_FORMAT_PCM, 16, 2},
                                           SoxCase{"Pcm16Mono", "-e signed-integer -b 16", WAVE_FORMAT_PCM, 16, 1},
                                           SoxCase{"Pcm24Stereo", "-e signed-integer -b 24", WAVE_FORMAT_PCM, 24, 2},
                                           SoxCase{"Pcm32Stereo", "-e signed-integer -b 32", WAVE_FORMAT_PCM, 32, 2},
                                           SoxCase{"FloatStereo", "-e floating-point -b 32", WAVE_FORMAT_IEEE_FLOAT, 32, 2},
                                           SoxCase{"DoubleMono", "-e floating-point -b 64", WAVE_FORMAT_IEEE_FLOAT, 64, 1}),
                         [](const ::testing::TestParamInfo<SoxCase>& info) { return std::string(info.param.name); });

class MeterFrames : public ::testing::Test {
protected:
    void SetUp() override {
        f = metertest::Format(WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 32);
        ASSERT_EQ(S_OK, server->SetFormat(&f));
        ASSERT_EQ(S_OK, server->SetClock(&clock));
        ASSERT_EQ(S_OK, server->CreateMeter(&m.meter));
        ASSERT_EQ(S_OK, m.meter->SetMode(kVUMeterPeak));
    }
    CounterClock clock;
    ServerHandle server;
    MeterHandle m;
    WAVEFORMATEX f{};
};

// Random buffer lengths give one frame per whole frame of samples, each stamped one frame
// duration after the one before, starting at the first buffer's time.
TEST_F(MeterFrames, RandomBuffersGiveWholeFramesSpacedByTheFrameDuration) {
    ASSERT_EQ(1764, server->GetSamplesPerFrame());
    ASSERT_EQ(S_OK, server->SetTimeMode(1));
    const REFERENCE_TIME origin = 123456789;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> length(1, 5000);
    std::vector<float> data(2 * 5000, 0.25f);
    LONGLONG total = 0;
    ULONGLONG seen = 0;
    for (int i = 0; i < 300; ++i) {
        int n = length(random);
        BufferSample sample(data.data(), n * 8, origin + total * 10000000 / 44100);
        ASSERT_EQ(S_OK, server->MeterSample(&sample));
        total += n;
        ASSERT_EQ(static_cast<ULONGLONG>(total / 1764), server->GetFramesAdded());
        if (server->GetFramesAdded() > seen) {
            seen = server->GetFramesAdded();
            LONGLONG position = -1;
            MeterChannelValue v[2];
            server->LookupFrame(&position, 2, v);
            // Time mode 1: the newest frame, whose time is the origin plus whole frames.
            EXPECT_EQ(origin + static_cast<LONGLONG>(seen - 1) * 400000, position);
            EXPECT_FLOAT_EQ(0.0625f, v[0].peak);
        }
    }
}

// A buffer without data, or with its silence still deferred, completes silent frames at the
// same boundaries and is never read.
TEST_F(MeterFrames, DeferredSilenceCompletesSilentFramesWithoutReadingTheBuffer) {
    std::vector<float> data(2 * 4000, 0.5f);
    BufferSample loud(data.data(), 1000 * 8, 0);
    ASSERT_EQ(S_OK, server->MeterSample(&loud));
    BufferSample quiet(data.data(), 3000 * 8, 1000 * 10000000LL / 44100);
    quiet.SetDeferred(true);
    ASSERT_EQ(S_OK, server->MeterSample(&quiet));
    EXPECT_EQ(0, quiet.PointerTaken());
    EXPECT_EQ(2u, server->GetFramesAdded());
    MeterLevels levels[2];
    ASSERT_EQ(S_OK, m.meter->GetAccumulatedLevels(2, levels));
    EXPECT_NEAR(-6.0206, levels[0].peak, 1e-3);
}

// Frame lengths below 1 ms are taken as 1 ms, so frames always hold samples.
TEST(MeterFrameSetting, BelowOneMillisecondIsOneMillisecond) {
    EXPECT_EQ(10000, CVUMeterServer::FrameLengthFromSetting(0));
    EXPECT_EQ(10000, CVUMeterServer::FrameLengthFromSetting(-40));
    EXPECT_EQ(400000, CVUMeterServer::FrameLengthFromSetting(40));
    for (LONGLONG length : {0LL, 1LL, -5LL}) {
        ServerHandle server(length);
        CounterClock clock;
        WAVEFORMATEX f = metertest::Format(WAVE_FORMAT_PCM, 1, 44100, 16);
        ASSERT_EQ(S_OK, server->SetFormat(&f));
        server->SetClock(&clock);
        EXPECT_EQ(10000, server->GetFrameDuration());
        EXPECT_EQ(44, server->GetSamplesPerFrame());
        EXPECT_EQ(4 * (44100 / 44), server->GetRingCapacity());
        MeterHandle m;
        ASSERT_EQ(S_OK, server->CreateMeter(&m.meter));
        m.meter->SetMode(kVUMeterPeak);
        std::vector<SHORT> data(441, 1000);
        BufferSample sample(data.data(), 441 * 2, 0);
        ASSERT_EQ(S_OK, server->MeterSample(&sample));
        EXPECT_EQ(10u, server->GetFramesAdded());
    }
    // A rate too low for one sample in a frame still gives one sample per frame.
    ServerHandle slow(10000);
    WAVEFORMATEX f = metertest::Format(WAVE_FORMAT_PCM, 1, 500, 16);
    ASSERT_EQ(S_OK, slow->SetFormat(&f));
    EXPECT_EQ(1, slow->GetSamplesPerFrame());
}

// Frames are matched against the clock: heard frames are consumed, the frame covering now is
// shown; a full ring of frames not heard yet grows into its spare slots, or drops with a fixed
// capacity.
TEST_F(MeterFrames, LookupShowsTheFrameBeingHeardAndTheRingKeepsUnheardFrames) {
    std::vector<float> data(2 * 1764);
    for (int k = 0; k < 10; ++k) {
        std::fill(data.begin(), data.end(), 0.1f * (k + 1));
        BufferSample sample(data.data(), 1764 * 8, k * 400000LL);
        ASSERT_EQ(S_OK, server->MeterSample(&sample));
    }
    clock.Set(4 * 400000 + 1000);  // inside frame 4
    LONGLONG position = -1;
    MeterChannelValue v[2];
    EXPECT_EQ(S_OK, server->LookupFrame(&position, 2, v));
    EXPECT_FLOAT_EQ(0.25f, v[0].peak);  // 0.5 squared
    EXPECT_EQ(4 * 400000 + 1000, position);

    // 100 slots at first; with the clock at 0 none is heard, so the ring grows up to 200.
    ServerHandle fresh;
    CounterClock still;
    ASSERT_EQ(S_OK, fresh->SetFormat(&f));
    fresh->SetClock(&still);
    MeterHandle mm;
    fresh->CreateMeter(&mm.meter);
    mm.meter->SetMode(kVUMeterPeak);
    EXPECT_EQ(100, fresh->GetRingCapacity());
    for (int k = 0; k < 150; ++k) {
        BufferSample sample(data.data(), 1764 * 8, k * 400000LL);
        ASSERT_EQ(S_OK, fresh->MeterSample(&sample));
    }
    EXPECT_EQ(150, fresh->GetRingCapacity());
    fresh->SetFixedCapacity(TRUE);
    for (int k = 150; k < 160; ++k) {
        BufferSample sample(data.data(), 1764 * 8, k * 400000LL);
        ASSERT_EQ(S_OK, fresh->MeterSample(&sample));
    }
    EXPECT_EQ(150, fresh->GetRingCapacity());
}

// A poll while a view holds the frame lock returns at once, untouched.
TEST_F(MeterFrames, PollWhileTheFrameLockIsBusyLeavesTheArrayAlone) {
    std::vector<float> data(2 * 1764, 0.5f);
    BufferSample sample(data.data(), 1764 * 8, 0);
    ASSERT_EQ(S_OK, server->MeterSample(&sample));
    ASSERT_EQ(S_OK, server->SetTimeMode(1));
    std::atomic<bool> held{false}, release{false};
    std::thread other([&] {
        server->FrameLock().Lock();
        held = true;
        while (!release) std::this_thread::yield();
        server->FrameLock().Unlock();
    });
    while (!held) std::this_thread::yield();
    MeterLevels levels[2] = {{1, 2, 3}, {4, 5, 6}};
    EXPECT_EQ(S_FALSE, m.meter->GetLevels(2, levels));
    EXPECT_EQ(1.0f, levels[0].peak);
    EXPECT_EQ(6.0f, levels[1].hold);
    release = true;
    other.join();
    EXPECT_EQ(S_OK, m.meter->GetLevels(2, levels));
    EXPECT_NEAR(-6.0206, levels[0].peak, 1e-3);
}

class MeterBallistics : public ::testing::Test {
protected:
    void SetUp() override {
        TalvoClockUseVirtual(true);
        TalvoClockSet(0);
        f = metertest::Format(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 32);
        ASSERT_EQ(S_OK, server->SetFormat(&f));
        ASSERT_EQ(S_OK, server->SetClock(&clock));
        ASSERT_EQ(S_OK, server->SetTimeMode(1));
        ASSERT_EQ(S_OK, server->CreateMeter(&m.meter));
        ASSERT_EQ(S_OK, m.meter->SetMode(kVUMeterPeak | kVUMeterRms | kVUMeterHold));
        // The application's defaults.
        m.meter->SetRmsBallistics(300, 300);
        m.meter->SetPeakBallistics(0, 1000);
        m.meter->SetHoldTime(750);
        m.meter->SetHoldDecay(50);
    }
    void TearDown() override { TalvoClockUseVirtual(false); }
    void Frame(float level) {
        std::vector<float> data(1764, level);
        BufferSample sample(data.data(), 1764 * 4, frames++ * 400000LL);
        ASSERT_EQ(S_OK, server->MeterSample(&sample));
    }
    MeterLevels Poll(ULONGLONG tick) {
        TalvoClockSet(tick);
        MeterLevels l{};
        m.meter->GetLevels(1, &l);
        return l;
    }

    CounterClock clock;
    ServerHandle server;
    MeterHandle m;
    WAVEFORMATEX f{};
    LONGLONG frames = 0;
};

// Worked by hand from the defaults: peak attack 0 jumps, peak release 1000 ms covers 90 % in a
// second (tau = 1000 / ln 10), RMS attack 300 ms; the hold stays 750 ms, then falls 1 dB per
// 50 ms, and is cleared 50 x 96 + 1 ms after it was set.
TEST_F(MeterBallistics, DefaultsMoveAndHoldAsWorkedByHand) {
    const double floor = 1.4125e-5;
    const double tauPeakRelease = 1000 / std::log(10.0), tauRms = 300 / std::log(10.0);
    Frame(0.5f);
    // A second since the last tick is longer than either time constant: both jump.
    MeterLevels a = Poll(1000);
    EXPECT_NEAR(-6.0206, a.peak, 1e-3);
    double rms = 0.5;
    EXPECT_NEAR(-6.0206, a.rms, 1e-3);
    EXPECT_NEAR(-6.0206, a.hold, 1e-3);

    Frame(0.0f);
    MeterLevels b = Poll(1100);
    double peak = 0.5 + (1 - std::exp(-100 / tauPeakRelease)) * (floor - 0.5);
    EXPECT_NEAR(20 * std::log10(peak), b.peak, 1e-3);  // about -8.02 dB
    EXPECT_NEAR(-8.0205, b.peak, 2e-3);
    rms = rms + (1 - std::exp(-100 / tauRms)) * (floor - rms);
    EXPECT_NEAR(20 * std::log10(rms), b.rms, 1e-3);  // about -12.69 dB
    EXPECT_NEAR(-12.69, b.rms, 5e-3);
    EXPECT_NEAR(-6.0206, b.hold, 1e-3);  // within the hold time

    // 1150 ms exceed the release constant (434 ms): the peak reaches the floor, -97 dB.
    MeterLevels c = Poll(1000 + 750 + 500);
    EXPECT_NEAR(20 * std::log10(floor), c.peak, 1e-3);
    EXPECT_NEAR(-6.0206 - 10.0, c.hold, 1e-3);  // 500 ms past the hold time at 50 ms per dB

    MeterLevels d = Poll(1000 + 4802);
    EXPECT_EQ(kMeterMinusInfinityDb, d.hold);
}

// A loud frame heard between two polls shows on the next one, although the frame at the
// playback time is quiet.
TEST(MeterConsumedPeaks, ShortPeakBetweenPollsIsNotLost) {
    TalvoClockUseVirtual(true);
    CounterClock clock;
    ServerHandle server;
    WAVEFORMATEX f = metertest::Format(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 32);
    server->SetFormat(&f);
    server->SetClock(&clock);
    MeterHandle m;
    server->CreateMeter(&m.meter);
    m.meter->SetMode(kVUMeterPeak);
    std::vector<float> data(1764);
    for (int k = 0; k < 5; ++k) {
        std::fill(data.begin(), data.end(), k == 2 ? 0.9f : 0.1f);
        BufferSample sample(data.data(), 1764 * 4, k * 400000LL);
        server->MeterSample(&sample);
    }
    TalvoClockSet(5000);
    clock.Set(4 * 400000 + 10);
    MeterLevels l{};
    EXPECT_EQ(S_OK, m.meter->GetLevels(1, &l));
    EXPECT_NEAR(20 * std::log10(0.9), l.peak, 1e-3);
    TalvoClockUseVirtual(false);
}

}  // namespace

namespace {

// Multichannel samples are chains of channel pairs: each pair is measured into its own two
// entries; a pair whose silence is deferred is not read; 3 channels carry a pad entry.
TEST(MeterChains, EveryPairOfAChainIsMeasured) {
    for (WORD channels : {WORD(3), WORD(6)}) {
        CounterClock clock;
        ServerHandle server;
        WAVEFORMATEX f = metertest::Format(WAVE_FORMAT_IEEE_FLOAT, channels, 44100, 32);
        ASSERT_EQ(S_OK, server->SetFormat(&f));
        server->SetClock(&clock);
        server->SetTimeMode(1);
        MeterHandle m;
        ASSERT_EQ(S_OK, server->CreateMeter(&m.meter));
        m.meter->SetMode(kVUMeterPeak);
        const int pairs = (channels + 1) / 2;
        std::vector<std::vector<float>> data(pairs, std::vector<float>(2 * 1764));
        for (int p = 0; p < pairs; ++p)
            for (int i = 0; i < 1764; ++i) {
                data[p][2 * i] = 0.1f * (2 * p + 1);
                data[p][2 * i + 1] = -0.1f * (2 * p + 2);
            }
        std::vector<std::unique_ptr<BufferSample>> tails;
        for (int p = 1; p < pairs; ++p) tails.push_back(std::make_unique<BufferSample>(data[p].data(), 1764 * 8, 0));
        std::vector<BufferSample*> chain;
        for (auto& t : tails) chain.push_back(t.get());
        if (channels == 6) tails[1]->SetDeferred(true);  // pair (4, 5) is silence
        metertest::ChainSample head(data[0].data(), 1764 * 8, 0, chain);
        ASSERT_EQ(S_OK, server->MeterSample(&head));
        EXPECT_EQ(1u, server->GetFramesAdded());
        LONGLONG position = -1;
        MeterChannelValue v[8];
        server->LookupFrame(&position, 8, v);
        for (int c = 0; c < channels; ++c) {
            if (channels == 6 && c >= 4) {
                EXPECT_EQ(std::numeric_limits<float>::min(), v[c].peak) << c;
                EXPECT_EQ(0, tails[1]->PointerTaken());
            } else {
                EXPECT_FLOAT_EQ(0.01f * (c + 1) * (c + 1), v[c].peak) << channels << " channels, channel " << c;
            }
        }
        for (int c = channels; c < 8; ++c) EXPECT_EQ(std::numeric_limits<float>::min(), v[c].peak);
    }
}

}  // namespace

namespace {

void FeedFrames(CVUMeterServer* server, std::vector<float> levels, LONGLONG firstFrame) {
    std::vector<float> data(1764);
    for (size_t k = 0; k < levels.size(); ++k) {
        std::fill(data.begin(), data.end(), levels[k]);
        BufferSample sample(data.data(), 1764 * 4, (firstFrame + static_cast<LONGLONG>(k)) * 400000);
        ASSERT_EQ(S_OK, server->MeterSample(&sample));
    }
}

// The accumulated levels cover every frame since their own reset: a restart of the stream
// (ResetMeters) keeps them whole, and the RMS stays the mean over all those frames.
TEST(MeterAccumulated, SurviveStreamRestartsAndResetOnRequest) {
    CounterClock clock;
    ServerHandle server;
    WAVEFORMATEX f = metertest::Format(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 32);
    server->SetFormat(&f);
    server->SetClock(&clock);
    MeterHandle m;
    server->CreateMeter(&m.meter);
    m.meter->SetMode(kVUMeterPeak | kVUMeterRms);
    LONGLONG peakTime = 0;
    EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, m.meter->GetPeakTime(&peakTime));
    FeedFrames(server.server, {0.5f, 0.5f}, 0);
    ASSERT_EQ(S_OK, server->ResetMeters());
    FeedFrames(server.server, {0.25f, 0.25f}, 0);
    MeterLevels l{};
    ASSERT_EQ(S_OK, m.meter->GetAccumulatedLevels(1, &l));
    EXPECT_NEAR(-6.0206, l.peak, 1e-3);
    EXPECT_NEAR(10 * std::log10((0.25 + 0.0625) / 2), l.rms, 1e-3);  // mean of the four frames
    EXPECT_EQ(S_OK, m.meter->GetPeakTime(&peakTime));

    ASSERT_EQ(S_OK, m.meter->ResetAccumulated());
    EXPECT_EQ(VFW_E_MEDIA_TIME_NOT_SET, m.meter->GetPeakTime(&peakTime));
    ASSERT_EQ(S_OK, m.meter->GetAccumulatedLevels(1, &l));
    EXPECT_EQ(kMeterMinusInfinityDb, l.rms);  // no frames: no RMS
    FeedFrames(server.server, {0.125f}, 2);
    ASSERT_EQ(S_OK, m.meter->GetAccumulatedLevels(1, &l));
    EXPECT_NEAR(20 * std::log10(0.125), l.peak, 1e-3);
    EXPECT_NEAR(20 * std::log10(0.125), l.rms, 1e-3);
}

}  // namespace

namespace {

TEST(SanitizeNameText, TrimsAndReplacesTheListSeparators) {
    CString text(u"  Bass = \"Fat\"; Lead\t ");
    SanitizeNameText(text);
    EXPECT_EQ(CString(u"Bass - 'Fat', Lead"), text);
}

}  // namespace

namespace {

// The sample kind follows the format: integer widths above 16 bits and extensible floats are
// measured as what they are, not as 16-bit words.
TEST(MeterFormats, SampleKindFollowsTheFormat) {
    struct Row {
        WORD tag;
        WORD bits;
        LONG kind;
    } rows[] = {{WAVE_FORMAT_PCM, 16, kMeterPcm16},       {WAVE_FORMAT_PCM, 24, kMeterPcm24},
                {WAVE_FORMAT_PCM, 32, kMeterPcm32},       {WAVE_FORMAT_IEEE_FLOAT, 32, kMeterFloat32},
                {WAVE_FORMAT_IEEE_FLOAT, 64, kMeterFloat64}, {WAVE_FORMAT_EXTENSIBLE, 32, kMeterFloat32},
                {WAVE_FORMAT_EXTENSIBLE, 24, kMeterPcm24}};
    for (const Row& r : rows) {
        ServerHandle server;
        WAVEFORMATEXTENSIBLE x{};
        x.Format = metertest::Format(r.tag, 2, 48000, r.bits);
        if (r.tag == WAVE_FORMAT_EXTENSIBLE) {
            x.Format.cbSize = 22;
            x.Samples.wValidBitsPerSample = r.bits;
            x.SubFormat.Data1 = r.kind == kMeterFloat32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
        }
        ASSERT_EQ(S_OK, server->SetFormat(&x.Format));
        EXPECT_EQ(r.kind, server->GetSampleKind()) << r.tag << "/" << r.bits;
        EXPECT_EQ(1920, server->GetSamplesPerFrame());
    }
}

}  // namespace

namespace {

// While a control operation holds the state, the audio thread does not wait: its buffer is
// counted, and after a reset the next buffer starts the stream afresh.
TEST_F(MeterFrames, AudioThreadNeverWaitsForAControlOperation) {
    std::vector<float> data(2 * 1764, 0.5f);
    BufferSample first(data.data(), 1000 * 8, 0);
    ASSERT_EQ(S_OK, server->MeterSample(&first));
    server->FrameLock().Lock();  // a poll in progress
    std::atomic<bool> resetDone{false};
    std::thread control([&] {
        server->ResetMeters();  // takes the state lock, then waits for the frame lock
        resetDone = true;
    });
    // Until the reset holds the state lock, metering simply goes on.
    ULONGLONG missed = 0;
    for (int round = 0; round < 200000 && missed == 0; ++round) {
        BufferSample sample(data.data(), 64 * 8, 0);
        ASSERT_EQ(S_OK, server->MeterSample(&sample));
        missed = server->GetMissedBuffers();
        if (missed == 0) std::this_thread::yield();
    }
    EXPECT_EQ(1u, missed);
    EXPECT_FALSE(resetDone.load());
    server->FrameLock().Unlock();
    control.join();
    EXPECT_EQ(0u, server->GetFramesAdded());
    ASSERT_EQ(S_OK, server->SetTimeMode(1));
    BufferSample after(data.data(), 1764 * 8, 5 * 400000LL);
    ASSERT_EQ(S_OK, server->MeterSample(&after));
    EXPECT_EQ(1u, server->GetFramesAdded());
    LONGLONG position = -1;
    MeterChannelValue v[2];
    server->LookupFrame(&position, 2, v);
    EXPECT_EQ(5 * 400000LL, position);
}

}  // namespace
