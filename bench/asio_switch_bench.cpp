// The ASIO buffer switch through JACK (256 frames at 48 kHz on a server of the benchmark's own):
// the time the switch takes (driver buffers, the audio cycle and a 16-track graph mixed into the
// device set's output) as a fraction of the period: mean, 99th percentile and largest. Beside
// it, in the same run, a bare JACK client that copies its input to its output ("ratio": the
// switch's mean over the bare client's mean).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/AudioThread.h"
#include "audio/engine/Config.h"
#include "audio/engine/CpuDiskMeters.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/CoreAsio.h"
#include "audio/engine/drivers/DeviceList.h"
#include "bench/BenchJack.h"
#include "bench/BenchSample.h"
#include "platform/asio/JackAsio.h"
#include "platform/jack/JackClient.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/support/JackServer.h"
#include "tests/support/TestDeviceSet.h"

namespace {

using namespace talvo::asio;
using benchsupport::BenchSample;

constexpr int kTracks = 16;
// 256 frames at 48 kHz last about 5.33 ms. MeasureSwitch has to run at this same rate and buffer
// size, or its fractions and the bare client's would refer to different periods.
constexpr double kPeriod = 256.0 / 48000.0;
// Roughly 560 periods of 5.33 ms.
constexpr std::chrono::milliseconds kRun{3000};

// Sixteen looped stereo tracks of 4096 frames mixed at 1/16 each into the main output.
class TrackGraph final : public IAudioOutputPull {
public:
    // The sample keeps a raw pointer into m_mix, so m_mix must not be resized after this
    // constructor.
    TrackGraph() : m_tracks(kTracks, std::vector<float>(2 * kLength)), m_mix(2 * 4096) {
        for (int t = 0; t < kTracks; ++t)
            for (size_t f = 0; f < kLength; ++f) {
                // Track t makes t + 1 whole cycles in kLength frames, so the loop wraps without a
                // jump. The right channel is the left one negated.
                const float v = float(std::sin(6.283185307179586 * double((t + 1) * f) / double(kLength)));
                m_tracks[size_t(t)][2 * f] = v;
                m_tracks[size_t(t)][2 * f + 1] = -v;
            }
        m_sample.data = reinterpret_cast<BYTE*>(m_mix.data());
    }
    BOOL HasEnded() override { return FALSE; }
    BOOL HasStreamsToFeed() override { return FALSE; }
    // Mixes one buffer and hands it to the set's output 0. Nothing is allocated here: the mix
    // buffer is sized beforehand, and a device buffer above 4096 frames is cut to what it holds.
    HRESULT Deliver() override {
        CWaveDevSet& set = TheWaveDevSet();
        const size_t frames = std::min<size_t>(size_t(set.m_bufferFrames), m_mix.size() / 2);
        std::fill(m_mix.begin(), m_mix.begin() + long(2 * frames), 0.0f);
        for (const std::vector<float>& track : m_tracks)
            for (size_t f = 0; f < frames; ++f) {
                // The wrap is taken per frame, so a buffer size that does not divide 4096 works
                // too. At 256 frames, m_frame goes 0, 256, up to 3840 and back to 0.
                const size_t at = 2 * ((m_frame + f) % kLength);
                m_mix[2 * f] += track[at] * (1.0f / kTracks);
                m_mix[2 * f + 1] += track[at + 1] * (1.0f / kTracks);
            }
        m_frame = (m_frame + frames) % kLength;
        // The length is in bytes: 256 stereo float frames give 2048.
        m_sample.length = LONG(frames * 2 * sizeof(float));
        return set.DeliverOutput(0, &m_sample, 2);
    }

private:
    static constexpr size_t kLength = 4096;
    std::vector<std::vector<float>> m_tracks;
    std::vector<float> m_mix;
    size_t m_frame = 0;
    BenchSample m_sample;
};

using benchjack::Figures;
using benchjack::Summarise;

// Streams the graph through the set for kRun, then summarises the switch times the ASIO core kept.
// True only if every set-up step succeeded, the buffer was 256 frames and some times were kept.
bool MeasureSwitch(Figures* out) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("asio_switch_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    InstalledDriver jack;
    jack.name = kJackDriverName;
    jack.jack = true;
    AsioHost host(AsioDriverList({jack}));
    TrackGraph graph;
    devsettest::TestEngine engine(&graph);
    // Starts as a failure, so the thread counts as made only once success has been written here.
    HRESULT made = E_FAIL;
    CAudioThread thread(&engine, TheWaveDevSet(), TheWaveDevSet().RenderTimer(), &made);
    bool ok = false;
    CConfig config{nullptr};
    if (SUCCEEDED(made) && SelectDriverCore(TheWaveDevSet(), kDriverModeASIO, &config, &host) == S_OK) {
        const std::string ini = (dir / "AUD.INI").string();
        config.SetPath(std::u16string(ini.begin(), ini.end()).c_str());
        config.m_defaultSampleRate = 48000;
        config.m_bitsPerSample = 24;
        config.m_latencyMsec = 5;
        CWaveDevSet& set = TheWaveDevSet();
        set.Attach(nullptr, &thread);
        set.AttachConfig(&config);
        // Each step runs only if the one before succeeded. The buffer size is checked last, and
        // any size but 256 leaves ok false. Shutdown follows in either case.
        if (BuildDeviceList(config, TheWaveDevSet()) == S_OK && set.Initialize() == S_OK && set.Prepare(FALSE) == S_OK &&
            set.Run(FALSE) == S_OK && set.m_bufferFrames == 256) {
            std::this_thread::sleep_for(kRun);
            ok = true;
        }
        set.Shutdown();
        if (CCoreAsio* asio = TheWaveDevSet().Driver().AsioCore()) {
            std::vector<double> fractions;
            // The times are read after Shutdown but before ReleaseDriverCore gives up the driver
            // core they come from.
            for (float f : asio->Streams().SwitchTimes().Kept()) fractions.push_back(f);
            // The first switches warm the caches and the stream up.
            if (fractions.size() > 64) fractions.erase(fractions.begin(), fractions.begin() + 64);
            *out = Summarise(fractions);
            ok = ok && !fractions.empty();
        }
        // The set outlives this function while the thread and config are locals, so both are
        // detached before they go out of scope.
        set.Attach(nullptr, nullptr);
        set.AttachConfig(nullptr);
    }
    // Reached on failure paths too, and while the host given to SelectDriverCore still exists.
    ReleaseDriverCore(TheWaveDevSet());
    std::error_code ec;
    // With the error code, a folder that cannot be removed neither throws nor changes the result.
    std::filesystem::remove_all(dir, ec);
    return ok;
}

void BM_AsioSwitchThroughJack(benchmark::State& state) {
    if (!talvotest::JackServer::Installed()) {
        state.SkipWithError("jackd is not installed");
        return;
    }
    talvotest::JackServer server;
    if (!server.Start()) {
        state.SkipWithError("the JACK server did not start");
        return;
    }
    Figures bare, measured;
    for (auto _ : state) {
        // The bare client runs first and alone, on the same server and for the same length of
        // time, so the two loads do not disturb each other.
        if (!benchjack::MeasureBare(kRun, kPeriod, &bare) || !MeasureSwitch(&measured)) {
            state.SkipWithError("no streaming through JACK");
            return;
        }
    }
    state.counters["mean_fraction"] = measured.mean;
    state.counters["p99_fraction"] = measured.p99;
    state.counters["max_fraction"] = measured.max;
    state.counters["bare_mean_fraction"] = bare.mean;
    // Both means are fractions of one period, so the period cancels out: 0.06 over 0.02 would give
    // 3. A zero bare mean reports 0 instead of dividing.
    state.counters["ratio"] = bare.mean > 0 ? measured.mean / bare.mean : 0;
}
// One iteration is a whole measurement. Its reported time is mostly the sleep, so the counters
// carry the result.
BENCHMARK(BM_AsioSwitchThroughJack)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
