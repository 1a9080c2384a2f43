// Copy of whole mix buffers. Copies that fit the caches use plain stores; only copies too large
// to stay in them bypass the caches with non-temporal stores, fenced before the call returns.
// Returns dst. The regions must not overlap.
#pragma once

#include <cstddef>

void* CopyBlockStreaming(void* dst, const void* src, size_t bytes);

// From this many bytes on the copy bypasses the caches.
size_t StreamingCopyThreshold();

// The cache-bypassing copy itself, at any size (the benchmark holds it against plain stores to
// place the threshold). Fenced before it returns.
void CopyBlockNonTemporal(void* dst, const void* src, size_t bytes);
