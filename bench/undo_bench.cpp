// The costs of an undoable edit, each beside a reference measured in the same run ("x_..." is
// how many times the reference's time the edit takes):
// - Quantize done, undone and redone over 100,000 notes on 100 tracks, beside a copy of the same
//   events;
// - undo and redo of an edit of one clip in a project of 1,000 tracks (the pause the engines see
//   is the swap), beside a memcpy of the clip's events;
// - every other event of a 1,000,000-event clip selected one by one in the selection's index
//   ranges, beside a plain loop marking the same indices;
// - the modified flag set from another thread, beside one atomic store.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "commands/midi/MidiEventCommands.h"
#include "commands/selection/IndexRanges.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "projectfiles/ProjectOpen.h"

namespace {

void Be(std::vector<unsigned char>* out, unsigned v, int n) {
    for (int s = 8 * (n - 1); s >= 0; s -= 8) out->push_back(static_cast<unsigned char>(v >> s));
}

std::string Folder() {
    static std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "talvo-bench-XXXXXX").string();
        const char* made = mkdtemp(tmpl.data());
        return std::string(made ? made : ".");
    }();
    return dir;
}

// A format 1 file of the tracks, each with its notes a little off the sixteenth grid.
std::string MakeSong(int tracks, int notes, const std::string& name) {
    std::vector<unsigned char> f{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    Be(&f, static_cast<unsigned>(tracks), 2);
    Be(&f, 960, 2);
    for (int t = 0; t < tracks; ++t) {
        const unsigned char ch = static_cast<unsigned char>(t % 16);
        std::vector<unsigned char> body;
        for (int i = 0; i < notes; ++i) {
            const unsigned char key = static_cast<unsigned char>(36 + (i * 5 + t) % 60);
            // 250 ticks apart (a delta of 0x81 0x7A), 100 long.
            body.insert(body.end(), {0x81, 0x7A, static_cast<unsigned char>(0x90 | ch), key, 90, 0x64,
                                     static_cast<unsigned char>(0x80 | ch), key, 0});
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        f.insert(f.end(), {'M', 'T', 'r', 'k'});
        Be(&f, static_cast<unsigned>(body.size()), 4);
        f.insert(f.end(), body.begin(), body.end());
    }
    const std::string path = Folder() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return path;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct Project {
    CProjectEngineObjects engine;
    CProjectTrackLink link;
    CFenwirthMFCDoc doc{ProjectServices{.engineObjects = &engine, .trackLink = &link, .projectFiles = GetProjectFileFormats()}};
    std::vector<CStream*> clips;
    explicit Project(const std::string& path) {
        doc.m_bAutoDelete = FALSE;
        if (!doc.OnOpenDocument(Wide(path).c_str())) return;
        CSeq* seq = doc.GetSeq();
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetClipCount() > 0) clips.push_back(t->GetClipAt(0));
        }
    }
};

void QuantizeDoUndoRedo(benchmark::State& state) {
    Project p(MakeSong(100, 1000, "quantize.mid"));
    if (p.clips.size() != 100) return state.SkipWithError("the project did not open");
    for (CStream* clip : p.clips) p.doc.GetSelection()->SelectStream(clip);
    QuantizeOptions options;
    options.resolution = 240;
    double edit = 0, copy = 0;
    size_t events = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const BOOL ok = p.doc.RunCommand(new CCmdQuantize(options)) && p.doc.GetUndoHistory().Undo() &&
                        p.doc.GetUndoHistory().Redo();
        auto t1 = std::chrono::steady_clock::now();
        if (!ok) state.SkipWithError("the command failed");
        edit += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // The reference: every event copied once.
        auto t2 = std::chrono::steady_clock::now();
        events = 0;
        for (CStream* clip : p.clips) {
            std::vector<CEvent> copies;
            copies.reserve(static_cast<size_t>(clip->GetEventCount()));
            for (LONG i = 0; i < clip->GetEventCount(); ++i) copies.push_back(*clip->GetEventAt(i));
            events += copies.size();
            benchmark::DoNotOptimize(copies.data());
        }
        copy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();
        state.PauseTiming();
        p.doc.GetUndoHistory().Clear();
        state.ResumeTiming();
    }
    state.counters["events"] = static_cast<double>(events);
    state.counters["x_copy"] = copy > 0 ? edit / copy : 0;
}
BENCHMARK(QuantizeDoUndoRedo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void OneClipSwap(benchmark::State& state) {
    Project p(MakeSong(1000, 100, "tracks.mid"));
    if (p.clips.size() != 1000) return state.SkipWithError("the project did not open");
    CStream* clip = p.clips[500];
    p.doc.GetSelection()->SelectStream(clip);
    if (!p.doc.RunCommand(new CCmdTranspose(1))) return state.SkipWithError("the command failed");
    std::vector<CEvent> source(static_cast<size_t>(clip->GetEventCount())), target(source.size());
    double swap = 0, copy = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const BOOL ok = p.doc.GetUndoHistory().Undo() && p.doc.GetUndoHistory().Redo();
        auto t1 = std::chrono::steady_clock::now();
        if (!ok) state.SkipWithError("undo or redo failed");
        swap += std::chrono::duration<double>(t1 - t0).count() / 2;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / 2);
        auto t2 = std::chrono::steady_clock::now();
        std::memcpy(static_cast<void*>(target.data()), source.data(), source.size() * sizeof(CEvent));
        benchmark::DoNotOptimize(target.data());
        copy += std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();
    }
    state.counters["x_memcpy"] = copy > 0 ? swap / copy : 0;
}
BENCHMARK(OneClipSwap)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(50);

void SelectEveryOtherEvent(benchmark::State& state) {
    constexpr LONG kEvents = 1000000;
    double select = 0, plain = 0;
    for (auto _ : state) {
        CIndexRanges ranges;
        auto t0 = std::chrono::steady_clock::now();
        for (LONG i = 0; i < kEvents; i += 2) ranges.Add(i, i + 1);
        auto t1 = std::chrono::steady_clock::now();
        select += std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        std::vector<char> marks(kEvents);
        auto t2 = std::chrono::steady_clock::now();
        for (LONG i = 0; i < kEvents; i += 2) marks[static_cast<size_t>(i)] = 1;
        benchmark::DoNotOptimize(marks.data());
        plain += std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();
        if (ranges.GetCount() != kEvents / 2) state.SkipWithError("ranges merged");
    }
    state.counters["x_loop"] = plain > 0 ? select / plain : 0;
}
BENCHMARK(SelectEveryOtherEvent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void ModifiedFromAnotherThread(benchmark::State& state) {
    Project p(MakeSong(1, 1, "one.mid"));
    constexpr int kCalls = 1000000;
    double marked = 0, plain = 0;
    std::atomic<bool> flag{false};
    for (auto _ : state) {
        std::thread([&] {
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kCalls; ++i) p.doc.SetModifiedFlag(TRUE);
            auto t1 = std::chrono::steady_clock::now();
            for (int i = 0; i < kCalls; ++i) flag.store(true, std::memory_order_release);
            auto t2 = std::chrono::steady_clock::now();
            marked += std::chrono::duration<double>(t1 - t0).count();
            plain += std::chrono::duration<double>(t2 - t1).count();
            state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        }).join();
    }
    state.counters["x_store"] = plain > 0 ? marked / plain : 0;
}
BENCHMARK(ModifiedFromAnotherThread)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    setenv("TALVO_DISPLAY", "headless", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::string cleanup = "rm -rf '" + Folder() + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
