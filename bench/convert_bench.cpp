// A MIDI file of 1,000,000 notes converted to a project file through the program, as a user runs it
// from a shell (talvoapp big.mid --save-as big.tvp --quit: start, read, save, quit), in the
// processor time (user and system) of the whole process, against midicsv reading the same file in
// the same run. The ratio is midicsv's time over ours; the goal is four times. Beside it the
// program's start and quit alone (talvoapp --quit), so the share the conversion leaves to start-up
// shows. Each run of ours is followed by one of midicsv, and the fastest of each is compared: a
// busy spell slows both sides alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/BenchGoal.h"
#include "bench/BenchProcess.h"
#include "bench/BenchSmf.h"

// Without the program in the build there is nothing to run.
#ifndef TALVO_APP_PROGRAM
#define TALVO_APP_PROGRAM ""
#endif

namespace {

constexpr double kGoal = 4.0;

// A scratch folder for the file, the saves and the program's settings, removed at exit.
struct Scratch {
    Scratch() {
        if (folder.path.empty()) return;
        dir = folder.path;
        mid = dir + "/big.mid";
        std::filesystem::create_directories(dir + "/home");
        std::filesystem::create_directories(dir + "/talvo");
        FILE* out = std::fopen(mid.c_str(), "wb");
        if (!out) return;
        const std::vector<BYTE>& file = benchsmf::TheFile();
        ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
        ok = std::fclose(out) == 0 && ok;
    }
    benchprocess::ScratchFolder folder{"convert_bench"};
    std::string dir, mid;
    bool ok = false;
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

// Runs the program with its arguments and answers its processor seconds (negative when it could
// not run or did not end with 0). The program's settings stay in the scratch folder; its display,
// sound card and MIDI ports are the in-process ones.
double CpuSeconds(const std::vector<std::string>& args, bool program) {
    const Scratch& s = TheScratch();
    const std::string home = s.dir + "/home", talvo = s.dir + "/talvo";
    return benchprocess::CpuSeconds(args, [&] {
        if (!program) return;
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("TALVO_HOME", talvo.c_str(), 1);
        setenv("TALVO_DISPLAY", "headless", 1);
        setenv("TALVO_AUDIO", "virtual", 1);
        setenv("TALVO_MIDI", "virtual", 1);
    });
}

void BM_ConvertThroughProgram(benchmark::State& state) {
    Scratch& s = TheScratch();
    if (std::string(TALVO_APP_PROGRAM).empty()) {
        state.SkipWithError("the program is not part of this build");
        return;
    }
    if (!s.ok) {
        state.SkipWithError("the MIDI file could not be written");
        return;
    }
    const std::string out = s.dir + "/big.tvp";
    double ours = 1e9, tool = 1e9, start = 1e9;
    for (auto _ : state) {
        std::filesystem::remove(out);
        const double converted = CpuSeconds({TALVO_APP_PROGRAM, s.mid, "--save-as", out, "--quit"}, true);
        std::error_code ec;
        if (converted < 0 || std::filesystem::file_size(out, ec) == 0 || ec) {
            state.SkipWithError("the program did not convert the file");
            return;
        }
        ours = std::min(ours, converted);
        const double started = CpuSeconds({TALVO_APP_PROGRAM, "--quit"}, true);
        if (started >= 0) start = std::min(start, started);
        const double csv = CpuSeconds({"midicsv", s.mid, "/dev/null"}, false);
        if (csv < 0) {
            state.SkipWithError("midicsv is not installed or failed");
            return;
        }
        tool = std::min(tool, csv);
    }
    state.counters["ours_cpu_s"] = ours;
    state.counters["start_quit_cpu_s"] = start < 1e9 ? start : 0.0;
    state.counters["midicsv_cpu_s"] = tool;
    benchgoal::Report(state, tool / ours, kGoal);
    std::printf("1,000,000 notes to a project through the program: %.3f s of processor time (start and quit alone "
                "%.3f s), midicsv %.3f s: %.2f x midicsv's speed\n",
                ours, start < 1e9 ? start : 0.0, tool, tool / ours);
}

BENCHMARK(BM_ConvertThroughProgram)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
