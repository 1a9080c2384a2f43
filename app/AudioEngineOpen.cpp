#include "app/AudioEngineOpen.h"

#include "app/FenwirthApp.h"
#include "seqengine/SeqEngineStart.h"

#include <cstdio>
#include <new>

#include "audio/engine/AudConfig.h"
#include "audio/engine/EngineDeviceAdapters.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/drivers/WaveCore.h"
#include "audio/files/EngineComposition.h"
#include "audio/files/WaveFileFactory.h"
#include "audio/files/WaveFileIo.h"
#include "foundation/DebugLog.h"
#include "platform/user/Window.h"

namespace {

void AudioOpenNote(const char* text) {
    LogClientPrintf(g_audioEngineLog.GetClient(), 1, "%s", text);
    std::fprintf(stderr, "talvoapp: %s\n", text);
    std::fflush(stderr);
}

}  // namespace

CAppAudioEngine::CAppAudioEngine(const AppAudioParts& parts) : m_parts(parts) {}

CAppAudioEngine::~CAppAudioEngine() {
    if (m_open) Close();
}

CEngineDeviceStack* CAppAudioEngine::Devices() { return m_composition ? &m_composition->Devices() : nullptr; }

int CAppAudioEngine::Open(int driverMode, const DWORD* options, HMODULE resources) {
    if (m_open) return m_result;
    // The composition outlives every close: the documents made while the engine was open keep
    // its services.
    if (!m_composition) {
        // Wave files are opened with the current document's error sink, which no document hands
        // out yet: every open answers E_INVALIDARG until it does.
        WaveFileServices files;
        files.settings = WaveFileSettingsFrom(TheAudConfig());
        m_files.reset(new (std::nothrow) CRiffWaveFileFactory(files));
        if (!m_files) return m_result = kAudioOpenNoMemory;
        HRESULT made = E_FAIL;
        m_composition.reset(new (std::nothrow) CEngineComposition(m_parts.output, *m_files, &made));
        if (!m_composition || FAILED(made)) {
            m_composition.reset();
            return m_result = made == E_OUTOFMEMORY ? kAudioOpenNoMemory : kAudioOpenFailed;
        }
    }
    // Kernel streaming and ASIO have no back end here: the MME model (the ALSA one) stands in,
    // as an automatic choice would pick it.
    m_driverMode = driverMode;
    if (driverMode != kDriverModeMME && !(driverMode == kDriverModeKS && IsKernelStreamingUsable()))
        m_driverMode = kDriverModeMME;
    m_services.reset(new (std::nothrow) EngineServices(m_composition->Services(m_parts.graphs, resources, m_parts.audIniPath)));
    if (!m_services) return m_result = kAudioOpenNoMemory;
    m_result = OpenAudioEngine(m_driverMode, options, *m_services);
    m_open = m_result == kAudioOpenOk || m_result == kAudioOpenNoDevice;
    if (m_open) ++m_generation;
    if (m_result == kAudioOpenNoDevice)
        AudioOpenNote("no audio device: the audio engine is open without one (nothing plays or records)");
    else if (!m_open) {
        char text[96];
        std::snprintf(text, sizeof text, "the audio engine did not open (result %d)", m_result);
        AudioOpenNote(text);
    }
    return m_result;
}

void CAppAudioEngine::Close() {
    if (!m_open) return;
    // Nothing streams past here, and no document stays current in a render engine that goes.
    if (IAudioRenderEngine* render = GetRenderEngine()) {
        OnIdle();
        if (CRenderEngine* object = GetRenderEngineObject()) object->StopAll();
        render->SetDocument(nullptr);
    }
    CloseAudioEngine();
    m_open = false;
}

BOOL CAppAudioEngine::OnIdle() {
    if (!m_open) return FALSE;
    IAudioRenderEngine* render = GetRenderEngine();
    // TakeStopRequest answers 0 when the flag was set (and clears it).
    if (!render || render->TakeStopRequest() != 0) return FALSE;
    render->OnEngineEvent(3, E_FAIL, 0);
    ++m_stops;
    return TRUE;
}

HRESULT CAppAudioEngine::SetTimeCriticalLatency(DWORD latency) {
    IAudConfig* config = m_open ? GetAudConfig() : nullptr;
    if (!config) return E_NOTIMPL;
    HRESULT hr = latency > 1000000 ? E_INVALIDARG : config->SetTimeCriticalLatency(static_cast<LONG>(latency));
    config->Release();
    return hr;
}

// ---- The application's side ------------------------------------------------------------------

namespace {

// While the engine is open a thread timer keeps the idle time coming (at most twice a second, as
// the idle filter lets timers through), so an ended stream is stopped without user input.
constexpr UINT kAudioIdleTimerMs = 250;

}  // namespace

int CFenwirthApp::OpenAudioEngineAtStart(int core) {
    const char* P = "StartCore";
    if (!m_audioEngine) {
        Trace(P, "OpenAudioEngine", "absent");
        return kSeqEngineAbsent;
    }
    const DWORD options[kEngineOptionWords] = {};
    const int result = m_audioEngine->Open(core, options, m_resourceLibrary);
    const int code = SeqStartCodeForAudioResult(result);
    Trace(P, "OpenAudioEngine",
          result == kAudioOpenOk ? "done" : result == kAudioOpenNoDevice ? "no device" : code == kSeqStartAudio12 ? "warned" : "failed");
    if (m_audioEngine->IsOpen() && !m_audioIdleTimer) m_audioIdleTimer = ::SetTimer(nullptr, 0, kAudioIdleTimerMs, nullptr);
    return code;
}

void CFenwirthApp::CloseAudioEngineAtExit() {
    if (!m_audioEngine || !m_audioEngine->IsOpen()) return;
    if (m_audioIdleTimer) ::KillTimer(nullptr, m_audioIdleTimer);
    m_audioIdleTimer = 0;
    m_audioEngine->Close();
    Trace("ExitInstance", "CloseAudioEngine", "done");
}
