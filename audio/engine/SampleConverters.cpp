/*
 * Forwards each sample conversion to one of two sets of bodies with matching names, cvt_avx2 or
 * cvt_sse, by a flag set once at program start. For the clipping converters it also works out the
 * destination layout from channel count, stride and sample size. The pair helpers at the end take
 * no part in that choice: they walk the frames with fixed-size memset and memcpy.
 */
#include "audio/engine/SampleConverters.h"

#include <cstring>

#include "audio/engine/ConvertBodySets.h"
#include "audio/engine/ProcessorInfo.h"

namespace {

// A converter called from another file's static initialiser before this one has run reads false
// and takes the cvt_sse body.
const bool kCvWide = UseAvx2Bodies();

}  // namespace

// Both branches are compiled, so a name must exist in both namespaces and accept the same
// arguments.
#define TALVO_CV_PICK(name, ...)          \
    if (kCvWide)                          \
        cvt_avx2::name(__VA_ARGS__);      \
    else                                  \
        cvt_sse::name(__VA_ARGS__)

void ConvertInt16ToFloat(float* dst, const void* src, int count, double scale) {
    TALVO_CV_PICK(Int16ToFloat, dst, src, count, scale);
}

void ConvertInt24ToFloat(float* dst, const void* src, int count, double scale) {
    TALVO_CV_PICK(Int24ToFloat, dst, src, count, scale);
}

void ConvertInt32ToFloat(float* dst, const void* src, int count, double scale) {
    TALVO_CV_PICK(Int32ToFloat, dst, src, count, scale);
}

void ConvertFloatToInt16(void* dst, const float* src, int count, double scale, int channels, int stride) {
    TALVO_CV_PICK(FloatToInt16, dst, src, count, scale, cvt::PairLayout(channels, stride, 2), stride);
}

// The 3 is the bytes of one packed sample: two channels at a stride of 6 are contiguous, while a
// stride of 18 skips 12 bytes after each pair.
void ConvertFloatToInt24(void* dst, const float* src, int count, double scale, int channels, int stride) {
    TALVO_CV_PICK(FloatToInt24, dst, src, count, scale, cvt::PairLayout(channels, stride, 3), stride);
}

// Clipped to 24 bits but stored in 4-byte slots, so a stereo stride of 8 is the contiguous case.
void ConvertFloatToInt32Clip24(void* dst, const float* src, int count, double scale, int channels, int stride) {
    TALVO_CV_PICK(FloatToInt24In32, dst, src, count, scale, cvt::PairLayout(channels, stride, 4), stride);
}

void AddInt16ToFloat(float* dst, const void* src, int count, double scale) {
    TALVO_CV_PICK(AddInt16ToFloat, dst, src, count, scale);
}

void AddInt24ToFloat(float* dst, const void* src, int count, double scale) {
    TALVO_CV_PICK(AddInt24ToFloat, dst, src, count, scale);
}

void AddInt32ToFloat(float* dst, const void* src, int count, double scale) {
    TALVO_CV_PICK(AddInt32ToFloat, dst, src, count, scale);
}

// A rounded value of 40000 keeps its low 16 bits and reads back as -25536.
void ConvertFloatToInt16Unclipped(void* dst, const float* src, int count, double scale) {
    TALVO_CV_PICK(FloatToInt16Wrap, dst, src, count, scale);
}

void ConvertFloatToInt24Unclipped(void* dst, const float* src, int count, double scale) {
    TALVO_CV_PICK(FloatToInt24Wrap, dst, src, count, scale);
}

void ConvertFloatToInt32Unclipped(void* dst, const float* src, int count, double scale) {
    TALVO_CV_PICK(FloatToInt32Wrap, dst, src, count, scale);
}

void ConvertUInt8ToFloat(float* dst, const void* src, int count, double scale) {
    TALVO_CV_PICK(UInt8ToFloat, dst, src, count, scale);
}

namespace {

// The pair size a template argument, so each frame's move is one or two plain stores.
template <size_t kPair>
void ClearPairsOf(void* dst, int frames, int stride) {
    BYTE* out = static_cast<BYTE*>(dst);
    // With a pair of 4 and a stride of 12 this clears bytes 0-3, 12-15, 24-27; the other channels
    // keep their data.
    for (int f = 0; f < frames; ++f, out += stride) std::memset(out, 0, kPair);
}

template <size_t kPair>
void GatherPairsOf(void* dst, const void* src, int frames, int stride) {
    BYTE* out = static_cast<BYTE*>(dst);
    const BYTE* in = static_cast<const BYTE*>(src);
    // memcpy needs each source pair and its destination to be disjoint.
    for (int f = 0; f < frames; ++f, in += stride, out += kPair) std::memcpy(out, in, kPair);
}

}  // namespace

void ClearPairs16(void* dst, int frames, int stride) { ClearPairsOf<4>(dst, frames, stride); }
void ClearPairs24(void* dst, int frames, int stride) { ClearPairsOf<6>(dst, frames, stride); }
void ClearPairs32(void* dst, int frames, int stride) { ClearPairsOf<8>(dst, frames, stride); }
void GatherPairs16(void* dst, const void* src, int frames, int stride) { GatherPairsOf<4>(dst, src, frames, stride); }
void GatherPairs24(void* dst, const void* src, int frames, int stride) { GatherPairsOf<6>(dst, src, frames, stride); }
void GatherPairs32(void* dst, const void* src, int frames, int stride) { GatherPairsOf<8>(dst, src, frames, stride); }
