#pragma once

#include <cstddef>

// Address space for large blocks outside any allocator: a reservation aligned to 2 MiB and marked
// for huge pages (a hint: without them it works with small pages), of which the first bytes are
// readable and writable. The leak checker scans it, so pointers kept only there still count.
namespace hugemap {

constexpr size_t kHugePage = size_t{2} << 20;

// `reserve` rounded up to 2 MiB, `commit` rounded up to 2 MiB and at most `reserve`; zero-filled.
// Null when the system refuses.
void* Map(size_t reserve, size_t commit);
// Makes bytes [from, to) of a mapping readable and writable (both multiples of 2 MiB).
bool Commit(void* base, size_t from, size_t to);
void Unmap(void* base, size_t reserve);

}  // namespace hugemap
