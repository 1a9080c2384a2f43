// The mixing kernels' plain bodies compiled for AVX2 (FMA stays off, so no multiply and add is
// fused); called only when the processor and system allow AVX2. The headers come before the
// target switch, so their inline functions stay baseline code wherever the linker keeps them.
#include "audio/engine/MixKernelBodies.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "audio/engine/ConvertBodySets.h"

#if defined(__x86_64__)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif
#endif
#define TALVO_MK_CVT cvt_avx2
#define TALVO_MK_NS mix_avx2
#include "audio/engine/MixKernelBodies.inc"
#if defined(__x86_64__) && defined(__clang__)
#pragma clang attribute pop
#endif
