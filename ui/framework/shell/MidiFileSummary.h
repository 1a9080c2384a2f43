// The one-line facts of a standard MIDI file the media browser shows: format, tracks, the first
// tempo and the first key signature.
#pragma once

#include <cstddef>

#include "platform/win/Types.h"

struct MidiFileSummary {
    int format = -1;
    int trackCount = 0;
    int tempoKnown = 0;
    int tempo = 0;  // beats per minute, rounded
    int keyKnown = 0;
    int keyIndex = -1;  // into "A", "A#", "B", "C", ... "G#"
};

// Parses a whole file image. TRUE when every track the header announces is there and parses to its
// end, and the format is 0, 1 or 2; the summary holds what was read either way.
BOOL ParseMidiFileSummary(const BYTE* data, size_t size, MidiFileSummary* summary);
// The same for a file; FALSE when it cannot be opened or read.
BOOL ReadMidiFileSummary(MidiFileSummary& summary, LPCWSTR path);
