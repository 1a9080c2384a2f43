// The commands that change the selected MIDI events in place: Quantize, Transpose, Scale
// Velocity and Deglitch. Each edits the working copy of the selection, so undo and redo are swaps
// of its undo record. Their options are set by their dialogs (or by the caller) before Do: the
// document shows the dialogs, so the commands run the same from a menu, a macro or a test.
#pragma once

#include "commands/FenwCommand.h"
#include "commands/selection/SelectionCallbacks.h"

class CMeterMap;
class CTempoMap;

// Menu commands of the Process menu.
enum : UINT { kCmdQuantize = 32865, kCmdTranspose = 32870, kCmdVelocityScale = 32871, kCmdDeglitch = 33261,
              kCmdInsertControllers = 32897, kCmdFitImprovisation = 32873 };

// a * b / c with a 64-bit product, truncated toward zero; 0 for c = 0.
inline LONG MulDivTrunc(LONG a, LONG b, LONG c) {
    return c == 0 ? 0 : static_cast<LONG>(static_cast<LONGLONG>(a) * b / c);
}

// Whole ticks of a fixed-point tick time (ticks << 16), truncated.
inline LONG WholeTicks(LONGLONG fixed) { return static_cast<LONG>(fixed >> 16); }

// The quantize grid: t (ticks) moved toward the nearer point of swing pairs of two resolution
// steps, measured from the measure that holds t (meters: null for 4/4 of 960 ticks a quarter
// from 0). FALSE, t unchanged, when t lies outside the window (percent of the pair's gap); next
// gets the grid point after the target.
BOOL QuantizeTicks(LONG* t, LONG resolution, LONG strength, LONG swing, LONG window, LONG offset, LONG* next,
                   const CMeterMap* meters);

// The note values of the resolution lists: a divisor of a whole note each (a step of 3840 / divisor
// ticks) and the id of its text.
enum : int { kResolutionChoiceCount = 11 };
LONG GetResolutionDivisor(int index);
UINT GetResolutionTextId(int index);

// The options of Quantize, kept for the life of the program.
struct QuantizeOptions {
    LONG resolution = 0;  // 0 until set: the dialog offers 240
    LONG strength = 100;
    BOOL startTimes = TRUE;
    BOOL durations = TRUE;
    LONG swing = 50;
    LONG window = 100;
    LONG offset = 0;
    BOOL notesOnly = TRUE;
};
QuantizeOptions& GetQuantizeOptions();

class CCmdQuantize final : public CFenwCommand, IForEachEvent, IForEachStream {
public:
    CCmdQuantize() : m_options(GetQuantizeOptions()) {}
    explicit CCmdQuantize(const QuantizeOptions& options) : m_options(options) {}
    UINT GetCommandId() override { return kCmdQuantize; }
    CString GetMacroName() override { return u"EditQuantize40"; }
    void GetMacroValues(std::vector<EvlValue>* values) override;
    QuantizeOptions& Options() { return m_options; }

protected:
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    int OnStream(CTrkEvtSelection* selection, CStream* stream) override;
    QuantizeOptions m_options;
    const CMeterMap* m_meters = nullptr;
};

// A pitch moved by an interval and folded into 0..127 by whole octaves.
LONG TransposePitch(LONG pitch, LONG interval);
// A pitch moved by scale steps of the key signature (sharps > 0, flats < 0), read with its
// spelling bits; the result takes the key's accidentals and is folded into 0..127 the same way.
LONG DiatonicTransposePitch(LONG pitch, int spelling, LONG key, LONG steps);

class CCmdTranspose final : public CFenwCommand, IForEachEvent {
public:
    explicit CCmdTranspose(LONG interval = 0, BOOL diatonic = FALSE) : m_interval(interval), m_diatonic(diatonic) {}
    UINT GetCommandId() override { return kCmdTranspose; }
    CString GetMacroName() override { return u"EditTranspose40"; }
    void GetMacroValues(std::vector<EvlValue>* values) override;
    // With audio asked for, each selected audio clip is shifted by the interval into new audio;
    // where the program has no time-stretch processing that is refused (a run that said it
    // shifted audio it did not would lie), and so is a shift it fails to make.
    BOOL Do(CTrkEvtSelection* selection) override;
    UINT GetWarning() override { return m_warning; }
    LONG GetInterval() const { return m_interval; }
    void SetInterval(LONG interval) { m_interval = interval < -127 ? -127 : interval > 127 ? 127 : interval; }
    void SetAudio(BOOL audio) { m_audio = audio; }

protected:
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    LONG m_interval;
    BOOL m_diatonic;
    BOOL m_audio = FALSE;
    BOOL m_audioPass = FALSE;
    UINT m_warning = 0;
    const CMeterMap* m_meters = nullptr;
};

class CCmdVelocityScale final : public CFenwCommand, IForEachEvent {
public:
    CCmdVelocityScale(LONG begin = 100, LONG end = 100, BOOL percentage = FALSE)
        : m_begin(begin), m_end(end), m_percentage(percentage) {}
    UINT GetCommandId() override { return kCmdVelocityScale; }
    CString GetMacroName() override { return u"EditVelocityScale40"; }
    void GetMacroValues(std::vector<EvlValue>* values) override;
    void Set(LONG begin, LONG end, BOOL percentage) {
        m_begin = begin;
        m_end = end;
        m_percentage = percentage;
    }

protected:
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    LONG m_begin, m_end;
    BOOL m_percentage;
    LONG m_from = 0, m_thru = 0;
};

class CCmdDeglitch final : public CFenwCommand, IForEachEvent {
public:
    UINT GetCommandId() override { return kCmdDeglitch; }
    CString GetMacroName() override { return u"EditDeglitch"; }
    void GetMacroValues(std::vector<EvlValue>* values) override;
    // A threshold that is off removes nothing: duration 0, pitch 127, velocity 0.
    void SetThresholds(LONG durationMs, LONG pitch, LONG velocity) {
        m_duration = durationMs;
        m_pitch = pitch;
        m_velocity = velocity;
    }
    // The shortest duration, highest pitch and lowest velocity of the selected notes (-1: none).
    BOOL Scan(CTrkEvtSelection* selection);
    LONG GetShortest() const { return m_shortest; }
    LONG GetHighest() const { return m_highest; }
    LONG GetLowest() const { return m_lowest; }

protected:
    BOOL Execute(CTrkEvtSelection* work) override;

private:
    int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) override;
    LONG m_duration = 0, m_pitch = 127, m_velocity = 127;
    LONG m_shortest = -1, m_highest = -1, m_lowest = -1;
    BOOL m_deleting = FALSE;
    const CTempoMap* m_tempos = nullptr;
};
