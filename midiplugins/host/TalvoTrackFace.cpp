/*
 * Resolves a clip id to the project's stream on first need, caches that handle and sends the
 * track, mixer and sample requests through it. ResolveClip has to succeed before m_stream is used.
 * SetClipId, SetProject and ForgetStream drop the handle, so the next request looks it up again.
 * The source and host context are plain pointers, which the owner must keep valid or replace
 * through SetProject.
 */
#include "midiplugins/host/TalvoTrackFace.h"

CTalvoTrackFace::CTalvoTrackFace(IClipTrackSource* source, IUnknown* hostContext)
    : m_source(source), m_host(hostContext) {}

STDMETHODIMP CTalvoTrackFace::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_ITalvoTrack) {
        *object = static_cast<ITalvoTrack*>(this);
        AddRef();
        return S_OK;
    }
    // IUnknown included: the identity is the project's host context.
    if (!m_host) return *object = nullptr, E_NOINTERFACE;
    // The host counts this reference, so it does not keep this face alive.
    return m_host->QueryInterface(riid, object);
}

STDMETHODIMP_(ULONG) CTalvoTrackFace::Release() {
    const ULONG left = --m_refs;
    if (!left) delete this;
    return left;
}

void CTalvoTrackFace::SetClipId(const GUID& id) {
    m_clipId = id;
    // ResolveClip returns early on a cached stream, so keeping it would go on serving the previous
    // clip.
    m_stream = nullptr;
}

void CTalvoTrackFace::SetProject(IClipTrackSource* source, IUnknown* hostContext) {
    m_source = source;
    m_host = hostContext;
    m_stream = nullptr;
}

BOOL CTalvoTrackFace::ForgetStream(void* stream) {
    // Without the null test, a null argument would match an empty cache and report TRUE.
    if (!stream || stream != m_stream) return FALSE;
    m_stream = nullptr;
    return TRUE;
}

HRESULT CTalvoTrackFace::ResolveClip() {
    if (m_stream) return S_OK;
    if (m_clipId == GUID_NULL || !m_source) return E_FAIL;
    void* stream = nullptr;
    const HRESULT hr = m_source->FindClipStream(m_clipId, &stream);
    if (FAILED(hr)) return hr;
    // Success without a stream is refused, so S_OK from here guarantees a non-null m_stream.
    if (!stream) return E_ACCESSDENIED;
    m_stream = stream;
    return S_OK;
}

STDMETHODIMP CTalvoTrackFace::GetTrackName(char16_t* buffer, DWORD cch) {
    if (!buffer) return E_POINTER;
    if (!m_source || !m_source->HasAudioTopology()) return E_ACCESSDENIED;
    if (FAILED(ResolveClip())) return E_ACCESSDENIED;
    std::u16string name;
    LONG trackId = 0, index = 0;
    if (m_source->GetParentTrack(m_stream, &trackId, &index) && FAILED(m_source->GetTrackName(trackId, &name)))
        name.clear();
    if (cch == 0) return S_OK;
    // A name that fills the buffer is cut one short so that it is always terminated.
    const size_t n = name.size() < cch ? name.size() : cch - 1;
    // With cch 5, "Drums" is cut to "Drum" and a NUL, while "Bass" fits whole. The rest of the
    // buffer is zeroed, so cch must not exceed its real size.
    for (size_t i = 0; i < cch; ++i) buffer[i] = i < n ? name[i] : u'\0';
    return S_OK;
}

HRESULT CTalvoTrackFace::StripOf(IClipMixer** mixer, LONG* index) {
    if (!m_source) return E_FAIL;
    if (FAILED(ResolveClip())) return E_ACCESSDENIED;
    *mixer = m_source->GetMixer();
    if (!*mixer) return E_ACCESSDENIED;
    LONG trackId = 0;
    return m_source->GetParentTrack(m_stream, &trackId, index) ? S_OK : S_FALSE;
}

HRESULT CTalvoTrackFace::GetStrip(LONG code, LONG* value) {
    if (!value) return E_POINTER;
    IClipMixer* mixer = nullptr;
    LONG index = 0;
    HRESULT hr = StripOf(&mixer, &index);
    if (hr != S_OK) return FAILED(hr) ? hr : S_OK;  // no parent track: the value stays
    float v = 0;
    hr = mixer->GetParam(0, index, code, 0, &v);
    if (SUCCEEDED(hr)) *value = static_cast<LONG>(v);  // toward zero
    return hr;
}

HRESULT CTalvoTrackFace::SetStrip(LONG code, LONG value) {
    IClipMixer* mixer = nullptr;
    LONG index = 0;
    const HRESULT hr = StripOf(&mixer, &index);
    // Without a parent track nothing is set, yet the caller gets S_OK.
    if (hr != S_OK) return FAILED(hr) ? hr : S_OK;
    return mixer->SetParam(0, index, code, 0, static_cast<float>(value));
}

STDMETHODIMP CTalvoTrackFace::ReadAudio(LONGLONG start, LONGLONG end, void* buffer) {
    if (!buffer) return E_POINTER;
    if (!m_source || !m_source->HasAudioTopology()) return E_ACCESSDENIED;
    if (FAILED(ResolveClip())) return E_ACCESSDENIED;
    if (!m_source->IsAudioAvailable(m_stream)) return E_FAIL;
    // Only start is converted, because end is already relative to the clip. With the clip at 600
    // and 1500 long, start 1000 and end 2000 read samples 400 to 1500. A start before the clip
    // gives a negative offset and is refused, not cut.
    const LONGLONG offset = start - m_source->GetClipStart(m_stream);
    const LONGLONG length = m_source->GetClipLength(m_stream);
    if (end >= length) end = length;
    if (offset >= end || offset < 0) return E_INVALIDARG;
    return m_source->ReadSamples(m_stream, offset, end, buffer) ? S_OK : E_FAIL;
}

STDMETHODIMP CTalvoTrackFace::SetClipProperty(DWORD value) {
    if (!m_source) return E_FAIL;
    if (FAILED(ResolveClip())) return E_ACCESSDENIED;
    // This result is what the caller gets; the strip refresh below runs even after a failure and
    // its own outcome is dropped.
    const HRESULT hr = m_source->SetClipProperty(m_stream, value);
    // Writing the strip's parameter 2 back unchanged makes the mixer refresh that strip.
    LONG trackId = 0, index = 0;
    IClipMixer* mixer = m_source->GetMixer();
    float v = 0;
    if (mixer && m_source->GetParentTrack(m_stream, &trackId, &index) && SUCCEEDED(mixer->GetParam(0, index, 2, 0, &v)))
        mixer->SetParam(0, index, 2, 0, v);
    return hr;
}
