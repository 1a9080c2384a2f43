/*
 * Puts the CoTaskMem functions behind a COM interface through one static object that CoGetMalloc
 * hands to every caller. The object holds no state of its own, so blocks got through it and blocks
 * got from those functions directly can be mixed freely.
 */
#include "platform/com/Malloc.h"

DEFINE_GUID_VALUE(IID_IMalloc, 0x00000002, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

namespace {

// One object for the process; its count never reaches 0.
class MallocTaskAllocator final : public IMalloc {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IMalloc || riid == IID_IUnknown) {
            *object = static_cast<IMalloc*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the object is static and must not be deleted. Unbalanced
    // AddRef and Release calls therefore change nothing, and QueryInterface can give out the
    // pointer without counting.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP_(void*) Alloc(SIZE_T size) override { return CoTaskMemAlloc(size); }
    STDMETHODIMP_(void*) Realloc(void* block, SIZE_T size) override { return CoTaskMemRealloc(block, size); }
    STDMETHODIMP_(void) Free(void* block) override { CoTaskMemFree(block); }
    STDMETHODIMP_(SIZE_T) GetSize(void*) override { return SIZE_T(-1); }
    STDMETHODIMP_(int) DidAlloc(void*) override { return -1; }
    STDMETHODIMP_(void) HeapMinimize() override {}
};

MallocTaskAllocator g_mallocTaskAllocator;

}  // namespace

HRESULT CoGetMalloc(DWORD context, IMalloc** malloc) {
    if (!malloc) return E_POINTER;
    *malloc = nullptr;
    if (context != 1) return E_INVALIDARG;
    *malloc = &g_mallocTaskAllocator;
    return S_OK;
}
