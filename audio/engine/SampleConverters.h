// Single-precision float <-> integer PCM (16-bit, packed 24-bit, 24-bit right-justified in 32
// bits) and the stereo-pair moves inside wider interleaved frames. No state; counts are samples.
// Integer to float: dst[i] = x * scale rounded once to float. Float to integer: x * scale in
// double precision, rounded to nearest (ties to even), clipped to the format (NaN gives 0).
#pragma once

#include <cstdint>

#include "platform/win/Types.h"

// These two run from the last sample back: dst may start where src starts.
void ConvertInt16ToFloat(float* dst, const void* src, int count, double scale);
void ConvertInt24ToFloat(float* dst, const void* src, int count, double scale);
void ConvertInt32ToFloat(float* dst, const void* src, int count, double scale);

// channels: of the float source (1 or 2); stride: bytes of one destination frame. One channel,
// or a stride equal to channels samples, writes count samples contiguously; otherwise count / 2
// pairs, each at the start of its frame, the rest of the frame untouched.
void ConvertFloatToInt16(void* dst, const float* src, int count, double scale, int channels, int stride);
void ConvertFloatToInt24(void* dst, const float* src, int count, double scale, int channels, int stride);
void ConvertFloatToInt32Clip24(void* dst, const float* src, int count, double scale, int channels, int stride);

// dst[i] += x * scale.
void AddInt16ToFloat(float* dst, const void* src, int count, double scale);
void AddInt24ToFloat(float* dst, const void* src, int count, double scale);
void AddInt32ToFloat(float* dst, const void* src, int count, double scale);
// Rounded, not clipped: the low bytes of the integer.
void ConvertFloatToInt16Unclipped(void* dst, const float* src, int count, double scale);
void ConvertFloatToInt24Unclipped(void* dst, const float* src, int count, double scale);
void ConvertFloatToInt32Unclipped(void* dst, const float* src, int count, double scale);
// (x - 1/scale) * scale: with scale 1/128 the byte 128 is 0.
void ConvertUInt8ToFloat(float* dst, const void* src, int count, double scale);

// One pair (4, 6 or 8 bytes) per frame, frames stride bytes apart.
void ClearPairs16(void* dst, int frames, int stride);
void ClearPairs24(void* dst, int frames, int stride);
void ClearPairs32(void* dst, int frames, int stride);
// One pair from each source frame into consecutive pairs of dst.
void GatherPairs16(void* dst, const void* src, int frames, int stride);
void GatherPairs24(void* dst, const void* src, int frames, int stride);
void GatherPairs32(void* dst, const void* src, int frames, int stride);
