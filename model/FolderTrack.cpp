/*
 * Keeps a project's folders and the single row order in which folders and tracks are listed
 * together. A folder stores only track ids, so the id of a deleted track can linger in its set;
 * queries check ids against the project and skip such leftovers. The collection owns the folders
 * and keeps m_order, a mix of folder and track ids that Validate rebuilds from the project's track
 * order. Adding or removing a member updates just that folder's index range; the row order follows
 * at the next Refresh or Validate.
 */
#include "model/FolderTrack.h"

#include <algorithm>
#include <new>

#include "model/engine/TopologyManager.h"
#include "foundation/persist/PersistArchive.h"
#include "foundation/persist/PersistIds.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/Track.h"
#include "resources/StringIds.h"

namespace {

// The same value as E_EVENT_VERSION: severity 1, facility 0xCA2, code 8.
constexpr HRESULT kUnknownVersion = static_cast<HRESULT>(0x8CA20008);
// The one bit of GetMuteBits that IsNoMemberMuted looks at; a track with only other mute bits set
// does not count as muted.
constexpr BYTE kExplicitMute = 1;

}  // namespace

// ---- CFolderTrack ------------------------------------------------------------------------------

CFolderTrack::CFolderTrack(CFolderTrackColl* coll, LONG id)
    : COVKPersistObject(PERSIST_CFolderTrack.Tag()), m_nId(id), m_pColl(coll) {}

CSeq* CFolderTrack::Project() const { return m_pColl ? m_pColl->GetProject() : nullptr; }

// Without a project no track exists. TRUE therefore also proves that Project() is not null, which
// is why the loops below use seq after this test without checking it.
BOOL CFolderTrack::Exists(LONG trackId) const {
    CSeq* seq = Project();
    return seq && seq->HasTrackId(trackId);
}

HRESULT CFolderTrack::GetName(CString* out) const {
    if (!out) return E_POINTER;
    *out = m_strName;
    return S_OK;
}

HRESULT CFolderTrack::SetName(const CString& name) {
    m_strName = name;
    return S_OK;
}

HRESULT CFolderTrack::GetText2(CString* out) const {
    if (!out) return E_POINTER;
    *out = m_strText2;
    return S_OK;
}

HRESULT CFolderTrack::SetText2(const CString& text) {
    m_strText2 = text;
    return S_OK;
}

// The id is not checked against the project, and adding one already present succeeds without
// effect. Loading relies on this: ids of unknown tracks are kept but ignored by the queries.
HRESULT CFolderTrack::AddTrack(LONG trackId) {
    try {
        m_members.insert(trackId);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    RecomputeRange();
    return S_OK;
}

HRESULT CFolderTrack::RemoveTrack(LONG trackId) {
    if (IsNotMember(trackId)) return E_INVALIDARG;
    m_members.erase(trackId);
    RecomputeRange();
    return S_OK;
}

// Also TRUE for an id still in the set whose track has left the project. RemoveTrack then answers
// E_INVALIDARG, and ScanFolderOfTrack passes the folder over.
BOOL CFolderTrack::IsNotMember(LONG trackId) const { return m_members.count(trackId) == 0 || !Exists(trackId); }

BOOL CFolderTrack::HasAnyExistingTrack() const {
    for (LONG id : m_members)
        if (Exists(id)) return TRUE;
    return FALSE;
}

// Adds to the caller's set without clearing it, so calls on several folders gather a union.
HRESULT CFolderTrack::GetTracks(std::set<LONG>* ids) const {
    if (!ids) return E_POINTER;
    for (LONG id : m_members)
        if (Exists(id)) ids->insert(id);
    return S_OK;
}

// Either pointer may be null, but not both. The results are written only after the whole walk, so
// a failed track lookup leaves them untouched.
HRESULT CFolderTrack::CountTracks(LONG* count, LONG* events) const {
    if (!count && !events) return E_INVALIDARG;
    LONG n = 0, total = 0;
    CSeq* seq = Project();
    for (LONG id : m_members) {
        if (!Exists(id)) continue;
        CTrack* track = nullptr;
        HRESULT hr = seq->GetTrackById(id, &track);
        if (FAILED(hr)) return hr;
        ++n;
        total += track->GetTotalEventCount();
    }
    if (count) *count = n;
    if (events) *events = total;
    return S_OK;
}

// 0x7FFFFFFF is the empty range left by RecomputeRange. It is turned into -1 with S_FALSE and
// never handed out as an index.
HRESULT CFolderTrack::GetFirstTrack(LONG* id, LONG* index) const {
    if (!id && !index) return E_INVALIDARG;
    CSeq* seq = Project();
    const BOOL none = m_nFirstIndex == 0x7FFFFFFF || !seq;
    if (id) *id = none ? -1 : seq->TrackIndexToId(m_nFirstIndex);
    if (index) *index = none ? -1 : m_nFirstIndex;
    return none ? S_FALSE : S_OK;
}

// An empty range gives -1 with S_OK, unlike the S_FALSE of GetFirstTrack, so callers must look at
// the values.
HRESULT CFolderTrack::GetLastTrack(LONG* id, LONG* index) const {
    if (!id && !index) return E_INVALIDARG;
    CSeq* seq = Project();
    if (id) *id = m_nLastIndex == -1 || !seq ? -1 : seq->TrackIndexToId(m_nLastIndex);
    if (index) *index = m_nLastIndex;
    return S_OK;
}

// Both answers are success codes: 0 (S_OK) as soon as one existing member has the flag, 1
// (S_FALSE) when none has, as for an empty folder. Callers must compare the value; SUCCEEDED
// cannot tell the two apart.
HRESULT CFolderTrack::NoMemberHas(BOOL (*flag)(CTrack*)) const {
    CSeq* seq = Project();
    for (LONG id : m_members) {
        if (!Exists(id)) continue;
        CTrack* track = nullptr;
        HRESULT hr = seq->GetTrackById(id, &track);
        if (FAILED(hr)) return hr;
        if (flag(track)) return 0;
    }
    return 1;
}

HRESULT CFolderTrack::IsNoMemberMuted() const {
    return NoMemberHas([](CTrack* t) -> BOOL { return (t->GetStrip().GetMuteBits() & kExplicitMute) != 0; });
}

HRESULT CFolderTrack::IsNoMemberArchived() const {
    return NoMemberHas([](CTrack* t) -> BOOL { return t->GetStrip().IsArchived(); });
}

// The start values let min and max work from the first member on: members at indexes 4, 2 and 7
// give 2 and 7. The range is a snapshot of track positions, so it must be recomputed when tracks
// move, which Refresh does for the folders of the collection.
void CFolderTrack::RecomputeRange() {
    m_nFirstIndex = 0x7FFFFFFF;
    m_nLastIndex = -1;
    CSeq* seq = Project();
    if (!seq) return;
    for (LONG id : m_members) {
        if (!Exists(id)) continue;
        const LONG index = seq->TrackIdToIndex(id);
        if (index < 0) continue;
        m_nFirstIndex = std::min(m_nFirstIndex, index);
        m_nLastIndex = std::max(m_nLastIndex, index);
    }
}

STDMETHODIMP CFolderTrack::Serialize(DWORD tag, CPersistArchive* ar) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    HRESULT hr = S_OK;
    if (ar->IsStoring()) {
        // Ids of vanished tracks are dropped here, before the count is written, so that the count
        // matches the ids that follow.
        std::vector<LONG> existing;
        for (LONG id : m_members)
            if (Exists(id)) existing.push_back(id);
        DWORD count = static_cast<DWORD>(existing.size());
        if (FAILED(hr = ar->SerializeDWord(&count))) return hr;
        for (LONG& id : existing)
            if (FAILED(hr = ar->SerializeDWord(&id))) return hr;
    } else {
        DWORD count = 0;
        if (FAILED(hr = ar->SerializeDWord(&count))) return hr;
        // The count comes from the data, so it is checked against the bytes left, four per id,
        // before the old members are cleared.
        if (FAILED(hr = ar->CheckRemaining(count, 4))) return hr;
        m_members.clear();
        for (DWORD i = 0; i < count; ++i) {
            LONG id = 0;
            if (FAILED(hr = ar->SerializeDWord(&id))) return hr;
            if (FAILED(hr = AddTrack(id))) return hr;
        }
    }
    if (FAILED(hr = ar->SerializeString(&m_strName))) return hr;
    if (FAILED(hr = ar->SerializeString(&m_strText2))) return hr;
    if (FAILED(hr = ar->SerializeDWord(&m_nSpare))) return hr;
    if (FAILED(hr = ar->SerializeDWord(&m_bOpen))) return hr;
    // With a count of zero AddTrack never ran, and the range would still describe the members just
    // cleared.
    if (!ar->IsStoring()) RecomputeRange();
    return S_OK;
}

// ---- CFolderTrackColl --------------------------------------------------------------------------

CFolderTrackColl::CFolderTrackColl(CSeq* project)
    : COVKPersistObject(PERSIST_CFolderTrackColl.Tag()), m_pSeq(project) {}

CFolderTrackColl::~CFolderTrackColl() = default;

// With kNewId the id is allocated by the topology manager and returned through id; otherwise the
// given id is used and must not belong to a folder yet. The new folder stays owned by the
// collection.
HRESULT CFolderTrackColl::AddFolder(LONG* id, CFolderTrack** folder) {
    if (!id) return E_POINTER;
    m_cache.clear();
    if (*id == kNewId) {
        IProjectEngineObjects* eng = ProjectServicesOf(m_pSeq).engineObjects;
        ITopologyManager* topo = m_pSeq ? eng->GetTopologyManager(m_pSeq->GetAudioDocument()) : nullptr;
        if (!topo) return E_UNEXPECTED;
        LONG fresh = 0;
        HRESULT hr = topo->AllocateTrackId(&fresh, TRUE);
        if (FAILED(hr)) return hr;
        *id = fresh;
    }
    if (m_folders.count(*id)) return E_UNEXPECTED;
    CFolderTrack* made = new (std::nothrow) CFolderTrack(this, *id);
    if (!made) return E_OUTOFMEMORY;
    try {
        m_folders.emplace(*id, std::unique_ptr<CFolderTrack>(made));
        m_order.push_back(*id);
    } catch (const std::bad_alloc&) {
        // If push_back threw, the map already owns the folder, and erasing the entry frees it. If
        // emplace threw, there is nothing to erase.
        m_folders.erase(*id);
        return E_OUTOFMEMORY;
    }
    if (folder) *folder = made;
    // The folder exists and has been handed out even when Validate fails, so a failure code alone
    // does not mean that nothing was added. Serialize tests the folder pointer for this reason.
    return Validate();
}

HRESULT CFolderTrackColl::RemoveFolder(LONG id) {
    m_cache.clear();
    auto it = m_folders.find(id);
    if (it == m_folders.end()) return E_INVALIDARG;
    m_folders.erase(it);
    auto at = std::find(m_order.begin(), m_order.end(), id);
    if (at == m_order.end()) return S_OK;
    const size_t pos = static_cast<size_t>(at - m_order.begin());
    m_order.erase(at);
    // Only a folder directly before the gap has its next id relinked. In the order 7, 9, 4 with
    // folders 7 and 9, removing 9 links 7 to 4; if 7 were a track, nothing would be set.
    if (pos > 0) {
        auto before = m_folders.find(m_order[pos - 1]);
        if (before != m_folders.end()) before->second->SetNextId(pos < m_order.size() ? m_order[pos] : -1);
    }
    return S_OK;
}

HRESULT CFolderTrackColl::MoveFolder(LONG id, LONG newIndex) {
    auto it = m_folders.find(id);
    if (it == m_folders.end() || newIndex < 0 || newIndex > static_cast<LONG>(m_order.size())) return E_INVALIDARG;
    auto at = std::find(m_order.begin(), m_order.end(), id);
    if (at == m_order.end()) return E_INVALIDARG;
    m_cache.clear();
    m_order.erase(at);
    // newIndex counts positions after the folder has been taken out, so the old size is accepted
    // and clamped: with five rows, index 5 becomes 4, the end of the remaining four.
    const size_t pos = std::min(static_cast<size_t>(newIndex), m_order.size());
    m_order.insert(m_order.begin() + static_cast<long>(pos), id);
    it->second->SetNextId(pos + 1 < m_order.size() ? m_order[pos + 1] : -1);
    // Validate has the last word on the place: a folder with existing members goes back before the
    // first of them in track order, so the chosen index only guides a folder without any.
    return Validate();
}

HRESULT CFolderTrackColl::GetFolderById(LONG id, CFolderTrack** folder) const {
    if (!folder) return E_POINTER;
    auto it = m_folders.find(id);
    if (it == m_folders.end()) return E_INVALIDARG;
    *folder = it->second.get();
    return S_OK;
}

HRESULT CFolderTrackColl::GetFolderIdAt(LONG index, LONG* id, BOOL* isFolder) const {
    if (index < 0 || index >= static_cast<LONG>(m_order.size())) return E_INVALIDARG;
    const LONG at = m_order[static_cast<size_t>(index)];
    if (id) *id = at;
    if (isFolder) *isFolder = m_folders.count(at) ? TRUE : FALSE;
    return S_OK;
}

HRESULT CFolderTrackColl::GetFolderIndex(LONG id, LONG* index, BOOL* isFolder) const {
    auto at = std::find(m_order.begin(), m_order.end(), id);
    if (at == m_order.end()) return E_INVALIDARG;
    if (index) *index = static_cast<LONG>(at - m_order.begin());
    if (isFolder) *isFolder = m_folders.count(id) ? TRUE : FALSE;
    return S_OK;
}

HRESULT CFolderTrackColl::GetFolderName(LONG id, CString* name) const {
    if (!name) return E_POINTER;
    auto it = m_folders.find(id);
    if (it == m_folders.end()) return E_INVALIDARG;
    CString own;
    it->second->GetName(&own);
    if (!own.IsEmpty()) {
        *name = own;
        return S_OK;
    }
    // An unnamed folder is numbered by its place among the folders, tracks not counted. In the
    // order 5, 12, 6, 3 with folders 12 and 3, folder 3 gets number 2. The number is not stored,
    // so it changes when folders move.
    LONG before = 0;
    for (LONG at : m_order) {
        if (at == id) break;
        if (m_folders.count(at)) ++before;
    }
    CString text;
    text.Format(IDS_FOLDER_NAME, before + 1);
    *name = text;
    return S_OK;
}

// Should a track be in several folders, the first one in the iteration order of m_folders wins.
LONG CFolderTrackColl::ScanFolderOfTrack(LONG trackId) const {
    for (const auto& [id, folder] : m_folders)
        if (!folder->IsNotMember(trackId)) return id;
    return -1;
}

HRESULT CFolderTrackColl::FindFolderOfTrack(LONG trackId, LONG* folderId) {
    if (!folderId) return E_POINTER;
    auto cached = m_cache.find(trackId);
    if (cached != m_cache.end()) {
        *folderId = cached->second;
        return S_OK;
    }
    const LONG found = ScanFolderOfTrack(trackId);
    // A miss is neither cached nor written to folderId; callers must go by S_FALSE.
    if (found == -1) return S_FALSE;
    try {
        m_cache[trackId] = found;
    } catch (const std::bad_alloc&) {
        // Only a lookup to come is slower.
    }
    *folderId = found;
    return S_OK;
}

HRESULT CFolderTrackColl::GetTrackAfterFolder(LONG folderId, LONG* trackId, LONG* itsFolder) {
    if (!trackId) return E_POINTER;
    if (IsFolderMissing(folderId)) return E_INVALIDARG;
    *trackId = -1;
    if (itsFolder) *itsFolder = -1;
    auto at = std::find(m_order.begin(), m_order.end(), folderId);
    if (at == m_order.end()) return S_FALSE;
    // Rows that are folders are skipped, so the result is the next track row, which may well be a
    // member of folderId itself.
    for (++at; at != m_order.end(); ++at) {
        if (!IsFolderMissing(*at)) continue;
        *trackId = *at;
        if (itsFolder && FindFolderOfTrack(*at, itsFolder) != S_OK) *itsFolder = -1;
        return S_OK;
    }
    return S_FALSE;
}

HRESULT CFolderTrackColl::GetFolderIds(std::vector<LONG>* ids) const {
    if (!ids) return E_POINTER;
    ids->clear();
    for (LONG id : m_order)
        if (!IsFolderMissing(id)) ids->push_back(id);
    return S_OK;
}

HRESULT CFolderTrackColl::GetOrder(std::vector<LONG>* ids) const {
    if (!ids) return E_POINTER;
    *ids = m_order;
    return S_OK;
}

HRESULT CFolderTrackColl::GetAllFolderIds(std::set<LONG>* ids) const {
    if (!ids) return E_POINTER;
    for (const auto& entry : m_folders) ids->insert(entry.first);
    return S_OK;
}

// Only the length is compared with the current order. The ids that are not folders, in their given
// sequence, become the project's track order.
HRESULT CFolderTrackColl::SetOrder(const std::vector<LONG>& ids) {
    if (ids.size() != m_order.size()) return E_FAIL;
    if (!m_pSeq) return E_UNEXPECTED;
    std::vector<LONG> tracks;
    for (LONG id : ids)
        if (IsFolderMissing(id)) tracks.push_back(id);
    std::vector<LONG> before = m_order;
    m_order = ids;
    m_cache.clear();
    // While this is set, a Refresh reached from SetTrackOrder still updates the ranges but does
    // not run Validate, which would replace the order just assigned.
    m_bSuspendCheck = TRUE;
    const HRESULT hr = m_pSeq->SetTrackOrder(tracks);
    m_bSuspendCheck = FALSE;
    // The tracks kept their order: so do the folders.
    if (FAILED(hr)) m_order.swap(before);
    return hr;
}

LONG CFolderTrackColl::GetItemCount() const {
    // While the refresh is held the rows are the order as last refreshed: a reader walking them
    // by position must not be told of tracks that came or went since (a view answering a track
    // leaving mid-command would take the live count against the old order and drop the rows at
    // its end).
    if (m_refreshHolds > 0) return static_cast<LONG>(m_order.size());
    return static_cast<LONG>(m_folders.size()) + (m_pSeq ? m_pSeq->GetTrackCount(FALSE) : 0);
}

// Holds nest: after two holds the first release only lowers the count, and the second runs one
// Refresh, however many were asked for, or none if none was.
HRESULT CFolderTrackColl::ReleaseRefresh() {
    if (m_refreshHolds > 0) --m_refreshHolds;
    if (m_refreshHolds > 0 || !m_refreshDue) return S_OK;
    m_refreshDue = FALSE;
    return Refresh();
}

HRESULT CFolderTrackColl::Refresh() {
    if (m_refreshHolds > 0) {
        m_refreshDue = TRUE;
        return S_OK;
    }
    // Cached folder lookups and index ranges both depend on the tracks, so they are renewed even
    // when the order check is suspended.
    m_cache.clear();
    for (auto& entry : m_folders) entry.second->RecomputeRange();
    return m_bSuspendCheck ? S_OK : Validate();
}

HRESULT CFolderTrackColl::Validate() {
    if (!m_pSeq) return E_UNEXPECTED;
    std::vector<LONG> tracks;
    HRESULT hr = m_pSeq->GetTrackIds(&tracks, FALSE);
    if (FAILED(hr)) return hr;
    std::vector<LONG> order;
    std::set<LONG> placed;
    try {
        order.reserve(tracks.size() + m_folders.size());
        // Each folder is placed once, just before its first member in track order. Tracks 1, 2, 3
        // with folder 10 holding 1 and 2 give 10, 1, 2, 3.
        for (LONG track : tracks) {
            const LONG folder = ScanFolderOfTrack(track);
            if (folder != -1 && placed.insert(folder).second) order.push_back(folder);
            order.push_back(track);
        }
        // Folders without members go back near where they stood.
        auto atTopLevel = [&](LONG id) { return !IsFolderMissing(id) || ScanFolderOfTrack(id) == -1; };
        for (size_t pos = 0; pos < m_order.size(); ++pos) {
            const LONG id = m_order[pos];
            if (IsFolderMissing(id) || placed.count(id)) continue;
            // The old position is moved on past member tracks so that a folder does not land
            // inside another one. In 10, 1, 2, 3 an empty folder from position 2 skips track 2, a
            // member of 10, and gives 10, 1, 2, 20, 3 if its id is 20.
            size_t at = std::min(pos, order.size());
            while (at < order.size() && !atTopLevel(order[at])) ++at;
            order.insert(order.begin() + static_cast<long>(at), id);
            placed.insert(id);
        }
        // A folder the old order lacked is kept, at the end.
        for (const auto& entry : m_folders)
            if (placed.insert(entry.first).second) order.push_back(entry.first);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The order was built aside, so running out of memory above leaves the old one in place.
    m_order.swap(order);
    return m_order.size() == tracks.size() + m_folders.size() ? S_OK : E_UNEXPECTED;
}

BOOL CFolderTrackColl::OrderIsSound() const {
    // A collection never refreshed since its tracks were made stores fewer tracks: that is kept.
    std::set<LONG> seen;
    for (LONG id : m_order) {
        if (!seen.insert(id).second) return FALSE;
        // A row that is no folder must be a track the project knows, and the system track is not
        // accepted as a row.
        if (IsFolderMissing(id) && (!m_pSeq || !m_pSeq->HasTrackId(id) || id == CSeq::kSystemTrackId)) return FALSE;
    }
    for (const auto& entry : m_folders)
        if (!seen.count(entry.first)) return FALSE;
    return TRUE;
}

STDMETHODIMP CFolderTrackColl::Serialize(DWORD tag, CPersistArchive* ar) {
    if (PersistTagVersion(tag) != 0) return kUnknownVersion;
    HRESULT hr = S_OK;
    if (ar->IsStoring()) {
        DWORD count = static_cast<DWORD>(m_folders.size());
        if (FAILED(hr = ar->SerializeDWord(&count))) return hr;
        for (auto& [id, folder] : m_folders) {
            LONG key = id;
            if (FAILED(hr = ar->SerializeDWord(&key))) return hr;
            if (FAILED(hr = ar->SerializeChild(folder->GetPersistStreamInitFace()))) return hr;
        }
        DWORD length = static_cast<DWORD>(m_order.size());
        if (FAILED(hr = ar->SerializeDWord(&length))) return hr;
        for (LONG& id : m_order)
            if (FAILED(hr = ar->SerializeDWord(&id))) return hr;
        return S_OK;
    }

    DWORD count = 0;
    if (FAILED(hr = ar->SerializeDWord(&count))) return hr;
    // An id and a chunk header at least per folder.
    if (FAILED(hr = ar->CheckRemaining(count, 4 + 12))) return hr;
    // The old contents go only after the count has passed its check; AddFolder would refuse ids
    // still in the map.
    m_folders.clear();
    m_order.clear();
    m_cache.clear();
    for (DWORD i = 0; i < count; ++i) {
        LONG id = 0;
        if (FAILED(hr = ar->SerializeDWord(&id))) return hr;
        // A stored id never asks for a new one.
        if (id == kNewId) return STG_E_READFAULT;
        CFolderTrack* folder = nullptr;
        // A failure is tolerated if the folder was made, since Validate may fail while the load is
        // incomplete. Without a folder, E_UNEXPECTED means a repeated id and is reported as
        // damaged data.
        if (FAILED(hr = AddFolder(&id, &folder)) && !folder) return hr == E_UNEXPECTED ? STG_E_READFAULT : hr;
        if (!folder) return E_OUTOFMEMORY;
        if (FAILED(hr = ar->SerializeChild(folder->GetPersistStreamInitFace()))) return hr;
    }
    DWORD length = 0;
    if (FAILED(hr = ar->SerializeDWord(&length))) return hr;
    if (FAILED(hr = ar->CheckRemaining(length, 4))) return hr;
    std::vector<LONG> order;
    try {
        order.resize(length);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    for (LONG& id : order)
        if (FAILED(hr = ar->SerializeDWord(&id))) return hr;
    // The stored order replaces the provisional one that AddFolder built up while the folders were
    // read.
    m_order.swap(order);
    // Ranges are recomputed without Validate, so a sound stored order is kept as it was read.
    m_bSuspendCheck = TRUE;
    hr = Refresh();
    m_bSuspendCheck = FALSE;
    // An order that names a stranger, names an id twice or misses a folder is rebuilt.
    if (SUCCEEDED(hr) && !OrderIsSound()) hr = Validate();
    return hr;
}
