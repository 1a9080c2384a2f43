#include "model/ClipObject.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"

namespace {

std::atomic<ClipFactory> g_clipFactory{nullptr};

constexpr DWORD kChunkHeader = 12;

}  // namespace

void SetClipFactory(ClipFactory factory) { g_clipFactory.store(factory); }

HRESULT CreateClipObject(IClip** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ClipFactory factory = g_clipFactory.load();
    return factory ? factory(out, 0) : CClip::Create(out, 0);
}

CClip::CClip() : m_id(GUID_NULL) { CoCreateGuid(&m_id); }

CClip::Persist::Persist(CClip* owner) : COVKPersistObject(PERSIST_CClip.Tag()), m_owner(owner) {}

STDMETHODIMP CClip::Persist::Serialize(DWORD tag, CPersistArchive* archive) {
    if (!archive) return E_POINTER;
    return m_owner->Serialize(PersistTagVersion(tag), archive);
}

HRESULT CClip::Serialize(WORD version, CPersistArchive* ar) {
    const BOOL storing = ar->IsStoring();
    HRESULT hr = S_OK;
    switch (version) {
    case 0: {
        LONG start = m_startSample, end = m_endSample, in = m_fadeIn, out = m_fadeOut;
        LONG inCurve = m_fadeInCurve, outCurve = m_fadeOutCurve;
        BYTE looping = m_looping ? 1 : 0;
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&start);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&end);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&in);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&out);
        if (SUCCEEDED(hr)) hr = ar->SerializeBytes(1, &looping);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&inCurve);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&outCurve);
        if (FAILED(hr) || storing) return hr;
        m_startSample = start;
        m_endSample = end;
        // Lengths from a file stay inside the range they belong to.
        const LONGLONG length = std::max<LONGLONG>(0, static_cast<LONGLONG>(end) - start);
        m_fadeIn = static_cast<LONG>(std::clamp<LONGLONG>(in, 0, length));
        m_fadeOut = static_cast<LONG>(std::clamp<LONGLONG>(out, 0, length));
        m_looping = looping ? TRUE : FALSE;
        return SetFadeCurves(inCurve, outCurve);
    }
    case 1: {
        BYTE low = static_cast<BYTE>(m_flags & 0xFF);
        hr = ar->SerializeBytes(1, &low);
        if (SUCCEEDED(hr) && !storing) m_flags = low;
        return hr;
    }
    case 2:
        return SerializeEffects(ar);
    case 3:
        return ar->SerializeDWord(&m_savedChainBypass);
    default:
        return MAKE_HRESULT(1, 0xCA2, 8);
    }
}

HRESULT CClip::SerializeEffects(CPersistArchive* ar) {
    LONG kind = m_effectsChunk.empty() ? 0 : m_effectsKind;
    HRESULT hr = ar->SerializeDWord(&kind);
    if (FAILED(hr)) return hr;
    if (ar->IsStoring()) {
        if (kind == 0) return S_OK;
        return ar->SerializeBytes(static_cast<DWORD>(m_effectsChunk.size()), m_effectsChunk.data());
    }
    if (kind == 0) {
        m_effectsKind = 0;
        m_effectsChunk.clear();
        return S_OK;
    }
    if (kind != 1 && kind != 2) return STG_E_READFAULT;
    // The effects chunk, kept whole: its u64 length counts its own header.
    BYTE header[kChunkHeader];
    if (FAILED(hr = ar->SerializeBytes(kChunkHeader, header))) return hr;
    ULONGLONG length = 0;
    for (int i = 7; i >= 0; --i) length = (length << 8) | header[i];
    if (length < kChunkHeader || length - kChunkHeader > 0x7FFFFFFFu) return STG_E_READFAULT;
    const ULONGLONG rest = length - kChunkHeader;
    if (FAILED(hr = ar->CheckRemaining(rest, 1))) return hr;
    std::vector<BYTE> chunk;
    try {
        chunk.assign(header, header + kChunkHeader);
        chunk.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (rest > 0 && FAILED(hr = ar->SerializeBytes(static_cast<DWORD>(rest), chunk.data() + kChunkHeader)))
        return hr;
    m_effectsKind = kind;
    m_effectsChunk.swap(chunk);
    return S_OK;
}

HRESULT CClip::Create(IClip** out, LONG) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CClip;
    return *out ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CClip::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClip) {
        *object = static_cast<IClip*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IID_IPersistStreamInit) {
        *object = GetPersistFace();
        GetPersistFace()->AddRef();  // the face's count frees nothing: the clip's keeps it
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClip::AddRef() {
    return static_cast<ULONG>(std::atomic_ref<volatile LONG>(m_refCount).fetch_add(1) + 1);
}

STDMETHODIMP_(ULONG) CClip::Release() {
    const LONG n = std::atomic_ref<volatile LONG>(m_refCount).fetch_sub(1) - 1;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

STDMETHODIMP CClip::GetId(GUID* out) {
    if (!out) return E_POINTER;
    *out = m_id;
    return S_OK;
}

STDMETHODIMP CClip::SetTrack(CTrack* track) {
    m_track = track;
    return S_OK;
}

STDMETHODIMP CClip::SetSampleRange(LONG startSample, LONG endSample) {
    m_startSample = startSample;
    m_endSample = endSample;
    return S_OK;
}

STDMETHODIMP CClip::SetFadePoints(LONG fadeInEnd, LONG fadeOutStart) {
    if (m_locked) return S_FALSE;
    const LONGLONG length = std::max<LONGLONG>(0, static_cast<LONGLONG>(m_endSample) - m_startSample);
    const LONGLONG in = static_cast<LONGLONG>(std::max<LONG>(fadeInEnd, 0)) - m_startSample;
    const LONGLONG out = static_cast<LONGLONG>(m_endSample) - std::max<LONG>(fadeOutStart, 0);
    m_fadeIn = static_cast<LONG>(std::clamp<LONGLONG>(in, 0, length));
    m_fadeOut = static_cast<LONG>(std::clamp<LONGLONG>(out, 0, length));
    return S_OK;
}

STDMETHODIMP CClip::GetFadePoints(LONG* fadeInEnd, LONG* fadeOutStart) {
    if (!fadeInEnd || !fadeOutStart) return E_INVALIDARG;
    *fadeInEnd = m_startSample + m_fadeIn;
    *fadeOutStart = m_endSample - m_fadeOut;
    return S_OK;
}

STDMETHODIMP CClip::GetFadeLengths(LONG* fadeIn, LONG* fadeOut) {
    if (!fadeIn || !fadeOut) return E_INVALIDARG;
    *fadeIn = m_fadeIn;
    *fadeOut = m_fadeOut;
    return S_OK;
}

STDMETHODIMP CClip::SetFadeCurves(LONG fadeInCurve, LONG fadeOutCurve) {
    auto known = [](LONG c) { return c == -2 || c == 1 || c == 2 ? c : 1; };
    m_fadeInCurve = known(fadeInCurve);
    m_fadeOutCurve = known(fadeOutCurve);
    return S_OK;
}

STDMETHODIMP CClip::GetFadeCurves(LONG* fadeInCurve, LONG* fadeOutCurve) {
    if (!fadeInCurve || !fadeOutCurve) return E_INVALIDARG;
    *fadeInCurve = m_fadeInCurve;
    *fadeOutCurve = m_fadeOutCurve;
    return S_OK;
}

STDMETHODIMP CClip::AttachStream(CStream* s) {
    if (!s || std::find(m_streams.begin(), m_streams.end(), s) != m_streams.end()) return E_INVALIDARG;
    try {
        m_streams.push_back(s);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CClip::DetachStream(CStream* s) {
    auto it = std::find(m_streams.begin(), m_streams.end(), s);
    if (it == m_streams.end()) return E_INVALIDARG;
    m_streams.erase(it);
    if (m_streams.empty()) OnLastStreamDetached();
    return S_OK;
}

STDMETHODIMP CClip::CopyPropertiesFrom(IClip* source) {
    CClip* from = dynamic_cast<CClip*>(source);
    if (!from) return E_INVALIDARG;
    m_name = from->m_name;
    m_flags = from->m_flags;
    m_musicalPreference = from->m_musicalPreference;
    m_musicalLocked = from->m_musicalLocked;
    m_startSample = from->m_startSample;
    m_endSample = from->m_endSample;
    m_fadeIn = from->m_fadeIn;
    m_fadeOut = from->m_fadeOut;
    m_fadeInCurve = from->m_fadeInCurve;
    m_fadeOutCurve = from->m_fadeOutCurve;
    m_looping = from->m_looping;
    m_savedChainBypass = from->m_savedChainBypass;
    m_effectsKind = from->m_effectsKind;
    try {
        m_effectsChunk = from->m_effectsChunk;
    } catch (const std::bad_alloc&) {
        m_effectsChunk.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CClip::SetFlags(DWORD mask, DWORD bits) {
    m_flags = (m_flags & ~mask) | bits;
    return S_OK;
}

STDMETHODIMP CClip::SetOrdinal(LONG ordinal) {
    m_ordinal = ordinal;
    return S_OK;
}

STDMETHODIMP CClip::GetAudioSource(IAudioSource** out) {
    if (!out) return E_POINTER;
    *out = nullptr;  // audio sources come with the audio clip layer
    return S_FALSE;
}
