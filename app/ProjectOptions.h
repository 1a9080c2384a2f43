// The project options sheet (clock and MIDI output pages), the audio meter options dialog, and
// the move of a project's SMPTE start that re-bases its frame-locked markers.
#pragma once

#include "platform/win/Types.h"

class CFenwirthDoc;
class CMainFrame;
class CSeq;

constexpr UINT kCmdProjectOptions = 32914;
constexpr UINT kCmdAudioMeterOptions = 34090;

// Moves the start offset (frames) and re-bases the SMPTE-locked markers when asked or when the
// frame rate changed since oldRate. 1 when done, 0 when the user cancelled (nothing changed).
int ApplySmpteOffsetChange(CFenwirthDoc* doc, LONG newOffset, LONG oldOffset, double oldRate);

// The timebase list of the clock page: index 3 (120) for a timebase not in it, 120 for an index
// outside it.
int TimebaseToIndex(LONG ticks);
LONG IndexToTimebase(int index);

// What the clock page hands back: the sync mode, the SMPTE format, the start offset in frames of
// the format at open, and the timebase index.
struct ProjectClock {
    LONG sync = 0;
    LONG format = 3;
    LONG offsetFrames = 0;
    int timebaseIndex = 3;
};
// The clock page's OK, in its order: sync mode, format, start (re-basing the SMPTE-locked
// markers), timebase. A cancelled start question takes the format back with it.
void ApplyProjectClock(CFenwirthDoc* doc, const ProjectClock& edited);

// The project options sheet at a start page (-1: the page it was left on after the last -1
// opening) for the document's project.
void ShowProjectOptions(CFenwirthDoc* doc, int startPage);
// Hands the project's metronome settings to the audio click: attached with its current sounds
// when the settings use it and it sounds at all (the project then runs on the audio clock),
// else let go of. The transport stops around it.
void ApplyMetronomeSettings(CSeq* project);
// The meter ballistics dialog; OK stores its values through the application.
void ShowAudioMeterOptions(CMainFrame* frame);
