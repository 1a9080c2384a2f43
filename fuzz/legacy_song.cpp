// Feeds arbitrary bytes to the legacy song reader: the pre-scan, and the reading pass into a fresh
// project when the pre-scan lets the file through. Whatever the bytes, a status comes back: a
// crash, a sanitizer report, a hang or an allocation beyond the input's size is a fault.
#include <cstddef>
#include <cstdint>

#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "projectfiles/ProjectLoadContext.h"
#include "projectfiles/legacy/LegacySong.h"
#include "seqengine/SysxBank.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"

namespace {

// The banks the reader makes are real ones: the project's teardown deletes them.
class FuzzEngineObjects : public FakeEngineObjects {
public:
    void DeleteSysxBank(CSysxBank* b) override { delete b; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzEngineObjects eng;
    static FakeHostFactory hosts;
    CSeq* seq = CSeq::CreateProject(ProjectServices{.engineObjects = &eng, .hostParts = &hosts}, nullptr, FALSE, 0);
    if (!seq) return 0;
    BeginProjectLoad(seq, nullptr);
    GetProjectLoadContext().trackLoopCounts.reset(new std::map<CTrack*, LONG>());
    LONG status = -1;
    PrescanLegacySong(seq, data, size, &status);
    if (status != 22 && status != 2 && status != 4 && status != 6 && status != 8) __builtin_trap();
    if (status >= 9) {
        ReadLegacySong(data, size, seq, &status);
        if (status < 0 || status > 22) __builtin_trap();
    }
    FinishProjectLoad(seq, status);
    CSeq::Close(seq);
    return 0;
}
