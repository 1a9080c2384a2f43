/*
 * Presents a chain of child processors as one processor with streams of its own. Samples enter the
 * first child through ProcessInput; ProcessOutput collects that child's result, and ContinueChain
 * carries it through the later children, converting the channel layout wherever two neighbours
 * differ. Input calls are mirrored on the first child and output settings on the last, while run
 * state, sample rate and buffer sizes go to each child. Outer and inner streams are matched by
 * position, as their ids may differ, so both sides must keep the same input order. A refused input
 * is therefore taken out of the outer list again.
 */
#include "audio/graph/bus/Distributor.h"

#include <algorithm>

#include "audio/engine/EngineError.h"
#include "audio/engine/MixKernels.h"
#include "audio/engine/Silence.h"
#include "audio/graph/mixer/MixerSampleFaces.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"

HRESULT ConvertChainChannels(IMediaSample* sample, DWORD from, DWORD to, WORD bits) {
    // Equal widths pass at any size, so 6 to 6 does nothing and succeeds, while 6 to 2 gets past
    // this line and is refused below.
    if (!sample || from == to) return S_OK;
    // Buffers hold channel pairs: only the pair layout of a 1- or 2-channel sample can change in
    // place; a wider change would need buffers the sample does not have.
    if (from == 0 || to == 0 || from > 2 || to > 2) return EngineFail(E_INVALIDARG);
    MixChainBuffers view(sample);
    // Any bit width other than 64 is handled as 32-bit samples. Source and target use the same
    // width, so just the channel layout changes.
    const int b = bits == 64 ? 64 : 32;
    return ConvertSampleBuffer(&view, int(from), int(to), b, b);
}

CDistributor::CDistPersist::CDistPersist(CDistributor* owner)
    : COVKPersistObject(PERSIST_CDistributor_CDistPersist.Tag()), m_owner(owner) {}

// Loading and storing share this code, so the order of the calls is the stored format: the base
// state, the child count, then the children in chain order.
STDMETHODIMP CDistributor::CDistPersist::Serialize(DWORD, CPersistArchive* ar) {
    if (!ar) return E_POINTER;
    CDistributor& o = *m_owner;
    // The qualified call matters: the distributor's own GetPersistObject returns this very object,
    // and using it here would serialize it into itself without end.
    HRESULT hr = ar->SerializeChild(o.CAudioProcessor::GetPersistObject());
    if (FAILED(hr)) return hr;
    DWORD count = DWORD(o.m_children.size());
    hr = ar->SerializeDWord(&count);
    if (FAILED(hr)) return hr;
    // Loading: the children exist already; stored ones beyond them are not read.
    if (!ar->IsStoring()) count = std::min<DWORD>(count, DWORD(o.m_children.size()));
    for (DWORD i = 0; i < count; ++i) {
        // A child that is not a CAudioProcessor writes nothing but still counts. Loading skips it
        // at the same index, which keeps the later children aligned.
        auto* child = dynamic_cast<CAudioProcessor*>(o.m_children[i]);
        if (!child) continue;
        hr = ar->SerializeChild(child->GetPersistObject());
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// The width object is kept by pointer and read at each conversion in ContinueChain, so it must
// stay valid for as long as audio is processed.
CDistributor::CDistributor(const CMixWidth* mixWidth) : m_distPersist(this), m_mixWidth(mixWidth) {}

// m_children holds plain pointers, so destroying the distributor does not free the children.
CDistributor::~CDistributor() = default;

IPersistStreamInit* CDistributor::GetPersistObject() { return m_distPersist.GetPersistStreamInitFace(); }

// The distributor can have more outputs than its last child. If that child has one output,
// position 0 is forwarded to it and position 1 stays a setting of the distributor alone.
bool CDistributor::LastChildHasOutput(LONG position) {
    DWORD count = 0;
    if (m_children.empty() || FAILED(m_children.back()->GetOutputStreamCount(&count))) return false;
    return position >= 0 && DWORD(position) < count;
}

// Every child is stopped even after one fails; the first failure is the answer.
HRESULT CDistributor::Stop() {
    HRESULT first = S_OK;
    for (IAudioProcessor* c : m_children) {
        const HRESULT hr = c->Stop();
        if (FAILED(hr) && SUCCEEDED(first)) first = hr;
    }
    const HRESULT own = CAudioProcessor::Stop();
    return EngineFail(FAILED(first) ? first : own);
}

// Stops at the first child that fails, unlike Stop. Children before it stay paused and the base
// state is not changed; Run follows the same pattern.
HRESULT CDistributor::Pause() {
    for (IAudioProcessor* c : m_children) {
        HRESULT hr = c->Pause();
        if (FAILED(hr)) return EngineFail(hr);
    }
    return CAudioProcessor::Pause();
}

HRESULT CDistributor::Run() {
    for (IAudioProcessor* c : m_children) {
        HRESULT hr = c->Run();
        if (FAILED(hr)) return EngineFail(hr);
    }
    return CAudioProcessor::Run();
}

// The base goes first, so a rate it rejects reaches no child. A failure in a child leaves the base
// and the earlier children at the new rate.
HRESULT CDistributor::SetSampleRate(DWORD rate) {
    HRESULT hr = CAudioProcessor::SetSampleRate(rate);
    if (FAILED(hr)) return hr;
    for (IAudioProcessor* c : m_children) {
        if (!c) continue;
        hr = c->SetSampleRate(rate);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT CDistributor::SetBufferSizeRange(DWORD minimum, DWORD maximum) {
    HRESULT hr = CAudioProcessor::SetBufferSizeRange(minimum, maximum);
    if (FAILED(hr)) return hr;
    for (IAudioProcessor* c : m_children) {
        hr = c->SetBufferSizeRange(minimum, maximum);
        if (FAILED(hr)) return EngineFail(hr);
    }
    return S_OK;
}

HRESULT CDistributor::SetModeFlag(BOOL fileRendering) {
    for (IAudioProcessor* c : m_children) (void)c->SetModeFlag(fileRendering);
    (void)CAudioProcessor::SetModeFlag(fileRendering);
    return S_OK;
}

// An input the inner processor could not take goes again, with the id counters as they were:
// the bus keeps no input its mixer lacks, and saves as before the attempt.
HRESULT CDistributor::AddInnerInputOrUndo(LONG id, LONG nextBefore) {
    auto* inner = dynamic_cast<CAudioProcessor*>(m_children.front());
    const LONG innerNext = inner ? inner->NextStreamId() : 0;
    // The child picks its own id for the input. Later calls find it by position, so the id is not
    // needed here.
    const HRESULT hr = m_children.front()->AddInputStream(nullptr);
    if (SUCCEEDED(hr)) return S_OK;
    (void)CAudioProcessor::RemoveInputStream(id);
    // Restores the counter whatever the failed attempt did to it: if the next id was 5 before, it
    // is 5 again, and the removed id can be given out once more.
    SetNextStreamId(nextBefore);
    if (inner) inner->SetNextStreamId(innerNext);
    return EngineFail(hr);
}

HRESULT CDistributor::AddInputStream(LONG* id) {
    if (m_children.empty()) return EngineFail(E_ACCESSDENIED);
    // Has to be read before the base adds its input, which may advance the counter.
    const LONG next = NextStreamId();
    LONG made = 0;
    HRESULT hr = CAudioProcessor::AddInputStream(&made);
    if (FAILED(hr)) return hr;
    hr = AddInnerInputOrUndo(made, next);
    if (FAILED(hr)) return hr;
    if (id) *id = made;
    return S_OK;
}

HRESULT CDistributor::AddInputStreamWithId(LONG id) {
    if (m_children.empty()) return EngineFail(E_ACCESSDENIED);
    const LONG next = NextStreamId();
    HRESULT hr = CAudioProcessor::AddInputStreamWithId(id);
    if (FAILED(hr)) return hr;
    if (!dynamic_cast<CAudioProcessor*>(m_children.front())) return S_OK;
    return AddInnerInputOrUndo(id, next);
}

// The input gets a separate id on each side but the same position. The child's type is checked
// before the base is touched, so that failure needs no undoing.
HRESULT CDistributor::InsertInputStreamWithId(LONG id, LONG position, LONG innerId) {
    if (m_children.empty()) return EngineFail(E_ACCESSDENIED);
    auto* child = dynamic_cast<CAudioProcessor*>(m_children.front());
    if (!child) return EngineFail(E_UNEXPECTED);
    HRESULT hr = CAudioProcessor::InsertInputStreamWithId(id, position, -1);
    if (FAILED(hr)) return hr;
    hr = child->InsertInputStreamWithId(innerId, position, -1);
    if (FAILED(hr)) CAudioProcessor::RemoveInputStream(id);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

HRESULT CDistributor::RemoveInputStream(LONG id) {
    if (m_children.empty()) return EngineFail(E_ACCESSDENIED);
    // The position must be looked up before the base removes the stream, because the id cannot be
    // resolved afterwards. Removing id 9 at position 2 then removes the child's input 2, whatever
    // id it has there.
    LONG position = -1;
    HRESULT hr = GetInputStreamIndex(id, &position);
    if (FAILED(hr)) return hr;
    hr = CAudioProcessor::RemoveInputStream(id);
    if (FAILED(hr)) return hr;
    LONG childId = 0;
    hr = m_children.front()->GetInputStreamId(position, &childId);
    if (SUCCEEDED(hr)) hr = m_children.front()->RemoveInputStream(childId);
    return FAILED(hr) ? EngineFail(hr) : S_OK;
}

HRESULT CDistributor::SetInputStreamChannels(LONG position, DWORD channels) {
    HRESULT hr = CAudioProcessor::SetInputStreamChannels(position, channels);
    if (FAILED(hr)) return hr;
    // With no children the base has already taken the setting, and S_FALSE reports that no child
    // received it.
    if (m_children.empty()) return S_FALSE;
    hr = m_children.front()->SetInputStreamChannels(position, channels);
    return FAILED(hr) ? EngineFail(hr) : hr;
}

HRESULT CDistributor::EnableInputStream(LONG position, BOOL enable) {
    HRESULT hr = CAudioProcessor::EnableInputStream(position, enable);
    if (FAILED(hr)) return hr;
    if (m_children.empty()) return S_FALSE;
    hr = m_children.front()->EnableInputStream(position, enable);
    return FAILED(hr) ? EngineFail(hr) : hr;
}

HRESULT CDistributor::SetOutputStreamChannels(LONG position, DWORD channels) {
    HRESULT hr = CAudioProcessor::SetOutputStreamChannels(position, channels);
    if (FAILED(hr)) return hr;
    if (m_children.empty()) return S_FALSE;
    if (!LastChildHasOutput(position)) return S_OK;
    hr = m_children.back()->SetOutputStreamChannels(position, channels);
    return FAILED(hr) ? EngineFail(hr) : hr;
}

HRESULT CDistributor::GetOutputStreamChannels(LONG position, DWORD* channels) {
    HRESULT hr = CAudioProcessor::GetOutputStreamChannels(position, channels);
    if (FAILED(hr)) return hr;
    if (m_children.empty()) return S_FALSE;
    if (!LastChildHasOutput(position)) return S_OK;
    // Overwrites the base's answer, so for an output the last child has, the child's channel count
    // is the one reported. ContinueChain uses this method for its target width.
    hr = m_children.back()->GetOutputStreamChannels(position, channels);
    return FAILED(hr) ? EngineFail(hr) : hr;
}

HRESULT CDistributor::EnableOutputStream(LONG position, BOOL enable) {
    HRESULT hr = CAudioProcessor::EnableOutputStream(position, enable);
    if (FAILED(hr)) return hr;
    if (m_children.empty()) return S_FALSE;
    if (!LastChildHasOutput(position)) return S_OK;
    hr = m_children.back()->EnableOutputStream(position, enable);
    return FAILED(hr) ? EngineFail(hr) : hr;
}

HRESULT CDistributor::ProcessInput(LONG position, IMediaSample* sample) {
    if (m_children.empty()) return EngineFail(E_ACCESSDENIED);
    HRESULT hr = m_children.front()->ProcessInput(position, sample);
    return FAILED(hr) ? EngineFail(hr) : hr;
}

HRESULT CDistributor::ProcessOutput(LONG position, IMediaSample** out) {
    if (!out) return EngineFail(E_POINTER);
    *out = nullptr;
    if (m_children.empty()) return EngineFail(E_ACCESSDENIED);
    IMediaSample* sample = nullptr;
    // Only the first child is asked for the given position; ContinueChain uses stream 0 of the
    // later children.
    HRESULT hr = m_children.front()->ProcessOutput(position, &sample);
    return ContinueChain(position, hr, sample, out);
}

// Takes over the caller's reference to sample: each path either releases it or hands it on in out.
// A null width converts the result to the distributor's own output width, a width of 0 leaves it
// as the last child made it, and any other value is the target.
HRESULT CDistributor::ContinueChain(LONG position, HRESULT hr, IMediaSample* sample, IMediaSample** out,
                                    const DWORD* width) {
    *out = nullptr;
    if (FAILED(hr)) {
        if (sample) sample->Release();
        return EngineFail(hr);
    }
    // S_FALSE or a null sample means there is no output this time. The later children are not
    // called, and the caller gets S_FALSE with a null out.
    if (hr == S_FALSE || !sample) {
        if (sample) sample->Release();
        return S_FALSE;
    }
    // current follows the sample's channel count along the chain. If the first child gives 1
    // channel and the second wants 2, the sample is converted from 1 to 2 before it is passed on,
    // and current is then read again from the second child's output.
    DWORD current = 2;
    hr = m_children.front()->GetOutputStreamChannels(position, &current);
    for (size_t i = 1; SUCCEEDED(hr) && i < m_children.size(); ++i) {
        IAudioProcessor* child = m_children[i];
        DWORD wanted = 2;
        hr = child->GetInputStreamChannels(0, &wanted);
        if (SUCCEEDED(hr)) hr = ConvertChainChannels(sample, current, wanted, MixSampleBits(m_mixWidth));
        if (SUCCEEDED(hr)) hr = child->ProcessInput(0, sample);
        // The reference is dropped whether or not the child accepted the sample. Clearing the
        // pointer keeps the failure path below from releasing it a second time.
        sample->Release();
        sample = nullptr;
        if (FAILED(hr)) break;
        hr = child->ProcessOutput(0, &sample);
        if (FAILED(hr)) break;
        if (hr == S_FALSE || !sample) {
            if (sample) sample->Release();
            return S_FALSE;
        }
        hr = child->GetOutputStreamChannels(0, &current);
    }
    if (SUCCEEDED(hr)) {
        DWORD own = current;
        if (!width) hr = GetOutputStreamChannels(position, &own);
        else if (*width) own = *width;
        if (SUCCEEDED(hr)) hr = ConvertChainChannels(sample, current, own, MixSampleBits(m_mixWidth));
    }
    // Failures inside the loop end here as well. The sample may be null or still held by then, for
    // instance when reading the child's output width failed.
    if (FAILED(hr)) {
        if (sample) sample->Release();
        return EngineFail(hr);
    }
    *out = sample;
    return S_OK;
}
