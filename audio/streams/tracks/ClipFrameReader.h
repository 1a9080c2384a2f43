// The disk reader's way to clip audio: the clip's segment table read as 32-bit floats.
#pragma once

#include "audio/streams/tracks/Interfaces.h"

class CClipFrameReader final : public IClipFrameSource {
public:
    BOOL ReadClipFrames(CAudEventImp* clip, LONG from, LONG to, float* out) override;
};
