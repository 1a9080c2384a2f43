/*
 * Hosts one audio plug-in as a node of an effects chain, with a placeholder where it cannot be
 * made. Create builds the capsule and its allocator, CreatePlugIn seats the filter (the built-in
 * EQ, the surround linker or a registered class) and AdoptFaces fetches its parameter, planar and
 * editor faces. A loaded state waits as pending until ApplyPendingState, and is saved back as it
 * was read while no plug-in has taken it. Prime measures the latency with silence and sizes the
 * delay line that keeps bypassed sound in time. Parameter values cross the node as 0..1 and are
 * mapped to the plug-in's range here. Whoever swaps the filter must release the connections and
 * drop the faces first.
 */
#include "audio/fx/DxPlugIn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include <optional>

#include "audio/dxframework/Filter.h"
#include "audio/dxframework/graph/PlugInFaces.h"
#include "audio/dxframework/linker/Interfaces.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/graph/mixer/MixerSampleFaces.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "audio/graph/topology/TopologyEditGuard.h"
#include "audio/engine/Silence.h"
#include "audio/fx/BuiltInEq.h"
#include "audio/fx/DxPlugInInventory.h"
#include "audio/fx/PlugInState.h"
#include "audio/fx/VstClsidResolver.h"
#include "audio/streams/AudMemAllocator.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/PlugInSaveFault.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Stream.h"
#include "platform/dshow/MediaParams.h"
#include "platform/dshow/PlanarEffect.h"
#include "platform/win/FloatControl.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Memory.h"
#include "platform/win/Resource.h"
#include "platform/win/Text.h"

namespace {

// Bounds of what a saved node may claim before anything is allocated.
constexpr DWORD kMaxStateBytes = 64u << 20;
// Priming gives up after this much silence without output (the latency is then what it held).
constexpr DWORD kMaxPrimeFrames = 1u << 19;

// A parameter's label and its neutral value normalised over its range (0 for a range of no width).
PlugInParamDesc DescribeParam(const MP_PARAMINFO& info) {
    // The label may fill its whole array without a terminator, so the search stops at the array's
    // end. A neutral value outside the range is clamped, and one that is not finite counts as the
    // low end: neutral 0 in -12..12 gives 0.5.
    PlugInParamDesc d;
    d.label = std::u16string(info.szLabel, std::find(std::begin(info.szLabel), std::end(info.szLabel), WCHAR(0)));
    const double low = info.mpdMinValue, high = info.mpdMaxValue;
    const double neutral = std::isfinite(info.mpdNeutralValue) ? std::clamp(double(info.mpdNeutralValue), low, high) : low;
    d.neutral = high > low ? (neutral - low) / (high - low) : 0.0;
    return d;
}

// The way through CBaseAllocator picks the IMemAllocator which that base carries; null stays null.
IMemAllocator* MemoryOf(CAudMemAllocator* a) {
    return a ? static_cast<IMemAllocator*>(static_cast<CBaseAllocator*>(a)) : nullptr;
}

constexpr UINT kFiveMainChannelsText = 18488;
constexpr UINT kFiveMainChannelsHint = 18509;

}  // namespace

void ShowFiveMainChannelNotice() {
    // The two texts joined in one box; a text the resources lack is left out.
    std::u16string text;
    for (UINT id : {kFiveMainChannelsText, kFiveMainChannelsHint}) {
        WCHAR part[512] = {};
        if (LoadStringW(AfxGetResourceHandle(), id, part, 512) > 0) text += part;
    }
    // Used only when neither text could be loaded, so the box is never empty. The box is modal and
    // holds the calling thread until it is closed.
    if (text.empty()) text = u"This plug-in takes at most five main channels.";
    MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

// The node's saved form: class id, instance id, bypass, name, state size and state.
class CDxPlugIn::Persist final : public COVKPersistObject {
public:
    explicit Persist(CDxPlugIn& owner) : COVKPersistObject(PERSIST_CDxPlugIn_CDxPlugInPersist.Tag()), m_owner(owner) {}
    BOOL IsInlineOnly() override { return FALSE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        if (!ar) return E_POINTER;
        // Only version 0 of the record is known; another is refused before a field is read or
        // written.
        if (PersistTagVersion(tag) != 0) return E_INVALIDARG;
        return ar->IsStoring() ? Store(ar) : Load(ar);
    }

private:
    // The order of the fields is the saved format: Load reads them in exactly this order, so a
    // change here needs the same change there.
    HRESULT Store(CPersistArchive* ar) {
        CLSID cls = m_owner.m_classId;
        GUID instance = m_owner.m_instanceId;
        DWORD bypass = m_owner.GetBypass() ? 1 : 0;
        HRESULT hr = ar->SerializeGuid(&cls);
        if (SUCCEEDED(hr)) hr = ar->SerializeGuid(&instance);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&bypass);
        CString name;
        if (SUCCEEDED(hr)) hr = m_owner.GetName(&name);
        if (SUCCEEDED(hr)) hr = ar->SerializeString(&name);
        if (FAILED(hr)) return hr;
        std::vector<BYTE> state;
        if (m_owner.m_hasPending) {
            // Never given to a plug-in (none could be made): saved as it was read.
            state = m_owner.m_pendingState;
        } else {
            IUnknown* object = m_owner.GetPlugInObject();
            hr = SavePlugInState(object, &state, kMaxStateBytes);
            if (object) object->Release();
            // A state the plug-in cannot give fails the save: written empty, it would come back
            // at its defaults. The bin that holds it names its owner.
            if (FAILED(hr)) {
                NotePlugInSaveFault(name.GetString(), nullptr, hr, PlugInHolder::kBus);
                return hr;
            }
        }
        // The size goes ahead of the bytes so that Load can judge it first; an empty state is a
        // size of 0 with nothing after it.
        DWORD size = DWORD(state.size());
        hr = ar->SerializeDWord(&size);
        if (SUCCEEDED(hr) && size) hr = ar->SerializeBytes(size, state.data());
        return hr;
    }
    // Everything is read into locals first, so a record that breaks off leaves the node as it was.
    // Only the saved fields are filled in: the plug-in is made by CreatePlugIn, and its state
    // handed over after that.
    HRESULT Load(CPersistArchive* ar) {
        CLSID cls = GUID_NULL;
        GUID instance = GUID_NULL;
        DWORD bypass = 0, size = 0;
        CString name;
        HRESULT hr = ar->SerializeGuid(&cls);
        if (SUCCEEDED(hr)) hr = ar->SerializeGuid(&instance);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&bypass);
        if (SUCCEEDED(hr)) hr = ar->SerializeString(&name);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&size);
        if (FAILED(hr)) return hr;
        if (size > kMaxStateBytes) return STG_E_READFAULT;
        // Asks whether the archive still holds that many bytes before the vector is made, so a
        // damaged size fails here and not in a large allocation.
        hr = ar->CheckRemaining(size, 1);
        if (FAILED(hr)) return hr;
        std::vector<BYTE> state(size);
        if (size) hr = ar->SerializeBytes(size, state.data());
        if (FAILED(hr)) return hr;
        m_owner.m_classId = cls;
        m_owner.m_instanceId = instance;
        m_owner.SetBypass(bypass ? TRUE : FALSE);
        hr = m_owner.SetName(name.GetString());
        if (FAILED(hr)) return hr;
        m_owner.m_pendingState = std::move(state);
        // A size of 0 leaves nothing pending, and a plug-in made later keeps its own defaults.
        m_owner.m_hasPending = size > 0;
        return S_OK;
    }
    CDxPlugIn& m_owner;
};

CDxPlugIn::CDxPlugIn(const DxPlugInServices& services) : m_services(services), m_persist(new Persist(*this)) {
    SetMixWidth(services.mixWidth);
}

// What the plug-in's own editor tells the node: its moves go to the parameters' groups.
class CDxPlugIn::UiCallback final : public IMediaParamsUICallback {
public:
    explicit UiCallback(CDxPlugIn& owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = riid == IID_IUnknown || riid == IID_IMediaParamsUICallback ? static_cast<IMediaParamsUICallback*>(this) : nullptr;
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // The node owns this face; the count is only kept.
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override { return ULONG(--m_refs); }
    STDMETHODIMP BeginCapture(DWORD* indices, DWORD count) override {
        m_owner.m_connections.BeginCapture(indices, count);
        return S_OK;
    }
    // Translates the plug-in's own units into the 0..1 that the connections work in. In a range of
    // -12..12 a move to 6 becomes (6 + 12) / 24 = 0.75; a range of no width or a value that is not
    // finite becomes 0.
    STDMETHODIMP ValuesChanged(DWORD* indices, DWORD count, MP_DATA* values) override {
        if (!indices || !values) return S_OK;
        std::vector<double> normalized(count, 0.0);
        for (DWORD i = 0; i < count; ++i) {
            MP_PARAMINFO info{};
            if (FAILED(m_owner.ParamInfo(indices[i], &info))) continue;
            const double low = info.mpdMinValue, high = info.mpdMaxValue;
            normalized[i] = high > low && std::isfinite(values[i]) ? (std::clamp(double(values[i]), low, high) - low) / (high - low) : 0.0;
        }
        m_owner.m_connections.ParamsChanged(indices, count, normalized.data());
        return S_OK;
    }
    STDMETHODIMP EndCapture(DWORD* indices, DWORD count) override {
        m_owner.m_connections.EndCapture(indices, count);
        return S_OK;
    }

private:
    CDxPlugIn& m_owner;
    std::atomic<long> m_refs{0};
};

// What the surround linker asks of the node that hosts it: connections for the parameters it adds
// and removes, their names, a new look at its faces when its linked plug-in changes, and the
// graph's edit guard around a rebuild of its instances, during which the capsule lets the old
// instances go and takes the new ones after.
class CDxPlugIn::LinkerHost final : public ILinkerCallback {
public:
    explicit LinkerHost(CDxPlugIn& owner) : m_owner(owner) {}
    HRESULT OnParamAdded(DWORD index) override {
        if (!m_owner.m_params || !m_owner.m_paramInfo) return S_FALSE;
        // Without connections nothing is automated yet: the parameter is connected with the rest.
        if (!m_owner.m_automationDoc) return S_OK;
        // Connections stay in the order of the linker's parameters, so a new one may only come at
        // the end: with 8 connected, index 8 is taken and another refused.
        if (index != m_owner.m_connections.Count()) return E_UNEXPECTED;
        MP_PARAMINFO info{};
        HRESULT hr = m_owner.m_paramInfo->GetParamInfo(index, &info);
        if (FAILED(hr)) return hr;
        return m_owner.m_connections.Add(index, DescribeParam(info));
    }
    HRESULT OnParamRemoving(DWORD index) override {
        if (!m_owner.m_params) return S_OK;
        if (!m_owner.m_connections.Count()) return S_OK;
        return m_owner.m_connections.Remove(index);
    }
    HRESULT OnParamRenamed(DWORD index, const CString& label) override {
        if (!m_owner.m_connections.Count()) return S_OK;
        const HRESULT hr = m_owner.m_connections.Rename(index, std::u16string(label.GetString()));
        // S_FALSE from the connections is no failure to the linker and is turned into S_OK.
        return hr == S_FALSE ? S_OK : hr;
    }
    HRESULT OnLinkedPlugInChanged() override {
        // The faces are the linker's own; its parameter list may be another now.
        IUnknown* doc = m_owner.m_automationDoc;
        // The document and the owner are copied before the release below, which clears
        // m_automationDoc; the new connections are made from these copies.
        const PlugInConnectionOwner owner = m_owner.m_connectionOwner;
        // A linker loading its state calls before the node holds it: the faces come after.
        if (!m_owner.m_filter) return S_OK;
        m_owner.ReleaseParamConnections();
        IBaseFilter* filter = m_owner.m_filter;
        // Only the faces are let go. The filter stays the same object, and AdoptFaces asks it
        // again, because its parameters may have changed with the linked plug-in.
        m_owner.DropFaces();
        HRESULT hr = m_owner.AdoptFaces(filter);
        if (FAILED(hr)) return hr;
        // A failure to connect is not reported: the new faces are in place and the plug-in runs
        // without connections.
        if (doc) (void)m_owner.CreateParamConnections(doc, owner.containerId, owner.containerNumber);
        return S_OK;
    }
    // Changes may nest. The cookie is the depth, 1 for the outermost, and only that one takes the
    // plug-in out of the capsule; inner ones find it already out.
    HRESULT BeginTopologyChange(DWORD* cookie) override {
        if (!cookie) return E_POINTER;
        // Outside a graph nothing plays the node: the rebuild needs no guard.
        m_guards.emplace_back(std::make_unique<TopologyEditGuard>(m_owner.m_topology, kEditRebuild));
        *cookie = DWORD(m_guards.size());
        m_wasBypassed = m_owner.GetBypass();
        m_owner.SetBypass(TRUE);
        // The capsule's graph lets the instances go before the linker changes them.
        return m_guards.size() == 1 ? m_owner.CDxFilterCapsule::SetPlugIn(nullptr) : S_OK;
    }
    HRESULT EndTopologyChange(DWORD cookie) override {
        // Changes end in the reverse order of their beginning: with two open, cookie 2 must end
        // before cookie 1.
        if (cookie == 0 || cookie != m_guards.size()) return E_INVALIDARG;
        HRESULT hr = S_OK;
        // Only the end of the outermost change puts the filter back. The width is set again for
        // the new instances, and m_primed falls because they hold no frames yet and their latency
        // has to be measured anew.
        if (m_guards.size() == 1 && m_owner.m_filter) {
            hr = m_owner.CDxFilterCapsule::SetPlugIn(m_owner.m_filter);
            if (SUCCEEDED(hr)) hr = m_owner.CDxFilterCapsule::SetInputStreamChannels(0, m_owner.OwnerChannels());
            m_owner.m_primed = false;
        }
        m_owner.SetBypass(m_wasBypassed);
        // The guard goes last, so the graph stays held until the capsule has its plug-in again.
        m_guards.pop_back();
        return hr;
    }
private:
    CDxPlugIn& m_owner;
    std::vector<std::unique_ptr<TopologyEditGuard>> m_guards;
    BOOL m_wasBypassed = FALSE;
};

// The editor's callback is taken back first, so that no move reaches a node half gone. The
// connections go before the parameter face they were made with, the capsule is stopped and emptied
// before the filter is released, and the linker forgets its host before the host object goes. The
// allocator follows once the capsule no longer has it.
CDxPlugIn::~CDxPlugIn() {
    if (m_uiHost) {
        m_uiHost->SetUICallback(nullptr);
        m_uiHost->Release();
        m_uiHost = nullptr;
    }
    ReleaseParamConnections();
    CDxFilterCapsule::Stop();
    if (m_passed) m_passed->Release();
    CDxFilterCapsule::SetPlugIn(nullptr);
    if (m_linker) {
        m_linker->SetHostCallback(nullptr);
        m_linker->Release();
        m_linker = nullptr;
    }
    if (m_params) m_params->Release();
    if (m_paramInfo) m_paramInfo->Release();
    if (m_planar) m_planar->Release();
    if (m_filter) m_filter->Release();
    if (m_placeholder) m_placeholder->Release();
    CDxFilterCapsule::SetAllocator(nullptr);
    if (m_allocator) m_allocator->Release();
    delete m_persist;
}

HRESULT CDxPlugIn::Create(CDxPlugIn** out, REFCLSID classId, REFGUID instanceId, DWORD flags,
                          const DxPlugInServices& services) {
    if (!out) return EngineFail(E_POINTER);
    *out = nullptr;
    CDxPlugIn* node = new (std::nothrow) CDxPlugIn(services);
    if (!node) return EngineFail(E_OUTOFMEMORY);
    node->m_classId = classId;
    node->m_instanceId = instanceId;
    HRESULT hr = node->CreateFilterGraph();
    if (SUCCEEDED(hr)) hr = node->CDxFilterCapsule::SetBufferSizeRange(services.maxFrames, services.maxFrames);
    // From the engine's pool: an allocator let go goes back there, and only the pool reuses it.
    if (SUCCEEDED(hr)) hr = GetPooledAllocator(&node->m_allocator, u"plug-in");
    // The sample width is set before the capsule gets the allocator.
    if (SUCCEEDED(hr)) node->m_allocator->SetMixWidth(services.mixWidth);
    if (SUCCEEDED(hr)) hr = node->SetAllocator(MemoryOf(node->m_allocator));
    if (FAILED(hr)) {
        delete node;
        return EngineFail(hr);
    }
    *out = node;
    // A node without a class is complete at this point: Load can give it its class id, and
    // CreatePlugIn its plug-in after that.
    if (classId == GUID_NULL) return S_OK;
    // *out is already set, so the caller has a node to release even when this fails. S_FALSE means
    // that a placeholder stands in for the plug-in.
    return node->CreatePlugIn(flags);
}

HRESULT CDxPlugIn::MakePlaceholder() {
    IPlugInPlaceholder* placeholder = nullptr;
    HRESULT hr = CreatePlugInPlaceholder(&placeholder);
    if (FAILED(hr)) return EngineFail(hr);
    CString name;
    GetName(&name);
    char text[257] = {};
    // The conversion is told one byte less than the array has, so the last byte stays 0 and the
    // text is terminated even when a long name does not fit.
    WideCharToMultiByte(CP_ACP, 0, name.GetString(), -1, text, int(sizeof(text) - 1), nullptr, nullptr);
    hr = placeholder->SetPlugInKind(0);
    if (SUCCEEDED(hr)) hr = placeholder->SetDisplayName(text);
    // The placeholder is told the class it stands for; m_classId itself stays as it was, so a save
    // still names the wanted plug-in.
    if (SUCCEEDED(hr)) hr = placeholder->SetOriginalClassId(&m_classId);
    if (FAILED(hr)) {
        placeholder->Release();
        return EngineFail(hr);
    }
    m_placeholder = placeholder;
    return S_OK;
}

// S_OK means a plug-in is seated; S_FALSE means that one was there already or that a placeholder
// was made. On a failure before the filter is seated, nothing is kept.
HRESULT CDxPlugIn::CreatePlugIn(DWORD flags) {
    if (HasPlugIn()) return S_FALSE;
    // Plug-in code can change the thread's floating-point control word. The exceptions are masked
    // again after the calls into it, so that a later division by zero gives infinity and does not
    // trap.
    MaskAllFloatExceptions();
    if (m_services.inventory) {
        DxPlugInInfo info{};
        if (m_services.inventory->FindByClsid(m_classId, &info)) {
            WCHAR name[128] = {};
            MultiByteToWideChar(CP_ACP, 0, info.name, -1, name, 128);
            // The inventory's name replaces the node's, a loaded one too, before the placeholder
            // or the VST lookup below makes use of it.
            SetName(name);
        }
    }
    HRESULT hr = S_OK;
    IBaseFilter* filter = nullptr;
    // The program's own effects are always there, whatever the inventory lists.
    const bool builtIn = IsEqualGUID(m_classId, CLSID_HostedEqA);
    const bool linker = IsEqualGUID(m_classId, CLSID_SurroundLinker);
    bool allowed = true;
    // With this flag a class must be listed, either among the DirectX plug-ins or, by its id as
    // text, among the VST ones. The text is 38 characters with its braces, plus the terminator.
    if ((flags & kDxCreateInventoryOnly) && !builtIn && !linker) {
        DxPlugInInfo info{};
        WCHAR text[39] = {};
        StringFromGUID2(m_classId, text, 39);
        allowed = (m_services.inventory && m_services.inventory->FindByClsid(m_classId, &info)) || IsVstClsidInventoried(text);
    }
    if (linker && !(flags & kDxCreateDoNotKeep)) {
        // A saved linked plug-in: the linker comes back over the owner's layout and its state
        // makes its instances. Without a surround owner, or when its plug-in cannot be made, the
        // placeholder keeps the state for the next save.
        IPluginLinker* made = nullptr;
        // A layout of one or two channels has no use for a linker. The error set here takes the
        // same path as a plug-in that is not installed, down to the placeholder.
        hr = OwnerChannels() > 2 ? MakeLinker(GUID_NULL, &filter, &made) : REGDB_E_CLASSNOTREG;
        if (SUCCEEDED(hr) && m_hasPending) {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, m_pendingState.size());
            void* at = block ? GlobalLock(block) : nullptr;
            // Starts as missing, so that failed memory or a failed question also leads to the
            // placeholder and the state is not lost.
            BOOL missing = TRUE;
            if (at) {
                std::memcpy(at, m_pendingState.data(), m_pendingState.size());
                GlobalUnlock(block);
                if (FAILED(made->IsLinkedPlugInMissing(block, &missing))) missing = TRUE;
            }
            if (block) GlobalFree(block);
            // The pending bytes are cleared only once the linker has loaded them. Until then they
            // stay in the node, where Store finds them and writes them back unchanged.
            if (!missing && SUCCEEDED(LoadPlugInState(filter, m_pendingState))) {
                m_pendingState.clear();
                m_hasPending = FALSE;
                (void)made->ApplyPendingStates();
            } else {
                hr = REGDB_E_CLASSNOTREG;
            }
        }
        if (SUCCEEDED(hr)) {
            hr = SeatLinker(filter, made);
            if (SUCCEEDED(hr)) {
                m_linker = made;
                // Handing the linker to the node clears the local pointer, so the clean-up below
                // acts only on a linker that was not kept.
                made = nullptr;
            }
        }
        if (made) {
            made->SetHostCallback(nullptr);
            made->Release();
        }
        if (SUCCEEDED(hr)) {
            m_filter = filter;
            MaskAllFloatExceptions();
            hr = AdoptFaces(filter);
            MaskAllFloatExceptions();
            return hr;
        }
        if (filter) filter->Release();
        filter = nullptr;
        if (!(flags & kDxCreatePlaceholder)) return EngineFail(hr);
        hr = MakePlaceholder();
        return FAILED(hr) ? hr : S_FALSE;
    }
    if (!allowed) {
        hr = REGDB_E_CLASSNOTREG;
    } else if (builtIn && !(flags & kDxCreateDoNotKeep)) {
        // With the do-not-keep flag neither this branch nor the next makes anything: filter stays
        // null while hr is still a success, which is why the test below looks at both.
        hr = CreateBuiltInEqFilter(&filter);
    } else if (!(flags & kDxCreateDoNotKeep)) {
        // The lookup starts from the node's own class id, which is used as it is when the resolver
        // leaves it alone.
        CLSID resolved = m_classId;
        CString name;
        GetName(&name);
        CVstClsidResolver(nullptr).Resolve(&resolved, m_classId, name.GetString());
        hr = CoCreateInstance(resolved, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    }
    if (FAILED(hr) || !filter) {
        if (filter) filter->Release();
        // Nothing kept is no success, whatever made it so.
        if (!(flags & kDxCreatePlaceholder)) return SUCCEEDED(hr) ? E_ABORT : hr;
        hr = MakePlaceholder();
        return FAILED(hr) ? hr : S_FALSE;
    }
    hr = CDxFilterCapsule::SetPlugIn(filter);
    if (FAILED(hr)) {
        filter->Release();
        return EngineFail(hr);
    }
    // From here the node owns the filter's reference, even if AdoptFaces fails below; the
    // destructor releases it.
    m_filter = filter;
    MaskAllFloatExceptions();
    hr = AdoptFaces(filter);
    MaskAllFloatExceptions();
    return hr;
}

// Fetches the faces the node works through. An earlier planar face is released here, but the
// parameter and editor faces are simply overwritten, so DropFaces must have run before a second
// call. A filter without parameters is accepted: m_params stays null and the node reports a count
// of 0.
HRESULT CDxPlugIn::AdoptFaces(IBaseFilter* filter) {
    if (m_planar) m_planar->Release();
    if (FAILED(filter->QueryInterface(IID_IPlanarEffect, reinterpret_cast<void**>(&m_planar)))) m_planar = nullptr;
    m_planarLink = m_planar ? m_planar->PlanarLink() : nullptr;
    NoteShape();
    if (SUCCEEDED(filter->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&m_params))) && m_params) {
        if (FAILED(filter->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&m_paramInfo))) || !m_paramInfo) {
            // Parameters without their descriptions cannot be served.
            m_params->Release();
            m_params = nullptr;
            m_paramInfo = nullptr;
            return EngineFail(E_NOINTERFACE);
        }
    } else {
        m_params = nullptr;
    }
    // The plug-in's own editor reports its moves to the node.
    if (m_params && SUCCEEDED(filter->QueryInterface(IID_IMediaParamsSetUICallback, reinterpret_cast<void**>(&m_uiHost))) && m_uiHost) {
        if (!m_ui) m_ui = std::make_unique<UiCallback>(*this);
        // m_uiHost is kept only if the plug-in took the callback, so a pointer there always means
        // a registration that has to be taken back.
        if (FAILED(m_uiHost->SetUICallback(m_ui.get()))) {
            m_uiHost->Release();
            m_uiHost = nullptr;
        }
    } else {
        m_uiHost = nullptr;
    }
    return S_OK;
}

// Unregisters the editor's callback before releasing its face. The filter itself stays, since
// m_filter is the business of TakeFilter and the destructor.
void CDxPlugIn::DropFaces() {
    if (m_uiHost) {
        m_uiHost->SetUICallback(nullptr);
        m_uiHost->Release();
        m_uiHost = nullptr;
    }
    if (m_params) m_params->Release();
    if (m_paramInfo) m_paramInfo->Release();
    if (m_planar) m_planar->Release();
    m_params = nullptr;
    m_paramInfo = nullptr;
    m_planar = nullptr;
    m_planarLink = nullptr;
    NoteShape();
}

DWORD CDxPlugIn::OwnerChannels() const { return m_owner ? m_owner->m_channelCount : 0; }

HRESULT CDxPlugIn::SetOwner(CSurroundConfig* owner) {
    m_owner = owner;
    // Null only takes the layout away: the plug-in and the capsule stay as they are, and
    // OwnerChannels answers 0 from now on.
    if (!owner) return S_OK;
    HRESULT hr = CDxFilterCapsule::SetSurroundConfig(owner);
    if (FAILED(hr)) return hr;
    // A plug-in made for at most five main channels is not given a wider layout whole (the
    // caller runs it in channel pairs instead and tells the user).
    if (!m_linker && m_filter && owner->m_channelCount > 2 && owner->m_mainChannelCount > 5 &&
        IsEqualGUID(m_classId, kFiveMainChannelClass))
        return S_FALSE;
    // A new layout rebuilds the linker's instances inside the host's edit guard.
    if (m_linker) {
        hr = m_linker->SetSurroundConfig(owner);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

// On success the caller holds two references to one object, one through each face, and must
// release both or hand them on. m_owner must be set; both callers make sure of that by asking for
// more than two channels first.
HRESULT CDxPlugIn::MakeLinker(REFCLSID linked, IBaseFilter** filter, IPluginLinker** linker) {
    *filter = nullptr;
    *linker = nullptr;
    IUnknown* unknown = nullptr;
    HRESULT hr = CreateSurroundLinkerFilter(&unknown);
    if (FAILED(hr) || !unknown) return EngineFail(FAILED(hr) ? hr : E_FAIL);
    hr = unknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
    if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IID_IPluginLinker, reinterpret_cast<void**>(linker));
    // The two faces now hold the object. If neither query succeeded, this release is the one that
    // ends it.
    unknown->Release();
    if (SUCCEEDED(hr)) {
        // The host is registered before the layout and the plug-in are set, so whatever the linker
        // reports during those calls reaches the node.
        if (!m_linkHost) m_linkHost = std::make_unique<LinkerHost>(*this);
        (*linker)->SetHostCallback(m_linkHost.get());
        hr = (*linker)->SetSurroundConfig(m_owner);
    }
    // Pairs are tried first; SeatLinker goes down to single channels when the capsule refuses
    // them.
    if (SUCCEEDED(hr)) hr = (*linker)->SetChannelsPerInstance(2);
    // A linker loaded from its state learns its plug-in from the state.
    if (SUCCEEDED(hr) && !IsEqualGUID(linked, GUID_NULL)) hr = (*linker)->Initialize(linked, m_owner);
    MaskAllFloatExceptions();
    if (FAILED(hr)) {
        if (*linker) {
            (*linker)->SetHostCallback(nullptr);
            (*linker)->Release();
        }
        if (*filter) (*filter)->Release();
        *filter = nullptr;
        *linker = nullptr;
        return EngineFail(hr);
    }
    return S_OK;
}

// Puts a linker into the capsule at the owner's full width. It leaves m_filter and m_linker alone,
// so that the caller can still go back to the old plug-in.
HRESULT CDxPlugIn::SeatLinker(IBaseFilter* filter, IPluginLinker* linker) {
    const DWORD total = OwnerChannels();
    HRESULT hr = CDxFilterCapsule::SetSurroundConfig(m_owner);
    if (SUCCEEDED(hr)) hr = CDxFilterCapsule::SetPlugIn(filter);
    if (SUCCEEDED(hr)) hr = CDxFilterCapsule::SetInputStreamChannels(0, total);
    // The capsule is emptied before the linker regroups its channels, then the same two steps are
    // tried again. A second failure leaves the capsule empty, and the caller has to refill it.
    if (FAILED(hr)) {
        // A plug-in that takes no channel pair gets one instance a channel.
        CDxFilterCapsule::SetPlugIn(nullptr);
        hr = linker->SetChannelsPerInstance(1);
        if (SUCCEEDED(hr)) hr = CDxFilterCapsule::SetPlugIn(filter);
        if (SUCCEEDED(hr)) hr = CDxFilterCapsule::SetInputStreamChannels(0, total);
    }
    MaskAllFloatExceptions();
    if (FAILED(hr)) {
        CDxFilterCapsule::SetPlugIn(nullptr);
        return EngineFail(hr);
    }
    // Latency measured with another plug-in or width no longer holds, so the next Prime has to
    // measure again.
    m_primed = false;
    return S_OK;
}

// Replaces a plain plug-in by a linker that runs it over the whole surround layout. The old filter
// stays in m_filter until TakeFilter at the end, so each failure before that can put it back.
HRESULT CDxPlugIn::LinkIntoLinker() {
    if (m_linker) return S_FALSE;
    if (!m_filter || OwnerChannels() <= 2) return EngineFail(E_UNEXPECTED);
    // Every instance starts from the plug-in's settings.
    std::vector<BYTE> state;
    // A plug-in that gives no state does not stop the change; its instances then begin with their
    // defaults.
    const bool saved = SavePlugInState(m_filter, &state, kMaxStateBytes) == S_OK && !state.empty();
    IBaseFilter* filter = nullptr;
    IPluginLinker* linker = nullptr;
    HRESULT hr = MakeLinker(m_classId, &filter, &linker);
    if (FAILED(hr)) return hr;
    // Read while the old plug-in is still seated, for the way back; 2 is taken when the capsule
    // cannot tell.
    const DWORD oldWidth = [&] {
        DWORD w = 2;
        CDxFilterCapsule::GetInputStreamChannels(0, &w);
        return w;
    }();
    CDxFilterCapsule::SetPlugIn(nullptr);
    hr = SeatLinker(filter, linker);
    if (SUCCEEDED(hr) && saved) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, state.size());
        void* at = block ? GlobalLock(block) : nullptr;
        if (at) {
            std::memcpy(at, state.data(), state.size());
            GlobalUnlock(block);
            // If this load fails, the whole change is undone, since the instances would otherwise
            // sound different from the plug-in they replace.
            hr = linker->LoadInstanceState(block, -1, TRUE);
        } else {
            hr = E_OUTOFMEMORY;
        }
        if (block) GlobalFree(block);
    }
    if (FAILED(hr)) {
        // Back as it was.
        CDxFilterCapsule::SetPlugIn(m_filter);
        CDxFilterCapsule::SetInputStreamChannels(0, oldWidth);
        linker->SetHostCallback(nullptr);
        linker->Release();
        filter->Release();
        return EngineFail(hr);
    }
    // The old plug-in's connections go with its faces; the bin connects the linker's.
    ReleaseParamConnections();
    DropFaces();
    // The node takes the linker's class id as its own, so a save writes that id with the linker's
    // state, and CreatePlugIn finds its linker branch when the node comes back.
    return TakeFilter(filter, linker, CLSID_SurroundLinker);
}

// Makes an already seated filter the node's own and takes over the caller's references to filter
// and linker; linker is null for a plain plug-in. The caller must have dropped the old faces
// first, because AdoptFaces overwrites them.
HRESULT CDxPlugIn::TakeFilter(IBaseFilter* filter, IPluginLinker* linker, REFCLSID classId) {
    if (m_linker) {
        // Another holder may keep the old linker alive beyond this release, so it is told to
        // forget the node first.
        m_linker->SetHostCallback(nullptr);
        m_linker->Release();
    }
    if (m_filter) m_filter->Release();
    m_filter = filter;
    m_linker = linker;
    m_classId = classId;
    m_primed = false;
    const HRESULT hr = AdoptFaces(filter);
    MaskAllFloatExceptions();
    return hr;
}

// The way back from LinkIntoLinker: the linked class is made once as a plain filter and replaces
// the linker. The plain filter is created before anything is taken down, so a class that cannot be
// made leaves the linker running.
HRESULT CDxPlugIn::UnlinkFromLinker() {
    if (!m_linker || !m_filter) return EngineFail(E_FAIL);
    IUnknown* first = nullptr;
    if (m_linker->GetInstance(0, &first) != S_OK || !first) return EngineFail(E_UNEXPECTED);
    CLSID linked = GUID_NULL;
    HRESULT hr = m_linker->GetLinkedClsid(&linked);
    if (FAILED(hr)) return EngineFail(hr);
    // A plain plug-in of the linked class, holding what the first instance held.
    std::vector<BYTE> state;
    const bool saved = SavePlugInState(first, &state, kMaxStateBytes) == S_OK && !state.empty();
    IBaseFilter* plain = nullptr;
    MaskAllFloatExceptions();
    hr = CoCreateInstance(linked, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&plain));
    MaskAllFloatExceptions();
    if (FAILED(hr) || !plain) return EngineFail(FAILED(hr) ? hr : E_FAIL);
    // A state the plain plug-in refuses is no reason to stop; it then runs with its defaults.
    if (saved) (void)LoadPlugInState(plain, state);
    ReleaseParamConnections();
    DropFaces();
    CDxFilterCapsule::SetPlugIn(nullptr);
    hr = CDxFilterCapsule::SetPlugIn(plain);
    if (FAILED(hr)) {
        // The linker goes back in; its connections are the bin's to make again.
        CDxFilterCapsule::SetPlugIn(m_filter);
        CDxFilterCapsule::SetInputStreamChannels(0, OwnerChannels());
        plain->Release();
        AdoptFaces(m_filter);
        return EngineFail(hr);
    }
    // With a null linker and the linked class id the node is a plain plug-in again, and is saved
    // as one.
    return TakeFilter(plain, nullptr, linked);
}

HRESULT CDxPlugIn::ApplyPendingState() {
    // Nothing pending is a success, so the call may be repeated.
    if (!m_hasPending) return S_OK;
    IUnknown* object = GetPlugInObject();
    if (!object) return EngineFail(E_FAIL);
    // The placeholder is told how large the state is that it stands in for.
    if (m_placeholder) m_placeholder->SetStateSize(DWORD(m_pendingState.size()));
    const HRESULT loaded = LoadPlugInState(object, m_pendingState);
    object->Release();
    if (FAILED(loaded)) {
        // The plug-in runs with its defaults; the user's settings are kept for the next save.
        return S_FALSE;
    }
    // From here on Store asks the plug-in itself for its state. While the pending bytes are kept,
    // Store writes those instead.
    m_pendingState.clear();
    m_pendingState.shrink_to_fit();
    m_hasPending = FALSE;
    return S_OK;
}

// Gives the filter, or else the placeholder, with a reference the caller must release; null when
// the node has neither.
IUnknown* CDxPlugIn::GetPlugInObject() {
    IUnknown* object = m_filter ? static_cast<IUnknown*>(m_filter) : static_cast<IUnknown*>(m_placeholder);
    if (object) object->AddRef();
    return object;
}

HRESULT CDxPlugIn::GetInputStreamChannels(LONG position, DWORD* channels) {
    if (!m_filter) {
        if (!channels) return EngineFail(E_POINTER);
        // Without a filter the node has one stream, number 0, whose width is simply the one last
        // set.
        if (position != 0) return EngineFail(E_INVALIDARG);
        *channels = m_placeholderChannels;
        return S_OK;
    }
    return CDxFilterCapsule::GetInputStreamChannels(position, channels);
}

HRESULT CDxPlugIn::GetOutputStreamChannels(LONG position, DWORD* channels) {
    // A placeholder changes nothing, so its output is as wide as its input.
    if (!m_filter) return GetInputStreamChannels(position, channels);
    return CDxFilterCapsule::GetOutputStreamChannels(position, channels);
}

HRESULT CDxPlugIn::SetInputStreamChannels(LONG position, DWORD channels) {
    if (!m_filter) {
        // The placeholder passes any width on, a surround bus's too.
        if (position != 0 || channels < 1 || channels > kSurroundMaxChannels) return EngineFail(E_INVALIDARG);
        m_placeholderChannels = channels;
        return S_OK;
    }
    DWORD now = 0;
    // Latency and delay line are measured for one width, so a new width calls for a new Prime. A
    // width that cannot be read counts as changed; setting the same width again keeps the
    // measurement.
    if (FAILED(CDxFilterCapsule::GetInputStreamChannels(position, &now)) || now != channels) m_primed = false;
    return CDxFilterCapsule::SetInputStreamChannels(position, channels);
}

// A ring of past frames, interleaved and kept as doubles. Each cell is read before the new value
// goes in, so a value comes out exactly frames frames later: with frames = 3, the input 1 2 3 4
// leaves as 0 0 0 1. With replace false the sample is only recorded and stays as it is.
void CDxPlugIn::DelayLine::Run(IMediaSample* sample, DWORD bytes, bool replace) {
    if (!frames || !sample) return;
    MixSampleBuffers buffers;
    MixGatherBuffers(sample, &buffers);
    // One buffer holds every channel; a wider stream holds two in each buffer of its chain.
    const DWORD per = buffers.count > 1 ? 2 : channels;
    DWORD frameCount = 0;
    for (LONG k = 0; k < buffers.count; ++k) {
        const DWORD offset = DWORD(k) * per;
        // Leaves out a buffer whose channels would reach past the line's width and so into the
        // next frame's cells.
        if (offset + per > channels) break;
        BYTE* data = nullptr;
        if (FAILED(buffers.samples[k]->GetPointer(&data)) || !data) continue;
        frameCount = DWORD(buffers.samples[k]->GetActualDataLength()) / (per * bytes);
        // Every buffer of a chain starts at the same place in the ring, so the channels stay
        // together; position itself moves only once, after the loop.
        size_t at = position;
        for (DWORD f = 0; f < frameCount; ++f) {
            for (DWORD c = 0; c < per; ++c) {
                const size_t i = size_t(f) * per + c;
                // With 6 channels, frame 5 of the second buffer has offset 2, and its second
                // channel lies in cell 5 * 6 + 2 + 1 = 33.
                double& held = values[at * channels + offset + c];
                const double in = bytes == 8 ? reinterpret_cast<double*>(data)[i] : double(reinterpret_cast<float*>(data)[i]);
                if (replace) {
                    if (bytes == 8) reinterpret_cast<double*>(data)[i] = held;
                    else reinterpret_cast<float*>(data)[i] = float(held);
                }
                held = in;
            }
            if (++at == frames) at = 0;
        }
    }
    // Moves on by the frames of one buffer, not of the whole chain: in a ring of 100, position 90
    // and 30 frames give 20.
    position = DWORD((size_t(position) + frameCount) % frames);
}

// Gives a zeroed sample from the node's allocator, with one reference for the caller. With frames
// 0 the sample is empty, which ProcessInput uses to get a buffer that it fills itself.
HRESULT CDxPlugIn::SilentSample(DWORD channels, DWORD frames, IMediaSample** sample) {
    *sample = nullptr;
    const DWORD bytes = MixSampleBytes(MixWidth());
    IMemAllocator* memory = MemoryOf(m_allocator);
    HRESULT hr = S_OK;
    if (channels > 2) {
        IAudMemAllocator* engine = nullptr;
        hr = memory->QueryInterface(IID_IAudMemAllocator, reinterpret_cast<void**>(&engine));
        if (SUCCEEDED(hr) && engine) {
            // A wide stream takes one buffer for each channel pair, rounded up: 6 channels need 3,
            // and so do 5.
            hr = engine->GetPolyBuffer(sample, nullptr, nullptr, 0, (channels + 1) / 2, nullptr);
            engine->Release();
        }
    } else {
        hr = memory->GetBuffer(sample, nullptr, nullptr, 0);
    }
    if (FAILED(hr) || !*sample) return EngineFail(FAILED(hr) ? hr : E_FAIL);
    MixSampleBuffers buffers;
    MixGatherBuffers(*sample, &buffers);
    // The length of one buffer, not of the whole chain: 1024 frames of 32-bit sound are 8192 bytes
    // for stereo and for each pair of a wider stream.
    const LONG length = LONG(frames * std::min<DWORD>(channels, 2) * bytes);
    for (LONG k = 0; k < buffers.count; ++k) {
        BYTE* data = nullptr;
        buffers.samples[k]->GetPointer(&data);
        if (!data || length > buffers.samples[k]->GetSize()) {
            (*sample)->Release();
            *sample = nullptr;
            return EngineFail(E_FAIL);
        }
        std::memset(data, 0, size_t(length));
        buffers.samples[k]->SetActualDataLength(length);
    }
    return S_OK;
}

// Feeds silence in blocks until the first sound comes out, and takes the difference as the
// latency. The plug-in is left full, so from then on each input brings an output. The capsule must
// have its width set before this.
HRESULT CDxPlugIn::Prime(DWORD channels, DWORD frames) {
    // What a primed plug-in holds is its latency already: priming again would measure nothing.
    if (m_primed) return S_OK;
    // The old measurement goes first, so a failure further down leaves no delay that belongs to
    // another state.
    m_latencyFrames = 0;
    m_delay = DelayLine{};
    NoteShape();
    // Success without m_primed: there was nothing to measure, and the next call tries again.
    if (!m_filter || frames == 0) return S_OK;
    // Running commits the allocator the silence comes from.
    HRESULT hr = CDxFilterCapsule::Run();
    if (FAILED(hr)) return hr;
    DWORD outChannels = 0;
    hr = CDxFilterCapsule::GetOutputStreamChannels(0, &outChannels);
    if (FAILED(hr)) return hr;
    const DWORD bytes = MixSampleBytes(MixWidth());
    // A wide stream's frames are counted in its first channel pair.
    const DWORD frameChannels = std::min<DWORD>(std::max<DWORD>(outChannels, 1), 2);
    ULONGLONG in = 0, out = 0;
    // A block that brings nothing out leads to another one, up to 524288 frames, which bounds the
    // time spent on a plug-in that never answers.
    while (out == 0 && in < kMaxPrimeFrames) {
        IMediaSample* s = nullptr;
        hr = SilentSample(channels, frames, &s);
        if (FAILED(hr)) return hr;
        hr = CDxFilterCapsule::ProcessInput(0, s);
        s->Release();
        if (FAILED(hr)) return hr;
        in += frames;
        for (;;) {
            IMediaSample* result = nullptr;
            hr = CDxFilterCapsule::ProcessOutput(0, &result);
            if (FAILED(hr)) return hr;
            // No sample means the plug-in wants more input, so the outer loop sends the next
            // block.
            if (!result) break;
            out += ULONGLONG(result->GetActualDataLength()) / (frameChannels * bytes);
            result->Release();
            // A wide stream comes back in the sample it went in with: one answer an input.
            if (channels > 2) break;
        }
    }
    // A plug-in that holds back 1500 frames gives nothing for the first block of 1024 and 548
    // frames after the second: 2048 - 548 = 1500. If nothing came out before the limit, the
    // latency is taken as 0.
    m_latencyFrames = out == 0 ? 0 : DWORD(in - out);
    NoteShape();
    // The line is built only when input and output have the same width. Otherwise its frames stay
    // 0, and bypassed sound passes undelayed.
    if (m_latencyFrames && outChannels == channels) {
        try {
            m_delay.values.assign(size_t(m_latencyFrames) * channels, 0.0);
        } catch (const std::bad_alloc&) {
            return EngineFail(E_OUTOFMEMORY);
        }
        m_delay.frames = m_latencyFrames;
        m_delay.channels = channels;
        NoteShape();
    }
    // Set only at the very end, so a Prime that failed on the way is run in full the next time.
    m_primed = true;
    return S_OK;
}

// Counted in bytes of the output stream: 1500 frames of 32-bit stereo are 1500 * 2 * 4 = 12000. A
// width that cannot be read counts as stereo.
DWORD CDxPlugIn::GetLatencyBytes() {
    DWORD channels = 2;
    if (FAILED(GetOutputStreamChannels(0, &channels))) channels = 2;
    return m_latencyFrames * channels * MixSampleBytes(MixWidth());
}

HRESULT CDxPlugIn::ProcessInput(LONG position, IMediaSample* sample) {
    if (!sample) return EngineFail(E_POINTER);
    // Input that was passed on but never fetched is dropped here, so m_passed holds one sample at
    // most.
    if (m_passed) {
        m_passed->Release();
        m_passed = nullptr;
    }
    if (!m_filter) {
        // The placeholder passes its input on.
        sample->AddRef();
        m_passed = sample;
        return S_OK;
    }
    const DWORD bytes = MixSampleBytes(MixWidth());
    if (!IsPassing()) {
        // The line records the dry input while the plug-in is heard too, so that a switch to
        // bypass finds the last frames in it. This comes before the plug-in gets the sample, since
        // it may rewrite the sample in place.
        m_delay.Run(sample, bytes, false);
        return CDxFilterCapsule::ProcessInput(position, sample);
    }
    // Without latency there is nothing to line up: the input itself is the output, and the plug-in
    // does not hear it.
    if (!m_delay.frames) {
        sample->AddRef();
        m_passed = sample;
        return S_OK;
    }
    // Bypassed with latency: the plug-in hears a copy, so that it is current when switched back,
    // and the input leaves through the delay line.
    IMediaSample* copy = nullptr;
    // Only the buffers are wanted here, so no frames are asked for; the lengths are set along with
    // the copied data below.
    HRESULT hr = SilentSample(m_delay.channels, 0, &copy);
    if (FAILED(hr)) return hr;
    MixSampleBuffers from, to;
    MixGatherBuffers(sample, &from);
    MixGatherBuffers(copy, &to);
    for (LONG k = 0; k < std::min(from.count, to.count); ++k) {
        BYTE* a = nullptr;
        BYTE* b = nullptr;
        from.samples[k]->GetPointer(&a);
        to.samples[k]->GetPointer(&b);
        const LONG length = from.samples[k]->GetActualDataLength();
        if (!a || !b || length > to.samples[k]->GetSize()) {
            copy->Release();
            return EngineFail(E_FAIL);
        }
        std::memcpy(b, a, size_t(length));
        to.samples[k]->SetActualDataLength(length);
    }
    REFERENCE_TIME start = 0, stop = 0;
    if (sample->GetTime(&start, &stop) == S_OK) copy->SetTime(&start, &stop);
    hr = CDxFilterCapsule::ProcessInput(position, copy);
    copy->Release();
    // What the plug-in makes of the copy is fetched and thrown away; left in the capsule, it would
    // come out later as if it were current. A wide stream gives one answer for each input.
    for (;;) {
        IMediaSample* heard = nullptr;
        if (CDxFilterCapsule::ProcessOutput(position, &heard) != S_OK || !heard) break;
        heard->Release();
        if (m_delay.channels > 2) break;
    }
    // Comes after the copy, because it overwrites the sample with the delayed sound and the
    // plug-in has to hear the present one.
    m_delay.Run(sample, bytes, true);
    sample->AddRef();
    m_passed = sample;
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CDxPlugIn::ProcessOutput(LONG position, IMediaSample** sample) {
    if (!sample) return EngineFail(E_POINTER);
    if (m_passed) {
        *sample = m_passed;
        m_passed = nullptr;
        return S_OK;
    }
    if (!m_filter) {
        *sample = nullptr;
        return S_FALSE;
    }
    return CDxFilterCapsule::ProcessOutput(position, sample);
}

HRESULT CDxPlugIn::Stop() {
    if (m_passed) {
        m_passed->Release();
        m_passed = nullptr;
    }
    if (!m_filter) return S_OK;
    // Stopping empties the plug-in of the frames it held, so the latency must be filled in and
    // measured again before the next run.
    m_primed = false;
    return CDxFilterCapsule::Stop();
}

// ---- Parameters ------------------------------------------------------------------------------

HRESULT CDxPlugIn::ParamInfo(DWORD index, MP_PARAMINFO* info) {
    if (!m_params || !m_paramInfo) return EngineFail(E_FAIL);
    DWORD count = 0;
    HRESULT hr = m_paramInfo->GetParamCount(&count);
    if (FAILED(hr)) return EngineFail(hr);
    // The count is asked for each time because a linker adds and removes parameters while it runs.
    if (index >= count) return EngineFail(E_INVALIDARG);
    *info = MP_PARAMINFO{};
    hr = m_paramInfo->GetParamInfo(index, info);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

// Entry i describes parameter i, and the connections rely on that order. On a failure the list may
// be partly filled, so the result must be checked before it is used.
HRESULT DescribeMediaParams(IMediaParamInfo* paramInfo, std::vector<PlugInParamDesc>* descriptions) {
    if (!paramInfo || !descriptions) return E_POINTER;
    descriptions->clear();
    DWORD count = 0;
    HRESULT hr = paramInfo->GetParamCount(&count);
    if (FAILED(hr)) return hr;
    for (DWORD i = 0; i < count; ++i) {
        MP_PARAMINFO info{};
        hr = paramInfo->GetParamInfo(i, &info);
        if (FAILED(hr)) return hr;
        descriptions->push_back(DescribeParam(info));
    }
    return S_OK;
}

HRESULT CDxPlugIn::CreateParamConnections(IUnknown* automationDoc, const GUID& containerId, LONG containerNumber) {
    if (!automationDoc) return EngineFail(E_INVALIDARG);
    if (!m_params || !m_paramInfo) return EngineFail(E_FAIL);
    // A second call changes nothing and answers S_FALSE; another document needs
    // ReleaseParamConnections first.
    if (m_connections.Count()) return S_FALSE;
    std::vector<PlugInParamDesc> descriptions;
    HRESULT hr = DescribeMediaParams(m_paramInfo, &descriptions);
    if (FAILED(hr)) return EngineFail(hr);
    IUnknown* capture = nullptr;
    // Capture is optional: a plug-in without that face is connected with a null one.
    if (FAILED(m_filter->QueryInterface(IID_IMediaParamsCapture, reinterpret_cast<void**>(&capture)))) capture = nullptr;
    PlugInConnectionOwner owner;
    owner.classId = m_classId;
    owner.instanceId = m_instanceId;
    owner.containerId = containerId;
    owner.containerNumber = containerNumber;
    hr = m_connections.Create(automationDoc, m_params, capture, owner, descriptions);
    if (capture) capture->Release();
    if (FAILED(hr)) {
        // Clears whatever was made before the failure, so the count is 0 again and a later call
        // can start over.
        m_connections.Release();
        return EngineFail(hr);
    }
    // Kept without a reference of the node's own: the document must outlive the connections.
    // LinkerHost reads it to connect again after a change of the linked plug-in.
    m_automationDoc = automationDoc;
    m_connectionOwner = owner;
    return hr;
}

void CDxPlugIn::ReleaseParamConnections() {
    m_connections.Release();
    m_automationDoc = nullptr;
}

HRESULT CDxPlugIn::GetParamCount(DWORD* count) {
    if (!count) return E_POINTER;
    *count = 0;
    // A plug-in without parameters is no error: the count is 0.
    if (!m_paramInfo) return S_OK;
    return m_paramInfo->GetParamCount(count);
}

HRESULT CDxPlugIn::GetParamName(DWORD index, WCHAR* buffer, DWORD* length) {
    if (!length) return E_POINTER;
    MP_PARAMINFO info{};
    HRESULT hr = ParamInfo(index, &info);
    if (FAILED(hr)) return hr;
    DWORD n = 0;
    while (n < 32 && info.szLabel[n]) ++n;
    // Without a buffer the answer is the room needed, terminator included: 5 for Gain.
    if (!buffer) {
        *length = n + 1;
        return S_OK;
    }
    // With a buffer the name is cut to fit, and length comes back as the places used: Gain in 3
    // places gives Ga and 3, in 10 places Gain and 5.
    const DWORD copy = std::min(n, *length ? *length - 1 : 0);
    for (DWORD i = 0; i < copy; ++i) buffer[i] = info.szLabel[i];
    if (*length) buffer[copy] = 0;
    if (copy < *length) *length = copy + 1;
    return S_OK;
}

// Gives the text for a value of 0..1 without setting it. Unlike GetParamName, length always comes
// back as the full need, terminator included, so a caller can see that its text was cut.
HRESULT CDxPlugIn::GetParamText(DWORD index, float value, WCHAR* buffer, DWORD* length) {
    if (!length) return E_POINTER;
    if (!std::isfinite(value)) return E_INVALIDARG;
    MP_PARAMINFO info{};
    HRESULT hr = ParamInfo(index, &info);
    if (FAILED(hr)) return hr;
    // In a range of -12..12 the value 0.75 stands for -12 + 24 * 0.75 = 6, shown as 6.0 and the
    // unit.
    const double v = double(info.mpdMinValue) + double(info.mpdMaxValue - info.mpdMinValue) * std::clamp(double(value), 0.0, 1.0);
    char unit[33] = {};
    // The text is put together in single bytes, so a unit character outside ASCII becomes a
    // question mark.
    for (int i = 0; i < 32 && info.szUnitText[i]; ++i) unit[i] = char(info.szUnitText[i] < 128 ? info.szUnitText[i] : '?');
    char text[1024];
    if (info.mpType == MPT_ENUM) {
        // The plug-in's list: name, unit, the items, then an empty string; the name and the unit
        // are places of their own even when empty (a unitless list still has its items). The
        // position is held to the list.
        WCHAR* list = nullptr;
        hr = m_paramInfo->GetParamText(index, &list);
        if (FAILED(hr) || !list) return FAILED(hr) ? hr : E_FAIL;
        std::vector<std::u16string> items;
        const WCHAR* p = list;
        // The bound ends the walk after 4096 strings even when the list's closing empty string
        // never comes.
        for (int guard = 0; guard < 4096; ++guard) {
            std::u16string item(p);
            // The first two strings may be empty without ending the list; from the third on an
            // empty one is the end.
            if (item.empty() && items.size() >= 2) break;
            p += item.size() + 1;
            items.push_back(std::move(item));
        }
        CoTaskMemFree(list);
        std::u16string chosen;
        if (items.size() > 2) {
            // The 2 skips name and unit. For values 0..3 a setting of 0.5 is v = 1.5, rounded to
            // 2, so the third item, items[4], is chosen; a position past the end gives the last
            // item. A list without items gives an empty text.
            const size_t at = std::min<size_t>(size_t(std::max(0.0, std::floor(v + 0.5))) + 2, items.size() - 1);
            chosen = items[at];
            if (!items[1].empty()) chosen += u" " + items[1];
        }
        const size_t n = chosen.size();
        if (buffer && *length) {
            const size_t copy = std::min<size_t>(n, *length - 1);
            std::copy(chosen.begin(), chosen.begin() + long(copy), buffer);
            buffer[copy] = 0;
        }
        *length = DWORD(n + 1);
        return S_OK;
    }
    // A whole-number parameter is rounded but printed like the others: 2.6 shows as 3.0.
    if (info.mpType == MPT_INT) std::snprintf(text, sizeof(text), "%.1f %s", std::floor(v + 0.5), unit);
    else if (info.mpType == MPT_BOOL) std::snprintf(text, sizeof(text), "%s", value >= 0.5f ? "On" : "Off");
    else std::snprintf(text, sizeof(text), "%.1f %s", v, unit);
    // An empty unit leaves the space of the format behind, and it is trimmed off here.
    size_t n = std::strlen(text);
    while (n && text[n - 1] == ' ') text[--n] = 0;
    if (buffer && *length) {
        const size_t copy = std::min<size_t>(n, *length - 1);
        for (size_t i = 0; i < copy; ++i) buffer[i] = WCHAR(text[i]);
        buffer[copy] = 0;
    }
    *length = DWORD(n + 1);
    return S_OK;
}

// The inverse of SetParamValue. In a range of -12..12 a raw 6 gives 0.75, and a raw 20 is held to
// the top and gives 1; a range of no width gives 0.
HRESULT CDxPlugIn::GetParamValue(DWORD index, float* value) {
    if (!value) return E_POINTER;
    MP_PARAMINFO info{};
    HRESULT hr = ParamInfo(index, &info);
    if (FAILED(hr)) return hr;
    MP_DATA raw = 0;
    hr = m_params->GetParam(index, &raw);
    if (FAILED(hr)) return hr;
    const double range = double(info.mpdMaxValue) - double(info.mpdMinValue);
    *value = range <= 0 ? 0.0f : float((std::clamp(double(raw), double(info.mpdMinValue), double(info.mpdMaxValue)) - info.mpdMinValue) / range);
    return S_OK;
}

// Tells each connection the value its parameter has now, taking connection i for parameter i. It
// stops at the first parameter that cannot be read, when those before it have already been told.
HRESULT CDxPlugIn::SnapshotParams() {
    const DWORD count = DWORD(m_connections.Count());
    for (DWORD i = 0; i < count; ++i) {
        float value = 0;
        const HRESULT hr = GetParamValue(i, &value);
        if (FAILED(hr)) return hr;
        const double normalized = value;
        m_connections.ParamsChanged(&i, 1, &normalized);
    }
    return S_OK;
}

HRESULT CDxPlugIn::SetParamValue(DWORD index, float value) {
    // Refused up front because clamping lets a NaN through, and it would reach the plug-in.
    if (!std::isfinite(value)) return E_INVALIDARG;
    MP_PARAMINFO info{};
    HRESULT hr = ParamInfo(index, &info);
    if (FAILED(hr)) return hr;
    // A value outside 0..1 is held to the nearest end, so the plug-in gets nothing beyond its own
    // range. The result goes straight to the plug-in; the connections are not told here.
    const double v = double(info.mpdMinValue) + double(info.mpdMaxValue - info.mpdMinValue) * std::clamp(double(value), 0.0, 1.0);
    return m_params->SetParam(index, MP_DATA(v));
}

// The face belongs to m_persist and goes with the node.
IPersistStreamInit* CDxPlugIn::GetPersistObject() { return m_persist->GetPersistStreamInitFace(); }
