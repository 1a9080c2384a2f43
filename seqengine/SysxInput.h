// The process-wide system-exclusive input buffers and echo buffers of the sequencer core: set up
// for the opened inputs and outputs, and taken down around every change of them.
#pragma once

#include "platform/win/Types.h"

class CCritSec;

// Reads "SysxRecordEnabled", "SysxRecordBuffers" and "SysxEchoEnabled", then starts both sides.
void StartSysxEngine();
// StopSysxInput, then StopSysxEcho.
void StopSysxEngine();
void StartSysxInput();
void StopSysxInput();
void StartSysxEcho();
void StopSysxEcho();
// Each stops its side, stores the value, starts it again and writes the key, when it changes.
void SetSysxRecordEnabled(BOOL on);
void SetSysxEchoEnabled(BOOL on);
void SetSysxRecordBuffers(int count);  // below 2 becomes 2
BOOL GetSysxRecordEnabled();
BOOL GetSysxEchoEnabled();
int GetSysxRecordBuffers();
// Held while received buffers are handled and while the buffers are taken down.
CCritSec& GetSysxLock();
