// The program's answers to the record preview: a track's record-peak source is the one of the
// record input its strip records from, and the project's tempo map turns musical time into
// 100-ns units and back.
#pragma once

#include "app/RecordPreview.h"

class CRenderGate;
class CSeq;

class CTrackPeakSources final : public CRecordPreview::ISourceLookup {
public:
    // renderGate: the gate of the project's engine, whose recorder has the inputs' peaks (null: none).
    CTrackPeakSources(CSeq* project, const CRenderGate* renderGate) : m_project(project), m_renderGate(renderGate) {}
    // S_FALSE for a lane that records nothing (no track, a MIDI track, no input, no engine).
    HRESULT GetRecordPeakSource(LONG trackId, LONG kind, IRecordPeakSource** out) override;
    // 0: the source tells.
    LONG GetRecordPreviewChannels(LONG, LONG) override { return 0; }

private:
    CSeq* m_project;
    const CRenderGate* m_renderGate;
};

class CProjectPreviewTime final : public IPreviewTime {
public:
    explicit CProjectPreviewTime(CSeq* project) : m_project(project) {}
    LONGLONG TicksToRef(LONGLONG fixedTicks) override;
    LONGLONG RefToTicks(LONGLONG ref) override;

private:
    CSeq* m_project;
};
