#include "app/documents/KeptGroups.h"

#include <cstring>

#include "app/documents/FenwirthDoc.h"
#include "app/views/strips/controls/WidgetParamConnection.h"
#include "audio/graph/bus/AudioBus.h"
#include "foundation/AutomationTypeLib.h"
#include "model/AutomationIds.h"
#include "model/Seq.h"

using fwauto::IID_IParamConnection;
using fwauto::IID_IParamGroupRecords;
using fwauto::IParamGroupRecords;

namespace {
ComPtr<IParamGroupRecords> GroupRecords(CSeq* project) {
    ComPtr<IParamGroupRecords> records;
    IUnknown* automation = project ? project->GetAudioDocumentInterface() : nullptr;
    if (!automation) return records;
    if (FAILED(automation->QueryInterface(IID_IParamGroupRecords, reinterpret_cast<void**>(&records)))) records = nullptr;
    automation->Release();
    return records;
}

HRESULT Rewind(IStream* stream) {
    LARGE_INTEGER zero = {};
    return stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}
}  // namespace

void CKeptGroups::KeepGroup(IParamGroupRecords* records, IParamConnectionGroup* group) {
    GUID id{};
    if (!group || FAILED(group->GetID(&id))) return;
    for (const Kept& k : m_kept)
        if (std::memcmp(&k.id, &id, sizeof id) == 0) return;
    Kept k;
    k.id = id;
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
        if (number == fwauto::kAnyContainer) connection->GetContainerAttributes(&container, &number, &containerGuid);
        if (SUCCEEDED(connection->GetConnectionGroup(&group)) && group) KeepGroup(records.Get(), group.Get());
    }
    if (number == fwauto::kAnyContainer || IsEqualGUID(container, GUID_NULL)) return;
    KeepStripGroups(records.Get(), container, number, key < 0 ? fwauto::kAnyParameter : DWORD(key));
}

void CKeptGroups::KeepStripGroups(IParamGroupRecords* records, GUID container, int number, DWORD parameter) {
    // Groups of the same parameters that only the strips' controls join (a send's switches); the
    // category keeps out the groups of plug-ins whose parameter numbers match by chance.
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
    while (found->Next(1, &group, &fetched) == S_OK && group) {
        KeepGroup(records, group);
        group->Release();
        group = nullptr;
    }
}

void CKeptGroups::KeepTrackStrip(CFenwirthDoc* doc, LONG trackId) { KeepTrackStrip(SeqOfKeptGroupsDoc(doc), trackId); }

void CKeptGroups::KeepTrackStrip(CSeq* project, LONG trackId) {
    ComPtr<IParamGroupRecords> records = GroupRecords(project);
    if (records) KeepStripGroups(records.Get(), CONTAINER_TRACK, int(trackId), fwauto::kAnyParameter);
}

void CKeptGroups::KeepAll(CSeq* project, CAudioBus* bus) {
    if (!bus) return;
    Keep(project, bus, -1);
    for (const auto& o : bus->Outputs()) Keep(project, bus, o.streamId);
}

void CKeptGroups::Restore(CSeq* project) {
    m_made.clear();
    m_refilled.clear();
    ComPtr<IParamGroupRecords> records = GroupRecords(project);
    if (!records) return;
    ComPtr<IParamConnectionGroups> groups;
    if (FAILED(records->QueryInterface(fwauto::IID_IParamConnectionGroups, reinterpret_cast<void**>(&groups))))
        groups = nullptr;
    for (const Kept& k : m_kept) {
        // A group still listed is held by another (a step of the undo history): it takes its
        // record back but is not the caller's to drop, only to empty again.
        ComPtr<IParamConnectionGroup> listed;
        GUID key = k.id;
        const bool held = groups && groups->Find(&key, &listed) == S_OK && listed;
        GUID id{};
        // A record that does not read leaves its group to be made anew, as it would be without it.
        if (SUCCEEDED(Rewind(k.record.Get())) && records->RestoreGroupRecord(k.record.Get(), &id) == S_OK)
            (held ? m_refilled : m_made).push_back(id);
    }
}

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

void CKeptGroups::Clear() {
    m_kept.clear();
    m_made.clear();
    m_refilled.clear();
}
