// What envelope recording asks of the audio engine, the plug-in host and the remote-control side:
// the project's automation record mode and loop, the two sample positions that bound a recorded
// stretch without a punch marker, and the joining or thinning of freshly written segments.
// A stream reaches it through its project's services (envelopeRecord); with the absent one no
// recording is prepared.
#pragma once

#include "platform/win/Types.h"

class CSeq;
class CStream;

struct IEnvelopeRecordLink {
    // The audio document's record mode: 0 punch-delimited stretches, 1 one pass, 2 overwrite.
    virtual HRESULT GetRecordMode(CSeq* project, LONG* mode) = 0;
    // The audio document's loop start and end, in samples.
    virtual HRESULT GetLoopSamples(CSeq* project, LONGLONG* start, LONGLONG* end) = 0;
    // Position 0 bounds a stretch's start, 1 its end; -1 when unset.
    virtual LONGLONG GetStretchBoundSample(int which) = 0;
    // The segments [first, first + count) of s reach each one to the next one's start.
    virtual HRESULT JoinRecordedSegments(CStream* s, LONG first, LONG count) = 0;
    // The segments [first, first + count) of s become fewer; a negative result is a failure.
    virtual HRESULT DecimateRecordedSegments(CStream* s, LONG first, LONG count) = 0;

protected:
    ~IEnvelopeRecordLink() = default;
};
