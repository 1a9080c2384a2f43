// The project document's parameter gangs in the project's automation document: the list of the
// regular ones, the "LF" ones kept apart, and the quick gang.
#include <algorithm>
#include <cstring>
#include <new>

#include "app/documents/FenwirthDoc.h"
#include "foundation/AutomationTypeLib.h"
#include "platform/com/Guid.h"
#include "platform/mfc/String.h"

using fwauto::IEnumParamConnectionGroups;
using fwauto::IEnumParamGangs;
using fwauto::IID_IAutomationDoc;
using fwauto::IID_IParamGangs;
using fwauto::IParamConnectionGroup;
using fwauto::IParamGangs;

namespace {

constexpr UINT kQuickGangName = 17954;
constexpr DWORD kQuickGangColour = 0x0200C0FF;
constexpr DWORD kKindRegular = 0, kKindLf = 1;

// The 24 default gangs, "A" to "X", and their colours.
constexpr DWORD kDefaultColours[24] = {0x020000FF, 0x0200FF00, 0x02FF0000, 0x02FFFF00, 0x02000000, 0x0200FFFF,
                                       0x02FF00FF, 0x020080FF, 0x028000FF, 0x02004080, 0x02FF0080, 0x02008080,
                                       0x02000080, 0x02008000, 0x02800000, 0x02808000, 0x02808080, 0x02006464,
                                       0x02800080, 0x02004080, 0x02400080, 0x02004040, 0x02800040, 0x02404040};

// A reference released at the end of the scope.
template <class T>
struct Held {
    T* p = nullptr;
    ~Held() {
        if (p) p->Release();
    }
    T** out() { return &p; }
};

HRESULT GangsOf(IUnknown* automation, Held<IParamGangs>* gangs) {
    if (!automation) return E_POINTER;
    const HRESULT hr = automation->QueryInterface(IID_IParamGangs, reinterpret_cast<void**>(gangs->out()));
    if (FAILED(hr)) return hr;
    return gangs->p ? S_OK : E_NOINTERFACE;
}

// Takes the gang out of each of its groups, then deletes it.
HRESULT UnadviseAndDelete(IParamGangs* gangs, IParamGang* gang) {
    Held<IEnumParamConnectionGroups> groups;
    if (SUCCEEDED(gang->EnumParamConnectionGroups(groups.out())) && groups.p) {
        for (;;) {
            Held<IParamConnectionGroup> group;
            ULONG n = 0;
            if (groups.p->Next(1, group.out(), &n) != S_OK || n != 1 || !group.p) break;
            gang->Unadvise(group.p);
        }
    }
    return gangs->Delete(gang);
}

// The kind word of a gang's data: kKindLf for an 8-byte block that says so.
DWORD KindOf(IParamGang* gang, DWORD* colour) {
    void* data = nullptr;
    ULONG size = 0;
    DWORD words[2] = {0, kKindRegular};
    if (SUCCEEDED(gang->GetData(&data, &size)) && data && size == sizeof words) std::memcpy(words, data, sizeof words);
    if (data) CoTaskMemFree(data);
    if (colour) *colour = words[0];
    return size == sizeof words ? words[1] : kKindRegular;
}

}  // namespace

void CFenwirthDoc::HoldGang(IParamGang* gang) {
    if (!gang || std::find(m_heldGangs.begin(), m_heldGangs.end(), gang) != m_heldGangs.end()) return;
    m_heldGangs.push_back(gang);
    gang->AddRef();
}

void CFenwirthDoc::ReleaseGang(IParamGang* gang) {
    auto it = std::find(m_heldGangs.begin(), m_heldGangs.end(), gang);
    if (it == m_heldGangs.end()) return;
    m_heldGangs.erase(it);
    gang->Release();
}

void CFenwirthDoc::ReleaseAllGangs() {
    for (IParamGang* gang : m_heldGangs) gang->Release();
    m_heldGangs.clear();
}

HRESULT CFenwirthDoc::CreateGang(IUnknown* automation, GUID* id, DWORD colour, LPCWSTR name) {
    Held<IParamGangs> gangs;
    HRESULT hr = GangsOf(automation, &gangs);
    if (FAILED(hr)) return hr;
    WCHAR buffer[32] = {};
    for (int i = 0; name && name[i] && i < 31; ++i) buffer[i] = name[i];
    Held<IParamGang> gang;
    hr = gangs.p->Create(nullptr, buffer, gang.out());
    if (FAILED(hr) || !gang.p) return FAILED(hr) ? hr : E_FAIL;
    GUID made = {};
    hr = gang.p->GetID(&made);
    DWORD words[2] = {colour, kKindRegular};
    if (SUCCEEDED(hr)) hr = gang.p->SetData(words, sizeof words);
    if (SUCCEEDED(hr)) {
        try {
            m_heldGangs.reserve(m_heldGangs.size() + 1);
            m_gangs.push_back(made);
            HoldGang(gang.p);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    // A gang the list cannot hold is no gang of the document.
    if (FAILED(hr)) {
        gangs.p->Delete(gang.p);
        return hr;
    }
    if (id) *id = made;
    return S_OK;
}

HRESULT CFenwirthDoc::DeleteGang(IUnknown* automation, const GUID& id) {
    Held<IParamGangs> gangs;
    HRESULT hr = GangsOf(automation, &gangs);
    if (FAILED(hr)) return hr;
    Held<IParamGang> gang;
    GUID key = id;
    hr = gangs.p->Find(&key, gang.out());
    if (FAILED(hr) || !gang.p) return FAILED(hr) ? hr : E_INVALIDARG;
    std::erase(m_gangs, id);
    hr = UnadviseAndDelete(gangs.p, gang.p);
    ReleaseGang(gang.p);
    return hr;
}

HRESULT CFenwirthDoc::DropQuickGang(IUnknown* automation) {
    if (!m_quickGang) return S_FALSE;
    GUID id = {};
    HRESULT hr = m_quickGang->GetID(&id);
    Held<IParamGangs> gangs;
    if (SUCCEEDED(hr)) hr = GangsOf(automation, &gangs);
    if (SUCCEEDED(hr)) hr = UnadviseAndDelete(gangs.p, m_quickGang);
    ReleaseGang(m_quickGang);
    Held<fwauto::IAutomationDoc> doc;
    if (automation && SUCCEEDED(automation->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(doc.out()))) &&
        doc.p)
        doc.p->OnQuickGangDeleted();
    m_quickGang->Release();
    m_quickGang = nullptr;
    return hr;
}

HRESULT CFenwirthDoc::DeleteAllGangs(IUnknown* automation) {
    if (!automation) return E_POINTER;
    DropQuickGang(automation);
    Held<IParamGangs> gangs;
    HRESULT hr = GangsOf(automation, &gangs);
    if (FAILED(hr)) return hr;
    for (;;) {
        Held<IEnumParamGangs> list;
        hr = gangs.p->Enum(list.out());
        if (FAILED(hr) || !list.p) break;
        Held<IParamGang> gang;
        ULONG n = 0;
        if (list.p->Next(1, gang.out(), &n) != S_OK || n != 1 || !gang.p) break;
        hr = UnadviseAndDelete(gangs.p, gang.p);
        ReleaseGang(gang.p);
        if (FAILED(hr)) break;
    }
    m_gangs.clear();
    ReleaseAllGangs();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CFenwirthDoc::CreateQuickGang(IUnknown* automation) {
    DropQuickGang(automation);
    CString name;
    if (!name.LoadString(kQuickGangName)) name = u"Quick Gang";
    GUID id = {};
    HRESULT hr = CreateGang(automation, &id, kQuickGangColour, name.GetString());
    if (FAILED(hr)) return hr;
    // The quick gang is not one of the listed gangs.
    m_gangs.pop_back();
    Held<IParamGangs> gangs;
    hr = GangsOf(automation, &gangs);
    if (SUCCEEDED(hr)) hr = gangs.p->Find(&id, &m_quickGang);
    if (FAILED(hr) || !m_quickGang) return FAILED(hr) ? hr : E_FAIL;
    Held<fwauto::IAutomationDoc> doc;
    if (SUCCEEDED(automation->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(doc.out()))) && doc.p)
        doc.p->OnQuickGangCreated(m_quickGang);
    return S_OK;
}

HRESULT CFenwirthDoc::SyncGangs(IUnknown* automation, LONG fileFormat) {
    Held<IParamGangs> gangs;
    HRESULT hr = GangsOf(automation, &gangs);
    if (FAILED(hr)) return hr;
    m_gangs.clear();
    unsigned int count = 0;
    {
        Held<IEnumParamGangs> list;
        hr = gangs.p->Enum(list.out());
        if (FAILED(hr) || !list.p) return FAILED(hr) ? hr : E_FAIL;
        for (;;) {
            Held<IParamGang> gang;
            ULONG n = 0;
            if (list.p->Next(1, gang.out(), &n) != S_OK || n != 1 || !gang.p) break;
            ++count;
            if (gang.p == m_quickGang) continue;
            try {
                m_heldGangs.reserve(m_heldGangs.size() + 1);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
            HoldGang(gang.p);
            if (KindOf(gang.p, nullptr) == kKindLf) continue;
            GUID id = {};
            if (FAILED(gang.p->GetID(&id))) continue;
            try {
                m_gangs.push_back(id);
            } catch (const std::bad_alloc&) {
                return E_OUTOFMEMORY;
            }
        }
    }
    if (count == 0 && fileFormat < 10) {
        for (int i = 0; i < GetDefaultGangCount(); ++i) {
            const WCHAR name[2] = {static_cast<WCHAR>(u'A' + i), 0};
            hr = CreateGang(automation, nullptr, kDefaultColours[i], name);
            if (FAILED(hr)) return hr;
        }
    }
    return CreateQuickGang(automation);
}
