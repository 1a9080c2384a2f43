#include "audio/streams/tracks/ClipFrameReader.h"

#include "audio/clips/AudEventImp.h"

BOOL CClipFrameReader::ReadClipFrames(CAudEventImp* clip, LONG from, LONG to, float* out) {
    if (!clip || !out) return FALSE;
    return clip->ReadFrames(from, to, out, AUDREAD_FLOAT32);
}
