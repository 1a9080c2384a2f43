/*
 * Runs one plug-in class as several instances, one per group of one or two speakers, and shows
 * them to the host as a single parameter set. A layout is turned into groups, AlignInstances
 * matches the instance list to them, and the host wires the instances' pins itself. The parameter
 * list starts with the shared records, and a copy with its owner is appended for each parameter an
 * instance unlinks. Calls on a parameter go out through Route, while gestures made in a plug-in
 * come back through OnInstanceCapture. List changes run inside a WriteScope, which turns parameter
 * calls from other threads away.
 */
#include "audio/dxframework/linker/SurroundLinker.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "audio/dxframework/params/MediaParamsObject.h"
#include "audio/dxframework/linker/LinkerScopes.h"
#include "audio/dxframework/linker/PluginLinkerFilterData.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "model/engine/MfxSoftSynth.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/win/FloatControl.h"

namespace {

// Channel groups of the 36 layouts with two channels per instance: the row's format number, the
// instance count and each instance's speaker mask.
struct GroupRow {
    // The number repeats the row's position in the table, and RebuildGroups refuses a row where
    // the two differ. Unused masks are zero.
    DWORD format;
    DWORD count;
    DWORD masks[6];
};
// Rows must stay in format order because the format is used as the index. Each mask has one or two
// bits: 3 gives the left side bit 1 and the right side bit 2, while 8 gives the left side 8 and
// leaves the right side 0.
constexpr GroupRow kGroupTable[36] = {
    {0, 2, {3, 8}},
    {1, 2, {3, 4}},
    {2, 3, {3, 4, 8}},
    {3, 2, {3, 256}},
    {4, 3, {3, 256, 8}},
    {5, 2, {3, 48}},
    {6, 2, {3, 48}},
    {7, 3, {3, 48, 8}},
    {8, 3, {3, 48, 8}},
    {9, 3, {3, 48, 8}},
    {10, 3, {3, 4, 256}},
    {11, 3, {3, 4, 256}},
    {12, 3, {3, 4, 256}},
    {13, 4, {3, 4, 256, 8}},
    {14, 3, {3, 48, 4}},
    {15, 4, {3, 48, 4, 8}},
    {16, 4, {3, 48, 4, 8}},
    {17, 4, {3, 48, 4, 8}},
    {18, 4, {3, 48, 4, 256}},
    {19, 4, {3, 48, 4, 256}},
    {20, 3, {3, 48, 1536}},
    {21, 5, {3, 48, 4, 256, 8}},
    {22, 4, {3, 48, 1536, 8}},
    {23, 5, {3, 48, 4, 256, 8}},
    {24, 4, {3, 48, 4, 1536}},
    {25, 4, {3, 48, 4, 192}},
    {26, 4, {3, 48, 4, 1536}},
    {27, 5, {3, 48, 4, 192, 8}},
    {28, 5, {3, 48, 4, 1536, 8}},
    {29, 5, {3, 48, 4, 1536, 8}},
    {30, 5, {3, 48, 4, 256, 1536}},
    {31, 5, {3, 48, 4, 192, 256}},
    {32, 5, {3, 48, 4, 256, 1536}},
    {33, 6, {3, 48, 4, 192, 256, 8}},
    {34, 6, {3, 48, 4, 256, 1536, 8}},
    {35, 6, {3, 48, 4, 256, 1536, 8}},
};

// The n-th set bit (from 0) among the 11 speaker bits; 0 when there are fewer.
DWORD NthBit(DWORD mask, DWORD n) {
    mask &= 0x7FF;
    for (DWORD i = 0; mask; ++i) {
        // This isolates the lowest set bit, which is then removed for the next round. Mask 48
        // yields 16 for n = 0, 32 for n = 1 and 0 for n = 2.
        const DWORD bit = mask & (~mask + 1);
        if (i == n) return bit;
        mask &= ~bit;
    }
    return 0;
}

bool IsNullClsid(REFCLSID id) { return id == CLSID_NULL; }

// The capacity counts the terminator, so 32 leaves room for 31 characters, and longer text is cut.
// It must be at least 1, because the terminator is written even for a null text.
void CopyText(WCHAR* out, size_t capacity, const WCHAR* text) {
    size_t n = 0;
    for (; text && text[n] && n + 1 < capacity; ++n) out[n] = text[n];
    out[n] = 0;
}

}  // namespace

// The busy test comes first, so a thread id left from an earlier change is not taken for a running
// one.
bool CSurroundLinker::OnWriterThread() const {
    return m_busy.load() != 0 && m_writer.load() == std::this_thread::get_id();
}

// ---- Construction ----------------------------------------------------------------------------

CSurroundLinker::CSurroundLinker(CDXiSynthContext* context, IUnknown* owner) : CDXi(context), m_owner(owner) {}

// Deleting an instance detaches it from its plug-in first, which withdraws the callback that
// points into this object.
CSurroundLinker::~CSurroundLinker() {
    if (m_uiCallback) m_uiCallback->Release();
    m_uiCallback = nullptr;
    for (CPluginLinkerFilterData* instance : m_instances) DestroyInstance(instance);
    m_instances.clear();
}

// Identity and lifetime belong to the owning object, so the three IUnknown calls go there. The
// linker keeps no count and must not outlive its owner.
STDMETHODIMP CSurroundLinker::QueryInterface(REFIID riid, void** object) { return m_owner->QueryInterface(riid, object); }
STDMETHODIMP_(ULONG) CSurroundLinker::AddRef() { return m_owner->AddRef(); }
STDMETHODIMP_(ULONG) CSurroundLinker::Release() { return m_owner->Release(); }

// ---- CDXi --------------------------------------------------------------------------------------

HRESULT CSurroundLinker::Initialize() { return S_OK; }

// The linker accepts 32-bit float and other float data by the format tag alone; a null format is
// rejected like a wrong one.
HRESULT CSurroundLinker::CheckInputFormat(const WAVEFORMATEX* format) {
    return format && format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}
HRESULT CSurroundLinker::CheckOutputFormat(const WAVEFORMATEX* format) { return CheckInputFormat(format); }
HRESULT CSurroundLinker::CheckTransform(const WAVEFORMATEX* input, const WAVEFORMATEX* output) {
    return CheckInputFormat(input) == S_OK && CheckOutputFormat(output) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}
HRESULT CSurroundLinker::SuggestOutputFormat(WAVEFORMATEX*) { return S_OK; }
HRESULT CSurroundLinker::Process(LONGLONG, const AudioBufferDesc*, AudioBufferDesc*, DWORD, LONGLONG, SynthEvent*, DWORD,
                                 DWORD) {
    // The instances do the work, wired into the host's graph.
    return S_FALSE;
}

// ---- Configuration, groups and instances -----------------------------------------------------

STDMETHODIMP CSurroundLinker::Initialize(REFCLSID linked, CSurroundConfig* config) {
    // A second call is answered with S_FALSE and changes neither the class nor the layout.
    if (m_initialized) return S_FALSE;
    if (IsNullClsid(linked)) return E_UNEXPECTED;
    // The linker's own class is not taken over, which keeps it from creating itself as its own
    // instance.
    if (linked != CLSID_SurroundLinker) m_linkedClsid = linked;
    // m_initialized is still false here, so this call builds the groups and stops short of the
    // instances and of the host's topology guard. The instances are made below.
    HRESULT hr = SetSurroundConfig(config);
    if (FAILED(hr)) return hr;
    m_initialized = TRUE;
    WriteScope write(this);
    hr = AlignInstances();
    // Instance 0 stands for all, since they are of one class. Its parameters become the shared
    // records at the front of the list, where a record's position and the plug-in's own parameter
    // index are meant to agree; Route and GetParam rely on that.
    if (SUCCEEDED(hr) && !m_instances.empty() && m_instances[0]->info) {
        m_params.clear();
        DWORD count = 0;
        m_instances[0]->info->GetParamCount(&count);
        for (DWORD i = 0; i < count; ++i) {
            AutomationParam record{};
            if (FAILED(m_instances[0]->info->GetParamInfo(i, &record.info))) continue;
            record.owner = kLinkedOwner;
            record.index = i;
            m_params.push_back(record);
        }
    }
    return hr;
}

// The class is only stored and the host told of it; existing instances are not touched here.
// Without a host the call fails although the class has been stored.
STDMETHODIMP CSurroundLinker::SetLinkedClsid(REFCLSID linked) {
    m_linkedClsid = linked;
    if (!m_hostCallback) return E_FAIL;
    return m_hostCallback->OnLinkedPlugInChanged();
}

HRESULT CSurroundLinker::BeginTopology(DWORD* cookie) {
    // The host holds the current audio document; it takes the document's topology edit guard.
    if (!m_hostCallback) return E_FAIL;
    return m_hostCallback->BeginTopologyChange(cookie);
}

STDMETHODIMP CSurroundLinker::SetSurroundConfig(CSurroundConfig* config) {
    // The pointer is kept without a reference, so the configuration must live as long as the
    // linker may use it. Null clears it but leaves the present groups and instances as they are.
    m_config = config;
    if (!config) return S_FALSE;
    DWORD mask = 0;
    config->GetChannelMask(&mask);
    m_channelMask = mask;
    LONG format = -1;
    config->GetPresetId(&format);
    // The same format again leaves groups, links and disabled marks alone, so choices made by the
    // user survive a repeated call.
    if (m_private && LONG(m_private->presetId) == format) return S_FALSE;
    {
        // This scope closes before the host is asked for its guard, so the host's code does not
        // run inside it. A second scope is opened for the instances once the guard is held.
        WriteScope write(this);
        m_private.reset(new (std::nothrow) SurroundConfigHolder);
        if (!m_private) return E_OUTOFMEMORY;
        SurroundConfigHolderInit(m_private.get(), DWORD(format));
        RebuildGroups();
    }
    if (!m_initialized || IsNullClsid(m_linkedClsid)) return S_OK;
    DWORD cookie = 0;
    HRESULT hr = BeginTopology(&cookie);
    if (FAILED(hr)) return E_FAIL;
    {
        WriteScope write(this);
        AlignInstances();
        // After a change of layout, each instance starts enabled and fully linked, because its
        // index may now stand for other speakers.
        for (DWORD i = 0; i < m_instances.size(); ++i) {
            m_instances[i]->disabled.store(0);
            RelinkInstanceLocked(i);
        }
    }
    // The callback cannot be null here, since BeginTopology fails without one. The same cookie
    // must be handed back to close the guard.
    m_hostCallback->EndTopologyChange(cookie);
    if (m_uiCallback) {
        RefreshUI(TRUE);
        m_uiCallback->OnConfigChanged();
    }
    return S_OK;
}

HRESULT CSurroundLinker::RebuildGroups() {
    // The count drops to 0 first and rises by one after each group's bits are stored, so code that
    // reads the groups through the count does not meet a half-filled entry. On failure the groups
    // built so far remain.
    m_groupCount.store(0);
    if (!m_config || !m_private) return E_UNEXPECTED;
    const DWORD f = m_private->presetId;
    if (f >= 36 || kGroupTable[f].format != f) return E_FAIL;
    DWORD channels = 0;
    m_private->GetChannelCount(&channels);
    const bool pairs = m_channelsPerInstance.load() == 2;
    // Format 21 in pairs gives five groups: 1/2, 16/32, 4/0, 256/0 and 8/0. With one channel per
    // instance the count is the number of channels, group i takes the i-th set bit of the channel
    // mask, and the right side stays 0.
    const DWORD n = std::min(pairs ? kGroupTable[f].count : channels, kMaxGroups);
    for (DWORD i = 0; i < n; ++i) {
        const DWORD mask = pairs ? kGroupTable[f].masks[i] : NthBit(m_channelMask, i);
        if (!mask) return E_FAIL;
        m_groups[i].left.store(NthBit(mask, 0));
        m_groups[i].right.store(NthBit(mask, 1));
        m_groupCount.store(i + 1);
    }
    return S_OK;
}

// Makes the instance list as long as the group list, working at the end so that the remaining
// instances keep their index. S_FALSE means that instances were removed. It must run inside a
// WriteScope, as the parameter list can change too.
HRESULT CSurroundLinker::AlignInstances() {
    const DWORD n = GroupCount();
    if (m_instances.size() > n) {
        while (m_instances.size() > n) {
            const DWORD last = DWORD(m_instances.size() - 1);
            // The records this instance owns are removed while it is still in the list. Once it is
            // popped, its index is out of range and the call would do nothing.
            RelinkInstanceLocked(last);
            CPluginLinkerFilterData* instance = m_instances[last];
            IMfxSoftSynth* synth = nullptr;
            if (instance->filter &&
                SUCCEEDED(instance->filter->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&synth))) && synth) {
                synth->DetachContext();
                synth->Release();
            }
            // The instance leaves the list before the view is told, so a view that asks for the
            // instances in that callback does not get the one about to be deleted.
            m_instances.pop_back();
            if (m_uiCallback) m_uiCallback->OnInstancesChanging();
            DestroyInstance(instance);
        }
        return S_FALSE;
    }
    HRESULT hr = S_OK;
    while (m_instances.size() < n) {
        auto* instance = new (std::nothrow) CPluginLinkerFilterData(this, DWORD(m_instances.size()));
        if (!instance) return E_OUTOFMEMORY;
        hr = IsNullClsid(m_linkedClsid) ? S_OK : CreateInstancePlugIn(instance);
        // An instance whose plug-in could not be made is still added, with a null filter, so
        // instance i keeps matching group i. Code that uses a filter therefore has to test it.
        m_instances.push_back(instance);
    }
    return hr;
}

// Attach adds its own reference, so the one from CoCreateInstance is given up afterwards whether
// Attach succeeds or not.
HRESULT CSurroundLinker::CreateInstancePlugIn(CPluginLinkerFilterData* instance) {
    MaskAllFloatExceptions();
    IBaseFilter* filter = nullptr;
    HRESULT hr = CoCreateInstance(m_linkedClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&filter));
    // The plug-in may have changed the control word.
    MaskAllFloatExceptions();
    if (FAILED(hr) || !filter) return E_FAIL;
    hr = instance->Attach(m_linkedClsid, filter);
    filter->Release();
    return hr;
}

void CSurroundLinker::DestroyInstance(CPluginLinkerFilterData* instance) {
    instance->Detach();
    delete instance;
}

// The host callback has no IUnknown part and is kept as a bare pointer. The host must pass null
// here before it goes away.
STDMETHODIMP CSurroundLinker::SetHostCallback(ILinkerCallback* callback) {
    m_hostCallback = callback;
    return callback ? S_OK : S_FALSE;
}

STDMETHODIMP CSurroundLinker::SetUICallback(ILinkerUICallback* callback) {
    // The new callback is counted before the old one is released, so passing the same object again
    // cannot destroy it in between.
    if (callback) callback->AddRef();
    if (m_uiCallback) m_uiCallback->Release();
    m_uiCallback = callback;
    // A view that has just connected gets the present names and states at once, instead of waiting
    // for the next change.
    SendInstanceNames();
    SendInstanceStates();
    return S_OK;
}

STDMETHODIMP CSurroundLinker::GetLinkedClsid(CLSID* linked) {
    if (!linked) return E_POINTER;
    *linked = m_linkedClsid;
    return S_OK;
}

STDMETHODIMP CSurroundLinker::GetChannelsPerInstance(DWORD* channels) {
    if (!channels) return E_POINTER;
    *channels = m_channelsPerInstance.load();
    // The number is delivered in any case; S_FALSE tells just that there are no instances yet or
    // that a change is under way.
    ReadScope read(this);
    return read.Entered() && !m_instances.empty() ? S_OK : S_FALSE;
}

STDMETHODIMP CSurroundLinker::SetChannelsPerInstance(DWORD channels) {
    if (channels != 1 && channels != 2) return E_INVALIDARG;
    if (channels == m_channelsPerInstance.load()) return S_OK;
    // Groups and instances change under one scope, so a reader does not see the new groups with
    // the old instance list. Before a class is linked, only the groups are rebuilt.
    WriteScope write(this);
    m_channelsPerInstance.store(channels);
    HRESULT hr = RebuildGroups();
    if (m_initialized && !IsNullClsid(m_linkedClsid)) {
        const HRESULT aligned = AlignInstances();
        if (SUCCEEDED(hr)) hr = aligned;
    }
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CSurroundLinker::LockLinks() {
    m_locked.store(1);
    return S_OK;
}

// While another thread changes the list, the count is 0 with S_FALSE, so the result must be
// checked before 0 is read as an empty linker.
STDMETHODIMP CSurroundLinker::GetInstanceCount(DWORD* count) {
    if (!count) return E_POINTER;
    ReadScope read(this);
    *count = read.Entered() ? DWORD(m_instances.size()) : 0;
    return read.Entered() ? S_OK : S_FALSE;
}

STDMETHODIMP CSurroundLinker::GetInstances(std::vector<IUnknown*>* filters) {
    if (!filters) return E_POINTER;
    ReadScope read(this);
    if (!read.Entered()) return S_FALSE;
    // Instances without a filter are left out, so a position in the result need not be the
    // instance index. The list passed in is appended to, not cleared.
    for (CPluginLinkerFilterData* instance : m_instances)
        if (instance->filter) filters->push_back(instance->filter);
    return S_OK;
}

// The pointer is borrowed: the caller must not release it and may use it only as long as the
// instance exists.
STDMETHODIMP CSurroundLinker::GetInstance(DWORD index, IUnknown** filter) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    ReadScope read(this);
    if (!read.Entered()) return S_FALSE;
    if (index >= m_instances.size()) return E_INVALIDARG;
    if (!m_instances[index]->filter) return E_FAIL;
    *filter = m_instances[index]->filter;
    return S_OK;
}

STDMETHODIMP CSurroundLinker::GetInstanceChannel(DWORD index, DWORD side, DWORD* maskBit) {
    if (!maskBit) return E_POINTER;
    *maskBit = 0;
    if (index >= GroupCount() || side > 1) return S_FALSE;
    *maskBit = side == 0 ? m_groups[index].left.load() : m_groups[index].right.load();
    return *maskBit ? S_OK : S_FALSE;
}

STDMETHODIMP CSurroundLinker::FindInstanceByChannel(DWORD speakerBits, DWORD* index, DWORD* side) {
    if (!index || !side) return E_POINTER;
    const DWORD n = GroupCount();
    for (DWORD i = 0; i < n; ++i) {
        const DWORD left = m_groups[i].left.load(), right = m_groups[i].right.load();
        // The first group with a matching bit wins, and the right side wins within it. For a group
        // 1/2, asking for 3 gives side 1 and asking for 1 gives side 0. On S_FALSE both outputs
        // are left as they were.
        if ((left | right) & speakerBits) {
            *index = i;
            *side = (right & speakerBits) ? 1 : 0;
            return S_OK;
        }
    }
    return S_FALSE;
}

STDMETHODIMP CSurroundLinker::GetInstanceDisabled(DWORD index, DWORD* disabled) {
    if (!disabled) return E_POINTER;
    ReadScope read(this);
    if (!read.Entered() || index >= m_instances.size()) return E_FAIL;
    *disabled = m_instances[index]->disabled.load();
    return S_OK;
}

STDMETHODIMP CSurroundLinker::FindInstancePin(PIN_DIRECTION direction, DWORD index, IPin** pin) {
    if (!pin) return E_POINTER;
    *pin = nullptr;
    ReadScope read(this);
    if (!read.Entered() || !m_initialized || IsNullClsid(m_linkedClsid) || m_instances.empty()) return E_FAIL;
    if (index >= m_instances.size()) return E_UNEXPECTED;
    IBaseFilter* filter = m_instances[index]->filter;
    IEnumPins* pins = nullptr;
    if (!filter || FAILED(filter->EnumPins(&pins)) || !pins) return E_FAIL;
    IPin* p = nullptr;
    HRESULT hr = E_FAIL;
    // The first pin with the wanted direction is taken; an instance with no such pin gives E_FAIL.
    while (pins->Next(1, &p, nullptr) == S_OK && p) {
        PIN_DIRECTION d = PINDIR_INPUT;
        p->QueryDirection(&d);
        // The instance keeps its pins for its lifetime; the linker holds the instance.
        p->Release();
        if (d == direction) {
            *pin = p;
            hr = S_OK;
            break;
        }
    }
    pins->Release();
    return hr;
}

STDMETHODIMP CSurroundLinker::GetLabelRepeat(DWORD* repeat) {
    if (!repeat) return E_POINTER;
    *repeat = 1;
    return S_OK;
}

// Without parameters there is nothing a touch could unlink, so the mode cannot be switched on.
STDMETHODIMP CSurroundLinker::EnableUnlinkOnTouch() {
    if (m_params.empty()) return E_FAIL;
    m_unlinkOnTouch = TRUE;
    return S_OK;
}

STDMETHODIMP CSurroundLinker::DisableUnlinkOnTouch() {
    m_unlinkOnTouch = FALSE;
    return S_OK;
}

STDMETHODIMP CSurroundLinker::GetUnlinkOnTouch(DWORD* on, DWORD* available) {
    if (!on) return E_POINTER;
    *on = m_unlinkOnTouch;
    // The mode is reported as unavailable when the links are locked or there are no parameters,
    // even if it is still switched on.
    if (available) *available = m_locked.load() ? 0 : (m_params.empty() ? 0 : 1);
    return S_OK;
}

STDMETHODIMP CSurroundLinker::LoadInstanceState(HGLOBAL block, LONG index, BOOL all) {
    if (!block) return E_POINTER;
    // A fully unlinked instance takes the state alone. Any other index loads it into each instance
    // that is not fully unlinked, so that linked ones stay alike. With link states 0, 1, 2, index
    // 2 reaches instance 2, index 1 reaches instances 0 and 1, and index -1 reaches all three.
    if (!all && index >= 0 && DWORD(index) < m_instances.size() && LinkState(DWORD(index)) == 2)
        return m_instances[DWORD(index)]->LoadState(block);
    const bool every = all || index < 0 || DWORD(index) >= m_instances.size();
    for (DWORD i = 0; i < m_instances.size(); ++i)
        if (every || LinkState(i) != 2) m_instances[i]->LoadState(block);
    return S_OK;
}

// The preset goes to one instance after another and stops at the first that fails or has no
// presets. Instances before it keep the new preset.
STDMETHODIMP CSurroundLinker::ApplyFactoryPreset(DWORD preset) {
    if (m_instances.empty()) return E_FAIL;
    for (CPluginLinkerFilterData* instance : m_instances) {
        IFactoryPresets* presets = nullptr;
        if (!instance->filter ||
            FAILED(instance->filter->QueryInterface(IID_IFactoryPresets, reinterpret_cast<void**>(&presets))) || !presets)
            return E_FAIL;
        const HRESULT hr = presets->ApplyPreset(preset);
        presets->Release();
        if (FAILED(hr)) return E_FAIL;
    }
    return S_OK;
}

STDMETHODIMP CSurroundLinker::ApplyPendingStates() {
    // A failure is the caller's to see (the original raised it as an exception).
    HRESULT result = S_OK;
    for (CPluginLinkerFilterData* instance : m_instances) {
        const HRESULT hr = instance->ApplyPending();
        // The loop goes on after a failure so that the other instances still get their states; the
        // first error is the one returned.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

// ---- Properties ------------------------------------------------------------------------------

STDMETHODIMP CSurroundLinker::GetChannelCount(DWORD* count) {
    if (!count) return E_POINTER;
    *count = 0;
    if (!m_private) return E_FAIL;
    return m_private->GetChannelCount(count);
}

STDMETHODIMP CSurroundLinker::GetChannelNames(std::vector<CString>* names) {
    if (!names) return E_POINTER;
    if (!m_private) return E_FAIL;
    names->clear();
    DWORD count = 0;
    m_private->GetChannelCount(&count);
    for (DWORD c = 0; c < count; ++c) {
        CString name;
        m_private->GetChannelName(c, &name);
        names->push_back(name);
    }
    return S_OK;
}

// The way to a name is from mask bit to speaker code, from there to the layout's channel number,
// and then to the text. A zero bit fails, which the callers use as the sign that a side has no
// speaker.
HRESULT CSurroundLinker::SpeakerLabel(DWORD maskBit, CString* label, BOOL shortLabel) {
    if (!maskBit || !m_private) return E_FAIL;
    const DWORD code = ChannelMaskToSpeaker(maskBit, FALSE);
    DWORD channel = 0;
    if (FAILED(m_private->config.GetSpeakerChannel(code, &channel))) return E_FAIL;
    return shortLabel ? m_private->GetChannelShortName(channel, label) : m_private->GetChannelName(channel, label);
}

STDMETHODIMP CSurroundLinker::GetInstanceChannelName(DWORD index, DWORD side, CString* name, BOOL label) {
    if (!name) return E_POINTER;
    DWORD bit = 0;
    if (GetInstanceChannel(index, side, &bit) != S_OK || !m_config) return E_FAIL;
    return SpeakerLabel(bit, name, label);
}

// Gives a channel to one side of a group by swapping. From groups 1/2 and 16/32, moving the
// channel of bit 16 to the left of group 0 gives 16/2 and 1/32, so no speaker is lost or held
// twice. An index equal to the group count first appends an empty group.
STDMETHODIMP CSurroundLinker::AssignChannel(DWORD index, DWORD side, DWORD channel) {
    if (!m_config || !m_private) return E_FAIL;
    if (side > 1) return E_INVALIDARG;
    DWORD channels = 0;
    m_private->GetChannelCount(&channels);
    const DWORD groups = GroupCount();
    if (index > groups) return E_INVALIDARG;
    if (index == groups) {
        // A new group, as far as the layout has speakers for one.
        if (groups >= std::min(channels, kMaxGroups)) return E_INVALIDARG;
        DWORD cookie = 0;
        if (FAILED(BeginTopology(&cookie))) return E_FAIL;
        {
            WriteScope write(this);
            // Both sides are emptied before the count admits the new group, since the slot may
            // still hold bits from an earlier layout.
            m_groups[groups].left.store(0);
            m_groups[groups].right.store(0);
            m_groupCount.store(groups + 1);
            // The new group's plug-in is created here, while the host's topology guard is held.
            if (m_initialized) AlignInstances();
        }
        m_hostCallback->EndTopologyChange(cookie);
    }
    DWORD code = 18;
    if (FAILED(m_private->config.GetChannelSpeaker(channel, &code))) code = 18;
    const DWORD bit = SpeakerIndexToChannelMask(code);
    if (!bit) return E_FAIL;
    std::atomic<DWORD>& target = side == 0 ? m_groups[index].left : m_groups[index].right;
    if (target.load() == bit) return S_FALSE;
    // The target is emptied first, then the present holder of the new bit gets the old one, and
    // the target is filled last. In this order neither bit stands in two places at any moment.
    const DWORD old = target.exchange(0);
    const DWORD n = GroupCount();
    for (DWORD i = 0; i < n; ++i) {
        if (m_groups[i].left.load() == bit) {
            m_groups[i].left.exchange(old);
            break;
        }
        if (m_groups[i].right.load() == bit) {
            m_groups[i].right.exchange(old);
            break;
        }
    }
    target.exchange(bit);
    {
        WriteScope write(this);
        // A group that lost both speakers gets its instance linked again, so no separate
        // parameters remain for an instance without channels.
        for (DWORD i = 0; i < n && i < m_instances.size(); ++i)
            if (!m_groups[i].left.load() && !m_groups[i].right.load()) RelinkInstanceLocked(i);
        // Labels of unlinked parameters begin with the speaker names, which the swap may have
        // changed for two groups.
        RelabelAll();
    }
    return S_OK;
}

STDMETHODIMP CSurroundLinker::IsSingleChannel(BOOL* single) {
    if (!single) return E_POINTER;
    *single = m_channelsPerInstance.load() == 1;
    return S_OK;
}

STDMETHODIMP CSurroundLinker::IsLocked(DWORD* locked) {
    if (!locked) return E_POINTER;
    *locked = m_locked.load();
    return S_OK;
}

STDMETHODIMP CSurroundLinker::HasParameters(BOOL* has) {
    if (!has) return E_POINTER;
    *has = !m_params.empty();
    return S_OK;
}

// Flags 1,1,1 give 0, flags 1,0,1 give 1 and flags 0,0,0 give 2. An empty list also gives 2, so a
// plug-in without parameters counts as unlinked. The index is not checked here; callers must do
// so.
DWORD CSurroundLinker::LinkState(DWORD index) const {
    const std::vector<DWORD>& flags = m_instances[index]->linkFlags;
    const size_t linked = size_t(std::count(flags.begin(), flags.end(), 1u));
    if (!flags.empty() && linked == flags.size()) return 0;
    return linked ? 1 : 2;
}

STDMETHODIMP CSurroundLinker::GetInstanceLinkState(DWORD index, DWORD* state) {
    if (!state) return E_POINTER;
    if (index >= m_instances.size()) return S_FALSE;
    *state = LinkState(index);
    return S_OK;
}

// This is the border in m_params: records below it are shared, records from it on belong to one
// instance. It is taken from the link flags of instance 0, so it is 0 when there are no instances.
DWORD CSurroundLinker::BaseParamCount() const {
    return m_instances.empty() ? 0 : DWORD(m_instances[0]->linkFlags.size());
}

STDMETHODIMP CSurroundLinker::GetUnlinkedParamCount(DWORD* count) {
    if (!count) return E_POINTER;
    if (m_instances.empty()) return E_FAIL;
    const DWORD base = BaseParamCount();
    *count = m_params.size() > base ? DWORD(m_params.size()) - base : 0;
    return S_OK;
}

// The number is a position in the whole parameter list, not a count among the unlinked ones;
// GetUnlinkedParamIndex turns the latter into the former.
STDMETHODIMP CSurroundLinker::GetUnlinkedParamInfo(DWORD param, DWORD* owner, CString* label) {
    if (!owner || !label) return E_POINTER;
    if (param < BaseParamCount() || param >= m_params.size()) return E_INVALIDARG;
    *owner = m_params[param].owner;
    *label = CString(m_params[param].info.szLabel);
    return S_OK;
}

STDMETHODIMP CSurroundLinker::GetUnlinkedParamIndex(DWORD n, DWORD* param) {
    if (!param) return E_POINTER;
    const DWORD base = BaseParamCount();
    // The size is compared with base first because the subtraction is unsigned. With 10 shared and
    // 2 unlinked records, n = 1 gives 11 and n = 2 is refused.
    if (DWORD(m_params.size()) <= base || n >= DWORD(m_params.size()) - base) return E_INVALIDARG;
    *param = base + n;
    return S_OK;
}

STDMETHODIMP CSurroundLinker::UnlinkInstance(DWORD index) {
    if (index >= m_instances.size()) return E_INVALIDARG;
    if (!m_hostCallback || m_locked.load()) return E_FAIL;
    WriteScope write(this);
    const std::vector<DWORD>& flags = m_instances[index]->linkFlags;
    for (DWORD p = 0; p < flags.size(); ++p) {
        // Parameters already unlinked are skipped. If the host refuses one, the loop ends there
        // and those unlinked before it stay unlinked.
        if (flags[p] != 1) continue;
        const HRESULT hr = UnlinkParamLocked(index, p);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

STDMETHODIMP CSurroundLinker::RelinkInstance(DWORD index) {
    if (index >= m_instances.size()) return E_INVALIDARG;
    if (!m_hostCallback) return E_FAIL;
    WriteScope write(this);
    return RelinkInstanceLocked(index);
}

HRESULT CSurroundLinker::RelinkInstanceLocked(DWORD index) {
    if (index >= m_instances.size() || m_instances[index]->linkFlags.empty()) return S_FALSE;
    // The walk goes from the end down because RelinkParamLocked erases the record: just the
    // positions already visited shift. With 13 records and 10 shared ones it visits 12, 11 and 10.
    for (DWORD k = DWORD(m_params.size()); k-- > BaseParamCount();)
        if (m_params[k].owner == index) RelinkParamLocked(k);
    return S_OK;
}

// The public calls open the scope and the Locked variants expect it to be held, so that
// UnlinkInstance can unlink many parameters under a single change.
STDMETHODIMP CSurroundLinker::UnlinkParam(DWORD index, DWORD p) {
    WriteScope write(this);
    return UnlinkParamLocked(index, p);
}

HRESULT CSurroundLinker::UnlinkParamLocked(DWORD index, DWORD p) {
    if (m_locked.load()) return S_FALSE;
    if (index >= m_instances.size() || p >= m_instances[index]->linkFlags.size() || p >= m_params.size())
        return E_INVALIDARG;
    if (m_instances[index]->linkFlags[p] != 1) return S_FALSE;
    // The shared record is copied before push_back, which may move the list's storage. The copy
    // keeps the range and type of the parameter and gets its own label, owner and plug-in index.
    AutomationParam record = m_params[p];
    ComposeLabel(index, m_params[p].info.szLabel, record.info.szLabel);
    record.owner = index;
    record.index = p;
    m_params.push_back(record);
    if (m_hostCallback) {
        // The record is in the list when the host hears of it, so the host can ask for its details
        // by that index. The link flag is cleared only after the host agrees, so a refusal needs
        // just the record taken back.
        const HRESULT hr = m_hostCallback->OnParamAdded(DWORD(m_params.size() - 1));
        if (FAILED(hr)) {
            m_params.pop_back();
            return hr;
        }
    }
    m_instances[index]->linkFlags[p] = 0;
    return S_OK;
}

STDMETHODIMP CSurroundLinker::RelinkParam(DWORD k) {
    WriteScope write(this);
    return RelinkParamLocked(k);
}

HRESULT CSurroundLinker::RelinkParamLocked(DWORD k) {
    if (k < BaseParamCount() || k >= m_params.size()) return E_INVALIDARG;
    // The host is told while the record still exists and its index is still valid. After the
    // erase, the later records move down by one.
    if (m_hostCallback) m_hostCallback->OnParamRemoving(k);
    const AutomationParam& record = m_params[k];
    // The owner or the parameter may be out of range by now; the record is then removed without
    // setting a flag.
    if (record.owner < m_instances.size() && record.index < m_instances[record.owner]->linkFlags.size())
        m_instances[record.owner]->linkFlags[record.index] = 1;
    m_params.erase(m_params.begin() + k);
    return S_OK;
}

// With a plug-in label of 24 characters, 20 are kept and three dots added, which makes 23. A
// prefix for two one-letter speakers takes 5 more, so 28 characters fit; with a longer prefix
// CopyText cuts the end. An instance without speakers is named by its number from 1, so instance 2
// starts with "3: ".
void CSurroundLinker::ComposeLabel(DWORD instance, const WCHAR* plugInLabel, WCHAR* out) {
    // The label field holds 31 characters and its terminator: the channel prefix comes first and
    // the plug-in's label is cut to what is left.
    std::u16string own(plugInLabel ? plugInLabel : u"");
    if (own.size() > 23) own = own.substr(0, 20) + u"...";
    CString left, right;
    const bool hasLeft = instance < GroupCount() && SUCCEEDED(SpeakerLabel(m_groups[instance].left.load(), &left, TRUE));
    const bool hasRight = instance < GroupCount() && SUCCEEDED(SpeakerLabel(m_groups[instance].right.load(), &right, TRUE));
    CString prefix;
    if (hasLeft && hasRight) prefix = left + u"/" + right + u": ";
    else if (hasLeft) prefix = left + u": ";
    else if (hasRight) prefix = right + u": ";
    else prefix.Format(u"%d: ", int(instance + 1));
    std::u16string whole = std::u16string(prefix.GetString()) + own;
    CopyText(out, 32, whole.c_str());
}

void CSurroundLinker::RelabelAll() {
    for (DWORD k = BaseParamCount(); k < m_params.size(); ++k) {
        AutomationParam& record = m_params[k];
        if (record.index >= m_params.size()) continue;
        // The label is composed anew from the shared record at record.index. Starting from the
        // present label would put a second prefix in front of the first.
        ComposeLabel(record.owner, m_params[record.index].info.szLabel, record.info.szLabel);
        if (m_hostCallback) m_hostCallback->OnParamRenamed(k, CString(record.info.szLabel));
    }
}

// The mark is just stored and shown in the view; no call goes to the plug-in from here.
STDMETHODIMP CSurroundLinker::SetInstanceDisabled(DWORD index, DWORD disabled) {
    if (index >= m_instances.size()) return E_FAIL;
    m_instances[index]->disabled.exchange(disabled);
    SendInstanceStates();
    return S_OK;
}

// The view hears of the coming change first and then gets names and states, so it can drop what it
// holds for the old instances.
STDMETHODIMP CSurroundLinker::RefreshUI(BOOL instancesChanging) {
    if (!m_uiCallback) return S_FALSE;
    if (instancesChanging) m_uiCallback->OnInstancesChanging();
    SendInstanceNames();
    SendInstanceStates();
    return S_OK;
}

// Sends one name per instance, in list order, so the view can match names to instances by
// position. A lone speaker is shown without the slash.
HRESULT CSurroundLinker::SendInstanceNames() {
    if (!m_uiCallback) return S_FALSE;
    std::vector<CString> names;
    for (DWORD i = 0; i < m_instances.size(); ++i) {
        CString left, right, label;
        const bool hasLeft = i < GroupCount() && SUCCEEDED(SpeakerLabel(m_groups[i].left.load(), &left, TRUE));
        const bool hasRight = i < GroupCount() && SUCCEEDED(SpeakerLabel(m_groups[i].right.load(), &right, TRUE));
        if (hasLeft && hasRight) label = left + u" / " + right;
        else if (hasLeft) label = left;
        else if (hasRight) label = right;
        else label = u" - / -";
        names.push_back(label);
    }
    return m_uiCallback->SetInstanceNames(names);
}

HRESULT CSurroundLinker::SendInstanceStates() {
    if (!m_uiCallback) return S_FALSE;
    if (m_instances.empty()) return E_FAIL;
    std::vector<DWORD> states;
    for (DWORD i = 0; i < m_instances.size(); ++i) {
        // An instance without speakers is shown as disabled whatever its own mark says; the mark
        // itself is not changed and shows again once a speaker is assigned.
        const bool empty = i >= GroupCount() || (!m_groups[i].left.load() && !m_groups[i].right.load());
        states.push_back(empty ? 1 : m_instances[i]->disabled.load());
    }
    return m_uiCallback->SetInstanceStates(states);
}

// ---- The parameter set -----------------------------------------------------------------------

HRESULT CSurroundLinker::GetParamCount(DWORD* count) {
    // A caller from another thread leaves here during a change without adding to the reader count
    // the writer is waiting on. ReadScope tests again, because a change can begin between the two
    // lines.
    if (m_busy.load() && !OnWriterThread()) return S_FALSE;
    if (!count) return E_FAIL;
    ReadScope read(this);
    if (!read.Entered()) return S_FALSE;
    *count = DWORD(m_params.size());
    return S_OK;
}

// The record is copied out under the scope, so the caller holds no pointer into a list that may
// move. This works for shared and unlinked records alike.
HRESULT CSurroundLinker::GetParamInfo(DWORD index, MP_PARAMINFO* info) {
    if (!info) return E_POINTER;
    ReadScope read(this);
    if (!read.Entered()) return S_FALSE;
    if (index >= m_params.size()) return E_FAIL;
    *info = m_params[index].info;
    return S_OK;
}

HRESULT CSurroundLinker::GetParamText(DWORD index, WCHAR** text) {
    ReadScope read(this);
    if (!read.Entered()) return S_FALSE;
    if (index >= m_params.size()) return E_UNEXPECTED;
    if (m_instances.empty()) return S_FALSE;
    if (!m_instances[0]->info) return E_FAIL;
    // The record's plug-in index is used, not the linker's, because instance 0 knows nothing of
    // the records added at the end.
    m_instances[0]->info->GetParamText(m_params[index].index, text);
    return S_FALSE;
}

HRESULT CSurroundLinker::GetNumTimeFormats(DWORD* count) {
    ReadScope read(this);
    if (!read.Entered() || m_instances.empty()) return S_OK;
    if (!m_instances[0]->info) return E_FAIL;
    // Time formats are asked of instance 0 alone, as the instances share one class.
    m_instances[0]->info->GetNumTimeFormats(count);
    return S_OK;
}

HRESULT CSurroundLinker::GetSupportedTimeFormat(DWORD index, GUID* format) {
    ReadScope read(this);
    if (!read.Entered() || m_instances.empty()) return S_OK;
    if (!m_instances[0]->info) return E_FAIL;
    m_instances[0]->info->GetSupportedTimeFormat(index, format);
    return S_OK;
}

HRESULT CSurroundLinker::GetCurrentTimeFormat(GUID* format, DWORD* timeData) {
    ReadScope read(this);
    if (!read.Entered() || m_instances.empty()) return S_OK;
    if (!m_instances[0]->info) return E_FAIL;
    m_instances[0]->info->GetCurrentTimeFormat(format, timeData);
    return S_OK;
}

HRESULT CSurroundLinker::GetParam(DWORD index, MP_DATA* value) {
    if (m_busy.load() && !OnWriterThread()) return S_FALSE;
    ReadScope read(this);
    if (!read.Entered()) return S_FALSE;
    if (index >= m_params.size()) return E_UNEXPECTED;
    const AutomationParam& record = m_params[index];
    // An unlinked record is read from its owner. For a shared one, the first instance that still
    // links the parameter answers for the others, as linked instances are meant to hold the same
    // value; if none links it, the value is left untouched.
    if (record.owner != kLinkedOwner) {
        if (record.owner >= m_instances.size() || !m_instances[record.owner]->params) return S_FALSE;
        return m_instances[record.owner]->params->GetParam(record.index, value);
    }
    for (CPluginLinkerFilterData* instance : m_instances)
        if (index < instance->linkFlags.size() && instance->linkFlags[index] == 1 && instance->params)
            return instance->params->GetParam(index, value);
    return S_FALSE;
}

namespace {

// Runs call on every target of linker parameter index: the owner alone for a per-instance record
// (its result is returned), else every instance that links it (S_FALSE).
template <class Face, class Call>
HRESULT Route(const std::vector<CSurroundLinker::AutomationParam>& params,
              const std::vector<CPluginLinkerFilterData*>& instances, DWORD index, Face* CPluginLinkerFilterData::*face,
              Call call) {
    // The member pointer picks the face to use, so parameter and capture calls share these rules.
    // With 10 shared records, record 11 with owner 2 and index 4 calls parameter 4 of instance 2
    // and no other, while index 4 calls parameter 4 on each instance that still links it.
    if (index >= params.size()) return E_UNEXPECTED;
    const CSurroundLinker::AutomationParam& record = params[index];
    if (record.owner != CSurroundLinker::kLinkedOwner) {
        if (record.owner >= instances.size() || !(instances[record.owner]->*face)) return S_FALSE;
        return call(instances[record.owner]->*face, record.index);
    }
    // For a shared parameter the list position serves directly as the plug-in's index. The single
    // results are dropped, and S_FALSE is returned even when the calls succeeded.
    for (CPluginLinkerFilterData* instance : instances)
        if (index < instance->linkFlags.size() && instance->linkFlags[index] == 1 && instance->*face)
            call(instance->*face, index);
    return S_FALSE;
}

}  // namespace

// The scope stays open while the plug-ins are called, so a change from another thread waits until
// they return and cannot delete an instance in the middle of a call.
HRESULT CSurroundLinker::SetParam(DWORD index, MP_DATA value) {
    if (m_busy.load() && !OnWriterThread()) return S_FALSE;
    ReadScope read(this);
    if (!read.Entered()) return S_FALSE;
    return Route(m_params, m_instances, index, &CPluginLinkerFilterData::params,
                 [value](IMediaParams* p, DWORD i) { return p->SetParam(i, value); });
}

// Each linked instance is given the same segment array, which remains the caller's.
HRESULT CSurroundLinker::AddEnvelope(DWORD index, DWORD segments, MP_ENVELOPE_SEGMENT* envelope) {
    if (m_busy.load() && !OnWriterThread()) return S_FALSE;
    ReadScope read(this);
    if (!read.Entered()) return S_FALSE;
    return Route(m_params, m_instances, index, &CPluginLinkerFilterData::params,
                 [segments, envelope](IMediaParams* p, DWORD i) { return p->AddEnvelope(i, segments, envelope); });
}

HRESULT CSurroundLinker::FlushEnvelope(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) {
    if (m_busy.load() && !OnWriterThread()) return S_FALSE;
    ReadScope read(this);
    if (!read.Entered()) return S_FALSE;
    return Route(m_params, m_instances, index, &CPluginLinkerFilterData::params,
                 [start, end](IMediaParams* p, DWORD i) { return p->FlushEnvelope(i, start, end); });
}

HRESULT CSurroundLinker::SetTimeFormat(GUID format, DWORD timeData) {
    ReadScope read(this);
    if (!read.Entered()) return S_FALSE;
    // The time format is not tied to a parameter, so it goes to each instance whatever its links.
    for (CPluginLinkerFilterData* instance : m_instances)
        if (instance->params) instance->params->SetTimeFormat(format, timeData);
    return S_OK;
}

// Gestures from the host follow the same routing as values, but through the capture face. An
// instance without that face is passed over.
STDMETHODIMP CSurroundLinker::ParamBeginCapture(DWORD index, REFERENCE_TIME time, DWORD punchType) {
    if (m_busy.load() && !OnWriterThread()) return S_FALSE;
    ReadScope read(this);
    if (!read.Entered()) return S_FALSE;
    return Route(m_params, m_instances, index, &CPluginLinkerFilterData::capture,
                 [time, punchType](IMediaParamsCapture* c, DWORD i) { return c->ParamBeginCapture(i, time, punchType); });
}

STDMETHODIMP CSurroundLinker::ParamEndCapture(DWORD index, REFERENCE_TIME time, DWORD punchType) {
    if (m_busy.load() && !OnWriterThread()) return S_FALSE;
    ReadScope read(this);
    if (!read.Entered()) return S_FALSE;
    return Route(m_params, m_instances, index, &CPluginLinkerFilterData::capture,
                 [time, punchType](IMediaParamsCapture* c, DWORD i) { return c->ParamEndCapture(i, time, punchType); });
}

// ---- The VST adapter's wrapper, passed to every instance -------------------------------------

namespace {

// Instance 0 is probed first: if it lacks the face, the class is taken not to be a wrapped plug-in
// and S_FALSE is returned. Later instances without the face are skipped one by one.
template <class Call>
HRESULT ForEachWrapper(const std::vector<CPluginLinkerFilterData*>& instances, REFIID face, Call call) {
    if (instances.empty() || !instances[0]->filter) return S_FALSE;
    IVSTWrapper2* first = nullptr;
    if (FAILED(instances[0]->filter->QueryInterface(face, reinterpret_cast<void**>(&first))) || !first) return S_FALSE;
    first->Release();
    for (CPluginLinkerFilterData* instance : instances) {
        IVSTWrapper2* wrapper = nullptr;
        if (!instance->filter || FAILED(instance->filter->QueryInterface(face, reinterpret_cast<void**>(&wrapper))) ||
            !wrapper)
            continue;
        call(wrapper);
        wrapper->Release();
    }
    return S_OK;
}

}  // namespace

STDMETHODIMP CSurroundLinker::SetBlockSize(DWORD frames) {
    ReadScope read(this);
    if (!read.Entered()) return S_FALSE;
    // The older face is asked for here but held as IVSTWrapper2. That works because IVSTWrapper2
    // derives from IVSTWrapper and SetBlockSize has the same slot in both; the added methods must
    // not be called through this pointer.
    return ForEachWrapper(m_instances, IID_IVSTWrapper, [frames](IVSTWrapper2* w) { w->SetBlockSize(frames); });
}

STDMETHODIMP CSurroundLinker::SetModeFlag(DWORD mode) {
    ReadScope read(this);
    if (!read.Entered()) return S_FALSE;
    // The mode is a method of the newer face, so plug-ins that answer just the older one get block
    // sizes but no mode.
    return ForEachWrapper(m_instances, IID_IVSTWrapper2, [mode](IVSTWrapper2* w) { w->SetModeFlag(mode); });
}

STDMETHODIMP CSurroundLinker::SetEditorState(BOOL open) {
    ReadScope read(this);
    if (!read.Entered()) return S_FALSE;
    return ForEachWrapper(m_instances, IID_IVSTWrapper2, [open](IVSTWrapper2* w) { w->SetEditorState(open); });
}

STDMETHODIMP CSurroundLinker::GetWrapperState(DWORD* state) {
    ReadScope read(this);
    // One state cannot stand for several answers, so instance 0 is asked and its own result is
    // returned.
    if (!read.Entered() || m_instances.empty() || !m_instances[0]->filter) return S_FALSE;
    IVSTWrapper2* wrapper = nullptr;
    if (FAILED(m_instances[0]->filter->QueryInterface(IID_IVSTWrapper2, reinterpret_cast<void**>(&wrapper))) || !wrapper)
        return S_FALSE;
    const HRESULT hr = wrapper->GetWrapperState(state);
    wrapper->Release();
    return hr;
}

// ---- Capture notifications from an instance's own interface ----------------------------------

LONG CSurroundLinker::FindUnlinked(DWORD instance, DWORD p) const {
    // Translates an instance and its plug-in parameter into the position of the record made when
    // that parameter was unlinked, or -1 if there is none. Shared records are not searched.
    for (DWORD k = BaseParamCount(); k < m_params.size(); ++k)
        if (m_params[k].owner == instance && m_params[k].index == p) return LONG(k);
    return -1;
}

// The index is the linker's own parameter number, not the plug-in's. Its address is that of a
// local copy, so it is valid only during the call.
HRESULT CSurroundLinker::PassToHost(int kind, DWORD index, MP_DATA* value) {
    CMediaParams* params = MediaParams();
    if (!params) return S_FALSE;
    switch (kind) {
        case 0: return params->BeginCapture(&index, 1);
        case 1: return params->ValuesChanged(&index, 1, value);
        default: return params->EndCapture(&index, 1);
    }
}

// Takes a gesture made in one plug-in's own interface, keeps the linked instances in step and
// reports it to the host under the linker's number. Each index is handled by itself, and the
// result is that of the last one passed on.
HRESULT CSurroundLinker::OnInstanceCapture(CPluginLinkerFilterData* instance, int kind, DWORD* indices, DWORD count,
                                           MP_DATA* values) {
    if (!indices || (kind == 1 && !values)) return E_POINTER;
    HRESULT result = S_OK;
    for (DWORD n = 0; n < count; ++n) {
        const DWORD p = indices[n];
        const DWORD i = instance->index;
        const bool links = p < instance->linkFlags.size() && instance->linkFlags[p] == 1;
        // Unlinking happens at the start of a gesture, so that the values that follow already
        // belong to this instance alone. Instances without speakers are left linked.
        if (kind == 0 && links && m_unlinkOnTouch && i < GroupCount() &&
            (m_groups[i].left.load() || m_groups[i].right.load()))
            UnlinkParam(i, p);
        // The flag is read again because UnlinkParam may just have cleared it, or may have refused
        // when the links are locked. In that case the gesture goes on as a shared one.
        const bool stillLinks = p < instance->linkFlags.size() && instance->linkFlags[p] == 1;
        if (kind == 1 && stillLinks) {
            for (CPluginLinkerFilterData* other : m_instances) {
                // The source already has the value, and an instance that unlinked the parameter
                // keeps its own.
                if (other == instance || !other->params || p >= other->linkFlags.size() || other->linkFlags[p] != 1) continue;
                if (FAILED(other->params->SetParam(p, values[n]))) break;
            }
        }
        // A linked parameter has the same number in the linker as in the plug-in. If instance 2
        // unlinked parameter 4 as record 11, its gesture is reported as 11, while the same knob on
        // a linked instance is reported as 4.
        LONG target = LONG(p);
        if (!stillLinks) {
            target = FindUnlinked(i, p);
            if (target < 0) continue;
        }
        result = PassToHost(kind, DWORD(target), kind == 1 ? &values[n] : nullptr);
    }
    return result;
}

// ---- Pages -----------------------------------------------------------------------------------

HRESULT CSurroundLinker::GetPageList(std::vector<CLSID>* pages) {
    if (m_instances.empty() || !m_instances[0]->filter) return E_FAIL;
    ISpecifyPropertyPages* specify = nullptr;
    if (FAILED(m_instances[0]->filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify))) ||
        !specify)
        return E_FAIL;
    CAUUID own{};
    const HRESULT hr = specify->GetPages(&own);
    specify->Release();
    if (FAILED(hr)) return E_FAIL;
    // The plug-in's pages are repeated once per instance, and the linker's own page comes last.
    // Three instances of a plug-in with two pages give seven entries, so an instance's pages are
    // found by position.
    for (size_t i = 0; i < m_instances.size(); ++i)
        for (ULONG j = 0; j < own.cElems; ++j) pages->push_back(own.pElems[j]);
    // GetPages allocates the array with the COM task allocator and leaves it to the caller to
    // free.
    CoTaskMemFree(own.pElems);
    pages->push_back(CLSID_SurroundLinkerPropPage);
    return S_OK;
}
