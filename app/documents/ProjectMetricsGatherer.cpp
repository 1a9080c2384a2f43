/*
 * Fills the metrics source from the engine document behind a project: bus count, audio folders,
 * one output entry per track, and bit depths. Gather first settles whether the project is attached
 * and reads the rest only when it is.
 */
#include "app/documents/ProjectMetricsGatherer.h"

#include "audio/engine/AudConfig.h"
#include "audio/engine/AudDocument.h"
#include "audio/engine/Interfaces.h"
#include "model/ProjMetrics.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "model/engine/TopologyManager.h"
#include "platform/win/Errors.h"

namespace {

constexpr LONG kBusKind = 0;

}  // namespace

HRESULT CProjectMetricsGatherer::Gather(CSeq* project, ProjMetricsSource* source) {
    if (!project || !source) return E_POINTER;
    CAudDocument* engine = m_engineDocument && project->GetAudioDocument() ? m_engineDocument(project->GetAudioDocument()) : nullptr;
    source->attached = engine && project->GetAudioBridge() ? TRUE : FALSE;
    // Not being attached counts as success, and the remaining fields stay as the caller passed
    // them.
    if (!source->attached) return S_OK;
    LONG buses = 0;
    // If the count can't be had, busCount keeps the caller's value and gathering goes on.
    if (ITopologyManager* topology = project->GetTopologyManager(); topology && SUCCEEDED(topology->GetTrackOrderCount(kBusKind, &buses)))
        source->busCount = buses;
    source->projectAudioFolder = engine->GetDataFolder();
    // The program-wide folder of the engine that made the document, against which the project's
    // own is stored (empty when it is that).
    source->audioDataFolder = engine->AudSettings().m_dataDir;
    const LONG tracks = project->GetTrackCount(FALSE);
    for (LONG i = 0; i < tracks; ++i) {
        CTrack* track = nullptr;
        const HRESULT hr = project->GetTrack(i, &track);
        if (FAILED(hr)) return hr;
        // Entries are appended without clearing the list first, and a null track adds none, so
        // positions match track indices only when the list starts empty and no track is null.
        if (track) source->tracks.push_back({track->GetStrip().GetOutput(), FALSE});
    }
    source->maxTrackValue = engine->UpdateMaxTrackValue();
    source->bitDepth = engine->GetBitDepth();
    source->otherBitDepth = engine->GetMinBitDepth();
    return S_OK;
}
