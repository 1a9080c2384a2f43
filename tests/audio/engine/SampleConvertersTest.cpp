/*
 * Checks the sample format converters at their limits, on rounding ties, in place, and with
 * strides that skip channels. Expected values come from hand-worked numbers, from a second buffer,
 * or from the same converter called one sample at a time. Packed24 and Unpack24 translate between
 * plain integers and the 3-byte layout, so the 24-bit results can be compared as numbers. The
 * random inputs use fixed seeds, which makes a failure repeatable. The last part covers the
 * helpers that gather, clear, duplicate and mix channels.
 */
#include "audio/engine/SampleConverters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "audio/engine/SampleKernels.h"

namespace {

// Stores the low byte first and drops the top byte, so the values must fit in 24 signed bits: -3
// becomes FD FF FF.
std::vector<BYTE> Packed24(const std::vector<int32_t>& v) {
    std::vector<BYTE> out(v.size() * 3);
    for (size_t i = 0; i < v.size(); ++i) {
        out[3 * i] = BYTE(v[i]);
        out[3 * i + 1] = BYTE(v[i] >> 8);
        out[3 * i + 2] = BYTE(v[i] >> 16);
    }
    return out;
}

// Assembles the bytes, moves them to the top of the word and shifts back, so that bit 23 spreads
// as the sign: 00 00 80 becomes 0x80000000 and then -8388608.
int32_t Unpack24(const BYTE* p) { return int32_t((uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) << 8) >> 8; }

TEST(SampleConverters, IntegerToFloatEnds) {
    int16_t s16[] = {-32768, 32767, 0, 1, -1};
    float f[5];
    ConvertInt16ToFloat(f, s16, 5, 1.0 / 32768);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 0.999969482421875f);
    EXPECT_EQ(f[3], 1.0f / 32768);

    BYTE b24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    // The scale is 1/8388608 written out in decimal, so the lowest 24-bit value maps to -1.
    ConvertInt24ToFloat(f, b24, 2, 1.1920928955078125e-7);
    EXPECT_EQ(f[0], float(-8388608 * 1.1920928955078125e-7));
    EXPECT_EQ(f[1], float(8388607 * 1.1920928955078125e-7));

    int32_t s32[] = {-8388608, 8388607, 12345};
    ConvertInt32ToFloat(f, s32, 3, 1.0 / 8388608);
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[2], float(12345.0 / 8388608));
}

// Widening in place must give what a separate buffer gets, for lengths around the chunking.
TEST(SampleConverters, WideningInPlaceEqualsOutOfPlace) {
    std::mt19937 rng(7);
    // Lengths just below, at and just above 16 exercise the remainder handling, and 1000 gives a
    // long run.
    for (int n : {1, 3, 15, 16, 17, 33, 1000}) {
        std::vector<int16_t> s16(n);
        std::vector<int32_t> s24(n);
        for (int i = 0; i < n; ++i) {
            s16[i] = int16_t(rng());
            // Keeps 24 random bits and spreads their sign, which is the range Packed24 can carry.
            s24[i] = int32_t(rng() << 8) >> 8;
        }
        std::vector<float> apart(n);
        std::vector<float> inPlace(n + 1);
        ConvertInt16ToFloat(apart.data(), s16.data(), n, 1.0 / 32768);
        std::memcpy(inPlace.data(), s16.data(), s16.size() * 2);
        // Source and destination start at the same address while each sample grows from 2 to 4
        // bytes. A loop that simply went from front to back would write float 0 over samples 0 and
        // 1 before sample 1 had been read.
        ConvertInt16ToFloat(inPlace.data(), inPlace.data(), n, 1.0 / 32768);
        EXPECT_EQ(0, std::memcmp(apart.data(), inPlace.data(), apart.size() * 4)) << n;

        std::vector<BYTE> p24 = Packed24(s24);
        ConvertInt24ToFloat(apart.data(), p24.data(), n, 1.0 / 8388608);
        std::memcpy(inPlace.data(), p24.data(), p24.size());
        // Here float 0 covers the three bytes of sample 0 and the first byte of sample 1, so the
        // overlap is just as real with a smaller growth.
        ConvertInt24ToFloat(inPlace.data(), inPlace.data(), n, 1.0 / 8388608);
        EXPECT_EQ(0, std::memcmp(apart.data(), inPlace.data(), apart.size() * 4)) << n;

        // The double counterparts share the loop.
        std::vector<double> dApart(n), dInPlace(n + 1);
        ConvertInt16ToDouble(dApart.data(), s16.data(), n, 1.0 / 32768);
        std::memcpy(dInPlace.data(), s16.data(), s16.size() * 2);
        ConvertInt16ToDouble(dInPlace.data(), dInPlace.data(), n, 1.0 / 32768);
        EXPECT_EQ(0, std::memcmp(dApart.data(), dInPlace.data(), dApart.size() * 8)) << n;
        // Dividing by 32768 is exact in double, so equality can be asked for instead of a
        // tolerance.
        for (int i = 0; i < n; ++i) ASSERT_EQ(dApart[i], s16[i] / 32768.0);
    }
}

// Ties go to the even neighbour: 1.5 and 2.5 both give 2, and 3.5 gives 4. Full scale 1.0 would be
// 32768, one more than fits, so it clips to 32767, while -1.0 fits exactly. Infinities clip to the
// limits and NaN becomes 0.
TEST(SampleConverters, FloatToIntegerRoundsToEvenAndClips) {
    struct Case {
        float x;
        int16_t i16;
    } cases[] = {{1.0f, 32767},         {-1.0f, -32768},          {0.5f, 16384},       {1.5f / 32768, 2},
                 {2.5f / 32768, 2},     {-2.5f / 32768, -2},      {3.5f / 32768, 4},   {3.0f, 32767},
                 {1.0e6f, 32767},       {-1.0e6f, -32768},        {std::numeric_limits<float>::infinity(), 32767},
                 {-std::numeric_limits<float>::infinity(), -32768}, {std::nanf(""), 0}};
    for (const Case& c : cases) {
        // A non-zero start value proves that the 0 expected for NaN was written and not merely
        // left there.
        int16_t out = 0x5555;
        // The last three arguments are the scale, the channels written per frame and the frame
        // size in bytes.
        ConvertFloatToInt16(&out, &c.x, 1, 32768.0, 1, 2);
        EXPECT_EQ(out, c.i16) << c.x;
        double d = c.x;
        out = 0x5555;
        ConvertDoubleToInt16(&out, &d, 1, 32768.0, 1, 2);
        EXPECT_EQ(out, c.i16) << c.x;
    }
    float ends[] = {1.0f, -1.0f, 1.5f / 8388608, 2.5f / 8388608};
    BYTE p24[12];
    ConvertFloatToInt24(p24, ends, 4, 8388608.0, 1, 3);
    EXPECT_EQ(Unpack24(p24), 8388607);
    EXPECT_EQ(p24[0], 0xFF);
    EXPECT_EQ(p24[1], 0xFF);
    EXPECT_EQ(p24[2], 0x7F);
    EXPECT_EQ(Unpack24(p24 + 3), -8388608);
    EXPECT_EQ(Unpack24(p24 + 6), 2);
    EXPECT_EQ(Unpack24(p24 + 9), 2);
    int32_t w[4];
    ConvertFloatToInt32Clip24(w, ends, 4, 8388608.0, 1, 4);
    EXPECT_EQ(w[0], 8388607);
    EXPECT_EQ(w[1], -8388608);
    EXPECT_EQ(w[2], 2);
    // Scaled, this is far beyond the range of a 32-bit integer. The limit has to be applied before
    // the conversion to integer, since the x86 conversion turns an out-of-range value into the
    // most negative integer.
    float big = 4.0e9f;
    ConvertFloatToInt32Clip24(w, &big, 1, 8388608.0, 1, 4);
    EXPECT_EQ(w[0], 8388607);
}

// Pairwise writes put one pair at the start of each frame and leave the other channels alone.
TEST(SampleConverters, PairwiseWritesLeaveOtherChannels) {
    const float src[] = {0.5f, -0.5f, 0.25f, -0.25f, 1.0f, -1.0f};
    std::vector<BYTE> frame16(3 * 12, 0xAB);
    // The count is in samples, not frames: six samples make three pairs, each at the start of a
    // 12-byte frame. The 0xAB filling reveals a write to the other eight bytes.
    ConvertFloatToInt16(frame16.data(), src, 6, 32768.0, 2, 12);
    for (int f = 0; f < 3; ++f) {
        int16_t l, r;
        std::memcpy(&l, &frame16[12 * f], 2);
        std::memcpy(&r, &frame16[12 * f + 2], 2);
        // The last left sample is 1.0, whose product 32768 does not fit the cast, so the clipped
        // value is spelled out.
        EXPECT_EQ(l, f == 2 ? 32767 : int16_t(src[2 * f] * 32768));
        EXPECT_EQ(r, int16_t(src[2 * f + 1] * 32768));
        for (int b = 4; b < 12; ++b) EXPECT_EQ(frame16[12 * f + b], 0xAB) << f << " " << b;
    }
    // Stride of the pair itself and one channel are contiguous whatever the stride says.
    int16_t contiguous[6] = {};
    ConvertFloatToInt16(contiguous, src, 6, 32768.0, 2, 4);
    EXPECT_EQ(contiguous[2], 8192);
    ConvertFloatToInt16(contiguous, src, 6, 32768.0, 1, 12);
    EXPECT_EQ(contiguous[5], -32768);

    std::vector<BYTE> frame24(2 * 18, 0xCD);
    ConvertFloatToInt24(frame24.data(), src, 4, 8388608.0, 2, 18);
    EXPECT_EQ(Unpack24(&frame24[0]), 4194304);
    EXPECT_EQ(Unpack24(&frame24[3]), -4194304);
    EXPECT_EQ(Unpack24(&frame24[18]), 2097152);
    for (int b = 6; b < 18; ++b) EXPECT_EQ(frame24[b], 0xCD);
    // Frames of four 32-bit channels: the pairs land at elements 0, 1 and 4, 5, and element 2 must
    // keep its 77.
    std::vector<int32_t> frame32(2 * 4, 77);
    ConvertFloatToInt32Clip24(frame32.data(), src, 4, 8388608.0, 2, 16);
    EXPECT_EQ(frame32[0], 4194304);
    EXPECT_EQ(frame32[2], 77);
    EXPECT_EQ(frame32[5], -2097152);
    // Pairwise with fewer than two samples writes nothing.
    int16_t untouched = 99;
    ConvertFloatToInt16(&untouched, src, 1, 32768.0, 2, 12);
    EXPECT_EQ(untouched, 99);
}

TEST(SampleConverters, AccumulatingUnclippedAndEightBit) {
    float acc[3] = {1.0f, 1.0f, 1.0f};
    int16_t s16[] = {16384, -16384, 0};
    // Adding builds on what is already there: 1.0 plus 16384/32768 gives 1.5. The 24-bit call
    // further down adds another 0.5 to the same element, so the order of these steps matters to
    // the expected values.
    AddInt16ToFloat(acc, s16, 3, 1.0 / 32768);
    EXPECT_EQ(acc[0], 1.5f);
    EXPECT_EQ(acc[1], 0.5f);
    BYTE p24[] = {0, 0, 0x40};
    AddInt24ToFloat(acc, p24, 1, 1.0 / 8388608);
    EXPECT_EQ(acc[0], 2.0f);
    int32_t s32 = -8388608;
    AddInt32ToFloat(acc + 2, &s32, 1, 1.0 / 8388608);
    EXPECT_EQ(acc[2], 0.0f);

    float over = 1.5f;
    int16_t w16;
    ConvertFloatToInt16Unclipped(&w16, &over, 1, 32768.0);
    // 1.5 * 32768 is 49152, or 0xC000, which reads as -16384 in 16 bits.
    EXPECT_EQ(w16, int16_t(49152));  // low 16 bits, not the limit
    BYTE w24[3];
    ConvertFloatToInt24Unclipped(w24, &over, 1, 8388608.0);
    // The 24-bit counterpart: 12582912 is 0xC00000, whose bit 23 is set, so the stored bytes read
    // back as -4194304.
    EXPECT_EQ(Unpack24(w24), int32_t(12582912u << 8) >> 8);
    int32_t w32;
    float tie = 2.5f;
    ConvertFloatToInt32Unclipped(&w32, &tie, 1, 1.0);
    EXPECT_EQ(w32, 2);

    BYTE u8[] = {0, 128, 255};
    float f[3];
    ConvertUInt8ToFloat(f, u8, 3, 1.0 / 128);
    // Eight-bit samples are unsigned with 128 as silence, so 128 is subtracted before scaling: 0
    // gives -128/128 and 255 gives 127/128.
    EXPECT_EQ(f[0], -1.0f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_EQ(f[2], 127.0f / 128);
}

TEST(SampleConverters, PairsClearAndGather) {
    std::vector<BYTE> frames(4 * 12);
    // No byte is zero, so a cleared byte can be told from an untouched one, and each value shows
    // the place it came from.
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = BYTE(i + 1);
    std::vector<BYTE> gathered(4 * 8, 0);
    GatherPairs16(gathered.data(), frames.data() + 4, 4, 12);
    for (int f = 0; f < 4; ++f)
        for (int b = 0; b < 4; ++b) EXPECT_EQ(gathered[4 * f + b], frames[12 * f + 4 + b]);
    // Four 16-bit pairs fill 16 bytes; the next one must still be zero.
    EXPECT_EQ(gathered[16], 0);
    GatherPairs24(gathered.data(), frames.data(), 4, 12);
    EXPECT_EQ(gathered[6], frames[12]);
    // Six bytes are taken per frame, so the last byte of the fourth pair is at 3 * 6 + 5 = 23 and
    // comes from offset 5 of the frame at 36.
    EXPECT_EQ(gathered[23], frames[36 + 5]);
    GatherPairs32(gathered.data(), frames.data() + 4, 4, 12);
    EXPECT_EQ(gathered[31], frames[36 + 11]);

    std::vector<BYTE> copy = frames;
    // The start is shifted by 2, so bytes 2 to 7 of each 12-byte frame are cleared, and the two
    // bytes before and four after must survive.
    ClearPairs24(copy.data() + 2, 4, 12);
    for (int f = 0; f < 4; ++f)
        for (int b = 0; b < 12; ++b) {
            bool cleared = b >= 2 && b < 8;
            EXPECT_EQ(copy[12 * f + b], cleared ? 0 : frames[12 * f + b]) << f << " " << b;
        }
    copy = frames;
    // Only two frames are cleared, so the fourth, starting at byte 36, has to stay as it was.
    ClearPairs16(copy.data(), 2, 12);
    EXPECT_EQ(copy[3], 0);
    EXPECT_EQ(copy[4], frames[4]);
    EXPECT_EQ(copy[36], frames[36]);
    ClearPairs32(copy.data() + 4, 4, 12);
    EXPECT_EQ(copy[11], 0);
    EXPECT_EQ(copy[12 * 3 + 11], 0);
    EXPECT_EQ(copy[12 * 3 + 0], frames[36]);
}

// The 3-byte channel helpers serve whole-sample conversions of 24-bit data.
TEST(SampleConverters, TwentyFourBitChannelHelpers) {
    std::vector<BYTE> buffer = Packed24({-3, 8388607, -8388608});
    // Makes room for the stereo result in the same buffer; the nine mono bytes stay at the front.
    // The first stereo frame overlaps the second mono sample, so this also tests the in-place
    // order.
    buffer.resize(18);
    DuplicateMonoToStereo(24, buffer.data(), buffer.data(), 3);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(Unpack24(&buffer[6 * f]), Unpack24(&buffer[6 * f + 3]));
    EXPECT_EQ(Unpack24(&buffer[12]), -8388608);
    std::vector<BYTE> stereo = Packed24({-3, 0, 8388607, 8388607, -8388608, 8388607});
    // Halves are rounded down: -3 and 0 give -1.5 and so -2, and the two opposite limits sum to -1
    // and give -1. Two maximum samples must give the maximum back, so the sum needs more than 24
    // bits.
    MixStereoToMono(24, stereo.data(), stereo.data(), 3);
    EXPECT_EQ(Unpack24(&stereo[0]), -2);
    EXPECT_EQ(Unpack24(&stereo[3]), 8388607);
    EXPECT_EQ(Unpack24(&stereo[6]), -1);
}

// The bulk loops (four at a time, single precision where the scale allows) against the one-sample
// path, over specials and ties, at power-of-two and other scales, contiguous and pairwise.
TEST(SampleConverters, BulkEqualsOneAtATime) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(-1.3, 1.3);
    const float specials[] = {0.0f, -0.0f, 1e-45f, -1e-40f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), std::nanf(""), 0.5f / 32768, 1.5f / 32768,
                              -2.5f / 32768, 0.5f / 8388608, 8388607.5f / 8388608};
    // 1003 leaves three samples over after groups of four, so the tail is compared as well.
    std::vector<float> src(1003);
    // Every fifth sample is a special value. As five and four share no factor, successive specials
    // move through the positions of a group of four.
    for (size_t i = 0; i < src.size(); ++i) src[i] = i % 5 == 0 ? specials[(i / 5) % std::size(specials)] : float(unit(rng));
    const int n = int(src.size());
    // Scaling a float by a power of two only changes its exponent, so single and double precision
    // normally agree. 32767.5 does not have this property, and 2^32 pushes ordinary samples beyond
    // the integer range.
    for (double scale : {32768.0, 8388608.0, 32767.5, 1.0, 65536.0 * 65536.0}) {
        SCOPED_TRACE(scale);
        std::vector<int16_t> bulk16(n), one16(n);
        ConvertFloatToInt16(bulk16.data(), src.data(), n, scale, 1, 2);
        for (int i = 0; i < n; ++i) ConvertFloatToInt16(&one16[i], &src[i], 1, scale, 1, 2);
        EXPECT_EQ(bulk16, one16);
        std::vector<int32_t> bulk32(n), one32(n);
        ConvertFloatToInt32Clip24(bulk32.data(), src.data(), n, scale, 1, 4);
        for (int i = 0; i < n; ++i) ConvertFloatToInt32Clip24(&one32[i], &src[i], 1, scale, 1, 4);
        EXPECT_EQ(bulk32, one32);
        std::vector<BYTE> bulk24(3 * n), one24(3 * n);
        ConvertFloatToInt24(bulk24.data(), src.data(), n, scale, 1, 3);
        for (int i = 0; i < n; ++i) ConvertFloatToInt24(&one24[3 * i], &src[i], 1, scale, 1, 3);
        EXPECT_EQ(bulk24, one24);
        // Pairwise into 8-byte frames of 16-bit samples against pairs one at a time.
        std::vector<int16_t> framesBulk(2 * n, 7), framesOne(2 * n, 7);
        // n - 1 is even, giving 501 whole pairs. At four 16-bit values per frame they need 2004 of
        // the 2006 elements.
        ConvertFloatToInt16(framesBulk.data(), src.data(), n - 1, scale, 2, 8);
        for (int f = 0; f < (n - 1) / 2; ++f) ConvertFloatToInt16(&framesOne[4 * f], &src[2 * f], 2, scale, 2, 8);
        EXPECT_EQ(framesBulk, framesOne);
        // The double writer rounds the same way.
        std::vector<double> wide(src.begin(), src.end());
        std::vector<int16_t> fromDouble(n);
        // Widening float to double loses nothing, so both writers start from equal values and must
        // reach equal integers.
        ConvertDoubleToInt16(fromDouble.data(), wide.data(), n, scale, 1, 2);
        EXPECT_EQ(fromDouble, one16);
    }
    std::vector<int16_t> ints(n);
    for (int16_t& v : ints) v = int16_t(rng());
    std::vector<BYTE> packed(3 * n + 3);
    for (BYTE& b : packed) b = BYTE(rng());
    for (double scale : {1.0 / 32768, 1.0 / 8388608, 1.0 / 32767, 3.0}) {
        std::vector<float> bulk(n), one(n);
        ConvertInt16ToFloat(bulk.data(), ints.data(), n, scale);
        for (int i = 0; i < n; ++i) ConvertInt16ToFloat(&one[i], &ints[i], 1, scale);
        // Compares bits, not values, so even a different sign on zero would be caught.
        EXPECT_EQ(0, std::memcmp(bulk.data(), one.data(), bulk.size() * 4)) << scale;
        ConvertInt24ToFloat(bulk.data(), packed.data(), n, scale);
        for (int i = 0; i < n; ++i) ConvertInt24ToFloat(&one[i], &packed[3 * i], 1, scale);
        EXPECT_EQ(0, std::memcmp(bulk.data(), one.data(), bulk.size() * 4)) << scale;
        std::vector<double> dBulk(n);
        ConvertInt24ToDouble(dBulk.data(), packed.data(), n, scale);
        // The expectation is worked out here with Unpack24 instead of by a second converter call,
        // so a mistake shared by the bulk and single paths would still show.
        for (int i = 0; i < n; ++i) ASSERT_EQ(dBulk[i], double(Unpack24(&packed[3 * i])) * scale);
    }
}

}  // namespace
