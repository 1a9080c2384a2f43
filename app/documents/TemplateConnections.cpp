#include "app/documents/TemplateConnections.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "app/documents/KeptGroups.h"
#include "commands/undo/TrackMidiOutAction.h"
#include "commands/undo/UndoComposite.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/SeqBag.h"
#include "model/SeqBagSet.h"
#include "model/Track.h"

namespace {

constexpr const WCHAR* kConnectionRecordName = u"TrackParamConnections";
constexpr DWORD kConnectionRecordVersion = 1;
constexpr size_t kConnectionRecordHeader = 8, kConnectionRecordEntry = 4 + 16 + 4;

struct RecordedConnection {
    LONG track = -1;
    GUID type{};
    DWORD number = 0;
};

// Only connections that carry MIDI messages travel; each with a number the message can have.
bool PlausibleMidiConnection(const GUID& type, DWORD number) {
    if ((number >> 24) > 15) return false;
    const DWORD value = number & 0xFFFFFF;
    if (type == PARAM_TYPE_CONTROLLER) return value < 128;
    if (type == PARAM_TYPE_MIDI_1 || type == PARAM_TYPE_MIDI_2) return value < 16384;
    if (type == PARAM_TYPE_MIDI_6 || type == PARAM_TYPE_MIDI_9) return value == 0;
    return false;
}

void PutBytes(std::vector<BYTE>* out, const void* p, size_t n) {
    const auto* b = static_cast<const BYTE*>(p);
    out->insert(out->end(), b, b + n);
}

void PutGuid(std::vector<BYTE>* out, const GUID& g) {
    PutBytes(out, &g.Data1, 4);
    PutBytes(out, &g.Data2, 2);
    PutBytes(out, &g.Data3, 2);
    PutBytes(out, g.Data4, 8);
}

// The record's entries; false when it is not whole, of another version, or names a connection
// no MIDI track could hold.
bool ReadConnectionRecord(const BYTE* p, size_t size, std::vector<RecordedConnection>* entries) {
    if (!p || size < kConnectionRecordHeader) return false;
    DWORD version = 0, count = 0;
    std::memcpy(&version, p, 4);
    std::memcpy(&count, p + 4, 4);
    if (version != kConnectionRecordVersion || count > (size - kConnectionRecordHeader) / kConnectionRecordEntry ||
        size != kConnectionRecordHeader + size_t(count) * kConnectionRecordEntry)
        return false;
    entries->reserve(count);
    for (const BYTE* q = p + kConnectionRecordHeader; q < p + size; q += kConnectionRecordEntry) {
        RecordedConnection e;
        std::memcpy(&e.track, q, 4);
        std::memcpy(&e.type.Data1, q + 4, 4);
        std::memcpy(&e.type.Data2, q + 8, 2);
        std::memcpy(&e.type.Data3, q + 10, 2);
        std::memcpy(e.type.Data4, q + 12, 8);
        std::memcpy(&e.number, q + 20, 4);
        if (!PlausibleMidiConnection(e.type, e.number)) return false;
        entries->push_back(e);
    }
    return true;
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
                PutBytes(&bytes, &copy, 4);
                PutGuid(&bytes, type);
                PutBytes(&bytes, &number, 4);
                ++count;
            }
        }
        if (count == 0) return S_FALSE;
        std::memcpy(bytes.data(), &kConnectionRecordVersion, 4);
        std::memcpy(bytes.data() + 4, &count, 4);
        return bags->Replace(kConnectionRecordName, bytes.data(), DWORD(bytes.size())) ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT MergeTemplateConnections(CSeq* source, const std::map<LONG, LONG>& copied, CSeq* target,
                                 IEditDocument* document, CUndoComposite* group) {
    CSeqBagSet* bags = source ? source->GetBagSet() : nullptr;
    CSeqBag* bag = nullptr;
    if (!target || !group) return E_INVALIDARG;
    if (!bags || !bags->Find(kConnectionRecordName, &bag) || !bag) return S_FALSE;
    std::vector<RecordedConnection> entries;
    std::vector<RecordedConnection> made;  // by the target track's id
    try {
        if (!ReadConnectionRecord(bag->GetData(), bag->GetSize(), &entries)) return E_INVALIDARG;
        for (const RecordedConnection& e : entries) {
            const auto to = copied.find(e.track);
            CTrack* track = nullptr;
            if (to == copied.end() || FAILED(target->GetTrackById(to->second, &track)) || !track ||
                track->IsAudioTrack())
                continue;
            // A connection named twice is made once: the undo of a second would take the first.
            const RecordedConnection mine{to->second, e.type, e.number};
            if (std::any_of(made.begin(), made.end(), [&](const RecordedConnection& m) {
                    return m.track == mine.track && m.type == mine.type && m.number == mine.number;
                }))
                continue;
            made.push_back(mine);
            std::unique_ptr<CUndoAction> step(CInsertTrackMidiOutConnection::Create(track, &e.type, e.number, document));
            if (!step) {
                // One added and then refused its group stays on the track; it goes again.
                track->RemoveMidiParamConnection(&e.type, e.number);
                return E_FAIL;
            }
            std::unique_ptr<CUndoAction> kept(new (std::nothrow) CMergedConnection(std::move(step), track, e));
            if (!kept) {
                track->RemoveMidiParamConnection(&e.type, e.number);
                return E_OUTOFMEMORY;
            }
            if (!group->Add(std::move(kept))) return E_OUTOFMEMORY;
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
