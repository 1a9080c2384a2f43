// The saved block of the markers and meter/key views, byte for byte: the 100-byte record written
// by each (a view without a frame keeps the placements it was last given), read back whole,
// longer records cut to 100 bytes, an older bare 44-byte placement taken as the undocked one, and
// every other size refused, an oversized record bounded before anything is read or made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/views/ViewPlacementRecord.h"
#include "app/views/markers/MarkersView.h"
#include "app/views/meterkey/MeterKeyView.h"
#include "platform/mfc/MemFile.h"

namespace {

const GUID kMarkersType = {0x9170FE9B, 0x230C, 0x40DF, {0x9D, 0x57, 0x72, 0xE7, 0xF7, 0x49, 0x7C, 0xEA}};
const GUID kMeterKeyType = {0xBED9E810, 0x4D44, 0x4150, {0xA2, 0x20, 0xD5, 0xA1, 0xE3, 0x1E, 0xAC, 0x28}};
const GUID kOtherViewType = {1, 2, 3, {4}};

using PlacementBytes = std::vector<BYTE>;

DWORD Word(const PlacementBytes& b, size_t at) {
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}
void PutWord(PlacementBytes& b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = BYTE(v >> (8 * i));
}
// A block with the undocked rectangle and the docked flag given, as a layout file keeps it.
PlacementBytes PlacementBlock(LONG left, LONG top, LONG right, LONG bottom, BOOL docked) {
    PlacementBytes b(108, 0);
    PutWord(b, 4, 100);
    PutWord(b, 12, 100);
    PutWord(b, 16, 44);
    PutWord(b, 16 + 28, DWORD(left));
    PutWord(b, 16 + 32, DWORD(top));
    PutWord(b, 16 + 36, DWORD(right));
    PutWord(b, 16 + 40, DWORD(bottom));
    PutWord(b, 60, docked ? 1 : 0);
    PutWord(b, 64, 44);
    return b;
}

struct PlacementRead {
    BOOL ok = FALSE;
    ViewPlacements p;
    ULONGLONG position = 0;
};
PlacementRead ReadPlacementBytes(const PlacementBytes& bytes, BOOL own, DWORD size) {
    CMemFile file;
    if (!bytes.empty()) file.Write(bytes.data(), UINT(bytes.size()));
    file.SeekToBegin();
    PlacementRead r;
    r.ok = ReadPlacementBlock(&file, own, size, &r.p);
    r.position = file.GetPosition();
    return r;
}

TEST(SmallListViewState, BlocksReadAsTheirSizeAllows) {
    PlacementBytes longer = PlacementBlock(10, 20, 310, 120, TRUE);
    PutWord(longer, 4, 120);
    longer.resize(8 + 120, 0xEE);
    const PlacementBytes block = PlacementBlock(10, 20, 310, 120, TRUE);
    const PlacementBytes bare(block.begin() + 16, block.begin() + 60);
    PlacementBytes huge = block;
    PutWord(huge, 4, 0x7FFFFFF0);
    PlacementBytes shorter(block.begin(), block.begin() + 8 + 52);
    PutWord(shorter, 4, 52);
    PlacementBytes cut = block;
    PutWord(cut, 4, 150);
    const struct Case {
        const char* what;
        PlacementBytes bytes;
        BOOL own;
        DWORD size;
        BOOL ok;
        ULONGLONG position;
    } cases[] = {
        {"its own block", block, TRUE, 108, TRUE, 108},
        {"a longer record, cut to 100 bytes", longer, TRUE, 128, TRUE, 128},
        {"a record of the undocked placement alone", shorter, TRUE, 60, TRUE, 60},
        {"a bare placement of older layouts", bare, FALSE, 44, TRUE, 44},
        {"a bare placement of the wrong size", PlacementBytes(40), FALSE, 40, FALSE, 0},
        {"a block too short for its head", PlacementBytes(7), TRUE, 7, FALSE, 0},
        {"a record longer than the block", PlacementBytes{0, 0, 0, 0, 200, 0, 0, 0}, TRUE, 8, FALSE, 8},
        {"a block past the bound", huge, TRUE, 0x7FFFFFF8, FALSE, 0},
        {"a block that ends before its record", cut, TRUE, 200, FALSE, 108},
    };
    for (const Case& c : cases) {
        const PlacementRead r = ReadPlacementBytes(c.bytes, c.own, c.size);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        EXPECT_EQ(r.position, c.position) << c.what;
        if (!c.ok) continue;
        EXPECT_EQ(r.p.undocked.rcNormalPosition.left, 10) << c.what;
        EXPECT_EQ(r.p.undocked.rcNormalPosition.bottom, 120) << c.what;
        EXPECT_EQ(r.p.undocked.length, 44u) << c.what;
        EXPECT_TRUE(IsPlaced(r.p.undocked)) << c.what;
        EXPECT_EQ(r.p.wasDocked, c.own && c.size >= 64) << c.what;
    }
    // A record of no bytes reads as no placement (and copies nothing from an empty buffer).
    const PlacementRead empty = ReadPlacementBytes(PlacementBytes(8), TRUE, 8);
    EXPECT_TRUE(empty.ok);
    EXPECT_FALSE(IsPlaced(empty.p.undocked));
}

TEST(SmallListViewState, EachViewWritesItsRecordAndTakesBackWhatItRead) {
    CMarkersView markers;
    CMeterKeyView meters;
    const struct {
        CSmallListView* view;
        GUID type;
    } views[] = {{&markers, kMarkersType}, {&meters, kMeterKeyType}};
    for (const auto& v : views) {
        CMemFile empty;
        ASSERT_TRUE(v.view->SaveState(&empty, 0));
        ASSERT_EQ(empty.GetLength(), 108u);
        PlacementBytes fresh(108);
        empty.SeekToBegin();
        empty.Read(fresh.data(), 108);
        EXPECT_EQ(Word(fresh, 4), 100u);   // the record's size
        EXPECT_EQ(Word(fresh, 16), 44u);   // an empty undocked placement
        EXPECT_EQ(Word(fresh, 60), 0u);    // not docked
        EXPECT_EQ(Word(fresh, 64), 44u);
        // A block read in becomes what the next save writes (there is no frame to ask).
        const PlacementBytes block = PlacementBlock(30, 40, 330, 240, FALSE);
        CMemFile in;
        in.Write(block.data(), UINT(block.size()));
        in.SeekToBegin();
        EXPECT_TRUE(v.view->LoadState(&in, &v.type, 108, 0));
        CMemFile out;
        ASSERT_TRUE(v.view->SaveState(&out, 0));
        PlacementBytes saved(size_t(out.GetLength()));
        out.SeekToBegin();
        out.Read(saved.data(), UINT(saved.size()));
        EXPECT_EQ(saved, block);
        // An older bare placement is the undocked one.
        const PlacementBytes bare(block.begin() + 16, block.begin() + 60);
        CMemFile old;
        old.Write(bare.data(), UINT(bare.size()));
        old.SeekToBegin();
        EXPECT_TRUE(v.view->LoadState(&old, &kOtherViewType, 44, 0));
    }
}

TEST(SmallListViewState, TheFactoriesTakeTheirOwnBlocksBoundedAndBarePlacements) {
    const struct {
        CBaseAppViewFactory* factory;
        GUID type;
    } factories[] = {{&MarkersViewFactory(), kMarkersType}, {&MeterKeyViewFactory(), kMeterKeyType}};
    for (const auto& f : factories) {
        EXPECT_TRUE(f.factory->SupportsStateBlock(&f.type, 108));
        EXPECT_TRUE(f.factory->SupportsStateBlock(&f.type, 8));
        EXPECT_FALSE(f.factory->SupportsStateBlock(&f.type, 7));
        EXPECT_FALSE(f.factory->SupportsStateBlock(&f.type, kMaxPlacementBlockBytes + 1));
        EXPECT_TRUE(f.factory->SupportsStateBlock(&kOtherViewType, 44));
        EXPECT_FALSE(f.factory->SupportsStateBlock(&kOtherViewType, 108));
    }
}

}  // namespace
