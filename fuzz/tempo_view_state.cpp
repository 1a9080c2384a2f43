// Feeds arbitrary bytes to the tempo view's saved block, with the block size the bytes give and
// with a larger claimed one. Any outcome but a crash, a sanitizer report or a hang is fine; the
// reader never reads past the block, and what loads lies within the view's ranges.
#include <cstddef>
#include <cstdint>

#include "app/views/tempo/TempoView.h"
#include "platform/mfc/MemFile.h"

namespace {

const GUID kTempoType = {0x3C1A52D4, 0x6B0E, 0x4F63, {0x9A, 0x27, 0x51, 0xD8, 0x0B, 0x7E, 0x44, 0x19}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const DWORD claimed : {DWORD(size), DWORD(size) + 64}) {
        CTempoView view;
        CMemFile file;
        if (size) file.Write(data, UINT(size));
        file.SeekToBegin();
        view.LoadState(&file, &kTempoType, claimed, 0);
        if (file.GetPosition() > size) __builtin_trap();
        if (view.GetValuePerPixel() < 1 || view.GetValuePerPixel() > 100 || view.GetZoom() < 1 ||
            view.GetTopValue() > 100000 || view.GetLeftTicks() < 0)
            __builtin_trap();
        CMemFile out;
        if (!view.SaveState(&out, 0) || out.GetLength() != 24) __builtin_trap();
    }
    return 0;
}
