// The controller chase: before playback starts at a tick, every output is brought into the state
// it would have there. Per output port and channel the last controller (0..119), patch, wheel and
// parameter values before the start, and the last note where the instrument asks for it, are
// delivered at the start tick.
#pragma once

#include <vector>

#include "platform/win/Types.h"

class CEvent;
class CStream;
class CTrack;

struct IChaseHost {
    // While the sequencer is busy only the streams that play take part.
    virtual BOOL IsSequencerBusy() = 0;
    virtual BOOL IsStreamPlaying(CStream* stream) = 0;
    // The port and channel's instrument definition asks for its notes to be chased.
    virtual BOOL ChasesNotes(LONG port, int channel) = 0;
    // The track's mute automation is on (0.5 and above) at the tick.
    virtual BOOL IsMutedAt(CTrack* track, LONG tick) = 0;
    // The queue set's delivery of one event for a track at a tick.
    virtual BOOL DeliverEvent(CTrack* track, LONG tick, const CEvent& event) = 0;

protected:
    ~IChaseHost() = default;
};

// The key an event is chased under, 0 for an event that is not chased.
DWORD ChaseKey(const CEvent& event, LONG port, int channel, BOOL chaseNotes);
// streams: the project's event streams in order of their start. The number of events delivered.
int ChaseControllers(LONG startTick, const std::vector<CStream*>& streams, IChaseHost* host);
