// What envelope recording asks of the program: the automation document's record mode, the
// project's loop in samples, and the thinning of freshly recorded nodes.
#pragma once

#include "model/EnvelopeRecordLink.h"

class CProgramEnvelopeRecord final : public IEnvelopeRecordLink {
public:
    // E_FAIL when the project has no automation document or its recording is switched off.
    HRESULT GetRecordMode(CSeq* project, LONG* mode) override;
    HRESULT GetLoopSamples(CSeq* project, LONGLONG* start, LONGLONG* end) override;
    // Nothing in the program bounds a stretch yet.
    LONGLONG GetStretchBoundSample(int) override { return -1; }
    HRESULT JoinRecordedSegments(CStream* s, LONG first, LONG count) override;
    HRESULT DecimateRecordedSegments(CStream* s, LONG first, LONG count) override;
};
