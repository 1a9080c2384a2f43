#include "foundation/Collection.h"

#include <atomic>
#include <climits>
#include <cstdlib>

namespace {

std::atomic<FWAllocGate> g_gate{nullptr};

bool GateRefuses() {
    const FWAllocGate gate = g_gate.load(std::memory_order_acquire);
    return gate && !gate();
}

}  // namespace

void* FWMalloc(size_t bytes) { return GateRefuses() ? nullptr : std::malloc(bytes); }

void* FWRealloc(void* block, size_t bytes) { return GateRefuses() ? nullptr : std::realloc(block, bytes); }

void FWSetAllocGate(FWAllocGate gate) { g_gate.store(gate, std::memory_order_release); }

int FWRoundUpToQuantum(int n, int quantum) {
    if (quantum < 1) quantum = 1;
    const long long rounded = (static_cast<long long>(n) + quantum - 1) / quantum * quantum;
    return rounded > INT_MAX ? -1 : static_cast<int>(rounded);
}
