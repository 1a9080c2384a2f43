#include "audio/engine/drivers/CoreAsio.h"

#include <cstring>
#include <mutex>
#include <new>

#include "audio/engine/AudioThread.h"
#include "audio/engine/Config.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/Core32.h"
#include "audio/engine/drivers/DeviceList.h"
#include "foundation/DebugLog.h"
#include "platform/mm/Wave.h"
#include "platform/win/Sync.h"

using namespace talvo::asio;

namespace {

// The pair entry of the first enabled output, else (when 'inputToo') of the first enabled input.
const AsioPairEntry* FirstEnabledEntry(CConfig* config, CAsioStreams& streams, bool inputToo) {
    if (!config) return nullptr;
    const auto at = [](const std::vector<AsioPairEntry>& entries, LONG id) -> const AsioPairEntry* {
        return id >= 0 && size_t(id) < entries.size() ? &entries[size_t(id)] : nullptr;
    };
    if (config->GetActiveOutputCount() > 0) return at(streams.Outputs(), GetEnabledOutputDeviceId(*config, 0));
    if (inputToo && config->GetActiveInputCount() > 0) return at(streams.Inputs(), GetEnabledInputDeviceId(*config, 0));
    return nullptr;
}

AsioError InitLoaded(AsioHost& host) {
    AsioDriverInfo info;
    info.asioVersion = 2;
    info.sysRef = nullptr;  // the engine has no main window of its own
    return host.Init(&info);
}

}  // namespace

// The engine's side of the buffer switch: the audio thread the core's device set drives and the
// render engine's host behind it. Everything here reads atomics; nothing blocks or allocates.
class CCoreAsio::Engine final : public IAsioCycle {
public:
    explicit Engine(const CCoreAsio& core) : m_core(core) {}
    BOOL CanRender() override {
        IAudioThreadHost* host = Host();
        return host && host->CanRender();
    }
    BOOL CycleAllowed() override {
        CWaveDevSet* set = m_core.Set();
        CAudioThread* thread = set ? set->AudioThread() : nullptr;
        return thread && thread->IsAsioActive() && set->m_asioStop.load(std::memory_order_acquire) == 0;
    }
    BOOL RunCycle() override {
        CAudioThread* thread = Thread();
        return thread && thread->RunAsioCycle();
    }
    void DeviceFailed() override {
        IAudioThreadHost* host = Host();
        if (!host || !host->CanRender()) return;
        host->SetBreak();
        host->OnEngineEvent(3, E_FAIL);
    }
    LONG BufferFrames() override {
        // Before it is chosen into a set the core asks for what a fresh set has.
        CWaveDevSet* set = m_core.Set();
        return set ? set->m_bufferFrames : CWaveDevSet::kDefaultBufferFrames;
    }
    LONG SampleRate() override {
        CWaveDevSet* set = m_core.Set();
        return set ? set->m_sampleRate : CWaveDevSet::kDefaultSampleRate;
    }

private:
    CAudioThread* Thread() const {
        CWaveDevSet* set = m_core.Set();
        return set ? set->AudioThread() : nullptr;
    }
    IAudioThreadHost* Host() const {
        CAudioThread* thread = Thread();
        return thread ? thread->Host() : nullptr;
    }

    const CCoreAsio& m_core;
};

// A driver reset is followed by the device set's reconfiguration, but never from inside one of
// the device set's own calls into the core (an open or a stop would lose its handles under it):
// there the reconfiguration counts as failed and the next pending-reset handling does it.
class CCoreAsio::DeviceStreams final : public CAsioStreams {
public:
    DeviceStreams(AsioHost& host, IAsioCycle& cycle, const CCoreAsio& core) : CAsioStreams(host, cycle), m_core(core) {}
    LONG m_inDeviceSetCall = 0;

protected:
    HRESULT ReconfigureDevices() override {
        if (m_inDeviceSetCall > 0) return E_PENDING;
        CWaveDevSet* set = m_core.Set();
        return set ? set->Reconfigure() : E_UNEXPECTED;
    }

private:
    const CCoreAsio& m_core;
};

namespace {

struct DeviceSetCall {
    explicit DeviceSetCall(LONG& n) : count(n) { ++count; }
    ~DeviceSetCall() { --count; }
    LONG& count;
};

}  // namespace

void CCoreAsioAdvise::Resync() {
    m_core->m_statistics.restartMark = 1;
    CWaveDevSet* set = m_core->Set();
    if (!set) return;
    if (HANDLE wake = set->Driver().WakeEvent()) SetEvent(wake);
    if (CoreStatistics* stats = set->m_driverStats) stats->restartMark = 0;
    if (CAudioThread* thread = set->AudioThread())
        if (IAudioThreadHost* host = thread->Host()) host->RequestDeviceRestart();
}

void CCoreAsioAdvise::SetResyncValue(LONG value) { m_core->m_statistics.resyncValue = value; }

CCoreAsio::CCoreAsio(AsioHost& host)
    : m_host(host), m_engine(new Engine(*this)), m_streams(new DeviceStreams(host, *m_engine, *this)) {}

CCoreAsio::~CCoreAsio() { Free(); }

CAsioStreams& CCoreAsio::Streams() { return *m_streams; }

HRESULT CCoreAsio::Init() {
    const HRESULT hr = m_streams->Enumerate();
    if (FAILED(hr)) return EngineFail(hr);
    return S_OK;
}

DriverStreamHandle* CCoreAsio::CreateStreamHandle(LONG buffers, LONG baseBuffers, LONG bytesPerBuffer) {
    DriverStreamHandle* h = CreateLockedStreamHandle(buffers, baseBuffers, bytesPerBuffer, &m_statistics);
    if (!h) return nullptr;
    h->bytesPerBuffer = bytesPerBuffer;
    h->deviceHandle = nullptr;
    return h;
}

void CCoreAsio::DestroyStreamHandle(DriverStreamHandle* h) { FreeStreamHandleBlocks(h); }

void CCoreAsio::GetNativeFormat(WAVEFORMATEX* format, LONG* packing) {
    CWaveCore::GetNativeFormat(format, packing);
    CConfig* config = Config();
    const AsioPairEntry* e = FirstEnabledEntry(config, *m_streams, false);
    if (!e || !config) return;
    const bool configured = m_streams->Configured();
    if (!configured && m_streams->ProbeDriver(nullptr, nullptr, nullptr) != ASE_OK) {
        FinishProbe(false);
        return;
    }
    LONG rate = 0;
    for (LONG r : config->SampleRates())
        if (m_host.CanSampleRate(double(r)) == ASE_OK) {
            rate = r;
            break;
        }
    WAVEFORMATEX found{};
    if (format) found = *format;
    LONG pack = packing ? *packing : 0;
    if (rate > 0 && AsioNativeFormat(e->sampleType, rate, &found, &pack)) {
        if (format) *format = found;
        if (packing) *packing = pack;
    }
    if (!configured) FinishProbe(false);
}

void CCoreAsio::MeasureBlockFrames(DriverStreamHandle* h, LONG* frames) {
    if (!h || !frames) return;
    int32_t minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    if (m_host.GetBufferSize(&minimum, &maximum, &preferred, &granularity) == ASE_OK) *frames = preferred;
}

LONG CCoreAsio::GetOutputCount() { return LONG(m_streams->Outputs().size()); }
LONG CCoreAsio::GetInputCount() { return LONG(m_streams->Inputs().size()); }
DWORD CCoreAsio::GetOutputCaps(LONG device, DriverDeviceCaps* caps) { return m_streams->GetCaps(true, device, caps); }
DWORD CCoreAsio::GetInputCaps(LONG device, DriverDeviceCaps* caps) { return m_streams->GetCaps(false, device, caps); }

DWORD CCoreAsio::OpenOutput(DriverStreamHandle* h, LONG device, DWORD) {
    DeviceSetCall call(m_streams->m_inDeviceSetCall);
    return m_streams->Open(h, false, device);
}

DWORD CCoreAsio::OpenInput(DriverStreamHandle* h, LONG device, DWORD) {
    DeviceSetCall call(m_streams->m_inDeviceSetCall);
    return m_streams->Open(h, true, device);
}

DWORD CCoreAsio::CloseOutput(DriverStreamHandle* h) {
    DeviceSetCall call(m_streams->m_inDeviceSetCall);
    return m_streams->Close(h, false);
}

DWORD CCoreAsio::CloseInput(DriverStreamHandle* h) {
    DeviceSetCall call(m_streams->m_inDeviceSetCall);
    return m_streams->Close(h, true);
}

namespace {

DWORD MarkPrepared(DriverStreamHandle* h, LONG k, bool prepared) {
    if (!h || k < 0 || k >= h->bufferCount) return 11;
    if (prepared)
        h->headers[k].dwFlags |= WHDR_PREPARED;
    else
        h->headers[k].dwFlags &= ~DWORD(WHDR_PREPARED);
    return 0;
}

}  // namespace

DWORD CCoreAsio::PrepareOutputBuffer(DriverStreamHandle* h, LONG k) { return MarkPrepared(h, k, true); }
DWORD CCoreAsio::UnprepareOutputBuffer(DriverStreamHandle* h, LONG k) { return MarkPrepared(h, k, false); }
DWORD CCoreAsio::PrepareInputBuffer(DriverStreamHandle* h, LONG k) { return MarkPrepared(h, k, true); }
DWORD CCoreAsio::UnprepareInputBuffer(DriverStreamHandle* h, LONG k) { return MarkPrepared(h, k, false); }

DWORD CCoreAsio::WriteOutputBuffer(DriverStreamHandle* h, LONG k) { return m_streams->WriteOutputBuffer(h, k); }

DWORD CCoreAsio::PauseOutput(DriverStreamHandle* h) {
    if (CWaveDevSet* set = Set()) m_streams->SetDeviceSetFrames(set->m_bufferFrames);
    return m_streams->Pause(h);
}

DWORD CCoreAsio::RestartOutput(DriverStreamHandle* h) { return m_streams->Restart(h); }

DWORD CCoreAsio::ResetOutput(DriverStreamHandle* h) {
    DeviceSetCall call(m_streams->m_inDeviceSetCall);
    return m_streams->Reset(h);
}

DWORD CCoreAsio::GetOutputPosition(DriverStreamHandle* h) { return m_streams->Position(h, nullptr); }
DWORD CCoreAsio::GetInputPosition(DriverStreamHandle* h) { return m_streams->Position(h, nullptr); }

void CCoreAsio::OnOutputDone(UINT message, DriverStreamHandle* h, WAVEHDR*) {
    if (message != WOM_DONE || !h) return;
    --h->queuedCount;
    ++h->totalFinished;
    const DWORD now = DWORD(GetPerfMilliseconds());
    h->burst = h->firstAfterStart && now - h->lastDoneTime <= 2 ? 1 : 0;
    h->firstAfterStart = 0;
    h->lastDoneTime = now;
    if (h->positionReport || h->syncFlag) ++m_buffersToRender;
    if (h->timeStamp) h->bufferWords[h->doneIndex] = now;
}

DWORD CCoreAsio::AddInputBuffer(DriverStreamHandle* h, LONG k) { return m_streams->AddInputBuffer(h, k); }

DWORD CCoreAsio::PauseInput(DriverStreamHandle* h) {
    if (!h) return 11;
    return h->asioPair ? 0 : 3;
}

DWORD CCoreAsio::StartInput(DriverStreamHandle* h) {
    if (!h) return 11;
    if (!h->asioPair) return 3;
    return h->deviceHandle ? 0 : 3;
}

DWORD CCoreAsio::StopInput(DriverStreamHandle* h) {
    if (!h) return 11;
    if (!h->asioPair) return 3;
    h->queuedCount = 0;
    return 0;
}

HRESULT CCoreAsio::LoadSelectedDriver() {
    if (m_loaded) return EngineFail(E_FAIL);
    const AsioPairEntry* e = FirstEnabledEntry(Config(), *m_streams, true);
    if (!e) return S_OK;
    if (!m_host.LoadDriver(e->driverName) || InitLoaded(m_host) != ASE_OK) {
        m_host.RemoveCurrentDriver();
        return EngineFail(E_FAIL);
    }
    m_loaded = true;
    return S_OK;
}

void CCoreAsio::UnloadDriver(bool reload) {
    {
        std::lock_guard<std::mutex> lock(m_unloadLock);
        m_streams->StopDriver();
        m_streams->DisposeBuffers();
        if (m_loaded) {
            m_host.Exit();
            m_host.RemoveCurrentDriver();
            m_loaded = false;
        }
    }
    if (reload) LoadSelectedDriver();
}

void CCoreAsio::ReleaseDriver() {
    // Unloading stops the driver and disposes of its buffers.
    UnloadDriver(true);
    m_streams->SetReleasePending(false);
}

HRESULT CCoreAsio::ShowControlPanel() {
    if (!FirstEnabledEntry(Config(), *m_streams, false)) return S_OK;
    ReleaseDriver();
    if (ProbeDriver(nullptr, nullptr, nullptr) != ASE_OK) return EngineFail(E_FAIL);
    m_streams->SetReleasePending(true);
    m_host.ControlPanel();
    return S_OK;
}

AsioError CCoreAsio::ProbeDriver(const char* name, LONG* inputs, LONG* outputs) {
    return m_streams->ProbeDriver(name, inputs, outputs);
}

AsioError CCoreAsio::FinishProbe(bool exit) {
    AsioError r = m_streams->DisposeBuffers();
    if (exit) {
        r = m_host.Exit();
        m_loaded = false;
    }
    m_streams->HandlePendingReset(true);
    return r;
}

void CCoreAsio::ClearOutputHalves(DriverStreamHandle* h, size_t bytes) {
    const auto* e = h ? static_cast<const AsioPairEntry*>(h->asioPair) : nullptr;
    if (!e || e->bufferInfoIndex < 0 || !m_streams->BuffersCreated()) return;
    for (LONG c = 0; c < 2; ++c)
        for (void* half : m_streams->BufferInfo(e->bufferInfoIndex + c).buffers)
            if (half) std::memset(half, 0, bytes);
}

void CCoreAsio::Free() {
    if (!m_streams) return;
    m_streams->StopDriver();
    m_streams->DisposeBuffers();
    if (m_loaded) m_host.Exit();
    m_host.RemoveCurrentDriver();
    m_loaded = false;
}

CCoreAsio* CDriverChoice::AsioCore() const {
    return Model() == kDriverModelASIO ? dynamic_cast<CCoreAsio*>(Core()) : nullptr;
}

HRESULT InitAsioCore(AsioHost* host, std::unique_ptr<CCoreAsio>& slot, CWaveCore** core) {
    if (!host) return EngineFail(E_FAIL);
    if (slot && &slot->Host() == host) {
        *core = slot.get();
        return S_OK;
    }
    FreeAsioCore(slot);
    std::unique_ptr<CCoreAsio> made(new (std::nothrow) CCoreAsio(*host));
    if (!made) return EngineFail(E_OUTOFMEMORY);
    const HRESULT hr = made->Init();
    if (FAILED(hr)) return EngineFail(hr);
    slot = std::move(made);
    *core = slot.get();
    return S_OK;
}

void FreeAsioCore(std::unique_ptr<CCoreAsio>& slot) { slot.reset(); }
