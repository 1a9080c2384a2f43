// The converter and channel bodies, one set per vector width: cvt_sse over the 128-bit templates
// of ConvertBodies.h (the x86-64 baseline), cvt_avx2 over 256-bit ones (only called when
// UseAvx2Bodies()). Both give the same bytes for every input; the public converters pick a set
// once. Declared here so tests can hold the sets against each other.
#pragma once

#include "audio/engine/ConvertBodies.h"

#define TALVO_CONVERT_BODIES(NS)                                                                        \
    namespace NS {                                                                                      \
    void Int16ToFloat(float* dst, const void* src, int count, double scale);                            \
    void Int24ToFloat(float* dst, const void* src, int count, double scale);                            \
    void Int32ToFloat(float* dst, const void* src, int count, double scale);                            \
    void Int16ToDouble(double* dst, const void* src, int count, double scale);                          \
    void Int24ToDouble(double* dst, const void* src, int count, double scale);                          \
    /* Rounded to nearest, clipped. */                                                                  \
    void FloatToInt16(void* dst, const float* src, int count, double scale, cvt::Layout l, int stride); \
    void FloatToInt24(void* dst, const float* src, int count, double scale, cvt::Layout l, int stride); \
    void FloatToInt24In32(void* dst, const float* src, int count, double scale, cvt::Layout l, int stride); \
    void DoubleToInt16(void* dst, const double* src, int count, double scale, cvt::Layout l, int stride); \
    /* Truncated, clipped. */                                                                           \
    void DoubleToInt16Trunc(void* dst, const double* src, int count, double scale, cvt::Layout l, int stride); \
    void DoubleToInt24Trunc(void* dst, const double* src, int count, double scale, cvt::Layout l, int stride); \
    void DoubleToInt24In32Trunc(void* dst, const double* src, int count, double scale, cvt::Layout l,    \
                                int stride);                                                            \
    /* dst[i] += x * scale. */                                                                          \
    void AddInt16ToFloat(float* dst, const void* src, int count, double scale);                         \
    void AddInt24ToFloat(float* dst, const void* src, int count, double scale);                         \
    void AddInt32ToFloat(float* dst, const void* src, int count, double scale);                         \
    void AddInt32ToDouble(double* dst, const void* src, int count, double scale);                       \
    void Int32ToDouble(double* dst, const void* src, int count, double scale);                          \
    /* (x - 1 / scale) * scale. */                                                                      \
    void UInt8ToFloat(float* dst, const void* src, int count, double scale);                            \
    void UInt8ToDouble(double* dst, const void* src, int count, double scale);                          \
    /* Rounded (float) or truncated (double), not clipped: the low bytes of the integer. */            \
    void FloatToInt16Wrap(void* dst, const float* src, int count, double scale);                        \
    void FloatToInt24Wrap(void* dst, const float* src, int count, double scale);                        \
    void FloatToInt32Wrap(void* dst, const float* src, int count, double scale);                        \
    void DoubleToInt16WrapTrunc(void* dst, const double* src, int count, double scale);                 \
    void DoubleToInt24WrapTrunc(void* dst, const double* src, int count, double scale);                 \
    void DoubleToInt32WrapTrunc(void* dst, const double* src, int count, double scale);                 \
    /* Interleaved 16-bit stereo to (left + right) >> 1; 32-bit mono duplicated, from the end. */       \
    void MixStereoToMono16(const void* src, void* dst, int frames);                                     \
    void MonoToStereo32(void* dst, const void* src, int frames);                                        \
    /* The channel kernels of SampleKernels.h at the widths named. */                                   \
    void MonoToStereo16(void* dst, const void* src, int frames);                                        \
    void MonoToStereo24(void* dst, const void* src, int frames);                                        \
    void StereoToLeft16(void* buffer, int frames);                                                      \
    void StereoToLeft32(void* buffer, int frames);                                                      \
    void MixStereoToMono24(const void* src, void* dst, int frames);                                     \
    void MixStereoToMono32(const void* src, void* dst, int frames);                                     \
    void Widen16To24InPlace(void* buffer, int count);                                                   \
    void Widen16To32InPlace(void* buffer, int count);                                                   \
    void Widen24To32InPlace(void* buffer, int count);                                                   \
    void Pack32To24(void* dst, const void* src, int count, int shift);                                  \
    void Deinterleave24(const void* src, void* left, void* right, int frames);                          \
    void Deinterleave24In32ToPacked(const void* src, void* left, void* right, int frames);              \
    /* count packed 24-bit samples, or 24-bit stereo frames, in reverse order; dst may be src. */       \
    void Reverse24(void* dst, const void* src, int count);                                              \
    void Reverse48(void* dst, const void* src, int count);                                              \
    /* Minimum and maximum of n packed 24-bit samples (sign-extended) folded into lo and hi. */         \
    void MinMax24(const void* src, int n, int32_t* lo, int32_t* hi);                                    \
    /* groups of 16 bytes of signed 16-bit (Words) or 32-bit (Dwords) values folded lane by lane */     \
    /* into lo and hi: lane k holds the extremes of the values at k modulo the 16 bytes. */             \
    void MinMaxWords(const void* src, size_t groups, __m128i* lo, __m128i* hi);                         \
    void MinMaxDwords(const void* src, size_t groups, __m128i* lo, __m128i* hi);                        \
    }

TALVO_CONVERT_BODIES(cvt_sse)
TALVO_CONVERT_BODIES(cvt_avx2)
