// Machine control commands to an external recorder that follows the project: locate, deferred
// play, stop, pause, record strobe and exit, and punch points programmed as events of the
// machine. Every command does nothing for a project without MMC output (IsMmcOutputOn).
#pragma once

#include "platform/win/Types.h"

class CSeq;

// What the transport tells the commands that depend on it.
struct MmcTransportState {
    BOOL playing = FALSE;
    BOOL punch = FALSE;  // a punch region is set
    LONG punchIn = 0;
    LONG punchOut = 0;
    LONG now = 0;
};

void MmcLocate(CSeq* project, LONG tick);
// Both 0: the two events are cleared.
void MmcSetPunchEvents(CSeq* project, LONG punchIn, LONG punchOut);
// Without force and with "MMCUseEvent" on nothing is sent: the machine punches by its events.
void MmcRecord(CSeq* project, BOOL on, BOOL force);
void MmcPause(CSeq* project);
// A strobed machine gets RECORD EXIT first.
void MmcStop(CSeq* project);
void MmcDeferredPlay(CSeq* project, const MmcTransportState& state);
// While recording: strobes and exits as the now tick enters and leaves the punch region.
void MmcUpdatePunch(CSeq* project, const MmcTransportState& state);
// A RECORD STROBE was sent and no RECORD EXIT since.
BOOL IsMmcStrobed();
