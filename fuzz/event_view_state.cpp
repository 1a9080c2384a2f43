// Feeds arbitrary bytes as an event list's saved block, in its own form and in the older one.
// Any outcome but a crash, a sanitizer report or a hang is fine; what loads holds no more track
// words than the block had room for.
#include <cstdint>
#include <cstdlib>

#include "app/views/eventlist/EventViewState.h"
#include "platform/mfc/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (BOOL own : {TRUE, FALSE}) {
        CMemFile file;
        if (size) file.Write(data, UINT(size));
        file.SeekToBegin();
        EventViewState state;
        if (ReadEventViewState(&file, own, size, &state) && state.tracks.size() * 4 + 104 > size) std::abort();
    }
    return 0;
}
