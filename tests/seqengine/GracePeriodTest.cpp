// The engine's grace-period scheme: a version retired while a reader may hold it outlives that
// reader, and no longer than it needs; readers allocate nothing and wait for nothing.
#include "platform/win/GracePeriod.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/RealTimeCounts.h"

namespace {

std::atomic<long> g_freed{0};

struct Version {
    static constexpr long kAlive = 0x5AFE;
    long magic = kAlive;
    long a = 0;
    long b = 0;  // always -a: a reader pairing one version's a with another's b sees it
    ~Version() {
        magic = 0;
        g_freed.fetch_add(1);
    }
};

class GracePeriodTest : public ::testing::Test {
protected:
    void SetUp() override {
        grace::Synchronize();
        g_freed = 0;
    }
    void TearDown() override {
        grace::Publish(slot, static_cast<Version*>(nullptr));
        grace::Synchronize();
    }
    std::atomic<Version*> slot{new Version};
};

TEST_F(GracePeriodTest, AVersionOutlivesTheReaderThatMayHoldItAndNoMore) {
    Version* first = slot.load();
    {
        grace::CGraceRead outer;
        Version* held = slot.load();
        grace::Publish(slot, new Version);
        grace::Reclaim();
        EXPECT_EQ(g_freed.load(), 0) << "freed under a reader that loaded it";
        EXPECT_EQ(held->magic, Version::kAlive);
        {
            // A reader that enters after the exchange sees the new version and holds nothing back
            // but what the outer reader holds.
            grace::CGraceRead inner;
            EXPECT_NE(slot.load(), first);
        }
        grace::Reclaim();
        EXPECT_EQ(g_freed.load(), 0);
    }
    grace::Reclaim();
    EXPECT_EQ(g_freed.load(), 1) << "the old version stays after its last reader left";
    EXPECT_EQ(grace::PendingCount(), 0u);
}

TEST_F(GracePeriodTest, ReadersThatEnterAfterThePublishDoNotHoldTheOldVersion) {
    std::atomic<bool> entered{false}, leave{false};
    grace::Publish(slot, new Version);  // retired with no reader inside: freed at the next reclaim
    grace::Reclaim();
    EXPECT_EQ(g_freed.load(), 1);
    std::thread late([&] {
        grace::CGraceRead in;
        entered = true;
        while (!leave.load()) std::this_thread::yield();
    });
    while (!entered.load()) std::this_thread::yield();
    // The late reader entered before this publish: the version it could hold waits for it.
    grace::Publish(slot, new Version);
    EXPECT_EQ(g_freed.load(), 1);
    leave = true;
    late.join();
    grace::Reclaim();
    EXPECT_EQ(g_freed.load(), 2);
}

// Readers on four threads check each version they load while the editing thread publishes 20,000:
// none sees a freed or half-made version (ASan and ThreadSanitizer see the rest), and after the
// readers stop every version but the live one has been freed.
TEST_F(GracePeriodTest, ReadersNeverSeeAFreedVersionWhileVersionsArePublished) {
    constexpr int kReaders = 4, kVersions = 20000;
    std::atomic<bool> stop{false};
    std::atomic<long> bad{0}, reads{0};
    talvotest::RealTimeCounts counted;
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&, r] {
            auto read = [&] {
                while (!stop.load(std::memory_order_relaxed)) {
                    grace::CGraceRead in;
                    const Version* v = slot.load(std::memory_order_acquire);
                    if (v->magic != Version::kAlive || v->a != -v->b) bad.fetch_add(1);
                    reads.fetch_add(1, std::memory_order_relaxed);
                }
                return true;
            };
            if (r > 0) {
                read();
                return;
            }
            // One reader counted (the counters are the program's).
            counted = talvotest::CountWhile([&] {
                talvotest::CountAllocationsOnThisThread(true);
                read();
                talvotest::CountAllocationsOnThisThread(false);
                return true;
            });
        });
    for (int i = 1; i <= kVersions; ++i) {
        Version* next = new Version;
        next->a = i;
        next->b = -i;
        grace::Publish(slot, next);
        if (i % 2000 == 0)
            for (const long seen = reads.load(); reads.load() == seen;) std::this_thread::yield();
    }
    stop = true;
    for (std::thread& t : readers) t.join();
    grace::Synchronize();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(g_freed.load(), kVersions) << "a retired version was never freed";
    EXPECT_EQ(grace::PendingCount(), 0u);
    EXPECT_EQ(counted, talvotest::RealTimeCounts{}) << counted;
}

}  // namespace
