// A Standard MIDI File of 16 tracks and 2,000,000 channel events (notes on and off with running
// status, at 960 ticks per quarter note) read into a project and written back, in events per
// second; and the same file through midicsv, for comparison with a tool of its own kind.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "projectfiles/MidiFileOptions.h"
#include "projectfiles/SmfReader.h"
#include "projectfiles/SmfWriter.h"
#include "seqengine/SysxBank.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"


namespace {

constexpr int kTracks = 16;
constexpr long kEvents = 2000000;
constexpr long kNotesPerTrack = kEvents / kTracks / 2;

class BenchEngineObjects : public FakeEngineObjects {
public:
    void DeleteSysxBank(CSysxBank* b) override { delete b; }
};

void Be(std::vector<BYTE>* out, DWORD v, int n) {
    for (int s = 8 * (n - 1); s >= 0; s -= 8) out->push_back(static_cast<BYTE>(v >> s));
}

const std::vector<BYTE>& TheFile() {
    static const std::vector<BYTE> file = [] {
        std::vector<BYTE> f{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
        Be(&f, kTracks, 2);
        Be(&f, 960, 2);
        for (int t = 0; t < kTracks; ++t) {
            std::vector<BYTE> body{0x00, static_cast<BYTE>(0x90 | t), 60, 100};
            body.insert(body.end(), {0x78, 60, 0});  // 120 ticks later, off by running status
            for (long i = 1; i < kNotesPerTrack; ++i) {
                const BYTE key = static_cast<BYTE>(36 + (i * 7 + t) % 60);
                body.insert(body.end(), {0x3C, key, static_cast<BYTE>(64 + i % 60), 0x3C, key, 0});
            }
            body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
            f.insert(f.end(), {'M', 'T', 'r', 'k'});
            Be(&f, static_cast<DWORD>(body.size()), 4);
            f.insert(f.end(), body.begin(), body.end());
        }
        return f;
    }();
    return file;
}

struct Project {
    Project() {
        SetProjectEngineObjects(&eng);
        SetPerProjectHostFactory(&hosts);
        seq = CSeq::CreateProject(nullptr, FALSE, 0);
    }
    ~Project() {
        if (seq) CSeq::Close(seq);
        SetProjectEngineObjects(nullptr);
        SetPerProjectHostFactory(nullptr);
    }
    BenchEngineObjects eng;
    FakeHostFactory hosts;
    CSeq* seq = nullptr;
};

void BM_SmfRead(benchmark::State& state) {
    const std::vector<BYTE>& file = TheFile();
    for (auto _ : state) {
        // Making and closing the project is not the reader's time.
        state.PauseTiming();
        auto p = std::make_unique<Project>();
        state.ResumeTiming();
        LONG status = -1;
        ReadStandardMidiFile(file.data(), file.size(), p->seq, &status, nullptr);
        if (status != 22) state.SkipWithError("the file did not read");
        state.PauseTiming();
        p.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

void BM_SmfWrite(benchmark::State& state) {
    Project p;
    LONG status = -1;
    ReadStandardMidiFile(TheFile().data(), TheFile().size(), p.seq, &status, nullptr);
    if (status != 22) state.SkipWithError("the file did not read");
    std::vector<BYTE> out;
    for (auto _ : state) {
        SaveSmfToBytes(p.seq, 1, FALSE, &out, &status);
        if (status != 22) state.SkipWithError("the file did not write");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}

// The same file through midicsv into /dev/null: a program of the same kind, for a ratio.
void BM_MidicsvSameFile(benchmark::State& state) {
    if (std::system("midicsv -u >/dev/null 2>&1") == 127) {
        state.SkipWithError("midicsv is not installed");
        return;
    }
    char path[] = "/tmp/smf_benchXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, TheFile().data(), TheFile().size()) != static_cast<ssize_t>(TheFile().size())) {
        state.SkipWithError("no scratch file");
        return;
    }
    close(fd);
    const std::string command = std::string("midicsv '") + path + "' /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("midicsv failed");
    unlink(path);
    state.SetItemsProcessed(state.iterations() * kEvents);
}

}  // namespace

BENCHMARK(BM_SmfRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmfWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MidicsvSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
