// The tempo view's saved block, byte by byte: written as word 0, the size 128 and the record, and
// read back from it, from a longer record of a later version and from the two older blocks, each
// built here by hand. A value per pixel the graph would divide by, or a zoom of 0, is held to its
// range; a block that does not hold what it claims is refused and changes nothing.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/tempo/TempoViewState.h"
#include "platform/mfc/MemFile.h"
#include "tests/support/LittleEndianWords.h"

namespace tempo_view_state_test {

using talvotest::MemFileBytes;
using talvotest::PutWord;
using talvotest::Word;


// A placement's 11 words at `at`: length 44, then the normal rectangle at words 7 to 10.
void PutPlacement(std::vector<BYTE>& b, size_t at, RECT r) {
    // Words 1 to 6 (flags, show command, the minimised and maximised points) stay as the vector
    // holds them, zero in both callers. DWORD() keeps a negative coordinate's bits.
    PutWord(b, at, 44);
    PutWord(b, at + 28, DWORD(r.left));
    PutWord(b, at + 32, DWORD(r.top));
    PutWord(b, at + 36, DWORD(r.right));
    PutWord(b, at + 40, DWORD(r.bottom));
}

// Nearly every number here differs from the others, so two fields swapped on writing or reading
// show up as a wrong value. Zoom and value per pixel lie within 1..100, so they come back unheld.
// The placements' length is not set here, yet the tests expect 44 in the block.
TempoViewState Sample() {
    TempoViewState s;
    s.mdi.rcNormalPosition = RECT{10, 20, 610, 420};
    s.floating = TRUE;
    s.floatingPlacement.rcNormalPosition = RECT{100, 120, 900, 620};
    s.zoom = 48;
    s.perPixel = 51;
    s.kept = TRUE;
    s.top = 15000;
    s.left = 1920;
    s.mainWidth = 700;
    s.listWidth = 192;
    return s;
}

// `size` is the block length claimed to the reader, separate from the bytes really in the file, so
// a case can claim more than there is. `at` receives the position after the read, whether it
// succeeded or not.
BOOL Read(std::vector<BYTE> bytes, const GUID& type, ULONGLONG size, TempoViewState* out, ULONGLONG* at = nullptr) {
    CMemFile file;
    if (!bytes.empty()) file.Write(bytes.data(), UINT(bytes.size()));
    // Writing leaves the position at the end; without this the reader would start past the data.
    file.SeekToBegin();
    const BOOL ok = ReadTempoViewState(&file, type, size, out);
    if (at) *at = file.GetPosition();
    return ok;
}

std::vector<BYTE> Written(const TempoViewState& s) {
    CMemFile file;
    // EXPECT, not ASSERT: a fatal assertion returns nothing, which a function with a result cannot
    // do.
    EXPECT_TRUE(WriteTempoViewState(&file, s));
    return MemFileBytes(file);
}

TEST(TempoViewState, TheCurrentBlockIsWrittenAtItsOffsets) {
    const std::vector<BYTE> b = Written(Sample());
    // 8 bytes of word 0 and size, then the 128 of the record. Stops here on another length, before
    // words up to offset 124 are looked up.
    ASSERT_EQ(b.size(), 136u);
    const struct {
        size_t at;
        DWORD value;
        const char* what;
    } words[] = {
        {0, 0, "word 0"},           {4, 128, "the record's size"},    {8, 0, "record +0"},
        {12, 128, "record +4"},     {16, 44, "the MDI placement"},    {16 + 28, 10, "its left"},
        {16 + 40, 420, "its bottom"}, {60, 1, "floating"},          {64, 44, "the floating placement"},
        {64 + 28, 100, "its left"}, {108, 48, "the ruler's zoom"},    {112, 51, "value per pixel"},
        {120, 700, "column 0"},     {124, 192, "column 1"},
    };
    // Offsets count from the block's start, so record +8 is 16. A placement's rectangle starts 28
    // bytes into it: the MDI left is at 16 + 28 = 44.
    for (const auto& w : words) EXPECT_EQ(Word(b, w.at), w.value) << w.what << " at " << w.at;
}

TEST(TempoViewState, ReadsBackItsOwnBlockAndALongerOneCutToTheRecord) {
    std::vector<BYTE> longer = Written(Sample());
    // The record claims 168 bytes, which with the 8 before it makes a block of 176. The 40 added
    // bytes are 0xEE, so any of them taken for a field would show.
    PutWord(longer, 4, 128 + 40);
    longer.resize(136 + 40, 0xEE);
    longer.push_back(0x77);  // what follows the block in the stream
    // The second size, 176, leaves out the 0x77 byte, so the reader must stop one byte short of
    // the stream's end. The ULONGLONG casts give both pairs one type, which the braced list needs.
    for (const auto& [bytes, size] : {std::pair{Written(Sample()), ULONGLONG(136)}, std::pair{longer, ULONGLONG(176)}}) {
        SCOPED_TRACE(size);
        TempoViewState s;
        ULONGLONG at = 0;
        ASSERT_TRUE(Read(bytes, kTempoViewType, size, &s, &at));
        EXPECT_EQ(at, size) << "read to the block's end, not past it";
        EXPECT_EQ(s.mdi.rcNormalPosition.right, 610);
        EXPECT_EQ(s.mdi.length, 44u);
        EXPECT_TRUE(s.floating);
        EXPECT_EQ(s.floatingPlacement.rcNormalPosition.top, 120);
        EXPECT_EQ(s.zoom, 48);
        EXPECT_EQ(s.perPixel, 51);
        EXPECT_TRUE(s.kept);
        EXPECT_EQ(s.top, 15000);
        EXPECT_EQ(s.left, 1920);
        EXPECT_EQ(s.mainWidth, 700);
        EXPECT_EQ(s.listWidth, 192);
    }
}

TEST(TempoViewState, TheOlderBlocksLoadTheirFields) {
    // The 72-byte block starts with its placement, so zoom follows at 44. In the 60-byte one the
    // placement starts at 8, zoom is at 8 + 44 = 52 and the value per pixel fills the last word,
    // leaving no room for column widths: 0 is expected for both.
    std::vector<BYTE> b72(72, 0), b60(60, 0);
    PutPlacement(b72, 0, RECT{1, 2, 301, 202});
    PutWord(b72, 44, 24);
    PutWord(b72, 48, 32);
    PutWord(b72, 56, 500);
    PutWord(b72, 60, 160);
    PutPlacement(b60, 8, RECT{5, 6, 405, 306});
    PutWord(b60, 52, 72);
    PutWord(b60, 56, 80);
    const struct {
        std::vector<BYTE> bytes;
        GUID type;
        RECT mdi;
        LONG zoom, perPixel, mainWidth, listWidth;
    } cases[] = {
        {b72, kTempoViewState72, {1, 2, 301, 202}, 24, 32, 500, 160},
        {b60, kTempoViewState60, {5, 6, 405, 306}, 72, 80, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        TempoViewState s;
        ULONGLONG at = 0;
        ASSERT_TRUE(Read(c.bytes, c.type, c.bytes.size(), &s, &at));
        EXPECT_EQ(at, c.bytes.size());
        EXPECT_EQ(s.mdi.rcNormalPosition.left, c.mdi.left);
        EXPECT_EQ(s.mdi.rcNormalPosition.bottom, c.mdi.bottom);
        EXPECT_FALSE(s.floating);
        EXPECT_EQ(s.zoom, c.zoom);
        EXPECT_EQ(s.perPixel, c.perPixel);
        EXPECT_EQ(s.mainWidth, c.mainWidth);
        EXPECT_EQ(s.listWidth, c.listWidth);
        EXPECT_FALSE(s.kept) << "no scroll kept: the view centres on the now time";
    }
}

// Each block's zoom and value per pixel words, out of range, come back held to it.
TEST(TempoViewState, ValuesOutOfRangeAreHeldToIt) {
    struct Field {
        GUID type;
        size_t size, zoomAt, perPixelAt;
    };
    // Offsets are from each block's start; for the current one that includes the 8 bytes before
    // the record.
    const Field blocks[] = {{kTempoViewType, 136, 108, 112}, {kTempoViewState72, 72, 44, 48}, {kTempoViewState60, 60, 52, 56}};
    const struct {
        DWORD zoom, perPixel;
        LONG heldZoom, heldPerPixel;
    } values[] = {
        {0, 0, 1, 1}, {96, DWORD(-5), 96, 1}, {100, 101, 100, 100}, {101, 100, 100, 100},
        {0x80000000u, 0x7FFFFFFFu, 1, 100}, {1, 1, 1, 1},
    };
    // Six pairs on each of the three blocks. The words are read as signed: 0x80000000 is the
    // lowest LONG and is held to 1, 0x7FFFFFFF to 100.
    for (const Field& f : blocks)
        for (const auto& v : values) {
            SCOPED_TRACE(testing::Message() << f.size << ": zoom " << v.zoom << ", per pixel " << LONG(v.perPixel));
            // The current block needs a valid size word, since a record under 128 is refused; the
            // older ones carry no such word, so zeros will do.
            std::vector<BYTE> b = f.type == kTempoViewType ? Written(Sample()) : std::vector<BYTE>(f.size, 0);
            PutWord(b, f.zoomAt, v.zoom);
            PutWord(b, f.perPixelAt, v.perPixel);
            TempoViewState s;
            // Out of range values must not make the read fail, only be changed.
            ASSERT_TRUE(Read(b, f.type, f.size, &s));
            EXPECT_EQ(s.zoom, v.heldZoom);
            EXPECT_EQ(s.perPixel, v.heldPerPixel);
        }
    // The remaining fields, in the current block only: negatives rise to 0, and a column too wide
    // is cut to the limit.
    std::vector<BYTE> b = Written(Sample());
    PutWord(b, 116, DWORD(-7));       // top value
    PutWord(b, 120, DWORD(-1));       // column 0
    PutWord(b, 124, 0x7FFFFFFF);      // column 1
    PutWord(b, 128, DWORD(-960));     // left ticks
    TempoViewState s;
    ASSERT_TRUE(Read(b, kTempoViewType, 136, &s));
    EXPECT_EQ(s.top, 0);
    EXPECT_EQ(s.mainWidth, 0);
    EXPECT_EQ(s.listWidth, TempoViewState::kMaxWidth);
    EXPECT_EQ(s.left, 0);
}

TEST(TempoViewState, ABlockThatDoesNotHoldWhatItClaimsIsRefusedAndChangesNothing) {
    const std::vector<BYTE> own = Written(Sample());
    // Changes only the record's size word; the block stays 136 bytes long, so 128 is the largest
    // record that fits.
    auto withSize = [&](DWORD n) {
        std::vector<BYTE> b = own;
        PutWord(b, 4, n);
        return b;
    };
    const GUID other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    // Each case breaks one claim. 0xFFFFFFF8 plus the 8 bytes before the record wraps to 0 in 32
    // bits, so a check on a 32-bit sum would let it through. The older tags take exactly their own
    // length, one byte either way being refused.
    const struct {
        const char* what;
        std::vector<BYTE> bytes;
        GUID type;
        ULONGLONG size;
    } cases[] = {
        {"another tag", own, other, 136},
        {"a record under 128", withSize(127), kTempoViewType, 136},
        {"a record past the block", withSize(129), kTempoViewType, 136},
        {"a record of 4 GB", withSize(0xFFFFFFF8u), kTempoViewType, 136},
        {"a block cut short", std::vector<BYTE>(own.begin(), own.begin() + 100), kTempoViewType, 136},
        {"a block claiming more than there is", own, kTempoViewType, 200},
        {"the current tag on 72 bytes", std::vector<BYTE>(72, 0), kTempoViewType, 72},
        {"72 under the 60-byte tag", std::vector<BYTE>(72, 0), kTempoViewState60, 72},
        {"71 bytes", std::vector<BYTE>(71, 0), kTempoViewState72, 71},
        {"73 bytes", std::vector<BYTE>(73, 0), kTempoViewState72, 73},
        {"59 bytes", std::vector<BYTE>(59, 0), kTempoViewState60, 59},
        {"nothing", {}, kTempoViewType, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempoViewState s;
        // No block here holds 33: the written one has 48 and the zeroed ones would give 1, so a
        // zoom stored before the refusal would show.
        s.zoom = 33;
        EXPECT_FALSE(Read(c.bytes, c.type, c.size, &s));
        EXPECT_EQ(s.zoom, 33) << "left as it was";
    }
}

}  // namespace tempo_view_state_test
