// Feeds arbitrary bytes to the pattern library's reading of a group file: the bytes as a Standard
// MIDI File into a fresh project, cut into patterns at its markers, each pattern laid end to end
// over a span taken from the input. Whatever the bytes, the cutting and the tiling end with every
// pattern inside its range and every laid note inside the span: a crash, a sanitizer report, a
// hang or an allocation beyond the input's size is a fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/views/pianoroll/PatternSplit.h"
#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "projectfiles/SmfReader.h"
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
    CSeq* seq = CSeq::CreateProject(ProjectServices{.engineObjects = &eng, .hostParts = &hosts}, nullptr, FALSE, 0);
    if (!seq) return 0;
    LONG status = -1;
    SmfReadInfo info;
    ReadStandardMidiFile(data, size, seq, &status, &info, u"fuzz");
    if (status == 22) {
        // The span: the input's first bytes, so that the fuzzer steers it too.
        LONG from = 0, to = 0;
        for (size_t i = 0; i < 4 && i < size; ++i) from = static_cast<LONG>(static_cast<uint32_t>(from) << 8 | data[i]);
        for (size_t i = 4; i < 8 && i < size; ++i) to = static_cast<LONG>(static_cast<uint32_t>(to) << 8 | data[i]);
        for (const PatternSpan& p : SplitSongAtMarkers(seq)) {
            if (p.length < 1 || p.notes.empty()) __builtin_trap();
            for (const CEvent& e : p.notes) {
                const LONG t = patternsplit::WholeTicks(e.GetFixedTicks());
                if (t < 0 || t >= p.length) __builtin_trap();
            }
            std::vector<CEvent> laid;
            TilePatternEvents(p.notes, p.length, from, to, TRUE, &laid, 4096);
            if (laid.size() > 4096) __builtin_trap();
            for (const CEvent& e : laid) {
                const LONG t = patternsplit::WholeTicks(e.GetFixedTicks());
                if (t < from || t >= to) __builtin_trap();
            }
        }
    }
    CSeq::Close(seq);
    return 0;
}
