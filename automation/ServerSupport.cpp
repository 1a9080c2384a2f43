/*
 * Keeps the one atomic count that decides whether the server may unload, and copies wide strings
 * into task memory.
 */
#include "automation/ServerSupport.h"

#include <atomic>

namespace fwauto {

namespace {
std::atomic<LONG> g_moduleLocks{0};
}

void ModuleLock() { g_moduleLocks.fetch_add(1, std::memory_order_acq_rel); }
void ModuleUnlock() { g_moduleLocks.fetch_sub(1, std::memory_order_acq_rel); }
LONG ModuleLockCount() { return g_moduleLocks.load(std::memory_order_acquire); }

size_t WideLength(const WCHAR* text) {
    size_t n = 0;
    if (text)
        while (text[n]) ++n;
    return n;
}

// The caller frees the copy with CoTaskMemFree; a text of two characters takes six bytes,
// terminator included.
LPWSTR TaskStrDup(const WCHAR* text) {
    const size_t n = WideLength(text);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
    if (!copy) return nullptr;
    if (n) std::memcpy(copy, text, n * sizeof(WCHAR));
    copy[n] = 0;
    return copy;
}

}  // namespace fwauto
