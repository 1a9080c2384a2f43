// The one buffer the clips view draws audio clips from: sized once for twice the width of the
// whole virtual screen, filled with the peaks of a clip's sample range for a number of pixels,
// from the clip's waveform overview when a pixel covers many samples, else from the samples.
// Entries are the clip's peak entries (see CAudClip::GetPeaks), one per pixel.
#pragma once

#include "platform/win/Types.h"

class CAudClip;
class CFileRef;

class CPeakBuffer {
public:
    CPeakBuffer() = default;
    ~CPeakBuffer() { Free(); }
    CPeakBuffer(const CPeakBuffer&) = delete;
    CPeakBuffer& operator=(const CPeakBuffer&) = delete;

    // The width is the virtual screen's in pixels. FALSE when a buffer is already there (it is
    // kept), for a width below 1 and without memory.
    BOOL Allocate(LONG virtualScreenWidth);
    void Free();
    LONG GetWidth() const { return m_nWidth; }
    // The buffer's size in 32-bit values.
    LONG GetCapacity() const { return m_pPeaks ? m_nWidth * 8 + 8 : 0; }
    // Bytes of one entry for the clip's format.
    static LONG GetEntryBytes(const CAudClip* clip);

    // The peaks of [start, end) over pixels entries, or null: more than twice the width, a range
    // outside the clip or empty, a failed read, or (with *building set) an overview still being
    // made. A zoom below 1.0, or fewer samples than pixels, reads the samples themselves; a pixel
    // between two samples shows the one it lies on. The entries are recomputed on every call.
    // pending (may be null) gets the file whose overview is being made.
    const LONG* GetPeaks(const CAudClip* clip, LONG start, LONG end, double zoom, LONG pixels, BOOL* building,
                         CFileRef** pending = nullptr);

private:
    LONG* m_pPeaks = nullptr;
    LONG m_nWidth = 0;
};
