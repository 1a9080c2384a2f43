// The media browser's saved block: written and read back whole, a record longer than the block
// read only as far as the block goes with its folder ended inside the record, a longer record
// of a newer layout cut to the known fields, and the older block's fields converted.
#include "app/views/browser/ExplorerState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/mfc/MemFile.h"

namespace {

void Put(std::vector<BYTE>& b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = BYTE(v >> (8 * i));
}

BOOL ReadBytes(const std::vector<BYTE>& bytes, BOOL current, DWORD size, ExplorerBlock* out, ULONGLONG* end) {
    CMemFile file;
    if (!bytes.empty()) file.Write(bytes.data(), UINT(bytes.size()));
    file.SeekToBegin();
    const BOOL ok = ReadExplorerBlock(&file, current, size, out);
    *end = file.GetPosition();
    return ok;
}

ExplorerBlock Sample() {
    ExplorerBlock b;
    b.record.undocked.length = 44;
    b.record.undocked.rcNormalPosition = RECT{10, 20, 410, 320};
    b.record.docked.length = 44;
    b.record.wasDocked = TRUE;
    b.record.folderPaneHidden = TRUE;
    b.record.listMode = 3;
    b.record.autoPreview = TRUE;
    b.record.outputIndex = 2;
    b.record.folderColumnWidth = 231;
    b.record.folder = u"/home/m\u00FCller/Kl\u00E4nge";
    for (int i = 0; i < kPreviewSlotCount; ++i) b.slotNodes[size_t(i)] = 100 + i;
    b.haveSlots = TRUE;
    return b;
}

TEST(ExplorerState, RoundTripsEveryField) {
    const ExplorerBlock in = Sample();
    const std::vector<BYTE> bytes = PutExplorerBlock(in);
    ASSERT_EQ(bytes.size(), size_t(8 + 648 + 76));
    ExplorerBlock out;
    ULONGLONG end = 0;
    ASSERT_TRUE(ReadBytes(bytes, TRUE, DWORD(bytes.size()), &out, &end));
    EXPECT_EQ(end, bytes.size());
    EXPECT_EQ(out.record.folder, in.record.folder);
    EXPECT_EQ(out.record.undocked.rcNormalPosition.right, 410);
    EXPECT_TRUE(out.record.wasDocked);
    EXPECT_TRUE(out.record.folderPaneHidden);
    EXPECT_EQ(out.record.listMode, 3);
    EXPECT_TRUE(out.record.autoPreview);
    EXPECT_EQ(out.record.outputIndex, 2);
    EXPECT_EQ(out.record.folderColumnWidth, 231);
    EXPECT_TRUE(out.haveSlots);
    EXPECT_EQ(out.slotNodes, in.slotNodes);
}

// Damaged or foreign sizes: what is read stays inside the block and the folder ends in the room.
TEST(ExplorerState, DamagedSizesStayInsideTheBlock) {
    struct Case {
        const char* what;
        DWORD claimed;        // the record's size word
        DWORD blockSize;      // the block size the layout gives
        bool fillFolder;      // the folder's room without a terminator
        bool ok;
        size_t folderUnits;   // expected folder length when ok
    };
    const Case cases[] = {
        {"record claims 4 GB", 0xFFFFFFF0u, 8 + 648, false, true, 5},
        {"record claims more than the block", 4000, 8 + 648, false, true, 5},
        {"folder never ends", 648, 8 + 648, true, true, kExplorerFolderUnits - 1},
        {"block too short for the head", 648, 6, false, false, 0},
        {"record too short for the fields", 40, 48, false, false, 0},
    };
    for (const Case& c : cases) {
        ExplorerBlock in;
        in.record.folder = u"/snd/";
        std::vector<BYTE> bytes = PutExplorerBlock(in);
        Put(bytes, 4, c.claimed);
        if (c.fillFolder) {
            for (size_t i = 8 + 124; i < 8 + 648; i += 2) {
                bytes[i] = 'a';
                bytes[i + 1] = 0;
            }
        }
        ExplorerBlock out;
        ULONGLONG end = 0;
        const BOOL ok = ReadBytes(bytes, TRUE, c.blockSize, &out, &end);
        EXPECT_EQ(bool(ok), c.ok) << c.what;
        EXPECT_LE(end, c.blockSize) << c.what;
        if (ok && c.ok) {
            EXPECT_EQ(out.record.folder.size(), c.folderUnits) << c.what;
        }
    }
}

// A newer layout's longer record: the known fields come from its first 648 bytes, and the slot
// part is found after the whole record.
TEST(ExplorerState, LongerRecordKeepsItsFirst648Bytes) {
    const ExplorerBlock in = Sample();
    std::vector<BYTE> bytes = PutExplorerBlock(in);
    std::vector<BYTE> longer(bytes.begin(), bytes.begin() + 8 + 648);
    longer.insert(longer.end(), 52, 0xEE);
    longer.insert(longer.end(), bytes.begin() + 8 + 648, bytes.end());
    Put(longer, 4, 648 + 52);
    ExplorerBlock out;
    ULONGLONG end = 0;
    ASSERT_TRUE(ReadBytes(longer, TRUE, DWORD(longer.size()), &out, &end));
    EXPECT_EQ(out.record.folder, in.record.folder);
    EXPECT_EQ(out.record.folderColumnWidth, 231);
    EXPECT_EQ(out.slotNodes, in.slotNodes);
}

TEST(ExplorerState, OlderBlockConverts) {
    std::vector<BYTE> old(608, 0);
    Put(old, 0, 44);
    Put(old, 8 + 0, 0);  // flags
    Put(old, 28, 300);   // normal rectangle's right (8 + 12 + 8)
    Put(old, 48, 1);     // folder pane hidden
    Put(old, 52, 2);     // small icons
    Put(old, 56, 1);     // auto-preview
    Put(old, 60, 4);     // output index
    Put(old, 64, 180);   // column width
    const char16_t folder[] = u"/old/songs";
    for (size_t i = 0; folder[i]; ++i) old[68 + 2 * i] = BYTE(folder[i]);
    ExplorerBlock out;
    ULONGLONG end = 0;
    ASSERT_TRUE(ReadBytes(old, FALSE, 608, &out, &end));
    EXPECT_EQ(end, 608u);
    EXPECT_TRUE(out.record.folderPaneHidden);
    EXPECT_EQ(out.record.listMode, 2);
    EXPECT_TRUE(out.record.autoPreview);
    EXPECT_EQ(out.record.outputIndex, 4);
    EXPECT_EQ(out.record.folderColumnWidth, 180);
    EXPECT_EQ(out.record.folder, u"/old/songs");
    EXPECT_FALSE(out.haveSlots);
}

}  // namespace
