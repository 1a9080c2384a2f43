// Feeds arbitrary bytes to the bus pane's layout block as a layout holds it: framed first (the
// row's block, an older layout's block to pass over, or a size past the end), then read, then
// each strip's data through the bus strip's own block and the strip base's block. Any outcome but
// a crash or a sanitizer report is fine; every extent and strip entry lies within the bytes, each
// strip reads within its own bytes, the meter scale is an index of the ranges, and what was read
// writes out as a block that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/views/strips/LayoutBytes.h"
#include "app/views/track/panes/BusPaneLayout.h"
#include "platform/mfc/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    ULONGLONG extent = 0;
    const BusPaneFrame frame = FrameBusPaneBlock(data, size < 20 ? size : 20, size, &extent);
    if (extent > size || (frame == BusPaneFrame::kNone && extent != 0)) std::abort();
    if (frame != BusPaneFrame::kBlock) return 0;
    BusPaneBlock block;
    if (!ParseBusPaneBlock(data, size_t(extent), &block)) std::abort();
    std::vector<std::pair<DWORD, std::vector<BYTE>>> strips;
    for (const BusPaneEntry& e : block.entries) {
        if (e.offset > extent || e.length > extent - e.offset) std::abort();
        std::vector<BYTE> own(data + e.offset, data + e.offset + e.length);
        CMemFile file;
        if (!own.empty()) file.Write(own.data(), UINT(own.size()));
        file.SeekToBegin();
        const BOOL skipped = layoutbytes::SkipOwnStripBlock(&file, layoutbytes::kBusStripBlockTag);
        if (!skipped && file.GetPosition() != 0) std::abort();
        const ULONGLONG base = file.GetPosition();
        layoutbytes::StripBaseBlock fields;
        const layoutbytes::StripBaseRead read = layoutbytes::ReadStripBaseBlock(&file, &fields, 4);
        if (file.GetPosition() > own.size()) std::abort();
        if (read == layoutbytes::StripBaseRead::kAbsent && file.GetPosition() != base) std::abort();
        if (read == layoutbytes::StripBaseRead::kTaken &&
            (fields.height == 0 || fields.height > DWORD(layoutbytes::kMaxSavedStripHeight) || fields.mode > 4))
            std::abort();
        strips.push_back({e.busId, std::move(own)});
    }
    if (block.settings.meterScale < 0 || block.settings.meterScale > 5) std::abort();
    const std::vector<BYTE> again = BusPaneBlockBytes(block.settings, strips);
    BusPaneBlock back;
    if (!ParseBusPaneBlock(again.data(), again.size(), &back) || back.entries.size() != strips.size()) std::abort();
    if (back.settings.meterScale != block.settings.meterScale || back.settings.meterSwitchB != block.settings.meterSwitchB)
        std::abort();
    return 0;
}
