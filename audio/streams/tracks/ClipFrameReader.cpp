/*
 * Reads clip frames as 32-bit floats and adds up those reported missing, whether or not the read
 * itself succeeds.
 */
#include "audio/streams/tracks/ClipFrameReader.h"

#include "audio/clips/AudEventImp.h"

BOOL CClipFrameReader::ReadClipFrames(CAudEventImp* clip, LONG from, LONG to, float* out) {
    if (!clip || !out) return FALSE;
    LONG missing = 0;
    const BOOL read = clip->ReadFrames(from, to, out, AUDREAD_FLOAT32, &missing);
    if (missing > 0) m_missing.fetch_add(missing, std::memory_order_relaxed);
    return read;
}
