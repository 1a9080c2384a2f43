/*
 * Picks the driver core a device set streams through, connects it to the settings, the set and the
 * driver events, and takes it all apart again. Selection records the core in the set's
 * CDriverChoice, attaches settings and set, acquires the core and then makes the events; release
 * goes through the same choice, so it must run before the set's cores disappear. The event getters
 * decide by driver model which handle announces a finished buffer. A few CWaveCore defaults for
 * cores that need nothing special are here too.
 */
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

// The sizes depend on each other: 2 channels of 16 bits make 4 bytes per frame, and 44100 * 4
// gives 176400 bytes per second. Change them together.
void SetDefaultStreamFormat(WAVEFORMATEXTENSIBLE* x) {
    std::memset(x, 0, sizeof *x);
    x->Format.wFormatTag = WAVE_FORMAT_PCM;
    x->Format.nChannels = 2;
    x->Format.nSamplesPerSec = 44100;
    x->Format.nAvgBytesPerSec = 176400;
    x->Format.nBlockAlign = 4;
    x->Format.wBitsPerSample = 16;
}

// Either pointer may be null when the caller wants only the other value.
void CWaveCore::GetNativeFormat(WAVEFORMATEX* format, LONG* packingMode) {
    if (format) {
        WAVEFORMATEXTENSIBLE x;
        SetDefaultStreamFormat(&x);
        *format = x.Format;
    }
    if (packingMode) *packingMode = 0;
}

// By default pausing does nothing and reports success.
DWORD CWaveCore::PauseInput(DriverStreamHandle*) { return 0; }

HRESULT CWaveCore::IsBufferBusy(DriverStreamHandle* h, LONG k) {
    if (!h || k < 0 || k >= h->bufferCount) return E_INVALIDARG;
    // The flag may be set on a driver thread; the acquire load keeps later reads of the buffer
    // from moving ahead of it. Busy is 1, which SUCCEEDED also accepts, so compare with 0.
    return (__atomic_load_n(&h->headers[k].dwFlags, __ATOMIC_ACQUIRE) & WHDR_DONE) ? 0 : 1;
}

// If the ASIO or kernel-streaming core cannot be initialised, it returns before Choose and the
// earlier choice stands. A failure in Acquire or in making the events leaves the new core chosen,
// for ReleaseDriverCore to clear.
HRESULT SelectDriverCore(CWaveDevSet& set, int mode, CConfig* config, talvo::asio::AsioHost* asioHost) {
    CDriverChoice& choice = set.Driver();
    switch (mode) {
    case kDriverModeMME: choice.Choose(&set.MmeCore(), kDriverModelMME); break;
    case kDriverModeASIO: {
        if (!asioHost) {
            static std::atomic<bool> logged{false};
            LogAbsentOnce(logged, g_audioEngineLog, "ASIO driver host absent");
            return EngineFail(E_FAIL);
        }
        CWaveCore* core = nullptr;
        const HRESULT hr = InitAsioCore(asioHost, set.AsioCoreSlot(), &core);
        if (FAILED(hr)) return hr;
        choice.Choose(core, kDriverModelASIO);
        break;
    }
    case kDriverModeKS: {
        const HRESULT hr = InitKernelStreamingCore(set.KsCore());
        if (FAILED(hr)) return hr;
        choice.Choose(&set.KsCore(), kDriverModelKS);
        break;
    }
    default:
        // An unknown mode keeps the current core with the settings it was given.
        if (!choice.Core()) return E_FAIL;
        config = choice.Core()->Config();
        break;
    }
    // Settings and set are attached first, so both are in place when Acquire runs.
    choice.Core()->AttachConfig(config);
    choice.Core()->AttachSet(&set);
    if (!choice.Core()->Acquire()) return E_FAIL;
    return CreateCoreEvents(choice);
}

// Events from an earlier selection are reused, not replaced. The wake event is manual reset and
// stays signalled until someone resets it; the buffer-done event is auto reset, so each signal
// releases one wait.
HRESULT CreateCoreEvents(CDriverChoice& choice) {
    HANDLE wake = choice.WakeEvent();
    HANDLE done = choice.BufferDoneEvent();
    if (!wake) wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Stored at once, so that ReleaseDriverCore can close the wake event even if a later step
    // fails.
    choice.SetDriverEvents(done, wake);
    if (!wake) return EngineFail(E_OUTOFMEMORY);
    if (choice.Model() != kDriverModelMME) return S_OK;
    if (!done) done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    choice.SetDriverEvents(done, wake);
    if (!done) return EngineFail(E_OUTOFMEMORY);
    choice.Core()->SetEvents(done, wake);
    return S_OK;
}

// Does nothing until a buffer-done event exists, and CreateCoreEvents makes one only for MME.
void RegisterCoreEvents(const CDriverChoice& choice) {
    if (choice.BufferDoneEvent() && choice.Core()) choice.Core()->SetEvents(choice.BufferDoneEvent(), choice.WakeEvent());
}

// Kernel streaming waits on the main input's event when "KsUseInputEvent" asks for it and that
// input is open, else on the main output's. With no main output open the audio thread's cycles
// follow the main input's buffers: without its event the thread would poll the input at
// real-time priority, keeping the device's own thread, which returns the buffers, from a
// single core.
HANDLE GetBufferDoneEvent(const CWaveDevSet& set) {
    switch (set.Driver().Model()) {
    case kDriverModelMME: return set.Driver().BufferDoneEvent();
    case kDriverModelASIO: return nullptr;
    default: break;
    }
    CWaveCore* core = set.Driver().Core();
    if (!core) return nullptr;
    CConfig* config = set.Config();
    CWaveInDev* in = set.m_mainInput;
    CWaveOutDev* out = set.m_mainOutput;
    const bool inOpen = in && in->m_handle && in->m_handle->deviceHandle;
    const bool outOpen = out && out->m_handle && out->m_handle->deviceHandle;
    // With both devices open, the input's event is used only if the setting is on and the input
    // enabled; with the output closed, an open input is used whatever the setting.
    if (inOpen && ((config && config->m_ksUseInputEvent && in->IsEnabled()) || !outOpen))
        return core->GetDoneEvent(in->m_handle);
    if (out) return core->GetDoneEvent(out->m_handle);
    return nullptr;
}


HANDLE GetWakeableBufferDoneEvent(const CWaveDevSet& set) {
    return set.Driver().Model() == kDriverModelMME ? set.Driver().BufferDoneEvent() : nullptr;
}

HRESULT ReleaseDriverCore(CWaveDevSet& set) {
    CDriverChoice& choice = set.Driver();
    if (CWaveCore* core = choice.Core()) {
        core->AttachConfig(nullptr);
        core->AttachSet(nullptr);
        core->Release();
        // Cleared before the cores are freed below, so the choice never points at a freed core.
        choice.Choose(nullptr, kDriverModelMME);
    }
    // Only this set's cores: another set's stay as they are.
    FreeAsioCore(set.AsioCoreSlot());
    FreeKernelStreamingDevices(set.KsCore());
    // The events are closed only after the core that was given them has been released.
    if (HANDLE done = choice.BufferDoneEvent()) CloseHandle(done);
    if (HANDLE wake = choice.WakeEvent()) CloseHandle(wake);
    choice.SetDriverEvents(nullptr, nullptr);
    return S_OK;
}
