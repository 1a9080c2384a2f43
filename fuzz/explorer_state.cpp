// Feeds arbitrary bytes as the media browser's saved block, in its own form and as the older
// record. Any outcome but a crash, a sanitizer report or a hang is fine; a block taken never
// reads past its end and its folder fits its room.
#include <cstdint>
#include <cstdlib>

#include "app/views/browser/ExplorerState.h"
#include "platform/mfc/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (BOOL own : {TRUE, FALSE}) {
        CMemFile file;
        if (size) file.Write(data, UINT(size));
        file.SeekToBegin();
        ExplorerBlock b;
        if (ReadExplorerBlock(&file, own, DWORD(size), &b) &&
            (file.GetPosition() > size || b.record.folder.size() >= kExplorerFolderUnits))
            std::abort();
    }
    return 0;
}
