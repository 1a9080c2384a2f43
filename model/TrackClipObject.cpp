// What a track asks of the clip object behind each of its clips. Streams bind no clip object and
// no envelope connection yet: a clip then counts as one without a clip object (never exempt from
// layout, no streams of its own to list), and no clip is a loop clip.
#include "model/Stream.h"
#include "model/Track.h"

BOOL CTrack::HasClipObject(CStream*) { return FALSE; }

BOOL CTrack::IsLayoutExempt(CStream*) { return FALSE; }

void CTrack::GetClipStreams(CStream*, std::vector<CStream*>*) {}

void CTrack::SetClipLayer(CStream* clip, LONG layer) {
    if (clip) clip->SetOrdinal(layer);
}

CStream* CTrack::GetClipContentStream(CStream*) { return nullptr; }

LONG CTrack::GetPatternValue(CStream*) { return 0; }

IUnknown* CTrack::GetEnvelopeIdentity(CStream*) { return nullptr; }

BOOL CTrack::IsClipContainerEnvelope(CStream*) { return FALSE; }
