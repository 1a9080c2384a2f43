// The project's clip stretch: an audio clip through the engine's time-stretch filter (source ->
// Stretch -> renderer, on the calling thread) into a new file in the project's audio folder,
// which the clip then plays.
#pragma once

#include "model/engine/ClipAudioStretch.h"

class CFenwirthMFCDoc;

class CProjectClipStretch final : public IClipAudioStretch {
public:
    explicit CProjectClipStretch(CFenwirthMFCDoc& document) : m_document(document) {}
    BOOL CanStretchAudio() override;
    BOOL StretchAudioClip(CStream* stream, LONG eventIndex, double timeRatio, double semitones) override;

private:
    CFenwirthMFCDoc& m_document;
};
