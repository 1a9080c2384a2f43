// A MIDI effect applied offline (the test transpose, from the Process menu's command) to a clip of
// 100,000 notes, all selected, in a project document of the program's own parts: each iteration
// runs the command (the undo snapshot, the effect over every note, the swap) and undoes it, beside
// a plain copy of the same clip's events in the same run. Counters: "effect_ms" and "copy_ms" per
// run, the ratio, and the goal (within 4 times the copy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ProjectEngineObjects.h"
#include "app/ProjectStripLink.h"
#include "app/documents/FenwirthDoc.h"
#include "app/documents/MidiFilterCommand.h"
#include "bench/BenchGoal.h"
#include "bench/BenchMachine.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/MfxInterfaces.h"
#include "platform/com/ClassRegistry.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Resource.h"
#include "projectfiles/ProjectOpen.h"
#include "tests/support/ProbeRegister.h"

namespace {

constexpr int kNotes = 100000;
// The test transpose effect's class.
constexpr CLSID kTransposeClass = {0x5B0A3E2C, 0x8D14, 0x4F6B, {0x9C, 0x61, 0x2E, 0x7F, 0x4A, 0x1D, 0x0B, 0x93}};

// Appends a MIDI variable-length number. The 7-bit groups come out lowest first and are then
// appended in reverse, with the top bit set on all but the last byte: 200 becomes 0x81 0x48, and 0
// a single zero byte. Five bytes are enough for 32 bits.
void PutVar(std::string& out, unsigned v) {
    char bytes[5];
    int n = 0;
    bytes[n++] = char(v & 0x7F);
    while (v >>= 7) bytes[n++] = char(0x80 | (v & 0x7F));
    while (n) out += bytes[--n];
}

// A one-track file of division 960: a note every 24 ticks, 12 long, over two octaves.
bool WriteSong(const std::string& path) {
    std::string track;
    for (int i = 0; i < kNotes; ++i) {
        // Keys run from 48 to 71 and then start again.
        const char key = char(48 + i % 24);
        // The wait counts from the previous note's end, so 12 of rest after 12 of sound puts the
        // starts 24 ticks apart. The first note starts at 0.
        PutVar(track, i == 0 ? 0 : 12);
        track += {char(0x90), key, char(100)};
        PutVar(track, 12);
        track += {char(0x80), key, char(0)};
    }
    track += {char(0), char(0xFF), char(0x2F), char(0)};
    // The length of 14 is given because the header contains zero bytes, at which a plain string
    // conversion would stop.
    std::string file = std::string("MThd\0\0\0\6\0\0\0\1\3\xC0", 14) + "MTrk";
    const size_t n = track.size();
    // The chunk length goes highest byte first, as MIDI files require. Each note takes 8 bytes and
    // the end mark 4, so 800,004 is written as 00 0C 35 04.
    file += {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    file += track;
    std::ofstream out(path, std::ios::binary);
    out << file;
    return bool(out);
}

void BM_MidiEffectOverTheSelectionBesideACopy(benchmark::State& state) {
    const std::string folder = benchmachine::Folder("midifx");
    // Set before any of the program's objects are made, so that they find the scratch home and not
    // the user's own.
    setenv("TALVO_HOME", (folder + "/home").c_str(), 1);
    std::filesystem::create_directories(folder + "/home");
    const std::string song = folder + "/song.mid";
    if (!WriteSong(song)) return state.SkipWithError("the song was not written");
    // The class must be registered before the loop's CoCreateInstance can make the effect.
    if (!probereg::Register(kTransposeClass, TALVO_TRANSPOSE_FX)) return state.SkipWithError("no transpose effect");
    HMODULE library = LoadLibraryW(u"ZIZIZU14.dll");
    if (!library) return state.SkipWithError("no resource library");
    AfxSetResourceHandle(library);
    double effect = 0, copied = 0;
    {
        // The document gets the addresses of these two through the services, so they are declared
        // before it and outlive it. The enclosing block ends them all before the resource library
        // is freed and the folder removed.
        CProjectEngineObjects engine;
        CProjectTrackLink link;
        ProjectServices services;
        services.engineObjects = &engine;
        services.trackLink = &link;
        services.projectFiles = GetProjectFileFormats();
        auto doc = std::make_unique<CFenwirthMFCDoc>(services);
        // The unique_ptr owns the document. Left on, the document's own deletion at closing would
        // free it a second time.
        doc->m_bAutoDelete = FALSE;
        if (!doc->OnOpenDocument(TalvoWidePath(song).c_str())) return state.SkipWithError("the song did not open");
        CSeq* seq = doc->GetSeq();
        CStream* clip = nullptr;
        // Stops at the first track that has a clip and takes that track's first clip; tracks
        // without clips are passed over.
        for (LONG i = 0; i < seq->GetTrackCount(FALSE) && !clip; ++i) {
            CTrack* t = nullptr;
            if (SUCCEEDED(seq->GetTrack(i, &t)) && t && t->GetClipCount() > 0) clip = t->GetClipAt(0);
        }
        // The comparison means something only if the effect and the copy cover the same 100,000
        // notes, so a song split over several clips is refused.
        if (!clip || clip->GetEventCount() < kNotes) return state.SkipWithError("the notes are not in one clip");
        for (auto _ : state) {
            // The reference: a copy of the clip's events into a clip of their own.
            const auto c0 = std::chrono::steady_clock::now();
            CStream* copy = clip->Duplicate(clip->GetTrack(), 2, 1, nullptr, 0);
            copied += std::chrono::duration<double>(std::chrono::steady_clock::now() - c0).count();
            if (!copy) return state.SkipWithError("the copy failed");
            // Pausing affects only the time the library reports. The effect and copy counters come
            // from their own clock reads.
            state.PauseTiming();
            CStream::Destroy(copy);
            CTrkEvtSelection* selection = doc->GetSelection();
            selection->Clear();
            // The whole clip is selected afresh in each iteration, so every run covers all the
            // notes.
            selection->SelectStream(clip);
            IMfxEventFilter* filter = nullptr;
            if (FAILED(CoCreateInstance(kTransposeClass, nullptr, CLSCTX_INPROC_SERVER, IID_IMfxEventFilter,
                                        reinterpret_cast<void**>(&filter))) ||
                !filter)
                return state.SkipWithError("the effect was not made");
            auto* command = new CCmdMidiFilter(filter, kTransposeClass, 56384);
            // Gives up this function's own reference, only after the command has been handed the
            // filter.
            filter->Release();
            state.ResumeTiming();
            const auto e0 = std::chrono::steady_clock::now();
            const bool connected = command->Connect(selection);
            // The command runs only if it connected to the selection. The timed span covers
            // connecting, running and disconnecting, but not the undo.
            const bool ran = connected && doc->RunCommand(command);
            if (ran) command->Disconnect();
            effect += std::chrono::duration<double>(std::chrono::steady_clock::now() - e0).count();
            // Only a command that never reached RunCommand is deleted here; one passed to the
            // document is no longer this function's to delete.
            if (!connected) delete command;
            if (!ran) return state.SkipWithError("the effect did not run");
            state.PauseTiming();
            // Puts the notes back, so the next iteration transposes the same clip and not one
            // already shifted.
            const bool undone = doc->GetUndoHistory().Undo();
            // Empties the history, so the snapshots of 100,000 notes don't pile up from one
            // iteration to the next.
            doc->GetUndoHistory().Clear();
            state.ResumeTiming();
            if (!undone) return state.SkipWithError("the effect was not undone");
        }
    }
    // The handle is reset first, so it never names a library that has been freed.
    AfxSetResourceHandle(nullptr);
    FreeLibrary(library);
    std::filesystem::remove_all(folder);
    // Both values are totals in seconds over the same iterations, so their ratio is that of the
    // means.
    benchgoal::ReportWithin(state, "effect_ms", effect, "copy_ms", copied, 4.0);
}

}  // namespace

// Five iterations, reported in wall-clock time and not processor time.
BENCHMARK(BM_MidiEffectOverTheSelectionBesideACopy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

BENCHMARK_MAIN();
