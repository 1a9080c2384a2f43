/*
 * Finds where a track's record preview takes its peaks, and converts between fixed ticks and
 * 100-ns time through the project's time server. A track fed by a synth is answered from the audio
 * graph's track source; other audio tracks go through the render gate to the engine's recorder. A
 * link absent on either path ends in S_FALSE, so the lookup itself reports an error only for a
 * null out pointer.
 */
#include "app/RecordPreviewSources.h"

#include "app/ProjectEngineObjects.h"
#include "audio/engine/AudDocument.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/streams/tracks/GraphSource.h"

#include "audio/engine/EngineRoot.h"
#include "audio/engine/EngineServices.h"
#include "audio/engine/RenderEngine.h"
#include "audio/engine/record/RecordPeakSource.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/win/Errors.h"

HRESULT CTrackPeakSources::GetRecordPeakSource(LONG trackId, LONG, IRecordPeakSource** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    CTrack* track = nullptr;
    if (!m_project || FAILED(m_project->GetTrackById(trackId, &track)) || !track || !track->IsAudioTrack()) return S_FALSE;
    // A synth's track plays what the synth renders: its preview is the track's own output.
    if (track->IsInputFromSynth()) {
        CAudDocument* document = CProjectEngineObjects::EngineDocument(m_project->GetAudioDocument());
        auto* graph = document ? dynamic_cast<CProjectGraph*>(document->GetGraph()) : nullptr;
        auto* source = graph ? dynamic_cast<CTrackGraphSource*>(graph->TrackSource()) : nullptr;
        if (!source) return S_FALSE;
        const HRESULT hr = source->GetTrackPreviewSource(trackId, out);
        // A failure and a success without a source both become S_FALSE, so S_OK guarantees a
        // non-null pointer.
        return SUCCEEDED(hr) && *out ? S_OK : S_FALSE;
    }
    const LONG input = track->GetStrip().GetInput();
    if (input < 0) return S_FALSE;
    CRenderEngineRef engine(m_renderGate);
    IEngineRecorder* recorder = engine ? engine->GetRecorder() : nullptr;
    if (!recorder) return S_FALSE;
    const HRESULT hr = recorder->GetRecordPeakSource(input, out);
    return SUCCEEDED(hr) && *out ? S_OK : S_FALSE;
}

LONGLONG CProjectPreviewTime::TicksToRef(LONGLONG fixedTicks) {
    return CXTime(m_project ? m_project->GetTimeServer() : nullptr, fixedTicks).GetRefTime();
}

LONGLONG CProjectPreviewTime::RefToTicks(LONGLONG ref) {
    CXTime t;
    // A ref of 5,000,000 units becomes 0.5 seconds.
    t.InitSeconds(m_project ? m_project->GetTimeServer() : nullptr, double(ref) * 1e-7);
    return t.GetFixedTicks();
}
