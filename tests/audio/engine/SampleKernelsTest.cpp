/*
 * Checks the sample kernels in two passes: small buffers with results worked out by hand, then raw
 * files converted by sox and compared byte for byte. Get24 and Put24 stand between packed
 * three-byte samples and plain integers, and the SampleKernelsSox fixture supplies the 16-bit
 * input and a directory for the files that ReadAll, WriteAll and Sox pass around. The kernels
 * write into buffers the caller sizes, so several tests plant filler values beyond or between the
 * expected writes. Argument order is not uniform: InterleaveStereo and ReverseSamples take the
 * destination first, DeinterleaveStereo and MixStereoToMono the source first.
 */
#include "audio/engine/SampleKernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/RequireTool.h"

namespace {

// Joins the bytes lowest first, moves bit 23 up to the sign bit and shifts back down so the sign
// spreads: 00 00 80 becomes 0x80000000 and then -8388608.
int32_t Get24(const BYTE* p) { return int32_t((uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) << 8) >> 8; }

// Keeps the low 24 bits only, so Get24 gives v back just for -8388608..8388607; -2 is stored as FE
// FF FF.
void Put24(BYTE* p, int32_t v) {
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
}

// The small and near-limit inputs tell truncation from rounding. -0.00002 scales to -0.66 and
// -167.77, expected as 0 and -167 where a floor would give -1 and -168; -0.99999 scales to
// -32767.67 and must stop at -32767.
TEST(SampleKernels, TruncatingClipConversions) {
    struct Case {
        double x;
        int16_t i16;  // DoubleToI16Clip at 32768
        int32_t i24;  // DoubleToI24Clip at 8388608
    } cases[] = {
        {1.0, 32767, 8388607},      {-1.0, -32768, -8388608}, {0.99999, 32767, 8388524},
        {1.5, 32767, 8388607},      {-1.5, -32768, -8388608}, {-0.00002, 0, -167},
        {0.5, 16384, 4194304},      {-0.99999, -32767, -8388524},
    };
    for (const Case& c : cases) {
        int16_t out16 = 0;
        DoubleToI16Clip(&out16, &c.x, 1, 32768.0, 1, 2);
        EXPECT_EQ(out16, c.i16) << c.x;
        BYTE out24[3];
        DoubleToI24Clip(out24, &c.x, 1, 8388608.0, 1, 3);
        EXPECT_EQ(Get24(out24), c.i24) << c.x;
        int32_t out32 = 0;
        // Same limits as the packed form, but the result is a sign-extended 32-bit word, so it
        // shares the i24 column.
        DoubleToI32Clip24(&out32, &c.x, 1, 8388608.0, 1, 4);
        EXPECT_EQ(out32, c.i24) << c.x;
    }
}

TEST(SampleKernels, UnclippedConversionsKeepLowBytes) {
    // Out of range on purpose: without clipping the scaled value must lose its high bits, not
    // stick at the maximum.
    double x = 1.5;
    BYTE out24[4] = {0, 0, 0, 0xAA};
    DoubleToI24(out24, &x, 1, 8388608.0);  // 12582912 = 0xC00000
    EXPECT_EQ(out24[0], 0x00);
    EXPECT_EQ(out24[1], 0x00);
    EXPECT_EQ(out24[2], 0xC0);
    EXPECT_EQ(out24[3], 0xAA);  // nothing past the sample
    int16_t out16 = 0;
    DoubleToI16(&out16, &x, 1, 32768.0);  // 49152 -> low 16 bits
    // Compared unsigned because the same bits read as int16_t are -16384.
    EXPECT_EQ(uint16_t(out16), 0xC000);
    // -2.75 separates the rounding modes: floor and nearest would both give -3.
    double y = -2.75;
    int32_t out32 = 0;
    DoubleToI32(&out32, &y, 1, 1.0);
    EXPECT_EQ(out32, -2);  // toward zero
}

TEST(SampleKernels, ClipFormsWriteFramesAtTheStride) {
    // Stereo into a 4-channel 16-bit device buffer: frame stride 8 bytes, an odd 9 rounds down.
    double src[4] = {0.25, -0.25, 1.0, -1.0};
    int16_t dev[8];
    // The filler shows which slots were written; channels 2 and 3 of the device frame have to keep
    // it.
    for (auto& v : dev) v = 0x1111;
    // The count is in samples, not frames: 4 samples over 2 channels are two frames, and the
    // second starts 8 bytes on, at dev[4].
    DoubleToI16Clip(dev, src, 4, 32768.0, 2, 9);
    int16_t expect[8] = {8192, -8192, 0x1111, 0x1111, 32767, -32768, 0x1111, 0x1111};
    EXPECT_EQ(0, std::memcmp(dev, expect, sizeof dev));
    // Mono, one sample per stride; 24-in-32 takes the stride down to a multiple of 4.
    int32_t words[4] = {7, 7, 7, 7};
    // Stride 10 becomes 8 bytes, or two words, so the second sample lands in words[2] and words[1]
    // keeps its 7.
    DoubleToI32Clip24(words, src, 2, 8388608.0, 1, 10);
    EXPECT_EQ(words[0], 2097152);
    EXPECT_EQ(words[1], 7);
    EXPECT_EQ(words[2], -2097152);
}

TEST(SampleKernels, ToDouble) {
    BYTE u8[3] = {0, 128, 255};
    double d[3];
    // Unsigned bytes are centred on 128, which is subtracted before scaling: 0 gives -128 / 128
    // and 255 gives 127 / 128.
    U8ToDouble(d, u8, 3, 1.0 / 128);
    EXPECT_EQ(d[0], -1.0);
    EXPECT_EQ(d[1], 0.0);
    EXPECT_EQ(d[2], 127.0 / 128);

    // In place: the doubles overwrite their own 16-bit source.
    std::vector<double> buf(4);
    int16_t in16[4] = {-32768, -1, 1, 32767};
    std::memcpy(buf.data(), in16, sizeof in16);
    // The four sources fill only the first 8 bytes, exactly where buf[0] goes. Converting front to
    // back would destroy samples 1 to 3 before they were read, so the kernel has to keep them from
    // being overwritten early.
    I16ToDouble(buf.data(), buf.data(), 4, 1.0 / 32768);
    EXPECT_EQ(buf[0], -1.0);
    // Exact comparison is valid because scaling by a power of two loses nothing in a double.
    EXPECT_EQ(buf[1], -1.0 / 32768);
    EXPECT_EQ(buf[3], 32767.0 / 32768);

    BYTE in24[9];
    Put24(in24, -8388608);
    Put24(in24 + 3, -2);
    Put24(in24 + 6, 8388607);
    std::memcpy(buf.data(), in24, sizeof in24);
    // Scale 1.0 leaves the plain integers, so a missing sign extension would show at once as
    // 16777214 instead of -2.
    I24ToDouble(buf.data(), buf.data(), 3, 1.0);
    EXPECT_EQ(buf[0], -8388608.0);
    EXPECT_EQ(buf[1], -2.0);
    EXPECT_EQ(buf[2], 8388607.0);

    int32_t in32[2] = {INT32_MIN, 3};
    double acc[2] = {1.0, 1.0};
    // Adds to what acc already holds: 1.0 + 3 * 0.5 = 2.5.
    I32AddToDouble(acc, in32, 2, 0.5);
    EXPECT_EQ(acc[0], 1.0 - 1073741824.0);
    EXPECT_EQ(acc[1], 2.5);
}

TEST(SampleKernels, InterleaveAndDeinterleave) {
    uint16_t l16[3] = {1, 2, 3}, r16[3] = {0xA1, 0xA2, 0xA3};
    uint32_t words[3];
    InterleaveStereo(16, words, l16, r16, 3);
    EXPECT_EQ(words[0], 0x00A10001u);  // right << 16 | left
    EXPECT_EQ(words[2], 0x00A30003u);
    uint16_t l[3], r[3];
    DeinterleaveStereo(16, words, l, r, 3);
    EXPECT_EQ(0, std::memcmp(l, l16, sizeof l));
    EXPECT_EQ(0, std::memcmp(r, r16, sizeof r));

    // 24-bit: five frames are exactly five (no write past the planes).
    BYTE inter[30], left[16], right[16];
    for (int i = 0; i < 30; ++i) inter[i] = BYTE(i);
    std::memset(left, 0xEE, sizeof left);
    std::memset(right, 0xEE, sizeof right);
    DeinterleaveStereo(24, inter, left, right, 5);
    for (int f = 0; f < 5; ++f)
        for (int b = 0; b < 3; ++b) {
            // The input bytes equal their own index, so frame f has its left sample at 6f and its
            // right at 6f + 3; frame 2 gives 12..14 and 15..17.
            EXPECT_EQ(left[3 * f + b], 6 * f + b);
            EXPECT_EQ(right[3 * f + b], 6 * f + 3 + b);
        }
    EXPECT_EQ(left[15], 0xEE);
    EXPECT_EQ(right[15], 0xEE);

    // Planar: right plane stride * 4 bytes behind for 32-bit.
    uint32_t planar[6] = {10, 11, 12, 20, 21, 22}, inter32[6];
    // With no separate stride argument the frame count places the right plane, here at planar[3].
    InterleavePlanar(32, inter32, planar, 3);
    uint32_t expect32[6] = {10, 20, 11, 21, 12, 22};
    EXPECT_EQ(0, std::memcmp(inter32, expect32, sizeof expect32));
    uint32_t planes[10];
    for (auto& v : planes) v = 0;
    // Three frames with a plane stride of 5: the right plane begins at planes[5], leaving a gap of
    // two words after the left one.
    DeinterleavePlanar(32, inter32, planes, 3, 5);
    EXPECT_EQ(planes[0], 10u);
    EXPECT_EQ(planes[2], 12u);
    EXPECT_EQ(planes[5], 20u);
    EXPECT_EQ(planes[7], 22u);
    // 16-bit planes: stride * 2 bytes.
    uint16_t inter16[4] = {1, 2, 3, 4}, planes16[8] = {};
    DeinterleavePlanar(16, inter16, planes16, 2, 4);
    EXPECT_EQ(planes16[0], 1);
    EXPECT_EQ(planes16[1], 3);
    EXPECT_EQ(planes16[4], 2);
    EXPECT_EQ(planes16[5], 4);
    // A width a kernel does not know leaves the buffer alone.
    uint16_t untouched[2] = {9, 9};
    InterleaveStereo(24, untouched, l16, r16, 1);
    EXPECT_EQ(untouched[0], 9);
}

TEST(SampleKernels, TwentyFourBitPacking) {
    // The samples sit in the top three bytes of each word, left and right alternating; the low
    // byte is dropped, so 0x00000100 becomes 1.
    uint32_t words[4] = {0x12345600u, 0xABCDEF00u, 0x00000100u, 0xFFFFFF00u};
    BYTE planes[24];
    std::memset(planes, 0, sizeof planes);
    // The stride of 3 counts four-byte units although the packed samples take three, which puts
    // the right plane at byte 12 and not at 9.
    Deinterleave24In32ToPacked(words, planes, 2, 3);  // right plane 12 bytes behind
    EXPECT_EQ(Get24(planes), 0x123456);
    EXPECT_EQ(Get24(planes + 3), 0x000001);
    EXPECT_EQ(Get24(planes + 12), int32_t(0xFFABCDEF));
    EXPECT_EQ(Get24(planes + 15), -1);

    int32_t src[3] = {0x01234567, -256, 0x7FFFFFFF};
    BYTE packed[10];
    std::memset(packed, 0x55, sizeof packed);
    // The last argument is the right shift applied before packing: 0x01234567 >> 8 is 0x012345,
    // and -256 >> 8 is -1.
    Pack32To24(packed, src, 3, 8);
    EXPECT_EQ(Get24(packed), 0x012345);
    EXPECT_EQ(Get24(packed + 3), -1);
    EXPECT_EQ(Get24(packed + 6), 0x7FFFFF);
    EXPECT_EQ(packed[9], 0x55);
}

TEST(SampleKernels, MonoAndStereo) {
    int16_t s16[4] = {-3, 0, 32767, 32767};
    int16_t m16[2];
    // The count is in frames. -3 + 0 shifted right by one is -2, where division would give -1;
    // 32767 + 32767 needs a sum wider than 16 bits.
    MixStereoToMono(16, s16, m16, 2);
    EXPECT_EQ(m16[0], -2);  // arithmetic shift, not division
    EXPECT_EQ(m16[1], 32767);
    int32_t s32[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    int32_t m32[2];
    MixStereoToMono(32, s32, m32, 2);
    EXPECT_EQ(m32[0], INT32_MAX);  // no wrap of the sum
    EXPECT_EQ(m32[1], INT32_MIN);

    int32_t buf[6] = {5, 6, 7, 0, 0, 0};
    // Expanding in place has to protect the unread samples: written from the front, frame 0 would
    // put 5 into buf[1] and the 6 would be lost.
    MonoToStereo(32, buf, buf, 3);
    int32_t expect[6] = {5, 5, 6, 6, 7, 7};
    EXPECT_EQ(0, std::memcmp(buf, expect, sizeof buf));
    // Compacting in place can run forwards, since frame f is read from 2f and written to f, never
    // ahead of the reading position.
    StereoToLeft(32, buf, 3);
    EXPECT_EQ(buf[0], 5);
    EXPECT_EQ(buf[1], 6);
    EXPECT_EQ(buf[2], 7);
}

TEST(SampleKernels, ReverseSamples) {
    // 24-bit: five samples reverse completely.
    BYTE src[15], dst[15];
    for (int i = 0; i < 15; ++i) src[i] = BYTE(i);
    // Only the order of the samples turns round, not the bytes inside one: the first output sample
    // is source bytes 12, 13, 14.
    ReverseSamples(24, dst, src, 5);
    for (int s = 0; s < 5; ++s)
        for (int b = 0; b < 3; ++b) EXPECT_EQ(dst[3 * s + b], 3 * (4 - s) + b);
    // 24-bit stereo frames (6 bytes), in place.
    BYTE frames[18];
    for (int i = 0; i < 18; ++i) frames[i] = BYTE(i);
    // A width of 48 moves a stereo frame as one unit, so left and right do not change places. With
    // three frames the middle one stays where it is.
    ReverseSamples(48, frames, frames, 3);
    EXPECT_EQ(frames[0], 12);
    EXPECT_EQ(frames[5], 17);
    EXPECT_EQ(frames[6], 6);
    EXPECT_EQ(frames[12], 0);
    int16_t s16[3] = {1, 2, 3};
    ReverseSamples(16, s16, s16, 3);
    EXPECT_EQ(s16[0], 3);
    EXPECT_EQ(s16[2], 1);
}

TEST(SampleKernels, WideningInPlace) {
    BYTE buf[20];
    int16_t in[5] = {-32768, -1, 0, 1, 0x1234};
    std::memcpy(buf, in, sizeof in);
    // Sample 0 grows over byte 2, the low byte of sample 1, so the widening must not overwrite
    // input it has yet to read. Values gain a factor of 256: -1 becomes -256.
    Widen16InPlace(24, buf, 5);
    EXPECT_EQ(Get24(buf), -32768 * 256);
    EXPECT_EQ(Get24(buf + 3), -256);
    EXPECT_EQ(Get24(buf + 12), 0x123400);
    // Takes the 24-bit result above as its input, so the factors multiply: -1 became -256 and is
    // now -65536.
    Widen24To32InPlace(buf, 5);
    int32_t w[5];
    std::memcpy(w, buf, sizeof w);
    EXPECT_EQ(w[0], INT32_MIN);
    EXPECT_EQ(w[1], -65536);
    EXPECT_EQ(w[4], 0x12340000);
    std::memcpy(buf, in, sizeof in);
    Widen16InPlace(32, buf, 5);
    std::memcpy(w, buf, sizeof w);
    EXPECT_EQ(w[0], INT32_MIN);
    EXPECT_EQ(w[3], 65536);
}

// 64 / 127 would be about 0.504, so the middle value has to be treated apart to give exactly 0.5,
// while 65 and 127 follow v / 127.
TEST(SampleKernels, SevenBitToUnit) {
    EXPECT_EQ(SevenBitToUnit(0), 0.0f);
    EXPECT_EQ(SevenBitToUnit(64), 0.5f);
    EXPECT_EQ(SevenBitToUnit(65), 65.0f / 127.0f);
    EXPECT_EQ(SevenBitToUnit(127), 1.0f);
}

// ---- Against sox, for the conversions sox makes the same way ----------------------------

std::vector<BYTE> ReadAll(const std::string& path) {
    // A file that cannot be opened gives an empty vector, so callers check the size before they
    // compare contents.
    std::ifstream f(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(f), {});
}

void WriteAll(const std::string& path, const void* data, size_t size) {
    // The stream closes when the function returns, so the data is flushed before sox is started on
    // the file.
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), std::streamsize(size));
}

bool Sox(const std::string& in, const std::string& inFmt, const std::string& out, const std::string& outFmt) {
    // -D turns dither off, since added noise would spoil a byte comparison. Raw files carry no
    // header, so rate, channels and sample format have to be spelled out.
    std::string cmd = "sox -D -t raw -r 48000 -c 1 " + inFmt + " '" + in + "' -t raw " + outFmt + " '" + out +
                      "' 2>/dev/null";
    return std::system(cmd.c_str()) == 0;
}

class SampleKernelsSox : public ::testing::Test {
protected:
    void SetUp() override {
        TALVO_REQUIRE_TOOL(std::system("sox --version >/dev/null 2>&1") == 0, "sox is not installed");
        // Every 16-bit value once, in a scrambled order.
        for (int i = 0; i < 65536; ++i) samples16.push_back(int16_t((i * 40503) & 0xFFFF));
    }
    talvotest::TempDir dir;
    std::vector<int16_t> samples16;
};

TEST_F(SampleKernelsSox, SixteenBitToDoubleAndWider) {
    int n = int(samples16.size());
    std::string in = dir.file("in16.raw");
    WriteAll(in, samples16.data(), samples16.size() * 2);
    const std::string s16 = "-e signed-integer -b 16";

    ASSERT_TRUE(Sox(in, s16, dir.file("f64.raw"), "-e floating-point -b 64"));
    std::vector<BYTE> soxD = ReadAll(dir.file("f64.raw"));
    ASSERT_EQ(soxD.size(), size_t(n) * 8);
    std::vector<double> ours(n);
    I16ToDouble(ours.data(), samples16.data(), n, 1.0 / 32768);
    // Comparing bytes is stricter than comparing values: it would also tell -0.0 from 0.0.
    EXPECT_EQ(0, std::memcmp(soxD.data(), ours.data(), soxD.size()));

    ASSERT_TRUE(Sox(in, s16, dir.file("s24.raw"), "-e signed-integer -b 24"));
    std::vector<BYTE> sox24 = ReadAll(dir.file("s24.raw"));
    // Sized for the 32-bit case further down; the 24-bit result fills only the first three
    // quarters.
    std::vector<BYTE> wide(size_t(n) * 4);
    std::memcpy(wide.data(), samples16.data(), size_t(n) * 2);
    Widen16InPlace(24, wide.data(), n);
    ASSERT_EQ(sox24.size(), size_t(n) * 3);
    EXPECT_EQ(0, std::memcmp(sox24.data(), wide.data(), sox24.size()));

    ASSERT_TRUE(Sox(in, s16, dir.file("s32.raw"), "-e signed-integer -b 32"));
    std::vector<BYTE> sox32 = ReadAll(dir.file("s32.raw"));
    // The 24-bit widening overwrote the samples, so they are copied in afresh.
    std::memcpy(wide.data(), samples16.data(), size_t(n) * 2);
    Widen16InPlace(32, wide.data(), n);
    ASSERT_EQ(sox32.size(), wide.size());
    EXPECT_EQ(0, std::memcmp(sox32.data(), wide.data(), sox32.size()));
}

TEST_F(SampleKernelsSox, TwentyFourBitToDoubleAndWider) {
    // 24-bit values spread over the whole range, both extremes included.
    int n = 40000;
    std::vector<BYTE> in24(size_t(n) * 3);
    // The unsigned product wraps, and the arithmetic shift keeps its top 24 bits as a signed
    // value: i = 2 gives 0x3C6EF362 and then 0x3C6EF3.
    for (int i = 0; i < n; ++i) Put24(&in24[3 * size_t(i)], int32_t(uint32_t(i) * 2654435761u) >> 8);
    Put24(&in24[0], -8388608);
    Put24(&in24[3], 8388607);
    std::string in = dir.file("in24.raw");
    WriteAll(in, in24.data(), in24.size());
    const std::string s24 = "-e signed-integer -b 24";

    ASSERT_TRUE(Sox(in, s24, dir.file("f64.raw"), "-e floating-point -b 64"));
    std::vector<BYTE> soxD = ReadAll(dir.file("f64.raw"));
    std::vector<double> ours(n);
    I24ToDouble(ours.data(), in24.data(), n, 1.0 / 8388608);
    ASSERT_EQ(soxD.size(), size_t(n) * 8);
    EXPECT_EQ(0, std::memcmp(soxD.data(), ours.data(), soxD.size()));

    ASSERT_TRUE(Sox(in, s24, dir.file("s32.raw"), "-e signed-integer -b 32"));
    std::vector<BYTE> sox32 = ReadAll(dir.file("s32.raw"));
    std::vector<BYTE> wide(size_t(n) * 4);
    std::memcpy(wide.data(), in24.data(), in24.size());
    Widen24To32InPlace(wide.data(), n);
    ASSERT_EQ(sox32.size(), wide.size());
    EXPECT_EQ(0, std::memcmp(sox32.data(), wide.data(), sox32.size()));

    // sox's 32-bit words back to doubles: our I32 form at 2^-31.
    ASSERT_TRUE(Sox(dir.file("s32.raw"), "-e signed-integer -b 32", dir.file("f64b.raw"), "-e floating-point -b 64"));
    std::vector<BYTE> soxD2 = ReadAll(dir.file("f64b.raw"));
    I32ToDouble(ours.data(), sox32.data(), n, 1.0 / 2147483648.0);
    ASSERT_EQ(soxD2.size(), size_t(n) * 8);
    EXPECT_EQ(0, std::memcmp(soxD2.data(), ours.data(), soxD2.size()));
}

}  // namespace
