// The controllers a MIDI file sets before its music starts (volume, pan and the two sends) as a
// strip keeps them: in the track's automation group of the controller, or remembered by the track
// while it has none, so that the next MIDI save writes them again.
#include <cmath>

#include "model/engine/ParamConnection.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Strip.h"
#include "model/Track.h"

namespace {

struct StartingController {
    LONG number;
    LONG kind;  // the track's mixer kind of the group
    LONG sub;
    double neutral;
};

const StartingController* Find(LONG number) {
    static const StartingController kAll[] = {
        {7, 0, 0, 101.0 / 127.0}, {10, 1, 0, 0.5}, {91, 21, 1, 0.5}, {93, 21, 0, 0.5}};
    for (const StartingController& c : kAll)
        if (c.number == number) return &c;
    return nullptr;
}

double Clamp01(double v) { return std::isnan(v) ? 0.0 : (v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v)); }

}  // namespace

BOOL CStrip::SetStartingController(LONG number, double value) {
    const StartingController* c = Find(number);
    if (!c || !m_track || m_track->IsSystemTrack() || m_track->IsAudioTrack()) return FALSE;
    if (!(value >= 0.0 && value <= 1.0)) return FALSE;
    IParamConnectionGroup* group = nullptr;
    if (SUCCEEDED(m_track->GetParamGroup(c->kind, c->sub, &group)) && group) {
        if (group->IsGroupEnabled() != S_OK) group->EnableGroup(TRUE);
        group->Release();
        if (number == 7) SetVolume(value);
        else if (number == 10) SetPan(value);
        else m_track->SetMixParam(21, c->sub, static_cast<float>(value));
        return TRUE;
    }
    return SUCCEEDED(m_track->SetRememberedValue(&PARAM_TYPE_CONTROLLER, static_cast<DWORD>(number), value, c->neutral, 1))
               ? TRUE
               : FALSE;
}

BOOL CStrip::GetStartingController(LONG number, double* value) {
    const StartingController* c = Find(number);
    if (!c || !value || !m_track || m_track->IsAudioTrack()) return FALSE;
    IParamConnectionGroup* group = nullptr;
    if (SUCCEEDED(m_track->GetParamGroup(c->kind, c->sub, &group)) && group) {
        const BOOL on = group->IsGroupEnabled() == S_OK;
        double v = 0.0;
        if (on && c->kind == 21) {
            // A send: the value moved by its offset around the neutral 0.5.
            if (FAILED(group->GetValue(&v))) v = 0.0;
            double offset = 0.5;
            if (SUCCEEDED(group->GetOffsetValue(&offset))) v += (offset - 0.5) * 2.0;
        } else if (on && FAILED(group->GetCurrentValue(&v))) {
            v = 0.0;
        }
        group->Release();
        if (on) *value = Clamp01(v);
        return on;
    }
    double v = 0.0;
    DWORD flag = 0;
    m_track->GetRememberedValue(&PARAM_TYPE_CONTROLLER, static_cast<DWORD>(number), &v, nullptr, &flag);
    if (!flag) return FALSE;
    // Volume and pan read as the strip reads them, by the server's offset mode.
    if (number == 7) v = GetVolume();
    else if (number == 10) v = GetPan();
    *value = Clamp01(v);
    return TRUE;
}
