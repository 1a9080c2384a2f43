// The bus node: a summing mixer followed (kinds 0 and 1) by an effects bin, with one main output
// and any number of sends that receive copies of the main output's buffer. Gains are applied by
// the mixers the outputs feed; the bus only silences whole buffers when it or an output is muted.
//
// Real time: ProcessInput and ProcessOutput allocate nothing of their own; copies for the sends
// come from the render engine's sample pool.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "audio/graph/bus/BusServices.h"
#include "audio/graph/bus/Distributor.h"

class CMixer;
class CTopologyManager;
class CVUMeterServer;
struct RenderPlanBus;

struct IAudioBus : public virtual IAudioProcessor {
    virtual LONG GetBusKind() = 0;
    virtual LONG GetBusId() = 0;
    // Not AddRef'ed; null for a bus without an effects bin.
    virtual IBusEffectsBin* GetBusEffectsBin() = 0;
    virtual IFxChain* GetFxChain() = 0;
    virtual HRESULT GetChannelCount(DWORD* count) = 0;
    virtual HRESULT IsOutputMuted(LONG position) = 0;
    virtual HRESULT IsMuted() = 0;
    virtual HRESULT GetPreFaderSendCount(DWORD* count) = 0;
    virtual HRESULT IsSurround() = 0;
    virtual HRESULT SetChannelCount(DWORD count) = 0;
    virtual HRESULT SetOutputMuted(LONG position, BOOL muted) = 0;
    virtual HRESULT SetSurround(BOOL surround) = 0;
};

// The automation connections of one bus stream, in the order the mixer reads them; the list owns
// them. Its connection-set kind lives in the stream record (option word 3).
struct BusConnectionList {
    std::vector<std::unique_ptr<IBusParamConnection>> connections;
};

class CAudioBus : public IAudioBus, public CDistributor {
public:
    // The persisted face (0x2007, versions 0 to 2).
    class CAudBusPersist : public COVKPersistObject {
    public:
        explicit CAudBusPersist(CAudioBus* owner);
        BOOL IsInlineOnly() override { return FALSE; }
        STDMETHOD(Serialize)(DWORD version, CPersistArchive* archive) override;
        // A load that fails leaves the bus as it was.
        STDMETHOD(Load)(IStream* stream) override;
        STDMETHOD(LoadInstance)(IStream* stream, DWORD instance, BOOL restorePosition) override;

    private:
        HRESULT SerializeVersion1(CPersistArchive* archive);
        CAudioBus* m_owner;
        bool m_loadedVersion1 = false;
    };

    // document: the owning audio document (required); surround: the topology's configuration or
    // null. Kinds outside 0..2 are refused with E_INVALIDARG.
    static HRESULT Create(CAudioBus** bus, IUnknown* document, LONG busId, LONG busKind,
                          const AudioBusServices& services, CSurroundConfig* surround);
    ~CAudioBus() override;

    // ---- IAudioBus ---------------------------------------------------------------------------
    LONG GetBusKind() override { return m_kind; }
    LONG GetBusId() override { return m_busId; }
    // A bus that moves into another project's graph takes an id of that graph; its bin follows.
    HRESULT SetBusId(LONG id) { return TakeKindAndId(m_kind, id); }
    // The graph that holds the bus (null for a bus made outside one), whose edit guard its effects
    // bin's edits take.
    void SetTopology(CTopologyManager* topology) { m_topology = topology; }
    CTopologyManager* Topology() const { return m_topology; }
    IBusEffectsBin* GetBusEffectsBin() override { return m_bin; }
    IFxChain* GetFxChain() override;
    HRESULT GetChannelCount(DWORD* count) override;
    HRESULT IsOutputMuted(LONG position) override;
    HRESULT IsMuted() override;
    // The connection whose value is the bus's mute, no reference; null when it has none. Editing
    // thread (the plan carries it to the render threads).
    IBusParamConnection* MuteConnection();
    HRESULT GetPreFaderSendCount(DWORD* count) override;
    HRESULT IsSurround() override { return m_surround ? S_OK : S_FALSE; }
    HRESULT SetChannelCount(DWORD count) override;
    HRESULT SetOutputMuted(LONG position, BOOL muted) override;
    HRESULT SetSurround(BOOL surround) override;

    // ---- IAudioProcessor as the bus implements it --------------------------------------------
    IPersistStreamInit* GetPersistObject() override;
    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT AddInputStream(LONG* id) override;
    HRESULT RemoveInputStream(LONG id) override;
    HRESULT AddOutputStream(LONG* id) override;
    HRESULT InsertOutputStream(LONG id, LONG position);
    HRESULT RemoveOutputStream(LONG id) override;
    HRESULT SetInputStreamChannels(LONG position, DWORD channels) override;
    HRESULT GetOutputStreamChannels(LONG position, DWORD* channels) override;
    HRESULT EnableOutputStream(LONG position, BOOL enable) override;
    HRESULT ProcessInput(LONG position, IMediaSample* sample) override;
    HRESULT ProcessOutput(LONG position, IMediaSample** sample) override;
    HRESULT GetEffectsBin(LONG which, IFxChain** bin) override;

    // ---- The render threads' face under a render plan (its entry for this bus) ----------------
    // S_FALSE when the plan has the input disabled (the sample is not taken).
    HRESULT ProcessPlannedInput(const RenderPlanBus& plan, LONG position, IMediaSample* sample);
    // The plan's enabled output at index (not the output position).
    HRESULT ProcessPlannedOutput(const RenderPlanBus& plan, size_t index, IMediaSample** sample);

    // ---- Used by the topology manager and the routing operations ------------------------------
    CVUMeterServer* GetInputMeter(LONG position, BOOL preFader);
    CVUMeterServer* GetOutputMeter(LONG which);
    HRESULT ConfigureMeters();
    HRESULT ResetMeters();
    HRESULT SetPosition(LONGLONG frame);
    HRESULT QueueFxEvent(LONGLONG position, DWORD frames, DWORD flags);
    HRESULT SetInputMuted(LONG inputId, BOOL muted);
    HRESULT SetInputTrim(LONG inputId, double trim);
    HRESULT SetInputPhaseNormal(LONG inputId, BOOL normal);
    HRESULT IsOutputPreFader(LONG position);
    HRESULT SetOutputPreFader(LONG position, BOOL preFader);
    HRESULT IsOutputSendPanLinked(LONG position);
    HRESULT SetOutputSendPanLinked(LONG position, BOOL linked);
    HRESULT SetInputSendPanLinked(LONG position, BOOL linked);
    HRESULT ApplySurroundConfig(CSurroundConfig* config);
    DWORD GetProcessingWeight();
    HRESULT ReleaseBuffers();
    void SetPassThrough(BOOL on) { m_passThrough = on; }
    BOOL PassThrough() const { return m_passThrough; }

    // ---- Automation connection lists (a key is an output's stream id, or -1 the input side) ---
    // Builds (enable) or removes every list and connects the effects bin's automation. manager
    // and document may be null when switching off.
    HRESULT ConnectAutomation(IBusTopology* manager, IBusAutomationDoc* document, BOOL enable);
    HRESULT ConnectOutput(IBusTopology* manager, IBusAutomationDoc* document, LONG outputId);
    HRESULT ConnectInputParams(IBusAutomationDoc* document);
    HRESULT CreateOutputParams(IBusTopology* manager, IBusAutomationDoc* document, DWORD kind, LONG outputId);
    HRESULT AddParamConnection(IBusAutomationDoc* document, LONG key, const BusParamAttributes& attributes);
    // Stores the groups' state in the stream record, then drops the list; E_INVALIDARG without one.
    HRESULT RemoveStreamConnections(LONG key);
    // Hands a list and its kind to the mixer pin of a stream (an input, or output 0).
    HRESULT BindStreamConnections(LONG streamId, const BusConnectionList* list, DWORD kind);
    HRESULT GetStreamConnections(LONG key, const BusConnectionList** list, DWORD* kind);
    // The key's list; null when none.
    const BusConnectionList* GetStreamConnections(LONG key) const;
    HRESULT RefreshStreamConnections(LONG key);
    HRESULT SaveStreamConnections(LONG key);
    HRESULT DetachStreamConnections(LONG key);
    HRESULT RefreshAllConnections();
    HRESULT SaveAndDetachAllConnections();
    BOOL IsAutomationConnected() const { return m_automationConnected; }

    CMixer* Mixer() const { return m_mixer; }
    IMediaSample* HeldSample() const { return m_held; }
    // A pass-through bus holding its sample for this cycle: ready to push without a mix.
    BOOL HoldsOutput() const { return m_passThrough && m_held ? TRUE : FALSE; }
    void ReleaseHeldSample();
    // The threads inside the graph's push of this bus; the new value.
    LONG AddDelivery(LONG delta) { return m_deliveries.fetch_add(delta, std::memory_order_acq_rel) + delta; }
    LONG Deliveries() const { return m_deliveries.load(std::memory_order_acquire); }
    // Render threads: the bus's entry in the plan of `generation`, set when the render thread
    // takes a plan, so that a delivery needs no search; null when the bus's entry was set for
    // another plan (or it has none).
    void SetPlanEntry(const RenderPlanBus* entry, LONG generation) {
        m_planEntry.store(entry, std::memory_order_relaxed);
        m_planEntryGeneration.store(generation, std::memory_order_release);
    }
    const RenderPlanBus* PlanEntry(LONG generation) const {
        return m_planEntryGeneration.load(std::memory_order_acquire) == generation
                   ? m_planEntry.load(std::memory_order_relaxed)
                   : nullptr;
    }

private:
    CAudioBus(LONG busId, LONG busKind, const AudioBusServices& services);
    // The bus's kind and id, which its effects bin follows.
    HRESULT TakeKindAndId(LONG kind, LONG id);
    HRESULT ConvertHeld(DWORD from, DWORD to);
    // busMuted: the bus's own mute is on.
    bool OutputSilenced(BOOL outputMuted, BOOL preFader, bool busMuted);
    HRESULT HoldInput(IMediaSample* sample);
    // One output's sample: the first output taken mixes (or hands over the held input) and keeps
    // a copy when further outputs follow; the others take copies, the last one the kept sample
    // itself. The first is the main output only while that is routed: a send of an unrouted main
    // output mixes for itself.
    template <class Mix>
    HRESULT TakeOutput(bool first, BOOL passThrough, bool copies, bool last, BOOL muted, BOOL preFader, bool busMuted,
                       Mix mix, IMediaSample** out);
    HRESULT MixerInputAt(LONG inputId, class CMixerInput** pin);
    // The record that keeps a key's parameter snapshots: input 0 for -1, else the output's.
    HRESULT StoreGroupState(LONG key, IBusParamConnection* connection, IBusParamGroup* group);
    bool FindStoredState(LONG key, const GUID& parameterType, StreamParamSnapshot* state);
    double SurroundAngle(IBusTopology* manager);
    // Moves the neutral value of the surround angle parameters of every output list.
    HRESULT ApplySurroundAngle(double angle);
    HRESULT ForEachStreamKey(HRESULT (CAudioBus::*step)(LONG));

    LONG m_kind;
    LONG m_busId;
    CTopologyManager* m_topology = nullptr;  // not owned
    AudioBusServices m_services;
    CMixer* m_mixer = nullptr;
    IBusEffectsBin* m_bin = nullptr;
    IMediaSample* m_held = nullptr;
    CAudBusPersist m_busPersist;
    BOOL m_passThrough = FALSE;
    BOOL m_automationConnected = FALSE;
    BOOL m_surround = FALSE;
    std::map<LONG, BusConnectionList> m_lists;
    // Lists of removed streams: a plan the render thread may still follow names their
    // connections (the bus's mute), so they go with the bus.
    std::vector<BusConnectionList> m_retiredLists;
    std::atomic<LONG> m_deliveries{0};
    std::atomic<const RenderPlanBus*> m_planEntry{nullptr};
    std::atomic<LONG> m_planEntryGeneration{0};
};

// An independent copy of a sample and the samples chained behind it, in buffers from the engine.
HRESULT cloneMediaSample(IMixRenderEngine* engine, IMediaSample* source, IMediaSample** out);
// The sample flag (the engine sample's mark word); FALSE for a null sample.
BOOL GetSampleFlag(IMediaSample* sample);
