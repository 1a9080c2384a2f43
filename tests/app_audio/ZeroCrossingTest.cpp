// The zero-crossing search over frames laid out by hand: the crossing forward of a sign change
// is the sample before it, backward the sample after it; a tie goes backward; beyond the last
// frame only the backward search runs; of two channels the crossing where the other channel is
// nearest to zero wins, then the nearer one, then forward before backward.
#include <gtest/gtest.h>

#include <vector>

#include "app/views/clips/ZeroCrossing.h"

namespace {

// Mono frames of +100, with -100 over the given indices.
std::vector<LONG> Mono(LONG count, std::vector<LONG> negative) {
    std::vector<LONG> f(size_t(count), 100);
    for (LONG i : negative) f[size_t(i)] = -100;
    return f;
}

}  // namespace

TEST(ZeroCrossing, OneChannelAsATable) {
    std::vector<LONG> after10(30, 100);
    for (size_t i = 11; i < after10.size(); ++i) after10[i] = -100;
    std::vector<LONG> zeroAt7 = Mono(20, {});
    zeroAt7[7] = 0;
    struct Case {
        const char* name;
        std::vector<LONG> frames;
        LONG c, expected;
    } cases[] = {
        {"forward to the sample before the change", after10, 5, 10},
        {"backward to the sample after it", after10, 15, 11},
        {"a tie goes backward", Mono(21, {6, 14}), 10, 7},
        {"the nearer one forward", Mono(21, {6, 12}), 10, 11},
        {"a zero sample at the position", zeroAt7, 7, 7},
        {"beyond the last frame: backward from it", Mono(10, {4, 5, 6, 7, 8, 9}), 12, 4},
        {"no crossing", Mono(16, {}), 8, -1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(NearestZeroCrossing(k.frames.data(), LONG(k.frames.size()), 1, k.c), k.expected) << k.name;
}

TEST(ZeroCrossing, TwoChannelsAsATable) {
    // Channel 0 turns negative after index 12, channel 1 positive at index 8: from 10 the first
    // crosses forward at 12, the second backward at 8, both 2 away.
    const auto frames = [](LONG other12, LONG other8) {
        std::vector<LONG> f(40);
        for (LONG i = 0; i < 20; ++i) {
            f[size_t(2 * i)] = i <= 12 ? 1000 : -1000;
            f[size_t(2 * i + 1)] = i < 8 ? -1000 : 1000;
        }
        f[2 * 12 + 1] = other12;  // channel 1 where channel 0 crosses
        f[2 * 8] = other8;        // channel 0 where channel 1 crosses
        return f;
    };
    struct Case {
        const char* name;
        std::vector<LONG> frames;
        LONG expected;
    } cases[] = {
        {"the other channel nearer zero forward", frames(50, 500), 12},
        {"the other channel nearer zero backward", frames(500, 50), 8},
        {"equal: forward before backward", frames(100, 100), 12},
    };
    for (const Case& k : cases) EXPECT_EQ(NearestZeroCrossing(k.frames.data(), 20, 2, 10), k.expected) << k.name;

    // A crossing found at the first frame is passed over.
    std::vector<LONG> first(20);
    for (LONG i = 0; i < 10; ++i) {
        first[size_t(2 * i)] = i == 0 ? 0 : -5;
        first[size_t(2 * i + 1)] = 7;
    }
    EXPECT_EQ(NearestZeroCrossing(first.data(), 10, 2, 3), -1);
    EXPECT_EQ(NearestZeroCrossing(nullptr, 10, 1, 3), -1);
}
