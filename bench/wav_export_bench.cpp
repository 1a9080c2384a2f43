// The WAV export renderer over 30 s of a stereo 48 kHz float mix written as a 44.1 kHz 16-bit
// file with dither (engine buffers of 1024 frames, as the graph hands them), and beside it, in
// the same run, sox converting the same samples the same way (rate, dither). Reports
// "realtime_x" (audio seconds exported per second), "sox_realtime_x" and "ratio" (our time over
// sox's); "frames" is the length of our file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/engine/ErrorUI.h"
#include "audio/files/export/WavFileRenderer.h"
#include "audio/streams/AudMemAllocator.h"

namespace {

// One benchmark synthesizes a stereo float mix in memory and saves it as a raw file. Each pass
// then feeds the mix to a new renderer through pooled media samples and starts sox on the raw
// file. The clock is read between the two stages, so each gets its own total, and the totals
// become the counters once the loop ends. The folder made at the start holds every file and is
// removed at the end.
constexpr DWORD kInRate = 48000;
constexpr DWORD kOutRate = 44100;
constexpr DWORD kSeconds = 30;
constexpr DWORD kFrames = kInRate * kSeconds;
constexpr DWORD kBuffer = 1024;
using Clock = std::chrono::steady_clock;

// Lives on the stack of the benchmark, so the reference counts are constants and Release never
// deletes it.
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
    // mkdtemp replaces the X characters inside this string, so the buffer must be writable and the
    // same string is returned. An empty result means no folder was made.
    std::string templ = (std::filesystem::temp_directory_path() / "talvo-export-XXXXXX").string();
    return mkdtemp(templ.data()) ? templ : std::string();
}

void BM_WavExportResampledDithered(benchmark::State& state) {
    const std::string dir = MakeFolder();
    if (dir.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::vector<float> mix(size_t(kFrames) * 2);
    // Left and right samples interleave, eight bytes per frame. Peaks of 0.5 and 0.4 stay below
    // full scale, so neither channel clips.
    for (DWORD f = 0; f < kFrames; ++f) {
        mix[2 * f] = float(0.5 * std::sin(2 * M_PI * 1000.0 * f / kInRate));
        mix[2 * f + 1] = float(0.4 * std::sin(2 * M_PI * 441.0 * f / kInRate));
    }
    const std::string raw = dir + "/in.f32";
    // The temporary stream closes at the end of this statement, so the data is flushed before sox
    // opens the file.
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(mix.data()), std::streamsize(mix.size() * 4));

    CAudMemAllocator* alloc = nullptr;
    GetPooledAllocator(&alloc, u"ExportBench");
    // Four buffers of 1024 * 8 = 8192 bytes, aligned to 16, with no prefix.
    ALLOCATOR_PROPERTIES req{4, LONG(kBuffer * 8), 16, 0}, actual{};
    alloc->SetClientProperties(&GUID_NULL, &req, &actual);
    alloc->CommitBuffers();
    QuietErrorUI errors;
    ExportRendererServices services;
    services.files.errorUI = &errors;
    services.ditherAlgorithm = 1;
    const std::string out = dir + "/out.wav";
    const std::u16string out16(out.begin(), out.end());
    double ours = 0, sox = 0;
    LONGLONG frames = 0;
    for (auto _ : state) {
        CWavFileRenderer r(services);
        r.SetSampleRate(kInRate);
        LONG id = 0;
        r.AddInputStream(&id);
        r.SetInputStreamChannels(0, 2);
        // 16-bit stereo PCM takes 4 bytes per frame, hence 44100 * 4 = 176400 bytes per second.
        WAVEFORMATEX f{1, 2, kOutRate, kOutRate * 4, 4, 16, 0};
        r.SetOutputFormat(&f, FALSE, FALSE);
        r.SetFileName(0, out16.c_str());
        // Creating and configuring the renderer stays outside the measured time.
        const auto t0 = Clock::now();
        r.Pause();
        r.Run();
        for (DWORD at = 0; at < kFrames; at += kBuffer) {
            IMediaSample* s = nullptr;
            alloc->GetBuffer(&s, nullptr, nullptr, 0);
            BYTE* data = nullptr;
            s->GetPointer(&data);
            // 1440000 frames are not a multiple of 1024: after 1406 full buffers the last one
            // carries 256 frames.
            const DWORD n = std::min(kBuffer, kFrames - at);
            std::memcpy(data, mix.data() + size_t(at) * 2, size_t(n) * 8);
            s->SetActualDataLength(LONG(n * 8));
            r.ProcessInput(0, s);
            // Drops this loop's own reference, so that the sample can go back to the pool of four.
            s->Release();
        }
        // Stop comes before the second clock reading, so the work it does counts as export time.
        r.Stop();
        const auto t1 = Clock::now();
        frames = r.GetFramesWritten();
        // Raw input has no header, so the rate, channels and sample type given here must match
        // kInRate and the mix. The sox time includes starting the process and reading this file.
        const std::string cmd = "sox -t raw -r 48000 -c 2 -e floating-point -b 32 " + raw + " -b 16 " + dir +
                                "/sox.wav rate 44100 dither";
        const int rc = std::system(cmd.c_str());
        const auto t2 = Clock::now();
        if (rc != 0) {
            state.SkipWithError("sox failed");
            // Leaves only the loop, so the allocator and the folder are still released below.
            break;
        }
        ours += std::chrono::duration<double>(t1 - t0).count();
        sox += std::chrono::duration<double>(t2 - t1).count();
    }
    const double runs = double(state.iterations());
    // A failure in the first pass leaves both totals at zero, and the guard then avoids dividing
    // by them.
    if (runs > 0 && ours > 0 && sox > 0) {
        // With 3 runs taking 0.9 s in total, this gives 30 * 3 / 0.9 = 100.
        state.counters["realtime_x"] = kSeconds * runs / ours;
        state.counters["sox_realtime_x"] = kSeconds * runs / sox;
        state.counters["ratio"] = ours / sox;
        state.counters["frames"] = double(frames);
    }
    alloc->DecommitBuffers();
    alloc->Release();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WavExportResampledDithered)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
