// A MIDI parameter connection of a track: an automation connection that renders its parameter
// as MIDI messages of one kind (controller, numbered parameters or a message without number) on
// one channel. Made by the remote-control manager; kept in the track's connection holder.
#pragma once

#include "model/engine/ParamConnection.h"

struct CTrackMidiOutConnection : public IParamConnection {
    // The message settings of the MIDI connection; each S_OK.
    virtual HRESULT SetMessageKind(LONG kind) = 0;
    virtual HRESULT SetControllerNumber(WORD number) = 0;
    virtual HRESULT SetFirstParamNumber(WORD number) = 0;
    virtual HRESULT SetSecondParamNumber(WORD number) = 0;
    virtual HRESULT SetChannel(WORD channel) = 0;
    // While the pending-removal mark is set the connection renders nothing.
    virtual void SetPendingRemoval(BOOL pending) = 0;
    virtual BOOL IsPendingRemoval() = 0;
};
