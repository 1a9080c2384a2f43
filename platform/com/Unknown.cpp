#include "platform/com/Unknown.h"

#include <cstdlib>

namespace {
thread_local int t_initCount = 0;
thread_local DWORD t_model = COINIT_APARTMENTTHREADED;
}  // namespace

void* CoTaskMemAlloc(SIZE_T size) {
    // Never null for a zero size, so callers can tell success from failure.
    return std::malloc(size ? size : 1);
}

void* CoTaskMemRealloc(void* block, SIZE_T size) {
    if (!block) return CoTaskMemAlloc(size);
    // A zero size frees the block, as the Windows allocator does.
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

void CoTaskMemFree(void* block) { std::free(block); }

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) {
    if (reserved) return E_INVALIDARG;
    const DWORD known = COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
    if (coInit & ~known) return E_INVALIDARG;
    DWORD model = coInit & COINIT_APARTMENTTHREADED;
    if (t_initCount > 0) {
        if (model != t_model) return RPC_E_CHANGED_MODE;
        ++t_initCount;
        return S_FALSE;
    }
    t_model = model;
    t_initCount = 1;
    return S_OK;
}

void CoUninitialize() {
    if (t_initCount > 0) --t_initCount;
}
