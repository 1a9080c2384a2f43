#include "audio/engine/EngineDeviceAdapters.h"

#include <type_traits>

#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/BadFormatDlg.h"
#include "audio/engine/Config.h"
#include "audio/engine/CpuDiskMeters.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/drivers/DeviceList.h"
#include "audio/engine/drivers/WaveCore.h"
#include "platform/user/Input.h"
#include "platform/win/Thread.h"

// ---- The root's hosts ------------------------------------------------------------------------

BOOL CEngineRootHosts::IsGraphUnderEdit() {
    CRenderEngineRef render(m_renderGate);
    IRenderGraph* graph = render ? render->GetGraph() : nullptr;
    return graph && !graph->IsNotEditing();
}

void CEngineRootHosts::SendDocumentNotice(DWORD code) {
    // The documents have no notice sink yet; the code is kept for whoever asks.
    m_lastNotice.store(code, std::memory_order_release);
}

LONG CEngineRootHosts::GetDiskBufferBytes() { return m_settings.m_diskBufSize * 1024; }

void CEngineRootHosts::Sleep(DWORD milliseconds) { ::Sleep(milliseconds); }

void CEngineRootHosts::ShowMessage(UINT stringId, LONG insert1, LONG insert2) {
    ShowDeviceSetMessage(stringId, insert1, insert2);
}

INT_PTR CEngineRootHosts::ShowBadFormatDialog(CWaveDevSet& set) { return CBadFormatDlg(set).DoModal(); }

void CEngineRootHosts::SetWaitCursor(BOOL on) {
    static HCURSOR previous = nullptr;
    if (on) {
        HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
        HCURSOR old = SetCursor(wait);
        if (!previous) previous = old;
    } else if (previous) {
        SetCursor(previous);
        previous = nullptr;
    }
}

HRESULT CEngineRootHosts::GetDocument() {
    CRenderEngineRef render(m_renderGate);
    if (!render) return E_FAIL;
    CAudDocument* document = nullptr;
    HRESULT hr = render->GetDocument(&document);
    if (FAILED(hr)) return hr;
    return document ? S_OK : S_FALSE;
}

IAudioOutputPull* CEngineRootHosts::GetGraphOutput() {
    if (m_output) return m_output;
    // The document and its graph do not change while the audio thread streams: a switch stops it.
    CRenderEngineRef render(m_renderGate);
    IRenderGraph* graph = render ? render->GetGraph() : nullptr;
    return graph ? graph->GetOutputPull() : nullptr;
}

BOOL CEngineRootHosts::CanRender() {
    CRenderEngineRef render(m_renderGate);
    return render ? render->CanRender() : FALSE;
}

BOOL CEngineRootHosts::IsRunning() {
    CRenderEngineRef render(m_renderGate);
    LONG state = CRenderEngine::kStopped;
    return render && SUCCEEDED(render->GetState(&state)) && state == CRenderEngine::kRunning;
}

void CEngineRootHosts::RequestDeviceRestart() {
    if (CRenderEngineRef render(m_renderGate); render) render->RequestRestart();
}

void CEngineRootHosts::OnEngineEvent(LONG code, HRESULT hr) {
    // Called on the audio thread: the render engine's event handling takes the transport lock,
    // so the thread only asks for the stop the program takes in its idle time.
    (void)hr;
    if (code != 3) return;
    m_ended.fetch_add(1, std::memory_order_acq_rel);
    if (CRenderEngineRef render(m_renderGate); render) render->RequestStop();
}

void CEngineRootHosts::SetBreak() {
    if (CRenderEngineRef render(m_renderGate); render) render->SetBreak(TRUE);
}

void CEngineRootHosts::RequestStop() {
    if (CRenderEngineRef render(m_renderGate); render) render->RequestStop();
}

int CEngineRootHosts::GetDiskThreadPriority() {
    CRenderEngineRef render(m_renderGate);
    return render ? render->GetDiskThreadPriority() : 0;
}

void CEngineRootHosts::SetDiskThreadPriority(int priority) {
    if (CRenderEngineRef render(m_renderGate); render) render->SetDiskThreadPriority(priority);
}

// ---- The device set --------------------------------------------------------------------------

HRESULT CWaveDevSetEngine::Initialize(LONG driverMode, CConfig* config) {
    if (!config) return EngineFail(E_UNEXPECTED);
    if (!m_set.Driver().Core()) {
        HRESULT hr = SelectDriverCore(m_set, int(driverMode), config, m_asioHost);
        if (FAILED(hr)) return EngineFail(hr);
        m_selectedCore = true;
    }
    m_config = config;
    // A core chosen before the engine opened reads the engine's settings while it is open.
    m_set.Driver().Core()->AttachConfig(config);
    m_set.AttachConfig(config);
    // A set left from an earlier start is shut down before it is reset.
    if (m_set.GetOutputDeviceCount() > 0 || m_set.m_probeHandle) m_set.Shutdown();
    ResetWaveDevSet(m_set);
    m_set.Attach(m_host, m_thread);
    HRESULT hr = BuildDeviceList(*config, m_set);
    // The settings were read before the core listed its devices: read them again so that the main
    // device numbers are clamped to the devices there are, not to none.
    if (SUCCEEDED(hr)) config->Serialize(FALSE);
    // The root exists from here on (with or without devices); Shutdown ends it.
    if (m_meters) m_meters->SetEngineOpen(TRUE);
    if (SUCCEEDED(hr)) hr = m_set.Initialize();
    return hr;
}

void CWaveDevSetEngine::Shutdown() {
    if (m_meters) m_meters->SetEngineOpen(FALSE);
    m_set.Shutdown();
    m_set.Attach(nullptr, nullptr);
    ResetWaveDevSet(m_set);
    if (m_config && m_set.Config() == m_config) m_set.AttachConfig(nullptr);
    CWaveCore* core = m_set.Driver().Core();
    if (m_config && core && core->Config() == m_config) core->AttachConfig(nullptr);
    m_config = nullptr;
    if (m_selectedCore) {
        ReleaseDriverCore(m_set);
        m_selectedCore = false;
    }
}

BOOL CWaveDevSetEngine::HasOpenOutputOrEnabledInput() {
    return m_set.m_openOutputCount > 0 || m_set.m_enabledInputCount > 0;
}

void CWaveDevSetEngine::SetRecorder(IEngineRecorder* recorder) {
    m_recorder = recorder;
    m_set.SetRecorder(recorder);
    m_set.SetInputSink(recorder ? recorder->GetInputSink() : nullptr);
}

HRESULT CWaveDevSetEngine::GetPosition(LONGLONG* position) {
    if (!position) return E_POINTER;
    *position = m_set.GetPosition();
    return S_OK;
}

HRESULT CWaveDevSetEngine::SetSyncTarget(IUnknown* sink, IUnknown* clock, LONG flag) {
    // Asked for the faces and given back at once: the caller keeps them alive while they are set.
    auto face = [](IUnknown* object, REFIID iid, auto** out) -> HRESULT {
        *out = nullptr;
        if (!object) return S_OK;
        void* p = nullptr;
        HRESULT hr = object->QueryInterface(iid, &p);
        if (FAILED(hr) || !p) return FAILED(hr) ? hr : E_NOINTERFACE;
        *out = static_cast<std::remove_pointer_t<decltype(out)>>(p);
        (*out)->Release();
        return S_OK;
    };
    ISyncPositionSink* s = nullptr;
    ISyncReferenceClock* c = nullptr;
    HRESULT hr = face(sink, IID_ISyncPositionSink, &s);
    if (SUCCEEDED(hr)) hr = face(clock, IID_ISyncReferenceClock, &c);
    if (FAILED(hr)) return EngineFail(hr);
    return m_set.SetSyncTarget(s, c, flag);
}

HRESULT CWaveDevSetEngine::SetScrubMode(BOOL on, LONG position) {
    // The set stretches from the first buffer of the run the steps start; it stops only after
    // the steps have stopped the devices.
    if (on) {
        m_set.SetScrubTarget(position);
        m_set.SetScrubbing(TRUE);
    }
    HRESULT hr = m_scrub.SetScrubMode(on, position);
    if (!on) m_set.SetScrubbing(FALSE);
    return hr;
}

HRESULT CWaveDevSetEngine::ScrubTo(LONG position) {
    HRESULT hr = m_scrub.ScrubTo(position);
    if (SUCCEEDED(hr)) m_set.SetScrubTarget(m_scrub.GetTarget());
    return hr;
}

HRESULT CWaveDevSetEngine::ScrubSteps::StopAll() {
    CRenderEngineRef render(m_renderGate);
    if (!render) return EngineFail(E_UNEXPECTED);
    return render->StopAll();  // the graph's lock and then the transport's
}

HRESULT CWaveDevSetEngine::ScrubSteps::StartAt(LONG position) {
    CRenderEngineRef render(m_renderGate);
    if (!render) return EngineFail(E_UNEXPECTED);
    // Restarted within a scrub (a stream break, a stopped engine): scrubbing goes on.
    m_set.SetScrubbing(TRUE);
    // Nothing is recorded while scrubbing: the record inputs are not armed for this start.
    return render->Start(position, TRUE, TRUE);
}

HRESULT CWaveDevSetEngine::ScrubSteps::RestartDevices() {
    CRenderEngineRef render(m_renderGate);
    return render ? render->RestartDevices() : EngineFail(E_UNEXPECTED);
}

HRESULT CWaveDevSetEngine::ScrubSteps::SetStreamsScrubMode(LONG) {
    // The streams follow the set's speed and direction buffer by buffer (the graph reads them
    // with each cycle's frames).
    return S_OK;
}

void CWaveDevSetEngine::ScrubSteps::AfterScrub() { m_set.SetScrubbing(FALSE); }

BOOL CWaveDevSetEngine::ScrubSteps::CanRender() {
    CRenderEngineRef render(m_renderGate);
    return render ? render->CanRender() : FALSE;
}

LONG CWaveDevSetEngine::ScrubSteps::GetRenderState() {
    CRenderEngineRef render(m_renderGate);
    LONG state = CRenderEngine::kStopped;
    if (render) render->GetState(&state);
    return state;
}

LONG CWaveDevSetEngine::GetOutputChannelCount(LONG output) {
    CConfig* config = m_set.Config();
    if (!config) return 0;
    // Through the enabled-output map, modulo its length; a negative index, an empty map or a row
    // without an entry answers the first driver entry.
    const LONG e = config->GetActiveOutputEntry(output);
    const std::vector<DriverEntry>& entries = config->Entries();
    const DriverEntry& entry = e >= 0 && e < LONG(entries.size()) ? entries[size_t(e)] : config->DefaultEntry();
    return entry.channels;
}

LONG CWaveDevSetEngine::GetRecordInputChannelCount(LONG input) {
    LONG first = 0;
    CWaveInDev* device = m_set.FindInputDevice(input, &first);
    if (!device) return 1;
    // A stereo device gives three record inputs: left, right and the pair.
    return input - first == 2 ? 2 : 1;
}

CAudCoreAdvise* CWaveDevSetEngine::GetCoreAdvise() {
    CWaveCore* core = m_set.Driver().Core();
    return core ? core->GetAdvise() : nullptr;
}

void CWaveDevSetEngine::ResetLoadMeters() { ResetLoadTimers(m_set); }

// ---- The stack -------------------------------------------------------------------------------

CEngineDeviceStack::CEngineDeviceStack(CWaveDevSet& set, IAudioOutputPull* output, HRESULT* hr,
                                       talvo::asio::AsioHost* asioHost, const CRenderGate* renderGate)
    : m_set(set), m_meters(set), m_hosts(output, set.AudSettings(), renderGate) {
    HRESULT made = S_OK;
    m_thread.reset(new (std::nothrow) CAudioThread(&m_hosts, set, set.RenderTimer(), &made));
    if (!m_thread) made = E_OUTOFMEMORY;
    if (SUCCEEDED(made)) {
        m_threadFace.reset(new (std::nothrow) CAudioThreadEngine(*m_thread));
        m_devices.reset(new (std::nothrow) CWaveDevSetEngine(set, &m_hosts, m_thread.get(), asioHost, &m_meters,
                                                    renderGate));
        if (!m_threadFace || !m_devices) made = E_OUTOFMEMORY;
    }
    if (hr) *hr = made;
}

void CEngineDeviceStack::FillServices(EngineServices& services) {
    services.devices = m_devices.get();
    services.deviceSet = &m_set;
    services.audSettings = &m_set.AudSettings();
    services.audioThread = m_threadFace.get();
}
