// What the clips ask of the layers around them.
#pragma once

#include <string>

#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/win/Types.h"

struct IFxChain;

// The project's clip object a track's clip entry plays through: the window of timeline frames
// it opens onto the clip, and its clip effects.
struct IClipWindow : public IUnknown {
    STDMETHOD(GetWindowId)(GUID* id) PURE;
    // The window's timeline frames [start, end).
    STDMETHOD(GetWindowRange)(LONG* start, LONG* end) PURE;
    // 1 when the clip effects are on.
    STDMETHOD_(LONG, GetClipEffectsState)() PURE;
    // The clip-effects chain with a reference added; null (S_FALSE) when there is none.
    STDMETHOD(GetClipEffectsChain)(IFxChain** chain) PURE;

protected:
    ~IClipWindow() = default;
};

// A producer of frames tells it every count it delivers.
struct ISourceAdvise {
    virtual LONG Advise(LONG frames) = 0;

protected:
    ~ISourceAdvise() = default;
};

class CAudDocument;
struct IFileRefDocument;

// The engine's audio documents as the clip services need them for the model's requests.
struct IClipDocuments {
    // The file references' face of a document; null when it has none.
    virtual IFileRefDocument* GetFileRefDocument(CAudDocument* document) = 0;
    // A new unique file name in the document's audio folder (kind 3: a consolidated clip) for a
    // track id (-1: none). FALSE when no name can be made.
    virtual BOOL MakeAudioFileName(CAudDocument* document, LONG kind, LONG trackId, std::u16string* path) = 0;

protected:
    ~IClipDocuments() = default;
};
