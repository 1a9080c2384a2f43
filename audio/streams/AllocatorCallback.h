// The decommit callback of the engine's sample allocator that an object holds: the object itself
// when it is one, else the allocator it answers for IID_IAudMemAllocator (a node with its own).
// The graph's topology manager is the callback that keeps a streaming graph's memory committed.
#pragma once

#include "audio/engine/SampleInterfaces.h"

// null callback clears it. E_POINTER for a null holder; S_FALSE (nothing set) when the holder
// has no engine allocator.
HRESULT SetAllocatorCallback(IUnknown* holder, IAudMemAllocatorCallback* callback);
// *callback null when none is set. E_POINTER for a null argument; S_FALSE (and null) when the
// holder has no engine allocator.
HRESULT GetAllocatorCallback(IUnknown* holder, IAudMemAllocatorCallback** callback);
