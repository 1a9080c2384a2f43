// Inside the engine only: the objects its free functions work on, for the engine start to fill
// from the services its caller handed it. Nothing outside the engine includes this.
#pragma once

struct SeqEngineObjects;

SeqEngineObjects& SeqEngineBoundObjects();

// Each engine (a start, or objects bound) begins its machine control afresh: the settings read
// again at the first use, no send to pace from, the reset message and a record strobe not sent.
void BeginMmcRun();
