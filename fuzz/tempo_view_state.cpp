// Feeds arbitrary bytes to the tempo view's state loader as each of its three blocks, with the
// block size the bytes give and with a larger claimed one. Any outcome but a crash, a sanitizer
// report or a hang is fine; the reader never reads past the block, what loads lies within the
// view's ranges, and it writes back as a current block that reads again to the same values.
#include <cstddef>
#include <cstdint>

#include "app/views/tempo/TempoViewState.h"
#include "platform/mfc/MemFile.h"

namespace {

bool Held(const TempoViewState& s) {
    return s.zoom >= 1 && s.zoom <= 100 && s.perPixel >= 1 && s.perPixel <= 100 && s.top >= 0 && s.top <= 100000 &&
           s.left >= 0 && s.mainWidth >= 0 && s.listWidth >= 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const GUID& type : {kTempoViewType, kTempoViewState72, kTempoViewState60})
        for (const ULONGLONG claimed : {ULONGLONG(size), ULONGLONG(size) + 64}) {
            CMemFile file;
            if (size) file.Write(data, UINT(size));
            file.SeekToBegin();
            TempoViewState state;
            if (!ReadTempoViewState(&file, type, claimed, &state)) continue;
            if (file.GetPosition() > size || !Held(state)) __builtin_trap();
            CMemFile out;
            TempoViewState again;
            if (!WriteTempoViewState(&out, state) || out.GetLength() != 136) __builtin_trap();
            out.SeekToBegin();
            if (!ReadTempoViewState(&out, kTempoViewType, 136, &again) || again.zoom != state.zoom ||
                again.perPixel != state.perPixel || again.top != state.top || again.left != state.left)
                __builtin_trap();
        }
    return 0;
}
