// Recording 24 mono files at 48 kHz 24-bit through the wave file object: one thread fills the
// files block by block with WriteAsync, another runs the background writer, with direct I/O where
// the temporary folder takes it. Reports "realtime" (elapsed time over the recorded duration: below
// 1 keeps up) and "ratio": the time over a reference measured in the same run, plain buffered
// writes of the same bytes to 24 files followed by fdatasync.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/ErrorUI.h"
#include "audio/files/WaveFile.h"
#include "platform/win/NativePath.h"

namespace {

constexpr int kFiles = 24;
constexpr LONG kRate = 48000;
constexpr LONG kBlock = 480;  // 10 ms

std::string MakeFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "talvo-bench-XXXXXX").string();
    return mkdtemp(templ.data()) ? templ : std::string();
}

void Fill(int file, LONG frame, BYTE* out) {
    for (LONG i = 0; i < kBlock; ++i) {
        uint32_t x = static_cast<uint32_t>(frame + i) * 2654435761u + static_cast<uint32_t>(file);
        out[3 * i] = BYTE(x >> 8);
        out[3 * i + 1] = BYTE(x >> 16);
        out[3 * i + 2] = BYTE(x >> 24);
    }
}

template <class F>
double Seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The same bytes written plainly: 10 ms blocks per file, round robin, then synced.
double PlainWrites(const std::string& folder, LONG frames) {
    std::vector<int> fds;
    for (int i = 0; i < kFiles; ++i)
        fds.push_back(open((folder + "/plain" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    std::vector<BYTE> block(kBlock * 3);
    double t = Seconds([&] {
        for (LONG at = 0; at < frames; at += kBlock)
            for (int i = 0; i < kFiles; ++i) {
                Fill(i, at, block.data());
                if (write(fds[i], block.data(), block.size()) < 0) std::abort();
            }
        for (int fd : fds) fdatasync(fd);
    });
    for (int fd : fds) close(fd);
    return t;
}

double Record(const std::string& folder, LONG frames, IErrorUI* errors, bool* direct, long* waits) {
    WaveFileServices services;
    services.errorUI = errors;
    std::vector<std::unique_ptr<CRiffWaveFile>> files;
    WAVEFORMATEX fmt{};
    fmt.wFormatTag = WAVE_FORMAT_PCM;
    fmt.nChannels = 1;
    fmt.nSamplesPerSec = kRate;
    fmt.wBitsPerSample = 24;
    fmt.nBlockAlign = 3;
    fmt.nAvgBytesPerSec = kRate * 3;
    for (int i = 0; i < kFiles; ++i) {
        auto f = std::make_unique<CRiffWaveFile>(services);
        const std::u16string name = TalvoWidePath(folder + "/track" + std::to_string(i) + ".wav");
        if (f->Open(name.c_str(), AUDFILE_CREATE | AUDFILE_DIRECT, 3, frames) != S_OK || f->WriteHeader(&fmt) != S_OK)
            std::abort();
        f->SetWriterRegistration(true);
        files.push_back(std::move(f));
    }
    *direct = files[0]->IsDirect();
    std::vector<BYTE> block(kBlock * 3);
    double t = Seconds([&] {
        std::atomic<bool> running{true};
        std::thread writer([&] {
            while (running.load()) {
                CRiffWaveFile::FlushPendingWrites(services.settings);
                std::this_thread::yield();
            }
        });
        for (LONG at = 0; at < frames; at += kBlock)
            for (int i = 0; i < kFiles; ++i) {
                Fill(i, at, block.data());
                while (files[i]->WriteAsync(block.data(), kBlock) == 0) {
                    ++*waits;
                    std::this_thread::yield();
                }
            }
        running = false;
        writer.join();
        for (auto& f : files) f->Close();
    });
    return t;
}

// Argument: seconds of audio per file.
void BM_Record24Files(benchmark::State& state) {
    const LONG seconds = static_cast<LONG>(state.range(0));
    const LONG frames = seconds * kRate;
    const std::string folder = MakeFolder();
    if (folder.empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    IErrorUI* errors = nullptr;
    if (FAILED(CreateErrorUI(&errors, nullptr))) {
        state.SkipWithError("no error UI");
        return;
    }
    double reference = 0, total = 0;
    bool direct = false;
    long waits = 0;
    for (auto _ : state) {
        reference += PlainWrites(folder, frames);
        total += Record(folder, frames, errors, &direct, &waits);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["realtime"] = total / n / seconds;
    state.counters["ratio"] = total / reference;
    state.counters["direct"] = direct ? 1 : 0;
    state.counters["waits"] = static_cast<double>(waits) / n;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFiles * frames * 3);
    errors->Release();
    std::filesystem::remove_all(folder);
}

}  // namespace

// 60 s as the goal names it, and a shorter stretch for a quick look.
BENCHMARK(BM_Record24Files)->Arg(60)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
