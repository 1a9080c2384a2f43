// Test stand-ins for what the event record uses of the audio layer: an audio event with a small
// stored form, and the engine's last error state.
#pragma once

#include "model/AudEvent.h"

class FakeAudEvent : public CAudEvent {
public:
    FakeAudEvent(LONG length = 0, BOOL tempoLocked = FALSE, double ticksPerSample = 0.0)
        : length(length), tempoLocked(tempoLocked), ticksPerSample(ticksPerSample) {
        ++s_live;
    }
    FakeAudEvent(const FakeAudEvent& o)
        : length(o.length), tempoLocked(o.tempoLocked), ticksPerSample(o.ticksPerSample),
          storedVelocity(o.storedVelocity), removed(o.removed), segments(o.segments) {
        ++s_live;
    }
    ~FakeAudEvent() override { --s_live; }

    CAudEvent* Clone() const override { return new FakeAudEvent(*this); }
    LONG GetLength() const override { return length; }
    LONG GetChannelCount() const override { return 2; }
    BOOL IsTempoLocked() const override { return tempoLocked; }
    double GetTicksPerSample() const override { return ticksPerSample; }
    BOOL RemoveRange(LONG from, LONG to) override;
    LONG GetSegmentCount() const override { return segments; }
    BOOL Save(IStream* stream) override;

    // Stored form: "FAKA", i32 length, u8 tempo lock, u16 velocity (0-32767).
    static constexpr int kStoredSize = 11;

    LONG length;
    BOOL tempoLocked;
    double ticksPerSample;
    WORD storedVelocity = 32767;
    LONG removed = 0;  // samples removed so far, in total
    LONG segments = 1;

    static int s_live;            // audio events alive now
    static bool s_failRemove;     // RemoveRange refuses
    static LONG s_errorOnLoad;    // engine error state that Load leaves (0: none)
};


