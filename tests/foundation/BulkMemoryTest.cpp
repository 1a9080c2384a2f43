#include "foundation/BulkMemory.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

bool AllBytes(const void* p, size_t n, unsigned char value) {
    const auto* c = static_cast<const unsigned char*>(p);
    return std::all_of(c, c + n, [&](unsigned char b) { return b == value; });
}

unsigned char Mark(size_t k) { return static_cast<unsigned char>(0x11 + k % 200); }

TEST(BulkMemory, BlocksAreZeroedDistinctAndSurviveTheirNeighboursRelease) {
    const size_t regionsBefore = bulkmem::RegionCount();
    // Sizes that end inside pages, so a release of whole pages must stop short of the neighbours;
    // 70 MiB in all spans several shared regions and some of their own.
    const size_t sizes[] = {24, 5000, 4096, 3 << 20, 12289, 9 << 20, 1};
    std::vector<std::pair<unsigned char*, size_t>> blocks;
    size_t total = 0;
    for (size_t k = 0; total < (size_t{70} << 20); ++k) {
        const size_t n = sizes[k % (sizeof sizes / sizeof sizes[0])];
        auto* p = static_cast<unsigned char*>(bulkmem::Allocate(n));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        ASSERT_TRUE(bulkmem::InRegion(p)) << "regions map on this system";
        ASSERT_TRUE(AllBytes(p, n, 0)) << "block " << k;
        std::memset(p, Mark(k), n);
        blocks.emplace_back(p, n);
        total += n;
    }
    EXPECT_GT(bulkmem::RegionCount(), regionsBefore + 2);
    EXPECT_GE(bulkmem::RegionBytesInUse(), total);
    for (size_t k = 0; k < blocks.size(); k += 2) bulkmem::Free(blocks[k].first);
    for (size_t k = 1; k < blocks.size(); k += 2) EXPECT_TRUE(AllBytes(blocks[k].first, blocks[k].second, Mark(k))) << "block " << k;
    // New blocks never land on released pages of a live region.
    auto* again = static_cast<unsigned char*>(bulkmem::Allocate(100000));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(AllBytes(again, 100000, 0));
    bulkmem::Free(again);
    for (size_t k = 1; k < blocks.size(); k += 2) bulkmem::Free(blocks[k].first);
    EXPECT_EQ(bulkmem::RegionCount(), regionsBefore) << "a region goes with its last block";
}

TEST(BulkMemory, ResizeShrinksARegionBlockInPlaceAndMovesAGrowingOneToTheHeap) {
    struct Case {
        size_t from, to;
        bool stays;
    } cases[] = {{4000, 9000, false}, {9000, 4000, true}, {size_t{10} << 20, size_t{11} << 20, false},
                 {size_t{3} << 20, 70000, true}, {100, 100, true}};
    for (const Case& c : cases) {
        auto* p = static_cast<unsigned char*>(bulkmem::Allocate(c.from));
        ASSERT_NE(p, nullptr);
        for (size_t i = 0; i < c.from; ++i) p[i] = static_cast<unsigned char>(i * 7);
        const size_t inUse = bulkmem::RegionBytesInUse();
        auto* q = static_cast<unsigned char*>(bulkmem::Resize(p, c.to));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(bulkmem::InRegion(q), c.stays) << c.from << " -> " << c.to;
        if (c.stays) {
            EXPECT_EQ(q, p);
            EXPECT_EQ(bulkmem::RegionBytesInUse(), inUse - (c.from - c.to));
        }
        const size_t kept = std::min(c.from, c.to);
        bool same = true;
        for (size_t i = 0; i < kept; ++i) same = same && q[i] == static_cast<unsigned char>(i * 7);
        EXPECT_TRUE(same) << c.from << " -> " << c.to;
        // Either way the block grows and frees through the same calls.
        q = static_cast<unsigned char*>(bulkmem::Resize(q, c.to * 2));
        ASSERT_NE(q, nullptr);
        EXPECT_FALSE(bulkmem::InRegion(q));
        bulkmem::Free(q);
    }
    void* heap = std::malloc(64);
    ASSERT_NE(heap, nullptr);
    EXPECT_FALSE(bulkmem::InRegion(heap));
    bulkmem::Free(heap);
    EXPECT_EQ(bulkmem::Resize(bulkmem::Allocate(64), 0), nullptr);
    EXPECT_EQ(bulkmem::Allocate(0), nullptr);
    EXPECT_EQ(bulkmem::Allocate(SIZE_MAX), nullptr);
    bulkmem::Free(nullptr);
}

// A large room filled in part and then cut to what was filled (a reader's guess): it starts a
// huge page, so it takes no more huge pages than its bytes, the whole huge pages past the cut go
// back to the system, and what the region hands out next lies past the old room, zeroed.
TEST(BulkMemory, AShrunkLargeBlockGivesBackTheHugePagesPastItsEnd) {
    constexpr size_t kHuge = size_t{2} << 20;
    const long page = sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    for (size_t lead : {size_t{5000}, size_t{0}}) {
        void* before = lead ? bulkmem::Allocate(lead) : nullptr;  // a small block ahead of it in the region
        constexpr size_t kRoom = size_t{7} << 20;
        auto* p = static_cast<unsigned char*>(bulkmem::Allocate(kRoom));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(bulkmem::InRegion(p));
        EXPECT_EQ((reinterpret_cast<uintptr_t>(p) - 16) % kHuge, 0u) << "the block's header starts a huge page";
        std::memset(p, 0x5C, kRoom);
        const size_t filled = (size_t{3} << 20) + 12345;
        ASSERT_EQ(bulkmem::Resize(p, filled), p);
        EXPECT_TRUE(AllBytes(p, filled, 0x5C));
        // From the first huge page after the cut to the old room's end nothing is resident.
        const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + filled + kHuge - 1) / kHuge * kHuge;
        const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + kRoom) / static_cast<uintptr_t>(page) * static_cast<uintptr_t>(page);
        ASSERT_LT(from, to);
        std::vector<unsigned char> resident((to - from) / static_cast<size_t>(page));
        ASSERT_EQ(mincore(reinterpret_cast<void*>(from), to - from, resident.data()), 0);
        EXPECT_TRUE(std::none_of(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
        auto* next = static_cast<unsigned char*>(bulkmem::Allocate(100000));
        ASSERT_NE(next, nullptr);
        if (bulkmem::InRegion(next) && next > p) {
            EXPECT_GE(next, p + kRoom);
        }
        EXPECT_TRUE(AllBytes(next, 100000, 0));
        bulkmem::Free(next);
        bulkmem::Free(p);
        bulkmem::Free(before);
    }
}

TEST(BulkMemory, ThreadsAllocateAndFreeTogether) {
    const size_t regionsBefore = bulkmem::RegionCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            std::vector<unsigned char*> mine;
            for (int i = 0; i < 200; ++i) {
                const size_t n = 1000 + static_cast<size_t>(t * 977 + i * 131) % 60000;
                auto* p = static_cast<unsigned char*>(bulkmem::Allocate(n));
                if (!p) continue;
                p[0] = p[n - 1] = static_cast<unsigned char>(t + 1);
                mine.push_back(p);
                if (i % 3 == 0) {
                    bulkmem::Free(mine.front());
                    mine.erase(mine.begin());
                }
            }
            for (unsigned char* p : mine) {
                EXPECT_EQ(p[0], t + 1);
                bulkmem::Free(p);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(bulkmem::RegionCount(), regionsBefore);
}

}  // namespace
