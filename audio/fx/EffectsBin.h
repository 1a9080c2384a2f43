// The effect chain of one track or bus: hosted plug-ins in processing order, each buffer pushed
// through them one after the other and converted between their channel widths, then back to the
// bin's width (a bin is as wide as its input).
//
// Editing while the chain plays: the chain is a list the render thread reads through one atomic
// pointer; an edit builds a new list, publishes it and frees the old one once the render thread
// has left every pass that could still see it. A plug-in taken out of a playing chain leaves a
// delay stand-in holding what it held, so that the output keeps its place; Stop drops them.
// Every change of the chain runs inside the graph's edit guard: when the engine streams the
// graph, the guard's last leave prepares the graph again and realigns the buses' delays to the
// chain's new latency (a stand-in counts with the delay it still holds).
//
// The saved form: version 0 the chain (node state, bypass, reserved, plug-in count and one child
// object per plug-in), 1 the built-in EQ (in the chain, placement), 2 the pitch head's flag. A
// damaged chain is refused whole and leaves the bin as it was.
//
// Real time: ProcessInput and ProcessOutput take no lock and allocate nothing.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/fx/DxPlugIn.h"
#include "audio/graph/bus/BusServices.h"
#include "audio/graph/latency/DelayCompensator.h"
#include "audio/graph/nodes/AudioProcessor.h"
#include "foundation/persist/PersistStream.h"
#include "model/engine/FxChain.h"

class CTopologyManager;
struct IAudioBus;
struct IEqProxy;

// What a loading chain asks of the project under load.
struct IFxLoadReporter {
    // label: the bin's name, ": " and the plug-in's name. FALSE: the plug-in is not made.
    virtual BOOL ConfirmPlugInLoad(const std::u16string& label) = 0;
    // A plug-in could not be made and a placeholder keeps its place; messageId names the text.
    virtual void ReportPlugInProblem(LONG a, LONG b, UINT messageId, const std::u16string& plugInName,
                                     const std::u16string& binName, REFCLSID classId) = 0;

protected:
    ~IFxLoadReporter() = default;
};

inline constexpr UINT kTrackBinMissingPlugIn = 17970;
inline constexpr UINT kAuxBusMissingPlugIn = 27521;
inline constexpr UINT kBusMissingPlugIn = 27520;

struct FxHostServices {
    DxPlugInServices plugIns;
    IFxLoadReporter* reporter = nullptr;  // not owned; null: every plug-in is made, nothing reported
};

class CEffectsBin final : public IBusEffectsBin, public IPluginLatencyMeter {
public:
    static constexpr LONG kMaxPlugIns = 128;

    // ownerBus: the bus that owns the bin (null for a track's bin); not owned.
    explicit CEffectsBin(IAudioBus* ownerBus, const FxHostServices& services = {});
    ~CEffectsBin() override;
    CEffectsBin(const CEffectsBin&) = delete;
    CEffectsBin& operator=(const CEffectsBin&) = delete;

    // ---- IBusEffectsBin
    IAudioProcessor* Processor() override;
    IPersistStreamInit* GetPersistObject() override;
    IFxChain* GetFxChain() override;
    LONG GetPlugInCount() override;
    // What the graph's bus delay compensation asks: the chain's latency in frames.
    HRESULT GetPlugInLatency(DWORD* frames) override { return GetChainLatency(frames); }
    HRESULT SetDocument(IUnknown* document) override;
    HRESULT RebuildFromLoadedState() override { return S_OK; }
    HRESULT DropBufferedState() override;
    // The layout of a surround bus: a chain wider than two channels gives it to every plug-in,
    // and a plug-in that does not take the layout's width runs inside the surround linker (back
    // to a plain plug-in once the chain is stereo again). Not owned.
    HRESULT ApplySurroundConfig(CSurroundConfig* config) override;
    HRESULT QueueFxEvent(LONGLONG, DWORD, DWORD) override { return S_OK; }
    // The bus's automation switched on: the plug-ins (and the EQ's proxy) connect to the
    // automation document the bin's document is (the graph's automation host); off: the plug-ins
    // disconnect and the EQ keeps its connections. Without a document there is nothing to
    // connect (S_FALSE).
    HRESULT ConnectAutomation(IBusAutomationDoc* document, BOOL enable) override;
    // The container follows the owner bus's kind and id: the plug-ins' and the EQ's connections
    // are stamped with it (their groups and envelopes kept) and the synths' rack entries name it.
    // Nothing changes for a track's bin or when the container is the same.
    HRESULT FollowOwner() override;

    // ---- IPluginLatencyMeter: the frames a node of this chain lags its input.
    HRESULT MeasurePluginLatency(IAudioProcessor* plugin, DWORD* frames) override;

    // ---- the chain (visible indices; the stand-ins of removed plug-ins count as entries)
    void SetHostServices(const FxHostServices& services) { m_services = services; }
    // The width the engine mixes at, as the host services give it (null: 32).
    const CMixWidth* MixWidth() const { return m_services.plugIns.mixWidth; }
    LONG GetCount();
    // S_OK, S_FALSE when the placeholder took the plug-in's place, or the error (nothing
    // inserted). index -1 or past the end appends.
    HRESULT InsertPlugIn(LONG index, const GUID& classId, DWORD flags);
    BOOL RemovePlugIn(LONG index);
    HRESULT RemoveAllPlugIns();
    // Within this bin (destination null or this) or into another; FALSE when nothing moved.
    BOOL MovePlugIn(LONG index, CEffectsBin* destination, LONG destinationIndex);
    BOOL GetPlugInBypass(LONG index);
    HRESULT SetPlugInBypass(LONG index, BOOL bypass);
    BOOL GetChainBypass() const { return m_bypass.load(); }
    void SetChainBypass(BOOL bypass);
    // The plug-in node at a visible index, no reference; null for a stand-in or a bad index.
    CDxPlugIn* GetPlugInNode(LONG index);
    // The sum of the latencies of the nodes that process, in frames.
    HRESULT GetChainLatency(DWORD* frames);
    // The built-in EQ of a bus bin: a hosted EQ node kept at the head (placement 0) or the tail
    // of the chain, and the proxy that drives it. S_FALSE on a track bin, or (switching off)
    // when the EQ is not in the chain.
    HRESULT EnableEq(BOOL on);
    BOOL IsEqEnabled();
    // 0 head, 1 tail; anything else E_INVALIDARG. Moves the EQ's node only.
    HRESULT SetEqPosition(DWORD placement);
    DWORD GetEqPosition() const { return m_eqPlacement; }
    // The proxy with a reference added; S_FALSE and null while the EQ is not in the chain.
    HRESULT GetEqProxy(IEqProxy** proxy);
    // The instance id the EQ's parameters are automated under; FALSE while the bin has no EQ.
    BOOL GetEqInstanceId(GUID* id);
    // The plug-ins' parameter connections in the project's automation document (counted while
    // on): every plug-in gets one a parameter, and so do the plug-ins added while it is on; the
    // built-in EQ gets one for each of its proxy's parameters (the hosted effect's own stay
    // unconnected); off releases them. The first failure is returned.
    HRESULT EnableParamConnections(IUnknown* automationDoc, BOOL on);
    // The connection of the EQ proxy's parameter (an IParamConnection), no reference; null when
    // it has none.
    IUnknown* GetEqParamConnection(DWORD index) const { return m_eqConnections.At(index); }
    size_t GetEqParamConnectionCount() const { return m_eqConnections.Count(); }
    // The number the connections carry beside the container id: the owner bus's id by default
    // (and again whenever the bin follows its owner).
    void SetContainerNumber(LONG number) { m_containerNumber = number; }
    LONG ContainerNumber() const { return m_containerNumber; }
    IAudioBus* OwnerBus() const { return m_owner; }
    IUnknown* Document() const { return m_document; }
    const GUID& ContainerId() const { return m_containerId; }

    // Empties the process-wide set of instance ids that loading keeps unique among the loaded
    // plug-ins alive (a node's id leaves the set when the node goes).
    static void ClearInstanceIdSet();

private:
    class Node;
    class Chain;
    class Persist;
    class StandIn;
    class Edit;
    struct Entry {
        IAudioProcessor* processor = nullptr;
        CDxPlugIn* plugIn = nullptr;  // null for a stand-in
        StandIn* standIn = nullptr;
    };
    struct List {
        std::vector<Entry> entries;
        // One element an entry, made with the list off the audio thread: what a planar row runs
        // each effect by, written only by the pass that runs the chain.
        std::vector<planar::RowItem> row;
    };

    // Publishes a new list and frees the old one once no pass can see it.
    void Publish(std::unique_ptr<List> next, std::vector<Entry> dropped);
    // Returns once every pass that has begun has ended.
    void WaitForPasses();
    class Hold;
    std::unique_ptr<List> CopyList();
    HRESULT ConnectNode(CDxPlugIn* node, DWORD width);
    // Every plug-in connected again from the bin's input width on (a new width or layout).
    HRESULT Renegotiate();
    // Into or out of the surround linker as the width asks; the linked plug-in's parameters are
    // connected again.
    HRESULT FitLinker(CDxPlugIn* node, DWORD width);
    DWORD InputWidth();
    static void Destroy(const Entry& entry);
    // Deletes a node, its instance id free for the next load.
    static void DeleteNode(CDxPlugIn* node);
    std::u16string Name();
    DWORD InputWidthAt(const List& list, size_t at);
    // sameDocument: the node comes from a bin of this bin's automation document, so its
    // connections are stamped with this bin's container rather than made again.
    // returning: the node goes back to the place a refused move took it from (its synth never
    // left this bin's rack entry). FALSE leaves the node to the caller.
    bool Attach(CDxPlugIn* node, LONG index, bool sameDocument, bool returning);
    HRESULT PrimeAll();
    // The insertion behind both chain faces. like (may be null) gives the node its instance id
    // (a fresh one when null or already in the chain), its bypass and, when it has none, its
    // name; plugIn (may be null) receives the plug-in with a reference added.
    HRESULT InsertLike(LONG index, const GUID& classId, DWORD flags, const FxEntryInfo* like, IUnknown** plugIn);
    HRESULT StopChain();
    // Takes over what a load read, after the whole load succeeded.
    void Adopt(std::vector<CDxPlugIn*> loaded, DWORD bypass, DWORD reserved, DWORD placement, DWORD eqInChain);
    // The loaded plug-ins that wait for the surround layout take their places in the chain.
    HRESULT PlaceAwaitingLayout();
    // A loaded node made, given its saved state, connected and inserted at a place of next;
    // false when it went to dropped (told through the reporter).
    bool TakeLoadedNode(CDxPlugIn* node, const GUID& savedId, List& next, size_t at, std::vector<Entry>* dropped);
    // The index an insertion at index lands on, keeping the EQ at its end.
    size_t InsertionPoint(const List& list, LONG index) const;
    // Binds the proxy to the EQ node; start: the node is new and gets the proxy's start values.
    HRESULT BindEq(CDxPlugIn* node, bool start);
    void ForgetEq();
    // The proxy registered as the hosted EQ's editor callback, or no callback.
    void SetEqEditorCallback(bool on);
    HRESULT ConnectParams(CDxPlugIn* node);
    // The EQ proxy's connections, while the connections are on and the EQ is in the chain.
    HRESULT ConnectEq();
    // The graph the owner bus sits in; null outside one.
    CTopologyManager* Topology() const;
    // Whether the chain is left out of this buffer for a count-in (audio thread).
    bool HeldByCountIn(const List& list) const;
    // The project's synth rack, through the audio document that owns the graph; null: none.
    ISynthRack* ProjectRack() const;
    // A soft synth (not the loop player, not a placeholder) is registered in the project's rack
    // under this bin's container; S_OK without a rack or for any other plug-in.
    HRESULT JoinRack(CDxPlugIn* node);
    // A loaded node's synth takes its rack entry, enabled as the node and the chain play.
    void JoinRackAtLoad(CDxPlugIn* node, const GUID& savedId);
    // The chain's bypass reaches the rack entries of its synths; a failure is the engine's last error.
    void FollowChainBypassInRack();
    // Out of its rack, if in one; the rack's refusal is returned and the node stays registered.
    static HRESULT LeaveRack(CDxPlugIn* node);
    // A synth leaving the bin: one the bin hosts itself loses its host context, one in a rack
    // leaves it (the rack's refusal is returned).
    static HRESULT ReleaseSynth(CDxPlugIn* node);
    static bool IsSoftSynth(CDxPlugIn* node);
    // The node's rack entry names this bin's container; a rack that cannot name bins passes.
    static HRESULT NameRackEntry(CDxPlugIn* node, const GUID& containerId, LONG containerNumber);
    // A synth moved in from another bin: within one rack its entry names this bin from now on,
    // else it leaves the old rack for this bin's; its entry plays unless the chain is bypassed.
    HRESULT TakeOverSynth(CDxPlugIn* node);

    IAudioBus* m_owner;
    FxHostServices m_services;
    CSurroundConfig* m_surround = nullptr;  // not owned
    // A surround bus's bin loads before the project's layout reaches it: the plug-ins that run
    // through the linker cannot connect until then. Each waits here, owned, with its place among
    // the loaded entries before it and the instance id it was saved with.
    struct AwaitingLayout {
        size_t at;
        CDxPlugIn* node;
        GUID savedId;
    };
    std::vector<AwaitingLayout> m_awaitingLayout;
    IUnknown* m_document = nullptr;  // not owned
    std::atomic<BOOL> m_bypass{FALSE};
    std::atomic<bool> m_tellFiveMainChannels{false};  // told when the edit that found it ends
    DWORD m_reserved = 0;
    DWORD m_eqPlacement = 0;
    CDxPlugIn* m_eqNode = nullptr;  // in the list while set
    IEqProxy* m_eqProxy = nullptr;
    CPlugInConnections m_eqConnections;  // the proxy's parameters'
    IUnknown* m_automation = nullptr;  // counted while the connections are on
    LONG m_containerNumber = 0;
    GUID m_containerId = GUID_NULL;
    std::atomic<List*> m_list;
    std::atomic<unsigned long long> m_entered{0};
    std::atomic<unsigned long long> m_left{0};
    // While set, a pass plays the bin's input through untouched: plug-ins in the published list
    // are being connected again.
    std::atomic<bool> m_holding{false};
    std::mutex m_edit;  // editing threads only
    std::unique_ptr<Node> m_node;
    std::unique_ptr<Chain> m_chain;
    std::unique_ptr<Persist> m_persist;
};

// The bins the program gives its buses.
class CEffectsBinFactory final : public IBusEffectsBinFactory {
public:
    CEffectsBinFactory() = default;
    explicit CEffectsBinFactory(const FxHostServices& services) : m_services(services) {}
    HRESULT CreateEffectsBin(void* owner, IBusEffectsBin** bin) override;

private:
    FxHostServices m_services;
};
