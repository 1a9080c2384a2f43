// Copy of whole mix buffers. Small and cache-sized copies use plain stores; only copies too
// large to stay in the caches bypass them with non-temporal stores, which are fenced before the
// call returns. Returns dst. The regions must not overlap.
#pragma once

#include <cstddef>

void* CopyBlockStreaming(void* dst, const void* src, size_t bytes);

// From this many bytes on the copy bypasses the caches.
size_t StreamingCopyThreshold();
