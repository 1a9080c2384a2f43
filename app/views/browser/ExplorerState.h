// The media browser's saved block: the browser's record (placements, panes, list mode,
// auto-preview, output index, folder column width and current folder) and the preview slots'
// graph node ids behind it; and the record of the older block id, converted on reading.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/user/Window.h"
#include "platform/win/Types.h"

class CFile;

constexpr DWORD kExplorerRecordBytes = 648, kExplorerOldRecordBytes = 608;
constexpr int kPreviewSlotCount = 16;
// Slot ids follow the record: version word, -1, the count and 16 ids.
constexpr DWORD kExplorerSlotPartBytes = 12 + 4 * kPreviewSlotCount;
constexpr DWORD kExplorerBlockBytes = 8 + kExplorerRecordBytes + kExplorerSlotPartBytes;
// The folder's room in the record, in UTF-16 units with its terminator.
constexpr size_t kExplorerFolderUnits = 262;

struct ExplorerRecord {
    WINDOWPLACEMENT undocked{}, docked{};
    BOOL wasDocked = FALSE;
    LONG reserved = 0;
    BOOL folderPaneHidden = FALSE;
    LONG listMode = 1;  // 0 large icons, 1 details, 2 small icons, 3 list
    BOOL autoPreview = FALSE;
    LONG outputIndex = 0;
    LONG folderColumnWidth = 200;
    std::u16string folder;
};

struct ExplorerBlock {
    ExplorerRecord record;
    BOOL haveSlots = FALSE;
    std::array<LONG, kPreviewSlotCount> slotNodes{};
    ExplorerBlock() { slotNodes.fill(-1); }
};

// The whole block as SaveState writes it (a folder too long for the record is cut).
std::vector<BYTE> PutExplorerBlock(const ExplorerBlock& block);
// The block as a loader is handed it, current (the view type id) or older. Never reads past
// 'size' bytes, whatever the record's size claims; the folder always ends within the record.
// FALSE, out untouched, when the block is too short for its record's head or a read fails.
BOOL ReadExplorerBlock(CFile* file, BOOL current, DWORD size, ExplorerBlock* out);
