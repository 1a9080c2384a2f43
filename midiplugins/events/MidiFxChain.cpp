/*
 * Keeps an ordered chain of MIDI event filter plug-ins, from finding their classes in the registry
 * to saving and loading them with their state. An effect is created from its class id, or replaced
 * by a placeholder, and then attached to a context that the chain makes once and shares among its
 * effects. Edits work on the chain's own list, m_fx; PublishPlayList then builds a separate list
 * of filters from it and swaps that in for playback, so a change to the order or a bypass has no
 * effect there until it is published. Saving and loading run through two nested chunk classes, one
 * for the chain and one for each effect. A load first reads everything into effects without
 * plug-ins, and only when the whole chunk has been read does it create, fill and attach them.
 */
#include "midiplugins/events/MidiFxChain.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "midiplugins/events/PlugInPlaceholder.h"
#include "foundation/DebugLog.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistStream.h"
#include "model/PlugInStateBlock.h"
#include "platform/com/ClassRegistry.h"
#include "platform/mfc/String.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/win/Memory.h"
#include "platform/win/Registry.h"
#include "platform/win/Text.h"

namespace {

constexpr const char16_t* kMidiFiltersKey = u"Software\\Fenwirth Music Software\\MIDI Filters";
constexpr const char16_t* kSoftSynthsKey = u"MfxSoftSynths";

// The subkey count of an open key; 0 when it cannot be read.
int SubKeyCount(HKEY key) {
    DWORD subKeys = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr) != ERROR_SUCCESS)
        subKeys = 0;
    return static_cast<int>(subKeys);
}

// Gives an empty text when the object is no placeholder, since the buffer starts zeroed. The last
// byte is forced to 0, so the conversion ends inside the buffer however long the name was.
std::u16string PlaceholderName(IUnknown* plugIn) {
    ComPtr<IPlugInPlaceholder> p = QueryFace<IPlugInPlaceholder>(plugIn, IID_IPlugInPlaceholder);
    char name[128] = {};
    if (p) p->GetDisplayName(name, sizeof name);
    name[sizeof name - 1] = 0;
    return AnsiToUtf16(name);
}

}  // namespace

// The name is the default value of the class's key under CLSID. An empty result covers each
// failure: no such key, no value, a type other than REG_SZ or a text too long for the buffer.
std::u16string GetClassUserTypeName(REFCLSID classId) {
    // A GUID in braces takes 38 characters, and the terminator makes 39.
    WCHAR id[39];
    if (!StringFromGUID2(classId, id, 39)) return {};
    HKEY key = nullptr;
    const std::u16string path = u"CLSID\\" + std::u16string(id);
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    WCHAR buffer[257] = {};
    // One unit less than the buffer is offered, so the zeroed last unit still ends a text stored
    // without a terminator.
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
    const int n = SubKeyCount(key);
    RegCloseKey(key);
    return n;
}

// Leaves the caller's id as it was on any failure, so a caller that must tell the cases apart sets
// it to a known value first. The index is a position in the registry's enumeration, which can
// shift when a subkey is added or removed between calls.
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
    // Parsed into a local first, so a subkey name that is no class id cannot disturb the caller's
    // value.
    CLSID id;
    if (SUCCEEDED(CLSIDFromString(name, &id))) *out = id;
}

BOOL ReadRegString(HKEY key, LPCWSTR valueName, std::u16string* out) {
    if (!out) return FALSE;
    // At most 260 bytes of text, with room for a terminator the store may not have written.
    WCHAR buffer[131] = {};
    // A value of more than 260 bytes is refused rather than cut: the query then reports an error
    // and the caller's text stays untouched.
    DWORD bytes = 260, type = 0;
    if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ)
        return FALSE;
    // The byte count decides where the text ends: 8 bytes put the zero at unit 4, and a full 260
    // bytes put it at unit 130, the last of the buffer's 131.
    buffer[std::min<DWORD>(bytes / sizeof(WCHAR), 130)] = 0;
    *out = buffer;
    return TRUE;
}

int GetSoftSynthCount() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kSoftSynthsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    const int n = SubKeyCount(key);
    RegCloseKey(key);
    return n;
}

// The subkey's name is itself the class id, and its values hold the rest. A null pointer means the
// caller does not want that item, and its value is then not read, so its absence cannot fail the
// call. On FALSE the items read before the failing one have already been written.
BOOL GetSoftSynthInfo(int index, CLSID* classId, std::u16string* description, std::u16string* helpFile,
                      DWORD* helpTopic) {
    if (index < 0) return FALSE;
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kSoftSynthsKey, 0, KEY_READ, &root) != ERROR_SUCCESS) return FALSE;
    WCHAR name[129] = {};
    DWORD chars = 128;
    const LONG rc = RegEnumKeyExW(root, static_cast<DWORD>(index), name, &chars, nullptr, nullptr, nullptr, nullptr);
    HKEY key = nullptr;
    // An enumeration that failed, as it does past the last subkey, skips the open, so name is used
    // only when it was filled. The opened subkey stays valid after its parent is closed.
    const bool opened = rc == ERROR_SUCCESS && RegOpenKeyExW(root, name, 0, KEY_READ, &key) == ERROR_SUCCESS;
    RegCloseKey(root);
    if (!opened) return FALSE;
    CLSID id;
    BOOL ok = SUCCEEDED(CLSIDFromString(name, &id));
    if (ok && classId) *classId = id;
    // Each asked for in turn; a text that cannot be read ends the reading.
    if (ok && description) ok = ReadRegString(key, u"Description", description);
    if (ok && helpFile) ok = ReadRegString(key, u"HelpFilePath", helpFile);
    if (ok && helpTopic) {
        DWORD value = 0, bytes = sizeof value, type = 0;
        ok = RegQueryValueExW(key, u"HelpFileTopic", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) ==
                     ERROR_SUCCESS &&
             type == REG_DWORD;
        if (ok) *helpTopic = value;
    }
    RegCloseKey(key);
    return ok;
}

// ---- One effect --------------------------------------------------------------------------------

void CMidiFx::SetPlugIn(IUnknown* plugIn) {
    // The placeholder flag is worked out afresh from the object's interfaces at each call, so it
    // cannot drift from the object held. PublishPlayList relies on it to leave placeholders out of
    // playback.
    m_plugIn = ComPtr<IUnknown>(plugIn);
    placeholder = QueryFace<IPlugInPlaceholder>(plugIn, IID_IPlugInPlaceholder) ? TRUE : FALSE;
}

// Returns S_OK at once when a plug-in is already held. Otherwise the result tells what was made:
// the creation call's own success code for the real plug-in, S_FALSE for a placeholder.
// InsertPlugIn passes that code on, so its callers can tell the two apart while SUCCEEDED holds
// for both.
HRESULT CMidiFx::Create(DWORD flags) {
    if (m_plugIn) return S_OK;
    const std::u16string typeName = GetClassUserTypeName(classId);
    // The registered name replaces the one the effect had; an unregistered class keeps the old
    // name, which is then what the placeholder shows.
    if (!typeName.empty()) name = typeName;
    HRESULT hr = E_FAIL;
    if (!(flags & kMidiFxPlaceholderOnly)) {
        IUnknown* made = nullptr;
        hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IMfxEventFilter, reinterpret_cast<void**>(&made));
        if (SUCCEEDED(hr) && made) {
            SetPlugIn(made);
            // SetPlugIn holds a reference of its own, so the one from the creation call is given
            // back here.
            made->Release();
            return hr;
        }
    }
    // Without either placeholder flag a failure ends here. A creation that reported success but
    // gave no object is turned into E_FAIL, so success is never returned with nothing held.
    if (!(flags & (kMidiFxPlaceholderOnFailure | kMidiFxPlaceholderOnly))) return FAILED(hr) ? hr : E_FAIL;
    // An installed placeholder class first; else the built-in one.
    IUnknown* stand = nullptr;
    hr = CoCreateInstance(CLSID_PlugInPlaceholder, nullptr, CLSCTX_INPROC_SERVER, IID_IMfxEventFilter,
                          reinterpret_cast<void**>(&stand));
    if (FAILED(hr) || !stand) hr = CreatePlugInPlaceholder(IID_IMfxEventFilter, reinterpret_cast<void**>(&stand));
    if (FAILED(hr) || !stand) return FAILED(hr) ? hr : E_FAIL;
    // Takes over the creation reference, so the early return below releases the object, and so
    // does the normal end once SetPlugIn has its own reference.
    ComPtr<IUnknown> held;
    held.Attach(stand);
    ComPtr<IPlugInPlaceholder> p = QueryFace<IPlugInPlaceholder>(stand, IID_IPlugInPlaceholder);
    if (!p) return E_NOINTERFACE;
    p->SetPlugInKind(2);
    char ansi[256];
    Utf16ToAnsiBuffer(name, ansi, sizeof ansi);
    p->SetDisplayName(ansi);
    // The placeholder is told the class it stands for, as its own class is a different one.
    p->SetOriginalClassId(&classId);
    SetPlugIn(stand);
    return S_FALSE;
}

// The effect takes the block over: the block held before is freed, unless the same handle is
// passed again, which must survive the call. Null just drops the old block.
HRESULT CMidiFx::SetStateBlock(HGLOBAL block) {
    if (m_stateBlock && m_stateBlock != block) GlobalFree(m_stateBlock);
    m_stateBlock = block;
    return S_OK;
}

// Hands the state read from a file to the plug-in, which Create must have made first. The pending
// copy is emptied before anything can fail, so a caller that wants a second try must keep its own
// copy, as the loading code does. State that was accepted becomes the kept state that StateForSave
// can fall back on.
HRESULT CMidiFx::ApplyPendingState() {
    if (!hasPendingState) return S_OK;
    std::vector<BYTE> state;
    state.swap(pendingState);
    hasPendingState = FALSE;
    if (!QueryFace<IPersistStream>(m_plugIn.Get(), IID_IPersistStream)) return E_NOINTERFACE;
    // A placeholder has to learn the size before the load, since it cannot know the layout of
    // another plug-in's data.
    if (ComPtr<IPlugInPlaceholder> p = QueryFace<IPlugInPlaceholder>(m_plugIn.Get(), IID_IPlugInPlaceholder))
        p->SetStateSize(static_cast<DWORD>(state.size()));
    const HRESULT hr = LoadPlugInState(m_plugIn.Get(), state.data(), state.size());
    if (SUCCEEDED(hr)) {
        keptState.swap(state);
        hasKeptState = TRUE;
    }
    return hr;
}

namespace {
// Shared by the effects of all chains, not kept for each effect.
std::atomic<bool> g_failedSaveLogged{false};
}  // namespace

// Each good save renews the kept copy, so a later failure falls back on the latest state that
// could be saved. A plug-in without persistence, or one that fails before any state was kept,
// gives an empty result, which is stored as size 0.
std::vector<BYTE> CMidiFx::StateForSave() {
    std::vector<BYTE> state;
    const HRESULT hr = SavePlugInState(m_plugIn.Get(), TRUE, &state);
    if (SUCCEEDED(hr)) {
        keptState = state;
        hasKeptState = TRUE;
        return state;
    }
    if (hr == E_NOINTERFACE || !hasKeptState) return {};
    LogAbsentOnce(g_failedSaveLogged, g_sequencerEngineLog,
                  "MIDI effect chain: a plug-in could not save its state; the last state it had is saved instead");
    return keptState;
}

// ---- The chain ---------------------------------------------------------------------------------

CMidiFxChain::CMidiFxChain(CSeq* project, const MidiFxContextServices& services)
    : m_project(project), m_services(services) {}

// The order matters: RemoveAll detaches the effects while the context still exists, and each
// removal publishes a shorter list. The last, empty list is then deleted, and the chain's
// reference on the context goes last.
CMidiFxChain::~CMidiFxChain() {
    RemoveAll();
    delete m_play.Exchange(nullptr);
    if (m_context) m_context->Release();
}

// Only notified owns references. The pointers in playing repeat some of its entries, so releasing
// those as well would release twice.
MidiFxPlayList::~MidiFxPlayList() {
    for (IMfxEventFilter* f : notified) f->Release();
}

// Builds the new list completely before swapping it in, then deletes the one it replaces. A
// bypassed effect stays in notified but is left out of playing. With effects A, B (bypassed) and
// C, notified holds A, B, C and playing holds A, C; with the whole chain bypassed, playing is
// empty. Placeholders are in neither.
void CMidiFxChain::PublishPlayList() {
    auto* next = new MidiFxPlayList;
    next->notified.reserve(m_fx.size());
    for (CMidiFx* fx : m_fx) {
        if (fx->placeholder) continue;
        ComPtr<IMfxEventFilter> filter = QueryFace<IMfxEventFilter>(fx->GetPlugIn(), IID_IMfxEventFilter);
        if (!filter) continue;
        // Detach passes the query's reference to the list, whose destructor releases it.
        next->notified.push_back(filter.Detach());
        if (!m_bypass && !fx->bypass) next->playing.push_back(next->notified.back());
    }
    delete m_play.Exchange(next);
}

void CMidiFxChain::SetChainBypass(DWORD bypass) {
    // The bypass is read only while a list is built, so setting it takes effect through the
    // publish that follows.
    m_bypass = bypass;
    PublishPlayList();
}

STDMETHODIMP CMidiFxChain::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown) {
        *object = static_cast<IFxChain*>(this);
        return S_OK;
    }
    if (riid == IID_IFxChainInsert) {
        *object = static_cast<IFxChainInsert*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

static_assert(sizeof(FxPlugInInfo) == kFxDescriptorBytes, "the descriptor is the plug-in record");

// The bytes are copied straight over the record, hence the exact size check and the assertion
// above. InsertPlugIn works on this copy, so an instance id it generates does not reach the
// caller's bytes.
HRESULT CMidiFxChain::InsertFromDescriptor(LONG index, const BYTE* descriptor, DWORD bytes) {
    if (!descriptor) return E_POINTER;
    if (bytes != kFxDescriptorBytes) return E_INVALIDARG;
    FxPlugInInfo info;
    std::memcpy(&info, descriptor, sizeof info);
    return InsertPlugIn(static_cast<int>(index), &info, 0);
}

BOOL CMidiFxChain::GetEntryInfo(LONG index, FxEntryInfo* info) {
    CMidiFx* fx = GetAt(index);
    if (!fx || !info) return FALSE;
    *info = FxEntryInfo{};
    info->instanceId = fx->instanceId;
    info->classId = fx->classId;
    // A longer name is cut at 63 units. The copy adds no terminator; the zeros after the text come
    // from clearing the record above.
    const size_t n = std::min<size_t>(fx->name.size(), 63);
    std::memcpy(info->name, fx->name.data(), n * sizeof(WCHAR));
    info->bypassed = fx->bypass ? TRUE : FALSE;
    return TRUE;
}

// The caller receives a counted reference and must release it.
BOOL CMidiFxChain::GetPlugIn(LONG index, IUnknown** plugIn) {
    CMidiFx* fx = GetAt(index);
    if (!plugIn || !fx || !fx->GetPlugIn()) return FALSE;
    *plugIn = fx->GetPlugIn();
    (*plugIn)->AddRef();
    return TRUE;
}

// Gives the effect the chain's context, made at the first attach, and then connects its input
// port. InsertPlugIn and the loading code call this before the effect is published, so playback
// does not meet a filter without its context.
HRESULT CMidiFxChain::Attach(CMidiFx* fx) {
    if (!m_context) m_context = new CMidiFxContext(m_project, m_services);
    ComPtr<IMfxEventFilter> filter = QueryFace<IMfxEventFilter>(fx->GetPlugIn(), IID_IMfxEventFilter);
    if (!filter) return E_NOINTERFACE;
    IUnknown* context = nullptr;
    m_context->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&context));
    HRESULT hr = filter->AttachContext(context);
    // Drops only the reference the query gave; the chain keeps its own in m_context.
    context->Release();
    if (SUCCEEDED(hr)) hr = m_context->ConnectInputPort(fx->GetPlugIn());
    return FAILED(hr) ? hr : S_OK;
}

// The effect joins the list only after creation, attachment and the persistence check have all
// succeeded, so a failure leaves the chain unchanged. A position equal to the count appends. A
// null instance id is replaced in the caller's record, which lets the caller learn the new one.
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
    if (SUCCEEDED(hr) && !QueryFace<IPersistStream>(fx->GetPlugIn(), IID_IPersistStream)) hr = E_NOINTERFACE;
    if (FAILED(hr)) {
        delete fx;
        return hr;
    }
    m_fx.insert(m_fx.begin() + pos, fx);
    PublishPlayList();
    return created;
}

BOOL CMidiFxChain::RemovePlugIn(int pos) {
    CMidiFx* fx = GetAt(pos);
    if (!fx) return FALSE;
    // Out of the play list before the effect loses its context.
    m_fx.erase(m_fx.begin() + pos);
    PublishPlayList();
    if (ComPtr<IMfxEventFilter> f = QueryFace<IMfxEventFilter>(fx->GetPlugIn(), IID_IMfxEventFilter)) f->DetachContext();
    delete fx;
    return TRUE;
}

// Takes a ready-made object instead of creating one from a class. It always gets a new instance
// id, and its class id is the one the object reports through IPersistStream.
BOOL CMidiFxChain::InsertPlugInObject(int pos, IUnknown* object) {
    if (pos < 0 || pos > GetCount() || !QueryFace<IMfxEventFilter>(object, IID_IMfxEventFilter)) return FALSE;
    CMidiFx* fx = new CMidiFx;
    if (ComPtr<IPersistStream> p = QueryFace<IPersistStream>(object, IID_IPersistStream)) p->GetClassID(&fx->classId);
    CoCreateGuid(&fx->instanceId);
    fx->SetPlugIn(object);
    fx->name = fx->placeholder ? PlaceholderName(object) : GetClassUserTypeName(fx->classId);
    m_fx.insert(m_fx.begin() + pos, fx);
    PublishPlayList();
    return TRUE;
}

BOOL CMidiFxChain::GetPlugInInfo(int pos, FxPlugInInfo* info) {
    CMidiFx* fx = GetAt(pos);
    if (!fx || !info || !fx->GetPlugIn()) return FALSE;
    ComPtr<IPersistStream> persist = QueryFace<IPersistStream>(fx->GetPlugIn(), IID_IPersistStream);
    if (!persist) return FALSE;
    *info = FxPlugInInfo{};
    info->instanceId = fx->instanceId;
    // The class id comes from the object itself, not from the effect's own field, and the name
    // below is looked up from it unless the object is a placeholder.
    persist->GetClassID(&info->classId);
    if (fx->placeholder) {
        Utf16ToAnsiBuffer(PlaceholderName(fx->GetPlugIn()), info->name, sizeof info->name);
        info->placeholder = 1;
    } else {
        Utf16ToAnsiBuffer(GetClassUserTypeName(info->classId), info->name, sizeof info->name);
    }
    info->set1 = info->set2 = 1;
    info->bypass = fx->bypass;
    return TRUE;
}

// targetPos counts places in the list as it stands before the move, and the count itself means the
// end. Between two chains the effect leaves the first list, and that is published, before it
// enters the second, so the two play lists do not hold it together.
BOOL CMidiFxChain::MovePlugIn(int pos, CMidiFxChain* target, int targetPos) {
    CMidiFx* fx = GetAt(pos);
    if (!target || !fx || !fx->GetPlugIn() || targetPos < 0 || targetPos > target->GetCount()) return FALSE;
    if (target != this) {
        m_fx.erase(m_fx.begin() + pos);
        PublishPlayList();
        target->m_fx.insert(target->m_fx.begin() + targetPos, fx);
        target->PublishPlayList();
        return TRUE;
    }
    // Inserted before the old entry is erased, so the old entry moves up by one when the target is
    // at or before it. In A B C D, moving 3 to 1 gives A D B C D and entry 4 goes; moving 1 to 3
    // gives A B C B D and entry 1 goes, leaving A C B D.
    m_fx.insert(m_fx.begin() + targetPos, fx);
    m_fx.erase(m_fx.begin() + (targetPos <= pos ? pos + 1 : pos));
    PublishPlayList();
    return TRUE;
}

void CMidiFxChain::RemoveAll() {
    while (!m_fx.empty()) RemovePlugIn(0);
}

DWORD CMidiFxChain::GetPlugInBypass(int pos) const {
    CMidiFx* fx = GetAt(pos);
    return fx ? fx->bypass : 0;
}

// A position outside the chain is ignored, and GetPlugInBypass answers 0 for one.
void CMidiFxChain::SetPlugInBypass(int pos, DWORD bypass) {
    CMidiFx* fx = GetAt(pos);
    if (!fx) return;
    fx->bypass = bypass;
    PublishPlayList();
}

// ---- Persistence -------------------------------------------------------------------------------

namespace {

// The top bit is set, so FAILED holds for it and reading stops at a part of an unknown version.
constexpr HRESULT kUnknownChunkVersion = static_cast<HRESULT>(0x8CA20008);

HRESULT SerializeText(CPersistArchive* ar, std::u16string* text) {
    CString s(ar->IsStoring() ? text->c_str() : u"");
    const HRESULT hr = ar->SerializeString(&s);
    if (SUCCEEDED(hr) && !ar->IsStoring()) *text = static_cast<LPCWSTR>(s);
    return hr;
}

// Names the code page cannot hold are stored a second time, whole, in a version 1 part (UTF-16LE
// after a count of units); chunks whose names fit stay as they always were.
BOOL FitsCodePage(const std::u16string& text) { return AnsiToUtf16(Utf16ToAnsi(text)) == text; }
// Checked on loading only, before any memory is taken for the name.
constexpr DWORD kMaxNameUnits = 0x10000;

// One routine for both directions: the count is written from the text or read from the stream.
// When loading, the count must pass the limit and fit the remaining bytes before it sizes the
// buffer, and the text changes only after all bytes have been read.
HRESULT SerializeWideText(CPersistArchive* ar, std::u16string* text) {
    DWORD units = static_cast<DWORD>(ar->IsStoring() ? text->size() : 0);
    HRESULT hr = ar->SerializeDWord(&units);
    if (FAILED(hr)) return hr;
    if (!ar->IsStoring()) {
        if (units > kMaxNameUnits) return STG_E_INVALIDHEADER;
        hr = ar->CheckRemaining(units, 2);
        if (FAILED(hr)) return hr;
    }
    std::vector<BYTE> bytes(size_t(units) * 2);
    if (ar->IsStoring())
        for (size_t i = 0; i < text->size(); ++i) {
            // Low byte first, whatever the machine's own order: the unit 0x20AC is stored as AC
            // 20, and the loop at the end joins the two again.
            bytes[2 * i] = static_cast<BYTE>((*text)[i]);
            bytes[2 * i + 1] = static_cast<BYTE>((*text)[i] >> 8);
        }
    if (units) hr = ar->SerializeBytes(static_cast<DWORD>(bytes.size()), bytes.data());
    if (FAILED(hr) || ar->IsStoring()) return hr;
    text->resize(units);
    for (size_t i = 0; i < units; ++i) (*text)[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return S_OK;
}

// The version a chunk is saved in: 1 when its name needs the whole form; loads read both.
DWORD ChunkTag(DWORD id, BOOL storing, const std::u16string& name) {
    // The id fills the upper 16 bits and the version the lower, which Serialize tests. For id
    // 0x1022 a name that fits gives 0x10220000 and any other 0x10220001. Loading always gives
    // version 1, the highest one understood here.
    return id << 16 | (storing && FitsCodePage(name) ? 0 : 1);
}

// One effect inside its chain's chunk.
class CMidiFxChunk final : public COVKPersistObject {
public:
    // Borrowed: the chunk never deletes the effect, which must outlive it.
    CMidiFx* m_fx;
    CMidiFxChunk(CMidiFx* fx, BOOL storing) : COVKPersistObject(ChunkTag(0x1022, storing, fx->name)), m_fx(fx) {}
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        // The version 1 part holds nothing but the whole name, which replaces the code page form
        // read from version 0.
        if ((tag & 0xFFFF) == 1) return SerializeWideText(ar, &m_fx->name);
        if ((tag & 0xFFFF) != 0) return kUnknownChunkVersion;
        HRESULT hr = ar->SerializeGuid(&m_fx->classId);
        if (SUCCEEDED(hr)) hr = ar->SerializeGuid(&m_fx->instanceId);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&m_fx->bypass);
        if (SUCCEEDED(hr)) hr = SerializeText(ar, &m_fx->name);
        if (FAILED(hr)) return hr;
        return ar->IsStoring() ? SaveState(ar) : LoadState(ar);
    }

private:
    // The plug-in's own stream; a plug-in that cannot save leaves a size of 0.
    HRESULT SaveState(CPersistArchive* ar) {
        std::vector<BYTE> state = m_fx->StateForSave();
        DWORD size = static_cast<DWORD>(state.size());
        HRESULT hr = ar->SerializeDWord(&size);
        if (SUCCEEDED(hr) && size) hr = ar->SerializeBytes(size, state.data());
        return hr;
    }
    HRESULT LoadState(CPersistArchive* ar) {
        // A file without an instance id still yields an effect that can be told apart from others.
        if (m_fx->instanceId == GUID_NULL) CoCreateGuid(&m_fx->instanceId);
        // The bytes are only parked in pendingState, because no plug-in exists yet while the chunk
        // is being read. ApplyPendingState delivers them after Create.
        DWORD size = 0;
        HRESULT hr = ar->SerializeDWord(&size);
        if (FAILED(hr) || size == 0) return hr;
        hr = ar->CheckRemaining(size, 1);
        if (FAILED(hr)) return hr;
        // The size comes from the stream and may be large even when it fits the payload, so a
        // failed allocation is turned into an error code here instead of leaving Serialize as an
        // exception.
        try {
            m_fx->pendingState.resize(size);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        hr = ar->SerializeBytes(size, m_fx->pendingState.data());
        if (FAILED(hr)) {
            m_fx->pendingState.clear();
            return hr;
        }
        m_fx->hasPendingState = TRUE;
        return S_OK;
    }
};

}  // namespace

// Saves the chain or reads it back. Effects that were read stay in m_read, owned by the chunk,
// until PlaceRead hands them on; if a later part fails, the destructor deletes them and the
// chain's list has not been touched.
class CMidiFxChainChunk final : public COVKPersistObject {
public:
    CMidiFxChainChunk(CMidiFxChain* chain, IMidiFxSafeMode* safeMode, BOOL storing)
        : COVKPersistObject(ChunkTag(0x1021, storing, chain->m_name)), m_chain(chain), m_safeMode(safeMode) {}
    ~CMidiFxChainChunk() override {
        for (CMidiFx* fx : m_read) delete fx;
    }
    BOOL IsInlineOnly() override { return TRUE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        if ((tag & 0xFFFF) == 1) return SerializeWideText(ar, &m_chain->m_name);
        if ((tag & 0xFFFF) != 0) return kUnknownChunkVersion;
        CMidiFxChain& c = *m_chain;
        // Working copies: when loading, the chain's own fields are set only after every effect has
        // been read, so a failure halfway through this part changes none of them.
        std::u16string name = c.m_name;
        DWORD bypass = c.m_bypass, number = c.m_containerNumber;
        GUID container = c.m_containerId;
        HRESULT hr = SerializeText(ar, &name);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&bypass);
        if (SUCCEEDED(hr)) hr = ar->SerializeGuid(&container);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&number);
        DWORD count = static_cast<DWORD>(c.m_fx.size());
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&count);
        if (FAILED(hr)) return hr;
        if (ar->IsStoring()) {
            for (CMidiFx* fx : c.m_fx) {
                CMidiFxChunk chunk(fx, TRUE);
                hr = ar->SerializeChild(chunk.GetPersistStreamInitFace());
                if (FAILED(hr)) return hr;
            }
            return S_OK;
        }
        // Each effect takes at least its chunk header: a count beyond the payload is damage.
        hr = ar->CheckRemaining(count, 12);
        if (FAILED(hr)) return hr;
        std::vector<CMidiFx*> read;
        // The effect is put in the list even when its read failed, so the clean-up below deletes
        // it along with the earlier ones.
        for (DWORD i = 0; i < count && SUCCEEDED(hr); ++i) {
            CMidiFx* fx = new CMidiFx;
            CMidiFxChunk chunk(fx, FALSE);
            hr = ar->SerializeChild(chunk.GetPersistStreamInitFace());
            read.push_back(fx);
        }
        if (FAILED(hr)) {
            for (CMidiFx* fx : read) delete fx;
            return hr;
        }
        c.m_name = name;
        c.m_bypass = bypass;
        c.m_containerId = container;
        c.m_containerNumber = number;
        m_read.swap(read);  // placed once the whole chunk, names included, has been read
        return S_OK;
    }

    // Each effect either passes to the chain or is deleted by Place, so the list is cleared
    // without deleting anything.
    void PlaceRead() {
        for (CMidiFx* fx : m_read) Place(fx);
        m_read.clear();
    }

private:
    // Makes the effect (or its placeholder), gives it its state and context, and appends it.
    void Place(CMidiFx* fx) {
        CMidiFxChain& c = *m_chain;
        // A chain named Drums with an effect Echo asks about "Drums: Echo"; an unnamed chain asks
        // about "Echo" alone. Without a safe mode object every load is allowed.
        const std::u16string label = c.m_name.empty() ? fx->name : c.m_name + u": " + fx->name;
        const BOOL allowed = m_safeMode ? m_safeMode->AllowPlugInLoad(label) : TRUE;
        // Copied first because the calls below destroy the originals: Create may overwrite the
        // name, and ApplyPendingState empties the state even when it fails.
        const std::u16string storedName = fx->name;
        const std::vector<BYTE> storedState = fx->pendingState;
        const BOOL hadState = fx->hasPendingState;
        HRESULT hr = fx->Create(allowed ? kMidiFxPlaceholderOnFailure : kMidiFxPlaceholderOnly);
        if (SUCCEEDED(hr) && FAILED(fx->ApplyPendingState()) && !fx->placeholder) {
            // A plug-in that refuses its own state would lose it at the next save: a placeholder
            // keeps it instead.
            fx->SetPlugIn(nullptr);
            fx->pendingState = storedState;
            fx->hasPendingState = hadState;
            // Create returns at once while a plug-in is held, so the refusing one had to be
            // dropped above for this call to make anything.
            hr = fx->Create(kMidiFxPlaceholderOnly);
            if (SUCCEEDED(hr) && FAILED(fx->ApplyPendingState())) hr = E_FAIL;
        }
        if (fx->placeholder) fx->name = storedName;  // the file's name, not the registry's
        if (SUCCEEDED(hr)) hr = c.Attach(fx);
        if ((!allowed || fx->placeholder || FAILED(hr)) && m_safeMode)
            m_safeMode->ReportMissingPlugIn(kMidiFxMissingString, fx->name, c.m_name, fx->classId);
        // An effect that has an object stays in the chain even when attaching it failed, and the
        // report above has named it. Only one with no object at all, not even a placeholder, is
        // dropped.
        if (fx->GetPlugIn()) c.m_fx.push_back(fx);
        else delete fx;
    }

    CMidiFxChain* m_chain;
    IMidiFxSafeMode* m_safeMode;
    std::vector<CMidiFx*> m_read;
};

HRESULT CMidiFxChain::Save(IStream* stream) {
    if (!stream) return E_POINTER;
    // No safe mode object is needed, since it is consulted only while effects are being placed.
    CMidiFxChainChunk chunk(this, nullptr, TRUE);
    return chunk.GetPersistStreamFace()->Save(stream, TRUE);
}

HRESULT CMidiFxChain::Load(IStream* stream, IMidiFxSafeMode* safeMode) {
    if (!stream) return E_POINTER;
    // A version 1 part writes the chain's name directly, and version 0 sets all four fields before
    // later parts are read, so the old values are kept here to undo both.
    const std::u16string name = m_name;
    const DWORD bypass = m_bypass, number = m_containerNumber;
    const GUID container = m_containerId;
    CMidiFxChainChunk chunk(this, safeMode, FALSE);
    const HRESULT hr = chunk.GetPersistStreamFace()->Load(stream);
    if (FAILED(hr)) {
        // A part damaged after the first leaves the chain as it was.
        m_name = name;
        m_bypass = bypass;
        m_containerNumber = number;
        m_containerId = container;
        return hr;
    }
    // The effects read are appended behind any the chain already has. Place does not publish, so
    // one publish afterwards shows playback the whole result at once.
    chunk.PlaceRead();
    PublishPlayList();
    return hr;
}

// ---- The insert ----------------------------------------------------------------------------------

STDMETHODIMP CMidiFxInsert::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = riid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr;
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG CMidiFxInsert::Release() {
    // The new count is kept in a local, because the member must not be read once the object has
    // been deleted.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}
