// The audio event that a WAVE event owns. Its implementation belongs to the audio streams layer;
// the event record reaches it only through this face.
#pragma once

#include "platform/win/Types.h"

struct IStream;
struct IFileSys;
class CAudDocument;
struct CAudioExportDescription;

// What a loop clip's settings give each of its audio events.
struct AudLoopSettings {
    BOOL looping = FALSE;
    BOOL beatMode = FALSE;
    BOOL followPitch = FALSE;
    LONG beats = 0;
    LONG rootNote = 0;
    double sourceTempo = 0.0;
    double loopPitchRatio = 1.0;
    double ticksPerSample = 0.0;  // fixed-point ticks per sample
};

class CAudEvent {
public:
    CAudEvent() = default;
    CAudEvent(const CAudEvent&) = default;
    virtual ~CAudEvent() = default;

    // Takes over the other's segments and settings (a loop's edited slice onto its repeats).
    virtual CAudEvent& operator=(const CAudEvent& other) = 0;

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
    // Appends the other's segments at a sample position; FALSE when that fails.
    virtual BOOL AppendClip(const CAudEvent* other, LONG at) = 0;
    virtual void RemoveAllSegments() = 0;
    // A slice of a loop clip: the position (fixed-point ticks from the content start) of the
    // marker it begins at, and its own gain (linear), pan (0 left .. 1 right) and pitch ratio.
    virtual LONGLONG GetSourcePosition() const = 0;
    virtual void SetSourcePosition(LONGLONG position) = 0;
    virtual float GetSliceGain() const = 0;
    virtual void SetSliceGain(float gain) = 0;
    virtual float GetSlicePan() const = 0;
    virtual void SetSlicePan(float pan) = 0;
    virtual double GetSlicePitchRatio() const = 0;
    virtual void SetSlicePitchRatio(double ratio) = 0;
    virtual void SetLoopSettings(const AudLoopSettings& settings) = 0;
    // The two sample offsets an older song's audio event opens with: its start position and the
    // offset after it. Both are 0 for audio of this program's own; the upgrade of an older song
    // moves the event's time back by both and its clip's start on by the second.
    virtual void GetLegacyOffsets(LONG* start, LONG* offset) const = 0;
    // The offset after the start position, held to 0..length - start - 1.
    virtual void SetLegacyOffset(LONG value) = 0;
    // Renders the event into a wave file through the file system, with the sample positions of
    // markerCount markers and a Broadcast Wave description (null: none). FALSE on failure.
    virtual BOOL WriteToFile(IFileSys* fileSys, const WCHAR* path, LONG channels, const LONGLONG* markers,
                             LONG markerCount, const CAudioExportDescription* description) = 0;

    // Making, reading and pointing audio events at files goes through the project's audio-event
    // services (model/engine/AudEventServices.h: CreateAudEvent, LoadAudEvent, FindFileRefByName).
};

inline void DeleteAudEvent(CAudEvent* audioEvent) { delete audioEvent; }

