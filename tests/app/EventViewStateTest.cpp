// The event list's saved block, byte by byte: written as word 0, the record's size, the 104-byte
// record and a word per track, and read back from its own block and from the older layout; a
// block whose sizes do not add up (a track count of 2^30 among them, which wraps a 32-bit sum)
// is refused whole.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/eventlist/EventViewState.h"
#include "platform/mfc/MemFile.h"
#include "tests/support/LittleEndianWords.h"

namespace event_view_state_test {

using talvotest::MemFileBytes;
using talvotest::PutWord;
using talvotest::Word;


EventViewState Sample() {
    EventViewState s;
    s.mdi.rcNormalPosition = RECT{10, 20, 310, 220};
    s.floating = TRUE;
    s.floatingPlacement.rcNormalPosition = RECT{5, 6, 7, 8};
    s.tracks = {0, 3, 7};
    return s;
}

TEST(EventViewState, TheBlockIsWrittenFieldByField) {
    CMemFile file;
    ASSERT_TRUE(WriteEventViewState(&file, Sample()));
    const std::vector<BYTE> b = MemFileBytes(file);
    ASSERT_EQ(b.size(), 8u + 104u + 12u);
    EXPECT_EQ(Word(b, 0), 0u);
    EXPECT_EQ(Word(b, 4), 104u);
    EXPECT_EQ(Word(b, 8), 0u);
    EXPECT_EQ(Word(b, 12), 104u);
    EXPECT_EQ(Word(b, 16), 44u);         // the MDI placement's length
    EXPECT_EQ(Word(b, 16 + 28), 10u);    // its normal rectangle's left
    EXPECT_EQ(Word(b, 60), 1u);          // floating
    EXPECT_EQ(Word(b, 64), 44u);         // the floating placement's length
    EXPECT_EQ(Word(b, 108), 3u);         // tracks
    EXPECT_EQ(Word(b, 112 + 4), 3u);
}

TEST(EventViewState, ReadsBackAndRefusesBlocksThatDoNotAddUp) {
    CMemFile written;
    ASSERT_TRUE(WriteEventViewState(&written, Sample()));
    const std::vector<BYTE> own = MemFileBytes(written);
    const std::vector<BYTE> older(own.begin() + 8, own.end());  // the record and the words alone
    std::vector<BYTE> longer = own;  // a record of 108 bytes: its extra word passed over
    PutWord(longer, 4, 108);
    longer.insert(longer.begin() + 8 + 104, {9, 9, 9, 9});
    std::vector<BYTE> huge = own;  // 2^30 tracks: 4 x 2^30 wraps to 0 in 32 bits
    PutWord(huge, 108, 1u << 30);
    std::vector<BYTE> hugeOlder = older;
    PutWord(hugeOlder, 100, 1u << 30);
    std::vector<BYTE> hugeOlderShort(hugeOlder.begin(), hugeOlder.begin() + 104);
    std::vector<BYTE> shortRecord = own;
    PutWord(shortRecord, 4, 100);
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        BOOL own;
        ULONGLONG size;
        BOOL ok;
    } cases[] = {
        {"own block", own, TRUE, own.size(), TRUE},
        {"own block, a longer record", longer, TRUE, longer.size(), TRUE},
        {"older layout", older, FALSE, older.size(), TRUE},
        {"older layout, a size one word short", older, FALSE, older.size() - 4, FALSE},
        {"older layout, a size one word long", older, FALSE, older.size() + 4, FALSE},
        {"own block cut off in its track words", std::vector<BYTE>(own.begin(), own.end() - 4), TRUE, own.size() - 4, FALSE},
        {"own block, 2^30 tracks", huge, TRUE, huge.size(), FALSE},
        {"older layout, 2^30 tracks", hugeOlder, FALSE, hugeOlder.size(), FALSE},
        {"older layout, 2^30 tracks sized as if none", hugeOlderShort, FALSE, 104, FALSE},
        {"own block, a record shorter than 104", shortRecord, TRUE, shortRecord.size(), FALSE},
        {"nothing", {}, TRUE, 0, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemFile file;
        if (!c.bytes.empty()) file.Write(c.bytes.data(), UINT(c.bytes.size()));
        file.SeekToBegin();
        EventViewState read;
        read.tracks = {42};
        ASSERT_EQ(ReadEventViewState(&file, c.own, c.size, &read), c.ok);
        if (!c.ok) {
            EXPECT_EQ(read.tracks, std::vector<LONG>{42}) << "a refused block changes nothing";
            continue;
        }
        EXPECT_EQ(read.tracks, (std::vector<LONG>{0, 3, 7}));
        EXPECT_TRUE(read.floating);
        EXPECT_EQ(read.mdi.rcNormalPosition.right, 310);
        EXPECT_EQ(read.floatingPlacement.rcNormalPosition.bottom, 8);
        EXPECT_EQ(file.GetPosition(), c.bytes.size()) << "the whole block read";
    }
}

}  // namespace event_view_state_test
