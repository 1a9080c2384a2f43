#include "audio/fx/EffectsBin.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstring>
#include <map>
#include <thread>

#include "audio/engine/EngineError.h"
#include "audio/fx/BuiltInEq.h"
#include "audio/fx/LoadedPlugInIds.h"
#include "audio/fx/PlugInState.h"
#include "audio/graph/topology/BusEffectsCopy.h"
#include "audio/engine/MixKernels.h"
#include "audio/engine/Silence.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/mixer/MixerSampleFaces.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "audio/graph/topology/TopologyEditGuard.h"
#include "audio/graph/topology/TopologyManager.h"
#include "audio/streams/AudMediaSample.h"
#include "foundation/DebugLog.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/PlugInSaveFault.h"
#include "model/engine/MfxSoftSynth.h"
#include "model/engine/SynthRack.h"
#include "platform/com/Guid.h"
#include "platform/com/Stream.h"
#include "platform/dshow/PlanarEffect.h"

namespace {

std::atomic<bool> g_eqLogged{false};
const char16_t kEqNodeName[] = u"Built In Eq";
std::atomic<bool> g_headLogged{false};
std::atomic<bool> g_rackOwnerLogged{false};
std::atomic<bool> g_rackRefusedLogged{false};
std::atomic<bool> g_rackRenameLogged{false};

// The block of silence a node is primed with.
constexpr DWORD kPrimeFrames = 512;
// The largest plug-in state carried across a move between documents.
constexpr ULONGLONG kMaxMovedStateBytes = 64ull << 20;

// A synth class the rack never lists.
constexpr CLSID kUnrackedSynthClass = {0x3E80A788, 0xDDCF, 0x4C98, {0xA1, 0x86, 0x60, 0x22, 0x9B, 0x50, 0x9A, 0xBE}};
// {F718845E-BC87-4248-83C4-A9C99294EA63}: the loop player, which plays along with a count-in.
constexpr CLSID kLoopPlayerClass = {0xF718845E, 0xBC87, 0x4248, {0x83, 0xC4, 0xA9, 0xC9, 0x92, 0x94, 0xEA, 0x63}};
// {6FA5C1CC-1C8D-11D4-854E-009027DC745A}
constexpr GUID kTrackBinContainer = {0x6FA5C1CC, 0x1C8D, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
// {6A46CFAF-F9B0-47DC-9D8F-21D51BD86227}
constexpr GUID kBus0Container = {0x6A46CFAF, 0xF9B0, 0x47DC, {0x9D, 0x8F, 0x21, 0xD5, 0x1B, 0xD8, 0x62, 0x27}};
// {B7BDD963-001C-11D4-8544-009027DC745A}
constexpr GUID kBus1Container = {0xB7BDD963, 0x001C, 0x11D4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};
// {4EBCC744-E83E-4C85-AC92-6177217BD097}
constexpr GUID kBus2Container = {0x4EBCC744, 0xE83E, 0x4C85, {0xAC, 0x92, 0x61, 0x77, 0x21, 0x7B, 0xD0, 0x97}};
// {934C883E-1D13-11D4-854E-009027DC745A}
constexpr GUID kOtherBusContainer = {0x934C883E, 0x1D13, 0x11D4, {0x85, 0x4E, 0x00, 0x90, 0x27, 0xDC, 0x74, 0x5A}};

// The container of a bin its owner bus's kind gives.
GUID BusContainer(LONG kind) {
    switch (kind) {
    case 0: return kBus0Container;
    case 1: return kBus1Container;
    case 2: return kBus2Container;
    default: return kOtherBusContainer;
    }
}

struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};
// The instance ids of the loaded plug-ins alive in the process, each with the node that holds it:
// a project opened beside itself gets fresh ids, one closed and opened again its own.
std::mutex g_idLock;
std::map<GUID, const CDxPlugIn*, GuidLess> g_instanceIds;

// Loads on this thread that keep the saved ids (a render's copy).
thread_local int t_keepLoadedIds = 0;

// The node's id is free again once the node goes.
void ForgetInstanceId(const CDxPlugIn* node) {
    std::lock_guard<std::mutex> ids(g_idLock);
    const auto it = g_instanceIds.find(node->InstanceId());
    if (it != g_instanceIds.end() && it->second == node) g_instanceIds.erase(it);
}

GUID NewGuid() {
    GUID id = GUID_NULL;
    CoCreateGuid(&id);
    return id;
}

HRESULT Convert(IMediaSample* sample, DWORD from, DWORD to, WORD bits) {
    if (from == to || !sample) return S_OK;
    MixChainBuffers view(sample);
    return ConvertSampleBuffer(&view, int(from), int(to), int(bits), int(bits));
}

}  // namespace

// What stands where a plug-in was taken out of a playing chain: its dry delay line, run in place.
class CEffectsBin::StandIn final : public CAudioProcessor {
public:
    // bytes: the engine's mix sample bytes, which the line runs at.
    StandIn(CDxPlugIn::DelayLine line, DWORD bytes) : m_line(std::move(line)), m_bytes(bytes) {}
    ~StandIn() override { Drop(); }
    // Before the render thread sees it.
    void Take(CDxPlugIn::DelayLine line) { m_line = std::move(line); }
    HRESULT ProcessInput(LONG, IMediaSample* sample) override {
        if (!sample) return EngineFail(E_POINTER);
        m_line.Run(sample, m_bytes, true);
        sample->AddRef();
        Drop();
        m_held = sample;
        return S_OK;
    }
    HRESULT ProcessOutput(LONG, IMediaSample** out) override {
        if (!out) return EngineFail(E_POINTER);
        *out = m_held;
        m_held = nullptr;
        return *out ? S_OK : S_FALSE;
    }
    DWORD Channels() const { return m_line.channels ? m_line.channels : 2; }
    // The frames it still delays the signal by.
    DWORD LatencyFrames() const { return m_line.frames; }
    void Drop() {
        if (m_held) m_held->Release();
        m_held = nullptr;
    }

private:
    CDxPlugIn::DelayLine m_line;
    DWORD m_bytes;
    IMediaSample* m_held = nullptr;
};

// One change of the chain: the graph's edit guard first, then the bin's own lock, so that the
// guard's last leave (which may prepare the graph again and asks the bin for its widths and
// latency) runs once the lock is let go. Rebuild raises the change to one the graph is prepared
// again for.
class CEffectsBin::Edit {
public:
    Edit(CEffectsBin& bin, DWORD flags)
        : m_notices{bin}, m_topology(bin.Topology()), m_guard(m_topology, flags), m_lock(bin.m_edit) {}
    void Rebuild() {
        if (!m_rebuild) m_rebuild.emplace(m_topology, kEditRebuild);
    }

private:
    // What the edit found to tell the user, told once the lock and the guard are let go (a
    // modal box must not hold them while its own loop runs).
    struct Notices {
        CEffectsBin& bin;
        ~Notices() {
            if (bin.m_tellFiveMainChannels.exchange(false)) ShowFiveMainChannelNotice();
        }
    } m_notices;
    CTopologyManager* m_topology;
    TopologyEditGuard m_guard;
    std::unique_lock<std::mutex> m_lock;
    std::optional<TopologyEditGuard> m_rebuild;  // an inner level: its flag reaches the outer one
};

// The bin as a graph node: the input waits for its output request, which runs the chain.
class CEffectsBin::Node final : public CAudioProcessor {
public:
    explicit Node(CEffectsBin& owner) : m_owner(owner) {}
    ~Node() override { Drop(); }
    HRESULT ProcessInput(LONG, IMediaSample* sample) override {
        if (!sample) return EngineFail(E_POINTER);
        sample->AddRef();
        Drop();
        m_pending = sample;
        return S_OK;
    }
    HRESULT ProcessOutput(LONG, IMediaSample** out) override {
        if (!out) return EngineFail(E_POINTER);
        *out = nullptr;
        IMediaSample* sample = m_pending;
        m_pending = nullptr;
        if (!sample) return S_FALSE;
        m_owner.m_entered.fetch_add(1, std::memory_order_seq_cst);
        List* list = m_owner.m_holding.load(std::memory_order_seq_cst) ? nullptr : m_owner.m_list.load(std::memory_order_seq_cst);
        if (list && m_owner.HeldByCountIn(*list)) list = nullptr;
        const HRESULT hr = Walk(list, &sample);
        // Only the thread that runs the bin's passes counts them, so the count out needs no
        // locked instruction (which would wait for the join's stores to drain): a release store
        // keeps every read of the list before it for the editor that waits on it.
        m_owner.m_left.store(m_owner.m_left.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        if (hr != S_OK) {
            if (sample) sample->Release();
            return hr;
        }
        *out = sample;
        return S_OK;
    }
    // A pass-through bin is as wide as its input; a chain hands back that width too.
    HRESULT GetOutputStreamChannels(LONG position, DWORD* channels) override {
        if (!channels) return EngineFail(E_POINTER);
        if (!ValidOutput(position)) return EngineFail(E_INVALIDARG);
        return CAudioProcessor::GetInputStreamChannels(0, channels);
    }
    HRESULT EnableInputStream(LONG, BOOL) override { return S_OK; }
    HRESULT EnableOutputStream(LONG, BOOL) override { return S_OK; }
    // A new width reaches the chain: every plug-in is connected at it again.
    HRESULT SetInputStreamChannels(LONG position, DWORD channels) override {
        DWORD before = 0;
        const bool known = SUCCEEDED(CAudioProcessor::GetInputStreamChannels(position, &before));
        HRESULT hr = CAudioProcessor::SetInputStreamChannels(position, channels);
        if (FAILED(hr) || position != 0 || (known && before == channels)) return hr;
        // A surround width waits for its layout, which reconnects the chain when it comes.
        if (channels > 2 && (!m_owner.m_surround || m_owner.m_surround->m_channelCount != channels)) return hr;
        return m_owner.Renegotiate();
    }
    // The project's rate reaches every plug-in: each is connected at it again.
    HRESULT SetSampleRate(DWORD rate) override {
        const DWORD before = SampleRate();
        HRESULT hr = CAudioProcessor::SetSampleRate(rate);
        if (FAILED(hr) || rate == before) return hr;
        return m_owner.Renegotiate();
    }
    HRESULT Pause() override {
        Drop();
        return CAudioProcessor::Pause();
    }
    HRESULT Run() override {
        if (m_stopped) {
            HRESULT hr = m_owner.PrimeAll();
            if (FAILED(hr)) return hr;
            const DWORD frames = m_owner.m_services.plugIns.maxFrames;
            if (frames > m_planeFrames) {
                try {
                    // Each channel on a cache line of its own, so no vector of the plug-ins' and
                    // the clean's loops straddles two.
                    constexpr size_t kLine = 64 / sizeof(float);
                    m_planeStride = (size_t(frames) + kLine - 1) / kLine * kLine;
                    m_planes.assign(m_planeStride * 2 + kLine, 0.0f);
                    const uintptr_t base = reinterpret_cast<uintptr_t>(m_planes.data());
                    m_planeAt = m_planes.data() + (kLine - (base / sizeof(float)) % kLine) % kLine;
                    m_planeFrames = frames;
                } catch (const std::bad_alloc&) {
                    // The chain still plays, each plug-in through its own pins.
                    m_planes.clear();
                    m_planeFrames = 0;
                }
            }
            m_stopped = false;
        }
        return CAudioProcessor::Run();
    }
    HRESULT Stop() override {
        Drop();
        HRESULT hr = m_owner.StopChain();
        m_stopped = true;
        const HRESULT base = CAudioProcessor::Stop();
        return FAILED(hr) ? hr : base;
    }
    void Drop() {
        if (m_pending) m_pending->Release();
        m_pending = nullptr;
    }

private:
    // Plug-ins in a row that run on planar channels share this bin's: the buffer is split once
    // before the first and joined once after the last. S_FALSE when entries[at] starts no such run.
    HRESULT WalkPlanar(List& list, size_t* at, DWORD width, IMediaSample* sample) {
        const std::vector<Entry>& entries = list.entries;
        CDxPlugIn* first = entries[*at].plugIn;
        const DWORD bytes = MixSampleBytes(m_owner.m_services.plugIns.mixWidth);
        if (width > 2 || list.row.size() != entries.size() || !first || !first->HasPlugIn() || !first->PlanarFace(width, bytes))
            return S_FALSE;
        BYTE* data = nullptr;
        const LONG length = sample->GetActualDataLength();
        const DWORD frames = DWORD(length) / (width * bytes);
        if (frames == 0 || frames > m_planeFrames || FAILED(sample->GetPointer(&data)) || !data || length > sample->GetSize())
            return S_FALSE;
        float* planes[2] = {m_planeAt, m_planeAt + m_planeStride};
        if (bytes == 8) planar::Split(reinterpret_cast<const double*>(data), width, frames, planes);
        else planar::Split(reinterpret_cast<const float*>(data), width, frames, planes);
#if defined(__SSE__)
        // Denormals flushed for the whole row, not by each effect. The flags stay set for the
        // thread's later buffers, as the mix kernels leave flush-to-zero: writing the control
        // word costs more than many a plug-in's run, so it is written only the first time.
        const unsigned int csr = _mm_getcsr();
        if ((csr & 0x8040u) != 0x8040u) _mm_setcsr(csr | 0x8040u);
#endif
        HRESULT hr = S_OK;
        bool discontinuity = sample->IsDiscontinuity() == S_OK;
        // One pass over the row: an effect's output is looked through for NaNs and infinities
        // only once the next one is known to run here, so the last one leaves it to the join.
        size_t end = *at;
        const size_t count = entries.size();
        const Entry* const entry = entries.data();
        planar::RowItem* const row = list.row.data();
        for (bool ran = false; end < count; ++end) {
            CDxPlugIn* node = entry[end].plugIn;
            if (node && !node->HasPlugIn()) continue;
            if (!node) break;
            // The next effect's node and link lie apart from each other and from this one's:
            // asked of the cache while this one runs, they are at hand when its step begins.
            if (end + 1 < count) {
                if (const CDxPlugIn* next = entry[end + 1].plugIn) next->PrefetchPlanar();
                row[end + 1].PrefetchLink();
            }
            hr = node->ProcessPlanar(width, bytes, ran, sample, length, &discontinuity, planes, frames, row[end]);
            if (hr != S_OK) break;
            ran = true;
        }
        // What each plug-in's way out marks, once for the run.
        sample->SetDiscontinuity(discontinuity);
        if (FAILED(hr)) return hr;
        // The pass holds the sample: an engine sample is marked without the look-up's two counts.
        if (CAudMediaSample* engine = EngineSample(sample)) SetSampleChainMark(engine, 0);
        else MixSetMark(sample, 0);
        if (bytes == 8) planar::Join(planes, width, 0, frames, reinterpret_cast<double*>(data));
        else planar::Join(planes, width, 0, frames, reinterpret_cast<float*>(data));
        *at = end;
        return S_OK;
    }

    HRESULT Walk(List* list, IMediaSample** sample) {
        DWORD width = m_owner.InputWidth();
        const DWORD binWidth = width;
        HRESULT hr = S_OK;
        if (list) {
            const std::vector<Entry>& entries = list->entries;
            for (size_t at = 0; at < entries.size();) {
                hr = WalkPlanar(*list, &at, width, *sample);
                if (FAILED(hr)) return hr;
                if (hr == S_OK) continue;
                const Entry& e = entries[at++];
                DWORD in = 2, out = 2;
                if (e.plugIn) {
                    if (!e.plugIn->HasPlugIn()) continue;
                    e.plugIn->GetInputStreamChannels(0, &in);
                } else {
                    in = e.standIn->Channels();
                }
                hr = Convert(*sample, width, in, MixSampleBits(m_owner.m_services.plugIns.mixWidth));
                if (FAILED(hr)) return hr;
                hr = e.processor->ProcessInput(0, *sample);
                (*sample)->Release();
                *sample = nullptr;
                if (FAILED(hr)) return hr;
                hr = e.processor->ProcessOutput(0, sample);
                if (hr != S_OK || !*sample) return FAILED(hr) ? hr : S_FALSE;
                out = in;
                if (e.plugIn && !(e.plugIn->IsPassing() && !e.plugIn->LatencyFrames())) e.plugIn->GetOutputStreamChannels(0, &out);
                width = out;
            }
        }
        return Convert(*sample, width, binWidth, MixSampleBits(m_owner.m_services.plugIns.mixWidth));
    }

    CEffectsBin& m_owner;
    IMediaSample* m_pending = nullptr;
    bool m_stopped = true;
    std::vector<float> m_planes;  // two channels of m_planeFrames, for runs of planar plug-ins
    float* m_planeAt = nullptr;   // the first channel, on a cache line's start within m_planes
    size_t m_planeStride = 0;     // from one channel to the next
    DWORD m_planeFrames = 0;

    friend class CEffectsBin;
};

// The model's read view of the chain.
class CEffectsBin::Chain final : public IFxChain {
public:
    explicit Chain(CEffectsBin& owner) : m_owner(owner), m_editable(*this), m_eq(*this), m_eqState(*this) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** object) override { return Face(riid, object, this); }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Every entry, the built-in EQ's node among them.
    LONG GetCount() override { return m_owner.GetCount(); }
    BOOL GetEntryInfo(LONG index, FxEntryInfo* info) override {
        if (!info) return FALSE;
        std::lock_guard<std::mutex> hold(m_owner.m_edit);
        List* list = m_owner.m_list.load();
        if (index < 0 || size_t(index) >= list->entries.size()) return FALSE;
        *info = FxEntryInfo{};
        const Entry& e = list->entries[size_t(index)];
        info->flags1 = info->flags2 = 1;
        if (!e.plugIn) {
            info->bypassed = TRUE;
            const char16_t label[] = u"Delay compensation";
            std::copy(std::begin(label), std::end(label), info->name);
            return TRUE;
        }
        info->classId = e.plugIn->ClassId();
        info->instanceId = e.plugIn->InstanceId();
        info->bypassed = e.plugIn->GetBypass();
        CString name;
        e.plugIn->GetName(&name);
        const std::u16string text(name.GetString());
        const size_t n = std::min<size_t>(text.size(), 63);
        std::copy(text.begin(), text.begin() + long(n), info->name);
        info->name[n] = 0;
        return TRUE;
    }
    BOOL GetPlugIn(LONG index, IUnknown** plugIn) override {
        if (!plugIn) return FALSE;
        *plugIn = nullptr;
        std::lock_guard<std::mutex> hold(m_owner.m_edit);
        List* list = m_owner.m_list.load();
        if (index < 0 || size_t(index) >= list->entries.size()) return FALSE;
        const Entry& e = list->entries[size_t(index)];
        if (!e.plugIn) return FALSE;
        *plugIn = e.plugIn->GetPlugInObject();
        return *plugIn != nullptr;
    }

private:
    // The editing face: the entries the user sees, the built-in EQ's node left out.
    class Editable final : public IEditableFxChain {
    public:
        explicit Editable(Chain& chain) : m_chain(chain) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** object) override { return m_chain.Face(riid, object, this); }
        STDMETHODIMP_(ULONG) AddRef() override { return 1; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        LONG GetCount() override {
            std::lock_guard<std::mutex> hold(Bin().m_edit);
            LONG n = LONG(Bin().m_list.load()->entries.size());
            return Bin().m_eqNode ? n - 1 : n;
        }
        BOOL GetEntryInfo(LONG index, FxEntryInfo* info) override {
            const LONG at = At(index);
            return at >= 0 && m_chain.GetEntryInfo(at, info);
        }
        BOOL GetPlugIn(LONG index, IUnknown** plugIn) override {
            if (plugIn) *plugIn = nullptr;
            const LONG at = At(index);
            return at >= 0 && m_chain.GetPlugIn(at, plugIn);
        }
        BOOL IsBypassed() override { return Bin().GetChainBypass(); }
        HRESULT SetBypassed(BOOL bypassed) override {
            Bin().SetChainBypass(bypassed);
            return S_OK;
        }
        HRESULT SetDocument(IUnknown* document) override { return Bin().SetDocument(document); }
        HRESULT InsertPlugIn(LONG index, const FxEntryInfo& info, LONG mode, IUnknown** plugIn) override {
            if (plugIn) *plugIn = nullptr;
            // Only a fresh plug-in of the entry's class is made here.
            if (mode != 3) return EngineFail(E_INVALIDARG);
            LONG at = -1;
            {
                std::lock_guard<std::mutex> hold(Bin().m_edit);
                const List& list = *Bin().m_list.load();
                const LONG shown = LONG(list.entries.size()) - (Bin().m_eqNode ? 1 : 0);
                if (index >= 0 && index <= shown) at = index + (EqAtHead(list) ? 1 : 0);
            }
            // A class that cannot be made is refused (the caller may offer to leave it out): no
            // placeholder stands in for a fresh plug-in.
            return Bin().InsertLike(at, info.classId, kDxCreateConnections, &info, plugIn);
        }

    private:
        CEffectsBin& Bin() { return m_chain.m_owner; }
        bool EqAtHead(const List& list) {
            return Bin().m_eqNode && !list.entries.empty() && list.entries.front().plugIn == Bin().m_eqNode;
        }
        // The entry index of a shown index; -1 when there is none.
        LONG At(LONG index) {
            std::lock_guard<std::mutex> hold(Bin().m_edit);
            const List& list = *Bin().m_list.load();
            LONG seen = 0;
            for (size_t i = 0; i < list.entries.size(); ++i) {
                if (Bin().m_eqNode && list.entries[i].plugIn == Bin().m_eqNode) continue;
                if (seen++ == index) return LONG(i);
            }
            return -1;
        }
        Chain& m_chain;
    };

    // The built-in EQ's state in a memory block: the hosted EQ's own saved form, the one the bin
    // saves for it among its plug-ins.
    class EqState final : public IBusEqState {
    public:
        explicit EqState(Chain& chain) : m_chain(chain) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
            if (!object) return E_POINTER;
            *object = IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IBusEqState) ? this : nullptr;
            return *object ? S_OK : E_NOINTERFACE;
        }
        STDMETHODIMP_(ULONG) AddRef() override { return 1; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        STDMETHODIMP SaveToHGlobal(HGLOBAL block) override {
            if (!block) return EngineFail(E_INVALIDARG);
            IEqProxy* proxy = Proxy();
            if (!proxy) return EngineFail(E_FAIL);
            std::vector<BYTE> bytes;
            const HRESULT hr = proxy->SaveState(&bytes);
            proxy->Release();
            if (FAILED(hr)) return EngineFail(hr);
            if (GlobalReAlloc(block, bytes.size(), GMEM_MOVEABLE | GMEM_ZEROINIT) != block)
                return EngineFail(E_OUTOFMEMORY);
            if (bytes.empty()) return S_OK;
            void* at = GlobalLock(block);
            if (!at) return EngineFail(E_OUTOFMEMORY);
            std::memcpy(at, bytes.data(), bytes.size());
            GlobalUnlock(block);
            return S_OK;
        }
        // The bytes are read at once: the caller keeps (and frees) the block.
        STDMETHODIMP LoadFromHGlobal(HGLOBAL block) override {
            if (!block) return EngineFail(E_INVALIDARG);
            const SIZE_T size = GlobalSize(block);
            std::vector<BYTE> bytes(size);
            if (size) {
                const void* at = GlobalLock(block);
                if (!at) return EngineFail(E_INVALIDARG);
                std::memcpy(bytes.data(), at, size);
                GlobalUnlock(block);
            }
            IEqProxy* proxy = Proxy();
            if (!proxy) return EngineFail(E_FAIL);
            const HRESULT hr = proxy->LoadState(bytes);
            proxy->Release();
            return FAILED(hr) ? EngineFail(hr) : S_OK;
        }

    private:
        IEqProxy* Proxy() {
            IEqProxy* proxy = nullptr;
            if (m_chain.m_owner.GetEqProxy(&proxy) != S_OK) return nullptr;
            return proxy;
        }
        Chain& m_chain;
    };

    // A bus bin's built-in EQ as the settings copy reaches it.
    class BusEq final : public IBusBinEq {
    public:
        explicit BusEq(Chain& chain) : m_chain(chain) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** object) override { return m_chain.Face(riid, object, this); }
        STDMETHODIMP_(ULONG) AddRef() override { return 1; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
        // The state face stands for the EQ whether or not it is in the chain yet; its saving and
        // loading fail while it is not.
        STDMETHODIMP GetEq(IBusEqState** eq) override {
            if (!eq) return EngineFail(E_POINTER);
            *eq = &m_chain.m_eqState;
            return S_OK;
        }
        STDMETHODIMP GetEqPlugIn(IUnknown** plugIn) override {
            if (!plugIn) return EngineFail(E_POINTER);
            *plugIn = nullptr;
            CEffectsBin& bin = m_chain.m_owner;
            std::lock_guard<std::mutex> hold(bin.m_edit);
            if (bin.m_eqNode) *plugIn = bin.m_eqNode->GetPlugInObject();
            return *plugIn ? S_OK : E_FAIL;
        }
        STDMETHODIMP_(BOOL) IsEqBypassed() override { return m_chain.m_owner.IsEqEnabled() ? FALSE : TRUE; }
        STDMETHODIMP EnableEq(BOOL enable) override { return m_chain.m_owner.EnableEq(enable); }

    private:
        Chain& m_chain;
    };

    // The faces answer for one another; the EQ's only on a bus's bin.
    HRESULT Face(REFIID riid, void** object, IUnknown* self) {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (IsEqualGUID(riid, IID_IUnknown)) *object = self;
        else if (IsEqualGUID(riid, IID_IEditableFxChain)) *object = static_cast<IEditableFxChain*>(&m_editable);
        else if (IsEqualGUID(riid, IID_IBusBinEq) && m_owner.m_owner) *object = static_cast<IBusBinEq*>(&m_eq);
        return *object ? S_OK : E_NOINTERFACE;
    }

    CEffectsBin& m_owner;
    Editable m_editable;
    BusEq m_eq;
    EqState m_eqState;
};

// The bin's saved form.
class CEffectsBin::Persist final : public COVKPersistObject {
public:
    explicit Persist(CEffectsBin& owner)
        : COVKPersistObject(PERSIST_CEffectsBin_CEffectsBinPersist.Tag()), m_owner(owner) {}
    BOOL IsInlineOnly() override { return !PERSIST_CEffectsBin_CEffectsBinPersist.indexed; }
    // A load that fails leaves the bin as it was.
    STDMETHOD(Load)(IStream* stream) override {
        m_loaded.clear();
        m_haveChain = false;
        m_eqInChain = 0;
        // The node state loads in place: a copy of what it was puts it back after a failure.
        IStream* kept = nullptr;
        IPersistStreamInit* nodeState = m_owner.m_node->GetPersistObject();
        if (nodeState && SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &kept)) && FAILED(nodeState->Save(kept, FALSE))) {
            kept->Release();
            kept = nullptr;
        }
        const HRESULT hr = COVKPersistObject::Load(stream);
        if (FAILED(hr)) {
            for (CDxPlugIn* node : m_loaded) delete node;
            m_loaded.clear();
            if (kept) {
                LARGE_INTEGER zero{};
                kept->Seek(zero, STREAM_SEEK_SET, nullptr);
                nodeState->Load(kept);
            }
        }
        if (kept) kept->Release();
        if (FAILED(hr)) return hr;
        if (m_haveChain) m_owner.Adopt(std::move(m_loaded), m_bypass, m_reserved, m_placement, m_eqInChain);
        m_loaded.clear();
        return S_OK;
    }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* ar) override {
        if (!ar) return E_POINTER;
        switch (PersistTagVersion(tag)) {
        case 0: return ar->IsStoring() ? StoreChain(ar) : LoadChain(ar);
        case 1: {
            DWORD eqInChain = m_owner.m_eqNode ? 1 : 0, placement = m_owner.m_eqPlacement;
            HRESULT hr = ar->SerializeDWord(&eqInChain);
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&placement);
            if (FAILED(hr)) return hr;
            if (!ar->IsStoring()) {
                m_eqInChain = eqInChain;
                m_placement = placement;
            }
            return S_OK;
        }
        case 2: {
            DWORD head = 0;
            HRESULT hr = ar->SerializeDWord(&head);
            if (FAILED(hr)) return hr;
            if (!ar->IsStoring() && head) return Refuse(g_headLogged, "the saved bin holds a pitch head, which is not part of this program");
            return S_OK;
        }
        default: return E_INVALIDARG;
        }
    }

private:
    HRESULT StoreChain(CPersistArchive* ar) {
        std::lock_guard<std::mutex> hold(m_owner.m_edit);
        HRESULT hr = ar->SerializeChild(m_owner.m_node->GetPersistObject());
        DWORD bypass = m_owner.m_bypass.load() ? 1 : 0, reserved = m_owner.m_reserved, count = 0;
        List* list = m_owner.m_list.load();
        for (const Entry& e : list->entries)
            if (e.plugIn) ++count;
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&bypass);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&reserved);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&count);
        for (const Entry& e : list->entries)
            if (SUCCEEDED(hr) && e.plugIn) hr = ar->SerializeChild(e.plugIn->GetPersistObject());
        // A plug-in that could not save is told with its bus (a track's bin is its track's
        // node, which the document names); a clip's bin is named by its clip.
        if (FAILED(hr) && m_owner.m_owner)
            NamePlugInSaveFaultOwner(PlugInHolder::kBus, m_owner.m_owner->GetBusId(), m_owner.Name().c_str());
        return hr;
    }
    HRESULT LoadChain(CPersistArchive* ar) {
        HRESULT hr = ar->SerializeChild(m_owner.m_node->GetPersistObject());
        DWORD count = 0;
        m_bypass = 0;
        m_reserved = 0;
        m_placement = m_owner.m_eqPlacement;
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&m_bypass);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&m_reserved);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&count);
        if (FAILED(hr)) return hr;
        // Each plug-in is at least a chunk header: a count the payload cannot hold is damage.
        if (count > DWORD(kMaxPlugIns)) return EngineFail(STG_E_READFAULT);
        hr = ar->CheckRemaining(count, 8);
        if (FAILED(hr)) return hr;
        for (DWORD i = 0; i < count; ++i) {
            CDxPlugIn* node = nullptr;
            hr = CDxPlugIn::Create(&node, GUID_NULL, GUID_NULL, kDxCreateConnections, m_owner.m_services.plugIns);
            if (FAILED(hr)) return hr;
            m_loaded.push_back(node);
            hr = ar->SerializeChild(node->GetPersistObject());
            if (FAILED(hr)) return hr;
            if (node->ClassId() == GUID_NULL) return EngineFail(STG_E_READFAULT);
        }
        m_haveChain = true;
        return S_OK;
    }
    static HRESULT Refuse(std::atomic<bool>& logged, const char* why) {
        LogAbsentOnce(logged, g_audioEngineLog, why);
        return EngineFail(E_NOTIMPL);
    }

    CEffectsBin& m_owner;
    std::vector<CDxPlugIn*> m_loaded;
    bool m_haveChain = false;
    DWORD m_bypass = 0;
    DWORD m_reserved = 0;
    DWORD m_placement = 0;
    DWORD m_eqInChain = 0;
};

CEffectsBin::CEffectsBin(IAudioBus* ownerBus, const FxHostServices& services)
    : m_owner(ownerBus),
      m_services(services),
      m_list(new List),
      m_node(std::make_unique<Node>(*this)),
      m_chain(std::make_unique<Chain>(*this)),
      m_persist(std::make_unique<Persist>(*this)) {
    if (!ownerBus) {
        m_containerId = kTrackBinContainer;
    } else {
        m_containerNumber = ownerBus->GetBusId();
        m_containerId = BusContainer(ownerBus->GetBusKind());
    }
}

HRESULT CEffectsBin::FollowOwner() {
    if (!m_owner) return S_OK;
    std::lock_guard<std::mutex> hold(m_edit);
    const GUID containerId = BusContainer(m_owner->GetBusKind());
    const LONG number = m_owner->GetBusId();
    if (IsEqualGUID(containerId, m_containerId) && number == m_containerNumber) return S_OK;
    m_containerId = containerId;
    m_containerNumber = number;
    HRESULT first = S_OK;
    const auto keep = [&first](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    };
    for (const Entry& e : m_list.load()->entries) {
        if (!e.plugIn) continue;
        keep(e.plugIn->MoveParamConnections(containerId, number));
        if (e.plugIn->Rack()) keep(NameRackEntry(e.plugIn, containerId, number));
    }
    if (m_eqNode && m_eqConnections.Count()) keep(m_eqConnections.Restamp(containerId, number, m_eqNode->InstanceId()));
    return FAILED(first) ? EngineFail(first) : S_OK;
}

CEffectsBin::~CEffectsBin() {
    ForgetEq();
    for (const AwaitingLayout& a : m_awaitingLayout) DeleteNode(a.node);
    m_awaitingLayout.clear();
    m_node->Drop();
    List* list = m_list.exchange(nullptr);
    if (list) {
        for (const Entry& e : list->entries) {
            if (e.plugIn) (void)ReleaseSynth(e.plugIn);
            Destroy(e);
        }
        delete list;
    }
    // The plug-ins leave their groups before the document goes.
    if (m_automation) m_automation->Release();
    m_automation = nullptr;
}

void CEffectsBin::Destroy(const Entry& entry) {
    if (entry.plugIn) DeleteNode(entry.plugIn);
    if (entry.standIn) delete entry.standIn;
}

IAudioProcessor* CEffectsBin::Processor() { return m_node.get(); }

IPersistStreamInit* CEffectsBin::GetPersistObject() { return m_persist->GetPersistStreamInitFace(); }

IFxChain* CEffectsBin::GetFxChain() { return m_chain.get(); }

HRESULT CEffectsBin::SetDocument(IUnknown* document) {
    m_document = document;
    return S_OK;
}

HRESULT CEffectsBin::DropBufferedState() {
    m_node->Drop();
    return S_OK;
}

DWORD CEffectsBin::InputWidth() {
    DWORD channels = 2;
    if (FAILED(m_node->CAudioProcessor::GetInputStreamChannels(0, &channels)) || channels < 1) channels = 2;
    return channels;
}

std::u16string CEffectsBin::Name() {
    CString name;
    if (m_owner) m_owner->GetName(&name);
    else m_node->GetName(&name);
    return std::u16string(name.GetString());
}

std::unique_ptr<CEffectsBin::List> CEffectsBin::CopyList() {
    auto next = std::make_unique<List>();
    next->entries = m_list.load()->entries;
    return next;
}

void CEffectsBin::WaitForPasses() {
    const unsigned long long seen = m_entered.load(std::memory_order_seq_cst);
    while (m_left.load(std::memory_order_seq_cst) < seen) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void CEffectsBin::Publish(std::unique_ptr<List> next, std::vector<Entry> dropped) {
    try {
        next->row.assign(next->entries.size(), planar::RowItem{});
    } catch (const std::bad_alloc&) {
        next->row.clear();  // the chain plays through each plug-in's pins
    }
    List* old = m_list.exchange(next.release(), std::memory_order_seq_cst);
    // Every pass that began before the exchange may still read the old list.
    WaitForPasses();
    delete old;
    for (const Entry& e : dropped) Destroy(e);
}

// Keeps every pass off the plug-ins for a scope: a pass that begins after the flag is seen plays
// the input through, and those begun before it are waited for.
class CEffectsBin::Hold {
public:
    explicit Hold(CEffectsBin& bin) : m_bin(bin) {
        m_bin.m_holding.store(true, std::memory_order_seq_cst);
        m_bin.WaitForPasses();
    }
    ~Hold() { m_bin.m_holding.store(false, std::memory_order_seq_cst); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    CEffectsBin& m_bin;
};

LONG CEffectsBin::GetCount() {
    std::lock_guard<std::mutex> hold(m_edit);
    return LONG(m_list.load()->entries.size());
}

LONG CEffectsBin::GetPlugInCount() {
    std::lock_guard<std::mutex> hold(m_edit);
    LONG n = 0;
    for (const Entry& e : m_list.load()->entries)
        if (e.plugIn) ++n;
    return n;
}

HRESULT CEffectsBin::ConnectNode(CDxPlugIn* node, DWORD width) {
    if (!node->HasPlugIn()) return S_OK;
    node->SetTopology(Topology());
    HRESULT hr = node->SetSampleRate(m_node->SampleRate());
    if (FAILED(hr)) return hr;
    hr = FitLinker(node, width);
    if (FAILED(hr)) return hr;
    hr = node->SetInputStreamChannels(0, width);
    // A track's bin keeps its width; a bus tries the other one.
    if (FAILED(hr) && m_owner && width <= 2) hr = node->SetInputStreamChannels(0, width == 2 ? 1 : 2);
    if (FAILED(hr)) return EngineFail(hr);
    DWORD in = width;
    node->GetInputStreamChannels(0, &in);
    return node->Prime(in, kPrimeFrames);
}

HRESULT CEffectsBin::FitLinker(CDxPlugIn* node, DWORD width) {
    const bool surround = width > 2 && m_surround && m_surround->m_channelCount == width;
    HRESULT hr = S_OK;
    if (surround) {
        hr = node->SetOwner(m_surround);
        if (FAILED(hr)) return hr;
        if (node->IsLinked()) return S_OK;
        // A plug-in that takes the layout's width whole is not wrapped (S_FALSE: one that must
        // not be given it runs in channel pairs, and the user is told).
        if (hr == S_FALSE) m_tellFiveMainChannels.store(true);
        if (hr == S_OK && SUCCEEDED(node->SetInputStreamChannels(0, width))) return S_OK;
        // The linker's instances are not the rack's entry: the synth leaves the rack first, and
        // the bin hosts the linked synth itself.
        const bool synth = IsSoftSynth(node);
        hr = LeaveRack(node);
        if (SUCCEEDED(hr)) hr = node->LinkIntoLinker();
        if (SUCCEEDED(hr) && synth) node->SetSelfHosted(TRUE);
    } else if (node->IsLinked()) {
        hr = ReleaseSynth(node);
        if (SUCCEEDED(hr)) hr = node->UnlinkFromLinker();
        if (SUCCEEDED(hr)) hr = JoinRack(node);
    } else {
        return S_OK;
    }
    if (FAILED(hr)) return EngineFail(hr);
    (void)ConnectParams(node);
    return S_OK;
}

HRESULT CEffectsBin::Renegotiate() {
    Edit edit(*this, kEditRebuild);
    Hold hold(*this);
    List* list = m_list.load();
    HRESULT first = S_OK;
    for (size_t i = 0; i < list->entries.size(); ++i) {
        CDxPlugIn* node = list->entries[i].plugIn;
        if (!node || !node->HasPlugIn()) continue;
        const HRESULT hr = ConnectNode(node, InputWidthAt(*list, i));
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

HRESULT CEffectsBin::ApplySurroundConfig(CSurroundConfig* config) {
    m_surround = config;
    // One that cannot be made or connected even now goes, told as at a load: the rest stays.
    if (m_surround && !m_awaitingLayout.empty()) (void)PlaceAwaitingLayout();
    if (InputWidth() <= 2 || GetPlugInCount() == 0) return S_OK;
    return Renegotiate();
}

HRESULT CEffectsBin::PlaceAwaitingLayout() {
    Edit edit(*this, kEditRebuild);
    auto next = CopyList();
    std::vector<Entry> dropped;
    HRESULT first = S_OK;
    size_t placed = 0;
    for (const AwaitingLayout& a : m_awaitingLayout) {
        // Its place counts the entries loaded before it, and those that waited with it.
        const size_t at = InsertionPoint(*next, LONG(a.at + placed));
        if (TakeLoadedNode(a.node, a.savedId, *next, at, &dropped)) ++placed;
        else if (SUCCEEDED(first)) first = E_FAIL;
    }
    m_awaitingLayout.clear();
    Publish(std::move(next), std::move(dropped));
    return EngineFail(first);
}

HRESULT CEffectsBin::InsertPlugIn(LONG index, const GUID& classId, DWORD flags) {
    return InsertLike(index, classId, flags, nullptr, nullptr);
}

HRESULT CEffectsBin::InsertLike(LONG index, const GUID& classId, DWORD flags, const FxEntryInfo* like,
                                IUnknown** plugIn) {
    if (plugIn) *plugIn = nullptr;
    if (classId == GUID_NULL) return EngineFail(E_INVALIDARG);
    Edit edit(*this, kEditRebuild);
    auto next = CopyList();
    if (LONG(next->entries.size()) >= kMaxPlugIns) return EngineFail(E_OUTOFMEMORY);
    GUID id = like ? like->instanceId : GUID_NULL;
    for (const Entry& e : next->entries)
        if (e.plugIn && IsEqualGUID(e.plugIn->InstanceId(), id)) id = GUID_NULL;
    if (IsEqualGUID(id, GUID_NULL)) id = NewGuid();
    CDxPlugIn* node = nullptr;
    HRESULT hr = CDxPlugIn::Create(&node, classId, id, flags, m_services.plugIns);
    if (FAILED(hr) || !node->HasPlugIn()) {
        delete node;
        return FAILED(hr) ? hr : EngineFail(E_FAIL);
    }
    if (like) {
        node->SetBypass(like->bypassed ? TRUE : FALSE);
        CString name;
        node->GetName(&name);
        if (name.IsEmpty() && like->name[0] != 0) {
            WCHAR given[64] = {};
            std::copy(like->name, like->name + 63, given);
            node->SetName(given);
        }
    }
    const size_t at = InsertionPoint(*next, index);
    const HRESULT connected = ConnectNode(node, InputWidthAt(*next, at));
    if (FAILED(connected)) {
        delete node;
        return connected;
    }
    node->SetChainBypass(m_bypass.load());
    const HRESULT joined = JoinRack(node);
    if (FAILED(joined)) {
        delete node;
        return EngineFail(joined);
    }
    (void)ConnectParams(node);
    next->entries.insert(next->entries.begin() + long(at), Entry{node, node, nullptr});
    Publish(std::move(next), {});
    if (plugIn) *plugIn = node->GetPlugInObject();
    return hr;
}

DWORD CEffectsBin::InputWidthAt(const List& list, size_t at) {
    DWORD width = InputWidth();
    for (size_t i = 0; i < at && i < list.entries.size(); ++i) {
        const Entry& e = list.entries[i];
        if (e.plugIn && e.plugIn->HasPlugIn()) e.plugIn->GetOutputStreamChannels(0, &width);
        else if (e.standIn) width = e.standIn->Channels();
    }
    return width;
}

BOOL CEffectsBin::RemovePlugIn(LONG index) {
    // A stand-in keeps the chain's latency and widths: the graph stays as it is prepared.
    Edit edit(*this, 0);
    auto next = CopyList();
    if (index < 0 || size_t(index) >= next->entries.size()) return FALSE;
    Entry removed = next->entries[size_t(index)];
    if (!removed.plugIn) return FALSE;
    // Playing: what the plug-in held keeps coming, through its delay line.
    const bool standIn = !m_node->m_stopped && removed.plugIn->LatencyFrames() > 0;
    std::unique_ptr<StandIn> replacement;
    if (standIn) {
        try {
            replacement = std::make_unique<StandIn>(CDxPlugIn::DelayLine{}, MixSampleBytes(m_services.plugIns.mixWidth));
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
    }
    // The rack lets the synth go first: when it refuses, the node stays in the chain.
    if (FAILED(ReleaseSynth(removed.plugIn))) return FALSE;
    if (removed.plugIn == m_eqNode) ForgetEq();
    if (!standIn) {
        edit.Rebuild();
        next->entries.erase(next->entries.begin() + index);
    } else {
        replacement->Take(removed.plugIn->TakeDelayLine());
        StandIn* raw = replacement.release();
        next->entries[size_t(index)] = Entry{raw, nullptr, raw};
    }
    Publish(std::move(next), {removed});
    return TRUE;
}

HRESULT CEffectsBin::RemoveAllPlugIns() {
    Edit edit(*this, kEditRebuild);
    std::vector<Entry> dropped = m_list.load()->entries;
    ForgetEq();
    // Every synth leaves the rack: the chain empties whatever the rack says.
    for (const Entry& e : dropped)
        if (e.plugIn) (void)ReleaseSynth(e.plugIn);
    Publish(std::make_unique<List>(), std::move(dropped));
    return S_OK;
}

BOOL CEffectsBin::MovePlugIn(LONG index, CEffectsBin* destination, LONG destinationIndex) {
    if (!destination || destination == this) {
        Edit edit(*this, kEditRebuild);
        auto next = CopyList();
        const LONG n = LONG(next->entries.size());
        if (index < 0 || index >= n) return FALSE;
        const Entry moving = next->entries[size_t(index)];
        // The EQ's place is its placement.
        if (!moving.plugIn || moving.plugIn == m_eqNode) return FALSE;
        next->entries.erase(next->entries.begin() + index);
        const size_t to = InsertionPoint(*next, destinationIndex);
        next->entries.insert(next->entries.begin() + long(to), moving);
        // Widths behind the move follow the new order: a node whose width changes is connected
        // again, in order, while no pass runs through the chain.
        std::optional<Hold> hold;
        for (size_t i = std::min<size_t>(to, size_t(index)); i < next->entries.size(); ++i) {
            CDxPlugIn* node = next->entries[i].plugIn;
            if (!node) continue;
            DWORD now = 0;
            const DWORD width = InputWidthAt(*next, i);
            if (SUCCEEDED(node->GetInputStreamChannels(0, &now)) && now == width) continue;
            if (!hold) hold.emplace(*this);
            ConnectNode(node, width);
        }
        Publish(std::move(next), {});
        return TRUE;
    }
    CDxPlugIn* node = nullptr;
    {
        Edit edit(*this, kEditRebuild);
        auto next = CopyList();
        if (index < 0 || size_t(index) >= next->entries.size() || !next->entries[size_t(index)].plugIn) return FALSE;
        node = next->entries[size_t(index)].plugIn;
        if (node == m_eqNode) return FALSE;
        next->entries.erase(next->entries.begin() + index);
        Publish(std::move(next), {});
    }
    node->Stop();
    const bool sameDocument = m_automation && m_automation == destination->m_automation;
    if (destination->Attach(node, destinationIndex, sameDocument, false)) return TRUE;
    // Refused: the plug-in goes back to its place here rather than being lost.
    if (!Attach(node, index, true, true)) {
        (void)ReleaseSynth(node);
        DeleteNode(node);
    }
    return FALSE;
}

bool CEffectsBin::Attach(CDxPlugIn* node, LONG index, bool sameDocument, bool returning) {
    Edit edit(*this, kEditRebuild);
    auto next = CopyList();
    const size_t at = InsertionPoint(*next, index);
    // A refusal leaves the node to the caller, which puts it back where it was.
    if (LONG(next->entries.size()) >= kMaxPlugIns || FAILED(ConnectNode(node, InputWidthAt(*next, at))) ||
        (!returning && FAILED(TakeOverSynth(node))))
        return false;
    node->SetChainBypass(m_bypass.load());
    // The connections carry the bin they were made in. Within one document they follow the node,
    // envelopes and all; from another they are made again here.
    if (!sameDocument || !node->GetParamConnectionCount() ||
        FAILED(node->MoveParamConnections(m_containerId, m_containerNumber))) {
        // The new groups start from their neutral values, which they would hand the plug-in: its
        // state is kept across, and the groups are told its values.
        std::vector<BYTE> state;
        IUnknown* object = node->GetPlugInObject();
        const bool saved = object && SavePlugInState(object, &state, kMaxMovedStateBytes) == S_OK;
        node->ReleaseParamConnections();
        (void)ConnectParams(node);
        if (saved && SUCCEEDED(LoadPlugInState(object, state))) (void)node->SnapshotParams();
        if (object) object->Release();
    }
    next->entries.insert(next->entries.begin() + long(at), Entry{node, node, nullptr});
    Publish(std::move(next), {});
    return true;
}

CDxPlugIn* CEffectsBin::GetPlugInNode(LONG index) {
    std::lock_guard<std::mutex> hold(m_edit);
    List* list = m_list.load();
    if (index < 0 || size_t(index) >= list->entries.size()) return nullptr;
    return list->entries[size_t(index)].plugIn;
}

BOOL CEffectsBin::GetPlugInBypass(LONG index) {
    CDxPlugIn* node = GetPlugInNode(index);
    return node ? node->GetBypass() : TRUE;
}

HRESULT CEffectsBin::SetPlugInBypass(LONG index, BOOL bypass) {
    // A bypassed plug-in keeps its latency and width (its delay line runs): nothing to prepare.
    Edit edit(*this, 0);
    List* list = m_list.load();
    if (index < 0 || size_t(index) >= list->entries.size() || !list->entries[size_t(index)].plugIn)
        return EngineFail(E_INVALIDARG);
    CDxPlugIn* node = list->entries[size_t(index)].plugIn;
    node->SetBypass(bypass);
    // A registered synth's rack entry plays while the plug-in does (a failure is the engine's
    // last error; the bypass stands).
    if (ISynthRack* rack = node->Rack()) {
        IUnknown* filter = node->GetPlugInObject();
        LONG entry = -1;
        HRESULT hr = rack->FindSynthByFilter(filter, &entry);
        if (SUCCEEDED(hr)) hr = rack->EnableSynth(entry, bypass ? FALSE : TRUE);
        if (filter) filter->Release();
        if (FAILED(hr)) (void)EngineFail(hr);
    }
    return S_OK;
}

void CEffectsBin::SetChainBypass(BOOL bypass) {
    Edit edit(*this, 0);
    m_bypass.store(bypass ? TRUE : FALSE);
    for (const Entry& e : m_list.load()->entries)
        if (e.plugIn && e.plugIn != m_eqNode) e.plugIn->SetChainBypass(m_bypass.load());
    FollowChainBypassInRack();
}

void CEffectsBin::FollowChainBypassInRack() {
    // The rack's entries of this bin's synths take part in playback only while the chain plays.
    for (const Entry& e : m_list.load()->entries) {
        ISynthRack* rack = e.plugIn ? e.plugIn->Rack() : nullptr;
        IUnknown* plugIn = rack ? e.plugIn->GetPlugInObject() : nullptr;
        if (!plugIn) continue;
        LONG entry = -1;
        HRESULT hr = rack->FindSynthByFilter(plugIn, &entry);
        if (SUCCEEDED(hr)) hr = rack->EnableSynth(entry, m_bypass.load() || e.plugIn->GetBypass() ? FALSE : TRUE);
        plugIn->Release();
        if (FAILED(hr)) {
            (void)EngineFail(hr);
            return;
        }
    }
}

HRESULT CEffectsBin::MeasurePluginLatency(IAudioProcessor* plugin, DWORD* frames) {
    if (!frames) return EngineFail(E_POINTER);
    *frames = 0;
    std::lock_guard<std::mutex> hold(m_edit);
    for (const Entry& e : m_list.load()->entries)
        if (e.processor == plugin && e.plugIn) {
            *frames = e.plugIn->LatencyFrames();
            return S_OK;
        }
    return EngineFail(E_INVALIDARG);
}

HRESULT CEffectsBin::GetChainLatency(DWORD* frames) {
    if (!frames) return EngineFail(E_POINTER);
    *frames = 0;
    std::lock_guard<std::mutex> hold(m_edit);
    for (const Entry& e : m_list.load()->entries) {
        // A stand-in delays by what its plug-in did until the stop: the buses stay aligned to it.
        if (e.standIn) *frames += e.standIn->LatencyFrames();
        if (!e.plugIn || !e.plugIn->HasPlugIn()) continue;
        // A bypassed plug-in keeps its latency through its delay line.
        *frames += e.plugIn->LatencyFrames();
    }
    return S_OK;
}

HRESULT CEffectsBin::PrimeAll() {
    std::lock_guard<std::mutex> hold(m_edit);
    auto next = CopyList();
    for (size_t i = 0; i < next->entries.size(); ++i) {
        const Entry& e = next->entries[i];
        if (!e.plugIn || !e.plugIn->HasPlugIn()) continue;
        DWORD in = 2;
        e.plugIn->GetInputStreamChannels(0, &in);
        HRESULT hr = e.plugIn->Prime(in, kPrimeFrames);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CEffectsBin::StopChain() {
    std::lock_guard<std::mutex> hold(m_edit);
    auto next = CopyList();
    std::vector<Entry> dropped;
    HRESULT first = S_OK;
    for (auto it = next->entries.begin(); it != next->entries.end();) {
        if (it->standIn) {
            dropped.push_back(*it);
            it = next->entries.erase(it);
            continue;
        }
        const HRESULT hr = it->plugIn->Stop();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
        ++it;
    }
    Publish(std::move(next), std::move(dropped));
    return first;
}

bool CEffectsBin::TakeLoadedNode(CDxPlugIn* node, const GUID& savedId, List& next, size_t at, std::vector<Entry>* dropped) {
    const std::u16string binName = Name();
    const UINT message = !m_owner ? kTrackBinMissingPlugIn : m_owner->GetBusKind() == 1 ? kAuxBusMissingPlugIn : kBusMissingPlugIn;
    const DWORD flags = kDxCreatePlaceholder | (m_services.plugIns.inventory ? kDxCreateInventoryOnly : 0);
    CString name;
    node->GetName(&name);
    const std::u16string plugInName(name.GetString());
    // A linked plug-in comes back over the bus's layout.
    if (InputWidth() > 2 && m_surround) (void)node->SetOwner(m_surround);
    const HRESULT hr = node->CreatePlugIn(flags);
    if (hr != S_OK && m_services.reporter)
        m_services.reporter->ReportPlugInProblem(-1, -1, message, plugInName, binName, node->ClassId());
    if (FAILED(hr) || !node->HasPlugIn()) {
        dropped->push_back(Entry{node, node, nullptr});
        return false;
    }
    if (node->ApplyPendingState() != S_OK && hr == S_OK && m_services.reporter)
        m_services.reporter->ReportPlugInProblem(-1, -1, message, plugInName, binName, node->ClassId());
    if (FAILED(ConnectNode(node, InputWidthAt(next, at)))) {
        dropped->push_back(Entry{node, node, nullptr});
        return false;
    }
    node->SetChainBypass(m_bypass.load());
    JoinRackAtLoad(node, savedId);
    (void)ConnectParams(node);
    next.entries.insert(next.entries.begin() + long(at), Entry{node, node, nullptr});
    return true;
}

void CEffectsBin::Adopt(std::vector<CDxPlugIn*> loaded, DWORD bypass, DWORD reserved, DWORD placement, DWORD eqInChain) {
    Edit edit(*this, kEditRebuild);
    ForgetEq();
    m_bypass.store(bypass ? TRUE : FALSE);
    m_reserved = reserved;
    m_eqPlacement = placement;
    auto next = std::make_unique<List>();
    const std::u16string binName = Name();
    std::vector<Entry> dropped;
    for (const AwaitingLayout& a : m_awaitingLayout) dropped.push_back(Entry{a.node, a.node, nullptr});
    m_awaitingLayout.clear();
    for (CDxPlugIn* node : loaded) {
        const GUID savedId = node->InstanceId();
        {
            std::lock_guard<std::mutex> ids(g_idLock);
            const bool taken = g_instanceIds.count(node->InstanceId()) != 0;
            if (node->InstanceId() == GUID_NULL || (taken && !CKeepLoadedPlugInIds::Active())) node->SetInstanceId(NewGuid());
            // A kept id stays the live node's in the set.
            g_instanceIds.emplace(node->InstanceId(), node);
        }
        CString name;
        node->GetName(&name);
        const std::u16string plugInName(name.GetString());
        const std::u16string label = binName.empty() ? plugInName : binName + u": " + plugInName;
        if (m_services.reporter && !m_services.reporter->ConfirmPlugInLoad(label)) {
            // Declined: the node and its state go; the rest of the chain loads.
            dropped.push_back(Entry{node, node, nullptr});
            continue;
        }
        // A surround bus's plug-ins wait for the layout when it has not reached the bin yet.
        if (InputWidth() > 2 && !m_surround) {
            m_awaitingLayout.push_back(AwaitingLayout{next->entries.size(), node, savedId});
            continue;
        }
        TakeLoadedNode(node, savedId, *next, next->entries.size(), &dropped);
    }
    // The EQ's node is the one at its end, when it is the hosted EQ.
    if (eqInChain && m_owner && !next->entries.empty()) {
        CDxPlugIn* end = (placement == 0 ? next->entries.front() : next->entries.back()).plugIn;
        if (end && IsEqualGUID(end->ClassId(), CLSID_HostedEqA) && !end->IsPlaceholder() && SUCCEEDED(BindEq(end, false))) {
            end->SetChainBypass(FALSE);
        } else {
            LogAbsentOnce(g_eqLogged, g_audioEngineLog, "a loaded bin's EQ node is not at the EQ's end of its chain; it stays a plain plug-in");
        }
    }
    std::vector<Entry> old = m_list.load()->entries;
    dropped.insert(dropped.end(), old.begin(), old.end());
    Publish(std::move(next), std::move(dropped));
}

size_t CEffectsBin::InsertionPoint(const List& list, LONG index) const {
    const size_t n = list.entries.size();
    size_t at = index < 0 || size_t(index) > n ? n : size_t(index);
    if (m_eqNode && n > 0) {
        if (m_eqPlacement == 0 && list.entries.front().plugIn == m_eqNode) at = std::max<size_t>(at, 1);
        else if (m_eqPlacement != 0 && list.entries.back().plugIn == m_eqNode) at = std::min(at, n - 1);
    }
    return at;
}

HRESULT CEffectsBin::BindEq(CDxPlugIn* node, bool start) {
    IUnknown* effect = node->GetPlugInObject();
    if (!effect) return EngineFail(E_UNEXPECTED);
    IEqProxy* proxy = nullptr;
    const HRESULT hr = CreateEqProxy(effect, &proxy, start);
    effect->Release();
    if (FAILED(hr)) return EngineFail(hr);
    ForgetEq();
    m_eqProxy = proxy;
    m_eqNode = node;
    // Moves in the hosted effect's own editor reach the proxy's connections through the proxy.
    proxy->SetConnections(&m_eqConnections);
    SetEqEditorCallback(true);
    (void)ConnectEq();
    return S_OK;
}

void CEffectsBin::SetEqEditorCallback(bool on) {
    IUnknown* effect = m_eqNode ? m_eqNode->GetPlugInObject() : nullptr;
    if (!effect) return;
    IMediaParamsSetUICallback* host = nullptr;
    IMediaParamsUICallback* callback = nullptr;
    if (SUCCEEDED(effect->QueryInterface(IID_IMediaParamsSetUICallback, reinterpret_cast<void**>(&host))) && host) {
        host->SetUICallback(nullptr);
        if (on && SUCCEEDED(m_eqProxy->QueryInterface(IID_IMediaParamsUICallback, reinterpret_cast<void**>(&callback))) &&
            callback) {
            // The effect keeps no reference: it is told null before the proxy goes.
            host->SetUICallback(callback);
            callback->Release();
        }
        host->Release();
    }
    effect->Release();
}

void CEffectsBin::ForgetEq() {
    // The connections go before the proxy they drive, and the editor's callback before both.
    if (m_eqProxy) {
        SetEqEditorCallback(false);
        m_eqProxy->SetConnections(nullptr);
    }
    m_eqConnections.Release();
    if (m_eqProxy) m_eqProxy->Release();
    m_eqProxy = nullptr;
    m_eqNode = nullptr;
}

HRESULT CEffectsBin::EnableEq(BOOL on) {
    if (!m_owner) return S_FALSE;
    Edit edit(*this, 0);
    if (on && !m_eqNode) {
        edit.Rebuild();
        auto next = CopyList();
        if (LONG(next->entries.size()) >= kMaxPlugIns) return EngineFail(E_OUTOFMEMORY);
        CDxPlugIn* node = nullptr;
        HRESULT hr = CDxPlugIn::Create(&node, CLSID_HostedEqA, NewGuid(), 0, m_services.plugIns);
        if (hr != S_OK) {
            delete node;
            return FAILED(hr) ? hr : EngineFail(E_FAIL);
        }
        node->SetName(kEqNodeName);
        node->SetBypass(TRUE);
        const size_t at = m_eqPlacement == 0 ? 0 : next->entries.size();
        hr = ConnectNode(node, InputWidthAt(*next, at));
        if (SUCCEEDED(hr)) hr = BindEq(node, true);
        if (FAILED(hr)) {
            delete node;
            return hr;
        }
        next->entries.insert(next->entries.begin() + long(at), Entry{node, node, nullptr});
        Publish(std::move(next), {});
    }
    if (!m_eqNode) return S_FALSE;
    m_eqNode->SetBypass(on ? FALSE : TRUE);
    return S_OK;
}

BOOL CEffectsBin::IsEqEnabled() {
    std::lock_guard<std::mutex> hold(m_edit);
    return m_eqNode && !m_eqNode->GetBypass();
}

HRESULT CEffectsBin::SetEqPosition(DWORD placement) {
    if (placement > 1) return EngineFail(E_INVALIDARG);
    Edit edit(*this, 0);
    if (m_eqNode && (placement != 0) != (m_eqPlacement != 0)) {
        edit.Rebuild();
        auto next = CopyList();
        auto at = std::find_if(next->entries.begin(), next->entries.end(), [&](const Entry& e) { return e.plugIn == m_eqNode; });
        if (at != next->entries.end()) {
            const Entry eq = *at;
            next->entries.erase(at);
            next->entries.insert(placement == 0 ? next->entries.begin() : next->entries.end(), eq);
            // Only a node whose input width changes is connected again.
            for (size_t i = 0; i < next->entries.size(); ++i) {
                CDxPlugIn* node = next->entries[i].plugIn;
                if (!node || !node->HasPlugIn()) continue;
                DWORD now = 0;
                node->GetInputStreamChannels(0, &now);
                const DWORD want = InputWidthAt(*next, i);
                if (now != want) ConnectNode(node, want);
            }
            Publish(std::move(next), {});
        }
    }
    m_eqPlacement = placement;
    return S_OK;
}

// A bus's bin whose first rack synth is not the loop player passes its input through while the
// graph's source counts in (the synth would sound over the count-in's click).
bool CEffectsBin::HeldByCountIn(const List& list) const {
    if (!m_owner) return false;
    CTopologyManager* topology = Topology();
    ITopologySource* source = topology ? topology->GetAudioSource() : nullptr;
    if (!source || source->IsCountInDone()) return false;
    for (const Entry& e : list.entries)
        if (e.plugIn && e.plugIn->Rack()) return !IsEqualGUID(e.plugIn->ClassId(), kLoopPlayerClass);
    return false;
}

CTopologyManager* CEffectsBin::Topology() const {
    auto* bus = dynamic_cast<CAudioBus*>(m_owner);
    return bus ? bus->Topology() : nullptr;
}

ISynthRack* CEffectsBin::ProjectRack() const {
    CTopologyManager* topology = Topology();
    ITopologyDocument* document = topology ? topology->Document() : nullptr;
    return document ? document->GetSynthRack() : nullptr;
}

HRESULT CEffectsBin::JoinRack(CDxPlugIn* node) {
    if (node->IsSelfHosted() || node->Rack() || IsEqualGUID(node->ClassId(), kUnrackedSynthClass)) return S_OK;
    ISynthRack* rack = ProjectRack();
    if (!rack) return S_OK;
    IUnknown* plugIn = node->GetPlugInObject();
    if (!plugIn) return S_OK;
    bool join = false;
    if (node->IsPlaceholder()) {
        // A synth that could not be made keeps its place in the rack only where the rack still
        // lists one of its class under this bin.
        const LONG count = rack->GetEntryCount();
        for (LONG i = 0; i < count && !join; ++i) {
            GUID cls = GUID_NULL, container = GUID_NULL;
            LONG number = 0;
            if (FAILED(rack->GetEntryClassId(i, &cls)) || !IsEqualGUID(cls, node->ClassId())) continue;
            const HRESULT owner = rack->GetSynthOwner(i, &container, &number);
            if (owner == E_NOTIMPL) LogAbsentOnce(g_rackOwnerLogged, g_audioEngineLog, "the synth rack does not name the bins of its entries; a missing synth keeps no rack entry");
            join = SUCCEEDED(owner) && IsEqualGUID(container, m_containerId) && number == m_containerNumber;
        }
        IPlugInPlaceholder* placeholder = nullptr;
        if (join && SUCCEEDED(plugIn->QueryInterface(IID_IPlugInPlaceholder, reinterpret_cast<void**>(&placeholder))) && placeholder) {
            placeholder->SetPlugInKind(1);
            placeholder->Release();
        }
    } else {
        join = IsSoftSynth(node);
    }
    HRESULT hr = S_OK;
    if (join) {
        CString name;
        node->GetName(&name);
        // The loop player, the linker and the pitch head take no part in automation.
        const BOOL automation = IsEqualGUID(node->ClassId(), CLSID_SurroundLinker) ? FALSE : TRUE;
        hr = rack->AddSynth(node->ClassId(), plugIn, node, name.GetString(), node->InstanceId(), m_containerId,
                            m_containerNumber, 1, automation);
        if (SUCCEEDED(hr)) node->SetRack(rack);
    }
    plugIn->Release();
    return hr;
}

void CEffectsBin::JoinRackAtLoad(CDxPlugIn* node, const GUID& savedId) {
    // The project's rack was read first: its entry of this synth, still without a plug-in, is
    // re-bound by the instance id; a placeholder keeps only an entry listed under this bin.
    ISynthRack* project = ProjectRack();
    bool stale = false;
    if (project && !IsEqualGUID(savedId, node->InstanceId()) && !IsEqualGUID(savedId, GUID_NULL)) {
        // The node was given a fresh id (the project is open twice): the entry saved under the
        // old one goes by the new one, keeping its place and port, so that the tracks playing
        // it follow. The entry is this node's by its id and class (one of the rack's own is
        // not); a placeholder takes only an entry listed under this bin, as it joins only there.
        const LONG count = project->GetEntryCount();
        for (LONG i = 0; i < count && !stale; ++i) {
            const GUID* id = project->GetSynthId(i);
            GUID cls = GUID_NULL, container = GUID_NULL;
            LONG number = 0;
            stale = id && IsEqualGUID(*id, savedId) && SUCCEEDED(project->GetEntryClassId(i, &cls)) &&
                    IsEqualGUID(cls, node->ClassId()) && SUCCEEDED(project->GetSynthOwner(i, &container, &number)) &&
                    (!node->IsPlaceholder() || (IsEqualGUID(container, m_containerId) && number == m_containerNumber));
        }
        if (stale) {
            const HRESULT renamed = project->RenameSynth(savedId, node->InstanceId());
            if (renamed == E_NOTIMPL)
                LogAbsentOnce(g_rackRenameLogged, g_audioEngineLog, "the synth rack cannot rename an entry; a loaded synth given a fresh id gets a new entry");
            stale = FAILED(renamed);  // renamed: the join below re-binds it in place
        }
    }
    if (FAILED(JoinRack(node))) {
        // The synth still plays its part of the chain; only the rack's MIDI port is missing.
        LogAbsentOnce(g_rackRefusedLogged, g_audioEngineLog, "the synth rack refused a loaded bin's synth; it has no rack entry");
        return;
    }
    ISynthRack* rack = node->Rack();
    // Not renamed: the entry saved under the old id must not stay behind, unbound, beside the new one.
    if (stale && rack) (void)rack->RemoveSynth(savedId);
    IUnknown* plugIn = rack ? node->GetPlugInObject() : nullptr;
    LONG entry = -1;
    if (plugIn && SUCCEEDED(rack->FindSynthByFilter(plugIn, &entry))) (void)rack->EnableSynth(entry, node->IsPassing() ? FALSE : TRUE);
    if (plugIn) plugIn->Release();
}

bool CEffectsBin::IsSoftSynth(CDxPlugIn* node) {
    if (node->IsPlaceholder()) return false;
    IUnknown* plugIn = node->GetPlugInObject();
    if (!plugIn) return false;
    IMfxSoftSynth* synth = nullptr;
    const bool is = SUCCEEDED(plugIn->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&synth))) && synth;
    if (synth) synth->Release();
    plugIn->Release();
    return is;
}

HRESULT CEffectsBin::LeaveRack(CDxPlugIn* node) {
    ISynthRack* rack = node->Rack();
    if (!rack) return S_OK;
    const HRESULT hr = rack->RemoveSynth(node->InstanceId());
    if (FAILED(hr)) return EngineFail(hr);
    node->SetRack(nullptr);
    return S_OK;
}

HRESULT CEffectsBin::ReleaseSynth(CDxPlugIn* node) {
    if (!node->IsSelfHosted()) return LeaveRack(node);
    IUnknown* plugIn = node->GetPlugInObject();
    IMfxSoftSynth* synth = nullptr;
    if (plugIn && SUCCEEDED(plugIn->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&synth))) && synth) {
        (void)synth->DetachContext();
        synth->Release();
    }
    if (plugIn) plugIn->Release();
    node->SetSelfHosted(FALSE);
    return S_OK;
}

HRESULT CEffectsBin::NameRackEntry(CDxPlugIn* node, const GUID& containerId, LONG containerNumber) {
    ISynthRack* rack = node->Rack();
    IUnknown* plugIn = node->GetPlugInObject();
    LONG entry = -1;
    HRESULT hr = plugIn ? rack->FindSynthByFilter(plugIn, &entry) : E_POINTER;
    if (plugIn) plugIn->Release();
    if (SUCCEEDED(hr)) hr = rack->SetSynthOwner(entry, containerId, containerNumber);
    if (hr != E_NOTIMPL) return hr;
    LogAbsentOnce(g_rackOwnerLogged, g_audioEngineLog, "the synth rack does not name the bins of its entries; a synth's entry keeps the bin it joined under");
    return S_OK;
}

HRESULT CEffectsBin::TakeOverSynth(CDxPlugIn* node) {
    if (node->IsSelfHosted()) return S_OK;
    ISynthRack* rack = ProjectRack();
    HRESULT hr = S_OK;
    if (node->Rack() && node->Rack() == rack) {
        hr = NameRackEntry(node, m_containerId, m_containerNumber);
        if (FAILED(hr)) return EngineFail(hr);
    } else {
        hr = LeaveRack(node);
        if (SUCCEEDED(hr)) hr = JoinRack(node);
        if (FAILED(hr)) return EngineFail(hr);
    }
    if (ISynthRack* now = node->Rack()) {
        IUnknown* plugIn = node->GetPlugInObject();
        LONG entry = -1;
        if (plugIn && SUCCEEDED(now->FindSynthByFilter(plugIn, &entry))) (void)now->EnableSynth(entry, m_bypass.load() ? FALSE : TRUE);
        if (plugIn) plugIn->Release();
    }
    return S_OK;
}

HRESULT CEffectsBin::ConnectEq() {
    if (!m_automation || !m_eqProxy || !m_eqNode) return S_OK;
    if (m_eqConnections.Count()) return S_FALSE;
    IMediaParams* params = nullptr;
    IMediaParamInfo* info = nullptr;
    HRESULT hr = m_eqProxy->QueryInterface(IID_IMediaParams, reinterpret_cast<void**>(&params));
    if (SUCCEEDED(hr)) hr = m_eqProxy->QueryInterface(IID_IMediaParamInfo, reinterpret_cast<void**>(&info));
    std::vector<PlugInParamDesc> descriptions;
    if (SUCCEEDED(hr)) hr = DescribeMediaParams(info, &descriptions);
    IUnknown* capture = nullptr;
    if (SUCCEEDED(hr) && FAILED(m_eqProxy->QueryInterface(IID_IMediaParamsCapture, reinterpret_cast<void**>(&capture))))
        capture = nullptr;
    if (SUCCEEDED(hr)) {
        PlugInConnectionOwner owner;
        owner.classId = CLSID_BuiltInEq;
        owner.instanceId = m_eqNode->InstanceId();
        owner.containerId = m_containerId;
        owner.containerNumber = m_containerNumber;
        hr = m_eqConnections.Create(m_automation, params, capture, owner, descriptions);
        if (FAILED(hr)) m_eqConnections.Release();
    }
    if (capture) capture->Release();
    if (info) info->Release();
    if (params) params->Release();
    return FAILED(hr) ? EngineFail(hr) : hr;
}

HRESULT CEffectsBin::ConnectParams(CDxPlugIn* node) {
    // The EQ's node is driven through its proxy, whose parameters have the connections.
    if (!m_automation || node == m_eqNode) return S_OK;
    DWORD count = 0;
    if (FAILED(node->GetParamCount(&count)) || count == 0) return S_OK;
    const HRESULT hr = node->CreateParamConnections(m_automation, m_containerId, m_containerNumber);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CEffectsBin::EnableParamConnections(IUnknown* automationDoc, BOOL on) {
    if (on && !automationDoc) return EngineFail(E_INVALIDARG);
    std::lock_guard<std::mutex> hold(m_edit);
    if (on && m_automation != automationDoc) {
        // Another document: what was bound to the old one goes first.
        for (const Entry& e : m_list.load()->entries)
            if (e.plugIn) e.plugIn->ReleaseParamConnections();
        m_eqConnections.Release();
    }
    if (automationDoc && on) automationDoc->AddRef();
    if (m_automation) m_automation->Release();
    m_automation = on ? automationDoc : nullptr;
    HRESULT first = S_OK;
    for (const Entry& e : m_list.load()->entries) {
        if (!e.plugIn) continue;
        if (!on) {
            e.plugIn->ReleaseParamConnections();
            continue;
        }
        const HRESULT hr = ConnectParams(e.plugIn);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    if (!on) {
        m_eqConnections.Release();
    } else {
        const HRESULT hr = ConnectEq();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    return first;
}

HRESULT CEffectsBin::ConnectAutomation(IBusAutomationDoc*, BOOL enable) {
    if (enable) return m_document ? EnableParamConnections(m_document, TRUE) : S_FALSE;
    std::lock_guard<std::mutex> hold(m_edit);
    for (const Entry& e : m_list.load()->entries)
        if (e.plugIn) e.plugIn->ReleaseParamConnections();
    if (m_automation) m_automation->Release();
    m_automation = nullptr;
    return S_OK;
}

HRESULT CEffectsBin::GetEqProxy(IEqProxy** proxy) {
    if (!proxy) return EngineFail(E_POINTER);
    std::lock_guard<std::mutex> hold(m_edit);
    *proxy = m_eqProxy;
    if (!*proxy) return S_FALSE;
    (*proxy)->AddRef();
    return S_OK;
}

BOOL CEffectsBin::GetEqInstanceId(GUID* id) {
    std::lock_guard<std::mutex> hold(m_edit);
    if (!id || !m_eqNode) return FALSE;
    *id = m_eqNode->InstanceId();
    return TRUE;
}

void CEffectsBin::DeleteNode(CDxPlugIn* node) {
    ForgetInstanceId(node);
    delete node;
}

CKeepLoadedPlugInIds::CKeepLoadedPlugInIds() { ++t_keepLoadedIds; }
CKeepLoadedPlugInIds::~CKeepLoadedPlugInIds() { --t_keepLoadedIds; }
bool CKeepLoadedPlugInIds::Active() { return t_keepLoadedIds > 0; }

void CEffectsBin::ClearInstanceIdSet() {
    std::lock_guard<std::mutex> ids(g_idLock);
    g_instanceIds.clear();
}

HRESULT CEffectsBinFactory::CreateEffectsBin(void* owner, IBusEffectsBin** bin) {
    if (!bin) return EngineFail(E_POINTER);
    *bin = nullptr;
    try {
        *bin = new CEffectsBin(static_cast<IAudioBus*>(owner), m_services);
    } catch (const std::bad_alloc&) {
        return EngineFail(E_OUTOFMEMORY);
    }
    return S_OK;
}
