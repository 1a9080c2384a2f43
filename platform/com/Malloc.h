// The task allocator as an object: the memory of CoTaskMemAlloc, reached through IMalloc.
#pragma once

#include "platform/com/Unknown.h"

extern const IID IID_IMalloc;

struct IMalloc : public IUnknown {
    STDMETHOD_(void*, Alloc)(SIZE_T size) PURE;
    // Null block allocates; size 0 frees and gives null. A failure leaves the block as it was.
    STDMETHOD_(void*, Realloc)(void* block, SIZE_T size) PURE;
    STDMETHOD_(void, Free)(void* block) PURE;
    // (SIZE_T)-1 for a null block; this allocator does not track sizes, so also for any other.
    STDMETHOD_(SIZE_T, GetSize)(void* block) PURE;
    // 1 when the block came from this allocator, 0 when not, -1 when it cannot tell (always here).
    STDMETHOD_(int, DidAlloc)(void* block) PURE;
    STDMETHOD_(void, HeapMinimize)() PURE;
};

// The process's task allocator, with a reference added. context must be 1 (MEMCTX_TASK);
// anything else is E_INVALIDARG; a null out is E_POINTER.
HRESULT CoGetMalloc(DWORD context, IMalloc** malloc);
