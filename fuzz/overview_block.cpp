// Feeds arbitrary bytes to the overview window's saved block, as its own kind and as the older
// kind, with the block size the bytes give and with a larger claimed one. Any outcome but a
// crash, a sanitizer report or a hang is fine; afterwards the window writes its 116-byte block.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/views/OverviewFrame.h"
#include "platform/mfc/MemFile.h"

namespace {

const GUID kOverviewType = {0xC5669847, 0xBF9E, 0x49C0, {0xBF, 0x4A, 0xB7, 0x39, 0xB6, 0x3E, 0x16, 0x49}};
const GUID kOlderType = {0x616A93F5, 0xB674, 0x44E3, {0x81, 0x0A, 0x3E, 0x35, 0x07, 0x5E, 0x75, 0x9E}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const GUID& type : {kOverviewType, kOlderType})
        for (const DWORD claimed : {DWORD(size), DWORD(size) + 64}) {
            COverviewMDIFrame window;
            COverviewViewFrame& frame = window;
            CMemFile file;
            if (size) file.Write(data, UINT(size));
            file.SeekToBegin();
            frame.LoadState(&file, &type, claimed, 0);
            if (file.GetPosition() > size) __builtin_trap();
            CMemFile out;
            if (!frame.SaveState(&out, 0) || out.GetLength() != 116) __builtin_trap();
        }
    return 0;
}
