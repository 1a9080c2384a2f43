// The audio strip's own saved block: it comes back as it was written, byte for byte; a block of
// another tag or one that runs past the data is left for the strip base's reader; a short
// section keeps the defaults of what it lacks.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/strips/AudioStripBlock.h"
#include "app/views/strips/LayoutBytes.h"
#include "platform/mfc/MemFile.h"

namespace {

std::vector<BYTE> ReadAll(CMemFile& f) {
    std::vector<BYTE> out(size_t(f.GetLength()));
    f.SeekToBegin();
    if (!out.empty()) f.Read(out.data(), UINT(out.size()));
    return out;
}

TEST(AudioStripBlock, ComesBackAsWrittenAndWritesTheSameBytesAgain) {
    AudioInputMeterSettings written;
    written.tap = 1;
    written.range = 4;
    written.mode = 7;
    written.shown = FALSE;
    written.options = 0;
    const std::vector<BYTE> bytes = AudioStripBlockBytes(written);
    ASSERT_EQ(bytes.size(), 16u + 28u);
    CMemFile file;
    file.Write(bytes.data(), UINT(bytes.size()));
    const BYTE after[] = {0xAB};
    file.Write(after, 1);
    file.SeekToBegin();
    AudioInputMeterSettings read;
    ASSERT_TRUE(ReadAudioStripBlock(&file, &read));
    EXPECT_EQ(read, written);
    EXPECT_EQ(file.GetPosition(), bytes.size()) << "left after its section";
    EXPECT_EQ(AudioStripBlockBytes(read), bytes);
}

TEST(AudioStripBlock, AnotherBlockOrABrokenSectionIsLeftWhereItWas) {
    using namespace layoutbytes;
    const AudioInputMeterSettings defaults;
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        BOOL found;
        ULONGLONG position;  // after the read
        AudioInputMeterSettings expected;
    };
    std::vector<Case> cases;
    {
        std::vector<BYTE> b;
        AppendGuid(b, kStripBlockTag);
        AppendU32(b, 65);
        cases.push_back({"the base block", b, FALSE, 0, defaults});
    }
    {
        std::vector<BYTE> b;
        AppendGuid(b, kAudioStripBlockTag);
        AppendU32(b, 28);
        AppendU32(b, 0);
        cases.push_back({"a section past the end", b, FALSE, 0, defaults});
    }
    {
        std::vector<BYTE> b;
        AppendGuid(b, kAudioStripBlockTag);
        AppendU32(b, 2);
        cases.push_back({"a length shorter than itself", b, FALSE, 0, defaults});
    }
    {
        // Version and tap only: the range reads as 60 dB, the rest keep their values.
        std::vector<BYTE> b;
        AppendGuid(b, kAudioStripBlockTag);
        AppendU32(b, 12);
        AppendU32(b, 0);
        AppendU32(b, 1);
        AudioInputMeterSettings e = defaults;
        e.tap = 1;
        e.range = 2;
        cases.push_back({"a short section", b, TRUE, 28, e});
    }
    for (DWORD tap : {4u, 0xFFFFFFFFu}) {
        std::vector<BYTE> b = AudioStripBlockBytes(defaults);
        PatchU32(b, 16 + 8, tap);
        cases.push_back({"a tap no track has", b, TRUE, 44, defaults});
    }
    // Levels to ranges: the first range at or below the level, 2 below 12.
    for (auto [db, index] : {std::pair<DWORD, int>{100, 0}, {90, 0}, {59, 3}, {12, 5}, {5, 2}, {4000000000u, 2}}) {
        std::vector<BYTE> b = AudioStripBlockBytes(defaults);
        PatchU32(b, 16 + 12, db);
        AudioInputMeterSettings e = defaults;
        e.range = index;
        cases.push_back({"a range level", b, TRUE, 44, e});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemFile file;
        file.Write(c.bytes.data(), UINT(c.bytes.size()));
        file.SeekToBegin();
        AudioInputMeterSettings read;
        EXPECT_EQ(ReadAudioStripBlock(&file, &read), c.found);
        EXPECT_EQ(file.GetPosition(), c.position);
        EXPECT_EQ(read, c.expected);
        EXPECT_EQ(ReadAll(file), c.bytes);
    }
    // An index outside 0..5 is written as 60 dB.
    AudioInputMeterSettings odd;
    odd.range = 7;
    const std::vector<BYTE> b = AudioStripBlockBytes(odd);
    EXPECT_EQ(b[16 + 12], 60);
}

}  // namespace
