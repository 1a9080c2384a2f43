// Fit to Time: the selected range is made to end at a new time while its start stays. In tempo
// mode the tempo changes inside the range are scaled so that the same music plays in the new
// length (the tempo after the range kept); in event mode the selected events' times and the
// notes' durations are scaled about the range start, as Length does, by the ratio of the new
// length to the old in seconds. Audio cannot be stretched here, so asking for it with audio
// clips in the selection is refused.
#pragma once

#include "commands/midi/LengthRetrograde.h"

struct ITimeConvert;

enum : UINT { kCmdFitToTime = 32872 };
enum : UINT { kWarnFitLengthNotPositive = 16394 };

class CCmdFitToTime final : public CTimeScaleCommand {
public:
    // newEnd in fixed-point ticks; moveEvents: 1 event mode, 0 tempo mode.
    CCmdFitToTime(LONGLONG newEnd = 0, BOOL moveEvents = FALSE) : m_newEnd(newEnd), m_moveEvents(moveEvents ? TRUE : FALSE) {}
    UINT GetCommandId() override { return kCmdFitToTime; }
    CString GetMacroName() override { return u"EditFitToTime40"; }

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;
    LONGLONG ScaleTime(LONGLONG fixed) const override;
    DWORD ScaleDuration(DWORD ticks, LONGLONG newStart) const override;
    LONGLONG ScaleWindow(LONGLONG length, LONGLONG covered) const override;

private:
    BOOL FitTempos(CTrkEvtSelection* work, double ratio);
    LONGLONG m_newEnd;
    BOOL m_moveEvents;
    double m_ratio = 1.0;  // new length / old length, in seconds
    ITimeConvert* m_converter = nullptr;
};
