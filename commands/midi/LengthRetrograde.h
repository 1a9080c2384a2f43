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

class CCmdLength final : public CFenwCommand, IForEachEvent, IForEachStream {
public:
    CCmdLength(LONG percent = 100, BOOL startTimes = TRUE, BOOL durations = TRUE) { Set(percent, startTimes, durations); }
    UINT GetCommandId() override { return kCmdLength; }
    CString GetMacroName() override { return u"EditLength40"; }
    void Set(LONG percent, BOOL startTimes, BOOL durations);
    LONG GetPercent() const { return m_percent; }

protected:
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    int OnStream(CTrkEvtSelection* selection, CStream* stream) override;
    LONGLONG Scale(LONGLONG fixed) const;
    LONG m_percent = 100;
    BOOL m_startTimes = TRUE, m_durations = TRUE;
    LONGLONG m_from = 0, m_thru = 0;
    BOOL m_firstPass = FALSE;
    // Per stream: its window length before the edit and the part of it inside the range.
    std::map<CStream*, std::pair<LONGLONG, LONGLONG>> m_windows;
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
