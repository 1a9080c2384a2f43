// The 128-bit block bodies: the x86-64 baseline, so no target switch.
#include "audio/engine/BlockKernelBodies.h"

#define TALVO_BK_NS block_sse
#define TALVO_BK_BYTES 16
#include "audio/engine/BlockKernelBodies.inc"
