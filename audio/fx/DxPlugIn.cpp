#include "audio/fx/DxPlugIn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "audio/engine/EngineError.h"
#include "audio/engine/Silence.h"
#include "audio/fx/BuiltInEq.h"
#include "audio/fx/DxPlugInInventory.h"
#include "audio/fx/PlugInState.h"
#include "audio/fx/VstClsidResolver.h"
#include "audio/streams/AudMemAllocator.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/Stream.h"
#include "platform/dshow/MediaParams.h"
#include "platform/win/FloatControl.h"
#include "platform/win/Text.h"

namespace {

// Bounds of what a saved node may claim before anything is allocated.
constexpr DWORD kMaxStateBytes = 64u << 20;
// Priming gives up after this much silence without output (the latency is then what it held).
constexpr DWORD kMaxPrimeFrames = 1u << 19;

IMemAllocator* MemoryOf(CAudMemAllocator* a) {
    return a ? static_cast<IMemAllocator*>(static_cast<CBaseAllocator*>(a)) : nullptr;
}

}  // namespace

// The node's saved form: class id, instance id, bypass, name, state size and state.
class CDxPlugIn::Persist final : public COVKPersistObject {
public:
    explicit Persist(CDxPlugIn& owner) : COVKPersistObject(PERSIST_CDxPlugIn_CDxPlugInPersist.Tag()), m_owner(owner) {}
    BOOL IsInlineOnly() override { return FALSE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        if (!ar) return E_POINTER;
        if (PersistTagVersion(tag) != 0) return E_INVALIDARG;
        return ar->IsStoring() ? Store(ar) : Load(ar);
    }

private:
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
            if (FAILED(SavePlugInState(object, &state, kMaxStateBytes))) state.clear();
            if (object) object->Release();
        }
        DWORD size = DWORD(state.size());
        hr = ar->SerializeDWord(&size);
        if (SUCCEEDED(hr) && size) hr = ar->SerializeBytes(size, state.data());
        return hr;
    }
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
        m_owner.m_hasPending = size > 0;
        return S_OK;
    }
    CDxPlugIn& m_owner;
};

CDxPlugIn::CDxPlugIn(const DxPlugInServices& services) : m_services(services), m_persist(new Persist(*this)) {}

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
    if (m_params) m_params->Release();
    if (m_paramInfo) m_paramInfo->Release();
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
    if (SUCCEEDED(hr)) hr = CAudMemAllocator::Create(u"plug-in", &node->m_allocator);
    if (SUCCEEDED(hr)) hr = node->SetAllocator(MemoryOf(node->m_allocator));
    if (FAILED(hr)) {
        delete node;
        return EngineFail(hr);
    }
    *out = node;
    if (classId == GUID_NULL) return S_OK;
    return node->CreatePlugIn(flags);
}

HRESULT CDxPlugIn::MakePlaceholder() {
    IPlugInPlaceholder* placeholder = nullptr;
    HRESULT hr = CreatePlugInPlaceholder(&placeholder);
    if (FAILED(hr)) return EngineFail(hr);
    CString name;
    GetName(&name);
    char text[257] = {};
    WideCharToMultiByte(CP_ACP, 0, name.GetString(), -1, text, int(sizeof(text) - 1), nullptr, nullptr);
    hr = placeholder->SetPlugInKind(0);
    if (SUCCEEDED(hr)) hr = placeholder->SetDisplayName(text);
    if (SUCCEEDED(hr)) hr = placeholder->SetOriginalClassId(&m_classId);
    if (FAILED(hr)) {
        placeholder->Release();
        return EngineFail(hr);
    }
    m_placeholder = placeholder;
    return S_OK;
}

HRESULT CDxPlugIn::CreatePlugIn(DWORD flags) {
    if (HasPlugIn()) return S_FALSE;
    MaskAllFloatExceptions();
    if (m_services.inventory) {
        DxPlugInInfo info{};
        if (m_services.inventory->FindByClsid(m_classId, &info)) {
            WCHAR name[128] = {};
            MultiByteToWideChar(CP_ACP, 0, info.name, -1, name, 128);
            SetName(name);
        }
    }
    HRESULT hr = S_OK;
    IBaseFilter* filter = nullptr;
    // The program's own effects are always there, whatever the inventory lists.
    const bool builtIn = IsEqualGUID(m_classId, CLSID_HostedEqA);
    bool allowed = true;
    if ((flags & kDxCreateInventoryOnly) && !builtIn) {
        DxPlugInInfo info{};
        WCHAR text[39] = {};
        StringFromGUID2(m_classId, text, 39);
        allowed = (m_services.inventory && m_services.inventory->FindByClsid(m_classId, &info)) || IsVstClsidInventoried(text);
    }
    if (!allowed) {
        hr = REGDB_E_CLASSNOTREG;
    } else if (builtIn && !(flags & kDxCreateDoNotKeep)) {
        hr = CreateBuiltInEqFilter(&filter);
    } else if (!(flags & kDxCreateDoNotKeep)) {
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
    m_filter = filter;
    MaskAllFloatExceptions();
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
        if (FAILED(m_uiHost->SetUICallback(m_ui.get()))) {
            m_uiHost->Release();
            m_uiHost = nullptr;
        }
    } else {
        m_uiHost = nullptr;
    }
    MaskAllFloatExceptions();
    return S_OK;
}

HRESULT CDxPlugIn::ApplyPendingState() {
    if (!m_hasPending) return S_OK;
    IUnknown* object = GetPlugInObject();
    if (!object) return EngineFail(E_FAIL);
    if (m_placeholder) m_placeholder->SetStateSize(DWORD(m_pendingState.size()));
    const HRESULT loaded = LoadPlugInState(object, m_pendingState);
    object->Release();
    if (FAILED(loaded)) {
        // The plug-in runs with its defaults; the user's settings are kept for the next save.
        return S_FALSE;
    }
    m_pendingState.clear();
    m_pendingState.shrink_to_fit();
    m_hasPending = FALSE;
    return S_OK;
}

IUnknown* CDxPlugIn::GetPlugInObject() {
    IUnknown* object = m_filter ? static_cast<IUnknown*>(m_filter) : static_cast<IUnknown*>(m_placeholder);
    if (object) object->AddRef();
    return object;
}

HRESULT CDxPlugIn::GetInputStreamChannels(LONG position, DWORD* channels) {
    if (!m_filter) {
        if (!channels) return EngineFail(E_POINTER);
        if (position != 0) return EngineFail(E_INVALIDARG);
        *channels = m_placeholderChannels;
        return S_OK;
    }
    return CDxFilterCapsule::GetInputStreamChannels(position, channels);
}

HRESULT CDxPlugIn::GetOutputStreamChannels(LONG position, DWORD* channels) {
    if (!m_filter) return GetInputStreamChannels(position, channels);
    return CDxFilterCapsule::GetOutputStreamChannels(position, channels);
}

HRESULT CDxPlugIn::SetInputStreamChannels(LONG position, DWORD channels) {
    if (!m_filter) {
        if (position != 0 || channels < 1 || channels > 2) return EngineFail(E_INVALIDARG);
        m_placeholderChannels = channels;
        return S_OK;
    }
    DWORD now = 0;
    if (FAILED(CDxFilterCapsule::GetInputStreamChannels(position, &now)) || now != channels) m_primed = false;
    return CDxFilterCapsule::SetInputStreamChannels(position, channels);
}

void CDxPlugIn::DelayLine::Run(BYTE* data, DWORD frameCount, DWORD bytes, bool replace) {
    if (!frames || !data) return;
    const size_t count = size_t(frameCount) * channels;
    size_t at = size_t(position) * channels;
    const size_t end = values.size();
    for (size_t i = 0; i < count; ++i) {
        double in;
        if (bytes == 8) in = reinterpret_cast<double*>(data)[i];
        else in = double(reinterpret_cast<float*>(data)[i]);
        if (replace) {
            if (bytes == 8) reinterpret_cast<double*>(data)[i] = values[at];
            else reinterpret_cast<float*>(data)[i] = float(values[at]);
        }
        values[at] = in;
        if (++at == end) at = 0;
    }
    position = DWORD(at / channels);
}

HRESULT CDxPlugIn::Prime(DWORD channels, DWORD frames) {
    // What a primed plug-in holds is its latency already: priming again would measure nothing.
    if (m_primed) return S_OK;
    m_latencyFrames = 0;
    m_delay = DelayLine{};
    if (!m_filter || frames == 0) return S_OK;
    // Running commits the allocator the silence comes from.
    HRESULT hr = CDxFilterCapsule::Run();
    if (FAILED(hr)) return hr;
    DWORD outChannels = 0;
    hr = CDxFilterCapsule::GetOutputStreamChannels(0, &outChannels);
    if (FAILED(hr)) return hr;
    const DWORD bytes = MixSampleBytes();
    ULONGLONG in = 0, out = 0;
    IMemAllocator* memory = MemoryOf(m_allocator);
    while (out == 0 && in < kMaxPrimeFrames) {
        IMediaSample* s = nullptr;
        hr = memory->GetBuffer(&s, nullptr, nullptr, 0);
        if (FAILED(hr) || !s) return EngineFail(FAILED(hr) ? hr : E_FAIL);
        const LONG length = LONG(frames * channels * bytes);
        BYTE* data = nullptr;
        s->GetPointer(&data);
        if (length > s->GetSize() || !data) {
            s->Release();
            return EngineFail(E_FAIL);
        }
        std::memset(data, 0, size_t(length));
        s->SetActualDataLength(length);
        hr = CDxFilterCapsule::ProcessInput(0, s);
        s->Release();
        if (FAILED(hr)) return hr;
        in += frames;
        for (;;) {
            IMediaSample* result = nullptr;
            hr = CDxFilterCapsule::ProcessOutput(0, &result);
            if (FAILED(hr)) return hr;
            if (!result) break;
            out += ULONGLONG(result->GetActualDataLength()) / (std::max<DWORD>(outChannels, 1) * bytes);
            result->Release();
        }
    }
    m_latencyFrames = out == 0 ? 0 : DWORD(in - out);
    if (m_latencyFrames && outChannels == channels) {
        try {
            m_delay.values.assign(size_t(m_latencyFrames) * channels, 0.0);
        } catch (const std::bad_alloc&) {
            return EngineFail(E_OUTOFMEMORY);
        }
        m_delay.frames = m_latencyFrames;
        m_delay.channels = channels;
    }
    m_primed = true;
    return S_OK;
}

DWORD CDxPlugIn::GetLatencyBytes() {
    DWORD channels = 2;
    if (FAILED(GetOutputStreamChannels(0, &channels))) channels = 2;
    return m_latencyFrames * channels * MixSampleBytes();
}

HRESULT CDxPlugIn::ProcessInput(LONG position, IMediaSample* sample) {
    if (!sample) return EngineFail(E_POINTER);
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
    const DWORD bytes = MixSampleBytes();
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const DWORD channels = std::max<DWORD>(m_delay.channels, 1);
    const DWORD frames = DWORD(sample->GetActualDataLength()) / (channels * bytes);
    if (!IsPassing()) {
        m_delay.Run(data, frames, bytes, false);
        return CDxFilterCapsule::ProcessInput(position, sample);
    }
    if (!m_delay.frames) {
        sample->AddRef();
        m_passed = sample;
        return S_OK;
    }
    // Bypassed with latency: the plug-in hears a copy, so that it is current when switched back,
    // and the input leaves through the delay line.
    IMediaSample* copy = nullptr;
    HRESULT hr = MemoryOf(m_allocator)->GetBuffer(&copy, nullptr, nullptr, 0);
    if (FAILED(hr) || !copy) return EngineFail(FAILED(hr) ? hr : E_FAIL);
    BYTE* to = nullptr;
    copy->GetPointer(&to);
    const LONG length = sample->GetActualDataLength();
    if (!to || !data || length > copy->GetSize()) {
        copy->Release();
        return EngineFail(E_FAIL);
    }
    std::memcpy(to, data, size_t(length));
    copy->SetActualDataLength(length);
    REFERENCE_TIME start = 0, stop = 0;
    if (sample->GetTime(&start, &stop) == S_OK) copy->SetTime(&start, &stop);
    hr = CDxFilterCapsule::ProcessInput(position, copy);
    copy->Release();
    for (;;) {
        IMediaSample* heard = nullptr;
        if (CDxFilterCapsule::ProcessOutput(position, &heard) != S_OK || !heard) break;
        heard->Release();
    }
    m_delay.Run(data, frames, bytes, true);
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
    m_primed = false;
    return CDxFilterCapsule::Stop();
}

// ---- Parameters ------------------------------------------------------------------------------

HRESULT CDxPlugIn::ParamInfo(DWORD index, MP_PARAMINFO* info) {
    if (!m_params || !m_paramInfo) return EngineFail(E_FAIL);
    DWORD count = 0;
    HRESULT hr = m_paramInfo->GetParamCount(&count);
    if (FAILED(hr)) return EngineFail(hr);
    if (index >= count) return EngineFail(E_INVALIDARG);
    *info = MP_PARAMINFO{};
    hr = m_paramInfo->GetParamInfo(index, info);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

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
        PlugInParamDesc d;
        d.label = std::u16string(info.szLabel, std::find(std::begin(info.szLabel), std::end(info.szLabel), WCHAR(0)));
        const double low = info.mpdMinValue, high = info.mpdMaxValue;
        const double neutral = std::isfinite(info.mpdNeutralValue) ? std::clamp(double(info.mpdNeutralValue), low, high) : low;
        d.neutral = high > low ? (neutral - low) / (high - low) : 0.0;
        descriptions->push_back(std::move(d));
    }
    return S_OK;
}

HRESULT CDxPlugIn::CreateParamConnections(IUnknown* automationDoc, const GUID& containerId, LONG containerNumber) {
    if (!automationDoc) return EngineFail(E_INVALIDARG);
    if (!m_params || !m_paramInfo) return EngineFail(E_FAIL);
    if (m_connections.Count()) return S_FALSE;
    std::vector<PlugInParamDesc> descriptions;
    HRESULT hr = DescribeMediaParams(m_paramInfo, &descriptions);
    if (FAILED(hr)) return EngineFail(hr);
    IUnknown* capture = nullptr;
    if (FAILED(m_filter->QueryInterface(IID_IMediaParamsCapture, reinterpret_cast<void**>(&capture)))) capture = nullptr;
    PlugInConnectionOwner owner;
    owner.classId = m_classId;
    owner.instanceId = m_instanceId;
    owner.containerId = containerId;
    owner.containerNumber = containerNumber;
    hr = m_connections.Create(automationDoc, m_params, capture, owner, descriptions);
    if (capture) capture->Release();
    if (FAILED(hr)) {
        m_connections.Release();
        return EngineFail(hr);
    }
    return hr;
}

void CDxPlugIn::ReleaseParamConnections() { m_connections.Release(); }

HRESULT CDxPlugIn::GetParamCount(DWORD* count) {
    if (!count) return E_POINTER;
    *count = 0;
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
    if (!buffer) {
        *length = n + 1;
        return S_OK;
    }
    const DWORD copy = std::min(n, *length ? *length - 1 : 0);
    for (DWORD i = 0; i < copy; ++i) buffer[i] = info.szLabel[i];
    if (*length) buffer[copy] = 0;
    if (copy < *length) *length = copy + 1;
    return S_OK;
}

HRESULT CDxPlugIn::GetParamText(DWORD index, float value, WCHAR* buffer, DWORD* length) {
    if (!length) return E_POINTER;
    if (!std::isfinite(value)) return E_INVALIDARG;
    MP_PARAMINFO info{};
    HRESULT hr = ParamInfo(index, &info);
    if (FAILED(hr)) return hr;
    const double v = double(info.mpdMinValue) + double(info.mpdMaxValue - info.mpdMinValue) * std::clamp(double(value), 0.0, 1.0);
    char unit[33] = {};
    for (int i = 0; i < 32 && info.szUnitText[i]; ++i) unit[i] = char(info.szUnitText[i] < 128 ? info.szUnitText[i] : '?');
    char text[1024];
    if (info.mpType == MPT_ENUM) {
        // The plug-in's list: name, unit, then the items; the position is held to the list.
        WCHAR* list = nullptr;
        hr = m_paramInfo->GetParamText(index, &list);
        if (FAILED(hr) || !list) return FAILED(hr) ? hr : E_FAIL;
        std::vector<std::u16string> items;
        const WCHAR* p = list;
        for (int guard = 0; *p && guard < 4096; ++guard) {
            std::u16string item(p);
            p += item.size() + 1;
            items.push_back(std::move(item));
        }
        CoTaskMemFree(list);
        std::u16string chosen;
        if (items.size() > 2) {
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
    if (info.mpType == MPT_INT) std::snprintf(text, sizeof(text), "%.1f %s", std::floor(v + 0.5), unit);
    else if (info.mpType == MPT_BOOL) std::snprintf(text, sizeof(text), "%s", value >= 0.5f ? "On" : "Off");
    else std::snprintf(text, sizeof(text), "%.1f %s", v, unit);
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
    if (!std::isfinite(value)) return E_INVALIDARG;
    MP_PARAMINFO info{};
    HRESULT hr = ParamInfo(index, &info);
    if (FAILED(hr)) return hr;
    const double v = double(info.mpdMinValue) + double(info.mpdMaxValue - info.mpdMinValue) * std::clamp(double(value), 0.0, 1.0);
    return m_params->SetParam(index, MP_DATA(v));
}

IPersistStreamInit* CDxPlugIn::GetPersistObject() { return m_persist->GetPersistStreamInitFace(); }
