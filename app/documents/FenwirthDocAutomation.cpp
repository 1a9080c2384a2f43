// The project document's From and Thru in samples, its automation document's punch times, record
// mode and record switches, and which tracks a recording takes.
#include "app/documents/FenwirthDoc.h"

#include <functional>

#include "app/FenwirthApp.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/com/ComPtr.h"
#include "model/engine/ParamConnection.h"

namespace {

// One of the automation document's modes through its getter, as a LONG.
template <typename Mode>
HRESULT GetAutomationDocMode(CSeq* seq, HRESULT (IAutomationDoc::*get)(Mode*), Mode initial, LONG* mode) {
    // A null result pointer is told apart from a missing project: E_POINTER comes first, then
    // E_FAIL. On every failure the caller's value stays untouched.
    if (!mode) return E_POINTER;
    if (!seq) return E_FAIL;
    ComPtr<IAutomationDoc> doc;
    HRESULT hr = seq->GetAudioDocumentItem(&doc);
    if (FAILED(hr)) return hr;
    // The getter writes into a local that already holds a valid mode, so a getter that succeeds
    // without writing still yields a defined value.
    Mode m = initial;
    // The getter arrives as a pointer to member, so one body serves both the record mode and the
    // automation mode. It is applied to the raw interface pointer that Get() gives.
    hr = (doc.Get()->*get)(&m);
    if (SUCCEEDED(hr)) *mode = static_cast<LONG>(m);
    return hr;
}

// A sample count as fixed ticks on the converter: the samples' seconds made musical.
LONGLONG SamplesToFixedTicks(ITimeConvert* converter, LONG samples) {
    CXTime t;
    // The zero start is there to hand the time its converter. That has to come first, since the
    // sample count and the change to musical time below both rest on it.
    t.InitSeconds(converter, 0.0);
    t.SetSamples(static_cast<LONGLONG>(samples));
    t.MakeMusical();
    return t.GetFixedTicks();
}

// The way back from SamplesToFixedTicks. The result is a LONG, which at 48000 samples a second
// reaches about 12.4 hours.
LONG FixedTicksToSamples(ITimeConvert* converter, LONGLONG fixedTicks) {
    return static_cast<LONG>(CXTime(converter, fixedTicks).GetSamples());
}

// Reference time counts units of 100 nanoseconds, hence the factor: 15,000,000 units times 1e-7
// are 1.5 seconds, which the converter then turns into ticks.
LONGLONG RefTimeToFixedTicks(ITimeConvert* converter, LONGLONG refTime) {
    CXTime t;
    t.InitSeconds(converter, static_cast<double>(refTime) * 1e-7);
    return t.GetFixedTicks();
}

}  // namespace

// Without a project the call does nothing and tells nobody, and so does its Thru counterpart.
void CFenwirthDoc::SetFromSamples(LONG samples) {
    if (m_seq) m_seq->SetFromTime(SamplesToFixedTicks(m_seq->GetTimeServer(), samples));
}

void CFenwirthDoc::SetThruSamples(LONG samples) {
    if (m_seq) m_seq->SetThruTime(SamplesToFixedTicks(m_seq->GetTimeServer(), samples));
}

// The 0 given without a project reads the same as a From at sample 0, so a caller who must tell
// them apart has to check for the project itself.
LONG CFenwirthDoc::GetFromSamples() { return m_seq ? FixedTicksToSamples(m_seq->GetTimeServer(), m_seq->GetFromTime()) : 0; }

LONG CFenwirthDoc::GetThruSamples() { return m_seq ? FixedTicksToSamples(m_seq->GetTimeServer(), m_seq->GetThruTime()) : 0; }

LONGLONG CFenwirthDoc::GetPunchIn() {
    ComPtr<IAutomationDoc> doc;
    LONGLONG rt = 0;
    // The tests run left to right, so the document is asked only once it was really obtained. Each
    // failure ends as tick 0.
    if (!m_seq || FAILED(m_seq->GetAudioDocumentItem(&doc)) || FAILED(doc->GetPunchIn(&rt))) return 0;
    return RefTimeToFixedTicks(m_seq->GetTimeServer(), rt);
}

LONGLONG CFenwirthDoc::GetPunchOut() {
    ComPtr<IAutomationDoc> doc;
    LONGLONG rt = 0;
    if (!m_seq || FAILED(m_seq->GetAudioDocumentItem(&doc)) || FAILED(doc->GetPunchOut(&rt))) return 0;
    return RefTimeToFixedTicks(m_seq->GetTimeServer(), rt);
}

HRESULT CFenwirthDoc::SetPunchIn(const CXTime& time) {
    if (!m_seq) return E_FAIL;
    ComPtr<IAutomationDoc> doc;
    const HRESULT hr = m_seq->GetAudioDocumentItem(&doc);
    // The time goes out as seconds through its own converter, so the project's time server is not
    // needed here, unlike in GetPunchIn.
    return FAILED(hr) ? hr : doc->SetPunchIn(SecondsToRefTime(time.GetSeconds()));
}

HRESULT CFenwirthDoc::SetPunchOut(const CXTime& time) {
    if (!m_seq) return E_FAIL;
    ComPtr<IAutomationDoc> doc;
    const HRESULT hr = m_seq->GetAudioDocumentItem(&doc);
    return FAILED(hr) ? hr : doc->SetPunchOut(SecondsToRefTime(time.GetSeconds()));
}

HRESULT CFenwirthDoc::SetAutomationRecordMode(LONG mode) {
    if (!m_seq) return E_FAIL;
    ComPtr<IAutomationDoc> doc;
    const HRESULT hr = m_seq->GetAudioDocumentItem(&doc);
    return FAILED(hr) ? hr : doc->SetRecordMode(static_cast<AUTOMATION_RECORDMODE>(mode));
}

HRESULT CFenwirthDoc::GetAutomationRecordMode(LONG* mode) {
    // Touch is only the local's starting value. When the call fails the caller does not receive
    // it, so the HRESULT has to be checked before the mode is used.
    return GetAutomationDocMode(m_seq, &IAutomationDoc::GetRecordMode, fwauto::AUTOMATION_RECORDMODE_TOUCH, mode);
}

HRESULT CFenwirthDoc::SetAutomationMode(LONG mode) {
    if (!m_seq) return E_FAIL;
    ComPtr<IAutomationDoc> doc;
    const HRESULT hr = m_seq->GetAudioDocumentItem(&doc);
    return FAILED(hr) ? hr : doc->SetAutomationMode(static_cast<AUTOMATION_MODE>(mode));
}

HRESULT CFenwirthDoc::GetAutomationMode(LONG* mode) {
    return GetAutomationDocMode(m_seq, &IAutomationDoc::GetAutomationMode, fwauto::AUTOMATION_MODE_NONE, mode);
}

// Runs fn on one group after another. The return value is the first failure of fn, or the failure
// that kept the walk from starting.
HRESULT CFenwirthDoc::ForEachConnectionGroup(BOOL offsetableOnly,
                                             const std::function<HRESULT(IParamConnectionGroup*)>& fn) {
    if (!m_seq) return E_FAIL;
    ComPtr<IParamConnectionGroups> groups;
    HRESULT hr = m_seq->GetAudioParamInterface(&groups);
    if (FAILED(hr)) return hr;
    ComPtr<IEnumParamConnectionGroups> all;
    hr = offsetableOnly ? groups->EnumOffsetable(&all) : groups->Enum(&all);
    if (FAILED(hr)) return hr;
    // Success without an enumerator means that no group can take an offset, which is fine; for the
    // plain enumeration of all groups it is an error.
    if (!all) return offsetableOnly ? S_OK : E_UNEXPECTED;
    // A group that refuses does not keep the others from being switched; its failure is told.
    HRESULT result = S_OK;
    for (;;) {
        // The pointer lives for one round only, so each group is released before the next is
        // fetched.
        ComPtr<IParamConnectionGroup> group;
        ULONG fetched = 0;
        if (all->Next(1, &group, &fetched) != S_OK || fetched != 1 || !group) break;
        hr = fn(group.Get());
        // The first failure wins: results of S_OK, E_FAIL and E_ACCESSDENIED are told as E_FAIL,
        // and the third group was still visited.
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

HRESULT CFenwirthDoc::EnableAutomationRecord(BOOL enable) {
    return ForEachConnectionGroup(FALSE, [enable](IParamConnectionGroup* g) { return g->EnableRecord(enable ? TRUE : FALSE); });
}

namespace {
// Some group of the project counted by the groups' query; FALSE when they cannot say.
BOOL SomeGroupCounted(CSeq* project, HRESULT (STDMETHODCALLTYPE IParamConnectionGroups::*count)(ULONG*)) {
    ComPtr<IParamConnectionGroups> groups;
    ULONG n = 0;
    // The tests stand in order of need: no project, no groups interface, then a failing count. Any
    // of them answers FALSE, the same as a count of zero.
    if (!project || FAILED(project->GetAudioParamInterface(&groups)) || FAILED((groups.Get()->*count)(&n)))
        return FALSE;
    return n > 0 ? TRUE : FALSE;
}
}  // namespace

// One group in offset mode is enough for TRUE, so a project with mixed groups counts as being in
// offset mode.
BOOL CFenwirthDoc::IsAutomationOffsetMode() {
    return SomeGroupCounted(m_seq, &IParamConnectionGroups::GetOffsetModeCount);
}

HRESULT CFenwirthDoc::SetAutomationOffsetMode(BOOL on) {
    ComPtr<IParamConnectionGroups> groups;
    HRESULT hr = m_seq ? m_seq->GetAudioParamInterface(&groups) : E_FAIL;
    if (FAILED(hr)) return hr;
    groups->SetDefaultOffsetMode(on ? TRUE : FALSE);
    // Off reaches every group; on only those whose parameters can take an offset.
    return ForEachConnectionGroup(on, [on](IParamConnectionGroup* g) { return g->SetNotifyMode(on ? TRUE : FALSE); });
}

BOOL CFenwirthDoc::IsAutomationRecordEnabled() {
    return SomeGroupCounted(m_seq, &IParamConnectionGroups::GetRecordEnabledCount);
}

BOOL CFenwirthDoc::WillTrackRecord(CTrack* track) {
    const CFenwirthApp* app = GetFenwirthApp();
    // Without the program object the option counts as off, and only armed tracks can record.
    return WillTrackRecord(track, app && app->Options().allowUnArmedRecord);
}

// An armed track is judged by its input alone. An unarmed one needs the option, an output unless
// it is the system track, and to be the current track.
BOOL CFenwirthDoc::WillTrackRecord(CTrack* track, BOOL allowUnArmed) {
    if (!track) return FALSE;
    CStrip& strip = track->GetStrip();
    if (strip.GetRecordArm()) {
        IStripInputFilter* filter = strip.GetInputFilter();
        // The condition is the whole of the two tests joined by ||. An input of -1 means none of
        // its own, and then the filter's inputs still count.
        return strip.GetInput() != -1 || (filter && filter->HasAnyInput()) ? TRUE : FALSE;
    }
    if (!allowUnArmed) return FALSE;
    if (strip.GetOutput() < 0 && !track->IsSystemTrack()) return FALSE;
    return track->GetId() == m_currentTrack ? TRUE : FALSE;
}
