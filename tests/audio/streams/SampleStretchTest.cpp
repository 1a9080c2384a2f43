#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/streams/SampleStretch.h"

namespace {

TEST(SampleStretch, LinearCasesOfEveryType) {
    // extra 0 leaves the buffer; growing repeats the last input past the end; shrinking by half
    // takes every second frame.
    std::vector<int16_t> same{3, -7, 11, 5};
    StretchBuffer16(0, 1, same.data(), 4, 0, FALSE);
    EXPECT_EQ(same, (std::vector<int16_t>{3, -7, 11, 5}));
    std::vector<int16_t> grow{0, 100, 200, 300, 0, 0, 0, 0};
    StretchBuffer16(0, 1, grow.data(), 4, 4, FALSE);
    EXPECT_EQ(grow, (std::vector<int16_t>{0, 50, 100, 150, 200, 250, 300, 300}));
    std::vector<float> shrink{0, 1, 2, 3, 4, 5, 6, 7};
    StretchBufferFloat(0, 1, shrink.data(), 8, -4, FALSE);
    EXPECT_EQ(std::vector<float>(shrink.begin(), shrink.begin() + 4), (std::vector<float>{0, 2, 4, 6}));
    // Three channels move together.
    std::vector<double> multi{0, 10, -10, 4, 14, -14, 0, 0, 0, 0, 0, 0};
    StretchBufferDouble(0, 3, multi.data(), 2, 2, FALSE);
    EXPECT_EQ(multi, (std::vector<double>{0, 10, -10, 2, 12, -12, 4, 14, -14, 4, 14, -14}));
}

// At ratio 1 every entry gives its input back, in every channel layout, scrubbing or not.
TEST(SampleStretch, RatioOneReturnsTheInput) {
    for (LONG channels : {1, 2, 3, 6}) {
        for (BOOL scrub : {FALSE, TRUE}) {
            const LONG n = 97;
            std::vector<int16_t> a(size_t(n * channels));
            std::vector<int32_t> b(a.size());
            std::vector<float> c(a.size());
            std::vector<double> d(a.size());
            for (size_t i = 0; i < a.size(); ++i) {
                a[i] = int16_t((i * 7919) % 65536 - 32768);
                b[i] = int32_t((i * 104729) % 16777216) - 8388608;
                c[i] = float(std::sin(double(i)));
                d[i] = std::cos(double(i) * 0.3);
            }
            auto a0 = a;
            auto b0 = b;
            auto c0 = c;
            auto d0 = d;
            StretchBuffer16(5, channels, a.data(), n, 0, scrub);
            StretchBuffer24(5, channels, b.data(), n, 0, TRUE, scrub);
            StretchBufferFloat(5, channels, c.data(), n, 0, scrub);
            StretchBufferDouble(5, channels, d.data(), n, 0, scrub);
            EXPECT_EQ(a, a0) << channels << scrub;
            EXPECT_EQ(b, b0) << channels << scrub;
            EXPECT_EQ(c, c0) << channels << scrub;
            EXPECT_EQ(d, d0) << channels << scrub;
        }
    }
}

TEST(SampleStretch, PackedTwentyFourBitIsUnpackedAndLeftJustified) {
    std::vector<int32_t> b(2, 0);
    const BYTE packed[6] = {0x56, 0x34, 0x12, 0xBA, 0xDC, 0xFE};  // 1193046, -74566
    std::memcpy(b.data(), packed, 6);
    StretchBuffer24(0, 1, b.data(), 2, 0, FALSE, FALSE);
    EXPECT_EQ(b, (std::vector<int32_t>{1193046 * 256, -74566 * 256}));
}

// Joints between buffers stretched at ratios 0.5 to 2: the largest step of a sine stretched
// buffer by buffer stays near the sine's own largest step at that rate.
TEST(SampleStretch, JointsAreClickFree) {
    for (double ratio : {0.5, 0.8, 1.25, 2.0}) {
        const LONG n = 256, total = LONG(std::lround(n * ratio));
        std::vector<float> out;
        double phase = 0;
        const double w = 0.01;
        for (int b = 0; b < 20; ++b) {
            std::vector<float> buf(size_t(std::max(n, total)) * 2);
            for (LONG i = 0; i < n; ++i) buf[size_t(i) * 2] = buf[size_t(i) * 2 + 1] = float(std::sin(phase + w * i));
            phase += w * n;
            StretchBufferFloat(1, 2, buf.data(), n, total - n, FALSE);
            for (LONG i = 0; i < total; ++i) out.push_back(buf[size_t(i) * 2]);
        }
        double largest = 0;
        for (size_t i = 1; i < out.size(); ++i) largest = std::max(largest, std::fabs(double(out[i]) - out[i - 1]));
        // The sine advances w / ratio per output frame; the one repeated frame per buffer and the
        // seam add at most one input step.
        EXPECT_LT(largest, w / ratio + w + 1e-6) << ratio;
    }
}

TEST(SampleStretch, ScrubbingSlowlyInterpolatesAgainstTheSlotHistory) {
    // A fresh slot: the first output interpolates between zero history frames.
    std::vector<double> b{1, -1, 2, -2, 3, -3, 4, -4, 0, 0, 0, 0, 0, 0, 0, 0};
    StretchBufferDouble(77, 2, b.data(), 4, 4, TRUE);
    EXPECT_EQ(b[0], 0.0);
    EXPECT_EQ(b[1], 0.0);
    // Two inputs behind: output 4 (position 2) gives y1 = input 0 of the left channel.
    EXPECT_DOUBLE_EQ(b[8], 1.0);
    // The history carries over to the next call of the slot, and slot 200 is slot 0.
    std::vector<float> a{5, 5, 6, 6, 0, 0, 0, 0};
    StretchBufferFloat(200, 2, a.data(), 2, 2, TRUE);
    std::vector<float> c{5, 5, 6, 6, 0, 0, 0, 0};
    StretchBufferFloat(0, 2, c.data(), 2, 2, TRUE);
    EXPECT_NE(a, c);  // slot 0's history moved on in the first call
    EXPECT_EQ(c[0], 5.0f);  // y1 of slot 0 is now the first call's input 0
}

}  // namespace
