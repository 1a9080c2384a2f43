/*
 * Runs one plug-in inside a private filter graph, with a source filter feeding its inputs and a
 * renderer queueing its outputs. The owner creates the graph, sets the plug-in and connects the
 * pins; after that each buffer goes in through ProcessInput and its result is fetched with
 * ProcessOutput. Streams of one or two channels pass straight through, while wider or linked ones
 * are split from stereo pairs into the plug-in's channels and merged back into the same pair
 * samples. Those pair slots are the state the two halves share, so the input half must run first.
 * Layout changes disconnect the graph, resize the slots and connect again.
 */
#include "audio/dxframework/graph/DxFilterCapsule.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "audio/dxframework/graph/DxBufRenderer.h"
#include "audio/dxframework/graph/DxFilterGraph.h"
#include "audio/dxframework/graph/DxNullSource.h"
#include "audio/dxframework/graph/PlugInFaces.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/MixKernels.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/engine/Silence.h"
#include "audio/files/refs/MediaSampleOps.h"
#include "audio/graph/mixer/MixerSampleFaces.h"
#include "audio/graph/surround/SurroundConfig.h"

namespace {

// The soft-synth face of a plug-in (IMfxSoftSynth); the capsule only asks whether it is there.
// {5BBDF239-3046-4DAA-8ADD-3B9373545B74}
constexpr IID kSoftSynthFace = {0x5BBDF239, 0x3046, 0x4DAA, {0x8A, 0xDD, 0x3B, 0x93, 0x73, 0x54, 0x5B, 0x74}};

// A word of a pin looked up by position (pin is read after the lookup has set it); the
// lookup's failure, or E_POINTER for a null out.
template <class Pin, class Get>
HRESULT PinWord(HRESULT found, Pin* const& pin, DWORD* out, Get get) {
    // The null out is tested before the lookup's result, so it gives E_POINTER even for a position
    // that does not exist.
    if (!out) return EngineFail(E_POINTER);
    if (FAILED(found)) return EngineFail(found);
    *out = get(pin);
    return S_OK;
}

// Ids equal positions: out = in below the count; else -1 and E_INVALIDARG, not recorded.
HRESULT SameBelow(DWORD count, LONG in, LONG* out) {
    if (!out) return E_INVALIDARG;
    *out = -1;
    // With a count of 3, 2 comes back as 2, while 3 and -1 are refused. Without a graph the
    // callers pass a count of 0, which refuses whatever is asked.
    if (in < 0 || DWORD(in) >= count) return E_INVALIDARG;
    *out = in;
    return S_OK;
}

// Start, stop and the three flags of one sample onto another.
void CopyTimesAndFlags(IMediaSample* from, IMediaSample* to) {
    // A source without times leaves the target's own times untouched; the flags are copied in
    // either case.
    REFERENCE_TIME start = 0, end = 0;
    const HRESULT timed = from->GetTime(&start, &end);
    if (timed == S_OK) to->SetTime(&start, &end);
    else if (timed == VFW_S_NO_STOP_TIME) to->SetTime(&start, nullptr);
    to->SetSyncPoint(from->IsSyncPoint() == S_OK);
    to->SetDiscontinuity(from->IsDiscontinuity() == S_OK);
    to->SetPreroll(from->IsPreroll() == S_OK);
}

// Frames of one channel from a buffer of fromStride channels into one of toStride, as floats or
// doubles by the engine's width.
void CopyChannel(const BYTE* from, DWORD fromStride, DWORD fromIndex, BYTE* to, DWORD toStride, DWORD toIndex,
                 DWORD frames, WORD bits) {
    // Strides and indexes count values, not bytes. Taking channel 1 of a stereo buffer to channel
    // 3 of a six-channel one, frame 2 moves from value 1 + 2 * 2 = 5 to value 3 + 2 * 6 = 15. The
    // other channels of the target keep what they hold.
    if (bits == 64) {
        auto* src = reinterpret_cast<const double*>(from) + fromIndex;
        auto* dst = reinterpret_cast<double*>(to) + toIndex;
        for (DWORD f = 0; f < frames; ++f) dst[size_t(f) * toStride] = src[size_t(f) * fromStride];
    } else {
        auto* src = reinterpret_cast<const float*>(from) + fromIndex;
        auto* dst = reinterpret_cast<float*>(to) + toIndex;
        for (DWORD f = 0; f < frames; ++f) dst[size_t(f) * toStride] = src[size_t(f) * fromStride];
    }
}

// Zeros one channel of interleaved frames at the engine width.
void ZeroChannel(BYTE* to, DWORD stride, DWORD index, DWORD frames, WORD bits) {
    if (bits == 64) {
        auto* dst = reinterpret_cast<double*>(to) + index;
        for (DWORD f = 0; f < frames; ++f) dst[size_t(f) * stride] = 0.0;
    } else {
        auto* dst = reinterpret_cast<float*>(to) + index;
        for (DWORD f = 0; f < frames; ++f) dst[size_t(f) * stride] = 0.0f;
    }
}

// The position of a speaker's bit among the bits of mask; fallback when the speaker has no bit
// or lies at or beyond limit.
DWORD MaskPosition(DWORD mask, DWORD bit, DWORD limit, DWORD fallback) {
    // The bit must be a single one, since bit - 1 then covers exactly the speakers below it. With
    // mask 0x33 and bit 0x10, 0x33 & 0x0F leaves two bits, so the speaker is at position 2; with a
    // limit of 2 the fallback is returned instead.
    if (!bit || !(mask & bit)) return fallback;
    const DWORD position = DWORD(std::popcount(mask & (bit - 1)));
    return position < limit ? position : fallback;
}

}  // namespace

CDxFilterCapsule::CDxFilterCapsule() = default;

CDxFilterCapsule::~CDxFilterCapsule() {
    // The soft-synth face is a reference on the plug-in the graph holds, so it is given up before
    // the graph is deleted.
    if (m_softSynth) m_softSynth->Release();
    delete m_graph;
    ReleasePairSamples();
}

// Empties the slots but keeps their number, which belongs to the channel layout and is set by
// SetPlugIn and the two channel setters.
void CDxFilterCapsule::ReleasePairSamples() {
    for (IMediaSample*& s : m_pairSamples) {
        if (s) s->Release();
        s = nullptr;
    }
}

// ---- Names and state -------------------------------------------------------------------------

HRESULT CDxFilterCapsule::SetName(LPCWSTR name) {
    if (!name) return EngineFail(E_POINTER);
    m_name = name;
    return S_OK;
}

HRESULT CDxFilterCapsule::GetName(CString* out) {
    if (!out) return EngineFail(E_POINTER);
    *out = m_name;
    return S_OK;
}

// Hands the stored flag to a plug-in that has the wrapper face and quietly does nothing for
// others. SetModeFlag only stores the value, so a new one reaches the plug-in at the next
// successful Stop or Pause.
void CDxFilterCapsule::OfferModeFlag() {
    IBaseFilter* plugIn = nullptr;
    if (!m_graph || m_graph->GetPlugIn(&plugIn) != S_OK || !plugIn) return;
    IVSTWrapper2* wrapper = nullptr;
    if (SUCCEEDED(plugIn->QueryInterface(IID_IVSTWrapper2, reinterpret_cast<void**>(&wrapper))) && wrapper) {
        wrapper->SetModeFlag(m_modeFlag);
        wrapper->Release();
    }
    plugIn->Release();
}

HRESULT CDxFilterCapsule::Stop() {
    if (!m_graph) return EngineFail(E_FAIL);
    const HRESULT hr = m_graph->Stop();
    if (FAILED(hr)) return EngineFail(hr);
    m_graph->FlushOutput();
    OfferModeFlag();
    return S_OK;
}

HRESULT CDxFilterCapsule::Pause() {
    if (!m_graph) return EngineFail(E_FAIL);
    // Output left from before the pause is dropped first, so that the next ProcessOutput cannot
    // return audio of the earlier run.
    m_graph->FlushOutput();
    const HRESULT hr = m_graph->Pause();
    if (FAILED(hr)) return EngineFail(hr);
    // Zero bytes taken in also marks the start of a run: NoteAnyInput lets a discontinuity mark
    // through only while this count is 0, unless the plug-in is a soft synth.
    m_bytesIn = 0;
    m_bytesOut.store(0, std::memory_order_relaxed);
    m_startTime = 0;
    OfferModeFlag();
    return S_OK;
}

HRESULT CDxFilterCapsule::Run() {
    if (!m_graph) return EngineFail(E_FAIL);
    return EngineFail(m_graph->Run());
}

HRESULT CDxFilterCapsule::GetState(DWORD* state) {
    if (!state) return EngineFail(E_POINTER);
    // A missing graph reads as state 0, which is State_Stopped, along with the failure.
    if (!m_graph) {
        *state = 0;
        return EngineFail(E_FAIL);
    }
    return EngineFail(m_graph->GetState(state));
}

HRESULT CDxFilterCapsule::GetSampleRate(DWORD* rate) {
    if (!rate) return EngineFail(E_POINTER);
    if (!m_graph) return EngineFail(E_FAIL);
    *rate = m_graph->GetSampleRate();
    return S_OK;
}

HRESULT CDxFilterCapsule::SetSampleRate(DWORD rate) {
    if (!m_graph) return EngineFail(E_FAIL);
    const BOOL wasConnected = m_graph->IsConnected();
    HRESULT hr = m_graph->SetSampleRate(rate);
    if (FAILED(hr)) return hr;
    // The graph may drop its connections to take the new rate. They are made again only if they
    // were there before and are gone now, so a graph not yet connected stays that way. The strict
    // form keeps the channel count its output pins already have.
    if (wasConnected && !m_graph->IsConnected()) {
        hr = ConnectInputs();
        if (SUCCEEDED(hr)) hr = ConnectOutputs(TRUE);
    }
    return hr;
}

HRESULT CDxFilterCapsule::GetBufferSizeRange(DWORD* minimum, DWORD* maximum) {
    if (!m_graph) return EngineFail(E_FAIL);
    m_graph->GetBufferSizeRange(minimum, maximum);
    return S_OK;
}

HRESULT CDxFilterCapsule::SetBufferSizeRange(DWORD minimum, DWORD maximum) {
    if (!m_graph) return EngineFail(E_FAIL);
    const BOOL wasConnected = m_graph->IsConnected();
    HRESULT hr = m_graph->SetBufferSizeRange(minimum, maximum);
    if (FAILED(hr)) return hr;
    // The same rule as for the sample rate: only a connection lost through this change is
    // restored.
    if (wasConnected && !m_graph->IsConnected()) {
        hr = ConnectInputs();
        if (SUCCEEDED(hr)) hr = ConnectOutputs(TRUE);
    }
    return hr;
}

// ---- Streams ---------------------------------------------------------------------------------

HRESULT CDxFilterCapsule::GetInputStreamCount(DWORD* count) {
    if (!count) return EngineFail(E_POINTER);
    if (!m_graph) return EngineFail(E_FAIL);
    *count = m_graph->GetInputCount();
    return S_OK;
}

HRESULT CDxFilterCapsule::GetOutputStreamCount(DWORD* count) {
    if (!count) return EngineFail(E_POINTER);
    if (!m_graph) return EngineFail(E_FAIL);
    *count = m_graph->GetOutputCount();
    return S_OK;
}

HRESULT CDxFilterCapsule::GetInputStreamId(LONG position, LONG* id) {
    return SameBelow(m_graph ? m_graph->GetInputCount() : 0, position, id);
}

HRESULT CDxFilterCapsule::GetInputStreamIndex(LONG id, LONG* position) {
    return SameBelow(m_graph ? m_graph->GetInputCount() : 0, id, position);
}

HRESULT CDxFilterCapsule::GetOutputStreamId(LONG position, LONG* id) {
    return SameBelow(m_graph ? m_graph->GetOutputCount() : 0, position, id);
}

HRESULT CDxFilterCapsule::GetOutputStreamIndex(LONG id, LONG* position) {
    return SameBelow(m_graph ? m_graph->GetOutputCount() : 0, id, position);
}

// The number of streams is the graph's to decide, so adding and removing are refused with a
// recorded failure.
HRESULT CDxFilterCapsule::AddInputStream(LONG*) { return EngineFail(E_FAIL); }
HRESULT CDxFilterCapsule::AddInputStreamWithId(LONG) { return EngineFail(E_FAIL); }
HRESULT CDxFilterCapsule::RemoveInputStream(LONG) { return EngineFail(E_FAIL); }
HRESULT CDxFilterCapsule::AddOutputStream(LONG*) { return EngineFail(E_FAIL); }
HRESULT CDxFilterCapsule::RemoveOutputStream(LONG) { return EngineFail(E_FAIL); }

// Finds a source pin by stream position, checked against the graph's input count. Failures are
// returned without being recorded, which is left to the public methods; the out is written only
// for a position in range.
HRESULT CDxFilterCapsule::SourcePin(LONG position, CDxNullSourcePin** pin) {
    if (!m_graph) return E_FAIL;
    if (position < 0 || DWORD(position) >= m_graph->GetInputCount()) return E_INVALIDARG;
    *pin = m_graph->NullSource()->GetSourcePin(position);
    return *pin ? S_OK : E_FAIL;
}

HRESULT CDxFilterCapsule::RendererPin(LONG position, CDxBufRendererPin** pin) {
    if (!m_graph) return E_FAIL;
    if (position < 0 || DWORD(position) >= m_graph->GetOutputCount()) return E_INVALIDARG;
    *pin = m_graph->Renderer()->GetRendererPin(position);
    return *pin ? S_OK : E_FAIL;
}

HRESULT CDxFilterCapsule::GetInputStreamChannels(LONG position, DWORD* channels) {
    CDxNullSourcePin* pin = nullptr;
    // Behind a linker with a bound layout the answer is the layout's channel count, and the
    // position is not checked. A null out falls through to PinWord, which reports it.
    if (LinkerChannels(channels)) return S_OK;
    return PinWord(SourcePin(position, &pin), pin, channels, [](const CDxNullSourcePin* p) { return p->Channels(); });
}

HRESULT CDxFilterCapsule::GetOutputStreamChannels(LONG position, DWORD* channels) {
    CDxBufRendererPin* pin = nullptr;
    if (LinkerChannels(channels)) return S_OK;
    return PinWord(RendererPin(position, &pin), pin, channels, [](const CDxBufRendererPin* p) { return p->Channels(); });
}

HRESULT CDxFilterCapsule::IsInputStreamEnabled(LONG position) {
    CDxNullSourcePin* pin = nullptr;
    const HRESULT hr = SourcePin(position, &pin);
    if (FAILED(hr)) return EngineFail(hr);
    // Disabled is S_FALSE, which is a success code, so a caller has to compare with S_OK and not
    // use SUCCEEDED.
    return pin->Enabled() ? S_OK : S_FALSE;
}

HRESULT CDxFilterCapsule::IsOutputStreamEnabled(LONG position) {
    CDxBufRendererPin* pin = nullptr;
    const HRESULT hr = RendererPin(position, &pin);
    if (FAILED(hr)) return EngineFail(hr);
    return pin->Enabled() ? S_OK : S_FALSE;
}

// The property is the sample width in bits of an input pin; GetOutputStreamBits is its counterpart
// for outputs.
HRESULT CDxFilterCapsule::GetStreamProperty(LONG position, DWORD* bits) {
    CDxNullSourcePin* pin = nullptr;
    return PinWord(SourcePin(position, &pin), pin, bits, [](const CDxNullSourcePin* p) { return p->Bits(); });
}

HRESULT CDxFilterCapsule::GetOutputStreamBits(LONG position, DWORD* bits) {
    CDxBufRendererPin* pin = nullptr;
    return PinWord(RendererPin(position, &pin), pin, bits, [](const CDxBufRendererPin* p) { return p->Bits(); });
}

HRESULT CDxFilterCapsule::EnableInputStream(LONG position, BOOL enable) {
    CDxNullSourcePin* pin = nullptr;
    const HRESULT hr = SourcePin(position, &pin);
    if (FAILED(hr)) return EngineFail(hr);
    // Only the flag changes here. Unlike EnableOutputStream, this neither stops the graph nor
    // touches a connection; ProcessInput reads the flag when it decides whether to convert the
    // width.
    pin->SetEnabled(enable ? TRUE : FALSE);
    return S_OK;
}

HRESULT CDxFilterCapsule::SetModeFlag(BOOL mode) {
    m_modeFlag = DWORD(mode);
    return S_OK;
}

HRESULT CDxFilterCapsule::SetNodeSuspended(LONG, LONG) { return E_NOTIMPL; }

HRESULT CDxFilterCapsule::GetEffectsBin(LONG, IFxChain** bin) {
    if (bin) *bin = nullptr;
    return E_NOTIMPL;
}

HRESULT CDxFilterCapsule::SetSurroundConfig(CSurroundConfig* config) {
    if (!config) return EngineFail(E_POINTER);
    m_surroundConfig = config;
    const DWORD mask = ChannelMask();
    // The layout may be bound before there is a graph. CreateFilterGraph then calls this method
    // again, so that the new source and renderer get the mask too.
    if (m_graph) {
        m_graph->NullSource()->SetChannelMask(mask);
        m_graph->Renderer()->SetChannelMask(mask);
    }
    return S_OK;
}

DWORD CDxFilterCapsule::ChannelMask() {
    DWORD mask = 0;
    // The mask is set back to 0 on failure, so whatever a failing call may have written is not
    // used.
    if (m_surroundConfig && FAILED(m_surroundConfig->GetChannelMask(&mask))) mask = 0;
    return mask;
}

// ---- Set-up by the owner ---------------------------------------------------------------------

CDxFilterGraph* CDxFilterCapsule::NewFilterGraph() { return new (std::nothrow) CDxFilterGraph(); }

HRESULT CDxFilterCapsule::CreateFilterGraph() {
    if (m_graph) return EngineFail(E_UNEXPECTED);
    m_graph = NewFilterGraph();
    if (!m_graph) return EngineFail(m_graphStatus = E_OUTOFMEMORY);
    // The graph is told where to keep its state before Init runs, so Init already works with the
    // capsule's m_graphState.
    m_graph->KeepStateIn(&m_graphState);
    const HRESULT hr = m_graph->Init(this);
    if (FAILED(hr)) return EngineFail(m_graphStatus = hr);
    m_graphStatus = S_OK;
    if (m_surroundConfig) SetSurroundConfig(m_surroundConfig);
    return S_OK;
}

HRESULT CDxFilterCapsule::SetPlugIn(IBaseFilter* filter) {
    if (!m_graph) return EngineFail(E_FAIL);
    const HRESULT hr = m_graph->SetPlugIn(filter);
    if (FAILED(hr)) return EngineFail(hr);
    // The face held here belongs to the previous plug-in, so it goes before the new one is asked.
    // With a null filter the capsule is left without a soft synth.
    if (m_softSynth) {
        m_softSynth->Release();
        m_softSynth = nullptr;
    }
    if (filter && FAILED(filter->QueryInterface(kSoftSynthFace, reinterpret_cast<void**>(&m_softSynth))))
        m_softSynth = nullptr;
    // One pair slot for the default two-channel layout.
    ReleasePairSamples();
    DWORD channels = 2;
    // A failed lookup leaves the preset 2 in place, as the out is written only on success.
    // Rounding up gives an odd last channel a slot of its own: 1 or 2 channels need one slot, 5 or
    // 6 need three.
    if (m_graph->GetInputCount() > 0) GetInputStreamChannels(0, &channels);
    m_pairSamples.assign((channels + 1) / 2, nullptr);
    return S_OK;
}

HRESULT CDxFilterCapsule::GetPlugIn(IBaseFilter** filter) {
    if (!filter) return EngineFail(E_POINTER);
    if (!m_graph) return EngineFail(E_FAIL);
    const HRESULT hr = m_graph->GetPlugIn(filter);
    // A plain E_POINTER from the graph is passed on without being recorded; other results go
    // through EngineFail.
    return hr == E_POINTER ? hr : EngineFail(hr);
}

HRESULT CDxFilterCapsule::SetAllocator(IMemAllocator* allocator) {
    if (!m_graph) return EngineFail(E_UNEXPECTED);
    return m_graph->SetAllocator(allocator);
}

HRESULT CDxFilterCapsule::GetAllocator(IMemAllocator** allocator) {
    if (!m_graph) return EngineFail(E_UNEXPECTED);
    return m_graph->GetAllocator(allocator);
}

HRESULT CDxFilterCapsule::Disconnect() {
    if (!m_graph) return EngineFail(E_UNEXPECTED);
    return m_graph->DisconnectAll();
}

BOOL CDxFilterCapsule::IsConnected() const { return m_graph && m_graph->IsConnected(); }

bool CDxFilterCapsule::LinkerChannels(DWORD* channels) {
    // Behind a linker the stream has the layout's channels, whatever the instances take.
    if (!channels || !m_graph || !m_graph->Linker() || !m_surroundConfig) return false;
    *channels = m_surroundConfig->m_channelCount;
    return true;
}

// Gives the channels one linked instance takes. The out is set to 2 even when there is no linker
// and the call fails, so a caller must then replace the value or test for the linker first. The
// graph must exist.
HRESULT CDxFilterCapsule::PerInstanceChannels(DWORD* channels) {
    *channels = 2;
    if (m_graph->Linker()) {
        m_graph->Linker()->GetChannelsPerInstance(channels);
        return S_OK;
    }
    return E_FAIL;
}

// The width to offer the plug-in's pins: one instance's share behind a linker, otherwise the
// channel count of the first input.
HRESULT CDxFilterCapsule::InputLayoutChannels(DWORD* channels) {
    *channels = 2;
    if (SUCCEEDED(PerInstanceChannels(channels))) return S_OK;
    return GetInputStreamChannels(0, channels);
}

HRESULT CDxFilterCapsule::GetLinker(IPluginLinker** linker) {
    // The linker is handed out without a reference being added here. Having none is S_FALSE with a
    // null pointer, not an error.
    if (!linker) return EngineFail(E_INVALIDARG);
    *linker = m_graph ? m_graph->Linker() : nullptr;
    return *linker ? S_OK : S_FALSE;
}

HRESULT CDxFilterCapsule::ConnectInputs() {
    if (!m_graph) return EngineFail(E_FAIL);
    DWORD channels = 2;
    if (m_graph->GetInputCount() > 0) InputLayoutChannels(&channels);
    return m_graph->ConnectInputs(channels, ChannelMask());
}

HRESULT CDxFilterCapsule::ConnectOutput(DWORD index, DWORD channels, DWORD mask, DWORD* used, DWORD* bits) {
    IPin* output = m_graph->FindPlugInPin(PINDIR_OUTPUT, index);
    CDxBufRendererPin* input = m_graph->Renderer()->GetRendererPin(int(index));
    if (!output || !input) return EngineFail(E_FAIL);
    *used = channels;
    return m_graph->ConnectPins(output, input, bits, channels, mask);
}

// Connects the outputs that are enabled and still free. In strict form an output must accept the
// channel count its pin already has, and the first refusal ends the call. Otherwise the input's
// width is tried first and one other after it, and an output that takes neither is passed over.
HRESULT CDxFilterCapsule::ConnectOutputs(BOOL strict) {
    if (!m_graph) return EngineFail(E_FAIL);
    DWORD wanted = 2;
    if (m_graph->GetInputCount() > 0) InputLayoutChannels(&wanted);
    const DWORD count = m_graph->GetOutputCount();
    const DWORD mask = ChannelMask();
    for (DWORD i = 0; i < count; ++i) {
        CDxBufRendererPin* pin = m_graph->Renderer()->GetRendererPin(int(i));
        if (!pin || !pin->Enabled() || pin->IsConnected()) continue;
        DWORD used = 0, bits = 0;
        if (strict) {
            const HRESULT hr = ConnectOutput(i, pin->Channels(), mask, &used, &bits);
            if (FAILED(hr)) return hr;
            // The channel count was the pin's own, so only the width that was agreed on has to be
            // stored. SetBits also converts samples still queued.
            pin->SetBits(bits);
            continue;
        }
        HRESULT hr = ConnectOutput(i, wanted, mask, &used, &bits);
        if (FAILED(hr)) {
            // The first refusal is only a trial, so its recorded error is wiped before the second
            // try. A wanted width of 6 or 2 falls back to 1, and a wanted width of 1 falls back to
            // 2.
            SetLastEngineErrorWord(S_OK);
            hr = ConnectOutput(i, wanted == 1 ? 2 : 1, mask, &used, &bits);
        }
        if (FAILED(hr)) {
            // Left unconnected: this output produces nothing.
            SetLastEngineErrorWord(S_OK);
            continue;
        }
        pin->SetChannels(used);
        pin->SetBits(bits);
    }
    m_graph->SetConnected(TRUE);
    return S_OK;
}

HRESULT CDxFilterCapsule::Reconnect() {
    if (!m_graph) return EngineFail(E_UNEXPECTED);
    HRESULT hr = ConnectInputs();
    if (SUCCEEDED(hr)) hr = ConnectOutputs(TRUE);
    return hr;
}

// Connects again after a channel change; state is what the caller read before disconnecting.
// Outputs are connected leniently, since the plug-in may answer a new input width with another
// output width.
HRESULT CDxFilterCapsule::ReconnectAfterLayout(DWORD state) {
    HRESULT hr = ConnectInputs();
    if (SUCCEEDED(hr)) hr = ConnectOutputs(FALSE);
    if (FAILED(hr)) {
        // A failure part way would leave some pins joined and others not, so the whole graph is
        // taken apart.
        m_graph->DisconnectAll();
        return hr;
    }
    // Only a graph that was running is started here. One that is stopped is started by
    // NoteAnyInput when the next buffer arrives.
    if (state == State_Running) {
        hr = Pause();
        if (SUCCEEDED(hr)) hr = Run();
    }
    return hr;
}

HRESULT CDxFilterCapsule::SetInputStreamChannels(LONG position, DWORD channels) {
    if (!m_graph) return EngineFail(E_FAIL);
    // A width from a saved chain or a plug-in's answer: no layout has more.
    if (channels > kSurroundMaxChannels) return EngineFail(E_INVALIDARG);
    IPluginLinker* linker = m_graph->Linker();
    DWORD instances = 0;
    // A linker without instances has nothing to connect, so the request ends as S_FALSE before
    // anything is changed.
    if (linker && (linker->GetInstanceCount(&instances) != S_OK || instances == 0)) return S_FALSE;
    CDxNullSourcePin* pin = nullptr;
    HRESULT hr = SourcePin(position, &pin);
    if (FAILED(hr)) return EngineFail(hr);
    DWORD per = channels;
    // The test for the linker matters: without one, PerInstanceChannels would overwrite the
    // requested count with 2.
    if (linker) PerInstanceChannels(&per);
    if (per == pin->Channels() && pin->IsConnected()) return S_OK;
    DWORD state = 0;
    m_graph->GetState(&state);
    hr = m_graph->DisconnectAll();
    if (FAILED(hr)) return hr;
    ReleasePairSamples();
    // Slots follow the stream's width and the pin follows one instance's. Six channels over
    // two-channel instances give three slots and a pin of 2.
    m_pairSamples.assign((channels + 1) / 2, nullptr);
    pin->SetChannels(per);
    return ReconnectAfterLayout(state);
}

HRESULT CDxFilterCapsule::SetOutputStreamChannels(LONG position, DWORD channels) {
    if (!m_graph) return EngineFail(E_FAIL);
    CDxBufRendererPin* pin = nullptr;
    HRESULT hr = RendererPin(position, &pin);
    if (FAILED(hr)) return EngineFail(hr);
    // The requested width is kept aside, because behind a linker the next step replaces channels
    // with one instance's share, while the slots are still sized for the stream.
    const DWORD requested = channels;
    if (m_graph->Linker()) PerInstanceChannels(&channels);
    if (channels == pin->Channels() && pin->IsConnected()) return S_OK;
    DWORD state = 0;
    m_graph->GetState(&state);
    hr = m_graph->DisconnectAll();
    if (FAILED(hr)) return hr;
    ReleasePairSamples();
    pin->SetChannels(channels);
    DWORD inputs = 2;
    if (m_graph->GetInputCount() > 0) GetInputStreamChannels(0, &inputs);
    // The slots carry audio both ways, so the wider side decides: 2 inputs and 6 requested outputs
    // give (6 + 1) / 2 = 3 slots.
    m_pairSamples.assign((std::max(inputs, requested) + 1) / 2, nullptr);
    return ReconnectAfterLayout(state);
}

HRESULT CDxFilterCapsule::EnableOutputStream(LONG position, BOOL enable) {
    if (!m_graph) return EngineFail(E_FAIL);
    if (m_graph->GetOutputCount() == 0) return S_OK;
    CDxBufRendererPin* pin = nullptr;
    HRESULT hr = RendererPin(position, &pin);
    if (FAILED(hr)) return EngineFail(hr);
    // Brought to exactly TRUE or FALSE, because the next test compares it with the stored flag and
    // another non-zero value would look like a change.
    enable = enable ? TRUE : FALSE;
    if (pin->Enabled() == enable) return S_OK;
    pin->SetEnabled(enable);
    DWORD state = 0;
    // The state is read before Stop so that a running graph can be started again at the end. The
    // stop itself is needed because DirectShow pins connect and disconnect only while their filter
    // is stopped.
    m_graph->GetState(&state);
    Stop();
    if (!enable) {
        // The graph builder's Disconnect releases just the pin it is given, so both ends of the
        // connection are named.
        if (IPin* output = m_graph->FindPlugInPin(PINDIR_OUTPUT, DWORD(position))) m_graph->Builder()->Disconnect(output);
        m_graph->Builder()->Disconnect(pin);
    } else {
        hr = ConnectInputs();
        if (FAILED(hr)) return hr;
        DWORD wanted = 2, used = 0, bits = 0;
        InputLayoutChannels(&wanted);
        hr = ConnectOutput(DWORD(position), wanted, ChannelMask(), &used, &bits);
        if (FAILED(hr)) {
            // As in ConnectOutputs, a second width is tried after the first is refused. Here a
            // second refusal is returned to the caller, as this output was asked for by name.
            SetLastEngineErrorWord(S_OK);
            hr = ConnectOutput(DWORD(position), wanted == 1 ? 2 : 1, ChannelMask(), &used, &bits);
        }
        if (FAILED(hr)) return hr;
        pin->SetChannels(used);
        pin->SetBits(bits);
    }
    if (state == State_Running) {
        hr = Pause();
        if (SUCCEEDED(hr)) hr = Run();
    }
    return hr;
}

HRESULT CDxFilterCapsule::SetAllocatorLimits(DWORD poolValue, DWORD poolCount) {
    if (!m_graph) return EngineFail(E_UNEXPECTED);
    IMemAllocator* allocator = nullptr;
    m_graph->GetAllocator(&allocator);
    if (!allocator) return EngineFail(E_POINTER);
    IAudMemAllocator* engine = nullptr;
    const HRESULT faced = allocator->QueryInterface(IID_IAudMemAllocator, reinterpret_cast<void**>(&engine));
    // The engine face holds its own reference from here on, so the one from GetAllocator is no
    // longer needed.
    allocator->Release();
    if (FAILED(faced) || !engine) return EngineFail(E_POINTER);
    const BOOL wasConnected = m_graph->IsConnected();
    // The pins share this allocator, so they are disconnected before its buffers are given up and
    // its limits change. The connection is made again only if it was there before and the earlier
    // steps succeeded.
    m_graph->DisconnectAll();
    // The pool value is the extra-sample allowance, the count the size of the pooled block.
    HRESULT hr = engine->DecommitBuffers();
    if (SUCCEEDED(hr)) hr = engine->ResetProperties(LONG(poolValue));
    ALLOCATOR_PROPERTIES request{LONG(poolCount), 0, 1, 0}, actual{};
    if (SUCCEEDED(hr)) {
        // The buffer size is asked for after the reset and handed back as the request, so only the
        // count comes from the caller.
        LONG size = 0;
        engine->GetMaxBufferSize(&size);
        request.cbBuffer = size;
        hr = engine->SetClientProperties(nullptr, &request, &actual);
    }
    engine->Release();
    if (SUCCEEDED(hr) && wasConnected) hr = Reconnect();
    return hr;
}

// ---- The road of one buffer ------------------------------------------------------------------

HRESULT CDxFilterCapsule::NoteInput(LONG position, IMediaSample* sample) {
    const bool marked = sample->IsDiscontinuity() == S_OK;
    bool discontinuity = marked;
    const HRESULT hr = NoteInput(position, sample, sample->GetActualDataLength(), &discontinuity);
    // The sample is written only when the longer overload cleared a mark that was set; otherwise
    // its flag is left alone.
    if (marked && !discontinuity) sample->SetDiscontinuity(FALSE);
    return hr;
}

HRESULT CDxFilterCapsule::NoteAnyInput(LONG position, IMediaSample* sample, LONG length, bool* discontinuity) {
    // A soft synth has its leftover output dropped with each buffer on the first input, not just
    // at a discontinuity.
    if (m_softSynth && position == 0) m_graph->FlushOutput();
    // The first discontinuity fixes the start time that the next output will carry. Until
    // NoteOutput has used it, further marks do not move it.
    if (!m_timePending && *discontinuity) {
        if (position == 0) m_graph->FlushOutput();
        m_timePending = TRUE;
        REFERENCE_TIME start = 0, end = 0;
        sample->GetTime(&start, &end);
        m_startTime = start;
        // Times are in units of 100 ns, 10000000 to the second. A start of 5000000 at 48000 Hz
        // gives 5000000 * 48000 / 10000000 = frame 24000. Multiplying first, in 64 bits, keeps the
        // fraction from being lost too early.
        m_samplePosition = LONGLONG(start) * LONGLONG(m_graph->GetSampleRate()) / 10000000;
    }
    // Past the first data of a run the plug-in no longer sees the mark; the capsule puts it on the
    // output itself in NoteOutput. A soft synth still gets it.
    if (!m_softSynth && m_bytesIn != 0) *discontinuity = false;
    DWORD state = 0;
    m_graph->GetState(&state);
    if (state == State_Stopped) {
        // The pause zeroes the start time; the one this very sample set must survive it.
        const REFERENCE_TIME start = m_startTime;
        HRESULT hr = Pause();
        if (SUCCEEDED(hr)) hr = Run();
        if (FAILED(hr)) return hr;
        m_startTime = start;
    }
    // Counted after the possible restart, because Pause sets the count to 0 and would wipe out
    // this buffer's share.
    m_bytesIn += length;
    return S_OK;
}

// Puts the pending start time and the discontinuity mark on the first output after a break, then
// clears the pending state. Later outputs have the mark removed, so one break in the input shows
// up once.
void CDxFilterCapsule::NoteOutput(IMediaSample* sample) {
    if (m_timePending) {
        REFERENCE_TIME start = m_startTime;
        sample->SetTime(&start, nullptr);
        sample->SetDiscontinuity(TRUE);
        m_timePending = FALSE;
    } else {
        sample->SetDiscontinuity(FALSE);
    }
}

HRESULT CDxFilterCapsule::ProcessInput(LONG position, IMediaSample* sample) {
    if (!m_graph) return EngineFail(E_FAIL);
    if (!sample) return EngineFail(E_POINTER);
    HRESULT hr = NoteInput(position, sample);
    if (FAILED(hr)) return hr;
    // The length is taken before delivery, since the plug-in may work in place and the pair route
    // silences the sample it has read.
    const LONG length = sample->GetActualDataLength();

    DWORD channels = 2;
    GetInputStreamChannels(0, &channels);
    ULONG further = 0;
    if (m_pairSamples.size() > 1) {
        IPolyMediaSample* poly = nullptr;
        if (SUCCEEDED(sample->QueryInterface(IID_IPolyMediaSample, reinterpret_cast<void**>(&poly))) && poly) {
            // Slot 0 is kept for the sample itself, so the chain may fill the rest: with three
            // slots there is room for two more. Old references there are released first, as
            // GetChain writes over the slots.
            further = ULONG(m_pairSamples.size() - 1);
            for (size_t i = 1; i < m_pairSamples.size(); ++i)
                if (m_pairSamples[i]) {
                    m_pairSamples[i]->Release();
                    m_pairSamples[i] = nullptr;
                }
            if (FAILED(poly->GetChain(m_pairSamples.data() + 1, &further))) further = 0;
            poly->Release();
        }
    }
    // The direct route needs all three conditions. A chained sample, a stream wider than stereo or
    // a linker calls for the split by speaker, even if the other two would allow the short way.
    if (further == 0 && channels <= 2 && !m_graph->Linker()) {
        CDxNullSourcePin* pin = m_graph->NullSource()->GetSourcePin(position);
        if (pin && pin->Enabled() && pin->IsConnected() && pin->Bits() != MixSampleBits(m_mixWidth))
            hr = DeliverAtWidth(position, sample, pin->Bits());
        else
            hr = m_graph->NullSource()->DeliverInput(DWORD(position), sample);
    } else {
        // The new reference is taken before the old one is dropped, since the slot may already
        // hold this very sample. It stays there until ProcessOutputPairs writes the result into
        // it.
        sample->AddRef();
        if (m_pairSamples[0]) m_pairSamples[0]->Release();
        m_pairSamples[0] = sample;
        hr = ProcessInputPairs(position);
    }
    // A channel count of 0 is treated as 1, so the division below has a divisor.
    const DWORD frameBytes = std::max<DWORD>(channels, 1) * MixSampleBytes(m_mixWidth);
    m_samplePosition += length / LONG(frameBytes);
    return FAILED(hr) ? EngineFail(hr) : hr;
}

HRESULT CDxFilterCapsule::DeliverAtWidth(LONG position, IMediaSample* sample, DWORD bits) {
    // A plug-in that only takes the other width gets a converted copy in a sample of the graph's
    // allocator; its output is converted back in ProcessOutput.
    IMemAllocator* allocator = m_graph->NullSource()->Allocator();
    if (!allocator) return EngineFail(E_POINTER);
    IMediaSample* copy = nullptr;
    HRESULT hr = allocator->GetBuffer(&copy, nullptr, nullptr, 0);
    if (FAILED(hr) || !copy) return EngineFail(FAILED(hr) ? hr : E_FAIL);
    // The number of values stays the same while the bytes change: 4096 bytes of 32-bit floats are
    // 1024 values and need 8192 bytes as doubles. The size test below uses the converted length,
    // so a copy that is too small is refused before anything is written.
    const DWORD values = DWORD(sample->GetActualDataLength()) / MixSampleBytes(m_mixWidth);
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    if (LONG(values * (bits / 8)) > copy->GetSize() || FAILED(sample->GetPointer(&from)) || FAILED(copy->GetPointer(&to))) {
        copy->Release();
        return EngineFail(E_FAIL);
    }
    // This is called only when the pin's width differs from the mix's, so a target of 64 bits
    // means the source holds floats, and otherwise it holds doubles.
    if (bits == 64) {
        const float* src = reinterpret_cast<const float*>(from);
        double* dst = reinterpret_cast<double*>(to);
        for (DWORD i = 0; i < values; ++i) dst[i] = double(src[i]);
    } else {
        const double* src = reinterpret_cast<const double*>(from);
        float* dst = reinterpret_cast<float*>(to);
        for (DWORD i = 0; i < values; ++i) dst[i] = float(src[i]);
    }
    copy->SetActualDataLength(LONG(values * (bits / 8)));
    CopyTimesAndFlags(sample, copy);
    // The mark is not part of the times and flags, so it is carried over separately; the plug-in's
    // side sees the same mark as on the original.
    MixSetMark(copy, MixGetMark(sample));
    hr = m_graph->NullSource()->DeliverInput(DWORD(position), copy);
    copy->Release();
    return hr;
}

// Splits the stereo pairs in the slots into one buffer for each source pin, placing channels by
// speaker, and delivers those buffers. The pairs stay in their slots, blanked once they have been
// read, and wait for ProcessOutputPairs to fill them.
HRESULT CDxFilterCapsule::ProcessInputPairs(LONG position) {
    IMediaSample* head = m_pairSamples[0];
    DWORD total = 2, per = 2;
    IPluginLinker* linker = m_graph->Linker();
    GetInputStreamChannels(0, &total);
    if (FAILED(PerInstanceChannels(&per))) GetInputStreamChannels(position, &per);
    if (!m_surroundConfig) {
        // Splitting by speaker needs the layout: the stream reads as silence until one is bound.
        SilenceMediaSample(head, TRUE);
        return EngineFail(E_UNEXPECTED);
    }
    const DWORD mask = ChannelMask();
    IMemAllocator* allocator = m_graph->NullSource()->Allocator();
    if (!allocator) return EngineFail(E_POINTER);
    const DWORD bytes = MixSampleBytes(m_mixWidth);
    // A pair is stereo whatever the stream's width, so 4096 bytes of floats are 4096 / (2 * 4) =
    // 512 frames. The targets are then sized for their own width: at six channels, 512 * 6 * 4 =
    // 12288 bytes.
    const DWORD frames = DWORD(head->GetActualDataLength()) / (2 * bytes);
    if (frames < 1) return S_FALSE;
    const DWORD targets = DWORD(m_graph->NullSource()->GetPinCount());
    constexpr DWORD kMaxTargets = 32;
    IMediaSample* target[kMaxTargets] = {};
    BYTE* targetData[kMaxTargets] = {};
    HRESULT hr = S_OK;
    for (DWORD t = 0; t < targets && t < kMaxTargets && SUCCEEDED(hr); ++t) {
        hr = allocator->GetBuffer(&target[t], nullptr, nullptr, 0);
        if (FAILED(hr) || !target[t]) break;
        target[t]->SetActualDataLength(LONG(frames * per * bytes));
        // Targets begin as silence, so a channel that no pair supplies reaches the plug-in as
        // silence and not as old buffer content.
        SilenceMediaSample(target[t], FALSE, m_mixWidth);
        CopyTimesAndFlags(head, target[t]);
        MixSetMark(target[t], MixGetMark(head));
    }
    bool missing = false;
    for (size_t j = 0; j < m_pairSamples.size() && SUCCEEDED(hr); ++j) {
        IMediaSample* pair = m_pairSamples[j];
        if (!pair) {
            missing = true;
            continue;
        }
        // A pair that still stands for silence gives its targets nothing: they are silent already,
        // and the pair stays so without its buffer being cleared.
        if (IsMediaSampleSilent(pair, FALSE)) continue;
        BYTE* source = nullptr;
        if (FAILED(pair->GetPointer(&source)) || !source) continue;
        bool copied = false;
        for (DWORD c = 0; c < 2; ++c) {
            // Slot 2 holds stream channels 4 and 5. With a total of 5, its second side is channel
            // 5, which does not exist, and the loop ends there.
            const DWORD n = DWORD(2 * j + c);
            if (n >= total) break;
            DWORD speaker = 0;
            if (FAILED(m_surroundConfig->GetChannelSpeaker(n, &speaker))) continue;
            const DWORD bit = SpeakerIndexToChannelMask(speaker);
            DWORD t = 0, at = 0;
            if (linker) {
                // With a linker, the speaker decides both the instance and the side within it; a
                // speaker that no instance takes is left out.
                if (linker->FindInstanceByChannel(bit, &t, &at) != S_OK) continue;
            } else {
                // Without a linker everything goes to target 0, at the speaker's place in the
                // mask. If the mask lacks the speaker, the stream's own order is used.
                at = MaskPosition(mask, bit, per, n);
            }
            // The fallback position is not limited by MaskPosition, so it can lie past the
            // target's width and has to be tested here.
            if (at >= per || t >= targets || t >= kMaxTargets || !target[t]) continue;
            // The pointer is fetched when the first channel arrives, so a target that gets no
            // audio keeps the silence it was given above.
            if (!targetData[t] && FAILED(target[t]->GetPointer(&targetData[t]))) continue;
            CopyChannel(source, 2, c, targetData[t], per, at, frames, MixSampleBits(m_mixWidth));
            copied = true;
        }
        // The same sample later carries the output back. Blanking it now means that a channel the
        // plug-in does not return comes out silent instead of as unprocessed input.
        if (copied) SilenceMediaSample(pair, FALSE, m_mixWidth);
    }
    for (DWORD t = 0; t < targets && t < kMaxTargets; ++t) {
        if (!target[t]) continue;
        // After a failure the remaining targets are not delivered, but the loop goes on so that
        // their references are released.
        if (SUCCEEDED(hr)) {
            DWORD disabled = 0;
            HRESULT delivered = S_OK;
            if (linker && linker->GetInstanceDisabled(t, &disabled) == S_OK && disabled) {
                // A disabled instance's audio skips its plug-in.
                CDxBufRendererPin* pin = m_graph->Renderer()->GetRendererPin(int(t));
                // The buffer goes straight into the renderer's queue, where ProcessOutputPairs
                // finds it as though the plug-in had produced it.
                delivered = pin ? pin->Receive(target[t]) : E_FAIL;
            } else {
                delivered = m_graph->NullSource()->DeliverInput(t, target[t]);
            }
            if (FAILED(delivered)) hr = delivered;
        }
        target[t]->Release();
    }
    if (SUCCEEDED(hr) && missing) {
        // The chain gave fewer pairs than the layout has: those channels stay silent.
        SetLastEngineErrorWord(E_UNEXPECTED);
        return S_FALSE;
    }
    return hr;
}

HRESULT CDxFilterCapsule::ProcessOutput(LONG position, IMediaSample** out) {
    if (!out) return EngineFail(E_POINTER);
    *out = nullptr;
    if (!m_graph) return EngineFail(E_FAIL);
    DWORD channels = 0;
    HRESULT hr = GetOutputStreamChannels(position, &channels);
    if (FAILED(hr)) return hr;
    IMediaSample* sample = nullptr;
    // This follows the route ProcessInput chose by width and linker: a direct result waits in the
    // renderer's queue, while a split one has to be merged into the pairs.
    if (channels <= 2 && !m_graph->Linker()) {
        hr = m_graph->Renderer()->PopOutputSample(DWORD(position), &sample);
        CDxBufRendererPin* pin = m_graph->Renderer()->GetRendererPin(position);
        // A plug-in running at the other width has its result brought back to the mix's width in
        // the popped sample, so the caller sees one format.
        if (hr == S_OK && sample && pin && pin->Bits() != MixSampleBits(m_mixWidth)) {
            MixChainBuffers view(sample);
            const HRESULT converted =
                ConvertSampleBuffer(&view, int(channels), int(channels), int(pin->Bits()), int(MixSampleBits(m_mixWidth)));
            if (FAILED(converted)) {
                sample->Release();
                return converted;
            }
        }
    } else {
        hr = ProcessOutputPairs(position, &sample);
    }
    if (FAILED(hr)) return hr;
    if (sample) NoteOutput(sample);
    // No output yet is a normal answer: the caller gets S_FALSE and a null out. An empty sample
    // counts as none and is released here.
    if (hr == S_FALSE || !sample || sample->GetActualDataLength() <= 0) {
        if (sample) sample->Release();
        return S_FALSE;
    }
    MixSetMark(sample, 0);
    *out = sample;
    return S_OK;
}

// Merges what the plug-in's outputs delivered back into the pairs ProcessInputPairs left in the
// slots, then hands out the first pair and empties the slots. It takes at most one queued sample
// from each renderer pin per call.
HRESULT CDxFilterCapsule::ProcessOutputPairs(LONG position, IMediaSample** out) {
    if (m_pairSamples.empty() || !m_pairSamples[0]) {
        // Nothing of the engine's was taken in to carry the audio back.
        m_graph->FlushOutput();
        return EngineFail(E_UNEXPECTED);
    }
    if (!m_surroundConfig) {
        // The input side left the engine's sample silent; nothing is handed back.
        m_graph->FlushOutput();
        ReleasePairSamples();
        return EngineFail(E_UNEXPECTED);
    }
    DWORD total = 2, per = 2;
    IPluginLinker* linker = m_graph->Linker();
    GetOutputStreamChannels(0, &total);
    if (FAILED(PerInstanceChannels(&per))) GetOutputStreamChannels(position, &per);
    const DWORD mask = ChannelMask();
    const DWORD bytes = MixSampleBytes(m_mixWidth);
    const DWORD pins = DWORD(m_graph->Renderer()->GetPinCount());
    for (DWORD j = 0; j < pins; ++j) {
        IMediaSample* popped = nullptr;
        // A pin with nothing to give is skipped, and the channels it would have filled stay as the
        // input side left them.
        if (m_graph->Renderer()->PopOutputSample(j, &popped) != S_OK || !popped) continue;
        // Here a frame has the plug-in's width: 12288 bytes at six channels of floats are 12288 /
        // (6 * 4) = 512 frames, which become 512 * 2 * 4 = 4096 bytes in each pair.
        const DWORD frames = DWORD(popped->GetActualDataLength()) / (per * bytes);
        const BOOL silent = IsMediaSampleSilent(popped, FALSE);
        BYTE* source = nullptr;
        // A silent sample is not opened. Its source pointer stays null, and the silent branch
        // below deals with it.
        if (!silent) popped->GetPointer(&source);
        // Each stream channel takes the plug-in channel its speaker went to on the way in (the
        // inverse of the input's mapping, so presets out of mask order are not cross-routed).
        for (DWORD n = 0; n < total && n / 2 < m_pairSamples.size(); ++n) {
            // Stream channel n lives in slot n / 2 on side n % 2, so channel 5 is the right side
            // of slot 2.
            IMediaSample* pair = m_pairSamples[n / 2];
            if (!pair) continue;
            DWORD speaker = 0;
            DWORD c = n;
            const bool known = SUCCEEDED(m_surroundConfig->GetChannelSpeaker(n, &speaker));
            if (linker) {
                // The instance and side this speaker went to on the way in.
                DWORD t = 0;
                // The linker names one instance for a speaker, so a channel is taken only from
                // that instance's pin and is skipped while the other pins are handled.
                if (!known || linker->FindInstanceByChannel(SpeakerIndexToChannelMask(speaker), &t, &c) != S_OK ||
                    t != j)
                    continue;
            } else if (known) {
                // The same lookup as on the way in, with the same fallback to n, so a speaker is
                // read from the place it was written to. A speaker the layout cannot name keeps c
                // at n.
                c = MaskPosition(mask, SpeakerIndexToChannelMask(speaker), per, n);
            }
            if (c >= per) continue;
            pair->SetActualDataLength(LONG(frames * 2 * bytes));
            CopyTimesAndFlags(popped, pair);
            MixSetMark(pair, MixGetMark(popped));
            if (silent) {
                // Only this channel is silent: a pair still pending stays so, one that holds the
                // other channel's audio gets zeros in this one.
                if (!IsMediaSampleSilent(pair, FALSE)) {
                    // Only side n % 2 is zeroed; the other side may already hold audio from an
                    // earlier channel or pin.
                    BYTE* target = nullptr;
                    if (SUCCEEDED(pair->GetPointer(&target)) && target) ZeroChannel(target, 2, n % 2, frames, MixSampleBits(m_mixWidth));
                }
                continue;
            }
            BYTE* target = nullptr;
            if (source && SUCCEEDED(pair->GetPointer(&target)) && target)
                CopyChannel(source, per, c, target, 2, n % 2, frames, MixSampleBits(m_mixWidth));
        }
        popped->Release();
    }
    *out = m_pairSamples[0];
    (*out)->AddRef();
    // The caller's reference was added just above, so the first pair outlives the release of its
    // slot. The further pairs came from its chain and are not returned on their own.
    ReleasePairSamples();
    return S_OK;
}
