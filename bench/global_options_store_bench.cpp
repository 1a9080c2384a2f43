// What OK in Global Options writes to the settings store when the user changed the auto-save
// numbers (the two auto-save values and the four every OK writes, each through the store's
// atomic file update), beside a plain atomic write of the same store text in the same run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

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

void BM_OptionsStoreWrites(benchmark::State& state) {
    DWORD round = 0;
    for (auto _ : state) {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, kRoot, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        for (const char16_t* name : kValues) {
            const DWORD v = round++;
            RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        }
        RegCloseKey(key);
    }
}
BENCHMARK(BM_OptionsStoreWrites)->Unit(benchmark::kMicrosecond);

// The reference: the store's text written once to a temporary file, synced and renamed over.
void BM_PlainWriteOfTheSameBytes(benchmark::State& state) {
    const std::string folder = std::getenv("TALVO_HOME");
    std::ifstream in(folder + "/HKEY_CURRENT_USER.registry", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str(), target = folder + "/plain.copy", temporary = target + ".tmp";
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) continue;
        benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
        ::fsync(fd);
        ::close(fd);
        std::rename(temporary.c_str(), target.c_str());
    }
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
