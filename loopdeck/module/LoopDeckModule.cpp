// The loop player's module: a class factory for each of its two classes (the filter and its
// property page), whether it may be unloaded, and its registration: the class keys, the filter's
// entry with the filter mapper, and the key under "MfxSoftSynths" the host lists soft synths from.
#include <dlfcn.h>

#include <atomic>
#include <new>
#include <string>

#include "loopdeck/module/LoopDeckPropPage.h"
#include "loopdeck/plugin/LoopDeckPlugIn.h"
#include "platform/com/Guid.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/win/Module.h"
#include "platform/win/NativePath.h"
#include "platform/win/Registry.h"

#define LOOPDECK_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using loopdeck::CLoopDeck;

// On success the creator hands over one reference, which the caller has to release.
typedef HRESULT (*Creator)(IUnknown* outer, IUnknown** object);

// This library, whose resources the page shows.
HINSTANCE ModuleHandle() {
    // Its address lies inside this library's image, which is how the lookup finds the right module
    // rather than the host program. The reference count is left unchanged, so asking does not keep
    // the library loaded.
    static int anchor;
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&anchor), &self);
    return self;
}

HRESULT CreatePage(IUnknown* outer, IUnknown** object) {
    *object = nullptr;
    // The page's Create takes no outer object, so aggregation is refused before anything is made.
    if (outer) return CLASS_E_NOAGGREGATION;
    return loopdeck::CLoopDeckPropPage::Create(ModuleHandle(), object);
}

// One creatable class. A null setup marks a class that gets its class keys only: no mapper entry,
// no setup step and no soft-synth key.
struct Template {
    LPCWSTR name;
    const CLSID* clsid;
    Creator create;
    const AMOVIESETUP_FILTER* setup;
};

// Class lookup, registration and unregistration all walk this table. Factories keep references to
// its entries, so it has to outlive them.
const Template kTemplates[] = {
    {u"LoopDeck", &CLSID_LoopDeck, &CLoopDeck::CreateFilter, CLoopDeck::SetupRecord()},
    {u"LoopDeck Properties", &loopdeck::CLSID_LoopDeckPropPage, &CreatePage, nullptr},
};

// Raised and lowered by LockServer; a lock without its matching unlock keeps DllCanUnloadNow at
// S_FALSE.
std::atomic<LONG> g_factoryLocks{0};

// The count starts at 0, so whoever makes a factory has to take a reference before passing it on,
// as DllGetClassObject does.
class CFactory final : public IClassFactory {
public:
    explicit CFactory(const Template& t) : m_template(t) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // The comma expression nulls the caller's pointer and then returns the error.
        if (riid != IID_IUnknown && riid != IID_IClassFactory) return *object = nullptr, E_NOINTERFACE;
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override {
        const ULONG left = --m_refs;
        if (!left) delete this;
        return left;
    }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        IUnknown* made = nullptr;
        HRESULT hr = m_template.create(outer, &made);
        if (FAILED(hr)) return hr;
        hr = made->QueryInterface(riid, object);
        // Gives back the creator's reference. After a successful query the caller's interface
        // keeps the object alive; after a failed one this release lets go of the object, so it
        // does not leak.
        made->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock) ++g_factoryLocks;
        else --g_factoryLocks;
        return S_OK;
    }

private:
    const Template& m_template;
    std::atomic<ULONG> m_refs{0};
};

std::u16string Braced(REFCLSID clsid) {
    // A braced identifier is 38 characters plus the terminator, so 40 is enough.
    WCHAR text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return text;
}

LONG SetText(HKEY key, LPCWSTR name, const std::u16string& value) {
    // The size is in bytes and includes the terminator: "Both" is (4 + 1) * 2 = 10. A null name
    // sets the key's default value.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(WCHAR)));
}

LONG DeleteTree(const std::u16string& path) {
    const LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str());
    // A key that is already gone counts as deleted, so unregistering twice, or after a partial
    // registration, succeeds.
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

// The class keys of every template, and the mapper's entry of those with setup data.
HRESULT RegisterTemplates(const std::u16string& path) {
    IFilterMapper2* mapper = nullptr;
    // The mapper is made before any key is written, so a failure here leaves the registry
    // untouched.
    HRESULT hr = CreateFilterMapper(IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
    if (FAILED(hr)) return hr;
    for (const Template& t : kTemplates) {
        HKEY key = nullptr, server = nullptr;
        // Each step runs only if the one before it succeeded, and rc carries the first error past
        // the closing of the keys to the conversion below.
        LONG rc = RegCreateKeyW(HKEY_CLASSES_ROOT, (u"CLSID\\" + Braced(*t.clsid)).c_str(), &key);
        if (rc == ERROR_SUCCESS) rc = SetText(key, nullptr, t.name);
        if (rc == ERROR_SUCCESS) rc = RegCreateKeyW(key, u"InprocServer32", &server);
        if (rc == ERROR_SUCCESS) {
            rc = SetText(server, nullptr, path);
            if (rc == ERROR_SUCCESS) rc = SetText(server, u"ThreadingModel", u"Both");
            RegCloseKey(server);
        }
        if (key) RegCloseKey(key);
        if (rc != ERROR_SUCCESS) hr = HRESULT_FROM_WIN32(DWORD(rc));
        if (SUCCEEDED(hr) && t.setup) {
            const REGFILTER2 record{1, t.setup->dwMerit, t.setup->nPins, t.setup->lpPin};
            hr = mapper->RegisterFilter(*t.clsid, t.setup->strName, nullptr, nullptr, nullptr, &record);
        }
        // The first failure ends the loop; keys written for earlier templates stay.
        if (FAILED(hr)) break;
    }
    mapper->Release();
    return hr;
}

HRESULT UnregisterTemplates() {
    IFilterMapper2* mapper = nullptr;
    HRESULT hr = CreateFilterMapper(IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
    if (FAILED(hr)) return hr;
    for (const Template& t : kTemplates) {
        if (t.setup) {
            const HRESULT one = mapper->UnregisterFilter(nullptr, nullptr, *t.clsid);
            // A filter the mapper does not know is no error. Another failure is remembered, but
            // this template's class key is still deleted before the loop ends.
            if (FAILED(one) && one != TALVO_MAPPER_NOT_FOUND) hr = one;
        }
        const LONG rc = DeleteTree(u"CLSID\\" + Braced(*t.clsid));
        // An earlier mapper error is not overwritten, so the caller sees the first cause.
        if (rc != ERROR_SUCCESS && SUCCEEDED(hr)) hr = HRESULT_FROM_WIN32(DWORD(rc));
        if (FAILED(hr)) break;
    }
    mapper->Release();
    return hr;
}

// The filter's own setup step: one filter made in process and let go (its answer is not looked at).
void RunSetupStep(const Template& t, bool reg) {
    IUnknown* made = nullptr;
    // The step is optional: if the filter cannot be made, or does not offer IAMovieSetup, nothing
    // is reported.
    if (FAILED(t.create(nullptr, &made)) || !made) return;
    IAMovieSetup* setup = nullptr;
    if (SUCCEEDED(made->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup))) && setup) {
        if (reg) setup->Register();
        else setup->Unregister();
        setup->Release();
    }
    made->Release();
}

// Registration and unregistration both build the path here, so the key removed is the one that was
// written.
std::u16string SoftSynthKey(REFCLSID clsid) { return u"MfxSoftSynths\\" + Braced(clsid); }

}  // namespace

LOOPDECK_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    for (const Template& t : kTemplates) {
        if (*t.clsid != clsid) continue;
        auto* factory = new (std::nothrow) CFactory(t);
        if (!factory) return E_OUTOFMEMORY;
        // Held across the query: if the interface is refused, the Release below brings the count
        // to 0 and deletes the factory; if it is granted, the caller's reference remains.
        factory->AddRef();
        const HRESULT hr = factory->QueryInterface(riid, object);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

LOOPDECK_EXPORT HRESULT DllCanUnloadNow() {
    // One live plug-in lock, one live page or one factory lock is enough to keep the library
    // loaded.
    return loopdeck::DXiModuleLockCount() > 0 || loopdeck::CLoopDeckPropPage::LiveCount() > 0 || g_factoryLocks.load() > 0
               ? S_FALSE
               : S_OK;
}

LOOPDECK_EXPORT HRESULT DllRegisterServer() {
    Dl_info info;
    // The library finds its own file from the address of this function. The path must be absolute
    // because it is stored under InprocServer32 and read by processes with other working
    // directories.
    if (!dladdr(reinterpret_cast<const void*>(&DllRegisterServer), &info) || !info.dli_fname || info.dli_fname[0] != '/')
        return E_UNEXPECTED;
    const HRESULT hr = RegisterTemplates(TalvoWidePath(info.dli_fname));
    if (FAILED(hr)) return hr;
    for (const Template& t : kTemplates) {
        // Of the two templates only the filter has setup data, so the property page gets no
        // soft-synth key.
        if (!t.setup) continue;
        RunSetupStep(t, true);
        HKEY key = nullptr;
        // A failure here stops the remaining entries without an error.
        if (RegCreateKeyW(HKEY_CLASSES_ROOT, SoftSynthKey(*t.clsid).c_str(), &key) != ERROR_SUCCESS) return hr;
        SetText(key, u"Description", t.name);
        // The empty help texts are one byte, as the host reads them.
        static const BYTE kEmpty[2] = {0, 0};
        RegSetValueExW(key, u"HelpFilePath", 0, REG_SZ, kEmpty, 1);
        RegSetValueExW(key, u"HelpFileTopic", 0, REG_SZ, kEmpty, 1);
        RegCloseKey(key);
    }
    return S_OK;
}

LOOPDECK_EXPORT HRESULT DllUnregisterServer() {
    const HRESULT hr = UnregisterTemplates();
    if (FAILED(hr)) return hr;
    for (const Template& t : kTemplates) {
        // The creator is called directly and not through the registry, so this works although the
        // class keys have just been removed.
        if (t.setup) RunSetupStep(t, false);
        const LONG rc = DeleteTree(SoftSynthKey(*t.clsid));
        if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(DWORD(rc));
    }
    return S_OK;
}
