/*
 * Builds the device list of a category on request and hands it out as monikers through an
 * enumerator. Compressor categories are filled from the codecs the media libraries report as
 * available; the others come from one process-wide table that the enter and remove functions
 * change under a lock. Each moniker carries its own copy of the codec record, from which it makes
 * a property bag or a new filter when bound. A codec index read from such a bag is the same number
 * the filter is created with.
 */
#include "video/media/DeviceEnum.h"

#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com/ClassRegistry.h"
#include "platform/com/ComObject.h"
#include "platform/com/StaticClassFactory.h"
#include "platform/dshow/AudioCompressor.h"
#include "platform/dshow/AviFileWriter.h"
#include "platform/dshow/PropertyBag.h"
#include "platform/dshow/VideoCompressor.h"

namespace {

// The name is only pointed to, and monikers and bags copy this record by value, so the text must
// outlive them all.
struct Compressor {
    LONG codec;
    const char16_t* name;
    bool audio;
};
constexpr Compressor kCompressors[] = {{kAviFfv1, u"FFV1", false}, {kAviMotionJpeg, u"Motion JPEG", false}, {kAviMpeg4, u"MPEG-4", false}};

class CCompressorBag final : public ComObject<IPropertyBag, IID_IPropertyBag> {
public:
    explicit CCompressorBag(const Compressor& c) : m_c(c) {}
    STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
        if (!name || !value) return E_POINTER;
        const std::u16string key(name);
        // A caller may leave the variant empty or preset the type it wants; another preset type
        // ends in E_INVALIDARG, just as an unknown property name does.
        if (key == u"FriendlyName" && (value->vt == VT_EMPTY || value->vt == VT_BSTR)) {
            // The caller owns this string and frees it, usually with VariantClear.
            BSTR text = SysAllocString(m_c.name);
            if (!text) return E_OUTOFMEMORY;
            value->vt = VT_BSTR;
            V_BSTR(value) = text;
            return S_OK;
        }
        if (key == u"CodecIndex" && (value->vt == VT_EMPTY || value->vt == VT_I4)) {
            value->vt = VT_I4;
            V_I4(value) = m_c.codec;
            return S_OK;
        }
        return E_INVALIDARG;
    }
    STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

private:
    Compressor m_c;
};

class CCompressorMoniker final : public ComObject<IMoniker, IID_IMoniker> {
public:
    explicit CCompressorMoniker(const Compressor& c) : m_c(c) {}
    STDMETHODIMP BindToStorage(void*, IMoniker*, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (riid != IID_IPropertyBag) return E_NOINTERFACE;
        auto* bag = new (std::nothrow) CCompressorBag(m_c);
        if (!bag) return E_OUTOFMEMORY;
        *object = static_cast<IPropertyBag*>(bag);
        return S_OK;
    }
    // A new compressor filter of the device's codec.
    STDMETHODIMP BindToObject(void*, IMoniker*, REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        IBaseFilter* filter = nullptr;
        HRESULT hr = m_c.audio ? CreateAudioCompressor(m_c.codec, &filter) : CreateVideoCompressor(m_c.codec, &filter);
        if (FAILED(hr)) return hr;
        // The query takes the caller's reference, so the one from creation is dropped either way;
        // if the interface is not supported, that release lets the new filter go.
        hr = filter->QueryInterface(riid, object);
        filter->Release();
        return hr;
    }

private:
    Compressor m_c;
};

class CMonikerList final : public ComObject<IEnumMoniker, IID_IEnumMoniker> {
public:
    // Takes over a reference of each.
    explicit CMonikerList(std::vector<IMoniker*> items) : m_items(std::move(items)) {}
    ~CMonikerList() override {
        for (IMoniker* m : m_items) m->Release();
    }
    STDMETHODIMP Next(ULONG count, IMoniker** monikers, ULONG* fetched) override {
        if (!monikers) return E_POINTER;
        ULONG n = 0;
        for (; n < count && m_at < m_items.size(); ++n) {
            // The list keeps its own reference, so the caller gets an extra one for each moniker
            // and must release it.
            monikers[n] = m_items[m_at++];
            monikers[n]->AddRef();
        }
        if (fetched) *fetched = n;
        // S_FALSE means fewer than asked for: with 3 items and the position at 2, Next(2) hands
        // out one moniker, sets fetched to 1 and answers S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        // Clamping keeps the position from passing the end. With 3 items and the position at 1,
        // Skip(5) finds 2 left, moves to 3 and answers S_FALSE.
        const size_t left = m_items.size() - m_at;
        m_at += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        m_at = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumMoniker** copy) override {
        if (!copy) return E_POINTER;
        // The copy's destructor releases every item, so it needs references of its own. They are
        // taken first and given back below if the copy cannot be allocated.
        for (IMoniker* m : m_items) m->AddRef();
        auto* c = new (std::nothrow) CMonikerList(m_items);
        if (!c) {
            for (IMoniker* m : m_items) m->Release();
            return E_OUTOFMEMORY;
        }
        // The copy continues from the current position, not from the start.
        c->m_at = m_at;
        *copy = c;
        return S_OK;
    }

private:
    std::vector<IMoniker*> m_items;
    size_t m_at = 0;
};

// The devices entered for categories with no devices of their own, in entry order.
std::mutex g_enteredLock;
// Each entry owns one reference to its device. Callers hold g_enteredLock for as long as they use
// the returned table.
std::vector<std::pair<CLSID, IMoniker*>>& Entered() {
    static std::vector<std::pair<CLSID, IMoniker*>> entered;
    return entered;
}

class CSystemDeviceEnum final : public ComObject<ICreateDevEnum, IID_ICreateDevEnum> {
public:
    STDMETHODIMP CreateClassEnumerator(REFCLSID category, IEnumMoniker** monikers, DWORD) override {
        if (!monikers) return E_POINTER;
        *monikers = nullptr;
        std::vector<Compressor> compressors;
        if (category == CLSID_VideoCompressorCategory)
            for (const Compressor& c : kCompressors)
                if (AviVideoCodecAvailable(c.codec)) compressors.push_back(c);
        if (category == CLSID_AudioCompressorCategory)
            for (LONG codec = kAviAudioMp2; codec <= kAviAudioImaAdpcm; ++codec)
                if (AviAudioCodecAvailable(codec)) compressors.push_back(Compressor{codec, AviAudioCodecName(codec), true});
        std::vector<IMoniker*> items;
        // Until a CMonikerList exists the references belong to this function, so both allocation
        // failures below must release whatever was gathered.
        const auto drop = [&items] {
            for (IMoniker* m : items) m->Release();
            return E_OUTOFMEMORY;
        };
        for (const Compressor& c : compressors) {
            auto* m = new (std::nothrow) CCompressorMoniker(c);
            if (!m) return drop();
            items.push_back(m);
        }
        {
            std::lock_guard<std::mutex> g(g_enteredLock);
            for (const auto& [entered, device] : Entered())
                if (entered == category) {
                    // Referenced while the lock is held; otherwise a RemoveCategoryDevice on
                    // another thread could release the device before the list has it.
                    device->AddRef();
                    items.push_back(device);
                }
        }
        // An empty category is a success code with a null enumerator, so callers must test for
        // S_OK or the pointer, not just SUCCEEDED.
        if (items.empty()) return S_FALSE;
        auto* list = new (std::nothrow) CMonikerList(items);
        if (!list) return drop();
        *monikers = list;
        return S_OK;
    }
};

// The class factory's creation function: makes an enumerator, asks it for the wanted interface and
// keeps no reference itself.
HRESULT CreateDeviceEnumFace(REFIID riid, void** object) {
    ICreateDevEnum* devices = nullptr;
    HRESULT hr = CreateSystemDeviceEnum(&devices);
    if (FAILED(hr)) return hr;
    hr = devices->QueryInterface(riid, object);
    devices->Release();
    return hr;
}

}  // namespace

HRESULT CreateSystemDeviceEnum(ICreateDevEnum** devices) {
    if (!devices) return E_POINTER;
    *devices = new (std::nothrow) CSystemDeviceEnum();
    return *devices ? S_OK : E_OUTOFMEMORY;
}

HRESULT RegisterSystemDeviceEnum() {
    static CStaticClassFactory<CreateDeviceEnumFace> factory;
    static std::once_flag once;
    static HRESULT result = S_OK;
    std::call_once(once, [] {
        // Only the first call registers. Its result is kept, so later calls, even after a failure,
        // return the same code without trying again.
        DWORD cookie = 0;
        result = CoRegisterClassObject(CLSID_SystemDeviceEnum, &factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        if (result == CO_E_OBJISREG) result = S_OK;
    });
    return result;
}

// Duplicates are not filtered: a device entered twice is listed twice and needs two removals.
HRESULT EnterCategoryDevice(REFCLSID category, IMoniker* device) {
    if (!device) return E_POINTER;
    if (category == CLSID_VideoCompressorCategory || category == CLSID_AudioCompressorCategory) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(g_enteredLock);
    device->AddRef();
    Entered().emplace_back(category, device);
    return S_OK;
}

HRESULT RemoveCategoryDevice(REFCLSID category, IMoniker* device) {
    IMoniker* gone = nullptr;
    {
        std::lock_guard<std::mutex> g(g_enteredLock);
        auto& entered = Entered();
        for (auto it = entered.begin(); it != entered.end(); ++it)
            if (it->first == category && it->second == device) {
                gone = it->second;
                entered.erase(it);
                break;
            }
    }
    if (!gone) return S_FALSE;
    // Released after the lock is gone, because a last release runs the device's destructor, which
    // could call back into these functions and block on the same mutex.
    gone->Release();
    return S_OK;
}

HRESULT ReadCompressorCodec(IMoniker* device, LONG* codec) {
    // The out value is set to -1 first, which marks "no codec" on every later failure.
    if (!device || !codec) return E_POINTER;
    *codec = -1;
    IPropertyBag* bag = nullptr;
    HRESULT hr = device->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag));
    if (FAILED(hr)) return hr;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    hr = bag->Read(u"CodecIndex", &value, nullptr);
    bag->Release();
    if (SUCCEEDED(hr) && value.vt == VT_I4) *codec = V_I4(&value);
    VariantClear(&value);
    // A read that succeeds without giving a usable index is turned into a failure: a bag that
    // answers S_OK with a string leaves -1, so the result is E_FAIL.
    return SUCCEEDED(hr) && *codec < 0 ? E_FAIL : hr;
}
