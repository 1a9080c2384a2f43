// The staff view's saved block: what is written reads back, the older layouts read where their
// sizes add up, and damaged sizes and counts are refused before anything is kept or allocated.
#include "app/views/staff/StaffViewState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/mfc/MemFile.h"

namespace {

std::vector<BYTE> Words(std::initializer_list<DWORD> words) {
    std::vector<BYTE> out;
    for (DWORD w : words)
        for (int i = 0; i < 4; ++i) out.push_back(BYTE(w >> (8 * i)));
    return out;
}

BOOL Read(const std::vector<BYTE>& bytes, StaffViewState::Layout layout, ULONGLONG size, StaffViewState* out) {
    CMemFile file;
    if (!bytes.empty()) file.Write(bytes.data(), UINT(bytes.size()));
    file.SeekToBegin();
    return ReadStaffViewState(&file, layout, size, out);
}

// An older block: a 44-byte placement (length 44), the snap flag, three unread words, then the
// layout's own words and the track indexes.
std::vector<BYTE> Older(std::initializer_list<DWORD> own, std::initializer_list<DWORD> tracks) {
    std::vector<BYTE> b = Words({44});
    b.resize(44, 0);
    for (const auto& part : {Words({1, 7, 7, 7}), Words(own), Words(tracks)}) b.insert(b.end(), part.begin(), part.end());
    return b;
}

}  // namespace

TEST(StaffViewState, TheCurrentBlockReadsBackAndALongerRecordIsCut) {
    StaffViewState s;
    s.wasDocked = TRUE;
    s.snap = TRUE;
    s.resolution = 3;
    s.topStaff = 2;
    s.staffSize = 52;
    s.tool = 2;
    s.undocked.rcNormalPosition = RECT{10, 20, 300, 400};
    s.tracks = {0, 4, 2};
    CMemFile file;
    ASSERT_TRUE(WriteStaffViewState(&file, s));
    ASSERT_EQ(file.GetLength(), 8u + 136u + 12u);
    file.SeekToBegin();
    StaffViewState back;
    ASSERT_TRUE(ReadStaffViewState(&file, StaffViewState::Current, file.GetLength(), &back));
    EXPECT_EQ(back.tracks, s.tracks);
    EXPECT_TRUE(back.wasDocked);
    EXPECT_TRUE(back.snap);
    EXPECT_EQ(back.resolution, 3);
    EXPECT_EQ(back.topStaff, 2u);
    EXPECT_EQ(back.staffSize, 52);
    EXPECT_EQ(back.tool, 2u);
    EXPECT_EQ(back.undocked.rcNormalPosition.right, 300);
    EXPECT_TRUE(back.snapAndToolKept);
    // A record of 144 bytes, as a later version might write: its first 136 are read, the tracks
    // after the whole record.
    file.SeekToBegin();
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    file.Read(bytes.data(), UINT(bytes.size()));
    std::vector<BYTE> longer(bytes.begin(), bytes.begin() + 8 + 136);
    longer[4] = 144;
    longer.insert(longer.end(), 8, 0xEE);
    longer.insert(longer.end(), bytes.begin() + 8 + 136, bytes.end());
    StaffViewState cut;
    ASSERT_TRUE(Read(longer, StaffViewState::Current, longer.size(), &cut));
    EXPECT_EQ(cut.tracks, s.tracks);
    EXPECT_EQ(cut.staffSize, 52);
    EXPECT_TRUE(cut.snap);
    EXPECT_TRUE(cut.snapAndToolKept);
}

// Saves made before the version word wrote "off" and "select" whatever the view had: a record of
// 132 bytes reads, but says its snap and tool words are not to be taken; one whose version word
// is 0 likewise.
TEST(StaffViewState, ARecordWithoutTheVersionWordKeepsNeitherSnapNorTool) {
    StaffViewState s;
    s.snap = TRUE;
    s.tool = 3;
    s.staffSize = 40;
    s.tracks = {1, 2};
    CMemFile file;
    ASSERT_TRUE(WriteStaffViewState(&file, s));
    file.SeekToBegin();
    std::vector<BYTE> bytes(static_cast<size_t>(file.GetLength()));
    file.Read(bytes.data(), UINT(bytes.size()));
    // The version word is the record's last: offset 8 + 132.
    ASSERT_EQ(bytes[8 + 132], 1);
    std::vector<BYTE> older(bytes.begin(), bytes.begin() + 8 + 132);
    older[4] = 132;
    older[8 + 4] = 132;
    older.insert(older.end(), bytes.begin() + 8 + 136, bytes.end());
    std::vector<BYTE> zero = bytes;
    zero[8 + 132] = 0;
    const struct {
        const char* what;
        const std::vector<BYTE>& bytes;
    } cases[] = {{"a record of 132 bytes", older}, {"a version word of 0", zero}};
    for (const auto& c : cases) {
        StaffViewState out;
        ASSERT_TRUE(Read(c.bytes, StaffViewState::Current, c.bytes.size(), &out)) << c.what;
        EXPECT_FALSE(out.snapAndToolKept) << c.what;
        EXPECT_EQ(out.tracks, s.tracks) << c.what;
        EXPECT_EQ(out.staffSize, 40) << c.what;
    }
}

TEST(StaffViewState, OlderLayoutsReadOnlyWhereTheirSizesAddUp) {
    StaffViewState v2;
    const std::vector<BYTE> two = Older({3, 40, 2, 1}, {5, 6});  // top 3, size 40, 2 tracks, draw
    ASSERT_TRUE(Read(two, StaffViewState::V2, two.size(), &v2));
    EXPECT_EQ(v2.tracks, (std::vector<LONG>{5, 6}));
    EXPECT_EQ(v2.topStaff, 3u);
    EXPECT_EQ(v2.staffSize, 40);
    EXPECT_TRUE(v2.snap);
    EXPECT_TRUE(v2.hasTopAndSize);
    StaffViewState v1;
    const std::vector<BYTE> one = Older({1, 3}, {9});  // 1 track, scrub
    ASSERT_TRUE(Read(one, StaffViewState::V1, one.size(), &v1));
    EXPECT_EQ(v1.tracks, (std::vector<LONG>{9}));
    EXPECT_FALSE(v1.hasTopAndSize);
    EXPECT_EQ(v1.tool, 3u);
    // A count that does not match the block loads nothing, and the state is left as it was.
    StaffViewState kept;
    kept.staffSize = 99;
    const std::vector<BYTE> wrong = Older({3, 40, 3, 1}, {5, 6});
    EXPECT_FALSE(Read(wrong, StaffViewState::V2, wrong.size(), &kept));
    EXPECT_EQ(kept.staffSize, 99);
    EXPECT_FALSE(Read(two, StaffViewState::V2, two.size() + 4, &kept));
}

TEST(StaffViewState, DamagedSizesAndCountsAreRefusedWhole) {
    StaffViewState s;
    s.tracks = {1};
    CMemFile file;
    ASSERT_TRUE(WriteStaffViewState(&file, s));
    file.SeekToBegin();
    std::vector<BYTE> good(static_cast<size_t>(file.GetLength()));
    file.Read(good.data(), UINT(good.size()));
    auto with = [&](size_t at, DWORD value) {
        std::vector<BYTE> b = good;
        for (int i = 0; i < 4; ++i) b[at + i] = BYTE(value >> (8 * i));
        return b;
    };
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
        ULONGLONG size;
    } cases[] = {
        {"a record of 4 GiB", with(4, 0xFFFFFFF0u), good.size()},
        {"a record shorter than 132", with(4, 100), good.size()},
        {"a count of 2^30, which wraps to 0 words in 32 bits", with(8 + 124, 0x40000000u), good.size()},
        {"a count of 2^32 - 1", with(8 + 124, 0xFFFFFFFFu), good.size()},
        {"a block larger than the bytes there are", good, good.size() + 0xFFFFFFFFull},
        {"a block cut short", std::vector<BYTE>(good.begin(), good.end() - 2), good.size() - 2},
        {"nothing", {}, 0},
    };
    for (const auto& c : cases) {
        StaffViewState out;
        out.staffSize = 77;
        EXPECT_FALSE(Read(c.bytes, StaffViewState::Current, c.size, &out)) << c.what;
        EXPECT_EQ(out.staffSize, 77) << c.what;
        EXPECT_TRUE(out.tracks.empty()) << c.what;
    }
}
