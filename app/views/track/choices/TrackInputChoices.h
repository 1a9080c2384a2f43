// What an audio track records from, picked from a popup menu: one function builds the menu, one
// turns the command the menu returned into the track's stored input, and one names a track's
// input for every view. The strips, the track properties and the console use the same three.
// Ids: 1 no input, input list index k as k + 2.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CMenu;
class CSeq;
class CTrack;

enum : UINT { kAudioInputNone = 1, kAudioInputFirst = 2 };

// Item 1 "none", then one submenu per input group with its inputs; the track's input checked.
// While recording every item is disabled. E_POINTER without a menu.
HRESULT BuildAudioInputMenu(CMenu* menu, CTrack* track, BOOL recording);
// The stored input of the command: -1 for 1, the list entry's number for k + 2. S_FALSE, with
// the output untouched, while recording, for a dismissed menu (0) and for an id the menu does not
// hold; E_POINTER without an output.
HRESULT ApplyAudioInputMenuChoice(UINT id, LONG* storedInput, CSeq* project, BOOL recording);
// An audio track's input name, or string 16749 for none. E_POINTER for a null argument;
// E_NOTIMPL for a MIDI track (whose input text the MIDI input filter gives).
HRESULT FormatTrackInputName(CTrack* track, CString* out);
// The number of audio inputs the engine offers before the synth-rack inputs.
LONG AudioInputCountOfEngine();
