/*
 * Drives the Windows-style file calls against real files and checks three things together: the
 * result, the last-error value and what is left on disk. Tests set files up and inspect them
 * through plain streams or POSIX calls, and act on them through the UTF-16 calls, so a check does
 * not lean on the call it judges. The later part covers sharing: one table of open pairs is played
 * against a handle in this process, then against one held by a forked child. That child reports
 * and is released through pipes, so the order of steps does not hang on timing.
 */
#include "platform/win/File.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/FileIo.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"
#include "platform/win/Time.h"
#include "tests/support/TempDir.h"

namespace {

using String = std::u16string;

String W(const std::string& s) { return TalvoWidePath(s); }

// The stream is a temporary, so the text is flushed and the file closed by the end of the
// statement; the next call finds it complete. An existing file is emptied first.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that cannot be opened gives an empty string, just as an empty file does. Callers that
// must tell the two apart ask Exists first.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// stat follows symbolic links, and any failure counts as absent, not just a missing name.
bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The test framework builds a new fixture object for each test, so files made by one test are not
// met by the next. P(name) and dir.file(name) name the same file, the first for the calls under
// test and the second for the helpers above.
class Files : public ::testing::Test {
protected:
    talvotest::TempDir dir;
    String P(const std::string& name) const { return W(dir.file(name)); }
};

// Runs the five dispositions with the file absent and present, which makes ten rows. The file is
// put into the row's starting state, opened, closed and then read back.
TEST_F(Files, CreateDispositions) {
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        // Expected last error, which also matters when the open succeeds: CREATE_ALWAYS and
        // OPEN_ALWAYS return a good handle and still report ERROR_ALREADY_EXISTS when the file was
        // there.
        DWORD error;
        std::string contentAfter;  // "-" when no file is left
    } cases[] = {
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
    };
    for (const Case& c : cases) {
        std::string path = dir.file("f.bin");
        ::unlink(path.c_str());
        if (c.exists) WriteText(path, "old");
        // A value no row expects, so a successful open must itself set the last error to
        // ERROR_SUCCESS; leaving the old value in place would fail the check.
        SetLastError(12345);
        HANDLE h = CreateFileW(W(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, c.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.disposition << " " << c.exists;
        EXPECT_EQ(GetLastError(), c.error) << c.disposition << " " << c.exists;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        // Exists separates no file from an empty one: OPEN_EXISTING on a missing file must leave
        // "-", while CREATE_NEW on a missing file must leave "".
        EXPECT_EQ(Exists(path) ? ReadText(path) : "-", c.contentAfter) << c.disposition << " " << c.exists;
    }
    // 99 is none of the dispositions, so the call is refused for its argument; the file x does not
    // exist either, yet the error is not a missing file.
    EXPECT_EQ(CreateFileW(P("x").c_str(), GENERIC_READ, 0, nullptr, 99, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// One handle is taken through a chain of steps where each relies on the position or size the one
// before it left, so a step put in between changes the numbers below.
TEST_F(Files, ReadWriteSeekAndSize) {
    HANDLE h = CreateFileW(P("data").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    // The write left the position at 11. Moving to 6 lands on the w of "hello world", so the five
    // bytes read next are "world" and the position is 11 again.
    EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(h, buf, 5, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "world");
    ASSERT_TRUE(ReadFile(h, buf, 5, &n, nullptr));  // at the end: success with nothing read
    EXPECT_EQ(n, 0u);
    // The end is 11, so -5 gives 6, and -1 from there gives 5. SetEndOfFile cuts at that position,
    // which leaves "hello".
    EXPECT_EQ(SetFilePointer(h, -5, nullptr, FILE_END), 6u);
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_CURRENT), 5u);
    ASSERT_TRUE(SetEndOfFile(h));
    // Seeded with 99 to show that the call writes the high part even when it is zero.
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(h, &high), 5u);
    EXPECT_EQ(high, 0u);
    // The position is 5, so -10 would give -5; the move is refused as a negative seek.
    EXPECT_EQ(SetFilePointer(h, -10, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));

    // Positions beyond 4 GB need the high part, in and out.
    LONG hi = 1;
    // High part 1 and low part 16 make 0x100000010. The return value carries just the low 32 bits,
    // and the high part comes back through hi.
    EXPECT_EQ(SetFilePointer(h, 16, &hi, FILE_BEGIN), 16u);
    EXPECT_EQ(hi, 1);
    // The position is still 0x100000010. Without a place for the high part the call fails, since
    // the answer 16 alone would be wrong.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    LARGE_INTEGER move, pos;
    // A move of zero from the current position is how the position is read; this form returns all
    // 64 bits at once.
    move.QuadPart = 0;
    ASSERT_TRUE(SetFilePointerEx(h, move, &pos, FILE_CURRENT));
    EXPECT_EQ(pos.QuadPart, 0x100000010LL);
    move.QuadPart = 2;
    ASSERT_TRUE(SetFilePointerEx(h, move, &pos, FILE_BEGIN));
    EXPECT_EQ(pos.QuadPart, 2);

    // The handle was not opened for overlapped use, so the read is finished when the call returns.
    // Offset 1 chooses the bytes, not the handle's position of 2: from "hello" three bytes give
    // "ell".
    OVERLAPPED at{};
    at.Offset = 1;
    // Manual reset and unsignalled at the start, so finding it signalled below proves that the
    // read set it, and looking at it does not clear it.
    at.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(ReadFile(h, buf, 3, &n, &at));
    EXPECT_EQ(std::string(buf, 3), "ell");
    EXPECT_EQ(WaitForSingleObject(at.hEvent, 0), WAIT_OBJECT_0);
    DWORD transferred = 0;
    EXPECT_TRUE(GetOverlappedResult(h, &at, &transferred, TRUE));
    EXPECT_EQ(transferred, 3u);
    CloseHandle(at.hEvent);

    EXPECT_TRUE(FlushFileBuffers(h));
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    // Still 5: the seek past 4 GB moved the position without growing the file.
    EXPECT_EQ(size.QuadPart, 5);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(ReadText(dir.file("data")), "hello");
    // The handle value was closed above, so it must be refused as invalid and not reach any file.
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Each row puts the position somewhere, tries a move that must fail with a given error, and then
// checks that the position is still where it was put.
TEST_F(Files, RefusedMovesLeaveThePositionAlone) {
    HANDLE h = CreateFileW(P("pos").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
    // The file holds 10 bytes, so -11 from the end gives -1, as does -4 from 3. Starting at
    // 0x90000000, adding 0x7FFFFFFF gives 0x10FFFFFFF, which needs more than 32 bits. 0xF0000000
    // plus 0x0FFFFFFF gives 0xFFFFFFFF, which fits but equals INVALID_SET_FILE_POINTER and so
    // cannot be returned as a position. 5 plus LLONG_MAX overflows 64 bits.
    struct Case {
        const char* what;
        LONGLONG start;
        LONGLONG distance;
        DWORD method;
        // Rows with this set go through both SetFilePointer with a high part and SetFilePointerEx,
        // which must agree; the others use the 32-bit form alone.
        bool withHigh;
        DWORD error;
    } cases[] = {
        {"before the start from the end", 3, -11, FILE_END, false, ERROR_NEGATIVE_SEEK},
        {"before the start from here", 3, -4, FILE_CURRENT, false, ERROR_NEGATIVE_SEEK},
        {"before the start from the beginning", 3, -1, FILE_BEGIN, true, ERROR_NEGATIVE_SEEK},
        {"past 32 bits without the high part", 0x90000000LL, 0x7FFFFFFF, FILE_CURRENT, false, ERROR_INVALID_PARAMETER},
        {"one past the last 32-bit position", 0xF0000000LL, 0x0FFFFFFF, FILE_CURRENT, false, ERROR_INVALID_PARAMETER},
        {"no such method", 7, 1, 7, false, ERROR_INVALID_PARAMETER},
        {"beyond the largest position", 5, LLONG_MAX, FILE_CURRENT, true, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LARGE_INTEGER at, now;
        at.QuadPart = c.start;
        // The 64-bit call sets the start because values such as 0x90000000 do not fit in a
        // positive LONG.
        ASSERT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
        if (c.withHigh) {
            // Splits the distance into two halves, and the sign travels in the high one: -1
            // becomes high -1 and low -1, while LLONG_MAX becomes high 0x7FFFFFFF and low -1.
            LONG high = static_cast<LONG>(c.distance >> 32);
            EXPECT_EQ(SetFilePointer(h, static_cast<LONG>(c.distance), &high, c.method), INVALID_SET_FILE_POINTER);
            EXPECT_EQ(GetLastError(), c.error);
            // Built again from the row, because high was handed to the call above as an output as
            // well and may no longer hold the distance.
            LARGE_INTEGER d;
            d.QuadPart = c.distance;
            EXPECT_FALSE(SetFilePointerEx(h, d, &now, c.method));
            EXPECT_EQ(GetLastError(), c.error);
        } else {
            EXPECT_EQ(SetFilePointer(h, static_cast<LONG>(c.distance), nullptr, c.method), INVALID_SET_FILE_POINTER);
            EXPECT_EQ(GetLastError(), c.error);
        }
        // Reads the position back with a move of zero, which does not disturb it.
        LARGE_INTEGER zero;
        zero.QuadPart = 0;
        ASSERT_TRUE(SetFilePointerEx(h, zero, &now, FILE_CURRENT));
        EXPECT_EQ(now.QuadPart, c.start);
    }
    CloseHandle(h);
}

// A transfer on an overlapped handle runs in the background; this waits for its end.
bool Finish(HANDLE h, BOOL started, OVERLAPPED* at, DWORD* n) {
    // A transfer that ended at once has already filled n, so there is nothing to wait for.
    if (started) return true;
    // The last error is looked at first, before another call can replace it: anything but
    // ERROR_IO_PENDING is a real failure. The TRUE makes the call wait, so the caller's record and
    // buffer may go away once this returns.
    return GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(h, at, n, TRUE);
}

// Threads sharing one handle read and write blocks at their own offsets; with a seek and a read
// in two steps, one thread's seek lands another's read in the wrong block.
TEST_F(Files, OffsetTransfersDoNotRaceOnTheSharedPosition) {
    // 64 blocks of 64 bytes make a file of 4096 bytes. Four readers at 4000 rounds make 16000
    // reads.
    constexpr int kBlocks = 64, kBlock = 64, kThreads = 4, kRounds = 4000;
    HANDLE h = CreateFileW(P("blocks").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::atomic<int> wrong{0}, done{0};
    // Gives a block its letter: block 0 is A, block 1 is H, block 2 is O. As 7 and 26 have no
    // common factor, blocks less than 26 apart differ, so a read that lands next door is seen;
    // blocks 0 and 26 do share a letter.
    auto fill = [](int block, int round) { return static_cast<char>('A' + (block * 7 + round) % 26); };
    {
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([&, t] {
                // Thread t takes blocks t, t+4, t+8 and so on, so a block has exactly one writer
                // and the writes do not overlap.
                for (int b = t; b < kBlocks; b += kThreads) {
                    std::vector<char> data(kBlock, fill(b, 0));
                    // The record and the data belong to this one pass. That works because Finish
                    // does not return while the transfer is still pending.
                    OVERLAPPED at{};
                    at.Offset = static_cast<DWORD>(b * kBlock);
                    DWORD n = 0;
                    if (!Finish(h, WriteFile(h, data.data(), kBlock, &n, &at), &at, &n) || n != kBlock) ++wrong;
                }
            });
        // The writers must be done before any reader starts, since the readers expect final
        // contents in all blocks.
        for (auto& w : writers) w.join();
    }
    ASSERT_EQ(wrong.load(), 0);
    std::vector<std::thread> readers;
    std::atomic<int> ready{0};
    for (int t = 0; t < kThreads; ++t)
        readers.emplace_back([&, t] {
            std::vector<char> data(kBlock);
            // Readers count themselves in and spin until all four have arrived, so that their
            // reads overlap as much as possible.
            ++ready;
            while (ready.load() < kThreads) {
            }
            for (int r = 0; r < kRounds; ++r) {
                // 13 is odd, so it shares no factor with 64 and a thread passes through all blocks
                // every 64 rounds. In round 0 the four threads read blocks 0, 29, 58 and 23.
                int b = (r * 13 + t * 29) % kBlocks;
                OVERLAPPED at{};
                at.Offset = static_cast<DWORD>(b * kBlock);
                DWORD n = 0;
                // A failed or short read counts as wrong and skips the count in done, so both
                // totals checked at the end show it.
                if (!Finish(h, ReadFile(h, data.data(), kBlock, &n, &at), &at, &n) || n != kBlock) {
                    ++wrong;
                    continue;
                }
                for (char c : data)
                    if (c != fill(b, 0)) {
                        ++wrong;
                        break;
                    }
                // Counts reads that came back with full length, even if their contents were wrong;
                // the mismatch itself is counted in wrong.
                ++done;
            }
        });
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(done.load(), kThreads * kRounds);
    CloseHandle(h);

    // A handle opened for plain I/O moves its position past an offset transfer, as Windows does.
    HANDLE plain = CreateFileW(P("blocks").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(plain, INVALID_HANDLE_VALUE);
    char buf[8];
    DWORD n = 0;
    OVERLAPPED at{};
    // Offset 1000 plus the 8 bytes read leaves the position at 1008, although it was 0 before the
    // call.
    at.Offset = 1000;
    ASSERT_TRUE(ReadFile(plain, buf, 8, &n, &at));
    EXPECT_EQ(SetFilePointer(plain, 0, nullptr, FILE_CURRENT), 1008u);
    CloseHandle(plain);
}

// The deletion is tied to the file behind the handle, not to the name it was opened by. The
// renames go straight to the system, so the handle's owner is not told of them.
TEST_F(Files, DeleteOnCloseRemovesOnlyTheFileItOpened) {
    // The plain case.
    HANDLE h = CreateFileW(P("scratch").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Exists(dir.file("scratch")));
    CloseHandle(h);
    EXPECT_FALSE(Exists(dir.file("scratch")));

    // The name now holds another file: that file stays.
    h = CreateFileW(P("scratch").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Takes the opened file away from its name, so the file written next under that name is a
    // different one. Deleting by the remembered path would destroy it.
    ASSERT_EQ(::rename(dir.file("scratch").c_str(), dir.file("moved").c_str()), 0);
    WriteText(dir.file("scratch"), "someone else's");
    CloseHandle(h);
    EXPECT_EQ(ReadText(dir.file("scratch")), "someone else's");

    // The folder was renamed meanwhile: the file opened still goes.
    ASSERT_EQ(::mkdir(dir.file("box").c_str(), 0777), 0);
    h = CreateFileW(P("box/tmp").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // After this the opened file is box2/tmp, and the old path box/tmp is filled with a new file.
    // Closing must find the first and spare the second.
    ASSERT_EQ(::rename(dir.file("box").c_str(), dir.file("box2").c_str()), 0);
    ::mkdir(dir.file("box").c_str(), 0777);
    WriteText(dir.file("box/tmp"), "new");
    CloseHandle(h);
    EXPECT_FALSE(Exists(dir.file("box2/tmp")));
    EXPECT_EQ(ReadText(dir.file("box/tmp")), "new");
}

// A move without MOVEFILE_REPLACE_EXISTING against a file made at the same moment: one of the
// two wins and nothing is lost.
TEST_F(Files, MoveWithoutReplaceNeverOverwritesAFileThatAppears) {
    constexpr int kRounds = 200;
    int moved = 0, made = 0;
    for (int r = 0; r < kRounds; ++r) {
        WriteText(dir.file("src"), "mover");
        // Holds the maker in its loop until this thread is about to move, which brings the two
        // operations as close together as a flag can.
        std::atomic<bool> go{false};
        // A plain bool is enough: the maker writes it, and this thread reads it after join, which
        // orders the two.
        bool createOk = false;
        std::thread maker([&] {
            while (!go.load()) {
            }
            HANDLE h = CreateFileW(P("dst").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                DWORD n;
                WriteFile(h, "maker", 5, &n, nullptr);
                CloseHandle(h);
                createOk = true;
            }
        });
        go = true;
        bool moveOk = MoveFileW(P("src").c_str(), P("dst").c_str());
        maker.join();
        // Exactly one side may succeed. Both succeeding would mean that one file was overwritten;
        // both failing would mean that neither took a free name.
        ASSERT_NE(moveOk, createOk) << "round " << r;
        if (moveOk) {
            ++moved;
            EXPECT_FALSE(Exists(dir.file("src")));
            EXPECT_EQ(ReadText(dir.file("dst")), "mover");
        } else {
            ++made;
            // The last error is kept per thread, so this is the value from MoveFileW above,
            // whatever the maker's calls set in their own thread.
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
            EXPECT_EQ(ReadText(dir.file("src")), "mover");
            EXPECT_EQ(ReadText(dir.file("dst")), "maker");
        }
        ::unlink(dir.file("src").c_str());
        ::unlink(dir.file("dst").c_str());
    }
    // How the rounds split between the two depends on scheduling, so the sum is checked and not
    // either share.
    EXPECT_EQ(moved + made, kRounds);
}

// Covers which error a failure gives, where callers may act on the difference: a missing last part
// of a path is a missing file, a missing folder on the way is a missing path.
TEST_F(Files, ErrorsAsWindowsReportsThem) {
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0777), 0);
    WriteText(dir.file("sub/f"), "x");
    WriteText(dir.file("ro"), "keep");
    ::chmod(dir.file("ro").c_str(), 0444);

    // Returns the error as a value so that a table can hold it. It is saved right after the open,
    // before other calls can change it. A handle that opened is closed at once, because with share
    // mode 0 it would get in the way of later opens.
    auto open = [&](const String& name, DWORD access, DWORD disposition, DWORD flags = 0) {
        HANDLE h = CreateFileW(name.c_str(), access, 0, nullptr, disposition, flags, nullptr);
        DWORD e = GetLastError();
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return static_cast<DWORD>(ERROR_SUCCESS);
        }
        return e;
    };
    // The opens run while this array is being initialised, from top to bottom; the loop after it
    // does nothing but compare.
    struct Case {
        const char* what;
        DWORD got, expected;
    } cases[] = {
        {"missing file", open(P("nope"), GENERIC_READ, OPEN_EXISTING), ERROR_FILE_NOT_FOUND},
        {"missing folder", open(P("nodir/nope"), GENERIC_READ, OPEN_EXISTING), ERROR_PATH_NOT_FOUND},
        {"create in missing folder", open(P("nodir/new"), GENERIC_WRITE, CREATE_NEW), ERROR_PATH_NOT_FOUND},
        {"a folder", open(P("sub"), GENERIC_READ, OPEN_EXISTING), ERROR_ACCESS_DENIED},
        {"a folder with backup semantics", open(P("sub"), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS),
         ERROR_SUCCESS},
        {"file used as folder", open(P("sub/f/x"), GENERIC_READ, OPEN_EXISTING), ERROR_PATH_NOT_FOUND},
        {"empty name", open(u"", GENERIC_READ, OPEN_EXISTING), ERROR_PATH_NOT_FOUND},
        {"truncate without write access", open(P("sub/f"), GENERIC_READ, TRUNCATE_EXISTING), ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

    EXPECT_FALSE(CreateDirectoryW(P("sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The parent a does not exist, and folders on the way are not made, so this is a missing path.
    EXPECT_FALSE(CreateDirectoryW(P("a/b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // sub still holds f, so it is refused and its contents stay.
    EXPECT_FALSE(RemoveDirectoryW(P("sub").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    // A file given to the folder call has an error of its own, ERROR_DIRECTORY, and stays in place
    // for the read test below.
    EXPECT_FALSE(RemoveDirectoryW(P("sub/f").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
    EXPECT_FALSE(DeleteFileW(P("nope").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(DeleteFileW(P("sub").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DeleteFileW(P("ro").c_str()));  // read-only files are not deleted
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadText(dir.file("ro")), "keep");

    HANDLE w = CreateFileW(P("sub/f").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    char c;
    DWORD n;
    // The handle asked for write access alone, so reading through it is denied, even though the
    // file itself can be read.
    EXPECT_FALSE(ReadFile(w, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(w);
}

// The /dev/full device on Linux can be opened for writing but fails each write for want of space,
// which gives a full disk without filling one.
TEST_F(Files, FullDiskIsReported) {
    // Asked of the system, not of the code under test: without the device there is nothing to open.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full here";
    HANDLE h = CreateFileW(u"/dev/full", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    // Starts at 7 so that the zero checked below must have been written by the failing call.
    DWORD n = 7;
    EXPECT_FALSE(WriteFile(h, "abc", 3, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(n, 0u);
    CloseHandle(h);
}

// The environment variable TALVO_DRIVE_T says which folder stands for drive T. The folder is made
// through T: and the file through t:, and both must land in the same place, with backslashes taken
// as separators.
TEST_F(Files, DriveLettersGoThroughTheMapping) {
    setenv("TALVO_DRIVE_T", dir.path().c_str(), 1);
    ASSERT_TRUE(CreateDirectoryW(u"T:\\Songs", nullptr));
    HANDLE h = CreateFileW(u"t:\\Songs\\take 1.wav", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n;
    WriteFile(h, "RIFF", 4, &n, nullptr);
    CloseHandle(h);
    // The environment belongs to the whole process, so the mapping is taken out again; the check
    // that follows uses the native path and does not need it.
    unsetenv("TALVO_DRIVE_T");
    EXPECT_EQ(ReadText(dir.file("Songs/take 1.wav")), "RIFF");
}

// The steps build on each other: the contents of a move to b, then to c, and c is the source for
// the copies, so the order must stay.
TEST_F(Files, MoveAndCopy) {
    WriteText(dir.file("a"), "AAA");
    WriteText(dir.file("b"), "BB");
    EXPECT_FALSE(MoveFileW(P("a").c_str(), P("b").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(ReadText(dir.file("a")), "AAA");
    EXPECT_EQ(ReadText(dir.file("b")), "BB");
    // With the replace flag the same move goes through: b takes over "AAA" and a is gone.
    EXPECT_TRUE(MoveFileExW(P("a").c_str(), P("b").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_FALSE(Exists(dir.file("a")));
    EXPECT_EQ(ReadText(dir.file("b")), "AAA");
    EXPECT_TRUE(MoveFileW(P("b").c_str(), P("c").c_str()));
    // b was moved to c on the line before, so now the source is missing.
    EXPECT_FALSE(MoveFileW(P("b").c_str(), P("d").c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A move put off until restart is refused outright, and c stays where it is for the copies
    // that follow.
    EXPECT_FALSE(MoveFileExW(P("c").c_str(), P("d").c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));

    WriteText(dir.file("target"), "old");
    // TRUE forbids overwriting. A copy reports ERROR_FILE_EXISTS here, where a move onto an
    // existing file reports ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(CopyFileW(P("c").c_str(), P("target").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(ReadText(dir.file("target")), "old");
    EXPECT_FALSE(CopyFileW(P("missing").c_str(), P("target").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(ReadText(dir.file("target")), "old");  // a failed copy leaves the target alone

    // A fixed time set on the source. Finding it again on the copy shows that the write time was
    // carried over, since a time taken during the copy would differ.
    FILETIME stamp{0x2A000000u, 0x01D00000u};
    HANDLE h = CreateFileW(P("c").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &stamp));
    CloseHandle(h);
    EXPECT_TRUE(CopyFileW(P("c").c_str(), P("target").c_str(), FALSE));
    EXPECT_EQ(ReadText(dir.file("target")), "AAA");
    EXPECT_TRUE(CopyFileW(P("c").c_str(), P("fresh").c_str(), TRUE));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExW(P("fresh").c_str(), GetFileExInfoStandard, &data));
    // Zero means equal to the last unit of the time value, so rounding to whole seconds anywhere
    // on the way would show whenever it changed the stamp.
    EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &stamp), 0);
    EXPECT_EQ(data.nFileSizeLow, 3u);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0777), 0);
    EXPECT_FALSE(CopyFileW(P("folder").c_str(), P("x").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(Files, TimesThroughTheHandle) {
    HANDLE h = CreateFileW(P("t").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    // The two stamps differ, so mixing up access and write time would be noticed.
    FILETIME access{0x11111110u, 0x01D10000u}, write{0x22222220u, 0x01D20000u};
    // The null creation time asks for no change to it; the two times given are set together.
    ASSERT_TRUE(SetFileTime(h, nullptr, &access, &write));
    FILETIME c, a, w;
    ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
    EXPECT_EQ(CompareFileTime(&a, &access), 0);
    EXPECT_EQ(CompareFileTime(&w, &write), 0);
    FILETIME keep{0xFFFFFFFFu, 0xFFFFFFFFu};
    ASSERT_TRUE(SetFileTime(h, nullptr, &keep, nullptr));  // all ones: leave as it is
    ASSERT_TRUE(GetFileTime(h, nullptr, &a, nullptr));
    EXPECT_EQ(CompareFileTime(&a, &access), 0);
    CloseHandle(h);
}

// Attributes are tested here bit by bit, so the checks hold whether or not the file system can
// store them; exact values are left to the next test.
TEST_F(Files, Attributes) {
    WriteText(dir.file("plain"), "x");
    WriteText(dir.file(".secret"), "x");
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0777), 0);
    DWORD plain = GetFileAttributesW(P("plain").c_str());
    EXPECT_EQ(plain & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
    // Either bit will do for an ordinary file. The next test demands ARCHIVE where extended
    // attributes work.
    EXPECT_NE(plain & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL), 0u);
    // The leading dot in the name is enough to make a file hidden; nothing was set on it.
    EXPECT_NE(GetFileAttributesW(P(".secret").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_EQ(GetFileAttributesW(P("sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributesW(P("none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(GetFileAttributesW(P("none/deeper").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

    // Read-only must block the deletion below. Setting NORMAL takes it off, and then the same
    // deletion succeeds.
    ASSERT_TRUE(SetFileAttributesW(P("plain").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(GetFileAttributesW(P("plain").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_FALSE(DeleteFileW(P("plain").c_str()));
    ASSERT_TRUE(SetFileAttributesW(P("plain").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(P("plain").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_TRUE(DeleteFileW(P("plain").c_str()));
    EXPECT_FALSE(SetFileAttributesW(P("plain").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Files, StoredAttributesWhereTheFileSystemKeepsThem) {
    WriteText(dir.file("f"), "x");
    // Tries to store an extended attribute on the file itself, as support depends on the file
    // system under the temporary folder. Where that fails the test is skipped.
    if (::setxattr(dir.file("f").c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no extended attributes";
    EXPECT_EQ(GetFileAttributesW(P("f").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    // The name f has no leading dot, so hidden cannot come from the name here and has to be
    // stored.
    ASSERT_TRUE(SetFileAttributesW(P("f").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    // The values are compared whole: ARCHIVE, reported before, must be gone, since setting
    // replaces the attributes and does not add to them.
    EXPECT_EQ(GetFileAttributesW(P("f").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(SetFileAttributesW(P("f").c_str(), FILE_ATTRIBUTE_NORMAL));
    // NORMAL is remembered as such. The file does not fall back to ARCHIVE, which it reported
    // before anything was set.
    EXPECT_EQ(GetFileAttributesW(P("f").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(SetFileAttributesW(P("f").c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetFileAttributesW(P("f").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(P("f").c_str(), FILE_ATTRIBUTE_NORMAL));
}

// Paths are resolved as text, so those in the table need not exist. Drive and share paths come out
// with backslashes, rooted and relative ones with slashes.
TEST_F(Files, FullPathNames) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    String here = W(cwd);
    struct Case {
        // The file part is what follows the last separator, and empty when the path ends in one.
        // Going up stops at the root: C:\.. stays C:\, and two steps up from \\srv\share\x stop at
        // the share.
        String in, out, filePart;
    } cases[] = {
        {u"C:\\a\\b\\..\\c", u"C:\\a\\c", u"c"},
        {u"C:\\a\\.\\b\\", u"C:\\a\\b\\", u""},
        {u"c:/a/b", u"c:\\a\\b", u"b"},
        {u"C:\\..", u"C:\\", u""},
        {u"C:", u"C:\\", u""},
        {u"\\\\srv\\share\\x\\..\\..", u"\\\\srv\\share\\", u""},
        {u"/x/y/../z", u"/x/z", u"z"},
        {u"/x//y\\z", u"/x/y/z", u"z"},
        {u"sub/f.txt", here + u"/sub/f.txt", u"f.txt"},
        {u".", here, here.substr(here.rfind(u'/') + 1)},
    };
    for (const Case& c : cases) {
        WCHAR buf[MAX_PATH];
        LPWSTR part = nullptr;
        DWORD n = GetFullPathNameW(c.in.c_str(), MAX_PATH, buf, &part);
        EXPECT_EQ(String(buf), c.out) << Utf16ToUtf8(c.in);
        // When the buffer is big enough the result is the length without the terminator; when it
        // is too small, as further down, the terminator is counted.
        EXPECT_EQ(n, c.out.size());
        // The pointer leads into buf, or may be null when there is no file part; both null and an
        // empty text are taken as empty.
        EXPECT_EQ(part ? String(part) : String(), c.filePart) << Utf16ToUtf8(c.in);
    }
    WCHAR small[4];
    // The path has 10 characters, and the terminator makes 11, which does not fit in 4.
    EXPECT_EQ(GetFullPathNameW(u"C:\\abc\\def", 4, small, nullptr), 11u);  // size needed with terminator

    // With a null buffer the function allocates the result, and the caller has to release it with
    // free.
    WCHAR* mine = _wfullpath(nullptr, u"C:\\x\\..\\y", 0);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(String(mine), u"C:\\y");
    std::free(mine);
    WCHAR out[8];
    // The path needs 13 places with its terminator and the buffer has 8. This call signals that by
    // null and ERANGE, not by the size needed.
    EXPECT_EQ(_wfullpath(out, u"C:\\long\\name", 8), nullptr);
    EXPECT_EQ(errno, ERANGE);
}

TEST_F(Files, CurrentFolderTempPathAndTempNames) {
    // The current folder is shared by the whole process, so it is saved here and restored before
    // the rest of the test goes on.
    WCHAR saved[4096];
    ASSERT_GT(GetCurrentDirectoryW(4096, saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(W(dir.path()).c_str()));
    WCHAR now[4096];
    GetCurrentDirectoryW(4096, now);
    char real[4096];
    // The system reports the current folder with symbolic links resolved, so the expected path has
    // to be resolved as well before comparing.
    ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
    EXPECT_EQ(String(now), W(real));
    WCHAR tiny[2];
    // A buffer that is too small yields the size needed, terminator included, and no failure
    // value.
    EXPECT_EQ(GetCurrentDirectoryW(2, tiny), String(now).size() + 1);
    EXPECT_FALSE(SetCurrentDirectoryW(u"no-such-folder"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(SetCurrentDirectoryW(saved));

    WCHAR temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(temp[n - 1], u'/');
    EXPECT_EQ(GetTempPathW(1, tiny), n + 1);

    WCHAR name[MAX_PATH];
    // The number 0 asks for a free name, and the file is created at once so that the name stays
    // taken.
    UINT unique = GetTempFileNameW(W(dir.path()).c_str(), u"TALVO", 0, name);
    ASSERT_NE(unique, 0u);
    String s(name);
    // The 4 covers the slash and the three letters TAL: of the prefix TALVO just the first three
    // characters are used.
    EXPECT_EQ(s.substr(0, W(dir.path()).size() + 4), W(dir.path()) + u"/TAL");
    EXPECT_EQ(s.substr(s.size() - 4), u".TMP");
    EXPECT_TRUE(Exists(Utf16ToUtf8(s)));
    UINT second = GetTempFileNameW(W(dir.path()).c_str(), u"TALVO", 0, name);
    // The first file still exists, so its number cannot be handed out again.
    EXPECT_NE(second, unique);
    // The low 16 bits of the given number are used: 0x1234A becomes 0x234A. The prefix ab is
    // shorter than three letters and is used as it is.
    EXPECT_EQ(GetTempFileNameW(u"C:\\Temp", u"ab", 0x1234A, name), 0x234Au);
    EXPECT_EQ(String(name), u"C:\\Temp\\ab234A.TMP");  // a given number creates nothing
}

// These functions report failure by -1 or null, with the reason in errno and not in the last
// error, so errno is checked right after the call it belongs to.
TEST_F(Files, RuntimeFunctions) {
    ASSERT_EQ(_wmkdir(P("made").c_str()), 0);
    EXPECT_EQ(_wmkdir(P("made").c_str()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(_wmkdir(P("x/y").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_waccess(P("made").c_str(), 0), 0);
    EXPECT_EQ(_waccess(P("gone").c_str(), 0), -1);
    EXPECT_EQ(errno, ENOENT);
    // The folder exists, so the failure is about the mode: 1 is not a mode that _waccess knows,
    // and it is refused with EINVAL.
    EXPECT_EQ(_waccess(P("made").c_str(), 1), -1);
    EXPECT_EQ(errno, EINVAL);

    FILE* f = _wfopen(P("r.txt").c_str(), u"wt");
    ASSERT_NE(f, nullptr);
    std::fputs("line\n", f);
    std::fclose(f);
    // The encoding suffix in the mode is accepted, and reading through the narrow functions still
    // gives the plain text back.
    f = _wfopen(P("r.txt").c_str(), u"r, ccs=UTF-8");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    ASSERT_NE(std::fgets(buf, sizeof(buf), f), nullptr);
    EXPECT_STREQ(buf, "line\n");
    std::fclose(f);
    // q is no valid mode, so no stream comes back although the file exists.
    EXPECT_EQ(_wfopen(P("r.txt").c_str(), u"q"), nullptr);
    EXPECT_EQ(_wfopen(P("missing").c_str(), u"rb"), nullptr);

    WriteText(dir.file("other"), "o");
    // Unlike the POSIX rename, this one does not replace an existing target; both files stay, and
    // r.txt is renamed further down.
    EXPECT_EQ(_wrename(P("r.txt").c_str(), P("other").c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(_wrename(P("r.txt").c_str(), P("moved").c_str()), 0);
    EXPECT_EQ(_wremove(P("made").c_str()), -1);  // folders are not removed by _wremove
    EXPECT_EQ(_wremove(P("moved").c_str()), 0);
    EXPECT_EQ(_wremove(P("moved").c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_wrmdir(P("made").c_str()), 0);
}

}  // namespace

namespace {

constexpr DWORD kR = GENERIC_READ, kW = GENERIC_WRITE, kRW = GENERIC_READ | GENERIC_WRITE;
// What a handle lets others do while it is open, as opposed to the access above, which is what it
// wants for itself. Deletion has a share bit here, and its access is the separate DELETE right.
constexpr DWORD kSR = FILE_SHARE_READ, kSW = FILE_SHARE_WRITE, kSD = FILE_SHARE_DELETE;

// Pairs of opens: the first handle's access and share, the second's, and whether it opens while
// the first lives.
struct ShareCase {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool opens;
};
// The second open goes through when each side's access is covered by the other's share. In the
// fourth row the reader admits writers, but the writer shares writing alone and so does not cover
// the reader's reading: refused. In the last row the first handle asks for no access, so its share
// of 0 binds nobody. Both tests of share modes below run this same table.
const ShareCase kShareCases[] = {
    {kR, kSR, kR, kSR, true},                    // two readers
    {kR, kSR, kW, kSR | kSW, false},             // a writer while a reader keeps writers out
    {kR, kSR | kSW, kW, kSR | kSW, true},        // ... and while one lets them in
    {kR, kSR | kSW, kW, kSW, false},             // a writer that keeps the reader's reading out
    {kW, kSR, kR, kSR, false},                   // a reader that keeps the writer out
    {kW, kSR, kR, kSR | kSW, true},              // a reader that lets the writer on
    {kR, 0, kR, kSR | kSW | kSD, false},         // held alone
    {kR, kSR | kSW, kR, 0, false},               // wants it alone while another has it
    {kRW, kSR | kSW, kRW, kSR | kSW, true},
    {kR, kSR, DELETE, kSR | kSW | kSD, false},   // to be deleted while read without sharing that
    {kR, kSR | kSD, DELETE, kSR | kSW | kSD, true},
    {0, 0, kRW, 0, true},                        // a handle for the attributes only shares all
};

// Prints the raw numbers in decimal, so the first row reads 2147483648/1 then 2147483648/1.
std::string CaseName(const ShareCase& c) {
    return std::to_string(c.firstAccess) + "/" + std::to_string(c.firstShare) + " then " + std::to_string(c.secondAccess) + "/" +
           std::to_string(c.secondShare);
}

// The second open of the case while the first lives: it opens as the case says, or is refused as
// a sharing violation.
HANDLE OpenSecond(const String& path, const ShareCase& c) {
    HANDLE second = CreateFileW(path.c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
    // A non-fatal check, since the fatal ones cannot be used in a function that returns a value;
    // the handle still reaches the caller.
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
    if (second == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    // The caller owns the handle and has to close it, or it would count as a holder in the opens
    // that follow.
    return second;
}

// A second open of a file a handle holds is refused when it wants what that handle does not
// share, or shares less than that handle does; once the first handle goes it opens. A refused
// open that would empty the file leaves it whole. Each handle reads or writes only as it asked.
TEST_F(Files, ShareModesAndAccessAreHonouredAsAReaderExpects) {
    const std::string path = dir.file("shared.bin");
    for (const ShareCase& c : kShareCases) {
        SCOPED_TRACE(CaseName(c));
        // Written while no handle from the previous case is open, so each case starts from the
        // same contents.
        WriteText(path, "kept");
        HANDLE first = CreateFileW(P("shared.bin").c_str(), c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = OpenSecond(P("shared.bin"), c);
        if (second != INVALID_HANDLE_VALUE) {
            CloseHandle(second);
        } else {
            // Emptying it is refused the same way, and leaves it whole.
            if (c.secondAccess & GENERIC_WRITE) {
                // Emptying must wait until the share check has passed. If the file were cut first
                // and refused afterwards, the text would be lost although the open failed.
                EXPECT_EQ(CreateFileW(P("shared.bin").c_str(), c.secondAccess, c.secondShare, nullptr, CREATE_ALWAYS, 0, nullptr),
                          INVALID_HANDLE_VALUE);
                EXPECT_EQ(ReadText(path), "kept");
            }
        }
        CloseHandle(first);
        // With no other holder left, the same request must succeed in all rows. This shows that
        // closing gives up the claim, and that the refusal before was due to the first handle and
        // not to the request itself.
        second = CreateFileW(P("shared.bin").c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(second, INVALID_HANDLE_VALUE) << "still refused after the first handle closed";
        CloseHandle(second);
    }
    // Another name for the same file is the same file.
    WriteText(path, "kept");
    // A hard link gives one file two names. The refusal below therefore shows that claims are kept
    // by file and not by path.
    ASSERT_EQ(::link(path.c_str(), dir.file("other-name.bin").c_str()), 0);
    HANDLE reader = CreateFileW(P("shared.bin").c_str(), kR, kSR, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileW(P("other-name.bin").c_str(), kW, kSR | kSW, nullptr, TRUNCATE_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadText(path), "kept");
    // A handle reads or writes only as it was opened to.
    char buffer[4];
    DWORD done = 0;
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // All four bytes come back, so the refused write has neither changed the file nor moved the
    // position.
    EXPECT_TRUE(ReadFile(reader, buffer, 4, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "kept");
    CloseHandle(reader);
    HANDLE writer = CreateFileW(P("shared.bin").c_str(), kW, kSR, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(ReadFile(writer, buffer, 4, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(WriteFile(writer, "new!", 4, &done, nullptr));
    CloseHandle(writer);
    EXPECT_EQ(ReadText(path), "new!");
}

// A handle opened in a child process and held until the object goes; each step waits on a pipe.
class HeldElsewhere {
public:
    // Returns when the child has tried its open and said how it went, so the caller can test
    // against the held file at once, with no sleeping.
    HeldElsewhere(const String& path, DWORD access, DWORD share) {
        int ready[2], release[2];
        // Without pipes there is no child: the members keep their defaults, Opened is false and
        // the destructor has nothing to do.
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // The child opens the file itself, after the fork, so the claim is really another
            // process's. It has closed its own copy of the release pipe's write end; holding that
            // open would keep it from seeing the end of the pipe.
            const char opened = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr) != INVALID_HANDLE_VALUE;
            char c = 0;
            // Sends the result, then blocks until the parent closes its end, at which point read
            // returns 0. If the parent dies, its end closes too and the child does not linger.
            if (::write(ready[1], &opened, 1) == 1) (void)!::read(release[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char opened = 0;
        // This read waits for the child's answer. The parent has closed its own write end, so a
        // child that died early gives an end of file here and counts as not opened, where
        // otherwise the read would hang.
        m_opened = m_pid > 0 && ::read(ready[0], &opened, 1) == 1 && opened == 1;
        ::close(ready[0]);
    }
    // The pipe must be closed before the wait, since the child ends once it sees that. After
    // waitpid the process is gone and its hold on the file with it, so the caller may expect the
    // next open to succeed.
    ~HeldElsewhere() {
        if (m_release >= 0) ::close(m_release);
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
    }
    bool Opened() const { return m_opened; }

private:
    // The defaults mark what was not obtained; the destructor skips a pid or descriptor that is
    // still -1.
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_opened = false;
};

// The same rule holds against a handle another process holds: the open is refused or let in as
// it would be against one of this process, and is let in once that process has let go.
TEST_F(Files, ShareModesHoldAgainstAnotherProcess) {
    const std::string path = dir.file("shared.bin");
    WriteText(path, "kept");
    for (const ShareCase& c : kShareCases) {
        SCOPED_TRACE(CaseName(c));
        {
            // The inner block sets the time of release: at its end the child is let go and waited
            // for, and the second handle, if there was one, is already closed.
            HeldElsewhere first(P("shared.bin"), c.firstAccess, c.firstShare);
            ASSERT_TRUE(first.Opened());
            HANDLE second = OpenSecond(P("shared.bin"), c);
            if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
        }
        // The holder has ended, so a refusal here would mean that its claim outlived the process.
        HANDLE second = CreateFileW(P("shared.bin").c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(second, INVALID_HANDLE_VALUE) << "still refused after the other process let go";
        CloseHandle(second);
    }
}

// Deleting a file, renaming it away and replacing it by a rename each take it as a deletion: an
// open handle that does not share deletion, here or in another process, refuses them with a
// sharing violation and the files stay as they were; one that shares it lets them through.
TEST_F(Files, DeleteAndMoveRefuseAFileHeldWithoutSharingDeletion) {
    enum Op { kDelete, kMoveAway, kReplaceTarget };
    struct Case {
        Op op;
        // Share mode of the reader that holds held.bin. The operation goes through exactly in the
        // rows where this includes deletion; allowing reads or writes as well makes no difference.
        DWORD share;
        // Chooses the holder: a handle in this process or one in a forked child. Both must give
        // the same outcome.
        bool elsewhere;
        bool done;
    };
    const Case cases[] = {
        {kDelete, kSR | kSW, false, false},       {kDelete, kSR | kSW, true, false},
        {kDelete, kSR | kSD, false, true},        {kDelete, kSR | kSD, true, true},
        {kMoveAway, kSR, false, false},           {kMoveAway, kSR, true, false},
        {kMoveAway, kSR | kSW | kSD, false, true}, {kMoveAway, kSR | kSW | kSD, true, true},
        {kReplaceTarget, kSR | kSW, false, false}, {kReplaceTarget, kSR | kSW, true, false},
        {kReplaceTarget, kSD, false, true},       {kReplaceTarget, kSD, true, true},
    };
    const std::string held = dir.file("held.bin"), other = dir.file("other.bin"), moved = dir.file("moved.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + " share " + std::to_string(c.share) + (c.elsewhere ? " in another process" : ""));
        ::unlink(moved.c_str());
        // Both files are made anew for each case, because an operation that went through has
        // removed, moved or replaced them.
        WriteText(held, "held");
        WriteText(other, "other");
        HANDLE here = INVALID_HANDLE_VALUE;
        // Stays empty for cases held in this process. Otherwise it lets the child go at the end of
        // the pass, before the next case writes the files.
        std::unique_ptr<HeldElsewhere> there;
        if (c.elsewhere) {
            there = std::make_unique<HeldElsewhere>(P("held.bin"), kR, c.share);
            ASSERT_TRUE(there->Opened());
        } else {
            here = CreateFileW(P("held.bin").c_str(), kR, c.share, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(here, INVALID_HANDLE_VALUE);
        }
        BOOL ok = FALSE;
        switch (c.op) {
        case kDelete: ok = DeleteFileW(P("held.bin").c_str()); break;
        case kMoveAway: ok = MoveFileW(P("held.bin").c_str(), P("moved.bin").c_str()); break;
        // Here held.bin is the target: the rename would take away the file the reader has open, so
        // it counts as deleting it even though the source is free.
        case kReplaceTarget: ok = MoveFileExW(P("other.bin").c_str(), P("held.bin").c_str(), MOVEFILE_REPLACE_EXISTING); break;
        }
        EXPECT_EQ(ok != FALSE, c.done);
        if (!ok) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
            // A refusal must come before anything is touched: both files keep their text and no
            // moved.bin appears.
            EXPECT_EQ(ReadText(held), "held");
            EXPECT_EQ(ReadText(other), "other");
            EXPECT_FALSE(Exists(moved));
        }
        if (here != INVALID_HANDLE_VALUE) CloseHandle(here);
    }
    // Once let go, the file goes.
    WriteText(held, "held");
    // Neither this process nor a child holds the file any longer, so the deletion that was refused
    // above now succeeds.
    EXPECT_TRUE(DeleteFileW(P("held.bin").c_str()));
}

}  // namespace
