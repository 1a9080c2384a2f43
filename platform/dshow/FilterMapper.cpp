/*
 * Turns calls that register or unregister filters, pins and pin types into keys and values under
 * HKEY_CLASSES_ROOT. The mapper object holds nothing but its reference count: each call builds a
 * path from braced class ids, opens or creates the key, writes and closes it, so the registry is
 * the only state. Both interfaces write pins through WriteMapperPin and delete keys through
 * DeleteMapperTree, and registry error codes leave as HRESULTs through FromRegistryError.
 * RegisterFilterMapperClasses puts CreateFilterMapper behind both class ids, and has to run before
 * a mapper can be created by class id.
 */
#include "platform/dshow/FilterMapper.h"

#include <mutex>
#include <new>
#include <string>

#include "platform/com/ClassRegistry.h"
#include "platform/com/StaticClassFactory.h"
#include "platform/win/Registry.h"

namespace {

// A braced id is 38 characters, 39 with its terminator, so it fits the 40 of the buffer.
std::u16string BracedOfMapper(REFGUID id) {
    WCHAR text[40] = {};
    StringFromGUID2(id, text, 40);
    return text;
}

// Error 2, a missing key, becomes 0x80070002, the value TALVO_MAPPER_NOT_FOUND is compared with.
HRESULT FromRegistryError(LONG error) { return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(DWORD(error)); }

// REG_SZ data counts bytes and includes the terminator: "Out" is stored as (3 + 1) * 2 = 8 bytes.
// A null name writes the key's default value.
LONG SetMapperText(HKEY key, LPCWSTR name, const std::u16string& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(WCHAR)));
}

// The bytes are laid out low byte first, as REG_DWORD requires: 0x00200000 is stored as 00 00 20
// 00.
LONG SetMapperWord(HKEY key, LPCWSTR name, DWORD value) {
    const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    return RegSetValueExW(key, name, 0, REG_DWORD, bytes, 4);
}

// Pins\<name> under key: direction, flags, the peer it connects to, and Types\{major}\{minor}.
LONG WriteMapperPin(HKEY key, const REGFILTERPINS& pin) {
    // Checked before the path is built, because a string cannot be constructed from a null
    // pointer.
    if (!pin.strName) return ERROR_INVALID_PARAMETER;
    HKEY p = nullptr;
    LONG e = RegCreateKeyW(key, (u"Pins\\" + std::u16string(pin.strName)).c_str(), &p);
    if (e != ERROR_SUCCESS) return e;
    if (e == ERROR_SUCCESS) e = SetMapperWord(p, u"Direction", pin.bOutput ? 1 : 0);
    if (e == ERROR_SUCCESS) e = SetMapperWord(p, u"IsRendered", pin.bRendered ? 1 : 0);
    if (e == ERROR_SUCCESS) e = SetMapperWord(p, u"AllowedZero", pin.bZero ? 1 : 0);
    if (e == ERROR_SUCCESS) e = SetMapperWord(p, u"AllowedMany", pin.bMany ? 1 : 0);
    // An absent peer is still written, as the all-zero id here and as empty text below, so both
    // values exist for a pin that was written in full.
    if (e == ERROR_SUCCESS)
        e = SetMapperText(p, u"ConnectsToFilter", BracedOfMapper(pin.clsConnectsToFilter ? *pin.clsConnectsToFilter : GUID_NULL));
    if (e == ERROR_SUCCESS) e = SetMapperText(p, u"ConnectsToPin", pin.strConnectsToPin ? pin.strConnectsToPin : u"");
    // The loop ends at the first error, and a null list counts as no types whatever nMediaTypes
    // says.
    for (UINT i = 0; e == ERROR_SUCCESS && i < pin.nMediaTypes && pin.lpMediaType; ++i) {
        const REGPINTYPES& t = pin.lpMediaType[i];
        HKEY type = nullptr;
        const std::u16string path = u"Types\\" + BracedOfMapper(t.clsMajorType ? *t.clsMajorType : GUID_NULL) + u"\\" +
                                    BracedOfMapper(t.clsMinorType ? *t.clsMinorType : GUID_NULL);
        // The key's own path is the record, so no value is set. Missing levels are created on the
        // way and an existing key is just opened, so a repeated type does no harm.
        e = RegCreateKeyW(p, path.c_str(), &type);
        if (e == ERROR_SUCCESS) RegCloseKey(type);
    }
    RegCloseKey(p);
    return e;
}

// A key that is not there answers ERROR_FILE_NOT_FOUND, which callers take as done.
HRESULT DeleteMapperTree(const std::u16string& path) {
    HKEY key = nullptr;
    LONG e = RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (e != ERROR_SUCCESS) return FromRegistryError(e);
    RegCloseKey(key);
    return FromRegistryError(RegDeleteTreeW(HKEY_CLASSES_ROOT, path.c_str()));
}

// Both bases derive from IUnknown, and the one set of reference methods here serves both. The
// interfaces overload RegisterFilter and UnregisterFilter, so the argument list decides which
// layout is written.
class CFilterMapper final : public IFilterMapper2, public IFilterMapper {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        // IUnknown is answered through the same base each time, since COM compares IUnknown
        // pointers to tell whether two interfaces belong to one object.
        if (riid == IID_IUnknown || riid == IID_IFilterMapper2) {
            *object = static_cast<IFilterMapper2*>(this);
        } else if (riid == IID_IFilterMapper) {
            *object = static_cast<IFilterMapper*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because m_refs is gone once the object is deleted.
        const LONG n = --m_refs;
        if (n == 0) delete this;
        return ULONG(n);
    }

    STDMETHODIMP CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) override {
        if (!description) return E_POINTER;
        HKEY key = nullptr;
        // An existing category key is opened rather than refused, so a second call overwrites its
        // name and merit.
        LONG e = RegCreateKeyW(HKEY_CLASSES_ROOT, (u"CLSID\\" + BracedOfMapper(category)).c_str(), &key);
        if (e != ERROR_SUCCESS) return FromRegistryError(e);
        e = SetMapperText(key, u"FriendlyName", description);
        if (e == ERROR_SUCCESS) e = SetMapperWord(key, u"Merit", merit);
        RegCloseKey(key);
        return FromRegistryError(e);
    }
    STDMETHODIMP UnregisterFilter(const CLSID* category, LPCWSTR instance, REFCLSID filter) override {
        return DeleteMapperTree(InstancePath(category, instance, filter));
    }
    STDMETHODIMP RegisterFilter(REFCLSID filter, LPCWSTR name, IMoniker** moniker, const CLSID* category,
                                LPCWSTR instance, const REGFILTER2* record) override {
        if (!name || !record) return E_POINTER;
        if (moniker) return E_NOTIMPL;
        // A pin count without an array is refused before anything is written, as the loop below
        // indexes rgPins.
        if (record->dwVersion != 1 || (record->cPins && !record->rgPins)) return E_INVALIDARG;
        const std::u16string path = InstancePath(category, instance, filter);
        HKEY key = nullptr;
        LONG e = RegCreateKeyW(HKEY_CLASSES_ROOT, path.c_str(), &key);
        if (e != ERROR_SUCCESS) return FromRegistryError(e);
        e = SetMapperText(key, u"FriendlyName", name);
        if (e == ERROR_SUCCESS) e = SetMapperText(key, u"CLSID", BracedOfMapper(filter));
        if (e == ERROR_SUCCESS) e = SetMapperWord(key, u"Merit", record->dwMerit);
        for (ULONG i = 0; e == ERROR_SUCCESS && i < record->cPins; ++i) e = WriteMapperPin(key, record->rgPins[i]);
        RegCloseKey(key);
        // The result of the delete is dropped so that the caller gets the error that stopped the
        // registration.
        if (e != ERROR_SUCCESS) DeleteMapperTree(path);  // no half row
        return FromRegistryError(e);
    }

    // Two keys are written in turn: the name as the default value of the filter's row under
    // "Filter", then the merit under its class key, where RegisterPin later adds the pins.
    STDMETHODIMP RegisterFilter(CLSID filter, LPCWSTR name, DWORD merit) override {
        if (!name) return E_POINTER;
        HKEY key = nullptr;
        LONG e = RegCreateKeyW(HKEY_CLASSES_ROOT, (u"Filter\\" + BracedOfMapper(filter)).c_str(), &key);
        if (e != ERROR_SUCCESS) return FromRegistryError(e);
        e = SetMapperText(key, nullptr, name);
        RegCloseKey(key);
        if (e != ERROR_SUCCESS) return FromRegistryError(e);
        e = RegCreateKeyW(HKEY_CLASSES_ROOT, (u"CLSID\\" + BracedOfMapper(filter)).c_str(), &key);
        if (e != ERROR_SUCCESS) return FromRegistryError(e);
        e = SetMapperWord(key, u"Merit", merit);
        RegCloseKey(key);
        return FromRegistryError(e);
    }
    STDMETHODIMP RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero, BOOL many,
                             CLSID connectsToFilter, LPCWSTR connectsToPin) override {
        if (!name) return E_POINTER;
        HKEY key = nullptr;
        LONG e = RegCreateKeyW(HKEY_CLASSES_ROOT, (u"CLSID\\" + BracedOfMapper(filter)).c_str(), &key);
        if (e != ERROR_SUCCESS) return FromRegistryError(e);
        // The type count is zero because this interface enters types one at a time through
        // RegisterPinType. The address of connectsToFilter stays good, as the parameter outlives
        // the call that reads it.
        const REGFILTERPINS pin{name, rendered, output, zero, many, &connectsToFilter, connectsToPin, 0, nullptr};
        e = WriteMapperPin(key, pin);
        RegCloseKey(key);
        return FromRegistryError(e);
    }
    STDMETHODIMP RegisterPinType(CLSID filter, LPCWSTR pin, CLSID majorType, CLSID subType) override {
        if (!pin) return E_POINTER;
        HKEY key = nullptr;
        // The whole path is created in one go, so the call also works when the pin's key does not
        // exist yet.
        const std::u16string path = u"CLSID\\" + BracedOfMapper(filter) + u"\\Pins\\" + pin + u"\\Types\\" +
                                    BracedOfMapper(majorType) + u"\\" + BracedOfMapper(subType);
        LONG e = RegCreateKeyW(HKEY_CLASSES_ROOT, path.c_str(), &key);
        if (e == ERROR_SUCCESS) RegCloseKey(key);
        return FromRegistryError(e);
    }
    STDMETHODIMP UnregisterFilter(CLSID filter) override {
        const std::u16string id = BracedOfMapper(filter);
        // The row goes first: a filter without one gets the not-found answer here, before its
        // class key is touched.
        const HRESULT hr = DeleteMapperTree(u"Filter\\" + id);
        if (FAILED(hr)) return hr;
        HKEY key = nullptr;
        // The class key itself stays, with whatever else it holds; just the merit and the pins are
        // taken out of it.
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, (u"CLSID\\" + id).c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, u"Merit");
            RegCloseKey(key);
        }
        const HRESULT pins = DeleteMapperTree(u"CLSID\\" + id + u"\\Pins");
        // A filter registered without pins has no such key, and that counts as success.
        return pins == TALVO_MAPPER_NOT_FOUND ? S_OK : pins;
    }
    STDMETHODIMP UnregisterPin(CLSID filter, LPCWSTR name) override {
        if (!name) return E_POINTER;
        return DeleteMapperTree(u"CLSID\\" + BracedOfMapper(filter) + u"\\Pins\\" + name);
    }

private:
    // With both pointers null the path is CLSID\{legacy category}\Instance\{filter}. Registering
    // and unregistering both build it here, so the same arguments reach the same key.
    static std::u16string InstancePath(const CLSID* category, LPCWSTR instance, REFCLSID filter) {
        return u"CLSID\\" + BracedOfMapper(category ? *category : CLSID_LegacyAmFilterCategory) + u"\\Instance\\" +
               (instance ? std::u16string(instance) : BracedOfMapper(filter));
    }
    std::atomic<LONG> m_refs{0};
};

}  // namespace

HRESULT CreateFilterMapper(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // The count starts at zero, so a reference is held across QueryInterface. Releasing it
    // afterwards leaves the caller's reference alone, or deletes the mapper if the interface was
    // refused.
    auto* mapper = new (std::nothrow) CFilterMapper;
    if (!mapper) return E_OUTOFMEMORY;
    static_cast<IFilterMapper2*>(mapper)->AddRef();
    const HRESULT hr = static_cast<IFilterMapper2*>(mapper)->QueryInterface(riid, object);
    static_cast<IFilterMapper2*>(mapper)->Release();
    return hr;
}

HRESULT RegisterFilterMapperClasses() {
    // The factory is static because its address goes to the class registry and must outlive this
    // call. Later callers get the stored result of the first attempt, a failure included, with no
    // new try.
    static CStaticClassFactory<CreateFilterMapper> factory;
    static std::once_flag once;
    static HRESULT result = S_OK;
    std::call_once(once, [] {
        DWORD cookie = 0;
        result = CoRegisterClassObject(CLSID_FilterMapper2, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        if (SUCCEEDED(result))
            result = CoRegisterClassObject(CLSID_FilterMapper, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
    });
    return result;
}
