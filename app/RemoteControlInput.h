// The program's remote-control input: each project's control surface keeps a MIDI input
// connection manager, makes the project's input connections on it, and the window thread's idle
// pass hands each active project's queued MIDI to its connections.
#pragma once

#include "model/SeqPerProjectHost.h"

class CSeq;
class CMidiInConnectionMgr;

// A new surface for the host's project, null when memory is short.
CControlSurface* CreateRemoteControlSurface(CSeqPerProjectHost* host);
// The project's manager, null for a project without a surface of this program's.
CMidiInConnectionMgr* GetRemoteInputManager(CSeq* project);
// The sequencer hears MIDI input while stopped only with a project bound: the project is bound
// for its assignments (or its dialog's Learn) unless one already is, since every project's manager
// hears the program's one input monitor.
void HearRemoteControlInput(CSeq* project);
// The window thread's idle pass: the queued messages of every project whose remote-control list
// takes input are handled; the others' are dropped. A project with assignments is made to hear the input. How
// many were handled.
int DrainRemoteControlInput();
