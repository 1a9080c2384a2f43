/*
 * Forwards to the C heap, so these blocks are released with free.
 */
#include <cstdlib>

#include "foundation/Collection.h"

void* FWMalloc(size_t bytes) { return std::malloc(bytes); }

void* FWRealloc(void* block, size_t bytes) { return std::realloc(block, bytes); }
