// Stepping the virtual clock for the multimedia threads (the timer thread and the MIDI and wave
// device threads of the virtual back ends), so that tests see every callback of a step before
// they look. Linking this (platform_mm_testsupport) installs the observer that lets it see the
// threads' progress; it must be there before the first of them starts, so it is installed before
// main.
#pragma once

#include "platform/win/Types.h"

// Moves the virtual clock forward by 'milliseconds', stopping at each time something of the
// multimedia layer is due (a timer, a scripted MIDI input), and returns when every callback due
// up to the end has run. The virtual clock must be on. FALSE when a thread did not finish within
// ten seconds of real time (a callback that blocks).
BOOL TalvoMmAdvance(ULONGLONG milliseconds);
// Waits until every multimedia thread has handled what is due at the current time (virtual or
// real). FALSE after ten seconds.
BOOL TalvoMmWaitIdle();
