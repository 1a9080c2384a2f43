// The resampler: its filter tables, the stream bookkeeping (look-ahead, flush, equal rates), the
// input depths with their signs, out-of-memory handling, and its output measured against sox and
// against the ideal sine by numpy.
#include "audio/streams/AudResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/audio/streams/StreamsToolSupport.h"
#include "tests/support/FailingTaskAllocator.h"
#include "tests/support/RequireTool.h"
#include "tests/support/TempDir.h"

namespace {

// Builds the header from its four inputs. The integer division truncates: 16-bit stereo gives 2 *
// 16 / 8 = 4 bytes a frame, but 4-bit mono gives 4 / 8 = 0, so nBlockAlign cannot serve as a step
// through 4-bit data.
WAVEFORMATEX ResFormat(WORD tag, WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = WORD(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

// Everything of one stream: the calls' output and the flush.
std::vector<double> ResampleAll(CAudResampler& r, const void* data, size_t frames, size_t frameBytes, size_t chunk,
                                int channels) {
    // Collects interleaved samples, not frames. The chunk must be above zero, or the loop below
    // would not advance.
    std::vector<double> out;
    const auto* p = static_cast<const BYTE*>(data);
    for (size_t at = 0; at < frames; at += chunk) {
        // The last call takes what is left: 6000 frames in chunks of 1024 make five full calls and
        // one of 880.
        DWORD n = DWORD(std::min(chunk, frames - at)), got = 0;
        double* o = nullptr;
        // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions that
        // return void.
        EXPECT_EQ(S_OK, r.Process(n, p + at * frameBytes, &got, &o));
        // The frames are copied out before the next call, and the buffer is not freed here. A call
        // that yields nothing appends an empty range.
        out.insert(out.end(), o, o + size_t(got) * channels);
    }
    DWORD got = 0;
    double* o = nullptr;
    // Output frames near the end need input beyond it, so they stay pending until the flush;
    // without it the total would fall short of the count the tests expect.
    EXPECT_EQ(S_OK, r.Flush(&got, &o));
    out.insert(out.end(), o, o + size_t(got) * channels);
    return out;
}

// When the rate goes down, the listed tap counts equal 64 times the scale, rounded up to an even
// number: 48000 to 44100 gives 64 / (0.91875 * 0.93) = 74.9, so 76. Equal or rising rates keep 16
// taps and scale 1. The length is taps * 1024 + 1, so 76 taps need 77825 entries.
TEST(AudResampler, FilterTablesFollowTheRates) {
    struct Case {
        DWORD in, out;
        LONG taps, length;
        double scale;
    };
    const Case cases[] = {
        {44100, 48000, 16, 16385, 1.0},
        {48000, 44100, 76, 77825, 1.0 / (0.91875 * 0.93)},
        {44100, 22050, 138, 141313, 1.0 / (0.5 * 0.93)},
        {96000, 8000, 826, 845825, 1.0 / (8000.0 / 96000.0 * 0.93)},
        {44100, 44100, 16, 16385, 1.0},
    };
    for (const Case& c : cases) {
        CAudResampler r;
        WAVEFORMATEX f = ResFormat(WAVE_FORMAT_PCM, 2, c.in, 16);
        ASSERT_EQ(S_OK, r.Init(&f, c.out)) << c.in << "->" << c.out;
        EXPECT_EQ(r.GetTaps(), c.taps) << c.in << "->" << c.out;
        EXPECT_EQ(r.GetTableLength(), c.length);
        // The middle entry of an odd-length table: for 16 taps that is 8192, with 8192 entries on
        // either side.
        EXPECT_EQ(r.GetTableCentre(), c.taps * 512);
        EXPECT_NEAR(r.GetScale(), c.scale, 1e-9);
        // The window is 1 at the centre and each of the 1024 phases sums to about 1.
        const double* t = r.GetTable();
        for (int phase : {0, 300, 1023}) {
            double sum = 0;
            // Neighbouring taps of one phase lie 1024 entries apart. With 16 taps the last index
            // read is 1023 + 1024 * 15 = 16383, inside the 16385 entries.
            for (LONG tap = 0; tap < c.taps; ++tap) sum += t[phase + 1024 * tap];
            EXPECT_NEAR(sum, 1.0, 2e-3) << c.in << "->" << c.out << " phase " << phase;
        }
        EXPECT_EQ(r.GetOutputFormat().wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
        EXPECT_EQ(r.GetOutputFormat().wBitsPerSample, 64);
        // Two channels of 8 bytes each; the output depth is 64-bit float whatever the input depth
        // was.
        EXPECT_EQ(r.GetOutputFormat().nBlockAlign, 16);
        EXPECT_EQ(r.GetOutputFormat().nAvgBytesPerSec, 16 * c.out);
    }
}

// An impulse reads the published table back: output frame k of a stream that starts with one
// is exactly the weight of k's phase at the tap that meets the impulse, on each channel.
TEST(AudResampler, AnImpulseGivesTheTableWeightsExactly) {
    struct Case {
        DWORD in, out;
        WORD channels;
    };
    // Covers falling and rising rates, each in mono or stereo, so both the 16-tap table and longer
    // ones are read back.
    for (Case c : {Case{48000, 44100, 2}, Case{44100, 48000, 1}, Case{44100, 22050, 2}, Case{8000, 44100, 1}}) {
        CAudResampler r;
        WAVEFORMATEX f = ResFormat(WAVE_FORMAT_IEEE_FLOAT, c.channels, c.in, 32);
        ASSERT_EQ(S_OK, r.Init(&f, c.out));
        const size_t frames = 4096;
        std::vector<float> in(frames * c.channels, 0.0f);
        in[0] = 1.0f;
        // The second channel gets half the level, so swapped or mixed channels cannot pass.
        if (c.channels == 2) in[1] = 0.5f;
        DWORD got = 0;
        double* out = nullptr;
        // There is no flush: frames that still wait for later input are left out of got, and the
        // impulse is long past by then.
        ASSERT_EQ(S_OK, r.Process(DWORD(frames), in.data(), &got, &out));
        const LONG taps = r.GetTaps();
        const double* table = r.GetTable();
        int checked = 0;
        for (DWORD k = 0; k < got; ++k) {
            // Position of output frame k in input frames, plus half the taps. The product is
            // formed in integers, so only the division rounds. From 48000 to 44100 with 76 taps, k
            // = 1 gives 48000 / 44100 + 38 = 39.088: tap 39 meets input frame 0, at phase
            // floor(1024 * 0.088) = 90.
            const double t = double(int64_t(k) * int64_t(c.in)) / double(c.out) + taps / 2;
            const double whole = std::floor(t);
            const int64_t tap = int64_t(whole);
            // From here on the filter has moved past input frame 0, so the remaining output holds
            // no weight to compare.
            if (tap >= taps) break;
            const double w = table[size_t(std::floor(1024.0 * (t - whole))) + 1024 * size_t(tap)];
            // Exact equality is fair because one product alone is nonzero and its factor is 1.0;
            // the 0.5 of the other channel is a power of two and does not round either.
            ASSERT_EQ(out[k * c.channels], w) << c.in << "->" << c.out << " frame " << k;
            if (c.channels == 2) {
                ASSERT_EQ(out[2 * k + 1], 0.5 * w) << c.in << "->" << c.out << " frame " << k;
            }
            ++checked;
        }
        // Guards against a loop that ends at once. From 44100 to 48000 the impulse is met by k = 0
        // to 8, nine frames, which just passes.
        EXPECT_GT(checked, 8) << c.in << "->" << c.out;
    }
}

// Every output sample is, to the bit, the plain sum of the published weights times the input,
// tap by tap in tap order (one multiply, then one add), whatever the call sizes cut the stream
// into: however the frames are grouped for speed, nothing is summed in another order or fused.
TEST(AudResampler, EveryFrameIsThePlainTapOrderSum) {
    struct Case {
        DWORD in, out;
        WORD channels;
        size_t chunk;
    };
    // Chunk sizes that do not divide the stream evenly put call borders at changing places in the
    // filter. With chunk 3, the 16 taps of one output frame span at least six calls.
    for (Case c : {Case{48000, 44100, 2, 1024}, Case{48000, 44100, 2, 37}, Case{44100, 48000, 2, 555},
                   Case{48000, 44100, 1, 1000}, Case{44100, 22050, 2, 4096}, Case{8000, 44100, 1, 3}}) {
        CAudResampler r;
        WAVEFORMATEX f = ResFormat(WAVE_FORMAT_IEEE_FLOAT, c.channels, c.in, 32);
        ASSERT_EQ(S_OK, r.Init(&f, c.out));
        const size_t frames = 6000;
        std::vector<float> in(frames * c.channels);
        uint32_t noise = 2024;
        for (float& v : in) {
            // The unsigned product wraps modulo 2^32, which the language defines, so every run
            // gets the same samples.
            noise = noise * 1664525u + 1013904223u;
            v = float(int32_t(noise) / 2147483648.0);
        }
        const std::vector<double> out = ResampleAll(r, in.data(), frames, 4u * c.channels, c.chunk, c.channels);
        // A fractional end rounds up: 6000 * 44100 / 48000 = 5512.5 gives 5513 frames.
        ASSERT_EQ(out.size() / c.channels, size_t(std::ceil(double(frames) * c.out / c.in)));
        const LONG taps = r.GetTaps();
        const double* table = r.GetTable();
        for (size_t k = 0; k < out.size() / c.channels; ++k) {
            const double t = double(int64_t(k) * int64_t(c.in)) / double(c.out) + taps / 2;
            const double whole = std::floor(t);
            // The phase is cut down to one of 1024 steps, not rounded or interpolated; the
            // expected sum must pick the same step to match to the bit.
            const size_t phase = size_t(std::floor(1024.0 * (t - whole)));
            for (WORD ch = 0; ch < c.channels; ++ch) {
                double sum = 0;
                for (LONG tap = 0; tap < taps; ++tap) {
                    // Tap 0 meets the newest frame and higher taps go back in time. With 16 taps,
                    // output frame 0 reads input frames 8 down to -7, so the index has to be
                    // signed.
                    const int64_t at = int64_t(whole) - tap;
                    // Frames before the start and after the end count as silence, which covers
                    // both the first outputs and those the flush delivers.
                    const double x = at >= 0 && at < int64_t(frames) ? double(in[size_t(at) * c.channels + ch]) : 0.0;
                    // A fused multiply-add rounds once instead of twice, and the last bit of the
                    // sum could then differ from the resampler's.
                    const volatile double product = table[phase + 1024 * size_t(tap)] * x;  // never fused with the add
                    sum += product;
                }
                ASSERT_EQ(out[k * c.channels + ch], sum)
                    << c.in << "->" << c.out << " chunk " << c.chunk << " frame " << k << " channel " << ch;
            }
        }
    }
}

TEST(AudResampler, InitValidatesAndARepeatKeepsTheStream) {
    CAudResampler r;
    DWORD got = 0;
    double* out = nullptr;
    // The missing stream is reported even for zero frames and null data.
    EXPECT_EQ(E_ACCESSDENIED, r.Process(0, nullptr, &got, &out));
    WAVEFORMATEX f = ResFormat(WAVE_FORMAT_PCM, 1, 44100, 16);
    EXPECT_EQ(E_INVALIDARG, r.Init(&f, 0));
    EXPECT_EQ(E_POINTER, r.Init(nullptr, 48000));
    // These depths are refused at Init, and the valid Init that follows still succeeds on the same
    // object.
    for (WORD bits : {WORD(0), WORD(12), WORD(20), WORD(48)}) {
        WAVEFORMATEX bad = ResFormat(WAVE_FORMAT_PCM, 1, 44100, bits);
        EXPECT_EQ(E_INVALIDARG, r.Init(&bad, 48000)) << bits;
    }
    ASSERT_EQ(S_OK, r.Init(&f, 48000));
    std::vector<int16_t> in(1000, 1000);
    ASSERT_EQ(S_OK, r.Process(1000, in.data(), &got, &out));
    EXPECT_EQ(r.GetInputTotal(), 1000);
    LONGLONG produced = r.GetOutputTotal();
    // Makes sure the comparison after the repeated Init is not merely 0 against 0.
    EXPECT_GT(produced, 0);
    // S_FALSE is a success code, so a caller using SUCCEEDED cannot tell a kept stream from a new
    // one; it has to compare with S_OK.
    EXPECT_EQ(S_FALSE, r.Init(&f, 48000));  // same format and rate: nothing changes
    EXPECT_EQ(r.GetInputTotal(), 1000);
    EXPECT_EQ(r.GetOutputTotal(), produced);
    EXPECT_EQ(E_INVALIDARG, r.Process(10, in.data(), nullptr, &out));
    EXPECT_EQ(E_INVALIDARG, r.Process(10, in.data(), &got, nullptr));
    // Reset takes the object back to its state before the first Init, so Process refuses again
    // until a new Init.
    r.Reset();
    EXPECT_EQ(E_ACCESSDENIED, r.Process(10, in.data(), &got, &out));
    // Six channels convert at equal rates only.
    WAVEFORMATEX six = ResFormat(WAVE_FORMAT_PCM, 6, 48000, 16);
    // Init accepts six channels at unequal rates; the refusal comes only from Process, so S_OK
    // here does not prove that the conversion is possible.
    ASSERT_EQ(S_OK, r.Init(&six, 44100));
    std::vector<int16_t> frames(6 * 10, 0);
    EXPECT_EQ(E_FAIL, r.Process(10, frames.data(), &got, &out));
    // A different output rate starts a new stream and returns S_OK, not the S_FALSE of a repeat.
    ASSERT_EQ(S_OK, r.Init(&six, 48000));
    EXPECT_EQ(S_OK, r.Process(10, frames.data(), &got, &out));
    EXPECT_EQ(got, 10u);
}

// Every depth converts with its sign kept; a 32-bit integer is not inverted (the engine-wide
// factor is +1/2^31).
TEST(AudResampler, EqualRatesCopyTheConvertedFramesWithoutDelay) {
    struct Case {
        WORD tag, bits;
        // Two mono frames, the positive level first and the negative second, so a lost sign and a
        // swapped order both fail.
        std::vector<BYTE> bytes;
        std::vector<double> expect;
    };
    const Case cases[] = {
        {WAVE_FORMAT_PCM, 16, {0x00, 0x40, 0x00, 0xC0}, {0.5, -0.5}},
        {WAVE_FORMAT_PCM, 24, {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}, {0.5, -0.5}},
        {WAVE_FORMAT_PCM, 32, {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xC0}, {0.5, -0.5}},
        {WAVE_FORMAT_IEEE_FLOAT, 32, {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0xBF}, {0.5, -0.5}},
        {WAVE_FORMAT_PCM, 8, {0xC0, 0x40}, {0.5, -0.5}},
        {WAVE_FORMAT_PCM, 4, {0x4C}, {0.5, -0.5}},  // low nibble first
        {WAVE_FORMAT_IEEE_FLOAT, 64, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0, 0, 0, 0, 0, 0, 0xE0, 0xBF}, {0.5, -0.5}},
    };
    for (const Case& c : cases) {
        CAudResampler r;
        WAVEFORMATEX f = ResFormat(c.tag, 1, 44100, c.bits);
        ASSERT_EQ(S_OK, r.Init(&f, 44100));
        DWORD got = 0;
        double* out = nullptr;
        // The count is in frames, not bytes: at 4 bits both frames sit in one byte.
        ASSERT_EQ(S_OK, r.Process(2, c.bytes.data(), &got, &out)) << c.bits;
        ASSERT_EQ(got, 2u);
        EXPECT_DOUBLE_EQ(out[0], c.expect[0]) << c.tag << "/" << c.bits;
        EXPECT_DOUBLE_EQ(out[1], c.expect[1]) << c.tag << "/" << c.bits;
        // Equal rates hold nothing back, so the flush has no tail to deliver.
        ASSERT_EQ(S_OK, r.Flush(&got, &out));
        EXPECT_EQ(got, 0u);
    }
    // Through the filter as well: a positive 32-bit integer level stays positive.
    CAudResampler r;
    WAVEFORMATEX f = ResFormat(WAVE_FORMAT_PCM, 1, 44100, 32);
    ASSERT_EQ(S_OK, r.Init(&f, 48000));
    // 0x40000000 is 2^30, and 2^30 / 2^31 = 0.5.
    std::vector<int32_t> level(4410, 0x40000000);
    std::vector<double> out = ResampleAll(r, level.data(), level.size(), 4, 4410, 1);
    ASSERT_GT(out.size(), 2000u);
    // The middle of the 4800 frames is far from both ends, where silence mixes into the filter.
    // The tolerance is wide because the weights of one phase sum only to about 1.
    EXPECT_NEAR(out[out.size() / 2], 0.5, 1e-3);
}

TEST(AudResampler, OutputCountsAddUpAcrossCallsAndTheFlush) {
    struct Case {
        DWORD in, out;
        int channels;
        size_t chunk;
    };
    // The chunks run from a single frame per call to 4096, which is more than the 800 frames of
    // the 8000 Hz stream and so passes it in one call.
    for (Case c : {Case{44100, 48000, 2, 512}, Case{48000, 44100, 2, 1000}, Case{44100, 22050, 1, 77},
                   Case{8000, 44100, 1, 4096}, Case{44100, 48000, 1, 1}}) {
        CAudResampler r;
        WAVEFORMATEX f = ResFormat(WAVE_FORMAT_PCM, WORD(c.channels), c.in, 16);
        ASSERT_EQ(S_OK, r.Init(&f, c.out));
        const size_t frames = c.in / 10;  // 100 ms
        std::vector<int16_t> in(frames * c.channels);
        for (size_t k = 0; k < in.size(); ++k) in[k] = int16_t(1000 * std::sin(0.01 * double(k)));
        std::vector<double> out = ResampleAll(r, in.data(), frames, 2 * c.channels, c.chunk, c.channels);
        // One output frame for every output position before the end of the input.
        const size_t expect = size_t(std::ceil(double(frames) * c.out / c.in));
        EXPECT_EQ(out.size() / c.channels, expect) << c.in << "->" << c.out << " chunk " << c.chunk;
        // Starts at a value other than 0, so the check below fails unless Flush writes the count
        // itself.
        DWORD got = 7;
        double* o = nullptr;
        ASSERT_EQ(S_OK, r.Flush(&got, &o));
        EXPECT_EQ(got, 0u);  // a second flush has nothing left
    }
    // The first output frame is computed against silence before the stream.
    CAudResampler r;
    WAVEFORMATEX f = ResFormat(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 32);
    ASSERT_EQ(S_OK, r.Init(&f, 48000));
    std::vector<float> impulse(64, 0.0f);
    impulse[0] = 1.0f;
    std::vector<double> out = ResampleAll(r, impulse.data(), impulse.size(), 4, 64, 1);
    // Output frame 0 has phase 0, and its tap 8 meets the impulse: entry 8 * 1024 = 8192, which is
    // the centre 16 * 512.
    EXPECT_NEAR(out[0], r.GetTable()[r.GetTableCentre()], 1e-12);
}

TEST(AudResampler, AllocationFailuresAreReportedAndKeepTheStream) {
    // Declared outside the inner block so that it outlives the resampler and can be asked for its
    // references afterwards.
    talvotest::FailingTaskAllocator malloc;
    {
        CAudResampler r(&malloc);
        WAVEFORMATEX f = ResFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
        malloc.FailAfter(0);
        EXPECT_EQ(E_OUTOFMEMORY, r.Init(&f, 48000));  // no table: the resampler is reset
        DWORD got = 0;
        double* out = nullptr;
        EXPECT_EQ(E_ACCESSDENIED, r.Process(0, nullptr, &got, &out));
        malloc.Disarm();
        ASSERT_EQ(S_OK, r.Init(&f, 48000));
        std::vector<int16_t> in(2 * 4096, 100);
        // A small block first, so that the buffers are too small for the 4096 frames that follow.
        ASSERT_EQ(S_OK, r.Process(256, in.data(), &got, &out));
        const LONGLONG before = r.GetOutputTotal();
        malloc.FailAfter(0);
        EXPECT_EQ(E_OUTOFMEMORY, r.Process(4096, in.data(), &got, &out));  // the buffers must grow
        // The failed call did not advance the stream, so the same block can be offered again, as
        // happens below.
        EXPECT_EQ(r.GetOutputTotal(), before);
        // Shows that the allocator really refused a request and the error did not come from
        // somewhere else.
        EXPECT_GT(malloc.Failures(), 0);
        malloc.Disarm();
        // Calls that fit the buffers allocate nothing more.
        ASSERT_EQ(S_OK, r.Process(4096, in.data(), &got, &out));
        // Counted after the buffers have grown; counting earlier would include that growth.
        int allocations = malloc.Allocations();
        for (int k = 0; k < 5; ++k) ASSERT_EQ(S_OK, r.Process(4096, in.data(), &got, &out));
        EXPECT_EQ(malloc.Allocations(), allocations);
    }
    // Only the test's own reference is left once the resampler has been destroyed.
    EXPECT_EQ(malloc.References(), 1);
}

// Buffers made at Init for the largest block: the same output as buffers grown by the calls, no
// allocation from the first call to the flush, and a failure to make them leaves no half-made
// resampler behind.
TEST(AudResampler, BuffersMadeAtInitServeEveryBlockUpToTheirSize) {
    const struct {
        DWORD in, out;
        WORD channels;
    } cases[] = {{44100, 48000, 2}, {48000, 22050, 1}, {44100, 44100, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in << " -> " << c.out << ", " << c.channels << " channels");
        WAVEFORMATEX f = ResFormat(WAVE_FORMAT_PCM, c.channels, c.in, 16);
        std::vector<int16_t> in(size_t(c.channels) * 3000);
        // The subtraction is unsigned and wraps for small remainders; the cast to 16 bits brings
        // back the negative value. For i = 0, 0 - 10000 becomes -10000, and the range is -10000 to
        // 9999.
        for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t((i * 7919) % 20000 - 10000);
        CAudResampler grown;
        ASSERT_EQ(S_OK, grown.Init(&f, c.out));
        // The reference output from buffers that grow on demand: four blocks of 700 frames, then
        // one of 200.
        const std::vector<double> expected = ResampleAll(grown, in.data(), 3000, f.nBlockAlign, 700, c.channels);

        talvotest::FailingTaskAllocator malloc;
        CAudResampler made(&malloc);
        // The third argument is the largest block in frames; the calls below stay within it.
        ASSERT_EQ(S_OK, made.Init(&f, c.out, 700));
        const int allocations = malloc.Allocations();
        // Compares the doubles exactly: where the buffers come from must not change a single bit.
        EXPECT_EQ(ResampleAll(made, in.data(), 3000, f.nBlockAlign, 700, c.channels), expected);
        EXPECT_EQ(malloc.Allocations(), allocations);
        // The same format again with a larger block: kept as it is, the buffers made larger.
        EXPECT_EQ(S_FALSE, made.Init(&f, c.out, 4000));
        EXPECT_GT(malloc.Allocations(), allocations);
    }
    talvotest::FailingTaskAllocator malloc;
    CAudResampler r(&malloc);
    WAVEFORMATEX f = ResFormat(WAVE_FORMAT_PCM, 2, 44100, 16);
    malloc.FailAfter(2);  // the two tables, not the buffers
    EXPECT_EQ(E_OUTOFMEMORY, r.Init(&f, 48000, 512));
    DWORD got = 0;
    double* out = nullptr;
    EXPECT_EQ(E_ACCESSDENIED, r.Process(0, nullptr, &got, &out));
    malloc.Disarm();
    // S_OK and not S_FALSE: the failed Init left no format behind that this one could count as a
    // repeat.
    EXPECT_EQ(S_OK, r.Init(&f, 48000, 512));
}

// The numpy side: frequency by interpolated zero crossings, RMS of ours and of sox's output, and
// the SNR against the ideal sine with the bound the 16-tap table allows (phase step and images,
// computed here from the table's definition).
const char* kResamplerCheck = R"PY(
import sys, numpy as np
ours = np.fromfile(sys.argv[1], dtype='<f8')
ref = np.fromfile(sys.argv[2], dtype='<f8')
fs = float(sys.argv[3]); f0 = float(sys.argv[4]); amp = float(sys.argv[5]); fin = float(sys.argv[6])
a, b = int(0.1 * fs), int(0.9 * fs)
def freq(x):
    s = x[a:b]
    i = np.where((s[:-1] < 0) & (s[1:] >= 0))[0]
    t = i + s[i] / (s[i] - s[i + 1])
    return (len(t) - 1) / (t[-1] - t[0]) * fs
def rms_db(x):
    return 20 * np.log10(np.sqrt(np.mean(x[a:b] ** 2)))
k = np.arange(a, b)
ideal = amp * np.sin(2 * np.pi * f0 * k / fs)
err = ours[a:b] - ideal
snr = 10 * np.log10(np.sum(ideal ** 2) / np.sum(err ** 2))
taps = 16; L = taps * 1024 + 1; c = (L - 1) // 2
i = np.arange(1, c + 1); u = 1 + i / c
w = 0.42 - 0.5 * np.cos(np.pi * u) + 0.08 * np.cos(2 * np.pi * u)
x = np.pi * i / 1024
t = np.zeros(L); t[c] = 1; t[c - i] = w * np.sin(x) / x; t[c + i] = t[c - i]
t /= (1 + 2 * t[c - i].sum()) / 1024
m = np.arange(L) - c
H = lambda f: np.sum(t * np.cos(2 * np.pi * f * m / 1024)) / 1024
g = f0 / fin
images = sum(H(n + s * g) ** 2 for n in (1, 2, 3) for s in (-1, 1))
# floor() picks the phase: a time error uniform in [0, 1/1024) input samples.
phase = (2 * np.pi * g) ** 2 * (1.0 / 1024) ** 2 / 3
bound = -10 * np.log10(images + phase + (H(g) - 1) ** 2)
print("freq", freq(ours)); print("rms_ours", rms_db(ours)); print("rms_ref", rms_db(ref))
print("snr", snr); print("bound", bound)
)PY";

TEST(AudResampler, SineAt44100MadeAt48000MatchesSoxAndTheIdealSine) {
    TALVO_REQUIRE_TOOL(streamstest::HaveSox(), "sox is not installed");
    TALVO_REQUIRE_TOOL(streamstest::HaveNumpy(), "python3-numpy is not installed");
    talvotest::TempDir dir;
    const size_t frames = 44100;
    std::vector<float> in(frames);
    for (size_t k = 0; k < frames; ++k) in[k] = float(0.5 * std::sin(2 * M_PI * 1000.0 * double(k) / 44100.0));
    std::vector<uint8_t> bytes(frames * 4);
    // The sox input and the resampler's input hold the same float samples, so no rounding of the
    // source separates the two results.
    std::memcpy(bytes.data(), in.data(), bytes.size());
    streamstest::WriteWave(dir.file("in.wav"), WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 32, bytes);
    streamstest::RunCommand("sox " + dir.file("in.wav") + " -r 48000 " + dir.file("ref.wav"));
    // The script reads headerless 64-bit floats, so the converted wave is unpacked in a second
    // step.
    streamstest::RunCommand("sox " + dir.file("ref.wav") + " -t raw -e floating-point -b 64 " + dir.file("ref.f64"));

    CAudResampler r;
    WAVEFORMATEX f = ResFormat(WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 32);
    ASSERT_EQ(S_OK, r.Init(&f, 48000));
    std::vector<double> out = ResampleAll(r, in.data(), frames, 4, 1024, 1);
    EXPECT_EQ(out.size(), 48000u);
    streamstest::WriteRaw(dir.file("ours.f64"), out);
    // The arguments follow the order the script reads: our file, the reference, output rate, tone
    // frequency, amplitude, input rate.
    std::string result = streamstest::RunPython(
        dir.path(), kResamplerCheck, dir.file("ours.f64") + " " + dir.file("ref.f64") + " 48000 1000 0.5 44100");
    const double freq = streamstest::Field(result, "freq");
    const double snr = streamstest::Field(result, "snr");
    const double bound = streamstest::Field(result, "bound");
    std::printf("%s", result.c_str());
    EXPECT_NEAR(freq, 1000.0, 0.01) << result;
    // Compares levels in dB, not samples, so the two filters need not agree sample by sample.
    EXPECT_NEAR(streamstest::Field(result, "rms_ours"), streamstest::Field(result, "rms_ref"), 0.1) << result;
    // Checks the computed bound itself; if it came out low, the SNR check below would pass too
    // easily.
    EXPECT_GT(bound, 75.0) << result;  // about 80.8 dB, set by the 1/1024 phase step
    // The ideal sine has no delay, so this also tests alignment: one frame late is a phase error
    // of 2 * pi * 1000 / 48000 = 0.13, which would leave only about 18 dB.
    EXPECT_GE(snr, bound - 0.5) << result;
}

TEST(AudResampler, StereoAt48000MadeAt44100MatchesSox) {
    TALVO_REQUIRE_TOOL(streamstest::HaveSox(), "sox is not installed");
    TALVO_REQUIRE_TOOL(streamstest::HaveNumpy(), "python3-numpy is not installed");
    talvotest::TempDir dir;
    const size_t frames = 48000;
    std::vector<int16_t> in(2 * frames);
    for (size_t k = 0; k < frames; ++k) {
        // Each channel has its own tone and level, so swapped channels or leakage between them
        // show up in the measurements.
        in[2 * k] = int16_t(std::lround(16000 * std::sin(2 * M_PI * 1000.0 * double(k) / 48000.0)));
        in[2 * k + 1] = int16_t(std::lround(8000 * std::sin(2 * M_PI * 5000.0 * double(k) / 48000.0)));
    }
    std::vector<uint8_t> bytes(in.size() * 2);
    std::memcpy(bytes.data(), in.data(), bytes.size());
    streamstest::WriteWave(dir.file("in.wav"), WAVE_FORMAT_PCM, 2, 48000, 16, bytes);
    streamstest::RunCommand("sox " + dir.file("in.wav") + " -r 44100 " + dir.file("ref.wav"));
    CAudResampler r;
    WAVEFORMATEX f = ResFormat(WAVE_FORMAT_PCM, 2, 48000, 16);
    ASSERT_EQ(S_OK, r.Init(&f, 44100));
    std::vector<double> out = ResampleAll(r, in.data(), frames, 4, 4800, 2);
    EXPECT_EQ(out.size(), 2u * 44100u);
    for (int ch = 0; ch < 2; ++ch) {
        std::vector<double> mine(out.size() / 2);
        // The script measures one channel at a time, so the interleaved output is split first.
        for (size_t k = 0; k < mine.size(); ++k) mine[k] = out[2 * k + ch];
        streamstest::WriteRaw(dir.file("ours.f64"), mine);
        // remix counts channels from 1, hence ch + 1. Both channels reuse the same file names, so
        // each must be measured before the next overwrites them.
        streamstest::RunCommand("sox " + dir.file("ref.wav") + " -t raw -e floating-point -b 64 " + dir.file("ref.f64") +
                                " remix " + std::to_string(ch + 1));
        // The 16-bit levels are divided by 32768 because the resampler's output is scaled to 1.0:
        // 16000 becomes 0.488.
        const double f0 = ch == 0 ? 1000.0 : 5000.0, amp = ch == 0 ? 16000.0 / 32768 : 8000.0 / 32768;
        std::string result = streamstest::RunPython(
            dir.path(), kResamplerCheck,
            dir.file("ours.f64") + " " + dir.file("ref.f64") + " 44100 " + std::to_string(f0) + " " +
                std::to_string(amp) + " 48000");
        EXPECT_NEAR(streamstest::Field(result, "freq"), f0, 0.05) << result;
        EXPECT_NEAR(streamstest::Field(result, "rms_ours"), streamstest::Field(result, "rms_ref"), 0.1) << result;
        // The 1/1024 phase step limits this: about 68.7 dB at 5 kHz, 82 dB at 1 kHz.
        EXPECT_GT(streamstest::Field(result, "snr"), ch == 0 ? 78.0 : 66.0) << result;
    }
}

}  // namespace
