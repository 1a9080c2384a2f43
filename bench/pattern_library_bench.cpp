// Opening a pattern group's submenu for a song file of about 1 MB (16 tracks of notes, a marker
// every bar): the group's patterns read from the file, beside reading the file's bytes alone in
// the same run ("ratio": the group's read over the bytes' read).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "bench/BenchSongs.h"
#include "app/views/pianoroll/PatternLibrary.h"
#include "model/engine/ProjectServices.h"
#include "platform/win/Text.h"
#include "projectfiles/ProjectOpen.h"

namespace {

using Clock = std::chrono::steady_clock;

// 16 tracks of sixteenth notes, the first with a marker at every bar: about 1 MB.
const std::string& SongFile() {
    static const std::string path = [] {
        constexpr int kTracks = 16, kNotes = 10000;
        std::vector<unsigned char> f{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
        benchsongs::Be(&f, kTracks, 2);
        benchsongs::Be(&f, 960, 2);
        for (int t = 0; t < kTracks; ++t) {
            std::vector<unsigned char> body;
            for (int i = 0; i < kNotes; ++i) {
                if (t == 0 && i % 16 == 0) {
                    const std::string name = "Bar" + std::to_string(i / 16);
                    body.insert(body.end(), {0x00, 0xFF, 0x06, static_cast<unsigned char>(name.size())});
                    body.insert(body.end(), name.begin(), name.end());
                }
                const unsigned char key = static_cast<unsigned char>(36 + (i * 7 + t) % 60);
                // On at once, off 240 ticks later (a delta of 0x81 0x70).
                body.insert(body.end(), {0x00, static_cast<unsigned char>(0x90 | t), key, 100, 0x81, 0x70,
                                         static_cast<unsigned char>(0x80 | t), key, 0});
            }
            body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
            f.insert(f.end(), {'M', 'T', 'r', 'k'});
            benchsongs::Be(&f, static_cast<unsigned>(body.size()), 4);
            f.insert(f.end(), body.begin(), body.end());
        }
        const std::string p = benchsongs::Folder() + "/patterns.mid";
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
        return p;
    }();
    return path;
}

void BM_OpenGroupSubmenu(benchmark::State& state) {
    CProjectEngineObjects engine;
    CProjectTrackLink link;
    ProjectServices services;
    services.engineObjects = &engine;
    services.trackLink = &link;
    services.projectFiles = GetProjectFileFormats();
    const std::string& path = SongFile();
    const CString path16(Utf8ToUtf16(path).c_str());
    double best = 1e9, bestBytes = 1e9;
    int patterns = 0;
    for (auto _ : state) {
        const auto a = Clock::now();
        CStyle group(path16, u"bench");
        group.EnsureLoaded(services);
        const auto b = Clock::now();
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        benchmark::DoNotOptimize(bytes.data());
        const auto c = Clock::now();
        patterns = group.GetCount();
        best = std::min(best, std::chrono::duration<double>(b - a).count());
        bestBytes = std::min(bestBytes, std::chrono::duration<double>(c - b).count());
    }
    state.counters["patterns"] = patterns;
    state.counters["group_ms"] = best * 1e3;
    state.counters["bytes_ms"] = bestBytes * 1e3;
    state.counters["ratio"] = bestBytes > 0 ? best / bestBytes : 0;
}
BENCHMARK(BM_OpenGroupSubmenu)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return benchsongs::RunBenchmarks(argc, argv); }
