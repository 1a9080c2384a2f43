#include "midiplugins/events/MidiFxChain.h"

#include <cstring>

#include "platform/com/ClassRegistry.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

namespace {

constexpr const char16_t* kMidiFiltersKey = u"Software\\Fenwirth Music Software\\MIDI Filters";

template <class Face>
ComPtr<Face> Ask(IUnknown* object, REFIID iid) {
    ComPtr<Face> face;
    if (object) object->QueryInterface(iid, reinterpret_cast<void**>(&face));
    return face;
}

// The text in the system code page, cut to fit and always terminated.
void CopyAnsi(const std::u16string& text, char* out, size_t size) {
    const std::string ansi = Utf16ToAnsi(text);
    const size_t n = std::min(ansi.size(), size - 1);
    std::memcpy(out, ansi.data(), n);
    std::memset(out + n, 0, size - n);
}

std::u16string PlaceholderName(IUnknown* plugIn) {
    ComPtr<IPlugInPlaceholder> p = Ask<IPlugInPlaceholder>(plugIn, IID_IPlugInPlaceholder);
    char name[128] = {};
    if (p) p->GetDisplayName(name, sizeof name);
    name[sizeof name - 1] = 0;
    return AnsiToUtf16(name);
}

}  // namespace

std::u16string GetClassUserTypeName(REFCLSID classId) {
    WCHAR id[39];
    if (!StringFromGUID2(classId, id, 39)) return {};
    HKEY key = nullptr;
    const std::u16string path = u"CLSID\\" + std::u16string(id);
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    WCHAR buffer[257] = {};
    DWORD bytes = sizeof(buffer) - sizeof(WCHAR), type = 0;
    const bool ok = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) ==
                        ERROR_SUCCESS &&
                    type == REG_SZ;
    RegCloseKey(key);
    return ok ? std::u16string(buffer) : std::u16string();
}

int GetMidiFilterCount() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMidiFiltersKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    DWORD subKeys = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS)
        subKeys = 0;
    RegCloseKey(key);
    return static_cast<int>(subKeys);
}

void GetMidiFilterClsid(int index, CLSID* out) {
    if (!out || index < 0) return;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMidiFiltersKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    WCHAR name[129] = {};
    DWORD chars = 128;
    const LONG rc = RegEnumKeyExW(key, static_cast<DWORD>(index), name, &chars, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return;
    name[64] = 0;
    CLSID id;
    if (SUCCEEDED(CLSIDFromString(name, &id))) *out = id;
}

// ---- One effect --------------------------------------------------------------------------------

void CMidiFx::SetPlugIn(IUnknown* plugIn) {
    m_plugIn = ComPtr<IUnknown>(plugIn);
    placeholder = Ask<IPlugInPlaceholder>(plugIn, IID_IPlugInPlaceholder) ? TRUE : FALSE;
}

HRESULT CMidiFx::Create(DWORD flags) {
    if (m_plugIn) return S_OK;
    const std::u16string typeName = GetClassUserTypeName(classId);
    if (!typeName.empty()) name = typeName;
    HRESULT hr = E_FAIL;
    if (!(flags & kMidiFxPlaceholderOnly)) {
        IUnknown* made = nullptr;
        hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IMfxEventFilter, reinterpret_cast<void**>(&made));
        if (SUCCEEDED(hr) && made) {
            SetPlugIn(made);
            made->Release();
            return hr;
        }
    }
    if (!(flags & (kMidiFxPlaceholderOnFailure | kMidiFxPlaceholderOnly))) return FAILED(hr) ? hr : E_FAIL;
    IUnknown* stand = nullptr;
    hr = CoCreateInstance(CLSID_PlugInPlaceholder, nullptr, CLSCTX_INPROC_SERVER, IID_IMfxEventFilter,
                          reinterpret_cast<void**>(&stand));
    if (FAILED(hr) || !stand) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IUnknown> held;
    held.Attach(stand);
    ComPtr<IPlugInPlaceholder> p = Ask<IPlugInPlaceholder>(stand, IID_IPlugInPlaceholder);
    if (!p) return E_NOINTERFACE;
    p->SetPlugInKind(2);
    char ansi[256];
    CopyAnsi(name, ansi, sizeof ansi);
    p->SetDisplayName(ansi);
    p->SetOriginalClassId(&classId);
    SetPlugIn(stand);
    return S_FALSE;
}

HRESULT CMidiFx::ApplyPendingState() {
    if (!hasPendingState) return S_OK;
    std::vector<BYTE> state;
    state.swap(pendingState);
    hasPendingState = FALSE;
    ComPtr<IPersistStream> persist = Ask<IPersistStream>(m_plugIn.Get(), IID_IPersistStream);
    if (!persist) return E_NOINTERFACE;
    if (ComPtr<IPlugInPlaceholder> p = Ask<IPlugInPlaceholder>(m_plugIn.Get(), IID_IPlugInPlaceholder))
        p->SetStateSize(static_cast<DWORD>(state.size()));
    ComPtr<IStream> stream;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr)) return hr;
    ULONG written = 0;
    hr = stream->Write(state.data(), static_cast<ULONG>(state.size()), &written);
    if (FAILED(hr) || written != state.size()) return FAILED(hr) ? hr : STG_E_WRITEFAULT;
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    return persist->Load(stream.Get());
}

// ---- The chain ---------------------------------------------------------------------------------

CMidiFxChain::CMidiFxChain(CSeq* project, const MidiFxContextServices& services)
    : m_project(project), m_services(services) {}

CMidiFxChain::~CMidiFxChain() {
    RemoveAll();
    if (m_context) m_context->Release();
}

STDMETHODIMP CMidiFxChain::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
        *object = static_cast<IFxChain*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

BOOL CMidiFxChain::GetEntryInfo(LONG index, FxEntryInfo* info) {
    CMidiFx* fx = GetAt(index);
    if (!fx || !info) return FALSE;
    *info = FxEntryInfo{};
    info->instanceId = fx->instanceId;
    info->classId = fx->classId;
    const size_t n = std::min<size_t>(fx->name.size(), 63);
    std::memcpy(info->name, fx->name.data(), n * sizeof(WCHAR));
    info->bypassed = fx->bypass ? TRUE : FALSE;
    return TRUE;
}

BOOL CMidiFxChain::GetPlugIn(LONG index, IUnknown** plugIn) {
    CMidiFx* fx = GetAt(index);
    if (!plugIn || !fx || !fx->GetPlugIn()) return FALSE;
    *plugIn = fx->GetPlugIn();
    (*plugIn)->AddRef();
    return TRUE;
}

HRESULT CMidiFxChain::Attach(CMidiFx* fx) {
    if (!m_context) m_context = new CMidiFxContext(m_project, m_services);
    ComPtr<IMfxEventFilter> filter = Ask<IMfxEventFilter>(fx->GetPlugIn(), IID_IMfxEventFilter);
    if (!filter) return E_NOINTERFACE;
    IUnknown* context = nullptr;
    m_context->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&context));
    const HRESULT hr = filter->AttachContext(context);
    context->Release();
    return hr;
}

HRESULT CMidiFxChain::InsertPlugIn(int pos, FxPlugInInfo* info, DWORD flags) {
    if (!info) return E_POINTER;
    if (info->instanceId == GUID_NULL) CoCreateGuid(&info->instanceId);
    if (pos < 0 || pos > GetCount()) return E_FAIL;
    CMidiFx* fx = new CMidiFx;
    fx->classId = info->classId;
    fx->instanceId = info->instanceId;
    const HRESULT created = fx->Create(flags);
    if (FAILED(created)) {
        delete fx;
        return created;
    }
    fx->bypass = info->bypass;
    HRESULT hr = Attach(fx);
    if (SUCCEEDED(hr) && !Ask<IPersistStream>(fx->GetPlugIn(), IID_IPersistStream)) hr = E_NOINTERFACE;
    if (FAILED(hr)) {
        delete fx;
        return hr;
    }
    m_fx.insert(m_fx.begin() + pos, fx);
    return created;
}

BOOL CMidiFxChain::RemovePlugIn(int pos) {
    CMidiFx* fx = GetAt(pos);
    if (!fx) return FALSE;
    if (ComPtr<IMfxEventFilter> f = Ask<IMfxEventFilter>(fx->GetPlugIn(), IID_IMfxEventFilter)) f->DetachContext();
    m_fx.erase(m_fx.begin() + pos);
    delete fx;
    return TRUE;
}

BOOL CMidiFxChain::InsertPlugInObject(int pos, IUnknown* object) {
    if (pos < 0 || pos > GetCount() || !Ask<IMfxEventFilter>(object, IID_IMfxEventFilter)) return FALSE;
    CMidiFx* fx = new CMidiFx;
    if (ComPtr<IPersistStream> p = Ask<IPersistStream>(object, IID_IPersistStream)) p->GetClassID(&fx->classId);
    CoCreateGuid(&fx->instanceId);
    fx->SetPlugIn(object);
    fx->name = fx->placeholder ? PlaceholderName(object) : GetClassUserTypeName(fx->classId);
    m_fx.insert(m_fx.begin() + pos, fx);
    return TRUE;
}

BOOL CMidiFxChain::GetPlugInInfo(int pos, FxPlugInInfo* info) {
    CMidiFx* fx = GetAt(pos);
    if (!fx || !info || !fx->GetPlugIn()) return FALSE;
    ComPtr<IPersistStream> persist = Ask<IPersistStream>(fx->GetPlugIn(), IID_IPersistStream);
    if (!persist) return FALSE;
    *info = FxPlugInInfo{};
    info->instanceId = fx->instanceId;
    persist->GetClassID(&info->classId);
    if (fx->placeholder) {
        CopyAnsi(PlaceholderName(fx->GetPlugIn()), info->name, sizeof info->name);
        info->placeholder = 1;
    } else {
        CopyAnsi(GetClassUserTypeName(info->classId), info->name, sizeof info->name);
    }
    info->set1 = info->set2 = 1;
    info->bypass = fx->bypass;
    return TRUE;
}

BOOL CMidiFxChain::MovePlugIn(int pos, CMidiFxChain* target, int targetPos) {
    CMidiFx* fx = GetAt(pos);
    if (!target || !fx || !fx->GetPlugIn() || targetPos < 0 || targetPos > target->GetCount()) return FALSE;
    if (target != this) {
        m_fx.erase(m_fx.begin() + pos);
        target->m_fx.insert(target->m_fx.begin() + targetPos, fx);
        return TRUE;
    }
    m_fx.insert(m_fx.begin() + targetPos, fx);
    m_fx.erase(m_fx.begin() + (targetPos <= pos ? pos + 1 : pos));
    return TRUE;
}

void CMidiFxChain::RemoveAll() {
    while (!m_fx.empty()) RemovePlugIn(0);
}

DWORD CMidiFxChain::GetPlugInBypass(int pos) const {
    CMidiFx* fx = GetAt(pos);
    return fx ? fx->bypass : 0;
}

void CMidiFxChain::SetPlugInBypass(int pos, DWORD bypass) {
    if (CMidiFx* fx = GetAt(pos)) fx->bypass = bypass;
}
