// What a track records from, picked from a popup menu: one function builds the menu, one turns
// the command the menu returned into the track's input, and one names a track's input for every
// view. The strips, the track properties, the sources page and the console use the same ones.
// Audio ids: 1 no input, input list index k as k + 2. MIDI ids: 1 none, 20 every device on every
// channel, 21..36 every device on channel 1..16, 40 + 20 d device d on every channel, 41 + 20 d ..
// 56 + 20 d device d on one channel, 2 the input filter sheet, 1000 + k the input preset k.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CFenwirthDoc;
class CMenu;
struct IStripInputFilter;
class CSeq;
class CTrack;

enum : UINT { kAudioInputNone = 1, kAudioInputFirst = 2, kMidiInputFilterSheetItem = 2 };

// Item 1 "none", then one submenu per input group with its inputs; the track's input checked.
// While recording every item is disabled. E_POINTER without a menu.
HRESULT BuildAudioInputMenu(CMenu* menu, CTrack* track, BOOL recording);
// The same for an input not yet stored on a track (a dialog's choice).
HRESULT BuildAudioInputMenu(CMenu* menu, CSeq* project, LONG storedInput, BOOL recording);
// The stored input of the command: -1 for 1, the list entry's number for k + 2. S_FALSE, with
// the output untouched, while recording, for a dismissed menu (0) and for an id the menu does not
// hold; E_POINTER without an output.
HRESULT ApplyAudioInputMenuChoice(UINT id, LONG* storedInput, CSeq* project, BOOL recording);
// An audio track's input name, or string 16749 for none. E_POINTER for a null argument;
// E_NOTIMPL for a MIDI track (whose input text the MIDI input filter gives).
HRESULT FormatTrackInputName(CTrack* track, CString* out);
// An audio input's name, or string 16749 for none (-1).
CString FormatAudioInputName(CSeq* project, LONG storedInput);

// The devices are the inputs of the engine in the document's project's services record (none
// without a document).
// None, then (with more than one device) every device, then one submenu per device, each of
// every channel and channel 1..16; the filter's channels checked unless it carries a preset's
// name. With a document, after a separator: the project's input presets (the filter's checked)
// and the input filter sheet. Disabled while recording.
void BuildMidiInputMenu(HMENU menu, IStripInputFilter* filter, BOOL recording, CFenwirthDoc* doc = nullptr);
// S_OK when the filter was changed (or the sheet was shown over it); S_FALSE while recording, for
// a dismissed menu and for an id the menu does not hold; E_POINTER without a filter. A choice of
// devices and channels clears the preset name; a preset gives its own.
HRESULT ApplyMidiInputMenuChoice(UINT id, IStripInputFilter* filter, BOOL recording, CFenwirthDoc* doc = nullptr);
// The filter's preset name, else "device - channels" of its first device with channels, or
// string 17388 for none; the devices are those of the project's engine.
CString FormatMidiInputName(IStripInputFilter* filter, CSeq* project);

// The number of audio inputs the project's engine offers before the synth-rack inputs (its
// tracks' services answer; 0 without a project).
LONG AudioInputCountOfEngine(CSeq* project);
