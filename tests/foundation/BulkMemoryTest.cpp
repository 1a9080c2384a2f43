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

constexpr size_t kPage = 4096;

// Whether the page holding p is mapped (mincore refuses an unmapped range), whatever its state.
bool Mapped(const void* p) {
    unsigned char resident = 0;
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) / kPage * kPage);
    return mincore(page, kPage, &resident) == 0;
}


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
    EXPECT_EQ(bulkmem::RegionCount(), regionsBefore) << "a region leaves use with its last block";
}

// A load repeated in one process: the region its blocks emptied stays mapped for the next one.
// A block asked for zeroed is zero though the spare held other bytes; one for writing finds each
// page as it was left or zero (a page given back), never anything else.
TEST(BulkMemory, AnEmptiedRegionIsKeptAndServesTheNextBlock) {
    bulkmem::ReleaseSpares();
    const size_t regionsBefore = bulkmem::RegionCount();
    constexpr size_t kBig = size_t{10} << 20;  // past the shared regions' limit: a region of its own
    constexpr size_t kRegionSize = size_t{12} << 20;
    auto* p = static_cast<unsigned char*>(bulkmem::AllocateForWrite(kBig));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(bulkmem::InRegion(p));
    std::memset(p, 0xA7, kBig);
    bulkmem::Free(p);
    EXPECT_EQ(bulkmem::RegionCount(), regionsBefore);
    EXPECT_EQ(bulkmem::SpareBytes(), kRegionSize);
    EXPECT_TRUE(Mapped(p)) << "the emptied region stays mapped";
    EXPECT_TRUE(Mapped(p + kBig - 1));

    const size_t zeroed = kBig - 5000;
    auto* q = static_cast<unsigned char*>(bulkmem::Allocate(zeroed));
    ASSERT_EQ(q, p) << "the block comes from the spare";
    EXPECT_EQ(bulkmem::SpareBytes(), 0u);
    EXPECT_TRUE(AllBytes(q, zeroed, 0));
    std::memset(q, 0x3C, zeroed);
    bulkmem::Free(q);
    EXPECT_EQ(bulkmem::SpareBytes(), kRegionSize);

    auto* w = static_cast<unsigned char*>(bulkmem::AllocateForWrite(zeroed));
    ASSERT_EQ(w, p);
    size_t asLeft = 0;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(w), end = begin + zeroed;
    for (uintptr_t page = begin / kPage * kPage; page < end; page += kPage) {
        auto* from = reinterpret_cast<unsigned char*>(std::max(page, begin));
        const size_t n = static_cast<size_t>(std::min<uintptr_t>(page + kPage, end) - std::max(page, begin));
        if (AllBytes(from, n, 0x3C)) ++asLeft;
        else ASSERT_TRUE(AllBytes(from, n, 0)) << "page at " << page - begin;
    }
    RecordProperty("pages found as left", static_cast<int>(asLeft));
    // Pages written here and there among ones left alone: a zeroed block is zero throughout.
    for (size_t at = 0; at < zeroed; at += 3 * kPage) w[at + 100] = 0x5A;
    bulkmem::Free(w);
    auto* z = static_cast<unsigned char*>(bulkmem::Allocate(kBig));
    ASSERT_EQ(z, p);
    EXPECT_TRUE(AllBytes(z, kBig, 0));
    bulkmem::Free(z);
    bulkmem::ReleaseSpares();
    EXPECT_EQ(bulkmem::SpareBytes(), 0u);
    EXPECT_FALSE(Mapped(p)) << "released spares are unmapped";
}

// Spares are bounded: those emptied longest ago are unmapped first, a region larger than the bound
// is never kept, and a spare taken for shared blocks goes back to the spares when they go.
TEST(BulkMemory, SparesStayWithinTheirBoundTheLatestKept) {
    bulkmem::ReleaseSpares();
    constexpr size_t kEach = size_t{40} << 20;
    constexpr size_t kRegionSize = size_t{42} << 20;
    constexpr size_t kKept = bulkmem::kSpareLimit / kRegionSize;
    static_assert(kKept >= 1, "a spare of this size fits the bound");
    constexpr size_t kBlocks = kKept + 2;
    std::vector<unsigned char*> blocks;
    for (size_t i = 0; i < kBlocks; ++i) {
        auto* p = static_cast<unsigned char*>(bulkmem::AllocateForWrite(kEach));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(bulkmem::InRegion(p));
        p[0] = 1;
        blocks.push_back(p);
    }
    for (unsigned char* p : blocks) bulkmem::Free(p);
    EXPECT_EQ(bulkmem::SpareBytes(), kKept * kRegionSize);
    for (size_t i = 0; i < kBlocks; ++i) EXPECT_EQ(Mapped(blocks[i]), i >= kBlocks - kKept) << "block " << i;

    auto* huge = static_cast<unsigned char*>(bulkmem::AllocateForWrite(bulkmem::kSpareLimit + 1));
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(bulkmem::SpareBytes(), kKept * kRegionSize) << "no spare is large enough";
    bulkmem::Free(huge);
    EXPECT_EQ(bulkmem::SpareBytes(), kKept * kRegionSize);
    EXPECT_FALSE(Mapped(huge));

    auto* small = static_cast<unsigned char*>(bulkmem::Allocate(5000));
    ASSERT_NE(small, nullptr);
    EXPECT_TRUE(bulkmem::InRegion(small));
    EXPECT_EQ(bulkmem::SpareBytes(), (kKept - 1) * kRegionSize);
    EXPECT_TRUE(AllBytes(small, 5000, 0));
    bulkmem::Free(small);
    EXPECT_EQ(bulkmem::SpareBytes(), kKept * kRegionSize);

    bulkmem::ReleaseSpares();
    EXPECT_EQ(bulkmem::SpareBytes(), 0u);
    for (unsigned char* p : blocks) EXPECT_FALSE(Mapped(p));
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
    bulkmem::ReleaseSpares();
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
