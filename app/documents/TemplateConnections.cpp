#include "app/documents/TemplateConnections.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "app/documents/KeptGroups.h"
#include "commands/undo/TrackMidiOutAction.h"
#include "commands/undo/UndoComposite.h"
#include "foundation/AutomationTypeLib.h"
#include "foundation/persist/LittleEndian.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "model/Track.h"

namespace {

constexpr const WCHAR* kConnectionRecordName = u"TrackParamConnections";
// Version 1 names the connections; version 2 adds their groups' values and mapped ranges.
constexpr DWORD kConnectionRecordVersion = 2;
constexpr size_t kConnectionRecordHeader = 8, kNamedEntry = 4 + 16 + 4, kValuedEntry = kNamedEntry + 4 + 8 + 8 + 4 + 8 + 8;

// What a connection's group holds that makes it answer as it did: its value, whether it holds
// one, when it took it, whether it is enabled, and its mapped range.
struct GroupValues {
    int32_t state = 0;
    double value = 0.0;
    LONGLONG time = 0;
    int32_t enabled = 1;
    double mappedMin = 0.0, mappedMax = 1.0;
};

struct RecordedConnection {
    LONG track = -1;
    GUID type{};
    DWORD number = 0;
    bool valued = false;  // a version 1 entry leaves the new group as it starts
    GroupValues values;
};

bool Unit(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; }

// Only connections that carry MIDI messages travel; each with a number the message can have.
bool PlausibleMidiConnection(const GUID& type, DWORD number) {
    if ((number >> 24) > 15) return false;
    const DWORD value = number & 0xFFFFFF;
    if (type == PARAM_TYPE_CONTROLLER) return value < 128;
    if (type == PARAM_TYPE_MIDI_1 || type == PARAM_TYPE_MIDI_2) return value < 16384;
    if (type == PARAM_TYPE_MIDI_6 || type == PARAM_TYPE_MIDI_9) return value == 0;
    return false;
}

void PutValues(std::vector<BYTE>& out, const GroupValues& v) {
    persistio::AppendU32(out, DWORD(v.state));
    persistio::AppendDouble(out, v.value);
    persistio::AppendU64(out, ULONGLONG(v.time));
    persistio::AppendU32(out, DWORD(v.enabled));
    persistio::AppendDouble(out, v.mappedMin);
    persistio::AppendDouble(out, v.mappedMax);
}

// The record's entries; false when it is not whole, of another version, or names a connection
// no MIDI track could hold or a value no group could take.
bool ReadConnectionRecord(const BYTE* p, size_t size, std::vector<RecordedConnection>* entries) {
    if (!p || size < kConnectionRecordHeader) return false;
    DWORD version = 0, count = 0;
    version = persistio::GetU32(p);
    count = persistio::GetU32(p + 4);
    if (version != 1 && version != 2) return false;
    const size_t entry = version == 1 ? kNamedEntry : kValuedEntry;
    if (count > (size - kConnectionRecordHeader) / entry || size != kConnectionRecordHeader + size_t(count) * entry)
        return false;
    entries->reserve(count);
    for (const BYTE* q = p + kConnectionRecordHeader; q < p + size; q += entry) {
        RecordedConnection e;
        e.track = LONG(persistio::GetU32(q));
        e.type = persistio::GetGuid(q + 4);
        e.number = persistio::GetU32(q + 20);
        if (!PlausibleMidiConnection(e.type, e.number)) return false;
        if (version == 2) {
            GroupValues& v = e.values;
            v.state = int32_t(persistio::GetU32(q + 24));
            v.value = persistio::GetDouble(q + 28);
            v.time = LONGLONG(persistio::GetU64(q + 36));
            v.enabled = int32_t(persistio::GetU32(q + 44));
            v.mappedMin = persistio::GetDouble(q + 48);
            v.mappedMax = persistio::GetDouble(q + 56);
            if (v.state < 0 || v.state > 2 || !Unit(v.value) || (v.enabled != 0 && v.enabled != 1) ||
                !Unit(v.mappedMin) || !Unit(v.mappedMax))
                return false;
            e.valued = true;
        }
        entries->push_back(e);
    }
    return true;
}

// The group the track's connection of that parameter is in; null without one.
IParamConnectionGroup* GroupOfConnection(CTrack* track, const GUID& type, DWORD number) {
    ITrackConnectionHolder* holder = track ? track->GetConnectionHolder() : nullptr;
    IParamConnection* c = nullptr;
    IParamConnectionGroup* group = nullptr;
    if (holder && holder->FindConnection(0, &type, number, &c) == S_OK && c && c->GetConnectionGroup(&group) != S_OK &&
        group) {
        group->Release();
        group = nullptr;
    }
    if (c) c->Release();
    return group;
}

GroupValues ValuesOf(IParamConnectionGroup* group) {
    GroupValues v;
    fwauto::IParamGroupValueState* face = nullptr;
    fwauto::ParamGroupValueState state{};
    if (group && SUCCEEDED(group->QueryInterface(fwauto::IID_IParamGroupValueState, reinterpret_cast<void**>(&face))) &&
        face) {
        if (SUCCEEDED(face->GetValueState(&state)) && Unit(state.value) && state.state >= 0 && state.state <= 2) {
            v.state = state.state;
            v.value = state.value;
            v.time = state.time;
            v.enabled = state.enabled ? 1 : 0;
        }
        face->Release();
    }
    double low = 0.0, high = 1.0;
    if (group && SUCCEEDED(group->GetMappedMin(&low)) && SUCCEEDED(group->GetMappedMax(&high)) && Unit(low) && Unit(high)) {
        v.mappedMin = low;
        v.mappedMax = high;
    }
    return v;
}

// The carried values given to the new connection's group: its range, its enabling, and a value
// it holds told to the connection before the group's state is put back as it was.
HRESULT GiveValues(CTrack* track, const RecordedConnection& e) {
    if (!e.valued) return S_OK;
    IParamConnectionGroup* group = GroupOfConnection(track, e.type, e.number);
    if (!group) return S_OK;
    const GroupValues& v = e.values;
    fwauto::IParamGroupValueState* face = nullptr;
    HRESULT hr = group->SetMappedMin(v.mappedMin);
    if (SUCCEEDED(hr)) hr = group->SetMappedMax(v.mappedMax);
    if (SUCCEEDED(hr) && v.enabled && v.state == 2 && group->IsGroupEnabled() == S_OK)
        hr = group->Notify(nullptr, v.value, TRUE);
    if (SUCCEEDED(hr) &&
        SUCCEEDED(group->QueryInterface(fwauto::IID_IParamGroupValueState, reinterpret_cast<void**>(&face))) && face) {
        const fwauto::ParamGroupValueState state{v.state, v.value, v.time, v.enabled, v.enabled};
        hr = face->SetValueState(&state);
        face->Release();
    }
    group->Release();
    return FAILED(hr) ? hr : S_OK;
}

bool Holds(CTrack* track, const GUID& type, DWORD number) {
    ITrackConnectionHolder* holder = track ? track->GetConnectionHolder() : nullptr;
    IParamConnection* c = nullptr;
    const bool found = holder && holder->FindConnection(0, &type, number, &c) == S_OK && c;
    if (c) c->Release();
    return found;
}

// The entries of source's record; S_FALSE without one, E_INVALIDARG for a damaged one.
HRESULT RecordedEntries(CSeq* source, std::vector<RecordedConnection>* entries) {
    CSeqBagSet* bags = source ? source->GetBagSet() : nullptr;
    CSeqBag* bag = nullptr;
    if (!bags || !bags->Find(kConnectionRecordName, &bag) || !bag) return S_FALSE;
    return ReadConnectionRecord(bag->GetData(), bag->GetSize(), entries) ? S_OK : E_INVALIDARG;
}

// The connections the file gave the copied tracks of a project read aside, each with the value
// its group has there as the file kept it (a new group would start at its neutral value).
void AddReadAsideEntries(CSeq* source, const std::map<LONG, LONG>& copied, std::vector<RecordedConnection>* entries) {
    for (const auto& [from, copy] : copied) {
        CTrack* track = nullptr;
        if (!source || FAILED(source->GetTrackById(from, &track)) || !track) continue;
        for (const auto& [type, number] : track->GetConnectionsReadAside()) {
            if (!PlausibleMidiConnection(type, number)) continue;
            RecordedConnection e;
            e.track = from;
            e.type = type;
            e.number = number;
            IParamConnectionGroup* group = nullptr;
            if (SUCCEEDED(track->FindParamGroup(&group, &type, number, nullptr, nullptr)) && group) {
                e.values = ValuesOf(group);
                e.valued = true;
                group->Release();
            }
            entries->push_back(e);
        }
    }
}

// The entries' connections, each on the target track that stands for its own (copied: source id
// to target id; none: the same id), made by make (which answers the failure of one that cannot
// be); a connection named twice, or one the track holds already, is made once.
template <class Make>
HRESULT MakeConnections(const std::vector<RecordedConnection>& entries, const std::map<LONG, LONG>* copied,
                        CSeq* target, Make make) {
    for (const RecordedConnection& e : entries) {
        LONG id = e.track;
        if (copied) {
            const auto to = copied->find(e.track);
            if (to == copied->end()) continue;
            id = to->second;
        }
        CTrack* track = nullptr;
        if (FAILED(target->GetTrackById(id, &track)) || !track || track->IsAudioTrack() || Holds(track, e.type, e.number))
            continue;
        const HRESULT hr = make(track, e);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// A connection made on a merged track. Its group goes with it on undo and is made again under its
// id before the redo binds the connection, so that the redone merge saves as it did.
class CMergedConnection final : public CUndoAction {
public:
    CMergedConnection(std::unique_ptr<CUndoAction> made, CTrack* track, const RecordedConnection& what)
        : m_made(std::move(made)), m_track(track), m_what(what) {
        m_state = kDone;
    }
    BOOL Undo() override {
        if (m_state != kDone) return FALSE;
        if (ITrackConnectionHolder* holder = m_track->GetConnectionHolder()) {
            IParamConnection* c = nullptr;
            IParamConnectionGroup* group = nullptr;
            if (holder->FindConnection(0, &m_what.type, m_what.number, &c) == S_OK && c &&
                c->GetConnectionGroup(&group) == S_OK && group)
                m_groups.Keep(m_track->GetProject(), group);
            if (group) group->Release();
            if (c) c->Release();
        }
        if (!m_made->Undo()) return FALSE;
        m_state = kUndone;
        return TRUE;
    }
    BOOL Redo() override {
        if (m_state != kUndone) return FALSE;
        m_groups.Restore(m_track->GetProject());
        if (!m_made->Redo()) {
            m_groups.DropWaiting(m_track->GetProject());
            return FALSE;
        }
        m_state = kDone;
        return TRUE;
    }

private:
    std::unique_ptr<CUndoAction> m_made;
    CTrack* m_track;
    RecordedConnection m_what;
    CKeptGroups m_groups;
};

}  // namespace

HRESULT SaveCopiedConnections(CSeq* from, const std::map<LONG, LONG>& copied, CSeq* into) {
    CSeqBagSet* bags = into ? into->GetBagSet() : nullptr;
    if (!from || !bags) return E_INVALIDARG;
    bags->Remove(kConnectionRecordName, TRUE);
    try {
        std::vector<BYTE> bytes(kConnectionRecordHeader, 0);
        DWORD count = 0;
        for (const auto& [source, copy] : copied) {
            CTrack* track = nullptr;
            if (FAILED(from->GetTrackById(source, &track)) || !track || track->IsAudioTrack()) continue;
            ITrackConnectionHolder* holder = track->GetConnectionHolder();
            std::vector<std::pair<GUID, DWORD>> added;
            if (!holder || FAILED(holder->GetAddedConnections(&added))) continue;
            for (const auto& [type, number] : added) {
                if (!PlausibleMidiConnection(type, number)) continue;
                persistio::AppendU32(bytes, DWORD(copy));
                persistio::AppendGuid(bytes, type);
                persistio::AppendU32(bytes, number);
                IParamConnectionGroup* group = GroupOfConnection(track, type, number);
                PutValues(bytes, ValuesOf(group));
                if (group) group->Release();
                ++count;
            }
        }
        if (count == 0) return S_FALSE;
        persistio::PatchU32(bytes, 0, kConnectionRecordVersion);
        persistio::PatchU32(bytes, 4, count);
        return bags->Replace(kConnectionRecordName, bytes.data(), DWORD(bytes.size())) ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT MergeTemplateConnections(CSeq* source, const std::map<LONG, LONG>& copied, CSeq* target,
                                 IEditDocument* document, CUndoComposite* group) {
    if (!target || !group) return E_INVALIDARG;
    std::vector<RecordedConnection> entries;
    try {
        const HRESULT read = RecordedEntries(source, &entries);
        if (FAILED(read)) return read;
        AddReadAsideEntries(source, copied, &entries);
        if (entries.empty()) return S_FALSE;
        return MakeConnections(entries, &copied, target, [&](CTrack* track, const RecordedConnection& e) {
            std::unique_ptr<CUndoAction> step(CInsertTrackMidiOutConnection::Create(track, &e.type, e.number, document));
            HRESULT hr = step ? GiveValues(track, e) : E_FAIL;
            std::unique_ptr<CUndoAction> kept;
            if (SUCCEEDED(hr)) {
                kept.reset(new (std::nothrow) CMergedConnection(std::move(step), track, e));
                if (!kept) hr = E_OUTOFMEMORY;
            }
            if (FAILED(hr)) {
                // One added and then refused its group or its values stays on the track; it goes again.
                track->RemoveMidiParamConnection(&e.type, e.number);
                return hr;
            }
            return group->Add(std::move(kept)) ? S_OK : E_OUTOFMEMORY;
        });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT MakeOpenedConnections(CSeq* project) {
    if (!project) return E_INVALIDARG;
    std::vector<RecordedConnection> entries;
    try {
        const HRESULT read = RecordedEntries(project, &entries);
        if (read != S_OK) return read;
        return MakeConnections(entries, nullptr, project, [&](CTrack* track, const RecordedConnection& e) {
            HRESULT hr = track->AddMidiParamConnection(&e.type, e.number);
            if (SUCCEEDED(hr)) hr = GiveValues(track, e);
            if (FAILED(hr)) track->RemoveMidiParamConnection(&e.type, e.number);
            return hr;
        });
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT RefreshConnectionRecord(CSeq* project) {
    CSeqBagSet* bags = project ? project->GetBagSet() : nullptr;
    CSeqBag* bag = nullptr;
    if (!bags || !bags->Find(kConnectionRecordName, &bag) || !bag) return S_FALSE;
    std::vector<RecordedConnection> entries;
    try {
        // One that could not be read stays as it came.
        if (!ReadConnectionRecord(bag->GetData(), bag->GetSize(), &entries)) return S_FALSE;
        std::vector<LONG> ids;
        if (FAILED(project->GetTrackIds(&ids, FALSE))) return E_FAIL;
        std::map<LONG, LONG> same;
        for (LONG id : ids) same[id] = id;
        return SaveCopiedConnections(project, same, project);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
