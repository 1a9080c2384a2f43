// Feeds arbitrary bytes as a staff view's saved block in each of its three layouts. Any outcome
// but a crash, a sanitizer report or a hang is fine; what loads holds no more track words than
// the block had room for.
#include <cstdint>
#include <cstdlib>

#include "app/views/staff/StaffViewState.h"
#include "platform/mfc/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (auto layout : {StaffViewState::Current, StaffViewState::V2, StaffViewState::V1}) {
        CMemFile file;
        if (size) file.Write(data, UINT(size));
        file.SeekToBegin();
        StaffViewState state;
        // The size the layout claims may be larger than the bytes there are, too.
        for (ULONGLONG claimed : {ULONGLONG(size), ULONGLONG(size) + ULONGLONG(0xFFFFFFFF)}) {
            file.SeekToBegin();
            if (ReadStaffViewState(&file, layout, claimed, &state) && state.tracks.size() * 4 + 68 > size) std::abort();
        }
    }
    return 0;
}
