// Feeds arbitrary bytes to the MIDI file reader, as a Standard MIDI File and as a RIFF MIDI file,
// each into a fresh project. Whatever the bytes, the reader answers with a status: a crash, a
// sanitizer report, a hang or an allocation beyond the input's size is a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/Seq.h"
#include "model/SeqPerProjectHost.h"
#include "projectfiles/SmfReader.h"
#include "seqengine/SysxBank.h"
#include "tests/model/FakeProjectHost.h"
#include "tests/model/FakeSeqProject.h"

namespace {

// The banks the reader makes are real ones: the project's teardown deletes them.
class FuzzEngineObjects : public FakeEngineObjects {
public:
    void DeleteSysxBank(CSysxBank* b) override { delete b; }
};

// One project serves every input that fails (the reader leaves it untouched then); one that
// reads is closed and a fresh one made, since the reader wants an empty project.
void ReadInto(const uint8_t* data, size_t size, bool riff) {
    static FuzzEngineObjects eng;
    static FakeHostFactory hosts;
    static CSeq* seq = nullptr;
    if (!seq) {
        seq = CSeq::CreateProject(ProjectServices{.engineObjects = &eng, .hostParts = &hosts}, nullptr, FALSE, 0);
        if (!seq) return;
    }
    LONG status = -1;
    SmfReadInfo info;
    if (riff)
        ReadRiffMidiFile(data, size, seq, &status, &info, u"fuzz");
    else
        ReadStandardMidiFile(data, size, seq, &status, &info, u"fuzz");
    if (status != 22 && status != 0 && status != 2 && status != 4) __builtin_trap();
    if (status == 22) {
        CSeq::Close(seq);
        seq = nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadInto(data, size, false);
    // The same bytes as the data chunk of a RIFF MIDI file.
    std::vector<uint8_t> riff(20 + size + (size & 1), 0);
    const uint32_t n = static_cast<uint32_t>(size);
    const uint32_t total = static_cast<uint32_t>(riff.size() - 8);
    std::memcpy(riff.data(), "RIFF", 4);
    for (int i = 0; i < 4; ++i) riff[4 + i] = static_cast<uint8_t>(total >> (8 * i));
    std::memcpy(riff.data() + 8, "RMIDdata", 8);
    for (int i = 0; i < 4; ++i) riff[16 + i] = static_cast<uint8_t>(n >> (8 * i));
    if (size) std::memcpy(riff.data() + 20, data, size);
    ReadInto(riff.data(), riff.size(), true);
    return 0;
}
