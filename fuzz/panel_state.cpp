// Feeds arbitrary bytes to a panel as its state block, as a project, layout or panel file brings
// it. Any outcome but a crash, a sanitizer report or a hang is fine; a block that loads must save,
// and the saved block must load into a fresh panel.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "panels/Panel.h"
#include "platform/mfc/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 1) return 0;
    std::vector<BYTE> bytes(data + 1, data + size);
    const BOOL asDocument = data[0] & 1;
    CPanel panel;
    panel.SetTrackSource([](int index) { return index < 16 ? TRUE : FALSE; });
    CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
    if (!panel.LoadState(&file, static_cast<DWORD>(bytes.size()), asDocument)) return 0;
    CMemFile saved;
    if (!panel.SaveState(&saved)) __builtin_trap();
    const DWORD length = static_cast<DWORD>(saved.GetLength());
    saved.SeekToBegin();
    CPanel again;
    again.SetTrackSource([](int index) { return index < 16 ? TRUE : FALSE; });
    if (!again.LoadState(&saved, length, FALSE)) __builtin_trap();
    return 0;
}
