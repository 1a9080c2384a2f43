// The process-wide system-exclusive input buffers and echo buffers of the sequencer core: set up
// for the opened inputs and outputs, and taken down around every change of them.
#pragma once

#include "platform/win/Types.h"

class CMidiInDev;
class COpenMidiInputs;
struct ISeqCore;

// What recording and the project's MIDI plug-in input take from system-exclusive input. Handed
// to StartSysxEngine; without one (the absent host) nothing is recorded or passed to plug-ins.
struct ISysxInputHost {
    virtual ~ISysxInputHost() = default;
    // TRUE while a take is recorded (the sequencer busy with its recording flag set).
    virtual BOOL IsRecordingSysx() = 0;
    virtual void RecordSysx(DWORD time, DWORD device, const BYTE* bytes, DWORD length) = 0;
    // The bound project's MIDI plug-in input.
    virtual void SysxToPluginInput(DWORD time, CMidiInDev* device, const BYTE* bytes, DWORD length) = 0;
};
// The host of a program without recording or plug-in input: records nothing, passes nothing on,
// and logs once that it is absent.
ISysxInputHost* AbsentSysxInputHost();

// The longest system-exclusive message put together from input; a longer one is dropped whole.
inline constexpr DWORD kMaxSysxInputMessage = 1u << 20;

// Reads "SysxRecordEnabled", "SysxRecordBuffers" and "SysxEchoEnabled", then starts both sides;
// whole received messages go to the host (null: the absent one). The input side queues buffers on
// the inputs opened in the engine's list given, from now until the stop (null: none).
void StartSysxEngine(ISysxInputHost* host, COpenMidiInputs* inputs);
// StopSysxInput, then StopSysxEcho; the host and the inputs are let go.
void StopSysxEngine();
void StartSysxInput();
void StopSysxInput();
void StartSysxEcho();
void StopSysxEcho();
// Each stops its side, stores the value, starts it again and writes the key, when it changes.
void SetSysxRecordEnabled(BOOL on);
void SetSysxEchoEnabled(BOOL on);
void SetSysxRecordBuffers(int count);  // kept within 2..128, as read from the file
BOOL GetSysxRecordEnabled();
BOOL GetSysxEchoEnabled();
int GetSysxRecordBuffers();
// For the input thread at each system-exclusive entry of its core's input log: takes the filled
// input buffers, joins the pieces of each input into whole F0 ... F7 messages, then records a
// whole message (unless the input's channel word has bit 16), shows it to the input observers and
// hands it to the project's plug-in input. A piece that starts a new message drops an unfinished
// one; pieces of no started message are dropped. Nothing is done unless the input side was started
// on the core given. No lock is taken and nothing is allocated here; the recording host and the
// observers are asked as they are.
void HandleSysxInput(ISeqCore* core, DWORD time, CMidiInDev* device);
