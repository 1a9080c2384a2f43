// Streams made while no clip object can be had, as when memory for one runs out.
#pragma once

#include "model/ClipObject.h"
#include "model/Stream.h"
#include "model/engine/ProjectServices.h"

// The model's clip objects until told to refuse.
struct SwitchedClipObjects final : IClipObjectMaker {
    HRESULT MakeClip(IClip** out) override {
        if (!refuse) return ModelClipObjects().MakeClip(out);
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    bool refuse = false;
};

// services with clips for its clip objects unless it names a maker.
inline ProjectServices WithClipObjects(ProjectServices services, SwitchedClipObjects* clips) {
    if (!services.clipObjects) services.clipObjects = clips;
    return services;
}

// A stream on track whose project makes its clip objects with clips, made without one.
inline CStream* CreateWithoutClipObject(SwitchedClipObjects& clips, CTrack* track, LONG kind = CStream::kListedClip) {
    clips.refuse = true;
    CStream* s = CStream::Create(track, 1, kind);
    clips.refuse = false;
    return s;
}
