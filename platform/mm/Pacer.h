// Stepping the virtual clock for the multimedia threads (the timer thread and the MIDI input
// and driver threads), so that tests see every callback of a step before they look.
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
