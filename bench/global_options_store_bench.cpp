// What OK in Global Options writes to the settings store when the user changed the auto-save
// numbers (the two auto-save values and the four every OK writes, each through the store's
// atomic file update), beside a plain atomic write of the same store text in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win/Registry.h"

namespace {

const char16_t* const kValues[] = {u"AutoSaveMinutes", u"AutoSaveChanges", u"SmpteSwitchMode", u"SmpteOnPlaySwitchMode",
                                   u"RxEventMask", u"AddOfsToBwfTimestamps"};
const char16_t kRoot[] = u"Software\\Fenwirth Music Software\\Talvo\\5.0";

std::string StoreText() {
    std::ifstream in(std::string(std::getenv("TALVO_HOME")) + "/HKEY_CURRENT_USER.registry", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void PlainAtomicWrite(const std::string& bytes, const std::string& target) {
    const std::string temporary = target + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
    ::fsync(fd);
    ::close(fd);
    std::rename(temporary.c_str(), target.c_str());
}

// Each round: OK's writes, then one plain atomic write of the store's text as it then stands;
// "ratio" is the writes' time over the plain write's.
void BM_OptionsStoreWrites(benchmark::State& state) {
    DWORD round = 0;
    const std::string target = std::string(std::getenv("TALVO_HOME")) + "/ratio.copy";
    double writes = 0, plain = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, kRoot, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        for (const char16_t* name : kValues) {
            const DWORD v = round++;
            RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        }
        RegCloseKey(key);
        const auto t1 = std::chrono::steady_clock::now();
        state.PauseTiming();
        const std::string bytes = StoreText();
        state.ResumeTiming();
        const auto t2 = std::chrono::steady_clock::now();
        PlainAtomicWrite(bytes, target);
        const auto t3 = std::chrono::steady_clock::now();
        writes += std::chrono::duration<double>(t1 - t0).count();
        plain += std::chrono::duration<double>(t3 - t2).count();
    }
    state.counters["ratio"] = plain > 0 ? writes / plain : 0;
}
BENCHMARK(BM_OptionsStoreWrites)->Unit(benchmark::kMicrosecond);

// The reference: the store's text written once to a temporary file, synced and renamed over.
void BM_PlainWriteOfTheSameBytes(benchmark::State& state) {
    const std::string bytes = StoreText(), target = std::string(std::getenv("TALVO_HOME")) + "/plain.copy";
    for (auto _ : state) PlainAtomicWrite(bytes, target);
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_PlainWriteOfTheSameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    char folder[] = "/tmp/talvo-options-bench-XXXXXX";
    if (!mkdtemp(folder)) return 1;
    setenv("TALVO_HOME", folder, 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::system((std::string("rm -rf '") + folder + "'").c_str());
    return 0;
}
