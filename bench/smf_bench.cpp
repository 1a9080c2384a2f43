// A Standard MIDI File of 16 tracks and 2,000,000 channel events (notes on and off with running
// status, at 960 ticks per quarter note) read into a project (from memory, and from the file on
// disk through the project's own open) and written back (into memory, and into a file through the
// writer's stream), in events per second; and the same file through midicsv (reading) and csvmidi
// (writing), tools of the same kind, run in the same program. The read and write figures carry the
// ratio to them ("x_midicsv", "x_csvmidi": how many times their events per second). The machine
// may be shared, so each iteration of ours is followed by one run of the tool, and the ratio
// compares the fastest iteration of each: a busy spell slows both sides alike.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "bench/BenchGoal.h"
#include "bench/BenchSmfProject.h"
#include "bench/BenchSmf.h"
#include "model/Seq.h"
#include "projectfiles/MidiFileOptions.h"
#include "projectfiles/ProjectOpen.h"
#include "projectfiles/SmfReader.h"
#include "platform/mfc/File.h"
#include "platform/win/Text.h"
#include "projectfiles/SmfWriteStream.h"
#include "projectfiles/SmfWriter.h"
#include "seqengine/SysxBank.h"


namespace {

using benchsmf::kEvents;
using benchsmf::TheFile;

using benchsmf::Project;

// The file on disk, and its text form made by midicsv, for the two tools.
// The folder goes with the process (the static's destructor).
struct ToolFiles {
    ToolFiles() = default;
    ToolFiles(ToolFiles&& other) noexcept
        : dir(std::exchange(other.dir, {})), mid(std::move(other.mid)), csv(std::move(other.csv)), ok(other.ok) {}
    ~ToolFiles() {
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    std::string dir, mid, csv;
    BOOL ok = FALSE;
};

const ToolFiles& Files() {
    static const ToolFiles files = [] {
        ToolFiles f;
        std::string dir = (std::filesystem::temp_directory_path() / "smf_benchXXXXXX").string();
        if (!mkdtemp(dir.data())) return f;
        f.dir = dir;
        f.mid = dir + "/bench.mid";
        f.csv = dir + "/bench.csv";
        FILE* out = std::fopen(f.mid.c_str(), "wb");
        if (!out) return f;
        const BOOL written = std::fwrite(TheFile().data(), 1, TheFile().size(), out) == TheFile().size();
        std::fclose(out);
        f.ok = written && std::system(("midicsv '" + f.mid + "' '" + f.csv + "' 2>/dev/null").c_str()) == 0;
        return f;
    }();
    return files;
}

double Seconds(const std::string& command) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return 0.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string ToolCommand(BOOL write) {
    return write ? "csvmidi '" + Files().csv + "' /dev/null" : "midicsv '" + Files().mid + "' /dev/null";
}

// The fastest time of ours and of the tool, each tool run right after one iteration of ours.
class PairedTimes {
public:
    explicit PairedTimes(BOOL write) : m_write(write) {}
    void Ours(double seconds) {
        if (m_ours == 0.0 || seconds < m_ours) m_ours = seconds;
        if (!Files().ok) return;
        // The tool runs outside our timing; a few runs are enough for its best.
        if (m_toolRuns >= 5) return;
        ++m_toolRuns;
        const double t = Seconds(ToolCommand(m_write));
        if (t > 0.0 && (m_tool == 0.0 || t < m_tool)) m_tool = t;
    }
    // goal: the ratio to reach, 0 for none.
    void Report(benchmark::State& state, const char* name, double goal = 0.0) const {
        state.counters["best_ms"] = m_ours * 1000.0;
        if (m_tool > 0.0) state.counters["tool_best_ms"] = m_tool * 1000.0;
        if (m_tool <= 0.0 || m_ours <= 0.0) return;
        state.counters[name] = m_tool / m_ours;
        if (goal > 0.0) benchgoal::Report(state, m_tool / m_ours, goal);
    }

private:
    BOOL m_write;
    double m_ours = 0.0, m_tool = 0.0;
    int m_toolRuns = 0;
};

// Each iteration reads into a fresh project; making and closing it is not the reader's time.
// read(project) answers the status.
template <typename F>
void ReadIterations(benchmark::State& state, double goal, F read) {
    PairedTimes times(FALSE);
    for (auto _ : state) {
        state.PauseTiming();
        auto p = std::make_unique<Project>();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const LONG status = read(p->seq);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (status != 22) state.SkipWithError("the file did not read");
        state.PauseTiming();
        p.reset();
        times.Ours(seconds);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    times.Report(state, "x_midicsv", goal);
}

void BM_SmfRead(benchmark::State& state) {
    const std::vector<BYTE>& file = TheFile();
    // The reader alone: twenty times midicsv's events per second.
    ReadIterations(state, 20.0, [&](CSeq* seq) {
        LONG status = -1;
        ReadStandardMidiFile(file.data(), file.size(), seq, &status, nullptr);
        return status;
    });
}

// The file on disk opened into a project as the document opens it (CSeq::ReadFile: the format
// told by its first bytes, one read of the file, the reader, the steps after a load).
void BM_SmfReadFile(benchmark::State& state) {
    if (!Files().ok) {
        state.SkipWithError("no folder for the file");
        return;
    }
    const std::u16string path = AnsiToUtf16(Files().mid, CP_UTF8);
    ReadIterations(state, 0.0, [&](CSeq* seq) {
        CFile file;
        if (!file.Open(path.c_str(), CFile::modeRead)) return LONG(2);
        const LONG status = seq->ReadFile(&file, path.c_str(), FALSE);
        file.Close();
        return status;
    });
}

void BM_SmfWrite(benchmark::State& state) {
    Project p;
    LONG status = -1;
    ReadStandardMidiFile(TheFile().data(), TheFile().size(), p.seq, &status, nullptr);
    if (status != 22) state.SkipWithError("the file did not read");
    std::vector<BYTE> out;
    PairedTimes times(TRUE);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        SaveSmfFormat1(p.seq, FALSE, &out, &status);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (status != 22) state.SkipWithError("the file did not write");
        benchmark::DoNotOptimize(out.data());
        state.PauseTiming();
        times.Ours(seconds);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    times.Report(state, "x_csvmidi");
}

// The same save through the writer's buffered stream into a file on disk, as a project save
// writes it (without the fsync the document's safe save adds).
void BM_SmfWriteToFile(benchmark::State& state) {
    Project p;
    LONG status = -1;
    ReadStandardMidiFile(TheFile().data(), TheFile().size(), p.seq, &status, nullptr);
    if (status != 22 || !Files().ok) {
        state.SkipWithError(status != 22 ? "the file did not read" : "no folder for the file");
        return;
    }
    const std::u16string path = AnsiToUtf16(Files().mid + ".out", CP_UTF8);
    PairedTimes times(TRUE);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        CFile file;
        if (!file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite)) {
            state.SkipWithError("the file did not open");
            break;
        }
        {
            CSmfWriteStream stream(&file);
            SaveSmfFormat1(&stream, p.seq, FALSE, &status);
        }
        if (!file.Close()) status = 5;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (status != 22) state.SkipWithError("the file did not write");
        state.PauseTiming();
        times.Ours(seconds);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
    times.Report(state, "x_csvmidi");
}

// The same file through midicsv into /dev/null: a program of the same kind, for a ratio.
void BM_MidicsvSameFile(benchmark::State& state) {
    if (!Files().ok) {
        state.SkipWithError("midicsv is not installed");
        return;
    }
    const std::string command = "midicsv '" + Files().mid + "' /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("midicsv failed");
    state.SetItemsProcessed(state.iterations() * kEvents);
}

// Its text form back into a MIDI file by csvmidi: the writing tool of the same kind.
void BM_CsvmidiSameFile(benchmark::State& state) {
    if (!Files().ok) {
        state.SkipWithError("csvmidi is not installed");
        return;
    }
    const std::string command = "csvmidi '" + Files().csv + "' /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("csvmidi failed");
    state.SetItemsProcessed(state.iterations() * kEvents);
}

}  // namespace

BENCHMARK(BM_SmfRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmfReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmfWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmfWriteToFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MidicsvSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CsvmidiSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
