/*
 * Keeps a process-wide table of plug-in factories and serves it through COM. Factories enter
 * through the AddFactory overloads, which stamp each entry with the path of the binary it came
 * from. GetClassObject then hands out a class factory that builds the matching adapter on request.
 * RegisterServer writes one module's entries to the registry and the DirectShow filter mapper, and
 * UnregisterServer takes rows out again. RegisterAX loads a module so that it can register itself,
 * then rebuilds the table without the entries that left with it. The table has no lock of its own.
 */
#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "fxruntime/PlugIn.h"
#include "fxruntime/PlugInAdapter.h"
#include "fxruntime/PropPageAdapter.h"
#include "platform/com/ClassRegistry.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/FloatControl.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

namespace {

// One class the runtime serves. The module is the file the factory lives in: a server
// registers its own classes only, under its own path.
struct FxClassEntry {
    // The name and class id pointers come straight from the factory and are not copied, so an
    // entry is usable only while that factory's module stays loaded.
    LPCWSTR name = nullptr;
    const CLSID* clsid = nullptr;
    int kind = 0;
    // Exactly one of filter and page is set: the AddFactory overloads see to that, and FxAdd and
    // FxCreate branch on it.
    IFilterFactoryBase* filter = nullptr;
    // Null for property pages; registration then stops after the CLSID key.
    IPlugInInfo* info = nullptr;
    IPropPageFactory* page = nullptr;
    std::string module;
};

// Each count must match the number of entries of its table in classes, so code that adds or drops
// entries has to change both.
struct FxTables {
    std::vector<FxClassEntry> classes;
    int counts[4] = {0, 0, 0, 0};  // in-place with synth, buffer-to-buffer, asynchronous, pages
};

// A function-local static is built on first use, so a factory added by start-up code finds the
// table ready whatever order the static initialisers run in.
FxTables& FxState() {
    static FxTables tables;
    return tables;
}

// Raised and lowered by LockServer; CanUnloadNow refuses while it is not zero.
std::atomic<LONG> g_fxServerLocks{0};
HINSTANCE g_fxModule = nullptr;

// Maps a kind to its index in FxTables::counts. In-place effects and synths share index 0 and so
// one limit: 20 effects and 12 synths already reach the 32 of kMaxPerKind.
int FxTableOf(int kind) {
    switch (kind) {
        case CActiveMovieManager::kInPlace:
        case CActiveMovieManager::kSynth: return 0;
        case CActiveMovieManager::kBufToBuf: return 1;
        case CActiveMovieManager::kAsync: return 2;
        default: return 3;
    }
}

// Asks the dynamic loader which binary contains the address. This works for a factory that is a
// static object of its module; an address outside every loaded binary gives an empty string.
std::string FxModuleOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) && info.dli_fname) return info.dli_fname;
    return {};
}

// Common end of the AddFactory overloads. Every check comes before the append, so a refused
// factory leaves the table and its counts as they were. Duplicate class ids are not looked for.
HRESULT FxAdd(FxClassEntry entry, const void* factory) {
    if (!factory) return E_POINTER;
    FxTables& t = FxState();
    const int table = FxTableOf(entry.kind);
    if (int(t.classes.size()) >= CActiveMovieManager::kMaxClasses || t.counts[table] >= CActiveMovieManager::kMaxPerKind)
        return E_UNEXPECTED;
    if (entry.filter) {
        entry.name = entry.filter->GetName();
        entry.clsid = entry.filter->GetClassId();
    } else {
        entry.name = entry.page->GetTitle();
        entry.clsid = entry.page->GetClassId();
    }
    if (!entry.clsid) return E_POINTER;
    entry.module = FxModuleOf(factory);
    try {
        t.classes.push_back(std::move(entry));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Counted only after the append has succeeded, which keeps the counts equal to the entries
    // held.
    ++t.counts[table];
    return S_OK;
}

// Makes the wrapper of an entry: its non-delegating unknown, or null with *hr set.
INonDelegatingUnknown* FxCreate(const FxClassEntry& entry, IUnknown* outer, HRESULT* hr) {
    *hr = S_OK;
    if (entry.page) {
        // The constructor reports its own failure through hr, so a non-null pointer is not yet
        // success: the object is deleted when hr says it failed.
        auto* page = new (std::nothrow) CPropPageAdapter(entry.page, hr);
        if (!page) *hr = E_OUTOFMEMORY;
        if (FAILED(*hr)) {
            delete page;
            return nullptr;
        }
        return page;
    }
    if (!entry.filter) {
        *hr = E_UNEXPECTED;
        return nullptr;
    }
    // Synths fall through to the in-place style; they differ from effects only in where they are
    // registered.
    const CPlugInAdapter::Style style = entry.kind == CActiveMovieManager::kBufToBuf ? CPlugInAdapter::kBufToBuf
                                        : entry.kind == CActiveMovieManager::kAsync  ? CPlugInAdapter::kAsync
                                                                                     : CPlugInAdapter::kInPlace;
    auto* adapter = new (std::nothrow) CPlugInAdapter(style, entry.filter, outer, hr);
    if (!adapter) {
        *hr = E_OUTOFMEMORY;
        return nullptr;
    }
    if (FAILED(*hr)) {
        delete adapter;
        return nullptr;
    }
    return adapter;
}

// Starts with a count of 0, so whoever creates one must take a reference, by AddRef or a
// successful QueryInterface, before any Release.
class CFxClassFactory final : public IClassFactory {
public:
    explicit CFxClassFactory(const FxClassEntry& entry) : m_entry(entry) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override {
        // The new count is kept in a local because the member is gone once the object has deleted
        // itself.
        const LONG n = --m_refs;
        if (n == 0) delete this;
        return ULONG(n);
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // COM's aggregation rule: an outer object may ask only for IUnknown, as it needs the inner
        // object's own unknown to control it.
        if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
        HRESULT hr = S_OK;
        INonDelegatingUnknown* made = FxCreate(m_entry, outer, &hr);
        if (!made) return FAILED(hr) ? hr : E_OUTOFMEMORY;
        // The temporary reference keeps the wrapper alive during the query. The non-delegating
        // calls reach the wrapper itself; under aggregation the ordinary ones would go to the
        // outer object.
        made->NonDelegatingAddRef();
        hr = made->NonDelegatingQueryInterface(riid, object);
        made->NonDelegatingRelease();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock)
            ++g_fxServerLocks;
        else
            --g_fxServerLocks;
        return S_OK;
    }

private:
    // A copy, not a reference into the table: RegisterAX replaces the table and an append can move
    // its entries while this factory is still held.
    FxClassEntry m_entry;
    std::atomic<LONG> m_refs{0};
};

std::u16string FxBraced(REFGUID id) {
    // A braced GUID takes 38 characters and a terminator, 39 in all, so 40 is enough.
    WCHAR text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

// The limit counts bytes including the terminator and must not exceed the 260 of the buffer. Null
// text or a failed conversion gives an empty string.
std::string FxAnsi(LPCWSTR text, int limit) {
    if (!text) return {};
    char buffer[260] = {};
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, limit, nullptr, nullptr);
    return n > 0 ? std::string(buffer) : std::string();
}

LONG FxSetText(HKEY key, LPCWSTR name, const std::u16string& value) {
    // The size is in bytes and includes the terminator: "Both" is stored as (4 + 1) * 2 = 10
    // bytes.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(WCHAR)));
}

// Converts one byte at a time, giving one wide character for each byte. The text must not be null,
// so callers test optional strings first.
std::u16string FxWideOfAnsi(const char* text) {
    std::u16string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        WCHAR w[2] = {};
        MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(p), 1, w, 2);
        out.push_back(w[0]);
    }
    return out;
}

// Both mappers, the newer first; *old tells which one was made.
HRESULT FxCreateMapper(IFilterMapper2** mapper2, IFilterMapper** mapper1) {
    *mapper2 = nullptr;
    *mapper1 = nullptr;
    // On success the caller owns the one mapper that was made and must release it; the older class
    // is tried only when the newer gives nothing.
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(mapper2));
    if (SUCCEEDED(hr) && *mapper2) return hr;
    *mapper2 = nullptr;
    hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                          reinterpret_cast<void**>(mapper1));
    if (FAILED(hr)) *mapper1 = nullptr;
    return hr;
}

// Registration and removal both build the path here, so the two cannot drift apart.
std::u16string FxPlugInKey(const FxClassEntry& e, const std::u16string& id) {
    return (e.kind == CActiveMovieManager::kSynth ? u"MfxSoftSynths\\" : u"FenwirthPlugIns\\") + id;
}

// Writes the CLSID key, then the mapper record, then the filter's own setup, then the plug-in key.
// A failure returns at once and leaves the earlier rows in place; undoing them is not attempted
// here.
HRESULT FxRegisterEntry(const FxClassEntry& e, const std::u16string& path, IFilterMapper2* m2, IFilterMapper* m1) {
    const std::u16string id = FxBraced(*e.clsid);
    HKEY key = nullptr;
    if (RegCreateKeyW(HKEY_CLASSES_ROOT, (u"CLSID\\" + id).c_str(), &key) != ERROR_SUCCESS) return E_FAIL;
    const std::string name = FxAnsi(e.name, 128);
    LONG err = FxSetText(key, nullptr, FxWideOfAnsi(name.c_str()));
    HKEY server = nullptr;
    if (err == ERROR_SUCCESS) err = RegCreateKeyW(key, u"InprocServer32", &server);
    if (err == ERROR_SUCCESS) {
        err = FxSetText(server, nullptr, path);
        if (err == ERROR_SUCCESS) err = FxSetText(server, u"ThreadingModel", u"Both");
        RegCloseKey(server);
    }
    RegCloseKey(key);
    if (err != ERROR_SUCCESS) return HRESULT_FROM_WIN32(DWORD(err));
    if (!e.info) return S_OK;

    AMOVIESETUP_FILTER setup{};
    CPlugInAdapter::FillSetup(&setup, e.clsid, e.name);
    HRESULT hr = S_OK;
    if (m2) {
        // Drops any earlier record first so that registering again replaces it; the result is
        // ignored because there may be none.
        m2->UnregisterFilter(nullptr, nullptr, *e.clsid);
        const REGFILTER2 record{1, setup.dwMerit, setup.nPins, setup.lpPin};
        hr = m2->RegisterFilter(*e.clsid, e.name, nullptr, nullptr, nullptr, &record);
    } else if (m1) {
        // The older mapper has no single record: the filter goes in first, then each pin, then
        // that pin's media types, stopping at the first failure.
        hr = m1->RegisterFilter(*e.clsid, e.name, setup.dwMerit);
        for (UINT i = 0; SUCCEEDED(hr) && i < setup.nPins; ++i) {
            const AMOVIESETUP_PIN& pin = setup.lpPin[i];
            hr = m1->RegisterPin(*e.clsid, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                 *pin.clsConnectsToFilter, pin.strConnectsToPin);
            for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t)
                hr = m1->RegisterPinType(*e.clsid, pin.strName, *pin.lpMediaType[t].clsMajorType,
                                         *pin.lpMediaType[t].clsMinorType);
        }
    }
    if (hr == TALVO_MAPPER_NOT_FOUND) hr = S_OK;
    if (FAILED(hr)) return hr;

    // The filter's own setup step (its record is the one just written).
    IClassFactory* factory = new (std::nothrow) CFxClassFactory(e);
    if (factory) {
        // Takes the new factory from 0 to 1, so the Release below deletes it.
        factory->AddRef();
        IAMovieSetup* self = nullptr;
        if (SUCCEEDED(factory->CreateInstance(nullptr, IID_IAMovieSetup, reinterpret_cast<void**>(&self))) && self) {
            self->Register();
            self->Release();
        }
        factory->Release();
    }

    if (RegCreateKeyW(HKEY_CLASSES_ROOT, FxPlugInKey(e, id).c_str(), &key) != ERROR_SUCCESS) return E_FAIL;
    // A null description or help path leaves its value unwritten.
    if (const char* d = e.info->GetDescription()) FxSetText(key, u"Description", FxWideOfAnsi(d));
    if (const char* h = e.info->GetHelpFilePath()) FxSetText(key, u"HelpFilePath", FxWideOfAnsi(h));
    const DWORD topic = e.info->GetHelpTopic();
    // Lowest byte first, the order of a REG_DWORD: topic 0x1234 becomes 34 12 00 00.
    const BYTE bytes[4] = {BYTE(topic), BYTE(topic >> 8), BYTE(topic >> 16), BYTE(topic >> 24)};
    RegSetValueExW(key, u"HelpFileTopic", 0, REG_DWORD, bytes, 4);
    RegCloseKey(key);
    return S_OK;
}

// The key and every key below it; a key that is not there is done already.
HRESULT FxDeleteTree(const std::u16string& path) {
    const LONG e = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    if (e == ERROR_SUCCESS || e == ERROR_FILE_NOT_FOUND) return S_OK;
    return HRESULT_FROM_WIN32(DWORD(e));
}

// The classes that live in the module at path (every class when path is empty).
std::vector<FxClassEntry> FxClassesOf(const std::string& path) {
    // Returns copies, so the registration loop does not walk the live table while it calls into
    // plug-in code.
    std::vector<FxClassEntry> out;
    for (const FxClassEntry& e : FxState().classes)
        if (path.empty() || e.module == path) out.push_back(e);
    return out;
}

std::string FxPathOfModule(HINSTANCE module) {
    WCHAR wide[1024] = {};
    const DWORD n = GetModuleFileNameW(module, wide, 1024);
    // A length of 1024 means the path was cut off, so it counts as a failure. RegisterServer must
    // stop on the empty result, since FxClassesOf takes an empty path to mean every class.
    if (n == 0 || n >= 1024) return {};
    return TalvoNativePath(wide);
}

}  // namespace

// The overload chosen by the factory's type fixes the kind. The factory's address also goes to
// FxAdd, which derives the owning module from it.
HRESULT CActiveMovieManager::AddFactory(IInPlaceFactory* factory, IPlugInInfo* info) {
    if (!factory) return E_POINTER;
    FxClassEntry e;
    e.kind = kInPlace;
    e.filter = factory;
    e.info = info;
    return FxAdd(e, factory);
}

HRESULT CActiveMovieManager::AddFactory(IBufToBufFactory* factory, IPlugInInfo* info) {
    if (!factory) return E_POINTER;
    FxClassEntry e;
    e.kind = kBufToBuf;
    e.filter = factory;
    e.info = info;
    return FxAdd(e, factory);
}

HRESULT CActiveMovieManager::AddFactory(IAsyncFactory* factory, IPlugInInfo* info) {
    if (!factory) return E_POINTER;
    FxClassEntry e;
    e.kind = kAsync;
    e.filter = factory;
    e.info = info;
    return FxAdd(e, factory);
}

// Shares the in-place limit and adapter style, but kSynth sends its registry rows to a branch of
// their own.
HRESULT CActiveMovieManager::AddFactory(ISynthFactory* factory, IPlugInInfo* info) {
    if (!factory) return E_POINTER;
    FxClassEntry e;
    e.kind = kSynth;
    e.filter = factory;
    e.info = info;
    return FxAdd(e, factory);
}

// Sets page instead of filter and leaves info null, which steers both FxAdd and FxCreate to their
// page branches.
HRESULT CActiveMovieManager::AddFactory(IPropPageFactory* factory) {
    if (!factory) return E_POINTER;
    FxClassEntry e;
    e.kind = kPropPage;
    e.page = factory;
    return FxAdd(e, factory);
}

HRESULT CActiveMovieManager::GetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Checked before anything is made: the new factory has a count of 0, and a refused
    // QueryInterface would leave it with no owner to release it.
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    // The first match wins, so of two entries with the same class id the one added earlier is
    // served.
    for (const FxClassEntry& e : FxState().classes) {
        if (*e.clsid != clsid) continue;
        auto* factory = new (std::nothrow) CFxClassFactory(e);
        if (!factory) return E_OUTOFMEMORY;
        return factory->QueryInterface(riid, object);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CActiveMovieManager::CanUnloadNow() {
    return CPlugInAdapter::LiveCount() == 0 && CPropPageAdapter::LiveCount() == 0 && g_fxServerLocks.load() == 0
               ? S_OK
               : S_FALSE;
}

HRESULT CActiveMovieManager::RegisterServer(HINSTANCE module) {
    const HINSTANCE saved = g_fxModule;
    g_fxModule = module;
    // Puts the previous module handle back on every return path, including the early ones.
    struct Restore {
        HINSTANCE value;
        ~Restore() { g_fxModule = value; }
    } restore{saved};

    IFilterMapper2* m2 = nullptr;
    IFilterMapper* m1 = nullptr;
    HRESULT hr = FxCreateMapper(&m2, &m1);
    if (!m2 && !m1) {
        MessageBoxW(nullptr, u"DirectShow not installed", u"Plug-In Error", MB_OK);
        return FAILED(hr) ? hr : E_FAIL;
    }
    const std::string native = FxPathOfModule(module);
    if (native.empty()) {
        if (m2) m2->Release();
        if (m1) m1->Release();
        return E_UNEXPECTED;
    }
    const std::u16string path = TalvoWidePath(native.c_str());
    hr = S_OK;
    {
        // Every class's rows reach the settings file in one write.
        talvo::RegistryWriteBatch batch;
        for (const FxClassEntry& e : FxClassesOf(native)) {
            hr = FxRegisterEntry(e, path, m2, m1);
            if (FAILED(hr)) break;
        }
        // Ended even when a class failed. A write error is reported only if no class failed before
        // it, so the first failure is the one returned.
        const LONG written = batch.End();
        if (SUCCEEDED(hr) && written != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(written);
    }
    if (m2) m2->Release();
    if (m1) m1->Release();
    return hr;
}

// Walks the whole table rather than one module's entries and stops at the first failure. Rows
// already missing count as removed, so a repeated call can pass over what an earlier one finished.
HRESULT CActiveMovieManager::UnregisterServer() {
    IFilterMapper2* m2 = nullptr;
    IFilterMapper* m1 = nullptr;
    HRESULT hr = FxCreateMapper(&m2, &m1);
    if (!m2 && !m1) return FAILED(hr) ? hr : E_FAIL;
    hr = S_OK;
    for (const FxClassEntry& e : FxState().classes) {
        if (!e.info) continue;
        hr = m2 ? m2->UnregisterFilter(nullptr, nullptr, *e.clsid) : m1->UnregisterFilter(*e.clsid);
        if (hr == TALVO_MAPPER_NOT_FOUND) hr = S_OK;
        if (FAILED(hr)) break;
        const std::u16string id = FxBraced(*e.clsid);
        hr = FxDeleteTree(FxPlugInKey(e, id));
        if (SUCCEEDED(hr)) hr = FxDeleteTree(u"CLSID\\" + id);
        if (FAILED(hr)) break;
    }
    if (m2) m2->Release();
    if (m1) m1->Release();
    return hr;
}

// The result tells only whether DllRegisterServer was found and succeeded. The table is rebuilt
// either way once the module has loaded.
BOOL RegisterAX(const char* path) {
    CoInitialize(nullptr);
    if (!path || !*path) return FALSE;
    // The tables as they are: the module adds its own classes while it loads, and those are
    // dropped again once it is unloaded; the classes this process had stay.
    FxTables saved = FxState();
    // The module's start-up code must not change this thread's floating-point modes.
    CFloatModesKeeper keepFloatModes;
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) return FALSE;
    auto* entry = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    const BOOL ok = entry && SUCCEEDED(entry()) ? TRUE : FALSE;
    dlclose(module);
    // A module still loaded (by others, or kept) keeps its classes.
    FxTables kept = saved;
    for (const FxClassEntry& e : FxState().classes) {
        bool known = false;
        // Compares the class id pointers without reading through them: after dlclose they may
        // point into unmapped memory.
        for (const FxClassEntry& s : saved.classes) known = known || (s.clsid == e.clsid && s.module == e.module);
        if (known) continue;
        // If the module is gone, the loader no longer knows the factory's address and the path
        // differs from the stored one, so the entry is dropped. If something else still holds the
        // module, the paths match and the entry stays.
        if (FxModuleOf(e.filter ? static_cast<const void*>(e.filter) : e.page) != e.module) continue;
        kept.classes.push_back(e);
        ++kept.counts[FxTableOf(e.kind)];
    }
    FxState() = std::move(kept);
    return ok;
}

// This and DllCanUnloadNow are the entry points COM looks up by name in an in-process server,
// hence the C linkage and the explicit export.
extern "C" FXRUNTIME_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
    return CActiveMovieManager::GetClassObject(clsid, riid, object);
}

extern "C" FXRUNTIME_EXPORT HRESULT DllCanUnloadNow() { return CActiveMovieManager::CanUnloadNow(); }

// The runtime's attach step, as the loader runs it: the mapper classes the registration needs.
__attribute__((constructor)) static void FxRuntimeAttach() { RegisterFilterMapperClasses(); }
