/*
 * Checks a block copy routine for exact contents, for its return value and for writes outside the
 * destination. One helper builds a pseudo-random source and a destination filled with 0xA5,
 * copies, then inspects every byte. The test drives it through small sizes, larger sizes and the
 * sizes around the routine's own threshold, with varied misalignment on both sides.
 */
#include "audio/engine/CopyBlockStreaming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

// A named namespace: the test program is a unity build.
namespace copy_block_streaming_test {

// Copies bytes at the given offsets into a guarded destination and checks every byte.
::testing::AssertionResult CopyChecks(size_t bytes, size_t dstOff, size_t srcOff) {
    const size_t guard = 64;
    std::vector<unsigned char> src(bytes + srcOff + guard), dst(bytes + dstOff + 2 * guard, 0xA5);
    // The seed mixes size and offsets, so a failing case repeats with the same bytes.
    uint32_t x = uint32_t(bytes * 2654435761u + dstOff * 40503u + srcOff);
    for (unsigned char& b : src) {
        x = x * 1664525u + 1013904223u;
        b = (unsigned char)(x >> 24);
    }
    // 64 guard bytes plus dstOff lie before this point and 64 after the copied range.
    unsigned char* d = dst.data() + guard + dstOff;
    void* r = CopyBlockStreaming(d, src.data() + srcOff, bytes);
    if (r != d) return ::testing::AssertionFailure() << "returned another pointer";
    if (bytes && std::memcmp(d, src.data() + srcOff, bytes) != 0) return ::testing::AssertionFailure() << "bytes differ";
    for (size_t i = 0; i < guard + dstOff; ++i)
        if (dst[i] != 0xA5) return ::testing::AssertionFailure() << "wrote before at " << i;
    for (size_t i = guard + dstOff + bytes; i < dst.size(); ++i)
        if (dst[i] != 0xA5) return ::testing::AssertionFailure() << "wrote after at " << i;
    return ::testing::AssertionSuccess();
}

TEST(CopyBlockStreaming, EveryByteLandsAndNothingElse) {
    // Covers zero bytes too, where only the return value and the guards can be checked.
    for (size_t n = 0; n <= 200; ++n)
        for (size_t d = 0; d < 8; d += 3)
            for (size_t s = 0; s < 8; s += 5) EXPECT_TRUE(CopyChecks(n, d, s)) << n << " " << d << " " << s;
    size_t t = StreamingCopyThreshold();
    for (size_t n : {size_t(63), size_t(4096), size_t(32768), size_t(40000), size_t(65536), size_t(65537),
                     size_t(300000)})
        for (size_t d = 0; d < 16; d += 7)
            for (size_t s = 0; s < 16; s += 9) EXPECT_TRUE(CopyChecks(n, d, s)) << n << " " << d << " " << s;
    // Around the size where the copy starts to bypass the caches.
    for (size_t n : {t - 1, t, t + 77}) {
        EXPECT_TRUE(CopyChecks(n, 0, 0)) << n;
        // Offsets 5 and 3 misalign the two sides differently.
        EXPECT_TRUE(CopyChecks(n, 5, 3)) << n;
    }
}

}  // namespace copy_block_streaming_test
