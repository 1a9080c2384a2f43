// The clean every planar effect and its host run: finite normal values pass with their bits,
// everything else (zeros of either sign, denormals, infinities, NaNs) leaves as +0. The vector
// loops must give the scalar rule's bits at every length and offset, so a loop that keeps a
// denormal or lets a NaN through at a lane or a tail shows here.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/dshow/PlanarEffect.h"

namespace {

float FromBits(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
uint32_t Bits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// What the rule gives, from the IEEE classes rather than from the code's own comparisons.
uint32_t Expected(uint32_t bits) {
    const uint32_t exponent = (bits >> 23) & 0xffu;
    return exponent == 0 || exponent == 0xffu ? 0u : bits;
}

// Every value class at its edges, with both signs.
std::vector<uint32_t> EdgeValues() {
    std::vector<uint32_t> v;
    for (uint32_t magnitude : {0x00000000u, 0x00000001u, 0x00400000u, 0x007fffffu,  // zero, denormals
                               0x00800000u, 0x00800001u, 0x3f800000u, 0x7f7fffffu,  // normals
                               0x7f800000u, 0x7f800001u, 0x7fc00000u, 0x7fffffffu})  // infinity, NaNs
        for (uint32_t sign : {0u, 0x80000000u}) v.push_back(magnitude | sign);
    return v;
}

TEST(PlanarClean, EachValueClassKeepsItsBitsOrLeavesAsPositiveZero) {
    for (uint32_t bits : EdgeValues()) EXPECT_EQ(Bits(planar::Clean(FromBits(bits))), Expected(bits)) << std::hex << bits;
    EXPECT_EQ(Bits(planar::Clean(FLT_MIN)), Bits(FLT_MIN));
    EXPECT_EQ(Bits(planar::Clean(-FLT_MAX)), Bits(-FLT_MAX));
    EXPECT_EQ(Bits(planar::Clean(std::numeric_limits<float>::quiet_NaN())), 0u);
    EXPECT_EQ(Bits(planar::Clean(std::numeric_limits<float>::denorm_min())), 0u);
}

TEST(PlanarClean, TheBufferLoopsGiveTheRulesBitsAtEveryLaneAndTail) {
    // Each edge value at each place of buffers of every length up to three vectors and a tail,
    // among ordinary samples, from offsets that are not vector-aligned.
    const std::vector<uint32_t> edges = EdgeValues();
    std::vector<float> buffer(40);
    for (size_t offset : {size_t(0), size_t(1), size_t(3)})
        for (DWORD n = 0; n + offset <= buffer.size() && n <= 27; ++n)
            for (size_t place = 0; place < n; ++place)
                for (uint32_t bits : edges) {
                    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = 0.25f - 0.01f * float(i);
                    buffer[offset + place] = FromBits(bits);
                    std::vector<uint32_t> want(buffer.size());
                    for (size_t i = 0; i < buffer.size(); ++i)
                        want[i] = i >= offset && i < offset + n ? Expected(Bits(buffer[i])) : Bits(buffer[i]);
                    planar::CleanFrames(buffer.data() + offset, n);
                    for (size_t i = 0; i < buffer.size(); ++i)
                        ASSERT_EQ(Bits(buffer[i]), want[i]) << "n " << n << " offset " << offset << " place " << place
                                                            << " value " << std::hex << bits << " at " << std::dec << i;
                }
}

TEST(PlanarClean, TheLookForNaNsAndInfinitiesFindsEachAtEveryLaneAndTailAndNothingElse) {
    // Lengths past the eight-vector step of the loop, so its main body, its single vectors and
    // its tail each meet every value class; finite values of every size (denormals, zeros, the
    // largest normal) must not be taken for bad ones.
    const std::vector<uint32_t> edges = EdgeValues();
    std::vector<float> buffer(160);
    for (size_t offset : {size_t(0), size_t(1), size_t(5)})
        for (DWORD n : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 65u, 72u, 79u, 150u})
            for (size_t place : {size_t(0), size_t(3), size_t(8), size_t(63), size_t(64), size_t(71), size_t(149)}) {
                if (place >= n) continue;
                for (uint32_t bits : edges) {
                    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = 0.25f - 0.01f * float(i);
                    buffer[offset + place] = FromBits(bits);
                    const bool bad = ((bits >> 23) & 0xffu) == 0xffu;
                    ASSERT_EQ(planar::AnyNonFinite(buffer.data() + offset, n), bad)
                        << "n " << n << " offset " << offset << " place " << place << " value " << std::hex << bits;
                }
            }
    // A bad value just outside the frames asked about is not seen.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = 0.5f;
    buffer[72] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(planar::AnyNonFinite(buffer.data(), 72));
    EXPECT_TRUE(planar::AnyNonFinite(buffer.data(), 73));
    EXPECT_FALSE(planar::AnyNonFinite(buffer.data() + 73, 64));
}

TEST(PlanarClean, TheCleanAfterAnEffectRewritesOnlyTheChannelsThatHoldANaNOrAnInfinity) {
    // The row's check between effects: both channels looked through in one go, then only a
    // channel with a bad value rewritten by the rule, the other left with its bits (denormals and
    // -0 among them). Lengths around the vector blocks (one channel's and a pair's) and their
    // masked rest; the channels on cache lines of their own, as the row's are, and off them.
    const std::vector<uint32_t> edges = EdgeValues();
    std::vector<float> store(2 * 256 + 16);
    for (size_t offset : {size_t(0), size_t(1)})
        for (DWORD n : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 48u, 63u, 64u, 65u, 80u, 127u, 128u, 200u})
            for (DWORD width : {1u, 2u})
                for (DWORD bad = 0; bad < width; ++bad)
                    for (size_t place : {size_t(0), size_t(n / 2), size_t(n - 1)})
                        for (uint32_t bits : edges) {
                            float* channels[2] = {store.data() + offset, store.data() + offset + 256};
                            for (DWORD c = 0; c < 2; ++c)
                                for (DWORD f = 0; f < n; ++f)
                                    channels[c][f] = f % 7 == 3 ? FromBits(0x80000001u) : 0.25f - 0.001f * float(f + c);
                            channels[bad][place] = FromBits(bits);
                            const bool found = ((bits >> 23) & 0xffu) == 0xffu;
                            std::vector<uint32_t> want[2];
                            for (DWORD c = 0; c < 2; ++c)
                                for (DWORD f = 0; f < n; ++f)
                                    want[c].push_back(found && c == bad ? Expected(Bits(channels[c][f])) : Bits(channels[c][f]));
                            planar::CleanNonFinite(channels, width, n);
                            for (DWORD c = 0; c < 2; ++c)
                                for (DWORD f = 0; f < n; ++f)
                                    ASSERT_EQ(Bits(channels[c][f]), want[c][f])
                                        << "n " << n << " width " << width << " offset " << offset << " bad channel " << bad
                                        << " place " << place << " value " << std::hex << bits << " at " << std::dec << c << "/" << f;
                        }
}

TEST(PlanarClean, TheSplitPutsEachInterleavedValueInItsChannelWithItsBits) {
    // Every value class (the split does not clean) at lengths around the vector steps, from
    // floats and from doubles.
    const std::vector<uint32_t> edges = EdgeValues();
    for (DWORD width : {1u, 2u, 3u})
        for (DWORD n : {1u, 7u, 15u, 16u, 17u, 33u, 64u, 70u}) {
            std::vector<float> in(size_t(width) * n);
            for (size_t i = 0; i < in.size(); ++i) in[i] = i % 3 ? FromBits(edges[(i * 7) % edges.size()]) : 0.5f + float(i);
            const std::vector<double> wide(in.begin(), in.end());
            std::vector<std::vector<float>> planes(width, std::vector<float>(n, 9.0f)), fromWide = planes;
            std::vector<float*> pointers, widePointers;
            for (DWORD c = 0; c < width; ++c) {
                pointers.push_back(planes[c].data());
                widePointers.push_back(fromWide[c].data());
            }
            planar::Split(in.data(), width, n, pointers.data());
            planar::Split(wide.data(), width, n, widePointers.data());
            for (DWORD f = 0; f < n; ++f)
                for (DWORD c = 0; c < width; ++c) {
                    const float want = in[size_t(f) * width + c];
                    ASSERT_EQ(Bits(planes[c][f]), Bits(want)) << "width " << width << " n " << n << " frame " << f << " channel " << c;
                    // A NaN through a double may come back quietened: only that it stays a NaN.
                    if (std::isnan(want)) ASSERT_TRUE(std::isnan(fromWide[c][f])) << "from doubles: width " << width << " n " << n;
                    else ASSERT_EQ(Bits(fromWide[c][f]), Bits(want)) << "from doubles: width " << width << " n " << n;
                }
        }
}

TEST(PlanarClean, TheJoinCleansAndInterleavesAsTheRuleAtEveryWidth) {
    const std::vector<uint32_t> edges = EdgeValues();
    for (DWORD width : {1u, 2u, 3u})
        for (DWORD n : {1u, 5u, 8u, 13u, 16u, 17u, 35u, 64u}) {
            std::vector<std::vector<float>> planes(width, std::vector<float>(n));
            size_t k = 0;
            for (DWORD c = 0; c < width; ++c)
                for (DWORD f = 0; f < n; ++f) planes[c][f] = FromBits(edges[k++ % edges.size()]);
            std::vector<float*> pointers;
            for (auto& p : planes) pointers.push_back(p.data());
            for (DWORD skip : {0u, 1u}) {
                std::vector<float> out(size_t(width) * n, 7.0f);
                std::vector<std::vector<float>> copy = planes;
                std::vector<float*> copies;
                for (auto& p : copy) copies.push_back(p.data());
                planar::Join(copies.data(), width, skip, n, out.data());
                for (DWORD f = skip; f < n; ++f)
                    for (DWORD c = 0; c < width; ++c)
                        ASSERT_EQ(Bits(out[size_t(f - skip) * width + c]), Expected(Bits(planes[c][f])))
                            << "width " << width << " n " << n << " frame " << f << " channel " << c;
                std::vector<double> wide(size_t(width) * n, 7.0);
                planar::Join(copies.data(), width, skip, n, wide.data());
                for (DWORD f = skip; f < n; ++f)
                    for (DWORD c = 0; c < width; ++c)
                        ASSERT_EQ(wide[size_t(f - skip) * width + c], double(FromBits(Expected(Bits(planes[c][f])))));
            }
        }
}

}  // namespace
