/*
 * Drives CFile and CFileException against real files in a fresh temporary directory, then checks
 * results through the object, through separate streams and through Win32 calls. Failures are read
 * back from the error record a CFile keeps, from an exception object passed to the call, or from
 * both. Share rules are tried between two CFile objects, against CreateFileW in either order, and
 * against a forked child. Some state reaches beyond one object: the write fault for new files and
 * the TALVO_DRIVE_Q variable are process-wide, so the tests that set them also clear them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/win/NativePath.h"
#include "platform/mfc/File.h"
#include "platform/win/Errors.h"
#include "platform/win/File.h"
#include "platform/win/Sync.h"
#include "tests/support/TempDir.h"
#include "tests/support/FileFaults.h"

namespace {

// Used inline, the returned string lives only until the end of the full expression, so its c_str()
// may go straight into a call but must not be kept.
std::u16string Wide(const std::string& path) { return TalvoWidePath(path); }

// Reads through the standard library, so a check does not depend on CFile's own reading. A file
// that cannot be opened also yields an empty string, so comparing with "" does not prove that the
// file exists.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(File, WriteSeekReadAndLength) {
    talvotest::TempDir dir;
    std::u16string path = Wide(dir.file("a.bin"));
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite));
    EXPECT_TRUE(file.Write("0123456789", 10));
    EXPECT_EQ(10u, file.GetPosition());
    EXPECT_EQ(10u, file.GetLength());
    // On the ten bytes written, 4 from the start gives 4, 2 further gives 6, and 3 back from the
    // end gives 7. That leaves "789" for the read, which asks for 8 bytes and gets 3.
    EXPECT_EQ(4u, file.Seek(4, CFile::begin));
    EXPECT_EQ(6u, file.Seek(2, CFile::current));
    EXPECT_EQ(7u, file.Seek(-3, CFile::end));
    char buffer[8] = {};
    EXPECT_EQ(3u, file.Read(buffer, sizeof buffer));  // short at the end
    EXPECT_EQ(0, std::memcmp(buffer, "789", 3));
    EXPECT_EQ(0u, file.Read(buffer, sizeof buffer));
    EXPECT_FALSE(file.Failed());  // the end is not a failure

    // Before the start: badSeek, position unchanged.
    EXPECT_EQ(static_cast<ULONGLONG>(-1), file.Seek(-11, CFile::end));
    // Eleven back from the end of ten bytes would be offset -1. The error return is that same
    // value as an unsigned 64-bit number, so the cause is checked as well.
    EXPECT_EQ(CFileException::badSeek, file.GetLastCause());
    EXPECT_EQ(10u, file.GetPosition());
    file.ClearError();
    EXPECT_FALSE(file.Failed());

    // The cut is made while the position, 10, lies beyond the new end. It leaves "0123", which the
    // contents check after Close confirms.
    EXPECT_TRUE(file.SetLength(4));
    EXPECT_EQ(4u, file.GetLength());
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(u"a.bin", std::u16string(file.GetFileName().GetString()));
    EXPECT_EQ(u"a", std::u16string(file.GetFileTitle().GetString()));
    EXPECT_EQ(path, std::u16string(file.GetFilePath().GetString()));
    // Only the stored name changes, not the open file: the bytes are still found in a.bin after
    // Close. The title drops just the last extension, so "take.two.prj" becomes "take.two".
    file.SetFilePath(u"C:\\Songs\\take.two.prj");
    EXPECT_EQ(u"take.two.prj", std::u16string(file.GetFileName().GetString()));
    EXPECT_EQ(u"take.two", std::u16string(file.GetFileTitle().GetString()));
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ("0123", Contents(dir.file("a.bin")));

    // modeNoTruncate keeps the contents; modeCreate alone empties the file.
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite));
    // The open starts at offset 0 even when the contents are kept. Without this seek the "x" would
    // replace the "0" instead of following the "3".
    file.SeekToEnd();
    EXPECT_TRUE(file.Write("x", 1));
    file.Close();
    EXPECT_EQ("0123x", Contents(dir.file("a.bin")));
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    EXPECT_TRUE(file.Write("y", 1));
    file.Close();
    EXPECT_EQ("y", Contents(dir.file("a.bin")));
    // Truncation follows from modeCreate and not from write access, so even an open for reading
    // empties the file.
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeRead));
    file.Close();
    EXPECT_EQ("", Contents(dir.file("a.bin")));

    // A failed open leaves its record; the next good open starts clean.
    EXPECT_FALSE(file.Open(Wide(dir.file("none")).c_str(), CFile::modeRead));
    EXPECT_TRUE(file.Failed());
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    EXPECT_FALSE(file.Failed());
}

TEST(File, OpenFailuresGiveTheirCauses) {
    talvotest::TempDir dir;
    struct Case {
        std::string path;
        UINT flags;
        int cause;
        // Signed to match m_lOsError; the comparison with GetLastError below needs the cast to
        // DWORD.
        LONG osError;
    } cases[] = {
        {dir.file("missing.bin"), CFile::modeRead, CFileException::fileNotFound, ERROR_FILE_NOT_FOUND},
        {dir.file("no/such/folder.bin"), CFile::modeCreate | CFile::modeWrite, CFileException::badPath,
         ERROR_PATH_NOT_FOUND},
        {dir.path(), CFile::modeRead, CFileException::accessDenied, ERROR_ACCESS_DENIED},
    };
    // Each case gets a new file and a new exception object, so a cause left by the case before
    // cannot make a check pass.
    for (const Case& c : cases) {
        std::u16string path = Wide(c.path);
        CFile file;
        CFileException error;
        EXPECT_FALSE(file.Open(path.c_str(), c.flags, &error)) << c.path;
        EXPECT_EQ(c.cause, error.m_cause) << c.path;
        EXPECT_EQ(c.osError, error.m_lOsError) << c.path;
        EXPECT_EQ(path, std::u16string(error.m_strFileName.GetString()));
        EXPECT_EQ(c.cause, file.GetLastCause());
        // A failed open reports in three places that must agree: the exception object, the file's
        // own record and the Win32 last error.
        EXPECT_EQ(static_cast<DWORD>(c.osError), GetLastError());
        EXPECT_FALSE(file.IsOpen());
    }

    // Operations on a file that is not open.
    CFile closed;
    char c;
    // A failed read returns 0, the same count as a read at the end of the file. Only the recorded
    // cause tells the two apart.
    EXPECT_EQ(0u, closed.Read(&c, 1));
    EXPECT_EQ(CFileException::invalidFile, closed.GetLastCause());
    EXPECT_FALSE(closed.Write("x", 1));
}

TEST(File, ExclusiveShareRefusesOtherOpensAndKeepsTheFile) {
    talvotest::TempDir dir;
    std::u16string path = Wide(dir.file("shared.bin"));
    CFile first;
    ASSERT_TRUE(first.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive));
    ASSERT_TRUE(first.Write("keep", 4));
    CFile second;
    CFileException error;
    // The refused open asks for modeCreate on purpose: were the file emptied before the share
    // check, the first holder's four bytes would be lost.
    EXPECT_FALSE(second.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite, &error));
    EXPECT_EQ(CFileException::sharingViolation, error.m_cause);
    EXPECT_EQ(4u, first.GetLength());  // the refused open did not truncate
    first.Close();
    // The object that was refused can be used again for a new open once the first holder has
    // closed.
    EXPECT_TRUE(second.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite));
}

// This class and CreateFileW keep one share rule between them, either opening first, and a
// CFile held by another process refuses what it would refuse here. Deletion stays shared.
TEST(File, ShareModesHoldBetweenThisClassCreateFileAndOtherProcesses) {
    constexpr UINT kRead = CFile::modeRead, kWrite = CFile::modeWrite;
    struct Case {
        UINT file;            // the CFile's mode and share
        DWORD access, share;  // CreateFileW's
        bool together;        // whether both can be open at once
    };
    // Two opens fit together only if each one's access is allowed by the other's share, checked
    // both ways. In the fourth row the CFile lets others read, but the handle shares reading only,
    // so the CFile's write access is refused. The DELETE rows succeed even against shareExclusive.
    const Case cases[] = {
        {kRead | CFile::shareDenyWrite, GENERIC_READ, FILE_SHARE_READ, true},
        {kRead | CFile::shareDenyWrite, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {kRead | CFile::shareDenyNone, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {kWrite | CFile::shareDenyNone, GENERIC_READ, FILE_SHARE_READ, false},  // the reader keeps writers out
        {kWrite | CFile::shareDenyRead, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {kRead | CFile::shareExclusive, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {kRead | CFile::shareDenyNone, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
        {kRead | CFile::shareExclusive, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
    };
    talvotest::TempDir dir;
    const std::string name = dir.file("shared.bin");
    const std::u16string path = Wide(name);
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before the first open below.
    std::ofstream(name, std::ios::binary) << "kept";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.file) + " and " + std::to_string(c.access) + "/" + std::to_string(c.share));
        {
            // The inner block ends this file's life, and with it its hold on the path, before the
            // opposite order is tried.
            CFile file;
            ASSERT_TRUE(file.Open(path.c_str(), c.file));
            HANDLE h = CreateFileW(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.together) << "CFile first";
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        HANDLE h = CreateFileW(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
        // Nothing else holds the path now, so this open must succeed in every row, including those
        // where the pair cannot be open together.
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CFile file;
        CFileException error;
        EXPECT_EQ(file.Open(path.c_str(), c.file, &error) != FALSE, c.together) << "CreateFileW first";
        if (!c.together) {
            EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
        }
        file.Close();
        CloseHandle(h);
    }
    // No row uses modeCreate and the handles use OPEN_EXISTING, so neither accepted nor refused
    // opens may change the contents.
    EXPECT_EQ(Contents(name), "kept");

    // Held exclusively by another process: refused here, and opens once that process let go.
    int ready[2], release[2];
    // The ready pipe carries one byte from the child, saying whether its open worked. The release
    // pipe carries no data: closing its write end is the signal to let go.
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // Created after the fork, so the hold belongs to the child alone.
        CFile held;
        const char opened = held.Open(path.c_str(), kRead | CFile::shareExclusive) ? 1 : 0;
        char go = 0;
        // Blocks until end of file, which arrives only when every write end is closed; that is why
        // the child closed its own copy first. If the report cannot be written, the child skips
        // the wait and exits.
        if (::write(ready[1], &opened, 1) == 1) (void)!::read(release[0], &go, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    // Has to precede the guard below: with a failed fork's -1, its waitpid would wait for any
    // child.
    ASSERT_GT(child, 0);
    // The child lets go when its pipe closes, whatever fails here.
    struct Release {
        // Set to -1 once the test has closed the descriptor itself, so the destructor does not
        // close it twice.
        int fd;
        pid_t child;
        // The close must come before the wait. In the other order the child would still be blocked
        // in its read and the wait would never end.
        ~Release() {
            if (fd >= 0) ::close(fd);
            ::waitpid(child, nullptr, 0);
        }
    } letGo{release[1], child};
    char opened = 0;
    // Waits until the child has tried its open, so the checks below cannot run too early. If the
    // child dies first, the read returns 0 and the assertion fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &opened, 1), 1);
    ASSERT_EQ(opened, 1);
    CFile here;
    CFileException error;
    // This side denies nothing, so the refusal can come only from the child's exclusive hold.
    EXPECT_FALSE(here.Open(path.c_str(), kRead | CFile::shareDenyNone, &error));
    EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    ::close(ready[0]);
    ::close(letGo.fd);
    letGo.fd = -1;
    // Waiting for the child to end makes sure its hold is gone before the reopen. The guard's
    // later waitpid then finds no such child and returns at once.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_TRUE(here.Open(path.c_str(), kRead | CFile::shareDenyNone));
}

TEST(File, DiskFullFromTheSystemAndFromTheTestHook) {
    // The system's own full device reports ENOSPC on every write.
    CFile full;
    // Where the device cannot be opened, this part is skipped rather than failed.
    if (full.Open(u"/dev/full", CFile::modeWrite)) {
        EXPECT_FALSE(full.Write("abc", 3));
        EXPECT_EQ(CFileException::diskFull, full.GetLastCause());
        EXPECT_EQ(ERROR_DISK_FULL, full.GetLastOsError());
    }

    talvotest::TempDir dir;
    std::u16string path = Wide(dir.file("hook.bin"));
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite));
    // The limit is a running total of five bytes: "abc" takes three, "defg" gets two in before
    // failing, and "h" finds nothing left.
    talvotest::SetWriteFault(file, 5);
    EXPECT_TRUE(file.Write("abc", 3));
    EXPECT_FALSE(file.Write("defg", 4));  // only "de" fits
    EXPECT_EQ(CFileException::diskFull, file.GetLastCause());
    EXPECT_FALSE(file.Write("h", 1));
    EXPECT_EQ(5u, file.GetLength());
    // The fault and the recorded error are separate state, and each is cleared by its own call.
    talvotest::ClearFaults(file);
    file.ClearError();
    // The partial write moved the position to 5, so "i" lands right after "de" and the file ends
    // as "abcdei".
    EXPECT_TRUE(file.Write("i", 1));
    file.SeekToBegin();
    talvotest::SetReadFault(file, 2);
    char buffer[8];
    // Six bytes are there, but the fault stops the read after two. The bytes moved are still
    // counted, and the failure shows in the cause, hardIO when none is given.
    EXPECT_EQ(2u, file.Read(buffer, sizeof buffer));
    EXPECT_EQ(CFileException::hardIO, file.GetLastCause());
    file.Close();
    EXPECT_EQ("abcdei", Contents(dir.file("hook.bin")));

    // The process-wide form reaches files opened by code under test.
    talvotest::SetWriteFaultForNewFiles(2);
    CFile inner;
    ASSERT_TRUE(inner.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    talvotest::ClearFaultForNewFiles();
    // The limit was taken on when this file opened, so it still applies after the process-wide
    // setting is cleared. The file opened afterwards has none.
    EXPECT_FALSE(inner.Write("xyz", 3));
    EXPECT_EQ(CFileException::diskFull, inner.GetLastCause());
    CFile later;
    ASSERT_TRUE(later.Open(Wide(dir.file("later.bin")).c_str(), CFile::modeCreate | CFile::modeWrite));
    EXPECT_TRUE(later.Write("xyz", 3));
}

// The hook counts the bytes a call moves, holds for bytes already read ahead into the buffer, and
// a file's faults end with its open.
TEST(File, TestHookReadFaultsCountMovedBytesAndEndWithTheOpen) {
    talvotest::TempDir dir;
    const std::string name = dir.file("ten.bin");
    std::ofstream(name, std::ios::binary) << "0123456789";
    const std::u16string path = Wide(name);
    char buffer[16] = {};

    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
    ASSERT_EQ(1u, file.Read(buffer, 1));  // the rest is read ahead
    talvotest::SetReadFault(file, 3);
    // Takes "1" and "2", leaving one of the three allowed bytes; the next read asks for four and
    // gets only "3".
    EXPECT_EQ(2u, file.Read(buffer, 2));
    EXPECT_FALSE(file.Failed());
    EXPECT_EQ(1u, file.Read(buffer, 4));  // served from the buffer, cut to what is left
    EXPECT_EQ('3', buffer[0]);
    EXPECT_EQ(CFileException::hardIO, file.GetLastCause());
    EXPECT_EQ(ERROR_IO_DEVICE, file.GetLastOsError());
    EXPECT_EQ(0u, file.Read(buffer, 1));

    // A read at the end moves nothing and spends nothing.
    talvotest::SetReadFault(file, 4, CFileException::diskFull);
    file.ClearError();
    ASSERT_EQ(10u, file.Seek(0, CFile::end));
    EXPECT_EQ(0u, file.Read(buffer, 4));
    EXPECT_FALSE(file.Failed());
    file.SeekToBegin();
    // The read at the end used up nothing, so all four bytes are still allowed. Reaching the limit
    // exactly is no failure; the next byte asked for is.
    EXPECT_EQ(4u, file.Read(buffer, 4));
    EXPECT_FALSE(file.Failed());
    EXPECT_EQ(0u, file.Read(buffer, 1));
    EXPECT_EQ(CFileException::diskFull, file.GetLastCause());
    file.Close();

    // A fault set on a file before it opens is gone once it does.
    CFile again;
    // A limit of 0 would fail the very first byte if it outlived the open.
    talvotest::SetReadFault(again, 0);
    ASSERT_TRUE(again.Open(path.c_str(), CFile::modeRead));
    EXPECT_EQ(10u, again.Read(buffer, sizeof buffer));
    EXPECT_FALSE(again.Failed());
}

TEST(File, PositionsBeyondTwoGigabytesOnASparseFile) {
    talvotest::TempDir dir;
    std::u16string path = Wide(dir.file("sparse.bin"));
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeReadWrite));
    // Just above 32 bits: an offset cut to 32 bits anywhere on the way would come out as 17.
    const ULONGLONG far = (ULONGLONG(1) << 32) + 17;
    // Seeking past the end of an empty file is allowed; the write that follows creates the hole.
    EXPECT_EQ(far, file.Seek(static_cast<LONGLONG>(far), CFile::begin));
    ASSERT_TRUE(file.Write("tail", 4));
    EXPECT_EQ(far + 4, file.GetPosition());
    EXPECT_EQ(far + 4, file.GetLength());
    EXPECT_EQ(far, file.Seek(-4, CFile::end));
    char buffer[4];
    EXPECT_EQ(4u, file.Read(buffer, 4));
    EXPECT_EQ(0, std::memcmp(buffer, "tail", 4));
    // 2147483648 is the first offset that a signed 32-bit value cannot hold.
    EXPECT_EQ(ULONGLONG(1) << 31, file.Seek(static_cast<LONGLONG>(ULONGLONG(1) << 31), CFile::begin));
    EXPECT_EQ(4u, file.Read(buffer, 4));
    EXPECT_EQ(0, std::memcmp(buffer, "\0\0\0\0", 4));  // the hole reads as zeros
    // 3 GiB lies below the tail, so this shrinks the file, again to a length beyond the signed
    // 32-bit range.
    EXPECT_TRUE(file.SetLength(3ULL << 30));
    EXPECT_EQ(3ULL << 30, file.GetLength());
}

TEST(File, RemoveAndRename) {
    talvotest::TempDir dir;
    std::u16string a = Wide(dir.file("a.txt")), b = Wide(dir.file("b.txt")), c = Wide(dir.file("c.txt"));
    {
        // Both files are closed at the end of this block, before the renames. The second exists
        // only to be a target that is already taken.
        CFile f(a.c_str(), CFile::modeCreate | CFile::modeWrite);
        ASSERT_TRUE(f.IsOpen());
        CFile g(c.c_str(), CFile::modeCreate | CFile::modeWrite);
    }
    EXPECT_TRUE(CFile::Rename(a.c_str(), b.c_str()));
    CFileException error;
    EXPECT_FALSE(CFile::Rename(b.c_str(), c.c_str(), &error));  // an existing target is kept
    EXPECT_EQ(ERROR_ALREADY_EXISTS, error.m_lOsError);
    // The first rename moved the source away, so the missing source is what gets reported,
    // although the target exists too.
    EXPECT_FALSE(CFile::Rename(a.c_str(), b.c_str(), &error));
    EXPECT_EQ(CFileException::fileNotFound, error.m_cause);
    // Succeeds only if the refused rename left its source in place.
    EXPECT_TRUE(CFile::Remove(b.c_str()));
    EXPECT_FALSE(CFile::Remove(b.c_str(), &error));
    EXPECT_EQ(CFileException::fileNotFound, error.m_cause);
    std::u16string folder = Wide(dir.path());
    // Remove is for files: a folder is refused with accessDenied, the cause that opening one
    // gives.
    EXPECT_FALSE(CFile::Remove(folder.c_str(), &error));
    EXPECT_EQ(CFileException::accessDenied, error.m_cause);
}

TEST(FileException, CauseTables) {
    // Several system codes may share a cause, as the two disk-full codes do. The last row is a
    // code without an entry, which must fall back to genericException.
    struct Case {
        LONG os;
        int cause;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound}, {ERROR_PATH_NOT_FOUND, CFileException::badPath},
        {ERROR_ACCESS_DENIED, CFileException::accessDenied}, {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
        {ERROR_DISK_FULL, CFileException::diskFull}, {ERROR_HANDLE_DISK_FULL, CFileException::diskFull},
        {ERROR_NEGATIVE_SEEK, CFileException::badSeek}, {ERROR_LOCK_VIOLATION, CFileException::lockViolation},
        {ERROR_HANDLE_EOF, CFileException::endOfFile}, {ERROR_INVALID_HANDLE, CFileException::invalidFile},
        {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles}, {12345, CFileException::genericException},
    };
    for (const Case& c : cases) EXPECT_EQ(c.cause, CFileException::OsErrorToException(c.os)) << c.os;
    // errno values have their own conversion, which must reach the same causes as the Win32 codes.
    EXPECT_EQ(CFileException::diskFull, CFileException::ErrnoToException(ENOSPC));
    EXPECT_EQ(CFileException::accessDenied, CFileException::ErrnoToException(EACCES));
    EXPECT_EQ(CFileException::tooManyOpenFiles, CFileException::ErrnoToException(EMFILE));
}

TEST(File, WindowsPathsGoThroughTheFileSystemBoundary) {
    talvotest::TempDir dir;
    // Maps drive Q to the temporary directory, so that Q:\take.bin becomes take.bin inside it.
    setenv("TALVO_DRIVE_Q", dir.path().c_str(), 1);
    {
        CFile file;
        ASSERT_TRUE(file.Open(u"Q:\\take.bin", CFile::modeCreate | CFile::modeWrite));
        EXPECT_TRUE(file.Write("ok", 2));
    }
    // The environment belongs to the whole process, so the mapping is removed before later tests
    // run. The file was already closed by the block above.
    unsetenv("TALVO_DRIVE_Q");
    EXPECT_EQ("ok", Contents(dir.file("take.bin")));
}
