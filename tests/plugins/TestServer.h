// The class factory and entry points a one-class test plug-in library exports. Header only, with
// its own copies of the standard identifiers: the libraries link nothing of ours.
#pragma once

#include <atomic>
#include <new>

#include "platform/com/Unknown.h"

namespace testserver {

inline constexpr IID kIUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID kIClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Objects alive in the library, for DllCanUnloadNow.
inline std::atomic<long> g_objects{0};

// Makes one object per CreateInstance: make() gives it with one reference, let go once the asked
// face is taken.
template <class Make>
class CFactory final : public IClassFactory {
public:
    explicit CFactory(Make make) : m_make(make) {}
    STDMETHOD(QueryInterface)(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = riid == kIUnknown || riid == kIClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        IUnknown* made = m_make();
        if (!made) return E_OUTOFMEMORY;
        const HRESULT hr = made->QueryInterface(riid, object);
        made->Release();
        return hr;
    }
    STDMETHOD(LockServer)(BOOL) override { return S_OK; }

private:
    Make m_make;
};

// make() for an Object that starts with one reference, reached through Face.
template <class Object, class Face>
IUnknown* MakeNew() {
    Object* made = new (std::nothrow) Object;
    return made ? static_cast<IUnknown*>(static_cast<Face*>(made)) : nullptr;
}

// The body of DllGetClassObject for the library's one class.
inline HRESULT GetClassObject(REFCLSID clsid, REFCLSID own, IClassFactory* factory, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(clsid == own)) return CLASS_E_CLASSNOTAVAILABLE;
    return factory->QueryInterface(riid, object);
}

}  // namespace testserver
