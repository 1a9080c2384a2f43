// Note Attributes: sets start time, pitch, velocity, channel and duration of every selected note at
// once, each as a value, a change, or (velocity and duration) a factor. What a note inspector field
// runs when a value is typed into it, under the field's command id. A time change on a clip that
// is selected whole moves the clip instead, and a pitch change on a loop clip sets its pitch ratio.
// Velocity stays in 1..127, durations at one tick or more, times at zero or later.
#pragma once

#include "commands/FenwCommand.h"
#include "commands/selection/SelectionCallbacks.h"

class CStream;

class CCmdModifyNoteAttributes final : public CFenwCommand, IForEachEvent, IForEachStream {
public:
    // nameId: the string the step is called by (0: the command's menu text).
    explicit CCmdModifyNoteAttributes(UINT commandId, UINT nameId = 0) : m_commandId(commandId), m_nameId(nameId) {}
    UINT GetCommandId() override { return m_commandId; }
    CString GetName() override;

    // Ticks of 960 a quarter.
    void SetTime(BOOL change, const LONG* value, BOOL relative);
    // Bits 0-7 the key, bits 8-15 the note's two spare bits; for a loop clip, signed semitones.
    void SetPitch(BOOL change, DWORD value);
    void SetVelocity(BOOL change, LONG value, BOOL relative);
    void SetVelocityScale(BOOL change, double factor);
    void SetChannel(BOOL change, LONG channel);  // 0-15
    void SetDuration(BOOL change, const LONG* value, BOOL relative);
    void SetDurationScale(BOOL change, double factor);

protected:
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    int OnStream(CTrkEvtSelection* selection, CStream* stream) override;
    void MoveWholeClip(CStream* stream);

    LONG m_time = 0;
    DWORD m_pitch = 0;
    LONG m_velocity = 0;
    double m_velocityScale = 0.0;
    LONG m_duration = 0;
    double m_durationScale = 0.0;
    LONG m_channel = 0;
    BOOL m_changeTime = FALSE, m_changePitch = FALSE, m_changeVelocity = FALSE, m_changeDuration = FALSE,
         m_changeChannel = FALSE;
    BOOL m_timeRelative = FALSE, m_velocityRelative = FALSE, m_velocityScaled = FALSE, m_durationRelative = FALSE,
         m_durationScaled = FALSE;
    BOOL m_commitPass = FALSE;
    UINT m_commandId;
    UINT m_nameId;
};
