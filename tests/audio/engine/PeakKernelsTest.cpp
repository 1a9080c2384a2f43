#include "audio/engine/PeakKernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace {

struct Pair {
    int32_t lo, hi;
    bool operator==(const Pair& o) const { return lo == o.lo && hi == o.hi; }
};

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
    int16_t out[8] = {32767, -32768, 0, 0, 0, 0, 0, 0};
    PeakRequest r = Mono(src, 6, out, 4, 1, 4, 2, 0);
    BuildPeaksMono(&r);
    EXPECT_EQ(out[0], -5);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[2], 0);  // the unfinished pair stays where the destination points
    EXPECT_EQ(out[3], 7);
    EXPECT_EQ(r.destination, static_cast<void*>(out + 2));
    EXPECT_EQ(r.countdown[0], 2);

    r.source = src + 6;
    r.sampleCount = 2;
    BuildPeaksMono(&r);
    EXPECT_EQ(out[2], -2);
    EXPECT_EQ(out[3], 7);
    EXPECT_EQ(r.destination, static_cast<void*>(out + 4));
    EXPECT_EQ(out[4], 32767);  // the next pair starts fresh
    EXPECT_EQ(out[5], -32768);
    EXPECT_EQ(r.countdown[0], 4);

    PeakRequest before = r;
    r.sampleCount = 0;
    BuildPeaksMono(&r);
    EXPECT_EQ(r.destination, before.destination);
    EXPECT_EQ(r.countdown[0], before.countdown[0]);
}

TEST(PeakKernels, StereoInterleavesTheTwoChannels) {
    int16_t src[] = {1, -1, 4, -8};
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
    int32_t out[4] = {2147483647, -2147483647 - 1, 0, 0};
    PeakRequest r = Mono(src24, 2, out, 10, 1, 10, 3, 0);
    BuildPeaksMono(&r);
    EXPECT_EQ(out[0], -2147483647 - 1);
    EXPECT_EQ(out[1], 0x7FFFFF00);
    EXPECT_EQ(r.destination, static_cast<void*>(out));

    int16_t src16[] = {-3, 9};
    int32_t wide[4] = {2147483647, -2147483647 - 1, 0, 0};
    r = Mono(src16, 2, wide, 2, 1, 2, 2, 1);
    BuildPeaksMono(&r);
    EXPECT_EQ(wide[0], -3 * 65536);
    EXPECT_EQ(wide[1], 9 * 65536);

    int32_t src32[] = {5, -7, 2147483647};
    int32_t out32[4] = {2147483647, -2147483647 - 1, 0, 0};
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
    double scale = std::ldexp(1.0, bits - 1);
    for (const std::string& line : talvotest::ToolLines("sox '" + wav + "' -t dat - 2>/dev/null")) {
        if (line.empty() || line[0] == ';') continue;
        std::istringstream in(line);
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
            left += block;
        }
    }
    pairs.push_back(run);  // the unfinished one
    return pairs;
}

std::vector<BYTE> Noise(int frames, int channels, int bytes) {
    std::vector<BYTE> v(size_t(frames) * channels * bytes);
    uint32_t x = 12345;
    for (size_t i = 0; i < v.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        v[i] = BYTE(x >> 24);
    }
    // Extremes somewhere in the middle.
    for (int b = 0; b < bytes; ++b) {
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
    const int splits[][6] = {{5000}, {1, 2, 3, 4994}, {7, 13, 1000, 1, 3979}, {2500, 2500}};
    struct Timing {
        LONG block, step, countdown;
    } timings[] = {{64, 1, 64}, {7, 2, 3}, {1000, 3, 1}};
    for (int channels : {1, 2})
        for (int bytes : {2, 3, 4}) {
            std::vector<BYTE> raw = Noise(frames, channels, bytes);
            std::string stem = "n" + std::to_string(channels) + std::to_string(bytes);
            WriteFile(dir.file(stem + ".raw"), raw);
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
                            std::memcpy(out.data() + 2 * c, &lo, 2);
                            std::memcpy(out.data() + (channels == 2 ? 4 : 2) + 2 * c, &hi, 2);
                        }
                    }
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
