// What a track asks of the clip object behind each of its clips. A clip without a clip object
// takes part in layer counting but not in packing, and has no streams of its own to list.
#include "model/AutomationIds.h"
#include "model/ClipObject.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Stream.h"
#include "model/Track.h"

namespace {

// The clip object of a stream, AddRef'ed, or null.
IClip* ClipObjectOf(CStream* stream) {
    IClip* clip = nullptr;
    if (!stream || FAILED(stream->GetClip(&clip))) return nullptr;
    return clip;
}

}  // namespace

BOOL CTrack::HasClipObject(CStream* stream) {
    IClip* clip = ClipObjectOf(stream);
    if (!clip) return FALSE;
    clip->Release();
    return TRUE;
}

GUID CTrack::GetClipObjectId(CStream* stream) {
    GUID id = GUID_NULL;
    if (stream) stream->GetClipId(&id);
    return id;
}

BOOL CTrack::IsLayoutExempt(CStream* stream) {
    IClip* clip = ClipObjectOf(stream);
    if (!clip) return FALSE;
    const BOOL exempt = clip->TestFlags(kClipFlagExempt);
    clip->Release();
    return exempt;
}

void CTrack::GetClipStreams(CStream* stream, std::vector<CStream*>* out) {
    if (!stream || !out) return;
    const std::vector<CStream*>& streams = stream->GetClipEnvelopeStreams();
    out->insert(out->end(), streams.begin(), streams.end());
}

// The stream's own ordinal is the layer that views and GetMaxClipLayer read; the clip object
// keeps the same number.
void CTrack::SetClipLayer(CStream* stream, LONG layer) {
    if (!stream) return;
    stream->SetSerial(layer);
    if (IClip* clip = ClipObjectOf(stream)) {
        clip->SetOrdinal(layer);
        clip->Release();
    }
}

CStream* CTrack::GetClipContentStream(CStream* stream) {
    if (!stream) return nullptr;
    for (CStream* s : stream->GetClipEnvelopeStreams()) {
        const LONG kind = s->GetStreamKind();
        if (kind == 0 || kind == 1) return s;
    }
    return nullptr;
}

LONG CTrack::GetPatternValue(CStream* clip) { return clip ? clip->GetPatternValue() : 0; }

// Only a connection the clip already has: looking must not make one.
IUnknown* CTrack::GetEnvelopeIdentity(CStream* stream) {
    CParamConnectionEnvelope* connection = stream ? stream->PeekEnvelopeConnection() : nullptr;
    IUnknown* identity = nullptr;
    if (!connection || FAILED(connection->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
        return nullptr;
    return identity;
}

BOOL CTrack::IsClipContainerEnvelope(CStream* stream) {
    CParamConnectionEnvelope* connection = stream ? stream->PeekEnvelopeConnection() : nullptr;
    if (!connection) return FALSE;
    GUID container = GUID_NULL, id = GUID_NULL;
    LONG number = 0;
    if (FAILED(connection->GetContainerAttributes(&container, &number, &id))) return FALSE;
    return container == CONTAINER_CLIP ? TRUE : FALSE;
}
