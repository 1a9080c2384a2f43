/*
 * Keeps the state that a clip's content and envelope streams share, and moves it between memory,
 * the project file and the audio side. Setters for fades, curves and flags change plain members,
 * and several of them tell each stream's audio bridge when what it plays has changed. Saving and
 * loading share one versioned Serialize whose archive decides the direction, so the field order
 * there is the file layout. Loading finds the project through the first attached stream, so
 * streams must be attached first if new live effects are to be built or load problems reported.
 */
#include "model/ClipObject.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/AutomationIds.h"
#include "model/PlugInSaveFault.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/SeqEffectsBin.h"
#include "model/TalvoTrackContext.h"
#include "model/TonfixRegion.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/ClipEffects.h"
#include "model/engine/ClipParams.h"

namespace {

// Bytes at the front of an effects chunk: eight hold the chunk's length, and the other four are
// kept without being examined.
constexpr DWORD kChunkHeader = 12;

// The clip's own automation targets: name, default value and parameter type.
struct ClipTarget {
    const char16_t* name;
    double defaultValue;
    GUID type;
};
// AddAutomationTargets adds these in table order. The volume default 101/127 is about 0.795 of the
// range, and 0.5 puts pan in the middle.
const ClipTarget kClipTargets[] = {
    {u"Clip Volume Automation Target", 101.0 / 127.0, {0xb7bdd94f, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}}},
    {u"Clip Pan Automation Target", 0.5, {0xb7bdd950, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}}},
    {u"Clip Mute Automation Target", 0.0, PARAM_TYPE_MUTE},
};
constexpr GUID kClipTargetConnection = {0xb7bdd946, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};
constexpr GUID kClipTargetCategory = {0xb7bdd966, 0x001c, 0x11d4, {0x85, 0x44, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};

}  // namespace

// The maker is a function-local static, built on the first call and alive for the rest of the run,
// so callers keep the reference without owning anything.
IClipObjectMaker& ModelClipObjects() {
    class CModelClipObjects final : public IClipObjectMaker {
    public:
        HRESULT MakeClip(IClip** out) override { return CClip::Create(out, 0); }
    };
    static CModelClipObjects maker;
    return maker;
}

// Each new clip gets an id of its own; a loaded clip has it replaced through SetId.
CClip::CClip() : m_id(GUID_NULL) { CoCreateGuid(&m_id); }

// Others may still hold the collection handed out by GetAutomationTargets, so it is detached and
// emptied before the clip drops its own reference. The effects and the effect host are merely
// released, as other clips may share them.
CClip::~CClip() {
    if (m_targets) {
        m_targets->Detach();
        m_targets->Clear();
        m_targets->Release();
    }
    if (m_effects) m_effects->Release();
    if (m_fxHost) m_fxHost->Release();
}

namespace {
// The version whose chunk holds a pitch-editing region's record.
constexpr WORD kTonfixRegionVersion = PERSIST_CClip.currentVersion + 1;
}  // namespace

CClip::Persist::Persist(CClip* owner) : COVKPersistObject(PERSIST_CClip.Tag()), m_owner(owner) {}

// Must run after every change of m_tonfixRegion, or the next save would pick a version that does
// not match the flag. Load, CopyPropertiesFrom and SetTonfixRegion each call it.
void CClip::Persist::FollowRegion(BOOL region) { m_wCurrentVersion = region ? kTonfixRegionVersion : PERSIST_CClip.currentVersion; }

STDMETHODIMP CClip::Persist::Load(IStream* stream) {
    m_wCurrentVersion = kTonfixRegionVersion;
    const HRESULT hr = COVKPersistObject::Load(stream);
    // The version is set back before hr is returned, so a failed load also leaves it matching the
    // region flag.
    FollowRegion(m_owner->m_tonfixRegion);
    return hr;
}

STDMETHODIMP CClip::Persist::Serialize(DWORD tag, CPersistArchive* archive) {
    if (!archive) return E_POINTER;
    return m_owner->Serialize(PersistTagVersion(tag), archive);
}

// Handles the record of one version per call. An unknown version gives the failure code
// 0x8CA20008, built from facility 0xCA2 and code 8.
HRESULT CClip::Serialize(WORD version, CPersistArchive* ar) {
    const BOOL storing = ar->IsStoring();
    HRESULT hr = S_OK;
    switch (version) {
    case 0: {
        // The values pass through locals so that a read failing halfway leaves the clip's range,
        // fades and looping as they were; the members are assigned after the whole record has been
        // read.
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
        // With a range of 1000 to 5000, a stored fade of 9000 becomes 4000 and one of -5 becomes
        // 0. Each fade is limited on its own, not against the other. The length is taken in 64
        // bits because end minus start can exceed a LONG.
        m_fadeIn = static_cast<LONG>(std::clamp<LONGLONG>(in, 0, length));
        m_fadeOut = static_cast<LONG>(std::clamp<LONGLONG>(out, 0, length));
        m_looping = looping ? TRUE : FALSE;
        return SetFadeCurves(inCurve, outCurve);
    }
    case 1: {
        // Only the low byte of the flag word is stored: 0x104 is written as 0x04. Loading replaces
        // the whole word, so higher bits come back as 0.
        BYTE low = static_cast<BYTE>(m_flags & 0xFF);
        hr = ar->SerializeBytes(1, &low);
        if (SUCCEEDED(hr) && !storing) m_flags = low;
        return hr;
    }
    case 2:
        return SerializeEffects(ar);
    case 3:
        return ar->SerializeDWord(&m_savedChainBypass);
    case kTonfixRegionVersion:
        return SerializeTonfix(ar);
    default:
        return MAKE_HRESULT(1, 0xCA2, 8);
    }
}

LPCWSTR CClip::NameForSaveFault() {
    // A stream name that is present but empty still wins; the clip's own name is used when there
    // is no stream or its name is null.
    return !m_streams.empty() && m_streams.front()->GetName() ? m_streams.front()->GetName() : GetName();
}

// The region flag; for a region, whether a state follows, then the plug-in's region and its state
// as the plug-in saved it.
HRESULT CClip::SerializeTonfix(CPersistArchive* ar) {
    if (ar->IsStoring()) {
        BYTE flag = m_tonfixRegion ? 1 : 0, kind = 0;
        LONGLONG start = 0, length = 0;
        std::vector<BYTE> state;
        // The plug-in's state is collected before the first byte is written, so a plug-in that
        // fails leaves no partial record in the archive.
        if (flag && m_fxHost) {
            // A plug-in that cannot save its state fails the save: its edits are not dropped. One
            // without the region or persistence face has none to keep.
            const HRESULT saved = m_fxHost->SaveState(&start, &length, &state);
            if (FAILED(saved) && saved != E_NOINTERFACE) {
                // The user is told which plug-in stopped the save, and on which clip.
                CString name;
                name.LoadString(kTonfixPlugInName);
                NotePlugInSaveFault(name.GetString(), NameForSaveFault(), saved);
                return saved;
            }
            // kind 1 announces that start, length, size and state bytes follow. E_NOINTERFACE, or
            // a success code other than S_OK, gives 0 and the record ends after two bytes.
            kind = saved == S_OK ? 1 : 0;
        }
        HRESULT hr = ar->SerializeBytes(1, &flag);
        if (SUCCEEDED(hr) && flag) hr = ar->SerializeBytes(1, &kind);
        if (FAILED(hr) || !kind) return hr;
        DWORD size = static_cast<DWORD>(state.size());
        if (SUCCEEDED(hr)) hr = ar->SerializeInt64(&start);
        if (SUCCEEDED(hr)) hr = ar->SerializeInt64(&length);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&size);
        if (SUCCEEDED(hr) && size) hr = ar->SerializeBytes(size, state.data());
        return hr;
    }
    // Without an attached stream there is no project to tell, and the warnings below are dropped
    // while the load goes on.
    CSeq* project = m_streams.empty() ? nullptr : m_streams.front()->GetProject();
    BYTE flag = 0, kind = 0;
    HRESULT hr = ar->SerializeBytes(1, &flag);
    if (SUCCEEDED(hr) && flag) hr = ar->SerializeBytes(1, &kind);
    LONGLONG start = 0, length = 0;
    DWORD size = 0;
    std::vector<BYTE> state;
    if (SUCCEEDED(hr) && kind) {
        if (kind != 1) hr = STG_E_READFAULT;
        if (SUCCEEDED(hr)) hr = ar->SerializeInt64(&start);
        if (SUCCEEDED(hr)) hr = ar->SerializeInt64(&length);
        if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&size);
        // Region positions may reach at most 2^48. The limit is compared with the length
        // subtracted, because start + length could overflow for damaged values; the sign tests
        // come first so the subtraction cannot. A start of 2^48 - 10 passes with length 10 and
        // fails with length 11.
        if (SUCCEEDED(hr) && (start < 0 || length < 0 || start > (LONGLONG(1) << 48) - length)) hr = STG_E_READFAULT;
        // The size comes from the file, so it is checked against the archive before memory is
        // taken for it.
        if (SUCCEEDED(hr)) hr = ar->CheckRemaining(size, 1);
        if (SUCCEEDED(hr)) {
            try {
                state.resize(size);
            } catch (const std::bad_alloc&) {
                hr = E_OUTOFMEMORY;
            }
        }
        if (SUCCEEDED(hr) && size) hr = ar->SerializeBytes(size, state.data());
    }
    // A damaged region record costs the region its pitch edits, never the rest of the project.
    if (FAILED(hr)) {
        if (project) project->AddFileResult(kLoadWarningTonfixState);
        return S_OK;
    }
    // SetTonfixRegion has to come before LoadState, since it makes the effect host that receives
    // the state. For a stored flag of 0 it removes the plug-in instead.
    if (FAILED(SetTonfixRegion(flag ? TRUE : FALSE)) || !flag || !kind) return S_OK;
    hr = m_fxHost->LoadState(start, length, std::move(state));
    // This code means the plug-in's class is not registered on this machine. The project lists it
    // as missing, by name and class id, and loading still succeeds.
    if (hr == REGDB_E_CLASSNOTREG) {
        if (project) {
            CString name;
            name.LoadString(kTonfixPlugInName);
            project->AddFileResult(11);
            project->AddMissingComponent(name);
            project->AddMissingPlugIn(CLSID_TonfixPlugIn, name);
        }
    } else if (FAILED(hr) && project) {
        project->AddFileResult(kLoadWarningTonfixState);
    }
    return S_OK;
}

// The kind goes first in both directions: when storing it is the clip's current kind, when loading
// the file's value overwrites the local.
HRESULT CClip::SerializeEffects(CPersistArchive* ar) {
    LONG kind = GetEffectsKind();
    HRESULT hr = ar->SerializeDWord(&kind);
    if (FAILED(hr)) return hr;
    if (ar->IsStoring()) {
        if (kind == 0) return S_OK;
        if (m_effects) {
            IPersistStreamInit* child = kind == 1 ? m_effects->GetAudioBin()->GetPersistObject()
                                                  : m_effects->GetMidiChain()->GetPersistObject();
            hr = child ? ar->SerializeChild(child) : E_FAIL;
            // An effect of the clip that could not save its state is told with the clip.
            if (FAILED(hr)) NamePlugInSaveFaultOwner(PlugInHolder::kClip, -1, NameForSaveFault());
            return hr;
        }
        // Effects kept as read go back in one piece, because m_effectsChunk includes its own
        // header.
        return ar->SerializeBytes(static_cast<DWORD>(m_effectsChunk.size()), m_effectsChunk.data());
    }
    if (kind == 0) {
        m_effectsKind = 0;
        m_effectsChunk.clear();
        return S_OK;
    }
    if (kind != 1 && kind != 2) return STG_E_READFAULT;
    // Live effects when the effects layer can make them; without one the chunk is kept as read.
    hr = LoadLiveEffects(kind, ar);
    // Falling back to bytes works because LoadLiveEffects gives E_NOTIMPL from its creation step,
    // before it has read anything, so the chunk header is still next in the archive. Other
    // failures end the load of this record.
    if (hr != E_NOTIMPL) return hr;
    return ReadEffectsBytes(kind, ar);
}

HRESULT CClip::LoadLiveEffects(LONG kind, CPersistArchive* ar) {
    CSeq* project = m_streams.empty() ? nullptr : m_streams.front()->GetProject();
    // Effects of the right kind already on the clip are loaded in place; otherwise new ones are
    // made, which needs the project.
    if (!m_effects || m_effects->GetKind() != kind) {
        if (!project) return E_NOTIMPL;
        CSeqEffectsBin* made = nullptr;
        const HRESULT hr = kind == 1 ? CSeqEffectsBin::CreateAudio(project, u"", &made)
                                     : CSeqEffectsBin::CreateMidi(project, u"", &made);
        // Running out of memory is reported as E_NOTIMPL too, so the caller tries to keep the
        // chunk as bytes instead of giving up the effects.
        if (FAILED(hr)) return hr == E_NOTIMPL || hr == E_OUTOFMEMORY ? E_NOTIMPL : hr;
        ReleaseEffects();
        SetEffects(made);
        // Drops the reference that came with creation; the clip's own hold was set up by
        // SetEffects.
        made->Release();
    }
    if (kind == 2) {
        IPersistStreamInit* child = m_effects->GetMidiChain()->GetPersistObject();
        return child ? ar->SerializeChild(child) : E_FAIL;
    }
    IAudEffectsBin* bin = m_effects->GetAudioBin();
    IPersistStreamInit* child = bin->GetPersistObject();
    HRESULT hr = child ? ar->SerializeChild(child) : E_FAIL;
    if (FAILED(hr)) return hr;
    // The bin takes its channels from the first stream, so this step is skipped for a clip without
    // streams. It follows the child's load because it works on the loaded effects.
    if (!m_streams.empty()) {
        if (FAILED(hr = bin->Rebuild())) return hr;
        SetBinChannels(bin, m_streams.front());
        if (bin->IsClipRenderBin()) {
            SetEffectsActive(TRUE);
            RenderEffects(TRUE);
        }
    }
    IEditableFxChain* chain = m_effects->GetChain();
    IClipEffectsEngine* engine = ProjectServicesOf(project).clipEffects;
    const LONG count = chain ? chain->GetCount() : 0;
    // GetPlugIn hands out a reference, which is dropped once the plug-in has been attached to the
    // engine host. Positions that give no plug-in are passed over.
    for (LONG i = 0; i < count; ++i) {
        IUnknown* plugIn = nullptr;
        if (chain->GetPlugIn(i, &plugIn) && plugIn) {
            engine->AttachEngineHost(project, plugIn);
            plugIn->Release();
        }
    }
    return S_OK;
}

HRESULT CClip::ReadEffectsBytes(LONG kind, CPersistArchive* ar) {
    HRESULT hr = S_OK;
    // The effects chunk, kept whole: its u64 length counts its own header.
    BYTE header[kChunkHeader];
    if (FAILED(hr = ar->SerializeBytes(kChunkHeader, header))) return hr;
    ULONGLONG length = 0;
    // The length is little-endian, so the bytes are joined from the highest down: 20 00 00 00 00
    // 00 00 00 in hex gives 32, which leaves 20 bytes after the header.
    for (int i = 7; i >= 0; --i) length = (length << 8) | header[i];
    // The first test keeps the subtraction from wrapping below zero. The upper limit keeps the
    // rest within the DWORD that SerializeBytes takes.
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
    // The members change only after the whole chunk has been read, so a failure above leaves the
    // earlier kind and bytes in place.
    m_effectsKind = kind;
    m_effectsChunk.swap(chunk);
    return S_OK;
}

HRESULT CClip::Create(IClip** out, LONG) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) CClip;
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The persistence interface belongs to a member object, so a caller using it must also hold a
// reference to the clip itself.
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
    // The new count is kept in a local because m_refCount is gone once the object has been
    // deleted.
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
    // A plain pointer without a reference: whoever sets the track has to replace it before the
    // track goes away.
    m_track = track;
    return S_OK;
}

// Fades are stored as lengths, so they travel with the range: a fade-out of 200 starts at 800 in 0
// to 1000, and at 1300 once the range is 500 to 1500. Nothing here fits them to a shorter range or
// tells the audio bridge.
STDMETHODIMP CClip::SetSampleRange(LONG startSample, LONG endSample) {
    m_startSample = startSample;
    m_endSample = endSample;
    return S_OK;
}

// Turns positions into lengths. For a range of 1000 to 5000, the points 1500 and 4200 give a
// fade-in of 500 and a fade-out of 800; a fade-in point before the start gives 0. Unlike SetFades,
// it lets the two fades overlap, does not look at m_effectsActive and does not tell the bridge.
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

void CClip::PlaySettings::GetFades(Fades* fades) {
    const CClip& c = *m_owner;
    fades->fadeInLength = c.m_fadeIn;
    fades->fadeOutLength = c.m_fadeOut;
    // The positions are worked out as in GetFadePoints, so playback and callers of that method see
    // the same points.
    fades->fadeInEnd = c.m_startSample + c.m_fadeIn;
    fades->fadeOutStart = c.m_endSample - c.m_fadeOut;
    fades->fadeInShape = c.m_fadeInCurve;
    fades->fadeOutShape = c.m_fadeOutCurve;
}

void CClip::PlaySettings::GetVolumePan(double* volume, double* pan) {
    *volume = 1.0;
    *pan = 0.5;
}

STDMETHODIMP CClip::SetFadeCurves(LONG fadeInCurve, LONG fadeOutCurve) {
    // Curves other than -2, 1 and 2 become 1, including those read from a file. The comparison
    // uses the corrected values, so asking for 7 on a clip with curve 1 is no change and the
    // bridge is not told.
    auto known = [](LONG c) { return c == -2 || c == 1 || c == 2 ? c : 1; };
    const BOOL changed = m_fadeInCurve != known(fadeInCurve) || m_fadeOutCurve != known(fadeOutCurve);
    m_fadeInCurve = known(fadeInCurve);
    m_fadeOutCurve = known(fadeOutCurve);
    if (changed) TellAudioBridge();
    return S_OK;
}

STDMETHODIMP CClip::GetFadeCurves(LONG* fadeInCurve, LONG* fadeOutCurve) {
    if (!fadeInCurve || !fadeOutCurve) return E_INVALIDARG;
    *fadeInCurve = m_fadeInCurve;
    *fadeOutCurve = m_fadeOutCurve;
    return S_OK;
}

STDMETHODIMP CClip::AttachStream(CStream* s) {
    // A stream listed twice would make CheckStreams fail, as it compares the list's size with the
    // streams found on the track. Order matters too: the first stream attached is treated as the
    // content stream.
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
    // The effects' track context drops the stream while both the effects and the list entry still
    // exist.
    if (CTalvoTrackContext* context = m_effects ? m_effects->GetTrackContext() : nullptr) context->ForgetStream(s);
    // The last stream is still listed here because ReleaseEffects reaches the project through it;
    // erasing first would cut that path.
    if (m_streams.size() == 1) ReleaseEffects();
    // Looked up again so that the erase does not depend on an iterator taken before those calls.
    it = std::find(m_streams.begin(), m_streams.end(), s);
    m_streams.erase(it);
    if (m_streams.empty()) OnLastStreamDetached();
    return S_OK;
}

// The effects and the effect host are shared with the source, not copied. The id, streams, track,
// ordinal, lock and automation targets stay this clip's own. A null source fails the cast and
// gives E_INVALIDARG.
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
    m_effectsActive = from->m_effectsActive;
    m_effectsEnabled = from->m_effectsEnabled;
    // When both clips already share the same effects, releasing them first could give up the very
    // object about to be set.
    if (from->m_effects != m_effects) {
        ReleaseEffects();
        SetEffects(from->m_effects);
    }
    m_effectsKind = from->m_effectsKind;
    m_tonfixRegion = from->m_tonfixRegion;
    m_persist.FollowRegion(m_tonfixRegion);
    SetFxHost(from->m_fxHost);
    try {
        m_effectsChunk = from->m_effectsChunk;
    } catch (const std::bad_alloc&) {
        m_effectsChunk.clear();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CClip::SetFlags(DWORD mask, DWORD bits) {
    const DWORD was = m_flags;
    // bits is not limited to mask: with flags 5, mask 1 and bits 2 the result is 6, although bit 2
    // lies outside the mask.
    m_flags = (m_flags & ~mask) | bits;
    // The engine plays the mute bits only.
    if ((was ^ m_flags) & 7) TellAudioBridge();
    return S_OK;
}

void CClip::TellAudioBridge() {
    for (CStream* stream : m_streams)
        if (CSeqAudBridge* bridge = stream->GetAudioBridge()) bridge->OnClipChanged(stream);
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

HRESULT CClip::SetFades(LONG fadeIn, LONG fadeOut) {
    // Active clip effects also block the change, not just the lock.
    if (m_locked || m_effectsActive) return S_FALSE;
    const LONGLONG length = std::max<LONGLONG>(0, static_cast<LONGLONG>(m_endSample) - m_startSample);
    LONGLONG in = std::max<LONG>(fadeIn, 0), out = std::max<LONG>(fadeOut, 0);
    if (in + out > length) {
        // Half of the excess, rounded up, comes off each fade. For a length of 100, fades of 80
        // and 60 lose 20 each and become 60 and 40; 81 and 60 lose 21 each and end one sample
        // short of the length.
        const LONGLONG cut = (in + out - length + 1) / 2;
        in -= cut;
        out -= cut;
        // An equal cut can take the shorter fade below 0; the longer then keeps what fits.
        if (in < 0) in = 0, out = std::min(out, length);
        if (out < 0) out = 0, in = std::min(in, length);
    }
    // Compared after the fitting, so a request that comes out at the present lengths does not
    // disturb the bridge.
    const BOOL changed = m_fadeIn != in || m_fadeOut != out;
    m_fadeIn = static_cast<LONG>(in);
    m_fadeOut = static_cast<LONG>(out);
    if (changed) TellAudioBridge();
    return S_OK;
}

HRESULT CClip::AddAutomationTargets(CTrack* track, IAudParamCollectionMaker* maker) {
    if (m_targets) return S_OK;
    CSeq* project = track ? track->GetProject() : nullptr;
    CAudDocument* document = project ? project->GetAudioDocument() : nullptr;
    if (!document || !maker) return E_INVALIDARG;
    IAudParamCollection* targets = nullptr;
    HRESULT hr = maker->CreateParamCollection(document, &targets);
    if (FAILED(hr)) return hr;
    if (!targets) return E_FAIL;
    AudParamAttributes a;
    a.connectionType = kClipTargetConnection;
    a.containerId = CONTAINER_CLIP;
    a.containerNumber = static_cast<LONG>(0x80000000u);
    // The id is taken as it stands now, so a loaded clip needs its SetId before its targets are
    // made.
    a.containerGuid = m_id;
    a.categoryId = kClipTargetCategory;
    a.categoryClassId = GUID_NULL;
    a.paramNumber = 0;
    // The three targets share these attributes and differ in name, default value and parameter
    // type.
    for (const ClipTarget& t : kClipTargets) {
        a.paramType = t.type;
        hr = targets->AddParam(t.name, t.defaultValue, a, -1);
    }
    m_targets = targets;
    return hr;
}

HRESULT CClip::GetAutomationTargets(IAudParamCollection** out) {
    if (!out) return E_POINTER;
    if (!m_targets) return S_FALSE;
    m_targets->AddRef();
    *out = m_targets;
    return S_OK;
}

HRESULT CClip::GetDisplayName(CString* out) {
    if (!out) return E_POINTER;
    CString prefix;
    CTrack* track = m_streams.empty() ? nullptr : m_streams.front()->GetTrack();
    if (track) {
        // Track indexes count from 0 and the shown number from 1: index 2, named Bass, with
        // effects named Room gives "3: Bass: Room".
        const LONG number = track->GetIndex() + 1;
        LPCWSTR name = track->GetName();
        if (name && *name) prefix.Format(u"%d: %s:", number, name);
        else prefix.Format(u"%d:", number);
    }
    // Effects kept as bytes carry no name of their own.
    CString suffix;
    if (m_effects) m_effects->GetName(&suffix);
    if (prefix.IsEmpty()) *out = suffix;
    else out->Format(u"%s %s", prefix.GetString(), suffix.GetString());
    return S_OK;
}

// Compares both ways: a stream on the track with this id but not in the list fails at once, and a
// listed stream that the track does not hold shows up as a count mismatch.
HRESULT CClip::CheckStreams(CTrack* track) {
    for (CStream* s : m_streams)
        if (s->GetTrack() != track) return S_FALSE;
    if (!track) return E_FAIL;
    size_t carrying = 0;
    for (LONG i = 0; i < track->GetClipCount(); ++i) {
        CStream* s = track->GetClipAt(i);
        if (!s) continue;
        GUID id = GUID_NULL;
        s->GetClipId(&id);
        if (id != m_id) continue;
        if (std::find(m_streams.begin(), m_streams.end(), s) == m_streams.end()) return E_FAIL;
        ++carrying;
    }
    if (carrying != m_streams.size()) return E_FAIL;
    if (m_streams.size() >= 2 && m_streams.front()->GetStreamKind() == 2) return E_FAIL;
    return S_OK;
}

HRESULT CClip::IsMuted(BYTE* out) {
    // Having no streams is answered before the output pointer is looked at, so a null pointer then
    // still gives S_FALSE. The output is written only on success.
    if (m_streams.empty()) return S_FALSE;
    CTrack* track = m_streams.front()->GetTrack();
    if (!track) return E_FAIL;
    if (!out) return E_POINTER;
    bool muted = false;
    const HRESULT hr = track->IsLayerMuted(m_ordinal, &muted);
    if (FAILED(hr)) return hr;
    *out = muted ? 1 : 0;
    return S_OK;
}

namespace {

// The content stream when its window counts in seconds from its origin.
CStream* SecondsContent(const std::vector<CStream*>& streams) {
    CStream* content = streams.empty() ? nullptr : streams.front();
    return content && content->GetStart().IsSeconds() ? content : nullptr;
}

// GetAbsoluteStart is the origin and GetAbsStart the visible start, despite the similar names. An
// origin at 48000 samples under a visible start at 72000 gives -24000.
LONG StartOffsetOf(CStream* content) {
    CXTime origin(content->GetAbsoluteStart());
    origin.MakeSeconds();
    return static_cast<LONG>((origin - content->GetAbsStart()).GetSamples());
}

}  // namespace

HRESULT CClip::GetStartOffsetSamples(LONG* out) {
    if (!out) return E_POINTER;
    *out = 0;
    if (CStream* content = SecondsContent(m_streams)) *out = StartOffsetOf(content);
    return S_OK;
}

HRESULT CClip::SetStartOffsetSamples(LONG samples) {
    CStream* content = SecondsContent(m_streams);
    if (!content) return E_FAIL;
    // Compared in whole samples, the unit callers work in.
    if (samples == StartOffsetOf(content)) return S_FALSE;
    // The offset uses the stream's own converter and is put into seconds before the samples are
    // set, so the sum with the visible start stays on the project's time base.
    CXTime offset(content->GetAbsoluteStart().PeekConverter(), 0);
    offset.SetSeconds(0.0);
    offset.SetSamples(samples);
    const CXTime origin = CXTime(content->GetAbsStart()) + offset;
    if (origin.IsNegative()) return E_INVALIDARG;
    return content->MoveOrigin(origin);
}

HRESULT CClip::SetTonfixRegion(BOOL on) {
    // A host is made only if the clip has none yet, and a failure returns with the flag unchanged.
    if (on && !m_fxHost && !(m_fxHost = CClipFxHost::Create())) return E_OUTOFMEMORY;
    m_tonfixRegion = on ? TRUE : FALSE;
    m_persist.FollowRegion(m_tonfixRegion);
    // The host itself stays for a later switch back on. One shared through CopyPropertiesFrom
    // loses its plug-in for the other clip as well.
    if (!on && m_fxHost) m_fxHost->RemovePlugIn();
    return S_OK;
}

HRESULT CClip::GetTonfixPlugin(IUnknown** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Anything but S_OK from the host counts as having no plug-in, including other success codes.
    if (!m_tonfixRegion || !m_fxHost || m_fxHost->GetPlugIn(out) != S_OK) return E_FAIL;
    return S_OK;
}

HRESULT CClip::UpdateTonfixRegion(LONGLONG first, LONGLONG second, LONG mode) {
    if (!m_tonfixRegion) return S_FALSE;
    IUnknown* plugIn = nullptr;
    if (FAILED(GetTonfixPlugin(&plugIn))) return E_FAIL;
    ITonfixRegion* region = nullptr;
    HRESULT hr = plugIn->QueryInterface(IID_ITonfixRegion, reinterpret_cast<void**>(&region));
    // The region interface holds its own reference from here on, so the plug-in's is not needed
    // for the calls below.
    plugIn->Release();
    if (FAILED(hr) || !region) return E_NOINTERFACE;
    hr = mode == 0 ? region->SetStart(first) : region->SetBounds(first, second);
    region->Release();
    return hr;
}

void CClip::SetFxHost(CClipFxHost* host) {
    if (host == m_fxHost) return;
    // The new host is referenced before the old one is released, so it cannot vanish if the old
    // one was keeping it alive. Null is accepted and leaves the clip without a host.
    if (host) host->AddRef();
    if (m_fxHost) m_fxHost->Release();
    m_fxHost = host;
}
