// What the MIDI strip's key and time offset fields show and how they step. Time offsets are kept
// in internal ticks (960 a quarter note) and shown in the project's display timebase: below one
// quarter note as display ticks, from one quarter note on as a measure:beat:tick duration.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CMeterMap;

// One semitone, or an octave (big), held within -127..127.
LONG StepKeyOffset(LONG offset, BOOL up, BOOL big);

CString FormatTimeOffset(LONG offset, const CMeterMap& meters);
// A small step is one tick of the display timebase: the value moves to the nearest internal
// offset that shows one display tick more (or less), so that every step shows, whatever the
// timebase. A big step is ten display ticks near the start, else a beat (up: the next beat;
// down: the start of the beat, or of the one before on a beat). Held at the 32-bit ends.
LONG StepTimeOffset(LONG offset, BOOL up, BOOL big, const CMeterMap& meters);
