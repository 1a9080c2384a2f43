// The properties of one note: start time, pitch, velocity, duration and MIDI channel, and on a
// track whose tablature is in use the string and fret that play it. Each typed in its field and
// checked on OK; the caller reads the values back and writes the note itself. Pitch, string and
// fret stay consistent: a fret gives the pitch, a pitch its fret on the string, and a string that
// cannot play the pitch is refused.
#pragma once

#include "foundation/props/PropInt.h"
#include "foundation/props/PropPitch.h"
#include "foundation/props/PropTime.h"
#include "foundation/props/PropVel.h"
#include "ui/framework/GenDialog.h"

class CEvent;
class CTabLayout;

class CNotePropsDlg : public CGenDialog {
public:
    static constexpr UINT kTemplate = 1405;
    static constexpr UINT kTimeEdit = 1019, kPitchEdit = 1151, kVelocityEdit = 1289, kDurationEdit = 1290,
                          kChannelEdit = 1291, kFretEdit = 1292, kStringEdit = 1293;
    static constexpr UINT kStringCannotPlay = 16775;

    // time: the project's time form; key: the key signature the pitch is spelled in; tab: the
    // track's tablature layout (null or not in use: string and fret stay disabled). The layout
    // stays the caller's and must outlive the dialog.
    CNotePropsDlg(ITimePropertyHostProvider* time, const CEvent& note, LONG key, const CTabLayout* tab, CWnd* parent);

    BOOL OnInitDialog() override;
    void OnOK() override;

    LONG GetTime() const { return m_time.GetValue(); }
    // Note number | spelling bits << 8.
    LONG GetPitch() const { return m_pitch.GetValue(); }
    LONG GetVelocity() const { return m_velocity.GetValue(); }
    LONG GetDuration() const { return m_duration.GetTicks(); }
    // 1..16.
    LONG GetChannel() const { return m_channel.GetValue(); }
    // The tablature string (0: none), only meaningful while the tablature is in use; 0 as well
    // when the string cannot play the pitch, so that no note keeps a place it cannot have.
    LONG GetString() const;
    LONG GetFret() const { return m_fret.GetValue(); }
    BOOL IsTablatureInUse() const;

private:
    // Each takes its field's new text; FALSE when it was refused and put back.
    BOOL OnFretChanged();
    BOOL OnPitchChanged();
    BOOL OnStringChanged();
    void OnFretKillFocus() { OnFretChanged(); }
    void OnPitchKillFocus() { OnPitchChanged(); }
    void OnStringKillFocus() { OnStringChanged(); }
    // The field shows its property's value again (its edit is undone).
    void PutBack(UINT id, const CProperty& property);
    void EnableTab(BOOL fret, BOOL string);
    void ReadTablature();
    // The fret of the pitch on the string, both fields enabled and refilled; FALSE (nothing
    // changed) when the string cannot play the pitch.
    BOOL TakeFretOfPitch();

    const CTabLayout* m_tab;
    int m_tabString;
    BOOL m_fretOpen = FALSE;  // the fret field enabled at opening
    BOOL m_reacting = FALSE;  // a refusal's message box moves the focus: no second reaction
    CPropTime m_time;
    CPropPitch m_pitch;
    CPropVel m_velocity;
    CPropDur m_duration;
    CPropInt m_channel{1, 1, 16};
    CPropInt m_fret{0, 0, 24};
    CPropInt m_string{0, 0, 8};

    DECLARE_MESSAGE_MAP()
};
