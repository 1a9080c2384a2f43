// A track or a folder moved to another place of the display order as one undo step: a folder
// takes its members along, and a track leaves or joins a folder as the place it lands asks.
// Interface thread only.
#pragma once

#include "platform/win/Types.h"

class CSeq;
class CUndoHistory;
struct IEditDocument;

enum : UINT { kMoveRowName = 16547 };

// The row of id (a track or a folder) to the destination: a row position in row mode, else a
// track index (at or past the track count: the end). The folder the track lands in: -1 decides
// from the place (the folder of the track it lands on, or a folder row below it that it is
// dropped on), else that folder, where the track lands after its last member. TRUE when the move
// was filed; on any failure the project is left as it was.
BOOL MoveTrackRow(CSeq* project, IEditDocument* document, CUndoHistory* history, LONG id, LONG destination,
                  BOOL rowMode, LONG destinationFolder);
