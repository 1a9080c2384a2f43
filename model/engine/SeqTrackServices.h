// What a project's tracks ask of the sequencer engine for their mixer state: the project's port
// lists, the echo settings of MIDI input, immediate sends and the play-state refresh of a whole
// project. A project reaches it through its services (seqTracks); with the absent one the tracks
// behave as with an engine that has no ports.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Types.h"
#include "model/MidiArith.h"

class CSeq;

struct ISeqTrackServices {
    // ---- The project's port lists (CSeqPortList) ------------------------------------------------
    // Inputs of the input list: synth-rack inputs and audio inputs.
    virtual LONG GetInputCount(CSeq* project) = 0;
    // Audio inputs alone (the first entries of the input list).
    virtual LONG GetAudioInputCount(CSeq* project) = 0;
    // Hardware outputs, synth-rack ports and the project's router outputs.
    virtual LONG GetOutputCount(CSeq* project) = 0;
    virtual BOOL IsValidMidiOutPort(CSeq* project, LONG port) = 0;
    // A synth-rack port and its rack entry; a router output and its router index.
    virtual BOOL IsSynthPort(CSeq* project, LONG port) = 0;
    virtual LONG GetSynthIndex(CSeq* project, LONG port) = 0;
    virtual BOOL IsOtherPort(CSeq* project, LONG port) = 0;
    virtual LONG GetOtherIndex(CSeq* project, LONG port) = 0;
    virtual void SendShortMsgToPort(LONG port, DWORD message) = 0;
    // The output port and channel as the user sees them.
    virtual CString GetOutputName(CSeq* project, LONG port, LONG channel) = 0;

    // ---- Echo of MIDI input ------------------------------------------------------------------------
    // The current track's id, -1 when none is current.
    virtual LONG GetCurrentTrackId() = 0;
    // Whether the current track echoes its MIDI input (on at start).
    virtual BOOL IsEchoCurrentTrackOn() = 0;
    // The input channel kept out of echo, -1 for none.
    virtual LONG GetReservedInputChannel() = 0;
    // Bit n set: channel n of that input port is not echoed; all bits for a port without record.
    virtual WORD GetInputPortEchoMask(LONG port) = 0;

    // Re-sends the play state of every track when the engine plays that project.
    virtual void RefreshProjectPlayState(CSeq* project) = 0;

protected:
    ~ISeqTrackServices() = default;
};

