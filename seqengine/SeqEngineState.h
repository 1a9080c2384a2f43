// Inside the engine only: the objects its free functions work on, for the engine start to fill
// from the services its caller handed it. Nothing outside the engine includes this.
#pragma once

struct SeqEngineObjects;

SeqEngineObjects& SeqEngineBoundObjects();
