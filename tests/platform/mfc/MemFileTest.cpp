#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/mfc/MemFile.h"

namespace {

TEST(MemFile, GrowsInStepsOfGrowBytes) {
    struct Case {
        UINT growBytes;
        UINT writeLength;
        UINT bufferSize;
    };
    const Case cases[] = {{1024, 1, 1024}, {1024, 1024, 1024}, {1024, 1025, 2048}, {100, 250, 300}, {1, 7, 7}};
    static BYTE data[2048];
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.growBytes << "/" << c.writeLength);
        CMemFile file(c.growBytes);
        EXPECT_TRUE(file.Write(data, c.writeLength));
        EXPECT_EQ(c.bufferSize, file.GetBufferSize());
        EXPECT_EQ(c.writeLength, file.GetLength());
    }
}

TEST(MemFile, WritesReadsSeeksAndZeroFillsGaps) {
    CMemFile file(16);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Write("abc", 3));
    EXPECT_EQ(10u, file.Seek(10, CFile::begin));  // past the end is allowed
    EXPECT_EQ(3u, file.GetLength());
    EXPECT_TRUE(file.Write("Z", 1));
    EXPECT_EQ(11u, file.GetLength());
    file.SeekToBegin();
    BYTE buffer[20];
    EXPECT_EQ(11u, file.Read(buffer, sizeof buffer));
    EXPECT_EQ(0, std::memcmp(buffer, "abc\0\0\0\0\0\0\0Z", 11));
    EXPECT_EQ(0u, file.Read(buffer, 1));

    EXPECT_EQ(static_cast<ULONGLONG>(-1), file.Seek(-12, CFile::end));
    EXPECT_EQ(CFileException::badSeek, file.GetLastCause());
    EXPECT_EQ(static_cast<ULONGLONG>(-1), file.Seek(0x7FFFFFFFFFFFFFFFLL, CFile::current));
    EXPECT_EQ(static_cast<ULONGLONG>(-1), file.Seek(0, 7));
    EXPECT_EQ(11u, file.GetPosition());
    file.ClearError();

    EXPECT_TRUE(file.SetLength(2));
    EXPECT_EQ(2u, file.GetPosition());  // pulled back to the new end
    EXPECT_TRUE(file.SetLength(5));
    file.SeekToBegin();
    EXPECT_EQ(5u, file.Read(buffer, sizeof buffer));
    EXPECT_EQ(0, std::memcmp(buffer, "ab\0\0\0", 5));
}

TEST(MemFile, FixedBufferRefusesToGrowAndStaysTheCallers) {
    BYTE block[8] = {'1', '2', '3', '4', '5', '6', '7', '8'};
    {
        CMemFile file(block, sizeof block);
        EXPECT_EQ(8u, file.GetLength());  // the block's bytes are the file
        file.Seek(6, CFile::begin);
        EXPECT_FALSE(file.Write("xyz", 3));
        EXPECT_EQ(CFileException::genericException, file.GetLastCause());
        EXPECT_EQ(8u, file.GetLength());
        EXPECT_EQ('7', block[6]);  // nothing written
        EXPECT_FALSE(file.SetLength(9));
        EXPECT_TRUE(file.Write("xy", 2));
        EXPECT_EQ(block, file.Detach());
        EXPECT_EQ(0u, file.GetLength());
        EXPECT_FALSE(file.Write("more", 4));  // still fixed, now with no room at all
    }
    EXPECT_EQ('x', block[6]);

    // A growable attached block: contents ignored, owned, handed back by Detach.
    BYTE* owned = static_cast<BYTE*>(std::malloc(4));
    CMemFile file;
    file.Attach(owned, 4, 4);
    EXPECT_EQ(0u, file.GetLength());
    EXPECT_TRUE(file.Write("123456", 6));
    EXPECT_EQ(8u, file.GetBufferSize());
    BYTE* back = file.Detach();
    EXPECT_EQ(0, std::memcmp(back, "123456", 6));
    std::free(back);
}

}  // namespace
