// 64 audio tracks, each through its own effect (a 4-section low-pass cascade from the filter
// designer, state kept across cycles), mixed into the main output and played through a JACK
// server of the benchmark's own (dummy back end, 48 kHz) at 64 and 256 frames a period, by the
// JACK-backed wave device (the audio thread started as the engine starts it, its buffers the
// period's length) and by the ASIO-style JACK driver. The audio thread's busy time per buffer
// (the graph's pull and its delivery into the device set) as a fraction of the buffer's length:
// mean, 99th percentile and largest, with the cycles the server reported late ("xruns") and the
// share of the run's buffers the audio thread pulled ("pulled_share": a thread that stops short
// shows here). Beside it, in the same run, a bare client of the same server copying its input
// to its output ("ratio": the tracks' mean over the bare client's). Goal: a mean of at most half
// the period with no late cycle; run it on two cores (taskset -c 13,14). TALVO_BENCH_SECONDS
// shortens the 60 s of each case.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/AudioThread.h"
#include "audio/engine/Config.h"
#include "audio/engine/CpuDiskMeters.h"
#include "audio/engine/FilterDesigner.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/DeviceList.h"
#include "audio/engine/drivers/WaveCore.h"
#include "bench/BenchGoal.h"
#include "bench/BenchJack.h"
#include "bench/BenchSample.h"
#include "platform/asio/AsioHost.h"
#include "platform/asio/JackAsio.h"
#include "platform/mm/WaveBackend.h"
#include "platform/mm/WaveVirtual.h"
#include "tests/audio/devset_support/DevSetTestSupport.h"
#include "tests/support/JackServer.h"
#include "tests/support/TestDeviceSet.h"

namespace {

using benchsupport::BenchSample;

constexpr int kTracks = 64, kSections = 4;
constexpr double kRate = 48000.0;
constexpr size_t kLoop = 4096;

std::chrono::milliseconds RunLength() {
    const char* s = std::getenv("TALVO_BENCH_SECONDS");
    const double seconds = s && std::atof(s) > 0 ? std::atof(s) : 60.0;
    return std::chrono::milliseconds(long(seconds * 1000));
}

// The tracks: looped stereo sines of their own pitch, each run through its own cascade and summed
// at 1/64 into the buffer handed to the device set. Each pull is timed; the times are kept in
// room made before the run, so the audio thread never allocates.
class EffectTracks final : public IAudioOutputPull {
public:
    explicit EffectTracks(size_t keep)
        : m_tracks(kTracks, std::vector<float>(2 * kLoop)), m_state(size_t(kTracks) * 2 * kSections * 2, 0.0),
          m_scratch(2 * 8192), m_mix(2 * 8192) {
        for (int t = 0; t < kTracks; ++t)
            for (size_t f = 0; f < kLoop; ++f) {
                const float v = 0.5f * float(std::sin(6.283185307179586 * double((t + 1) * f) / double(kLoop)));
                m_tracks[size_t(t)][2 * f] = v;
                m_tracks[size_t(t)][2 * f + 1] = -v;
            }
        m_sample.data = reinterpret_cast<BYTE*>(m_mix.data());
        m_seconds.reserve(keep);
        const FilterRequest request = {1, 1, 8000, 8000, kSections, 0, -96};
        designed = m_designer.DesignFilter(DWORD(kRate), request) && m_designer.SectionCount() == kSections;
    }
    BOOL HasEnded() override { return FALSE; }
    BOOL HasStreamsToFeed() override { return FALSE; }
    HRESULT Deliver() override {
        const auto t0 = std::chrono::steady_clock::now();
        CWaveDevSet& set = TheWaveDevSet();
        const size_t frames = std::min<size_t>(size_t(set.m_bufferFrames), m_mix.size() / 2);
        std::fill_n(m_mix.begin(), 2 * frames, 0.0f);
        for (int t = 0; t < kTracks; ++t) {
            const std::vector<float>& track = m_tracks[size_t(t)];
            for (size_t f = 0; f < frames; ++f) {
                const size_t at = 2 * ((m_frame + f) % kLoop);
                m_scratch[2 * f] = track[at];
                m_scratch[2 * f + 1] = track[at + 1];
            }
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < kSections; ++k)
                    Run(m_designer.Sections()[k], &m_state[((size_t(t) * 2 + size_t(c)) * kSections + size_t(k)) * 2],
                        m_scratch.data() + c, frames);
            for (size_t i = 0; i < 2 * frames; ++i) m_mix[i] += m_scratch[i] * (1.0f / kTracks);
        }
        m_frame = (m_frame + frames) % kLoop;
        m_sample.length = LONG(frames * 2 * sizeof(float));
        const HRESULT hr = set.DeliverOutput(0, &m_sample, 2);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (m_seconds.size() < m_seconds.capacity()) m_seconds.push_back(took / (double(frames) / kRate));
        pulls.fetch_add(1, std::memory_order_relaxed);
        return hr;
    }

    bool designed = false;
    std::atomic<long> pulls{0};
    // Read once the audio thread has stopped.
    const std::vector<double>& Fractions() const { return m_seconds; }

private:
    // Direct form II on one channel of the interleaved stereo buffer, in place.
    static void Run(const FilterSection& s, double* w, float* x, size_t frames) {
        double s1 = w[0], s2 = w[1];
        for (size_t i = 0; i < frames; ++i) {
            const double v = double(x[2 * i]) + s.a1 * s1 + s.a2 * s2;
            x[2 * i] = float((v + s.b1 * s1 + s.b2 * s2) * s.g);
            s2 = s1;
            s1 = v;
        }
        w[0] = s1;
        w[1] = s2;
    }

    std::vector<std::vector<float>> m_tracks;
    std::vector<double> m_state;
    std::vector<float> m_scratch, m_mix;
    std::vector<double> m_seconds;
    size_t m_frame = 0;
    CFilterDesigner m_designer;
    BenchSample m_sample;
};

// The server's late cycles, as its log tells them.
int LateCycles(const std::string& log) {
    std::ifstream in(log);
    std::string line;
    int late = 0;
    while (std::getline(in, line))
        if (line.find("XRun") != std::string::npos || line.find("not finished") != std::string::npos) ++late;
    return late;
}

struct Outcome {
    benchjack::Figures figures;
    double pulledShare = 0;
    long pulls = 0;
    std::string error;
};

enum Driver { kWaveDevice = 0, kAsioDriver = 1 };

// One run of the tracks through the device set over 'driver', the server's period long buffers.
Outcome Play(Driver driver, int period, std::chrono::milliseconds run) {
    Outcome out;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("jack_tracks_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const double periodSeconds = period / kRate;
    const size_t expected = size_t(std::chrono::duration<double>(run).count() / periodSeconds);
    EffectTracks tracks(expected * 2 + 1024);
    devsettest::TestEngine engine(&tracks);
    HRESULT made = E_FAIL;
    CAudioThread thread(&engine, TheWaveDevSet(), TheWaveDevSet().RenderTimer(), &made);
    CWaveDevSet& set = TheWaveDevSet();
    CConfig config{nullptr};
    talvo::asio::InstalledDriver jack;
    jack.name = talvo::asio::kJackDriverName;
    jack.jack = true;
    talvo::asio::AsioHost host(talvo::asio::AsioDriverList({jack}));
    std::string why;
    if (driver == kWaveDevice) {
        auto backend = talvo::mm::MakeWaveJackBackend(&why);
        if (!backend) {
            out.error = "no JACK-backed wave device: " + why;
            return out;
        }
        talvo::mm::ReplaceWaveBackend(std::move(backend));
    }
    const HRESULT selected = driver == kWaveDevice ? SelectDriverCore(set, kDriverModeMME, &config)
                                                   : SelectDriverCore(set, kDriverModeASIO, &config, &host);
    out.error = "the device set did not start";
    if (tracks.designed && SUCCEEDED(made) && selected == S_OK) {
        const std::string ini = (dir / "AUD.INI").string();
        config.SetPath(std::u16string(ini.begin(), ini.end()).c_str());
        config.m_profiledMME = 1;
        config.m_defaultSampleRate = LONG(kRate);
        config.m_bitsPerSample = 24;
        config.m_mainInput = -1;
        // The ASIO-style driver takes the server's period; the wave device's buffers are cut to it.
        config.m_latencyMsec = driver == kWaveDevice ? 200 : 1;
        set.Attach(nullptr, &thread);
        set.AttachConfig(&config);
        if (BuildDeviceList(config, set) == S_OK && set.Initialize() == S_OK && set.Prepare(FALSE) == S_OK) {
            if (driver == kWaveDevice) set.m_bufferFrames = period;
            if (set.m_bufferFrames != period) {
                out.error = "buffers of " + std::to_string(set.m_bufferFrames) + " frames, not the period's " +
                            std::to_string(period);
            } else if (set.Run(FALSE) == S_OK) {
                std::this_thread::sleep_for(run);
                out.error.clear();
            }
        }
        set.Shutdown();
        set.Attach(nullptr, nullptr);
        set.AttachConfig(nullptr);
    }
    ReleaseDriverCore(set);
    if (driver == kWaveDevice) TalvoWaveResetVirtualDevices();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    out.pulls = tracks.pulls.load();
    out.pulledShare = double(out.pulls) / double(expected);
    std::vector<double> fractions = tracks.Fractions();
    // The first buffers warm the caches and fill the device's queue.
    if (fractions.size() > 256) fractions.erase(fractions.begin(), fractions.begin() + 256);
    out.figures = benchjack::Summarise(fractions);
    if (out.error.empty() && fractions.empty()) out.error = "the audio thread pulled nothing";
    if (out.error.empty() && engine.events.load() != 0) out.error = "the devices failed while streaming";
    return out;
}

// range(0): the period in frames; range(1): the wave device (0) or the ASIO-style driver (1).
void BM_SixtyFourTracksThroughJack(benchmark::State& state) {
    if (!talvotest::JackServer::Installed()) {
        state.SkipWithError("jackd is not installed");
        return;
    }
    const int period = int(state.range(0));
    const Driver driver = Driver(state.range(1));
    const std::chrono::milliseconds run = RunLength();
    talvotest::JackServer server(period);
    const std::string log =
        (std::filesystem::temp_directory_path() / ("jack_tracks_bench_" + std::to_string(::getpid()) + ".log")).string();
    if (!server.Start(log)) {
        state.SkipWithError("the JACK server did not start");
        return;
    }
    benchjack::Figures bare;
    Outcome played;
    int late = 0;
    for (auto _ : state) {
        if (!benchjack::MeasureBare(std::chrono::milliseconds(3000), period / kRate, &bare)) {
            state.SkipWithError("the bare client did not run");
            return;
        }
        const int before = LateCycles(log);
        played = Play(driver, period, run);
        late = LateCycles(log) - before;
        if (!played.error.empty()) {
            state.SkipWithError(played.error.c_str());
            return;
        }
    }
    server.Stop();
    std::remove(log.c_str());
    state.counters["mean_fraction"] = played.figures.mean;
    state.counters["p99_fraction"] = played.figures.p99;
    state.counters["max_fraction"] = played.figures.max;
    state.counters["xruns"] = late;
    state.counters["pulled_share"] = played.pulledShare;
    state.counters["bare_mean_fraction"] = bare.mean;
    state.counters["bare_ratio"] = bare.mean > 0 ? played.figures.mean / bare.mean : 0;
    // Met with a mean of at most half the period and no late cycle.
    benchgoal::Report(state, late == 0 && played.figures.mean > 0 ? 0.5 / played.figures.mean : 0, 1.0);
    benchgoal::Met(state, late == 0 && played.figures.mean <= 0.5, driver == kWaveDevice ? "wave device" : "ASIO-style driver");
}
BENCHMARK(BM_SixtyFourTracksThroughJack)
    ->Args({64, kWaveDevice})
    ->Args({256, kWaveDevice})
    ->Args({64, kAsioDriver})
    ->Args({256, kAsioDriver})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
