/*
 * Answers envelope recording from the project's current state and passes node clean-up to the
 * shape functions. Both queries zero their outputs before any lookup, so a failed call leaves 0
 * there, not stale values.
 */
#include "app/ProgramEnvelopeRecord.h"

#include "app/documents/FenwirthDoc.h"
#include "foundation/AutomationTypeLib.h"
#include "model/Seq.h"
#include "model/SeqSettingsRecords.h"
#include "model/ShapeThinning.h"
#include "model/XTime.h"

HRESULT CProgramEnvelopeRecord::GetRecordMode(CSeq* project, LONG* mode) {
    if (!mode) return E_POINTER;
    *mode = 0;
    // A null project ends in the same E_FAIL as one without a document.
    CFenwirthDoc* doc = project ? CFenwirthDoc::FromSeq(project) : nullptr;
    if (!doc) return E_FAIL;
    LONG recordMode = 0;
    const HRESULT hr = doc->GetAutomationRecordMode(&recordMode);
    if (FAILED(hr)) return hr;
    // Touch, overwrite and auto-punch are the recording's own three modes; switched off records nothing.
    if (recordMode < fwauto::AUTOMATION_RECORDMODE_TOUCH || recordMode > fwauto::AUTOMATION_RECORDMODE_AUTOPUNCH)
        return E_FAIL;
    *mode = recordMode;
    return S_OK;
}

HRESULT CProgramEnvelopeRecord::GetLoopSamples(CSeq* project, LONGLONG* start, LONGLONG* end) {
    if (!start || !end) return E_POINTER;
    *start = *end = 0;
    if (!project) return E_FAIL;
    ITimeConvert* conv = project->GetTimeServer();
    if (!conv) return E_FAIL;
    // Converted on each call, so the samples follow the loop points as they stand now.
    const CSeqShuttleProps& props = project->GetShuttleProps();
    *start = CXTime(conv, props.m_loopStart).GetSamples64();
    *end = CXTime(conv, props.m_loopEnd).GetSamples64();
    return S_OK;
}

HRESULT CProgramEnvelopeRecord::JoinRecordedSegments(CStream* s, LONG first, LONG count) {
    // Starts one node later with the count unchanged: first 10, count 4 goes on as 11 and 4.
    return RampJumpNodes(s, first + 1, count);
}

HRESULT CProgramEnvelopeRecord::DecimateRecordedSegments(CStream* s, LONG first, LONG count) {
    // Unlike the join, first is passed unshifted.
    return ThinShapeNodes(s, first, count);
}
