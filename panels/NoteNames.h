// Note names of panel fields: a letter, an accidental and an octave numbered from the panel
// module's base octave, spelled by a key signature or by one of three fixed spellings.
#pragma once

#include "platform/win/Types.h"

// The octave number of MIDI note 0 in note texts; held to -8..89.
int GetPanelBaseOctave();
void SetPanelBaseOctave(int octave);

// Values 0..127 are notes, 128..139 pitch classes without an octave (written with "?"). mode 0
// spells by the key signature key (-7..7, held there), modes 1 sharp, 2 plain, 3 flat. The text
// needs room for 5 characters and the terminator (a two-digit negative octave); "???" and FALSE
// for a value outside 0..139.
BOOL NoteToText(int note, int key, WCHAR* text, int mode);

// The note a text names, a pitch class + 128 when allowNoOctave is set and the octave is "?", or
// -1. spelling (when not null) gets the mode that writes the note back as the text spelled it.
int ParseNoteText(const WCHAR* text, BOOL allowNoOctave, int key, int* spelling);
