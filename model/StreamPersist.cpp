// The clip stream chunk: the window block, the store identity that joins linked clips again, the
// envelope binding, the clip id, the events (written once per store), and the later versions.
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistBuffer.h"
#include "platform/com/Stream.h"
#include "model/ClipObject.h"
#include "model/engine/ParamConnection.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Event.h"
#include "model/ShapeEvent.h"
#include "model/Seq.h"
#include "model/StreamLoopRemix.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/StreamImp.h"

namespace {

// The loop settings behind a byte that says whether they follow: the first version carries those
// of an audio loop, the second those of a MIDI loop, so that a reader of only the first version
// loads a MIDI loop clip as a plain clip.
// A plain audio clip whose gain or pan was edited has no loop settings of its own: a plain set
// (no loop mode) carries them, as the per-slice record is where an audio event's gain and pan are
// kept.
HRESULT SerializeLoopSettings(CStream* stream, CPersistArchive* ar, BOOL midiLoops) {
    CStreamLoopRemix* found = stream->FindLoopRemix();
    const BOOL ownGain = ar->IsStoring() && !found && !midiLoops && stream->HasOwnGainOrPan();
    BOOL has = ownGain || (found && (found->StreamHasAudio() ? !midiLoops : midiLoops));
    HRESULT hr = ar->SerializeBool(&has);
    if (FAILED(hr) || !has) return hr;
    if (ownGain) {
        CStreamLoopRemix plain(stream);
        return ar->SerializeChild(plain.GetPersistStreamInitFace());
    }
    CStreamLoopRemix* remix = stream->GetLoopRemix();
    if (!remix) return E_OUTOFMEMORY;
    return ar->SerializeChild(remix->GetPersistStreamInitFace());
}

constexpr HRESULT E_STREAM_VERSION = MAKE_HRESULT(1, 0xCA2, 8);

// The container type of a clip: its envelopes bind with the clip's id.
constexpr GUID kClipContainer = {0x6fa5c1cc, 0x1c8d, 0x11d4, {0x85, 0x4e, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};

// The connection type written for a stream without an envelope.
constexpr GUID kNoEnvelopeType = {0xf35a36a3, 0x276d, 0x11d4, {0x85, 0x50, 0x00, 0x90, 0x27, 0xdc, 0x74, 0x5a}};

bool IsDamagedTime(ULONGLONG raw) { return xtime::IsSeconds(raw) && !std::isfinite(xtime::Seconds(raw)); }

// u32 time version 1, then the eight time bytes; loading keeps the time's converter.
HRESULT SerializeLegacyTime(CPersistArchive* ar, CXTime* t) {
    DWORD version = 1;
    HRESULT hr = ar->SerializeDWord(&version);
    if (FAILED(hr)) return hr;
    if (!ar->IsStoring() && version > 1) return E_FAIL;
    ULONGLONG raw = t->GetRaw();
    hr = ar->SerializeInt64(&raw);
    if (FAILED(hr)) return hr;
    if (!ar->IsStoring()) {
        if (IsDamagedTime(raw)) return STG_E_READFAULT;
        t->SetRaw(raw);
    }
    return S_OK;
}

}  // namespace

HRESULT CStream::SerializeLegacyWindow(CPersistArchive* ar) {
    DWORD version = 1;
    HRESULT hr = ar->SerializeDWord(&version);
    if (FAILED(hr)) return hr;
    if (!ar->IsStoring() && version > 1) return E_FAIL;
    if (FAILED(hr = SerializeLegacyTime(ar, &m_origin))) return hr;
    if (FAILED(hr = SerializeLegacyTime(ar, &m_start))) return hr;
    if (FAILED(hr = SerializeLegacyTime(ar, &m_length))) return hr;
    if (FAILED(hr = ar->SerializeGuid(&m_guid))) return hr;
    DWORD absolute = m_absolute ? 1 : 0;
    if (FAILED(hr = ar->SerializeDWord(&absolute))) return hr;
    CString name(GetName());
    if (FAILED(hr = ar->SerializeString(&name))) return hr;
    if (!ar->IsStoring()) {
        m_absolute = absolute ? TRUE : FALSE;
        SetName(name.GetString());
        InvalidateTimes();
    }
    if (FAILED(hr = SerializeLegacyTime(ar, &m_fadeInEnd))) return hr;
    return SerializeLegacyTime(ar, &m_fadeOutStart);
}

HRESULT CStream::SerializeEnvelopeBlock(CPersistArchive* ar) {
    EnvelopeBinding& b = m_binding;
    if (!ar->IsStoring()) {
        const GUID type = b.connectionType;
        b = EnvelopeBinding{};
        b.connectionType = type;
        b.containerNumber = static_cast<LONG>(0x80000000);
    }
    HRESULT hr = ar->SerializeGuid(&b.containerId);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&b.containerNumber);
    if (SUCCEEDED(hr)) hr = ar->SerializeGuid(&b.instanceId);
    if (SUCCEEDED(hr)) hr = ar->SerializeGuid(&b.categoryId);
    if (SUCCEEDED(hr)) hr = ar->SerializeGuid(&b.classId);
    if (SUCCEEDED(hr)) hr = ar->SerializeGuid(&b.parameterType);
    if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&b.parameterNumber);
    if (FAILED(hr)) return hr;
    if (ar->IsStoring()) {
        WCHAR* name = const_cast<WCHAR*>(b.parameterName.empty() ? nullptr : b.parameterName.c_str());
        hr = ar->SerializeWideString(&name);
    } else {
        WCHAR* name = nullptr;
        hr = ar->SerializeWideString(&name);
        if (SUCCEEDED(hr) && name) b.parameterName = name;
        CoTaskMemFree(name);
    }
    if (SUCCEEDED(hr)) hr = ar->SerializeGuid(&b.groupId);
    return hr;
}

STDMETHODIMP CStream::Serialize(DWORD tag, CPersistArchive* archive) {
    if (!archive) return E_POINTER;
    const WORD version = static_cast<WORD>(tag & 0xFFFF);
    const BOOL storing = archive->IsStoring();
    if (!storing && !m_store) {
        // A stream made by the loader: a bare store of its own until the events say otherwise.
        CStreamImp* store = new (std::nothrow) CStreamImp;
        if (!store) return E_OUTOFMEMORY;
        if (!store->AddStream(this) || !store->SetCount(0)) {
            delete store;
            return E_OUTOFMEMORY;
        }
        m_store = store;
    }
    if (!m_store) return E_UNEXPECTED;
    HRESULT hr = S_OK;
    switch (version) {
    case 0:
        return SerializeVersion0(archive);
    case 1:
        return SerializeLoopSettings(this, archive, TRUE);
    case 2:
        hr = archive->SerializeDWord(&m_ordinal);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_nextOrdinal);
        if (SUCCEEDED(hr)) hr = archive->SerializeDWord(&m_tag);
        return FAILED(hr) ? hr : S_OK;
    case 3:
        return m_store->Serialize(3, archive);
    default:
        return E_STREAM_VERSION;
    }
}

// The clip object's id. A loaded stream joins the clip object already read under that id, or
// enters its own under it, so that the streams of one clip share one object again.
HRESULT CStream::SerializeClipId(CPersistArchive* ar) {
    GUID id = GUID_NULL;
    if (ar->IsStoring()) GetClipId(&id);
    HRESULT hr = ar->SerializeGuid(&id);
    if (FAILED(hr) || ar->IsStoring()) return hr;
    m_clipId = id;
    if (id == GUID_NULL) return S_OK;  // saved without a clip object
    if (!m_clipObject.clip && FAILED(hr = CreateClip())) return E_OUTOFMEMORY;
    CSeq* project = GetProject();
    CClip* own = dynamic_cast<CClip*>(m_clipObject.clip);
    if (!project) return S_OK;
    if (!project->IsBeingLoaded()) {
        // A stream read on its own (a paste, an undo twin) keeps the id unless a clip of the
        // project already has it: two clip objects never share an id.
        if (own && !project->HasClipWithId(id)) own->SetId(id);
        return S_OK;
    }
    if (IClip* known = project->FindClipObject(id)) return known == m_clipObject.clip ? S_OK : SetClip(known);
    if (!own) return S_OK;  // no clip object of its own to enter
    own->SetId(id);
    return project->AddClipObject(id, own) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CStream::SerializeVersion0(CPersistArchive* ar) {
    const BOOL storing = ar->IsStoring();
    if (!ar->IsMeasuring()) {
        IStream* stream = ar->GetStream();
        LARGE_INTEGER zero{};
        ULARGE_INTEGER position{};
        if (stream && SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &position)))
            CStreamImp::NoteSerializeSession(CPersistBufferedStream::Underlying(stream), position.QuadPart, storing);
    }
    HRESULT hr = SerializeLegacyWindow(ar);
    if (FAILED(hr)) return hr;

    // The store identity: a number per store and save, so that linked clips match inside a file.
    BOOL first = TRUE;
    DWORD identity = storing ? CStreamImp::IdentityForSave(m_store, &first, ar->IsMeasuring() ? FALSE : TRUE) : 0;
    if (FAILED(hr = ar->SerializeDWord(&identity))) return hr;
    if (FAILED(hr = ar->SerializeBool(&m_persisted))) return hr;

    // A connection the stream holds is written as it stands now.
    if (storing && m_envelope) {
        EnvelopeBinding b{};
        CParamConnectionEnvelope* c = m_envelope;
        if (SUCCEEDED(c->GetConnectionType(&b.connectionType)) && b.connectionType != kNoEnvelopeType) {
            b.containerNumber = static_cast<LONG>(0x80000000);
            c->GetContainerAttributes(&b.containerId, &b.containerNumber, &b.instanceId);
            c->GetCategoryAttributes(&b.categoryId, &b.classId);
            c->GetParameterAttributes(&b.parameterType, &b.parameterNumber);
            LPWSTR name = nullptr;
            if (SUCCEEDED(c->GetParameterName(&name)) && name) b.parameterName = name;
            CoTaskMemFree(name);
            m_binding = b;  // the group's id stays null: groups do not tell it yet
            m_hasBinding = TRUE;
        }
    }
    GUID type = m_hasBinding ? m_binding.connectionType : kNoEnvelopeType;
    if (FAILED(hr = ar->SerializeGuid(&type))) return hr;
    if (type != kNoEnvelopeType) {
        m_binding.connectionType = type;
        if (FAILED(hr = SerializeEnvelopeBlock(ar))) return hr;
        if (!storing) {
            m_hasBinding = TRUE;
            // A track-level binding is made at once; one that cannot be made yet is kept as read
            // and the project tries again when the file is in.
            const EnvelopeBinding b = m_binding;
            if (b.containerId != GUID_NULL && b.containerId != kClipContainer &&
                FAILED(BindEnvelope(&b.containerId, b.containerNumber, &b.instanceId, &b.parameterType,
                                    b.parameterNumber, &b.categoryId, &b.classId, TRUE))) {
                m_binding = b;
                m_hasBinding = TRUE;
                if (CSeq* project = GetProject()) project->AddToStreamSet(this);
            }
        }
    } else if (!storing) {
        m_hasBinding = FALSE;
    }

    if (FAILED(hr = SerializeClipId(ar))) return hr;
    // A clip's envelope names the clip it drives: it binds once the clip's id is in. Without the
    // connection the clip would not find it, and it would neither play nor be saved again.
    if (!storing && m_hasBinding && m_binding.containerId == kClipContainer) (void)BindStoredEnvelope();

    if (FAILED(hr = ar->SerializeBool(&first))) return hr;
    BOOL loadedInOrder = FALSE;
    if (first) {
        // Only segments take the converter back after the save: a clip without any (most, and
        // every large one of notes) needs no second pass over its records.
        BOOL shapes = TRUE;
        if (storing) NormalizeEventTimes(TRUE, &shapes);
        if (FAILED(hr = m_store->Serialize(0, ar))) return hr;
        if (storing && shapes) {
            ITimeConvert* conv = GetAbsoluteStart().PeekConverter();
            for (LONG i = 0; i < m_store->GetCount(); ++i) {
                CEvent* ev = m_store->GetEventAt(i);
                if (ev->GetShapeEvent()) ev->SetTimeConverter(conv);
            }
        } else {
            // Plain records read in order with musical times, in a musical clip, need neither
            // conversion nor sorting: the loader saw that as they came.
            loadedInOrder = m_store->LoadedMusicalInOrder() && GetStart().IsMusical();
            // Segments are read without a converter: they take the clip's in the same pass.
            if (!loadedInOrder) NormalizeEventTimes(FALSE);
            // Each identity opens its group once per file: an older entry is stale.
            if (!CStreamImp::RegisterLoadedStore(identity, m_store, FALSE)) {
                CStreamImp::ForgetLoadedStore(identity, FALSE);
                CStreamImp::RegisterLoadedStore(identity, m_store, FALSE);
            }
        }
    } else if (!storing) {
        if (CStreamImp* shared = CStreamImp::FindLoadedStore(identity, FALSE)) {
            if (shared->GetStreams().IsEmpty() || !ShareStoreOf(shared->GetStreams().GetAt(0))) return E_OUTOFMEMORY;
        }
    }

    if (FAILED(hr = SerializeLoopSettings(this, ar, FALSE))) return hr;
    // Nothing has touched the records since they were read unless a loop remix came in.
    if (!storing) FinishLoad(loadedInOrder && !FindLoopRemix());
    return S_OK;
}

void CStream::FinishLoad(BOOL knownInOrder) {
    m_store->SetKeepAllocation(FALSE);
    // The file's order is not trusted: the store's invariant is restored (stably) when broken.
    m_store->SetTimeBase(GetAbsoluteStart(), knownInOrder);
    if (m_store->GetOfflineAudioCount() > 0) {
        if (CSeq* project = GetProject()) project->AddFileResult(kFileResultAudioOffline);
    }
    const CXTime start(GetStart());
    SetStart(start);
    MarkContentStale();
    m_mixedKinds = 2;
}

BOOL CStream::NormalizeEventTimes(BOOL storing, BOOL* shapes) {
    if (shapes) *shapes = FALSE;
    if (!m_store) return FALSE;
    BOOL changed = FALSE;
    const CXTime& origin = GetAbsoluteStart();
    const CXTime& start = GetStart();
    const LONG n = m_store->GetCount();
    const bool musical = start.IsMusical() != FALSE;
    // Segments just read take the clip's converter before their time is looked at.
    ITimeConvert* loadedConv = storing ? nullptr : origin.PeekConverter();
    BOOL seenShape = FALSE;
    for (LONG i = 0; i < n; ++i) {
        // Records with nothing to do (no segment, the clip's kind of time), most of a large
        // clip, are passed over in a loop with no call in it, the store's records held at hand.
        for (const CEvent* events = m_store->GetEventAt(0);
             i < n && events[i].kind != EventKind::SHAPE && (events[i].IsMusicalTime() != FALSE) == musical;)
            ++i;
        if (i == n) break;
        CEvent& ev = *m_store->GetEventAt(i);
        if (ev.kind == EventKind::SHAPE) seenShape = TRUE;
        if (!storing && ev.GetShapeEvent()) ev.SetTimeConverter(loadedConv);
        if ((ev.IsMusicalTime() != FALSE) != musical) {
            if (SUCCEEDED(ev.ConvertTimeLike(start, &origin))) changed = TRUE;
        }
    }
    if (shapes) *shapes = seenShape;
    if (GetStreamKind() != 2) return changed;
    // Envelope segments never overlap the next one.
    for (LONG i = 0; i + 1 < n; ++i) {
        CShapeEvent* shape = m_store->GetEventAt(i)->GetShapeEvent();
        CShapeEvent* next = m_store->GetEventAt(i + 1)->GetShapeEvent();
        if (!shape || !next) continue;
        const CXTime a = AbsTimeOf(*m_store->GetEventAt(i));
        const CXTime b = AbsTimeOf(*m_store->GetEventAt(i + 1));
        CXTime len;
        shape->GetLength(&len);
        const LONGLONG endFixed = a.GetFixedTicks() + len.GetFixedTicks(&a);
        const LONGLONG nextFixed = b.GetFixedTicks();
        if (endFixed > nextFixed) {
            CXTime cut(a.PeekConverter(), nextFixed - a.GetFixedTicks());
            if (a.IsSeconds()) cut.MakeSeconds(&a);
            shape->SetLength(&cut);
            changed = TRUE;
        }
    }
    return changed;
}
