/*
 * Answers COM's requests for class objects from one table of classes, which also drives their
 * registration and removal in the registry. A lookup creates the matching factory on first use and
 * keeps it in a global under one mutex; the factory then makes documents and transports anew, or
 * hands out its single collection. Each global owns one reference, which leaves the module lock
 * count alone, while references held by clients raise it. ServerTerminate gives up the globals'
 * references, so it belongs after the last client call.
 */
#include "automation/ServerModule.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "automation/AutomationDoc.h"
#include "automation/AutomationTransport.h"
#include "automation/NamedGuidTable.h"
#include "automation/ServerSupport.h"
#include "platform/win/Debug.h"
#include "platform/win/Registry.h"

namespace fwauto {

namespace {

// clsid is a pointer because ServerGetClassObject compares its address as well as its value. Both
// ProgIDs double as key names under HKEY_CLASSES_ROOT.
struct ClassRow {
    const CLSID* clsid;
    const WCHAR* progId;
    const WCHAR* versionIndependent;
    const WCHAR* displayName;
    bool built;
};

const ClassRow kClasses[] = {
    {&CLSID_AutomationDoc, u"Automation.AutomationDoc.5", u"Automation.AutomationDoc", u"AutomationDoc Class", true},
    {&CLSID_AutomationTransport, u"Automation.AutomationTransport.5", u"Automation.AutomationTransport",
     u"AutomationTransport Class", true},
    {&CLSID_NamedGuids, u"Automation.NamedGuids.5", u"Automation.NamedGuids", u"NamedGuids Class", true},
};

// Class objects live as long as the loaded server and do not keep it loaded; LockServer does.
class ServerClassFactory : public CachedObject<IClassFactory, IID_IClassFactory> {
public:
    // TRUE and FALSE calls must balance: each moves the shared count by one, and the server may
    // unload when it is at zero.
    STDMETHODIMP LockServer(BOOL lock) override {
        if (lock)
            ModuleLock();
        else
            ModuleUnlock();
        return S_OK;
    }
};

// The document's class object: a new document for every creation, plain or aggregated.
class DocumentFactory final : public ServerClassFactory {
public:
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        return CAutomationDoc::CreateInstance(outer, riid, ppv);
    }
};

// The transport's class object: a new transport for every creation, never aggregated.
class TransportFactory final : public ServerClassFactory {
public:
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        return CAutomationTransport::Create(outer, riid, ppv);
    }
};

// The named-GUID class object: one collection for the life of the loaded server, its first
// result (failure included) kept.
class SingletonFactory final : public ServerClassFactory {
public:
    explicit SingletonFactory(HINSTANCE resources) : resources_(resources) {}
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        // Held through creation, so two first callers can't both build a collection; the second
        // waits and gets the same one or the same error.
        std::lock_guard<std::mutex> g(lock_);
        if (!made_) {
            // Set before the attempt, so a failure is remembered in result_ and not tried again.
            made_ = true;
            INamedGuids* names = nullptr;
            result_ = CreateNamedGuids(resources_, &names);
            kept_ = names;  // the only reference: a cached object, no module lock
        }
        if (FAILED(result_)) return result_;
        return kept_->QueryInterface(riid, ppv);
    }

private:
    ~SingletonFactory() override {
        if (kept_) kept_->Release();
    }
    const HINSTANCE resources_;
    std::mutex lock_;
    bool made_ = false;
    HRESULT result_ = E_FAIL;
    INamedGuids* kept_ = nullptr;
};

std::mutex g_tableLock;
SingletonFactory* g_namedGuidsFactory = nullptr;
DocumentFactory* g_documentFactory = nullptr;
TransportFactory* g_transportFactory = nullptr;

// Creates the factory on the first call and reuses it from then on; args matter only for that
// creation. A new factory starts at one reference, owned by kept, and a successful QueryInterface
// adds the caller's: the count goes from 1 to 2, which takes the module lock. The factory is kept
// even when riid is refused.
template <class Factory, class... Args>
HRESULT KeptFactory(Factory*& kept, REFIID riid, void** ppv, Args... args) {
    // Covers QueryInterface too, so ServerTerminate can't release the factory between its creation
    // and the caller's reference.
    std::lock_guard<std::mutex> g(g_tableLock);
    if (!kept) kept = new (std::nothrow) Factory(args...);
    if (!kept) return E_OUTOFMEMORY;
    return kept->QueryInterface(riid, ppv);
}

void ReportAbsent(const ClassRow& row) {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
        std::string line = "automation: class ";
        for (const WCHAR* p = row.progId; *p; ++p) line += static_cast<char>(*p);
        line += " is not built yet\n";
        OutputDebugStringA(line.c_str());
    }
}

std::u16string GuidText(const GUID& g) {
    // A GUID in braces takes 38 characters and the terminator one, so 39 of the 40 are used.
    WCHAR text[40];
    StringFromGUID2(g, text, 40);
    return text;
}

// A null name sets the key's default value. Missing parent keys are created on the way, and an
// existing value is overwritten.
LONG SetString(HKEY root, const std::u16string& path, const WCHAR* name, const std::u16string& value) {
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                              nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    // REG_SZ sizes are in bytes and include the terminator: "Both" gives (4 + 1) * 2 = 10.
    rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
    return rc;
}

// The first nonzero code ends the work; nothing written before it is undone here.
LONG RegisterClass(const ClassRow& row, const std::u16string& serverPath) {
    const std::u16string clsid = GuidText(*row.clsid);
    const std::u16string clsidKey = u"CLSID\\" + clsid;
    const std::u16string versioned = row.progId, independent = row.versionIndependent;
    LONG rc;
    if ((rc = SetString(HKEY_CLASSES_ROOT, versioned, nullptr, row.displayName))) return rc;
    if ((rc = SetString(HKEY_CLASSES_ROOT, versioned + u"\\CLSID", nullptr, clsid))) return rc;
    if ((rc = SetString(HKEY_CLASSES_ROOT, independent, nullptr, row.displayName))) return rc;
    if ((rc = SetString(HKEY_CLASSES_ROOT, independent + u"\\CLSID", nullptr, clsid))) return rc;
    if ((rc = SetString(HKEY_CLASSES_ROOT, independent + u"\\CurVer", nullptr, versioned))) return rc;
    // The class key is replaced whole.
    rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, clsidKey.c_str());
    // On a first registration the key isn't there, which is fine; on a later one the delete drops
    // subkeys that the lines below don't write.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
    if ((rc = SetString(HKEY_CLASSES_ROOT, clsidKey, nullptr, row.displayName))) return rc;
    if ((rc = SetString(HKEY_CLASSES_ROOT, clsidKey + u"\\ProgID", nullptr, versioned))) return rc;
    if ((rc = SetString(HKEY_CLASSES_ROOT, clsidKey + u"\\VersionIndependentProgID", nullptr, independent))) return rc;
    if ((rc = SetString(HKEY_CLASSES_ROOT, clsidKey + u"\\InprocServer32", nullptr, serverPath))) return rc;
    if ((rc = SetString(HKEY_CLASSES_ROOT, clsidKey + u"\\InprocServer32", u"ThreadingModel", u"Both"))) return rc;
    return SetString(HKEY_CLASSES_ROOT, clsidKey + u"\\TypeLib", nullptr, GuidText(LIBID_Automation));
}

// A key that is already gone counts as removed, so a second run succeeds.
LONG UnregisterClass(const ClassRow& row) {
    for (const std::u16string& key : {u"CLSID\\" + GuidText(*row.clsid), std::u16string(row.progId),
                                     std::u16string(row.versionIndependent)}) {
        const LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
    }
    return ERROR_SUCCESS;
}

}  // namespace

HRESULT ServerGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv, HINSTANCE resources) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    for (const ClassRow& row : kClasses) {
        if (*row.clsid != rclsid) continue;
        if (!row.built) {
            ReportAbsent(row);
            return CLASS_E_CLASSNOTAVAILABLE;
        }
        // These tests compare addresses, matching the initialisers of kClasses. A built row
        // without a test here falls through to the named-GUID factory, so a new class needs its
        // own.
        if (row.clsid == &CLSID_AutomationDoc) return KeptFactory(g_documentFactory, riid, ppv);
        if (row.clsid == &CLSID_AutomationTransport) return KeptFactory(g_transportFactory, riid, ppv);
        return KeptFactory(g_namedGuidsFactory, riid, ppv, resources);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ServerCanUnloadNow() { return ModuleLockCount() == 0 ? S_OK : S_FALSE; }

HRESULT ServerRegister(const WCHAR* serverPath) {
    if (!serverPath) return E_POINTER;
    // Every class's rows reach the settings file in one write.
    talvo::RegistryWriteBatch batch;
    for (const ClassRow& row : kClasses) {
        const LONG rc = RegisterClass(row, serverPath);
        // Win32 codes become HRESULTs: access denied, 5, is returned as 0x80070005.
        if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    }
    const LONG written = batch.End();
    return written == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(written);
}

HRESULT ServerUnregister() {
    for (const ClassRow& row : kClasses) {
        const LONG rc = UnregisterClass(row);
        if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    }
    return S_OK;
}

void ServerTerminate() {
    SingletonFactory* factory;
    DocumentFactory* documents;
    TransportFactory* transports;
    {
        // The globals are emptied under the lock but released after it, so no destructor runs with
        // g_tableLock held.
        std::lock_guard<std::mutex> g(g_tableLock);
        factory = std::exchange(g_namedGuidsFactory, nullptr);
        documents = std::exchange(g_documentFactory, nullptr);
        transports = std::exchange(g_transportFactory, nullptr);
    }
    if (factory) factory->Release();
    if (documents) documents->Release();
    if (transports) transports->Release();
}

}  // namespace fwauto
