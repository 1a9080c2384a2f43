// What the model asks of the sequencer engine about the project bound to it (SetEngineSeq).
#pragma once

struct ITimeConvert;

// The time converter of the project bound to the sequencer engine, AddRef'ed; null when no
// project is bound.
ITimeConvert* GetEngineSeqTimeConvert();
