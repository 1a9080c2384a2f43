// The 256-bit block bodies. Only this file is compiled for AVX2 (FMA stays off, so no multiply
// and add is ever fused), and it is called only when the processor and system allow AVX2.
#include "audio/engine/BlockKernelBodies.h"

#if defined(__x86_64__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif
#define TALVO_BK_NS block_avx2
#define TALVO_BK_BYTES 32
#include "audio/engine/BlockKernelBodies.inc"
#if defined(__clang__)
#pragma clang attribute pop
#endif
#else
#define TALVO_BK_NS block_avx2
#define TALVO_BK_BYTES 16
#include "audio/engine/BlockKernelBodies.inc"
#endif
