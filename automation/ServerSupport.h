// Helpers every object of the automation server shares: the module lock count, byte-order GUID
// keys, task-memory strings and a lock guard for the server's re-entrant locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/com/ComPtr.h"
#include "platform/com/Marshal.h"
#include "platform/com/Unknown.h"

namespace fwauto {

// Live objects and server locks; DllCanUnloadNow answers from it.
void ModuleLock();
void ModuleUnlock();
LONG ModuleLockCount();

// Held by every live object of the server, from construction to destruction.
struct ModuleLockHolder {
    ModuleLockHolder() { ModuleLock(); }
    ~ModuleLockHolder() { ModuleUnlock(); }
    ModuleLockHolder(const ModuleLockHolder&) = delete;
    ModuleLockHolder& operator=(const ModuleLockHolder&) = delete;
};

// Maps keyed by GUID order the 16 bytes as laid out in memory.
struct GuidBytesLess {
    // memcmp's order, as two words read most significant byte first: the connection maps hold
    // thousands of keys and compare on every bind.
    static uint64_t Word(const GUID& g, size_t at) {
        uint64_t w;
        std::memcpy(&w, reinterpret_cast<const unsigned char*>(&g) + at, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        w = __builtin_bswap64(w);
#endif
        return w;
    }
    bool operator()(const GUID& a, const GUID& b) const {
        const uint64_t a0 = Word(a, 0), b0 = Word(b, 0);
        return a0 != b0 ? a0 < b0 : Word(a, 8) < Word(b, 8);
    }
};
// For the tables looked up by GUID alone, whose order nothing reads.
struct GuidBytesHash {
    size_t operator()(const GUID& g) const {
        const uint64_t h = GuidBytesLess::Word(g, 0) * 0x9E3779B97F4A7C15ull ^ GuidBytesLess::Word(g, 8);
        return size_t(h ^ (h >> 29));
    }
};

inline bool IsNullGuid(const GUID& g) { return g == GUID_NULL; }

// A task-memory copy of text (an empty string for null); null when memory runs out.
LPWSTR TaskStrDup(const WCHAR* text);
size_t WideLength(const WCHAR* text);

// An interlocked count that deletes its owner at zero.
template <class Owner>
struct RefCount {
    std::atomic<ULONG> refs{1};
    ULONG Add() { return refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Drop(Owner* owner) {
        const ULONG left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete owner;
        return left;
    }
};

// The free-threaded marshaler an object aggregates on its controlling unknown, so that its faces
// pass between threads as the pointers themselves.
class FreeThreadedMarshal {
public:
    FreeThreadedMarshal() = default;
    ~FreeThreadedMarshal() {
        if (inner_) inner_->Release();
    }
    FreeThreadedMarshal(const FreeThreadedMarshal&) = delete;
    FreeThreadedMarshal& operator=(const FreeThreadedMarshal&) = delete;

    HRESULT Create(IUnknown* controlling) { return CoCreateFreeThreadedMarshaler(controlling, &inner_); }
    // IMarshal, with a reference on the controlling unknown; E_NOINTERFACE without a marshaler.
    HRESULT Query(void** ppv) const {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        return inner_ ? inner_->QueryInterface(IID_IMarshal, ppv) : E_NOINTERFACE;
    }
    // The IMarshal face without a reference, for interface maps that add their own; the caller
    // holds the controlling unknown.
    void* Face() const {
        void* face = nullptr;
        if (SUCCEEDED(Query(&face))) static_cast<IUnknown*>(face)->Release();
        return face;
    }

private:
    IUnknown* inner_ = nullptr;
};

// The own IUnknown of an object aggregated in the document: it answers IUnknown itself and asks
// Outer::InnerQueryInterface for the rest; its last Release destroys the object.
template <class Outer>
class AggregatedInner final : public IUnknown {
public:
    explicit AggregatedInner(Outer* self) : self_(self) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown)
            *ppv = static_cast<IUnknown*>(this);
        else if (!(*ppv = self_->InnerQueryInterface(riid)))
            return E_NOINTERFACE;
        static_cast<IUnknown*>(*ppv)->AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return count_.Add(); }
    STDMETHODIMP_(ULONG) Release() override { return count_.Drop(this); }

private:
    friend struct RefCount<AggregatedInner>;
    ~AggregatedInner() { delete self_; }
    Outer* self_;
    RefCount<AggregatedInner> count_;
};

// Makes T aggregated on outer and its own IUnknown; T's AggregateMarshaler is its final
// construction step, and its failure undoes the object.
template <class T>
HRESULT CreateAggregatedObject(IUnknown* outer, IUnknown** inner, T** self) {
    if (!outer || !inner) return E_POINTER;
    *inner = nullptr;
    T* object = new (std::nothrow) T(outer);
    if (!object) return E_OUTOFMEMORY;
    auto* in = new (std::nothrow) AggregatedInner<T>(object);
    if (!in) {
        delete object;
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = object->AggregateMarshaler();
    if (FAILED(hr)) {
        in->Release();
        return hr;
    }
    *inner = in;
    if (self) *self = object;
    return S_OK;
}

// A reference count for objects that are cached: while only their holder has them (one
// reference), they do not keep the server loaded.
struct CachedCount {
    std::atomic<ULONG> refs{1};
    ULONG Add() {
        const ULONG n = refs.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (n == 2) ModuleLock();
        return n;
    }
    // True when the object is to be deleted.
    bool Drop(ULONG* left) {
        *left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (*left == 1) ModuleUnlock();
        return *left == 0;
    }
};

// One interface on a cached count.
template <class I, const IID& Iid>
class CachedObject : public I {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IMarshal) return marshal_.Query(ppv);
        if (riid != IID_IUnknown && riid != Iid) return E_NOINTERFACE;
        *ppv = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return count_.Add(); }
    STDMETHODIMP_(ULONG) Release() override {
        ULONG left;
        if (count_.Drop(&left)) delete this;
        return left;
    }

protected:
    virtual ~CachedObject() = default;
    // Objects used from any thread create it in their initialisation; class objects do not.
    FreeThreadedMarshal marshal_;

private:
    CachedCount count_;
};

using Lock = std::recursive_mutex;
using Guard = std::lock_guard<std::recursive_mutex>;

}  // namespace fwauto
