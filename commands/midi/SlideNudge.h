// Slide moves the selection in time by measures, ticks, seconds or SMPTE frames (selected events,
// whole clips, and markers of the range when asked); Nudge moves it by one of three configured
// small amounts, earlier or later, or moves notes a semitone up or down. A slide that would reach
// before time zero stops at zero; a nudge that would is not made.
#pragma once

#include <functional>
#include <set>
#include <utility>

#include "commands/FenwCommand.h"
#include "commands/selection/SelectionCallbacks.h"

class CRegKeyBase;
class CSeq;
class CStream;

enum : UINT { kCmdSlide = 32835 };
enum : UINT { kCmdNudgeEarlier1 = 33903, kCmdNudgeLater1 = 33904, kCmdNudgeEarlier2 = 34092, kCmdNudgeLater2 = 34093,
              kCmdNudgeEarlier3 = 34094, kCmdNudgeLater3 = 34095, kCmdNudgeUp = 34096, kCmdNudgeDown = 34097 };

// The signed slide, in fixed-point ticks, from the selection start (fixed-point ticks) of the
// project; no further back than to time zero. Units: 0 measures, 1 ticks of the
// project's timebase, 2 seconds, 3 SMPTE frames.
LONGLONG ComputeSlideTime(CSeq* project, LONGLONG start, LONG amount, LONG units);

struct SlideOptions {
    LONG amount = 0;
    LONG units = 0;
    BOOL events = TRUE;
    BOOL markers = FALSE;
    BOOL moveLockedMarkers = FALSE;
};
SlideOptions& GetSlideOptions();

class CCmdSlide final : public CFenwCommand, IForEachEvent, IForEachStream, IForEachMarker {
public:
    explicit CCmdSlide(const SlideOptions& options) : m_options(options) {
        if (m_options.units < 0 || m_options.units > 3) m_options.units = 0;
    }
    UINT GetCommandId() override { return kCmdSlide; }
    CString GetMacroName() override { return u"EditSlide40"; }
    void GetMacroValues(std::vector<EvlValue>* values) override;

protected:
    BOOL Prepare(CTrkEvtSelection* selection, CDuperSwapper* record) override;
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    int OnStream(CTrkEvtSelection* selection, CStream* stream) override;
    int OnMarker(CTrkEvtSelection* selection, LONG index) override;
    SlideOptions m_options;
    LONGLONG m_slide = 0;
};

// One nudge setting: its kind of amount and the amount in each unit.
struct NudgeProps {
    LONG timeType = 1;      // 0 musical, 1 absolute, 2 the active view's snap grid
    LONG musicalUnit = 0;   // 0 one measure, 1..11 the resolution list's note values
    LONG absoluteUnit = 1;  // 0 seconds, 1 milliseconds, 2 frames, 3 samples, 4 ticks
    LONG samples = 1;
    LONG frames = 1;
    LONG ticks = 1;
    LONG milliseconds = 1;
    double seconds = 1.0;
};
// The three settings, with their first-run defaults until loaded.
NudgeProps* GetNudgeSettings();
// From and to the "Nudge" key ("TimeType1", ..., "Seconds3"); values past a field's range are
// clamped, and a "Seconds" text that is no number gives the default.
void LoadNudgeSettings(CRegKeyBase& key);
void SaveNudgeSettings(CRegKeyBase& key);

class CCmdNudge final : public CFenwCommand, IForEachEvent, IForEachStream {
public:
    // An id outside the nudge commands nudges earlier by setting 1.
    CCmdNudge(UINT commandId, BOOL eventsMode = TRUE);
    UINT GetCommandId() override { return m_commandId; }
    CString GetMacroName() override { return u"EditNudge40"; }
    // The signed amount in fixed-point ticks for the reference time; 0 when it would reach before
    // zero or the setting gives none (the snap grid: none without a view's step).
    LONGLONG GetAmount(CSeq* project, LONGLONG reference) const;
    // Only the selected events and clips of these tracks move, and only they set where the
    // amount is measured from (an editor nudges what it shows).
    // The length of one snap step at a time (both fixed ticks), from the grid of the view that
    // runs the command: the amount of a setting that nudges by the snap grid.
    void SetSnapStep(std::function<LONGLONG(LONGLONG)> step) { m_snapStep = std::move(step); }
    void LimitToTracks(std::set<LONG> tracks) {
        m_tracks = std::move(tracks);
        m_limited = TRUE;
    }

protected:
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    int OnStream(CTrkEvtSelection* selection, CStream* stream) override;
    UINT m_commandId;
    LONG m_setting = 0;
    LONG m_direction = 0;  // 0 earlier, 1 later, 2 up, 3 down
    BOOL m_eventsMode;
    LONG m_pass = 0;       // 1 measuring, 2 moving
    LONGLONG m_earliest = 0, m_amount = 0;
    std::set<LONG> m_tracks;
    BOOL m_limited = FALSE;
    std::function<LONGLONG(LONGLONG)> m_snapStep;
    BOOL Included(CStream* stream) const;
};
