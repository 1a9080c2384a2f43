// Services of the project that views, commands, the file readers and the engine call: clip
// lookups across all tracks, the split of mixed clips after a load, the saving program's version,
// the exchange of settings between two projects, and small helpers for timebases and channels.
#include <algorithm>
#include <vector>

#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/Stream.h"
#include "model/TimeInterfaces.h"
#include "model/Track.h"

namespace {

GUID ClipIdOf(CStream* clip) {
    GUID id = GUID_NULL;
    clip->GetClipId(&id);
    return id;
}

}  // namespace

// ---- Clips across the tracks ----------------------------------------------------------------------

HRESULT CSeq::FindClipByGuid(const GUID& id, IClip** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (id == GUID_NULL) return S_FALSE;
    IClip* clip = nullptr;
    if (m_clipsByGuid.Lookup(id, &clip) && clip) {
        clip->AddRef();
        *out = clip;
        return S_OK;
    }
    for (auto& [trackId, track] : m_tracks) {
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            CStream* s = track->GetClipAt(i);
            if (s && ClipIdOf(s) == id) return s->GetClip(out);
        }
    }
    return S_FALSE;
}

LONG CSeq::CountClipsWithGuid(LONG trackId, const GUID& id) {
    CTrack* track = nullptr;
    if (FAILED(GetTrackById(trackId, &track))) return 0;
    LONG n = 0;
    for (LONG i = 0; i < track->GetClipCount(); ++i) {
        CStream* s = track->GetClipAt(i);
        if (s && ClipIdOf(s) == id) ++n;
    }
    return n;
}

HRESULT CSeq::CollectFlaggedClips(CSet<CStream*>* set) {
    if (!set) return E_INVALIDARG;
    for (auto& [trackId, track] : m_tracks) {
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            CStream* s = track->GetClipAt(i);
            IClip* clip = nullptr;
            if (!s || FAILED(s->GetClip(&clip)) || !clip) continue;
            if (clip->TestFlags(0xFFFFFFFF)) set->Add(s, TRUE);
            clip->Release();
        }
    }
    return S_OK;
}

HRESULT CSeq::CollectClipsWithGuid(CSet<CStream*>* set, const GUID& id) {
    if (!set) return E_INVALIDARG;
    // Linked clips of one clip object lie on one track; the walk stops at a clip on another.
    CTrack* first = nullptr;
    for (auto& [trackId, track] : m_tracks) {
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            CStream* s = track->GetClipAt(i);
            if (!s || ClipIdOf(s) != id) continue;
            if (first && track != first) return S_OK;
            first = track;
            set->Add(s, TRUE);
        }
    }
    return S_OK;
}

HRESULT CSeq::SplitClipsByEventClass() {
    HRESULT result = S_OK;
    // Events go in as given while the clips are rebuilt: no joining of envelope segments.
    CStream::BeginBulkLoad();
    for (auto& [trackId, track] : m_tracks) {
        std::vector<CStream*> clips;
        for (LONG i = 0; i < track->GetClipCount(); ++i) clips.push_back(track->GetClipAt(i));
        for (CStream* clip : clips) {
            if (!clip || clip->GetEventCount() == 0 || !clip->HasMixedKinds()) continue;
            BOOL hasMidi = FALSE;
            for (LONG i = 0; i < clip->GetEventCount() && !hasMidi; ++i) hasMidi = clip->GetEventClass(i) == 0;
            // A clip of audio and envelope segments keeps its audio.
            CStream* into[3] = {nullptr, nullptr, nullptr};
            for (LONG i = clip->GetEventCount() - 1; i >= 0; --i) {
                const LONG k = clip->GetEventClass(i);
                if (k == 0 || (k == 1 && !hasMidi)) continue;
                if (!into[k]) into[k] = clip->Duplicate(track, 0, 1, nullptr, 0);
                CEvent ev;
                clip->GetAbsoluteEventRef(ev, i);
                // An event that found no new home stays where it was.
                if (!into[k] || FAILED(into[k]->AddEvent(0, &ev, 0))) {
                    result = E_OUTOFMEMORY;
                    continue;
                }
                clip->RemoveEvents(i, 1);
            }
            for (CStream* s : into)
                if (s) s->CommitEdit();
            clip->CommitEdit();
        }
        track->InvalidateEventCount();
    }
    CStream::EndBulkLoad();
    return result;
}

// ---- Settings --------------------------------------------------------------------------------------

void CSeq::SetSavedByVersion(LPCWSTR text) {
    m_docCompat.m_strFileVersion = text ? text : u"";
    const VersionNumbers v = ParseVersionString(m_docCompat.m_strFileVersion);
    const LONG numbers[4] = {v.a, v.b, v.c, v.d};
    SetSavedByVersion(numbers);
}

BOOL CSeq::IsBeingLoaded() const { return IsProjectLoading() == this ? TRUE : FALSE; }

void CSeq::ReleaseAudioBridge() {
    delete m_audioBridge;
    m_audioBridge = nullptr;
}

void CSeq::SwapSettings(CSeq* a, CSeq* b) {
    if (!a || !b || a == b) return;
    CSeq temp(nullptr);
    const LONGLONG nowA = a->GetNowTime();
    const LONGLONG nowB = b->GetNowTime();
    // The audio documents keep their own settings: copying one over the other would lose one.
    a->CopySettingsCore(&temp, FALSE);
    b->CopySettingsCore(a, FALSE);
    temp.CopySettingsCore(b, FALSE);
    // The temporary project has no time server to carry a's time over to b.
    if (a->m_timeServer) a->m_timeServer->SetNowSeconds(a->m_timeServer->ToSeconds(nowB, 0));
    if (b->m_timeServer) b->m_timeServer->SetNowSeconds(b->m_timeServer->ToSeconds(nowA, 0));
}

// ---- Helpers ------------------------------------------------------------------------------------------

LONG CSeq::NormalizeTimebase(LONG ppq) {
    LONGLONG r = (static_cast<LONGLONG>(ppq) + 12) / 24 * 24;
    r = std::min<LONGLONG>(r, 960);
    if (r < 48) return 48;
    if (r > 240 && r < 360) return 360;
    if (r > 384 && r < 480) return 480;
    if (r > 480 && r < 600) return 600;
    if (r > 600 && r < 720) return 720;
    if (r > 720 && r < 960) return 960;
    return static_cast<LONG>(r);
}

WORD CSeq::ChannelMask(LONG channel) {
    return channel < 0 ? static_cast<WORD>(0xFFFF) : static_cast<WORD>(1u << (channel & 31));
}

void CSeq::MarkChannel(WORD table[], LONG index, LONG channel) {
    if (!table || index < 0 || index >= kChannelTableSize) return;
    table[index] = static_cast<WORD>(table[index] | ChannelMask(channel));
}
