// Overlapped transfers in the background, cancelling, unbuffered handles, mappings and free
// space.
#include "platform/win/FileIo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/FileMapping.h"
#include "platform/win/Memory.h"
#include "platform/win/NativePath.h"
#include "platform/win/Sync.h"
#include "platform/win/DiskSpace.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace fileiotest {

std::u16string W(const std::string& s) { return TalvoWidePath(s); }

struct PageBuffer {
    explicit PageBuffer(size_t bytes) : size(bytes) {
        data = static_cast<unsigned char*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    ~PageBuffer() { VirtualFree(data, 0, MEM_RELEASE); }
    unsigned char* data;
    size_t size;
};

// A pipe whose reader this test holds: a write into it does not finish before the test reads,
// which shows whether a transfer runs in the background without looking at any clock.
class Fifo {
public:
    explicit Fifo(const std::string& path) : m_path(path) {
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        m_reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(m_reader, 0);
    }
    ~Fifo() {
        if (m_reader >= 0) close(m_reader);
    }
    // True once a writer has put bytes into the pipe (a transfer has started).
    bool WaitReadable(int ms) {
        pollfd p{m_reader, POLLIN, 0};
        return poll(&p, 1, ms) > 0;
    }
    // Reads until that many bytes came (or nothing more comes for a long while).
    std::vector<unsigned char> Drain(size_t bytes) {
        std::vector<unsigned char> got;
        unsigned char chunk[65536];
        while (got.size() < bytes) {
            pollfd p{m_reader, POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0) break;
            ssize_t n = read(m_reader, chunk, sizeof chunk);
            if (n <= 0) continue;
            got.insert(got.end(), chunk, chunk + n);
        }
        return got;
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    int m_reader = -1;
};

TEST(OverlappedIo, AWriteRunsInTheBackgroundAndCompletesThroughItsEvent) {
    talvotest::TempDir dir;
    Fifo fifo(dir.file("pipe"));
    HANDLE h = CreateFileW(W(fifo.path()).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Far more than a pipe holds, so the write cannot finish before the test reads.
    std::vector<unsigned char> data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + (i >> 12));
    OVERLAPPED at{};
    at.hEvent = CreateEventW(nullptr, TRUE, TRUE, nullptr);  // reset by the start of the write
    ASSERT_FALSE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), nullptr, &at));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_FALSE(HasOverlappedIoCompleted(&at));
    EXPECT_EQ(WaitForSingleObject(at.hEvent, 0), WAIT_TIMEOUT);
    DWORD bytes = 1;
    EXPECT_FALSE(GetOverlappedResult(h, &at, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

    EXPECT_EQ(fifo.Drain(data.size()), data);
    EXPECT_EQ(WaitForSingleObject(at.hEvent, 20000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetOverlappedResult(h, &at, &bytes, TRUE));
    EXPECT_EQ(bytes, data.size());
    CloseHandle(at.hEvent);
    CloseHandle(h);
}

// More writes than the I/O threads can run: the ones not started yet are cancelled, the others
// finish with all their bytes.
TEST(OverlappedIo, CancelIoEndsTheTransfersThatHaveNotStarted) {
    talvotest::TempDir dir;
    Fifo fifo(dir.file("pipe"));
    HANDLE h = CreateFileW(W(fifo.path()).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    constexpr int kWrites = 32;
    constexpr DWORD kBytes = 256 * 1024;
    std::vector<unsigned char> data(kBytes, 0x5A);
    std::vector<OVERLAPPED> records(kWrites);
    std::vector<HANDLE> events;
    for (auto& r : records) {
        r = OVERLAPPED{};
        r.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        events.push_back(r.hEvent);
        ASSERT_FALSE(WriteFile(h, data.data(), kBytes, nullptr, &r));
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    // On a busy machine no I/O thread may have begun yet; cancel only once one has.
    ASSERT_TRUE(fifo.WaitReadable(20000));
    EXPECT_TRUE(CancelIo(h));
    int aborted = 0;
    for (auto& r : records)
        if (HasOverlappedIoCompleted(&r)) {
            DWORD bytes = 0;
            EXPECT_FALSE(GetOverlappedResult(h, &r, &bytes, FALSE));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
            EXPECT_EQ(bytes, 0u);
            ++aborted;
        }
    EXPECT_GT(aborted, 0);
    EXPECT_LT(aborted, kWrites);
    const size_t expected = static_cast<size_t>(kWrites - aborted) * kBytes;
    EXPECT_EQ(fifo.Drain(expected).size(), expected);
    EXPECT_EQ(WaitForMultipleObjects(kWrites, events.data(), TRUE, 20000), WAIT_OBJECT_0);
    int written = 0;
    for (auto& r : records) {
        DWORD bytes = 0;
        if (GetOverlappedResult(h, &r, &bytes, TRUE)) {
            EXPECT_EQ(bytes, kBytes);
            ++written;
        }
    }
    EXPECT_EQ(written, kWrites - aborted);
    // Nothing is left to cancel.
    EXPECT_FALSE(CancelIoEx(h, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    for (HANDLE e : events) CloseHandle(e);
    CloseHandle(h);
}

// Many files written at once and waited for together, past the 64 handles Windows can wait on.
TEST(OverlappedIo, ManyFilesWriteAtOnceAndAreAwaitedTogether) {
    talvotest::TempDir dir;
    constexpr int kFiles = 100;
    constexpr DWORD kBytes = 3 * 4096;
    std::vector<HANDLE> files, events;
    std::vector<OVERLAPPED> records(kFiles);
    std::vector<std::vector<unsigned char>> data(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        data[i].assign(kBytes, static_cast<unsigned char>(i));
        HANDLE h = CreateFileW(W(dir.file("f" + std::to_string(i))).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                               nullptr, CREATE_ALWAYS, FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        files.push_back(h);
        records[i] = OVERLAPPED{};
        records[i].Offset = 4096;
        records[i].hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        events.push_back(records[i].hEvent);
        EXPECT_FALSE(WriteFile(h, data[i].data(), kBytes, nullptr, &records[i]));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    ASSERT_EQ(WaitForMultipleObjects(kFiles, events.data(), TRUE, 20000), WAIT_OBJECT_0);
    for (int i = 0; i < kFiles; ++i) {
        DWORD bytes = 0;
        EXPECT_TRUE(GetOverlappedResult(files[i], &records[i], &bytes, TRUE));
        EXPECT_EQ(bytes, kBytes);
        std::vector<unsigned char> back(kBytes + 4096, 0xEE);
        OVERLAPPED read{};
        EXPECT_FALSE(ReadFile(files[i], back.data(), kBytes + 4096, nullptr, &read));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
        EXPECT_TRUE(GetOverlappedResult(files[i], &read, &bytes, TRUE));  // no event: waits on the record
        EXPECT_EQ(bytes, kBytes + 4096);
        EXPECT_EQ(std::vector<unsigned char>(back.begin(), back.begin() + 4096), std::vector<unsigned char>(4096, 0));
        EXPECT_EQ(std::vector<unsigned char>(back.begin() + 4096, back.end()), data[i]);
        CloseHandle(events[i]);
        CloseHandle(files[i]);
    }
}

// The folders to try unbuffered I/O in: the test's temporary folder and a tmpfs one, which
// some kernels refuse O_DIRECT on.
std::vector<std::string> UnbufferedFolders(const talvotest::TempDir& dir) {
    std::vector<std::string> folders{dir.path()};
    if (std::filesystem::is_directory("/dev/shm")) {
        std::string templ = "/dev/shm/talvo-test-XXXXXX";
        if (mkdtemp(templ.data())) folders.push_back(templ);
    }
    return folders;
}

TEST(UnbufferedIo, AlignedTransfersWorkWhetherOrNotTheFileSystemBypassesItsCache) {
    talvotest::TempDir dir;
    for (const std::string& folder : UnbufferedFolders(dir)) {
        SCOPED_TRACE(folder);
        const std::string path = folder + "/direct.bin";
        HANDLE h = CreateFileW(W(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_FLAG_NO_BUFFERING | FILE_FLAG_WRITE_THROUGH, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::printf("[ info ] %s: %s\n", folder.c_str(),
                    talvo::win::IsUnbufferedFile(h) ? "unbuffered (O_DIRECT)" : "refused, buffered");
        PageBuffer page(3 * 4096);
        for (size_t i = 0; i < page.size; ++i) page.data[i] = static_cast<unsigned char>(i % 251);
        DWORD n = 0;
        OVERLAPPED at{};
        at.Offset = 4096;
        ASSERT_TRUE(WriteFile(h, page.data, 2 * 4096, &n, &at));
        EXPECT_EQ(n, 2u * 4096);
        // Misaligned length, offset or buffer are refused as Windows refuses them.
        EXPECT_FALSE(WriteFile(h, page.data, 100, &n, &at));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        at.Offset = 100;
        EXPECT_FALSE(WriteFile(h, page.data, 4096, &n, &at));
        at.Offset = 0;
        EXPECT_FALSE(WriteFile(h, page.data + 1, 4096, &n, &at));
        PageBuffer back(3 * 4096);
        at.Offset = 4096;
        ASSERT_TRUE(ReadFile(h, back.data, 3 * 4096, &n, &at));  // reads to the end of the file
        EXPECT_EQ(n, 2u * 4096);
        EXPECT_EQ(std::memcmp(back.data, page.data, 2 * 4096), 0);
        CloseHandle(h);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 3 * 4096);
        if (folder != dir.path()) std::filesystem::remove_all(folder);
    }
}

TEST(FileMapping, ViewsShareTheFileAndOutliveTheirHandles) {
    talvotest::TempDir dir;
    const std::string path = dir.file("mapped.bin");
    HANDLE h = CreateFileW(W(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // An empty file cannot be mapped at its own size.
    EXPECT_EQ(CreateFileMappingW(h, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
    // A size grows the file.
    HANDLE m = CreateFileMappingW(h, nullptr, PAGE_READWRITE, 0, 200000, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetFileSize(h, nullptr), 200000u);
    auto* whole = static_cast<unsigned char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(whole, nullptr);
    auto* tail = static_cast<unsigned char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0x10000, 0));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 4096, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MAPPED_ALIGNMENT));
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 200001), nullptr);
    // Handles closed, the views still work.
    CloseHandle(m);
    CloseHandle(h);
    whole[0x10000 + 5] = 0xAB;
    whole[199999] = 0xCD;
    EXPECT_EQ(tail[5], 0xAB);  // one page of the file behind both views
    EXPECT_TRUE(FlushViewOfFile(whole + 100, 10));
    EXPECT_TRUE(UnmapViewOfFile(whole));
    EXPECT_FALSE(UnmapViewOfFile(whole));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_TRUE(UnmapViewOfFile(tail));

    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<unsigned char> bytes(200000);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    EXPECT_EQ(bytes[0x10005], 0xAB);
    EXPECT_EQ(bytes[199999], 0xCD);

    // A read-only file gives no writable view.
    h = CreateFileW(W(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    m = CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    auto* view = static_cast<unsigned char*>(MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[199999], 0xCD);
    UnmapViewOfFile(view);
    CloseHandle(m);
    CloseHandle(h);
}

// Against coreutils' own figures for the same folder.
TEST(Volume, FreeSpaceMatchesTheSystemsFigures) {
    talvotest::TempDir dir;
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(W(dir.path()).c_str(), &available, &total, &free));
    std::string command = "stat -f -c '%S %b %a %f' '" + dir.path() + "'";
    const talvotest::ToolRun run = talvotest::RunTool(command);
    ASSERT_TRUE(run.Ok()) << run.out;
    unsigned long long unit = 0, blocks = 0, avail = 0, freeBlocks = 0;
    ASSERT_EQ(std::sscanf(run.out.c_str(), "%llu %llu %llu %llu", &unit, &blocks, &avail, &freeBlocks), 4);
    EXPECT_EQ(total.QuadPart, blocks * unit);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    EXPECT_LE(available.QuadPart, free.QuadPart);
    // Free space moves with other writers on this machine; some slack covers them.
    EXPECT_NEAR(static_cast<double>(available.QuadPart), static_cast<double>(avail * unit), 64.0 * (1 << 20));
    EXPECT_FALSE(GetDiskFreeSpaceExW(W(dir.file("missing")).c_str(), &available, nullptr, nullptr));
    EXPECT_TRUE(GetLastError() == ERROR_PATH_NOT_FOUND || GetLastError() == ERROR_FILE_NOT_FOUND) << GetLastError();
}

}  // namespace fileiotest
