// What the resource module's pictures cost a cold build, in processor time (user and system) of
// every step as the build runs them: each SVG of resources/art rendered at both sizes, the
// resource compiler drawing every bitmap, icon and cursor from them, and the C++ compiler building
// the file it writes. The goal is the whole under 10 processor seconds, so a cold CI run barely
// feels it; each step's share stands beside it.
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

#ifndef TALVO_SOURCE_DIR
#define TALVO_SOURCE_DIR ""
#endif
#ifndef TALVO_CXX
#define TALVO_CXX "c++"
#endif

namespace {

constexpr double kBudgetSeconds = 10.0;

// One cold build of the pictures into the scratch folder: the seconds of each step, or a reason.
struct Build {
    double render = 0, compile = 0, cxx = 0;
    std::string failed;
};

Build BuildOnce(const std::string& dir) {
    Build b;
    const std::string source = TALVO_SOURCE_DIR, art = dir + "/art", out = dir + "/data.cpp";
    std::error_code ec;
    std::filesystem::remove_all(art, ec);
    std::filesystem::create_directories(art, ec);
    for (const auto& entry : std::filesystem::directory_iterator(source + "/resources/art", ec)) {
        if (entry.path().extension() != ".svg") continue;
        const std::string name = entry.path().stem().string();
        for (const char* zoom : {"1", "2"}) {
            const std::string png = art + "/" + name + (std::string(zoom) == "2" ? "@2" : "") + ".png";
            const double s = benchprocess::CpuSeconds({"rsvg-convert", "-z", zoom, "-f", "png", "-o", png, entry.path().string()});
            if (s < 0) {
                b.failed = "rsvg-convert failed on " + name;
                return b;
            }
            b.render += s;
        }
    }
    b.compile = benchprocess::CpuSeconds({"/usr/bin/python3", source + "/tools/rescomp.py", source + "/resources/ZIZIZU14", out, art});
    if (b.compile < 0) {
        b.failed = "the resource compiler failed";
        return b;
    }
    b.cxx = benchprocess::CpuSeconds({TALVO_CXX, "-std=c++20", "-O1", "-fPIC", "-I" + source, "-c", out, "-o", dir + "/data.o"});
    if (b.cxx < 0) b.failed = "the C++ compiler failed on the module's file";
    return b;
}

void BM_PicturesColdBuild(benchmark::State& state) {
    if (std::string(TALVO_SOURCE_DIR).empty()) {
        state.SkipWithError("the source folder is not known to this build");
        return;
    }
    benchprocess::ScratchFolder scratch("picture_bench");
    if (scratch.path.empty()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    // The fastest of the runs: a busy spell slows a run, never speeds one.
    Build best;
    best.render = best.compile = best.cxx = 1e9;
    double bestTotal = 1e9;
    for (auto _ : state) {
        const Build b = BuildOnce(scratch.path);
        if (!b.failed.empty()) {
            state.SkipWithError(b.failed.c_str());
            return;
        }
        if (b.render + b.compile + b.cxx < bestTotal) {
            best = b;
            bestTotal = b.render + b.compile + b.cxx;
        }
    }
    state.counters["render_cpu_s"] = best.render;
    state.counters["rescomp_cpu_s"] = best.compile;
    state.counters["cxx_cpu_s"] = best.cxx;
    state.counters["total_cpu_s"] = bestTotal;
    benchgoal::Report(state, kBudgetSeconds / bestTotal, 1.0);
    std::printf("the pictures' cold build: rendering %.2f s, resource compiler %.2f s, C++ %.2f s of processor time: "
                "%.2f s against a budget of %.0f s\n",
                best.render, best.compile, best.cxx, bestTotal, kBudgetSeconds);
}

BENCHMARK(BM_PicturesColdBuild)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
