// Track folders. A folder names a set of member tracks and is shown open or closed; the project's
// folder collection owns every folder and keeps the one display order of tracks and folders that
// the track view shows, each folder standing just before its first member. Folder ids come from
// the audio graph's id allocator, so a folder id never equals a track id and one list holds both.
// Members may name tracks that were deleted since: every query passes over those.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "foundation/persist/PersistStream.h"
#include "platform/mfc/String.h"

class CSeq;
class CTrack;
class CFolderTrackColl;

class CFolderTrack : public COVKPersistObject {
public:
    explicit CFolderTrack(CFolderTrackColl* coll, LONG id = -1);

    HRESULT GetName(CString* out) const;
    HRESULT SetName(const CString& name);
    HRESULT GetText2(CString* out) const;
    HRESULT SetText2(const CString& text);
    // The second text is the folder's notes.
    HRESULT GetNotes(CString* out) const { return GetText2(out); }
    HRESULT SetNotes(const CString& text) { return SetText2(text); }
    LONG GetId() const { return m_nId; }
    LONG GetSpare() const { return m_nSpare; }
    void SetSpare(LONG spare) { m_nSpare = spare; }
    BOOL IsOpen() const { return m_bOpen; }
    void SetOpen(BOOL open) { m_bOpen = open ? TRUE : FALSE; }
    LONG GetNextId() const { return m_nNextId; }
    void SetNextId(LONG id) { m_nNextId = id; }

    // Membership; both recompute the index range.
    HRESULT AddTrack(LONG trackId);
    HRESULT RemoveTrack(LONG trackId);  // E_INVALIDARG when not an existing member
    // TRUE when the id is not a member or its track is gone.
    BOOL IsNotMember(LONG trackId) const;
    BOOL HasAnyExistingTrack() const;
    HRESULT GetTracks(std::set<LONG>* ids) const;
    // Existing members and the sum of their event counts; E_INVALIDARG when both are null.
    HRESULT CountTracks(LONG* count, LONG* events) const;
    // The member at the lowest display index: S_FALSE with -1 and -1 when there is none.
    HRESULT GetFirstTrack(LONG* id, LONG* index) const;
    // The member at the highest display index (-1 and -1 when there is none); S_OK either way.
    HRESULT GetLastTrack(LONG* id, LONG* index) const;
    // 1 when no existing member is muted / archived (also without members), else 0.
    HRESULT IsNoMemberMuted() const;
    HRESULT IsNoMemberArchived() const;
    void RecomputeRange();
    LONG GetFirstIndex() const { return m_nFirstIndex; }
    LONG GetLastIndex() const { return m_nLastIndex; }

    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    CSeq* Project() const;
    BOOL Exists(LONG trackId) const;
    // 1 when the flag is set for no existing member, else 0; a failed lookup gives its error.
    HRESULT NoMemberHas(BOOL (*flag)(CTrack*)) const;

    std::set<LONG> m_members;
    LONG m_nId;
    CString m_strName;
    CString m_strText2;
    LONG m_nSpare = -1;
    BOOL m_bOpen = TRUE;
    CFolderTrackColl* m_pColl;
    LONG m_nFirstIndex = 0x7FFFFFFF;
    LONG m_nLastIndex = -1;
    LONG m_nNextId = -1;
};

class CFolderTrackColl : public COVKPersistObject {
public:
    // An id that asks AddFolder for a new one.
    static constexpr LONG kNewId = -1;

    explicit CFolderTrackColl(CSeq* project);
    ~CFolderTrackColl() override;

    CSeq* GetProject() const { return m_pSeq; }

    // *id kNewId: a new id from the audio graph, written back. E_UNEXPECTED for an id already in use.
    HRESULT AddFolder(LONG* id, CFolderTrack** folder);
    HRESULT RemoveFolder(LONG id);
    HRESULT MoveFolder(LONG id, LONG newIndex);
    HRESULT GetFolderById(LONG id, CFolderTrack** folder) const;
    HRESULT GetFolderIdAt(LONG index, LONG* id, BOOL* isFolder) const;
    HRESULT GetFolderIndex(LONG id, LONG* index, BOOL* isFolder) const;
    BOOL IsFolderMissing(LONG id) const { return m_folders.count(id) == 0; }
    // An unnamed folder is called by its place among the folders of the order.
    HRESULT GetFolderName(LONG id, CString* name) const;
    // S_OK and the folder when the track is an existing member of one, S_FALSE when of none.
    HRESULT FindFolderOfTrack(LONG trackId, LONG* folderId);
    // The first track after the folder in the order and its folder (-1 when in none); S_FALSE and
    // -1 when none follows.
    HRESULT GetTrackAfterFolder(LONG folderId, LONG* trackId, LONG* itsFolder);
    HRESULT GetFolderIds(std::vector<LONG>* ids) const;
    HRESULT GetOrder(std::vector<LONG>* ids) const;
    HRESULT GetAllFolderIds(std::set<LONG>* ids) const;
    // The same ids in another order; the tracks follow. E_FAIL for a list of another length.
    HRESULT SetOrder(const std::vector<LONG>& ids);
    // The rows of GetFolderIdAt; while the refresh is held, those of the last refresh.
    LONG GetItemCount() const;
    HRESULT Refresh();
    // While held, Refresh only notes that it is due, and the last release runs it once: a step
    // that makes or removes many tracks refreshes the order once, not once per track.
    void HoldRefresh() { ++m_refreshHolds; }
    HRESULT ReleaseRefresh();
    // Rebuilds the order from the project's track order, keeping empty folders near their place.
    HRESULT Validate();

    BOOL IsInlineOnly() override { return FALSE; }
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    CFolderTrackColl(const CFolderTrackColl&) = delete;
    CFolderTrackColl& operator=(const CFolderTrackColl&) = delete;

    // The first folder, in id order, with the track as an existing member; -1 for none.
    LONG ScanFolderOfTrack(LONG trackId) const;
    // The stored order names every folder once and nothing but folders and tracks.
    BOOL OrderIsSound() const;

    std::map<LONG, std::unique_ptr<CFolderTrack>> m_folders;
    std::vector<LONG> m_order;
    std::map<LONG, LONG> m_cache;
    CSeq* m_pSeq;
    BOOL m_bSuspendCheck = FALSE;
    int m_refreshHolds = 0;
    BOOL m_refreshDue = FALSE;
};
