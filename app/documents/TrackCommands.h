// Inserting a track as an undoable step: the track is made when the command is.
#pragma once

#include <memory>

#include "app/documents/UndoGroup.h"

class CSeq;

// A new track under the id at a display position (past the end: at the end): an audio track
// (no MIDI output) or a MIDI track on the first output (on channel 0-15; -1 leaves the strip's
// own), with a first clip when asked. Undo
// takes it out with its clips; redo makes it again. Null when it cannot be made.
std::unique_ptr<CDocCommand> CreateCmdInsertTrack(CSeq* project, LONG id, LONG position, BOOL audio, BOOL withClip,
                                                  LONG channel = -1);
