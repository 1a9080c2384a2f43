// The project document's parameter gangs in the project's automation document: the list of the
// regular ones, the "LF" ones kept apart, and the quick gang.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "app/documents/FenwirthDoc.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "foundation/AutomationTypeLib.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/mfc/String.h"

using fwauto::IEnumParamConnectionGroups;
using fwauto::IEnumParamGangs;
using fwauto::IID_IAutomationDoc;
using fwauto::IID_IParamGangs;
using fwauto::IParamConnectionGroup;
using fwauto::IParamGangs;

namespace {

// Keeps the document's own record of the gangs in line with the automation document. m_gangs and
// m_outputGangs hold only ids, m_heldGangs holds one counted reference for each gang it contains,
// and m_quickGang is a further reference to a gang that belongs in neither id list. The second
// data word of a gang decides which list it goes to. SyncGangs drives the whole path: it rebuilds
// the lists, makes default gangs if needed, then the "LF" ones, and the quick gang last.
constexpr UINT kQuickGangName = 17954;
constexpr DWORD kQuickGangColour = 0x0200C0FF;
constexpr DWORD kKindRegular = 0, kKindLf = 1;
constexpr DWORD kOutputGangColour = 0x023E3F3F;

// The 24 default gangs, "A" to "X", and their colours.
constexpr DWORD kDefaultColours[24] = {0x020000FF, 0x0200FF00, 0x02FF0000, 0x02FFFF00, 0x02000000, 0x0200FFFF,
                                       0x02FF00FF, 0x020080FF, 0x028000FF, 0x02004080, 0x02FF0080, 0x02008080,
                                       0x02000080, 0x02008000, 0x02800000, 0x02808000, 0x02808080, 0x02006464,
                                       0x02800080, 0x02004080, 0x02400080, 0x02004040, 0x02800040, 0x02404040};

// On success the caller owns the interface reference. A QueryInterface that succeeds but yields
// null is turned into E_NOINTERFACE, so callers need to test only the result before using the
// pointer.
HRESULT GangsOf(IUnknown* automation, IParamGangs** gangs) {
    if (!automation) return E_POINTER;
    const HRESULT hr = automation->QueryInterface(IID_IParamGangs, reinterpret_cast<void**>(gangs));
    if (FAILED(hr)) return hr;
    return *gangs ? S_OK : E_NOINTERFACE;
}

// Takes the gang out of each of its groups, then deletes it.
HRESULT UnadviseAndDelete(IParamGangs* gangs, IParamGang* gang) {
    ComPtr<IEnumParamConnectionGroups> groups;
    // A gang whose groups cannot be enumerated is still deleted. Results of the single Unadvise
    // calls are dropped, and the function's result is that of Delete alone.
    if (SUCCEEDED(gang->EnumParamConnectionGroups(&groups)) && groups.Get()) {
        for (;;) {
            ComPtr<IParamConnectionGroup> group;
            ULONG n = 0;
            if (groups.Get()->Next(1, &group, &n) != S_OK || n != 1 || !group.Get()) break;
            gang->Unadvise(group.Get());
        }
    }
    return gangs->Delete(gang);
}

// The kind word of a gang's data: kKindLf for an 8-byte block that says so.
DWORD KindOf(IParamGang* gang, DWORD* colour) {
    void* data = nullptr;
    ULONG size = 0;
    // These defaults stand when the data is absent or has another size: colour 0 and the regular
    // kind. Only a block of exactly two DWORDs, 8 bytes, replaces them.
    DWORD words[2] = {0, kKindRegular};
    if (SUCCEEDED(gang->GetData(&data, &size)) && data && size == sizeof words) std::memcpy(words, data, sizeof words);
    // The block is the caller's to free, whatever its size turned out to be.
    if (data) CoTaskMemFree(data);
    if (colour) *colour = words[0];
    return size == sizeof words ? words[1] : kKindRegular;
}

}  // namespace

// Places past the table wrap round, so place 24 gets the colour of place 0 and place 25 that of
// place 1.
DWORD CFenwirthDoc::DefaultGangColour(size_t place) { return kDefaultColours[place % std::size(kDefaultColours)]; }

// A gang is held once at most, with exactly one reference, so repeated calls from a new listing
// add nothing. The reference is taken after push_back, so an allocation failure there leaves no
// extra count behind.
void CFenwirthDoc::HoldGang(IParamGang* gang) {
    if (!gang || std::find(m_heldGangs.begin(), m_heldGangs.end(), gang) != m_heldGangs.end()) return;
    m_heldGangs.push_back(gang);
    gang->AddRef();
}

// Does nothing for a gang that is not held, so callers need not check first. The entry goes before
// the reference, because Release may destroy the gang.
void CFenwirthDoc::ReleaseGang(IParamGang* gang) {
    auto it = std::find(m_heldGangs.begin(), m_heldGangs.end(), gang);
    if (it == m_heldGangs.end()) return;
    m_heldGangs.erase(it);
    gang->Release();
}

// Gives back the references only; the id lists are left for the caller to clear, as DeleteAllGangs
// does.
void CFenwirthDoc::ReleaseAllGangs() {
    for (IParamGang* gang : m_heldGangs) gang->Release();
    m_heldGangs.clear();
}

// Makes a regular gang, lists its id at the end of m_gangs and holds it. The name is cut at 31
// characters, and a null name gives an empty one. The id is handed out only on success.
HRESULT CFenwirthDoc::CreateGang(IUnknown* automation, GUID* id, DWORD colour, LPCWSTR name) {
    ComPtr<IParamGangs> gangs;
    HRESULT hr = GangsOf(automation, &gangs);
    if (FAILED(hr)) return hr;
    WCHAR buffer[32] = {};
    for (int i = 0; name && name[i] && i < 31; ++i) buffer[i] = name[i];
    ComPtr<IParamGang> gang;
    hr = gangs.Get()->Create(nullptr, buffer, &gang);
    if (FAILED(hr) || !gang.Get()) return FAILED(hr) ? hr : E_FAIL;
    GUID made = {};
    hr = gang.Get()->GetID(&made);
    DWORD words[2] = {colour, kKindRegular};
    if (SUCCEEDED(hr)) hr = gang.Get()->SetData(words, sizeof words);
    if (SUCCEEDED(hr)) {
        try {
            // Room in m_heldGangs is made first, so the push_back inside HoldGang cannot throw
            // once the id is listed. If either allocation here fails, neither list has changed and
            // only the new gang has to be deleted.
            m_heldGangs.reserve(m_heldGangs.size() + 1);
            m_gangs.push_back(made);
            HoldGang(gang.Get());
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    // A gang the list cannot hold is no gang of the document.
    if (FAILED(hr)) {
        gangs.Get()->Delete(gang.Get());
        return hr;
    }
    if (id) *id = made;
    return S_OK;
}

HRESULT CFenwirthDoc::DeleteGang(IUnknown* automation, const GUID& id) {
    ComPtr<IParamGangs> gangs;
    HRESULT hr = GangsOf(automation, &gangs);
    if (FAILED(hr)) return hr;
    ComPtr<IParamGang> gang;
    GUID key = id;
    hr = gangs.Get()->Find(&key, &gang);
    if (FAILED(hr) || !gang.Get()) return FAILED(hr) ? hr : E_INVALIDARG;
    std::erase(m_gangs, id);
    std::erase(m_outputGangs, id);
    hr = UnadviseAndDelete(gangs.Get(), gang.Get());
    // The local ComPtr still has its own reference, so the gang outlives this call. The held
    // reference is given up even when the deletion failed, and the deletion's result is what the
    // caller sees.
    ReleaseGang(gang.Get());
    return hr;
}

// Changes name and colour but not kind. The name is cut at 259 characters, and if setting it fails
// the colour is left as it was.
HRESULT CFenwirthDoc::SetGangProperties(IUnknown* automation, IParamGang* gang, DWORD colour, LPCWSTR name) {
    if (!gang || !name) return E_POINTER;
    ComPtr<IParamGangs> gangs;
    HRESULT hr = GangsOf(automation, &gangs);
    if (FAILED(hr)) return hr;
    WCHAR buffer[260] = {};
    for (int i = 0; name[i] && i < 259; ++i) buffer[i] = name[i];
    // SetData replaces both words, so the present kind is read first and written back. Without
    // that, recolouring an "LF" gang would make it regular at the next listing.
    DWORD words[2] = {colour, KindOf(gang, nullptr)};
    hr = gang->SetName(buffer);
    if (SUCCEEDED(hr)) hr = gang->SetData(words, sizeof words);
    return hr;
}

// Answers from m_outputGangs alone, so the list must have been filled by ListGangs or
// MakeOutputGangs beforehand.
BOOL CFenwirthDoc::IsReservedGang(const GUID& id) const {
    return std::find(m_outputGangs.begin(), m_outputGangs.end(), id) != m_outputGangs.end();
}

// Returns S_FALSE when there is no quick gang. Otherwise the references are released and
// m_quickGang becomes null even if the deletion failed or automation is null; the result still
// reports the failure.
HRESULT CFenwirthDoc::DropQuickGang(IUnknown* automation) {
    if (!m_quickGang) return S_FALSE;
    GUID id = {};
    HRESULT hr = m_quickGang->GetID(&id);
    ComPtr<IParamGangs> gangs;
    if (SUCCEEDED(hr)) hr = GangsOf(automation, &gangs);
    if (SUCCEEDED(hr)) hr = UnadviseAndDelete(gangs.Get(), m_quickGang);
    // Two references exist, one in m_heldGangs and one in m_quickGang. The held one goes here; the
    // other keeps the pointer valid until the Release below.
    ReleaseGang(m_quickGang);
    ComPtr<fwauto::IAutomationDoc> doc;
    if (automation && SUCCEEDED(automation->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(&doc))) &&
        doc.Get())
        doc.Get()->OnQuickGangDeleted();
    m_quickGang->Release();
    m_quickGang = nullptr;
    return hr;
}

HRESULT CFenwirthDoc::DeleteAllGangs(IUnknown* automation) {
    if (!automation) return E_POINTER;
    // The quick gang goes first, by its own path, so that the automation document is notified and
    // m_quickGang does not outlive its gang.
    DropQuickGang(automation);
    ComPtr<IParamGangs> gangs;
    HRESULT hr = GangsOf(automation, &gangs);
    if (FAILED(hr)) return hr;
    for (;;) {
        // A fresh enumerator is taken for each deletion and only its first gang is used, so no
        // enumerator is carried on over a collection that has just changed.
        ComPtr<IEnumParamGangs> list;
        hr = gangs.Get()->Enum(&list);
        if (FAILED(hr) || !list.Get()) break;
        ComPtr<IParamGang> gang;
        ULONG n = 0;
        if (list.Get()->Next(1, &gang, &n) != S_OK || n != 1 || !gang.Get()) break;
        hr = UnadviseAndDelete(gangs.Get(), gang.Get());
        ReleaseGang(gang.Get());
        if (FAILED(hr)) break;
    }
    // The lists and held references are emptied even when the loop stopped on an error, which is
    // then returned.
    m_gangs.clear();
    m_outputGangs.clear();
    ReleaseAllGangs();
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CFenwirthDoc::CreateQuickGang(IUnknown* automation) {
    // Any earlier quick gang must go first: Find below writes straight into m_quickGang, and a
    // reference still there would be lost.
    DropQuickGang(automation);
    CString name;
    if (!name.LoadString(kQuickGangName)) name = u"Quick Gang";
    GUID id = {};
    HRESULT hr = CreateGang(automation, &id, kQuickGangColour, name.GetString());
    if (FAILED(hr)) return hr;
    // The quick gang is not one of the listed gangs.
    m_gangs.pop_back();
    ComPtr<IParamGangs> gangs;
    hr = GangsOf(automation, &gangs);
    // Find gives m_quickGang a reference of its own beside the held one; DropQuickGang releases
    // both.
    if (SUCCEEDED(hr)) hr = gangs.Get()->Find(&id, &m_quickGang);
    if (FAILED(hr) || !m_quickGang) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<fwauto::IAutomationDoc> doc;
    if (SUCCEEDED(automation->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(&doc))) && doc.Get())
        doc.Get()->OnQuickGangCreated(m_quickGang);
    return S_OK;
}

// One walk of the automation document's gangs for both lists: each gang but the quick one is
// held and listed by its kind, once; with outputsOnly the regular ones are passed over.
HRESULT CFenwirthDoc::TakeListedGangs(IParamGangs* gangs, BOOL outputsOnly, unsigned int* found) {
    unsigned int count = 0;
    ComPtr<IEnumParamGangs> list;
    HRESULT hr = gangs->Enum(&list);
    if (FAILED(hr) || !list.Get()) return FAILED(hr) ? hr : E_FAIL;
    for (;;) {
        ComPtr<IParamGang> gang;
        ULONG n = 0;
        if (list.Get()->Next(1, &gang, &n) != S_OK || n != 1 || !gang.Get()) break;
        // The count covers every gang met, including the quick one and those skipped below, so it
        // tells whether the automation document is empty, not how many ids were listed.
        ++count;
        GUID id = {};
        if (gang.Get() == m_quickGang || FAILED(gang.Get()->GetID(&id))) continue;
        const BOOL output = KindOf(gang.Get(), nullptr) == kKindLf;
        if (outputsOnly && !output) continue;
        std::vector<GUID>& listed = output ? m_outputGangs : m_gangs;
        // With outputsOnly the lists are not cleared beforehand, so ids already known have to be
        // skipped here.
        if (std::find(listed.begin(), listed.end(), id) != listed.end()) continue;
        try {
            // As in CreateGang, reserving first means HoldGang cannot fail after the id is listed.
            // On failure, gangs taken earlier in the walk stay listed and found is not written.
            m_heldGangs.reserve(m_heldGangs.size() + 1);
            listed.push_back(id);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        HoldGang(gang.Get());
    }
    if (found) *found = count;
    return S_OK;
}

HRESULT CFenwirthDoc::ListGangs(IUnknown* automation, unsigned int* found) {
    ComPtr<IParamGangs> gangs;
    HRESULT hr = GangsOf(automation, &gangs);
    if (FAILED(hr)) return hr;
    // Cleared only once the gangs interface is at hand, so a failure before this keeps the old
    // lists. Held references stay, and HoldGang skips the ones it meets again.
    m_gangs.clear();
    m_outputGangs.clear();
    return TakeListedGangs(gangs.Get(), FALSE, found);
}

HRESULT CFenwirthDoc::SyncGangs(IUnknown* automation, LONG fileFormat, BOOL makeOutputGangs) {
    unsigned int count = 0;
    HRESULT hr = ListGangs(automation, &count);
    if (FAILED(hr)) return hr;
    // Defaults are made only for an automation document with no gangs at all and a file format
    // below 10; an empty one of format 10 or above stays empty.
    if (count == 0 && fileFormat < 10) {
        for (int i = 0; i < GetDefaultGangCount(); ++i) {
            const WCHAR name[2] = {static_cast<WCHAR>(u'A' + i), 0};
            // The name runs from "A" at i = 0 to "X" at i = 23. The colour table is indexed
            // without wrapping here, so the default count must not exceed 24.
            hr = CreateGang(automation, nullptr, kDefaultColours[i], name);
            if (FAILED(hr)) return hr;
        }
    }
    if (CProjectGraph* graph = makeOutputGangs ? GetProjectGraph() : nullptr) {
        LONG mains = 0;
        hr = graph->Manager().GetBusCount(&mains, 2);
        if (FAILED(hr)) return hr;
        hr = MakeOutputGangs(automation, mains);
        if (FAILED(hr)) return hr;
    }
    return CreateQuickGang(automation);
}

HRESULT CFenwirthDoc::MakeOutputGangs(IUnknown* automation, LONG mainCount) {
    ComPtr<IParamGangs> gangs;
    HRESULT hr = GangsOf(automation, &gangs);
    if (FAILED(hr)) return hr;
    // Those the automation document holds that the list lacks (a project loaded without a sync).
    hr = TakeListedGangs(gangs.Get(), TRUE, nullptr);
    if (FAILED(hr)) return hr;
    // Tops the list up to mainCount - 1 gangs, numbering from the list's size. With mainCount 4
    // and an empty list it makes "LF 1", "LF 2" and "LF 3"; with one listed, it makes only the
    // last two. Nothing is removed when the list is already longer.
    for (LONG i = LONG(m_outputGangs.size()) + 1; i < mainCount; ++i) {
        WCHAR name[32] = {};
        CString text;
        text.Format(u"LF %d", int(i));
        for (int c = 0; c < text.GetLength() && c < 31; ++c) name[c] = text[c];
        ComPtr<IParamGang> gang;
        hr = gangs.Get()->Create(nullptr, name, &gang);
        if (FAILED(hr) || !gang.Get()) return FAILED(hr) ? hr : E_FAIL;
        DWORD words[2] = {kOutputGangColour, kKindLf};
        GUID id = {};
        hr = gang.Get()->SetData(words, sizeof words);
        if (SUCCEEDED(hr)) hr = gang.Get()->GetID(&id);
        if (SUCCEEDED(hr)) {
            try {
                m_heldGangs.reserve(m_heldGangs.size() + 1);
                m_outputGangs.push_back(id);
            } catch (const std::bad_alloc&) {
                hr = E_OUTOFMEMORY;
            }
        }
        // Only the gang at hand is deleted; those finished in earlier rounds stay listed, and a
        // later call carries on after them.
        if (FAILED(hr)) {
            gangs.Get()->Delete(gang.Get());
            return hr;
        }
        HoldGang(gang.Get());
    }
    return S_OK;
}
