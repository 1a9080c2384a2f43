// Feeds arbitrary bytes as the loop construction view's saved block under each tag it reads. Any
// outcome but a crash, a sanitizer report or a hang is fine; what loads is within its ranges.
#include <cstdint>
#include <cstdlib>

#include "app/views/loopcon/LCVZoomInfo.h"
#include "app/views/loopcon/LoopViewState.h"
#include "platform/mfc/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the tag; the rest is the block.
    const GUID tags[] = {kLoopViewType, kLoopViewWrapped,
                         {0x909AE744, 0x69FA, 0x4268, {0xBA, 0x80, 0x2E, 0x77, 0x1A, 0x29, 0x19, 0x92}}};
    const GUID& tag = tags[data[0] % 3];
    CMemFile file;
    if (size > 1) file.Write(data + 1, UINT(size - 1));
    file.SeekToBegin();
    LoopViewState state;
    if (ReadLoopViewState(&file, tag, size - 1, &state)) {
        if (!(state.zoom >= CLCVZoomInfo::kMinZoom && state.zoom <= CLCVZoomInfo::kMaxZoom)) std::abort();
        if (state.rulerMode != 0 && state.rulerMode != 2) std::abort();
        if (state.snapTicks < 1 || state.busIndex < -1 || state.previewTrack < -1) std::abort();
    }
    return 0;
}
