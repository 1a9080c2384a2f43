// What a mixer strip forwards to the sequencer core of the engine that plays its project: the
// per-track playback filters, by the track's display index.
#pragma once

#include "platform/win/Types.h"

struct ISeqTrackFilters {
    virtual void SetTrackNoteFilter(WORD trackId, BOOL add, int channel, int key) = 0;
    virtual void SetTrackKeyPressureFilter(WORD trackId, BOOL add, int channel, int key) = 0;
    virtual void SetTrackControllerFilter(WORD trackId, BOOL add, int channel, int controller) = 0;
    virtual void SetTrackRpnFilter(WORD trackId, BOOL add, int channel, int parameter) = 0;
    virtual void SetTrackNrpnFilter(WORD trackId, BOOL add, int channel, int parameter) = 0;
    virtual void SetTrackWheelFilter(WORD trackId, BOOL add, int channel) = 0;
    virtual void SetTrackChannelPressureFilter(WORD trackId, BOOL add, int channel) = 0;

protected:
    ~ISeqTrackFilters() = default;
};
