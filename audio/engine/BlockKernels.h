// Block operations on float and double sample buffers: the vector bodies the mixing, copy and
// fill paths use, and the plain copy and pair-fill fallbacks. n counts the elements written to
// dst (for the mono-to-stereo members, the mono source samples). Stereo buffers are interleaved,
// left at even positions. No member checks its arguments.
//
// The vector members set flush-to-zero on the calling thread and leave it set. Otherwise each
// gives, element for element, exactly what the plain loop (dst[i] = src[i] * g and so on, one
// multiply then one add, in the element type) gives on a thread with flush-to-zero set, whatever
// the buffers' alignment and whichever vector width the processor allows.
#pragma once

#include <cstdint>

// Float family (vector width chosen once per process: 128 or 256 bits).
void CopyFloatSse(float* dst, const float* src, int n);
void FillPairFloatSse(float* dst, float a, float b, int n);
void ScaleFloatSse(float* dst, const float* src, float g, int n);
void AddFloatSse(float* dst, const float* src, int n);
void AddScaledFloatSse(float* dst, const float* src, float g, int n);
void ScaleStereoFloatSse(float* dst, const float* src, float gL, float gR, int n);
void AddScaledStereoFloatSse(float* dst, const float* src, float gL, float gR, int n);
void PanMonoToStereoFloatSse(float* dst, const float* src, float gL, float gR, int n);
void AddPanMonoToStereoFloatSse(float* dst, const float* src, float gL, float gR, int n);

// Double family.
void CopyDoubleSse2(double* dst, const double* src, int n);
void FillPairDoubleSse2(double* dst, double a, double b, int n);
void ScaleDoubleSse2(double* dst, const double* src, double g, int n);
void AddDoubleSse2(double* dst, const double* src, int n);
void AddScaledDoubleSse2(double* dst, const double* src, double g, int n);
void ScaleStereoDoubleSse2(double* dst, const double* src, double gL, double gR, int n);
void AddScaledStereoDoubleSse2(double* dst, const double* src, double gL, double gR, int n);
void PanMonoToStereoDoubleSse2(double* dst, const double* src, double gL, double gR, int n);
void AddPanMonoToStereoDoubleSse2(double* dst, const double* src, double gL, double gR, int n);

// Plain fallbacks: no alignment needed, no change to the floating-point state.
// The copies move bit patterns (a signalling NaN stays signalling).
void CopyDwords(void* dst, const void* src, int n);
void CopyDoubles(void* dst, const void* src, int n);
// a at even positions, b at odd ones.
void FillPair(void* dst, uint32_t a, uint32_t b, int n);
void FillPairDouble(double* dst, double a, double b, int n);

// Sets flush-to-zero (MXCSR bit 15) on the calling thread; the vector members call it.
void SetFlushToZero();
