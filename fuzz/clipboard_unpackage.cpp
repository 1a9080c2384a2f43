// Feeds arbitrary bytes to the clipboard holder's Unpackage, as a block pasted or dropped from
// another program: project data (a Standard MIDI File, a RIFF MIDI file or a project file) with a
// From/Thru trailer. Whatever the bytes, Unpackage answers; a refused block leaves the holder
// empty, and an accepted one holds a range with From at or before Thru.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "commands/edit/ClipboardHolder.h"
#include "model/Seq.h"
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
    std::vector<BYTE> bytes(data, data + size);
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    CClipboardHolder& holder = GetClipboardHolder();
    const BOOL ok = holder.Unpackage(&file, services);
    if (!ok && holder.HasData()) __builtin_trap();
    if (ok && holder.GetFrom() > holder.GetThru()) __builtin_trap();
    ResetClipboardHolder();
    return 0;
}
