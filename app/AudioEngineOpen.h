// The program's audio engine: the services record composed from what is built (the engine's own
// device set and audio thread, the pooled media-sample allocator, the file system over RIFF wave
// files, the audio file references the facade reopens before a start), the open at start-up and
// the close at shut-down, and the idle-time handover of the audio thread's stop request to the
// render engine (the audio thread may not take the render engine's lock itself).
#pragma once

#include <atomic>
#include <memory>

#include "audio/engine/EngineRoot.h"
#include "audio/engine/RenderEngine.h"
#include "audio/files/BroadcastWave.h"
#include "audio/fx/automation/EngineTransportFunctions.h"
#include "platform/win/Types.h"

class CEngineComposition;
class CFileRefComposition;
class CFileRefTable;
class CRiffWaveFileFactory;
class CEngineDeviceStack;
class CWaveDevSet;
class CCpuDiskMeters;
class CUnclosedFileQuestion;
struct EngineServices;
class CAutomationNeighbours;
class CProgramVideo;
class CAudProgressAdvise;
class CSingleAudAdvise;
class CProjectGraphParts;
class CWaveStreamCache;
class CProjectTrackStates;
class CSynthOutputs;
class CClickOutputs;
class CVideoClipOpener;
struct IAudConfig;
struct IFileSys;
struct IAudioOutputPull;
struct IBusEffectsBinFactory;
struct IRenderGraphFactory;
struct ITopologySourceFactory;
struct IUnknown;
struct IVideoMediaOpener;
namespace talvo::asio {
class AsioHost;
}

struct AppAudioParts {
    // The graph output the audio thread pulls; null: the current document's graph.
    IAudioOutputPull* output = nullptr;
    // The engine documents' graph factory; null: the project graph over this engine's parts.
    IRenderGraphFactory* graphs = nullptr;
    // The project graph's audio source (null: the tracks' streams) and its effects bins (null:
    // the program's own, whose chains are empty).
    ITopologySourceFactory* sources = nullptr;
    IBusEffectsBinFactory* effectsBins = nullptr;
    // AUD.INI; a bare name lies in the settings folder, as the first-run folders write it.
    LPCWSTR audIniPath = u"AUD.INI";
    // The installed ASIO drivers the ASIO model opens over; null: the program's own, read from
    // the registry store at the first open.
    talvo::asio::AsioHost* asioHost = nullptr;
    // The engine's progress reports; null: the program's progress dialog over the main window.
    CAudProgressAdvise* progress = nullptr;
    // Opens the media files of the documents' video file lists; null: the video layer's, whose
    // thumbnails are bound by this engine's "ThumbnailCacheSize".
    IVideoMediaOpener* videoOpener = nullptr;
    // Names the program in the Broadcast Wave records of the files the engine and its export
    // renderers write; empty: they name no product and no version.
    CBroadcastWaveIdentity identity;
    // A run nobody answers questions in (one that ends after its batch): the engine asks none.
    bool unattended = false;
};

class CAppAudioEngine final : public IWaveDevOwner {
public:
    // devices: the device set the engine drives and the meters read; it outlives the engine.
    explicit CAppAudioEngine(CWaveDevSet& devices, const AppAudioParts& parts = {});
    ~CAppAudioEngine();
    CAppAudioEngine(const CAppAudioEngine&) = delete;
    CAppAudioEngine& operator=(const CAppAudioEngine&) = delete;

    // OpenAudioEngine's result code (0 open, 3 open without a device, 10..13 failures). Kernel
    // streaming, when it cannot be used here, opens the MME model.
    // A second call while open only answers the first result.
    int Open(int driverMode, const DWORD* options, HMODULE resources);
    // Balances Open: the render engine lets its document go and the engine closes.
    void Close();
    bool IsOpen() const { return m_open; }
    int LastResult() const { return m_result; }
    // The driver model the engine was opened with.
    int OpenedDriverMode() const { return m_driverMode; }

    // Counts the opens that succeeded: what was made in an earlier one belongs to an engine that
    // has gone.
    LONG Generation() const { return m_generation; }
    // Counts this object's closes: a document made before one belongs to a render engine it no
    // longer has (read on any thread).
    const std::atomic<LONG>& Closes() const { return m_closes; }
    // The record the engine was opened with (the documents are made with it); null while closed.
    const EngineServices* Services() const { return m_open ? m_services.get() : nullptr; }
    // The device stack (host counters, the audio thread); null before the first open.
    CEngineDeviceStack* Devices();
    CWaveDevSet& DeviceSet() { return m_devices; }
    const CWaveDevSet& DeviceSet() const { return m_devices; }
    // The processor and disk loads of the engine; null before the first open.
    CCpuDiskMeters* Meters();
    // The projects of the engine documents, as the project graphs ask about their tracks; null
    // when the documents' graphs come from elsewhere.
    CProjectTrackStates* TrackStates();
    // The soft synths' outputs the project graphs' tracks hear; null before the first open.
    CSynthOutputs* SynthOutputs();
    // The audio metronome's output beside them (null without the graph parts).
    CClickOutputs* ClickOutputs();
    // The audio file references over the open engine's file system (a file cut off before its
    // close is offered for repair with a question to the user); null while closed.
    CFileRefTable* FileRefs();

    // The open engine's settings object with one reference added, which the caller releases;
    // null while the engine is closed.
    IAudConfig* AudConfig() const;
    // The open engine's file system (not counted: it lives until the close); null while closed.
    IFileSys* FileSys() const { return m_open ? m_fileSys : nullptr; }
    // The open engine's wave device (not counted: it lives until the close); null while closed or
    // open without a device. Read without a lock: the audio thread asks it for the position.
    IWaveDev* WaveDev() const override { return m_waveDev.load(std::memory_order_acquire); }
    // The gate the open publishes the render engine in; it lives as long as this object.
    const CRenderGate* RenderGate() const override { return &m_renderGate; }
    // The open engine's time-stretch filter (its IUnknown, not counted: it lives until the close);
    // null while closed or where no time-stretch server is registered.
    IUnknown* TimeStretch() const { return m_open ? m_timeStretch : nullptr; }
    // The engine settings' time-critical latency (0 to 1000000); E_NOTIMPL while closed.
    HRESULT SetTimeCriticalLatency(DWORD latency);

    // Idle time on the UI thread: when the audio thread asked for a stop (streaming ended, a
    // device failed) the render engine gets event 3. TRUE when a stop was handed over.
    BOOL OnIdle();
    LONG StopsHandedOver() const { return m_stops; }

    // The sequencer's sync target (its position sink and reference clock, not held; null: none):
    // handed to the device set now when open, and again at every open.
    void SetSyncTarget(IUnknown* sink, IUnknown* clock, LONG flag);

    // The engine transport functions the program's transport, sequencer and mixers share: the
    // host time, the engine's loop and scrub switches, the start with the video player and the
    // current audio document.
    CEngineTransportFunctions& TransportFunctions() { return m_transportFunctions; }
    // The video player over the engine's documents, as the transport and the timer managers move it.
    CProgramVideo& Video() { return *m_video; }
    // The engine document (or none) becomes the transport's current audio document: its audio
    // end and video length taken again, its automation document given its time server.
    void SetCurrentAudioDocument(CAudDocument* doc);

private:
    void AttachFileRefs();

    CWaveDevSet& m_devices;
    AppAudioParts m_parts;
    // Before every part that reads it; it outlives them.
    CRenderGate m_renderGate;
    class DocumentErrorSinks;
    std::unique_ptr<DocumentErrorSinks> m_errorSinks;
    COpenEngineTransport m_openEngine{this};
    CAudDocumentTransport m_currentDocument;
    std::unique_ptr<CProgramVideo> m_video;
    class ThumbnailLimit;
    std::unique_ptr<ThumbnailLimit> m_thumbnailLimit;
    std::unique_ptr<CVideoClipOpener> m_clipOpener;
    CEngineTransportFunctions m_transportFunctions{&m_openEngine, nullptr};
    // The read cache of the engine's wave files; it outlives the files made with it.
    std::unique_ptr<CWaveStreamCache> m_streamCache;
    std::unique_ptr<CRiffWaveFileFactory> m_files;
    std::unique_ptr<talvo::asio::AsioHost> m_asioHost;  // when none was handed in
    std::unique_ptr<CEngineComposition> m_composition;
    std::unique_ptr<CAutomationNeighbours> m_neighbours;
    std::unique_ptr<CProjectGraphParts> m_graphParts;
    std::unique_ptr<CUnclosedFileQuestion> m_unclosed;
    std::unique_ptr<CFileRefComposition> m_fileRefs;
    std::unique_ptr<EngineServices> m_services;
    std::unique_ptr<CSingleAudAdvise> m_progress;  // when none was handed in
    bool m_open = false;
    int m_result = -1;
    int m_driverMode = 0;
    LONG m_stops = 0;
    LONG m_generation = 0;
    std::atomic<LONG> m_closes{0};
    IAudConfig* m_config = nullptr;  // one reference from the open to the close
    IUnknown* m_timeStretch = nullptr;  // likewise
    IFileSys* m_fileSys = nullptr;  // likewise
    std::atomic<IWaveDev*> m_waveDev{nullptr};  // likewise
    IUnknown* m_syncSink = nullptr;
    IUnknown* m_syncClock = nullptr;
    LONG m_syncFlag = 0;
};

// The engine's settings object (one reference added) when there is an engine and it is open; null
// otherwise, so that what has no engine answers that it has none.
IAudConfig* AudConfigOf(const CAppAudioEngine* engine);
// The engine's time-stretch filter (not counted) when there is an engine, open with one; null otherwise.
IUnknown* TimeStretchOf(const CAppAudioEngine* engine);
