// What binding a track to its project asks of the sequencer engine's port lists (the model does
// not link the engine, which installs this at start). Without one the project has no ports: the
// routes of a track are left as they are.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CSeq;

struct ITrackPortLink {
    // Hardware outputs, synth-rack ports and router outputs of the project.
    virtual LONG GetOutputCount(CSeq* project) = 0;
    // Entries of the project's input list.
    virtual LONG GetInputCount(CSeq* project) = 0;
    // The input-list index of a stored audio input number.
    virtual LONG DecodeInput(CSeq* project, LONG input) = 0;
    // The output port and channel as the user sees them.
    virtual CString GetOutputName(CSeq* project, LONG port, LONG channel) = 0;

protected:
    ~ITrackPortLink() = default;
};

void SetTrackPortLink(ITrackPortLink* link);
ITrackPortLink* GetTrackPortLink();
