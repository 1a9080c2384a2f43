// Feeds arbitrary bytes as the saved block of the views that keep only their frame's placements
// (markers, meter/key, big time), in their own form and as an older bare placement. Any outcome
// but a crash, a sanitizer report or a hang is fine; a block taken never reads past its end.
#include <cstdint>
#include <cstdlib>

#include "app/views/ViewPlacementRecord.h"
#include "platform/mfc/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (BOOL own : {TRUE, FALSE}) {
        CMemFile file;
        if (size) file.Write(data, UINT(size));
        file.SeekToBegin();
        ViewPlacements p;
        if (ReadPlacementBlock(&file, own, DWORD(size), &p) && file.GetPosition() > size) std::abort();
    }
    return 0;
}
