/*
 * Exercises the IStream that SHCreateStreamOnFileEx and SHCreateStreamOnFileW give for a path on
 * disk. Paths come from a TempDir and pass through TalvoWidePath, since the creation functions
 * take wide text. Where the bytes on disk matter, a test releases its stream first and then reads
 * the file with the standard library, so the result does not rest on the stream's own Read. Steps
 * within a test build on each other: the position and size one call leaves are the input of the
 * next.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/win/NativePath.h"
#include "platform/com/Stream.h"
#include "tests/support/TempDir.h"

namespace {

LARGE_INTEGER Move(LONGLONG value) {
    LARGE_INTEGER li;
    li.QuadPart = value;
    return li;
}

// Reads without the code under test. A file that cannot be opened gives an empty string, so it
// shows up as a failed comparison.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(FileStream, CreateWriteSeekReadStat) {
    talvotest::TempDir dir;
    std::u16string path = TalvoWidePath(dir.file("s.bin"));
    ComPtr<IStream> stream;
    ASSERT_EQ(S_OK, SHCreateStreamOnFileEx(path.c_str(), STGM_READWRITE | STGM_CREATE, 0, FALSE, nullptr, &stream));
    ULONG written = 0;
    ASSERT_EQ(S_OK, stream->Write("abcdefgh", 8, &written));
    EXPECT_EQ(8u, written);
    ULARGE_INTEGER pos;
    // Three back from the end of 8 bytes is position 5, which leaves f, g and h: the 8-byte read
    // below succeeds with a short count.
    ASSERT_EQ(S_OK, stream->Seek(Move(-3), STREAM_SEEK_END, &pos));
    EXPECT_EQ(5u, pos.QuadPart);
    char buffer[8];
    ULONG got = 0;
    ASSERT_EQ(S_OK, stream->Read(buffer, sizeof buffer, &got));
    EXPECT_EQ(3u, got);
    EXPECT_EQ("fgh", std::string(buffer, 3));
    // The end is at 8, so a move of -9 would land at -1, before the start.
    EXPECT_EQ(STG_E_INVALIDFUNCTION, stream->Seek(Move(-9), STREAM_SEEK_END, &pos));

    STATSTG st;
    ASSERT_EQ(S_OK, stream->Stat(&st, STATFLAG_DEFAULT));
    EXPECT_EQ(8u, st.cbSize.QuadPart);
    EXPECT_EQ(static_cast<DWORD>(STGTY_STREAM), st.type);
    ASSERT_NE(nullptr, st.pwcsName);
    EXPECT_EQ(path, std::u16string(st.pwcsName));
    EXPECT_NE(0u, st.mtime.dwHighDateTime);
    // The name belongs to the caller and has to go before st is filled again, or the only pointer
    // to it is lost.
    CoTaskMemFree(st.pwcsName);
    ASSERT_EQ(S_OK, stream->Stat(&st, STATFLAG_NONAME));
    EXPECT_EQ(nullptr, st.pwcsName);

    // Past 4 GB on a sparse file.
    const LONGLONG far = (LONGLONG(1) << 32) + 5;
    // Position 4294967301 does not fit in 32 bits; an offset cut to its low half would come back
    // as 5.
    ASSERT_EQ(S_OK, stream->Seek(Move(far), STREAM_SEEK_SET, &pos));
    EXPECT_EQ(static_cast<ULONGLONG>(far), pos.QuadPart);
    ASSERT_EQ(S_OK, stream->Write("end", 3, nullptr));
    ASSERT_EQ(S_OK, stream->Stat(&st, STATFLAG_NONAME));
    EXPECT_EQ(static_cast<ULONGLONG>(far) + 3, st.cbSize.QuadPart);
    ULARGE_INTEGER size;
    size.QuadPart = 4;
    ASSERT_EQ(S_OK, stream->SetSize(size));
    EXPECT_EQ(S_OK, stream->Commit(STGC_DEFAULT));
    ComPtr<IStream> clone;
    EXPECT_EQ(E_NOTIMPL, stream->Clone(&clone));
    // Clone gave nothing, so this was the only reference: the stream is gone before the file is
    // read. SetSize(4) cut off both "efgh" and the far "end".
    stream = nullptr;
    EXPECT_EQ("abcd", Contents(dir.file("s.bin")));
}

TEST(FileStream, OpenModesAndErrors) {
    talvotest::TempDir dir;
    std::u16string path = TalvoWidePath(dir.file("m.bin"));
    std::u16string missingFolder = TalvoWidePath(dir.file("none/m.bin"));
    ComPtr<IStream> stream;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
              SHCreateStreamOnFileEx(path.c_str(), STGM_READ, 0, FALSE, nullptr, &stream));
    EXPECT_FALSE(stream);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
              SHCreateStreamOnFileEx(missingFolder.c_str(), STGM_WRITE | STGM_CREATE, 0, FALSE, nullptr, &stream));
    // create TRUE without STGM_CREATE makes a new file and refuses an existing one.
    ASSERT_EQ(S_OK, SHCreateStreamOnFileEx(path.c_str(), STGM_WRITE, 0, TRUE, nullptr, &stream));
    ASSERT_EQ(S_OK, stream->Write("12", 2, nullptr));
    char c;
    EXPECT_EQ(STG_E_ACCESSDENIED, stream->Read(&c, 1, nullptr));
    stream = nullptr;
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS),
              SHCreateStreamOnFileEx(path.c_str(), STGM_WRITE, 0, TRUE, nullptr, &stream));

    ASSERT_EQ(S_OK, SHCreateStreamOnFileW(path.c_str(), STGM_READ | STGM_SHARE_DENY_WRITE, &stream));
    EXPECT_EQ(STG_E_ACCESSDENIED, stream->Write("x", 1, nullptr));
    stream = nullptr;
    EXPECT_EQ("12", Contents(dir.file("m.bin")));

    // The file at path exists by now, so these two modes are refused for their flags and not for a
    // missing file.
    EXPECT_EQ(E_INVALIDARG, SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_TRANSACTED, 0, FALSE, nullptr, &stream));
    EXPECT_EQ(E_INVALIDARG, SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_CREATE, 0, FALSE, nullptr, &stream));
    EXPECT_EQ(E_INVALIDARG, SHCreateStreamOnFileEx(nullptr, STGM_READ, 0, FALSE, nullptr, &stream));
    std::u16string folder = TalvoWidePath(dir.path());
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED),
              SHCreateStreamOnFileEx(folder.c_str(), STGM_READ, 0, FALSE, nullptr, &stream));
}

TEST(FileStream, FullDiskGivesMediumFull) {
    // Asked of the system, not of the code under test: without the device there is nothing to open.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full here";
    ComPtr<IStream> stream;
    ASSERT_EQ(SHCreateStreamOnFileEx(u"/dev/full", STGM_WRITE, 0, FALSE, nullptr, &stream), S_OK);
    // Starts at a value other than 0, so the check below shows that the failed write did set the
    // count.
    ULONG written = 7;
    EXPECT_EQ(STG_E_MEDIUMFULL, stream->Write("abc", 3, &written));
    EXPECT_EQ(0u, written);
}

TEST(FileStream, CopyToAnotherKindOfStream) {
    talvotest::TempDir dir;
    {
        // The block closes the file, so the ten bytes are flushed before the stream opens it.
        std::ofstream out(dir.file("src.bin"), std::ios::binary);
        out << "0123456789";
    }
    std::u16string path = TalvoWidePath(dir.file("src.bin"));
    ComPtr<IStream> file;
    ASSERT_EQ(S_OK, SHCreateStreamOnFileW(path.c_str(), STGM_READ, &file));
    ComPtr<IStream> memory;
    ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &memory));
    ULARGE_INTEGER cb, read, written;
    // Asks for more than the 10 bytes there are: the copy ends at the end of the source and still
    // succeeds.
    cb.QuadPart = 100;
    ASSERT_EQ(S_OK, file->CopyTo(memory.Get(), cb, &read, &written));
    EXPECT_EQ(10u, read.QuadPart);
    EXPECT_EQ(10u, written.QuadPart);
    STATSTG st;
    ASSERT_EQ(S_OK, memory->Stat(&st, STATFLAG_NONAME));
    EXPECT_EQ(10u, st.cbSize.QuadPart);
}
