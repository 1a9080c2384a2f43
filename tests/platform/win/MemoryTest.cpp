#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/win/Errors.h"
#include "platform/win/Memory.h"
#include "tests/support/NothrowNewFault.h"

TEST(GlobalMemory, MovableLockCountsAndFlags) {
    HGLOBAL block = GlobalAlloc(GHND, 16);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(16u, GlobalSize(block));
    EXPECT_EQ(0u, GlobalFlags(block) & GMEM_LOCKCOUNT);
    BYTE* first = static_cast<BYTE*>(GlobalLock(block));
    ASSERT_NE(nullptr, first);
    EXPECT_NE(static_cast<void*>(block), static_cast<void*>(first));  // movable handles are not addresses
    for (int i = 0; i < 16; ++i) EXPECT_EQ(0, first[i]);
    EXPECT_EQ(first, GlobalLock(block));
    EXPECT_EQ(2u, GlobalFlags(block) & GMEM_LOCKCOUNT);
    EXPECT_EQ(block, GlobalHandle(first));
    EXPECT_TRUE(GlobalUnlock(block));
    SetLastError(1234);
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(static_cast<DWORD>(NO_ERROR), GetLastError());
    EXPECT_FALSE(GlobalUnlock(block));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_LOCKED), GetLastError());
    EXPECT_EQ(nullptr, GlobalFree(block));

    // A freed handle is dead for every function.
    EXPECT_EQ(static_cast<UINT>(GMEM_INVALID_HANDLE), GlobalFlags(block));
    EXPECT_EQ(nullptr, GlobalLock(block));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ(0u, GlobalSize(block));
    EXPECT_EQ(nullptr, GlobalReAlloc(block, 4, GMEM_MOVEABLE));
    EXPECT_EQ(block, GlobalFree(block));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_EQ(nullptr, GlobalFree(nullptr));
}

TEST(GlobalMemory, FixedBlocksAreTheirAddress) {
    BYTE* p = static_cast<BYTE*>(static_cast<void*>(GlobalAlloc(GPTR, 8)));
    ASSERT_NE(nullptr, p);
    HGLOBAL block = reinterpret_cast<HGLOBAL>(p);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(0, p[i]);
    EXPECT_EQ(p, GlobalLock(block));
    EXPECT_EQ(0u, GlobalFlags(block) & GMEM_LOCKCOUNT);
    GlobalUnlock(block);
    EXPECT_EQ(block, GlobalHandle(p));
    std::memcpy(p, "12345678", 8);
    // Growing a fixed block needs permission to move it; the new handle is the new address.
    EXPECT_EQ(nullptr, GlobalReAlloc(block, 64, 0));
    EXPECT_EQ(8u, GlobalSize(block));
    HGLOBAL moved = GlobalReAlloc(block, 64, GMEM_MOVEABLE);
    ASSERT_NE(nullptr, moved);
    EXPECT_EQ(64u, GlobalSize(moved));
    EXPECT_EQ(0, std::memcmp(GlobalLock(moved), "12345678", 8));
    EXPECT_EQ(0, static_cast<BYTE*>(GlobalLock(moved))[63]);
    if (moved != block) {
        EXPECT_EQ(static_cast<UINT>(GMEM_INVALID_HANDLE), GlobalFlags(block));
    }
    // Shrinking stays in place.
    EXPECT_EQ(moved, GlobalReAlloc(moved, 4, 0));
    EXPECT_EQ(4u, GlobalSize(moved));
    // GMEM_MODIFY makes it movable under a new handle; the data stays.
    HGLOBAL movable = GlobalReAlloc(moved, 0, GMEM_MODIFY | GMEM_MOVEABLE);
    ASSERT_NE(nullptr, movable);
    EXPECT_NE(moved, movable);
    EXPECT_EQ(0, std::memcmp(GlobalLock(movable), "1234", 4));
    EXPECT_EQ(1u, GlobalFlags(movable) & GMEM_LOCKCOUNT);
    GlobalUnlock(movable);
    EXPECT_EQ(nullptr, GlobalFree(movable));
    EXPECT_EQ(nullptr, GlobalAlloc(0x80000, 4));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(GlobalMemory, ReallocOfMovableBlocks) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(nullptr, block);
    // A movable block of size 0 is discarded: there is nothing to lock.
    EXPECT_EQ(nullptr, GlobalLock(block));
    EXPECT_EQ(static_cast<DWORD>(ERROR_DISCARDED), GetLastError());
    EXPECT_TRUE(GlobalFlags(block) & GMEM_DISCARDED);
    ASSERT_EQ(block, GlobalReAlloc(block, 3, GMEM_MOVEABLE));
    EXPECT_FALSE(GlobalFlags(block) & GMEM_DISCARDED);
    BYTE* p = static_cast<BYTE*>(GlobalLock(block));
    ASSERT_NE(nullptr, p);
    std::memcpy(p, "abc", 3);
    // Locked, it grows only when allowed to move; the handle never changes.
    EXPECT_EQ(nullptr, GlobalReAlloc(block, 1 << 20, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
    EXPECT_EQ(3u, GlobalSize(block));
    GlobalUnlock(block);
    EXPECT_EQ(block, GlobalReAlloc(block, 1 << 20, 0));
    p = static_cast<BYTE*>(GlobalLock(block));
    EXPECT_EQ(0, std::memcmp(p, "abc", 3));
    EXPECT_EQ(0, p[(1 << 20) - 1]);
    GlobalUnlock(block);
    // Shrink then grow again inside the old memory: the regrown bytes are zero, not old data.
    std::memset(GlobalLock(block), 0xAA, 16);
    GlobalUnlock(block);
    ASSERT_EQ(block, GlobalReAlloc(block, 4, 0));
    ASSERT_EQ(block, GlobalReAlloc(block, 16, 0));
    p = static_cast<BYTE*>(GlobalLock(block));
    EXPECT_EQ(0xAA, p[3]);
    EXPECT_EQ(0, p[4]);
    GlobalUnlock(block);
    ASSERT_EQ(block, GlobalReAlloc(block, 0, GMEM_MOVEABLE));
    EXPECT_TRUE(GlobalFlags(block) & GMEM_DISCARDED);
    EXPECT_EQ(nullptr, GlobalAlloc(GMEM_MOVEABLE, SIZE_T(1) << 40));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
    GlobalFree(block);

    HLOCAL local = LocalAlloc(LHND, 5);
    ASSERT_NE(nullptr, local);
    EXPECT_EQ(5u, LocalSize(local));
    EXPECT_NE(nullptr, LocalLock(local));
    EXPECT_EQ(1u, LocalFlags(local) & LMEM_LOCKCOUNT);
    EXPECT_FALSE(LocalUnlock(local));
    EXPECT_EQ(nullptr, LocalFree(local));
    EXPECT_EQ(local, LocalFree(local));
}

// Short of memory for the heap's own tables at any one step, every call either does its whole job
// or answers null with ERROR_NOT_ENOUGH_MEMORY and leaves the block as it was: nothing thrown, no
// block whose handle or address no longer finds it.
TEST(GlobalMemory, AShortageForTheTablesRefusesTheCallAndKeepsTheBlock) {
    struct Case {
        const char* what;
        UINT allocFlags;
        SIZE_T allocBytes;  // the block before, filled with its own pattern
        SIZE_T bytes;
        UINT flags;  // GlobalReAlloc's; ~0u: the call is GlobalAlloc(allocFlags, allocBytes) itself
    } const cases[] = {
        {"a fixed block made", GMEM_FIXED, 24, 0, ~0u},
        {"a movable block made", GMEM_MOVEABLE, 24, 0, ~0u},
        {"a discarded block given memory again", GMEM_MOVEABLE, 0, 40, GMEM_MOVEABLE},
        {"a movable block grown out of its memory", GMEM_MOVEABLE, 24, 1 << 16, 0},
        {"a fixed block grown to another address", GMEM_FIXED, 24, 1 << 16, GMEM_MOVEABLE},
        {"a fixed block made movable", GMEM_FIXED, 24, 0, GMEM_MODIFY | GMEM_MOVEABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool failed = true;
        for (int allowed = 0; failed; ++allowed) {
            SCOPED_TRACE(allowed);
            HGLOBAL block = nullptr, result = nullptr;
            if (c.flags == ~0u) {
                talvotest::FailOneNewAfter(allowed);
                result = GlobalAlloc(c.allocFlags, c.allocBytes);
                failed = !talvotest::NewFaultPending();
                talvotest::ClearNothrowNewFault();
            } else {
                block = GlobalAlloc(c.allocFlags, c.allocBytes);
                ASSERT_NE(nullptr, block);
                if (c.allocBytes > 0) {
                    std::memset(GlobalLock(block), 0x5C, c.allocBytes);
                    GlobalUnlock(block);
                }
                talvotest::FailOneNewAfter(allowed);
                result = GlobalReAlloc(block, c.bytes, c.flags);
                failed = !talvotest::NewFaultPending();
                talvotest::ClearNothrowNewFault();
            }
            if (!result) {
                EXPECT_TRUE(failed) << "refused with memory to spare";
                EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
            }
            // What answers for the block now: the result, or the block as it was.
            HGLOBAL live = result ? result : block;
            if (!live) continue;
            const SIZE_T size = result && c.flags != ~0u && !(c.flags & GMEM_MODIFY) ? c.bytes : c.allocBytes;
            EXPECT_EQ(size, GlobalSize(live));
            if (size > 0) {
                BYTE* p = static_cast<BYTE*>(GlobalLock(live));
                ASSERT_NE(nullptr, p);
                EXPECT_EQ(live, GlobalHandle(p));
                const SIZE_T kept = std::min(size, c.allocBytes);
                const BYTE fill = c.flags == ~0u ? 0 : 0x5C;
                for (SIZE_T i = 0; i < size; ++i) {
                    ASSERT_EQ(i < kept ? fill : 0, p[i]) << "byte " << i;
                }
                GlobalUnlock(live);
            }
            if (result && block && result != block) {
                EXPECT_EQ(static_cast<UINT>(GMEM_INVALID_HANDLE), GlobalFlags(block));
            }
            EXPECT_EQ(nullptr, GlobalFree(live));
        }
    }
}

// Large movable blocks grow in a reservation of their own: across the heap's sizes and theirs,
// by every route, each keeps its bytes, reads zero where it grew (also after shrinking), keeps its
// handle, and answers GlobalHandle from its address.
TEST(GlobalMemory, LargeMovableBlocksGrowKeepingBytesAndZeroingNewRoom) {
    constexpr SIZE_T kMiB = SIZE_T(1) << 20;
    struct Case {
        const char* name;
        SIZE_T first;
        bool lockedWhileGrowing;  // grows without GMEM_MOVEABLE while locked
    } cases[] = {
        {"from the heap", 3 * kMiB, false},
        {"born large", 9 * kMiB, false},
        {"born large, locked", 9 * kMiB, true},
        {"from discarded", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, c.first);
        ASSERT_NE(nullptr, block);
        SIZE_T size = c.first;
        if (size == 0) {
            ASSERT_EQ(block, GlobalReAlloc(block, 12 * kMiB + 5, GMEM_MOVEABLE));
            size = 12 * kMiB + 5;
        }
        BYTE* p = static_cast<BYTE*>(GlobalLock(block));
        ASSERT_NE(nullptr, p);
        for (SIZE_T i = 0; i < size; i += 4093) ASSERT_EQ(0, p[i]);
        for (SIZE_T i = 0; i < size; i += 4093) p[i] = static_cast<BYTE>(i / 4093 + 1);
        p[size - 1] = 0x5A;
        const SIZE_T filled = size;
        if (!c.lockedWhileGrowing) GlobalUnlock(block);
        for (SIZE_T next : {10 * kMiB + 1, 33 * kMiB, 33 * kMiB + 4096, 80 * kMiB + 7}) {
            if (next <= size) continue;
            ASSERT_EQ(block, GlobalReAlloc(block, next, c.lockedWhileGrowing ? 0 : GMEM_MOVEABLE)) << next;
            ASSERT_EQ(next, GlobalSize(block));
            p = static_cast<BYTE*>(GlobalLock(block));
            ASSERT_NE(nullptr, p);
            EXPECT_EQ(block, GlobalHandle(p));
            for (SIZE_T i = 0; i + 1 < filled; i += 4093) ASSERT_EQ(static_cast<BYTE>(i / 4093 + 1), p[i]) << i;
            EXPECT_EQ(0x5A, p[size - 1]);
            for (SIZE_T i = size; i < next; i += 4093) ASSERT_EQ(0, p[i]) << i;
            EXPECT_EQ(0, p[next - 1]);
            p[next - 1] = 0x5A;
            GlobalUnlock(block);
            size = next;
        }
        // Shrinking keeps the memory; growing again inside it reads zero, not the old bytes.
        ASSERT_EQ(block, GlobalReAlloc(block, kMiB, 0));
        ASSERT_EQ(block, GlobalReAlloc(block, size, 0));
        p = static_cast<BYTE*>(GlobalLock(block));
        EXPECT_EQ(0, p[size - 1]);
        EXPECT_EQ(1, p[0]);
        GlobalUnlock(block);
        if (c.lockedWhileGrowing) GlobalUnlock(block);
        EXPECT_EQ(0u, GlobalFlags(block) & GMEM_LOCKCOUNT);
        EXPECT_EQ(nullptr, GlobalFree(block));
    }
}

// A freed large block's memory serves the next one: every new block still reads zero throughout,
// whether it fits in what the old one had or reaches past it, and a block that grows into that
// memory from the heap keeps exactly its own bytes.
TEST(GlobalMemory, ALargeBlockAfterAFreedOneReadsZeroThroughout) {
    constexpr SIZE_T kMiB = SIZE_T(1) << 20;
    auto dirty = [&](SIZE_T size) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
        ASSERT_NE(nullptr, block);
        BYTE* p = static_cast<BYTE*>(GlobalLock(block));
        ASSERT_NE(nullptr, p);
        std::memset(p, 0xAB, size);
        GlobalUnlock(block);
        EXPECT_EQ(nullptr, GlobalFree(block));
    };
    for (SIZE_T next : {9 * kMiB, 20 * kMiB + 3, 40 * kMiB}) {
        SCOPED_TRACE(next);
        dirty(20 * kMiB);
        for (UINT flags : {UINT(GMEM_MOVEABLE), UINT(GMEM_MOVEABLE | GMEM_ZEROINIT)}) {
            HGLOBAL block = GlobalAlloc(flags, next);
            ASSERT_NE(nullptr, block);
            const BYTE* p = static_cast<const BYTE*>(GlobalLock(block));
            ASSERT_NE(nullptr, p);
            for (SIZE_T i = 0; i < next; i += 997) ASSERT_EQ(0, p[i]) << i;
            EXPECT_EQ(0, p[next - 1]);
            GlobalUnlock(block);
            EXPECT_EQ(nullptr, GlobalFree(block));
            dirty(20 * kMiB);
        }
    }
    // From the heap into the freed memory by growing: the old bytes stay, the new room reads zero.
    dirty(30 * kMiB);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, kMiB);
    ASSERT_NE(nullptr, block);
    BYTE* p = static_cast<BYTE*>(GlobalLock(block));
    for (SIZE_T i = 0; i < kMiB; ++i) p[i] = static_cast<BYTE>(i * 7);
    GlobalUnlock(block);
    ASSERT_EQ(block, GlobalReAlloc(block, 12 * kMiB, GMEM_MOVEABLE));
    p = static_cast<BYTE*>(GlobalLock(block));
    for (SIZE_T i = 0; i < kMiB; ++i) ASSERT_EQ(static_cast<BYTE>(i * 7), p[i]) << i;
    for (SIZE_T i = kMiB; i < 12 * kMiB; i += 997) ASSERT_EQ(0, p[i]) << i;
    GlobalUnlock(block);
    EXPECT_EQ(nullptr, GlobalFree(block));
}

#if defined(__SANITIZE_ADDRESS__)
TEST(GlobalMemoryDeathTest, BytesBeyondTheSizeAreOffLimits) {
    // Movable blocks keep spare room to grow; it is poisoned so overruns are still caught.
    EXPECT_DEATH(
        {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 100);
            GlobalReAlloc(block, 200, 0);
            GlobalReAlloc(block, 120, 0);
            volatile char* p = static_cast<volatile char*>(GlobalLock(block));
            p[150] = 1;
        },
        "use-after-poison");
}
#endif

TEST(VirtualMemory, ReserveCommitLockAndRelease) {
    const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    BYTE* base = static_cast<BYTE*>(VirtualAlloc(nullptr, 4 * page, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(nullptr, base);
    EXPECT_FALSE(VirtualLock(base, page));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOACCESS), GetLastError());
    ASSERT_EQ(base + page, VirtualAlloc(base + page, page, MEM_COMMIT, PAGE_READWRITE));
    base[page] = 7;
    EXPECT_TRUE(VirtualLock(base + page, page));
    EXPECT_TRUE(VirtualUnlock(base + page, page));
    EXPECT_FALSE(VirtualUnlock(base + page, page));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_LOCKED), GetLastError());
    // Decommit and commit again: the page reads as zero.
    EXPECT_TRUE(VirtualFree(base + page, page, MEM_DECOMMIT));
    ASSERT_NE(nullptr, VirtualAlloc(base + page, page, MEM_COMMIT, PAGE_READWRITE));
    EXPECT_EQ(0, base[page]);
    EXPECT_FALSE(VirtualFree(base + page, 0, MEM_RELEASE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_ADDRESS), GetLastError());
    EXPECT_FALSE(VirtualFree(base, page, MEM_RELEASE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));
    EXPECT_EQ(nullptr, VirtualAlloc(base, page, MEM_COMMIT, PAGE_READWRITE));
    EXPECT_EQ(nullptr, VirtualAlloc(nullptr, page, MEM_COMMIT, 0x99));
}

TEST(VirtualMemory, LockBeyondTheLimitFailsWithTheWindowsError) {
    const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    struct rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_MEMLOCK, &saved));
    struct rlimit small = saved;
    small.rlim_cur = 4 * page;
    ASSERT_EQ(0, setrlimit(RLIMIT_MEMLOCK, &small));
    SIZE_T size = 256 * page;
    BYTE* p = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(nullptr, p);
    BOOL locked = VirtualLock(p, size);
    if (geteuid() != 0) {
        EXPECT_FALSE(locked);
        EXPECT_EQ(static_cast<DWORD>(ERROR_WORKING_SET_QUOTA), GetLastError());
    } else if (locked) {
        VirtualUnlock(p, size);  // a privileged user has no limit
    }
    setrlimit(RLIMIT_MEMLOCK, &saved);
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
}
