// The play-position cache that the sequencer engine publishes while it plays: the tempo and meter
// entries in effect at the play position of the bound project, so that conversions near the play
// position skip the search. -1 while stopped.
#pragma once

#include <atomic>

#include "platform/win/Types.h"

extern std::atomic<BOOL> g_playCacheActive;
extern std::atomic<LONG> g_playTempoIndex;
extern std::atomic<LONG> g_playMeterIndex;

// Playback start: both indexes, then the flag. Stop: the flag off, both indexes -1.
void PublishPlayPositionCache(LONG tempoIndex, LONG meterIndex);
void ClearPlayPositionCache();
