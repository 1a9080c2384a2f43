// A save's own file work for a 17 MB project: the mirror file (a temporary file beside the
// target, written, flushed, synced and renamed over it, the folder synced, after the check of the
// target and the sweep of left temporary files), beside one write of the same bytes with fsync
// into the target itself, in the same run. Goal: at most 1.2 times the plain write.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchGoal.h"
#include "platform/mfc/MirrorFile.h"

namespace {

constexpr size_t kBytes = size_t(17) << 20;

std::string Folder() {
    static std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "talvo-bench-XXXXXX").string();
        const char* made = mkdtemp(tmpl.data());
        return std::string(made ? made : ".");
    }();
    return dir;
}

void MirrorFileSave(benchmark::State& state) {
    std::vector<char> data(kBytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131) ^ (i >> 9));
    const std::string target = Folder() + "/project.tvp", plain = Folder() + "/plain.tvp";
    const std::u16string wide(target.begin(), target.end());
    double mirrorSeconds = 0, plainSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        CMirrorFile file;
        if (!file.Open(wide.c_str(), CFile::modeCreate | CFile::modeWrite) ||
            !file.Write(data.data(), static_cast<UINT>(data.size())) || !file.Close())
            state.SkipWithError("the save failed");
        const auto t1 = std::chrono::steady_clock::now();
        mirrorSeconds += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());

        // The reference: the same bytes written once into the target and synced.
        const auto t2 = std::chrono::steady_clock::now();
        const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) || ::fsync(fd) != 0)
            state.SkipWithError("the plain write failed");
        if (fd >= 0) ::close(fd);
        plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();
    }
    state.counters["bytes"] = static_cast<double>(kBytes);
    state.counters["plain_ms"] = 1000.0 * plainSeconds / static_cast<double>(state.iterations());
    state.counters["x_plain"] = plainSeconds > 0 ? mirrorSeconds / plainSeconds : 0;
    // Report counts a ratio at or above its goal as met: the plain write's share of 1.2 times it.
    benchgoal::Report(state, mirrorSeconds > 0 ? 1.2 * plainSeconds / mirrorSeconds : 0, 1.0);
}
BENCHMARK(MirrorFileSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);
    return 0;
}
