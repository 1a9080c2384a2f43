// MIDI arithmetic shared by playback, the engine's immediate sends, the track records, the file
// export and the keyboards drawn on screen: keys and velocities moved by offsets, a key's colour,
// and the stored input number of audio tracks.
#pragma once

#include "platform/win/Types.h"

// Where a key moved beyond 127 lands; below 0 it is always the lowest octave (0..11). Playback
// and the immediate sends keep the top octave 116..127, the MIDI file export 108..119.
enum class KeyFold { kPlayback, kExport };

// A key outside 0..127 folded into the lowest or the top octave with its pitch class kept.
int FoldKey(long long key, KeyFold rule);
// A key moved by offset, folded as above; offset 0 leaves the key alone.
int TransposeKey(int key, int offset, KeyFold rule = KeyFold::kPlayback);
// A key of a black key's pitch class (C#, D#, F#, G#, A#); keys below 0 keep their class.
bool IsBlackKey(long long key);
// A velocity moved by offset within 1..127; velocity 0 (a note-off) and offset 0 stay.
int OffsetVelocity(int velocity, int offset);

// Stored inputs of audio tracks: -1 none, n >= 0 audio input n, and -2 - k the list entry
// audioInputs + k (the synth-rack inputs follow the audio inputs).
LONG DecodeInputPort(LONG stored, LONG audioInputs);
// The stored number of list entry 'index'; -1 for a negative index.
LONG EncodeInputPort(LONG index, LONG audioInputs);
