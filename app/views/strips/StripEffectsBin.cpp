/*
 * Presents an effects bin as the rows a strip shows and carries out the edits on it. Rows leave
 * out the chain's EQ plug-in, so a shown index is turned into the bin's raw one before the bin is
 * touched. The bin is looked up afresh for each operation, and successful edits report through
 * Changed. A drag carries a record and a process mark, which CanAccept checks before Drop hands
 * over to MovePlugIn or CopyPlugIn. m_lastPlaced holds the row of the latest placement, which
 * CopyPlugIn reads back after InsertPlugIn.
 */
#include "app/views/strips/StripEffectsBin.h"

#include <algorithm>
#include <cstring>

#include "app/AppTransport.h"
#include "app/EditGuards.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/plugins/EffectPropsView.h"
#include "audio/engine/EngineError.h"
#include "audio/fx/DxPlugIn.h"
#include "audio/fx/EffectsBin.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/BusEffectsCopy.h"
#include "audio/graph/topology/TopologyManager.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/engine/ClipEffects.h"
#include "model/engine/MfxSoftSynth.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/dshow/Filter.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/Clipboard.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Memory.h"
#include "platform/win/Text.h"
#include "platform/win/Thread.h"

namespace {

// {E61D118A-CDB0-4761-B231-827EA8ACF2D3}: a plug-in made for at most five main channels.
constexpr GUID kFxBinFiveMainClass = {0xE61D118A, 0xCDB0, 0x4761, {0xB2, 0x31, 0x82, 0x7E, 0xA8, 0xAC, 0xF2, 0xD3}};
constexpr UINT kFxInsertFailed = 17334, kFxMoveFailed = 18360, kFxSurroundLimit = 18488,
               kFxClipRefused = 17958, kFxCopyStateFailed = 17959;

void FxBinWarn(UINT id, const char16_t* fallback) {
    AfxMessageBox(FxBinText(id, fallback).GetString(), MB_OK | MB_ICONEXCLAMATION);
}


// The entry's object and node at a raw index of the bin; the object with a reference.
IUnknown* FxBinObjectAt(CEffectsBin* bin, LONG raw) {
    // A null bin or an index without a node gives null, so callers can pass on the result of a
    // failed lookup.
    CDxPlugIn* node = bin ? bin->GetPlugInNode(raw) : nullptr;
    return node ? node->GetPlugInObject() : nullptr;
}

// The EQ plug-in is reached through the chain's IBusBinEq. A chain without that interface gives
// null, and then no entry is left out of the rows. The caller releases the object.
IUnknown* FxBinEqObject(CEffectsBin* bin) {
    ComPtr<IBusBinEq> eq;
    if (!bin || FAILED(bin->GetFxChain()->QueryInterface(IID_IBusBinEq, reinterpret_cast<void**>(&eq))) || !eq)
        return nullptr;
    IUnknown* object = nullptr;
    if (FAILED(eq->GetEqPlugIn(&object))) return nullptr;
    return object;
}

}  // namespace

CString FxBinText(UINT id, const char16_t* fallback) {
    CString t;
    // A string that is missing from the resources or empty there is replaced by the fallback.
    if (!t.LoadString(id) || t.IsEmpty()) t = fallback;
    return t;
}

BOOL FxBinRecording(CFenwirthDoc* doc) {
    CAppTransport* t = GetEditGuardTransport(doc ? doc->GetSeq() : nullptr);
    // No transport counts as not recording.
    return t && t->IsRecordingAnything();
}

// Walks the raw entries and counts those that are not the EQ. With four entries and the EQ at raw
// 1, shown 0 gives 0, shown 1 gives 2, shown 2 gives 3 and shown 3 gives -1. An entry without an
// object still counts as a row.
LONG FxBinShownToRaw(CEffectsBin* bin, LONG shown) {
    if (!bin || shown < 0) return -1;
    IUnknown* eq = FxBinEqObject(bin);
    LONG seen = 0, found = -1;
    const LONG n = bin->GetCount();
    for (LONG raw = 0; raw < n && found < 0; ++raw) {
        IUnknown* object = FxBinObjectAt(bin, raw);
        // Only the addresses are compared. The reference to the EQ is held until the loop is over,
        // so its address cannot pass to another object meanwhile.
        const bool isEq = eq && object == eq;
        if (object) object->Release();
        if (isEq) continue;
        if (seen++ == shown) found = raw;
    }
    if (eq) eq->Release();
    return found;
}

// This form leaves m_find empty, which is how the other methods tell a graph node's bin from a
// clip's.
CStripFxBinCore::CStripFxBinCore(CFenwirthDoc* doc, LONG nodeId)
    : m_doc(doc), m_nodeId(nodeId), m_source(std::make_unique<COleDataSource>()) {}

// With m_find set there is no node: the id is -1, IsSurround answers FALSE, DescribeOwner reports
// a clip and InsertPlugIn has its own message for a clip's refusal.
CStripFxBinCore::CStripFxBinCore(CFenwirthDoc* doc, std::function<CEffectsBin*()> find, std::function<void()> edited)
    : m_doc(doc), m_nodeId(-1), m_find(std::move(find)), m_edited(std::move(edited)),
      m_source(std::make_unique<COleDataSource>()) {}

CStripFxBinCore::~CStripFxBinCore() = default;

// Registering the same name again returns the same id, in other processes too. A drag from another
// running copy therefore shows the same formats, and the process mark is needed to tell it apart.
CLIPFORMAT CStripFxBinCore::PlugInFormat() { return CLIPFORMAT(RegisterClipboardFormatW(u"CF_PLUGIN")); }
CLIPFORMAT CStripFxBinCore::ProcessFormat() { return CLIPFORMAT(RegisterClipboardFormatW(u"CF_PLUGIN_PROCESS")); }

// Nothing is cached, so a bin replaced in the graph is picked up at the next call. A bus whose bin
// is of another class gives null through the dynamic_cast.
CEffectsBin* CStripFxBinCore::Bin() const {
    if (m_find) return m_find();
    CProjectGraph* graph = m_doc ? m_doc->GetProjectGraph() : nullptr;
    CAudioBus* bus = graph ? graph->Manager().BusObject(m_nodeId) : nullptr;
    return bus ? dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin()) : nullptr;
}

// Callers must not release the result, and use it only within the call that fetched it.
IEditableFxChain* CStripFxBinCore::Editable() const {
    CEffectsBin* bin = Bin();
    IEditableFxChain* chain = nullptr;
    if (!bin || FAILED(bin->GetFxChain()->QueryInterface(IID_IEditableFxChain, reinterpret_cast<void**>(&chain))))
        return nullptr;
    return chain;  // the chain's faces are not counted
}

LONG CStripFxBinCore::RawIndex(LONG shown) const { return FxBinShownToRaw(Bin(), shown); }

// The editable chain is asked with shown rows, while the bin's own GetCount also takes in the EQ.
// The two counts must not be mixed.
LONG CStripFxBinCore::GetCount() const {
    IEditableFxChain* chain = Editable();
    return chain ? chain->GetCount() : 0;
}

// The caller owns the reference that comes back; null means no such row or no object in it.
IUnknown* CStripFxBinCore::GetPlugInObject(LONG index) const {
    CEffectsBin* bin = Bin();
    const LONG raw = RawIndex(index);
    return raw >= 0 ? FxBinObjectAt(bin, raw) : nullptr;
}

BOOL CStripFxBinCore::GetAutomationOwner(GUID* containerId, LONG* containerNumber) const {
    CEffectsBin* bin = Bin();
    // On FALSE neither output has been written.
    if (!bin || !containerId || !containerNumber) return FALSE;
    *containerId = bin->ContainerId();
    *containerNumber = bin->ContainerNumber();
    return TRUE;
}

// Reads from two places: the chain gives class, instance, bypass and name by shown row, and the
// bin's node, found by raw index, tells whether the entry is a placeholder or a soft synth. If no
// node is found, those two flags stay as the reset left them.
BOOL CStripFxBinCore::GetInfo(LONG index, PlugInInfo* info) const {
    IEditableFxChain* chain = Editable();
    FxEntryInfo entry{};
    if (!info || !chain || !chain->GetEntryInfo(index, &entry)) return FALSE;
    *info = PlugInInfo{};
    info->clsid = entry.classId;
    info->instanceId = entry.instanceId;
    info->state1 = info->state2 = 1;
    info->bypassed = entry.bypassed ? 1 : 0;
    WideCharToMultiByte(CP_ACP, 0, entry.name, -1, info->name, int(kPlugInNameBytes) - 1, nullptr, nullptr);
    // The conversion does not terminate a name that fills the buffer, so the last byte, kept out
    // of the size passed above, is set here.
    info->name[kPlugInNameBytes - 1] = 0;
    CEffectsBin* bin = Bin();
    const LONG raw = RawIndex(index);
    if (CDxPlugIn* node = bin && raw >= 0 ? bin->GetPlugInNode(raw) : nullptr) {
        info->isPlaceholder = node->IsPlaceholder() ? 1 : 0;
        if (IUnknown* object = node->GetPlugInObject()) {
            ComPtr<IUnknown> synth;
            // The object itself is asked, not the plug-in lists, so a synth the lists do not know
            // is still recognised.
            info->isSoftSynth =
                SUCCEEDED(object->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&synth))) && synth ? 1 : 0;
            object->Release();
        }
    }
    return TRUE;
}

CString CStripFxBinCore::GetDisplayName(LONG index) const {
    PlugInInfo info;
    if (!GetInfo(index, &info)) return CString();
    // The registered name first; the chain's own when the lists do not know the class.
    CString name;
    // The audio list wins: once it has given a name, the synth list is no longer searched.
    for (const CPlugInManager* m : {&Audio(), &Synths()})
        if (const CPlugIn* r = name.IsEmpty() ? m->FindPlugIn(info.clsid) : nullptr) name = r->listedName;
    if (name.IsEmpty()) {
        WCHAR wide[kPlugInNameBytes] = {};
        AnsiToWideBounded(wide, info.name, int(kPlugInNameBytes));
        name = wide;
    }
    // A placeholder's name is put in brackets, so Reverb reads as (Reverb).
    return info.isPlaceholder ? CString(u"(") + name + u")" : name;
}

BOOL CStripFxBinCore::IsPlugInBypassed(LONG index) const {
    CEffectsBin* bin = Bin();
    const LONG raw = RawIndex(index);
    // A missing bin or row reads as bypassed.
    return !bin || raw < 0 || bin->GetPlugInBypass(raw);
}

BOOL CStripFxBinCore::IsChainBypassed() const {
    CEffectsBin* bin = Bin();
    return bin && bin->GetChainBypass();
}

BOOL CStripFxBinCore::IsSurround() const {
    if (m_find) return FALSE;
    CProjectGraph* graph = m_doc ? m_doc->GetProjectGraph() : nullptr;
    // S_FALSE is a success code as well, so the test is for S_OK itself and not SUCCEEDED.
    return graph && graph->Manager().IsBusSurround(m_nodeId) == S_OK;
}

DWORD CStripFxBinCore::GetOutputChannels(LONG index) const {
    CEffectsBin* bin = Bin();
    const LONG raw = RawIndex(index);
    CDxPlugIn* node = bin && raw >= 0 ? bin->GetPlugInNode(raw) : nullptr;
    DWORD channels = 0;
    // Zero stands for not known: no bin, no such row, or a node that could not tell.
    if (!node || FAILED(node->GetOutputStreamChannels(0, &channels))) return 0;
    return channels;
}

// InsertPlugIn, RemovePlugIn and MovePlugIn each send two hints, and the test on the hint lets
// only one through to m_edited. That call comes before the document check, so an owner without a
// document is still told.
void CStripFxBinCore::Changed(LONG hint) {
    // The owner takes the chain anew once per change (its effects hint).
    if (m_edited && hint == kFxHintEffectsChanged) m_edited();
    if (!m_doc) return;
    m_doc->SetModifiedFlag(TRUE);
    m_doc->NotifyViews(nullptr, hint, -1);
}

// ---- Edits ----

void CStripFxBinCore::AppendInsertMenus(CMenu* menu, BOOL enabled) {
    if (!menu) return;
    Audio().AppendMenu(menu, enabled);
    // Matches MayHold, which refuses listed synths on a surround bus.
    if (!IsSurround()) Synths().AppendMenu(menu, enabled);
}

BOOL CStripFxBinCore::IsInsertCommand(UINT command) const {
    return Audio().IsPlugInCommand(command) || Synths().IsPlugInCommand(command);
}

HRESULT CStripFxBinCore::InsertFromCommand(UINT command, LONG index) {
    // The synth list is asked first, and the list that knows the command also decides the
    // isSoftSynth flag.
    const CPlugIn* synth = Synths().GetPlugInByCommand(command);
    const CPlugIn* entry = synth ? synth : Audio().GetPlugInByCommand(command);
    // An excluded plug-in keeps its id but is never inserted.
    if (!entry || entry->excluded) return E_INVALIDARG;
    PlugInInfo info;
    info.clsid = entry->clsid;
    info.isSoftSynth = synth ? 1 : 0;
    WideCharToMultiByte(CP_ACP, 0, entry->listedName.GetString(), -1, info.name, int(kPlugInNameBytes) - 1, nullptr, nullptr);
    info.name[kPlugInNameBytes - 1] = 0;
    return InsertPlugIn(info, index);
}

// A bin that is not surround takes everything. On a surround bus, listed synths are refused, and
// the five-channel class is refused when the layout is too large.
BOOL CStripFxBinCore::MayHold(const GUID& clsid, BOOL, BOOL warn) const {
    if (!IsSurround()) return TRUE;
    if (Synths().Knows(clsid)) return FALSE;
    if (IsEqualGUID(clsid, kFxBinFiveMainClass)) {
        CProjectGraph* graph = m_doc ? m_doc->GetProjectGraph() : nullptr;
        CSurroundConfig config;
        DWORD mask = 0;
        // The set bits of the mask are counted: 0x3F has six and is refused, 0x37 has five and
        // passes. If the layout cannot be read, the plug-in is let in.
        if (graph && SUCCEEDED(graph->Manager().GetSurroundConfig(&config)) && SUCCEEDED(config.GetChannelMask(&mask)) &&
            __builtin_popcount(mask) >= 6) {
            // CanAccept passes FALSE here, so testing a drop raises no message box.
            if (warn)
                FxBinWarn(kFxSurroundLimit,
                          u"This plug-in takes at most five main channels, fewer than this bus's surround layout has.");
            return FALSE;
        }
    }
    return TRUE;
}

// Every new entry comes through here, from the menu and from CopyPlugIn alike. On success
// m_lastPlaced holds the row really used, which may differ from the index asked for.
HRESULT CStripFxBinCore::InsertPlugIn(const PlugInInfo& info, LONG index) {
    IEditableFxChain* chain = Editable();
    if (!chain) return E_UNEXPECTED;
    if (!MayHold(info.clsid, info.isPlaceholder, TRUE)) return E_ACCESSDENIED;
    const LONG count = chain->GetCount();
    // An index out of range means the end: with 3 rows, both -1 and 7 become 3.
    if (index < 0 || index > count) index = count;
    FxEntryInfo entry{};
    entry.classId = info.clsid;
    entry.instanceId = info.instanceId;
    entry.bypassed = info.bypassed ? TRUE : FALSE;
    WCHAR wide[kPlugInNameBytes] = {};
    AnsiToWideBounded(wide, info.name, int(kPlugInNameBytes));
    // At most 63 characters are taken and the last place is kept for the terminator, so longer
    // names are cut.
    std::copy(wide, wide + 63, entry.name);
    entry.name[63] = 0;
    IUnknown* plugIn = nullptr;
    HRESULT hr = chain->InsertPlugIn(index, entry, 3, &plugIn);
    if (FAILED(hr)) {
        SetLastEngineErrorWord(hr);
        // The first two branches only inform the user; the offer to exclude the class is left for
        // the remaining errors.
        if (hr == AUDERR_APP_2 && m_find) {
            // The plug-in may not run on a clip: nothing the lists should lose it for.
            FxBinWarn(kFxClipRefused, u"This plug-in cannot run on a clip.");
        } else if (hr == AUDERR_APP_1 || hr == VFW_E_TYPE_NOT_ACCEPTED || hr == VFW_E_NO_ACCEPTABLE_TYPES) {
            // Made, but it refused this bin's audio (its channels, say): it may well run elsewhere.
            FxBinWarn(kFxInsertFailed, u"The plug-in could not be inserted.");
        } else {
            // The user may keep the class out of the lists from now on.
            if (OfferToExcludePlugIn(info.clsid, wide) && m_doc) m_doc->NotifyViews(nullptr, kFxHintPlugInsListed, -1);
        }
        return hr;
    }
    if (plugIn) plugIn->Release();
    m_lastPlaced = index;
    // Marked changed and told even when something after the insertion fails.
    Changed(kFxHintBusState);
    Changed(kFxHintEffectsChanged);
    return S_OK;
}

// A bad index fails silently, while a refusal by the bin shows a warning. The property view is
// closed before the bin is asked, so after a refusal the plug-in is still there but its window is
// gone.
HRESULT CStripFxBinCore::RemovePlugIn(LONG index) {
    CEffectsBin* bin = Bin();
    if (!bin || index < 0 || index >= GetCount()) return E_INVALIDARG;
    const LONG raw = RawIndex(index);
    // Its view goes first: it may still apply its page to the plug-in.
    if (IUnknown* object = GetPlugInObject(index)) {
        CEffectPropsViewFactory::GetInstance().CloseViewFor(object);
        object->Release();
    }
    // The plug-in's connections go with it only once the chain let it go: a refusal keeps its
    // automation and remote control, and changed nothing to mark the document for.
    if (raw < 0 || !bin->RemovePlugIn(raw)) {
        FxBinWarn(kFxMoveFailed, u"The effects bin refused the change.");
        return E_FAIL;
    }
    Changed(kFxHintEffectsChanged);
    Changed(kFxHintRouting);
    return S_OK;
}

// Searches by object over raw indices, so the EQ is found as well. If the object has left the bin,
// nothing happens.
void FxBinPlugInChanged(CEffectsBin* bin, IUnknown* object) {
    for (LONG i = 0, n = bin && object ? bin->GetCount() : 0; i < n; ++i) {
        CDxPlugIn* node = bin->GetPlugInNode(i);
        IUnknown* held = node ? node->GetPlugInObject() : nullptr;
        // object is not null inside the loop, so a match also proves that node is not null.
        const bool same = held == object;
        if (held) held->Release();
        // Its parameters' groups take the values the state brought.
        if (same) node->SnapshotParams();
        if (same) return;
    }
}

HRESULT CStripFxBinCore::ShowProperties(LONG index) {
    PlugInInfo info;
    // A placeholder has no properties to show, and S_FALSE reports that without an error.
    if (!GetInfo(index, &info) || info.isPlaceholder) return S_FALSE;
    IUnknown* object = GetPlugInObject(index);
    if (!object) return S_FALSE;
    EffectOwner owner;
    DescribeOwner(object, &owner);
    return CEffectPropsViewFactory::GetInstance().ShowPropertyView(m_doc, object, info, owner) ? S_OK : S_FALSE;
}

// A clip's owner gets only its kind and the automation container. For a track or bus, the changed
// callback keeps object without a reference, which is enough because FxBinPlugInChanged only
// compares its address.
void CStripFxBinCore::DescribeOwner(IUnknown* object, EffectOwner* out) const {
    EffectOwner& owner = *out;
    if (m_find) {
        owner.kind = kOwnerClip;
    } else {
        CProjectGraph* graph = m_doc ? m_doc->GetProjectGraph() : nullptr;
        CSeq* seq = m_doc ? m_doc->GetSeq() : nullptr;
        // A track's bin is its own node's: the track has the node's id.
        const LONG track = seq ? seq->TrackIdToIndex(m_nodeId) : -1;
        CTrack* shown = nullptr;
        owner.kind = track >= 0 ? kOwnerTrack : kOwnerBus;
        owner.id = m_nodeId;
        // Track numbers start at 1 for the user: index 2 named Bass gives "3: Bass".
        if (track >= 0 && SUCCEEDED(seq->GetTrack(track, &shown)) && shown)
            owner.name.Format(u"%d: %s", int(track) + 1, shown->GetName() ? shown->GetName() : u"");
        else if (graph)
            graph->Manager().GetBusName(m_nodeId, &owner.name);
        // The bin is looked up afresh: the view may outlive this strip.
        owner.changed = [doc = m_doc, id = m_nodeId, object] { FxBinPlugInChanged(CStripFxBinCore(doc, id).Bin(), object); };
    }
    GetAutomationOwner(&owner.paramContainer, &owner.paramContainerNumber);
}

HRESULT CStripFxBinCore::SetPlugInBypass(LONG index, BOOL bypass) {
    CEffectsBin* bin = Bin();
    const LONG raw = RawIndex(index);
    if (!bin || raw < 0) return E_INVALIDARG;
    const HRESULT hr = bin->SetPlugInBypass(raw, bypass);
    // A refusal leaves the document unmarked.
    if (FAILED(hr)) return hr;
    Changed(kFxHintEffectsChanged);
    return S_OK;
}

HRESULT CStripFxBinCore::ToggleChainBypass() {
    CEffectsBin* bin = Bin();
    if (!bin) return E_UNEXPECTED;
    bin->SetChainBypass(!bin->GetChainBypass());
    Changed(kFxHintEffectsChanged);
    return S_OK;
}

// ---- Drag and drop ----

HRESULT CStripFxBinCore::BeginDrag(LONG index, BOOL copy, const RECT* startScreen) {
    CEffectsBin* bin = Bin();
    PlugInDragData record;
    // The record is filled before any memory is allocated, so this exit has nothing to free.
    if (!bin || !GetInfo(index, &record.info)) return E_FAIL;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kPlugInDragBytes);
    if (!block) return E_FAIL;
    BYTE* at = static_cast<BYTE*>(GlobalLock(block));
    if (!at) {
        GlobalFree(block);
        return E_OUTOFMEMORY;
    }
    record.isMidi = 0;
    // Registered after the last early return, so the Forget at the end is always reached.
    record.chainToken = fxdrag::Register(bin);
    // This is the shown row; CanAccept turns it into a raw index against the source bin.
    record.sourceIndex = index;
    record.sourceIsSurround = IsSurround() ? 1 : 0;
    record.Write(at);
    GlobalUnlock(block);
    // Without this block the drag still runs, but CanAccept refuses it everywhere since it wants
    // both formats.
    HGLOBAL process = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
    if (BYTE* p = process ? static_cast<BYTE*>(GlobalLock(process)) : nullptr) {
        fxdrag::WriteProcess(p, GetCurrentProcessId());
        GlobalUnlock(process);
    }
    // The data source owns the blocks from here on, and Empty frees them after the drag. They must
    // not be freed here.
    m_source->CacheGlobalData(PlugInFormat(), block);
    if (process) m_source->CacheGlobalData(ProcessFormat(), process);
    // The call returns only when the drag is over, so a drop on one of our own bins runs inside
    // it, while the token is still registered.
    const DROPEFFECT effect = m_source->DoDragDrop(copy ? DROPEFFECT_COPY : DROPEFFECT_MOVE, startScreen);
    m_source->Empty();
    // The token names the chain only while its drag runs.
    fxdrag::Forget(bin);
    return effect == DROPEFFECT_NONE ? S_FALSE : S_OK;
}

BOOL CStripFxBinCore::CanAccept(COleDataObject* data, PlugInDragData* out) const {
    if (!data || !data->IsDataAvailable(PlugInFormat()) || !data->IsDataAvailable(ProcessFormat())) return FALSE;
    // The token means something only in the process that registered it, so the process mark is
    // checked before the record is read.
    BOOL ours = FALSE;
    if (HGLOBAL p = data->GetGlobalData(ProcessFormat())) {
        if (const BYTE* at = static_cast<const BYTE*>(GlobalLock(p))) {
            ours = fxdrag::IsProcess(at, GlobalSize(p), GetCurrentProcessId());
            GlobalUnlock(p);
        }
        // GetGlobalData hands the block to the caller, which has to free it whether or not the
        // lock worked.
        GlobalFree(p);
    }
    if (!ours) return FALSE;
    HGLOBAL block = data->GetGlobalData(PlugInFormat());
    if (!block) return FALSE;
    PlugInDragData record;
    BOOL read = FALSE;
    if (const BYTE* at = static_cast<const BYTE*>(GlobalLock(block))) {
        read = PlugInDragData::Read(at, GlobalSize(block), &record);
        GlobalUnlock(block);
    }
    GlobalFree(block);
    if (!read || record.isMidi != 0) return FALSE;
    // The lookup fails once BeginDrag has forgotten the bin, so a record left over from an earlier
    // drag is refused.
    auto* source = static_cast<CEffectsBin*>(fxdrag::Lookup(record.chainToken));
    if (!source) return FALSE;
    // The record must still describe the entry it names.
    const LONG raw = FxBinShownToRaw(source, record.sourceIndex);
    CDxPlugIn* node = raw >= 0 ? source->GetPlugInNode(raw) : nullptr;
    if (!node || !IsEqualGUID(node->InstanceId(), record.info.instanceId)) return FALSE;
    if (!MayHold(record.info.clsid, record.info.isPlaceholder, FALSE)) return FALSE;
    // A placeholder goes only between bins of the same kind, surround to surround or plain to
    // plain.
    if (record.info.isPlaceholder && record.sourceIsSurround != (IsSurround() ? 1u : 0u)) return FALSE;
    if (out) *out = record;
    return TRUE;
}

// destination is the row the plug-in lands before. The whole check is run again here, because the
// drop needs the record and the source may have changed since the last test.
BOOL CStripFxBinCore::Drop(COleDataObject* data, DROPEFFECT effect, LONG destination) {
    PlugInDragData record;
    if (!CanAccept(data, &record)) return FALSE;
    auto* source = static_cast<CEffectsBin*>(fxdrag::Lookup(record.chainToken));
    CEffectsBin* bin = Bin();
    if (!source || !bin) return FALSE;
    // Onto its own row: nothing to do.
    if (source == bin && record.sourceIndex == destination) return FALSE;
    // If the effect has the copy bit, it is a copy; anything else is a move.
    const HRESULT hr = (effect & DROPEFFECT_COPY) ? CopyPlugIn(source, record.sourceIndex, record.info, destination)
                                                  : MovePlugIn(source, record.sourceIndex, destination);
    return SUCCEEDED(hr);
}

HRESULT CStripFxBinCore::MovePlugIn(CEffectsBin* source, LONG sourceIndex, LONG destination) {
    CEffectsBin* bin = Bin();
    if (!source || !bin) return E_UNEXPECTED;
    // Within one bin this count still includes the entry being moved.
    const LONG count = GetCount();
    if (destination < 0 || destination > count) destination = count;
    const LONG raw = FxBinShownToRaw(source, sourceIndex);
    // The destination as the bin's own index of the entry the drop lands before (-1: the end);
    // within one bin the entry leaves its place first, so a later place is one less.
    LONG rawTo = destination >= count ? -1 : RawIndex(destination);
    // Rows A B C D without an EQ: A dropped before D has raw 0 and rawTo 3, which becomes 2 and
    // gives B C A D. The -1 for the end is never greater than raw, so it stays as it is.
    if (source == bin && rawTo > raw) --rawTo;
    // The same step in shown rows, worked out separately because an EQ makes them differ from the
    // raw ones. With the EQ at raw 0, the same move takes rawTo from 4 to 3, while the row goes
    // from 3 to 2.
    const LONG to = source == bin && destination > sourceIndex ? destination - 1 : destination;
    // A null target bin tells the source to move the entry within itself.
    const BOOL moved = raw >= 0 && source->MovePlugIn(raw, source == bin ? nullptr : bin, rawTo);
    if (!moved) {
        FxBinWarn(kFxMoveFailed, u"The effects bin refused the change.");
        return E_FAIL;
    }
    m_lastPlaced = to;
    // Moved to another owner, its window follows it there.
    if (source != bin)
        if (IUnknown* object = GetPlugInObject(to)) {
            EffectOwner owner;
            DescribeOwner(object, &owner);
            CEffectPropsViewFactory::GetInstance().RebindView(object, owner);
            object->Release();
        }
    Changed(kFxHintEffectsChanged);
    Changed(kFxHintRouting);
    return S_OK;
}

// Inserts a new plug-in of the same class, bypassed, then saves the original's state to memory and
// loads it into the copy. If the state cannot be carried over, the copy is taken out again.
HRESULT CStripFxBinCore::CopyPlugIn(CEffectsBin* source, LONG sourceIndex, const PlugInInfo& given, LONG destination) {
    const LONG raw = FxBinShownToRaw(source, sourceIndex);
    ComPtr<IUnknown> original;
    original.Attach(FxBinObjectAt(source, raw));
    if (!original) return E_FAIL;
    PlugInInfo info = given;
    info.isSoftSynth = Synths().Knows(info.clsid) ? 1 : 0;
    const BOOL wasBypassed = info.bypassed != 0;
    // The copy stays out of the sound until its state is in.
    info.bypassed = 1;
    // The copy needs an id of its own, as CanAccept tells entries apart by instance id.
    if (FAILED(CoCreateGuid(&info.instanceId))) return E_FAIL;
    const LONG count = GetCount();
    if (destination < 0 || destination > count) destination = count;
    HRESULT hr = InsertPlugIn(info, destination);
    // Nothing was placed, so there is nothing to undo.
    if (FAILED(hr)) return hr;
    // Taken at once, since later steps may change m_lastPlaced.
    const LONG placed = m_lastPlaced;
    ComPtr<IPersistStream> persist;
    // A plug-in that keeps no state has none to copy.
    if (SUCCEEDED(original->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) && persist) {
        // The state goes through one memory block that two streams share; neither frees it.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 0);
        // Two streams are used because each has its own position: after Save, out stands behind
        // the data, while in starts at the beginning.
        ComPtr<IStream> out, in;
        if (!block) {
            hr = E_OUTOFMEMORY;
        } else if (SUCCEEDED(hr = CreateStreamOnHGlobal(block, FALSE, &out)) && SUCCEEDED(hr = persist->Save(out.Get(), TRUE))) {
            CEffectsBin* bin = Bin();
            ComPtr<IUnknown> copy;
            // placed is a shown row, so it goes through RawIndex before the bin is asked.
            copy.Attach(FxBinObjectAt(bin, RawIndex(placed)));
            ComPtr<IPersistStream> target;
            if (!copy || FAILED(copy->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&target))) || !target)
                hr = E_FAIL;
            else if (SUCCEEDED(hr = CreateStreamOnHGlobal(block, FALSE, &in))) {
                // A plug-in with this interface is told the size before Load. The figure is the
                // block's size, which may be somewhat larger than what was written.
                ComPtr<IPlugInStateSize> sized;
                if (SUCCEEDED(copy->QueryInterface(IID_IPlugInStateSize, reinterpret_cast<void**>(&sized))) && sized)
                    sized->SetStateSize(DWORD(GlobalSize(block)));
                hr = target->Load(in.Get());
            }
        }
        in = nullptr;
        // Both streams are let go before the block is freed, because they were made not to own it.
        out = nullptr;
        if (block) GlobalFree(block);
    }
    if (FAILED(hr)) {
        // A copy without the source's settings is no copy: it goes again and the chain is as it was.
        CEffectsBin* bin = Bin();
        // The index is worked out anew, and the document is told only if the removal went through.
        const LONG rawPlaced = RawIndex(placed);
        if (bin && rawPlaced >= 0 && bin->RemovePlugIn(rawPlaced)) Changed(kFxHintEffectsChanged);
        m_lastPlaced = -1;
        FxBinWarn(kFxCopyStateFailed, u"The plug-in's settings could not be copied.");
        return hr;
    }
    // A copy of a bypassed plug-in stays bypassed; otherwise it joins the sound now that its state
    // is loaded.
    if (!wasBypassed) SetPlugInBypass(placed, FALSE);
    m_lastPlaced = placed;
    return S_OK;
}

// Runs its own message loop after a button press and returns TRUE once the pointer leaves the
// rectangle with the button still down. FALSE means it was only a click, or that something else
// ended the wait.
BOOL FxBinDragLeaves(HWND capture, const RECT& screen) {
    for (;;) {
        MSG m;
        const BOOL got = GetMessageW(&m, nullptr, 0, 0);
        // Zero is WM_QUIT and a negative value is an error. The quit is posted again because this
        // loop has taken it off the queue.
        if (got <= 0) {
            if (got == 0) PostQuitMessage(int(m.wParam));  // for the loop outside
            return FALSE;
        }
        if (m.message == WM_MOUSEMOVE) {
            // The button was let go without its message being seen here, so this is no drag.
            if (!(m.wParam & MK_LBUTTON)) return FALSE;
            // Both the message's point and the rectangle are in screen coordinates.
            if (!PtInRect(&screen, m.pt)) return TRUE;
            continue;
        }
        // Moves were dealt with above, so these are buttons, the wheel and keys.
        if ((m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) || m.message == WM_KEYDOWN) {
            // The click ends here: the message goes back for the window to handle as usual.
            PostMessageW(m.hwnd, m.message, m.wParam, m.lParam);
            return FALSE;
        }
        TranslateMessage(&m);
        DispatchMessageW(&m);
        // A handler run by the dispatch may have taken the capture away, and then the wait ends.
        if (GetCapture() != capture) return FALSE;
    }
}
