// Feeds arbitrary bytes to the groove file reader, as a ".grv" file found in the groove folder:
// either form, at the timebase the quantizer asks for and at the file's own. Whatever the bytes,
// the reader answers; every groove it gives can be mapped and written again, and none has a
// timebase of 0 or steps without any length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "commands/groove/GrooveFile.h"
#include "commands/groove/GrooveQuantize.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (DWORD timebase : {0u, 960u}) {
        GrooveFileContents c = ParseGrooveFile(data, size, timebase);
        for (GroovePtr& g : c.grooves) {
            if (g->timebase == 0) std::abort();
            DWORD total = 0;
            for (const GROOVE_STEP& s : g->steps) total |= s.length;
            if (total == 0) std::abort();
            LONG anchor = -1, t = 1000, d = 0, v = 64;
            MapToGroove(&anchor, nullptr, *g, &t, &d, &v);
            std::string out;
            EncodeGrooveRecord(g.get(), &out);
            EncodeOldGrooveRecord(*g, &out);
        }
    }
    return 0;
}
