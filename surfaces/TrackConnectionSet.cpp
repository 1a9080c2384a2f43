/*
 * Owns one MIDI track's output connections and its mute, and ties them to the value groups of the
 * automation document. Create makes the built-in connections, Activate binds them or holds them
 * back while an older file loads, and RemoveAll stores the groups' values at the track so that a
 * later set can start from them. Edits change m_outputs under m_lock and then publish a counted
 * copy, which the play windows walk without taking the lock. Save and Load carry the added
 * connections only.
 */
#include "surfaces/TrackConnectionSet.h"

#include <atomic>
#include <new>

#include "model/engine/ParamConnection.h"
#include "foundation/DebugLog.h"
#include "platform/win/GracePeriod.h"
#include "model/AutomationIds.h"
#include "model/Seq.h"
#include "platform/mfc/File.h"
#include "surfaces/TrackMidiOutput.h"
#include "surfaces/TwoStateParamConnection.h"

namespace {

constexpr LONG kResultNone = 22;
constexpr LONG kShortRead = 4;
// Save and Load write the status only when something goes wrong and leave the caller's value alone
// otherwise, so 0 here is a failure and not success.
constexpr LONG kCannotCreate = 0;

// The controllers every MIDI track has, in the order they are made.
struct DefaultController {
    LONG number;
    double neutral;
};
// Neutral values are fractions of the 7-bit range: 101.0 / 127.0 goes out as controller value 101,
// and 0.5 gives 63.5, which rounds to 64.
constexpr DefaultController kDefaults[] = {{7, 101.0 / 127.0}, {10, 0.5}, {93, 0.0}, {91, 0.0}};

}  // namespace

CTrackConnectionSet::CTrackConnectionSet(CTrack* track, IUnknown* document) : m_track(track), m_document(document) {
    // A set without a document is valid: it makes no connections, so the track pointer, which may
    // then be null, is not used by the binding code.
    if (m_document) m_document->AddRef();
    m_lock.Create();
}

CTrackConnectionSet::~CTrackConnectionSet() {
    RemoveAll(TRUE);
    // The connections' last references go before the track they point at.
    grace::Publish(m_played, static_cast<Played*>(nullptr), &ReleasePlayed);
    // The published copy holds references of its own, so RemoveAll alone does not free the
    // connections. Waiting here lets the retired copies go while the document and the track still
    // exist.
    grace::Synchronize();
    if (m_document) m_document->Release();
}

// Undoes exactly what PublishPlayed took: one reference for each listed output and one for the
// mute. It takes a void pointer because the grace period code calls it for a retired version.
void CTrackConnectionSet::ReleasePlayed(void* p) {
    auto* played = static_cast<Played*>(p);
    for (CTrackMidiOutput* c : played->outputs) c->Release();
    if (played->mute) played->mute->Release();
    delete played;
}

HRESULT CTrackConnectionSet::PublishPlayed() {
    // Short of memory the version before stays: what it lists stays alive with it.
    auto* next = new (std::nothrow) Played;
    if (!next) return E_OUTOFMEMORY;
    try {
        // Copying the list can throw. References are taken only after the copy is complete, so the
        // handler can delete the new version without releasing anything.
        next->outputs = m_outputs;
    } catch (...) {
        delete next;
        return E_OUTOFMEMORY;
    }
    for (CTrackMidiOutput* c : next->outputs) c->AddRef();
    next->mute = m_mute;
    if (next->mute) next->mute->AddRef();
    // From here the new version belongs to the grace period code. A window that loaded the version
    // before can finish its walk, since that one keeps its references until ReleasePlayed runs.
    grace::Publish(m_played, next, &ReleasePlayed);
    return S_OK;
}

CTrackConnectionSet* CTrackConnectionSet::Create(CTrack* track, IUnknown* automationDocument, BOOL bindNow) {
    // Connections are filed under the track's id, so a document without a track cannot be served;
    // neither of them is needed for a set that only reads its place in the file.
    if (!track && automationDocument) return nullptr;
    auto* set = new (std::nothrow) CTrackConnectionSet(track, automationDocument);
    if (!set) return nullptr;
    if (!set->m_lock.IsCreated()) {
        delete set;
        return nullptr;
    }
    set->m_portValid = track && track->GetStrip().GetOutput() >= 0 ? TRUE : FALSE;
    // Deleting the set runs RemoveAll, which releases whatever defaults were made before the
    // failure.
    if (automationDocument && FAILED(set->CreateDefaultConnections(bindNow))) {
        delete set;
        return nullptr;
    }
    return set;
}

void CTrackConnectionSet::Destroy() { delete this; }

LONG CTrackConnectionSet::ContainerNumber() const { return m_track->GetId(); }

// Returns a connection with one reference for the caller, not yet in the set and not yet in a
// group. On failure the output pointer is null and the half-made connection is released.
HRESULT CTrackConnectionSet::CreateControllerConnection(LONG controller, double neutral, CTrackMidiOutput** out) {
    *out = nullptr;
    CTrackMidiOutput* c = nullptr;
    HRESULT hr = CTrackMidiOutput::Create(m_document, &c);
    if (FAILED(hr)) return hr;
    c->SetMessageKind(0);
    c->SetControllerNumber(static_cast<WORD>(controller));
    // OnNotify prefers the strip's channel when that is 0 to 15 and falls back on this one.
    c->SetChannel(0);
    c->SetTrack(m_track);
    GUID connType = CONN_TYPE_TRACK_MIDI, container = CONTAINER_TRACK, category = CATEGORY_TRACK,
         param = PARAM_TYPE_CONTROLLER, none = GUID_NULL;
    // The attributes that together identify the group are set between Lock(TRUE) and Lock(FALSE).
    // The steps after a failure are skipped, but the unlock still runs, and its result counts only
    // when all before it succeeded.
    hr = c->Lock(TRUE);
    if (SUCCEEDED(hr)) hr = c->SetNeutralValue(neutral);
    if (SUCCEEDED(hr)) hr = c->SetConnectionType(&connType);
    if (SUCCEEDED(hr)) hr = c->SetContainerAttributes(&container, ContainerNumber(), &none);
    if (SUCCEEDED(hr)) hr = c->SetCategoryAttributes(&category, &none);
    if (SUCCEEDED(hr)) hr = c->SetParameterAttributes(&param, static_cast<DWORD>(controller));
    const HRESULT unlock = c->Lock(FALSE);
    if (SUCCEEDED(hr)) hr = unlock;
    if (FAILED(hr)) {
        c->Release();
        return hr;
    }
    *out = c;
    return S_OK;
}

HRESULT CTrackConnectionSet::CreateDefaultConnections(BOOL bindNow) {
    // The outputs are added in table order and the mute is made after them. Each AddOutput
    // publishes a version that still has no mute, so one more publish is needed once m_mute is
    // set.
    for (const DefaultController& d : kDefaults) {
        CTrackMidiOutput* c = nullptr;
        HRESULT hr = CreateControllerConnection(d.number, d.neutral, &c);
        if (FAILED(hr)) return hr;
        c->SetBuiltIn(TRUE);
        hr = AddOutput(c);
        c->Release();  // the set holds its own
        if (FAILED(hr)) return hr;
    }
    // The track's automated mute (the parameter that never becomes MIDI).
    CTwoStateParamConnection* mute = nullptr;
    HRESULT hr = CTwoStateParamConnection::Create(m_document, &mute);
    if (FAILED(hr)) return hr;
    GUID connType = CONN_TYPE_TRACK_MIDI, container = CONTAINER_TRACK, category = CATEGORY_TRACK,
         param = PARAM_TYPE_NO_MIDI, none = GUID_NULL;
    hr = mute->Lock(TRUE);
    if (SUCCEEDED(hr)) hr = mute->SetNeutralValue(0.0);
    if (SUCCEEDED(hr)) hr = mute->SetConnectionType(&connType);
    if (SUCCEEDED(hr)) hr = mute->SetContainerAttributes(&container, ContainerNumber(), &none);
    if (SUCCEEDED(hr)) hr = mute->SetCategoryAttributes(&category, &none);
    if (SUCCEEDED(hr)) hr = mute->SetParameterAttributes(&param, kAnyParamNumber);
    const HRESULT unlock = mute->Lock(FALSE);
    if (SUCCEEDED(hr)) hr = unlock;
    if (FAILED(hr)) {
        mute->Release();
        return hr;
    }
    mute->SetTrack(m_track);
    // Stored before publishing, so if that fails the deletion of the set in Create still releases
    // the mute.
    m_mute = mute;  // the set holds the one reference
    if (FAILED(hr = PublishPlayed())) return hr;
    return bindNow ? Activate() : S_OK;
}

HRESULT CTrackConnectionSet::BindToGroups() {
    // A set without a document has nothing to bind, which is no error here; Activate called
    // directly would answer E_FAIL.
    if (!m_document) return S_FALSE;
    return Activate();
}

// Takes a reference of its own, so the caller keeps and must release the one it has. The
// connection is filed under this track whatever container it named before. It does not join a
// group here; that is left to BindOutputs or Load.
HRESULT CTrackConnectionSet::AddOutput(CTrackMidiOutput* connection) {
    if (!connection) return E_POINTER;
    m_lock.Lock();
    connection->SetTrack(m_track);
    GUID container = CONTAINER_TRACK, none = GUID_NULL;
    HRESULT hr = connection->Lock(TRUE);
    if (SUCCEEDED(hr)) hr = connection->SetContainerAttributes(&container, ContainerNumber(), &none);
    const HRESULT unlock = connection->Lock(FALSE);
    if (SUCCEEDED(hr)) hr = unlock;
    // A portless set leaves the connection's port as it was. Otherwise the strip's present output
    // replaces it, including a port that came from a saved record.
    if (SUCCEEDED(hr) && m_portValid && m_track->GetStrip().GetOutput() >= 0)
        connection->SetPort(m_track->GetStrip().GetOutput());
    if (SUCCEEDED(hr)) {
        try {
            // Pushed before AddRef: if the list cannot grow, no reference has been taken and
            // nothing needs undoing.
            m_outputs.push_back(connection);
            connection->AddRef();
        } catch (...) {
            hr = E_OUTOFMEMORY;
        }
    }
    // An output the play thread's windows would not see is not added.
    if (SUCCEEDED(hr) && FAILED(hr = PublishPlayed())) {
        m_outputs.pop_back();
        connection->Release();
    }
    m_lock.Unlock();
    return hr;
}

HRESULT CTrackConnectionSet::Activate() {
    // Set even when the binding is held back or fails, because Load reads it to decide whether a
    // restored connection should join its group at once.
    m_activated = TRUE;
    if (!m_document) return E_FAIL;
    // An older file's groups stand at track positions while it loads; bound now, the connections
    // would make groups of their own beside the ones that move here when the load finishes.
    CSeq* project = m_track ? m_track->GetProject() : nullptr;
    if (project && project->IsBeingLoaded() && project->IsOldFile()) {
        // Success is reported although nothing is bound yet. BindHeldConnections must be called
        // after the groups have moved, and until then Load leaves its connections unbound too.
        m_held = TRUE;
        return S_OK;
    }
    return BindOutputs();
}

HRESULT CTrackConnectionSet::BindOutputs() {
    // If the first output already carries a container handle and the document knows none for this
    // track's id, that handle is registered under the id, before any output binds. S_FALSE is the
    // answer taken to mean that there is none; an existing handle is left alone.
    if (!m_outputs.empty()) {
        GUID containerId = GUID_NULL, id = GUID_NULL;
        LONG number = 0, handle = kNoContainerHandle;
        IAutomationDoc* doc = nullptr;
        if (SUCCEEDED(m_outputs.front()->GetContainerAttributesWithHandle(&containerId, &number, &handle, &id)) &&
            handle != kNoContainerHandle &&
            SUCCEEDED(m_document->QueryInterface(IID_IAutomationDoc, reinterpret_cast<void**>(&doc))) && doc) {
            GUID container = CONTAINER_TRACK;
            LONG existing = 0;
            if (doc->GetContainerHandle(&container, m_track->GetId(), &existing) == S_FALSE)
                doc->CreateContainerHandleAs(&container, m_track->GetId(), handle);
        }
        if (doc) doc->Release();
    }
    for (CTrackMidiOutput* c : m_outputs) {
        GUID type = GUID_NULL;
        DWORD number = kAnyParamNumber;
        HRESULT hr = c->GetParameterAttributes(&type, &number);
        if (FAILED(hr)) return hr;
        c->SetActive(TRUE);
        IParamConnectionGroup* group = nullptr;
        // An output that already has a group is only made active, so calling this again neither
        // binds it twice nor overwrites the group's value with a remembered one.
        if (c->GetConnectionGroup(&group) == S_OK && group) {
            group->Release();
            continue;
        }
        if (group) group->Release();
        group = nullptr;
        // A remembered entry writes its flag; an untouched sentinel means there is none.
        double value = 0.0, offset = 0.0;
        DWORD flag = 0xFFFFFFFFu;
        m_track->GetRememberedValue(&type, number, &value, &offset, &flag);
        const bool cached = flag != 0xFFFFFFFFu;
        const bool controller = type == PARAM_TYPE_CONTROLLER;
        if (controller) {
            // The starting offset must be set before the bind. Volume starts at 101.0 / 127.0, the
            // same as its neutral value, and the other controllers at 0.5, the point where
            // WithOffset adds nothing. Only the low 24 bits of the number are compared. A
            // remembered offset then replaces either.
            hr = c->SetInitialOffset((number & 0xFFFFFF) == 7 ? 101.0 / 127.0 : 0.5);
            if (SUCCEEDED(hr) && cached) hr = c->SetInitialOffset(offset);
            if (FAILED(hr)) return hr;
        }
        if (FAILED(hr = c->BindToConnectionGroup())) return hr;
        // Without a remembered entry the group keeps the value it has. With one, the group is
        // enabled first if it was enabled when removed, and then gets the value: controllers hand
        // over value and offset together, other kinds the value alone and only if it lies within 0
        // to 1.
        if (c->GetConnectionGroup(&group) == S_OK && group && cached) {
            if (flag) hr = group->EnableGroup(TRUE);
            if (SUCCEEDED(hr)) {
                if (controller) hr = group->NotifyEx(c, value, offset);
                else if (value >= 0.0 && value <= 1.0) hr = group->Notify(c, value, FALSE);
            }
        }
        if (group) group->Release();
        if (FAILED(hr)) return hr;
    }
    return BindMute();
}

// The mute joins its group last, starting from the value and enabled state it had when the set
// was last removed.
HRESULT CTrackConnectionSet::BindMute() {
    if (!m_mute) return S_OK;
    IParamConnectionGroup* group = nullptr;
    // A mute that is already in a group keeps that group's value, so a repeated bind changes
    // nothing.
    if (m_mute->GetConnectionGroup(&group) == S_OK && group) {
        group->Release();
        return S_OK;
    }
    if (group) group->Release();
    group = nullptr;
    HRESULT hr = m_mute->BindToConnectionGroup();
    if (FAILED(hr)) return hr;
    GUID type = PARAM_TYPE_NO_MIDI;
    double value = 0.0, offset = 0.0;
    DWORD flag = 0xFFFFFFFFu;
    m_track->GetRememberedValue(&type, kAnyParamNumber, &value, &offset, &flag);
    // The flag starts as all ones and a stored entry is 0 or 1, so an unchanged flag means the
    // track remembers nothing. Flag 0 still restores the value but leaves the group's enabled
    // state alone.
    if (flag != 0xFFFFFFFFu && m_mute->GetConnectionGroup(&group) == S_OK && group) {
        if (flag) hr = group->EnableGroup(TRUE);
        if (SUCCEEDED(hr) && value >= 0.0 && value <= 1.0) hr = group->Notify(m_mute, value, FALSE);
    }
    if (group) group->Release();
    return hr;
}

HRESULT CTrackConnectionSet::BindHeldConnections() {
    if (!m_held) return S_OK;
    // Cleared before binding, so a second call does nothing and connections loaded from now on
    // bind at once.
    m_held = FALSE;
    return m_document ? BindOutputs() : E_FAIL;
}

// With FALSE the mute and the built-in outputs stay, which is what Load needs; with TRUE the set
// is emptied.
void CTrackConnectionSet::RemoveAll(BOOL includeBuiltIn) {
    m_lock.Lock();
    if (includeBuiltIn && m_mute) {
        IParamConnectionGroup* group = nullptr;
        if (m_mute->GetConnectionGroup(&group) == S_OK && group) {
            GUID type = PARAM_TYPE_NO_MIDI;
            double value = 0.0, offset = 0.0;
            // The values are read while the mute is still a member; after Unadvise it has left the
            // group and there is no group to ask through it.
            if (SUCCEEDED(group->GetValue(&value)) && SUCCEEDED(group->GetOffsetValue(&offset)))
                m_track->SetRememberedValue(&type, kAnyParamNumber, value, offset,
                                            group->IsGroupEnabled() == S_OK ? 1 : 0);
            group->Unadvise(m_mute);
        }
        if (group) group->Release();
        m_mute->Release();
        m_mute = nullptr;
    }
    // Walked from the end because erasing shifts the later entries down. With four built-in
    // outputs and added ones at 4 and 5, 5 goes first and then 4, and no index still to come has
    // moved.
    for (size_t i = m_outputs.size(); i-- > 0;) {
        CTrackMidiOutput* c = m_outputs[i];
        if (c->IsBuiltIn() && !includeBuiltIn) continue;
        IParamConnectionGroup* group = nullptr;
        if (c->GetConnectionGroup(&group) == S_OK && group) {
            GUID type = GUID_NULL;
            DWORD number = kAnyParamNumber;
            double value = 0.0, offset = 0.0;
            if (SUCCEEDED(c->GetParameterAttributes(&type, &number)) && SUCCEEDED(group->GetValue(&value)) &&
                SUCCEEDED(group->GetOffsetValue(&offset)))
                m_track->SetRememberedValue(&type, number, value, offset, group->IsGroupEnabled() == S_OK ? 1 : 0);
            group->Unadvise(c);
        }
        if (group) group->Release();
        // Taken off the list before the release, so the list does not hold a pointer to a
        // connection that may be gone. The published copy keeps its own reference until it is
        // replaced.
        m_outputs.erase(m_outputs.begin() + static_cast<std::ptrdiff_t>(i));
        c->Release();
    }
    // Published once for the whole removal rather than for each connection.
    PublishPlayed();
    m_lock.Unlock();
}

namespace {

// Low byte first whatever the machine's order: 258 is stored as 2, 1, 0, 0. ReadCount puts the
// bytes together the same way.
BYTE* PutCount(BYTE* at, DWORD n) {
    for (int i = 0; i < 4; ++i) at[i] = BYTE(n >> (8 * i));
    return at;
}

BOOL ReadCount(CFile* file, DWORD* n) {
    BYTE b[4] = {};
    // A missing file counts as a short read, and the count is left untouched unless all four bytes
    // arrived.
    if (!file || file->Read(b, 4) != 4) return FALSE;
    *n = DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24;
    return TRUE;
}

// A connection is saved when something besides it uses its group (an envelope, a control).
bool SharesItsGroup(CTrackMidiOutput* c) {
    IParamConnectionGroup* group = nullptr;
    ULONG members = 0;
    // One member is the connection itself, so a count of 1 is not shared. A group that is missing
    // or cannot be counted also gives false, and the connection is then not saved.
    const bool shared = c->GetConnectionGroup(&group) == S_OK && group &&
                        SUCCEEDED(group->GetConnectionCount(&members)) && members > 1;
    if (group) group->Release();
    return shared;
}

}  // namespace

// The added output connections that share their group, each as its record, and a count of 0
// input connections (none are made here). Built in full before the one write, so a connection
// whose attributes cannot be read writes nothing of the set.
void CTrackConnectionSet::Save(CFile* file, CSeq*, LONG* status) {
    // The first four bytes hold the place of the output count, which is known only after the loop.
    // With two connections saved the result is 2, two records, 0; with none it is eight zero
    // bytes.
    std::vector<BYTE> bytes(4, 0);
    DWORD saved = 0;
    m_lock.Lock();
    for (CTrackMidiOutput* c : m_outputs) {
        if (c->IsBuiltIn() || !SharesItsGroup(c)) continue;
        MidiOutRecord record;
        if (FAILED(c->GetRecord(&record))) {
            m_lock.Unlock();
            *status = kShortRead;
            return;
        }
        const std::vector<BYTE> one = MidiOutRecordBytes(record);
        bytes.insert(bytes.end(), one.begin(), one.end());
        ++saved;
    }
    m_lock.Unlock();
    PutCount(bytes.data(), saved);
    bytes.resize(bytes.size() + 4, 0);
    if (!file || !file->Write(bytes.data(), UINT(bytes.size()))) *status = kShortRead;
}

// The saved output connections replace the added ones (the built-in ones stay); each joins its
// group and is made active, or waits with the others while an older file's groups move. A set
// without a document reads the records past. A stored input connection is of a kind this
// program cannot make: status 0. A short read is status 4.
void CTrackConnectionSet::Load(CFile* file, CSeq*, LONG* status) {
    // Done before the first read, so a file that breaks off leaves the built-in outputs and those
    // records already restored, but none of the earlier added ones.
    RemoveAll(FALSE);
    DWORD outputs = 0;
    if (!ReadCount(file, &outputs)) {
        *status = kShortRead;
        return;
    }
    for (DWORD i = 0; i < outputs; ++i) {
        MidiOutRecord record;
        if (!ReadMidiOutRecord(file, &record)) {
            *status = kShortRead;
            return;
        }
        // The record is skipped only after it has been read in full, since the next record or the
        // input count starts right behind it.
        if (!m_document || record.builtIn) continue;
        CTrackMidiOutput* c = nullptr;
        HRESULT hr = CTrackMidiOutput::Create(m_document, &c);
        if (SUCCEEDED(hr)) hr = c->ApplyRecord(record);
        if (SUCCEEDED(hr)) hr = AddOutput(c);
        // While bindings are held, or before the set was ever activated, the connection is only
        // listed; BindOutputs later makes it active and binds it with the rest.
        if (SUCCEEDED(hr) && !m_held && m_activated) {
            c->SetActive(TRUE);
            hr = c->BindToConnectionGroup();
        }
        // The list has its own reference by now if AddOutput succeeded, so this release is right
        // on success and on failure alike.
        if (c) c->Release();
        if (FAILED(hr)) {
            *status = kCannotCreate;
            return;
        }
    }
    DWORD inputs = 0;
    if (!ReadCount(file, &inputs)) {
        *status = kShortRead;
        return;
    }
    if (inputs) *status = kCannotCreate;
}

// S_OK hands out a connection with a reference the caller must release; S_FALSE leaves the output
// null. Both the type and the number must match. List 0 is the outputs, and the mute is not
// searched.
HRESULT CTrackConnectionSet::FindConnection(LONG list, const GUID* type, DWORD number, IParamConnection** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!type) return E_POINTER;
    if (list != 0) return S_FALSE;  // no input connections are made here
    m_lock.Lock();
    HRESULT hr = S_FALSE;
    for (CTrackMidiOutput* c : m_outputs) {
        GUID t = GUID_NULL;
        DWORD n = 0;
        if (FAILED(c->GetParameterAttributes(&t, &n))) break;
        if (t == *type && n == number) {
            c->AddRef();
            *out = c;
            hr = S_OK;
            break;
        }
    }
    m_lock.Unlock();
    return hr;
}

HRESULT CTrackConnectionSet::GetAddedConnections(std::vector<std::pair<GUID, DWORD>>* out) {
    if (!out) return E_POINTER;
    out->clear();
    HRESULT hr = S_OK;
    m_lock.Lock();
    try {
        for (CTrackMidiOutput* c : m_outputs) {
            // Connections waiting to be removed are left out, as are the built-in ones, which
            // every set makes for itself.
            if (c->IsBuiltIn() || c->IsPendingRemoval()) continue;
            GUID type = GUID_NULL;
            DWORD number = 0;
            if (FAILED(hr = c->GetParameterAttributes(&type, &number))) break;
            out->push_back({type, number});
        }
    } catch (...) {
        hr = E_OUTOFMEMORY;
    }
    m_lock.Unlock();
    // The answer is the whole list or an empty one, never the part collected before a failure.
    if (FAILED(hr)) out->clear();
    return hr;
}

// Borrowed pointer: no reference is added, unlike FindConnection, and it is null when the set has
// no mute.
IParamConnection* CTrackConnectionSet::GetTrackMuteConnection() { return m_mute; }

HRESULT CTrackConnectionSet::Refresh() {
    m_lock.Lock();
    for (CTrackMidiOutput* c : m_outputs) {
        IParamConnectionGroup* group = nullptr;
        if (c->GetConnectionGroup(&group) == S_OK && group && group->IsGroupEnabled() == S_OK) {
            double v = 0.0;
            // OnNotify ignores the number it is given and reads the group itself, so this makes
            // each output send its group's present value again. Outputs whose group is not enabled
            // stay silent.
            if (SUCCEEDED(c->GetCurrentValue(&v))) c->OnNotify(v);
        }
        if (group) group->Release();
    }
    m_lock.Unlock();
    return S_OK;
}

// Only this library's connections are held; an added one takes values at once.
HRESULT CTrackConnectionSet::AddConnection(CTrackMidiOutConnection* connection) {
    if (!connection) return E_POINTER;
    // The list stores the concrete class and calls members the interface may not offer, so a
    // foreign implementation is refused rather than cast blindly.
    auto* c = dynamic_cast<CTrackMidiOutput*>(connection);
    if (!c) return E_INVALIDARG;
    const HRESULT hr = AddOutput(c);
    if (SUCCEEDED(hr)) c->SetActive(TRUE);
    return hr;
}

HRESULT CTrackConnectionSet::RemoveConnection(LONG list, IParamConnection* connection) {
    if (!connection) return E_POINTER;
    if (list != 0) return E_FAIL;
    m_lock.Lock();
    HRESULT hr = E_FAIL;
    for (size_t i = 0; i < m_outputs.size(); ++i) {
        // Compared as the same interface type, because the object's address and that of its
        // interface part may differ.
        if (static_cast<IParamConnection*>(m_outputs[i]) != connection) continue;
        CTrackMidiOutput* c = m_outputs[i];
        m_outputs.erase(m_outputs.begin() + static_cast<std::ptrdiff_t>(i));
        // Only the list's reference goes here. A window still walking the version before is
        // covered by that version's own reference until the publish below retires it. The group's
        // value is not stored at the track, as RemoveAll does.
        c->Release();
        hr = S_OK;
        PublishPlayed();
        break;
    }
    m_lock.Unlock();
    return hr;
}

HRESULT CTrackConnectionSet::SetPort(LONG port) {
    if (port < 0) {
        // The connections keep their last port; the flag only stops AddOutput from giving the
        // strip's output to new ones.
        m_portValid = FALSE;
        return S_OK;
    }
    m_lock.Lock();
    for (CTrackMidiOutput* c : m_outputs) c->SetPort(port);
    m_lock.Unlock();
    m_portValid = TRUE;
    return S_OK;
}

// The pump opens each window on the connections before the window's envelopes are sent and
// closes it after, on the connections as last published: an edit meanwhile is not waited for.
LONG CTrackConnectionSet::PlayConnectionEvents(DWORD w0, DWORD w1, DWORD w2, DWORD w3, DWORD w4) {
    // Must stand before the load: it marks this thread as a reader, so the version loaded next is
    // not freed during the walk.
    grace::CGraceRead reading;
    const Played* played = m_played.load(std::memory_order_acquire);
    if (!played) return S_OK;
    IConnectionEventSink* sink = ConnectionSinkOf(w3, w4);
    // w0 and w1 are the window's start and end, w2 its flags, and w3 and w4 together give the
    // sink. A window asked to open without a sink is closed instead, so no connection keeps one
    // from an earlier window.
    const BOOL open = (w2 & kConnectionWindowOpen) && sink;
    for (CTrackMidiOutput* c : played->outputs) {
        if (open) c->OpenPlayWindow(LONG(w0), LONG(w1), (w2 & kConnectionWindowRestart) ? TRUE : FALSE, sink);
        else c->ClosePlayWindow();
    }
    return S_OK;
}

// The mute's window, as PlayConnectionEvents opens the others'.
LONG CTrackConnectionSet::PlayHolderEvents(DWORD w0, DWORD w1, DWORD w2, DWORD w3, DWORD w4) {
    grace::CGraceRead reading;
    const Played* played = m_played.load(std::memory_order_acquire);
    // No published version and a version without a mute are treated alike: there is nothing to
    // open, and the call succeeds.
    CTwoStateParamConnection* mute = played ? played->mute : nullptr;
    if (!mute) return S_OK;
    IConnectionEventSink* sink = ConnectionSinkOf(w3, w4);
    if ((w2 & kConnectionWindowOpen) && sink) mute->OpenPlayWindow(LONG(w0), LONG(w1), sink);
    else mute->ClosePlayWindow();
    return S_OK;
}
