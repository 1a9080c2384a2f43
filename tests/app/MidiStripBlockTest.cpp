// The MIDI strip's own saved block: it comes back as written, byte for byte, with its lanes; a
// lane count beyond what the section holds reads only the lanes there are; a block of another tag
// or one that runs past the data is left for the strip base's reader.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/strips/LayoutBytes.h"
#include "app/views/strips/MidiStripBlock.h"
#include "platform/mfc/MemFile.h"

namespace {

void FillMemFile(CMemFile& file, const std::vector<BYTE>& bytes) {
    if (!bytes.empty()) file.Write(bytes.data(), UINT(bytes.size()));
    file.SeekToBegin();
}

MidiPrvSettings SomeMidiPrvSettings() {
    MidiPrvSettings s;
    s.shown = 1;
    s.gridTicks = 480;
    s.controller = GUID{0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
    s.lanes = {{0, 0, -1, 1}, {3, 7, 2, 0}, {5, 1000, 15, 1}};
    s.lanesMode = 1;
    return s;
}

TEST(MidiStripBlock, ComesBackAsWrittenAndWritesTheSameBytesAgain) {
    const MidiPrvSettings written = SomeMidiPrvSettings();
    std::vector<BYTE> bytes = MidiStripBlockBytes(written);
    // Tag, the section's 48 fixed bytes, 16 a lane, the lanes mode.
    ASSERT_EQ(bytes.size(), 16u + 48u + 3u * 16u + 4u);
    EXPECT_EQ(bytes[16] | bytes[17] << 8, 48 + 3 * 16 + 4) << "the length counts itself";
    std::vector<BYTE> file = bytes;
    file.push_back(0xAB);
    CMemFile f;
    FillMemFile(f, file);
    MidiPrvSettings read;
    ASSERT_TRUE(ReadMidiStripBlock(&f, &read));
    EXPECT_EQ(read, written);
    EXPECT_EQ(f.GetPosition(), bytes.size()) << "left after its section";
    EXPECT_EQ(MidiStripBlockBytes(read), bytes);
}

// A count of a billion lanes in a section with room for one: one lane read, the section skipped.
TEST(MidiStripBlock, TheLaneCountIsBoundedByTheBytesLeft) {
    MidiPrvSettings one = SomeMidiPrvSettings();
    one.lanes.resize(1);
    std::vector<BYTE> bytes = MidiStripBlockBytes(one);
    const size_t countAt = 16 + 4 + 4 + 5 * 4 + 16;
    layoutbytes::PatchU32(bytes, countAt, 1000000000u);
    CMemFile f;
    FillMemFile(f, bytes);
    MidiPrvSettings read;
    ASSERT_TRUE(ReadMidiStripBlock(&f, &read));
    ASSERT_EQ(read.lanes.size(), 1u);
    EXPECT_EQ(read.lanes[0], one.lanes[0]);
    EXPECT_EQ(f.GetPosition(), bytes.size());
}

TEST(MidiStripBlock, AnotherBlockOrOneRunningPastTheDataIsLeftWhereItIs) {
    const std::vector<BYTE> good = MidiStripBlockBytes(SomeMidiPrvSettings());
    std::vector<BYTE> otherTag = good;
    otherTag[0] ^= 0xFF;
    const std::vector<BYTE> cut(good.begin(), good.end() - 1);
    std::vector<BYTE> base;
    layoutbytes::AppendGuid(base, layoutbytes::kStripBlockTag);
    layoutbytes::AppendU32(base, 4);
    for (const std::vector<BYTE>* bytes : std::initializer_list<const std::vector<BYTE>*>{&otherTag, &cut, &base}) {
        CMemFile f;
        FillMemFile(f, *bytes);
        MidiPrvSettings read;
        EXPECT_FALSE(ReadMidiStripBlock(&f, &read));
        EXPECT_EQ(f.GetPosition(), 0u);
        EXPECT_EQ(read, MidiPrvSettings{}) << "unchanged";
    }
}

}  // namespace
