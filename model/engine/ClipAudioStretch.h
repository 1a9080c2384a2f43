// Stretching and pitch-shifting a project's audio clip into new audio: what Length, Fit to Time
// and their kind ask of the engines when the user asks for audio to follow.
#pragma once

#include "platform/win/Types.h"

class CStream;

struct IClipAudioStretch {
    // FALSE where the program has no time-stretch processing (the commands then refuse).
    virtual BOOL CanStretchAudio() = 0;
    // The audio clip at the stream's event index made timeRatio times as long and shifted by
    // semitones, written to a new file in the project's audio folder that the clip then plays.
    // A ratio of 1 with no shift leaves the clip as it is. FALSE changes nothing.
    virtual BOOL StretchAudioClip(CStream* stream, LONG eventIndex, double timeRatio, double semitones) = 0;

protected:
    ~IClipAudioStretch() = default;
};

// The record's slot when nothing fills it: no stretch, and every call refused.
IClipAudioStretch* AbsentClipAudioStretch();
