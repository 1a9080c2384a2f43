// Two soft-synth options of the sequencer settings file: whether MIDI input is echoed to every
// MIDI track that drives a soft synth, and whether the synth rack guards its entries with its
// critical section. Both are 0 until the settings are loaded.
#pragma once

#include "platform/win/Types.h"

// Reads "EchoDxiInputToAllMidiTracks" and "UseCritSectForRack" (default 0); the engine calls it
// when it reads its settings file.
void LoadSynthEchoOptions();
// Kept and written to the settings file at once; FALSE when the file could not be written (the
// value is in use all the same).
BOOL SetEchoDxiInputToAllMidiTracks(LONG value);
LONG GetEchoDxiInputToAllMidiTracks();
// Changes only through the settings file.
LONG GetUseCritSectForRack();
