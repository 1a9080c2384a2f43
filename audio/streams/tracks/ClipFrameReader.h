// The disk reader's way to clip audio: the clip's segment table read as 32-bit floats.
#pragma once

#include <atomic>

#include "audio/streams/tracks/Interfaces.h"

class CClipFrameReader final : public IClipFrameSource {
public:
    BOOL ReadClipFrames(CAudEventImp* clip, LONG from, LONG to, float* out) override;
    // Frames read so far that lay past the end of a clip's file (played as silence): a file cut
    // after its clips were made. Any thread may ask.
    LONGLONG GetMissingFrameCount() const { return m_missing.load(std::memory_order_relaxed); }

private:
    std::atomic<LONGLONG> m_missing{0};
};
