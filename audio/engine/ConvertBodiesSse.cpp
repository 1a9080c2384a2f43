// The converter bodies for the x86-64 baseline: the 128-bit templates of ConvertBodies.h.
#include "audio/engine/ConvertBodySets.h"

#include <cstdint>

namespace cvt_sse {

void Int16ToFloat(float* dst, const void* src, int count, double scale) {
    cvt::IntToFloating<cvt::Int16Format>(dst, src, count, scale);
}
void Int24ToFloat(float* dst, const void* src, int count, double scale) {
    cvt::IntToFloating<cvt::Int24Format>(dst, src, count, scale);
}
void Int32ToFloat(float* dst, const void* src, int count, double scale) {
    // Same width: forwards, so it also runs in place.
    const BYTE* in = static_cast<const BYTE*>(src);
    for (int i = 0; i < count; ++i)
        cvt::StoreAt<float>(dst, size_t(i), float(double(cvt::LoadAt<int32_t>(in, size_t(i))) * scale));
}
void Int16ToDouble(double* dst, const void* src, int count, double scale) {
    cvt::IntToFloating<cvt::Int16Format>(dst, src, count, scale);
}
void Int24ToDouble(double* dst, const void* src, int count, double scale) {
    cvt::IntToFloating<cvt::Int24Format>(dst, src, count, scale);
}

void FloatToInt16(void* dst, const float* src, int count, double scale, cvt::Layout l, int stride) {
    cvt::FloatingToIntClip<cvt::Int16Format, cvt::RoundNearest>(dst, src, count, scale, l, stride);
}
void FloatToInt24(void* dst, const float* src, int count, double scale, cvt::Layout l, int stride) {
    cvt::FloatingToIntClip<cvt::Int24Format, cvt::RoundNearest>(dst, src, count, scale, l, stride);
}
void FloatToInt24In32(void* dst, const float* src, int count, double scale, cvt::Layout l, int stride) {
    cvt::FloatingToIntClip<cvt::Int24In32Format, cvt::RoundNearest>(dst, src, count, scale, l, stride);
}
void DoubleToInt16(void* dst, const double* src, int count, double scale, cvt::Layout l, int stride) {
    cvt::FloatingToIntClip<cvt::Int16Format, cvt::RoundNearest>(dst, src, count, scale, l, stride);
}
void DoubleToInt16Trunc(void* dst, const double* src, int count, double scale, cvt::Layout l, int stride) {
    cvt::FloatingToIntClip<cvt::Int16Format, cvt::RoundTowardZero>(dst, src, count, scale, l, stride);
}
void DoubleToInt24Trunc(void* dst, const double* src, int count, double scale, cvt::Layout l, int stride) {
    cvt::FloatingToIntClip<cvt::Int24Format, cvt::RoundTowardZero>(dst, src, count, scale, l, stride);
}
void DoubleToInt24In32Trunc(void* dst, const double* src, int count, double scale, cvt::Layout l, int stride) {
    cvt::FloatingToIntClip<cvt::Int24In32Format, cvt::RoundTowardZero>(dst, src, count, scale, l, stride);
}

void AddInt16ToFloat(float* dst, const void* src, int count, double scale) {
    cvt::AddIntToFloating<cvt::Int16Format>(dst, src, count, scale);
}
void AddInt24ToFloat(float* dst, const void* src, int count, double scale) {
    cvt::AddIntToFloating<cvt::Int24Format>(dst, src, count, scale);
}
void AddInt32ToFloat(float* dst, const void* src, int count, double scale) {
    cvt::AddIntToFloating<cvt::Int32Format>(dst, src, count, scale);
}
void AddInt32ToDouble(double* dst, const void* src, int count, double scale) {
    cvt::AddIntToFloating<cvt::Int32Format>(dst, src, count, scale);
}
void Int32ToDouble(double* dst, const void* src, int count, double scale) {
    for (int i = 0; i < count; ++i) dst[i] = double(cvt::LoadAt<int32_t>(src, size_t(i))) * scale;
}
void UInt8ToFloat(float* dst, const void* src, int count, double scale) {
    const BYTE* in = static_cast<const BYTE*>(src);
    const double offset = 1.0 / scale;
    for (int i = 0; i < count; ++i) dst[i] = float((double(in[i]) - offset) * scale);
}
void UInt8ToDouble(double* dst, const void* src, int count, double scale) {
    const BYTE* in = static_cast<const BYTE*>(src);
    const double offset = 1.0 / scale;
    for (int i = 0; i < count; ++i) dst[i] = (double(in[i]) - offset) * scale;
}

void FloatToInt16Wrap(void* dst, const float* src, int count, double scale) {
    cvt::FloatingToIntWrap<cvt::Int16Format, cvt::RoundNearest>(dst, src, count, scale);
}
void FloatToInt24Wrap(void* dst, const float* src, int count, double scale) {
    cvt::FloatingToIntWrap<cvt::Int24Format, cvt::RoundNearest>(dst, src, count, scale);
}
void FloatToInt32Wrap(void* dst, const float* src, int count, double scale) {
    cvt::FloatingToIntWrap<cvt::Int32Format, cvt::RoundNearest>(dst, src, count, scale);
}
void DoubleToInt16WrapTrunc(void* dst, const double* src, int count, double scale) {
    cvt::FloatingToIntWrap<cvt::Int16Format, cvt::RoundTowardZero>(dst, src, count, scale);
}
void DoubleToInt24WrapTrunc(void* dst, const double* src, int count, double scale) {
    cvt::FloatingToIntWrap<cvt::Int24Format, cvt::RoundTowardZero>(dst, src, count, scale);
}
void DoubleToInt32WrapTrunc(void* dst, const double* src, int count, double scale) {
    cvt::FloatingToIntWrap<cvt::Int32Format, cvt::RoundTowardZero>(dst, src, count, scale);
}

void MixStereoToMono16(const void* src, void* dst, int frames) {
    for (int f = 0; f < frames; ++f) {
        int32_t s = int32_t(cvt::LoadAt<int16_t>(src, 2 * size_t(f))) + cvt::LoadAt<int16_t>(src, 2 * size_t(f) + 1);
        cvt::StoreAt<int16_t>(dst, size_t(f), int16_t(s >> 1));
    }
}
void MonoToStereo32(void* dst, const void* src, int frames) {
    for (int f = frames - 1; f >= 0; --f) {
        uint32_t v = cvt::LoadAt<uint32_t>(src, size_t(f));
        cvt::StoreAt<uint32_t>(dst, 2 * size_t(f) + 1, v);
        cvt::StoreAt<uint32_t>(dst, 2 * size_t(f), v);
    }
}

}  // namespace cvt_sse
