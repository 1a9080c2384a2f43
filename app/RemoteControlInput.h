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
// The window thread's idle pass: the queued messages of every project whose remote-control list
// takes input are handled; the others' are dropped. How many were handled.
int DrainRemoteControlInput();
