// The audio engine's object for one track, as the data model reaches it through the project's
// audio bridge. Only the operations the model calls are listed here.
#pragma once

#include "platform/win/Types.h"

struct IAudioProcessor;

class CAudTrack {
public:
    // The bus word of the track (mixer parameter 7).
    virtual void SetBusValue(DWORD value) = 0;
    virtual DWORD GetBusValue() = 0;
    // The engine node value (mixer parameter 8).
    virtual DWORD GetNodeValue() = 0;
    // Rebuilds the track with a route value (1 or 2).
    virtual HRESULT Rebuild(LONG routeValue) = 0;
    // Whether the track monitors its input.
    virtual void SetInputEcho(BOOL echo) = 0;
    // The track's node in the audio graph; null while it has none.
    virtual IAudioProcessor* GetGraphNode() = 0;

protected:
    virtual ~CAudTrack() = default;
};
