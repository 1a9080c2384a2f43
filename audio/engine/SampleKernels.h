// Sample format and channel kernels: free functions over caller-owned buffers, no state, no
// allocation. Widths are chosen by bit depth, (bits + 7) / 8 bytes per sample; a width a kernel
// does not handle leaves the buffers untouched. Counts are at least 1.
#pragma once

#include "platform/win/Types.h"

// ---- To double ----------------------------------------------------------------------------
// (x - 1/scale) * scale: scale 1/128 maps 0 ... 255 to -1 ... +0.992.
void U8ToDouble(double* dst, const void* src, int count, double scale);
// These two run from the last sample back, so dst may overlay src.
void I16ToDouble(double* dst, const void* src, int count, double scale);
void I24ToDouble(double* dst, const void* src, int count, double scale);
void I32ToDouble(double* dst, const void* src, int count, double scale);
void I32AddToDouble(double* dst, const void* src, int count, double scale);

// ---- From double: value = trunc(scale * x), never rounded --------------------------------
// Unclipped forms store the low bytes of the truncated value.
void DoubleToI16(void* dst, const double* src, int count, double scale);
void DoubleToI24(void* dst, const double* src, int count, double scale);
void DoubleToI32(void* dst, const double* src, int count, double scale);
// Clipped forms. channels 1: count samples, one per stride; otherwise count / 2 frames of two
// samples, one frame per stride (bytes). The 16-bit form takes the stride rounded down to even,
// the 24-in-32 form rounded down to a multiple of 4.
void DoubleToI16Clip(void* dst, const double* src, int count, double scale, int channels, int stride);
void DoubleToI24Clip(void* dst, const double* src, int count, double scale, int channels, int stride);
void DoubleToI32Clip24(void* dst, const double* src, int count, double scale, int channels, int stride);

// ---- The 64-bit counterparts of the float converters (SampleConverters.h) ------------------
// Same rounding (to nearest, ties to even) and clipping; the stride is a destination frame in
// bytes: one channel, or a stride of two samples, writes contiguously, else pairwise.
inline void ConvertInt16ToDouble(double* dst, const void* src, int count, double scale) {
    I16ToDouble(dst, src, count, scale);
}
inline void ConvertInt24ToDouble(double* dst, const void* src, int count, double scale) {
    I24ToDouble(dst, src, count, scale);
}
void ConvertDoubleToInt16(void* dst, const double* src, int count, double scale, int channels, int stride);

// ---- Channel kernels ----------------------------------------------------------------------
void InterleaveStereo(int bits, void* dst, const void* left, const void* right, int frames);
void DeinterleaveStereo(int bits, const void* src, void* left, void* right, int frames);
// src holds frames left samples followed directly by frames right samples.
void InterleavePlanar(int bits, void* dst, const void* src, int frames);
// Right plane at dst + stride * 2 bytes (width 2), * 4 (widths 3 and 4) or * 8 (width 8).
void DeinterleavePlanar(int bits, const void* src, void* dst, int frames, int planeStride);
// Interleaved words whose upper three bytes hold the sample into two packed 24-bit planes, the
// right plane planeStride * 4 bytes behind.
void Deinterleave24In32ToPacked(const void* src, void* dst, int frames, int planeStride);
// Each word shifted right by shift, its low three bytes packed.
void Pack32To24(void* dst, const void* src, int count, int shift);
// (left + right) >> 1, arithmetic, summed wide enough not to overflow; widths 2, 3 and 4.
void MixStereoToMono(int bits, const void* src, void* dst, int frames);
// From the end: dst and src may start at the same place; widths 2, 3 and 4.
void MonoToStereo(int bits, void* dst, const void* src, int frames);
inline void DuplicateMonoToStereo(int bits, void* dst, const void* src, int frames) {
    MonoToStereo(bits, dst, src, frames);
}
void StereoToLeft(int bits, void* buffer, int frames);
// count units in reverse order; widths 2, 3, 4, 6 (24-bit stereo frame) and 8. dst may be src.
void ReverseSamples(int bits, void* dst, const void* src, int count);
// 16-bit samples widened in place to packed 24-bit (targetBits 24) or 32-bit words (32).
void Widen16InPlace(int targetBits, void* buffer, int count);
// Packed 24-bit samples widened in place to 32-bit words (sample << 8).
void Widen24To32InPlace(void* buffer, int count);

// A 0 ... 127 controller value to 0 ... 1: v / 128 up to 64, v / 127 above (single precision).
float SevenBitToUnit(int v);
