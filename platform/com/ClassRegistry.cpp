#include "platform/com/ClassRegistry.h"

#include <map>
#include <mutex>
#include <new>
#include <string>

namespace {

struct Entry {
    CLSID clsid;
    IUnknown* factory;
};

struct Registry {
    std::mutex lock;
    std::map<DWORD, Entry> byCookie;
    std::map<std::u16string, CLSID> progIds;
    DWORD nextCookie = 1;
};

Registry& Reg() {
    static Registry* r = new Registry;  // lives to the end: factories may be revoked at exit
    return *r;
}

// Caller holds the lock.
IUnknown* FindFactory(Registry& r, REFCLSID clsid) {
    for (auto& [cookie, e] : r.byCookie)
        if (IsEqualGUID(e.clsid, clsid)) return e.factory;
    return nullptr;
}

}  // namespace

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD, DWORD, DWORD* cookie) {
    if (!factory || !cookie) return E_INVALIDARG;
    *cookie = 0;
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    if (FindFactory(r, clsid)) return CO_E_OBJISREG;
    const DWORD c = r.nextCookie++;
    try {
        r.byCookie.emplace(c, Entry{clsid, factory});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    factory->AddRef();
    *cookie = c;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    IUnknown* factory = nullptr;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.byCookie.find(cookie);
        if (it == r.byCookie.end()) return CO_E_OBJNOTREG;
        factory = it->second.factory;
        r.byCookie.erase(it);
    }
    factory->Release();  // outside the lock: a factory's destructor may register or revoke
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID, REFIID riid, LPVOID* object) {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!(clsContext & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
    IUnknown* factory = nullptr;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> g(r.lock);
        factory = FindFactory(r, clsid);
        if (!factory) return REGDB_E_CLASSNOTREG;
        factory->AddRef();
    }
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, clsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, object);
    factory->Release();
    if (FAILED(hr)) *object = nullptr;
    return hr;
}

HRESULT CLSIDFromProgID(LPCWSTR progId, LPCLSID clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.progIds.find(progId);
    if (it == r.progIds.end()) {
        *clsid = CLSID_NULL;
        return CO_E_CLASSSTRING;
    }
    *clsid = it->second;
    return S_OK;
}

HRESULT TalvoRegisterProgID(LPCWSTR progId, REFCLSID clsid) {
    if (!progId || !*progId) return E_INVALIDARG;
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    try {
        r.progIds[progId] = clsid;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT TalvoRevokeProgID(LPCWSTR progId) {
    if (!progId) return E_INVALIDARG;
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    return r.progIds.erase(progId) ? S_OK : S_FALSE;
}
