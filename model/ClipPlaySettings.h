// The clip's settings as the track streams read them while they render its pieces: fades, mute,
// and the clip's constant volume and pan. Positions are timeline frames. Read on the streaming
// threads: an answer takes no lock and allocates nothing; the clip changes only while streaming
// is paused for the edit.
#pragma once

#include "platform/win/Types.h"

struct IClipPlaySettings {
    struct Fades {
        LONG fadeInEnd = 0;             // FI
        LONG fadeOutStart = 0x7FFFFFFF; // FO
        LONG fadeInLength = 0;          // LI
        LONG fadeOutLength = 0;         // LO
        LONG fadeInShape = 1;
        LONG fadeOutShape = 1;
    };
    virtual void GetFades(Fades* fades) = 0;
    virtual BOOL IsMuted() = 0;
    // Linear volume and pan 0..1 (0.5 centre).
    virtual void GetVolumePan(double* volume, double* pan) = 0;

protected:
    ~IClipPlaySettings() = default;
};
