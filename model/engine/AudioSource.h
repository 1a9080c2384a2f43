// The audio-source object of an audio clip, as the model reaches it when a clip moves between
// projects. Declarations only; the audio clip layer implements them.
#pragma once

#include "platform/com/Unknown.h"

class CAudDocument;

// Holds the audio files of a source and the document they belong to.
struct IAudioFileHolder : public IUnknown {
    STDMETHOD(SetAudioDocument)(CAudDocument* document) PURE;
};

struct IAudioSource : public IUnknown {
    // TRUE when the clip moves into a project that has the move flag from one that has not.
    STDMETHOD(SetProjectMoveFlag)(BOOL value) PURE;
    // The file holder with a reference added; S_FALSE and null when there is none.
    STDMETHOD(GetFileHolder)(IAudioFileHolder** holder) PURE;
};
