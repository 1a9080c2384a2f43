// A recording pass filed as one step of its document's undo history, named as the pass: its MIDI
// handed to the armed tracks whose input filters hear it, its loop
// takes laid out as the project's record settings say, what the replace ranges cover wiped from
// the tracks it recorded to, and its takes. A shortage part-way takes back what the step had
// changed, so it never leaves half a step behind.
#pragma once

#include <vector>

#include "commands/undo/WipeAction.h"
#include "platform/win/Types.h"

class CFenwirthDoc;
class CStream;
struct IRecordedEventSources;

// TRUE when the whole pass was filed. FALSE when something ran short on the way: the takes stay
// in their tracks as they were recorded (loop passes not laid out, the older material under them
// kept), filed as a step of their own that takes them out again when that can still be made,
// with no step when not even that can be. laned, when given, gets the ids of the tracks whose
// takes went to lanes; filed, the takes as they were handed out to the armed tracks (a capture
// emptied by that is destroyed, and missing there); unheard, the number of events no armed
// track's input filter hears, left where they were recorded; sources, where the events came in
// (null: the filters alone decide).
BOOL FileRecordingPass(CFenwirthDoc* doc, const std::vector<CStream*>& takes, const std::vector<CWipeRecRange>& ranges,
                       std::vector<LONG>* laned = nullptr, std::vector<CStream*>* filed = nullptr,
                       LONG* unheard = nullptr, IRecordedEventSources* sources = nullptr);
