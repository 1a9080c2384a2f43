#include "audio/engine/Engine.h"

#include <atomic>

#include "audio/engine/Config.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/drivers/WaveCore.h"
#include "foundation/DebugLog.h"
#include "platform/win/Sync.h"

DEFINE_GUID_VALUE(IID_IWaveDev, 0xF7FDEB61, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
DEFINE_GUID_VALUE(IID_IScrub, 0xF7FDEB69, 0xB94C, 0x11CF, 0xBB, 0xF8, 0x00, 0xAA, 0x00, 0xA8, 0x65, 0x8E);
DEFINE_GUID_VALUE(IID_IFxFactory, 0x5C8DC9C4, 0x4D21, 0x11D0, 0x95, 0x3F, 0x00, 0xAA, 0x00, 0xA7, 0x64, 0x49);
DEFINE_GUID_VALUE(GUID_AudioEngine, 0x6EA60C80, 0x2930, 0x11D1, 0x9A, 0x6F, 0x00, 0xA0, 0xC9, 0x0D, 0xA1, 0xEF);

BOOL EngineIsValidSampleRate(LONG rate) { return rate >= 100 && rate <= 500000; }

void SettleEditCount(TopologyEditState* state, LONG amount) {
    if (!state) return;
    InterlockedCompareExchange(&state->settled, 1, 0);
    InterlockedExchangeAdd(&state->pending, -amount);
}

CEngine::CEngine(IUnknown* outer, const EngineServices& services, const CRenderGate* renderOf, CConfig* config)
    : m_outer(outer), m_services(CompleteEngineServices(services)), m_renderOf(renderOf), m_config(config) {
    m_lock.Create();
}

CEngine::~CEngine() {
    m_services.devices->CloseHandles();
    m_lock.Destroy();
}

STDMETHODIMP CEngine::QueryInterface(REFIID riid, void** out) {
    if (m_outer) return m_outer->QueryInterface(riid, out);
    if (!out) return E_POINTER;
    *out = nullptr;
    return EngineFail(E_NOINTERFACE);
}
STDMETHODIMP_(ULONG) CEngine::AddRef() { return m_outer ? m_outer->AddRef() : 1; }
STDMETHODIMP_(ULONG) CEngine::Release() { return m_outer ? m_outer->Release() : 1; }

STDMETHODIMP CEngine::InitDevices() {
    // The driver mode was settled by the root; the device set knows its core.
    HRESULT hr = m_services.devices->Initialize(m_driverMode, m_config);
    if (FAILED(hr)) return EngineFail(hr);
    return S_OK;
}

STDMETHODIMP_(void) CEngine::GetEngineGuid(GUID* guid) {
    if (guid) *guid = GUID_AudioEngine;
}

STDMETHODIMP CEngine::QueryEngineInterface(REFIID riid, void** out) {
    if (!out) return EngineFail(E_POINTER);
    if (riid == IID_IScrub) {
        *out = static_cast<IScrub*>(this);
        return S_OK;
    }
    if (riid == IID_IFxFactory) {
        *out = static_cast<IFxFactory*>(this);
        return S_OK;
    }
    *out = nullptr;
    return EngineFail(E_NOINTERFACE);
}

STDMETHODIMP_(LONG) CEngine::GetOutputDeviceCount() { return m_services.devices->GetOutputDeviceCount(); }
STDMETHODIMP_(LONG) CEngine::GetOutputChannelCount(LONG output) { return m_services.devices->GetOutputChannelCount(output); }
STDMETHODIMP_(LONG) CEngine::GetInputCount() { return m_services.devices->GetRecordInputCount(); }
STDMETHODIMP_(LONG) CEngine::GetInputChannelCount(LONG input) {
    return m_services.devices->GetRecordInputChannelCount(input);
}
STDMETHODIMP_(LONG) CEngine::GetOutputCount() { return GetOutputDeviceCount(); }
STDMETHODIMP_(LONG) CEngine::GetOutputChannels(LONG output) { return GetOutputChannelCount(output); }
STDMETHODIMP CEngine::GetOutputName(LONG output, LPWSTR buffer, LONG capacity) {
    return EngineFail(m_services.devices->GetOutputName(output, buffer, capacity));
}
STDMETHODIMP CEngine::GetInputName(LONG input, LPWSTR buffer, LONG capacity) {
    return EngineFail(m_services.devices->GetInputName(input, buffer, capacity));
}
STDMETHODIMP_(LONG) CEngine::GetInputEntryIndex(LONG input) { return m_services.devices->GetInputEntryIndex(input); }
STDMETHODIMP_(LONG) CEngine::ReservedQuery(DWORD) { return 0; }
STDMETHODIMP CEngine::GetOutputDeviceName(LONG output, LPWSTR buffer, LONG capacity) {
    return GetOutputName(output, buffer, capacity);
}
STDMETHODIMP_(BOOL) CEngine::IsValidSampleRate(LONG rate) { return EngineIsValidSampleRate(rate); }
STDMETHODIMP_(BOOL) CEngine::IsValidBitDepth(LONG bits) { return bits >= 16 && bits <= 32; }

STDMETHODIMP CEngine::SetSampleRate(LONG rate, LONG) {
    LONG bits = 16;
    if (m_config) m_config->GetBitsPerSample(&bits);
    return EngineFail(m_services.devices->SetFormat(rate, bits));
}

STDMETHODIMP_(LONG) CEngine::GetSampleRate() {
    LONG rate = 0;
    if (m_config) m_config->GetDefaultSampleRate(&rate);
    return rate;
}

STDMETHODIMP_(LONG) CEngine::GetBitDepth() {
    LONG bits = 0;
    if (m_config) m_config->GetBitsPerSample(&bits);
    return bits;
}

STDMETHODIMP CEngine::TakeRecordedClips(LONG input, void* trackRecord) {
    CRenderEngineRef r(m_renderOf);
    if (!r || !r->GetRecorder()) return EngineFail(E_UNEXPECTED);
    return EngineFail(r->GetRecorder()->TakeClips(input, trackRecord));
}

STDMETHODIMP CEngine::SetSyncTarget(IUnknown* sink, IUnknown* clock, LONG flag) {
    return EngineFail(m_services.devices->SetSyncTarget(sink, clock, flag));
}

STDMETHODIMP CEngine::GetCoreAdvise(CAudCoreAdvise** advise) {
    if (!advise) return EngineFail(E_INVALIDARG);
    *advise = m_services.devices->GetCoreAdvise();
    return S_OK;
}

STDMETHODIMP CEngine::RunDevices() {
    CRenderEngineRef r(m_renderOf);
    LONG state = 0;
    if (!r || FAILED(r->GetState(&state)) || state != CRenderEngine::kRunning) return EngineFail(E_UNEXPECTED);
    HRESULT hr = r->RestartDevices();
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

STDMETHODIMP CEngine::NoOp() { return S_OK; }

STDMETHODIMP CEngine::Stop(BOOL full) {
    m_services.devices->ResetLoadMeters();
    CRenderEngineRef r(m_renderOf);
    if (!r) return EngineFail(E_UNEXPECTED);
    IRenderGraph* graph = r->LockCurrentGraph();
    if (!graph) return EngineFail(r->StopAll());
    HRESULT hr = S_OK;
    LONG flush = 0;
    if (m_config) m_config->GetFlushOnStop(&flush);
    if (!full && graph->IsNotEditing()) {
        if (flush) {
            IRenderOutputSource* source = graph->GetOutputSource();
            if (SUCCEEDED(hr = r->StopAll()) && SUCCEEDED(hr = graph->PrepareGraph(0, 0, 0, 0)) &&
                SUCCEEDED(hr = r->Pause(1)) && SUCCEEDED(hr = source ? source->StartStreams() : S_OK) &&
                SUCCEEDED(hr = r->RunGraph()))
                hr = m_services.devices->Run(FALSE);
        } else {
            hr = r->StopGraph();
        }
    } else {
        hr = r->StopAll();
    }
    graph->Unlock();
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

STDMETHODIMP_(BOOL) CEngine::IsStreaming() {
    CRenderEngineRef r(m_renderOf);
    if (!r) return FALSE;
    CAudDocument* doc = nullptr;
    if (r->GetDocument(&doc) != S_OK) return FALSE;
    return r->IsIdle() == S_OK ? TRUE : FALSE;
}

STDMETHODIMP_(BOOL) CEngine::IsRecording() {
    CRenderEngineRef r(m_renderOf);
    LONG state = 0;
    if (!r || FAILED(r->GetState(&state))) return FALSE;
    return state == CRenderEngine::kRunning && r->IsInTake() == 0;
}

STDMETHODIMP CEngine::Seek(LONG position, LONG) {
    CRenderEngineRef r(m_renderOf);
    if (!r) return EngineFail(E_UNEXPECTED);
    return r->SetPosition(position);
}

STDMETHODIMP CEngine::GetPosition(LONGLONG* position) {
    if (!position) return E_INVALIDARG;  // not stored, as callers expect
    m_services.devices->GetPosition(position);
    return S_OK;
}

STDMETHODIMP CEngine::SetPunchRange(LONG start, LONG end) {
    CRenderEngineRef r(m_renderOf);
    if (!r || r->IsIdle() == S_OK) return EngineFail(E_FAIL);
    return r->GetRecorder()->SetPunchRange(start, end);
}

STDMETHODIMP CEngine::ClearPunchRange() {
    CRenderEngineRef r(m_renderOf);
    if (!r || r->IsIdle() == S_OK) return EngineFail(E_FAIL);
    return r->GetRecorder()->ClearPunchRange();
}

STDMETHODIMP CEngine::PunchIn() {
    CRenderEngineRef r(m_renderOf);
    return r ? r->PunchIn() : EngineFail(E_UNEXPECTED);
}

STDMETHODIMP CEngine::PunchOut() {
    CRenderEngineRef r(m_renderOf);
    return r ? r->PunchOut() : EngineFail(E_UNEXPECTED);
}

STDMETHODIMP CEngine::SetLoopRange(LONG start, LONG end) { return m_services.devices->SetLoopRange(start, end); }

STDMETHODIMP CEngine::ClearLoopRange() {
    m_services.devices->SetLoopRange(-1, -1);
    return S_OK;
}

STDMETHODIMP CEngine::GetResyncValue(LONG* value) {
    if (!value) return E_POINTER;
    CoreStatistics* stats = m_services.devices->GetStatistics();
    *value = stats ? stats->resyncValue : 0;
    return S_OK;
}

STDMETHODIMP CEngine::Start(LONG position, BOOL noRecord) {
    if (HRESULT hr = m_services.fileRefs->ReopenAll(); FAILED(hr)) return EngineFail(hr);
    CRenderEngineRef r(m_renderOf);
    if (!r) return EngineFail(E_UNEXPECTED);
    HRESULT hr = r->Start(position, noRecord, TRUE);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

STDMETHODIMP CEngine::FinishRecording() {
    CRenderEngineRef r(m_renderOf);
    if (!r || !r->GetRecorder()) return EngineFail(E_UNEXPECTED);
    HRESULT hr = r->GetRecorder()->FinishRecording();
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

STDMETHODIMP CEngine::SetScrubMode(BOOL on, LONG position) {
    return EngineFail(m_services.devices->SetScrubMode(on, position));
}

STDMETHODIMP CEngine::ScrubTo(LONG position) {
    m_lock.Lock();
    HRESULT hr = m_services.devices->ScrubTo(position);
    m_lock.Unlock();
    return EngineFail(hr);
}

STDMETHODIMP_(LONG) CEngine::GetPlugInCount() {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) LogClientPrintf(g_audioEngineLog.GetClient(), 1, "%hs", "plug-in factory absent");
    return 0;
}

STDMETHODIMP_(void) CEngine::GetPlugInInfo(LONG, PlugInDescription*) {}
