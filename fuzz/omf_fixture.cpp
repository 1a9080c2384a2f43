// Feeds arbitrary bytes to the OMF toolkit's fixture reader; what it accepts is walked into an
// arrangement at two project rates and every media's frames are read at both ends. Any result
// code is fine; a crash, a sanitizer report, a hang or an allocation beyond the input's size is a
// fault.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "projectfiles/omf/OmfFixtureToolkit.h"
#include "projectfiles/omf/OmfImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<IOmfFile> file;
    if (ParseOmfFixture(data, size, &file) != kOmfOk) return 0;
    for (LONG rate : {44100, 48000}) {
        OmfArrangement a;
        if (COMF::ReadArrangement(*file, rate, &a) != kOmfOk) continue;
        for (const OmfPlacement& p : a.placements)
            if (p.media >= a.media.size() || p.length < 0 || p.position < 0) __builtin_trap();
        for (OmfMediaUse& m : a.media) {
            const OmfMediaInfo& info = m.media->GetInfo();
            const size_t frame = size_t(info.channels) * size_t((info.bits + 7) / 8);
            const LONG n = info.samples < 64 ? info.samples : 64;
            std::vector<BYTE> buffer(frame * size_t(n) + 1);
            m.media->ReadFrames(0, n, buffer.data());
            m.media->ReadFrames(info.samples - n, n, buffer.data());
            // Past the end: refused, never read.
            if (m.media->ReadFrames(info.samples, 1, buffer.data()) == kOmfOk) __builtin_trap();
        }
    }
    return 0;
}
