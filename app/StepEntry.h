// What the step record bar does with its values: the step length, the note duration, the rhythm
// pattern, the settings kept between runs, and a played chord turned into events at the step,
// entered as one undo step, after which the position moves on.
#pragma once

#include <vector>

#include "platform/win/Types.h"
#include "platform/mfc/String.h"
#include "model/Event.h"
#include "seqengine/StepRecorder.h"

class CRegKeyBase;
class CStream;
class CTrkEvtSelection;

namespace stepentry {

// Note-value map bits.
inline constexpr DWORD kWhole = 0x0001, kHalf = 0x0002, kQuarter = 0x0004, kEighth = 0x0008, kSixteenth = 0x0010,
                       kThirtySecond = 0x0020, kSixtyFourth = 0x0040, kDotted = 0x0100, kDoubleDotted = 0x0200,
                       kCustom = 0x1000, kTupletOn = 0x2000;
inline constexpr DWORD kNoteValues = 0x007F;
// Option bits.
inline constexpr DWORD kDurationIsStep = 0x001, kKeyFromInput = 0x002, kVelocityFromInput = 0x004,
                       kChannelFromInput = 0x008, kAutoAdvance = 0x010, kFollowNow = 0x020, kEraseOnBack = 0x100;
inline constexpr int kPatternLength = 64;
inline constexpr int kKeptPatterns = 10;

struct Settings {
    BOOL advancedUI = TRUE;
    DWORD sizeMap = kQuarter;  // without the tuplet bit
    BOOL tupletOn = FALSE;
    LONG customTicks = 120;
    DWORD flags = 0xBF;
    LONG tupletCount = 3, tupletTimeOf = 2;
    LONG durationPercent = 100, durationSpread = 5;
    LONG pitch = 60, velocity = 100, channel = 1, offset = 0;
    std::vector<CString> patterns;  // most recent first

    // Every value in its range, a map that names a step, patterns cut and put right.
    void Normalise();
};

// The "StepRecord" values: absent ones take their defaults, and what was read is normalised.
void LoadSettings(CRegKeyBase* key, Settings* out);
void SaveSettings(CRegKeyBase* key, const Settings& settings);

// The step in ticks of 960 per quarter note.
LONG StepTicks(const Settings& settings);
// Each character a step: a digit enters, "." rests. Blanks and "R" rest, anything else becomes
// the digit of its place; a pattern of rests only gets a step added.
CString NormalizePattern(const CString& text, BOOL* changed = nullptr);
// The map after a note-value button (additive: with Ctrl, the value joins the others).
DWORD PressNoteValue(DWORD map, DWORD bit, BOOL additive);
// The map after the dotted or double-dotted button.
DWORD ToggleDot(DWORD map, DWORD dot);

class CStepEntry {
public:
    explicit CStepEntry(DWORD seed) : m_seed(seed) {}

    Settings settings;
    LONG position = 0;

    LONG Step() const { return StepTicks(settings); }
    void SetPattern(const CString& text);
    const CString& GetPattern() const { return m_pattern; }
    int GetPatternPos() const { return m_patternPos; }
    // A new duration each time: every note of one chord shares one.
    LONG DrawDuration();
    // The played messages as events at the step (the offset added, never before 0).
    std::vector<CEvent> ChordEvents(const std::vector<StepCapture>& played);
    // The chord into the clip as one undo step of the selection's history, then the position moves
    // on when auto advance is set. FALSE, and no undo step, when nothing could be entered.
    BOOL EnterChord(CTrkEvtSelection* selection, CStream* clip, const std::vector<StepCapture>& played);
    // One step on, over the pattern's rests.
    void Advance();
    // One step back over the rests; nothing when the position is less than a step.
    BOOL Back();
    // The same; with erase on back, the clip's events at the new step (the offset added) go, as
    // one undo step when there were any.
    BOOL Back(CTrkEvtSelection* selection, CStream* clip);

private:
    DWORD m_seed;
    CString m_pattern;
    int m_patternPos = 0;
};

}  // namespace stepentry
