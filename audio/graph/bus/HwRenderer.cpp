/*
 * Feeds the engine's output ports: the buffer queued for a port's input is scaled by its fader
 * gains, then metered and written, or summed with the others first. Position 0 is a placeholder,
 * the input at position p serves port p - 1, and a surround input is looked for only at the last
 * position. BeginCycle loads a countdown, ProcessInput queues buffers, and the delivery that
 * brings it to zero runs RenderStep; RenderSilence completes a cycle that deliveries left open.
 * RenderStep spreads the surround buffer over the ports' buffers before it takes them. Render
 * threads read inputs through a View and surround settings through a SurroundTake, while editing
 * calls swap in new sets and hold old ones back.
 */
#include "audio/graph/bus/HwRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/engine/EngineError.h"
#include "audio/engine/FilterDesigner.h"
#include "audio/engine/MixKernels.h"
#include "audio/engine/Silence.h"
#include "audio/graph/bus/BusParamLists.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "audio/graph/mixer/MixerSampleFaces.h"
#include "audio/graph/scheduler/RenderPlan.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "foundation/props/FaderTaper.h"

namespace {
// The speaker number that gets no high-pass filter and whose port side is overwritten with the
// bass sum at the end of the distribution.
constexpr DWORD kHwLfeSpeaker = 10;
// The longest buffer, in frames, that a cycle can distribute with bass management on;
// ProcessSurroundInput refuses a longer one with E_UNEXPECTED.
constexpr size_t kHwAccumulationFrames = 16384;

constexpr GUID kHwParamContainer = {0xc4cc0a5f, 0xd848, 0x4af6, {0xba, 0x70, 0x19, 0x64, 0x57, 0x91, 0xbc, 0xbc}};
// Left volume, right volume, left mute, right mute.
constexpr GUID kHwParamTypes[4] = {
    {0x28b80e49, 0xcf8f, 0x4511, {0xa1, 0x08, 0x57, 0x2c, 0xc1, 0x6f, 0x24, 0x19}},
    {0x57140374, 0xfa16, 0x48c5, {0x8b, 0x89, 0xa2, 0x75, 0x5f, 0x74, 0xcd, 0x93}},
    {0xf29bd561, 0xfcbb, 0x47ba, {0x87, 0x33, 0x9f, 0x0f, 0x1c, 0xf2, 0x96, 0xe1}},
    {0x86f12e89, 0xd3e7, 0x46d7, {0xb4, 0x6e, 0x4a, 0x47, 0x91, 0xee, 0xbb, 0xdf}}};
// Starting values in the order of kHwParamTypes. The volumes are fader positions (101 / 127 is
// about 0.795), not gains; a mute of 0 lies below the 0.5 at which GetGains silences a side.
constexpr double kHwParamNeutral[4] = {101.0 / 127.0, 101.0 / 127.0, 0.0, 0.0};

// Gives null when the sample has no pointer to offer, which callers must test. The cast holds only
// for a 32-bit mix, so ProcessSurroundInput checks the width before it reads through this.
float* HwFloatData(IMediaSample* s) {
    BYTE* p = nullptr;
    return SUCCEEDED(s->GetPointer(&p)) ? reinterpret_cast<float*>(p) : nullptr;
}
}  // namespace

// ---- Inputs --------------------------------------------------------------------------------------

HRESULT CHwRendererInput::Create(DWORD kind, LONG meterFrameSizeMs, CHwRendererInput** out) {
    if (!out) return EngineFail(E_POINTER);
    *out = nullptr;
    // Held by a smart pointer until the meter exists, so that a failure below destroys the
    // half-made input; its destructor copes with a null meter.
    std::unique_ptr<CHwRendererInput> in(new (std::nothrow) CHwRendererInput(kind));
    if (!in) return EngineFail(E_OUTOFMEMORY);
    HRESULT hr = CVUMeterServer::CreateNodeMeter(meterFrameSizeMs, &in->meter);
    if (FAILED(hr)) return EngineFail(E_OUTOFMEMORY);
    *out = in.release();
    return S_OK;
}

// The queue and tempSample hold counted references, so they are given back here. The connections
// are unadvised first, while they still exist.
CHwRendererInput::~CHwRendererInput() {
    ReleaseParams();
    Drain();
    if (tempSample) tempSample->Release();
    if (meter) meter->NonDelegatingRelease();
}

// A success that yields no connection is turned into E_FAIL, so the code below can rely on the
// pointer.
HRESULT CHwRendererInput::CreateParam(IBusAutomationDoc* document, const BusParamAttributes& a) {
    if (!document) return E_INVALIDARG;
    IBusParamConnection* made = nullptr;
    HRESULT hr = document->CreateParamConnection(a, &made);
    if (SUCCEEDED(hr) && !made) hr = E_FAIL;
    if (FAILED(hr)) return hr;
    // Ownership is taken before the calls that can still fail, so a connection that could not be
    // set up is freed by ReleaseParams. The params list holds plain pointers, because a surround
    // input fills its own with connections that belong to ports.
    m_owned.emplace_back(made);
    params.push_back(made);
    hr = made->SetInitialOffset(a.neutral);
    if (FAILED(hr)) return hr;
    // A connection of the unbound type keeps its neutral value and joins no group.
    if (std::memcmp(&a.connectionType, &kUnboundParamConnectionType, sizeof(GUID)) == 0) return S_OK;
    return made->BindToConnectionGroup();
}

// Does nothing when the list is already filled, so ReleaseParams must come first to bind anew. A
// surround input makes none of its own: GetInputParams lends it those of the ports.
HRESULT CHwRendererInput::CreateParams(IBusAutomationDoc* document, LONG streamId, DWORD rendererId) {
    if (!params.empty() || kind == kHwSurround) return S_OK;
    BusParamAttributes a;
    a.connectionType = kBusParamConnectionType;
    a.containerId = kHwParamContainer;
    a.containerNumber = LONG(rendererId);
    a.category = kBusParamCategory;
    // The four parameters share these attributes; the stream id here and the renderer id above
    // tell one input's set from another's.
    a.parameterNumber = DWORD(streamId);
    // The order left volume, right volume, left mute, right mute is relied on by index in GetGains
    // and GetInputParams.
    for (int i = 0; i < 4; ++i) {
        // A name that cannot be loaded is left empty and does not stop the binding.
        if (!a.name.LoadString(kHwParamNameIds[i])) a.name.Empty();
        a.neutral = kHwParamNeutral[i];
        a.parameterType = kHwParamTypes[i];
        HRESULT hr = CreateParam(document, a);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

// Leaves each group and turns its recording off before the connections are destroyed. For a
// surround input, which owns no connections, this only forgets the borrowed list.
void CHwRendererInput::ReleaseParams() {
    for (auto& connection : m_owned) {
        IBusParamGroup* group = nullptr;
        if (connection->GetConnectionGroup(&group) != S_OK || !group) continue;
        group->Unadvise(connection.get());
        group->EnableRecord(FALSE);
        group->Release();
    }
    // Cleared before the owners, since these plain pointers would dangle once m_owned lets go.
    params.clear();
    m_owned.clear();
}

// The queue takes a reference of its own and the caller keeps its own. A full queue answers
// E_OUTOFMEMORY and takes none.
HRESULT CHwRendererInput::AddSample(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    m_lock.Acquire();
    if (m_count == kQueueCapacity) {
        m_lock.Release();
        return E_OUTOFMEMORY;
    }
    sample->AddRef();
    // The queue is a ring: were the capacity 4, a head of 3 and a count of 2 would put the new
    // sample in slot (3 + 2) % 4 = 1.
    m_queue[(m_head + m_count) % kQueueCapacity] = sample;
    ++m_count;
    m_lock.Release();
    return S_OK;
}

// The pointer is borrowed: no reference is added, and the sample stays queued. It holds until Take
// or Drain removes the sample, so the distribution uses it under the renderer's lock.
IMediaSample* CHwRendererInput::Head() {
    m_lock.Acquire();
    IMediaSample* s = m_count ? m_queue[m_head] : nullptr;
    m_lock.Release();
    return s;
}

// The queue's reference passes to the caller, who must release it. An empty queue gives null.
IMediaSample* CHwRendererInput::Take() {
    m_lock.Acquire();
    IMediaSample* s = nullptr;
    if (m_count) {
        s = m_queue[m_head];
        m_queue[m_head] = nullptr;
        m_head = (m_head + 1) % kQueueCapacity;
        --m_count;
    }
    m_lock.Release();
    return s;
}

void CHwRendererInput::Drain() {
    while (IMediaSample* s = Take()) s->Release();
}

// An input without parameters plays at unity gain. Once there are some, an absent one reads as 0:
// fader position 0 for a volume, not muted for a mute.
HRESULT CHwRendererInput::GetGains(double* left, double* right) const {
    if (!left || !right) return E_INVALIDARG;
    *left = *right = 0.0;
    if (params.empty()) {
        *left = *right = 1.0;
        return S_OK;
    }
    auto value = [this](size_t i) { return i < params.size() && params[i] ? params[i]->CurrentValue() : 0.0; };
    *left = FaderPositionToGain(float(value(0)));
    *right = FaderPositionToGain(float(value(1)));
    // A mute overrides its side's fader and acts on that side alone: 0.4 leaves the left gain as
    // it is, 0.5 sets it to zero.
    if (value(2) >= 0.5) *left = 0.0;
    if (value(3) >= 0.5) *right = 0.0;
    return S_OK;
}

// ---- Surround sets -------------------------------------------------------------------------------

// What a render cycle reads of the surround configuration, with the filters' state.
struct CHwRenderer::SurroundSet {
    // One second-order filter section. w1 and w2 are its memory, carried from one buffer to the
    // next so that the signal runs on without a break at the boundary.
    struct Section {
        double a1 = 0, a2 = 0, b1 = 0, b2 = 0, g = 0;
        double w1 = 0, w2 = 0;
    };
    // Grows by one with each new set; ReclaimSurroundSets compares it with the generation a cycle
    // last took.
    ULONGLONG generation = 0;
    DWORD channelCount = 0;
    // For each surround channel a device channel counted from 1, with 0 for none. Entry 3 means (3
    // - 1) / 2 = port 1, side (3 - 1) % 2 = 0, the left.
    DWORD outputMap[kSurroundMaxChannels] = {};
    DWORD speaker[10] = {};
    bool bass = false;
    Section lowPass[10];
    Section highPass[10];
    bool hasLowPass[10] = {};
    bool hasHighPass[10] = {};
    std::vector<float> accumulation;  // the bass-management sum

    // Clears the memory and keeps the coefficients. The memory has no lock of its own, so only the
    // render cycle that holds the set may call this.
    void ResetFilters() {
        for (int i = 0; i < 10; ++i) {
            lowPass[i].w1 = lowPass[i].w2 = 0.0;
            highPass[i].w1 = highPass[i].w2 = 0.0;
        }
    }
};

// A render cycle's hold on the newest set, from taking it to the end of the distribution. The
// cycles reading a set run one at a time under the renderer's lock.
class CHwRenderer::SurroundTake {
public:
    explicit SurroundTake(CHwRenderer& r) : m_r(r) {
        // Marked before the load: the editing thread, seeing no cycle inside after its swap, knows
        // every later one loads the new set.
        m_r.m_inSurround.store(true, std::memory_order_seq_cst);
        // Sequentially consistent, like the mark above, the exchange in SetSurroundConfig and the
        // idle check in ReclaimSurroundSets. With a weaker order both threads could miss each
        // other's store, and a set could be deleted while being read.
        m_set = m_r.m_set.load(std::memory_order_seq_cst);
        if (!m_set) return;
        // Publishes which set is in use, so the editing thread can free older ones even while this
        // cycle is still inside.
        m_r.m_takenSet.store(m_set->generation, std::memory_order_release);
        // The exchange consumes the request, so one Pause clears the filters once. With no set
        // loaded the request stays pending for a later cycle.
        if (m_r.m_resetFilters.exchange(false, std::memory_order_acq_rel)) m_set->ResetFilters();
    }
    // The release order makes this cycle's last reads and writes of the set come before a delete
    // by a thread that sees the mark gone.
    ~SurroundTake() { m_r.m_inSurround.store(false, std::memory_order_release); }
    SurroundTake(const SurroundTake&) = delete;
    SurroundTake& operator=(const SurroundTake&) = delete;
    SurroundSet* Get() const { return m_set; }

private:
    CHwRenderer& m_r;
    SurroundSet* m_set = nullptr;
};

// Frees replaced sets that no cycle can be reading. With no cycle inside, all of them go, as later
// cycles load the current set. Otherwise only those older than the set last taken go: if that is
// 5, sets 3 and 4 are deleted and 5 stays for a later call.
void CHwRenderer::ReclaimSurroundSets() {
    const bool idle = !m_inSurround.load(std::memory_order_seq_cst);
    const ULONGLONG taken = m_takenSet.load(std::memory_order_acquire);
    std::erase_if(m_retiredSets, [idle, taken](SurroundSet* set) {
        // A cycle that took a newer set never goes back to an older one.
        if (!idle && set->generation >= taken) return false;
        delete set;
        return true;
    });
}

// ---- Renderer ------------------------------------------------------------------------------------

// The inputs by position with their channel counts: a render thread's are the plan's once there
// are plans (none until the first is taken), the editing thread's are the renderer's own.
class CHwRenderer::View {
public:
    // The plan pointer is loaded once, so all reads through one View come from the same plan even
    // if a newer one is put in place meanwhile.
    static View Render(CHwRenderer& r) {
        if (!r.m_planned.load(std::memory_order_acquire)) return View(r, nullptr, false);
        return View(r, r.m_live.load(std::memory_order_acquire), true);
    }
    static View Own(CHwRenderer& r) { return View(r, nullptr, false); }

    // Planned but with no plan taken yet counts as empty, which keeps loops bounded by Size from
    // reaching the null plan in At.
    size_t Size() const { return m_planned ? (m_plan ? m_plan->size() : 0) : m_r.m_inputs.size(); }
    // Without a range check: the index must be below Size. Get is the checked way in, for
    // positions that come from a caller.
    CHwRendererInput* At(size_t i) const { return m_planned ? (*m_plan)[i].input : m_r.m_inputs[i]; }
    DWORD Channels(size_t i) const { return m_planned ? (*m_plan)[i].channels : m_r.Inputs()[i].channels; }
    // Enabled as the plan counted it: the live flag may already say what an edit's next plan will.
    bool Enabled(size_t i) const {
        return m_planned ? (*m_plan)[i].enabled != FALSE : At(i)->enabled.load(std::memory_order_acquire) != FALSE;
    }
    CHwRendererInput* Get(LONG position) const {
        return position >= 0 && size_t(position) < Size() ? At(size_t(position)) : nullptr;
    }
    // The surround input's position, or -1.
    LONG Surround() const {
        // Only the last position is examined; a surround input anywhere else would not be found.
        const size_t n = Size();
        return n && At(n - 1)->kind == kHwSurround ? LONG(n - 1) : -1;
    }

private:
    View(CHwRenderer& r, const std::vector<RenderPlanHwInput>* plan, bool planned)
        : m_r(r), m_plan(plan), m_planned(planned) {}
    CHwRenderer& m_r;
    const std::vector<RenderPlanHwInput>* m_plan;
    bool m_planned;
};

CHwRenderer::CHwRenderer(IMixRenderEngine* engine, IEngineOutputPorts* ports, LONG meterFrameSizeMs,
                         const std::atomic<bool>* vectorMixing, const CMixWidth* mixWidth)
    : m_engine(engine), m_ports(ports), m_meterFrameSizeMs(meterFrameSizeMs), m_vectorMixing(vectorMixing),
      m_mixWidth(mixWidth) {}

// Makes the placeholder and one input per port the engine has now, so 3 ports give 4 inputs. This
// order sets up the mapping from position p to port p - 1 used throughout. On failure the renderer
// is deleted, along with the inputs made so far.
HRESULT CHwRenderer::Create(CHwRenderer** out, IMixRenderEngine* engine, IEngineOutputPorts* ports,
                            LONG meterFrameSizeMs, const std::atomic<bool>* vectorMixing,
                            const CMixWidth* mixWidth) {
    if (!out || !engine || !ports) return EngineFail(E_POINTER);
    *out = nullptr;
    auto* r = new (std::nothrow) CHwRenderer(engine, ports, meterFrameSizeMs, vectorMixing, mixWidth);
    if (!r) return EngineFail(E_OUTOFMEMORY);
    HRESULT hr = r->AddInput(kHwPlaceholder, nullptr);
    for (LONG p = 0; SUCCEEDED(hr) && p < ports->GetOutputPortCount(); ++p) hr = r->AddInput(kHwPort, nullptr);
    if (FAILED(hr)) {
        delete r;
        return EngineFail(hr);
    }
    *out = r;
    return S_OK;
}

CHwRenderer::~CHwRenderer() {
    // The surround input goes first because its list points at connections owned by the ports'
    // inputs, which are released next.
    ReleaseSurroundParams();
    for (CHwRendererInput* in : m_inputs) in->ReleaseParams();
    Flush();
    for (CHwRendererInput* in : m_inputs) delete in;
    for (CHwRendererInput* in : m_detached) delete in;
    // These sets are deleted without the check ReclaimSurroundSets makes, so no render cycle may
    // be running by now.
    for (SurroundSet* set : m_retiredSets) delete set;
    delete m_set.load(std::memory_order_acquire);
}

// The input must already be out of m_inputs. Before the first plan it is deleted at once;
// afterwards it is parked in m_detached until TakeDetachedInputs collects it.
void CHwRenderer::Discard(CHwRendererInput* in) {
    if (!m_planned.load(std::memory_order_acquire)) {
        delete in;
        return;
    }
    // A render thread may still deliver into it (and read its gains) by the plan it follows.
    m_detached.push_back(in);
}

// Hands over ownership: the caller destroys the inputs, and must hold them for as long as a render
// thread may follow a plan that names them.
void CHwRenderer::TakeDetachedInputs(std::vector<std::unique_ptr<CHwRendererInput>>* out) {
    for (CHwRendererInput* in : m_detached) out->emplace_back(in);
    m_detached.clear();
}

// Turns the configured setting into the corner frequency in Hz for both bass-management filters.
// Settings not listed, 0 among them, give 80.
DWORD CHwRenderer::CrossoverHz(DWORD setting) {
    switch (setting) {
    case 1: return 116;
    case 2: return 120;
    case 3: return 180;
    default: return 80;
    }
}

HRESULT CHwRenderer::AddInput(DWORD kind, LONG* id) {
    LONG newId = 0;
    // The base class's record comes first and the input object second, at the same index. The rest
    // of the renderer depends on the two lists staying in step.
    HRESULT hr = CAudioProcessor::AddInputStream(&newId);
    if (FAILED(hr)) return hr;
    CHwRendererInput* in = nullptr;
    hr = CHwRendererInput::Create(kind, m_meterFrameSizeMs, &in);
    if (FAILED(hr)) return hr;
    m_inputs.push_back(in);
    if (id) *id = newId;
    // A surround input added after a configuration was set takes over its channel count; without
    // one, the count from the base class stands.
    if (const SurroundSet* surround = Surround(); kind == kHwSurround && surround && surround->channelCount) {
        hr = SetInputStreamChannels(LONG(m_inputs.size()) - 1, surround->channelCount);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return FormatMeter(LONG(m_inputs.size()) - 1);
}

// Inputs added through the general interface are of the placeholder kind: ProcessInput answers
// S_OK for them and queues nothing.
HRESULT CHwRenderer::AddInputStream(LONG* id) { return AddInput(kHwPlaceholder, id); }

// The meter must be told again when the width, channel count or rate changes. An input without a
// meter, or a position without a record, counts as success, so callers need no test of their own.
HRESULT CHwRenderer::FormatMeter(LONG position) {
    CHwRendererInput* in = Input(position);
    if (!in || !in->meter || !ValidInput(position)) return S_OK;
    return in->meter->SetMixFormat(MixSampleBits(m_mixWidth), Inputs()[size_t(position)].channels, SampleRate());
}

HRESULT CHwRenderer::SetInputStreamChannels(LONG position, DWORD channels) {
    // The base class stores the new count first, because FormatMeter reads it back from the
    // record.
    HRESULT hr = CAudioProcessor::SetInputStreamChannels(position, channels);
    if (FAILED(hr)) return EngineFail(hr);
    hr = FormatMeter(position);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

// Brings the input objects back in line with the base class's records. With 5 inputs and 3
// records, the last two are discarded; with too few, new ones are made, position 0 as placeholder
// and the others as ports.
HRESULT CHwRenderer::RestoreInputs() {
    const size_t records = Inputs().size();
    while (m_inputs.size() > records) {
        // Done on each round before anything is discarded, since a surround input at the end may
        // still point at the connections of the port inputs.
        ReleaseSurroundParams();
        CHwRendererInput* going = m_inputs.back();
        m_inputs.pop_back();
        Discard(going);
    }
    for (size_t p = m_inputs.size(); p < records; ++p) {
        CHwRendererInput* in = nullptr;
        HRESULT hr = CHwRendererInput::Create(p == 0 ? kHwPlaceholder : kHwPort, m_meterFrameSizeMs, &in);
        if (FAILED(hr)) return hr;
        m_inputs.push_back(in);
        hr = FormatMeter(LONG(p));
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

// The pointer is borrowed and belongs to the input. A position outside the records, or one without
// an input, gives null.
CVUMeterServer* CHwRenderer::GetInputMeter(LONG position) {
    if (position < 0 || size_t(position) >= Inputs().size()) return nullptr;
    CHwRendererInput* in = Input(position);
    return in ? in->meter : nullptr;
}

// Must run before port connections are released or port inputs removed, as the surround list
// points into them. GetInputParams builds the list again when next asked.
void CHwRenderer::ReleaseSurroundParams() {
    if (!m_inputs.empty() && m_inputs.back()->kind == kHwSurround) m_inputs.back()->ReleaseParams();
}

HRESULT CHwRenderer::GetInputParams(LONG streamId, IBusParamConnection* const** list, DWORD* count) {
    LONG position = -1;
    if (!count || FAILED(GetInputStreamIndex(streamId, &position)) || position < 0) return E_INVALIDARG;
    CHwRendererInput* in = Input(position);
    if (!in) return E_INVALIDARG;
    *count = in->kind == kHwSurround ? 5 : 4;
    const SurroundSet* surround = Surround();
    // The list is built on first request, a volume and a mute for each mapped channel, out of the
    // ports' own connections. They are borrowed: moving a surround channel's fader moves that of
    // its port.
    if (in->kind == kHwSurround && in->params.empty() && surround) {
        const DWORD channels = std::min({Inputs()[size_t(position)].channels, surround->channelCount, kSurroundMaxChannels});
        const DWORD devices = 2 * DWORD(std::max<LONG>(m_ports->GetOutputPortCount(), 0));
        for (DWORD i = 0; i < channels; ++i) {
            // Entry 4 leads to the input at (4 - 1) / 2 + 1 = 2 and side (4 - 1) % 2 = 1, so its
            // params[1] and params[3] are lent: right volume and right mute.
            const DWORD m = surround->outputMap[i];
            const bool none = m == 0 || m > devices;
            CHwRendererInput* source = Input(none ? 0 : LONG((m - 1) / 2 + 1));
            const DWORD side = none ? 0 : (m - 1) % 2;
            // A source with no full set of four connections adds nothing, so the list can be
            // shorter than two entries per channel.
            if (!source || source->kind == kHwSurround || source->params.size() < 4) continue;
            in->params.push_back(source->params[side]);
            in->params.push_back(source->params[side + 2]);
        }
    }
    if (list) *list = in->params.data();
    return S_OK;
}

HRESULT CHwRenderer::BindAutomation(IBusAutomationDoc* document, BOOL bind) {
    // The surround input borrows from the ports: it forgets its list before they change.
    ReleaseSurroundParams();
    HRESULT first = S_OK;
    // One input's failure does not stop the others from being bound; the first error is kept and
    // returned. With bind false the loop only releases.
    for (size_t p = 0; p < m_inputs.size(); ++p) {
        m_inputs[p]->ReleaseParams();
        if (!bind) continue;
        LONG id = 0;
        HRESULT hr = GetInputStreamId(LONG(p), &id);
        if (SUCCEEDED(hr)) hr = m_inputs[p]->CreateParams(document, id, m_rendererId);
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    // Remembers the renderer id the parameters were made for, or -1 when unbound or only partly
    // bound. IsAutomationBound compares it, so a changed id reads as not bound.
    m_paramsId = bind && SUCCEEDED(first) ? LONG(m_rendererId) : -1;
    return FAILED(first) ? EngineFail(first) : S_OK;
}

BOOL CHwRenderer::IsAutomationBound() const {
    if (m_paramsId < 0 || m_paramsId != LONG(m_rendererId)) return FALSE;
    // Only port inputs are checked: the surround list is filled on demand and may rightly be
    // empty.
    for (const CHwRendererInput* in : m_inputs)
        if (in->kind == kHwPort && in->params.empty()) return FALSE;
    return TRUE;
}

// Ends a cycle that deliveries did not complete. Silence goes in through ProcessInput, so the
// usual countdown triggers the rendering, and the loop stops once the cycle is done.
HRESULT CHwRenderer::RenderSilence(DWORD frames) {
    // Render thread, after the cycle's deliveries: the inputs are the plan's, as ProcessInput
    // sees them, never the editing thread's records.
    const View view = View::Render(*this);
    const DWORD bytes = MixSampleBytes(m_mixWidth);
    HRESULT result = S_OK;
    for (size_t i = 0; i < view.Size() && !m_cycleDone.load(std::memory_order_acquire); ++i) {
        CHwRendererInput* in = view.At(i);
        // The placeholder takes nothing; an input that has its buffer must not get a second.
        if (in->kind == kHwPlaceholder || !view.Enabled(i) || in->ready.load(std::memory_order_acquire))
            continue;
        IMediaSample* s = nullptr;
        // An empty pool is no error here: the ports get their silence below all the same.
        if (FAILED(m_engine->AllocMediaSample(&s, 1, "CHwRenderer::RenderSilence")) || !s) break;
        BYTE* data = nullptr;
        HRESULT hr = s->GetPointer(&data);
        // A buffer period longer than the pool's buffers is refused, never written past them.
        if (SUCCEEDED(hr) && ULONGLONG(frames) * 2 * bytes > ULONGLONG(std::max<LONG>(s->GetSize(), 0))) hr = E_INVALIDARG;
        if (SUCCEEDED(hr)) {
            // Two channels are filled whatever the input's count, and the length is then set for
            // the real one. A mono input with 480 frames of 4 bytes gets 3840 bytes of silence and
            // a length of 1920.
            FillSilenceBuffer(m_mixWidth, data, int(frames * 2 * bytes), int(bytes * 8));
            hr = s->SetActualDataLength(LONG(bytes * std::min<DWORD>(view.Channels(i), 2) * frames));
        }
        if (SUCCEEDED(hr)) hr = ProcessInput(LONG(i), s);
        // The queue holds its own reference if it accepted the sample, so this one is given back
        // on success and failure alike.
        s->Release();
        if (FAILED(hr)) {
            result = hr;
            break;
        }
    }
    // No enabled input to complete the cycle (nothing plays), or one that could not be fed: what
    // is queued is written and every port that got nothing is given silence, so the devices
    // still get their buffer and their clock runs.
    if (!m_cycleDone.load(std::memory_order_acquire)) {
        m_lock.Acquire();
        const ULONGLONG before = m_position;
        HRESULT hr = RenderStep(view);
        // RenderStep moves the position only by frames it took from ports. When it found none, the
        // period is added here so that the position does not stand still.
        if (SUCCEEDED(hr) && m_position == before) m_position += frames;  // the period still passed
        m_lock.Release();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        if (SUCCEEDED(hr)) m_cycleDone.store(true, std::memory_order_release);
    }
    m_pending.store(0, std::memory_order_release);
    return FAILED(result) ? EngineFail(result) : S_OK;
}

// Covers disabled inputs as well, unlike SetMetersFixedCapacity. The format is set before the
// levels are reset.
HRESULT CHwRenderer::ResetInputMeters() {
    for (size_t p = 0; p < m_inputs.size(); ++p) {
        CVUMeterServer* meter = m_inputs[p]->meter;
        if (!meter) continue;
        HRESULT hr = FormatMeter(LONG(p));
        if (SUCCEEDED(hr)) hr = meter->ResetMeters();
        if (SUCCEEDED(hr)) hr = meter->SetFixedCapacity(FALSE);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT CHwRenderer::ResetAccumulatedLevels() {
    for (CHwRendererInput* in : m_inputs)
        if (in->meter) in->meter->ResetAccumulatedLevels();
    return S_OK;
}

HRESULT CHwRenderer::SetMetersFixedCapacity(BOOL fixed) {
    for (size_t p = 0; p < m_inputs.size(); ++p) {
        // Only enabled inputs are touched; a disabled one keeps the mode it had.
        if (!m_inputs[p]->meter || IsInputStreamEnabled(LONG(p)) != S_OK) continue;
        HRESULT hr = m_inputs[p]->meter->SetFixedCapacity(fixed);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT CHwRenderer::GetSurroundInputId(LONG* id) {
    if (!id) return E_INVALIDARG;
    // S_FALSE means there is no surround input, and id is then left unwritten.
    if (m_inputs.empty() || m_inputs.back()->kind != kHwSurround) return S_FALSE;
    return GetInputStreamId(LONG(m_inputs.size()) - 1, id);
}

HRESULT CHwRenderer::RemoveInputStream(LONG id) {
    LONG position = -1;
    // The position is looked up before the base class removes the record, as the id leads nowhere
    // afterwards.
    if (FAILED(GetInputStreamIndex(id, &position)) || position < 0) return E_INVALIDARG;
    HRESULT hr = CAudioProcessor::RemoveInputStream(id);
    if (FAILED(hr)) return hr;
    if (size_t(position) >= m_inputs.size()) return EngineFail(E_UNEXPECTED);
    // Comes before the erase, while the surround input is still in the list and the connections it
    // borrowed still exist.
    ReleaseSurroundParams();
    CHwRendererInput* going = m_inputs[size_t(position)];
    m_inputs.erase(m_inputs.begin() + position);
    Discard(going);
    return S_OK;
}

// The device channel counts from 0, two to a port: channel 5 gives position 5 / 2 + 1 = 3, the
// input of port 2. A position held by another kind of input, such as the surround one, gives null.
CHwRendererInput* CHwRenderer::PortInputForDevice(const View& view, DWORD device) {
    CHwRendererInput* in = view.Get(LONG(device / 2 + 1));
    return in && in->kind == kHwPort ? in : nullptr;
}

CHwRendererInput* CHwRenderer::PortInputForDevice(DWORD device) { return PortInputForDevice(View::Own(*this), device); }

HRESULT CHwRenderer::EnableInputStream(LONG position, BOOL enable) {
    HRESULT hr = CAudioProcessor::EnableInputStream(position, enable);
    if (FAILED(hr)) return hr;
    CHwRendererInput* in = Input(position);
    if (!in) return S_OK;
    in->enabled.store(enable ? TRUE : FALSE, std::memory_order_release);
    // Input position 1 drives port 0, hence the minus one.
    if (in->kind == kHwPort) return m_ports->SetOutputPortActive(position - 1, enable);
    // Only enabling touches the ports: they may carry their own inputs as well.
    if (in->kind == kHwSurround && enable) {
        const SurroundSet* surround = Surround();
        if (!surround) return EngineFail(E_POINTER);
        // Turns on each port that the map reaches: entry 3 activates port (3 - 1) / 2 = 1. Entries
        // that are 0 or lead to no port input are skipped.
        for (DWORD c = 0; c < surround->channelCount && c < kSurroundMaxChannels; ++c) {
            const DWORD m = surround->outputMap[c];
            if (m == 0 || !PortInputForDevice(m - 1)) continue;
            hr = m_ports->SetOutputPortActive(LONG((m - 1) / 2), TRUE);
            if (FAILED(hr)) return EngineFail(hr);
        }
    }
    return S_OK;
}

// Builds a complete new set aside and publishes it with one exchange near the end. A render cycle
// thus sees the old set or the new one, not a mixture, and a failure before the exchange leaves
// the old set in use.
HRESULT CHwRenderer::SetSurroundConfig(CSurroundConfig* config) {
    if (!config) return EngineFail(E_POINTER);
    std::unique_ptr<SurroundSet> set(new (std::nothrow) SurroundSet);
    if (!set) return EngineFail(E_OUTOFMEMORY);
    set->channelCount = config->m_channelCount;
    std::copy(std::begin(config->m_outputMap), std::end(config->m_outputMap), set->outputMap);
    for (DWORD i = 0; i < config->m_channelCount && i < 10; ++i)
        if (config->GetChannelSpeaker(i, &set->speaker[i]) != S_OK) set->speaker[i] = 0;
    if (config->IsBassManagementOn() == S_OK) {
        set->bass = true;
        const DWORD hz = CrossoverHz(config->m_crossover);
        for (DWORD i = 0; i < config->m_channelCount && i < 10; ++i) {
            // Band 1 fills the low-pass and band 0 the high-pass. The low-pass comes first so that
            // the break below can spare the bass speaker its high-pass alone.
            for (LONG band = 1; band >= 0; --band) {
                if (band == 0 && set->speaker[i] == kHwLfeSpeaker) break;
                CFilterDesigner designer;
                FilterRequest request = {1, band, hz, hz, 1, 0, -96};
                // Each channel has room for one section per band, so a design with any other
                // number of sections cannot be used. The coefficients depend on the sample rate at
                // this moment.
                if (!designer.DesignFilter(SampleRate(), request) || designer.SectionCount() != 1)
                    return EngineFail(E_FAIL);
                const FilterSection& f = designer.Sections()[0];
                SurroundSet::Section& section = (band == 1 ? set->lowPass : set->highPass)[i];
                section.a1 = f.a1;
                section.a2 = f.a2;
                section.b1 = f.b1;
                section.b2 = f.b2;
                section.g = f.g;
                (band == 1 ? set->hasLowPass : set->hasHighPass)[i] = true;
            }
        }
        // Allocated here so that the render cycle does not have to; it stays empty with bass
        // management off.
        set->accumulation.assign(kHwAccumulationFrames, 0.0f);
    }
    // The borrowed list follows the old map, so it is dropped and built from the current set when
    // next requested.
    ReleaseSurroundParams();
    if (!m_inputs.empty() && m_inputs.back()->kind == kHwSurround) {
        HRESULT hr = m_inputs.back()->meter ? m_inputs.back()->meter->SetMixFormat(MixSampleBits(m_mixWidth), config->m_channelCount, SampleRate()) : S_OK;
        if (FAILED(hr)) return EngineFail(hr);
    }
    // Room is made before the exchange, so storing the old set cannot fail for lack of memory once
    // m_set no longer points at it.
    m_retiredSets.reserve(m_retiredSets.size() + 1);
    set->generation = ++m_setGeneration;
    if (SurroundSet* old = m_set.exchange(set.release(), std::memory_order_seq_cst)) m_retiredSets.push_back(old);
    ReclaimSurroundSets();
    return S_OK;
}

// The meters and queues are cleared even if the base class fails, whose error then takes
// precedence over one from the meters.
HRESULT CHwRenderer::Stop() {
    HRESULT hr = CAudioProcessor::Stop();
    HRESULT meters = SetMetersFixedCapacity(FALSE);
    if (SUCCEEDED(meters)) meters = ResetInputMeters();
    Flush();
    return FAILED(hr) ? hr : meters;
}

HRESULT CHwRenderer::Pause() {
    for (size_t p = 0; p < m_inputs.size(); ++p) {
        if (!m_inputs[p]->meter) continue;
        HRESULT hr = FormatMeter(LONG(p));
        if (SUCCEEDED(hr)) hr = m_engine->AttachMeter(m_inputs[p]->meter);
        if (FAILED(hr)) return EngineFail(hr);
    }
    HRESULT hr = CAudioProcessor::Pause();
    if (SUCCEEDED(hr)) hr = SetMetersFixedCapacity(FALSE);
    // The render thread clears the filters of the set it takes next.
    m_resetFilters.store(true, std::memory_order_release);
    // Another chance to free sets that a running cycle kept alive when they were replaced.
    ReclaimSurroundSets();
    return hr;
}

HRESULT CHwRenderer::Run() {
    HRESULT hr = CAudioProcessor::Run();
    if (FAILED(hr)) return hr;
    return SetMetersFixedCapacity(TRUE);
}

HRESULT CHwRenderer::Flush() {
    // The lock keeps RenderStep out while queues, temporary buffers and the sum buffer are given
    // up. The buffers are allocated again when next needed.
    m_lock.Acquire();
    for (CHwRendererInput* in : m_inputs) {
        in->Drain();
        if (in->tempSample) in->tempSample->Release();
        in->tempSample = nullptr;
    }
    if (m_sumSample) m_sumSample->Release();
    m_sumSample = nullptr;
    m_lock.Release();
    return S_OK;
}

HRESULT CHwRenderer::ProcessOutput(LONG, IMediaSample** sample) {
    if (sample) *sample = nullptr;
    return E_NOTIMPL;  // a sink has no outputs
}

// Must come before the cycle's first delivery. The countdown is loaded last, after the ready marks
// are cleared: with 3 inputs expected, deliveries take it to 2, 1 and 0, and the third one
// renders.
void CHwRenderer::BeginCycle() {
    const View view = View::Render(*this);
    for (size_t i = 0; i < view.Size(); ++i) view.At(i)->ready.store(0, std::memory_order_relaxed);
    m_cycleDone.store(false, std::memory_order_release);
    m_pending.store(m_expected.load(std::memory_order_acquire), std::memory_order_release);
}

// The buffer is allocated on first use and kept by the input until Flush or destruction; callers
// get a borrowed pointer. Null means the input is no port or the pool had nothing.
IMediaSample* CHwRenderer::GetTempBuffer(CHwRendererInput* in) {
    if (!in || in->kind != kHwPort) return nullptr;
    if (!in->tempSample && FAILED(m_engine->AllocMediaSample(&in->tempSample, 1, "CHwRenderer::GetTempBuffer")))
        in->tempSample = nullptr;
    return in->tempSample;
}

HRESULT CHwRenderer::ProcessInput(LONG position, IMediaSample* sample) {
    const View view = View::Render(*this);
    CHwRendererInput* in = view.Get(position);
    if (!in) return EngineFail(E_INVALIDARG);
    if (!sample) return EngineFail(E_POINTER);
    // Reported as success, so the upstream side carries on although the sample is dropped.
    if (in->kind == kHwPlaceholder || m_reject.load(std::memory_order_acquire)) return S_OK;
    // An input that already delivered this cycle may queue further buffers, but must not count
    // down twice, or the cycle would render before the others arrive.
    const DWORD wasReady = in->ready.load(std::memory_order_acquire);
    HRESULT hr = in->AddSample(sample);
    if (FAILED(hr)) return EngineFail(hr);
    if (wasReady) return S_OK;
    // fetch_sub returns the value before the subtraction: 3 leaves 2 and waits for others, 1
    // leaves 0 and makes this thread the one that renders.
    if (m_pending.fetch_sub(1, std::memory_order_acq_rel) - 1 != 0) {
        in->ready.store(1, std::memory_order_release);
        return S_OK;
    }
    m_lock.Acquire();
    hr = RenderStep(view);
    m_lock.Release();
    if (FAILED(hr)) return EngineFail(hr);
    // A port wants more before the cycle can end. The count goes back from 0 to 1 and the ready
    // mark stays clear, so the next delivery to this input runs another step.
    if (hr == 1) {
        m_pending.fetch_add(1, std::memory_order_acq_rel);
        return hr;
    }
    in->ready.store(1, std::memory_order_release);
    m_cycleDone.store(true, std::memory_order_release);
    return S_OK;
}

// The caller must hold m_lock. Surround goes first, because it may mix into buffers still queued
// at the ports, which the loop below then takes.
HRESULT CHwRenderer::RenderStep(const View& view) {
    ULONGLONG mask = 0;
    if (view.Surround() >= 0) {
        HRESULT hr = ProcessSurroundInput(view, &mask);
        if (FAILED(hr)) return hr;
    }
    const DWORD bytes = MixSampleBytes(m_mixWidth);
    bool missing = false, wantsMore = false;
    HRESULT last = S_OK;
    DWORD cycleFrames = 0;
    // Summing, as wide as the widest port (without a buffer for the sum each port plays its own).
    IMediaSample* sum = nullptr;
    DWORD sumChannels = 1, summed = 0;
    if (m_sumPorts.load(std::memory_order_acquire)) {
        if (!m_sumSample && FAILED(m_engine->AllocMediaSample(&m_sumSample, 1, "CHwRenderer::RenderStep")))
            m_sumSample = nullptr;
        sum = m_sumSample;
        for (size_t i = 1; i < view.Size(); ++i)
            if (view.At(i)->kind == kHwPort) sumChannels = std::max<DWORD>(sumChannels, std::min<DWORD>(view.Channels(i), 2));
    }
    for (size_t i = 1; i < view.Size(); ++i) {
        CHwRendererInput* in = view.At(i);
        if (in->kind != kHwPort) continue;
        IMediaSample* s = in->Take();
        // The surround buffer only when this cycle's distribution wrote it: else it still holds
        // the last cycle's audio.
        const ULONGLONG pair = i - 1 < 32 ? 3ull << (2 * (i - 1)) : 0;
        // The input at position i owns mask bits 2 * (i - 1) and the next one up; position 2 has
        // bits 2 and 3, or 3 << 2 = 12. The reference added here balances the release at the end
        // of the loop, as the input keeps the buffer.
        if (!s && in->tempSample && (mask & pair) != 0) {
            s = in->tempSample;
            s->AddRef();
        }
        // Noted per port, so that the silence pass below can tell which ones still lack a buffer.
        in->missing = s == nullptr;
        if (!s) {
            missing = true;
            continue;
        }
        const DWORD channels = std::max<DWORD>(1, std::min<DWORD>(view.Channels(i), 2));
        // At 4 bytes per sample, 3840 bytes in two channels are 3840 / 8 = 480 frames.
        const DWORD frames = DWORD(s->GetActualDataLength()) / (bytes * channels);
        double left = 1.0, right = 1.0;
        in->GetGains(&left, &right);
        BYTE* data = nullptr;
        HRESULT hr = s->GetPointer(&data);  // performs a pending deferred fill
        // Scales the buffer in place, source and destination being the same memory; at unity on
        // both sides the pass is skipped.
        if (SUCCEEDED(hr) && !(left == 1.0 && right == 1.0)) MixFrames(data, channels, data, channels, frames, left, right, FALSE);
        if (SUCCEEDED(hr) && sum) AddToSum(sum, sumChannels, data, frames, channels, &summed);
        else if (SUCCEEDED(hr)) hr = m_ports->WriteOutputPort(LONG(i) - 1, s, channels);
        // Metering comes after the gain, so the levels include the fader. A success code from the
        // meter must not replace hr, which may hold the port's request for more.
        if (SUCCEEDED(hr) && in->meter) {
            const HRESULT metered = in->meter->MeterSample(s);
            if (FAILED(metered)) hr = metered;
        }
        s->Release();
        if (FAILED(hr)) return hr;
        if (hr == 1) wantsMore = true;
        last = hr;
        cycleFrames = std::max(cycleFrames, frames);
    }
    if (summed > 0) {
        // Every port plays the sum, those that got nothing as well.
        sum->SetActualDataLength(LONG(summed * sumChannels * bytes));
        missing = false;
        for (size_t i = 1; i < view.Size(); ++i) {
            if (view.At(i)->kind != kHwPort) continue;
            const HRESULT hr = m_ports->WriteOutputPort(LONG(i) - 1, sum, sumChannels);
            if (FAILED(hr)) return hr;
            if (hr == 1) wantsMore = true;
            last = hr;
        }
    }
    // One buffer period per cycle, however many ports it reached.
    m_position += cycleFrames;
    // Silence for the ports that got nothing is held back when a port asked for more, as the cycle
    // is not over then.
    if (missing && !wantsMore) {
        for (size_t i = 1; i < view.Size(); ++i) {
            // Only ports that got nothing: a written port must not get a second buffer. A port
            // no input feeds gets its silence too: on a set of several devices its device may
            // still be open, and it keeps in step with the others.
            const CHwRendererInput* in = view.At(i);
            if (in->kind != kHwPort || !in->missing) continue;
            const ULONGLONG pair = i - 1 < 32 ? 3ull << (2 * (i - 1)) : 0;
            if ((mask & pair) != 0) continue;
            HRESULT hr = m_ports->WriteOutputPort(LONG(i) - 1, nullptr, 0);
            if (FAILED(hr)) return hr;
        }
    }
    return wantsMore ? last : S_OK;
}

void CHwRenderer::AddToSum(IMediaSample* sum, DWORD sumChannels, BYTE* data, DWORD frames, DWORD channels,
                           DWORD* summed) {
    // summed counts the frames of the sum that already hold audio. If the first port brings 480
    // frames and the next 512, only frames 480 to 511 are zeroed before the second is added, and
    // the first 480 keep what they have.
    const DWORD bytes = MixSampleBytes(m_mixWidth);
    BYTE* target = nullptr;
    if (FAILED(sum->GetPointer(&target)) || !target || !data) return;
    // Frames beyond the sum buffer's capacity are left out.
    frames = std::min<DWORD>(frames, DWORD(std::max<LONG>(sum->GetSize(), 0)) / (sumChannels * bytes));
    // The sum's frames beyond those added so far start from silence.
    if (frames > *summed) {
        std::memset(target + size_t(*summed) * sumChannels * bytes, 0, size_t(frames - *summed) * sumChannels * bytes);
        *summed = frames;
    }
    // Unity gain, since RenderStep has already applied the port's own.
    MixFrames(target, sumChannels, data, channels, frames, 1.0, 1.0, TRUE);
}

void CHwRenderer::MixFrames(BYTE* destination, DWORD destinationChannels, const BYTE* source, DWORD sourceChannels,
                            DWORD frames, double left, double right, BOOL accumulate) {
    // Source and destination both have the mix width; only their channel counts may differ.
    const DWORD bytes = MixSampleBytes(m_mixWidth);
    MixParams p = {};
    p.vectorMixing = m_vectorMixing;
    p.mixWidth = m_mixWidth;
    p.destination = destination;
    p.source = source;
    p.frameCount = frames;
    p.leftGain = left;
    p.rightGain = right;
    p.sourceSampleWidth = bytes;
    p.sourceChannels = sourceChannels;
    p.destinationChannels = destinationChannels;
    p.Mix(accumulate, nullptr, int(bytes * 8));
}

namespace {
// Direct form II section over a strided float signal.
void HwRunSection(double* w1, double* w2, double a1, double a2, double b1, double b2, double g, float* dst,
                  const float* src, DWORD count, DWORD dstStride, DWORD srcStride, double gain, bool accumulate) {
    double s1 = *w1, s2 = *w2;
    for (DWORD t = 0; t < count; ++t) {
        // The feedback terms are added, so a1 and a2 must carry their sign. With a1 = 0.5 and a2 =
        // 0, an input of 1, 0, 0 gives w = 1, 0.5, 0.25.
        const double w = double(src[size_t(t) * srcStride]) + a1 * s1 + a2 * s2;
        const double y = (w + b1 * s1 + b2 * s2) * g * gain;
        s2 = s1;
        s1 = w;
        // The input of this step has been read by now, so src and dst may be the same signal at
        // the same stride, as the high-pass call uses it.
        float& d = dst[size_t(t) * dstStride];
        d = accumulate ? float(double(d) + y) : float(y);
    }
    *w1 = s1;
    *w2 = s2;
}
}  // namespace

// Spreads the surround buffer over the ports' buffers and sets a mask bit for each device channel
// it wrote. The mask is stored only at the end; on an earlier return the caller's 0 stands, which
// keeps old temporary buffers from being played.
HRESULT CHwRenderer::ProcessSurroundInput(const View& view, ULONGLONG* mask) {
    const SurroundTake take(*this);
    SurroundSet* const surround = take.Get();
    if (!surround) return E_POINTER;
    const LONG surroundPosition = view.Surround();
    // The queue's reference now belongs to this method, so each return below has to release the
    // sample.
    IMediaSample* sample = view.At(size_t(surroundPosition))->Take();
    if (!sample) {
        // Its ports play silence for it this cycle, never the last distribution again.
        if (view.Enabled(size_t(surroundPosition))) m_surroundMisses.fetch_add(1, std::memory_order_relaxed);
        return S_OK;
    }
    if (MixSampleBits(m_mixWidth) != 32) {
        sample->Release();
        return E_NOTIMPL;  // the distribution runs on float mix buffers only
    }
    for (size_t i = 0; i < view.Size(); ++i)
        if (CHwRendererInput* in = view.At(i); in->kind == kHwPort && in->tempSample) MixPrepareSilent(in->tempSample);
    const DWORD frames = DWORD(sample->GetActualDataLength()) / (2 * MixSampleBytes(m_mixWidth));
    MixSampleBuffers chain;
    MixGatherBuffers(sample, &chain);
    float* x[kMixMaxBuffers] = {};
    // Each chained buffer carries two interleaved channels: surround channel 5 is in x[2], offset
    // by one float.
    for (LONG b = 0; b < chain.count; ++b) x[b] = HwFloatData(chain.samples[b]);
    const DWORD declared = view.Channels(size_t(surroundPosition));
    // The smallest of the counts wins. A chain of 3 buffers, 8 declared channels and 6 configured
    // ones give min(6, 8, 6, 10) = 6.
    const DWORD n = std::min({DWORD(2 * chain.count), declared, surround->channelCount, DWORD(10)});
    std::vector<float>& accumulation = surround->accumulation;
    const bool bass = surround->bass && !accumulation.empty() && surround->hasLowPass[0];
    if (bass && frames > accumulation.size()) {
        sample->Release();
        return E_UNEXPECTED;
    }
    // Weight of each channel in the bass sum: 4 channels give 1 / sqrt(4) = 0.5. The test keeps
    // zero channels from dividing by zero.
    const double k = n ? 1.0 / std::sqrt(double(n)) : 0.0;
    if (bass) std::fill(accumulation.begin(), accumulation.begin() + frames, 0.0f);
    // A bit in unclaimed stays set until the first channel is put into a temporary buffer's side;
    // written records all sides reached, in either kind of buffer.
    ULONGLONG written = 0, unclaimed = ~0ull;
    const LONG ports = surroundPosition;
    float* lfeTarget = nullptr;
    REFERENCE_TIME start = 0, end = 0;
    const HRESULT timed = sample->GetTime(&start, &end);
    const BOOL discontinuity = sample->IsDiscontinuity() == S_OK;
    for (DWORD i = 0; i < n; ++i) {
        const DWORD m = surround->outputMap[i];
        // Entries outside the device channels this renderer has (also ones left from a larger
        // port count) are skipped, never used as an index.
        if (m == 0 || LONG(m) > 2 * ports || m > 64) continue;
        const DWORD d = m - 1;
        // An entry that leads to a position without a port, such as the surround input's own,
        // gives null and is skipped.
        CHwRendererInput* port = PortInputForDevice(view, d);
        if (!port || !x[i / 2]) continue;
        // A port with a buffer of its own gets the surround channel mixed into it; otherwise its
        // temporary buffer is used.
        IMediaSample* target = port->Head();
        bool add = true;
        if (!target) {
            target = GetTempBuffer(port);
            if (!target) continue;
            target->SetActualDataLength(LONG(frames * 2 * MixSampleBytes(m_mixWidth)));
            // The first channel on a side overwrites what the buffer still holds and later ones
            // add to it. With two channels mapped to entry 3, the first is copied and the second
            // mixed in.
            add = (unclaimed & (1ull << d)) == 0;
            unclaimed &= ~(1ull << d);
        }
        written |= 1ull << d;
        const DWORD speaker = surround->speaker[i];
        // The target takes over the surround buffer's times: both when it has both, the start
        // alone when there is no end, and a start of 0 when there is none.
        if (timed == S_OK) target->SetTime(&start, &end);
        else if (SUCCEEDED(timed)) target->SetTime(&start, nullptr);
        else {
            REFERENCE_TIME zero = 0;
            target->SetTime(&zero, nullptr);
        }
        target->SetDiscontinuity(discontinuity);
        float* out = HwFloatData(target);
        if (!out) continue;
        float* src = x[i / 2] + (i % 2);
        // The low-pass must run first: it reads the full-range signal for the bass sum, and the
        // high-pass then overwrites that signal in place.
        if (bass && surround->hasLowPass[i]) {
            SurroundSet::Section* lp = &surround->lowPass[i];
            HwRunSection(&lp->w1, &lp->w2, lp->a1, lp->a2, lp->b1, lp->b2, lp->g, accumulation.data(), src, frames,
                         1, 2, k, true);
            if (speaker != kHwLfeSpeaker && surround->hasHighPass[i]) {
                SurroundSet::Section* hp = &surround->highPass[i];
                HwRunSection(&hp->w1, &hp->w2, hp->a1, hp->a2, hp->b1, hp->b2, hp->g, src, src, frames, 2, 2, 1.0,
                             false);
            }
        }
        float* side = out + (d % 2);
        if (add)
            for (DWORD t = 0; t < frames; ++t) side[size_t(t) * 2] += src[size_t(t) * 2];
        else
            for (DWORD t = 0; t < frames; ++t) side[size_t(t) * 2] = src[size_t(t) * 2];
        if (speaker == kHwLfeSpeaker) lfeTarget = side;
    }
    // The other side of every port a channel reached is zeroed unless something wrote it.
    for (DWORD i = 0; i < n; ++i) {
        const DWORD m = surround->outputMap[i];
        if (m == 0 || LONG(m) > 2 * ports || m > 64) continue;
        // The first of the port's two device channels: entry 4 gives 2 * (3 / 2) = 2, so channels
        // 2 and 3 are looked at.
        const DWORD first = 2 * ((m - 1) / 2);
        CHwRendererInput* port = PortInputForDevice(view, m - 1);
        if (!port) continue;
        for (DWORD d = first; d < first + 2; ++d) {
            if (written & (1ull << d)) continue;
            // Marked so that a second surround channel on the same port does not repeat the work.
            written |= 1ull << d;
            IMediaSample* target = port->Head();
            if (!target) target = GetTempBuffer(port);
            float* out = target ? HwFloatData(target) : nullptr;
            if (!out) continue;
            for (DWORD t = 0; t < frames; ++t) out[size_t(t) * 2 + (d % 2)] = 0.0f;
        }
    }
    // Waits until all channels have added their low end. The sum replaces what was put on this
    // side, as the bass channel's own low-passed signal is already part of it.
    if (bass && lfeTarget)
        for (DWORD t = 0; t < frames; ++t) lfeTarget[size_t(t) * 2] = accumulation[t];
    IPolyMediaSample* poly = nullptr;
    if (SUCCEEDED(sample->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly))) && poly) {
        // The chain is taken apart only now, because x points into its buffers up to the last
        // copy.
        poly->SetChain(nullptr, 0);
        poly->Release();
    }
    sample->Release();
    *mask = written;
    return S_OK;
}
