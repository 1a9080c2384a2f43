// The MIDI a pass captured, handed to the armed tracks whose input filters take it: every armed
// MIDI track that hears an event's input and channel gets it, in a take of its own placed as the
// capture (the same pass, start, length and name). An event without a channel goes where the
// lowest channel its input has on the last armed track hearing that input would. A capture left
// with nothing goes; events no armed track hears stay in the capture, so nothing played is lost.
#pragma once

#include <vector>

#include "platform/win/Types.h"

class CSeq;
class CStream;

// FALSE when memory ran short, with nothing changed. takes loses the captures that went and gains
// the new takes; unheard, when given, gets the number of events no armed track hears.
BOOL DistributeRecordedMidi(CSeq* project, std::vector<CStream*>* takes, LONG* unheard = nullptr);
