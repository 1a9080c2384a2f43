// Meter kernels: per channel, a running peak and (meter flag bit 1) a running sum of squares over
// a block of samples. One channel: every sample is channel 0; two or more: interleaved pairs,
// channel 0 at even positions. A channel count of 0 or less, or no frames, changes nothing.
//
// Peak measure: 16-bit samples, the absolute value in integer units (-32768 counts 32768); float
// and double samples, the square (for floats rounded to single precision). A stored peak larger
// than the block's stays. NaN samples never raise a peak; they do turn the sum into NaN.
#pragma once

// One per channel and meter frame, 12 bytes; the kernels never touch `reserved`.
struct MeterChannelValue {
    float peak;
    float sumSquares;
    float reserved;
};
static_assert(sizeof(MeterChannelValue) == 12, "the meter frames hold 12-byte channel values");

enum : int {
    kMeterPeaks = 1,        // bit 0
    kMeterSumSquares = 2,   // bit 1
};

// Plain kernels: peaks always, sums with bit 1; they leave the thread's floating-point state
// alone (a float square that would be subnormal stays so unless flush-to-zero is already set).
void MeterPcm16(MeterChannelValue* values, int channels, int flags, const void* samples, int frames);
void MeterFloat(MeterChannelValue* values, int channels, int flags, const void* samples, int frames);
void MeterDouble(MeterChannelValue* values, int channels, int flags, const void* samples, int frames);

// Vector kernels (channels clamped to 2; they set flush-to-zero on the calling thread and leave
// it set, and use the widest vectors the processor allows). The 16-bit one gives peaks only with
// bit 0.
//
// Peaks are exact in every kernel, and so are 16-bit sums (integer squares). Float sums add the
// single-precision squares in short single-precision runs per lane and then in double, so they
// may differ from a plain running double sum by a few units in the last place of the stored
// float; double sums add in lanes, differing only in the order of the additions.
void MeterPcm16Sse(MeterChannelValue* values, int channels, int flags, const void* samples, int frames);
void MeterFloatSse(MeterChannelValue* values, int channels, int flags, const void* samples, int frames);
void MeterFloatSsePeakSum(MeterChannelValue* values, int channels, const void* samples, int frames);
void MeterFloatSsePeakOnly(MeterChannelValue* values, int channels, const void* samples, int frames);
