// The mixing kernels' plain bodies for the x86-64 baseline.
#include "audio/engine/MixKernelBodies.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "audio/engine/ConvertBodySets.h"

#define TALVO_MK_CVT cvt_sse
#define TALVO_MK_NS mix_sse
#include "audio/engine/MixKernelBodies.inc"
