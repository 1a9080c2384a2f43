/*
 * Forwards the public block operations to the 128-bit or 256-bit bodies and holds the plain copy
 * and pair-fill fallbacks. A vector wrapper first switches the calling thread to flush-to-zero,
 * then branches on one flag computed at start-up. The fallbacks stay outside that path: they work
 * on bit patterns and leave the thread's floating-point state alone.
 */
#include "audio/engine/BlockKernels.h"

#include <cstring>

#include "audio/engine/BlockKernelBodies.h"
#include "audio/engine/ProcessorInfo.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

// Set during static initialisation. A kernel called earlier, from another static initialiser,
// reads false here and takes the 128-bit bodies, which give the same samples.
const bool kWide = UseAvx2Bodies();

}  // namespace

// On processors other than x86 this does nothing.
void SetFlushToZero() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned csr = _mm_getcsr();
    // The register is written only when the bit is still clear, because this runs for every block
    // and a needless write would cost more than the read.
    if (!(csr & 0x8000u)) _mm_setcsr(csr | 0x8000u);
#endif
}

// Expands to several statements and leaves out the last semicolon, so use it as the whole of a
// braced body. Behind an unbraced if, only the flush-to-zero call would be conditional.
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
    // memmove lets the two buffers overlap. Widening n before the multiplication keeps the byte
    // count right beyond 2 GB.
    if (n > 0) std::memmove(dst, src, size_t(n) * 4);
}

void CopyDoubles(void* dst, const void* src, int n) {
    if (n > 0) std::memmove(dst, src, size_t(n) * 8);
}

namespace {

// The pattern (pairBytes long) repeated over bytes bytes: 64 bytes a step, which the compiler
// turns into whole vector stores, then the pairs left and a last half pair.
void RepeatPattern(unsigned char* p, const unsigned char* pair, size_t pairBytes, size_t bytes) {
    // 64 is a multiple of both pair sizes in use, 8 and 16, so the block holds whole pairs and
    // each copy of it starts on a again.
    unsigned char block[64];
    for (size_t k = 0; k < sizeof block; k += pairBytes) std::memcpy(block + k, pair, pairBytes);
    size_t i = 0;
    for (; i + sizeof block <= bytes; i += sizeof block) std::memcpy(p + i, block, sizeof block);
    // For FillPair with n = 19 there are 76 bytes: one block of 64, one pair of 8, then 4 bytes
    // that take the first half of the pair.
    for (; i + pairBytes <= bytes; i += pairBytes) std::memcpy(p + i, pair, pairBytes);
    if (i < bytes) std::memcpy(p + i, pair, bytes - i);
}

}  // namespace

// The odd last element gets a.
void FillPair(void* dst, uint32_t a, uint32_t b, int n) {
    if (n <= 0) return;
    unsigned char* p = static_cast<unsigned char*>(dst);
    // Tests bits, not values: negative zero has its sign bit set and so goes through the pattern
    // path, which keeps the sign.
    if ((a | b) == 0) {  // silence: the library's fill is the fastest store loop there is
        std::memset(p, 0, size_t(n) * 4);
        return;
    }
    uint32_t pair[2] = {a, b};
    RepeatPattern(p, reinterpret_cast<const unsigned char*>(pair), 8, size_t(n) * 4);
}

void FillPairDouble(double* dst, double a, double b, int n) {
    if (n <= 0) return;
    // The doubles are taken as bits because -0.0 == 0.0 is true as a comparison, and the zero fill
    // would then lose the sign.
    uint64_t pair[2];
    std::memcpy(&pair[0], &a, 8);
    std::memcpy(&pair[1], &b, 8);
    if ((pair[0] | pair[1]) == 0) {
        std::memset(dst, 0, size_t(n) * 8);
        return;
    }
    RepeatPattern(reinterpret_cast<unsigned char*>(dst), reinterpret_cast<const unsigned char*>(pair), 16,
                  size_t(n) * 8);
}
