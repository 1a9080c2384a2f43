// The words the automation tracks keep for the audio thread: a read gets one publication whole or
// nothing, never words of two.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/fx/automation/CopiedWords.h"

namespace {

constexpr int kWords = 10;

}  // namespace

TEST(CopiedWords, AReadMeetingAWriteGetsNothingAndAfterItTheWholePublication) {
    CCopiedWords<kWords> copy;
    uint32_t out[kWords] = {};
    ASSERT_TRUE(copy.Read(out));
    for (uint32_t w : out) EXPECT_EQ(w, 0u);
    copy.BeginWrite();
    for (int i = 0; i < kWords; ++i) copy.Set(i, 100u + uint32_t(i));
    // Half written: the reader gives up rather than take it.
    for (uint32_t& w : out) w = 7;
    EXPECT_FALSE(copy.Read(out, 100));
    copy.EndWrite();
    ASSERT_TRUE(copy.Read(out));
    for (int i = 0; i < kWords; ++i) EXPECT_EQ(out[i], 100u + uint32_t(i));
}

// One thread publishes generation g in every word, as fast as it can; another reads all the
// while. Every read that succeeds holds one generation in all its words, and the generations
// it sees never go back.
TEST(CopiedWords, ReadsWhileAnotherThreadPublishesNeverMixTwoPublications) {
    CCopiedWords<kWords> copy;
    std::atomic<bool> done{false};
    std::atomic<long> seen{0};
    constexpr uint32_t kPublications = 200000;
    std::thread writer([&] {
        for (uint32_t g = 1; g <= kPublications; ++g) {
            copy.BeginWrite();
            for (int i = 0; i < kWords; ++i) copy.Set(i, g);
            copy.EndWrite();
        }
        // A reader the scheduler kept waiting through every publication still gets its read.
        while (seen.load() == 0) std::this_thread::yield();
        done.store(true);
    });
    long whole = 0, mixed = 0, backwards = 0;
    uint32_t last = 0;
    while (!done.load()) {
        uint32_t out[kWords];
        if (!copy.Read(out)) continue;
        ++whole;
        seen.store(whole);
        for (int i = 1; i < kWords; ++i)
            if (out[i] != out[0]) {
                ++mixed;
                break;
            }
        if (out[0] < last) ++backwards;
        last = out[0];
    }
    writer.join();
    EXPECT_GT(whole, 0);
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(backwards, 0);
    uint32_t out[kWords];
    ASSERT_TRUE(copy.Read(out));
    EXPECT_EQ(out[0], kPublications);
}
