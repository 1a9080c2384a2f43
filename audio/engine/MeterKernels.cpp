/*
 * Measures one block of audio samples and merges its peaks, and on request its sums of squares,
 * into per-channel records that run on from call to call. An entry point refuses empty input, lets
 * the vector lanes take whole steps, then measures the remaining samples one by one from the index
 * the lanes returned. Integer samples track a lowest and a highest value, while float and double
 * samples track squares. The entry points with Sse in their names set flush-to-zero first, so even
 * a refused block changes the thread's state.
 */
#include "audio/engine/MeterKernels.h"

#include <cstddef>
#include <cstdint>

#include "audio/engine/BlockKernels.h"
#include "audio/engine/MeterKernelBodies.h"
#include "audio/engine/ProcessorInfo.h"

namespace {

// A channel's running block result before it goes into the record.
struct IntAcc {
    int lo = 32767;
    int hi = -32768;
    int64_t sum = 0;
};

// The larger magnitude of the two extremes is the peak: lo -300 and hi 200 give 300. The negation
// is done in int, where -(-32768) is 32768; in 16 bits it would not fit.
void StorePcm16(MeterChannelValue& r, const IntAcc& a, bool peaks, bool sums) {
    if (peaks) {
        int lo = a.lo < 0 ? -a.lo : a.lo;
        int hi = a.hi < 0 ? -a.hi : a.hi;
        float peak = float(lo > hi ? lo : hi);
        if (peak > r.peak) r.peak = peak;
    }
    // Integer squares add up exactly; one rounding into the stored sum.
    if (sums) r.sumSquares = float(double(r.sumSquares) + double(a.sum));
}

// The sum passed in is the new total, not the block's share: callers add the stored sumSquares in
// double first, so it is rounded to float once.
void StoreReal(MeterChannelValue& r, double peak, double sum, bool sums) {
    if (peak > double(r.peak)) r.peak = float(peak);
    if (sums) r.sumSquares = float(sum);
}

// Only a count of 1 is mono; a count of 6 still reads interleaved pairs and fills two records.
int PairWidth(int channels) { return channels == 1 ? 1 : 2; }

// Settled once during static initialisation, so a running meter does not switch between vector
// widths.
const bool kWide = UseAvx2Bodies();

// The samples from i on, one by one, then the records.
void Pcm16Finish(MeterChannelValue* values, int w, const int16_t* s, int64_t i, int64_t count,
                 const MeterLanes16& lanes, bool peaks, bool sums) {
    IntAcc acc[2];
    for (int c = 0; c < 2; ++c) {
        acc[c].lo = lanes.lo[c];
        acc[c].hi = lanes.hi[c];
        acc[c].sum = lanes.sum[c];
    }
    for (; i < count; ++i) {
        // The lanes stop after an even number of samples, so i % w still names the right channel
        // in the tail.
        IntAcc& a = acc[i % w];
        int v = s[i];
        if (v < a.lo) a.lo = v;
        if (v > a.hi) a.hi = v;
        // At most 32768 * 32768 = 2^30, which an int holds.
        a.sum += v * v;
    }
    for (int c = 0; c < w; ++c) StorePcm16(values[c], acc[c], peaks, sums);
}

void FloatFinish(MeterChannelValue* values, int w, const float* s, int64_t i, int64_t count,
                 MeterLanesReal& acc, bool sums) {
    for (; i < count; ++i) {
        int c = int(i % w);
        // Squared in single precision, as the peak measure requires; it widens to double only when
        // added to the sum.
        float sq = s[i] * s[i];
        if (sq > acc.peak[c]) acc.peak[c] = sq;
        acc.sum[c] += double(sq);
    }
    for (int c = 0; c < w; ++c) StoreReal(values[c], acc.peak[c], double(values[c].sumSquares) + acc.sum[c], sums);
}

}  // namespace

// The plain kernels run the same vector loops (they need nothing the processor lacks: SSE2 is the
// x86-64 baseline, AVX2 only when allowed) but leave the thread's floating-point state as it is.
void MeterPcm16(MeterChannelValue* values, int channels, int flags, const void* samples, int frames) {
    if (channels <= 0 || frames <= 0) return;
    const int16_t* s = static_cast<const int16_t*>(samples);
    int w = PairWidth(channels);
    bool sums = (flags & kMeterSumSquares) != 0;
    // Widened before multiplying, since two channels can push the sample count past the int range.
    int64_t count = int64_t(frames) * w;
    // The seeds are the opposite extremes, so the first sample replaces both. They matter when the
    // lanes take nothing: the loops for processors other than x86-64 return 0 without writing
    // them, and the tail starts from here.
    MeterLanes16 lanes = {{32767, 32767}, {-32768, -32768}, {0, 0}};
    int64_t i = kWide ? meter_avx2::Pcm16Lanes(s, count, w, true, sums, lanes)
                      : meter_sse::Pcm16Lanes(s, count, w, true, sums, lanes);
    Pcm16Finish(values, w, s, i, count, lanes, true, sums);
}

void MeterFloat(MeterChannelValue* values, int channels, int flags, const void* samples, int frames) {
    if (channels <= 0 || frames <= 0) return;
    const float* s = static_cast<const float*>(samples);
    int w = PairWidth(channels);
    bool sums = (flags & kMeterSumSquares) != 0;
    int64_t count = int64_t(frames) * w;
    MeterLanesReal acc = {{0, 0}, {0, 0}};
    int64_t i = kWide ? meter_avx2::FloatLanes(s, count, w, sums, acc) : meter_sse::FloatLanes(s, count, w, sums, acc);
    FloatFinish(values, w, s, i, count, acc, sums);
}

void MeterDouble(MeterChannelValue* values, int channels, int flags, const void* samples, int frames) {
    if (channels <= 0 || frames <= 0) return;
    const double* s = static_cast<const double*>(samples);
    int w = PairWidth(channels);
    bool sums = (flags & kMeterSumSquares) != 0;
    int64_t count = int64_t(frames) * w;
    // The only double kernel there is: it runs the vector lanes too (they leave the thread's
    // floating-point state as it is).
    MeterLanesReal acc = {{0, 0}, {0, 0}};
    int64_t i = kWide ? meter_avx2::DoubleLanes(s, count, w, sums, acc) : meter_sse::DoubleLanes(s, count, w, sums, acc);
    for (; i < count; ++i) {
        int c = int(i % w);
        double sq = s[i] * s[i];
        if (sq > acc.peak[c]) acc.peak[c] = sq;
        acc.sum[c] += sq;
    }
    for (int c = 0; c < w; ++c) StoreReal(values[c], acc.peak[c], double(values[c].sumSquares) + acc.sum[c], sums);
}


void MeterPcm16Sse(MeterChannelValue* values, int channels, int flags, const void* samples, int frames) {
    SetFlushToZero();
    if (channels <= 0 || frames <= 0) return;
    bool peaks = (flags & kMeterPeaks) != 0, sums = (flags & kMeterSumSquares) != 0;
    // With neither flag the records stay as they were.
    if (!peaks && !sums) return;
    const int16_t* s = static_cast<const int16_t*>(samples);
    int w = PairWidth(channels);
    int64_t count = int64_t(frames) * w;
    MeterLanes16 lanes = {{32767, 32767}, {-32768, -32768}, {0, 0}};
    int64_t i = kWide ? meter_avx2::Pcm16Lanes(s, count, w, peaks, sums, lanes)
                      : meter_sse::Pcm16Lanes(s, count, w, peaks, sums, lanes);
    Pcm16Finish(values, w, s, i, count, lanes, peaks, sums);
}

void MeterFloatSse(MeterChannelValue* values, int channels, int flags, const void* samples, int frames) {
    SetFlushToZero();
    if (channels > 2) channels = 2;
    if (flags & kMeterSumSquares)
        MeterFloatSsePeakSum(values, channels, samples, frames);
    else
        MeterFloatSsePeakOnly(values, channels, samples, frames);
}

namespace {

// A channel count of 0 or less passes through the callers' clamp and is refused here.
void MeterFloatVector(MeterChannelValue* values, int channels, bool sums, const void* samples, int frames) {
    SetFlushToZero();
    if (channels <= 0 || frames <= 0) return;
    const float* s = static_cast<const float*>(samples);
    int w = PairWidth(channels);
    int64_t count = int64_t(frames) * w;
    MeterLanesReal acc = {{0, 0}, {0, 0}};
    int64_t i = kWide ? meter_avx2::FloatLanes(s, count, w, sums, acc) : meter_sse::FloatLanes(s, count, w, sums, acc);
    FloatFinish(values, w, s, i, count, acc, sums);
}

}  // namespace

void MeterFloatSsePeakSum(MeterChannelValue* values, int channels, const void* samples, int frames) {
    MeterFloatVector(values, channels > 2 ? 2 : channels, true, samples, frames);
}

void MeterFloatSsePeakOnly(MeterChannelValue* values, int channels, const void* samples, int frames) {
    MeterFloatVector(values, channels > 2 ? 2 : channels, false, samples, frames);
}
