// The mixing kernels' plain bodies, one set of tables per instruction set (MixKernelBodies.inc);
// MixKernels.cpp picks the set once. Private to the engine's mixing sources.
#pragma once

#include <array>

#include "audio/engine/MixKernels.h"

// The six constant operations of the family's own type that have a vector body (mono to mono,
// mono to stereo, stereo to stereo, store or add); true when it ran.
namespace mix_vector {
template <typename D, int kSrcCh, int kDstCh, bool kStore>
bool TryVector(MixParams* p);
}  // namespace mix_vector

// Tables indexed store 16, source stereo 8, wide 4, destination stereo 2, ramp 1; the 24-bit
// ones store 2, ramp 1.
#define TALVO_MIX_TABLES(NS)                                \
    namespace NS {                                          \
    extern const std::array<MixKernel, 32> kFloatTable;     \
    extern const std::array<MixKernel, 32> kDoubleTable;    \
    extern const std::array<MixKernel, 4> kFloatTable24;    \
    extern const std::array<MixKernel, 4> kDoubleTable24;   \
    }

TALVO_MIX_TABLES(mix_sse)
TALVO_MIX_TABLES(mix_avx2)
