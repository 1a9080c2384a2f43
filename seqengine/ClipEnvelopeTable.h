// The MIDI clips' velocity offset and time-mute envelopes as the play thread reads them: a flat
// copy of every envelope segment in project ticks, made on the UI thread and swapped in whole
// (CSwappedTable), so that the clip walk looks a clip up and reads its envelope values without a
// lock and without allocating.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win/Types.h"

class CSeq;
class CStream;

// A clip envelope's value (0..1) at a tick, for velocity and mute envelopes.
struct IPumpEnvelope {
    virtual double ValueAt(LONG tick) = 0;

protected:
    ~IPumpEnvelope() = default;
};

// One envelope segment in rounded project ticks; a jump holds its start value.
struct PumpEnvelopeSegment {
    LONG start = 0;
    LONG end = 0;
    LONG curve = 0;
    double startValue = 0.0;
    double endValue = 0.0;
    bool operator==(const PumpEnvelopeSegment& o) const {
        return start == o.start && end == o.end && curve == o.curve && startValue == o.startValue &&
               endValue == o.endValue;
    }
};

// A clip's entry: its envelopes' segments in the table's segment list (count 0: no envelope).
// Keyed by the clip's serial, never its address: a clip made at the address of one freed since
// the table was built is another clip, and its entry is not the freed one's.
struct PumpClipEnvelopes {
    uint64_t serial = 0;
    DWORD velocityFirst = 0, velocityCount = 0;
    DWORD muteFirst = 0, muteCount = 0;
    bool operator==(const PumpClipEnvelopes& o) const {
        return serial == o.serial && velocityFirst == o.velocityFirst && velocityCount == o.velocityCount &&
               muteFirst == o.muteFirst && muteCount == o.muteCount;
    }
};

// The project's MIDI clips that have one of the two envelopes, ordered by serial.
struct PumpClipEnvelopeTable {
    CSeq* project = nullptr;
    std::vector<PumpClipEnvelopes> clips;
    std::vector<PumpEnvelopeSegment> segments;
    bool operator==(const PumpClipEnvelopeTable& o) const {
        return project == o.project && clips == o.clips && segments == o.segments;
    }
    // The entry of the clip with the serial, null when it has neither envelope.
    const PumpClipEnvelopes* Find(uint64_t serial) const;
};

// UI thread: the table of the project (null: none).
std::unique_ptr<PumpClipEnvelopeTable> BuildPumpClipEnvelopeTable(CSeq* project);

// Reads one envelope of a table as the stream's own value lookup does: inside a segment its
// curve, after the last segment begun its held end value, before the first the first's start
// value, 0 without segments. Touches only the segments it is given.
class CPumpEnvelopeReader final : public IPumpEnvelope {
public:
    CPumpEnvelopeReader() = default;
    CPumpEnvelopeReader(const PumpEnvelopeSegment* segments, DWORD count) : m_segments(segments), m_count(count) {}
    BOOL IsEmpty() const { return m_count == 0; }
    double ValueAt(LONG tick) override;

private:
    const PumpEnvelopeSegment* m_segments = nullptr;
    DWORD m_count = 0;
};
