// Memory for large arrays that are written once in bulk, as a load fills them. Blocks are
// carved from 2 MiB-aligned regions that ask the kernel for transparent huge pages, so filling
// them costs one page fault per 2 MiB instead of one per 4 KiB. Where regions cannot be mapped the
// blocks come from calloc; where huge pages are unavailable the regions work with small pages.
//
// A block is freed or resized only through these functions. Pages of a freed block are given back
// at once. A region whose last block goes stays mapped as a spare for later blocks, up to a bound
// on all spares, so a load repeated in one process maps no new regions. Thread safe; not for
// real-time threads.
#pragma once

#include <cstddef>

namespace bulkmem {

// bytes of zeroed memory aligned to 16 bytes; null when memory runs out or bytes is 0.
void* Allocate(size_t bytes);
// Like Allocate for a block the caller overwrites before it reads it: its bytes are not zeroed
// (a spare's pages may keep what was there).
void* AllocateForWrite(size_t bytes);
// Like realloc for a block from Allocate, calloc or malloc (null p allocates with malloc). A region
// block that shrinks stays in place (its whole pages past the new end are given back); one that
// grows moves to malloc'd memory; bytes past the old size are not zeroed. Null, with p untouched,
// when memory runs out; bytes of 0 frees p and answers null.
void* Resize(void* p, size_t bytes);
// Frees a block from Allocate, Resize, calloc or malloc; null is ignored.
void Free(void* p);

// TRUE when p lies in a region (tests and diagnostics).
bool InRegion(const void* p);
// Bytes of blocks alive in regions, and the number of regions holding blocks.
size_t RegionBytesInUse();
size_t RegionCount();
// Emptied regions kept for later blocks, at most this many bytes of them.
constexpr size_t kSpareLimit = size_t{128} << 20;
// Bytes of the spare regions kept, and their release (tests, and a caller that knows no load
// follows).
size_t SpareBytes();
void ReleaseSpares();

}  // namespace bulkmem
