#include "platform/com/ClassRegistry.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/win/Module.h"
#include "platform/win/Registry.h"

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

typedef HRESULT(STDAPICALLTYPE* GetClassObjectProc)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDAPICALLTYPE* CanUnloadNowProc)();

// An in-process server loaded from the registry store, held by one LoadLibrary until
// CoFreeUnusedLibraries finds it may go.
struct Server {
    std::u16string path;
    HMODULE module;
    GetClassObjectProc getClassObject;
    CanUnloadNowProc canUnloadNow;  // null: the server stays loaded
};

struct Servers {
    // Held while a server is loaded, asked for a class object or freed, so that no server is
    // unloaded between its DllCanUnloadNow and a creation on another thread. Re-entrant: a
    // server's class object may create objects of other servers.
    std::recursive_mutex lock;
    std::vector<Server> loaded;
};

Servers& Loaded() {
    static Servers* s = new Servers;
    return *s;
}

template <class Proc>
Proc ProcOf(HMODULE module, const char* name) {
    FARPROC p = GetProcAddress(module, name);
    return reinterpret_cast<Proc>(p);
}

// The default value of HKEY_CLASSES_ROOT\path as text; false when the key or value is missing or
// not text.
bool ReadDefaultText(const std::u16string& path, std::u16string* text) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD type = 0, bytes = 0;
    LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes);
    bool ok = rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && bytes >= sizeof(WCHAR);
    if (ok) {
        std::u16string buffer(bytes / sizeof(WCHAR), u'\0');
        ok = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) ==
             ERROR_SUCCESS;
        if (ok) {
            buffer.resize(bytes / sizeof(WCHAR));
            while (!buffer.empty() && buffer.back() == u'\0') buffer.pop_back();
            *text = buffer;
        }
    }
    RegCloseKey(key);
    return ok;
}

// The store's path is used as it stands, but only a full one: a relative name would be looked up
// from wherever the process happens to run.
bool IsFullPath(const std::u16string& path) {
    if (!path.empty() && path[0] == u'/') return true;
    return path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
           path[1] == u':' && (path[2] == u'\\' || path[2] == u'/');
}

// The server named by CLSID\{clsid}\InprocServer32, loaded on first use. Caller holds the
// servers' lock.
HRESULT FindServer(REFCLSID clsid, const Server** server) {
    WCHAR text[40];
    StringFromGUID2(clsid, text, 40);
    std::u16string path;
    if (!ReadDefaultText(std::u16string(u"CLSID\\") + text + u"\\InprocServer32", &path) || path.empty())
        return REGDB_E_CLASSNOTREG;
    if (!IsFullPath(path)) return CO_E_DLLNOTFOUND;
    Servers& s = Loaded();
    for (const Server& loaded : s.loaded) {
        if (loaded.path == path) {
            *server = &loaded;
            return S_OK;
        }
    }
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module) {
        const DWORD error = GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : CO_E_DLLNOTFOUND;
    }
    auto getClassObject = ProcOf<GetClassObjectProc>(module, "DllGetClassObject");
    if (!getClassObject) {
        FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    try {
        s.loaded.push_back(Server{path, module, getClassObject, ProcOf<CanUnloadNowProc>(module, "DllCanUnloadNow")});
    } catch (const std::bad_alloc&) {
        FreeLibrary(module);
        return E_OUTOFMEMORY;
    }
    *server = &s.loaded.back();
    return S_OK;
}

struct Deferred {
    DWORD cookie;
    void (*enter)(void*);
    bool (*mayHave)(REFCLSID, void*);
    void* context;
};

struct DeferredSources {
    // Held while sources run: a second asker waits for the classes instead of missing them.
    // Re-entrant: a source's own creations may ask for classes.
    std::recursive_mutex running;
    std::mutex lock;  // guards the list
    std::vector<Deferred> pending;
    int active = 0;  // sources running now
    DWORD nextCookie = 1;
};

DeferredSources& TheDeferred() {
    static DeferredSources* d = new DeferredSources;
    return *d;
}

// Runs the sources not run yet (of them, with a class asked for, those that may hold it); true
// when one ran or ran meanwhile on another thread (waited for), so that a lookup is worth trying
// again.
bool EnterDeferred(const CLSID* asked) {
    DeferredSources& d = TheDeferred();
    auto wanted = [asked](const Deferred& s) { return !asked || !s.mayHave || s.mayHave(*asked, s.context); };
    {
        std::lock_guard<std::mutex> g(d.lock);
        if (d.active == 0 && std::none_of(d.pending.begin(), d.pending.end(), wanted)) return false;
    }
    std::lock_guard<std::recursive_mutex> running(d.running);
    for (;;) {
        Deferred next{};
        {
            std::lock_guard<std::mutex> g(d.lock);
            auto it = std::find_if(d.pending.begin(), d.pending.end(), wanted);
            if (it == d.pending.end()) break;
            next = *it;
            d.pending.erase(it);
            ++d.active;
        }
        next.enter(next.context);  // outside the list's lock: it registers classes
        std::lock_guard<std::mutex> g(d.lock);
        --d.active;
    }
    return true;
}

}  // namespace

HRESULT TalvoAddDeferredClasses(void (*enter)(void* context), bool (*mayHave)(REFCLSID clsid, void* context),
                                void* context, DWORD* cookie) {
    if (!enter || !cookie) return E_INVALIDARG;
    DeferredSources& d = TheDeferred();
    std::lock_guard<std::mutex> g(d.lock);
    try {
        d.pending.push_back(Deferred{d.nextCookie, enter, mayHave, context});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    *cookie = d.nextCookie++;
    return S_OK;
}

HRESULT TalvoRevokeDeferredClasses(DWORD cookie) {
    DeferredSources& d = TheDeferred();
    std::lock_guard<std::mutex> g(d.lock);
    for (auto it = d.pending.begin(); it != d.pending.end(); ++it) {
        if (it->cookie == cookie) {
            d.pending.erase(it);
            return S_OK;
        }
    }
    return S_FALSE;
}

void TalvoEnterDeferredClasses() { EnterDeferred(nullptr); }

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

namespace {

HRESULT GetClassObjectNow(REFCLSID clsid, DWORD clsContext, REFIID riid, LPVOID* object) {
    *object = nullptr;
    if (!(clsContext & CLSCTX_INPROC)) return REGDB_E_CLASSNOTREG;
    IUnknown* factory = nullptr;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> g(r.lock);
        factory = FindFactory(r, clsid);
        if (factory) factory->AddRef();
    }
    if (!factory) {
        if (!(clsContext & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
        Servers& s = Loaded();
        std::lock_guard<std::recursive_mutex> g(s.lock);
        const Server* server = nullptr;
        HRESULT hr = FindServer(clsid, &server);
        if (FAILED(hr)) return hr;
        hr = server->getClassObject(clsid, riid, object);
        if (FAILED(hr)) *object = nullptr;
        return hr;
    }
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, LPVOID, REFIID riid, LPVOID* object) {
    if (!object) return E_INVALIDARG;
    HRESULT hr = GetClassObjectNow(clsid, clsContext, riid, object);
    if (hr == REGDB_E_CLASSNOTREG && (clsContext & CLSCTX_INPROC) && EnterDeferred(&clsid))
        hr = GetClassObjectNow(clsid, clsContext, riid, object);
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

void CoFreeUnusedLibraries() {
    Servers& s = Loaded();
    std::vector<HMODULE> unload;
    {
        std::lock_guard<std::recursive_mutex> g(s.lock);
        for (auto it = s.loaded.begin(); it != s.loaded.end();) {
            if (it->canUnloadNow && it->canUnloadNow() == S_OK) {
                unload.push_back(it->module);
                it = s.loaded.erase(it);
            } else {
                ++it;
            }
        }
        // Still under the lock: a creation that starts now loads the server afresh.
        for (HMODULE module : unload) FreeLibrary(module);
    }
}

HRESULT CLSIDFromProgID(LPCWSTR progId, LPCLSID clsid) {
    if (!progId || !clsid) return E_INVALIDARG;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.progIds.find(progId);
        if (it != r.progIds.end()) {
            *clsid = it->second;
            return S_OK;
        }
    }
    // The store: the ProgID's CLSID, or for a version-independent one without it, its CurVer's.
    std::u16string text, current;
    bool found = ReadDefaultText(std::u16string(progId) + u"\\CLSID", &text);
    if (!found && ReadDefaultText(std::u16string(progId) + u"\\CurVer", &current) && !current.empty())
        found = ReadDefaultText(current + u"\\CLSID", &text);
    CLSID parsed;
    if (found && SUCCEEDED(CLSIDFromString(text.c_str(), &parsed))) {
        *clsid = parsed;
        return S_OK;
    }
    *clsid = CLSID_NULL;
    return CO_E_CLASSSTRING;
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
