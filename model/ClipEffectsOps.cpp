// The clip object's effects: made on demand, shared by sharing copies, suspended by freezes and
// rendered through the effects bin's render filter.
#include <algorithm>
#include <new>
#include <vector>

#include "model/AudEvent.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/SeqEffectsBin.h"
#include "model/SeqEngineObjects.h"
#include "model/Stream.h"
#include "model/TalvoTrackContext.h"
#include "model/TimeInterfaces.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "model/engine/ClipEffects.h"
#include "model/engine/ProjectServices.h"
#include "platform/com/Persist.h"
#include "platform/com/Stream.h"
#include "platform/win/Errors.h"

namespace {

// The clip-effects face of a filter with a reference added; null when it has none.
IClipFxRender* RenderFace(IUnknown* filter) {
    // The caller owns the reference returned and may release the filter straight after, since the
    // face holds its own.
    IClipFxRender* render = nullptr;
    if (!filter || FAILED(filter->QueryInterface(IID_IClipFxRender, reinterpret_cast<void**>(&render)))) return nullptr;
    return render;
}

// A chain's stored chunk read into another chain: an effect that cannot be made here (one
// missing when the project opened) comes over as the file keeps it, with its state.
HRESULT CopyChainChunk(IPersistStreamInit* from, IPersistStreamInit* to) {
    if (!from || !to) return E_POINTER;
    IStream* stream = nullptr;
    // TRUE lets the stream free its memory with its last release, so one Release below cleans up
    // on every path.
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr) || !stream) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    hr = from->Save(stream, FALSE);
    LARGE_INTEGER zero{};
    // Save leaves the position behind the written data; Load has to begin at the start.
    if (SUCCEEDED(hr)) hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) hr = to->Load(stream);
    stream->Release();
    return hr;
}

}  // namespace

// Sizes input and output stream 0 of the bin from the stream's first event. Without an audio event
// the bin is left alone and S_FALSE comes back, which passes SUCCEEDED, so callers go on to set
// the sample rate.
HRESULT CClip::SetBinChannels(IAudEffectsBin* bin, CStream* stream) {
    CEvent* e = stream->GetEventCount() > 0 ? stream->GetEventAt(0) : nullptr;
    CAudEvent* audio = e ? e->GetAudEvent() : nullptr;
    if (!audio) return S_FALSE;
    // A negative count becomes 0 before the cast; -1 would otherwise turn into 4294967295
    // channels.
    const DWORD channels = static_cast<DWORD>(std::max<LONG>(audio->GetChannelCount(), 0));
    HRESULT hr = bin->SetInputStreamChannels(0, channels);
    if (SUCCEEDED(hr)) hr = bin->SetOutputStreamChannels(0, channels);
    return hr;
}

// Takes its own reference, so a caller still releases the one it holds. Adding before releasing
// keeps the object alive when the same effects are set again. Null drops the live effects but
// leaves the stored bytes.
void CClip::SetEffects(CSeqEffectsBin* effects) {
    if (effects) effects->AddRef();
    if (m_effects) m_effects->Release();
    m_effects = effects;
    if (effects) {
        m_effectsKind = 0;  // live effects replace bytes kept from a file
        m_effectsChunk.clear();
    }
}

// Answers 1 for audio and 2 for MIDI effects, live ones first. Stored bytes count only while there
// are some, so a leftover kind with an empty chunk reads as 0.
LONG CClip::GetEffectsKind() const {
    if (m_effects) return m_effects->GetKind();
    return m_effectsChunk.empty() ? 0 : m_effectsKind;
}

IAudEffectsBin* CClip::GetAudioEffectsBin() const { return m_effects ? m_effects->GetAudioBin() : nullptr; }

IFxChain* CClip::GetEffectsChain() const { return m_effects ? m_effects->GetChain() : nullptr; }

// The first stream supplies the project, the name and the kind, so a clip without streams cannot
// have effects made. S_FALSE means the clip already had effects, and callers treat it as success.
HRESULT CClip::CreateEffects() {
    if (m_effects) return S_FALSE;
    if (m_streams.empty()) return E_INVALIDARG;
    CStream* first = m_streams.front();
    CSeq* project = first->GetProject();
    if (!project) return E_POINTER;
    CSeqEffectsBin* effects = nullptr;
    HRESULT hr = S_OK;
    // Stream kinds are numbered differently from effects kinds: a MIDI stream is 0 here, while
    // GetEffectsKind answers 2 for its effects.
    switch (first->GetStreamKind()) {
    case 1: {
        hr = CSeqEffectsBin::CreateAudio(project, first->GetName(), &effects);
        if (FAILED(hr)) return hr;
        IAudEffectsBin* bin = effects->GetAudioBin();
        ITimeConvert* time = project->GetTimeServer();
        hr = SetBinChannels(bin, first);
        if (SUCCEEDED(hr)) hr = bin->SetSampleRate(static_cast<DWORD>(time ? time->GetSampleRate() : 0));
        break;
    }
    case 0:
        hr = CSeqEffectsBin::CreateMidi(project, first->GetName(), &effects);
        break;
    default:
        return E_FAIL;
    }
    // Only fully set up effects reach the clip. If the channels or the rate were refused, the
    // release below drops the sole reference held here and the clip stays without effects.
    if (SUCCEEDED(hr)) SetEffects(effects);
    if (effects) effects->Release();
    return FAILED(hr) ? hr : S_OK;
}

// AddRef is used to count holders: 2 means this clip's reference plus the temporary one, so no one
// else shares the effects. With one sharing copy it answers 3 and nothing is handed back. Stored
// bytes and their kind are not cleared; callers that want them gone do so themselves.
HRESULT CClip::ReleaseEffects() {
    if (!m_effects) return S_OK;
    // The last holder hands the effects back to the project they came from.
    if (m_effects->AddRef() == 2 && !m_streams.empty())
        if (CSeq* project = m_streams.front()->GetProject()) m_effects->AttachToProject(project);
    // One release undoes the temporary reference, the other gives up the clip's own.
    m_effects->Release();
    m_effects->Release();
    m_effects = nullptr;
    return S_OK;
}

// Only clips with an audio bin are suspended; others answer S_FALSE. Calls must alternate, because
// a second suspend would record the bypass set by the first, and resuming would then leave the
// chain bypassed.
HRESULT CClip::SuspendEffects(BOOL suspend) {
    IAudEffectsBin* bin = GetAudioEffectsBin();
    IEditableFxChain* chain = m_effects ? m_effects->GetChain() : nullptr;
    if (!bin || !chain) return S_FALSE;
    if (suspend) {
        // Remembers a bypass that was already on, so that resuming does not switch the chain back
        // on against that setting.
        m_savedChainBypass = chain->IsBypassed() ? 1 : 0;
        chain->SetBypassed(TRUE);
    } else if (m_savedChainBypass == 0) {
        chain->SetBypassed(FALSE);
    }
    // On resume the bin goes back to what m_effectsEnabled asks for, not simply to running.
    if (m_effectsActive) bin->SetRenderBypass(suspend ? TRUE : !m_effectsEnabled);
    return S_OK;
}

// The first stream decides the track; a clip without a stream, track or project is skipped
// silently.
void CClip::RefreshTrackRoute() {
    CTrack* track = m_streams.empty() ? nullptr : m_streams.front()->GetTrack();
    CSeq* project = track ? track->GetProject() : nullptr;
    if (project) ProjectServicesOf(project).clipEffects->RefreshAudioRoute(project, track);
}

// Switching off clears the owner and removes the render filter but keeps the effects object, so
// switching on again finds it through CreateEffects and does not build a new one.
HRESULT CClip::SetEffectsActive(BOOL active) {
    if (!active) {
        m_effectsActive = FALSE;
        if (CTalvoTrackContext* context = m_effects ? m_effects->GetTrackContext() : nullptr) context->SetOwner(GUID_NULL);
        IAudEffectsBin* bin = GetAudioEffectsBin();
        if (bin && bin->IsClipRenderBin()) bin->RemoveRenderFilter();
        return S_OK;
    }
    // Active effects need effects to be active with: a failed creation leaves them off.
    const HRESULT hr = CreateEffects();
    if (FAILED(hr)) return hr;
    m_effectsActive = TRUE;
    // CreateEffects has succeeded, so m_effects is set here and needs no test.
    if (CTalvoTrackContext* context = m_effects->GetTrackContext()) context->SetOwner(m_id);
    RefreshTrackRoute();
    return S_OK;
}

// On S_OK the caller owns a reference to the filter; on failure the output is null. Inactive
// effects count as a failure even when a bin exists.
HRESULT CClip::GetEffectsFilter(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    IAudEffectsBin* bin = GetAudioEffectsBin();
    if (!m_effectsActive || !bin) return E_FAIL;
    const HRESULT hr = bin->GetRenderFilter(out);
    // A failure code with a filter, or success without one, both become E_FAIL, and a filter that
    // came with a failure is released.
    if (FAILED(hr) || !*out) {
        if (*out) (*out)->Release();
        *out = nullptr;
        return E_FAIL;
    }
    return S_OK;
}

// The flag and the bin's bypass change first and stay changed even when applying fails. With apply
// set, a clip whose effects are inactive therefore answers E_FAIL although its flag has been
// updated.
HRESULT CClip::SetEffectsEnabled(BOOL enabled, BOOL apply) {
    m_effectsEnabled = enabled ? TRUE : FALSE;
    if (IAudEffectsBin* bin = GetAudioEffectsBin()) bin->SetRenderBypass(!m_effectsEnabled);
    if (!apply) return S_OK;
    IUnknown* filter = nullptr;
    HRESULT hr = GetEffectsFilter(&filter);
    if (FAILED(hr)) return hr;
    IClipFxRender* render = RenderFace(filter);
    filter->Release();
    // A filter without the clip-effects face has nothing more to be told; the bin's bypass is
    // already set.
    if (!render) return S_OK;
    hr = render->SetEnabled(m_effectsEnabled);
    render->Release();
    return hr;
}

HRESULT CClip::SetEffectsOwnerId(const GUID* owner) {
    if (!owner) return E_POINTER;
    CTalvoTrackContext* context = m_effects ? m_effects->GetTrackContext() : nullptr;
    if (!context) return E_FAIL;
    context->SetOwner(*owner);
    CSeq* project = m_effects->GetProject();
    // The context is pointed at the project the engine currently holds, and at the effects' own
    // project only when the engine holds none.
    CSeq* current = ProjectServicesOf(project).engineObjects->GetEngineSeq();
    context->SetProject(current ? current : project);
    return S_OK;
}

// S_FALSE means there was nothing to prepare: effects inactive, no audio content, no bin, or a
// filter without the render face. The second position is used only when extended is set; otherwise
// just the start is passed on.
HRESULT CClip::PrepareEffectsRender(LONGLONG first, LONGLONG second, BOOL extended) {
    if (!m_effectsActive) return S_FALSE;
    if (m_streams.empty()) return E_INVALIDARG;
    if (CTalvoTrackContext* context = m_effects ? m_effects->GetTrackContext() : nullptr) context->SetOwner(m_id);
    CStream* stream = m_streams.front();
    IAudEffectsBin* bin = GetAudioEffectsBin();
    if (stream->GetStreamKind() != 1 || !stream->GetClipContentStream() || !bin) return S_FALSE;
    IUnknown* filter = nullptr;
    if (FAILED(bin->GetRenderFilter(&filter)) || !filter) return E_FAIL;
    IClipFxRender* render = RenderFace(filter);
    filter->Release();
    if (!render) return S_FALSE;
    const HRESULT hr = extended ? render->SetRangeEx(first, second) : render->SetStart(first);
    render->Release();
    return hr;
}

HRESULT CClip::RenderEffects(BOOL withRange) {
    IAudEffectsBin* bin = GetAudioEffectsBin();
    if (!bin || !m_effectsActive) return E_UNEXPECTED;
    IUnknown* filter = nullptr;
    HRESULT hr = bin->GetRenderFilter(&filter);
    if (FAILED(hr)) return hr;
    CStream* content = m_streams.empty() ? nullptr : m_streams.front()->GetClipContentStream();
    // Tested in this order: no streams gives E_FAIL, missing or non-audio content E_UNEXPECTED,
    // and a null filter E_FAIL. The filter has already been fetched, so the failure path must
    // release it.
    hr = m_streams.empty() ? E_FAIL : !content || content->GetStreamKind() != 1 ? E_UNEXPECTED : !filter ? E_FAIL : S_OK;
    if (FAILED(hr)) {
        if (filter) filter->Release();
        return hr;
    }
    SetEffectsOwnerId(&m_id);
    CSeq* project = content->GetProject();
    // The filter is bound only when the content's project is the one the engine holds.
    if (project && ProjectServicesOf(project).engineObjects->GetEngineSeq() == project)
        ProjectServicesOf(project).clipEffects->BindClipRenderFilter(project, filter, m_effects->GetTrackContext());
    IClipFxRender* render = RenderFace(filter);
    filter->Release();
    if (!render) return S_OK;
    CXTime start, end;
    content->GetClipContentStart(&start);
    end = content->GetAbsEnd();
    // Content that begins before time zero is rendered from sample 0.
    LONGLONG first = start.IsNegative() ? 0 : start.GetSamples();
    const LONGLONG last = end.GetSamples();
    if (withRange) {
        // The position must be accepted before the command is sent; a refused range sends none.
        hr = render->SetRange(first, last);
        if (SUCCEEDED(hr)) hr = render->Command(13);
    } else {
        hr = render->SetStart(first);
        if (SUCCEEDED(hr)) hr = render->Command(16);
    }
    render->Release();
    // After a ranged render the clip's flag is taken from the bin, so the two agree again.
    if (withRange) m_effectsEnabled = bin->IsRenderBypassed() ? FALSE : TRUE;
    return hr;
}

// The clip's own effects go first, so a failure can leave it with none. The source must be another
// clip, or the effects to be copied would already be gone.
HRESULT CClip::RecreateEffectsFrom(CClip* source) {
    ReleaseEffects();
    if (!source->m_effects) {
        // Effects kept as read go with the copy as bytes.
        m_effectsKind = source->m_effectsKind;
        try {
            m_effectsChunk = source->m_effectsChunk;
        } catch (const std::bad_alloc&) {
            m_effectsChunk.clear();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT hr = CreateEffects();
    // CreateEffects refuses streams that are neither audio nor MIDI, which is one way to get here.
    if (FAILED(hr) && source->m_effects->GetKind() == 2 && !m_streams.empty()) {
        // A MIDI clip whose own stream cannot carry effects takes a chain named after the source's.
        CString name;
        source->m_effects->GetName(&name);
        CSeqEffectsBin* effects = nullptr;
        hr = CSeqEffectsBin::CreateMidi(m_streams.front()->GetProject(), name.GetString(), &effects);
        if (SUCCEEDED(hr)) SetEffects(effects);
        if (effects) effects->Release();
    }
    if (FAILED(hr)) return hr;
    hr = source->m_effects->CopyFrom(m_effects, FALSE);
    // The owner is set whatever the copy answered, because the new effects already belong to this
    // clip.
    if (CTalvoTrackContext* context = m_effects->GetTrackContext()) context->SetOwner(m_id);
    return hr;
}

// Makes empty effects of the source's kind and name without touching this clip, so a caller can
// still give up. The caller owns the result. Any kind but 1 is made as MIDI, so the kind has to be
// checked beforehand.
HRESULT CClip::MakeEffectsLike(CSeqEffectsBin* source, CSeq* project, CSeqEffectsBin** out) {
    *out = nullptr;
    const LONG kind = source->GetKind();
    CString name;
    source->GetName(&name);
    CSeqEffectsBin* made = nullptr;
    HRESULT hr = kind == 1 ? CSeqEffectsBin::CreateAudio(project, name.GetString(), &made)
                           : CSeqEffectsBin::CreateMidi(project, name.GetString(), &made);
    if (FAILED(hr)) return hr;
    if (kind == 1) {
        IAudEffectsBin* bin = made->GetAudioBin();
        CStream* stream = !m_streams.empty() ? m_streams.front() : nullptr;
        ITimeConvert* time = project->GetTimeServer();
        // Without a stream the channel count stays as created, and only the sample rate is set.
        if (stream) hr = SetBinChannels(bin, stream);
        if (SUCCEEDED(hr)) hr = bin->SetSampleRate(static_cast<DWORD>(time ? time->GetSampleRate() : 0));
    }
    if (FAILED(hr)) {
        made->Release();
        return hr;
    }
    *out = made;
    return S_OK;
}

// Unlike RecreateEffectsFrom, this builds the replacement completely before giving up the old
// effects, so a failure changes nothing. That order also lets a clip be its own source. S_FALSE
// means the source had nothing to copy.
HRESULT CClip::CopyOwnEffectsFrom(CClip* source, CSeq* project) {
    if (!source || !project) return E_INVALIDARG;
    if (!source->m_effects) {
        if ((source->m_effectsKind != 1 && source->m_effectsKind != 2) || source->m_effectsChunk.empty()) return S_FALSE;
        if (source == this) return S_OK;
        std::vector<BYTE> bytes;
        try {
            // Copied into a local first: running out of memory here leaves the clip as it was, and
            // the later swap cannot fail.
            bytes = source->m_effectsChunk;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        const LONG kind = source->m_effectsKind;
        ReleaseEffects();
        m_effectsKind = kind;
        m_effectsChunk.swap(bytes);
        return S_OK;
    }
    const LONG kind = source->m_effects->GetKind();
    if (kind != 1 && kind != 2) return S_FALSE;
    CSeqEffectsBin* made = nullptr;
    HRESULT hr = MakeEffectsLike(source->m_effects, project, &made);
    if (SUCCEEDED(hr)) hr = source->m_effects->CopyFrom(made, FALSE);
    // Reached only when the new effects were made but the copy failed. If making them failed, made
    // is null and the error goes straight back.
    if (FAILED(hr) && made) {
        // An effect that could not be made again: the effects come over as their stored chunk.
        made->Release();
        made = nullptr;
        // Starts from fresh effects, so nothing from the failed copy mixes with what the chunk
        // loads.
        hr = MakeEffectsLike(source->m_effects, project, &made);
        if (SUCCEEDED(hr) && kind == 2)
            hr = CopyChainChunk(source->m_effects->GetMidiChain()->GetPersistObject(),
                                made->GetMidiChain()->GetPersistObject());
        if (SUCCEEDED(hr) && kind == 1) {
            hr = CopyChainChunk(source->m_effects->GetAudioBin()->GetPersistObject(),
                                made->GetAudioBin()->GetPersistObject());
            // An audio bin is rebuilt after its chunk has loaded; the MIDI chain has no such step.
            if (SUCCEEDED(hr)) hr = made->GetAudioBin()->Rebuild();
        }
    }
    if (FAILED(hr)) {
        // The half-made effects go; the clip keeps what it had.
        if (made) made->Release();
        return hr;
    }
    // The old effects are handed back before the new ones are set. SetEffects adds the clip's
    // reference and clears stored bytes, and the release that follows drops the local one. From
    // here on only the local kind is used, since the source may be this clip.
    ReleaseEffects();
    SetEffects(made);
    made->Release();
    if (kind == 1) {
        // The copy's plug-ins see their own clip and play on the track it lies on.
        if (CTalvoTrackContext* context = m_effects->GetTrackContext()) context->SetOwner(m_id);
        ProjectServicesOf(project).clipEffects->AttachPlugInsToHost(project, m_effects->GetChain());
        RefreshTrackRoute();
    }
    return S_OK;
}

// The flags are copied before the effects, so they stay on the destination even if the effects
// cannot be made. A destination without streams is left alone with S_FALSE.
HRESULT CClip::CopyEffectsTo(CClip* dst, IAudParamCollectionMaker* maker) {
    if (!dst) return E_POINTER;
    if (dst->m_streams.empty()) return S_FALSE;
    dst->m_flags = m_flags;
    dst->m_effectsActive = m_effectsActive;
    dst->m_effectsEnabled = m_effectsEnabled;
    HRESULT hr = dst->RecreateEffectsFrom(this);
    if (FAILED(hr)) return hr;
    if (m_effects && m_effectsActive)
        if (IAudEffectsBin* bin = GetAudioEffectsBin()) bin->SetRenderBypass(!m_effectsEnabled);
    dst->RefreshTrackRoute();
    // The envelopes of this clip follow onto the destination's track as the destination's.
    CTrack* track = dst->m_streams.front()->GetTrack();
    if (track) {
        // Iterates over a copy of the list, so the loop does not depend on m_streams staying
        // unchanged while envelopes are duplicated. One that fails sets E_FAIL, but the rest are
        // still tried.
        const std::vector<CStream*> own = m_streams;
        for (CStream* s : own)
            if (s->GetStreamKind() == 2 && !s->Duplicate(track, 2, 1, dst, 0)) hr = E_FAIL;
        if (m_targets && maker) {
            const HRESULT targets = dst->AddAutomationTargets(track, maker);
            // A failure here replaces an earlier envelope error; success leaves that error
            // standing.
            if (FAILED(targets)) hr = targets;
        }
    }
    return hr;
}

// Copies live effects only: a source holding just stored bytes answers S_FALSE, although
// RecreateEffectsFrom could carry them. The route is refreshed for the given track, and a null
// track skips that step.
HRESULT CClip::CopyEffects(CClip* src, CClip* dst, CTrack* track) {
    if (!dst || !src || !src->m_effects) return S_FALSE;
    const HRESULT hr = dst->RecreateEffectsFrom(src);
    if (FAILED(hr)) return hr;
    CSeq* project = track ? track->GetProject() : nullptr;
    if (project) ProjectServicesOf(project).clipEffects->RefreshAudioRoute(project, track);
    return S_OK;
}
