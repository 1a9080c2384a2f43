// The export renderers as the graph drives them (float engine buffers of 1024 frames), each
// beside the tool that does the same job, measured in the same run:
// - WAV: 30 s of a stereo 48 kHz mix written as a 44.1 kHz 16-bit file with dither, beside
//   `sox ... rate 44100 dither`. Reports "realtime_x" (audio seconds exported per second),
//   "realtime_fraction" (seconds of work per second of audio), "sox_realtime_x" and "ratio"
//   (our speed over sox's; the goal is 1 at least); "frames" is the length of our file.
// - MP3: 60 s of a stereo 44.1 kHz mix at 192 kbps, quality 2, plain stereo and no filters,
//   beside `lame` encoding a 16-bit WAV of the same samples with the same settings. Reports
//   "realtime_x", "realtime_fraction", "lame_realtime_x" and "ratio" (our speed over lame's; the
//   goal is 1 / 1.05 at least).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/engine/ErrorUI.h"
#include "audio/files/export/Mp3FileRenderer.h"
#include "audio/files/export/WavFileRenderer.h"
#include "audio/streams/AudMemAllocator.h"
#include "bench/BenchGoal.h"

namespace {

constexpr DWORD kInRate = 48000;
constexpr DWORD kOutRate = 44100;
constexpr DWORD kSeconds = 30;
constexpr DWORD kFrames = kInRate * kSeconds;
constexpr DWORD kBuffer = 1024;
constexpr DWORD kMp3Seconds = 60;
constexpr DWORD kMp3Frames = kOutRate * kMp3Seconds;
using Clock = std::chrono::steady_clock;

class QuietErrorUI final : public IErrorUI {
public:
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SetError(DWORD, LPCWSTR, LPCWSTR) override { return S_OK; }
    STDMETHODIMP ShowError() override { return S_FALSE; }
    STDMETHODIMP HasError() override { return S_FALSE; }
    STDMETHODIMP GetErrorText(std::u16string* text) override {
        if (text) text->clear();
        return S_OK;
    }
    STDMETHODIMP ClearError() override { return S_OK; }
};

std::string MakeFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "talvo-export-XXXXXX").string();
    return mkdtemp(templ.data()) ? templ : std::string();
}

// The mix through the renderer: pause, run, one engine buffer after another, stop.
HRESULT Stream(CBaseAudioFileRenderer* r, CAudMemAllocator* alloc, const std::vector<float>& mix) {
    HRESULT hr = r->Pause();
    if (SUCCEEDED(hr)) hr = r->Run();
    const DWORD frames = DWORD(mix.size() / 2);
    for (DWORD at = 0; at < frames && SUCCEEDED(hr); at += kBuffer) {
        IMediaSample* s = nullptr;
        hr = alloc->GetBuffer(&s, nullptr, nullptr, 0);
        if (FAILED(hr)) break;
        BYTE* data = nullptr;
        s->GetPointer(&data);
        const DWORD n = std::min(kBuffer, frames - at);
        std::memcpy(data, mix.data() + size_t(at) * 2, size_t(n) * 8);
        s->SetActualDataLength(LONG(n * 8));
        hr = r->ProcessInput(0, s);
        s->Release();
    }
    const HRESULT stopped = r->Stop();
    return FAILED(hr) ? hr : stopped;
}

// As the topology manager and the export command set a renderer up: one stereo input at the graph
// rate, one stereo 16-bit file at 44.1 kHz.
void Prepare(CBaseAudioFileRenderer* r, DWORD graphRate, const std::u16string& path) {
    r->SetSampleRate(graphRate);
    LONG id = 0;
    r->AddInputStream(&id);
    r->SetInputStreamChannels(0, 2);
    WAVEFORMATEX f{1, 2, kOutRate, kOutRate * 4, 4, 16, 0};
    r->SetOutputFormat(&f, FALSE, FALSE);
    r->SetFileName(0, path.c_str());
}

// One round: our export timed, then the tool's command timed; false (the state told) when either
// fails.
bool TimeRound(benchmark::State& state, CBaseAudioFileRenderer* r, CAudMemAllocator* alloc,
               const std::vector<float>& mix, const std::string& command, double* ours, double* theirs) {
    const auto t0 = Clock::now();
    if (FAILED(Stream(r, alloc, mix))) {
        state.SkipWithError("the export failed");
        return false;
    }
    const auto t1 = Clock::now();
    const int rc = std::system(command.c_str());
    const auto t2 = Clock::now();
    if (rc != 0) {
        state.SkipWithError("the reference tool failed");
        return false;
    }
    *ours += std::chrono::duration<double>(t1 - t0).count();
    *theirs += std::chrono::duration<double>(t2 - t1).count();
    return true;
}

// The speeds against real time and the ratio of our speed to the tool's, beside the goal.
bool Report(benchmark::State& state, DWORD seconds, double ours, double theirs, const char* toolCounter, double goal) {
    const double runs = double(state.iterations());
    if (runs <= 0 || ours <= 0 || theirs <= 0) return false;
    state.counters["realtime_x"] = seconds * runs / ours;
    state.counters["realtime_fraction"] = ours / (seconds * runs);
    state.counters[toolCounter] = seconds * runs / theirs;
    benchgoal::Report(state, theirs / ours, goal);
    return true;
}

// An engine allocator of buffers for 1024 stereo float frames.
CAudMemAllocator* MakeAllocator() {
    CAudMemAllocator* alloc = nullptr;
    if (FAILED(GetPooledAllocator(&alloc, u"ExportBench")) || !alloc) return nullptr;
    ALLOCATOR_PROPERTIES req{4, LONG(kBuffer * 8), 16, 0}, actual{};
    alloc->SetClientProperties(&GUID_NULL, &req, &actual);
    alloc->CommitBuffers();
    return alloc;
}

void BM_WavExportResampledDithered(benchmark::State& state) {
    const std::string dir = MakeFolder();
    if (dir.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::vector<float> mix(size_t(kFrames) * 2);
    for (DWORD f = 0; f < kFrames; ++f) {
        mix[2 * f] = float(0.5 * std::sin(2 * M_PI * 1000.0 * f / kInRate));
        mix[2 * f + 1] = float(0.4 * std::sin(2 * M_PI * 441.0 * f / kInRate));
    }
    const std::string raw = dir + "/in.f32";
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(mix.data()), std::streamsize(mix.size() * 4));

    CAudMemAllocator* alloc = MakeAllocator();
    if (!alloc) {
        state.SkipWithError("no allocator");
        return;
    }
    QuietErrorUI errors;
    ExportRendererServices services;
    services.files.errorUI = &errors;
    services.ditherAlgorithm = 1;
    const std::string out = dir + "/out.wav";
    const std::u16string out16(out.begin(), out.end());
    const std::string sox = "sox -t raw -r 48000 -c 2 -e floating-point -b 32 " + raw + " -b 16 " + dir +
                            "/sox.wav rate 44100 dither";
    double ours = 0, theirs = 0;
    LONGLONG frames = 0;
    for (auto _ : state) {
        CWavFileRenderer r(services);
        Prepare(&r, kInRate, out16);
        if (!TimeRound(state, &r, alloc, mix, sox, &ours, &theirs)) break;
        frames = r.GetFramesWritten();
    }
    if (Report(state, kSeconds, ours, theirs, "sox_realtime_x", 1.0)) state.counters["frames"] = double(frames);
    alloc->DecommitBuffers();
    alloc->Release();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WavExportResampledDithered)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Mp3Export192kbps(benchmark::State& state) {
    const std::string dir = MakeFolder();
    if (dir.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // A mix with some spread in frequency: two tones, a slow sweep and quiet noise.
    std::vector<float> mix(size_t(kMp3Frames) * 2);
    uint32_t noise = 12345;
    double phase = 0;
    for (DWORD f = 0; f < kMp3Frames; ++f) {
        noise = noise * 1664525u + 1013904223u;
        const double n = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.02;
        phase += 2 * M_PI * (200.0 + 4000.0 * f / kMp3Frames) / kOutRate;
        mix[2 * f] = float(0.3 * std::sin(2 * M_PI * 440.0 * f / kOutRate) + 0.2 * std::sin(phase) + n);
        mix[2 * f + 1] = float(0.3 * std::sin(2 * M_PI * 660.0 * f / kOutRate) + 0.2 * std::sin(phase * 1.5) - n);
    }
    // The same samples as lame reads them: a 16-bit WAV (rounded as the renderer rounds them).
    const std::string raw = dir + "/in.f32", wav = dir + "/in.wav";
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(mix.data()), std::streamsize(mix.size() * 4));
    if (std::system(("sox -D -t raw -r 44100 -c 2 -e floating-point -b 32 " + raw + " -b 16 " + wav).c_str()) != 0) {
        state.SkipWithError("sox failed");
        return;
    }
    CAudMemAllocator* alloc = MakeAllocator();
    if (!alloc) {
        state.SkipWithError("no allocator");
        return;
    }
    QuietErrorUI errors;
    ExportRendererServices services;
    services.files.errorUI = &errors;
    const std::string out = dir + "/out.mp3";
    const std::u16string out16(out.begin(), out.end());
    const std::string lame = "lame --quiet -b 192 -q 2 -m s --lowpass -1 --highpass -1 " + wav + " " + dir + "/lame.mp3";
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        CMP3FileRenderer r(services);
        IUnknown* unknown = nullptr;
        r.GetProperties(&unknown);
        auto* props = static_cast<ILameMP3RendererProps*>(unknown);
        MP3_RENDER_OPTIONS o;
        props->GetOptions(&o);
        o.bitrate = 192;
        o.quality = 2;
        props->SetOptions(&o);
        props->Release();
        Prepare(&r, kOutRate, out16);
        if (!TimeRound(state, &r, alloc, mix, lame, &ours, &theirs)) break;
    }
    if (Report(state, kMp3Seconds, ours, theirs, "lame_realtime_x", 1.0 / 1.05)) {
        std::error_code ec;
        state.counters["bytes"] = double(std::filesystem::file_size(out, ec));
        state.counters["lame_bytes"] = double(std::filesystem::file_size(dir + "/lame.mp3", ec));
    }
    alloc->DecommitBuffers();
    alloc->Release();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Mp3Export192kbps)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
