// The audio graph of one engine document as the render engine and the document drive it: a
// topology manager made when the document is, marked ready (hardware renderer and output buses),
// with the document's tracks as kind-1 buses under the tracks' ids, each new one playing to the
// main output, an entry table, the edit guard whose last leave rebuilds the graph when the render
// engine streamed it with its devices running, and the rebuild before streaming. Shared by a
// document and its clones through the reference count.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "audio/engine/AudioThread.h"
#include "audio/engine/EngineServices.h"
#include "audio/graph/project/ProjectTrackSource.h"
#include "audio/graph/topology/LegacyBuses.h"
#include "audio/graph/topology/TopologyEditGuard.h"
#include "audio/graph/topology/TopologyManager.h"
#include "foundation/CritSec.h"
#include "platform/com/Unknown.h"

// What the rebuild asks of the project's tracks (the tracks' owner answers).
struct IProjectTrackStates {
    // S_FALSE when the project has no track with that id.
    virtual HRESULT GetTrackState(CAudDocument* document, LONG trackId, TopologyTrackState* state) = 0;
    // The synth rack of the document's project, where its effects bins register the soft synths
    // they host; null when the document has no project or the project no rack.
    virtual ISynthRack* GetSynthRack(CAudDocument* document) = 0;

protected:
    ~IProjectTrackStates() = default;
};

// The display names of the engine's output ports (the device set's).
struct IProjectPortNames {
    virtual HRESULT GetOutputPortName(LONG port, CString* name) = 0;

protected:
    ~IProjectPortNames() = default;
};

// The engine's buffer length in frames and its largest, as the devices run now (0: not known).
struct IProjectBufferLengths {
    virtual void GetBufferLengths(DWORD* frames, DWORD* maximum) = 0;
    // Render thread, at each cycle: the timeline frames the buffer being filled takes (more or
    // fewer than its length while the devices follow a clock or scrub), whether the streams
    // scrub and whether the timeline runs backward.
    virtual LONG GetCycleFrames(BOOL* scrubbing, BOOL* backward) = 0;

protected:
    ~IProjectBufferLengths() = default;
};

// The graph's neighbours; a null slot makes what needs it answer an error (the topology
// manager's rules: no hardware renderer without ports and the engine's mixer face, no track bus
// without effects bins). Null tracks: every track is unknown to the rebuild and does not run.
// The engine's mixer settings as they stand when a graph is made: fills the dezipper times and
// the meter frame size of mixer, leaving its engine face alone.
struct IProjectMixerSettings {
    virtual void GetMixerSettings(MixerServices* mixer) = 0;

protected:
    ~IProjectMixerSettings() = default;
};
// The engine's settings as a graph is made: one reference added, null while the engine is not
// open.
struct IProjectCurrentSettings {
    virtual IAudConfig* CurrentSettings() = 0;

protected:
    ~IProjectCurrentSettings() = default;
};

// The engine's devices as the last leave of a streaming edit asks them.
struct IProjectEngineDevices {
    // The engine position, its loop (a start below 0: no loop) and whether it scrubs.
    virtual void GetTransportPositions(LONGLONG* position, LONGLONG* loopStart, LONGLONG* loopEnd, BOOL* scrubbing) = 0;
    // TRUE when the device selection no longer matches the open devices.
    virtual BOOL DevicePortsNeedRestart() = 0;
    // Output resumes once the source's lead has played out.
    virtual void ArmRestartCountdown(LONG leadSamples) = 0;

protected:
    ~IProjectEngineDevices() = default;
};

// {B0A2C4C3-9E0D-4F6E-A613-A779B2635F18}: the restart face of a project's soft-synth context.
inline constexpr IID IID_ISoftSynthRestart = {0xB0A2C4C3, 0x9E0D, 0x4F6E, {0xA6, 0x13, 0xA7, 0x79, 0xB2, 0x63, 0x5F, 0x18}};
struct ISoftSynthRestart : IUnknown {
    // The synths' start moves from the companion position to the restart position.
    STDMETHOD(RestartAt)(LONGLONG companion, LONGLONG restart) PURE;
};

// The document's host as far as the soft synths go: the soft-synth context of the project the
// document belongs to.
struct IProjectSoftSynthHost {
    // S_OK with one reference; S_FALSE and null when the project has none.
    virtual HRESULT GetSoftSynthContext(CAudDocument* document, IUnknown** context) = 0;

protected:
    ~IProjectSoftSynthHost() = default;
};

struct ProjectGraphServices {
    AudioBusServices buses;
    IEngineOutputPorts* ports = nullptr;
    IProjectPortNames* portNames = nullptr;  // required when there are ports
    ITopologySourceFactory* sources = nullptr;
    IFileRendererFactory* fileRenderers = nullptr;
    IAudConfig* settings = nullptr;
    // When settings is null: the engine's settings as a graph is made (one reference added; null
    // while the engine is not open). A graph keeps them, so that its surround layout numbers the
    // output channels the engine has.
    IProjectCurrentSettings* currentSettings = nullptr;
    IProjectTrackStates* tracks = nullptr;
    DWORD bufferFrames = 0;     // the engine's buffer length, 0 when not known
    DWORD maxBufferFrames = 0;  // the engine's maximum buffer length
    // Null: the two fixed lengths above.
    IProjectBufferLengths* lengths = nullptr;
    // Null: the values buses.mixer holds.
    IProjectMixerSettings* mixerSettings = nullptr;
    // Null: no loop seen, no device restart, no countdown (logged once).
    IProjectEngineDevices* devices = nullptr;
    // Null: the soft synths hear of no restart position (logged once).
    IProjectSoftSynthHost* softSynths = nullptr;
    // Null: the buses connect no automation, and the tracks' envelopes are not played.
    IBusAutomationSource* automation = nullptr;
};

// The output bus that feeds the hardware renderer's first port input (its placeholder input when
// there is no port): where new tracks and buses play; -1 when none does.
LONG MainOutputBusOf(CTopologyManager& manager);

class CProjectGraph final : public IRenderGraph,
                            public ITopologyEditHost,
                            private ITopologyDocument,
                            private IAudioOutputPull {
public:
    // One reference for the caller; the manager's failure when it cannot be made.
    static HRESULT Create(CAudDocument* document, LONG firstNodeId, const ProjectGraphServices& services,
                          CProjectGraph** graph);
    // Once a project's automation has been read: every track bus not yet connected makes its
    // connection lists, joining the groups the document read, and hands them to the inputs it
    // feeds. S_FALSE without the document's automation, or while it is held.
    HRESULT ConnectTrackAutomation();
    // The hardware renderer's port parameters (the mains' levels and mutes) made against the
    // document's automation, joining its groups; S_FALSE without automation or renderer.
    HRESULT BindMainsAutomation();
    // While held, new track buses are made without their connections: an older project's groups
    // stand at track positions until its load finishes, and a bus joining them then would take
    // another track's group. ConnectTrackAutomation gives them their connections afterwards.
    void HoldTrackAutomation(BOOL hold) { m_holdTrackAutomation = hold; }
    BOOL IsTrackAutomationHeld() const { return m_holdTrackAutomation; }
    CProjectGraph(const CProjectGraph&) = delete;
    CProjectGraph& operator=(const CProjectGraph&) = delete;

    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override;
    BOOL IsNotEditing() override;
    BOOL IsBusy() override { return m_busy.load(std::memory_order_acquire); }
    void Lock() override { m_lock.Lock(); }
    void Unlock() override { m_lock.Unlock(); }
    BOOL TryLock() { return m_lock.TryLock(); }
    // The rebuild for streaming: playing, force format, partial, reapply track inputs.
    HRESULT PrepareGraph(LONG streamMode, LONG a, LONG b, LONG c) override;
    HRESULT Pause() override { return m_manager->PauseGraph(); }
    // The track streams play while the graph runs.
    HRESULT Run() override;
    HRESULT Stop() override;
    HRESULT SetPosition(LONG position, BOOL notRunning) override;
    // The manager's hold count.
    LONG QueryState() override { return m_manager->GetHoldCount(); }
    // Lets go of the samples the nodes hold.
    HRESULT Reset(LONG flag) override;
    HRESULT GetBuffersNeeded(LONG* count) override;
    HRESULT SetSampleRate(LONG rate) override;
    HRESULT CountPlugIns(LONG* count) override;
    // The edit guard: the outermost level of the graph the engine has as its document holds the
    // graph lock (also while the engine is not yet running, so a start waits for the edit); when
    // the engine streamed it at the first level and still does, the last leave repositions the
    // source (flags 2, 8, or a pending restart position), has the read-ahead read its window
    // again (flags 4, 8), rebuilds (flag 1 or the manager's own edits), marks changed devices for
    // a restart, and hands a pending restart position to the soft synths.
    void EditGuardEnter(LONG mode) override;
    void EditGuardLeave() override;
    BOOL IsStreamingTopology() override;
    void MarkTrackBusDirty(LONG busId) override;
    BOOL FindNode(LONG trackId, LONG* nodeId) override;
    HRESULT CreateTrackNode(LONG trackId, LONG flags, LONG* nodeId) override;
    HRESULT RemoveNode(LONG nodeId) override;
    HRESULT FindOrCreateEntry(LONG trackId, LONG* entry) override;
    HRESULT RemoveEntry(LONG trackId) override;
    // The audio source when it serves as the streams' output source; null without one.
    IRenderOutputSource* GetOutputSource() override {
        return dynamic_cast<IRenderOutputSource*>(m_manager->GetAudioSource());
    }
    HRESULT SetLoopRange(LONG start, LONG end) override;
    // Null without a hardware renderer or a track source to pull.
    IAudioOutputPull* GetOutputPull() override;
    void AddDocument(CAudDocument* document) override;
    void RemoveDocument(CAudDocument* document) override;
    // The audio source as the tracks' streams, or null.
    IProjectTrackSource* TrackSource() { return m_trackSource; }
    // The restart position (and the source's position then) the last streaming edit ended with.
    LONGLONG LastRestartPosition() const { return m_lastRestart; }
    LONGLONG LastRestartCompanion() const { return m_lastRestartCompanion; }

    CTopologyManager& Manager() { return *m_manager; }
    // The bus lists of an older project being loaded into this graph.
    CLegacyBuses& LegacyBuses() { return *m_legacyBuses; }
    LONG EntryCount() const { return LONG(m_entries.size()); }

private:
    CProjectGraph(CAudDocument* document, const ProjectGraphServices& services);
    ~CProjectGraph();
    HRESULT RouteToMainOutput(LONG trackId);
    HRESULT FeedFromSource(LONG trackId);
    LONG MainOutputBus();
    // The render engine's state when it streams this graph with its devices running (2), else 0.
    LONG StreamingState();
    BOOL IsEngineDocument();
    void FinishStreamingEdit(LONG requests);
    // The soft synths' start moves to the restart position (the project's soft-synth context).
    void NotifySoftSynthRestart(LONGLONG companion, LONGLONG restart);

    // IAudioOutputPull: the audio thread's pull, once per device buffer.
    BOOL HasEnded() override { return FALSE; }
    HRESULT Deliver() override;
    BOOL HasStreamsToFeed() override { return m_trackSource && m_trackSource->HasStreamsToFeed(); }

    // ITopologyDocument: the buses' automation host is the document's automation document.
    IUnknown* Identity() override { return m_automationHost; }
    LONG GetSurroundPanLaw() override { return m_panLaw; }
    void SetSurroundPanLaw(LONG law) override { m_panLaw = law; }
    HRESULT GetOutputPortName(LONG port, CString* name) override;
    HRESULT GetTrackState(LONG busId, TopologyTrackState* state) override;
    DWORD GetSampleRate() override;
    void GetBufferLengths(DWORD* frames, DWORD* maximum) override;
    ISynthRack* GetSynthRack() override {
        CAudDocument* document = Document();
        return m_services.tracks && document ? m_services.tracks->GetSynthRack(document) : nullptr;
    }
    // The document the graph answers to: the first of those holding it; null once none does.
    CAudDocument* Document() const { return m_document.load(std::memory_order_acquire); }

    std::atomic<CAudDocument*> m_document;
    std::vector<CAudDocument*> m_documents;  // the holders, in the order they took the graph
    IUnknown* m_automationHost = nullptr;  // one reference
    IBusAutomationDoc* m_busAutomation = nullptr;  // from the automation source, closed with the graph
    BOOL m_holdTrackAutomation = FALSE;
    ProjectGraphServices m_services;
    IAudConfig* m_ownSettings = nullptr;  // one reference, from currentSettings; outlives the manager
    std::unique_ptr<CTopologyManager> m_manager;
    std::unique_ptr<CLegacyBuses> m_legacyBuses;
    IProjectTrackSource* m_trackSource = nullptr;  // the manager's source, when it is one
    std::atomic<ULONG> m_refs{1};
    std::atomic<BOOL> m_busy{FALSE};
    std::atomic<LONG> m_guardDepth{0};
    LONG m_guardMode = 0;
    LONG m_guardEngineState = 0;  // StreamingState at the first level of the edit
    BOOL m_guardLocked = FALSE;
    LONGLONG m_lastRestart = kNoRestartPosition;
    LONGLONG m_lastRestartCompanion = 0;   // the first level holds the graph lock
    LONG m_guardSourcePlaying = 0;
    LONG m_panLaw = 0;
    CCritSec m_lock;
    std::map<LONG, LONG> m_entries;  // track id -> entry
    LONG m_nextEntry = 0;
};

class CProjectGraphFactory final : public IRenderGraphFactory {
public:
    // services (and what they point at) must outlive the graphs made.
    explicit CProjectGraphFactory(const ProjectGraphServices& services) : m_services(services) {}
    HRESULT CreateGraph(CAudDocument* document, LONG firstNodeId, IRenderGraph** graph) override;

private:
    ProjectGraphServices m_services;
};
