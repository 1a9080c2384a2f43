#pragma once
// A task allocator for tests that hand it to the code under test: it serves CoTaskMem memory and,
// once armed, lets `allowed` more allocations (Alloc or Realloc) succeed and fails every later
// one until disarmed. A failed Realloc leaves the block as it was, as the real one does.
#include <atomic>

#include "platform/com/Malloc.h"

namespace talvotest {

class FailingTaskAllocator final : public IMalloc {
public:
    void FailAfter(int allowed) { m_allowed.store(allowed < 0 ? 0 : allowed); }
    void Disarm() { m_allowed.store(-1); }
    int Failures() const { return m_failures.load(); }
    int Allocations() const { return m_allocations.load(); }

    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IMalloc || riid == IID_IUnknown) {
            *object = static_cast<IMalloc*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--m_refs); }
    STDMETHODIMP_(void*) Alloc(SIZE_T size) override { return Allowed() ? CoTaskMemAlloc(size) : nullptr; }
    STDMETHODIMP_(void*) Realloc(void* block, SIZE_T size) override {
        if (size == 0) return CoTaskMemRealloc(block, 0);
        return Allowed() ? CoTaskMemRealloc(block, size) : nullptr;
    }
    STDMETHODIMP_(void) Free(void* block) override { CoTaskMemFree(block); }
    STDMETHODIMP_(SIZE_T) GetSize(void*) override { return SIZE_T(-1); }
    STDMETHODIMP_(int) DidAlloc(void*) override { return -1; }
    STDMETHODIMP_(void) HeapMinimize() override {}
    long References() const { return m_refs.load(); }

private:
    bool Allowed() {
        int allowed = m_allowed.load();
        while (allowed >= 0) {
            if (allowed == 0) {
                ++m_failures;
                return false;
            }
            if (m_allowed.compare_exchange_weak(allowed, allowed - 1)) break;
        }
        ++m_allocations;
        return true;
    }
    std::atomic<int> m_allowed{-1};
    std::atomic<int> m_failures{0};
    std::atomic<int> m_allocations{0};
    std::atomic<long> m_refs{1};
};

}  // namespace talvotest
