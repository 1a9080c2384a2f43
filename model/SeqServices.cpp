// Services of the project that views, commands, the file readers and the engine call: clip
// lookups across all tracks, the MIDI-effects inserts, mute and solo of the tracks that drive a
// soft synth, the split of mixed clips after a load, the saving program's version, the exchange
// of settings between two projects, and small helpers for timebases and channels.
#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "model/engine/FxChain.h"
#include "model/GroupSearch.h"
#include "model/engine/ParamConnection.h"
#include "model/AutomationIds.h"
#include "model/ClipObject.h"
#include "model/Event.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/SeqEngineObjects.h"
#include "model/Stream.h"
#include "model/TimeInterfaces.h"
#include "model/Track.h"

namespace {

// The id starts as GUID_NULL because the result of GetClipId is not looked at: a clip that fills
// in nothing compares as the null id.
GUID ClipIdOf(CStream* clip) {
    GUID id = GUID_NULL;
    clip->GetClipId(&id);
    return id;
}

// The first group of the track's parameter of that type (any number), AddRef'ed; null for none.
IParamConnectionGroup* FirstTrackGroup(IParamConnectionGroups* groups, LONG trackId, const GUID& type) {
    // The enumerator is needed for its first group alone. The group that Next hands over carries a
    // reference which passes to the caller, while the enumerator is released here on both
    // outcomes.
    IEnumParamConnectionGroups* found = nullptr;
    ULONG count = 0;
    if (FAILED(FindGroupsByAttribute(groups, &GUID_NULL, &CONTAINER_TRACK, trackId, &GUID_NULL, &GUID_NULL, &GUID_NULL, &type,
                                       static_cast<DWORD>(-1), nullptr, &found, &count)) ||
        !found)
        return nullptr;
    IParamConnectionGroup* group = nullptr;
    ULONG fetched = 0;
    // A short or failed fetch is turned into null, so that callers have one thing to test and
    // never release a group they were not given.
    if (found->Next(1, &group, &fetched) != S_OK || fetched != 1) group = nullptr;
    found->Release();
    return group;
}

}  // namespace

// ---- Clips across the tracks ----------------------------------------------------------------------

HRESULT CSeq::FindClipOnTracks(const GUID& id, IClip** out) {
    // Walks the tracks in the order of m_tracks and the clips by index, and the first clip with
    // the id ends the walk. S_FALSE means that no clip has it, and the output is then not written,
    // so callers clear it beforehand.
    for (auto& [trackId, track] : m_tracks) {
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            CStream* s = track->GetClipAt(i);
            if (s && ClipIdOf(s) == id) return s->GetClip(out);
        }
    }
    return S_FALSE;
}

// Tries the table m_clipsByGuid first and walks the tracks when the table has no entry. S_FALSE
// for "not found" passes SUCCEEDED, so a caller has to compare with S_OK or look at the pointer.
HRESULT CSeq::FindClipByGuid(const GUID& id, IClip** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // ClipIdOf yields the null id for a clip without one, so a search for it could hit an
    // unrelated clip.
    if (id == GUID_NULL) return S_FALSE;
    IClip* clip = nullptr;
    if (m_clipsByGuid.Lookup(id, &clip) && clip) {
        // The table keeps its own pointer; the caller gets a reference of its own to release.
        clip->AddRef();
        *out = clip;
        return S_OK;
    }
    return FindClipOnTracks(id, out);
}

// The strict form of the lookup: it goes straight to the tracks without the table, and both a miss
// (S_FALSE from the walk) and a null result come back as E_FAIL, so FAILED is enough for its
// callers.
HRESULT CSeq::FindClipById(const GUID& id, IClip** out) {
    if (!out || id == GUID_NULL) return E_UNEXPECTED;
    *out = nullptr;
    const HRESULT hr = FindClipOnTracks(id, out);
    return hr == S_OK && *out ? S_OK : E_FAIL;
}

// Appends to the vector without clearing it, so calls for several tracks can gather into one list.
// The caller releases each clip in it. Clips that give no IClip are passed over and the call still
// succeeds.
HRESULT CSeq::CollectClipContents(LONG trackId, std::vector<IClip*>* out) {
    if (!out) return E_POINTER;
    CTrack* track = nullptr;
    if (FAILED(GetTrackById(trackId, &track))) return E_INVALIDARG;
    for (LONG i = 0; i < track->GetClipCount(); ++i) {
        CStream* s = track->GetClipAt(i);
        IClip* clip = nullptr;
        if (s && SUCCEEDED(s->GetClip(&clip)) && clip) out->push_back(clip);  // the reference goes along
    }
    return S_OK;
}

// Linked clips share an id, so the count can be above one. An unknown track counts as 0, the same
// answer as a track without such a clip.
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
            // The reference from GetClip served the flag test and is given back here. The set
            // holds the CStream pointer, which this method takes no reference for.
            clip->Release();
        }
    }
    return S_OK;
}

// Adds to the set without emptying it. Finding nothing is still S_OK, so a caller tells the two
// apart by the set.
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

// Leaves each mixed clip with events of one class and moves the others to duplicates on the same
// track, one per class. Class 0 stays if the clip has any; otherwise class 1 stays; class 2 moves
// out. Classes 0, 1, 2, 1 end as a clip with the class 0 event, a duplicate with both class 1
// events and another with the class 2 event.
HRESULT CSeq::SplitClipsByEventClass() {
    HRESULT result = S_OK;
    // Events go in as given while the clips are rebuilt: no joining of envelope segments.
    CStream::BeginBulkLoad();
    for (auto& [trackId, track] : m_tracks) {
        // The clip pointers are listed before any split, so clips that Duplicate enters on this
        // track neither shift the indexes of the walk nor get walked themselves.
        std::vector<CStream*> clips;
        for (LONG i = 0; i < track->GetClipCount(); ++i) clips.push_back(track->GetClipAt(i));
        for (CStream* clip : clips) {
            if (!clip || clip->GetEventCount() == 0 || !clip->HasMixedKinds()) continue;
            // One event of class 0 decides which class keeps the clip, so this has to be known
            // before the first event moves.
            BOOL hasMidi = FALSE;
            for (LONG i = 0; i < clip->GetEventCount() && !hasMidi; ++i) hasMidi = clip->GetEventClass(i) == 0;
            // A clip of audio and envelope segments keeps its audio.
            CStream* into[3] = {nullptr, nullptr, nullptr};
            // Runs from the last event to the first: RemoveEvents(i, 1) shifts just the events
            // after i, which have been dealt with already.
            for (LONG i = clip->GetEventCount() - 1; i >= 0; --i) {
                const LONG k = clip->GetEventClass(i);
                if (k == 0 || (k == 1 && !hasMidi)) continue;
                // The duplicate is made when the first event of its class turns up, so a class
                // that does not occur leaves no empty clip behind.
                if (!into[k]) into[k] = clip->Duplicate(track, 0, 1, nullptr, 0);
                CEvent ev;
                clip->GetAbsoluteEventRef(ev, i);
                // An event that found no new home stays where it was.
                if (!into[k] || FAILED(into[k]->AddEvent(0, &ev, 0))) {
                    // The failure is remembered for the return value and the walk goes on. If
                    // Duplicate gave null, the next event of that class tries it again.
                    result = E_OUTOFMEMORY;
                    continue;
                }
                // Removed after AddEvent has succeeded, so at each moment the event is in at least
                // one clip.
                clip->RemoveEvents(i, 1);
            }
            for (CStream* s : into)
                if (s) s->CommitEdit();
            // The edits are committed once per clip, after all its events have moved, the
            // duplicates first and then the clip they came from.
            clip->CommitEdit();
        }
        track->InvalidateEventCount();
    }
    // Ends what BeginBulkLoad started for all streams. A return added inside the walk would have
    // to pass here too, or bulk loading would stay on.
    CStream::EndBulkLoad();
    return result;
}

// ---- MIDI-effects inserts -------------------------------------------------------------------------

BOOL CSeq::AddMidiFxInsert(SHORT trackId, CMidiFxInsert* insert) {
    // Two tables are kept: m_midiFxInserts, which is edited, and the played one, which is replaced
    // whole. If the second cannot be made, the entry is taken out of the first again, so FALSE
    // means that neither has changed.
    if (!m_midiFxInserts.Add(trackId, insert)) return FALSE;
    if (PublishMidiFxInserts()) return TRUE;
    m_midiFxInserts.RemoveKey(trackId);
    return FALSE;
}

BOOL CSeq::RemoveMidiFxInsert(LONG trackId) {
    if (!m_midiFxInserts.RemoveKey(static_cast<SHORT>(trackId))) return FALSE;
    // The removal stands even without memory for a new table. An empty played table then silences
    // the other inserts until the next successful publish, which is preferred to playing one that
    // has been removed.
    if (!PublishMidiFxInserts()) PublishNoMidiFxInserts();
    return TRUE;
}

// Replaces the insert of a track and, unlike AddMidiFxInsert, does not go back to the old one when
// publishing fails.
BOOL CSeq::SetMidiFxInsert(LONG trackId, CMidiFxInsert* insert) {
    if (!m_midiFxInserts.SetAt(static_cast<SHORT>(trackId), insert)) return FALSE;
    // The insert replaced may go once this returns: never left in the played table.
    if (!PublishMidiFxInserts()) PublishNoMidiFxInserts();
    return TRUE;
}

// Builds a complete new table beside the played one and swaps it in with a single exchange, so a
// reader meets the old table or the new one and no half-filled state. On FALSE the played table is
// untouched; the callers decide what that means.
BOOL CSeq::PublishMidiFxInserts() {
    PlayedMidiFxInserts* next = PlayedMidiFxInsertsSlot::Empty();
    if (m_midiFxInserts.GetCount() > 0) {
        next = new (std::nothrow) PlayedMidiFxInserts;
        if (!next) return FALSE;
        try {
            // With the room reserved up front, adding the entries below needs no further memory,
            // so a failure can happen only here, where the new table is still ours to delete.
            next->entries.reserve(m_midiFxInserts.GetCount());
        } catch (const std::bad_alloc&) {
            delete next;
            return FALSE;
        }
        for (int i = 0; i < m_midiFxInserts.GetCount(); ++i)
            next->entries.emplace_back(m_midiFxInserts.GetKeyAt(i), m_midiFxInserts.GetAt(i));
        std::sort(next->entries.begin(), next->entries.end());
    }
    // Exchange hands back the table played until now, and Drop disposes of it after the new one is
    // in place.
    PlayedMidiFxInsertsSlot::Drop(m_playedInserts.Exchange(next));
    return TRUE;
}

void CSeq::PublishNoMidiFxInserts() { PlayedMidiFxInsertsSlot::Drop(m_playedInserts.Exchange(PlayedMidiFxInsertsSlot::Empty())); }

// Makes the played table anew from the banks entered in m_sysxBanks. The contents of each bank
// come from the first source that has them: the argument for the bank being published, then the
// held map, then the table played so far. A bank with contents from none of them is left out, as
// is one published with null contents.
BOOL CSeq::RebuildPlayedSysxBanks(const CSysxBank* bank, const std::shared_ptr<const PlayedSysxBank>& contents,
                                  const HeldSysxBanks* held) {
    // The old table is read throughout the rebuild; it is let go by the Drop at the end, after the
    // last use of this reference.
    const PlayedSysxBanks& before = *m_playedBanks.Get();
    PlayedSysxBanks* next = nullptr;
    try {
        next = new PlayedSysxBanks;
        next->entries.reserve(m_sysxBanks.GetCount());
        for (int i = 0; i < m_sysxBanks.GetCount(); ++i) {
            const SHORT number = m_sysxBanks.GetKeyAt(i);
            const CSysxBank* entered = m_sysxBanks.GetAt(i);
            std::shared_ptr<const PlayedSysxBank> played;
            HeldSysxBanks::const_iterator kept;
            if (entered == bank) {
                played = contents;
            } else if (held && (kept = held->find(entered)) != held->end()) {
                played = kept->second;
            } else {
                const auto at = std::lower_bound(before.entries.begin(), before.entries.end(), number,
                                                 [](const PlayedSysxBankEntry& e, SHORT n) { return e.number < n; });
                // Number and bank must both match: if bank number 5 was replaced by another
                // object, the old contents under 5 are not carried over to it.
                if (at != before.entries.end() && at->number == number && at->bank == entered) played = at->contents;
            }
            if (played) next->entries.push_back({number, entered, std::move(played)});
        }
    } catch (const std::bad_alloc&) {
        delete next;
        // Without memory the played table becomes empty instead of staying as it was, since it
        // could still name a bank that has been removed.
        PublishNoSysxBanks();
        return FALSE;
    }
    // The binary searches by number, above and in GetPlayedSysxBank, depend on this order.
    std::sort(next->entries.begin(), next->entries.end(),
              [](const PlayedSysxBankEntry& a, const PlayedSysxBankEntry& b) { return a.number < b.number; });
    PlayedSysxBanksSlot::Drop(m_playedBanks.Exchange(next));
    return TRUE;
}

// Without a hold, each call rebuilds the whole table. During a hold the contents are parked by
// bank, a later call for the same bank replacing the earlier, and one rebuild at the end covers
// them all.
BOOL CSeq::PublishSysxBank(const CSysxBank* bank, std::shared_ptr<const PlayedSysxBank> contents) {
    if (m_sysxPublishHolds == 0) return RebuildPlayedSysxBanks(bank, contents, nullptr);
    try {
        m_heldSysxBanks[bank] = std::move(contents);
    } catch (const std::bad_alloc&) {
        // The new contents are lost, so the played ones would be out of date. The flag makes the
        // end of the hold publish an empty table.
        m_heldSysxBanksLost = TRUE;
        return FALSE;
    }
    return TRUE;
}

// Holds nest by counting: with two alive, the end of the first takes the count from 2 to 1 and
// publishes nothing. A null project makes the hold do nothing.
CSeq::SysxPublishHold::SysxPublishHold(CSeq* project) : m_project(project) {
    if (m_project) ++m_project->m_sysxPublishHolds;
}

CSeq::SysxPublishHold::~SysxPublishHold() {
    if (m_project) m_project->ReleaseSysxPublishHold();
}

void CSeq::ReleaseSysxPublishHold() {
    if (m_sysxPublishHolds <= 0 || --m_sysxPublishHolds > 0) return;
    HeldSysxBanks held;
    // The map is emptied before anything is published, so the next hold starts without leftovers
    // on each path below.
    held.swap(m_heldSysxBanks);
    if (std::exchange(m_heldSysxBanksLost, FALSE)) {
        PublishNoSysxBanks();
        return;
    }
    // Nothing published meanwhile: the table is as it should be (a removal left it at once).
    if (!held.empty()) RebuildPlayedSysxBanks(nullptr, nullptr, &held);
}

// Looks the bank up by number in the played table. A null bank accepts whichever object has that
// number; otherwise the object must match as well. The shared pointer returned keeps the contents
// alive after the table has been replaced.
std::shared_ptr<const CSeq::PlayedSysxBank> CSeq::GetPlayedSysxBank(SHORT number, const CSysxBank* bank) {
    return m_playedBanks.Read([&](const PlayedSysxBanks& table) -> std::shared_ptr<const PlayedSysxBank> {
        const auto at = std::lower_bound(table.entries.begin(), table.entries.end(), number,
                                         [](const PlayedSysxBankEntry& e, SHORT n) { return e.number < n; });
        if (at == table.entries.end() || at->number != number || (bank && at->bank != bank)) return nullptr;
        return at->contents;
    });
}

BOOL CSeq::AddSysxBank(SHORT key, CSysxBank* bank) {
    if (!m_sysxBanks.Add(key, bank)) return FALSE;
    // What a bank at this address published before it entered is not what this one plays.
    if (m_sysxPublishHolds > 0) m_heldSysxBanks.erase(bank);
    return TRUE;
}

BOOL CSeq::RemoveSysxBank(SHORT key) {
    // Fetched before the key goes, because the held map is keyed by the bank and not by its
    // number.
    CSysxBank* bank = FindSysxBank(key);
    if (!m_sysxBanks.RemoveKey(key)) return FALSE;
    if (m_sysxPublishHolds > 0) m_heldSysxBanks.erase(bank);
    // Never left in the played table, even when the table cannot be made anew; during a hold the
    // banks entered meanwhile stay out of it until the hold's end.
    RebuildPlayedSysxBanks(nullptr, nullptr, nullptr);
    return TRUE;
}

// Finds the insert of a track or, when asked, has the engine create one and enters it. With a null
// out the answer is just whether the insert exists. With out given, TRUE also promises a chain
// that is not null.
BOOL CSeq::GetMidiFxInsert(LONG trackId, IFxChain** out, BOOL create) {
    IProjectEngineObjects* engine = m_services.engineObjects;
    CMidiFxInsert* insert = GetMidiFxInsert(trackId);
    if (!insert) {
        if (!create || !engine) return FALSE;
        insert = engine->CreateMidiFxInsert(this);
        if (!insert) return FALSE;
        if (!AddMidiFxInsert(static_cast<SHORT>(trackId), insert)) {
            // The insert was entered nowhere, so it goes back to the engine that created it.
            engine->DeleteMidiFxInsert(insert);
            return FALSE;
        }
    }
    if (!out) return TRUE;
    *out = engine ? engine->GetMidiFxInsertChain(insert) : nullptr;
    return *out ? TRUE : FALSE;
}

BOOL CSeq::HasMidiFxChainContent(LONG trackId) {
    IFxChain* chain = nullptr;
    return GetMidiFxInsert(trackId, &chain, FALSE) && chain->GetCount() > 0 ? TRUE : FALSE;
}

BOOL CSeq::MoveMidiFxInsert(LONG oldId, LONG newId) {
    CMidiFxInsert* insert = GetMidiFxInsert(oldId);
    // Entering it over another track's insert would lose that one.
    if (!insert || HasMidiFxInsert(newId)) return FALSE;
    if (oldId == newId) return TRUE;
    // Entered under the new track before it leaves the old one, so a failure here leaves the
    // insert where it was.
    if (!AddMidiFxInsert(static_cast<SHORT>(newId), insert)) return FALSE;
    RemoveMidiFxInsert(oldId);
    return TRUE;
}

// ---- Mute and solo of the tracks that drive soft synths ----------------------------------------------

HRESULT CSeq::NotifyTracksDriving(const std::set<GUID>& targets, const GUID& paramType, LONG value) {
    // A set, so a track that drives several of the targets is told once.
    std::set<CTrack*> tracks;
    const HRESULT hr = CollectTracksDriving(&tracks, targets, -1, FALSE);
    if (FAILED(hr) || hr == S_FALSE) return hr;
    const bool solo = paramType == PROP_SOLO;
    // Without the groups the tracks are not told, and they still propagate.
    IParamConnectionGroups* groups = nullptr;
    if (FAILED(GetAudioParamInterface(&groups))) groups = nullptr;
    HRESULT result = S_OK;
    for (CTrack* track : tracks) {
        if (!track) {
            result = E_FAIL;
            break;
        }
        if (groups) {
            // The group comes with a reference, given back right after the notification. A track
            // without such a group goes on to the propagation below.
            if (IParamConnectionGroup* group = FirstTrackGroup(groups, track->GetId(), paramType)) {
                group->Notify(nullptr, static_cast<double>(value), FALSE);
                group->Release();
            }
        }
        if (track->IsAudioTrack()) {
            if (solo) track->PropagateSolo(value != 0);
            else track->PropagateMute(value != 0);
        }
    }
    if (groups) groups->Release();
    return result;
}

HRESULT CSeq::SetMuteOfTracksDriving(const std::set<GUID>& targets, LONG value) {
    return NotifyTracksDriving(targets, PROP_MUTE, value);
}

HRESULT CSeq::SetSoloOfTracksDriving(const std::set<GUID>& targets, LONG value) {
    return NotifyTracksDriving(targets, PROP_SOLO, value);
}

// S_FALSE at the first track that is not muted or not soloed, S_OK otherwise, which includes an
// empty set of tracks. For mute just the explicit bit counts: a track silenced for another reason
// does not pass as muted.
HRESULT CSeq::AreAllTracksDriving(const std::set<GUID>& targets, bool solo) {
    std::set<CTrack*> tracks;
    CollectTracksDriving(&tracks, targets, -1, FALSE);
    for (CTrack* track : tracks) {
        const CStrip& strip = track->GetStrip();
        if (solo ? !strip.GetSolo() : !(strip.GetMuteBits() & CStrip::kMuteExplicit)) return S_FALSE;
    }
    return S_OK;
}

HRESULT CSeq::AreAllTracksDrivingMuted(const std::set<GUID>& targets) { return AreAllTracksDriving(targets, false); }
HRESULT CSeq::AreAllTracksDrivingSoloed(const std::set<GUID>& targets) { return AreAllTracksDriving(targets, true); }

// ---- Settings --------------------------------------------------------------------------------------

void CSeq::SetSavedByVersion(LPCWSTR text) {
    m_docCompat.m_strFileVersion = text ? text : u"";
    // The text is kept as given and also split into four numbers for the overload that takes them.
    const VersionNumbers v = ParseVersionString(m_docCompat.m_strFileVersion);
    const LONG numbers[4] = {v.a, v.b, v.c, v.d};
    SetSavedByVersion(numbers);
}

void CSeq::ReleaseAudioBridge() {
    delete m_audioBridge;
    m_audioBridge = nullptr;
}

// A three-way copy through a temporary project: a to temp, b to a, temp to b. Null or identical
// projects are left alone.
void CSeq::SwapSettings(CSeq* a, CSeq* b) {
    if (!a || !b || a == b) return;
    CSeq temp(nullptr);
    // Both times are read before the first copy, while each project still has its own settings.
    const LONGLONG nowA = a->GetNowTime();
    const LONGLONG nowB = b->GetNowTime();
    // The temporary project has no audio document: the two documents exchange theirs directly.
    a->CopySettingsCore(&temp, FALSE);
    b->CopySettingsCore(a, FALSE);
    temp.CopySettingsCore(b, FALSE);
    IProjectEngineObjects* engine = a->m_services.engineObjects;
    if (a->m_audioDoc && b->m_audioDoc) engine->SwapDocumentSettings(a->m_audioDoc, b->m_audioDoc);
    // The temporary project has no time server to carry a's time over to b.
    if (a->m_timeServer) a->m_timeServer->SetNowSeconds(a->m_timeServer->ToSeconds(nowB, 0));
    if (b->m_timeServer) b->m_timeServer->SetNowSeconds(b->m_timeServer->ToSeconds(nowA, 0));
}

// ---- Helpers ------------------------------------------------------------------------------------------

LONG CSeq::NormalizeTimebase(LONG ppq) {
    // Rounds to the nearest multiple of 24, in 64 bits so that adding 12 cannot overflow. 100
    // becomes 96. 260 becomes 264, which lies in the gap between 240 and 360 and so ends as 360.
    // 5000 is capped at 960, and anything under 48, negatives included, gives 48.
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
    // A negative channel stands for all sixteen and sets each bit; channel 3 gives 0x0008.
    return channel < 0 ? static_cast<WORD>(0xFFFF) : static_cast<WORD>(1u << (channel & 31));
}

void CSeq::MarkChannel(WORD table[], LONG index, LONG channel) {
    if (!table || index < 0 || index >= kChannelTableSize) return;
    // The bit is added to those already there, so repeated calls for one index collect its
    // channels. An index outside the table is ignored.
    table[index] = static_cast<WORD>(table[index] | ChannelMask(channel));
}
