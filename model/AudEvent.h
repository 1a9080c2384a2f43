// The audio event that a WAVE event owns. Its implementation belongs to the audio streams layer;
// the event record reaches it only through this face.
#pragma once

#include "platform/win/Types.h"

struct IStream;

class CAudEvent {
public:
    virtual ~CAudEvent() = default;

    // A new copy, null when memory runs out.
    virtual CAudEvent* Clone() const = 0;
    // Length in samples.
    virtual LONG GetLength() const = 0;
    virtual LONG GetChannelCount() const = 0;
    // TRUE when it follows the project tempo; its length is then also known in musical time.
    virtual BOOL IsTempoLocked() const = 0;
    // Fixed-point ticks per sample while it follows the tempo.
    virtual double GetTicksPerSample() const = 0;
    // Removes the samples [from, to) counted from the first sample and closes the gap; FALSE (the
    // engine's last error set) when the range is not inside the event or memory runs out.
    virtual BOOL RemoveRange(LONG from, LONG to) = 0;
    // The pieces of audio the event plays one after another (0 for an empty event).
    virtual LONG GetSegmentCount() const = 0;
    // Writes the stored form at the stream's position.
    virtual BOOL Save(IStream* stream) = 0;

    // Reads a stored audio event into a new one, with its velocity scaled to 0-127; FALSE when
    // reading fails or memory runs out.
    static BOOL Load(IStream* stream, CAudEvent** out, BYTE* velocity);
};

// A new empty audio event, null when memory runs out.
CAudEvent* CreateAudEvent();
inline void DeleteAudEvent(CAudEvent* audioEvent) { delete audioEvent; }

// The class (0 to 19) of the audio engine's last error word that audio-event operations leave
// behind, and its reset (state 0 clears the word). The audio streams layer supplies them with the
// audio event, over the engine's own word (audio/engine/EngineError.h), so that the model does
// not link the engine.
LONG GetAudEngineLastError();
void SetAudEngineLastError(LONG state);
