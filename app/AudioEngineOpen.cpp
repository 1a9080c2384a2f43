#include "app/AudioEngineOpen.h"

#include "app/AudProgressAdvise.h"
#include "app/FenwirthApp.h"
#include "app/ProjectGraphParts.h"
#include "app/UnclosedFileQuestion.h"
#include "seqengine/SeqEngineStart.h"

#include <cstdio>
#include <new>

#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/ErrorUI.h"
#include "audio/engine/EngineDeviceAdapters.h"
#include "audio/engine/EngineRoot.h"
#include "audio/engine/Interfaces.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/drivers/WaveCore.h"
#include "audio/files/EngineComposition.h"
#include "audio/files/WaveFileFactory.h"
#include "audio/files/WaveFileIo.h"
#include "audio/files/WaveStreamCache.h"
#include "audio/files/refs/FileRefComposition.h"
#include "foundation/DebugLog.h"
#include "platform/asio/AsioHost.h"
#include "platform/mm/Wave.h"
#include "platform/user/Window.h"
#include "app/ProgramVideo.h"
#include "video/ThumbnailGrabber.h"
#include "video/VideoClip.h"

namespace {

void AudioOpenNote(const char* text) {
    LogClientPrintf(g_audioEngineLog.GetClient(), 1, "%s", text);
    std::fprintf(stderr, "talvoapp: %s\n", text);
    std::fflush(stderr);
}

}  // namespace

// The thumbnail cache's bound: the open engine's "ThumbnailCacheSize" in megabytes; 0 while it
// is closed.
class CAppAudioEngine::ThumbnailLimit final : public IThumbnailCacheLimit {
public:
    explicit ThumbnailLimit(const CAppAudioEngine& engine) : m_engine(engine) {}
    LONGLONG CacheLimitBytes() override {
        IAudConfig* config = m_engine.AudConfig();
        if (!config) return 0;
        LONG megabytes = 0;
        if (FAILED(config->GetThumbnailCacheSize(&megabytes))) megabytes = 0;
        config->Release();
        return LONGLONG(megabytes > 0 ? megabytes : 0) * 1048576;
    }

private:
    const CAppAudioEngine& m_engine;
};

// The current audio document is the one this engine's render engine plays: wave files opened
// meanwhile report to its error object.
class CAppAudioEngine::DocumentErrorSinks final : public IWaveFileErrorSinks {
public:
    explicit DocumentErrorSinks(const CRenderGate& gate) : m_gate(gate) {}
    IErrorUI* CurrentErrorSink() override {
        CRenderEngineRef render(&m_gate);
        CAudDocument* doc = nullptr;
        if (!render || FAILED(render->GetDocument(&doc)) || !doc) return nullptr;
        IErrorUI* sink = doc->GetErrorSink();
        if (sink) sink->AddRef();
        return sink;
    }

private:
    const CRenderGate& m_gate;
};

CAppAudioEngine::CAppAudioEngine(CWaveDevSet& devices, const AppAudioParts& parts)
    : m_devices(devices),
      m_parts(parts),
      m_errorSinks(std::make_unique<DocumentErrorSinks>(m_renderGate)),
      m_video(std::make_unique<CProgramVideo>(m_currentDocument, parts.audIniPath, &m_renderGate)),
      m_thumbnailLimit(std::make_unique<ThumbnailLimit>(*this)),
      m_clipOpener(std::make_unique<CVideoClipOpener>(m_thumbnailLimit.get())),
      m_transportFunctions(&m_openEngine, m_video.get()) {}

CAppAudioEngine::~CAppAudioEngine() {
    if (m_open) Close();
}

CProjectTrackStates* CAppAudioEngine::TrackStates() { return m_graphParts ? &m_graphParts->Tracks() : nullptr; }

CSynthOutputs* CAppAudioEngine::SynthOutputs() { return m_graphParts ? &m_graphParts->Synths() : nullptr; }
CClickOutputs* CAppAudioEngine::ClickOutputs() { return m_graphParts ? &m_graphParts->Clicks() : nullptr; }

CEngineDeviceStack* CAppAudioEngine::Devices() { return m_composition ? &m_composition->Devices() : nullptr; }
CCpuDiskMeters* CAppAudioEngine::Meters() { return m_composition ? &m_composition->Devices().Meters() : nullptr; }

CFileRefTable* CAppAudioEngine::FileRefs() { return m_open && m_fileRefs ? m_fileRefs->Table() : nullptr; }

int CAppAudioEngine::Open(int driverMode, const DWORD* options, HMODULE resources) {
    if (m_open) return m_result;
    // The composition outlives every close: the documents made while the engine was open keep
    // its services.
    if (!m_composition) {
        // Wave files report to the current document's error object; while no document is
        // current they cannot be opened (E_INVALIDARG).
        m_streamCache.reset(new (std::nothrow) CWaveStreamCache());
        if (!m_streamCache) return m_result = kAudioOpenNoMemory;
        WaveFileServices files;
        files.errorSinks = m_errorSinks.get();
        files.settings = WaveFileSettingsFrom(m_devices.AudSettings());
        files.streamCache = m_streamCache.get();
        files.identity = m_parts.identity;
        m_files.reset(new (std::nothrow) CRiffWaveFileFactory(files));
        if (!m_files) return m_result = kAudioOpenNoMemory;
        talvo::asio::AsioHost* asioHost = m_parts.asioHost;
        if (!asioHost) {
            m_asioHost.reset(new (std::nothrow) talvo::asio::AsioHost(talvo::asio::AsioDriverList::FromRegistry()));
            if (!m_asioHost) return m_result = kAudioOpenNoMemory;
            asioHost = m_asioHost.get();
        }
        HRESULT made = E_FAIL;
        m_composition.reset(new (std::nothrow) CEngineComposition(m_devices, m_parts.output, *m_files, &made, &files,
                                                                  asioHost, &m_renderGate));
        if (!m_composition || FAILED(made)) {
            m_composition.reset();
            return m_result = made == E_OUTOFMEMORY ? kAudioOpenNoMemory : kAudioOpenFailed;
        }
        m_neighbours.reset(new (std::nothrow) CAutomationNeighbours(*m_composition));
        if (!m_parts.graphs) {
            ProjectGraphSlots slots;
            slots.sources = m_parts.sources;  // the audio tracks' source factory comes in here
            slots.effectsBins = m_parts.effectsBins;
            slots.fileErrors = m_errorSinks.get();
            slots.hostTime = &m_transportFunctions;
            slots.identity = m_parts.identity;
            slots.streamCache = m_streamCache.get();
            slots.renderGate = &m_renderGate;
            m_graphParts.reset(new (std::nothrow) CProjectGraphParts(m_devices, slots));
        }
        if (!m_neighbours || (!m_parts.graphs && !m_graphParts)) {
            m_graphParts.reset();
            m_neighbours.reset();
            m_composition.reset();
            return m_result = kAudioOpenNoMemory;
        }
        if (m_graphParts) m_neighbours->SetSynthOutputs(&m_graphParts->Synths());
        m_neighbours->SetVideo(m_video.get());
    }
    if (!m_fileRefs) {
        m_unclosed.reset(new (std::nothrow) CUnclosedFileQuestion);
        m_fileRefs.reset(new (std::nothrow) CFileRefComposition);
        if (!m_unclosed || !m_fileRefs) {
            m_fileRefs.reset();
            return m_result = kAudioOpenNoMemory;
        }
    }
    // Kernel streaming that cannot be used here, or no model named: the MME model stands in, as
    // an automatic choice would pick it.
    m_driverMode = driverMode;
    if (driverMode != kDriverModeMME && driverMode != kDriverModeASIO &&
        !(driverMode == kDriverModeKS && IsKernelStreamingUsable(m_devices)))
        m_driverMode = kDriverModeMME;
    IRenderGraphFactory* graphs = m_parts.graphs ? m_parts.graphs : m_graphParts->Graphs();
    m_services.reset(new (std::nothrow) EngineServices(m_composition->Services(graphs, resources, m_parts.audIniPath)));
    if (!m_services) return m_result = kAudioOpenNoMemory;
    m_services->parts = m_neighbours.get();
    m_services->fileRefs = m_fileRefs.get();
    m_services->videoOpener = m_parts.videoOpener ? m_parts.videoOpener : m_clipOpener.get();
    m_services->unattended = m_parts.unattended;
    // Made here, on the UI thread, which alone shows it.
    if (!m_parts.progress && !m_progress) m_progress.reset(new (std::nothrow) CSingleAudAdvise);
    m_services->progress = m_parts.progress ? m_parts.progress : m_progress.get();
    // A JACK server started since the last open (or one that has gone) is seen now.
    TalvoWaveRescan();
    IWaveDev* devices = nullptr;
    m_result = OpenAudioEngine(m_driverMode, options, *m_services, &m_config, &devices);
    m_open = m_result == kAudioOpenOk || m_result == kAudioOpenNoDevice;
    if (m_open) {
        m_waveDev.store(devices, std::memory_order_release);
        ++m_generation;
        // Made once the engine is open (its open starts COM); none without a registered server,
        // and the engine opens all the same.
        IUnknown* stretch = nullptr;
        if (SUCCEEDED(m_services->parts->CreateTimeStretch(&stretch))) m_timeStretch = stretch;
        AttachFileRefs();
        if (m_syncSink || m_syncClock) SetSyncTarget(m_syncSink, m_syncClock, m_syncFlag);
    }
    if (m_result == kAudioOpenNoDevice)
        AudioOpenNote("no audio device: the audio engine is open without one (nothing plays or records)");
    else if (!m_open) {
        char text[96];
        std::snprintf(text, sizeof text, "the audio engine did not open (result %d)", m_result);
        AudioOpenNote(text);
    }
    return m_result;
}

void CAppAudioEngine::SetSyncTarget(IUnknown* sink, IUnknown* clock, LONG flag) {
    m_syncSink = sink;
    m_syncClock = clock;
    m_syncFlag = flag;
    IWaveDev* dev = WaveDev();
    if (dev && FAILED(dev->SetSyncTarget(sink, clock, flag))) AudioOpenNote("the audio engine refused the sync target");
}

void CAppAudioEngine::SetCurrentAudioDocument(CAudDocument* doc) {
    m_currentDocument.SetDocument(doc);
    m_transportFunctions.SetCurrentDocument(doc ? &m_currentDocument : nullptr);
}

void CAppAudioEngine::Close() {
    if (!m_open) return;
    // Nothing streams past here, and no document stays current in a render engine that goes.
    SetCurrentAudioDocument(nullptr);
    if (CRenderEngineRef render(&m_renderGate); render) {
        OnIdle();
        render->StopAll();
        render->SetDocument(nullptr);
    }
    // Nothing reaches the device from here (the audio thread's position reads included).
    IWaveDev* dev = m_waveDev.exchange(nullptr, std::memory_order_acq_rel);
    if (dev) dev->SetSyncTarget(nullptr, nullptr, 0);
    // The references go with the file system they were opened through.
    m_fileRefs->Detach();
    if (dev) dev->Release();
    if (m_fileSys) m_fileSys->Release();
    m_fileSys = nullptr;
    if (m_config) m_config->Release();
    m_config = nullptr;
    if (m_timeStretch) m_timeStretch->Release();
    m_timeStretch = nullptr;
    // Counted before the close, which may delete the render engine the documents link to.
    m_closes.fetch_add(1, std::memory_order_acq_rel);
    CloseAudioEngine(&m_renderGate);
    m_open = false;
}

void CAppAudioEngine::AttachFileRefs() {
    // The file system is a part of the engine the settings object belongs to.
    IUnknown* root = nullptr;
    if (m_config && SUCCEEDED(m_config->QueryInterface(IID_IFileSysEngine, reinterpret_cast<void**>(&root))) && root) {
        if (FAILED(root->QueryInterface(IID_IFileSys, reinterpret_cast<void**>(&m_fileSys)))) m_fileSys = nullptr;
        root->Release();
    }
    if (!m_fileSys) {
        AudioOpenNote("the audio engine has no file system: no audio file can be referenced");
        return;
    }
    // Held until the close, before which the references are detached.
    const FileRefSettings settings = FileRefSettingsFrom(m_devices.AudSettings());
    if (FAILED(m_fileRefs->Attach(*m_fileSys, WaveDev(), settings, m_unclosed.get())))
        AudioOpenNote("the audio file references could not be made: no audio file can be referenced");
}

BOOL CAppAudioEngine::OnIdle() {
    if (!m_open) return FALSE;
    m_video->OnIdle();
    CRenderEngineRef render(&m_renderGate);
    // TakeStopRequest answers 0 when the flag was set (and clears it).
    if (!render || render->TakeStopRequest() != 0) return FALSE;
    // The engine stopped the transport by itself: the document it played has a dropout to report.
    CAudDocument* played = nullptr;
    if (render->GetDocument(&played) == S_OK && played) played->CountDropout(TRUE);
    render->OnEngineEvent(3, E_FAIL, 0);
    ++m_stops;
    return TRUE;
}

IAudConfig* CAppAudioEngine::AudConfig() const {
    if (!m_open || !m_config) return nullptr;
    m_config->AddRef();
    return m_config;
}

IAudConfig* AudConfigOf(const CAppAudioEngine* engine) { return engine ? engine->AudConfig() : nullptr; }
IUnknown* TimeStretchOf(const CAppAudioEngine* engine) { return engine ? engine->TimeStretch() : nullptr; }

HRESULT CAppAudioEngine::SetTimeCriticalLatency(DWORD latency) {
    IAudConfig* config = AudConfig();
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
    m_audioEngine->Open(core, options, m_resourceLibrary);
    NoteAudioEngineOpened();
    return SeqStartCodeForAudioResult(m_audioEngine->LastResult());
}

void CFenwirthApp::NoteAudioEngineOpened() {
    if (!m_audioEngine || m_audioEngine->LastResult() < 0) return;
    const int result = m_audioEngine->LastResult();
    const int code = SeqStartCodeForAudioResult(result);
    Trace("StartCore", "OpenAudioEngine",
          result == kAudioOpenOk ? "done" : result == kAudioOpenNoDevice ? "no device" : code == kSeqStartAudio12 ? "warned" : "failed");
    if (m_audioEngine->IsOpen() && !m_audioIdleTimer) m_audioIdleTimer = ::SetTimer(nullptr, 0, kAudioIdleTimerMs, nullptr);
}

void CFenwirthApp::CloseAudioEngineAtExit() {
    if (!m_audioEngine || !m_audioEngine->IsOpen()) return;
    if (m_audioIdleTimer) ::KillTimer(nullptr, m_audioIdleTimer);
    m_audioIdleTimer = 0;
    m_audioEngine->Close();
    Trace("ExitInstance", "CloseAudioEngine", "done");
}
