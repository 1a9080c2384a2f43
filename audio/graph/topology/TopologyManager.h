// The audio graph of one project: its nodes (the audio source, the buses, the hardware renderer
// and the export renderers), the connections between their streams (each stored under both
// ends), the bus kind lists, the solo set, the surround configuration and the snapshots of the
// connections; saved with the project as chunk 0x2002, versions 0 to 7.
//
// Every operation runs on the thread that edits the project. A rebuild reads the registries
// through the const accessors at the end, on that thread, and publishes its own plan.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/graph/meters/MeterInterfaces.h"
#include "audio/graph/scheduler/RenderPlan.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "audio/graph/topology/TopologyServices.h"

// (node id, stream id).
using StreamKey = std::pair<LONG, LONG>;
using ConnectionTable = std::map<StreamKey, StreamKey>;

constexpr LONG kReservedNodeId = 2047;
struct TopologyLoad;
// FindNode's node kinds.
enum TopologyNodeKind : LONG { kNodeSource = 1, kNodeBus = 2, kNodeRenderer = 3 };

// Everything of the graph that a load replaces as one.
struct TopologyGraph {
    TopologyGraph() = default;
    TopologyGraph(TopologyGraph&&) noexcept = default;
    TopologyGraph& operator=(TopologyGraph&&) noexcept = default;

    std::map<LONG, std::unique_ptr<CAudioBus>> buses;
    std::array<std::vector<LONG>, 3> lists;
    ConnectionTable connections;
    std::set<LONG> solo;
    CAudioBus* surroundBus = nullptr;
    LONG rememberedBusId = -1;
};

class CTopologyManager final : public ITopologyManager {
public:
    // The persisted face (0x2002). A load reads every chunk into a staged graph and puts it in
    // place only when all of it has been read and checked; a save checks the graph before it
    // writes a byte.
    class CTopologyPersist final : public COVKPersistObject {
    public:
        explicit CTopologyPersist(CTopologyManager* owner);
        ~CTopologyPersist() override;
        BOOL IsInlineOnly() override { return FALSE; }
        STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;
        STDMETHOD(Save)(IStream* stream, BOOL clearDirty) override;
        STDMETHOD(Load)(IStream* stream) override;
        STDMETHOD(LoadInstance)(IStream* stream, DWORD instance, BOOL restorePosition) override;

    private:
        HRESULT FinishLoad(HRESULT hr);
        CTopologyManager* m_owner;
        std::unique_ptr<TopologyLoad> m_load;  // while a load runs
    };

    // The audio source (when there is a factory) takes firstNodeId. E_POINTER without a document.
    static HRESULT Create(CTopologyManager** out, const TopologyServices& services, LONG firstNodeId);
    ~CTopologyManager() override;
    CTopologyManager(const CTopologyManager&) = delete;
    CTopologyManager& operator=(const CTopologyManager&) = delete;

    // ---- The data model's face ---------------------------------------------------------------
    IAudioProcessor* GetMixer() override { return nullptr; }  // the graph has no single mixer
    HRESULT AllocateTrackId(LONG* id, BOOL commit) override { return AllocNodeId(id, commit); }
    HRESULT GetTrackNodeAt(LONG index, LONG kind, ITrackNode** node) override;
    HRESULT GetTrackIndex(LONG kind, LONG id, LONG* index) override { return GetBusIndex(kind, id, index); }
    HRESULT MoveTrack(LONG kind, LONG from, LONG to) override { return MoveBus(kind, from, to); }
    HRESULT GetTrackOrderCount(LONG kind, LONG* count) override { return GetBusCount(count, kind); }
    HRESULT GetTrackOrder(LONG kind, LONG* ids, LONG count) override;
    HRESULT GetTrackOrderAlt(LONG kind, LONG* ids, LONG count) override { return GetTrackOrder(kind, ids, count); }
    HRESULT SetTrackOrder(LONG kind, const LONG* ids, LONG count) override;
    HRESULT GetTrackName(LONG trackId, CString* name) override { return GetBusName(trackId, name); }
    HRESULT GetNode(LONG id, IAudioProcessor** node) override;
    // The node that an output stream of the audio source feeds.
    HRESULT GetConnection(LONG streamId, LONG* nodeId) override;
    HRESULT GetSendDestination(LONG nodeId, LONG sendStream, SendDestination* out) override;
    HRESULT ConnectTrackToDefaultOutput(LONG trackId) override;

    // ---- Identity, ids and lookups -----------------------------------------------------------
    HRESULT GetSampleRate(DWORD* rate);
    HRESULT SetSampleRate(DWORD rate);
    HRESULT GetPersistStream(IPersistStreamInit** out);
    ITopologySource* GetAudioSource() { return m_source.get(); }
    HRESULT AllocNodeId(LONG* id, BOOL advance);
    // The counter AllocNodeId hands ids out from, put back by the undo of a step that made a node.
    void SetNextNodeId(LONG next) { m_nextNodeId = next; }
    // Ids held outside the graph (the project's tracks that have no node): AllocNodeId passes
    // them over. UI thread, as the edits that make nodes.
    void SetIdTakenElsewhere(std::function<bool(LONG)> taken) { m_takenElsewhere = std::move(taken); }
    HRESULT FindNode(LONG id, IAudioProcessor** node, LONG* kind);
    HRESULT GetProcessor(LONG id, CAudioProcessor** node);
    CAudioProcessor* GetRendererProcessor(LONG id);
    LONG GetNodeIdOfProcessor(IAudioProcessor* node);
    HRESULT GetConnection(LONG nodeId, LONG streamId, LONG* peerNode, LONG* peerStream);

    // ---- Buses -------------------------------------------------------------------------------
    HRESULT GetBusCount(LONG* count, LONG kind);
    // flags: 1 connects automation (refused without the document's), 2 makes a surround bus.
    HRESULT CreateBus(LONG kind, LONG id, DWORD flags, IAudioBus** out);
    // The bus's connection lists made in the document's automation (E_UNEXPECTED without it).
    HRESULT ConnectBusAutomation(CAudioBus* bus);
    // The node's automation made again for the streams it has now (a bus's output lists, the
    // hardware renderer's inputs), or let go (enable FALSE). E_INVALIDARG for an unknown id or the
    // audio source, E_UNEXPECTED for an export renderer, E_NOTIMPL without automation.
    HRESULT RebindAutomation(LONG id, BOOL enable);
    // RebindAutomation of the bus, then its connections refreshed; E_FAIL for another face.
    HRESULT RebindBus(IAudioBus* bus);
    HRESULT GetBus(LONG id, IAudioBus** out);
    CAudioBus* BusObject(LONG id);
    HRESULT GetBusAt(LONG position, LONG kind, IAudioBus** out);
    HRESULT GetBusIndex(LONG kind, LONG id, LONG* position);
    HRESULT GetBusName(LONG id, CString* out);
    HRESULT MoveBus(LONG kind, LONG from, LONG to);
    // count must not exceed the list's length.
    HRESULT GetBusIdList(LONG kind, std::vector<LONG>* out, LONG count);
    HRESULT GetBusIdSet(LONG kind, std::set<LONG>* out, LONG count);
    // Only a permutation of the whole list is taken.
    HRESULT SetBusOrder(LONG kind, const std::vector<LONG>& ids);
    HRESULT IsBusSurround(LONG id);
    HRESULT GetRememberedBusId(LONG* id);
    HRESULT SetRememberedBusId(LONG id);
    HRESULT IsSoloed(LONG id) { return m_graph.solo.count(id) ? S_OK : S_FALSE; }
    BOOL IsSoloSetEmpty() { return m_graph.solo.empty(); }
    HRESULT RemoveOrphanTrackBuses();
    HRESULT RestoreBusInputs(const std::map<LONG, LONG>& inputs);

    // ---- Renderers ---------------------------------------------------------------------------
    HRESULT GetRendererCount(LONG* count);
    HRESULT CreateRenderer(LONG type, IAudioRenderer** out);
    HRESULT GetRendererAt(LONG position, IAudioRenderer** out);
    HRESULT GetRenderer(LONG id, IAudioRenderer** out);
    HRESULT DestroyRenderer(LONG id);
    HRESULT CreateHardwareRenderer();
    HRESULT EnsureOutputBuses();
    BOOL HasNoFileRenderers() { return m_fileRendererCount == 0; }
    CHwRenderer* HardwareRenderer() { return m_hw.get(); }

    // ---- Surround ----------------------------------------------------------------------------
    HRESULT GetSurroundConfig(CSurroundConfig* out);
    HRESULT GetSurroundConfigPtr(CSurroundConfig** out);
    HRESULT GetSurroundBus(IAudioBus** out);
    HRESULT EnsureSurroundBus(IAudioBus** out);
    HRESULT FeedsSurround(LONG nodeId, LONG streamId);
    HRESULT SetSurroundConfig(const CSurroundConfig* config);
    HRESULT SetBusSurround(LONG id, BOOL surround);

    // ---- Connection and node edits -----------------------------------------------------------
    // Refuses a connection that would close a cycle (E_INVALIDARG).
    HRESULT Connect(LONG source, LONG sourceStream, LONG destination, LONG destinationStream);
    HRESULT DisconnectStream(LONG nodeId, LONG streamId);
    HRESULT DisconnectNode(LONG nodeId);
    HRESULT EnableNodeInput(LONG nodeId, LONG position, BOOL enable);
    HRESULT EnableNodeOutput(LONG nodeId, LONG position, BOOL enable);
    HRESULT AddNodeInput(LONG nodeId, LONG* streamId);
    HRESULT RemoveNodeInput(LONG nodeId, LONG streamId);
    HRESULT AddNodeOutput(LONG nodeId, LONG* streamId);
    // A bus's output given back at its place (1 or later) under the id it had.
    HRESULT RestoreNodeOutput(LONG nodeId, LONG streamId, LONG position);
    HRESULT RemoveNodeOutput(LONG nodeId, LONG streamId);
    HRESULT DestroyBus(LONG id);
    HRESULT MoveBusToTopology(CTopologyManager* other, LONG* newId, LONG id, BOOL* rebind);
    HRESULT SetBusChannelCount(LONG id, DWORD channels);
    HRESULT SetSolo(LONG id, BOOL solo);
    // Every bus output muted or not from the solo set: with a bus soloed, only what feeds a
    // soloed bus and what lies below one is heard; a soloed bus's main output always is.
    HRESULT ApplySoloMutes();
    HRESULT PushConnections();
    HRESULT PopConnections();
    HRESULT BeginHold();
    // Never lowers the count below 0 (S_FALSE when it was 0 already).
    HRESULT EndHold(BOOL restart, LONGLONG position, const std::set<LONG>* trackBuses);
    LONG GetHoldCount() const { return m_holdCount.load(std::memory_order_acquire); }
    BOOL IsDeferredSetEmpty() { return TRUE; }

    // ---- Send flags and propagation ----------------------------------------------------------
    HRESULT SetGainBypass(LONG kind, DWORD value);
    BOOL IsGainBypassOff(LONG kind);
    HRESULT ApplyGainBypassToBus(IAudioBus* bus, DWORD value);
    HRESULT IsOutputPreFader(LONG busId, LONG position);
    HRESULT SetOutputPreFader(LONG busId, LONG position, BOOL flag);
    HRESULT IsOutputSendPanLinked(LONG busId, LONG position);
    HRESULT SetOutputSendPanLinked(LONG busId, LONG position, BOOL flag);
    HRESULT SyncOutputLink(IAudioBus* bus, LONG position);
    // The receiving input takes the automation list of the output that feeds it (an empty list
    // while the output is disabled); S_OK, nothing bound, when the output has no list.
    HRESULT BindSendList(CAudioBus* source, LONG outputPosition, CAudioBus* receiver, LONG inputStream);
    HRESULT SetBusInputGain(LONG busId, double gain);
    HRESULT SetBusInputPhase(LONG busId, BOOL normal);
    HRESULT SyncNodeOutputs(CAudioProcessor* node);
    HRESULT PropagateDownstream(CAudioProcessor* node, std::set<LONG>* reached);
    HRESULT DisableBusesNotIn(const std::set<LONG>& keep);
    HRESULT UpdateHardwareInputs();
    // Every node's outputs pushed down, feeders first: the states a loaded graph starts with.
    HRESULT SyncAllNodes();

    // ---- Graph-wide operations (renderers and buses in id order) --------------------------------
    // Every stream's on/off switch of every node. A run switches streams as it plays and a stop
    // leaves them so; a render that must leave the project as it found it puts them back, and
    // the next rebuild works them out again as before.
    struct StreamSwitches {
        struct Node {
            CAudioProcessor* node;
            std::vector<BOOL> inputs, outputs;
        };
        std::vector<Node> nodes;
    };
    HRESULT SaveStreamSwitches(StreamSwitches* out);
    // Nodes whose streams are no longer those saved are left as they are.
    HRESULT RestoreStreamSwitches(const StreamSwitches& saved);
    LONG GetSourceLead() { return m_source ? m_source->GetLead() : 0; }
    HRESULT SetBufferSizeRange(DWORD minimum, DWORD maximum);
    HRESULT PauseGraph();
    HRESULT RunGraph();
    HRESULT StopGraph();
    // Once the engine no longer streams the graph: the automation of the buses kept for the plans
    // the render thread followed goes, so that no group of the project keeps their connections until
    // the next play (a save would hold them).
    void DisconnectRetiredAutomation();
    HRESULT Seek(LONG position);
    HRESULT QueueRenderRequests(LONGLONG position, DWORD frames, BOOL discontinuity, BOOL mark);
    HRESULT StartMeters();
    HRESULT ResetMeterLevels();
    HRESULT ReleaseHeldSamples();
    // Asked by the sample allocator before it gives its memory back: E_ABORT keeps it.
    HRESULT OnAllocatorDecommit(BOOL streaming);

    // ---- Walks and meters --------------------------------------------------------------------
    // kind -1: any bus.
    HRESULT CollectConnectedBuses(LONG nodeId, LONG streamId, LONG kind, std::set<LONG>* out);
    HRESULT CollectConnectionsOf(LONG nodeId, ConnectionTable* out);
    HRESULT ValidateConnections(const ConnectionTable& table);
    HRESULT CollectUpstreamConnections(LONG busId, LONG position, std::set<StreamKey>* out);
    HRESULT CollectDownstreamBusIds(LONG busId, std::set<LONG>* out);
    HRESULT GetMeterServer(LONG busId, LONG which, CVUMeterServer** out);
    // A counted meter client or history face of a bus's meter server (which 0..3).
    HRESULT CreateMeterClient(LONG busId, LONG which, IVUMeter** out);
    HRESULT GetMeterHistory(LONG busId, LONG which, IVUMeterHistory** out);
    HRESULT IsMeterLive(LONG busId, LONG which);
    HRESULT SetMeterTimeMode(LONG busId, LONG which, LONG mode);

    // ---- Rebuild and the render plan ---------------------------------------------------------
    // Which streams and buses run, their channel counts, formats and pass-through, from the
    // document's tracks; then a new render plan is published. playing: clips alone make a track
    // run; forceFormat: rate and buffer sizes pushed even when unchanged; partial: only the dirty
    // track buses; reapply: the track input settings applied again (also with forceFormat).
    // Hardware inputs follow the tracks that record or monitor them; without an input-device
    // service or an engine link those steps do nothing (logged once).
    HRESULT RebuildGraph(BOOL playing, BOOL forceFormat, BOOL partial, BOOL reapply);
    // The nodes as they stand, as a plan for the render threads (editing thread).
    HRESULT PublishRenderPlan();
    // Where the graph's delivery takes the plans from.
    CRenderPlanSlot& RenderPlans() { return m_plans; }
    // The generation of the plan published last (editing thread).
    LONG PlanGeneration() const { return m_planGeneration; }
    const std::set<LONG>& ActiveBuses() const { return m_activeBuses; }
    // The (input device, channel stream) pairs enabled tracks record or monitor from.
    const std::set<StreamKey>& ActiveInputs() const { return m_activeInputs; }
    // S_OK when the source stream's track bus has its main output connected (as of the last
    // rebuild), else S_FALSE.
    HRESULT IsStreamConnected(LONG streamId) const { return m_connectedStreams.count(streamId) ? S_OK : S_FALSE; }
    // Input mute (the track's solo mute), trim and phase of the mixer input each track bus's
    // main output feeds, from the track records.
    HRESULT ApplyTrackInputSettings();
    // Destroyed buses and removed pins an older plan may still name, kept until the render
    // thread has moved on.
    size_t DoomedBusCount() const { return m_doomed.size(); }

    // ---- For the rebuild and the tests -------------------------------------------------------
    const TopologyGraph& Graph() const { return m_graph; }
    const std::map<LONG, IAudioRenderer*>& Renderers() const { return m_renderers; }
    LONG NextNodeId() const { return m_nextNodeId; }
    LONG EditCount() const { return m_editCount.load(std::memory_order_acquire); }
    // Rebuilds asked for by the last leave of an edit with the rebuild flag, since the last take.
    LONG TakeRebuildRequests() { return m_rebuildRequests.exchange(0); }
    const std::set<LONG>& DirtyTrackBuses() const { return m_dirtyTrackBuses; }
    // The first level of an edit while the engine streams this graph: samples may be flushed
    // again and only what this edit marks dirty makes its rebuild partial.
    // Until its end, plans are not published: the render thread keeps the plan of the graph as
    // it stood before the edit rather than one of a graph half edited, and what the edit takes
    // out stays until the edit's plan is taken.
    void BeginStreamingEdit() {
        m_flushed = FALSE;
        m_dirtyTrackBuses.clear();
        m_holdPlans = true;
    }
    // The end of that edit: whether a plan was held back (the caller publishes one).
    bool EndStreamingEdit() {
        const bool wanted = m_heldPlan;
        m_holdPlans = false;
        m_heldPlan = false;
        return wanted;
    }
    size_t SnapshotDepth() const { return m_snapshots.size(); }
    // The document side of the edit guard (null: none).
    ITopologyEditHost* EditHost() const { return m_services.editHost; }
    // The engine settings (null while the engine is not open).
    IAudConfig* Settings() const { return m_services.settings; }
    // The audio document that owns the graph (null: none given).
    ITopologyDocument* Document() const { return m_services.document; }
    // An edit level without a host, as the manager's own operations count them: the last end of
    // an edit begun with flag 1 asks for one rebuild.
    void BeginEdit(DWORD flags);
    void EndEdit();
    void MarkTrackBusDirty(LONG busId) { m_dirtyTrackBuses.insert(busId); }

    // ---- Bus delay compensation ----------------------------------------------------------------
    // Every bus's latency from the hardware renderer up, and silence queued on each bus's mixer
    // inputs so that they line up with its latest input. E_FAIL without a hardware renderer.
    HRESULT UpdateBusDelayCompensation();
    // The latencies the last run found, by bus id (frames).
    const std::map<LONG, DWORD>& BusLatencies() const { return m_busLatencies; }
    // Nodes, connections both ways, kind lists, solo set, surround and remembered bus, one per line.
    std::string Dump();

private:
    friend class CTopologyPersist;
    friend struct TopologyLoad;
    class EditScope;

    explicit CTopologyManager(const TopologyServices& services);
    HRESULT AppendIdToKindList(CAudioBus* bus);
    HRESULT RemoveIdFromKindList(CAudioBus* bus);
    HRESULT NewBus(LONG kind, LONG id, CAudioBus** out);
    CAudioProcessor* NodeOf(LONG id);
    // TRUE when a walk down the outputs from `from` reaches `to`.
    bool Reaches(LONG from, LONG to);
    HRESULT ApplySurroundToGraph();
    HRESULT SaveVersion0(CPersistArchive* archive);
    HRESULT LoadVersion0(CPersistArchive* archive, TopologyLoad& load);
    HRESULT SerializeLists(CPersistArchive* archive, TopologyLoad* load);
    HRESULT CheckLoad(TopologyLoad& load);
    HRESULT ApplyLoad(TopologyLoad& load);
    HRESULT PutLoadInPlace(TopologyLoad& load);
    HRESULT Reconcile(TopologyLoad& load);
    HRESULT SetSendFlag(LONG busId, LONG position, BOOL flag, HRESULT (CAudioBus::*onBus)(LONG, BOOL),
                        HRESULT (CMixer::*onMixer)(LONG, BOOL));
    template <class Edit>
    HRESULT EditNodeStreams(LONG nodeId, LONG goingStream, Edit edit);
    HRESULT EnableNodeStream(LONG nodeId, LONG position, BOOL enable, bool output);
    HRESULT Link(LONG source, LONG sourceStream, LONG destination, LONG destinationStream);
    HRESULT PeerInputPosition(LONG nodeId, LONG streamId, CAudioProcessor** peer, LONG* position);
    // applyInputs: the track's input settings too (ApplyTrackInput), from the same track record.
    HRESULT RebuildTrackStream(LONG output, BOOL playing, BOOL partial, bool applyInputs);
    // Input mute, trim and phase of the mixer input a track bus's main output feeds.
    HRESULT ApplyTrackInput(CAudioBus* bus, const TopologyTrackState& t);
    // Each input device's streams enabled from the active input set, its active mark, and the
    // formats of devices that became active (or all, when they changed).
    HRESULT UpdateInputDevices(bool rateChanged, bool buffersChanged);
    ITopologyInputDevices& InputDevices();
    ITopologyEngineLink& EngineLink();
    // The bus a source stream feeds (null: none) and whether that bus's main output is connected.
    CAudioBus* TrackBusOfStream(LONG streamId, bool* mainConnected);
    // One end of a connection let go: a bus input is disabled and loses its link.
    HRESULT ReleaseStreamEnd(LONG node, LONG stream);

    TopologyServices m_services;
    CTopologyPersist m_persist;
    DWORD m_sampleRate = 44100;
    std::unique_ptr<ITopologySource> m_source;
    std::unique_ptr<CHwRenderer> m_hw;
    std::map<LONG, IAudioRenderer*> m_renderers;
    std::map<LONG, IGraphFileRenderer*> m_fileRenderers;  // owned
    TopologyGraph m_graph;
    std::vector<ConnectionTable> m_snapshots;
    std::array<DWORD, 3> m_gainBypass = {0, 0, 0};
    LONG m_nextNodeId = 0;
    std::function<bool(LONG)> m_takenElsewhere;
    LONG m_fileRendererCount = 0;
    std::atomic<LONG> m_holdCount{0};
    std::atomic<LONG> m_editCount{0};
    std::atomic<LONG> m_rebuildRequests{0};
    DWORD m_editFlags = 0;
    std::set<LONG> m_dirtyTrackBuses;
    BOOL m_allocationCallbacksAllowed = TRUE;
    BOOL m_flushed = FALSE;
    DWORD m_minBufferSize = 0;
    DWORD m_maxBufferSize = 0;
    std::set<LONG> m_activeBuses;
    std::set<StreamKey> m_activeInputs;
    std::set<LONG> m_connectedStreams;
    LONG m_planGeneration = 0;
    bool m_holdPlans = false;  // inside a streaming edit
    bool m_heldPlan = false;   // a plan was asked for meanwhile
    // What a render plan may still name, with the first plan that does not.
    struct Doomed {
        LONG generation = 0;
        std::unique_ptr<CAudioBus> bus;
        std::vector<std::unique_ptr<CMixerInput>> pins;
        std::unique_ptr<IGraphFileRenderer> renderer;
        std::unique_ptr<CHwRenderer> hw;
        std::vector<std::unique_ptr<CHwRendererInput>> hwInputs;
    };
    std::vector<Doomed> m_doomed;
    // While the engine streams the graph: a plan without the bus (taken out of the graph) is
    // published at once and the render thread's taking it awaited, so that the bus can go to
    // another graph. On a failure the bus is kept for the plans that name it.
    HRESULT HandOverAfterPlan(std::unique_ptr<CAudioBus>& bus);
    static constexpr DWORD kHandOverWaitMs = 5000;
    // Publishes a plan without what an edit took out and keeps that until the plan is taken.
    HRESULT RetireRemoved(std::unique_ptr<CAudioBus> bus, CAudioBus* pinsOf,
                          std::unique_ptr<IGraphFileRenderer> renderer = nullptr,
                          std::unique_ptr<CHwRenderer> hw = nullptr);
    // The renderers the graph-wide loops visit: the hardware one only while no export runs.
    std::vector<CAudioProcessor*> LoopRenderers(bool withHardware);
    template <class Step>
    HRESULT EveryNode(Step step);
    std::unique_ptr<CSurroundConfig> m_surround;
    struct TrackNodeFace final : ITrackNode {
        LONG id = -1;
        LONG GetId() override { return id; }
    } m_trackNode;
    CRenderPlanSlot m_plans;
    std::map<LONG, DWORD> m_busLatencies;
    HRESULT UpdateBusDelay(LONG nodeId, std::map<LONG, DWORD>& table, std::set<LONG>& visiting, DWORD buffer);
};
