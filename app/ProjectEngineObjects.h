// The engine objects a project holds, as far as this program has an engine for them. While the
// audio engine is open and can make documents, a project's audio document is the engine's own
// (rate, settings, name, time server, the render engine's current document, a graph node per
// audio track); the tracks' ids and display order are kept beside it, as the graph holds only the
// audio tracks. Without an engine document (engine closed, no automation server or graph) only
// that order is kept. A project gets a synth rack whose synths have no audio nodes yet. Everything that needs what is not built answers that it
// cannot (null, FALSE or E_NOTIMPL), never a made-up success.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "audio/graph/synth/SynthNodes.h"
#include "audio/graph/synth/SynthOutputs.h"
#include "midiplugins/host/MidiFxContext.h"
#include "model/SeqEngineObjects.h"
#include "seqengine/SeqEngineGlobals.h"

class CAppAudioEngine;
class CRenderGate;
class CAppTransport;
class CSeqEngineHost;
class CTrack;
class CWaveDevSet;
struct ISoftInstrumentFactory;

// The rate the engine's devices run at, and the most frames an engine buffer has, as the project
// graph's nodes are told them; 0 without an engine or while it is closed.
LONG EngineSampleRate(const CAppAudioEngine* audio);
LONG EngineMaxBufferFrames(CAppAudioEngine* audio);

class CProjectEngineObjects final : public IProjectEngineObjects {
public:
    // audio: the program's audio engine (null: documents keep only their track order).
    // instruments: what the racks' synth ports name their sounds by (null: they name none).
    explicit CProjectEngineObjects(CAppAudioEngine* audio = nullptr, ISoftInstrumentFactory* instruments = nullptr);
    ~CProjectEngineObjects();
    // The audio engine goes before this object: its synth outputs let go of the racks now, and
    // nothing later asks the engine.
    void DetachAudioEngine();
    // The render gate of the engine the project's engine objects make its documents over; null
    // when they are not these objects or have no engine.
    static const CRenderGate* RenderGateOfProject(CSeq* project);
    CProjectEngineObjects(const CProjectEngineObjects&) = delete;
    CProjectEngineObjects& operator=(const CProjectEngineObjects&) = delete;

    // The engine's document behind a project's audio document; null when it has none.
    static CAudDocument* EngineDocument(CAudDocument* doc);
    // The project's tempo map changed: the synths of the engine's project follow it (a copy of
    // it is swapped in) when it is that project.
    void TempoMapChanged(CSeq* project);

    // The sequencer the program's transport binds projects to: busy while it plays, and a
    // project it holds is let go when another becomes the engine's (null: none).
    void SetSequencerHost(CSeqEngineHost* host) { m_sequencer = host; }
    CSeqEngineHost* GetSequencerHost() const { return m_sequencer; }
    // The timer choice of the sequencer engine the projects play on: their soft synths fold time
    // into the loop only while its current clock can loop. Racks and synth contexts made before
    // it is set follow it too (null: no clock is current).
    void SetTimerChoice(ISeqTimerChoice* timers) { m_timers.Set(timers); }
    // What the MIDI-effect host contexts of projects made from now on get from the sequencer
    // engine: its pulse thread, opened outputs, live-input entry, application transport and
    // document information (the other services are the engine's own and stay).
    void SetMidiFxHostServices(const MidiFxContextServices& services) { m_fxHost = services; }
    // The program's transport, which edits of the projects stop and start (null: none).
    void SetTransport(CAppTransport* transport) { m_transport = transport; }
    CAppTransport* GetTransport() const { return m_transport; }
    BOOL IsSequencerBusy() override;
    CSeq* GetEngineSeq() override;
    void SetEngineSeq(CSeq* project) override;

    CAudDocument* CreateAudioDocument(CSeq* source, LONG argument, LONG sourceWord) override;
    void DeleteAudioDocument(CAudDocument* doc) override;
    LONG GetAudioDocumentWord(CAudDocument* doc) override;
    IUnknown* GetAudioDocumentInterface(CAudDocument* doc) override;
    ITopologyManager* GetTopologyManager(CAudDocument* doc) override;
    void SetDocumentSafeMode(CAudDocument* doc, CSeq* project) override;
    void SetDocumentTimeServer(CAudDocument* doc, ITimeServer* timeServer) override;
    void SetDocumentPitchMarkers(CAudDocument* doc, IUnknown* pitchMarkers) override;
    void SetDocumentSynthRack(CAudDocument* doc, CSynthRack* rack) override;
    void CopyDocumentSettings(CAudDocument* from, CAudDocument* to) override;
    void SetDocumentLoopEnabled(CAudDocument* doc, BOOL enabled) override;
    CAudDocument* CopyAudioDocument(CAudDocument* doc, CSeq* copy, LONG argument) override;
    void SetDocumentName(CAudDocument* doc, LPCWSTR name) override;
    LPCWSTR GetDocumentName(CAudDocument* doc) override;

    CFolderTrackColl* CreateFolders(CSeq* project) override;
    void DeleteFolders(CFolderTrackColl* folders) override;
    HRESULT RefreshFolders(CFolderTrackColl* folders) override;
    CPresetManagerHost* CreatePresetHost(CSeq* project) override;
    void DeletePresetHost(CPresetManagerHost* host) override;
    CSeqAudBridge* CreateAudioBridge(CSeq* project, CAudDocument* doc) override;
    IUnknown* CreatePitchMarkers() override;
    CSynthRack* CreateSynthRack(CSeq* project) override;
    void DeleteSynthRack(CSynthRack* rack) override;
    void EmptySynthRack(CSynthRack* rack) override;
    void AdviseSynthRack(CSynthRack* rack, CSeq* project, BOOL advise) override;
    IProjectFxContext* CreateMidiFxContext(CSeq* project) override;
    ISynthHostContext* CreateSynthContext(CSeq* project) override;
    void DeleteSynthContext(ISynthHostContext* context) override;
    void DeleteSysxBank(CSysxBank* bank) override;
    void DeleteMidiFxInsert(CMidiFxInsert* insert) override;

    // Without the audio engine and the MIDI-effect host these answer that they cannot (the first
    // such answer is logged once).
    void FinishDocumentSetup(CAudDocument* doc) override;
    void SwapDocumentSettings(CAudDocument* a, CAudDocument* b) override;
    CSeqAudBridge* CopyAudioBridge(CSeqAudBridge* bridge, CSeq* copy, CAudDocument* doc) override;
    BOOL DocumentHasAudioEvents(CAudDocument* doc) override;
    BOOL DocumentReportsTrackValues(CAudDocument* doc) override;
    LONG GetDocumentBusForPort(CAudDocument* doc, LONG port) override;
    BOOL SetDocumentSampleRate(CAudDocument* doc, LONG rate) override;
    CMidiFxInsert* CreateMidiFxInsert(CSeq* project) override;
    IFxChain* GetMidiFxInsertChain(CMidiFxInsert* insert) override;
    void BindRackSynth(CSeq* project, LONG rackIndex) override;
    HRESULT AttachSynthHost(ISynthHostContext* context, IUnknown* plugIn) override;
    HRESULT GetOwnSynthHost(IUnknown* object, ISynthHostContext** host) override;
    HRESULT ConnectMidiFxHost(IProjectFxContext* context, IUnknown* plugIn) override;
    HRESULT DisconnectMidiFxHost(IProjectFxContext* context, IUnknown* plugIn) override;
    HRESULT SendToMidiFxHosts(IProjectFxContext* context, const void* data, LONG a, LONG b) override;

    // An audio track of the project gets its track (and so its graph node) in the project's
    // engine document made in this engine open, with the creation flags the audio link's rules
    // give for flags.
    void AddEngineTrack(CSeq* project, CTrack* track, LONG flags = 0);
    // The engine document made in this engine open that the project's audio track has its track
    // in; null when the track has none to have.
    CAudDocument* EngineDocumentForTrack(CSeq* project, CTrack* track);

    // Documents alive now (each create is balanced by a delete).
    int LiveDocuments() const { return m_liveDocuments; }

private:
    // The timer choice the synths' times ask on the audio thread: swapped in whole, never locked.
    class TimerChoiceSlot final : public ISeqTimerChoice {
    public:
        void Set(ISeqTimerChoice* timers) { m_timers.store(timers, std::memory_order_release); }
        CTimerManager* GetCurrentTimerManager() override {
            ISeqTimerChoice* timers = m_timers.load(std::memory_order_acquire);
            return timers ? timers->GetCurrentTimerManager() : nullptr;
        }
        void ClearCurrentTimerManager() override {
            if (ISeqTimerChoice* timers = m_timers.load(std::memory_order_acquire)) timers->ClearCurrentTimerManager();
        }

    private:
        std::atomic<ISeqTimerChoice*> m_timers{nullptr};
    };
    TimerChoiceSlot m_timers;
    CSeqEngineHost* m_sequencer = nullptr;
    CAppTransport* m_transport = nullptr;
    MidiFxContextServices m_fxHost;
    MidiFxContextServices FxServices() const;
    CAudDocument* NewDocument(CAudDocument* engineDocument);
    // Tells the project graphs whose tracks an engine document plays (null: none any more).
    void BindProject(CAudDocument* engineDocument, CSeq* project);

    struct SynthRackParts;
    class RackSink;
    std::vector<std::unique_ptr<RackSink>> m_rackSinks;
    void DropRackSinks(CSynthRack* rack);

    CAppAudioEngine* m_audio;
    ISoftInstrumentFactory* m_softInstruments;
    CSeq* m_engineSeq = nullptr;
    int m_liveDocuments = 0;
    // Each project's rack with the soft-synth host context its synths are given.
    std::map<CSynthRack*, std::unique_ptr<SynthRackParts>> m_racks;
    // The engine project's tempo as its synths place their queued events.
    std::unique_ptr<CTempoMapSynthTimeline> m_synthTimeline;
};

#include "model/Track.h"

// What a track makes and asks of the rest of the program: its notation layouts are the model's
// own; an audio track gets its track in the project's engine document; it has no remote-control
// connections (its holder writes an empty connection block and refuses a stored connection,
// which it cannot create).
class CProjectTrackLink final : public ITrackLink {
public:
    ITrackNotation* CreatePercLayout() override;
    ITrackNotation* CreateTabLayout() override;
    ITrackNotation* CreatePitchSnapper() override;
    ITrackConnectionHolder* CreateConnectionHolder(CTrack* track, BOOL systemTrack) override;
    CFile* OpenLegacyFile(IStream* stream) override;
    void AddTrackToBridge(CSeq* project, CTrack* track, LONG engineFlag) override;
    // An audio track of a project saved before version 12 plays to the bus its output names (the
    // older file's output buses, or the main output); E_NOTIMPL without an audio graph.
    HRESULT UpgradeTrackOutput(CTrack* track, LONG output) override;
};
