/*
 * Saves automation groups as in-memory stream records and rebuilds them from those records, so
 * that a group lost with its last connection can return under the same id. Every Keep variant ends
 * in KeepGroup, which fills m_kept; Restore reads m_kept and sorts the ids into m_made and
 * m_refilled, which DropWaiting then uses up. For new tracks, two undo steps share one
 * CKeptGroups: undoing the later step records the groups, and redoing the earlier one restores
 * them. FileBefore must therefore run before the tracks are made, and one of the FileAfter calls
 * once they are in.
 */
#include "app/documents/KeptGroups.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "audio/graph/bus/AudioBus.h"
#include "audio/graph/project/ProjectGraph.h"
#include "commands/undo/UndoComposite.h"
#include "commands/undo/UndoStep.h"
#include "foundation/AutomationTypeLib.h"
#include "model/AutomationIds.h"
#include "model/Seq.h"
#include "model/Track.h"

using fwauto::IID_IParamConnection;
using fwauto::IID_IParamGroupRecords;
using fwauto::IParamGroupRecords;

namespace {
// Null when there is no project, no audio document or no such interface; callers then leave the
// groups alone. The pointer from the project is a counted reference, given back here whether or
// not the query succeeds.
ComPtr<IParamGroupRecords> GroupRecords(CSeq* project) {
    ComPtr<IParamGroupRecords> records;
    IUnknown* automation = project ? project->GetAudioDocumentInterface() : nullptr;
    if (!automation) return records;
    if (FAILED(automation->QueryInterface(IID_IParamGroupRecords, reinterpret_cast<void**>(&records)))) records = nullptr;
    automation->Release();
    return records;
}

// Writing or reading a record leaves the stream past it, so each restore has to go back to the
// front first.
HRESULT Rewind(IStream* stream) {
    LARGE_INTEGER zero = {};
    return stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}
}  // namespace

// A group is added only after its whole record was written, so m_kept holds no half-made entry.
// The id is compared first: a group shared by a bus's input side and two outputs still yields one
// record, the earliest.
void CKeptGroups::KeepGroup(IParamGroupRecords* records, IParamConnectionGroup* group) {
    GUID id{};
    if (!group || FAILED(group->GetID(&id))) return;
    for (const Kept& k : m_kept)
        if (std::memcmp(&k.id, &id, sizeof id) == 0) return;
    Kept k;
    k.id = id;
    // TRUE lets the stream free its memory with its last reference. Only S_OK counts as saved;
    // another success code, such as S_FALSE, drops the record too.
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &k.record)) || !k.record ||
        records->SaveGroupRecord(group, k.record.Get()) != S_OK)
        return;
    m_kept.push_back(std::move(k));
}

static CSeq* SeqOfKeptGroupsDoc(CFenwirthDoc* doc) { return doc ? doc->GetSeq() : nullptr; }

void CKeptGroups::Keep(CFenwirthDoc* doc, CAudioBus* bus, LONG key) { Keep(SeqOfKeptGroupsDoc(doc), bus, key); }
void CKeptGroups::KeepAll(CFenwirthDoc* doc, CAudioBus* bus) { KeepAll(SeqOfKeptGroupsDoc(doc), bus); }
void CKeptGroups::Restore(CFenwirthDoc* doc) { Restore(SeqOfKeptGroupsDoc(doc)); }
void CKeptGroups::DropWaiting(CFenwirthDoc* doc) { DropWaiting(SeqOfKeptGroupsDoc(doc)); }

void CKeptGroups::Keep(CSeq* project, IParamConnectionGroup* group) {
    ComPtr<IParamGroupRecords> records = GroupRecords(project);
    if (records) KeepGroup(records.Get(), group);
}

void CKeptGroups::Keep(CSeq* project, CAudioBus* bus, LONG key) {
    const BusConnectionList* list = bus ? bus->GetStreamConnections(key) : nullptr;
    if (!list) return;
    ComPtr<IParamGroupRecords> records = GroupRecords(project);
    if (!records) return;
    GUID container = GUID_NULL, containerGuid = GUID_NULL;
    int number = fwauto::kAnyContainer;
    for (const auto& c : list->connections) {
        IUnknown* engine = c ? c->GetEngineConnection() : nullptr;
        ComPtr<IParamConnection> connection;
        ComPtr<IParamConnectionGroup> group;
        if (!engine || FAILED(engine->QueryInterface(IID_IParamConnection, reinterpret_cast<void**>(&connection))) ||
            !connection)
            continue;
        // number doubles as the flag that the container is still unknown: the first connection
        // that reports one settles it for the whole list, and later ones are not asked.
        if (number == fwauto::kAnyContainer) connection->GetContainerAttributes(&container, &number, &containerGuid);
        if (SUCCEEDED(connection->GetConnectionGroup(&group)) && group) KeepGroup(records.Get(), group.Get());
    }
    // With no container known, the search below would not be limited to this bus. Key -1 then asks
    // for any parameter, while key 3 asks for parameter 3 alone.
    if (number == fwauto::kAnyContainer || IsEqualGUID(container, GUID_NULL)) return;
    // Groups of the same parameters that only the strips' controls join (a send's switches).
    KeepStripGroups(records.Get(), container, number, key < 0 ? fwauto::kAnyParameter : DWORD(key));
}

void CKeptGroups::KeepStripGroups(IParamGroupRecords* records, GUID container, int number, DWORD parameter) {
    // The category keeps out the groups of plug-ins whose parameter numbers match by chance.
    ComPtr<IParamConnectionGroups> groups;
    if (FAILED(records->QueryInterface(fwauto::IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups))) || !groups)
        return;
    GUID any = GUID_NULL, any2 = GUID_NULL, strip = GUID_StripParamCategory, any4 = GUID_NULL, any5 = GUID_NULL;
    ComPtr<fwauto::IEnumParamConnectionGroups> found;
    ULONG count = 0;
    if (groups->FindByAttribute(&any, &container, number, &any2, &strip, &any4, &any5, parameter, nullptr, &found,
                                &count) != S_OK ||
        !found)
        return;
    IParamConnectionGroup* group = nullptr;
    ULONG fetched = 0;
    // Next hands over a counted reference, released once the record is written. Clearing the
    // pointer lets the loop test see whether the following call really delivered a group.
    while (found->Next(1, &group, &fetched) == S_OK && group) {
        KeepGroup(records, group);
        group->Release();
        group = nullptr;
    }
}

// A group met in more than one of these lists is recorded at the first meeting and skipped
// afterwards.
void CKeptGroups::KeepAll(CSeq* project, CAudioBus* bus) {
    if (!bus) return;
    Keep(project, bus, -1);
    for (const auto& o : bus->Outputs()) Keep(project, bus, o.streamId);
}

void CKeptGroups::KeepTrack(CFenwirthDoc* doc, LONG trackId) {
    CTrack* track = doc ? doc->GetTrack(trackId) : nullptr;
    if (!track) return;
    CProjectGraph* graph = track->IsAudioTrack() ? doc->GetProjectGraph() : nullptr;
    // BusObject may find no bus for the track; KeepAll then returns at once and the strip groups
    // below are still kept.
    if (graph) KeepAll(doc, graph->Manager().BusObject(trackId));
    ComPtr<IParamGroupRecords> records = GroupRecords(doc->GetSeq());
    if (records) KeepStripGroups(records.Get(), CONTAINER_TRACK, int(trackId), fwauto::kAnyParameter);
}

void CKeptGroups::Restore(CSeq* project) {
    // Ids left from an earlier Restore would make DropWaiting act on groups that this run did not
    // bring back.
    m_made.clear();
    m_refilled.clear();
    ComPtr<IParamGroupRecords> records = GroupRecords(project);
    if (!records) return;
    ComPtr<IParamConnectionGroups> groups;
    // Without the lookup the restore still goes on, but each restored group then counts as made
    // anew.
    if (FAILED(records->QueryInterface(fwauto::IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups))))
        groups = nullptr;
    for (const Kept& k : m_kept) {
        // A group still listed is held by another (a step of the undo history): it takes its
        // record back but is not the caller's to drop, only to empty again.
        ComPtr<IParamConnectionGroup> listed;
        GUID key = k.id;
        // Asked before the record is read, since afterwards the group would be listed in either
        // case. If A and B are kept and only B is still listed, A goes to m_made and B to
        // m_refilled.
        const bool held = groups && groups->Find(&key, &listed) == S_OK && listed;
        GUID id{};
        // A record that does not read leaves its group to be made anew, as it would be without it.
        if (SUCCEEDED(Rewind(k.record.Get())) && records->RestoreGroupRecord(k.record.Get(), &id) == S_OK)
            (held ? m_refilled : m_made).push_back(id);
    }
}

// Both id lists are emptied even when the records interface cannot be had, so a second call finds
// nothing to drop.
void CKeptGroups::DropWaiting(CSeq* project) {
    ComPtr<IParamGroupRecords> records = GroupRecords(project);
    if (records) {
        for (const GUID& id : m_made) records->DropWaitingGroup(&id);
        // Held elsewhere, they were listed empty before the record filled them: so again.
        for (const GUID& id : m_refilled) records->EmptyWaitingGroup(&id);
    }
    m_made.clear();
    m_refilled.clear();
}

// Forgets records and ids but leaves the project's groups as they are; waiting groups that should
// go need DropWaiting first.
void CKeptGroups::Clear() {
    m_kept.clear();
    m_made.clear();
    m_refilled.clear();
}

namespace {
// Filed before the new tracks: redone, it makes their groups again, waiting for the tracks'
// connections, before the tracks come back and look for their groups.
class CCmdRestoreNewTrackGroups final : public CUndoStep {
public:
    CCmdRestoreNewTrackGroups(CFenwirthDoc* doc, std::shared_ptr<CKeptGroups> kept)
        : m_doc(doc), m_kept(std::move(kept)) {}

protected:
    HRESULT Apply() override {
        m_kept->Restore(m_doc);  // nothing kept on the first run
        return S_OK;
    }
    // Nothing to take back: CCmdKeepNewTrackGroups, undone earlier, has already dropped the
    // waiting groups and recorded the tracks' own.
    HRESULT Revert() override { return S_OK; }

private:
    CFenwirthDoc* m_doc;
    // Shared with the step filed after the tracks: what that one records on undo, this one reads
    // on redo.
    std::shared_ptr<CKeptGroups> m_kept;
};

// Filed after the new tracks and their routing: undone first, it writes down the tracks' groups
// while the tracks still hold them. Groups made again by the last redo that nothing joined since
// (a strip not shown again) go first.
class CCmdKeepNewTrackGroups final : public CUndoStep {
public:
    CCmdKeepNewTrackGroups(CFenwirthDoc* doc, std::shared_ptr<CKeptGroups> kept)
        : m_doc(doc), m_kept(std::move(kept)) {}
    void SetTracks(std::vector<LONG> tracks) { m_tracks = std::move(tracks); }

protected:
    HRESULT Apply() override { return S_OK; }
    // The order matters: DropWaiting needs the ids that Clear wipes, and Clear must precede
    // KeepTrack because a group already kept would hold on to its old record and miss later edits.
    HRESULT Revert() override {
        m_kept->DropWaiting(m_doc);
        m_kept->Clear();
        for (LONG id : m_tracks) m_kept->KeepTrack(m_doc, id);
        return S_OK;
    }

private:
    CFenwirthDoc* m_doc;
    std::shared_ptr<CKeptGroups> m_kept;
    std::vector<LONG> m_tracks;
};

// Runs the step before filing it, so one that fails is not added. A null step is reported as lack
// of memory, which lets callers pass the result of a nothrow new unchecked.
HRESULT FileGroupStep(std::unique_ptr<CUndoStep> step, CUndoComposite* group) {
    if (!step || !group) return E_OUTOFMEMORY;
    const HRESULT hr = step->Do();
    if (FAILED(hr)) return hr;
    return group->Add(std::move(step)) ? S_OK : E_OUTOFMEMORY;
}
}  // namespace

CNewTrackGroups::CNewTrackGroups(CFenwirthDoc* doc) : m_doc(doc) {}
// Defined here because the header only declares CUndoStep, and destroying m_after needs the full
// type.
CNewTrackGroups::~CNewTrackGroups() = default;

namespace {
std::vector<LONG> TrackIdsOf(CSeq* project) {
    std::vector<LONG> ids;
    for (LONG i = 0; project && i < project->GetTrackCount(FALSE); ++i) {
        CTrack* track = nullptr;
        if (SUCCEEDED(project->GetTrack(i, &track)) && track) ids.push_back(track->GetId());
    }
    return ids;
}
}  // namespace

// Makes both steps but files only the restoring one; the other waits in m_after for FileAfter.
HRESULT CNewTrackGroups::FileBefore(CUndoComposite* group) {
    if (!m_doc || !group) return E_POINTER;
    m_had = TrackIdsOf(m_doc->GetSeq());
    m_kept = std::shared_ptr<CKeptGroups>(new (std::nothrow) CKeptGroups);
    if (!m_kept) return E_OUTOFMEMORY;
    m_after.reset(new (std::nothrow) CCmdKeepNewTrackGroups(m_doc, m_kept));
    if (!m_after) return E_OUTOFMEMORY;
    return FileGroupStep(std::unique_ptr<CUndoStep>(new (std::nothrow) CCmdRestoreNewTrackGroups(m_doc, m_kept)),
                         group);
}

HRESULT CNewTrackGroups::FileAfter(std::vector<LONG> tracks, CUndoComposite* group) {
    if (!m_kept || !m_after) return E_UNEXPECTED;
    // The cast holds because only FileBefore fills m_after, and with this type. Filing moves the
    // step out, so a second FileAfter returns E_UNEXPECTED.
    static_cast<CCmdKeepNewTrackGroups*>(m_after.get())->SetTracks(std::move(tracks));
    return FileGroupStep(std::move(m_after), group);
}

HRESULT CNewTrackGroups::FileAfterNewTracks(CUndoComposite* group) {
    std::vector<LONG> made;
    // With ids 1 and 2 noted by FileBefore and 1, 2 and 5 present now, only 5 is passed on.
    for (LONG id : TrackIdsOf(m_doc ? m_doc->GetSeq() : nullptr))
        if (std::find(m_had.begin(), m_had.end(), id) == m_had.end()) made.push_back(id);
    return FileAfter(std::move(made), group);
}
