// Test stand-ins for what the event record uses of the audio layer: an audio event with a small
// stored form, and the engine's last error state.
#pragma once

#include <string>
#include <vector>

#include "audio/streams/AudioExportDescription.h"
#include "model/AudEvent.h"

class FakeAudEvent : public CAudEvent {
public:
    FakeAudEvent(LONG length = 0, BOOL tempoLocked = FALSE, double ticksPerSample = 0.0)
        : length(length), tempoLocked(tempoLocked), ticksPerSample(ticksPerSample) {
        ++s_live;
    }
    FakeAudEvent(const FakeAudEvent& o)
        : CAudEvent(o), length(o.length), tempoLocked(o.tempoLocked), ticksPerSample(o.ticksPerSample),
          storedVelocity(o.storedVelocity), removed(o.removed), segments(o.segments), file(o.file), tag(o.tag),
          sourcePosition(o.sourcePosition), gain(o.gain), pan(o.pan), pitch(o.pitch), loop(o.loop),
          legacyOffset(o.legacyOffset) {
        ++s_live;
    }
    CAudEvent& operator=(const CAudEvent& other) override;
    ~FakeAudEvent() override { --s_live; }

    CAudEvent* Clone() const override { return new FakeAudEvent(*this); }
    LONG GetLength() const override { return length; }
    LONG GetChannelCount() const override { return 2; }
    BOOL IsTempoLocked() const override { return tempoLocked; }
    double GetTicksPerSample() const override { return ticksPerSample; }
    BOOL RemoveRange(LONG from, LONG to) override;
    LONG GetSegmentCount() const override { return segments; }
    BOOL Save(IStream* stream) override;
    // Appending adds the other's segments and length (at must be the current end).
    BOOL AppendClip(const CAudEvent* other, LONG at) override;
    void RemoveAllSegments() override {
        segments = 0;
        file.clear();
    }
    LONGLONG GetSourcePosition() const override { return sourcePosition; }
    void SetSourcePosition(LONGLONG p) override { sourcePosition = p; }
    float GetSliceGain() const override { return gain; }
    void SetSliceGain(float g) override { gain = g; }
    float GetSlicePan() const override { return pan; }
    void SetSlicePan(float p) override { pan = p; }
    double GetSlicePitchRatio() const override { return pitch; }
    void SetSlicePitchRatio(double r) override { pitch = r; }
    void GetLegacyOffsets(LONG* start, LONG* offset) const override {
        if (start) *start = 0;
        if (offset) *offset = legacyOffset;
    }
    void SetLegacyOffset(LONG value) override { legacyOffset = value; }
    void SetLoopSettings(const AudLoopSettings& s) override {
        loop = s;
        ticksPerSample = s.ticksPerSample;
        tempoLocked = s.looping;
    }
    BOOL WriteToFile(IFileSys* fileSys, const WCHAR* path, LONG channels, const LONGLONG* markers, LONG markerCount,
                     const CAudioExportDescription* description) override;

    // Stored form: "FAKA", i32 length, u8 tempo lock, u16 velocity (0-32767).
    static constexpr int kStoredSize = 11;

    LONG length;
    BOOL tempoLocked;
    double ticksPerSample;
    WORD storedVelocity = 32767;
    LONG removed = 0;  // samples removed so far, in total
    LONG segments = 1;
    std::u16string file;  // the file it plays, once pointed at one by name
    int tag = 0;          // marks where a copy came from
    LONGLONG sourcePosition = 0;
    float gain = 1.0f, pan = 0.5f;
    double pitch = 1.0;
    AudLoopSettings loop;
    LONG legacyOffset = 0;  // the offset after the start position of an older song's audio

    static int s_live;            // audio events alive now
    static bool s_failRemove;     // RemoveRange refuses
    static LONG s_errorOnLoad;    // engine error state that Load leaves (0: none)
};

// The engine's last error class as these tests' audio event services report it.
void SetAudEngineLastError(LONG state);
struct IAudEventServices;
// These tests' audio event services (FakeAudEvent, FakeAudioFiles), for a project's record.
IAudEventServices* FakeAudEventServices();



// The audio document's files: what was written through its file system, the names it gave out,
// and switches to make each step fail.
struct FakeAudioFiles {
    struct Write {
        std::u16string path;
        IFileSys* fileSys;
        LONG length, segments, channels, tag;
        std::vector<LONGLONG> markers;
        bool described;
        CAudioExportDescription description;
    };
    static std::vector<Write> writes;
    static std::vector<std::u16string> found;  // names FindFileRefByName was asked for
    static int names;                          // file names given out
    static bool failName, failWrite, failFind, failAppend, noFileSys;
    static IFileSys* FileSys();
    static void Reset();
};
