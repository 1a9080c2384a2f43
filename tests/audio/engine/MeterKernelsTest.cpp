#include "audio/engine/MeterKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "audio/engine/BlockKernels.h"

namespace {

const float kEmpty = 1.17549435e-38f;  // the meter's empty peak

struct Records {
    MeterChannelValue v[3];
    explicit Records(float peak = kEmpty, float sum = 0) {
        for (MeterChannelValue& r : v) r = {peak, sum, 42.0f};
    }
};

bool SameFloat(float a, float b) { return std::memcmp(&a, &b, 4) == 0 || (std::isnan(a) && std::isnan(b)); }

using Kernel = void (*)(MeterChannelValue*, int, int, const void*, int);

TEST(MeterKernels, Pcm16ByHand) {
    for (Kernel k : {MeterPcm16, MeterPcm16Sse}) {
        Records r;
        int16_t a[] = {-32768, 5};
        k(r.v, 1, 3, a, 2);
        EXPECT_EQ(r.v[0].peak, 32768.0f);
        EXPECT_EQ(r.v[0].sumSquares, 1073741824.0f + 25.0f);
        EXPECT_EQ(r.v[0].reserved, 42.0f);

        Records s(kEmpty, 10.0f);
        int16_t b[] = {100, -200};
        k(s.v, 1, 3, b, 2);
        EXPECT_EQ(s.v[0].peak, 200.0f);
        EXPECT_EQ(s.v[0].sumSquares, 50010.0f);
        EXPECT_EQ(s.v[1].peak, kEmpty);  // mono touches channel 0 only

        Records t;
        int16_t c[] = {1000, -3, -20, 7};
        k(t.v, 2, 1, c, 2);
        EXPECT_EQ(t.v[0].peak, 1000.0f);
        EXPECT_EQ(t.v[1].peak, 7.0f);
        EXPECT_EQ(t.v[0].sumSquares, 0.0f);  // not asked for
        EXPECT_EQ(t.v[2].peak, kEmpty);
    }
    // Without bit 0 the vector kernel leaves the peaks alone; the plain one always measures them.
    int16_t c[] = {1000, -3, -20, 7};
    Records p, q;
    MeterPcm16Sse(p.v, 2, 2, c, 2);
    MeterPcm16(q.v, 2, 2, c, 2);
    EXPECT_EQ(p.v[0].peak, kEmpty);
    EXPECT_EQ(q.v[0].peak, 1000.0f);
    EXPECT_EQ(p.v[0].sumSquares, 1000400.0f);
    EXPECT_EQ(p.v[1].sumSquares, 58.0f);
    EXPECT_EQ(q.v[1].sumSquares, 58.0f);
}

TEST(MeterKernels, FloatByHand) {
    float a[] = {0.5f, -0.75f};
    for (Kernel k : {MeterFloat, MeterFloatSse}) {
        Records r;
        k(r.v, 1, 3, a, 2);
        EXPECT_EQ(r.v[0].peak, 0.5625f);
        EXPECT_EQ(r.v[0].sumSquares, 0.8125f);
        Records s;
        k(s.v, 1, 1, a, 2);
        EXPECT_EQ(s.v[0].peak, 0.5625f);  // peaks always
        EXPECT_EQ(s.v[0].sumSquares, 0.0f);
    }
    // 20 samples of 0.5 starting 4 bytes past a 16-byte boundary.
    alignas(16) float b[24];
    std::fill(b, b + 24, 0.5f);
    Records r(kEmpty, 1.5f);
    MeterFloatSsePeakSum(r.v, 1, b + 1, 20);
    EXPECT_EQ(r.v[0].peak, 0.25f);
    EXPECT_EQ(r.v[0].sumSquares, 6.5f);

    double d[] = {0.5, -0.75, 0.25, 0.0};
    Records t(kEmpty, 1.0f);
    MeterDouble(t.v, 2, 3, d, 2);
    EXPECT_EQ(t.v[0].peak, 0.25f);
    EXPECT_EQ(t.v[1].peak, 0.5625f);
    EXPECT_EQ(t.v[0].sumSquares, 1.3125f);
    EXPECT_EQ(t.v[1].sumSquares, 1.5625f);
}

TEST(MeterKernels, StoredPeaksStayAndEmptyCallsChangeNothing) {
    int16_t s16[] = {3, -4, 5, -6};
    float f[] = {0.1f, 0.2f, -0.3f, 0.4f};
    double d[] = {0.1, 0.2, -0.3, 0.4};
    struct Case {
        const char* name;
        Kernel k;
        const void* data;
    };
    const Case cases[] = {{"MeterPcm16", MeterPcm16, s16},   {"MeterPcm16Sse", MeterPcm16Sse, s16},
                          {"MeterFloat", MeterFloat, f},     {"MeterFloatSse", MeterFloatSse, f},
                          {"MeterDouble", MeterDouble, d}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Records r(1e9f, 2.0f);
        c.k(r.v, 2, 3, c.data, 2);
        EXPECT_EQ(r.v[0].peak, 1e9f);
        EXPECT_EQ(r.v[1].peak, 1e9f);
        EXPECT_GT(r.v[0].sumSquares, 2.0f);
        for (int frames : {0, -1}) {
            Records e(0.5f, 2.0f);
            c.k(e.v, 2, 3, c.data, frames);
            c.k(e.v, 0, 3, c.data, 4);
            c.k(e.v, -2, 3, c.data, 4);
            for (const MeterChannelValue& v : e.v) {
                EXPECT_EQ(v.peak, 0.5f);
                EXPECT_EQ(v.sumSquares, 2.0f);
                EXPECT_EQ(v.reserved, 42.0f);
            }
        }
        // More channels than two meter as a pair; the third record is never touched.
        Records m;
        c.k(m.v, 6, 3, c.data, 2);
        EXPECT_EQ(m.v[2].peak, kEmpty);
        EXPECT_EQ(m.v[2].sumSquares, 0.0f);
    }
}

std::vector<int> Lengths() {
    std::vector<int> n;
    for (int i = 0; i <= 40; ++i) n.push_back(i);
    for (int i : {63, 64, 65, 127, 1000, 4095, 4096, 4097, 5000}) n.push_back(i);
    return n;
}

TEST(MeterKernels, Pcm16VectorEqualsPlainExactly) {
    std::mt19937 rng(5);
    for (int n : Lengths()) {
        for (int channels : {1, 2}) {
            int count = n * channels;
            std::vector<int16_t> buf(size_t(count) + 9);
            int kind = n % 3;  // noise, full-scale negative, mixed with extremes
            for (int16_t& s : buf)
                s = kind == 1 ? int16_t(-32768) : kind == 2 && rng() % 4 == 0 ? int16_t(rng() % 2 ? 32767 : -32768)
                                                                               : int16_t(rng());
            for (int off = 0; off < 8; off += 3) {
                const int16_t* s = buf.data() + off;
                for (int flags = 0; flags < 4; ++flags) {
                    Records got(kEmpty, 0.25f), want(kEmpty, 0.25f);
                    MeterPcm16Sse(got.v, channels, flags, s, n);
                    MeterPcm16(want.v, channels, flags | 1, s, n);
                    std::string at = "n=" + std::to_string(n) + " ch=" + std::to_string(channels) +
                                     " off=" + std::to_string(off) + " flags=" + std::to_string(flags);
                    for (int c = 0; c < 3; ++c) {
                        if (flags & 1)
                            EXPECT_TRUE(SameFloat(got.v[c].peak, want.v[c].peak)) << at << " c" << c;
                        else
                            EXPECT_EQ(got.v[c].peak, kEmpty) << at;
                        if (flags & 2)
                            EXPECT_TRUE(SameFloat(got.v[c].sumSquares, want.v[c].sumSquares)) << at << " c" << c;
                        else
                            EXPECT_EQ(got.v[c].sumSquares, 0.25f) << at;
                    }
                }
            }
        }
    }
    // Full-scale everywhere: the sum is 5000 * 2^30, exactly a float.
    std::vector<int16_t> full(5000, int16_t(-32768));
    Records r;
    MeterPcm16Sse(r.v, 1, 3, full.data(), 5000);
    EXPECT_EQ(r.v[0].sumSquares, 5000.0f * 1073741824.0f);
    EXPECT_EQ(r.v[0].peak, 32768.0f);
}

template <class T>
T Special(std::mt19937& rng) {
    using L = std::numeric_limits<T>;
    const T v[] = {L::denorm_min(), L::min() / 3, T(1e-20), T(0), -T(0), L::infinity(), -L::infinity(), L::max(),
                   T(-0.9999999)};
    return v[rng() % 9];
}

TEST(MeterKernels, FloatVectorEqualsPlain) {
    SetFlushToZero();  // what the vector kernels run under
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.5f, 1.5f);
    for (int n : Lengths()) {
        for (int channels : {1, 2}) {
            for (int variant = 0; variant < 3; ++variant) {
                // 0: plain noise; 1: with subnormals, infinities and zeros; 2: one NaN as well.
                std::vector<float> buf(size_t(n * channels) + 9);
                for (float& s : buf) s = variant && rng() % 5 == 0 ? Special<float>(rng) : u(rng);
                if (variant == 2 && n > 0) buf[3 + size_t(rng() % size_t(n * channels))] = std::nanf("");
                for (int off = 0; off < 4; off += 3) {
                    const float* s = buf.data() + off;
                    for (int flags = 0; flags < 4; ++flags) {
                        Records got(kEmpty, 0.25f), want(kEmpty, 0.25f);
                        MeterFloatSse(got.v, channels, flags, s, n);
                        MeterFloat(want.v, channels, flags, s, n);
                        std::string at = "n=" + std::to_string(n) + " ch=" + std::to_string(channels) + " v" +
                                         std::to_string(variant) + " off=" + std::to_string(off) + " flags=" +
                                         std::to_string(flags);
                        for (int c = 0; c < 3; ++c) {
                            EXPECT_TRUE(SameFloat(got.v[c].peak, want.v[c].peak))
                                << at << " c" << c << " " << got.v[c].peak << " vs " << want.v[c].peak;
                            float a = got.v[c].sumSquares, b = want.v[c].sumSquares;
                            // Sums add in another order: the same float, or a neighbour.
                            bool close = SameFloat(a, b) || std::nextafter(a, b) == b;
                            EXPECT_TRUE(close) << at << " c" << c << " " << a << " vs " << b;
                        }
                    }
                }
            }
        }
    }
}

TEST(MeterKernels, NanNeverBecomesAPeak) {
    SetFlushToZero();
    std::vector<float> f(37, std::nanf(""));
    f[20] = -0.5f;
    for (Kernel k : {MeterFloat, MeterFloatSse}) {
        Records r;
        k(r.v, 1, 3, f.data(), 37);
        EXPECT_EQ(r.v[0].peak, 0.25f);
        EXPECT_TRUE(std::isnan(r.v[0].sumSquares));
        Records all;
        k(all.v, 2, 1, f.data(), 10);
        EXPECT_EQ(all.v[0].peak, kEmpty);  // nothing measurable
    }
    std::vector<double> d(9, std::nan(""));
    d[4] = 2.0;
    Records r;
    MeterDouble(r.v, 1, 3, d.data(), 9);
    EXPECT_EQ(r.v[0].peak, 4.0f);
}

}  // namespace
