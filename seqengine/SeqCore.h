// The sequencer core: its face lives with the data model, which reaches it; the engine makes it.
#pragma once

#include "model/engine/SeqCore.h"

// The process's one core (static storage; lives until exit).
ISeqCore* GetTheSeqCore();
// A separate core (delete it when done): tests want a fresh one each.
ISeqCore* CreateSeqCore();
