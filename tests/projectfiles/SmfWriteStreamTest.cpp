// The MIDI file writer's one output: the bytes that reach a file are those that reach memory,
// also where a chunk's length is patched after its start has gone out to the file, and a write
// the disk refuses is the status 5.
#include "projectfiles/SmfWriteStream.h"

#include <fstream>
#include <iterator>

#include "platform/win/Text.h"
#include "projectfiles/ProjectOpen.h"
#include "projectfiles/ProjectSave.h"
#include "projectfiles/SmfWriter.h"
#include "tests/projectfiles/SmfFixture.h"
#include "tests/support/FileFaults.h"

namespace {



Bytes StreamFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

CString StreamPath(const std::string& path) { return CString(AnsiToUtf16(path, CP_UTF8).c_str()); }

// Two tracks of notes whose chunks are each several times the stream's buffer.
Bytes LargeTwoTrackFile() {
    std::vector<Bytes> tracks(3);
    SmfBuilder::End(&tracks[0]);
    for (int t = 1; t < 3; ++t) {
        for (int i = 0; i < 30000; ++i) {
            const BYTE key = static_cast<BYTE>(30 + (i * 7 + t) % 60);
            SmfBuilder::Ev(&tracks[t], 10, {static_cast<BYTE>(0x90 | t), key, static_cast<BYTE>(1 + i % 126)});
            SmfBuilder::Ev(&tracks[t], 5, {static_cast<BYTE>(0x80 | t), key, 0});
        }
        SmfBuilder::End(&tracks[t]);
    }
    return SmfBuilder::File(1, 960, tracks);
}

class SmfWriteStreamTest : public SmfTest {};

TEST_F(SmfWriteStreamTest, VariableLengthQuantities) {
    struct Case {
        LONG value;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {0x3FFF, {0xFF, 0x7F}},
        {0x4000, {0x81, 0x80, 0x00}},
        {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
        {-1, {0x7F}},
        {-200, {static_cast<BYTE>(static_cast<DWORD>(-200) & 0x7F)}},
    };
    for (const Case& c : cases) {
        Bytes viaStream;
        {
            CSmfWriteStream s(&viaStream);
            LONG status = 22;
            SmfWriteVarLen(&s, c.value, &status);
            ASSERT_TRUE(s.Flush());
            EXPECT_EQ(status, 22);
        }
        Bytes viaAppend;
        AppendVarLen(&viaAppend, c.value);
        EXPECT_EQ(viaStream, c.bytes) << c.value;
        EXPECT_EQ(viaAppend, c.bytes) << c.value;
    }
}

TEST_F(SmfWriteStreamTest, ARiffChunkOfOddSizeGetsAPadByteItsSizeDoesNotCount) {
    Bytes out;
    LONG status = 22;
    {
        CSmfWriteStream s(&out);
        const ULONGLONG at = RiffBeginChunk(&s, "data", &status);
        SmfWriteByte(&s, 0xAB, &status);
        SmfWriteWordBE(&s, 0x1234, &status);
        RiffEndChunk(&s, at, &status);
        ASSERT_TRUE(s.Flush());
    }
    EXPECT_EQ(status, 22);
    EXPECT_EQ(out, (Bytes{'d', 'a', 't', 'a', 3, 0, 0, 0, 0xAB, 0x12, 0x34, 0x00}));
}

// A chunk's length is patched after its start went out to the file; every type gives the same
// bytes through the project's save into a file as into memory.
TEST_F(SmfWriteStreamTest, LargeChunksThroughAFileGiveTheBytesOfMemory) {
    ASSERT_EQ(Read(LargeTwoTrackFile()), 22);
    for (LONG type = 2; type <= 6; ++type) {
        SCOPED_TRACE(type);
        Bytes memory;
        LONG status = -1;
        SaveSmfFileType(seq, type, &memory, &status);
        ASSERT_EQ(status, 22);
        ASSERT_GT(memory.size(), 3u * 64 * 1024);
        const std::string path = dir.file("large.mid");
        ASSERT_EQ(SaveProjectToPath(seq, type, StreamPath(path)), 22);
        EXPECT_TRUE(StreamFileBytes(path) == memory);
    }
    // And the file reads back as the file it came from.
    CSeq* back = nullptr;
    LONG type = -1;
    ASSERT_EQ(OpenProjectAt(projectServices, StreamPath(dir.file("large.mid")), &back, &type), 22);
    EXPECT_EQ(type, 6);
    Bytes again, first;
    LONG status = -1;
    SaveSmfFileType(back, 3, &again, &status);
    SaveSmfFileType(seq, 3, &first, &status);
    EXPECT_TRUE(again == first);
    CSeq::Close(back);
}

// The disk fills at several places of the file: the save reports 5 and the old file stays.
TEST_F(SmfWriteStreamTest, ARefusedWriteIsAWriteErrorAndKeepsTheOldFile) {
    ASSERT_EQ(Read(LargeTwoTrackFile()), 22);
    const std::string path = dir.file("keep.mid");
    { std::ofstream(path) << "old"; }
    for (ULONGLONG allowed : {0ull, 10ull, 70000ull, 200000ull}) {
        SCOPED_TRACE(allowed);
        talvotest::SetWriteFaultForNewFiles(allowed);
        const LONG result = SaveProjectToPath(seq, kFileTypeSmf1, StreamPath(path));
        talvotest::ClearFaultForNewFiles();
        EXPECT_EQ(result, 5);
        EXPECT_EQ(StreamFileBytes(path), (Bytes{'o', 'l', 'd'}));
    }
    // Straight through the stream, the writer's own status tells it.
    CFile file;
    ASSERT_TRUE(file.Open(StreamPath(dir.file("direct.mid")).GetString(), CFile::modeCreate | CFile::modeWrite));
    talvotest::SetWriteFault(file, 1000);
    LONG status = -1;
    {
        CSmfWriteStream stream(&file);
        SaveSmfFormat1(&stream, seq, FALSE, &status);
    }
    EXPECT_EQ(status, 5);
}

}  // namespace
