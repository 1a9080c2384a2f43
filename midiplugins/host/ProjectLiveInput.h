// Live MIDI input to the MP clients of the project the engine is bound to: what the engine's input
// processing calls once per input pass and for each whole system-exclusive message it receives.
#pragma once

#include "platform/win/Types.h"

class CMidiDataQueue;
class CMidiInDev;
class CSeq;

// The pass's short messages (times in ticks, shifted by offset) to every client attached to the
// project's own host context. S_OK when there is no project, context or client.
HRESULT DeliverLiveInputToProject(CSeq* project, CMidiDataQueue* queue, LONG offset);
// One F0 ... F7 message from an engine input (null or not one of the engine's: port 0).
HRESULT DeliverSysxInputToProject(CSeq* project, LONG time, const CMidiInDev* device, const BYTE* message,
                                  DWORD length);
