// Feeds arbitrary bytes, as a track template or project file, to the merge of Import Track
// Template into a small project document of the program's own parts over the engine on the
// virtual devices: an audio track sending to a bus, a MIDI track in a folder, a drum map. A merge
// that is refused files no undo step and leaves the project as it was (its save, its graph, its
// track icons); one that is taken is one step, whose undo gives all that back. None may crash.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/documents/BusCommands.h"
#include "app/documents/TrackTemplateOptions.h"
#include "app/icons/IconManager.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusRouting.h"
#include "audio/graph/topology/TopologyManager.h"
#include "bench/BenchDocument.h"
#include "bench/BenchMachine.h"
#include "commands/UndoHistory.h"
#include "commands/undo/FolderActions.h"
#include "model/FolderTrack.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/OleStreamFile.h"
#include "tests/app_audio/ModelSession.h"

#include "FuzzStreams.h"

namespace {

[[noreturn]] void Fail(const char* why) {
    std::fprintf(stderr, "template_merge: %s\n", why);
    __builtin_trap();
}

struct State {
    std::vector<unsigned char> saved;
    std::string graph;
    LONG ids = -1;
    CIconManager::TrackTable icons;
    bool operator==(const State& o) const {
        return saved == o.saved && graph == o.graph && ids == o.ids && icons == o.icons;
    }
};

// Members in the order the program's set-up needs them: the folder and devices, the resource
// library, the automation server, then the document over the engine.
struct Machine {
    Machine()
        : folder(benchmachine::Folder("template-merge")), machine(benchmachine::SetUpMachine(folder)),
          server(u"" TALVO_FW14AUTO_PATH) {
        // The run's folder goes at the end; the engine and document are never taken down.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(benchmachine::Folder("template-merge"), ignored);
        });
        if (!machine || !server.registered) return;
        program = std::make_unique<benchmachine::ProgramDocument>(folder);
        if (!program->error.empty()) return;
        ready = MakeTarget();
        input = TalvoWidePath(folder + "/input.tvp");
        // Every input leaves the project as it found it (or fails), so one reading serves them all.
        if (ready) reference = Now();
    }

    CFenwirthMFCDoc* Doc() { return program->doc.get(); }
    CTopologyManager* Graph() { return &Doc()->GetProjectGraph()->Manager(); }

    bool MakeTarget() {
        CFenwirthMFCDoc* doc = Doc();
        CSeq* seq = doc->GetSeq();
        const LONG lead = clipstest::NewAudioTrack(program->engine, seq);
        LONG bus = -1, keys = -1, out = -1, in = -1;
        if (lead < 0 || doc->InsertBus(&bus, kPlainBusKind, -1, 1) != S_OK) return false;
        if (IAudioBus* reverb = Graph()->BusObject(bus)) reverb->SetName(u"Reverb");
        if (AddSend(Graph(), lead, &bus, kPlainBusKind, 0, &out, &in) != S_OK) return false;
        ITopologyManager* topology = seq->GetTopologyManager();
        if (!topology || FAILED(topology->AllocateTrackId(&keys, TRUE)) || !CTrack::Create(seq, keys, 0, 0)) return false;
        LONG folderId = -1;
        if (FAILED(MoveTracksToFolder(seq, nullptr, &doc->GetUndoHistory(), -1, {keys}, keys, nullptr, &folderId)))
            return false;
        CFolderTrack* folder = nullptr;
        if (SUCCEEDED(seq->GetFolders()->GetFolderById(folderId, &folder)) && folder) folder->SetName(u"Keys");
        if (FAILED(seq->CreateDrumMap())) return false;
        CIconBitmap picture(96, 96);
        picture.Fill(RGB(10, 120, 10));
        if (doc->GetIconManager()->SetTrackIconFromBitmap(picture, u"lead.bmp", lead) != S_OK) return false;
        doc->GetUndoHistory().Clear();
        return true;
    }

    State Now() {
        State s;
        CSeq* seq = Doc()->GetSeq();
        COleStreamFile out;
        if (out.CreateMemoryStream()) {
            seq->SetFileType(kFileTypeNative);
            if (seq->SaveFile(&out) == 22) s.saved = FuzzStreamBytes(out.GetStream());
        }
        s.graph = Graph()->Dump();
        s.ids = Graph()->NextNodeId();
        s.icons = Doc()->GetIconManager()->Tracks();
        return s;
    }

    std::string folder;
    bool machine;
    benchmachine::Resources resources;
    benchmachine::Server server;
    std::unique_ptr<benchmachine::ProgramDocument> program;
    std::u16string input;
    bool ready = false;
    State reference;
};

}  // namespace

// Without a choice on the command line, inputs are chosen without the entropic schedule: over the
// whole program's tens of thousands of features its count of each one, every run, took a third
// of the time; the inputs reach the same code.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args;
    for (int i = 0; i < *argc; ++i)
        if (std::string((*argv)[i]).rfind("-entropic=", 0) == 0) return 0;
    args.assign(*argv, *argv + *argc);
    static char plain[] = "-entropic=0";
    args.push_back(plain);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    // Made once and kept: the engine and the document outlive every input.
    static Machine* machine = new Machine();
    if (!machine->ready) Fail("the project to merge into was not made");
    {
        std::ofstream file(TalvoNativePath(machine->input.c_str()), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    CFenwirthMFCDoc* doc = machine->Doc();
    CUndoHistory& history = doc->GetUndoHistory();
    const State& before = machine->reference;
    if (before.saved.empty()) Fail("the project does not save");
    TrackTemplateOptions options;
    options.useTrackFolders = TRUE;
    options.useExistingFolderName = TRUE;
    options.useTrackColors = TRUE;
    // No drum map folder: a merged drum map keeps the template's own state.
    const CString noDrumMaps;
    const LONG merged = doc->MergeFileWith(-1, machine->input.c_str(), options, &noDrumMaps);
    if (merged != 0) {
        if (history.GetCount() != 0) Fail("a refused merge filed an undo step");
        if (!(machine->Now() == before)) Fail("a refused merge changed the project");
        return 0;
    }
    if (history.GetCount() != 1 || !history.Undo()) Fail("a merge filed no undo step that undoes");
    if (!(machine->Now() == before)) Fail("the undo of a merge left the project changed");
    history.Clear();
    return 0;
}
