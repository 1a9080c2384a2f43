// A track's mixer settings by parameter number, as control surfaces, the control-surface view
// and the MIDI file reader address them: GetMixParam reads a float for each number it knows,
// SetMixParam writes one through the individual setters.
#include <cmath>
#include <cstdint>

#include "model/engine/AudTrack.h"
#include "model/engine/ParamConnection.h"
#include "model/AutomationIds.h"
#include "model/Seq.h"
#include "model/SeqEngineObjects.h"
#include "model/Strip.h"
#include "model/Track.h"
#include "model/engine/SeqTrackServices.h"

namespace {

// Truncated toward zero; NaN gives 0 and values beyond the 32-bit range saturate.
LONG Integer(double v) {
    // The tests must come before the cast: converting NaN or an out-of-range double to an integer
    // is undefined in C++.
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<LONG>(v);
}

// Halves round away from zero, since Integer truncates afterwards: 2.5 becomes 3.0 and gives 3,
// -2.5 becomes -3.0 and gives -3.
LONG Rounded(double v) { return Integer(v > 0.0 ? v + 0.5 : v - 0.5); }

LONG AudioInputCount(CSeq* project) { return project ? project->GetServices().seqTracks->GetAudioInputCount(project) : 0; }

// True only when this project is the one the engine holds; another project's playback does not
// count.
bool PlayedAndBusy(CSeq* project) {
    IProjectEngineObjects* engine = ProjectServicesOf(project).engineObjects;
    return project && engine->GetEngineSeq() == project && engine->IsSequencerBusy();
}

}  // namespace

// S_OK does not prove that a value was written: numbers that do not apply to the track's kind,
// such as 7 on a MIDI track or 12 on an audio track, leave *out as it was. Callers should set it
// beforehand.
HRESULT CTrack::GetMixParam(LONG id, LONG sub, float* out) {
    if (!out) return E_POINTER;
    const bool audio = IsAudioTrack() != FALSE;
    CAudTrack* stream = audio ? GetTrackStream() : nullptr;
    // An audio track without its engine stream fails for every number, even those read from the
    // strip alone.
    if (audio && !stream) return E_FAIL;
    CSeq* project = GetProject();
    ISeqTrackServices* seq = ProjectServicesOf(project).seqTracks;
    switch (id) {
    case 0: *out = static_cast<float>(m_strip.GetVolume()); return S_OK;
    case 1: *out = static_cast<float>(m_strip.GetPan()); return S_OK;
    case 2: *out = (m_strip.GetMuteBits() & CStrip::kMuteExplicit) ? 1.0f : 0.0f; return S_OK;
    case 3: *out = static_cast<float>(m_strip.GetSolo()); return S_OK;
    case 4: *out = static_cast<float>(m_strip.IsArchived()); return S_OK;
    case 5: *out = static_cast<float>(m_strip.GetRecordArm()); return S_OK;
    case 6: *out = static_cast<float>(m_strip.GetTrim()); return S_OK;
    case 7:
        if (audio) *out = static_cast<float>(static_cast<LONG>(stream->GetBusValue()));
        return S_OK;
    case 8:
        if (audio) *out = static_cast<float>(stream->GetNodeValue());
        return S_OK;
    // An exclusive upper bound for number 10, which SetMixParam checks against. The 17 for a track
    // that is not audio admits channels up to 16.
    case 9:
        *out = audio ? static_cast<float>(project ? seq->GetInputCount(project) : 0) : 17.0f;
        return S_OK;
    case 10:
        *out = static_cast<float>(audio ? DecodeInputPort(m_strip.GetInput(), AudioInputCount(project))
                                        : GetMidiInputChannel());
        return S_OK;
    case 11:
        if (!audio) *out = static_cast<float>(project ? seq->GetOutputCount(project) : 0);
        return S_OK;
    case 12:
        if (!audio) *out = static_cast<float>(m_strip.GetOutput());
        return S_OK;
    case 14: *out = static_cast<float>(m_strip.GetBank()); return S_OK;
    case 15: *out = static_cast<float>(m_strip.GetPatch()); return S_OK;
    case 16: *out = static_cast<float>(m_strip.GetKeyOffset()); return S_OK;
    case 17: *out = static_cast<float>(m_strip.GetVelocityOffset()); return S_OK;
    case 19:
        if (!audio) *out = sub == 0 || sub == 1 ? 1.0f : 0.0f;
        return S_OK;
    case 21: {
        if (audio) return S_OK;
        IParamConnectionGroup* group = nullptr;
        HRESULT hr = GetParamGroup(21, sub, &group);
        if (FAILED(hr)) return hr;
        double v = 0.0;
        // The group is released whether or not the read succeeds, and *out changes only on
        // success.
        hr = group->GetCurrentValue(&v);
        group->Release();
        if (SUCCEEDED(hr)) *out = static_cast<float>(v);
        return hr;
    }
    case 36: *out = static_cast<float>(m_strip.GetInputEcho()); return S_OK;
    default: return E_INVALIDARG;
    }
}

// Takes fewer numbers than GetMixParam: 11, 19 and 36 can be read but end in E_INVALIDARG here.
// Fractions are truncated for most whole-number settings, while the key and velocity offsets are
// rounded.
HRESULT CTrack::SetMixParam(LONG number, LONG sub, float value) {
    const bool audio = IsAudioTrack() != FALSE;
    CAudTrack* stream = audio ? GetTrackStream() : nullptr;
    if (audio && !stream) return E_FAIL;
    CSeq* project = GetProject();
    switch (number) {
    case 0: m_strip.SetVolume(value); return S_OK;
    case 1: m_strip.SetPan(value); return S_OK;
    case 2:
    case 3: {
        const bool solo = number == 3;
        const BOOL on = value >= 0.5f ? TRUE : FALSE;
        // The groups hear the caller's raw value before the track changes, whereas the track
        // itself takes on or off with 0.5 as the threshold.
        NotifyParamGroups(solo ? &PROP_SOLO : &PROP_MUTE, value);
        if (solo) {
            SetSolo(on);
            PropagateSolo(on);
        } else {
            SetMute(on);
            PropagateMute(on);
        }
        return S_OK;
    }
    case 4: m_strip.SetArchived(Integer(value)); return S_OK;
    case 5:
        // The record arm is left alone while the engine is busy with this project; S_FALSE tells
        // the caller that nothing was done.
        if (PlayedAndBusy(project)) return S_FALSE;
        SetRecordArm(Integer(value));
        return S_OK;
    case 6:
        NotifyParamGroups(&PARAM_TYPE_TRIM, value);
        m_strip.SetTrim(value);
        return S_OK;
    case 7:
        // Through the strip, which saves it with the track; the strip's phase button and its gang
        // hear it through the track's groups.
        if (audio) {
            m_strip.SetPhase(Integer(value));
            // Reads the phase back so that the groups hear 0 or 1, whatever number was passed in.
            NotifyParamGroups(&PARAMTYPE_OutputState, m_strip.GetPhase() ? 1.0 : 0.0);
        }
        return S_OK;
    case 8:
        // Through the strip as well, so that the project saves the mode the engine plays; the
        // engine refusing it is not the caller's failure, and then nothing changed.
        if (audio && SUCCEEDED(m_strip.SetChannelMode(Integer(value))))
            NotifyParamGroups(&PARAMTYPE_TrackInterleave, m_strip.GetChannelMode() == 2 ? 1.0 : 0.0);
        return S_OK;
    // The input count can be read but not set.
    case 9: return E_FAIL;
    case 10: {
        float bound = 0.0f;
        GetMixParam(9, 0, &bound);
        // Written as negated comparisons so that NaN, for which every comparison is false, is
        // refused too. On a MIDI track the accepted values run from -1 to below 17, so 16.9 passes
        // and is truncated to channel 16.
        if (!(value >= -1.0f) || !(value < bound)) return E_INVALIDARG;
        if (audio) SetInput(EncodeInputPort(Integer(value), AudioInputCount(project)));
        else SetMidiInputChannel(Integer(value));
        return S_OK;
    }
    case 12: {
        if (audio) return S_OK;
        // A negative output is ignored with S_FALSE, but one past the end is an error.
        if (value < 0.0f) return S_FALSE;
        float outputs = 0.0f;
        GetMixParam(11, 0, &outputs);
        // Both sides are truncated first: with 4 outputs, 3.9 becomes 3 and passes, while 4.0 is
        // refused. Without a project the count is 0 and every output is refused.
        if (static_cast<DWORD>(Integer(value)) >= static_cast<DWORD>(Integer(outputs))) return E_INVALIDARG;
        SetOutput(Integer(value));
        return S_OK;
    }
    case 14: m_strip.SetBank(Integer(value)); return S_OK;
    case 15: m_strip.SetPatch(Integer(value)); return S_OK;
    case 16: m_strip.SetKeyOffset(Rounded(value)); return S_OK;
    case 17: m_strip.SetVelocityOffset(Rounded(value)); return S_OK;
    case 21: {
        IParamConnectionGroup* group = nullptr;
        HRESULT hr = GetParamGroup(21, sub, &group);
        if (FAILED(hr)) return hr;
        // The group is enabled before the value is sent, and it stays enabled afterwards.
        if (group->IsGroupEnabled() != S_OK) group->EnableGroup(TRUE);
        const BOOL busy = ProjectServicesOf(GetProject()).engineObjects->IsSequencerBusy();
        // While the sequencer is busy, the source is an all-ones marker instead of null. It points
        // to no object and must not be dereferenced.
        IParamConnection* source = busy ? reinterpret_cast<IParamConnection*>(~std::uintptr_t{0}) : nullptr;
        hr = group->Notify(source, value, FALSE);
        group->Release();
        return hr;
    }
    default: return E_INVALIDARG;
    }
}
