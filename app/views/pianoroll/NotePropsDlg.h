// The properties of one note: start time, pitch, velocity, duration and MIDI channel, each typed in
// its field and checked on OK. The caller reads the values back and writes the note itself. The
// tablature string and fret are shown disabled: tracks have no tablature layout with a highest
// fret yet.
#pragma once

#include "foundation/props/PropInt.h"
#include "foundation/props/PropPitch.h"
#include "foundation/props/PropTime.h"
#include "foundation/props/PropVel.h"
#include "ui/framework/GenDialog.h"

class CEvent;

class CNotePropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 1405;
    static constexpr UINT kTimeEdit = 1019, kPitchEdit = 1151, kVelocityEdit = 1289, kDurationEdit = 1290,
                          kChannelEdit = 1291, kFretEdit = 1292, kStringEdit = 1293;

    // time: the project's time form; key: the key signature the pitch is spelled in.
    CNotePropsDlg(ITimePropertyHostProvider* time, const CEvent& note, LONG key, CWnd* parent);

    BOOL OnInitDialog() override;

    LONG GetTime() const { return m_time.GetValue(); }
    // Note number | spelling bits << 8.
    LONG GetPitch() const { return m_pitch.GetValue(); }
    LONG GetVelocity() const { return m_velocity.GetValue(); }
    LONG GetDuration() const { return m_duration.GetTicks(); }
    // 1..16.
    LONG GetChannel() const { return m_channel.GetValue(); }

private:
    CPropTime m_time;
    CPropPitch m_pitch;
    CPropVel m_velocity;
    CPropDur m_duration;
    CPropInt m_channel{1, 1, 16};
    CPropInt m_fret{0, 0, 24};
    CPropInt m_string{0, 0, 8};
};
