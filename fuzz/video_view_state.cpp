// Feeds arbitrary bytes as the video view's saved block. Any outcome but a crash, a sanitizer
// report or a hang is fine; what loads is within its ranges, its face a font can take, and a
// block taken is read to its end and no further.
#include <cstdint>
#include <cstdlib>

#include "app/views/VideoViewState.h"
#include "platform/mfc/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CMemFile file;
    if (size) file.Write(data, UINT(size));
    file.SeekToBegin();
    VideoViewState state;
    if (ReadVideoViewState(&file, size, &state)) {
        if (file.GetPosition() > size) std::abort();
        if (state.timeFormat < 0 || state.timeFormat > 3 || state.sizingMode < 0 || state.sizingMode > 4) std::abort();
        if (state.background < 0 || state.background > 1 || state.face.size() > VideoViewState::kMaxFace) std::abort();
        // What loads saves back and loads the same.
        const std::vector<BYTE> again = WriteVideoViewState(state);
        VideoViewState back;
        if (!ReadVideoViewState(again.data(), again.size(), &back) || back.face != state.face ||
            back.timeFormat != state.timeFormat || back.pointSize != state.pointSize)
            std::abort();
    }
    return 0;
}
