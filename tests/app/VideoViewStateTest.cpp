// The video view's saved block against its layout worked out by hand: the words 0 and 136, the
// 136-byte record with the frame's 44-byte placement at its offset 8 and the face's length at its
// offset 132, then the face with its end. What is saved loads back; a face longer than a font
// takes is cut to 31 characters; a block whose record or face runs past its end, or whose face
// has no end, is refused whole; a record of another size is read at its own size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/views/VideoViewState.h"
#include "platform/mfc/MemFile.h"

namespace {

DWORD Word(const std::vector<BYTE>& b, size_t at) {
    return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

void SetWord(std::vector<BYTE>* b, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = BYTE(v >> (8 * i));
}

VideoViewState Sample() {
    VideoViewState s;
    s.placement.length = sizeof(WINDOWPLACEMENT);
    s.placement.showCmd = 1;
    s.placement.rcNormalPosition = RECT{10, 20, 330, 260};
    s.dockedPlacement.length = sizeof(WINDOWPLACEMENT);
    s.docked = TRUE;
    s.timeFormat = 3;
    s.sizingMode = 2;
    s.background = 1;
    s.pageIndex = 1;
    s.videoWidth = 640;
    s.videoHeight = 480;
    s.pointSize = 48;
    s.colour = 0x00FF00;
    s.face = u"DejaVu Sans";
    return s;
}

TEST(VideoViewState, TheBlockIsItsWordsTheRecordAndTheFace) {
    const std::vector<BYTE> b = WriteVideoViewState(Sample());
    ASSERT_EQ(b.size(), 8u + 136u + 12u);
    EXPECT_EQ(Word(b, 0), 0u);
    EXPECT_EQ(Word(b, 4), 136u);
    EXPECT_EQ(Word(b, 8 + 4), 136u);
    // The placement: its length 44, then flags, show command, two points and the rectangle.
    EXPECT_EQ(Word(b, 8 + 8), 44u);
    EXPECT_EQ(Word(b, 8 + 8 + 8), 1u);
    EXPECT_EQ(Word(b, 8 + 8 + 28), 10u);
    EXPECT_EQ(Word(b, 8 + 8 + 40), 260u);
    EXPECT_EQ(Word(b, 8 + 52), 1u);
    EXPECT_EQ(Word(b, 8 + 56), 44u);
    const DWORD fields[] = {3, 2, 1, 1, 640, 480, 48, 0x00FF00, 12};
    for (size_t i = 0; i < std::size(fields); ++i) EXPECT_EQ(Word(b, 8 + 100 + 4 * i), fields[i]) << "field at " << 100 + 4 * i;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 144), 12), std::string("DejaVu Sans\0", 12));

    VideoViewState back;
    ASSERT_TRUE(ReadVideoViewState(b.data(), b.size(), &back));
    EXPECT_EQ(back.face, u"DejaVu Sans");
    EXPECT_EQ(back.timeFormat, 3);
    EXPECT_EQ(back.sizingMode, 2);
    EXPECT_EQ(back.background, 1);
    EXPECT_EQ(back.pointSize, 48);
    EXPECT_EQ(back.colour, COLORREF(0x00FF00));
    EXPECT_TRUE(back.docked);
    EXPECT_EQ(back.placement.rcNormalPosition.right, 330);
    // Through a file as the framework hands it over.
    CMemFile file;
    file.Write(b.data(), UINT(b.size()));
    file.SeekToBegin();
    VideoViewState read;
    ASSERT_TRUE(ReadVideoViewState(&file, b.size(), &read));
    EXPECT_EQ(read.face, u"DejaVu Sans");
}

TEST(VideoViewState, AFaceIsCutToWhatAFontTakes) {
    VideoViewState s = Sample();
    s.face = std::u16string(40, u'F');
    std::vector<BYTE> b = WriteVideoViewState(s);
    EXPECT_EQ(Word(b, 8 + 132), 32u);
    VideoViewState back;
    ASSERT_TRUE(ReadVideoViewState(b.data(), b.size(), &back));
    EXPECT_EQ(back.face.size(), 31u);
    // A block saved elsewhere with the whole 40 loads cut as well.
    b.resize(144);
    for (int i = 0; i < 40; ++i) b.push_back('G');
    b.push_back(0);
    SetWord(&b, 8 + 132, 41);
    ASSERT_TRUE(ReadVideoViewState(b.data(), b.size(), &back));
    EXPECT_EQ(back.face, std::u16string(31, u'G'));
}

TEST(VideoViewState, SizesPastTheBlockAreRefusedWhole) {
    const std::vector<BYTE> good = WriteVideoViewState(Sample());
    const struct {
        const char* what;
        size_t at;  // the word changed, or the size cut to
        DWORD value;
        bool cut;
    } cases[] = {
        {"a record larger than the block", 4, 0xFFFFFFF0u, false},
        {"a record one byte past the block", 4, DWORD(good.size() - 8 + 1), false},
        {"a face one byte past the block", 8 + 132, 13, false},
        {"a face length that wraps", 8 + 132, 0xFFFFFFFFu, false},
        {"a face without its end", 8 + 132, 11, false},
        {"a block cut inside the face", good.size() - 1, 0, true},
        {"a block shorter than its words", 6, 0, true},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> b = good;
        if (c.cut) b.resize(c.at);
        else SetWord(&b, c.at, c.value);
        // A face "without its end": its last byte is no longer counted, nor NUL.
        if (std::string(c.what) == "a face without its end") b.resize(b.size() - 1);
        VideoViewState out = Sample();
        out.face = u"kept";
        EXPECT_FALSE(ReadVideoViewState(b.data(), b.size(), &out)) << c.what;
        EXPECT_EQ(out.face, u"kept") << c.what;
    }
}

TEST(VideoViewState, ARecordOfAnotherSizeIsReadAtItsOwn) {
    const std::vector<BYTE> good = WriteVideoViewState(Sample());
    // 200 bytes: the first 136 are the record, the face follows the whole 200.
    std::vector<BYTE> longer(good.begin(), good.begin() + 144);
    longer.resize(8 + 200, 0xEE);
    longer.insert(longer.end(), good.begin() + 144, good.end());
    SetWord(&longer, 4, 200);
    VideoViewState back;
    ASSERT_TRUE(ReadVideoViewState(longer.data(), longer.size(), &back));
    EXPECT_EQ(back.face, u"DejaVu Sans");
    EXPECT_EQ(back.timeFormat, 3);
    // 104 bytes: the fields up to the time format; the rest are defaults and no face.
    std::vector<BYTE> shorter(good.begin(), good.begin() + 8 + 104);
    SetWord(&shorter, 4, 104);
    ASSERT_TRUE(ReadVideoViewState(shorter.data(), shorter.size(), &back));
    EXPECT_EQ(back.timeFormat, 3);
    EXPECT_EQ(back.sizingMode, 0);
    EXPECT_TRUE(back.face.empty());
    // Values out of their ranges take the defaults.
    std::vector<BYTE> odd = good;
    SetWord(&odd, 8 + 100, 7);
    SetWord(&odd, 8 + 104, 0xFFFFFFFFu);
    SetWord(&odd, 8 + 124, 100000);
    ASSERT_TRUE(ReadVideoViewState(odd.data(), odd.size(), &back));
    EXPECT_EQ(back.timeFormat, 1);
    EXPECT_EQ(back.sizingMode, 0);
    EXPECT_EQ(back.pointSize, 30);
}

}  // namespace
