/*
 * Exercises COleStreamFile, which gives an IStream the interface of a CFile, over memory streams,
 * a file on disk and a stub that fails on demand. The tests follow two kinds of ownership: an
 * attached stream stays the caller's, while one the file creates itself goes away with Close or
 * the destructor. The last test feeds in stream error codes and checks the file cause and system
 * error that come out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/com/StreamBase.h"
#include "platform/mfc/OleStreamFile.h"
#include "platform/win/Errors.h"
#include "tests/support/TempDir.h"

namespace {

// The TRUE makes the stream free its memory block on the last release. A failure is reported with
// EXPECT because ASSERT returns without a value and cannot be used in a function that returns one.
ComPtr<IStream> NewStream() {
    ComPtr<IStream> stream;
    EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stream));
    return stream;
}

// COM offers no way to ask for the count, so this takes a reference and reports what Release says
// is left. The result is only good for comparing before and after.
ULONG RefCount(IStream* stream) {
    stream->AddRef();
    return stream->Release();
}

// A stream whose every call fails with one code, or whose writes stop short.
class FailingStream : public CStreamBase {
public:
    // With shortWrite set, Write ignores hr and succeeds with half the bytes, while Read, Seek and
    // the other calls that return m_hr still do so.
    explicit FailingStream(HRESULT hr, bool shortWrite = false) : m_hr(hr), m_shortWrite(shortWrite) {}
    STDMETHOD(Read)(void*, ULONG, ULONG* done) override {
        if (done) *done = 0;
        return m_hr;
    }
    STDMETHOD(Write)(const void*, ULONG cb, ULONG* done) override {
        if (done) *done = m_shortWrite ? cb / 2 : 0;
        return m_shortWrite ? S_OK : m_hr;
    }
    STDMETHOD(Seek)(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return m_hr; }
    STDMETHOD(SetSize)(ULARGE_INTEGER) override { return m_hr; }
    STDMETHOD(Commit)(DWORD) override { return m_hr; }
    STDMETHOD(Revert)() override { return m_hr; }
    STDMETHOD(Stat)(STATSTG*, DWORD) override { return m_hr; }
    STDMETHOD(Clone)(IStream**) override { return E_NOTIMPL; }

private:
    HRESULT m_hr;
    bool m_shortWrite;
};

TEST(OleStreamFile, ReadsWritesAndSeeksThroughTheStream) {
    ComPtr<IStream> stream = NewStream();
    // Taken before the file attaches and compared again after the inner scope has destroyed it, so
    // a reference kept or dropped too often would show.
    ULONG refs = RefCount(stream.Get());
    {
        COleStreamFile file(stream.Get());
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(stream.Get(), file.GetStream());
        EXPECT_TRUE(file.Write("hello, world", 12));
        EXPECT_EQ(12u, file.GetPosition());
        EXPECT_EQ(12u, file.GetLength());
        // Five back from the end of 12 bytes is 7, where "world" begins.
        EXPECT_EQ(7u, file.Seek(-5, CFile::end));
        // Zero-filled, so the five bytes read below are already terminated for the string
        // comparison.
        char buffer[16] = {};
        EXPECT_EQ(5u, file.Read(buffer, sizeof buffer));  // short at the end, not a failure
        EXPECT_STREQ("world", buffer);
        EXPECT_EQ(0u, file.Read(buffer, sizeof buffer));
        EXPECT_EQ(2u, file.Seek(2, CFile::begin));
        EXPECT_EQ(4u, file.Seek(2, CFile::current));
        // The position is 4 at this point, so cutting the stream to 5 bytes leaves it inside the
        // data, and the failed seek below has a known place to stay at.
        EXPECT_TRUE(file.SetLength(5));
        EXPECT_EQ(5u, file.GetLength());
        EXPECT_TRUE(file.Flush());
        EXPECT_FALSE(file.Failed());
        // Seeking before the start fails and leaves the position.
        EXPECT_EQ(static_cast<ULONGLONG>(-1), file.Seek(-100, CFile::current));
        EXPECT_EQ(CFileException::badSeek, file.GetLastCause());
        EXPECT_EQ(4u, file.GetPosition());
    }
    // The attached stream is borrowed: still ours, with its bytes.
    EXPECT_EQ(refs, RefCount(stream.Get()));
    STATSTG stat{};
    ASSERT_EQ(S_OK, stream->Stat(&stat, STATFLAG_NONAME));
    EXPECT_EQ(5u, stat.cbSize.QuadPart);
}

TEST(OleStreamFile, AttachDetachAndOwnedStreams) {
    ComPtr<IStream> stream = NewStream();
    COleStreamFile file;
    EXPECT_FALSE(file.IsOpen());
    char byte = 0;
    // With no stream attached, reading returns 0 just as it does at the end of the data; only the
    // recorded cause tells the two apart.
    EXPECT_EQ(0u, file.Read(&byte, 1));
    EXPECT_EQ(CFileException::invalidFile, file.GetLastCause());
    EXPECT_FALSE(file.Write(&byte, 1));
    // Drops the recorded invalidFile before the same object is used with a real stream.
    file.ClearError();

    file.Attach(stream.Get());
    EXPECT_TRUE(file.Write("ab", 2));
    // Detach hands back the pointer and leaves the file closed, so a second call has nothing to
    // return.
    EXPECT_EQ(stream.Get(), file.Detach());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(nullptr, file.Detach());

    // A memory stream of its own, released by Close (ASan reports a leak otherwise).
    ASSERT_TRUE(file.CreateMemoryStream());
    EXPECT_TRUE(file.Write("xyz", 3));
    EXPECT_EQ(3u, file.GetLength());
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(file.CreateMemoryStream());  // and by the destructor
}

TEST(OleStreamFile, OpensFilesOnDisk) {
    talvotest::TempDir dir;
    CString path(dir.file("block.bin").c_str());
    {
        COleStreamFile file;
        CFileException error;
        // Without modeCreate a missing file is an error, and its cause reaches the caller through
        // the exception argument.
        EXPECT_FALSE(file.Open(path, CFile::modeRead, &error));
        EXPECT_EQ(CFileException::fileNotFound, error.m_cause);
        ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeWrite));
        EXPECT_TRUE(file.Write("0123456789", 10));
    }
    COleStreamFile file;
    // modeNoTruncate is what keeps the ten bytes here; modeCreate alone would empty the existing
    // file.
    ASSERT_TRUE(file.Open(path, CFile::modeCreate | CFile::modeNoTruncate | CFile::modeRead));
    EXPECT_EQ(10u, file.GetLength());
    char buffer[4] = {};
    file.Seek(7, CFile::begin);
    // Reads offsets 7 to 9 and leaves the fourth byte of the buffer zero as the terminator.
    EXPECT_EQ(3u, file.Read(buffer, 3));
    EXPECT_STREQ("789", buffer);
}

TEST(OleStreamFile, StreamFailuresBecomeFileCauses) {
    struct Case {
        HRESULT hr;
        int cause;
    };
    // The same condition can arrive as a storage code or as a wrapped Win32 error, and both forms
    // have to give one cause.
    const Case cases[] = {
        {STG_E_MEDIUMFULL, CFileException::diskFull},
        {STG_E_ACCESSDENIED, CFileException::accessDenied},
        {STG_E_WRITEFAULT, CFileException::hardIO},
        {HRESULT_FROM_WIN32(ERROR_DISK_FULL), CFileException::diskFull},
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), CFileException::accessDenied},
        {E_FAIL, CFileException::hardIO},  // no file meaning: the operation's own cause
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.hr);
        FailingStream* stream = new FailingStream(c.hr);
        COleStreamFile file(stream);
        EXPECT_FALSE(file.Write("abc", 3));
        EXPECT_EQ(c.cause, file.GetLastCause());
        stream->Release();
    }
    FailingStream* stream = new FailingStream(STG_E_INVALIDFUNCTION);
    COleStreamFile file(stream);
    EXPECT_EQ(static_cast<ULONGLONG>(-1), file.Seek(1, CFile::begin));
    // The code has no file meaning, so the operation decides: the same HRESULT is badSeek here and
    // hardIO for the Read below. The system error keeps the raw HRESULT.
    EXPECT_EQ(CFileException::badSeek, file.GetLastCause());
    EXPECT_EQ(static_cast<LONG>(STG_E_INVALIDFUNCTION), file.GetLastOsError());
    char buffer[4];
    EXPECT_EQ(0u, file.Read(buffer, 4));
    EXPECT_EQ(CFileException::hardIO, file.GetLastCause());
    EXPECT_FALSE(file.Flush());
    EXPECT_FALSE(file.SetLength(0));
    // A length that cannot be obtained comes back as 0, like that of an empty stream, so a caller
    // needs Failed to tell them apart.
    EXPECT_EQ(0u, file.GetLength());
    EXPECT_TRUE(file.Failed());
    file.Detach();
    stream->Release();

    // A write the stream takes only half of is a full medium.
    FailingStream* partial = new FailingStream(S_OK, true);
    COleStreamFile shortFile(partial);
    // The stub returns S_OK but reports 2 of 4 bytes, so the file has to compare the counts and
    // not rely on the result code. As there is no failing HRESULT to keep, the system error is the
    // Win32 code for a full disk.
    EXPECT_FALSE(shortFile.Write("abcd", 4));
    EXPECT_EQ(CFileException::diskFull, shortFile.GetLastCause());
    EXPECT_EQ(static_cast<LONG>(ERROR_DISK_FULL), shortFile.GetLastOsError());
    shortFile.Detach();
    partial->Release();
}

}  // namespace
