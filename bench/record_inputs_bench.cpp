// Sustained recording of 16 mono inputs at 96 kHz 24-bit through the input service and the
// recorder, the audio side paced at four times real time, a disk thread writing the wave files.
// Reports "flush_ms" (audio time between two disk rounds that wrote blocks, averaged),
// "deepest_queue" (the most disk blocks one input had waiting), "overruns" (0 keeps up), and
// "ratio": the disk thread's busy time over a reference measured in the same run, plain buffered
// writes of the same bytes to 16 files followed by fdatasync.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/ErrorUI.h"
#include "audio/engine/record/RecordInputService.h"
#include "audio/engine/record/Recorder.h"
#include "audio/files/RecordFileSystem.h"
#include "platform/win/NativePath.h"
#include "platform/win/Thread.h"

namespace {

constexpr LONG kInputs = 16;
constexpr LONG kRate = 96000;
constexpr LONG kBuffer = 1024;
constexpr int kSpeed = 4;

using Clock = std::chrono::steady_clock;

std::string MakeFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "talvo-bench-XXXXXX").string();
    // mkdtemp replaces the six X's inside templ itself, so templ is the folder's real name
    // afterwards. An empty string means the folder could not be made.
    return mkdtemp(templ.data()) ? templ : std::string();
}

// The bytes depend on input and frame alone, so the recording and the reference write the same
// samples. Each sample is the upper three bytes of x, lowest first: input 0 at frame 1 gives x =
// 0x9E3779B1, stored as 79 37 9E. The unsigned product wraps by design.
void Fill(LONG input, LONG frame, BYTE* out) {
    for (LONG i = 0; i < kBuffer; ++i) {
        const uint32_t x = uint32_t(frame + i) * 2654435761u + uint32_t(input);
        out[3 * i] = BYTE(x >> 8);
        out[3 * i + 1] = BYTE(x >> 16);
        out[3 * i + 2] = BYTE(x >> 24);
    }
}

struct Files final : IRecordFileSystem {
    explicit Files(const WaveFileServices& services, std::string folder) : real(services, nullptr, nullptr), dir(std::move(folder)) {}
    HRESULT CreateRecordFile(LPCWSTR path, IRecordFile** file) override { return real.CreateRecordFile(path, file); }
    HRESULT DeleteRecordFile(LPCWSTR path) override { return real.DeleteRecordFile(path); }
    // The caller's path is ignored: the space asked about is that of the benchmark's own folder,
    // where MakeRecordFileName puts the waves.
    HRESULT GetFreeBytes(LPCWSTR, ULONGLONG* bytes) override { return real.GetFreeBytes(TalvoWidePath(dir).c_str(), bytes); }
    HRESULT MakeRecordFileName(LONG input, std::u16string* path) override {
        *path = TalvoWidePath(dir + "/in" + std::to_string(input) + ".wav");
        return S_OK;
    }
    CWaveRecordFileSystem real;
    std::string dir;
};

double PlainWrites(const std::string& folder, LONG frames) {
    std::vector<int> fds;
    // A failed open needs no check here: its descriptor of -1 makes the first write to it fail,
    // which aborts.
    for (LONG i = 0; i < kInputs; ++i)
        fds.push_back(open((folder + "/plain" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    std::vector<BYTE> block(size_t(kBuffer) * 3);
    const auto t0 = Clock::now();
    for (LONG at = 0; at < frames; at += kBuffer)
        for (LONG i = 0; i < kInputs; ++i) {
            Fill(i, at, block.data());
            if (write(fds[size_t(i)], block.data(), block.size()) < 0) std::abort();
        }
    // The sync belongs to the measured time, so the reference includes getting the data to the
    // disk; opening and closing the files do not count.
    for (int fd : fds) fdatasync(fd);
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    for (int fd : fds) close(fd);
    return t;
}

// Argument: seconds of audio per input.
void BM_Record16Inputs(benchmark::State& state) {
    const LONG frames = LONG(state.range(0)) * kRate;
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
    WaveFileServices services;
    services.errorUI = errors;
    double busy = 0, reference = 0, intervals = 0;
    long rounds = 0, deepest = 0, overruns = 0;
    for (auto _ : state) {
        // The recorder holds a pointer to files and the input service is built on the recorder, so
        // this order of declaration matters: they are destroyed in reverse, users first.
        Files files(services, folder);
        RecorderServices rs;
        rs.files = &files;
        RecorderSettings settings;
        settings.sampleRate = kRate;
        settings.fileBits = 24;
        settings.bufferFrames = kBuffer;
        CRecorder recorder(rs, settings);
        std::vector<LONG> mono(size_t(kInputs), 1);
        CRecordInputService input(recorder);
        if (FAILED(recorder.Create(mono.data(), kInputs))) std::abort();
        for (LONG i = 0; i < kInputs; ++i) recorder.Arm(i, TRUE);
        recorder.PunchIn();
        if (FAILED(recorder.Prepare()) || FAILED(recorder.CreateFiles())) std::abort();
        recorder.MarkRecording();
        input.Reset(kInputs);

        std::atomic<bool> running{true};
        // Neither diskBusy nor writes has a lock: the disk thread alone touches them while it
        // runs, and this thread reads them after the join.
        double diskBusy = 0;
        std::vector<double> writes;
        std::thread disk([&] {
            while (running.load()) {
                // Asked before the service call, which may empty the queue. Rounds that found
                // nothing still count as busy time but leave no time stamp in writes.
                const bool had = recorder.HasQueuedBlocks();
                const auto t0 = Clock::now();
                recorder.ServiceDisk();
                const auto t1 = Clock::now();
                diskBusy += std::chrono::duration<double>(t1 - t0).count();
                if (had) writes.push_back(std::chrono::duration<double>(t1.time_since_epoch()).count());
                Sleep(5);
            }
        });
        std::vector<BYTE> buffer(size_t(kBuffer) * 3);
        const auto start = Clock::now();
        for (LONG at = 0, n = 0; at < frames; at += kBuffer, ++n) {
            for (LONG i = 0; i < kInputs; ++i) {
                Fill(i, at, buffer.data());
                input.ProcessBuffer(i, buffer.data(), kBuffer * 3, 3, kBuffer, 24);
            }
            // Deadlines count from start, so a late buffer does not shift the later ones. Buffer 0
            // ends at 2666 microseconds, and the 750 buffers of 8 seconds take 2 seconds. The
            // product needs 64 bits: it passes the 32-bit range at the third buffer.
            std::this_thread::sleep_until(start + std::chrono::microseconds(LONGLONG(n + 1) * kBuffer * 1000000 / kRate / kSpeed));
        }
        running = false;
        disk.join();
        recorder.FinishRecording();
        busy += diskBusy;
        for (size_t k = 1; k < writes.size(); ++k) intervals += writes[k] - writes[k - 1];
        // The test keeps size() - 1 from wrapping around when no round wrote.
        rounds += long(writes.size() > 1 ? writes.size() - 1 : 0);
        deepest = std::max<long>(deepest, recorder.GetDeepestQueue());
        overruns += recorder.GetOverruns();
        reference += PlainWrites(folder, frames);
    }
    std::filesystem::remove_all(folder);
    errors->Release();
    // For example, rounds ending at 1.00, 1.02 and 1.05 s give 0.05 s over 2 intervals: 25 ms of
    // wall time, reported as 100 ms of audio.
    state.counters["flush_ms"] = rounds ? intervals / double(rounds) * 1000.0 * kSpeed : 0.0;
    state.counters["deepest_queue"] = double(deepest);
    state.counters["overruns"] = double(overruns);
    state.counters["ratio"] = reference > 0 ? busy / reference : 0.0;
}
BENCHMARK(BM_Record16Inputs)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
