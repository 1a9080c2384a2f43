// One hosted plug-in of an effects bin: a plug-in filter run by the capsule's private graph,
// created by class id, its opaque state kept between loading and creation, its bypass, and its
// latency measured by priming it with silence before it plays.
//
// A plug-in that holds audio back keeps doing so: the frames it holds after priming are silence,
// so each buffer in gives one buffer out and the chain stays one-in, one-out. Beside the plug-in
// the node keeps a dry delay line as long as the latency, so that bypassing it, or taking it out
// while the chain plays, keeps the signal where it was.
//
// Real time: ProcessInput and ProcessOutput allocate nothing after priming (samples come from the
// node's engine allocator, the delay line is made when the latency is measured).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "audio/dxframework/graph/DxFilterCapsule.h"
#include "audio/engine/Silence.h"
#include "audio/fx/PlugInConnections.h"
#include "foundation/persist/PersistStream.h"
#include "model/engine/PlugInPlaceholder.h"
#include "platform/dshow/PlanarEffect.h"

class CAudMemAllocator;
class CDxPlugInInventory;
class CMixWidth;
class CSurroundConfig;
class CTopologyManager;
struct IPluginLinker;
struct IMediaParams;
struct IMediaParamInfo;
struct IMediaParamsSetUICallback;
struct MP_PARAMINFO;

// Creation flags.
inline constexpr DWORD kDxCreateConnections = 1;    // kept for callers; no automation document here
inline constexpr DWORD kDxCreatePlaceholder = 2;    // a plug-in that cannot be made gets the placeholder
inline constexpr DWORD kDxCreateSurround = 4;       // the node may take its owner's surround width
inline constexpr DWORD kDxCreateDoNotKeep = 8;      // make nothing (counts as a failed creation)
inline constexpr DWORD kDxCreateInventoryOnly = 16;  // only a class the inventory lists (loading)

// A new placeholder with one reference.
HRESULT CreatePlugInPlaceholder(IPlugInPlaceholder** out);
// What the connections of a parameter list are made from: each parameter's label and neutral
// value, normalised over its range (0 for a range of no width).
HRESULT DescribeMediaParams(IMediaParamInfo* paramInfo, std::vector<PlugInParamDesc>* descriptions);

struct ISynthRack;

struct DxPlugInServices {
    // The DirectX plug-ins the engine may host; with kDxCreateInventoryOnly a class neither here
    // nor in the VST adapter's inventory is not created. Not owned; may be null.
    const CDxPlugInInventory* inventory = nullptr;
    DWORD maxFrames = 4096;  // the engine's largest buffer
    const CMixWidth* mixWidth = nullptr;  // the width the engine mixes at (null: 32)
};

// The plug-in services of an engine that mixes at mixWidth, the rest as they stand by default.
inline DxPlugInServices PlugInServicesAt(const CMixWidth* mixWidth) {
    DxPlugInServices services;
    services.mixWidth = mixWidth;
    return services;
}

// {E61D118A-CDB0-4761-B231-827EA8ACF2D3}: a plug-in class made for at most five main channels.
inline constexpr CLSID kFiveMainChannelClass = {0xE61D118A, 0xCDB0, 0x4761, {0xB2, 0x31, 0x82, 0x7E, 0xA8, 0xAC, 0xF2, 0xD3}};
// Tells the user (a message box) that such a plug-in meets a layout of more main channels.
void ShowFiveMainChannelNotice();

class CDxPlugIn final : public CDxFilterCapsule {
public:
    // The node comes back through out whether or not its plug-in was made; the result is the
    // creation's (S_FALSE: the placeholder took the plug-in's place). GUID_NULL makes an empty
    // node for loading.
    static HRESULT Create(CDxPlugIn** out, REFCLSID classId, REFGUID instanceId, DWORD flags,
                          const DxPlugInServices& services);
    ~CDxPlugIn() override;

    HRESULT CreatePlugIn(DWORD flags);
    // Hands the state read from a project to the plug-in once. S_FALSE when the plug-in refused
    // it: it runs with its defaults and the bytes are kept, so a save writes them unchanged.
    // E_FAIL, state kept, when the node holds no plug-in.
    HRESULT ApplyPendingState();
    void SetPendingState(std::vector<BYTE> state) { m_pendingState = std::move(state); m_hasPending = true; }
    BOOL HasPendingState() const { return m_hasPending; }

    // Pushes silence through the plug-in until it answers and keeps what it held back as its
    // latency; makes the dry delay line. Not on the audio thread.
    HRESULT Prime(DWORD channels, DWORD frames);
    DWORD LatencyFrames() const { return m_latencyFrames; }
    // The bytes the plug-in's output lags its input, at the engine's width and output channels.
    DWORD GetLatencyBytes();

    const CLSID& ClassId() const { return m_classId; }
    const GUID& InstanceId() const { return m_instanceId; }
    void SetInstanceId(REFGUID id) { m_instanceId = id; }
    BOOL IsPlaceholder() const { return m_placeholder != nullptr; }
    BOOL HasPlugIn() const { return m_filter != nullptr || m_placeholder != nullptr; }
    BOOL GetBypass() const { return (m_blocked.load(std::memory_order_acquire) & kBlockBypass) != 0; }
    void SetBypass(BOOL bypass) { Block(kBlockBypass, bypass != FALSE); }
    // The chain's bypass, which passes the node the same way as its own.
    void SetChainBypass(BOOL bypass) { Block(kBlockChain, bypass != FALSE); }
    BOOL IsPassing() const { return (m_blocked.load(std::memory_order_acquire) & (kBlockBypass | kBlockChain)) != 0; }
    // The rack the node's soft synth is registered in (null: none).
    ISynthRack* Rack() const { return m_rack; }
    void SetRack(ISynthRack* rack) { m_rack = rack; }
    // A soft synth the bin hosts itself, with no rack entry (one run inside the linker): its host
    // context is taken away when it leaves the bin.
    BOOL IsSelfHosted() const { return m_selfHosted; }
    void SetSelfHosted(BOOL on) { m_selfHosted = on ? TRUE : FALSE; }
    // The plug-in filter or the placeholder, one reference added; null when none.
    IUnknown* GetPlugInObject();

    // Parameters through the plug-in's media-parameter faces. E_INVALIDARG for an index at or past
    // the count; E_FAIL without the faces.
    HRESULT GetParamCount(DWORD* count);
    HRESULT GetParamName(DWORD index, WCHAR* buffer, DWORD* length);
    // value: normalised 0..1; the text is cut to *length characters.
    HRESULT GetParamText(DWORD index, float value, WCHAR* buffer, DWORD* length);
    HRESULT GetParamValue(DWORD index, float* value);
    HRESULT SetParamValue(DWORD index, float value);

    IPersistStreamInit* GetPersistObject();

    // One automation connection a parameter in the project's automation document, bound to its
    // group, so that an envelope or value there moves the parameter. E_FAIL without the
    // media-parameter faces; S_FALSE when they exist already.
    HRESULT CreateParamConnections(IUnknown* automationDoc, const GUID& containerId, LONG containerNumber);
    void ReleaseParamConnections();
    // The node moved to another bin of the same document: its connections keep their groups and
    // are stamped with the new container.
    HRESULT MoveParamConnections(const GUID& containerId, LONG containerNumber) {
        m_connectionOwner.containerId = containerId;
        m_connectionOwner.containerNumber = containerNumber;
        return m_connections.Restamp(containerId, containerNumber, m_instanceId);
    }
    // Tells each parameter's group the plug-in's current value (new connections start from it).
    HRESULT SnapshotParams();
    // The parameter's connection (an IParamConnection), no reference; null when it has none.
    IUnknown* GetParamConnection(DWORD index) const { return m_connections.At(index); }
    size_t GetParamConnectionCount() const { return m_connections.Count(); }

    // ---- Surround: the layout of the bus the node plays on (not owned; null: none). A plug-in
    // that does not take the layout's width runs inside the surround linker, one instance per
    // channel pair (or channel) of the layout; the node then carries the linker's class id and
    // state, and its parameters are the linker's. S_FALSE for a plug-in of the five-main-channel
    // class on a layout of more main channels: it is not to be given that width.
    HRESULT SetOwner(CSurroundConfig* owner);
    CSurroundConfig* Owner() const { return m_owner; }
    // The owner's channel count, main channels and LFE (0 without an owner).
    DWORD OwnerChannels() const;
    // Wraps the plug-in in a linker over the owner's layout; every instance starts from the
    // plug-in's state. S_FALSE when it is linked already; E_UNEXPECTED without a plug-in or a
    // surround owner. A failure leaves the plug-in as it was.
    HRESULT LinkIntoLinker();
    // Back to a plain node of the linked class, holding the first instance's state. E_FAIL when
    // not linked, E_UNEXPECTED when the linker holds no instance. A failure keeps the linker.
    HRESULT UnlinkFromLinker();
    BOOL IsLinked() const { return m_linker != nullptr; }
    // The linker's face, no reference; null when not linked.
    IPluginLinker* Linker() const { return m_linker; }
    // The graph whose edit guard covers the linker's rebuilds of its instances (may be null).
    void SetTopology(CTopologyManager* topology) { m_topology = topology; }

    // The chain's processing (one buffer in, one out). The bypassed path delays the input by the
    // latency and still feeds the plug-in, so that switching back is seamless.
    HRESULT ProcessInput(LONG position, IMediaSample* sample) override;
    HRESULT ProcessOutput(LONG position, IMediaSample** sample) override;
    HRESULT Stop() override;
    HRESULT GetOutputStreamChannels(LONG position, DWORD* channels) override;
    HRESULT GetInputStreamChannels(LONG position, DWORD* channels) override;
    HRESULT SetInputStreamChannels(LONG position, DWORD channels) override;
    // The plug-in's planar face when a buffer of this width would run through it now as through
    // the pins (not passing, no latency, the plug-in itself in the capsule); null otherwise.
    // Inline: a row asks it of every effect each buffer.
    IPlanarEffect* PlanarFace(DWORD width) { return PlanarFace(width, MixSampleBytes(MixWidth())); }
    // The same for the engine's sample size the caller has at hand.
    IPlanarEffect* PlanarFace(DWORD width, DWORD sampleBytes) {
        // One word and one branch for the common answer: a row asks it of every effect each buffer.
        if (m_blocked.load(std::memory_order_acquire) | uintptr_t(SoftSynth())) return nullptr;
        return PlanarReadyAt(width, sampleBytes) ? m_planar : nullptr;
    }
    // One buffer through the planar face on the caller's channels (the sample's frames, split
    // there), with the capsule's count and the sample's time as ProcessInput and ProcessOutput
    // leave them; the sample's discontinuity mark is read from and left in *discontinuity (the
    // caller sets it and the mix mark on the sample, once for a run). S_FALSE, touching nothing,
    // where PlanarFace gives no face for this width. With clean, what the effect before left in
    // the channels is first cleaned (as planar::CleanNonFinite). The channels are left as the
    // plug-in wrote them: the caller cleans them before anything else hears them. item is the
    // row's own copy of the effect's link (see planar::RunLink). One call does it all: a row
    // makes it for every effect of every buffer.
    // The node's lines ProcessPlanar reads (the capsule's counts and state, the planar fields),
    // asked of the cache while the effect before it runs.
    void PrefetchPlanar() const {
        __builtin_prefetch(this);
        __builtin_prefetch(&m_blocked);
    }
    // Inline, so that a row's loop has no call of its own around each effect.
    __attribute__((always_inline)) HRESULT ProcessPlanar(DWORD width, DWORD sampleBytes, bool clean, IMediaSample* sample, LONG length, bool* discontinuity,
                          float* const* channels, DWORD frames, planar::RowItem& item) {
        // PlanarFace, with the link's word read once for the shape and for the row's copy.
        if (m_blocked.load(std::memory_order_acquire) | uintptr_t(SoftSynth())) return S_FALSE;
        const uint32_t shape = width | sampleBytes << 8;
        planar::Link* const link = m_planarLink;
        const uint32_t word = link ? link->ready.load(std::memory_order_acquire) : 0;
        if (link ? (word & planar::Link::kShape) != shape : !m_planar->PlanarReady(width, sampleBytes)) return S_FALSE;
        if (clean) planar::CleanNonFinite(channels, width, frames);
        if (m_passed) {
            m_passed->Release();
            m_passed = nullptr;
        }
        const HRESULT hr = NoteEffectInput(sample, length, discontinuity);
        if (FAILED(hr)) return hr;
        if (!link || !planar::RunLink(item, *link, word, shape, channels, frames))
            m_planar->RunPlanar(channels, frames, sample, FALSE);
        NoteFramesIn(LONG(frames));
        NoteOutput(sample, length, discontinuity);
        return S_OK;
    }

    // The dry delay line, handed to the stand-in that takes the node's place in a playing chain.
    struct DelayLine {
        DWORD frames = 0;
        DWORD channels = 0;
        DWORD position = 0;
        std::vector<double> values;  // frames x channels
        // In place: each value of the buffer leaves the line and the input takes its place. A
        // stream wider than two channels is a chain of channel pairs, one buffer each.
        void Run(IMediaSample* sample, DWORD bytes, bool replace);
    };
    DelayLine TakeDelayLine() { return std::move(m_delay); }

private:
    class Persist;
    class UiCallback;
    class LinkerHost;
    explicit CDxPlugIn(const DxPlugInServices& services);
    HRESULT MakePlaceholder();
    // The media-parameter faces and the editor callback of the plug-in in the capsule.
    HRESULT AdoptFaces(IBaseFilter* filter);
    void DropFaces();
    // A linker over the owner's layout for the linked class, its instances made; its state is
    // loaded when given.
    HRESULT MakeLinker(REFCLSID linked, IBaseFilter** filter, IPluginLinker** linker);
    // The linker in the capsule at the owner's width: pairs first, single channels when the
    // plug-in takes no pair.
    HRESULT SeatLinker(IBaseFilter* filter, IPluginLinker* linker);
    // The filter now in the capsule (and its linker, null for a plain plug-in) takes the place
    // of the node's old ones, whose references go.
    HRESULT TakeFilter(IBaseFilter* filter, IPluginLinker* linker, REFCLSID classId);
    // A silent engine sample of frames at the width (channel pairs above two channels).
    HRESULT SilentSample(DWORD channels, DWORD frames, IMediaSample** sample);
    HRESULT ParamInfo(DWORD index, MP_PARAMINFO* info);
    // Why a buffer cannot go through the planar face now, one bit a reason (0: it can).
    static constexpr uint32_t kBlockBypass = 1;  // the node's own bypass
    static constexpr uint32_t kBlockChain = 2;   // the chain's bypass
    static constexpr uint32_t kBlockShape = 4;   // no planar plug-in in the capsule, a linker, or latency
    void Block(uint32_t bit, bool on) {
        if (on) m_blocked.fetch_or(bit, std::memory_order_acq_rel);
        else m_blocked.fetch_and(~bit, std::memory_order_acq_rel);
    }
    // kBlockShape from the fields it stands for; called wherever one of them changes.
    void NoteShape() { Block(kBlockShape, !m_planar || !m_filter || m_linker || m_latencyFrames || m_delay.frames); }
    // The effect's answer to PlanarReady, from its link's shape (no call) where it has one.
    bool PlanarReadyAt(DWORD width, DWORD sampleBytes) {
        if (m_planarLink) return m_planarLink->Shape() == (width | sampleBytes << 8);
        return m_planar->PlanarReady(width, sampleBytes) != FALSE;
    }

    // What a planar row asks of the node each buffer (PlanarFace, ProcessPlanar), on one pair of
    // cache lines of its own instead of spread among the rest.
    // Everything a common buffer reads of them lies in the first line (m_blocked leads it).
    alignas(128) std::atomic<uint32_t> m_blocked{kBlockShape};
    DWORD m_latencyFrames = 0;
    IBaseFilter* m_filter = nullptr;
    IPlanarEffect* m_planar = nullptr;
    planar::Link* m_planarLink = nullptr;  // m_planar's, read each buffer of a planar row
    IPluginLinker* m_linker = nullptr;     // counted while linked
    IMediaSample* m_passed = nullptr;      // what the placeholder or the bypass path hands on
    DelayLine m_delay;
    IPlugInPlaceholder* m_placeholder = nullptr;

    DxPlugInServices m_services;
    CLSID m_classId = GUID_NULL;
    GUID m_instanceId = GUID_NULL;
    ISynthRack* m_rack = nullptr;  // not owned
    BOOL m_selfHosted = FALSE;
    IMediaParams* m_params = nullptr;
    IMediaParamInfo* m_paramInfo = nullptr;
    CAudMemAllocator* m_allocator = nullptr;
    std::vector<BYTE> m_pendingState;
    BOOL m_hasPending = FALSE;
    bool m_primed = false;
    DWORD m_placeholderChannels = 2;
    Persist* m_persist = nullptr;
    CPlugInConnections m_connections;
    std::unique_ptr<UiCallback> m_ui;  // given to a plug-in that takes one
    IMediaParamsSetUICallback* m_uiHost = nullptr;
    CSurroundConfig* m_owner = nullptr;  // not owned
    std::unique_ptr<LinkerHost> m_linkHost;
    CTopologyManager* m_topology = nullptr;  // not owned
    // What the last CreateParamConnections was given, for the parameters a linker adds.
    IUnknown* m_automationDoc = nullptr;
    PlugInConnectionOwner m_connectionOwner;
};
