// What a walk of the selection calls. Answers: 0 go on, 1 changed (ForEachEventInRange: the event
// at the index was removed, offer the index again), 2 abort (the walk answers FALSE), 3 next
// stream, 4 changed and go on with the next index.
#pragma once

#include "platform/win/Types.h"

class CStream;
class CTrack;
class CTrkEvtSelection;

enum : int { kWalkContinue = 0, kWalkChanged = 1, kWalkAbort = 2, kWalkNextStream = 3, kWalkChangedNext = 4 };

// Stream filters of the walks: 0 all but audio clips a freeze hid, 1 MIDI, 2 audio, 3 all but
// shapes, 4 shapes, 5 all.
enum : int { kStreamsAll = 0, kStreamsMidi = 1, kStreamsAudio = 2, kStreamsNoShapes = 3, kStreamsShapes = 4,
             kStreamsEvery = 5 };

struct IForEachEvent {
    virtual int OnEvent(CTrkEvtSelection* selection, CStream* stream, LONG index) = 0;

protected:
    ~IForEachEvent() = default;
};

struct IForEachStream {
    virtual int OnStream(CTrkEvtSelection* selection, CStream* stream) = 0;

protected:
    ~IForEachStream() = default;
};

struct IForEachTrack {
    virtual int OnTrack(CTrkEvtSelection* selection, CTrack* track) = 0;

protected:
    ~IForEachTrack() = default;
};

// Tempo changes and markers by their index in the project's maps.
struct IForEachTempo {
    virtual int OnTempo(CTrkEvtSelection* selection, LONG index) = 0;

protected:
    ~IForEachTempo() = default;
};

// Meter/key changes by their index in the project's meter map: 1 answers that the entry given was
// removed (the walk offers the same index again).
struct IForEachMeter {
    virtual int OnMeter(CTrkEvtSelection* selection, LONG index) = 0;

protected:
    ~IForEachMeter() = default;
};

struct IForEachMarker {
    virtual int OnMarker(CTrkEvtSelection* selection, LONG index) = 0;

protected:
    ~IForEachMarker() = default;
};

// Told when a selection goes away (an undo record keeps a copy of it).
struct ISelectionAdviseSink {
    virtual void OnSelectionDestroyed(CTrkEvtSelection* selection) = 0;

protected:
    ~ISelectionAdviseSink() = default;
};
