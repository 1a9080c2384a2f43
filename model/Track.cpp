/*
 * Builds, tears down and persists a track. Create enters the track in its project first and then
 * gives it connections and notation objects, some of which the persistence code requires.
 * Serialize picks a record by the version in the tag, and the same code reads and writes it, with
 * the archive's direction deciding which way the values move. Load takes a snapshot around the
 * base class's load, so a failure in a later record also undoes what earlier records changed. The
 * remote connection holder is shared with the play thread and is therefore swapped atomically.
 */
#include "model/Track.h"

#include <new>

#include "platform/win/GracePeriod.h"
#include "foundation/persist/PersistArchive.h"
#include "model/engine/AudTrack.h"
#include "foundation/persist/PersistIds.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/Stream.h"
#include "platform/mfc/File.h"
#include "platform/win/Errors.h"

namespace {


// Answered for a record version or a staff version that this code does not know.
constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
// The status that stands for success in the connection block; SerializeConnections starts from it
// and turns other values into failures.
constexpr LONG kFileResultNone = 22;
// The least number of bytes a clip takes in the file, used to test a clip count before any clip is
// made.
constexpr DWORD kChunkHeader = 12;

}  // namespace


CTrack::CTrack(ITimeConvert* converter, LONG initialOutput, const ProjectServices* services)
    : CBaseSeqCont(converter),
      COVKPersistObject(PERSIST_CTrack.Tag()),
      m_strip(this, initialOutput, (services ? *services : AbsentProjectServices()).stripLink),
      m_link((services ? *services : AbsentProjectServices()).trackLink) {
    m_asTrack = this;
}

CTrack::~CTrack() {
    LetReadersGo();  // torn down without Detach
}

// Works from the back until the list is empty. The pointer is copied out first because ForgetTrack
// is outside code, and the entry is removed only after the reader has let the track go.
void CTrack::LetReadersGo() {
    while (!m_readers.empty()) {
        ITrackReaders* readers = m_readers.back();
        readers->ForgetTrack(this);
        RemoveReaders(readers);
    }
}

// The destructor does not free these parts, so whoever deletes a track that has them calls this
// first. The pointers are nulled, which makes a second call harmless.
void CTrack::FreeParts() {
    if (m_percLayout) m_percLayout->Free();
    if (m_tabLayout) m_tabLayout->Free();
    if (m_pitchSnapper) m_pitchSnapper->Free();
    m_percLayout = m_tabLayout = m_pitchSnapper = nullptr;
    DropConnectionHolder();
}

void CTrack::DropConnectionHolder() {
    // The order matters: the exchange stops new readers from finding the holder, the wait lets
    // those that already loaded it finish, and only then is it destroyed. The exchange also gives
    // the pointer to one caller only.
    ITrackConnectionHolder* holder = m_remoteConnections.exchange(nullptr, std::memory_order_acq_rel);
    if (!holder) return;
    // A window of the play thread may be playing into it now.
    grace::Synchronize();
    holder->Destroy();
}

ITrackConnectionHolder* CTrack::NewConnectionHolder() {
    return m_link->CreateConnectionHolder(this, m_isSystemTrack);
}

// With five clips and first at 3, the clips at 4 and then 3 go, and 0 to 2 keep their places.
// Destroying a clip should shorten the list; when it does not, the entry is taken out by hand, and
// the loop ends if that fails too.
void CTrack::DestroyClipsFrom(LONG first) {
    while (GetClipCount() > first) {
        CStream* clip = GetClipAt(GetClipCount() - 1);
        if (!clip) break;
        const LONG before = GetClipCount();
        CStream::Destroy(clip);
        if (GetClipCount() == before && !RemoveClip(clip)) break;  // never loop
    }
}

CSeq* CTrack::GetProject() { return dynamic_cast<CSeq*>(GetParent()); }

CTrack* CTrack::Create(CSeq* project, LONG id, LONG output, LONG engineFlag) {
    if (id < 0 || !project || project->HasTrackId(id)) return nullptr;
    CTrack* track = new (std::nothrow) CTrack(project->GetTimeServer(), output, &project->GetServices());
    if (!track) return nullptr;
    // The system track's holder first: a failure then leaves nothing registered anywhere.
    if (id == kSystemTrackId) {
        track->m_remoteConnections.store(track->m_link->CreateConnectionHolder(track, TRUE), std::memory_order_release);
        // Nothing else has been made or registered yet, so a plain delete is enough here.
        if (!track->Holder()) {
            delete track;
            return nullptr;
        }
    }
    track->SetParent(project);
    track->SetId(id);
    // Success alone is not accepted: the id must also be found in the project's table. On failure
    // the parts are freed before the delete, which for the system track includes its holder.
    if (FAILED(project->InsertTrack(track)) || !project->HasTrackId(id)) {
        track->FreeParts();
        delete track;
        return nullptr;
    }
    if (project->GetAudioBridge()) track->m_link->AddTrackToBridge(project, track, engineFlag);
    if (project->IsLive() && project->GetFolders())
        project->GetServices().engineObjects->RefreshFolders(project->GetFolders());
    // The system track got its holder above. The other tracks get theirs here, after insertion,
    // because the wiring depends on whether the project is live.
    if (id != kSystemTrackId) track->SyncConnections();
    track->SetTabLayout(track->m_link->CreateTabLayout());
    track->SetPitchSnapper(track->m_link->CreatePitchSnapper());
    return track;
}

BOOL CTrack::IsAudioTrack() { return m_strip.GetOutput() < 0 && !m_isSystemTrack; }

// The three notation setters take ownership of what they are given and free what they replace.
// Passing the object already held must not free it, hence the comparison in each; null just drops
// the old one.
void CTrack::SetTabLayout(ITrackNotation* layout) {
    if (layout && layout == m_tabLayout) return;
    if (m_tabLayout) m_tabLayout->Free();
    m_tabLayout = layout;
}

void CTrack::SetPitchSnapper(ITrackNotation* snapper) {
    if (m_pitchSnapper && m_pitchSnapper != snapper) m_pitchSnapper->Free();
    m_pitchSnapper = snapper;
}

void CTrack::SetPercLayout(ITrackNotation* layout) {
    if (m_percLayout && m_percLayout != layout) m_percLayout->Free();
    m_percLayout = layout;
}

// ---- Persistence ------------------------------------------------------------------------------------

STDMETHODIMP CTrack::Load(IStream* stream) {
    // The clip count on entry is the mark for undoing: with 3 clips before and 5 after a failed
    // load, those at 4 and 3 are destroyed. SerializeClips cleans up its own failures, so this
    // covers a load that fails after the clips were read.
    const LONG clipsBefore = GetClipCount();
    const CString name = CBaseSeqCont::GetName(), userText = m_userText;
    const std::set<DWORD> muted = m_mutedLayers;
    const LONG solo = m_soloLayer, clef = m_staffClef, param = m_staffParam, preset = m_colorPreset;
    const DWORD c1 = m_customColor1, c2 = m_customColor2;
    const LONG ordinal = m_ordinal, next = m_nextOrdinal, tag = m_tag;
    const BOOL system = m_isSystemTrack;
    ITrackNotation* const perc = m_percLayout;
    // A second strip serves only as storage for the old state, which is copied back if the load
    // fails.
    CStrip strip(this, m_strip.GetOutput());
    strip.CopyStateFrom(m_strip);

    HRESULT hr = COVKPersistObject::Load(stream);
    if (SUCCEEDED(hr)) return hr;
    DestroyClipsFrom(clipsBefore);
    if (m_percLayout != perc) SetPercLayout(perc);  // a layout made by this load goes again
    SetName(name);
    m_userText = userText;
    m_mutedLayers = muted;
    m_soloLayer = solo;
    m_staffClef = clef;
    m_staffParam = param;
    m_colorPreset = preset;
    m_customColor1 = c1;
    m_customColor2 = c2;
    m_ordinal = ordinal;
    m_nextOrdinal = next;
    m_tag = tag;
    m_isSystemTrack = system;
    m_strip.CopyStateFrom(strip);
    return hr;
}

// Reads or writes the connection block through a file object laid over the archive's stream, then
// turns the resulting status into an HRESULT.
HRESULT CTrack::SerializeConnections(CPersistArchive* ar) {
    CFile* file = m_link->OpenLegacyFile(ar->GetStream());
    if (!file) return E_OUTOFMEMORY;
    CSeq* project = GetProject();
    LONG status = kFileResultNone;
    // A track that is not live (in a project read or made aside) has no holder, but its record
    // is in the file all the same: one made for the call writes the empty set and reads a stored
    // one past, so the fields after it stay in place, listing what it read for a merge.
    ITrackConnectionHolder* holder = Holder();
    ITrackConnectionHolder* transient = holder ? nullptr : NewConnectionHolder();
    if (!holder) holder = transient;
    if (holder) {
        if (ar->IsStoring()) holder->Save(file, project, &status);
        else holder->Load(file, project, &status);
    }
    // Only a load through a temporary holder fills this list. If the holder cannot list its
    // connections, the list is emptied, so no partial answer remains.
    if (transient && !ar->IsStoring() && FAILED(transient->GetAddedConnections(&m_readAside))) m_readAside.clear();
    if (transient) transient->Destroy();
    delete file;
    // With a project, the status that counts is the one the project answers after taking this one
    // in.
    if (project) status = project->AddFileResult(status);
    if (status == kFileResultNone) return S_OK;
    // The status goes into the low bits of a failure code: 8 becomes 0x8CA20008, the same value as
    // kUnknownVersion. The top bit is set, so FAILED holds for each of them.
    return static_cast<HRESULT>(static_cast<DWORD>(status) | 0x8CA20000u);
}

HRESULT CTrack::SerializeClips(CPersistArchive* ar) {
    DWORD count = static_cast<DWORD>(m_clips.GetSize());
    HRESULT hr = ar->SerializeDWord(&count);
    if (FAILED(hr)) return hr;
    if (ar->IsStoring()) {
        for (CStream* clip : m_clips)
            if (FAILED(hr = ar->SerializeChild(clip->GetPersistStreamInitFace()))) return hr;
        return S_OK;
    }
    // Every clip is a chunk of its own: a count the payload cannot hold is a damaged track.
    hr = ar->CheckRemaining(count, kChunkHeader);
    if (FAILED(hr)) return hr;
    std::vector<CStream*> made;
    for (DWORD i = 0; i < count; ++i) {
        CStream* clip = CStream::Create(this, 1, 0);
        if (!clip) {
            hr = E_OUTOFMEMORY;
            break;
        }
        // Listed before it is read, so a clip whose own read fails is destroyed along with the
        // others.
        made.push_back(clip);
        hr = ar->SerializeChild(clip->GetPersistStreamInitFace());
        if (FAILED(hr)) break;
    }
    if (FAILED(hr)) {
        // No half-read clips stay behind in the track.
        for (auto it = made.rbegin(); it != made.rend(); ++it) CStream::Destroy(*it);
        return hr;
    }
    // Clips without events are entered in the project's set only after every clip has been read,
    // so a failed load enters none of them.
    if (CSeq* project = GetProject())
        for (CStream* clip : made)
            if (clip->GetEventCount() == 0) project->AddToStreamSet(clip);
    return S_OK;
}

// The order of the steps is the file layout and must stay the same for reading and writing. The
// strip comes first because the output and route handling at the end works on its values.
HRESULT CTrack::SerializeVersion0(CPersistArchive* ar) {
    const BOOL storing = ar->IsStoring();
    HRESULT hr = ar->SerializeBool(&m_isSystemTrack);
    if (FAILED(hr)) return hr;
    hr = ar->SerializeChild(m_strip.GetPersistStreamInitFace());
    if (FAILED(hr)) return hr;
    // The stored method, put back after the output change below recomputed it.
    const LONG method = m_strip.GetBankSelectMethod();

    // The base class's name is used because this class's GetName answers the engine's name.
    // Loading goes through SetName, so the engine's node and the clip objects hear of it.
    CString name = CBaseSeqCont::GetName();
    hr = ar->SerializeString(&name);
    if (FAILED(hr)) return hr;
    if (!storing) SetName(name);
    hr = ar->SerializeString(&m_userText);
    if (FAILED(hr)) return hr;

    // The staff layout carries a version of its own, written as 0; any other value stops the load
    // before its fields are read.
    DWORD staffVersion = 0;
    LONG clef = m_staffClef, param = m_staffParam;
    hr = ar->SerializeDWord(&staffVersion);
    if (FAILED(hr)) return hr;
    if (staffVersion != 0) return kUnknownVersion;
    if (FAILED(hr = ar->SerializeDWord(&clef)) || FAILED(hr = ar->SerializeDWord(&param))) return hr;
    m_staffClef = clef;
    m_staffParam = param;

    // The percussion layout is optional, so a byte says whether one follows. On loading, a track
    // without a layout gets a new one to read into.
    BYTE hasPerc = m_percLayout ? 1 : 0;
    hr = ar->SerializeBytes(1, &hasPerc);
    if (FAILED(hr)) return hr;
    if (hasPerc) {
        if (!storing && !m_percLayout) {
            SetPercLayout(m_link->CreatePercLayout());
            if (!m_percLayout) return E_OUTOFMEMORY;
        }
        if (FAILED(hr = ar->SerializeChild(m_percLayout->GetPersistFace()))) return hr;
    }
    // The tablature layout has no such byte: it is always part of the record, so a track without
    // one can neither be saved nor loaded this way.
    if (!m_tabLayout) return E_FAIL;
    if (FAILED(hr = ar->SerializeChild(m_tabLayout->GetPersistFace()))) return hr;
    if (FAILED(hr = SerializeConnections(ar))) return hr;
    if (FAILED(hr = SerializeClips(ar))) return hr;
    CollectUnboundClipEnvelopes();

    // Null while storing, which limits both branches below to loading.
    CSeq* project = storing ? nullptr : GetProject();
    if (project && project->IsOldFile() && m_strip.GetOutput() < 0) {
        if (FAILED(hr = m_link->UpgradeTrackOutput(this, m_strip.GetOutput()))) return hr;
        if (m_strip.GetAudioRouteValue() != 0)
            if (CAudTrack* engineTrack = GetTrackStream()) engineTrack->Rebuild(m_strip.GetAudioRouteValue());
    } else if (project && m_strip.GetOutput() < 0 && m_strip.GetAudioRouteValue() != 0) {
        // The graph keeps no channel mode of the track's stream: the strip's route value is the
        // mode the track was saved playing in.
        (void)m_strip.SetChannelMode(m_strip.GetAudioRouteValue());
    }
    // SetOutput gets the value the strip already holds, so that its other work is done for the
    // output just read. The system track's output is fixed, so it is left out.
    if (!storing && !m_isSystemTrack) {
        SetOutput(m_strip.GetOutput());
        m_strip.SetBankSelectMethod(method);
    }
    return S_OK;
}

STDMETHODIMP CTrack::Serialize(DWORD tag, CPersistArchive* ar) {
    switch (PersistTagVersion(tag)) {
        case 0: return SerializeVersion0(ar);
        case 1: {
            // The records for versions 1 to 3 are read into locals and assigned only when
            // complete, so a record cut short leaves the fields as they were.
            LONG ordinal = m_ordinal, next = m_nextOrdinal, t = m_tag;
            HRESULT hr = ar->SerializeDWord(&ordinal);
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&next);
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&t);
            if (SUCCEEDED(hr) && !ar->IsStoring()) {
                m_ordinal = ordinal;
                m_nextOrdinal = next;
                m_tag = t;
            }
            return hr;
        }
        case 2: {
            DWORD c1 = m_customColor1, c2 = m_customColor2;
            LONG preset = m_colorPreset;
            HRESULT hr = ar->SerializeDWord(&c1);
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&c2);
            if (SUCCEEDED(hr)) hr = ar->SerializeDWord(&preset);
            if (SUCCEEDED(hr) && !ar->IsStoring()) {
                m_customColor1 = c1;
                m_customColor2 = c2;
                // Two custom colours that both differ from the default 0xFFFFFFFF take precedence
                // and switch the preset off. Otherwise a stored preset is brought down to its last
                // digit, so 13 becomes 3, while -1 stays as no preset.
                if (c1 != 0xFFFFFFFF && c2 != 0xFFFFFFFF) m_colorPreset = -1;
                else m_colorPreset = preset == -1 ? -1 : preset % 10;
            }
            return hr;
        }
        case 3: {
            DWORD n = static_cast<DWORD>(m_mutedLayers.size());
            HRESULT hr = ar->SerializeDWord(&n);
            if (FAILED(hr)) return hr;
            std::set<DWORD> layers;
            if (ar->IsStoring()) {
                for (DWORD layer : m_mutedLayers) {
                    DWORD v = layer;
                    if (FAILED(hr = ar->SerializeDWord(&v))) return hr;
                }
            } else {
                // Each layer takes 4 bytes, so a count of 10 needs 40 bytes left. A layer stored
                // twice ends up in the set once.
                if (FAILED(hr = ar->CheckRemaining(n, 4))) return hr;
                for (DWORD i = 0; i < n; ++i) {
                    DWORD v = 0;
                    if (FAILED(hr = ar->SerializeDWord(&v))) return hr;
                    layers.insert(v);
                }
            }
            // The solo layer is written only after a flag of 1. Without one the record ends at the
            // flag, and loading sets -1 whatever the track had before.
            DWORD flag = m_soloLayer != -1 ? 1 : 0;
            LONG solo = m_soloLayer;
            if (FAILED(hr = ar->SerializeDWord(&flag))) return hr;
            if (flag && FAILED(hr = ar->SerializeDWord(&solo))) return hr;
            if (!ar->IsStoring()) {
                m_mutedLayers.swap(layers);
                m_soloLayer = flag ? solo : -1;
            }
            return S_OK;
        }
        case 4:
            // The snapper reads and writes its own data, so one must exist even for loading;
            // Create asks the link for it.
            if (!m_pitchSnapper) return E_FAIL;
            return ar->SerializeChild(m_pitchSnapper->GetPersistFace());
        default: return kUnknownVersion;
    }
}
