// The lyrics view's state record: written and read back field for field; the older bare record
// and the older single placement read; sizes that no form has refused; a block that claims more
// than it holds, or more than any record needs, refused before anything is read.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/lyrics/LyricsState.h"
#include "platform/mfc/MemFile.h"
#include "ui/framework/views/LayoutFormat.h"

namespace {

WINDOWPLACEMENT Placement(LONG left, LONG top, LONG right, LONG bottom, UINT show = 1) {
    WINDOWPLACEMENT wp{};
    wp.length = 44;
    wp.showCmd = show;
    wp.rcNormalPosition = RECT{left, top, right, bottom};
    return wp;
}

bool Same(const WINDOWPLACEMENT& a, const WINDOWPLACEMENT& b) {
    return a.showCmd == b.showCmd && a.flags == b.flags && a.rcNormalPosition.left == b.rcNormalPosition.left &&
           a.rcNormalPosition.top == b.rcNormalPosition.top && a.rcNormalPosition.right == b.rcNormalPosition.right &&
           a.rcNormalPosition.bottom == b.rcNormalPosition.bottom;
}

std::vector<BYTE> Bytes(CMemFile& file) {
    std::vector<BYTE> out(size_t(file.GetLength()));
    file.SeekToBegin();
    if (!out.empty()) file.Read(out.data(), UINT(out.size()));
    return out;
}

TEST(LyricsState, TheRecordRoundTripsFieldForField) {
    LyricsRecord r;
    r.undocked = Placement(10, 20, 650, 452);
    r.docked = Placement(0, 0, 300, 200, 3);
    r.dockedFlag = TRUE;
    r.fontCode = 3;
    r.trackIndex = 7;
    CMemFile file;
    ASSERT_TRUE(WriteLyricsRecord(&file, r));
    const std::vector<BYTE> bytes = Bytes(file);
    ASSERT_EQ(bytes.size(), 8u + kLyricsRecordBytes);
    // The size word, the record's own size word, the docked flag, the font code and the track, as
    // the layout gives their offsets.
    EXPECT_EQ(bytes[4], 108);
    EXPECT_EQ(bytes[8 + 4], 108);
    EXPECT_EQ(bytes[8 + 52], 1);
    EXPECT_EQ(bytes[8 + 100], 3);
    EXPECT_EQ(bytes[8 + 104], 7);
    file.SeekToBegin();
    LyricsRecord back;
    ASSERT_TRUE(ReadLyricsRecord(&file, DWORD(bytes.size()), &back));
    EXPECT_TRUE(Same(back.undocked, r.undocked));
    EXPECT_TRUE(Same(back.docked, r.docked));
    EXPECT_TRUE(back.dockedFlag);
    EXPECT_EQ(back.fontCode, 3u);
    EXPECT_EQ(back.trackIndex, 7u);

    // The bare record of the older form reads the same.
    CMemFile bare;
    bare.Write(bytes.data() + 8, kLyricsRecordBytes);
    bare.SeekToBegin();
    LyricsRecord old;
    ASSERT_TRUE(ReadOldLyricsRecord(&bare, kLyricsRecordBytes, &old));
    EXPECT_TRUE(Same(old.undocked, r.undocked));
    EXPECT_EQ(old.trackIndex, 7u);
}

TEST(LyricsState, AnOlderPlacementIsTheUndockedOneAndOtherSizesAreRefused) {
    CMemFile one;
    ASSERT_TRUE(layout::WritePlacement(&one, Placement(5, 6, 405, 306)));
    one.SeekToBegin();
    LyricsRecord r;
    ASSERT_TRUE(ReadOldLyricsRecord(&one, 44, &r));
    EXPECT_TRUE(Same(r.undocked, Placement(5, 6, 405, 306)));
    EXPECT_FALSE(r.dockedFlag);
    EXPECT_EQ(r.fontCode, 2u) << "font 1 when nothing says otherwise";
    EXPECT_EQ(r.trackIndex, 0u);
    for (DWORD size : {0u, 8u, 43u, 45u, 100u, 107u, 109u, 4096u}) {
        std::vector<BYTE> zeros(size + 8, 0);
        CMemFile file;
        if (!zeros.empty()) file.Write(zeros.data(), UINT(zeros.size()));
        file.SeekToBegin();
        LyricsRecord refused;
        EXPECT_FALSE(ReadOldLyricsRecord(&file, size, &refused)) << size;
    }
}

TEST(LyricsState, ACurrentBlockIsBoundedByItsOwnSizeAndTheLimit) {
    const struct {
        const char* what;
        DWORD blockSize, recordSize, body;
        bool read;
    } cases[] = {
        {"too short for its header", 7, 0, 0, false},
        {"a record longer than the block", 8 + 50, 108, 108, false},
        {"a record above the limit", 8 + kLyricsRecordLimit + 4, kLyricsRecordLimit + 4, kLyricsRecordLimit + 4, false},
        {"a block that ends early", 8 + 108, 108, 20, false},
        {"a shorter record keeps the defaults", 8 + 60, 60, 60, true},
        {"a longer record is cut", 8 + 300, 300, 300, true},
    };
    for (const auto& c : cases) {
        CMemFile file;
        layout::WriteU32(&file, 0);
        layout::WriteU32(&file, c.recordSize);
        std::vector<BYTE> body(c.body, 0);
        if (c.body >= 108) body[104] = 9;  // the track field
        if (!body.empty()) file.Write(body.data(), UINT(body.size()));
        file.SeekToBegin();
        LyricsRecord r;
        EXPECT_EQ(ReadLyricsRecord(&file, c.blockSize, &r) != FALSE, c.read) << c.what;
        if (!c.read) continue;
        EXPECT_EQ(r.trackIndex, c.body >= 108 ? 9u : 0u) << c.what;
        EXPECT_EQ(r.fontCode, c.body >= 104 ? 0u : 2u) << c.what;
    }
}

}  // namespace
