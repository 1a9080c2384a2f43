/*
 * Sets or reads the decommit callback on the engine allocator found behind any COM object. Both
 * functions reach it through HeldAllocator, which hands over a reference that they release once
 * the call is done.
 */
#include "audio/streams/AllocatorCallback.h"

#include "audio/streams/AudMemAllocator.h"

namespace {

// The engine allocator behind the holder with one reference added; null when it has none.
CAudMemAllocator* HeldAllocator(IUnknown* holder) {
    IAudMemAllocator* face = nullptr;
    if (FAILED(holder->QueryInterface(IID_IAudMemAllocator, reinterpret_cast<void**>(&face))) || !face) return nullptr;
    // The reference from QueryInterface passes to the caller here; an implementation of the
    // interface by another class is released below and counts as no allocator.
    if (CAudMemAllocator* allocator = dynamic_cast<CAudMemAllocator*>(face)) return allocator;
    face->Release();
    return nullptr;
}

}  // namespace

HRESULT SetAllocatorCallback(IUnknown* holder, IAudMemAllocatorCallback* callback) {
    if (!holder) return E_POINTER;
    CAudMemAllocator* allocator = HeldAllocator(holder);
    if (!allocator) return S_FALSE;
    allocator->SetDecommitCallback(callback);
    allocator->Release();
    return S_OK;
}

HRESULT GetAllocatorCallback(IUnknown* holder, IAudMemAllocatorCallback** callback) {
    if (!holder || !callback) return E_POINTER;
    *callback = nullptr;
    CAudMemAllocator* allocator = HeldAllocator(holder);
    if (!allocator) return S_FALSE;
    *callback = allocator->GetDecommitCallback();
    allocator->Release();
    return S_OK;
}
