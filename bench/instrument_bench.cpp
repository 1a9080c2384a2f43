// Reading an instrument definition file of 500 instruments, 64 patch-name lists and 8 NRPN lists
// of 16,384 names each (about 2.5 MB), in MB/s, beside reading the same file line by line with
// fgets in the same run ("x_fgets": how many times fgets' time the load takes; the goal is 4 at
// most). And FindValue over an NRPN list of 16,384 names, in searches per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchGoal.h"
#include "midiplugins/instruments/Instrument.h"
#include "midiplugins/instruments/InstrumentFile.h"
#include "midiplugins/instruments/NameList.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

namespace {

// The file is written once, on the first call, and its path is kept for the rest of the run. An
// empty path means the file could not be made or filled, so a caller checks for that before
// opening it.
const std::string& ThePath() {
    static const std::string path = [] {
        std::string text = ".Patch Names\r\n";
        for (int l = 0; l < 64; ++l) {
            text += "\r\n[Patches " + std::to_string(l) + "]\r\n";
            for (int v = 0; v < 128; ++v) text += std::to_string(v) + "=Patch " + std::to_string(v) + " of bank " + std::to_string(l) + "\r\n";
        }
        text += ".NRPN Names\r\n";
        for (int l = 0; l < 8; ++l) {
            text += "\r\n[NRPN " + std::to_string(l) + "]\r\n";
            for (int v = 0; v < 16384; ++v) text += std::to_string(v) + "=Parameter " + std::to_string(v) + "\r\n";
        }
        text += ".Instrument Definitions\r\n";
        // Every name an instrument uses belongs to a list written above, as both indexes wrap:
        // instrument 63 has banks 0 to 3 on Patches 63, 0, 1 and 2, and its NRPN list is 63 % 8 =
        // 7.
        for (int i = 0; i < 500; ++i) {
            text += "\r\n[Instrument " + std::to_string(i) + "]\r\n";
            for (int b = 0; b < 4; ++b)
                text += "Patch[" + std::to_string(b) + "]=Patches " + std::to_string((i + b) % 64) + "\r\n";
            text += "NRPN=NRPN " + std::to_string(i % 8) + "\r\nDrum[0,*]=1\r\n";
        }
        // A file of our own under the system's temporary folder, gone when the run ends.
        std::string p = (std::filesystem::temp_directory_path() / "talvo-instruments-XXXXXX").string();
        // mkstemp puts the real name over the six X's in place, so p must be a writable buffer and
        // holds the final path only after this call.
        const int fd = mkstemp(p.data());
        if (fd < 0) return std::string();
        // A short write counts as a failure, since the load would then be timed on a truncated
        // file. The file is still removed at exit in that case.
        const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        // The exit handler is a plain function pointer and can't capture p, so the path lives in a
        // static. It is constructed before the handler is registered, so it is destroyed only
        // after the handler has run.
        static const std::string kept = p;
        std::atexit([] { unlink(kept.c_str()); });
        return written ? p : std::string();
    }();
    return path;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_LoadDefinitions(benchmark::State& state) {
    if (ThePath().empty()) {
        state.SkipWithError("no temporary file");
        return;
    }
    const std::u16string wide = TalvoWidePath(ThePath());
    double load = 0, reference = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        FILE* f = std::fopen(ThePath().c_str(), "rb");
        // The longest lines, such as "16383=Parameter 16383" with its line end, take 23
        // characters, so each fgets call returns one whole line.
        char line[256];
        size_t n = 0;
        while (std::fgets(line, sizeof line, f)) n += std::char_traits<char>::length(line);
        std::fclose(f);
        benchmark::DoNotOptimize(n);
        auto t1 = std::chrono::steady_clock::now();
        // Setting up the definitions counts towards the load's time. Freeing them comes after t2
        // and does not.
        InitInstrumentDefinitions();
        if (!LoadDefinitions(wide.c_str())) state.SkipWithError("load failed");
        auto t2 = std::chrono::steady_clock::now();
        FreeInstrumentDefinitions();
        reference += Seconds(t1 - t0);
        load += Seconds(t2 - t1);
        bytes += n;
        // Only the load is reported as the iteration's time, which keeps the fgets pass out of the
        // MB/s figure.
        state.SetIterationTime(Seconds(t2 - t1));
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["x_fgets"] = reference > 0 ? load / reference : 0;
    benchgoal::ReportAtMost(state, reference > 0 ? load / reference : 0, 4.0, reference > 0);
}
BENCHMARK(BM_LoadDefinitions)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FindValue(benchmark::State& state) {
    InitInstrumentDefinitions();
    CNameList* list = NewRealNameList(16384, u"Search");
    list->AddRef();
    WCHAR name[32];
    for (LONG v = 0; v < 16384; ++v) {
        // Stored with a capital P while the timed searches ask for a small one, so a search
        // succeeds only if the comparison ignores case.
        swprintf(name, u"Parameter %d", v);
        list->SetName(v, name);
    }
    LONG i = 0, found = 0;
    // Formatting the name is inside the timed loop, so the rate covers swprintf as well as the
    // search.
    for (auto _ : state) {
        swprintf(name, u"parameter %d", (i++ * 7919) % 16384);
        LONG value = 0;
        found += list->FindValue(name, &value);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
    if (found != static_cast<LONG>(state.iterations())) state.SkipWithError("a name was not found");
    // Gives back the reference taken by AddRef above.
    list->Release();
    FreeInstrumentDefinitions();
}
BENCHMARK(BM_FindValue);

}  // namespace

BENCHMARK_MAIN();
