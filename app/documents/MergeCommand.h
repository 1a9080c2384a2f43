// Merging a loaded project into a document's project: its tracks become new tracks there.
#pragma once

#include <memory>

#include "commands/UndoAction.h"

class CSeq;

// Copies of every regular track of source (in its display order, with their properties, effects
// and clips), each under a new id of target, placed from position on in target's display order
// (past the end: at the end). The command owns source from then on (closed with it). Undo takes
// the copies out; redo makes them again. Null when a copy cannot be made (target then holds none
// of them and source is closed).
std::unique_ptr<CUndoAction> CreateCmdMergeSeq(CSeq* source, CSeq* target, LONG position);
