#include "audio/engine/BlockKernels.h"

#include <cstring>

#include "audio/engine/BlockKernelBodies.h"
#include "audio/engine/ProcessorInfo.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

const bool kWide = UseAvx2Bodies();

}  // namespace

void SetFlushToZero() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned csr = _mm_getcsr();
    if (!(csr & 0x8000u)) _mm_setcsr(csr | 0x8000u);
#endif
}

#define TALVO_BK_PICK(name, ...)                               \
    SetFlushToZero();                                          \
    if (kWide)                                                 \
        block_avx2::name(__VA_ARGS__);                         \
    else                                                       \
        block_sse::name(__VA_ARGS__)

void CopyFloatSse(float* d, const float* s, int n) { TALVO_BK_PICK(CopyFloat, d, s, n); }
void FillPairFloatSse(float* d, float a, float b, int n) { TALVO_BK_PICK(FillPairFloat, d, a, b, n); }
void ScaleFloatSse(float* d, const float* s, float g, int n) { TALVO_BK_PICK(ScaleFloat, d, s, g, n); }
void AddFloatSse(float* d, const float* s, int n) { TALVO_BK_PICK(AddFloat, d, s, n); }
void AddScaledFloatSse(float* d, const float* s, float g, int n) { TALVO_BK_PICK(AddScaledFloat, d, s, g, n); }
void ScaleStereoFloatSse(float* d, const float* s, float gL, float gR, int n) {
    TALVO_BK_PICK(ScaleStereoFloat, d, s, gL, gR, n);
}
void AddScaledStereoFloatSse(float* d, const float* s, float gL, float gR, int n) {
    TALVO_BK_PICK(AddScaledStereoFloat, d, s, gL, gR, n);
}
void PanMonoToStereoFloatSse(float* d, const float* s, float gL, float gR, int n) {
    TALVO_BK_PICK(PanMonoToStereoFloat, d, s, gL, gR, n);
}
void AddPanMonoToStereoFloatSse(float* d, const float* s, float gL, float gR, int n) {
    TALVO_BK_PICK(AddPanMonoToStereoFloat, d, s, gL, gR, n);
}

void CopyDoubleSse2(double* d, const double* s, int n) { TALVO_BK_PICK(CopyDouble, d, s, n); }
void FillPairDoubleSse2(double* d, double a, double b, int n) { TALVO_BK_PICK(FillPairDouble, d, a, b, n); }
void ScaleDoubleSse2(double* d, const double* s, double g, int n) { TALVO_BK_PICK(ScaleDouble, d, s, g, n); }
void AddDoubleSse2(double* d, const double* s, int n) { TALVO_BK_PICK(AddDouble, d, s, n); }
void AddScaledDoubleSse2(double* d, const double* s, double g, int n) {
    TALVO_BK_PICK(AddScaledDouble, d, s, g, n);
}
void ScaleStereoDoubleSse2(double* d, const double* s, double gL, double gR, int n) {
    TALVO_BK_PICK(ScaleStereoDouble, d, s, gL, gR, n);
}
void AddScaledStereoDoubleSse2(double* d, const double* s, double gL, double gR, int n) {
    TALVO_BK_PICK(AddScaledStereoDouble, d, s, gL, gR, n);
}
void PanMonoToStereoDoubleSse2(double* d, const double* s, double gL, double gR, int n) {
    TALVO_BK_PICK(PanMonoToStereoDouble, d, s, gL, gR, n);
}
void AddPanMonoToStereoDoubleSse2(double* d, const double* s, double gL, double gR, int n) {
    TALVO_BK_PICK(AddPanMonoToStereoDouble, d, s, gL, gR, n);
}

// The plain bodies move bytes, never values, so no floating-point state touches them.
void CopyDwords(void* dst, const void* src, int n) {
    if (n > 0) std::memmove(dst, src, size_t(n) * 4);
}

void CopyDoubles(void* dst, const void* src, int n) {
    if (n > 0) std::memmove(dst, src, size_t(n) * 8);
}

// Whole pairs go out as one 8- or 16-byte pattern (plain loops the compiler may widen); the odd
// last element gets a.
void FillPair(void* dst, uint32_t a, uint32_t b, int n) {
    if (n <= 0) return;
    unsigned char* p = static_cast<unsigned char*>(dst);
    uint64_t pair = uint64_t(a) | uint64_t(b) << 32;
    size_t pairs = size_t(n) / 2;
    for (size_t i = 0; i < pairs; ++i) std::memcpy(p + 8 * i, &pair, 8);
    if (n & 1) std::memcpy(p + 8 * pairs, &a, 4);
}

void FillPairDouble(double* dst, double a, double b, int n) {
    if (n <= 0) return;
    uint64_t pair[2];
    std::memcpy(&pair[0], &a, 8);
    std::memcpy(&pair[1], &b, 8);
    unsigned char* p = reinterpret_cast<unsigned char*>(dst);
    size_t pairs = size_t(n) / 2;
    for (size_t i = 0; i < pairs; ++i) std::memcpy(p + 16 * i, pair, 16);
    if (n & 1) std::memcpy(p + 16 * pairs, &pair[0], 8);
}
