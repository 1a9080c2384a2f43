/*
 * Checks BuildPeaksMono and BuildPeaksStereo, which reduce samples to (min, max) pairs while a
 * countdown decides where a pair ends. Small fixed inputs come first, then noise compared with
 * what sox reads from a WAV file, then many lengths and timings compared with a frame by frame
 * model. The tests seed the first output pair with (largest, smallest), fill a PeakRequest through
 * Mono and reuse it for successive calls, because destination and countdown carry the state from
 * one call to the next. Reference reduces a whole channel at once, while PkReferenceScan resumes
 * from the pair already in the buffer.
 */
#include "audio/engine/PeakKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

// One minimum and maximum. 16-bit results are widened into it as well, so both output widths share
// one comparison.
struct Pair {
    int32_t lo, hi;
    bool operator==(const Pair& o) const { return lo == o.lo && hi == o.hi; }
};

// Serves stereo requests too: count is in frames, and both channels get the same countdown unless
// the caller changes countdown[1] afterwards. Fields not set here stay zero.
PeakRequest Mono(const void* src, int count, void* dst, LONG block, LONG step, LONG countdown, LONG bytes, LONG wide) {
    PeakRequest r{};
    r.blockLength = block;
    r.source = src;
    r.sampleCount = count;
    r.destination = dst;
    r.step = step;
    r.countdown[0] = r.countdown[1] = countdown;
    r.bytesPerSample = bytes;
    r.wideOutput = wide;
    return r;
}

TEST(PeakKernels, MonoPairsCarryAcrossCalls) {
    int16_t src[] = {1, -5, 3, 2, 7, 0, -2, 4};
    // The caller must seed the open pair, since the kernel continues from whatever the destination
    // holds. With (32767, -32768) the first sample replaces both values.
    int16_t out[8] = {32767, -32768, 0, 0, 0, 0, 0, 0};
    // Countdown 4 with step 1 ends a pair after 1, -5, 3, 2, giving (-5, 3). The samples 7 and 0
    // then open the next pair and leave the countdown at 2.
    PeakRequest r = Mono(src, 6, out, 4, 1, 4, 2, 0);
    BuildPeaksMono(&r);
    EXPECT_EQ(out[0], -5);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[2], 0);  // the unfinished pair stays where the destination points
    EXPECT_EQ(out[3], 7);
    EXPECT_EQ(r.destination, static_cast<void*>(out + 2));
    EXPECT_EQ(r.countdown[0], 2);

    // Only source and count are renewed; destination and countdown stay as the first call left
    // them. The samples -2 and 4 complete the pair begun by 7 and 0, giving (-2, 7).
    r.source = src + 6;
    r.sampleCount = 2;
    BuildPeaksMono(&r);
    EXPECT_EQ(out[2], -2);
    EXPECT_EQ(out[3], 7);
    EXPECT_EQ(r.destination, static_cast<void*>(out + 4));
    EXPECT_EQ(out[4], 32767);  // the next pair starts fresh
    EXPECT_EQ(out[5], -32768);
    EXPECT_EQ(r.countdown[0], 4);

    // A call with no samples must leave the position and the countdown as they were.
    PeakRequest before = r;
    r.sampleCount = 0;
    BuildPeaksMono(&r);
    EXPECT_EQ(r.destination, before.destination);
    EXPECT_EQ(r.countdown[0], before.countdown[0]);
}

TEST(PeakKernels, StereoInterleavesTheTwoChannels) {
    int16_t src[] = {1, -1, 4, -8};
    // A stereo cell holds left min, right min, left max, right max, so the seeds are two maxima
    // followed by two minima. Frames (1, -1) and (4, -8) reduce to 1, -8, 4, -1.
    int16_t out[8] = {32767, 32767, -32768, -32768, 0, 0, 0, 0};
    PeakRequest r = Mono(src, 2, out, 2, 1, 2, 2, 0);
    BuildPeaksStereo(&r);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], -8);
    EXPECT_EQ(out[2], 4);
    EXPECT_EQ(out[3], -1);
    EXPECT_EQ(r.destination, static_cast<void*>(out + 4));
    EXPECT_EQ(r.countdown[0], 2);
    EXPECT_EQ(r.countdown[1], 2);
}

TEST(PeakKernels, LeftJustifiedWidths) {
    // Bytes 00 00 80: the smallest 24-bit value; 24-bit mono output is always 32-bit.
    BYTE src24[] = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    // The smallest value is written as -2147483647 - 1 because 2147483648 does not fit an int, so
    // negating that literal would not give an int constant.
    int32_t out[4] = {2147483647, -2147483647 - 1, 0, 0};
    // Two samples against a countdown of 10 leave the pair open, so its values are written but the
    // destination does not move. The output is 32-bit although wideOutput is 0.
    PeakRequest r = Mono(src24, 2, out, 10, 1, 10, 3, 0);
    BuildPeaksMono(&r);
    EXPECT_EQ(out[0], -2147483647 - 1);
    EXPECT_EQ(out[1], 0x7FFFFF00);
    EXPECT_EQ(r.destination, static_cast<void*>(out));

    int16_t src16[] = {-3, 9};
    int32_t wide[4] = {2147483647, -2147483647 - 1, 0, 0};
    // With wideOutput set, 16-bit samples land in the high half of a 32-bit value: -3 becomes -3 *
    // 65536.
    r = Mono(src16, 2, wide, 2, 1, 2, 2, 1);
    BuildPeaksMono(&r);
    EXPECT_EQ(wide[0], -3 * 65536);
    EXPECT_EQ(wide[1], 9 * 65536);

    int32_t src32[] = {5, -7, 2147483647};
    int32_t out32[4] = {2147483647, -2147483647 - 1, 0, 0};
    // The third sample falls into a second pair whose memory starts as zeros. The kernel must
    // reset that pair when the first one finishes, or its minimum would come out as 0.
    r = Mono(src32, 3, out32, 2, 1, 2, 4, 0);
    BuildPeaksMono(&r);
    EXPECT_EQ(out32[0], -7);
    EXPECT_EQ(out32[1], 5);
    EXPECT_EQ(out32[2], 2147483647);
    EXPECT_EQ(out32[3], 2147483647);
}

// ---- Against sox: the values sox reads from a WAV file, reduced by the same countdown -------

bool SoxPresent() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// Left-justified samples of every channel as sox reads them back from the WAV file.
std::vector<std::vector<int32_t>> SoxSamples(const std::string& wav, int bits, int channels) {
    std::vector<std::vector<int32_t>> out{size_t(channels)};
    // The dat text holds fractions of full scale. At 16 bits, -0.5 times 32768 gives -16384, and
    // the shift by 16 makes it -1073741824. The shift is done unsigned to avoid shifting a
    // negative number.
    double scale = std::ldexp(1.0, bits - 1);
    for (const std::string& line : talvotest::ToolLines("sox '" + wav + "' -t dat - 2>/dev/null")) {
        // Header lines of the dat format start with a semicolon and carry no samples.
        if (line.empty() || line[0] == ';') continue;
        std::istringstream in(line);
        // The first column is the time; it has to be read to reach the channel values.
        double t;
        in >> t;
        for (int c = 0; c < channels; ++c) {
            double v;
            in >> v;
            out[size_t(c)].push_back(int32_t(uint32_t(int32_t(std::llround(v * scale))) << (32 - bits)));
        }
    }
    return out;
}

// Returns the finished pairs followed by the open one, so the result is never empty and its size
// less one is the number of finished pairs.
std::vector<Pair> Reference(const std::vector<int32_t>& v, LONG block, LONG step, LONG countdown) {
    std::vector<Pair> pairs;
    Pair run{2147483647, -2147483647 - 1};
    LONG left = countdown;
    for (int32_t s : v) {
        run.lo = std::min(run.lo, s);
        run.hi = std::max(run.hi, s);
        left -= step;
        if (left <= 0) {
            pairs.push_back(run);
            run = {2147483647, -2147483647 - 1};
            // Adding the block keeps the overshoot instead of restarting from it. With block 7,
            // step 2 and countdown 3, the count goes 1, -1 and is refilled to 6, so the pairs take
            // 2, 3, 4, 3, 4 frames and so on.
            left += block;
        }
    }
    // When the last frame finished a pair, this one still holds its starting values, which is what
    // the kernel leaves in the buffer too.
    pairs.push_back(run);  // the unfinished one
    return pairs;
}

// The fixed seed makes every run see the same bytes. The top byte of the generator is used because
// its low bits repeat after short periods. There must be more than 200 frames for the extremes to
// fit.
std::vector<BYTE> Noise(int frames, int channels, int bytes) {
    std::vector<BYTE> v(size_t(frames) * channels * bytes);
    uint32_t x = 12345;
    for (size_t i = 0; i < v.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        v[i] = BYTE(x >> 24);
    }
    // Extremes somewhere in the middle.
    for (int b = 0; b < bytes; ++b) {
        // Samples are little-endian, so the last byte carries the sign: 00 00 80 is the smallest
        // 24-bit value and FF FF 7F the largest. Both go into the first channel, at frames 100 and
        // 200.
        v[size_t(100 * channels * bytes + b)] = b == bytes - 1 ? 0x80 : 0x00;
        v[size_t(200 * channels * bytes + b)] = b == bytes - 1 ? 0x7F : 0xFF;
    }
    return v;
}

void WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(PeakKernels, MatchSoxHoweverTheInputIsSplit) {
    TALVO_REQUIRE_TOOL(SoxPresent(), "sox is not installed");
    talvotest::TempDir dir;
    const int frames = 5000;
    // Each row adds up to the 5000 frames; the unused places are zero and end the loop over the
    // calls.
    const int splits[][6] = {{5000}, {1, 2, 3, 4994}, {7, 13, 1000, 1, 3979}, {2500, 2500}};
    // The second timing does not divide evenly and the third finishes a pair on the very first
    // frame, as 1 - 3 is already below 0.
    struct Timing {
        LONG block, step, countdown;
    } timings[] = {{64, 1, 64}, {7, 2, 3}, {1000, 3, 1}};
    for (int channels : {1, 2})
        for (int bytes : {2, 3, 4}) {
            std::vector<BYTE> raw = Noise(frames, channels, bytes);
            std::string stem = "n" + std::to_string(channels) + std::to_string(bytes);
            WriteFile(dir.file(stem + ".raw"), raw);
            // Raw data has no header, so sox must be told the encoding, width and channel count.
            // The kernels later read the same raw bytes, not the WAV file.
            std::string toWav = "sox -t raw -r 44100 -e signed -b " + std::to_string(bytes * 8) + " -c " +
                                std::to_string(channels) + " '" + dir.file(stem + ".raw") + "' '" +
                                dir.file(stem + ".wav") + "'";
            ASSERT_EQ(std::system(toWav.c_str()), 0);
            std::vector<std::vector<int32_t>> sox = SoxSamples(dir.file(stem + ".wav"), bytes * 8, channels);
            ASSERT_EQ(sox[0].size(), size_t(frames));
            for (const Timing& t : timings) {
                std::vector<std::vector<Pair>> want;
                for (int c = 0; c < channels; ++c) want.push_back(Reference(sox[size_t(c)], t.block, t.step, t.countdown));
                for (const auto& split : splits) {
                    std::string where = stem + " block " + std::to_string(t.block) + " step " + std::to_string(t.step) +
                                        " first call " + std::to_string(split[0]);
                    // Mono input above 16 bits produces 32-bit values; stereo stays at 16 bits
                    // whatever the input width.
                    bool wide = channels == 1 && bytes > 2;
                    int valueBytes = wide ? 4 : 2;
                    int pairBytes = channels == 2 ? 8 : 2 * valueBytes;
                    std::vector<BYTE> out(want[0].size() * pairBytes + 64);
                    // A fresh overview: (largest, smallest).
                    for (int c = 0; c < channels; ++c) {
                        if (valueBytes == 4) {
                            int32_t init[2] = {2147483647, -2147483647 - 1};
                            std::memcpy(out.data(), init, 8);
                        } else {
                            int16_t lo = 32767, hi = -32768;
                            // The minimum of channel c lies at byte 2 * c. Its maximum follows all
                            // the minima, at byte 2 for mono and 4 + 2 * c for stereo.
                            std::memcpy(out.data() + 2 * c, &lo, 2);
                            std::memcpy(out.data() + (channels == 2 ? 4 : 2) + 2 * c, &hi, 2);
                        }
                    }
                    // The request is built once per split and outlives the calls, so an open pair
                    // and its countdown pass from one piece to the next.
                    PeakRequest r = Mono(raw.data(), 0, out.data(), t.block, t.step, t.countdown, bytes, 0);
                    int done = 0;
                    for (int n : split) {
                        if (n == 0) break;
                        r.source = raw.data() + size_t(done) * channels * bytes;
                        r.sampleCount = n;
                        channels == 1 ? BuildPeaksMono(&r) : BuildPeaksStereo(&r);
                        done += n;
                    }
                    ASSERT_EQ(done, frames);
                    BYTE* base = out.data();
                    // The destination ends on the open pair, so its index equals the number of
                    // finished pairs.
                    ASSERT_EQ((static_cast<BYTE*>(r.destination) - base) / pairBytes, ptrdiff_t(want[0].size() - 1)) << where;
                    for (int c = 0; c < channels; ++c) {
                        for (size_t i = 0; i < want[size_t(c)].size(); ++i) {
                            Pair got{};
                            Pair expect = want[size_t(c)][i];
                            const BYTE* cell = base + i * pairBytes;
                            if (valueBytes == 4) {
                                std::memcpy(&got.lo, cell, 4);
                                std::memcpy(&got.hi, cell + 4, 4);
                            } else {
                                int16_t lo, hi;
                                std::memcpy(&lo, cell + 2 * c, 2);
                                std::memcpy(&hi, cell + (channels == 2 ? 4 : 2) + 2 * c, 2);
                                got = {lo, hi};
                                // The 16-bit output keeps the high half, rounding towards minus
                                // infinity. This preserves order, so shifting the 32-bit extremes
                                // gives the same result as shifting every sample first.
                                expect = {expect.lo >> 16, expect.hi >> 16};
                            }
                            ASSERT_TRUE(got == expect) << where << " channel " << c << " pair " << i << ": " << got.lo
                                                       << "," << got.hi << " want " << expect.lo << "," << expect.hi;
                        }
                    }
                }
            }
        }
}

}  // namespace

namespace {

// Frame by frame: the countdown falls by step per frame and a pair finishes on the first frame
// it reaches 0 or below; values compared left-justified in 32 bits.
BYTE* PkReferenceScan(const std::vector<int32_t>& v, BYTE* dst, int pairBytes, int valueBytes, int minOffset,
                      int maxOffset, LONG block, LONG step, LONG* countdown) {
    // Widens a stored 16-bit value into the high half so that it compares with left-justified
    // samples. The copy through memcpy puts no alignment demand on dst.
    auto get = [&](int off) {
        if (valueBytes == 4) {
            int32_t x;
            std::memcpy(&x, dst + off, 4);
            return x;
        }
        int16_t x;
        std::memcpy(&x, dst + off, 2);
        return int32_t(uint32_t(uint16_t(x)) << 16);
    };
    auto put = [&](int off, int32_t x) {
        if (valueBytes == 4) std::memcpy(dst + off, &x, 4);
        else {
            int16_t h = int16_t(x >> 16);
            std::memcpy(dst + off, &h, 2);
        }
    };
    // Starts from the pair already in the buffer, which is how a run split over two calls
    // continues.
    int32_t lo = get(minOffset), hi = get(maxOffset);
    // 64 bits are needed in between: a countdown of -2147483647 less a step of 3 leaves the 32-bit
    // range before the block of 2147483647 brings it back to -3.
    int64_t left = *countdown;
    for (int32_t s : v) {
        hi = std::max(hi, s);
        lo = std::min(lo, s);
        left -= step;
        if (left <= 0) {
            put(minOffset, lo);
            put(maxOffset, hi);
            dst += pairBytes;
            lo = 2147483647;
            hi = -2147483647 - 1;
            // The block is added once per frame, even if the count stays at or below 0; the next
            // frame then finishes a pair again unless a negative step lifts the count above 0.
            left += block;
        }
    }
    // The open pair is stored as well, and the returned address points at it, so the next scan can
    // pick it up.
    put(minOffset, lo);
    put(maxOffset, hi);
    *countdown = LONG(std::clamp<int64_t>(left, -2147483647 - 1, 2147483647));
    return dst;
}

}  // namespace

// Runs between finished pairs are scanned whole (vector lanes where they fit): against the frame
// by frame rule over every length up to 40 and some long ones, split into two calls, with
// timings that finish a pair every frame, never, or from a countdown already at or below 0.
TEST(PeakKernels, WholeRunsEqualFrameByFrame) {
    // The two countdowns differ in most rows, so stereo channels finish pairs at different frames.
    // With step 0, a countdown of 4 never finishes, while one of 0 finishes once and then stays at
    // 9. With block 0, every frame after the first finish ends a pair.
    struct Timing {
        LONG block, step, countdown0, countdown1;
    } timings[] = {{256, 1, 256, 256}, {1, 1, 1, 1},  {5, 1, -3, 2},   {9, 0, 4, 0},         {0, 1, 1, 3},
                   {-4, 1, 2, 2},      {100, 7, 1000, 1}, {3, 5, 0, 17}, {8, -2, -5, 3},    {2147483647, 3, 2147483647, -2147483647}};
    std::vector<int> lengths;
    for (int n = 0; n <= 40; ++n) lengths.push_back(n);
    // Around the 16- and 128-byte steps of the vector folds, and long runs.
    lengths.insert(lengths.end(), {63, 64, 65, 127, 128, 129, 255, 256, 257, 1000, 4099, 5000});
    uint32_t seed = 1;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int channels : {1, 2})
        for (int bytes : {2, 3, 4})
            for (LONG wide : {0, 1}) {
                // The wide flag is varied only for 16-bit mono, the one format here whose expected
                // layout depends on it.
                if (wide && (channels == 2 || bytes != 2)) continue;
                const int valueBytes = channels == 1 && (wide || bytes > 2) ? 4 : 2;
                const int pairBytes = channels == 2 ? 8 : 2 * valueBytes;
                for (const Timing& t : timings)
                    for (int n : lengths) {
                        // Odd lengths start the samples one byte off alignment.
                        const size_t shift = size_t(n & 1);
                        std::vector<BYTE> store(size_t(n) * channels * bytes + shift);
                        std::span<BYTE> raw(store.data() + shift, size_t(n) * channels * bytes);
                        for (BYTE& b : raw) b = BYTE(next() >> 24);
                        // The extremes somewhere in the middle of longer runs.
                        if (n > 8) {
                            // Sets the bytes to FF 7F at 16 bits and FF 7F 7F at 24 bits. Above 8
                            // frames, n / 2 and n / 3 are different frames, so the high and the
                            // low sample do not overwrite each other.
                            std::memset(raw.data() + size_t(n / 2) * channels * bytes, 0x7f, size_t(bytes));
                            raw[size_t(n / 2) * channels * bytes] = 0xff;
                            std::memset(raw.data() + size_t(n / 3) * channels * bytes, 0x00, size_t(bytes));
                            raw[size_t(n / 3) * channels * bytes + bytes - 1] = 0x80;
                        }
                        // Pairs finished at most once per frame, plus the open one, plus a guard.
                        const size_t cells = size_t(n) + 2;
                        // Both buffers start with the same filler, so the later comparison of
                        // whole buffers also catches a write outside the expected cells.
                        std::vector<BYTE> want(cells * pairBytes + 16, 0xA5), got = want;
                        for (std::vector<BYTE>* out : {&want, &got}) {
                            int32_t init[2] = {2147483647, -2147483647 - 1};
                            if (valueBytes == 4) std::memcpy(out->data(), init, 8);
                            for (int c = 0; valueBytes == 2 && c < channels; ++c) {
                                int16_t lo = 32767, hi = -32768;
                                std::memcpy(out->data() + 2 * c, &lo, 2);
                                std::memcpy(out->data() + (channels == 2 ? 4 : 2) + 2 * c, &hi, 2);
                            }
                        }
                        // Each call scans its frames channel by channel from the same cell; the next
                        // call starts where the last channel ended.
                        const int first = n / 3;
                        LONG wantLeft[2] = {t.countdown0, t.countdown1};
                        BYTE* wantEnd = want.data();
                        for (int part = 0, from = 0; part < 2; ++part) {
                            const int count = part == 0 ? first : n - first;
                            // With block 5, step 1 and countdowns -3 and 2, three frames finish
                            // two pairs on the left but one on the right. The next call starts
                            // both channels at the right one's cell, so the left continues from a
                            // pair it had already finished.
                            BYTE* cell = wantEnd;
                            for (int c = 0; c < channels && count > 0; ++c) {
                                std::vector<int32_t> v(static_cast<size_t>(count));
                                for (int f = 0; f < count; ++f) {
                                    const BYTE* p = raw.data() + (size_t(from + f) * channels + size_t(c)) * bytes;
                                    uint32_t u = 0;
                                    // Copies a little-endian sample into the low bytes of u; the
                                    // shift then moves its sign bit to bit 31, by 8 places for
                                    // 24-bit input.
                                    std::memcpy(&u, p, size_t(bytes));
                                    v[size_t(f)] = int32_t(u << (32 - 8 * bytes));
                                }
                                wantEnd = channels == 1 ? PkReferenceScan(v, cell, pairBytes, valueBytes, 0, valueBytes,
                                                                          t.block, t.step, &wantLeft[0])
                                                        : PkReferenceScan(v, cell, 8, 2, 2 * c, 4 + 2 * c, t.block,
                                                                          t.step, &wantLeft[c]);
                            }
                            from += count;
                        }
                        PeakRequest r = Mono(raw.data(), 0, got.data(), t.block, t.step, t.countdown0, bytes, wide);
                        r.countdown[1] = t.countdown1;
                        for (int part : {first, n - first}) {
                            r.sampleCount = part;
                            // Empty parts are not passed to the kernel, matching the model, which
                            // skips them too.
                            if (part > 0) channels == 1 ? BuildPeaksMono(&r) : BuildPeaksStereo(&r);
                            r.source = raw.data() + size_t(first) * channels * bytes;
                        }
                        const std::string where = std::to_string(channels) + " ch, " + std::to_string(bytes) +
                                                  " bytes, wide " + std::to_string(wide) + ", block " +
                                                  std::to_string(t.block) + " step " + std::to_string(t.step) +
                                                  ", frames " + std::to_string(n);
                        // Covers finished pairs, the open pair and the untouched filler in one
                        // comparison.
                        ASSERT_EQ(want, got) << where;
                        ASSERT_EQ(static_cast<BYTE*>(r.destination) - got.data(), wantEnd - want.data()) << where;
                        ASSERT_EQ(r.countdown[0], wantLeft[0]) << where;
                        if (channels == 2) {
                            ASSERT_EQ(r.countdown[1], wantLeft[1]) << where;
                        }
                    }
            }
}
