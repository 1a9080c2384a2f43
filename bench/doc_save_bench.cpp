// Saving a project of 256 MIDI tracks through its document and the mirror file (written beside
// the target, synced, renamed over it), beside a plain write of the same bytes with fsync, in the
// same run. "x_plain" is how many times the plain write's time the document's save takes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/documents/FenwirthDoc.h"
#include "model/SeqProjectFiles.h"
#include "projectfiles/ProjectOpen.h"

namespace {

constexpr int kTracks = 256;
constexpr int kNotes = 400;

// Appends the low n bytes of v, most significant first, as MIDI files store numbers: 960 in 2
// bytes becomes 03 C0.
void Be(std::vector<unsigned char>* out, unsigned v, int n) {
    for (int s = 8 * (n - 1); s >= 0; s -= 8) out->push_back(static_cast<unsigned char>(v >> s));
}

// The static's initializer runs once, so every caller gets the same directory. mkdtemp fills in
// the X's in place, hence the mutable string.
std::string Folder() {
    static std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "talvo-bench-XXXXXX").string();
        const char* made = mkdtemp(tmpl.data());
        return std::string(made ? made : ".");
    }();
    return dir;
}

// A format 1 file: 256 tracks on the 16 channels, each with its notes.
std::string MakeSong() {
    std::vector<unsigned char> f{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    Be(&f, kTracks, 2);
    Be(&f, 960, 2);
    for (int t = 0; t < kTracks; ++t) {
        const unsigned char ch = static_cast<unsigned char>(t % 16);
        // Each event starts with its delta time, here 0, before controller 7 (channel volume) is
        // set to 100.
        std::vector<unsigned char> body{0x00, static_cast<unsigned char>(0xB0 | ch), 7, 100};
        for (int i = 0; i < kNotes; ++i) {
            // Keys stay within 36 to 95. For track 1, note 12: (60 + 1) % 60 = 1, so key 37.
            const unsigned char key = static_cast<unsigned char>(36 + (i * 5 + t) % 60);
            // 83 60 is a variable-length delta: 3 * 128 + 96 = 480 ticks, half a quarter note at
            // 960 per quarter. The next note starts at delta 0, right on this note-off.
            body.insert(body.end(), {0x00, static_cast<unsigned char>(0x90 | ch), key, 90, 0x83, 0x60,
                                     static_cast<unsigned char>(0x80 | ch), key, 0});
        }
        body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
        f.insert(f.end(), {'M', 'T', 'r', 'k'});
        // The length goes before the data, so the body is built first: 4 + 400 * 9 + 4 = 3608
        // bytes.
        Be(&f, static_cast<unsigned>(body.size()), 4);
        f.insert(f.end(), body.begin(), body.end());
    }
    const std::string path = Folder() + "/song.mid";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    return path;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

void DocumentSave(benchmark::State& state) {
    CProjectEngineObjects engine;
    CProjectTrackLink link;
    {
        // The document is given pointers to engine and link, so both are declared before it and
        // outlive it.
        CFenwirthMFCDoc doc(ProjectServices{.engineObjects = &engine, .trackLink = &link, .projectFiles = GetProjectFileFormats()});
        // The document lives on the stack and must not delete itself when closed.
        doc.m_bAutoDelete = FALSE;
        if (!doc.OnOpenDocument(Wide(MakeSong()).c_str())) {
            state.SkipWithError("the project did not open");
        } else {
            const std::string target = Folder() + "/saved.mid";
            const std::string plain = Folder() + "/plain.mid";
            double docSeconds = 0, plainSeconds = 0;
            size_t bytes = 0;
            for (auto _ : state) {
                auto t0 = std::chrono::steady_clock::now();
                if (!doc.OnSaveDocument(Wide(target).c_str())) state.SkipWithError("the save failed");
                auto t1 = std::chrono::steady_clock::now();
                docSeconds += std::chrono::duration<double>(t1 - t0).count();
                // With manual timing only this value becomes the reported time; the plain write
                // shows up in the counters alone.
                state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());

                // The reference: the same bytes, written and synced once.
                state.PauseTiming();
                std::ifstream in(target, std::ios::binary);
                std::string data((std::istreambuf_iterator<char>(in)), {});
                bytes = data.size();
                state.ResumeTiming();
                auto t2 = std::chrono::steady_clock::now();
                if (FILE* f = std::fopen(plain.c_str(), "wb")) {
                    std::fwrite(data.data(), 1, data.size(), f);
                    // fsync sees only what has reached the kernel, so stdio's buffer must be
                    // emptied first.
                    std::fflush(f);
                    ::fsync(fileno(f));
                    std::fclose(f);
                }
                plainSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();
            }
            state.counters["bytes"] = static_cast<double>(bytes);
            state.counters["plain_ms"] = 1000.0 * plainSeconds / static_cast<double>(state.iterations());
            // Both sums cover the same iterations, so they divide directly: 0.6 s over 0.2 s gives
            // 3.
            state.counters["x_plain"] = plainSeconds > 0 ? docSeconds / plainSeconds : 0;
        }
    }
}
BENCHMARK(DocumentSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    // A failure box must not wait for an answer.
    setenv("TALVO_DISPLAY", "headless", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Folder() returns the directory the benchmark used, and the quotes keep a path with spaces in
    // one piece. A failed removal makes the exit code 1.
    std::string cleanup = "rm -rf '" + Folder() + "'";
    return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
