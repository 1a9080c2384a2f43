/*
 * Connects a project to its time and transport hosts, its soft-synth rack, its plug-in hosts and
 * its automation recording. Time conversions go to the project's current tempo map, meter map or
 * services and give zero or empty results when that object is absent. Rack changes rewrite the
 * port numbers stored in the tracks, because hardware MIDI ports and synths share one numbering.
 * Work on the engine first checks that the engine holds this project. The automation calls search
 * the audio parameter groups and walk what they find.
 */
#include "model/SeqHosts.h"
#include "model/GroupSearch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "model/engine/ParamConnection.h"
#include "model/AutomationIds.h"
#include "model/EnvelopeParamConnection.h"
#include "model/MeterMap.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/SeqEngineObjects.h"
#include "model/Strip.h"
#include "model/TempoMap.h"
#include "model/TimeInterfaces.h"
#include "model/Track.h"
#include "model/engine/SeqProjectServices.h"

namespace {

// Pins a value outside the LONG range to the nearer end; a plain cast would wrap it to a wrong,
// perhaps negative, number.
LONG ClampToLong(LONGLONG v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<LONG>(v);
}

// The SMPTE reader splits its text in place and accepts anything; typed text is checked first so
// that a word is refused rather than read as zero, and copied so the caller's text stays intact.
constexpr int kMaxTimeText = 64;

// Accepts digits, colons, spaces, bars and dots, with at least one digit: "01:02:03" passes, "::"
// and "12a" do not. The longest text taken has 63 characters, which leaves room for the
// terminator. The buffer may be used only when the result is TRUE.
BOOL CopyTimeText(LPCWSTR text, WCHAR (&buffer)[kMaxTimeText]) {
    if (!text) return FALSE;
    int n = 0;
    BOOL digit = FALSE;
    for (; text[n]; ++n) {
        WCHAR c = text[n];
        if (n + 1 >= kMaxTimeText) return FALSE;
        if (c >= u'0' && c <= u'9') digit = TRUE;
        else if (c != u':' && c != u' ' && c != u'|' && c != u'.') return FALSE;
        buffer[n] = c;
    }
    buffer[n] = 0;
    return digit;
}

}  // namespace

LONG CSeqTimePropertyHost::GetTimebase() {
    ITimeServer* ts = m_project->GetTimeServerObject();
    return ts ? ts->GetTimebase() : 0;
}

LONG* CSeqTimePropertyHost::MbtToTicks(LONG* ticks, LONG measure, LONG beat, LONG tick) {
    CMeterMap* meter = m_project->GetMeterMap();
    if (meter) meter->MbtToTicks(ticks, measure, beat, tick);
    else if (ticks) *ticks = 0;
    return ticks;
}

void CSeqTimePropertyHost::TicksToMbt(const LONG* ticks, LONG* measure, LONG* beat, LONG* tick) {
    CMeterMap* meter = m_project->GetMeterMap();
    if (meter && ticks) {
        meter->TicksToMbt(*ticks, measure, beat, tick);
        return;
    }
    if (measure) *measure = 0;
    if (beat) *beat = 0;
    if (tick) *tick = 0;
}

void CSeqTimePropertyHost::FormatMbt(const LONG* ticks, CString& text, BOOL flag) {
    CMeterMap* meter = m_project->GetMeterMap();
    if (meter && ticks) meter->FormatMbt(*ticks, &text, flag);
    else text.Empty();
}

void CSeqTimePropertyHost::GetPreviousBeat(LONG* result, const LONG* ticks) {
    CMeterMap* meter = m_project->GetMeterMap();
    if (meter && ticks) meter->GetPreviousBeatTicks(result, *ticks);
    else if (result) *result = 0;
}

void CSeqTimePropertyHost::GetNextBeat(LONG* result, const LONG* ticks) {
    CMeterMap* meter = m_project->GetMeterMap();
    if (meter && ticks) meter->GetNextBeatTicks(result, *ticks);
    else if (result) *result = 0;
}

LONG CSeqTimePropertyHost::TicksToFrames(const LONG* ticks) {
    CTempoMap* tempo = m_project->GetTempoMap();
    return tempo && ticks ? tempo->TicksToSmpteFrames(*ticks, 1) : 0;
}

void CSeqTimePropertyHost::FramesToTicks(LONG* ticks, LONG frames) {
    if (!ticks) return;
    CTempoMap* tempo = m_project->GetTempoMap();
    *ticks = tempo ? tempo->SmpteFramesToTicks(frames, 1) : 0;
}

LONG CSeqTimePropertyHost::GetFrameOffset() {
    CTempoMap* tempo = m_project->GetTempoMap();
    return tempo ? tempo->GetSmpteOffset() : 0;
}

void CSeqTimePropertyHost::FramesToHmsf(LONG frames, LONG* hours, LONG* minutes, LONG* seconds, LONG* frame) {
    CTempoMap* tempo = m_project->GetTempoMap();
    if (tempo) {
        tempo->FramesToSmpte(frames, hours, minutes, seconds, frame);
        return;
    }
    if (hours) *hours = 0;
    if (minutes) *minutes = 0;
    if (seconds) *seconds = 0;
    if (frame) *frame = 0;
}

LONG CSeqTimePropertyHost::HmsfToFrames(LONG hours, LONG minutes, LONG seconds, LONG frame, BOOL clampToOffset) {
    CTempoMap* tempo = m_project->GetTempoMap();
    return tempo ? tempo->SmpteToFrames(hours, minutes, seconds, frame, clampToOffset) : 0;
}

LONG CSeqTimePropertyHost::SamplesToFrames(LONGLONG samples) {
    CTempoMap* tempo = m_project->GetTempoMap();
    return tempo ? ClampToLong(tempo->SamplesToFrames(samples)) : 0;
}

LONG CSeqTimePropertyHost::GetSampleRate() {
    ISeqTransportServices* s = m_project->GetServices().transport;
    // Without an audio document there is no rate and the result is 0, so a caller that divides by
    // it must test first.
    return m_project->GetAudioDocument() ? s->GetSampleRate(m_project) : 0;
}

double CSeqTimePropertyHost::GetFrameRate() {
    CTempoMap* tempo = m_project->GetTempoMap();
    return tempo ? tempo->GetSmpteFrameRate() : 0.0;
}

LONGLONG CSeqTimePropertyHost::TicksToSamples(const LONG* ticks, LONG sampleRate) {
    CTempoMap* tempo = m_project->GetTempoMap();
    return tempo && ticks ? tempo->TicksToSamples(*ticks, sampleRate) : 0;
}

void CSeqTimePropertyHost::SamplesToTicks(LONG* ticks, LONGLONG samples, LONG sampleRate) {
    if (!ticks) return;
    CTempoMap* tempo = m_project->GetTempoMap();
    if (tempo) tempo->SamplesToTicks(ticks, samples, sampleRate);
    else *ticks = 0;
}

LONG CSeqTimePropertyHost::GetFramesPerFoot() {
    ISeqTransportServices* s = m_project->GetServices().transport;
    return m_project->GetAudioDocument() ? s->GetFramesPerFoot(m_project) : 0;
}

BOOL CSeqTimePropertyHost::ParseHmsf(LPCWSTR text, LONG* hours, LONG* minutes, LONG* seconds, LONG* frame) {
    WCHAR buffer[kMaxTimeText];
    if (!CopyTimeText(text, buffer)) return FALSE;
    // The results pass through locals, so the caller's values change only on TRUE and any output
    // pointer may be null.
    LONG h = 0, m = 0, s = 0, f = 0;
    ParseSmpteText(buffer, &h, &m, &s, &f);
    if (hours) *hours = h;
    if (minutes) *minutes = m;
    if (seconds) *seconds = s;
    if (frame) *frame = f;
    return TRUE;
}

BOOL CSeqTimePropertyHost::ParseHmsfAsMbt(LPCWSTR text, LONG* measure, LONG* beat, LONG* tick) {
    CTempoMap* tempo = m_project->GetTempoMap();
    WCHAR buffer[kMaxTimeText];
    if (!tempo || !CopyTimeText(text, buffer)) return FALSE;
    // Measures and beats count from 1 and ticks from 0, so these start values name the first
    // position of the song.
    LONG m = 1, b = 1, t = 0;
    tempo->SmpteTextToMbt(buffer, &m, &b, &t);
    if (measure) *measure = m;
    if (beat) *beat = b;
    if (tick) *tick = t;
    return TRUE;
}

BOOL CSeqTimePropertyHost::ParseMbt(LPCWSTR text, LONG* measure, LONG* beat, LONG* tick) {
    CMeterMap* meter = m_project->GetMeterMap();
    // The text goes straight to the meter map, without the check and copy that CopyTimeText gives
    // the SMPTE readers.
    return meter && text ? meter->ParseMbt(text, measure, beat, tick) : FALSE;
}

ITimeConvert* CSeqTimePropertyHost::GetTimeServer() { return m_project->GetTimeServerObject(); }

// ---- The plug-in question of safe mode -------------------------------------------------------------

BOOL CSeq::AskLoadPlugIn(LPCWSTR name) {
    // The two flags remember the "all" answers, so nobody is asked again once one is given.
    // Load-all is tested first and wins should both be set. A single load or skip is not stored,
    // and the next plug-in brings the question back.
    if (!m_safeMode || m_loadAllPlugIns) return TRUE;
    if (m_skipAllPlugIns) return FALSE;
    // Safe mode is there to keep a plug-in from loading: with nobody to ask, it stays out.
    switch (m_services.plugInQuestion->AskLoadPlugIn(this, name)) {
    case kAnswerLoad:
        return TRUE;
    case kAnswerLoadAll:
        m_loadAllPlugIns = TRUE;
        return TRUE;
    case kAnswerSkipAll:
        m_skipAllPlugIns = TRUE;
        return FALSE;
    default:
        return FALSE;
    }
}

// ---- Soft-synth rack changes ---------------------------------------------------------------------------

void CSeq::ShiftMidiOutputs(LONG fromPort, BOOL inserted) {
    // Soft synths are numbered after the hardware ports, so a rack change moves the ports behind
    // it. With 2 hardware ports and a synth inserted at rack index 1, fromPort is 3: output 3
    // becomes 4 and output 2 stays. Audio tracks are passed over, and an unset output of -1 lies
    // below fromPort.
    for (auto& [id, track] : m_tracks) {
        if (track->IsAudioTrack()) continue;
        const LONG output = track->GetStrip().GetOutput();
        if (output < fromPort) continue;
        // On removal, tracks that played the removed port also go down by one, to the port before
        // it; an output of 0 stays 0.
        track->SetOutput(inserted ? output + 1 : std::max<LONG>(output - 1, 0));
    }
    NotifyRoutersPortsChanged();
}

// Ports are decoded to plain numbers for the arithmetic and encoded again for storing. Removing
// inputs 4 to 5 (direction -1) gives a span of -2: a track on 7 moves to 5, tracks on 4 or 5 lose
// their input, and a track on 3 keeps its own. MIDI tracks are passed over.
void CSeq::RenumberSynthInputs(LONG first, LONG last, LONG direction) {
    const LONG audioInputs = m_services.transport->GetAudioInputCount(this);
    const LONG f = DecodeInputPort(first, audioInputs);
    const LONG l = DecodeInputPort(last, audioInputs);
    const LONG span = (l - f + 1) * (direction < 0 ? -1 : 1);
    for (auto& [id, track] : m_tracks) {
        if (!track->IsAudioTrack()) continue;
        const LONG d = DecodeInputPort(track->GetStrip().GetInput(), audioInputs);
        if (d < 0) continue;
        LONG moved;
        if (d < f) {
            if (d <= l) continue;
            moved = d + span;
        } else if (d <= l) {
            moved = -1;
        } else {
            moved = d + span;
        }
        // A move that would land before the first input leaves the track without one.
        if (moved < 0) moved = -1;
        track->SetInput(moved < 0 ? -1 : EncodeInputPort(moved, audioInputs));
    }
}

namespace {

BOOL IsEngineProject(CSeq* project) {
    return ProjectServicesOf(project).engineObjects->GetEngineSeq() == project ? TRUE : FALSE;
}

LONG MidiOutDevCount(CSeq* project) { return project->GetServices().transport->GetMidiOutDevCount(); }

}  // namespace

void CSeq::OnSynthInserted(LONG rackIndex, DWORD entryFlags) {
    // The synth is bound before playing is started, and only in the project the engine holds.
    // StartAudioPlay moves the play state from 0 to 3 and leaves other states alone.
    if (IsEngineProject(this)) {
        m_services.engineObjects->BindRackSynth(this, rackIndex);
        StartAudioPlay();
    }
    // With 2 hardware ports, a synth at rack index 1 becomes port 3, so outputs from 3 up make
    // room. During a load, or for an entry with flags set, the tracks' outputs stay as they are.
    if (!IsBeingLoaded() && entryFlags == 0) ShiftMidiOutputs(MidiOutDevCount(this) + rackIndex, TRUE);
    if (m_audioBridge) m_audioBridge->Refresh();
}

void CSeq::OnSynthRemoved(LONG rackIndex, LONG firstInput, LONG lastInput) {
    // The first port to move is the removed synth's own, worked out as on insertion. Inputs are
    // renumbered only when both ends of their range are given.
    ShiftMidiOutputs(MidiOutDevCount(this) + rackIndex, FALSE);
    if (firstInput != -1 && lastInput != -1) RenumberSynthInputs(firstInput, lastInput, -1);
    if (m_audioBridge) m_audioBridge->Refresh();
}

HRESULT CSeq::OnSynthChanged() {
    if (m_audioBridge) m_audioBridge->Refresh();
    return S_OK;
}

HRESULT CSeq::CanChangeSynths() {
    // Refuses only while the engine holds this project and rendering streams; a project the engine
    // does not hold can change its synths meanwhile.
    return IsEngineProject(this) && m_services.transport->IsRenderStreaming() ? E_ACCESSDENIED : S_OK;
}

HRESULT CSeq::OnSynthMoved(LONG from, LONG to) {
    // Tested before any change, so a refused move leaves the tracks as they were. A from or to of
    // -1 then counts as success with nothing to do.
    const HRESULT hr = CanChangeSynths();
    if (FAILED(hr)) return hr;
    if (from == -1 || to == -1) return S_OK;
    if (from > to) RenumberSynthInputs(from - 1, to, 1);
    else RenumberSynthInputs(from, to - 1, -1);
    return S_OK;
}

// ---- Plug-ins that ask for the engine's host ------------------------------------------------------

void CSeq::StartAudioPlay() {
    // Unless the engine runs the project now, which keeps its state.
    if (!IsEngineBusyWithThis() && m_playState == 0) m_playState = 3;
}

HRESULT CSeq::AttachEngineHost(IUnknown* plugIn) {
    // For a project the engine does not hold, S_OK means there was nothing to attach, not that the
    // plug-in got a host.
    if (!IsEngineProject(this)) return S_OK;
    m_services.engineObjects->AttachSynthHost(m_dxiContext, plugIn);
    StartAudioPlay();
    return S_OK;
}

HRESULT CSeq::AttachEngineHostFor(IUnknown* plugIn, IUnknown* object) {
    if (!IsEngineProject(this)) return S_OK;
    IProjectEngineObjects* engine = m_services.engineObjects;
    ISynthHostContext* host = nullptr;
    // The host comes from the given object here, not from the project's own context. A call that
    // succeeds without giving a host is turned into E_UNEXPECTED, so it cannot pass for an
    // attachment.
    const HRESULT hr = engine->GetOwnSynthHost(object, &host);
    if (FAILED(hr)) return hr;
    if (!host) return E_UNEXPECTED;
    engine->AttachSynthHost(host, plugIn);
    StartAudioPlay();
    return S_OK;
}

HRESULT CSeq::ConnectMidiFxHost(IUnknown* plugIn) {
    IProjectEngineObjects* engine = m_services.engineObjects;
    // E_ABORT tells the caller that the MIDI effect context or the engine is absent and nothing
    // was done; the next two calls answer the same way.
    if (!m_midiFxContext || !engine) return E_ABORT;
    return engine->ConnectMidiFxHost(m_midiFxContext, plugIn);
}

HRESULT CSeq::DisconnectMidiFxHost(IUnknown* plugIn) {
    IProjectEngineObjects* engine = m_services.engineObjects;
    if (!m_midiFxContext || !engine) return E_ABORT;
    return engine->DisconnectMidiFxHost(m_midiFxContext, plugIn);
}

HRESULT CSeq::SendToMidiFxHosts(const void* data, LONG a, LONG b) {
    IProjectEngineObjects* engine = m_services.engineObjects;
    if (!m_midiFxContext || !engine) return E_ABORT;
    return engine->SendToMidiFxHosts(m_midiFxContext, data, a, b);
}

BOOL CSeqTransportPropertyHost::GetNote(BYTE* note, BYTE* velocity) {
    return ProjectServicesOf(m_project).seqProject->GetCapturedMidiInput(note, velocity);
}

// ---- Automation recording ----------------------------------------------------------------------------

namespace {

constexpr GUID kPlugInParamType = {0xf12efb40, 0x5389, 0x11d4, {0x8e, 0xce, 0x00, 0x10, 0x4b, 0xc9, 0x25, 0x03}};

bool AnyNull(std::initializer_list<const GUID*> guids) {
    return std::any_of(guids.begin(), guids.end(), [](const GUID* g) { return g == nullptr; });
}

}  // namespace

// Asks whether a matching group is armed for automation recording. The walk stops at the first
// group that answers S_OK and sets *out. Otherwise the last group's answer is returned, so S_FALSE
// or an error code can come back with *out FALSE. No match gives S_FALSE.
HRESULT CSeq::FindAutomationConnection(BOOL* out, const GUID* connectionType, const GUID* containerType,
                                       LONG containerNumber, const GUID* containerId, const GUID* category,
                                       const GUID* categoryClsid, const GUID* parameterType, DWORD parameterNumber,
                                       LPCWSTR parameterName, ULONG* count) {
    // A null parameterName is let through to the search. count may be null here too, unlike in
    // EnableAutomationRecord.
    if (!out || AnyNull({connectionType, containerType, containerId, category, categoryClsid, parameterType}))
        return E_POINTER;
    *out = FALSE;
    IParamConnectionGroups* groups = nullptr;
    HRESULT hr = GetAudioParamInterface(&groups);
    if (FAILED(hr)) return hr;
    IEnumParamConnectionGroups* found = nullptr;
    ULONG n = 0;
    hr = FindGroupsByAttribute(groups, connectionType, containerType, containerNumber, containerId, category, categoryClsid,
                                 parameterType, parameterNumber, parameterName, &found, count ? count : &n);
    groups->Release();
    if (FAILED(hr)) return hr;
    if (!found) return S_FALSE;
    HRESULT answer = S_FALSE;
    for (;;) {
        IParamConnectionGroup* g = nullptr;
        ULONG fetched = 0;
        // The end of the list, a failed Next and a missing object all end the walk alike, without
        // an error of their own.
        if (found->Next(1, &g, &fetched) != S_OK || fetched != 1 || !g) break;
        answer = g->IsRecordEnabled();
        g->Release();
        if (answer == S_OK) {
            *out = TRUE;
            break;
        }
    }
    found->Release();
    return answer;
}

HRESULT CSeq::EnableAutomationRecord(BOOL enable, const GUID* connectionType, const GUID* containerType,
                                     LONG containerNumber, const GUID* containerId, const GUID* category,
                                     const GUID* categoryClsid, const GUID* parameterType, DWORD parameterNumber,
                                     LPCWSTR parameterName, ULONG* count) {
    if (!count || AnyNull({connectionType, containerType, containerId, category, categoryClsid, parameterType}))
        return E_POINTER;
    CTrack* track = nullptr;
    // containerNumber is tried as a track id. When it names no track, audio and midi below are
    // both false and no connection is filtered out.
    if (FAILED(GetTrackById(containerNumber, &track))) track = nullptr;
    IParamConnectionGroups* groups = nullptr;
    HRESULT hr = GetAudioParamInterface(&groups);
    if (FAILED(hr)) return hr;
    IEnumParamConnections* found = nullptr;
    hr = FindConnectionsByAttribute(groups, connectionType, containerType, containerNumber, containerId, category,
                                            categoryClsid, parameterType, parameterNumber, parameterName, &found, count);
    groups->Release();
    if (FAILED(hr)) return hr;
    if (!found) return S_FALSE;
    const bool audio = track && track->IsAudioTrack();
    const bool midi = track && !audio;
    HRESULT result = S_OK;
    BOOL any = FALSE;
    for (;;) {
        IParamConnection* c = nullptr;
        ULONG fetched = 0;
        if (found->Next(1, &c, &fetched) != S_OK || fetched != 1 || !c) break;
        any = TRUE;
        GUID type = *parameterType;
        DWORD number = 0;
        // The attributes are fetched only where the filter needs them: on a MIDI track, and on an
        // audio track when the caller passed GUID_NULL as the type. Otherwise the type stays the
        // requested one and nothing is skipped.
        if ((audio && *parameterType == GUID_NULL) || midi) result = c->GetParameterAttributes(&type, &number);
        bool skip = false;
        if (SUCCEEDED(result)) {
            // An audio track leaves out the controller and no-MIDI types, but only under
            // GUID_NULL; a type asked for by name is taken. A MIDI track leaves out volume, pan,
            // mute and plug-in parameters even when they are asked for.
            if (audio && *parameterType == GUID_NULL)
                skip = type == PARAM_TYPE_CONTROLLER || type == PARAM_TYPE_NO_MIDI;
            else if (midi)
                skip = type == PARAM_TYPE_VOLUME || type == PARAM_TYPE_PAN || type == PARAM_TYPE_MUTE ||
                       type == kPlugInParamType;
        }
        if (SUCCEEDED(result) && !skip) {
            IParamConnectionGroup* g = nullptr;
            // Recording is switched on the group, so one connection switches it for the others in
            // its group too. A connection without a group is passed over.
            result = c->GetConnectionGroup(&g);
            if (SUCCEEDED(result) && g) {
                result = g->EnableRecord(enable);
                g->Release();
            }
        }
        c->Release();
        // The first failure ends the walk, and groups switched before it keep their new setting.
        // The connection is released above this test so that the early exit holds no reference.
        if (FAILED(result)) break;
    }
    found->Release();
    // S_FALSE means nothing was found. Connections that were found but all skipped still give
    // S_OK, and so does an S_FALSE from EnableRecord.
    if (!any) return S_FALSE;
    return FAILED(result) ? result : S_OK;
}
