/*
 * Implements an audio bus: it sums its input streams in a mixer, runs the sum through an effects
 * bin unless the bus is of kind 2, and deals the result to its outputs. The first enabled output
 * pulls a buffer through that chain; when more outputs follow, a copy waits in m_held and serves
 * them, so outputs must be taken in order. TakeOutput holds this logic for both the live calls and
 * those driven by a RenderPlanBus. Stream changes, mute, meters and versioned persistence work on
 * the same stream records, mixer and bin.
 */
#include "audio/graph/bus/AudioBus.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/EngineError.h"
#include "audio/engine/Silence.h"
#include "audio/graph/meters/VUMeterServer.h"
#include "audio/graph/mixer/Mixer.h"
#include "audio/graph/mixer/MixerSampleFaces.h"
#include "audio/graph/scheduler/RenderPlan.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "platform/com/Stream.h"

namespace {
// Puts the head and the further samples of its chain into list and returns their number. The list
// needs room for 5: the head plus at most 4 from GetChain. Each entry counts as a reference that
// the caller releases, as cloneMediaSample does at its end. A sample without the IPolyMediaSample
// face yields just itself, so the result is at least 1.
LONG BusGatherChain(IMediaSample* head, IMediaSample** list) {
    list[0] = head;
    head->AddRef();
    LONG n = 1;
    IPolyMediaSample* poly = nullptr;
    if (SUCCEEDED(head->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly))) && poly) {
        ULONG count = 4;
        if (SUCCEEDED(poly->GetChain(list + 1, &count))) n += LONG(std::min<ULONG>(count, 4));
        poly->Release();
    }
    return n;
}

// Carries over times, flags, data length and mark, but no audio. A source without times leaves the
// target's times as they were, and of the setters only a refused data length makes the copy fail.
HRESULT BusCopyProperties(IMediaSample* from, IMediaSample* to) {
    REFERENCE_TIME start = 0, end = 0;
    HRESULT hr = from->GetTime(&start, &end);
    // GetTime answers S_OK when both times are valid and another success code when there is no
    // stop time; the stop is then passed as null instead of a misleading 0.
    if (hr == S_OK) to->SetTime(&start, &end);
    else if (SUCCEEDED(hr)) to->SetTime(&start, nullptr);
    LONGLONG ms = 0, me = 0;
    if (from->GetMediaTime(&ms, &me) == S_OK) to->SetMediaTime(&ms, &me);
    to->SetSyncPoint(from->IsSyncPoint() == S_OK);
    to->SetDiscontinuity(from->IsDiscontinuity() == S_OK);
    to->SetPreroll(from->IsPreroll() == S_OK);
    hr = to->SetActualDataLength(from->GetActualDataLength());
    if (FAILED(hr)) return hr;
    MixSetMark(to, MixGetMark(from));
    return S_OK;
}

// One buffer's data: nothing when it still stands for silence.
HRESULT BusCopyData(IMediaSample* from, IMediaSample* to) {
    // Asking through IDeferZeroFill before touching any data pointer lets a pending silence be
    // handed on as a mark, with no bytes moved.
    IDeferZeroFill* defer = nullptr;
    BOOL silent = FALSE;
    if (SUCCEEDED(from->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&defer))) && defer) {
        silent = defer->IsZeroFillPending();
        defer->Release();
    }
    IDeferZeroFill* target = nullptr;
    if (SUCCEEDED(to->QueryInterface(IID_IDeferZeroFill, reinterpret_cast<void**>(&target))) && target) {
        // Written in both cases: a target still marked from earlier use would otherwise be taken
        // for silence despite the data copied below.
        target->SetZeroFillPending(silent);
        BYTE* dst = nullptr;
        HRESULT hr = silent ? S_OK : target->GetPointerNoFill(&dst);
        target->Release();
        if (silent) return S_OK;
        if (FAILED(hr)) return hr;
        BYTE* src = nullptr;
        hr = from->GetPointer(&src);
        if (FAILED(hr)) return hr;
        // The smaller of data length and capacity bounds the copy: 4096 bytes into a buffer of
        // 2048 copies 2048.
        const LONG bytes = std::min(from->GetActualDataLength(), to->GetSize());
        if (bytes > 0) std::memcpy(dst, src, size_t(bytes));
        return S_OK;
    }
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    HRESULT hr = from->GetPointer(&src);
    if (SUCCEEDED(hr)) hr = to->GetPointer(&dst);
    if (FAILED(hr)) return hr;
    const LONG bytes = std::min(from->GetActualDataLength(), to->GetSize());
    if (bytes > 0) std::memcpy(dst, src, size_t(bytes));
    return S_OK;
}
}  // namespace

// Copies a sample and up to 4 chained ones into newly allocated buffers. The copy of the head
// becomes *out and the others are appended to it in order. A null source is no error: it gives
// S_OK and a null *out.
HRESULT cloneMediaSample(IMixRenderEngine* engine, IMediaSample* source, IMediaSample** out) {
    if (!out) return EngineFail(E_POINTER);
    *out = nullptr;
    if (!source) return S_OK;
    if (!engine) return EngineFail(E_UNEXPECTED);
    IMediaSample* list[5] = {};
    const LONG n = BusGatherChain(source, list);
    HRESULT hr = S_OK;
    IPolyMediaSample* headPoly = nullptr;
    for (LONG i = 0; i < n && SUCCEEDED(hr); ++i) {
        IMediaSample* copy = nullptr;
        hr = engine->AllocMediaSample(&copy, 1, "cloneMediaSample");
        if (FAILED(hr)) break;
        if (i == 0) {
            if (!copy) {
                hr = E_FAIL;
                break;
            }
            *out = copy;
            if (FAILED(copy->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&headPoly))))
                headPoly = nullptr;
        } else {
            if (!copy) {
                hr = E_FAIL;
                break;
            }
            // The local reference is given up at once, so filling the copy below relies on the
            // chain holding its own.
            hr = headPoly ? headPoly->AppendToChain(copy) : E_NOINTERFACE;
            copy->Release();
            if (FAILED(hr)) break;
        }
        hr = BusCopyProperties(list[i], copy);
        if (SUCCEEDED(hr)) hr = BusCopyData(list[i], copy);
    }
    if (headPoly) headPoly->Release();
    for (LONG i = 0; i < n; ++i) list[i]->Release();
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

BOOL GetSampleFlag(IMediaSample* sample) { return sample && MixGetMark(sample) ? TRUE : FALSE; }

// ---- Creation and destruction ----------------------------------------------------------------

CAudioBus::CAudioBus(LONG busId, LONG busKind, const AudioBusServices& services)
    : CDistributor(services.mixer.mixWidth), m_kind(busKind), m_busId(busId), m_services(services),
      m_busPersist(this) {}

// Builds a bus step by step; the unique_ptr deletes the half-made one when a later step fails,
// which works because the destructor copes with a missing mixer or bin. Kinds 0 and 1 get a mixer
// and an effects bin, kind 2 a mixer only, so just the first two need services.effectsBins.
HRESULT CAudioBus::Create(CAudioBus** out, IUnknown* document, LONG busId, LONG busKind,
                          const AudioBusServices& services, CSurroundConfig* surround) {
    if (!out || !document) return EngineFail(E_POINTER);
    if (busKind < 0 || busKind > 2) return EngineFail(E_INVALIDARG);
    if (busKind != 2 && !services.effectsBins) return EngineFail(E_UNEXPECTED);
    std::unique_ptr<CAudioBus> bus(new (std::nothrow) CAudioBus(busId, busKind, services));
    if (!bus) return EngineFail(E_OUTOFMEMORY);
    CMixer* mixer = nullptr;
    HRESULT hr = CMixer::CreateMixer(&mixer, document, services.mixer);
    if (FAILED(hr)) return EngineFail(hr);
    bus->m_mixer = mixer;
    // The mixer has to stay first in this list: ProcessPlannedOutput runs it directly and then
    // passes 0 to ContinueChain.
    bus->Children().push_back(mixer);
    if (busKind != 2) {
        IBusEffectsBin* bin = nullptr;
        hr = services.effectsBins->CreateEffectsBin(static_cast<IAudioBus*>(bus.get()), &bin);
        if (SUCCEEDED(hr) && !bin) hr = E_FAIL;
        if (FAILED(hr)) return EngineFail(hr);
        bus->m_bin = bin;
        hr = bin->Processor()->AddInputStream(nullptr);
        if (SUCCEEDED(hr)) hr = bin->Processor()->AddOutputStream(nullptr);
        if (FAILED(hr)) return EngineFail(hr);
        (void)bin->SetDocument(document);
        bus->Children().push_back(bin->Processor());
    }
    hr = bus->AddOutputStream(nullptr);
    // Comes last because it reaches into the mixer, the bin and the main output, which must all
    // exist by now.
    if (SUCCEEDED(hr) && surround) hr = bus->ApplySurroundConfig(surround);
    if (FAILED(hr)) return EngineFail(hr);
    *out = bus.release();
    return S_OK;
}

// Changes kind and id together and then tells the bin, which would otherwise go on under the old
// identity. Serves loading as well as the undoing of a failed load.
HRESULT CAudioBus::TakeKindAndId(LONG kind, LONG id) {
    m_kind = kind;
    m_busId = id;
    return m_bin ? m_bin->FollowOwner() : S_OK;
}

CAudioBus::~CAudioBus() {
    // The child list only borrows the mixer and the bin's processor. It is emptied before their
    // owners, m_mixer and m_bin, are deleted, so no stale pointer is left for the later cleanup
    // steps.
    Children().clear();
    delete m_mixer;
    delete m_bin;
    m_mixer = nullptr;
    m_bin = nullptr;
    if (m_held) m_held->Release();
    m_held = nullptr;
    // Every list's state goes into the stream records first.
    (void)ConnectAutomation(nullptr, nullptr, FALSE);
    m_lists.clear();
}

// ---- IAudioBus -----------------------------------------------------------------------------------

IFxChain* CAudioBus::GetFxChain() { return m_bin ? m_bin->GetFxChain() : nullptr; }

// The index is ignored. A bus without a chain answers S_FALSE with a null pointer, which still
// passes SUCCEEDED, so callers must look at the pointer.
HRESULT CAudioBus::GetEffectsBin(LONG, IFxChain** bin) {
    if (!bin) return E_POINTER;
    *bin = GetFxChain();
    return *bin ? S_OK : S_FALSE;
}

HRESULT CAudioBus::GetChannelCount(DWORD* count) {
    if (!m_mixer) return EngineFail(E_UNEXPECTED);
    HRESULT hr = m_mixer->GetOutputStreamChannels(0, count);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

// Yes is S_OK and no is S_FALSE. Both pass SUCCEEDED, so callers must compare with S_OK; the bus's
// other yes-or-no queries follow the same rule.
HRESULT CAudioBus::IsOutputMuted(LONG position) {
    if (!ValidOutput(position)) return E_INVALIDARG;
    return Outputs()[size_t(position)].busOutputMuted ? S_OK : S_FALSE;
}

HRESULT CAudioBus::SetOutputMuted(LONG position, BOOL muted) {
    if (!ValidOutput(position)) return E_INVALIDARG;
    Outputs()[size_t(position)].busOutputMuted = muted ? TRUE : FALSE;
    return S_OK;
}

// Finds the mute by its place at the end of the main output's connections: last but one on kind 1,
// last on the other kinds. With 4 connections that is index 2 or index 3. An empty list gives a
// negative index and so null, as does a bus without outputs or without a list. Adding connections
// at the end of the list means adjusting this.
IBusParamConnection* CAudioBus::MuteConnection() {
    if (Outputs().empty()) return nullptr;
    const BusConnectionList* list = GetStreamConnections(Outputs()[0].streamId);
    if (!list) return nullptr;
    const LONG at = LONG(list->connections.size()) - (m_kind == 1 ? 2 : 1);
    return at < 0 ? nullptr : list->connections[size_t(at)].get();
}

// Without a mute connection the answer is E_INVALIDARG, which ProcessOutput, comparing with S_OK,
// treats as not muted. The automated value acts as a switch: 0.5 is muted, 0.49 is not.
HRESULT CAudioBus::IsMuted() {
    IBusParamConnection* mute = MuteConnection();
    if (!mute) return E_INVALIDARG;
    return mute->CurrentValue() >= 0.5 ? S_OK : S_FALSE;
}

HRESULT CAudioBus::GetPreFaderSendCount(DWORD* count) {
    if (!count) return E_INVALIDARG;
    DWORD n = 0;
    for (const CStreamInfo& o : Outputs())
        if (o.enabled && o.preFader) ++n;
    *count = n;
    return S_OK;
}

// Only stores the flag; stream widths follow when AddInputStream or ApplySurroundConfig next reads
// it.
HRESULT CAudioBus::SetSurround(BOOL surround) {
    m_surround = surround ? TRUE : FALSE;
    return S_OK;
}

HRESULT CAudioBus::ConvertHeld(DWORD from, DWORD to) {
    if (!m_held) return S_OK;
    HRESULT hr = ConvertChainChannels(m_held, from, to, MixSampleBits(m_services.mixer.mixWidth));
    if (FAILED(hr)) {
        // A held copy that cannot take the new layout is dropped: the sends skip one buffer
        // rather than play a buffer of the wrong shape.
        m_held->Release();
        m_held = nullptr;
    }
    return S_OK;
}

HRESULT CAudioBus::SetChannelCount(DWORD count) {
    // Kind 1 is limited to one or two channels, and 0 is refused on each kind.
    if (count == 0 || (m_kind == 1 && count > 2)) return E_INVALIDARG;
    if (!m_mixer) return EngineFail(E_UNEXPECTED);
    HRESULT hr = m_mixer->SetOutputStreamChannels(0, count);
    if (FAILED(hr)) return EngineFail(hr);
    if (m_bin) {
        IAudioProcessor* bin = m_bin->Processor();
        // The bin decides its own output width: its input is given count, and what it then reports
        // for its output goes into the bus's stream record.
        hr = bin->SetInputStreamChannels(0, count);
        DWORD m = count;
        if (SUCCEEDED(hr)) hr = bin->GetOutputStreamChannels(0, &m);
        if (FAILED(hr)) return EngineFail(hr);
        if (!Outputs().empty() && m == Outputs()[0].channels) return S_OK;
        (void)CDistributor::SetOutputStreamChannels(0, m);
        return ConvertHeld(m, count);
    }
    DWORD before = count;
    hr = GetOutputStreamChannels(0, &before);
    if (SUCCEEDED(hr)) hr = CDistributor::SetOutputStreamChannels(0, count);
    if (FAILED(hr)) return EngineFail(hr);
    DWORD now = count;
    (void)GetOutputStreamChannels(0, &now);
    return ConvertHeld(now, count);
}

// ---- Streams ---------------------------------------------------------------------------------------

IPersistStreamInit* CAudioBus::GetPersistObject() { return m_busPersist.GetPersistStreamInitFace(); }

HRESULT CAudioBus::Stop() {
    HRESULT hr = CDistributor::Stop();
    if (FAILED(hr)) return EngineFail(hr);
    return ReleaseBuffers();
}

HRESULT CAudioBus::Pause() {
    HRESULT hr = CDistributor::Pause();
    return FAILED(hr) ? EngineFail(hr) : hr;
}

void CAudioBus::ReleaseHeldSample() {
    if (m_held) m_held->Release();
    m_held = nullptr;
}

// Drops audio left from the last run in the three places that keep it: the held copy, the mixer's
// inputs and the bin. Stop ends with this, so a restart does not begin with old sound.
HRESULT CAudioBus::ReleaseBuffers() {
    ReleaseHeldSample();
    if (m_mixer) m_mixer->FlushInputs();
    if (m_bin) (void)m_bin->DropBufferedState();
    return S_OK;
}

// The base deals the id; the position is then looked up because flags and widths are set by
// position. On kind 2 a new input starts disabled and must be enabled before it is heard, and in
// surround mode it takes the width of the bus's output.
HRESULT CAudioBus::AddInputStream(LONG* id) {
    LONG newId = 0;
    HRESULT hr = CDistributor::AddInputStream(&newId);
    if (FAILED(hr)) return EngineFail(hr);
    if (id) *id = newId;
    LONG position = -1;
    hr = GetInputStreamIndex(newId, &position);
    if (FAILED(hr)) return EngineFail(hr);
    if (m_kind == 2) {
        hr = EnableInputStream(position, FALSE);
        if (FAILED(hr)) return EngineFail(hr);
        if (m_surround) {
            DWORD channels = 2;
            hr = GetOutputStreamChannels(0, &channels);
            if (SUCCEEDED(hr)) hr = SetInputStreamChannels(position, channels);
            if (FAILED(hr)) return EngineFail(hr);
        }
    }
    if (m_services.haveSettings) Inputs()[size_t(position)].sendPanLinked = m_services.linkSendPan ? TRUE : FALSE;
    return S_OK;
}

HRESULT CAudioBus::RemoveInputStream(LONG id) {
    HRESULT hr = CDistributor::RemoveInputStream(id);
    return FAILED(hr) ? EngineFail(hr) : hr;
}

HRESULT CAudioBus::AddOutputStream(LONG* id) {
    LONG newId = 0;
    HRESULT hr = CAudioProcessor::AddOutputStream(&newId);
    if (FAILED(hr)) return EngineFail(hr);
    LONG position = -1;
    GetOutputStreamIndex(newId, &position);
    if (m_services.haveSettings && ValidOutput(position))
        Outputs()[size_t(position)].sendPanLinked = m_services.linkSendPan ? TRUE : FALSE;
    if (id) *id = newId;
    return S_OK;
}

// Here the caller chooses the id, where AddOutputStream lets the base deal one.
HRESULT CAudioBus::InsertOutputStream(LONG id, LONG position) {
    // The first place is the main output's.
    if (position < 1) return EngineFail(E_INVALIDARG);
    HRESULT hr = CAudioProcessor::InsertOutputStreamWithId(id, position);
    if (FAILED(hr)) return EngineFail(hr);
    if (m_services.haveSettings) Outputs()[size_t(position)].sendPanLinked = m_services.linkSendPan ? TRUE : FALSE;
    return S_OK;
}

HRESULT CAudioBus::RemoveOutputStream(LONG id) {
    LONG position = -1;
    if (FAILED(GetOutputStreamIndex(id, &position)) || position < 0) return E_INVALIDARG;
    // Create adds the main output at position 0, and MuteConnection and the channel methods count
    // on finding it there.
    if (position == 0) return E_ACCESSDENIED;
    // A send of a bus without automation has no parameter list to drop: it goes all the same.
    HRESULT hr = m_lists.count(id) ? RemoveStreamConnections(id) : S_OK;
    // The stream goes only after its parameter list, so when dropping the list fails the output
    // stays.
    if (SUCCEEDED(hr)) hr = CAudioProcessor::RemoveOutputStream(id);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

HRESULT CAudioBus::SetInputStreamChannels(LONG position, DWORD channels) {
    HRESULT hr = CDistributor::SetInputStreamChannels(position, channels);
    if (FAILED(hr)) return EngineFail(hr);
    // The mixer's pin at the same position has to follow, or it would go on with the old width.
    if (m_mixer) {
        hr = m_mixer->SetInputStreamChannels(position, channels);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

// Asks whoever shapes the final buffer: on kind 1 with plug-ins that is the bus's own record,
// which SetChannelCount fills from the bin, otherwise the mixer. Position matters only without a
// mixer; in the other cases each output reports the width of output 0.
HRESULT CAudioBus::GetOutputStreamChannels(LONG position, DWORD* channels) {
    if (m_kind == 1 && m_bin && m_bin->GetPlugInCount() > 0) return CDistributor::GetOutputStreamChannels(0, channels);
    if (m_mixer) return m_mixer->GetOutputStreamChannels(0, channels);
    return CAudioProcessor::GetOutputStreamChannels(position, channels);
}

HRESULT CAudioBus::EnableOutputStream(LONG position, BOOL enable) {
    HRESULT hr = CAudioProcessor::EnableOutputStream(position, enable);
    return FAILED(hr) ? EngineFail(hr) : hr;
}

// ---- The per-buffer road -----------------------------------------------------------------------------

HRESULT CAudioBus::HoldInput(IMediaSample* sample) {
    // The new reference is taken before the old one is released, so handing in the sample already
    // held does not destroy it. A null sample just empties m_held.
    if (sample) sample->AddRef();
    if (m_held) m_held->Release();
    m_held = sample;
    return S_OK;
}

// In pass-through mode the mixer is bypassed: the sample is kept whatever position it came in on,
// a later one replaces it, and TakeOutput hands it out unmixed.
HRESULT CAudioBus::ProcessInput(LONG position, IMediaSample* sample) {
    if (m_passThrough) return HoldInput(sample);
    HRESULT hr = CDistributor::ProcessInput(position, sample);
    return FAILED(hr) ? EngineFail(hr) : hr;
}

// Decides whether a buffer leaves as silence. An output's own mute always wins. The bus mute
// silences post-fader outputs, and pre-fader ones only when linkPFSendMute is set; on kind 2 it is
// not applied here. For example, a muted bus of kind 0 with preFader TRUE and linkPFSendMute 0
// gives false, so that send plays on.
bool CAudioBus::OutputSilenced(BOOL outputMuted, BOOL preFader, bool busMuted) {
    if (outputMuted) return true;
    if (m_kind == 2 || !busMuted) return false;
    return !preFader || m_services.linkPFSendMute != 0;
}

HRESULT CAudioBus::ProcessOutput(LONG position, IMediaSample** out) {
    if (!out || !ValidOutput(position)) return E_INVALIDARG;
    *out = nullptr;
    // First, last and number of enabled outputs are worked out from the stream records on each
    // call. The mixing is passed as a lambda so that it runs only when TakeOutput serves the first
    // enabled output.
    const CStreamInfo& o = Outputs()[size_t(position)];
    if (!o.enabled) return E_FAIL;
    return TakeOutput(DWORD(position) == FirstEnabledOutput(), m_passThrough, EnabledOutputCount() > 1,
                      DWORD(position) == LastEnabledOutput(),
                      o.busOutputMuted, o.preFader, IsMuted() == S_OK, [this](IMediaSample** mixed) {
                          return CDistributor::ProcessOutput(0, mixed);
                      }, out);
}

HRESULT CAudioBus::ProcessPlannedInput(const RenderPlanBus& plan, LONG position, IMediaSample* sample) {
    if (plan.passThrough) return HoldInput(sample);
    // A disabled input answers S_FALSE before the sample is looked at, so a null sample is an
    // error only on an enabled one.
    if (!plan.IsInputEnabled(position)) return S_FALSE;
    if (!sample) return E_POINTER;
    HRESULT hr = plan.inputs[size_t(position)]->Deliver(sample);
    return FAILED(hr) ? EngineFail(hr) : hr;
}

// The index counts within plan.outputs and is not a stream position. The mute is read through the
// plan's connection, and a plan without one counts as not muted.
HRESULT CAudioBus::ProcessPlannedOutput(const RenderPlanBus& plan, size_t index, IMediaSample** out) {
    if (!out || index >= plan.outputs.size()) return E_INVALIDARG;
    *out = nullptr;
    const RenderPlanOutput& o = plan.outputs[index];
    return TakeOutput(index == 0, plan.passThrough, plan.outputs.size() > 1, index + 1 == plan.outputs.size(),
                      o.muted, o.preFader, plan.mute && plan.mute->CurrentValue() >= 0.5,
                      [this, &plan](IMediaSample** mixed) {
                          IMediaSample* sample = nullptr;
                          HRESULT hr = m_mixer ? m_mixer->ProcessPlanned(plan.active.data(), plan.active.size(), &sample)
                                               : E_ACCESSDENIED;
                          return ContinueChain(0, hr, sample, mixed, &plan.outputChannels);
                      }, out);
}

// Serves one output per call. With three outputs, the first mixes and leaves a clone in m_held,
// the second gets a clone of that, and the third takes m_held itself, which saves a copy and
// leaves nothing behind. A single output needs no clone. The outputs cannot share one buffer,
// because silencing one would silence the others.
template <class Mix>
HRESULT CAudioBus::TakeOutput(bool first, BOOL passThrough, bool copies, bool last, BOOL muted, BOOL preFader,
                              bool busMuted, Mix mix, IMediaSample** out) {
    HRESULT result = S_OK;
    if (first) {
        if (!passThrough) {
            result = mix(out);
            // A copy still held here dates from before this mix; kept, it would be played again by
            // the later outputs.
            if (m_held) m_held->Release();
        } else {
            *out = m_held;
            result = S_OK;
        }
        m_held = nullptr;
        if (*out && copies) {
            HRESULT hr = cloneMediaSample(m_services.mixer.engine, *out, &m_held);
            if (FAILED(hr)) return EngineFail(hr);
        }
    } else {
        // Nothing is held when the first output delivered no buffer or ConvertHeld dropped the
        // copy; this output then skips the buffer.
        if (!m_held) return S_FALSE;
        if (last) {
            *out = m_held;
            m_held = nullptr;
        } else {
            HRESULT hr = cloneMediaSample(m_services.mixer.engine, m_held, out);
            if (FAILED(hr)) return EngineFail(hr);
        }
    }
    if (!*out) return result;
    // Silencing comes after cloning, so muting one output leaves m_held intact for the rest.
    if (OutputSilenced(muted, preFader, busMuted)) MixPrepareSilent(*out);
    return result;
}

// ---- Meters, positions and mixer inputs ----------------------------------------------------------

CVUMeterServer* CAudioBus::GetInputMeter(LONG position, BOOL preFader) {
    if (!m_mixer) return nullptr;
    CMixerInput* pin = m_mixer->InputPin(position);
    if (!pin) return nullptr;
    // Meters are made on first request, and a pin that lacks either of the two goes through
    // CreateMeters.
    if ((!pin->m_meter || !pin->m_postMeter) && FAILED(pin->CreateMeters())) return nullptr;
    return preFader ? pin->m_meter : pin->m_postMeter;
}

CVUMeterServer* CAudioBus::GetOutputMeter(LONG which) {
    if (which != 0 || !m_mixer || !m_mixer->OutputPin()) return nullptr;
    CMixerOutput* pin = m_mixer->OutputPin();
    if (!pin->m_meter && FAILED(pin->CreateMeters())) return nullptr;
    return pin->m_meter;
}

HRESULT CAudioBus::ConfigureMeters() {
    if (!m_mixer) return S_OK;
    HRESULT hr = m_mixer->StartMeters();
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

HRESULT CAudioBus::ResetMeters() {
    if (!m_mixer) return S_OK;
    HRESULT hr = m_mixer->StopMeters();
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

HRESULT CAudioBus::SetPosition(LONGLONG frame) {
    if (!m_mixer) return S_OK;
    DWORD state = 0;
    HRESULT hr = GetState(&state);
    if (FAILED(hr)) return EngineFail(hr);
    // In state 2 the mixer's position is left alone, and the call still counts as a success.
    if (state == 2) return S_OK;
    return m_mixer->SetStreamPosition(frame);
}

HRESULT CAudioBus::QueueFxEvent(LONGLONG position, DWORD frames, DWORD flags) {
    if (!AnyInputEnabled() || !m_bin) return S_OK;
    HRESULT hr = m_bin->QueueFxEvent(position, frames, flags);
    return FAILED(hr) ? EngineFail(hr) : hr;
}

HRESULT CAudioBus::MixerInputAt(LONG inputId, CMixerInput** pin) {
    *pin = nullptr;
    if (!m_mixer) return E_UNEXPECTED;
    LONG position = -1;
    // The id is turned into a position and the pin taken from the same position in the mixer, so
    // the bus's inputs and the mixer's pins must stay in step.
    if (FAILED(GetInputStreamIndex(inputId, &position)) || position < 0) return E_INVALIDARG;
    *pin = m_mixer->InputPin(position);
    return *pin ? S_OK : E_INVALIDARG;
}

HRESULT CAudioBus::SetInputMuted(LONG inputId, BOOL muted) {
    CMixerInput* pin = nullptr;
    HRESULT hr = MixerInputAt(inputId, &pin);
    if (FAILED(hr)) return EngineFail(hr);
    if (muted) pin->m_flags |= kMixInMuted;
    else pin->m_flags &= ~DWORD(kMixInMuted);
    return S_OK;
}

HRESULT CAudioBus::SetInputTrim(LONG inputId, double trim) {
    CMixerInput* pin = nullptr;
    HRESULT hr = MixerInputAt(inputId, &pin);
    if (FAILED(hr)) return hr;
    pin->m_trim = trim;
    return S_OK;
}

HRESULT CAudioBus::SetInputPhaseNormal(LONG inputId, BOOL normal) {
    CMixerInput* pin = nullptr;
    HRESULT hr = MixerInputAt(inputId, &pin);
    if (FAILED(hr)) return hr;
    if (normal) pin->m_flags |= kMixInPhaseNormal;
    else pin->m_flags &= ~DWORD(kMixInPhaseNormal);
    return S_OK;
}

HRESULT CAudioBus::IsOutputPreFader(LONG position) {
    if (!ValidOutput(position)) return E_INVALIDARG;
    return Outputs()[size_t(position)].preFader ? S_OK : S_FALSE;
}

HRESULT CAudioBus::SetOutputPreFader(LONG position, BOOL preFader) {
    if (!ValidOutput(position)) return E_INVALIDARG;
    Outputs()[size_t(position)].preFader = preFader ? TRUE : FALSE;
    return S_OK;
}

HRESULT CAudioBus::IsOutputSendPanLinked(LONG position) {
    if (!ValidOutput(position)) return E_INVALIDARG;
    return Outputs()[size_t(position)].sendPanLinked ? S_OK : S_FALSE;
}

HRESULT CAudioBus::SetOutputSendPanLinked(LONG position, BOOL linked) {
    if (!ValidOutput(position)) return E_INVALIDARG;
    Outputs()[size_t(position)].sendPanLinked = linked ? TRUE : FALSE;
    return S_OK;
}

HRESULT CAudioBus::SetInputSendPanLinked(LONG position, BOOL linked) {
    if (!ValidInput(position)) return E_INVALIDARG;
    Inputs()[size_t(position)].sendPanLinked = linked ? TRUE : FALSE;
    return S_OK;
}

// Hands the layout to the mixer and then to the bin. Only a bus in surround mode changes its width
// to the layout's channel count, and a count of 0 is refused there. On kind 2 the inputs and the
// bus's own output record take that width too. The speaker angle is applied in either mode.
HRESULT CAudioBus::ApplySurroundConfig(CSurroundConfig* config) {
    if (!config) return EngineFail(E_POINTER);
    if (m_mixer) {
        HRESULT hr = m_mixer->SetSurroundConfig(config);
        if (FAILED(hr)) return EngineFail(hr);
        if (m_surround) {
            const DWORD channels = config->m_channelCount;
            hr = channels ? m_mixer->SetOutputStreamChannels(0, channels) : E_UNEXPECTED;
            if (FAILED(hr)) return EngineFail(hr);
            if (m_kind == 2) {
                for (LONG i = 0; SUCCEEDED(hr) && i < LONG(Inputs().size()); ++i) hr = SetInputStreamChannels(i, channels);
                if (SUCCEEDED(hr)) hr = CDistributor::SetOutputStreamChannels(0, channels);
                if (SUCCEEDED(hr)) hr = SetChannelCount(channels);
                if (FAILED(hr)) return EngineFail(hr);
            }
        }
        hr = ApplySurroundAngle(config->GetSpeakerAngleShare());
        if (FAILED(hr)) return EngineFail(hr);
    }
    if (m_bin) {
        HRESULT hr = m_bin->ApplySurroundConfig(config);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

// Rates the work per buffer by channel pairs, rounded up. Two enabled stereo inputs into a stereo
// main output give 2 x (1 + 1) = 4, one enabled stereo output adds 1 and loaded plug-ins add 2, so
// 7. In pass-through mode or with no enabled input the weight is 0, plug-ins or not.
DWORD CAudioBus::GetProcessingWeight() {
    if (m_passThrough) return 0;
    const DWORD out0 = Outputs().empty() ? 0 : Outputs()[0].channels;
    DWORD w = 0;
    for (const CStreamInfo& in : Inputs())
        if (in.enabled) w += (in.channels + 1) / 2 + (out0 + 1) / 2;
    if (w == 0) return 0;
    for (const CStreamInfo& o : Outputs())
        if (o.enabled) w += (o.channels + 1) / 2;
    if (m_bin && m_bin->GetPlugInCount() > 0) w += 2;
    return w;
}

// ---- Persistence ---------------------------------------------------------------------------------------

CAudioBus::CAudBusPersist::CAudBusPersist(CAudioBus* owner)
    : COVKPersistObject(PERSIST_CAudioBus_CAudBusPersist.Tag()), m_owner(owner) {
    OverridesLoadInstance();
}

// Handles one version chunk in either direction, as the archive dictates. Version 1 carries the
// bus itself; version 2 carries only the surround flag and replaces what version 1 inferred for
// it.
STDMETHODIMP CAudioBus::CAudBusPersist::Serialize(DWORD tag, CPersistArchive* ar) {
    if (!ar) return E_POINTER;
    switch (PersistTagVersion(tag)) {
    case 0:
        // Saving writes nothing; an empty chunk is still written while the process keeps empty
        // version chunks, and refusing that would make such a save unloadable. Only a version 0
        // that carries data is a format this build cannot read.
        if (ar->IsStoring()) return S_OK;
        // A failing check means that not even one byte is left, so the chunk is empty and loads as
        // a success.
        return FAILED(ar->CheckRemaining(1, 1)) ? S_OK : E_NOTIMPL;
    case 1:
        // Load and LoadInstance read this afterwards to reject a stream that never delivered
        // version 1.
        m_loadedVersion1 = !ar->IsStoring();
        return SerializeVersion1(ar);
    case 2: {
        DWORD surround = m_owner->m_surround;
        HRESULT hr = ar->SerializeDWord(&surround);
        if (FAILED(hr)) return hr;
        if (!ar->IsStoring()) m_owner->m_surround = surround ? TRUE : FALSE;
        return S_OK;
    }
    default: return E_INVALIDARG;
    }
}

// The order of the calls is the stored format: base streams, kind, id, mixer, bin flag, bin. The
// same calls read and write, so reordering them makes existing data unreadable; additions belong
// in a further version, as version 2 shows.
HRESULT CAudioBus::CAudBusPersist::SerializeVersion1(CPersistArchive* ar) {
    CAudioBus& b = *m_owner;
    HRESULT hr = ar->SerializeChild(b.CAudioProcessor::GetPersistObject());
    if (FAILED(hr)) return hr;
    const bool loading = !ar->IsStoring();
    // Data without a version 2 chunk has no surround flag, so it is inferred from the main output:
    // 6 channels give TRUE, 2 give FALSE.
    if (loading) b.m_surround = (!b.Outputs().empty() && b.Outputs()[0].channels > 2) ? TRUE : FALSE;
    DWORD kind = DWORD(b.m_kind), id = DWORD(b.m_busId);
    hr = ar->SerializeDWord(&kind);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&id);
    if (FAILED(hr)) return hr;
    // A kind outside 0..2 would leave a bus no part of the graph knows how to drive.
    if (loading && kind > 2) return E_INVALIDARG;
    if (!b.m_mixer) return E_UNEXPECTED;
    hr = ar->SerializeChild(b.m_mixer->GetPersistObject());
    if (FAILED(hr)) return hr;
    // Taken before the bin reads its plug-ins: they connect and join the rack under the kind and
    // id they were saved under, not those the bus was made with.
    if (loading) {
        hr = b.TakeKindAndId(LONG(kind), LONG(id));
        if (FAILED(hr)) return hr;
    }
    // On loading, the archive overwrites this value, so the stored flag and not the kind decides
    // whether a bin is read.
    DWORD hasBin = b.m_kind != 2 ? 1 : 0;
    hr = ar->SerializeDWord(&hasBin);
    if (FAILED(hr)) return hr;
    if (hasBin) {
        // No bin is made here, so a bus created as kind 2 cannot take in data that carries one.
        if (!b.m_bin) return E_UNEXPECTED;
        hr = ar->SerializeChild(b.m_bin->GetPersistObject());
        if (FAILED(hr)) return hr;
    }
    if (!loading) return S_OK;
    // The loaded kind can be 2 although the bus was created with a bin. The bin then leaves the
    // child list before it is deleted, so the chain keeps no stale pointer.
    if (b.m_kind == 2 && b.m_bin) {
        if (!b.Children().empty() && b.Children().back() == b.m_bin->Processor()) b.Children().pop_back();
        delete b.m_bin;
        b.m_bin = nullptr;
    }
    if (!b.Outputs().empty()) b.Outputs()[0].preFader = FALSE;
    hr = b.m_mixer->AddMissingPins();
    if (SUCCEEDED(hr) && b.m_bin) hr = b.m_bin->RebuildFromLoadedState();
    return hr;
}

namespace {
// The bus's whole persisted state in memory, to put back after a load that failed.
HRESULT BusSnapshot(IPersistStreamInit* persist, IStream** out) {
    *out = nullptr;
    IStream* s = nullptr;
    // TRUE makes the stream free its memory on the final release, so its users only need to call
    // Release.
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &s);
    if (FAILED(hr)) return hr;
    hr = persist->Save(s, FALSE);
    if (FAILED(hr)) {
        s->Release();
        return hr;
    }
    LARGE_INTEGER zero = {};
    // Saving leaves the position behind the data; without the rewind a later load would start at
    // the end.
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    *out = s;
    return S_OK;
}
}  // namespace

// Takes a snapshot first so that a failed load can be undone by reading it back; when no snapshot
// can be made, the load is not attempted.
STDMETHODIMP CAudioBus::CAudBusPersist::Load(IStream* stream) {
    IStream* before = nullptr;
    HRESULT hr = BusSnapshot(GetPersistStreamInitFace(), &before);
    if (FAILED(hr)) return hr;
    const LONG kind = m_owner->m_kind, id = m_owner->m_busId;
    const BOOL surround = m_owner->m_surround;
    m_loadedVersion1 = false;
    hr = COVKPersistObject::Load(stream);
    if (SUCCEEDED(hr) && !m_loadedVersion1) hr = E_NOTIMPL;  // a chunk set of version 0 alone
    // Kind and id go back first, so the snapshot's plug-ins load under their old identity. The
    // base's Load is called by name, because this class's own would start by taking another
    // snapshot.
    if (FAILED(hr)) {
        (void)m_owner->TakeKindAndId(kind, id);
        (void)COVKPersistObject::Load(before);
        // Set last, since reading the snapshot back writes this flag as well.
        m_owner->m_surround = surround;
    }
    before->Release();
    return hr;
}

// Guards the reading of one instance the way Load guards a whole stream. The undo still uses the
// base's plain Load, because the snapshot holds only this bus's state.
STDMETHODIMP CAudioBus::CAudBusPersist::LoadInstance(IStream* stream, DWORD instance, BOOL restorePosition) {
    IStream* before = nullptr;
    HRESULT hr = BusSnapshot(GetPersistStreamInitFace(), &before);
    if (FAILED(hr)) return hr;
    const LONG kind = m_owner->m_kind, id = m_owner->m_busId;
    const BOOL surround = m_owner->m_surround;
    m_loadedVersion1 = false;
    hr = COVKPersistObject::LoadInstance(stream, instance, restorePosition);
    if (SUCCEEDED(hr) && !m_loadedVersion1) hr = E_NOTIMPL;
    if (FAILED(hr)) {
        (void)m_owner->TakeKindAndId(kind, id);
        (void)COVKPersistObject::Load(before);
        m_owner->m_surround = surround;
    }
    before->Release();
    return hr;
}
