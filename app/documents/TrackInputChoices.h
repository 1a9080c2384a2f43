// A track's input chosen from a popup menu and shown as text. MIDI input menu ids: 1 none, 20
// every device on every channel, 21..36 every device on channel 1..16, 40 + 20 d device d on every
// channel, 41 + 20 d .. 56 + 20 d device d on one channel. Audio input menu ids: 1 none, k + 2
// input list entry k. While recording runs the items are disabled and applying changes nothing.
#pragma once

#include "platform/mfc/String.h"
#include "platform/user/Menu.h"
#include "platform/win/Types.h"

class CSeq;
class CTrack;
struct IStripInputFilter;

void BuildMidiInputMenu(HMENU menu, IStripInputFilter* filter, BOOL recording);
// 0 when the filter was changed, 1 when nothing was applied.
LONG ApplyMidiInputMenuChoice(UINT id, IStripInputFilter* filter, BOOL recording);
void BuildAudioInputMenu(HMENU menu, CSeq* project, LONG storedInput, BOOL recording);
// 0 with *storedInput set, 1 when nothing was applied.
LONG ApplyAudioInputMenuChoice(UINT id, LONG* storedInput, CSeq* project, BOOL recording);
CString FormatMidiInputName(IStripInputFilter* filter);
CString FormatAudioInputName(CSeq* project, LONG storedInput);
CString FormatTrackInputName(CTrack* track);
