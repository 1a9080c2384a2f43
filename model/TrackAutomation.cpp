// A track's automation connections: finding and notifying its parameter groups in the track
// container, tearing down its audio connections, and the values remembered while no group
// exists. Remembered values are kept under exact keys; "any number" (0xFFFFFFFF) is answered by
// explicit searches, since an ordering that treats it as equal to every number is not one a map
// can rely on.
#include <cstring>

#include "model/engine/ConnectionGroupUpgrade.h"
#include "model/GroupSearch.h"
#include "model/engine/NamedGuids.h"
#include "model/engine/ParamConnection.h"
#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/Track.h"
#include "platform/com/ClassRegistry.h"
#include "model/engine/TrackMidiOutConnection.h"

namespace {


// Used when a group has no offset of its own.
double NeutralValueOf(IParamConnection* connection) {
    // A null connection gives 0.0, and so does a getter that fails, even if it had already written
    // something to v.
    double v = 0.0;
    if (connection && FAILED(connection->GetNeutralValue(&v))) v = 0.0;
    return v;
}

// The connection's group, not AddRef'ed (the connection keeps it); null without one.
IParamConnectionGroup* GroupOf(IParamConnection* connection) {
    if (!connection) return nullptr;
    IParamConnectionGroup* group = nullptr;
    if (connection->GetConnectionGroup(&group) != S_OK || !group) return nullptr;
    // GetConnectionGroup hands over a counted reference, and giving it back here leaves a borrowed
    // pointer. It is good only while the connection stays in its group, so a caller that keeps it
    // longer must AddRef it first.
    group->Release();
    return group;
}

// A group of a build 10.0 to 10.4 file takes the connection's parameter attributes again. Without
// the effects code to do it the group stays in its old form (E_NOTIMPL).
HRESULT UpgradeLegacyGroup(CSeq* project, IParamConnectionGroup* group, IParamConnection* connection) {
    // The struct starts zeroed and open to any container and any parameter number. The connection
    // then writes its own type and number over those fields, and the result is passed on as an
    // array of one.
    CONNECTION_ATTRIBUTES attributes = {};
    attributes.nContainerNum = kNoContainerHandle;
    attributes.dwParameterNum = kAnyParamNumber;
    const HRESULT hr = connection->GetParameterAttributes(&attributes.guidParameterType, &attributes.dwParameterNum);
    if (FAILED(hr)) return hr;
    return project->GetServices().connectionGroupUpgrade->UpgradeConnectionGroup(group, &attributes, 1, 0, 0);
}

}  // namespace

// Resolves the class from its ProgID at run time, so COM must be initialised on the calling
// thread. On any failure name keeps what it held, which lets a caller ignore the result and go on
// with its own default.
HRESULT LookupGuidName(const GUID* id, CString* name) {
    if (!id || !name) return E_POINTER;
    CLSID clsid = GUID_NULL;
    HRESULT hr = CLSIDFromProgID(kNamedGuidsProgId, &clsid);
    if (FAILED(hr)) return hr;
    INamedGuids* names = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_INamedGuids, reinterpret_cast<void**>(&names));
    if (FAILED(hr) || !names) return FAILED(hr) ? hr : E_NOINTERFACE;
    GUID key = *id;
    INamedGuid* entry = nullptr;
    hr = names->Find(&key, &entry);
    names->Release();
    if (FAILED(hr) || !entry) return FAILED(hr) ? hr : E_FAIL;
    LPWSTR text = nullptr;
    hr = entry->GetName(&text);
    entry->Release();
    // A successful call may still give a null text, which becomes an empty name. CoTaskMemFree
    // accepts null, so the free below needs no test.
    if (SUCCEEDED(hr)) *name = text ? text : u"";
    CoTaskMemFree(text);
    return hr;
}

// Byte order of the GUID has no meaning of its own, but it keeps all entries of one type next to
// each other, sorted by number. {type, 0} is therefore the lower bound of a type's run, and its
// "any number" entry, 0xFFFFFFFF, comes last. The erasing and searching below rely on both.
bool CTrack::RememberedKey::operator<(const RememberedKey& o) const {
    const int c = std::memcmp(&type, &o.type, sizeof(GUID));
    if (c != 0) return c < 0;
    return number < o.number;
}

// Only gives back references: no value is remembered and no connection leaves its group here. That
// work belongs to ReleaseConnections and has to come earlier. Null connections are skipped, but an
// entry in kept must hold a real group.
CTrack::AutomationState::~AutomationState() {
    for (IParamConnection* c : {volume, pan, mute})
        if (c) c->Release();
    for (IParamConnection* c : further)
        if (c) c->Release();
    if (keyOffsetGroup) keyOffsetGroup->Release();
    if (velOffsetGroup) velOffsetGroup->Release();
    for (KeptGroup& k : kept) k.group->Release();
}

HRESULT CTrack::GetParamConnectionGroups(IParamConnectionGroups** out) {
    *out = nullptr;
    CSeq* project = GetProject();
    if (!project) return E_FAIL;
    IUnknown* doc = project->GetServices().engineObjects->GetAudioDocumentInterface(project->GetAudioDocument());
    if (!doc) return E_FAIL;
    return doc->QueryInterface(IID_IParamConnectionGroups, reinterpret_cast<void**>(out));
}

// Fills *inOut only when it is null, so a cached field can be passed directly and is searched for
// once. Success does not prove a group was found: the search can succeed with nothing to
// enumerate, so callers test the pointer. A null containerId or categoryClass is passed on as
// GUID_NULL.
HRESULT CTrack::FindParamGroup(IParamConnectionGroup** inOut, const GUID* paramType, DWORD number,
                               const GUID* containerId, const GUID* categoryClass) {
    if (!inOut || !paramType) return E_POINTER;
    if (*inOut) return S_OK;
    IParamConnectionGroups* groups = nullptr;
    HRESULT hr = GetParamConnectionGroups(&groups);
    if (FAILED(hr)) return hr;
    IEnumParamConnectionGroups* e = nullptr;
    ULONG count = 0;
    hr = FindGroupsByAttribute(groups, &GUID_NULL, &CONTAINER_TRACK, GetId(), containerId ? containerId : &GUID_NULL,
                                 &GUID_NULL, categoryClass ? categoryClass : &GUID_NULL, paramType, number, nullptr,
                                 &e, &count);
    groups->Release();
    if (FAILED(hr) || !e) return hr;
    while (count > 0) {
        IParamConnectionGroup* g = nullptr;
        ULONG fetched = 0;
        hr = e->Next(1, &g, &fetched);
        if (hr != S_OK || !g) break;
        ULONG members = 0;
        // Prefers the first group with more than one connection and settles for the last one
        // otherwise. With three groups of 1, 2 and 1 members, the first is released, count drops
        // to 2, and the second is taken. With members 1, 1 and 1, the third is taken because count
        // has reached 1.
        if ((SUCCEEDED(g->GetConnectionCount(&members)) && members > 1) || count == 1) {
            *inOut = g;  // Next's reference becomes the caller's
            break;
        }
        g->Release();
        --count;
    }
    e->Release();
    return hr;
}

// Sends value to each group of this type on the track, whatever its parameter number. One group's
// failure does not stop the others; the first failure is what the caller gets back. Finding no
// group is a success.
HRESULT CTrack::NotifyParamGroups(const GUID* paramType, double value, bool asSwitch) {
    if (!paramType) return E_POINTER;
    IParamConnectionGroups* groups = nullptr;
    HRESULT hr = GetParamConnectionGroups(&groups);
    if (FAILED(hr)) return hr;
    IEnumParamConnectionGroups* e = nullptr;
    ULONG count = 0;
    hr = FindGroupsByAttribute(groups, &GUID_NULL, &CONTAINER_TRACK, GetId(), &GUID_NULL, &GUID_NULL, &GUID_NULL, paramType,
                                 kAnyParamNumber, nullptr, &e, &count);
    groups->Release();
    if (FAILED(hr)) return hr;
    HRESULT result = S_OK;
    if (e) {
        IParamConnectionGroup* g = nullptr;
        ULONG fetched = 0;
        while (e->Next(1, &g, &fetched) == S_OK && g) {
            double now = 0.0;
            // As a switch, only the side of 0.5 counts. A group at 0.7 told 1.0 is already on and
            // is not notified, while one at 0.3 is. A group whose current value can't be read is
            // notified regardless.
            const bool same = asSwitch && g->GetCurrentValue(&now) == S_OK && (now >= 0.5) == (value >= 0.5);
            const HRESULT n = same ? S_OK : g->Notify(nullptr, value, FALSE);
            if (FAILED(n) && SUCCEEDED(result)) result = n;
            g->Release();
            g = nullptr;
        }
        e->Release();
    }
    return result;
}

IParamConnectionGroup* CTrack::GetAudioVolumeGroup() { return GroupOf(m_automation.volume); }

IParamConnectionGroup* CTrack::GetAudioPanGroup() { return GroupOf(m_automation.pan); }

namespace {

// The holder's first-list controller connection for number, AddRef'ed; S_FALSE when none.
HRESULT FindControllerConnection(ITrackConnectionHolder* holder, DWORD number, IParamConnection** out) {
    *out = nullptr;
    if (!holder) return E_POINTER;
    const HRESULT hr = holder->FindConnection(0, &PARAM_TYPE_CONTROLLER, number, out);
    if (hr != S_OK || !*out) {
        if (*out) (*out)->Release();
        *out = nullptr;
        // Three outcomes stay apart for the callers: S_OK with a reference, S_FALSE when the
        // search worked but found nothing, and the holder's own error code. Anything left in *out
        // on the last two has been released and cleared.
        return FAILED(hr) ? hr : S_FALSE;
    }
    return S_OK;
}

}  // namespace

namespace {

// The group of the holder's controller connection for number, AddRef'ed.
HRESULT ControllerGroupOf(ITrackConnectionHolder* holder, DWORD number, IParamConnectionGroup** out) {
    *out = nullptr;
    IParamConnection* c = nullptr;
    HRESULT hr = FindControllerConnection(holder, number, &c);
    if (hr != S_OK) return hr;
    hr = c->GetConnectionGroup(out);
    c->Release();
    // A connection that exists but has no group gives E_FAIL, whereas a missing connection has
    // already returned S_FALSE above.
    if (hr == S_OK && *out) return S_OK;
    if (*out) (*out)->Release();
    *out = nullptr;
    return FAILED(hr) ? hr : E_FAIL;
}

}  // namespace

// The returned group is borrowed. It stays valid only while the holder's connection for number
// remains in that group, so removing the connection ends its use.
IParamConnectionGroup* CTrack::GetMidiParamGroup(DWORD number) {
    IParamConnectionGroup* group = nullptr;
    if (ControllerGroupOf(Holder(), number, &group) != S_OK) return nullptr;
    group->Release();  // the connection keeps it
    return group;
}

// S_FALSE means there is no controller connection for number and nothing was enabled.
HRESULT CTrack::EnableMidiParamGroup(DWORD number) {
    IParamConnectionGroup* group = nullptr;
    HRESULT hr = ControllerGroupOf(Holder(), number, &group);
    if (hr != S_OK) return hr;
    hr = group->EnableGroup(TRUE);
    group->Release();
    return hr;
}

// Passes on the group's own answer. S_FALSE can also come from the lookup, when the track has no
// connection for number, so it does not by itself prove that a group exists.
HRESULT CTrack::IsMidiParamGroupEnabled(DWORD number) {
    IParamConnectionGroup* group = nullptr;
    HRESULT hr = ControllerGroupOf(Holder(), number, &group);
    if (hr != S_OK) return hr;
    hr = group->IsGroupEnabled();
    group->Release();
    return hr;
}

// Audio tracks keep their mute connection in m_automation, other tracks in the holder. The group
// is borrowed either way, and null when the connection or the holder is absent.
IParamConnectionGroup* CTrack::GetMuteGroup() {
    if (IsAudioTrack()) return GroupOf(m_automation.mute);
    if (!Holder()) return nullptr;
    return GroupOf(Holder()->GetTrackMuteConnection());
}

// Gives one ownership rule over getters that differ: on S_OK the caller owns a reference to *out.
// An unknown kind is E_NOTIMPL, while a known kind with no group on this track is E_FAIL.
HRESULT CTrack::GetParamGroup(LONG kind, LONG sub, IParamConnectionGroup** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const bool audio = IsAudioTrack() != FALSE;
    IParamConnectionGroup* group = nullptr;
    bool counted = false;  // the offset groups come with their own reference
    switch (kind) {
    case 0: group = audio ? GetAudioVolumeGroup() : GetMidiParamGroup(7); break;
    case 1: group = audio ? GetAudioPanGroup() : GetMidiParamGroup(10); break;
    case 2: group = GetMuteGroup(); break;
    case 16: group = GetKeyOffsetGroup(); counted = true; break;
    case 17: group = GetVelocityOffsetGroup(); counted = true; break;
    case 21:
        // On an audio track, or with any other sub, group stays null and the call ends in E_FAIL
        // below.
        if (!audio && sub == 1) group = GetMidiParamGroup(91);
        else if (!audio && sub == 0) group = GetMidiParamGroup(93);
        break;
    default: return E_NOTIMPL;
    }
    if (!group) return E_FAIL;
    // The connection getters return borrowed pointers, so a reference is added here. Doing the
    // same for the offset groups would count them twice and leak one.
    if (!counted) group->AddRef();
    *out = group;
    return S_OK;
}

// Searches the track container on first use and keeps the result. The cached reference belongs to
// m_automation and is released by its destructor; the caller gets a second one and must release
// it. When nothing is found the field stays null, so the next call searches again.
IParamConnectionGroup* CTrack::GetKeyOffsetGroup() {
    if (!m_automation.keyOffsetGroup)
        FindParamGroup(&m_automation.keyOffsetGroup, &PARAM_TYPE_KEY_OFFSET, kAnyParamNumber, &GUID_NULL, &GUID_NULL);
    if (m_automation.keyOffsetGroup) m_automation.keyOffsetGroup->AddRef();
    return m_automation.keyOffsetGroup;
}

IParamConnectionGroup* CTrack::GetVelocityOffsetGroup() {
    if (!m_automation.velOffsetGroup)
        FindParamGroup(&m_automation.velOffsetGroup, &PARAM_TYPE_VEL_OFFSET, kAnyParamNumber, &GUID_NULL, &GUID_NULL);
    if (m_automation.velOffsetGroup) m_automation.velOffsetGroup->AddRef();
    return m_automation.velOffsetGroup;
}

// A null argument leaves the present connection in place. Setting created makes a later
// CreateAudioConnections return S_FALSE instead of building its own.
void CTrack::AdoptAudioConnections(IParamConnection* volume, IParamConnection* pan, IParamConnection* mute) {
    IParamConnection** fields[] = {&m_automation.volume, &m_automation.pan, &m_automation.mute};
    IParamConnection* given[] = {volume, pan, mute};
    for (int i = 0; i < 3; ++i) {
        if (!given[i]) continue;
        // AddRef comes before the old pointer's Release, because both may be the same object and
        // releasing first could destroy it.
        given[i]->AddRef();
        if (*fields[i]) (*fields[i])->Release();
        *fields[i] = given[i];
    }
    m_automation.created = TRUE;
}

HRESULT CTrack::UnadviseConnection(IParamConnectionGroup* group, IParamConnection* connection, BOOL leaveGang) {
    if (!group) return E_POINTER;
    // The gang's face is not known to the project yet: the group still leaves the connection,
    // and a gang that should have been left is reported rather than passed over.
    IParamGang* gang = nullptr;
    // Only the fact that there is a gang matters, so its reference goes back at once. E_NOTIMPL
    // from this method therefore still means the connection has left its group.
    const bool inGang = leaveGang && SUCCEEDED(group->GetGang(&gang)) && gang;
    if (gang) gang->Release();
    const HRESULT hr = group->Unadvise(connection);
    if (FAILED(hr)) return hr;
    return inGang ? E_NOTIMPL : hr;
}

// Remembers the connection's group value and offset under {type, number} with flag 1, then the
// connection leaves its group.
void CTrack::RememberGroupOf(IParamConnection* connection, const GUID& type, DWORD number, BOOL leaveGangs,
                             HRESULT* last) {
    IParamConnectionGroup* group = nullptr;
    *last = connection->GetConnectionGroup(&group);
    if (*last != S_OK || !group) {
        if (group) group->Release();
        return;
    }
    // Both numbers start from the neutral value, so something sensible is remembered even if the
    // group's getters fail without writing. They must be read before Unadvise, while the
    // connection still belongs to the group.
    double value = NeutralValueOf(connection);
    double offset = value;
    group->GetValue(&value);
    group->GetOffsetValue(&offset);
    SetRememberedValue(&type, number, value, offset, 1);
    UnadviseConnection(group, connection, leaveGangs);
    group->Release();
}

// Remembers each connection's value, takes it out of its group and drops it, so that
// CreateAudioConnections can restore volume and pan later. Each connection overwrites last, so the
// result describes the last one handled, and is S_OK when there were none.
HRESULT CTrack::ReleaseConnections(BOOL leaveGangs) {
    HRESULT last = S_OK;
    struct Own {
        IParamConnection** field;
        const GUID* type;
    } own[] = {{&m_automation.volume, &PARAM_TYPE_VOLUME}, {&m_automation.pan, &PARAM_TYPE_PAN},
               {&m_automation.mute, &PARAM_TYPE_MUTE}};
    for (Own& o : own) {
        IParamConnection* c = *o.field;
        if (!c) continue;
        // Stored under "any number", which also clears older entries of the same type.
        // CreateAudioConnections looks the values up under the same key.
        RememberGroupOf(c, *o.type, kAnyParamNumber, leaveGangs, &last);
        *o.field = nullptr;
        c->Release();
    }
    for (IParamConnection* c : m_automation.further) {
        if (!c) continue;
        GUID type = GUID_NULL;
        DWORD number = kAnyParamNumber;
        if (FAILED(c->GetParameterAttributes(&type, &number))) {
            // A failed call may have written part of the attributes, so both are reset and the
            // value goes under GUID_NULL.
            type = GUID_NULL;
            number = kAnyParamNumber;
        }
        RememberGroupOf(c, type, number, leaveGangs, &last);
        c->Release();
    }
    m_automation.further.clear();
    // Lets CreateAudioConnections run again; while the flag is set it returns at once.
    m_automation.created = FALSE;
    return last;
}

// With entries for 7, 10 and "any number" of one type, erasing 7 removes 7 and "any number" but
// leaves 10. Erasing "any number" removes all three.
void CTrack::EraseRememberedValue(const GUID* type, DWORD number) {
    if (!type) return;
    auto& map = m_automation.remembered;
    if (number == kAnyParamNumber) {
        // "Any number" covers every entry of the type.
        auto it = map.lower_bound(RememberedKey{*type, 0});
        while (it != map.end() && it->first.type == *type) it = map.erase(it);
    } else {
        map.erase(RememberedKey{*type, number});
        map.erase(RememberedKey{*type, kAnyParamNumber});
    }
}

HRESULT CTrack::SetRememberedValue(const GUID* type, DWORD number, double value, double offset, DWORD flag) {
    if (!type) return E_POINTER;
    auto& map = m_automation.remembered;
    // Overlapping entries go first, so a type never holds both an "any number" entry and numbered
    // ones. Storing 7 drops an earlier "any number" value, and storing "any number" drops every
    // numbered one.
    EraseRememberedValue(type, number);
    try {
        map[RememberedKey{*type, number}] = RememberedValue{value, offset, flag};
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Tries the exact key, then the fallback. Asked for 7 with only "any number" stored, it returns
// that entry; asked for "any number" with 7 and 10 stored, it returns the one for 7, the lowest.
// The pointer leads into the map and dies when its entry is erased or replaced.
const CTrack::RememberedValue* CTrack::FindRemembered(const GUID& type, DWORD number) const {
    const auto& map = m_automation.remembered;
    auto it = map.find(RememberedKey{type, number});
    if (it == map.end()) {
        if (number == kAnyParamNumber) {
            it = map.lower_bound(RememberedKey{type, 0});  // the first entry of the type
            if (it != map.end() && it->first.type != type) it = map.end();
        } else {
            it = map.find(RememberedKey{type, kAnyParamNumber});
        }
    }
    return it == map.end() ? nullptr : &it->second;
}

// Leaves the outputs untouched when nothing is remembered, so callers must set their defaults
// beforehand. Any of the three may be null.
void CTrack::GetRememberedValue(const GUID* type, DWORD number, double* value, double* offset, DWORD* flag) {
    if (!type) return;
    const RememberedValue* r = FindRemembered(*type, number);
    if (!r) return;
    if (value) *value = r->value;
    if (offset) *offset = r->offset;
    if (flag) *flag = r->flag;
}

// Works in two passes: first all three connections are made, then each is given its offset, bound
// to a group and brought to its remembered value. S_FALSE means there was nothing to do now,
// either because they exist already or because the project is still loading.
HRESULT CTrack::CreateAudioConnections() {
    if (m_automation.created) return S_FALSE;
    CSeq* project = GetProject();
    if (!project) return E_FAIL;
    const ProjectServices& services = project->GetServices();
    // The loader makes them once the whole file is read (CSeq::LoadFile).
    if (project->IsBeingLoaded()) return S_FALSE;
    IUnknown* doc = services.engineObjects->GetAudioDocumentInterface(project->GetAudioDocument());
    if (!doc) return E_FAIL;

    static constexpr double kVolumeNeutral = 101.0 / 127.0;
    struct Own {
        IParamConnection** field;
        const GUID* type;
        double neutral;
    } own[] = {{&m_automation.volume, &PARAM_TYPE_VOLUME, kVolumeNeutral},
               {&m_automation.pan, &PARAM_TYPE_PAN, 0.5},
               {&m_automation.mute, &PARAM_TYPE_MUTE, 0.0}};
    for (Own& o : own) {
        // A call that failed partway leaves created unset, so the next one gets here again and
        // makes only the missing connections.
        if (*o.field) continue;
        CString typeName;
        // The result is ignored on purpose of the flow: a type without a known name simply gets an
        // empty one.
        LookupGuidName(o.type, &typeName);
        const HRESULT hr = services.trackAutomation->CreateTrackParamConnection(
            u"_ctrack_connection_", o.neutral, GetId(), o.type, typeName.GetString(), kAnyParamNumber, doc, o.field);
        if (FAILED(hr) || !*o.field) return FAILED(hr) ? hr : E_FAIL;  // those made stay
    }

    // One chain: a failing call skips the rest.
    const BOOL legacy = project->NeedsGroupUpgrade();
    HRESULT hr = S_OK;
    for (Own& o : own) {
        IParamConnection* c = *o.field;
        // Comparing addresses is enough, since the table above stores the address of
        // PARAM_TYPE_MUTE itself. Mute gets no initial offset and no remembered value.
        const bool offsetable = o.type != &PARAM_TYPE_MUTE;
        const RememberedValue* r = offsetable ? FindRemembered(*o.type, kAnyParamNumber) : nullptr;
        if (offsetable && SUCCEEDED(hr)) {
            // The neutral offset is set first and then replaced by a remembered one. Both come
            // before BindToConnectionGroup, so the connection already has its offset when it
            // joins.
            hr = c->SetInitialOffset(o.neutral);
            if (r && SUCCEEDED(hr)) hr = c->SetInitialOffset(r->offset);
        }
        if (SUCCEEDED(hr)) hr = c->BindToConnectionGroup();
        IParamConnectionGroup* group = nullptr;
        if (SUCCEEDED(hr)) hr = c->GetConnectionGroup(&group);
        // Needs S_OK exactly: a success code without a group skips the notification and the
        // upgrade. The remembered value is sent before the upgrade, and a failure there skips the
        // upgrade too.
        if (hr == S_OK && group) {
            if (r) hr = group->NotifyEx(c, r->value, r->offset);
            if (legacy && SUCCEEDED(hr)) hr = UpgradeLegacyGroup(project, group, c);
        }
        if (group) group->Release();
    }
    // Later calls now return S_FALSE until ReleaseConnections clears the flag.
    m_automation.created = TRUE;
    return hr;
}

namespace {

// The holder's connection for (type, number) in a list, AddRef'ed; null when there is none.
IParamConnection* FindListed(ITrackConnectionHolder* holder, LONG list, const GUID* type, DWORD number) {
    IParamConnection* c = nullptr;
    if (holder->FindConnection(list, type, number, &c) != S_OK) {
        if (c) c->Release();
        return nullptr;
    }
    return c;
}

// The MIDI message settings of a new connection by parameter type.
HRESULT ApplyMessageSettings(CTrackMidiOutConnection* c, const GUID& type, DWORD number) {
    // The number packs two things: the top 8 bits are the channel, the low 24 the parameter, of
    // which WORD keeps 16. 0x0200000A gives p = 10 here and channel 2 at the end. A type without a
    // branch only has its channel set.
    const WORD p = static_cast<WORD>(number & 0xFFFFFF);
    HRESULT hr = S_OK;
    if (type == PARAM_TYPE_CONTROLLER) {
        hr = c->SetMessageKind(0);
        if (SUCCEEDED(hr)) hr = c->SetControllerNumber(p);
    } else if (type == PARAM_TYPE_MIDI_6) {
        hr = c->SetMessageKind(6);
    } else if (type == PARAM_TYPE_MIDI_2) {
        hr = c->SetMessageKind(2);
        if (SUCCEEDED(hr)) hr = c->SetSecondParamNumber(p);
    } else if (type == PARAM_TYPE_MIDI_1) {
        hr = c->SetMessageKind(1);
        if (SUCCEEDED(hr)) hr = c->SetFirstParamNumber(p);
    } else if (type == PARAM_TYPE_MIDI_9) {
        hr = c->SetMessageKind(9);
    }
    if (SUCCEEDED(hr)) hr = c->SetChannel(static_cast<WORD>(number >> 24));
    return hr;
}

}  // namespace

// id works both ways. On entry it names the identity the new connection should take, so it must be
// initialised, with GUID_NULL for none; on success it holds the connection's actual id. S_FALSE
// means this track or parameter type takes no such connection.
HRESULT CTrack::AddMidiParamConnection(const GUID* paramType, DWORD number, GUID* id) {
    if (!paramType) return E_POINTER;
    if (IsAudioTrack() || IsSystemTrack()) return S_FALSE;
    if (*paramType == PARAM_TYPE_MUTE || *paramType == PARAM_TYPE_NO_MIDI || *paramType == PARAM_TYPE_VEL_OFFSET)
        return S_FALSE;
    if (!Holder()) return E_POINTER;

    // A connection already in list 0 is used again instead of being doubled. Its pending removal
    // is cancelled and it is bound once more, so repeating an add is harmless to the list.
    if (IParamConnection* existing = FindListed(Holder(), 0, paramType, number)) {
        if (auto* midi = dynamic_cast<CTrackMidiOutConnection*>(existing)) midi->SetPendingRemoval(FALSE);
        if (id) existing->GetID(id);
        const HRESULT hr = existing->BindToConnectionGroup();
        existing->Release();
        return FAILED(hr) ? hr : S_OK;
    }

    CTrackMidiOutConnection* c = nullptr;
    HRESULT hr = ProjectServicesOf(GetProject())
                     .trackAutomation->CreateMidiOutConnection(GetProject(), id ? *id : GUID_NULL, &c);
    if (FAILED(hr) || !c) return FAILED(hr) ? hr : E_FAIL;

    // Local copies, because the setters below take pointers to GUIDs that are not const.
    GUID connType = CONN_TYPE_TRACK_MIDI, container = CONTAINER_TRACK, category = CATEGORY_TRACK, type = *paramType;
    GUID none = GUID_NULL;
    hr = c->Lock(TRUE);
    if (SUCCEEDED(hr)) hr = c->SetConnectionType(&connType);
    if (SUCCEEDED(hr)) hr = c->SetParameterAttributes(&type, number);
    if (SUCCEEDED(hr)) hr = c->SetContainerAttributes(&container, GetId(), &none);
    if (SUCCEEDED(hr)) hr = c->SetCategoryAttributes(&category, &none);
    // Made again by a redo, it is the connection it was, so the project saves as before.
    if (SUCCEEDED(hr) && id) hr = c->GetID(id);
    if (SUCCEEDED(hr)) hr = c->Lock(FALSE);
    if (SUCCEEDED(hr)) hr = ApplyMessageSettings(c, *paramType, number);
    // The message settings are complete before the holder gets the connection, and binding follows
    // only once the holder has it.
    if (SUCCEEDED(hr)) hr = Holder()->AddConnection(c);
    if (SUCCEEDED(hr)) {
        c->SetPendingRemoval(FALSE);
        hr = c->BindToConnectionGroup();
        // One that cannot join its group is taken out again: a failed add leaves the track as it
        // was, with no output that no undo step knows of.
        if (FAILED(hr)) {
            // GroupOf gives a borrowed group, so nothing is released here. The local reference
            // keeps c alive through both the Unadvise and the removal from list 0.
            if (IParamConnectionGroup* group = GroupOf(c)) group->Unadvise(c);
            Holder()->RemoveConnection(0, c);
        }
    }
    c->Release();  // the holder keeps its own reference
    return hr;
}

// Takes the connection out of its group before the holder lets go of it. S_OK does not say that
// one was found: removing a parameter that isn't there succeeds as well.
HRESULT CTrack::RemoveMidiParamConnection(const GUID* paramType, DWORD number) {
    if (!paramType) return E_POINTER;
    if (IsAudioTrack() || IsSystemTrack()) return S_FALSE;
    if (*paramType == PARAM_TYPE_NO_MIDI || *paramType == PARAM_TYPE_VEL_OFFSET) return S_FALSE;
    // Only channel 0 is protected. Controller 7 there is refused with S_FALSE, while 0x01000007,
    // the same controller on channel 1, can be removed.
    if (*paramType == PARAM_TYPE_CONTROLLER && (number >> 24) == 0) {
        const DWORD p = number & 0xFFFFFF;
        if (p == 7 || p == 10 || p == 91 || p == 93) return S_FALSE;  // every track keeps these four
    }
    if (!Holder()) return E_POINTER;
    // The same parameter may be in either of the holder's two lists, so the search goes on after a
    // hit. The reference from FindListed keeps c valid until its Release.
    for (LONG list = 0; list < 2; ++list) {
        IParamConnection* c = FindListed(Holder(), list, paramType, number);
        if (!c) continue;
        if (IParamConnectionGroup* group = GroupOf(c)) group->Unadvise(c);
        Holder()->RemoveConnection(list, c);
        c->Release();
    }
    return S_OK;
}

// Passes the five words through unchanged. A track without a holder plays nothing and answers 1,
// as does EmitHolderEvents.
LONG CTrack::EmitConnectionEvents(DWORD w0, DWORD w1, DWORD w2, DWORD w3, DWORD w4) {
    ITrackConnectionHolder* holder = Holder();
    return holder ? holder->PlayConnectionEvents(w0, w1, w2, w3, w4) : 1;
}

LONG CTrack::EmitHolderEvents(DWORD w0, DWORD w1, DWORD w2, DWORD w3, DWORD w4) {
    ITrackConnectionHolder* holder = Holder();
    return holder ? holder->PlayHolderEvents(w0, w1, w2, w3, w4) : 1;
}
