// Streams made while no clip object can be had, as when memory for one runs out.
#pragma once

#include "model/ClipObject.h"
#include "model/Stream.h"

inline HRESULT RefuseClipObject(IClip** out, LONG) {
    *out = nullptr;
    return E_OUTOFMEMORY;
}

inline CStream* CreateWithoutClipObject(CTrack* track, LONG kind = CStream::kListedClip) {
    SetClipFactory(RefuseClipObject);
    CStream* s = CStream::Create(track, 1, kind);
    SetClipFactory(nullptr);
    return s;
}
