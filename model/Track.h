// The track as its clips see it: the parent of every stream, with its clip list, its cached event
// count and its lock (the container lock). The track object itself is built with the track's own
// code; a stream reaches it only through these operations.
#pragma once

#include "model/BaseSeqCont.h"

class CStream;

class CTrack : public CBaseSeqCont {
public:
    explicit CTrack(ITimeConvert* converter) : CBaseSeqCont(converter) {}

    // Clip list: FALSE for a negative index.
    virtual BOOL InsertClipAt(LONG index, CStream* stream) = 0;
    // FALSE when the stream is not in the list.
    virtual BOOL RemoveClip(CStream* stream) = 0;
    virtual LONG GetClipCount() = 0;
    // The clip at index in list order, or null outside the list.
    virtual CStream* GetClipAt(LONG index) = 0;
    // Marks the cached total event count of the track's clips as not known.
    virtual void InvalidateEventCount() = 0;
    // Strip output negative and not the system track.
    virtual BOOL IsAudioTrack() = 0;
};
