// Length scales the selected events' start times (measured from the start of the range) and the
// notes' durations by a percentage, the clip windows following; Retrograde mirrors the selected
// MIDI events inside the range so the last note comes first, the windows kept as they were.
#pragma once

#include <map>

#include "commands/FenwCommand.h"
#include "commands/selection/SelectionCallbacks.h"

class CStream;

enum : UINT { kCmdLength = 32868, kCmdRetrograde = 32869 };

// The percentages Length takes: a macro's value past them is clamped.
enum : LONG { kLengthMinPercent = 1, kLengthMaxPercent = 5000 };

// The time scale Length and Fit to Time share: the selected MIDI events' start times are scaled
// about the start of the range (times at or before it stay), the notes' durations scaled, and the
// windows of the clips the range covers lengthened or shortened with them. Audio events keep
// their audio unless asked to stretch it: then each selected audio clip is stretched by the
// command's ratio into new audio (its window following), and where the program has no stretch
// the command is refused with a warning and nothing changes.
class CTimeScaleCommand : public CFenwCommand, protected IForEachEvent, protected IForEachStream {
public:
    void SetStretchAudio(BOOL stretch) { m_stretchAudio = stretch ? TRUE : FALSE; }
    UINT GetWarning() override { return m_warning; }

protected:
    // FALSE, with the warning, when audio would need stretching.
    BOOL CheckAudioStretch(CTrkEvtSelection* work);
    // The three passes over work with from..thru as the range.
    BOOL ScaleSelection(CTrkEvtSelection* work);
    // With the option, every selected audio clip of work made ratio times as long.
    BOOL StretchSelectedAudio(CTrkEvtSelection* work, double ratio);
    virtual LONGLONG ScaleTime(LONGLONG fixed) const = 0;
    // A note's new duration in whole ticks, the note starting at newStart.
    virtual DWORD ScaleDuration(DWORD ticks, LONGLONG newStart) const = 0;
    // A window's new length from its length and the part of it inside the range.
    virtual LONGLONG ScaleWindow(LONGLONG length, LONGLONG covered) const = 0;

    BOOL m_startTimes = TRUE, m_durations = TRUE, m_stretchAudio = FALSE;
    LONGLONG m_from = 0, m_thru = 0;
    UINT m_warning = 0;

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    int OnStream(CTrkEvtSelection* selection, CStream* stream) override;
    BOOL m_firstPass = FALSE;
    // The stretch pass: the ratio the audio events take (0: not that pass).
    double m_audioRatio = 0;
    // Per stream: its window length before the edit and the part of it inside the range.
    std::map<CStream*, std::pair<LONGLONG, LONGLONG>> m_windows;
};

// Audio clips cannot be stretched (no stretch here, or it failed): the option is refused rather
// than reported as done.
enum : UINT { kWarnNoAudioStretch = 16398 };

class CCmdLength final : public CTimeScaleCommand {
public:
    CCmdLength(LONG percent = 100, BOOL startTimes = TRUE, BOOL durations = TRUE) { Set(percent, startTimes, durations); }
    UINT GetCommandId() override { return kCmdLength; }
    CString GetMacroName() override { return u"EditLength40"; }
    void GetMacroValues(std::vector<EvlValue>* values) override;
    void Set(LONG percent, BOOL startTimes, BOOL durations);
    LONG GetPercent() const { return m_percent; }

protected:
    BOOL Execute(CTrkEvtSelection* work) override;
    LONGLONG ScaleTime(LONGLONG fixed) const override;
    DWORD ScaleDuration(DWORD ticks, LONGLONG newStart) const override;
    LONGLONG ScaleWindow(LONGLONG length, LONGLONG covered) const override;

private:
    LONG m_percent = 100;
};

class CCmdRetrograde final : public CFenwCommand, IForEachEvent, IForEachStream {
public:
    UINT GetCommandId() override { return kCmdRetrograde; }
    CString GetMacroName() override { return u"EditRetrograde40"; }

protected:
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    int OnStream(CTrkEvtSelection* selection, CStream* stream) override;
    LONGLONG m_from = 0, m_thru = 0;
    BOOL m_firstPass = FALSE;
    std::map<CStream*, LONGLONG> m_lengths;  // fixed-point ticks
};
