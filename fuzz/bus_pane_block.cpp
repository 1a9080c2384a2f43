// Feeds arbitrary bytes to the bus pane's layout block reader. Any outcome but a crash or a
// sanitizer report is fine; every strip entry it finds lies within the bytes, the meter scale is
// an index of the ranges, and what was read writes out as a block that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/views/track/panes/BusPaneLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    BusPaneBlock block;
    if (!ParseBusPaneBlock(data, size, &block)) return 0;
    std::vector<std::pair<DWORD, std::vector<BYTE>>> strips;
    for (const BusPaneEntry& e : block.entries) {
        if (e.offset > size || e.length > size - e.offset) std::abort();
        strips.push_back({e.busId, std::vector<BYTE>(data + e.offset, data + e.offset + e.length)});
    }
    if (block.settings.meterScale < 0 || block.settings.meterScale > 5) std::abort();
    const std::vector<BYTE> again = BusPaneBlockBytes(block.settings, strips);
    BusPaneBlock back;
    if (!ParseBusPaneBlock(again.data(), again.size(), &back) || back.entries.size() != strips.size()) std::abort();
    if (back.settings.meterScale != block.settings.meterScale || back.settings.meterSwitchB != block.settings.meterSwitchB)
        std::abort();
    return 0;
}
