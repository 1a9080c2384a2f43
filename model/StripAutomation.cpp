// Strip values that live in the automation server's parameter groups (volume, pan, the automated
// parts of the key and velocity offsets), remembered by the track while it has no group, and the
// sequencer core's playback filters of a track.
#include <cmath>
#include <cstdint>

#include "model/engine/ParamConnection.h"
#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "model/engine/SeqTrackFilters.h"

namespace {

constexpr double kVolumeNeutral = 101.0 / 127.0;
constexpr double kPanNeutral = 0.5;

// The parameter a value is remembered under while the track has no group.
struct AutomatedParam {
    const GUID* type;
    DWORD number;
    double neutral;
};

AutomatedParam ParamOf(bool audio, bool pan) {
    if (audio) return pan ? AutomatedParam{&PARAM_TYPE_PAN, kAnyParamNumber, kPanNeutral}
                          : AutomatedParam{&PARAM_TYPE_VOLUME, kAnyParamNumber, kVolumeNeutral};
    return pan ? AutomatedParam{&PARAM_TYPE_CONTROLLER, 10, kPanNeutral}
               : AutomatedParam{&PARAM_TYPE_CONTROLLER, 7, kVolumeNeutral};
}

// The group of the value (not AddRef'ed); null without one.
IParamConnectionGroup* GroupOf(CTrack* track, bool audio, bool pan) {
    if (audio) return pan ? track->GetAudioPanGroup() : track->GetAudioVolumeGroup();
    return track->GetMidiParamGroup(pan ? 10 : 7);
}

// The server's default offset mode; FALSE when the group collection cannot be had.
bool AskOffsetMode(CTrack* track, bool* mode) {
    *mode = false;
    IParamConnectionGroups* groups = nullptr;
    if (FAILED(track->GetParamConnectionGroups(&groups)) || !groups) return false;
    LONG m = 0;
    const HRESULT hr = groups->GetDefaultOffsetMode(&m);
    groups->Release();
    *mode = SUCCEEDED(hr) && m != 0;
    return true;
}

BOOL IsEngineBusy(CTrack* track) {
    return ProjectServicesOf(track->GetProject()).engineObjects->IsSequencerBusy();
}

// The connection argument of a notification: all bits set while the sequencer runs.
IParamConnection* NotifySource(CTrack* track) {
    return IsEngineBusy(track) ? reinterpret_cast<IParamConnection*>(~std::uintptr_t{0}) : nullptr;
}

}  // namespace

// Only a track's own strip acts on the project (a snapshot of it does not).
CSeq* CStrip::GetProject() const { return m_track && &m_track->GetStrip() == this ? m_track->GetProject() : nullptr; }

double CStrip::GetAutomatedValue(bool pan) {
    if (!m_track) return 0.0;
    const bool audio = m_track->IsAudioTrack() != FALSE;
    if (IParamConnectionGroup* group = GroupOf(m_track, audio, pan)) {
        double v = 0.0;
        if (group->GetCurrentValue(&v) != S_OK) v = 0.0;
        return v;
    }
    bool offsetMode = false;
    AskOffsetMode(m_track, &offsetMode);
    const AutomatedParam p = ParamOf(audio, pan);
    double value = 0.0, offset = 0.0;
    m_track->GetRememberedValue(p.type, p.number, &value, &offset, nullptr);
    return offsetMode ? offset : value;
}

void CStrip::SetAutomatedValue(bool pan, double value) {
    if (!m_track || m_track->IsSystemTrack()) return;
    if (!(value >= 0.0 && value <= 1.0)) return;  // NaN too
    const bool audio = m_track->IsAudioTrack() != FALSE;
    if (IParamConnectionGroup* group = GroupOf(m_track, audio, pan)) {
        if (!audio && group->IsGroupEnabled() != S_OK) group->EnableGroup(TRUE);
        group->Notify(NotifySource(m_track), value, FALSE);
        return;
    }
    const AutomatedParam p = ParamOf(audio, pan);
    m_track->EraseRememberedValue(p.type, p.number);
    bool offsetMode = false;
    if (!AskOffsetMode(m_track, &offsetMode)) return;
    if (offsetMode) m_track->SetRememberedValue(p.type, p.number, p.neutral, value, 1);
    else m_track->SetRememberedValue(p.type, p.number, value, p.neutral, 1);
}

BOOL CStrip::IsAutomatedValueEnabled(bool pan) {
    if (!m_track) return TRUE;
    IParamConnectionGroup* group = GroupOf(m_track, m_track->IsAudioTrack() != FALSE, pan);
    return !group || group->IsGroupEnabled() == S_OK;
}

void CStrip::EnableAutomatedValue(bool pan, BOOL enabled) {
    if (!m_track || m_track->IsSystemTrack()) return;
    if (IParamConnectionGroup* group = GroupOf(m_track, m_track->IsAudioTrack() != FALSE, pan))
        if ((group->IsGroupEnabled() == S_OK) != (enabled != FALSE)) group->EnableGroup(enabled);
}

double CStrip::GetVolume() { return GetAutomatedValue(false); }
double CStrip::GetPan() { return GetAutomatedValue(true); }
void CStrip::SetVolume(double value) { SetAutomatedValue(false, value); }
void CStrip::SetPan(double value) {
    SetAutomatedValue(true, value);
    // The engine's track keeps the pan beside the strip's own, on its own scale.
    if (m_track && !m_track->IsSystemTrack() && m_link->HasAudioBridge(m_track)) m_link->UpdateTrackPan(m_track, GetPan());
}

LONG CStrip::GetOffsetAutomationAt(bool velocity, const CXTime& time) {
    if (!m_track) return 0;
    IParamConnectionGroup* group = velocity ? m_track->GetVelocityOffsetGroup() : m_track->GetKeyOffsetGroup();
    if (!group) return 0;
    LONGLONG refTime = time.GetRefTime();
    double v = 0.5;
    if (FAILED(group->GetValueAt(refTime, &v))) v = 0.5;
    group->Release();
    // A group value outside 0..1 would give an offset the strip cannot hold.
    if (std::isnan(v)) v = 0.5;
    v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    return static_cast<LONG>(v * 254.0 + 0.5) - 127;
}

LONG CStrip::GetKeyOffsetAutomationAt(const CXTime& time) { return GetOffsetAutomationAt(false, time); }
LONG CStrip::GetVelocityOffsetAutomationAt(const CXTime& time) { return GetOffsetAutomationAt(true, time); }

LONG CStrip::GetKeyOffsetAutomation() {
    CSeq* project = GetProject();
    if (!project) return 0;
    CXTime now;
    return GetKeyOffsetAutomationAt(*project->GetNowTime(&now));
}

LONG CStrip::GetVelocityOffsetAutomation() {
    CSeq* project = GetProject();
    if (!project) return 0;
    CXTime now;
    return GetVelocityOffsetAutomationAt(*project->GetNowTime(&now));
}

namespace {

// Forwards a filter to the core for the strip's track when its project is the one the sequencer
// plays; otherwise nothing is done (and nothing remembered).
template <class Call>
void ForwardFilter(CTrack* track, Call call) {
    if (!track) return;
    CSeq* project = track->GetProject();
    const ProjectServices& services = ProjectServicesOf(project);
    if (!project || services.engineObjects->GetEngineSeq() != project) return;
    const LONG i = track->GetIndex();
    if (i >= 0 && i < 2048) call(services.trackFilters, static_cast<WORD>(i));
}

}  // namespace

void CStrip::SetNoteFilter(BOOL enable, LONG channel, LONG key) {
    ForwardFilter(m_track, [&](ISeqTrackFilters* c, WORD i) { c->SetTrackNoteFilter(i, enable, channel, key); });
}
void CStrip::SetKeyAftertouchFilter(BOOL enable, LONG channel, LONG key) {
    ForwardFilter(m_track, [&](ISeqTrackFilters* c, WORD i) { c->SetTrackKeyPressureFilter(i, enable, channel, key); });
}
void CStrip::SetControllerFilter(BOOL enable, LONG channel, LONG controller) {
    ForwardFilter(m_track, [&](ISeqTrackFilters* c, WORD i) { c->SetTrackControllerFilter(i, enable, channel, controller); });
}
void CStrip::SetRpnFilter(BOOL enable, LONG channel, LONG parameter) {
    ForwardFilter(m_track, [&](ISeqTrackFilters* c, WORD i) { c->SetTrackRpnFilter(i, enable, channel, parameter); });
}
void CStrip::SetNrpnFilter(BOOL enable, LONG channel, LONG parameter) {
    ForwardFilter(m_track, [&](ISeqTrackFilters* c, WORD i) { c->SetTrackNrpnFilter(i, enable, channel, parameter); });
}
void CStrip::SetWheelFilter(BOOL enable, LONG channel) {
    ForwardFilter(m_track, [&](ISeqTrackFilters* c, WORD i) { c->SetTrackWheelFilter(i, enable, channel); });
}
void CStrip::SetChannelAftertouchFilter(BOOL enable, LONG channel) {
    ForwardFilter(m_track, [&](ISeqTrackFilters* c, WORD i) { c->SetTrackChannelPressureFilter(i, enable, channel); });
}
