/*
 * Gets zeroed memory from calloc unless a strong definition replaces it.
 */
#include "stretch/engine/ZeroedBuffer.h"

namespace stretch {

__attribute__((weak)) void* AllocateZeroed(size_t count, size_t size) noexcept { return std::calloc(count, size); }

}  // namespace stretch
