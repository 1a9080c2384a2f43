// Feeds arbitrary bytes to the clipboard holder as a block pasted from another program, and pastes
// whatever it accepts into a small project: blended, replacing or sliding what is there, once or
// repeated, linked or not, as the block's last byte picks. Whatever the block, the paste answers;
// a paste that succeeds undoes to the project's track count and redoes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "commands/edit/ClipboardHolder.h"
#include "commands/edit/Paste.h"
#include "commands/selection/TrkEvtSelection.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/mfc/MemFile.h"
#include "projectfiles/ProjectOpen.h"
#include "seqengine/SysxBank.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"

namespace {

class FuzzEngineObjects : public FakeEngineObjects {
public:
    void DeleteSysxBank(CSysxBank* b) override { delete b; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzEngineObjects eng;
    static FakeHostFactory hosts;
    const ProjectServices services{.engineObjects = &eng, .hostParts = &hosts, .projectFiles = GetProjectFileFormats()};
    if (size < 1) return 0;
    const uint8_t pick = data[size - 1];
    std::vector<BYTE> bytes(data, data + size - 1);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CClipboardHolder& holder = GetClipboardHolder();
    if (!holder.Unpackage(&file, services)) {
        if (holder.HasData()) __builtin_trap();
        return 0;
    }
    CSeq* project = CSeq::CreateProject(services, nullptr, FALSE, 0);
    if (project) {
        CTrack::Create(project, 1, 0, 0);
        {
            CTrkEvtSelection selection(project, nullptr, nullptr);
            PasteOptions options;
            options.pasteTime = static_cast<LONGLONG>(pick & 7) * 960 * 65536;
            options.startTrackId = (pick & 8) ? 1 : -1;
            options.doWithExisting = (pick >> 4) % 3;
            options.repetitions = 1 + ((pick >> 6) & 1);
            options.repeatLength = 3840LL * 65536;
            options.linkRepetitions = (pick >> 7) & 1;
            options.method = (pick & 16) ? kPasteIntoExistingClips : kPasteIntoNewClips;
            const LONG tracks = project->GetTrackCount(FALSE);
            CCmdPaste paste(options);
            if (paste.Run(&selection)) {
                if (!paste.Undo() || project->GetTrackCount(FALSE) != tracks) __builtin_trap();
                if (!paste.Redo()) __builtin_trap();
                paste.Undo();
            } else if (project->GetTrackCount(FALSE) != tracks) {
                __builtin_trap();
            }
        }
        CSeq::Close(project);
    }
    ResetClipboardHolder();
    return 0;
}
