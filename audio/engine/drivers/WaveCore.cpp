#include "audio/engine/drivers/WaveCore.h"

#include <atomic>
#include <cstring>

#include "audio/engine/Config.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/WaveDevSet.h"
#include "audio/engine/drivers/Core32.h"
#include "audio/engine/drivers/CoreAsio.h"
#include "audio/engine/drivers/CoreKS.h"
#include "foundation/DebugLog.h"
#include "platform/win/Sync.h"

namespace {
std::atomic<CWaveCore*> g_core{nullptr};
std::atomic<int> g_model{kDriverModelMME};
HANDLE g_bufferDoneEvent = nullptr;
HANDLE g_wakeEvent = nullptr;
}  // namespace

CWaveCore* GetCurrentWaveCore() { return g_core.load(); }
int GetDriverModelIndex() { return g_model.load(); }
void SetCurrentWaveCore(CWaveCore* core, int modelIndex) {
    g_model.store(modelIndex);
    g_core.store(core);
}

void SetDefaultStreamFormat(WAVEFORMATEXTENSIBLE* x) {
    std::memset(x, 0, sizeof *x);
    x->Format.wFormatTag = WAVE_FORMAT_PCM;
    x->Format.nChannels = 2;
    x->Format.nSamplesPerSec = 44100;
    x->Format.nAvgBytesPerSec = 176400;
    x->Format.nBlockAlign = 4;
    x->Format.wBitsPerSample = 16;
}

void CWaveCore::GetNativeFormat(WAVEFORMATEX* format, LONG* packingMode) {
    if (format) {
        WAVEFORMATEXTENSIBLE x;
        SetDefaultStreamFormat(&x);
        *format = x.Format;
    }
    if (packingMode) *packingMode = 0;
}

DWORD CWaveCore::PauseInput(DriverStreamHandle*) { return 0; }

HRESULT CWaveCore::IsBufferBusy(DriverStreamHandle* h, LONG k) {
    if (!h || k < 0 || k >= h->bufferCount) return E_INVALIDARG;
    return (__atomic_load_n(&h->headers[k].dwFlags, __ATOMIC_ACQUIRE) & WHDR_DONE) ? 0 : 1;
}

HRESULT SelectDriverCore(int mode, CConfig* config, talvo::asio::AsioHost* asioHost) {
    switch (mode) {
    case kDriverModeMME: SetCurrentWaveCore(&TheCore32(), kDriverModelMME); break;
    case kDriverModeASIO: {
        if (!asioHost) {
            static std::atomic<bool> logged{false};
            LogAbsentOnce(logged, g_audioEngineLog, "ASIO driver host absent");
            return EngineFail(E_FAIL);
        }
        CWaveCore* core = nullptr;
        const HRESULT hr = InitAsioCore(asioHost, &core);
        if (FAILED(hr)) return hr;
        SetCurrentWaveCore(core, kDriverModelASIO);
        break;
    }
    case kDriverModeKS: {
        CWaveCore* core = nullptr;
        const HRESULT hr = InitKernelStreamingCore(&core);
        if (FAILED(hr)) return hr;
        SetCurrentWaveCore(core, kDriverModelKS);
        break;
    }
    default:
        // An unknown mode keeps the current core with the settings it was given.
        if (!GetCurrentWaveCore()) return E_FAIL;
        config = GetCurrentWaveCore()->Config();
        break;
    }
    GetCurrentWaveCore()->AttachConfig(config);
    if (!GetCurrentWaveCore()->Acquire()) return E_FAIL;
    return CreateCoreEvents();
}

HRESULT CreateCoreEvents() {
    if (!g_wakeEvent) g_wakeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_wakeEvent) return EngineFail(E_OUTOFMEMORY);
    if (GetDriverModelIndex() != kDriverModelMME) return S_OK;
    if (!g_bufferDoneEvent) g_bufferDoneEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!g_bufferDoneEvent) return EngineFail(E_OUTOFMEMORY);
    GetCurrentWaveCore()->SetEvents(g_bufferDoneEvent, g_wakeEvent);
    return S_OK;
}

void RegisterCoreEvents() {
    if (g_bufferDoneEvent && GetCurrentWaveCore()) GetCurrentWaveCore()->SetEvents(g_bufferDoneEvent, g_wakeEvent);
}

// Kernel streaming waits on the main input's event when "KsUseInputEvent" asks for it and that
// input is open, else on the main output's.
HANDLE GetBufferDoneEvent(const CWaveDevSet& set) {
    switch (GetDriverModelIndex()) {
    case kDriverModelMME: return g_bufferDoneEvent;
    case kDriverModelASIO: return nullptr;
    default: break;
    }
    CWaveCore* core = GetCurrentWaveCore();
    if (!core) return nullptr;
    CConfig* config = set.Config();
    CWaveInDev* in = set.m_mainInput;
    if (config && config->m_ksUseInputEvent && in && in->m_handle && in->m_handle->deviceHandle && in->IsEnabled())
        return core->GetDoneEvent(in->m_handle);
    if (set.m_mainOutput) return core->GetDoneEvent(set.m_mainOutput->m_handle);
    return nullptr;
}

HANDLE GetWakeEvent() { return g_wakeEvent; }

HRESULT ReleaseDriverCore() {
    if (CWaveCore* core = GetCurrentWaveCore()) {
        core->AttachConfig(nullptr);
        core->Release();
        SetCurrentWaveCore(nullptr, kDriverModelMME);
    }
    FreeAsioCore();
    FreeKernelStreamingDevices();
    if (g_bufferDoneEvent) CloseHandle(g_bufferDoneEvent);
    if (g_wakeEvent) CloseHandle(g_wakeEvent);
    g_bufferDoneEvent = g_wakeEvent = nullptr;
    return S_OK;
}
