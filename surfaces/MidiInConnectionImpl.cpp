/*
 * Turns incoming MIDI into parameter values and sends parameter changes back as feedback. Short
 * events, system-exclusive messages and note-offs are each decoded to a value in [0, 1] and passed
 * to Deliver, which notifies the parameter's group; OnNotify is the way back, from the group to
 * the feedback output. Both directions keep the last value up to date, because toggles and
 * relative modes start from it. Setters that change what the connection listens to go through
 * Rekey, and a saved record must be applied before the connection is registered.
 */
#include "surfaces/MidiInConnectionImpl.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "model/Event.h"
#include "model/EventKinds.h"
#include "model/Seq.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"
#include "platform/mfc/File.h"
#include "surfaces/MidiInConnectionMgr.h"

namespace {

constexpr LONG kResultOk = 22;
constexpr LONG kResultShortRead = 4;

// Something that is not a number fails the first comparison and gives 0.
double Unit(double x) { return x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0; }

std::u16string Text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

}  // namespace

HRESULT CMidiInConnectionImpl::Create(IUnknown* document, CMidiInConnectionMgr* manager, CMidiInConnectionImpl** out) {
    if (out) *out = nullptr;
    // E_UNEXPECTED when only the manager is absent; E_POINTER when out or the document is null as
    // well.
    if (!manager) return out && document ? E_UNEXPECTED : E_POINTER;
    const HRESULT hr = CreateRegistered(document, out, [] { return new (std::nothrow) CMidiInConnectionImpl; });
    if (SUCCEEDED(hr)) {
        (*out)->m_manager = manager;
        // Track may throw. The manager pointer is then cleared before Release, so the destructor
        // does not untrack a connection that was never tracked.
        try {
            manager->Track(*out);
        } catch (...) {
            (*out)->m_manager = nullptr;
            (*out)->Release();
            *out = nullptr;
            return E_OUTOFMEMORY;
        }
    }
    return hr;
}

CMidiInConnectionImpl::~CMidiInConnectionImpl() {
    if (m_manager) m_manager->Untrack(this);
}

STDMETHODIMP CMidiInConnectionImpl::QueryInterface(REFIID riid, void** object) {
    return CParamConnection::QueryInterface(riid, object);
}
STDMETHODIMP_(ULONG) CMidiInConnectionImpl::AddRef() { return CParamConnection::AddRef(); }
STDMETHODIMP_(ULONG) CMidiInConnectionImpl::Release() { return CParamConnection::Release(); }

// Changes a field while the connection is out of the manager, so it is never registered under a
// description that no longer fits. If Remove fails, the change is not made. A refused change still
// leads to Add: SetChannel(16) takes the connection out, gets E_INVALIDARG and puts it back on its
// old channel. The change's own error is reported before that of Add.
template <class Change>
HRESULT CMidiInConnectionImpl::Rekey(Change change) {
    if (!m_registered || !m_manager) return change();
    HRESULT hr = m_manager->Remove(this);
    if (FAILED(hr)) return hr;
    const HRESULT changed = change();
    hr = m_manager->Add(this);
    return FAILED(changed) ? changed : hr;
}

// This and the overrides below wrap the base setter in Rekey. They are virtual, so a call through
// the base class is rekeyed too; the qualified name inside keeps the override from calling itself.
HRESULT CMidiInConnectionImpl::SetMsgType(DWORD type) {
    return Rekey([&] { return CBaseMidiConnection::SetMsgType(type); });
}
HRESULT CMidiInConnectionImpl::SetCtrlNum(WORD number) {
    return Rekey([&] { return CBaseMidiConnection::SetCtrlNum(number); });
}
HRESULT CMidiInConnectionImpl::SetNoteNum(WORD number) {
    return Rekey([&] { return CBaseMidiConnection::SetNoteNum(number); });
}
HRESULT CMidiInConnectionImpl::SetNrpnNum(WORD number) {
    return Rekey([&] { return CBaseMidiConnection::SetNrpnNum(number); });
}
HRESULT CMidiInConnectionImpl::SetRpnNum(WORD number) {
    return Rekey([&] { return CBaseMidiConnection::SetRpnNum(number); });
}
HRESULT CMidiInConnectionImpl::SetChannel(WORD channel) {
    return Rekey([&] { return CBaseMidiConnection::SetChannel(channel); });
}
HRESULT CMidiInConnectionImpl::SetPort(WORD port) {
    return Rekey([&] { return CBaseMidiConnection::SetPort(port); });
}
HRESULT CMidiInConnectionImpl::SetSysxPrefix(const BYTE* bytes, DWORD count) {
    return Rekey([&] { return CBaseMidiConnection::SetSysxPrefix(bytes, count); });
}

// Goes through Rekey like the channel, though the flag lives in this class.
HRESULT CMidiInConnectionImpl::SetOmni(BOOL omni) {
    return Rekey([&] {
        m_omni = omni ? TRUE : FALSE;
        return S_OK;
    });
}

// No Rekey: the mode only decides how ControllerValue reads a message that has already arrived.
HRESULT CMidiInConnectionImpl::SetMode(DWORD mode) {
    if (mode > MODE_RELATIVE_SCALE) return E_INVALIDARG;
    m_mode = mode;
    return S_OK;
}

void CMidiInConnectionImpl::SetLastValue(double value) {
    // Taken before the base class overwrites the old value: going from 0.25 to 0.75 leaves a delta
    // of 0.5.
    m_lastDelta = value - GetLastValue();
    CBaseMidiConnection::SetLastValue(value);
}

// S_FALSE means it was registered already, so Start can be called again without adding it twice.
HRESULT CMidiInConnectionImpl::Register() {
    if (m_registered) return S_FALSE;
    if (!m_manager) return E_FAIL;
    return m_manager->Add(this);
}

void CMidiInConnectionImpl::Start() {
    ComPtr<IParamConnectionGroup> group;
    // Binds only when there is no group yet, so a second Start does not reset the last value.
    // Registration follows even if binding fails; Deliver drops values until there is a group.
    if ((FAILED(GetConnectionGroup(&group)) || !group) && SUCCEEDED(BindToConnectionGroup())) {
        // Toggles and steps go on from the value the parameter has.
        double value = 0.0;
        if (SUCCEEDED(GetCurrentValue(&value))) SetLastValue(value);
    }
    Register();
}

HRESULT CMidiInConnectionImpl::Unregister() {
    if (!m_registered) return S_FALSE;
    if (!m_manager) return E_FAIL;
    return m_manager->Remove(this);
}

void CMidiInConnectionImpl::Detach() {
    // Made inactive first, so a message that arrives before the removal is done changes nothing.
    SetInactive(TRUE);
    Unregister();
}

IConnectionOwner* CMidiInConnectionImpl::GetOwner() { return m_manager; }

BOOL CMidiInConnectionImpl::BelongsToProject(CSeq* project) {
    if (!project) return FALSE;
    ComPtr<IParamConnectionGroups> groups;
    if (FAILED(project->GetAudioParamInterface(&groups)) || !groups) return FALSE;
    // The project's parameter interface serves as the document to compare with this connection's
    // own.
    return IsEqualDoc(groups.Get()) == S_OK ? TRUE : FALSE;
}

// FALSE tells the caller to ignore the message, and v is then not set. In absolute mode 64 of 127
// gives about 0.504. In the relative modes the incoming number is a key into a table: if 65 is
// listed with a step of 0.01, a last value of 0.5 becomes 0.51.
BOOL CMidiInConnectionImpl::ControllerValue(int value, int top, double* v) const {
    switch (m_mode) {
    case MODE_ABSOLUTE: *v = double(value) / top; return TRUE;
    case MODE_TOGGLE:
        // Only the one chosen number flips the parameter, so a button that sends another number on
        // release does not flip it back.
        if (value != GetToggleValue()) return FALSE;
        *v = Toggled();
        return TRUE;
    case MODE_RELATIVE_STEP: {
        // A number missing from the table still returns TRUE with the last value, so the same
        // value is delivered again.
        const auto at = m_steps.find(WORD(value));
        *v = at == m_steps.end() ? GetLastValue() : GetLastValue() + at->second;
        return TRUE;
    }
    case MODE_RELATIVE_SCALE: {
        const auto at = m_scales.find(WORD(value));
        *v = at == m_scales.end() ? GetLastValue() : GetLastValue() * at->second;
        return TRUE;
    }
    default: return FALSE;
    }
}

void CMidiInConnectionImpl::Deliver(double v) {
    // A value that is infinite or not a number stops here, before it can become the last value
    // that later steps build on.
    if (!std::isfinite(v)) return;
    ComPtr<IParamConnectionGroup> group;
    if (FAILED(GetConnectionGroup(&group)) || !group) return;
    // Set once a group is known to exist, so an unbound connection keeps its old last value.
    SetLastValue(v);
    // A value from the controller is the parameter's as one set on its control is: a switched-off
    // group (a MIDI track's value not yet sent) is switched on, or the track would not keep it.
    if (group->IsGroupEnabled() != S_OK) group->EnableGroup(TRUE);
    // With echo to all, no member is the source, so this connection hears the value back too.
    IParamConnection* source = m_echoToAll ? reinterpret_cast<IParamConnection*>(fwauto::kFromNoMemberTimeout)
                                           : static_cast<IParamConnection*>(this);
    // The controller moved it: it is not told its own move back, but the feedback knows it.
    if (m_manager) m_heardDevice = m_manager->GetDeliveringDevice();
    // The feedback works from its own copy of the description, so it is refreshed in case a setter
    // has run since the last message.
    m_feedback.Describe(*this);
    m_feedback.SetInactive(IsInactive());
    // Suspended across both calls below. With echo to all, Notify can come back into OnNotify,
    // which uses this same feedback object.
    m_feedback.SetSuspended(TRUE);
    group->Notify(source, v, FALSE);
    m_feedback.SendValue(v, m_heardDevice);
    m_feedback.SetSuspended(FALSE);
    if (m_manager) m_manager->NoteMoved();
}

// Checks only that the event's kind fits the message type. The number, channel and port are not
// compared here, so the caller must already have chosen the connection by them.
void CMidiInConnectionImpl::HandleShortEvent(const CEvent& e) {
    if (IsInactive()) return;
    const BYTE kind = e.GetKind();
    double v = 0.0;
    switch (GetMsgType()) {
    case MT_CONTROLLER:
        if (kind != EventKind::CONTROL || !ControllerValue(e.GetCtrlVal(), 127, &v)) return;
        break;
    case MT_NRPN:
    case MT_RPN:
        if (kind != (GetMsgType() == MT_NRPN ? EventKind::NRPN : EventKind::RPN)) return;
        if (!ControllerValue(e.GetCtrlVal(), 16383, &v)) return;
        break;
    case MT_WHEEL:
        if (kind != EventKind::WHEEL) return;
        v = e.GetValue14() / 16383.0;
        break;
    case MT_NOTE_TOGGLE:
        // Velocity 0 is a release, so pressing and letting go flips the parameter once, not twice.
        if (kind != EventKind::NOTE || e.GetVelocity() == 0) return;
        v = Toggled();
        break;
    case MT_NOTE_GATE:
        if (kind != EventKind::NOTE) return;
        // Follows the key: 1 while it is held and 0 on a note-on with velocity 0. Separate
        // note-offs come through HandleNoteOff.
        v = e.GetVelocity() > 0 ? 1.0 : 0.0;
        break;
    case MT_CHANNEL_AFTERTOUCH:
        if (kind != EventKind::CHANAFT) return;
        v = e.GetAftVal() / 127.0;
        break;
    default: return;
    }
    // The inner clamp catches relative steps that run past the ends, such as 0.95 + 0.1. With an
    // edge margin of 0.1, controller value 114 is about 0.898 and becomes about 0.997.
    Deliver(Unit(RemoveEdgeMargin(Unit(v))));
}

// TRUE means the message belongs to this connection, even when it is inactive and nothing is
// delivered, so a caller can tell a claimed message from a foreign one.
BOOL CMidiInConnectionImpl::HandleSysxEvent(const BYTE* bytes, DWORD length) {
    const DWORD type = GetMsgType();
    DWORD valueBytes = 0;
    if (type == MT_SYSX_7BIT) valueBytes = 1;
    else if (type == MT_SYSX_14BIT_MSB_FIRST || type == MT_SYSX_14BIT_LSB_FIRST) valueBytes = 2;
    else return FALSE;
    const std::vector<BYTE>& prefix = GetSysxPrefix();
    const std::vector<BYTE>& suffix = GetSysxSuffix();
    // The exact length is checked first, so the comparisons and value reads below stay inside the
    // buffer. With a one-byte prefix and suffix and a 7-bit value it must be 3.
    if (!bytes || length != prefix.size() + valueBytes + suffix.size()) return FALSE;
    if (!std::equal(prefix.begin(), prefix.end(), bytes)) return FALSE;
    // The suffix is compared too: another message of the same length and prefix is not ours.
    if (!std::equal(suffix.begin(), suffix.end(), bytes + prefix.size() + valueBytes)) return FALSE;
    if (IsInactive()) return TRUE;
    const BYTE* value = bytes + prefix.size();
    double position = 0.0;
    if (valueBytes == 1) {
        position = (value[0] & 0x7F) / 127.0;
    } else {
        // Joins what ValueToEvent splits: with the high byte first, 64 and 0 give 8192, a position
        // of about 0.5. The mask drops a stray top bit.
        const int high = (type == MT_SYSX_14BIT_MSB_FIRST ? value[0] : value[1]) & 0x7F;
        const int low = (type == MT_SYSX_14BIT_MSB_FIRST ? value[1] : value[0]) & 0x7F;
        position = (high * 128 + low) / 16383.0;
    }
    // Deliver returns nothing, so the group is looked up here to report FALSE when the value has
    // nowhere to go.
    ComPtr<IParamConnectionGroup> group;
    if (FAILED(GetConnectionGroup(&group)) || !group) return FALSE;
    Deliver(Unit(PositionToValue(position)));
    return TRUE;
}

void CMidiInConnectionImpl::HandleNoteOff(BYTE note, BYTE channel) {
    // Only gates care about a release. Unlike HandleShortEvent, this compares the note and channel
    // itself.
    if (IsInactive() || GetMsgType() != MT_NOTE_GATE || GetNoteNum() != note || GetChannel() != channel) return;
    Deliver(0.0);
}

STDMETHODIMP CMidiInConnectionImpl::OnNotify(double value) {
    // Toggles and relative steps start from the parameter's value, wherever it came from.
    SetLastValue(value);
    // The last value is already stored by now, so toggles and steps stay right even without a
    // feedback output.
    IMidiFeedbackOut* out = m_manager ? m_manager->GetFeedbackOut() : nullptr;
    if (!out) return S_OK;
    ComPtr<IParamConnectionGroup> group;
    if (FAILED(GetConnectionGroup(&group)) || !group) return S_OK;
    // Output, description and inactive flag are handed over on each change, so the feedback does
    // not act on settings from an earlier call.
    m_feedback.SetOut(out);
    m_feedback.Describe(*this);
    m_feedback.SetInactive(IsInactive());
    // A message with no output form (a toggling note) sends nothing.
    m_feedback.Notify(group.Get(), IsOffsetable() == S_OK, m_heardDevice);
    return S_OK;
}

STDMETHODIMP CMidiInConnectionImpl::GetParamInfo(_MP_PARAMINFO* info) {
    // Both note types yield only 0 or 1, so the parameter is described as a switch.
    const bool twoState = GetMsgType() == MT_NOTE_TOGGLE || GetMsgType() == MT_NOTE_GATE;
    return FillUnitParamInfo(info, twoState ? MPT_BOOL : MPT_FLOAT, twoState ? u'%' : u'#');
}

// Fills the record in stages and stops at the first failure, so out may be partly filled when an
// error comes back.
HRESULT CMidiInConnectionImpl::GetRecord(MidiInRecord* out) {
    if (!out) return E_POINTER;
    MidiOutRecord& r = out->connection;
    ToRecord(&r);
    LPWSTR name = nullptr;
    HRESULT hr = GetName(&name);
    if (FAILED(hr)) return hr;
    r.name = Text(name);
    // The name arrives in COM task memory that the caller must free; Text has copied it, and gives
    // an empty string for null.
    CoTaskMemFree(name);
    if (FAILED(hr = GetConnectionType(&r.connectionType))) return hr;
    if (FAILED(hr = GetContainerAttributes(&r.container, &r.containerNumber, &r.object))) return hr;
    if (FAILED(hr = GetCategoryAttributes(&r.category, &r.categoryClass))) return hr;
    if (FAILED(hr = GetParameterAttributes(&r.parameterType, &r.parameterNumber))) return hr;
    if (FAILED(hr = GetNeutralValue(&r.neutral))) return hr;
    out->registered = m_registered;
    out->mode = m_mode;
    out->omni = m_omni;
    out->transient = m_transient;
    out->reserved = m_reserved;
    out->steps.assign(m_steps.begin(), m_steps.end());
    out->scales.assign(m_scales.begin(), m_scales.end());
    return S_OK;
}

// Every check, FromRecord's included, comes before the first change, so a refused record leaves
// the connection as it was. A failure while setting the attributes further down comes after the
// description has been replaced.
HRESULT CMidiInConnectionImpl::ApplyRecord(const MidiInRecord& in) {
    const MidiOutRecord& r = in.connection;
    if (in.mode > MODE_RELATIVE_SCALE || !std::isfinite(in.reserved) || !std::isfinite(r.neutral)) return E_INVALIDARG;
    for (const auto& entry : in.steps)
        if (!std::isfinite(entry.second)) return E_INVALIDARG;
    for (const auto& entry : in.scales)
        if (!std::isfinite(entry.second)) return E_INVALIDARG;
    if (m_registered) return E_UNEXPECTED;  // a loaded connection is registered afresh
    HRESULT hr = FromRecord(r);
    if (FAILED(hr)) return hr;
    m_mode = in.mode;
    m_omni = in.omni ? TRUE : FALSE;
    m_transient = in.transient ? TRUE : FALSE;
    m_reserved = in.reserved;
    m_steps.clear();
    m_scales.clear();
    // If a key occurs twice in the record, the later entry wins.
    for (const auto& [key, step] : in.steps) m_steps[key] = step;
    for (const auto& [key, factor] : in.scales) m_scales[key] = factor;
    // A record without a category is taken as a track's.
    GUID category = r.category == GUID_NULL ? CATEGORY_TRACK : r.category;
    // Local copies, because the attribute setters take pointers to data that is not const and the
    // record is.
    GUID type = r.connectionType, container = r.container, object = r.object, categoryClass = r.categoryClass,
         parameterType = r.parameterType;
    std::u16string name = r.name;
    // The attributes go in between Lock calls; the lock is let go whatever fails, or the
    // connection would never bind to its group.
    Lock(TRUE);
    hr = SetName(name.data());
    if (SUCCEEDED(hr)) hr = SetConnectionType(&type);
    if (SUCCEEDED(hr)) hr = SetContainerAttributes(&container, r.containerNumber, &object);
    if (SUCCEEDED(hr)) hr = SetCategoryAttributes(&category, &categoryClass);
    if (SUCCEEDED(hr)) hr = SetParameterAttributes(&parameterType, r.parameterNumber);
    if (SUCCEEDED(hr)) hr = SetNeutralValue(r.neutral);
    // The unlock's own result counts only when all the attributes went in; otherwise the first
    // failure is returned.
    const HRESULT unlocked = Lock(FALSE);
    return FAILED(hr) ? hr : unlocked;
}

// The record is collected and turned into bytes before the single write, so a failed GetRecord
// puts nothing in the file. A null result pointer means nothing is saved at all.
void CMidiInConnectionImpl::Save(CFile* file, CSeq*, LONG* result) {
    if (!result) return;
    MidiInRecord record;
    if (!file || FAILED(GetRecord(&record))) {
        *result = kResultShortRead;
        return;
    }
    const std::vector<BYTE> bytes = MidiInRecordBytes(record);
    if (!file->Write(bytes.data(), UINT(bytes.size()))) {
        *result = kResultShortRead;
        return;
    }
    *result = kResultOk;
}

// The record is read whole before any of it is applied. One that reads well but is refused, for
// example because the connection is already registered, reports the same code as a failed read.
void CMidiInConnectionImpl::Load(CFile* file, CSeq*, LONG* result) {
    if (!result) return;
    MidiInRecord record;
    if (!file || !ReadMidiInRecord(file, &record)) {
        *result = kResultShortRead;
        return;
    }
    *result = SUCCEEDED(ApplyRecord(record)) ? kResultOk : kResultShortRead;
}
