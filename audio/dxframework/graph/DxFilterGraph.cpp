/*
 * Runs one plug-in inside a private DirectShow graph, with a null source feeding its inputs and a
 * buffer renderer taking its outputs. Init builds the graph and both end filters and has to
 * succeed before the other calls are useful; SetPlugIn then adds the plug-in and gives each end
 * filter as many pins as it needs, and ConnectInputs joins source and plug-in pins of equal index.
 * When the plug-in is a linker, its instances join the graph in its place and the pin counts are
 * the instance count. A new plug-in, allocator, buffer range or sample rate goes through
 * DisconnectAll, which stops the graph, so the caller has to connect and run it again.
 */
#include "audio/dxframework/graph/DxFilterGraph.h"

#include <cstring>
#include <new>
#include <vector>

#include "audio/dxframework/graph/DxBufRenderer.h"
#include "audio/dxframework/graph/DxGraphBuilder.h"
#include "audio/dxframework/graph/DxNullSource.h"
#include "audio/dxframework/graph/PlugInFaces.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/SampleInterfaces.h"
#include "audio/engine/Silence.h"
#include "platform/mm/WaveFormat.h"

namespace {

// The index-th pin of a direction in the filter's order, referenced; null when none.
IPin* NthPin(IBaseFilter* filter, PIN_DIRECTION direction, DWORD index, DWORD* count) {
    // The walk goes on after the wanted pin is found, so that count is the total for the
    // direction. The pin returned keeps the reference that Next gave; the others are released
    // here.
    IEnumPins* e = nullptr;
    if (count) *count = 0;
    if (!filter || FAILED(filter->EnumPins(&e)) || !e) return nullptr;
    IPin* found = nullptr;
    DWORD n = 0;
    IPin* pin = nullptr;
    ULONG got = 0;
    while (e->Next(1, &pin, &got) == S_OK && got == 1) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) {
            if (n == index && !found) {
                // The continue skips the Release below, which hands this reference to the caller.
                found = pin;
                ++n;
                continue;
            }
            ++n;
        }
        pin->Release();
    }
    e->Release();
    if (count) *count = n;
    return found;
}

// ConnectedTo returns the peer with a reference, which is dropped at once since only its presence
// matters.
bool HasPeer(IPin* pin) {
    IPin* peer = nullptr;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer) return false;
    peer->Release();
    return true;
}

}  // namespace

CDxFilterGraph::CDxFilterGraph() = default;

CDxFilterGraph::~CDxFilterGraph() {
    // The teardown order matters. The graph stops before its pins are parted, and DisconnectAll
    // still needs the allocator, which is released further down. The linker's callback is cleared
    // before SetPlugIn(nullptr) releases the linker and nulls the pointer.
    if (m_control) m_control->Stop();
    if (m_builder) {
        DisconnectAll();
        if (m_linker) m_linker->SetHostCallback(nullptr);
        SetPlugIn(nullptr);
        if (m_nullSource) m_builder->RemoveFilter(m_nullSource);
        if (m_renderer) m_builder->RemoveFilter(m_renderer);
    }
    if (m_control) m_control->Release();
    if (m_builder) m_builder->Release();
    if (m_allocator) m_allocator->Release();
    if (m_nullSource) m_nullSource->Release();
    if (m_renderer) m_renderer->Release();
}

HRESULT CDxFilterGraph::CreateGraphBuilder(IFilterGraph** graph) {
    if (!graph) return EngineFail(E_POINTER);
    return CDxGraphBuilder::Create(graph);
}

// A failure returns at once and leaves what was already made in the members; the destructor tests
// each pointer and releases it.
HRESULT CDxFilterGraph::Init(CDxFilterCapsule* capsule) {
    m_mixWidth = capsule ? capsule->MixWidth() : nullptr;
    HRESULT hr = CreateGraphBuilder(&m_builder);
    if (FAILED(hr)) return hr;
    hr = m_builder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_control));
    if (FAILED(hr)) return EngineFail(hr);
    HRESULT made = S_OK;
    m_renderer = new (std::nothrow) CDxBufRenderer(capsule, &made);
    if (!m_renderer) return EngineFail(E_OUTOFMEMORY);
    // The reference is taken before the constructor's result is looked at, so a filter that failed
    // to build is still released by the destructor.
    m_renderer->AddRef();
    if (FAILED(made)) return EngineFail(made);
    m_nullSource = new (std::nothrow) CDxNullSource(this, &made);
    if (!m_nullSource) return EngineFail(E_OUTOFMEMORY);
    m_nullSource->AddRef();
    if (FAILED(made)) return EngineFail(made);
    hr = m_builder->AddFilter(m_nullSource, u"NullSrc");
    if (SUCCEEDED(hr)) hr = m_builder->AddFilter(m_renderer, u"BufRender");
    return hr;
}

HRESULT CDxFilterGraph::SetPlugIn(IBaseFilter* filter) {
    // Setting the same filter again keeps its connections; any other value, null included,
    // disconnects everything first.
    if (filter == m_plugIn) return S_OK;
    HRESULT hr = DisconnectAll();
    if (FAILED(hr)) return hr;
    if (m_plugIn) {
        if (m_linker) {
            // Mirrors the adding loop below: what has to leave the builder is each instance's
            // filter, not the linker.
            std::vector<IUnknown*> instances;
            m_linker->GetInstances(&instances);
            for (IUnknown* instance : instances) {
                IBaseFilter* f = nullptr;
                if (SUCCEEDED(instance->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&f))) && f) {
                    m_builder->RemoveFilter(f);
                    f->Release();
                }
            }
            // The linker itself never joined the builder.
            hr = S_OK;
            m_linker->Release();
            m_linker = nullptr;
        } else {
            hr = m_builder->RemoveFilter(m_plugIn);
        }
        m_plugIn->Release();
        m_plugIn = nullptr;
        if (FAILED(hr)) return hr;
    }
    if (!filter) return S_OK;
    filter->AddRef();
    m_plugIn = filter;
    // The query's reference on the linker is held beside the one on m_plugIn, so removal releases
    // both. A null m_linker marks an ordinary plug-in for the rest of the class.
    if (FAILED(filter->QueryInterface(IID_IPluginLinker, reinterpret_cast<void**>(&m_linker)))) m_linker = nullptr;
    if (m_linker) {
        std::vector<IUnknown*> instances;
        m_linker->GetInstances(&instances);
        for (IUnknown* instance : instances) {
            IBaseFilter* f = nullptr;
            hr = instance->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&f));
            if (SUCCEEDED(hr) && f) {
                hr = m_builder->AddFilter(f, u"Xform");
                f->Release();
            }
            if (FAILED(hr)) return EngineFail(hr);
        }
    } else {
        hr = m_builder->AddFilter(filter, u"Xform");
        if (FAILED(hr)) {
            // Undoes the assignment above, so a filter the builder refused is not kept as the
            // plug-in.
            m_plugIn->Release();
            m_plugIn = nullptr;
            return hr;
        }
    }
    // Both end filters follow the plug-in: one with two input pins and one output pin gives the
    // source two pins and the renderer one. A linker with three instances gives three on each
    // side.
    DWORD n = 0;
    CountPlugInPins(PINDIR_INPUT, &n);
    hr = m_nullSource->SetPinCount(int(n));
    if (FAILED(hr)) return EngineFail(hr);
    CountPlugInPins(PINDIR_OUTPUT, &n);
    return EngineFail(m_renderer->SetPinCount(int(n)));
}

HRESULT CDxFilterGraph::GetPlugIn(IBaseFilter** filter) {
    if (!filter) return EngineFail(E_INVALIDARG);
    *filter = m_plugIn;
    // Having no plug-in is an ordinary answer here and is not stored as the engine's last error,
    // unlike a null argument.
    if (!m_plugIn) return E_POINTER;
    m_plugIn->AddRef();
    return S_OK;
}

// Counts the null source's pins, as SetPlugIn set them, so no pin enumeration is needed; zero
// without a plug-in.
DWORD CDxFilterGraph::GetInputCount() const { return m_plugIn && m_nullSource ? DWORD(m_nullSource->GetPinCount()) : 0; }

DWORD CDxFilterGraph::GetOutputCount() const { return m_plugIn && m_renderer ? DWORD(m_renderer->GetPinCount()) : 0; }

HRESULT CDxFilterGraph::CountPlugInPins(PIN_DIRECTION direction, DWORD* count) {
    if (!count) return EngineFail(E_INVALIDARG);
    *count = 0;
    if (!m_plugIn) return S_OK;
    // A linker counts instances whatever the direction, since each instance takes one source pin
    // and one renderer pin.
    if (m_linker) return m_linker->GetInstanceCount(count) == S_OK ? S_OK : S_FALSE;
    // The index is the largest DWORD, which no pin reaches, so the call only counts.
    IPin* none = NthPin(m_plugIn, direction, ~DWORD(0), count);
    if (none) none->Release();
    return S_OK;
}

// The result is borrowed for an ordinary plug-in: callers use it without releasing it, and it must
// not be kept beyond a change of plug-in.
IPin* CDxFilterGraph::FindPlugInPin(PIN_DIRECTION direction, DWORD index) {
    if (m_linker) {
        IPin* instancePin = nullptr;
        return SUCCEEDED(m_linker->FindInstancePin(direction, index, &instancePin)) ? instancePin : nullptr;
    }
    IPin* pin = NthPin(m_plugIn, direction, index, nullptr);
    // The plug-in keeps its pins for its lifetime; the graph holds the plug-in.
    if (pin) pin->Release();
    return pin;
}

HRESULT CDxFilterGraph::Pause() { return m_control ? Noted(m_control->Pause()) : E_FAIL; }
HRESULT CDxFilterGraph::Run() { return m_control ? Noted(m_control->Run()) : E_FAIL; }
HRESULT CDxFilterGraph::Stop() { return m_control ? Noted(m_control->Stop()) : E_FAIL; }

// Needs m_control, which its callers test first. The result passes through unchanged while the
// state is read back whether the change succeeded or not.
HRESULT CDxFilterGraph::Noted(HRESULT hr) {
    // A change that failed halfway may have moved some filters: the manager says where it is.
    LONG s = 0;
    // A timeout of zero asks for the state at once instead of waiting for a transition to finish.
    m_control->GetState(0, &s);
    m_state.store(DWORD(s), std::memory_order_release);
    if (m_stateCopy) m_stateCopy->store(DWORD(s), std::memory_order_release);
    return hr;
}

HRESULT CDxFilterGraph::GetState(DWORD* state) {
    if (!state) return EngineFail(E_POINTER);
    *state = StateNow();
    return S_OK;
}

HRESULT CDxFilterGraph::FlushOutput() {
    if (m_renderer) m_renderer->Flush();
    return S_OK;
}

// On success the caller owns the format block and has to free it with FreeMediaType. The mask is
// used from three channels up; mono and stereo get the plain header and ignore it.
HRESULT CDxFilterGraph::BuildFloatMediaType(AM_MEDIA_TYPE* type, DWORD bits, DWORD channels, DWORD mask) {
    if (!type) return EngineFail(E_POINTER);
    *type = AM_MEDIA_TYPE{};
    const bool extensible = channels >= 3;
    // The block is the in-memory record, so that a plug-in may read it as one.
    const ULONG size = extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    BYTE* block = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!block) return EngineFail(E_OUTOFMEMORY);
    std::memset(block, 0, size);
    auto* wf = reinterpret_cast<WAVEFORMATEX*>(block);
    wf->wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_IEEE_FLOAT;
    wf->nChannels = WORD(channels);
    wf->nSamplesPerSec = m_sampleRate;
    wf->wBitsPerSample = WORD(bits);
    // Six channels of 32 bits give 32 / 8 * 6 = 24 bytes a frame, and at 48000 frames a second
    // 1152000 bytes a second.
    wf->nBlockAlign = WORD(bits / 8 * channels);
    wf->nAvgBytesPerSec = DWORD(wf->nBlockAlign) * m_sampleRate;
    // The extensible header carries 22 bytes beyond the basic one: valid bits, channel mask and
    // subformat.
    wf->cbSize = extensible ? 22 : 0;
    if (extensible) {
        auto* x = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(block);
        x->Samples.wValidBitsPerSample = WORD(bits);
        x->dwChannelMask = mask;
        x->SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    }
    type->majortype = MEDIATYPE_Audio;
    type->subtype = MEDIASUBTYPE_IEEE_FLOAT;
    type->formattype = FORMAT_WaveFormatEx;
    type->bFixedSizeSamples = TRUE;
    type->bTemporalCompression = FALSE;
    type->lSampleSize = wf->nBlockAlign;
    type->cbFormat = size;
    type->pbFormat = block;
    return S_OK;
}

// The subtype and sample width are not looked at, so a pass means fixed-size wave audio with a
// full header, not float.
HRESULT CDxFilterGraph::CheckAudioMediaType(const AM_MEDIA_TYPE* type) {
    if (type && type->pbFormat && type->cbFormat >= sizeof(WAVEFORMATEX) && type->majortype == MEDIATYPE_Audio &&
        type->formattype == FORMAT_WaveFormatEx && !type->bTemporalCompression && type->bFixedSizeSamples)
        return S_OK;
    return E_INVALIDARG;
}

// Asks the first input pin about 32-bit mono, 32-bit stereo, 64-bit mono and 64-bit stereo in that
// order, and stops at the first yes. A plug-in without inputs, such as a synth, passes.
HRESULT CDxFilterGraph::ProbeInputFormat() {
    IPin* pin = FindPlugInPin(PINDIR_INPUT, 0);
    if (!pin) return S_OK;
    for (DWORD bits : {32u, 64u}) {
        for (DWORD channels : {1u, 2u}) {
            AM_MEDIA_TYPE type{};
            if (FAILED(BuildFloatMediaType(&type, bits, channels, 0))) continue;
            const HRESULT hr = pin->QueryAccept(&type);
            FreeMediaType(type);
            // QueryAccept says no with S_FALSE, which SUCCEEDED would take for a yes, so the test
            // is for S_OK itself.
            if (hr == S_OK) return S_OK;
        }
    }
    return E_FAIL;
}

// Tries the engine's mix width first and the other float width second: a plug-in that refuses 32
// bits is offered 64, and the reverse. bits receives the width that was agreed and is left alone
// on failure.
HRESULT CDxFilterGraph::ConnectPins(IPin* output, IPin* input, DWORD* bits, DWORD channels, DWORD mask) {
    if (!output || !input) return EngineFail(E_POINTER);
    DWORD width = MixSampleBits(m_mixWidth);
    AM_MEDIA_TYPE type{};
    HRESULT hr = BuildFloatMediaType(&type, width, channels, mask);
    if (FAILED(hr)) return hr;
    hr = m_builder->ConnectDirect(output, input, &type);
    FreeMediaType(type);
    if (FAILED(hr)) {
        // Clears the error word before the second try, so a refusal that the fallback makes good
        // does not linger as the last error.
        SetLastEngineErrorWord(S_OK);
        width = width == 32 ? 64 : 32;
        hr = BuildFloatMediaType(&type, width, channels, mask);
        if (FAILED(hr)) return hr;
        hr = m_builder->ConnectDirect(output, input, &type);
        FreeMediaType(type);
        if (FAILED(hr)) return EngineFail(hr);
    }
    if (bits) *bits = width;
    return S_OK;
}

HRESULT CDxFilterGraph::ConnectInputs(DWORD channels, DWORD mask) {
    DWORD n = 0;
    CountPlugInPins(PINDIR_INPUT, &n);
    for (DWORD i = 0; i < n; ++i) {
        CDxNullSourcePin* source = m_nullSource->GetSourcePin(int(i));
        IPin* input = FindPlugInPin(PINDIR_INPUT, i);
        if (!source || !input) continue;
        // Pairs already joined at either end are passed over, so the call can be repeated to
        // connect just what is missing.
        if (HasPeer(source) || HasPeer(input)) continue;
        DWORD bits = 0;
        const HRESULT hr = ConnectPins(source, input, &bits, channels, mask);
        if (FAILED(hr)) return hr;
        // The fallback may have settled on a width other than the mix width, so the source pin is
        // told what its connection really carries.
        source->SetBits(bits);
    }
    return S_OK;
}

// The graph is stopped first because DirectShow filters refuse to disconnect while active. A
// failed stop is noted as the last error, but the pins are still attempted.
HRESULT CDxFilterGraph::DisconnectAll() {
    if (m_control) {
        const HRESULT hr = Noted(m_control->Stop());
        if (FAILED(hr)) SetLastEngineErrorWord(hr);
    }
    FlushOutput();
    if (m_builder) {
        IEnumFilters* filters = nullptr;
        HRESULT hr = m_builder->EnumFilters(&filters);
        if (FAILED(hr)) return hr;
        IBaseFilter* filter = nullptr;
        ULONG got = 0;
        while (filters->Next(1, &filter, &got) == S_OK && got == 1) {
            IEnumPins* pins = nullptr;
            hr = filter->EnumPins(&pins);
            if (FAILED(hr)) {
                filter->Release();
                filters->Release();
                return EngineFail(hr);
            }
            IPin* pin = nullptr;
            while (pins->Next(1, &pin, &got) == S_OK && got == 1) {
                IPin* peer = nullptr;
                if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
                    // Disconnect on a filter graph parts only the pin it is given, so both ends of
                    // the connection need their own call.
                    m_builder->Disconnect(pin);
                    m_builder->Disconnect(peer);
                    peer->Release();
                }
                pin->Release();
            }
            pins->Release();
            filter->Release();
        }
        filters->Release();
    }
    if (m_allocator) {
        IAudMemAllocator* engine = nullptr;
        if (SUCCEEDED(m_allocator->QueryInterface(IID_IAudMemAllocator, reinterpret_cast<void**>(&engine))) && engine) {
            // The buffers are decommitted before the properties are reset, and a failed decommit
            // skips the reset. An allocator without the engine's interface is left as it is.
            HRESULT hr = engine->DecommitBuffers();
            if (SUCCEEDED(hr)) hr = engine->ResetProperties(-1);
            engine->Release();
            if (FAILED(hr)) return EngineFail(hr);
        }
    }
    m_connected = FALSE;
    return S_OK;
}

HRESULT CDxFilterGraph::SetAllocator(IMemAllocator* allocator) {
    if (allocator == m_allocator) return S_OK;
    // The new allocator is referenced before the old one is let go. DisconnectAll runs while
    // m_allocator is still the old one, since that is the one whose buffers it decommits.
    if (allocator) allocator->AddRef();
    if (m_allocator) {
        DisconnectAll();
        m_allocator->Release();
    }
    m_allocator = allocator;
    // Both end filters are used without a test, so Init must have made them.
    m_renderer->SetAllocator(allocator);
    m_nullSource->SetAllocator(allocator);
    return S_OK;
}

HRESULT CDxFilterGraph::GetAllocator(IMemAllocator** allocator) {
    if (!allocator) return EngineFail(E_POINTER);
    *allocator = m_allocator;
    if (m_allocator) m_allocator->AddRef();
    return S_OK;
}

HRESULT CDxFilterGraph::SetBufferSizeRange(DWORD minimum, DWORD maximum) {
    // An unchanged range returns early and so does not cost the connections.
    if (minimum == m_minBuffer && maximum == m_maxBuffer) return S_OK;
    DisconnectAll();
    m_minBuffer = minimum;
    m_maxBuffer = maximum;
    IVSTWrapper* wrapper = nullptr;
    if (m_plugIn && SUCCEEDED(m_plugIn->QueryInterface(IID_IVSTWrapper, reinterpret_cast<void**>(&wrapper))) && wrapper) {
        // A plug-in behind the VST wrapper takes a single block size and gets the lower bound: a
        // range of 256 to 1024 sets 256.
        wrapper->SetBlockSize(minimum);
        wrapper->Release();
    }
    return S_OK;
}

void CDxFilterGraph::GetBufferSizeRange(DWORD* minimum, DWORD* maximum) const {
    if (minimum) *minimum = m_minBuffer;
    if (maximum) *maximum = m_maxBuffer;
}

HRESULT CDxFilterGraph::SetSampleRate(DWORD rate) {
    if (rate < 1) return EngineFail(E_INVALIDARG);
    if (rate == m_sampleRate) return S_OK;
    // The agreed media types carry the old rate, so the connections are dropped; the next
    // ConnectPins builds its types with the new one.
    DisconnectAll();
    m_sampleRate = rate;
    return S_OK;
}
