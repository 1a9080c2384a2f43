#pragma once
// Fault injection for the containers' allocator: after `allowed` more successful allocations,
// every one fails until FWClearAllocationFault. A program that includes this links
// tests/support/AllocationFault.cpp, whose FWMalloc and FWRealloc stand in front of the library's.

void FWSetAllocationFault(int allowed);
void FWClearAllocationFault();
